// Menu music slots, the PCM check, loader.cfg lines and MSU-1 track naming.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "content/menu_music.h"
#include "course_pack_util.h"

namespace {

namespace fs = std::filesystem;

class MenuMusicTest : public cpt::PackTest {
 protected:
  char buf[1024] = "";
  // Takes a std::string because the headers hold zero bytes. Callers give the length when they
  // build one from a literal, or it would end at the first zero.
  std::string pcm(const std::string& name, const std::string& bytes) {
    dpt::write_file(dir / name, bytes);
    return (dir / name).string();
  }
};

TEST_F(MenuMusicTest, PcmFilesNeedTheMagicWholeSamplesAndALoopInside) {
  // The smallest valid track: four bytes of magic, a four-byte loop point and one four-byte
  // sample.
  const std::string one = std::string("MSU1\0\0\0\0", 8) + "abcd";
  // The loop point is little-endian and counted in samples. A loop at 1 is refused with one
  // sample, whose only index is 0, and accepted with two. Two extra bytes break the last sample,
  // and a header without samples is no track either.
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {one, true},
      {std::string("MSU1\1\0\0\0", 8) + "abcd", false},
      {std::string("MSU1\1\0\0\0", 8) + "abcdefgh", true},
      {one + "ab", false},
      {std::string("MSU1\0\0\0\0", 8), false},
      {std::string("MSU2\0\0\0\0", 8) + "abcd", false},
      {"MSU1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SorvexMenuMusicValid(pcm("t.pcm", c.bytes).c_str()), c.valid) << c.bytes.size();
  EXPECT_FALSE(SorvexMenuMusicValid((dir / "missing.pcm").c_str()));
  EXPECT_FALSE(SorvexMenuMusicValid(""));
  // A FIFO, a folder or a device is no track: refused at once, in one line.
  ASSERT_EQ(mkfifo((dir / "fifo.pcm").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.pcm");
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so a check
  // that simply read these files could hang the test.
  fs::create_symlink("/dev/zero", dir / "device.pcm");
  for (const char* name : {"fifo.pcm", "folder.pcm", "device.pcm"}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SorvexMenuMusicValid((dir / name).c_str())) << name;
    const std::string err = testing::internal::GetCapturedStderr();
    // The message has to open the output and name the file; the count below allows no second line.
    EXPECT_EQ(err.rfind("[menu-music] not read: " + (dir / name).string(), 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(MenuMusicTest, EventsMapToSlotsAndOnlyValidFilesResolve) {
  const std::string good = pcm("good.pcm", std::string("MSU1\0\0\0\0abcd", 12));
  const std::string bad = pcm("bad.pcm", "not a track");
  // SetPath takes a slot from 0 to 5, Resolve an event number, and the two are not the same. With
  // only slots 0 and 5 filled, events 1 and 7 resolve while 0, 2 and 6 do not.
  ASSERT_TRUE(SorvexMenuMusicSetPath(0, good.c_str()));
  ASSERT_TRUE(SorvexMenuMusicSetPath(5, good.c_str()));
  EXPECT_FALSE(SorvexMenuMusicSetPath(1, bad.c_str()));
  EXPECT_FALSE(SorvexMenuMusicSetPath(6, good.c_str()));
  // Paths are stored one to a line in loader.cfg, where a newline would split the entry.
  EXPECT_FALSE(SorvexMenuMusicSetPath(1, "a\nb"));
  // None of the refused calls has left anything in slot 1.
  EXPECT_FALSE(SorvexMenuMusicCustom(1));
  EXPECT_TRUE(SorvexMenuMusicResolve(1, buf, sizeof buf));
  EXPECT_EQ(buf, good);
  EXPECT_TRUE(SorvexMenuMusicResolve(7, buf, sizeof buf));
  EXPECT_FALSE(SorvexMenuMusicResolve(6, buf, sizeof buf));
  EXPECT_FALSE(SorvexMenuMusicResolve(2, buf, sizeof buf));
  EXPECT_FALSE(SorvexMenuMusicResolve(0, buf, sizeof buf));
  // A buffer too small for the path gives false and not a shortened path.
  EXPECT_FALSE(SorvexMenuMusicResolve(1, buf, 4));
  // The switch silences events whose slots stay filled; turning it on again lets the rest of the
  // test work with them.
  SorvexMenuMusicEnable(false);
  EXPECT_FALSE(SorvexMenuMusicResolve(1, buf, sizeof buf));
  SorvexMenuMusicEnable(true);
  // A setting read from loader.cfg is not checked, but it never plays.
  SorvexMenuMusicRead(("menu_ready=" + bad).c_str());
  // Custom and Path report what is stored, even a file that is no track. The content check comes
  // in Resolve, which is why event 2, fed by this slot, still fails.
  EXPECT_TRUE(SorvexMenuMusicCustom(1));
  EXPECT_TRUE(SorvexMenuMusicPath(1, buf, sizeof buf));
  EXPECT_EQ(buf, bad);
  EXPECT_FALSE(SorvexMenuMusicResolve(2, buf, sizeof buf));
  ASSERT_TRUE(SorvexMenuMusicSetPath(1, ""));
  EXPECT_FALSE(SorvexMenuMusicCustom(1));
  EXPECT_FALSE(SorvexMenuMusicPath(1, buf, sizeof buf));
  EXPECT_FALSE(SorvexMenuMusicPath(6, buf, sizeof buf));
}

TEST_F(MenuMusicTest, SettingsLinesAreMatchedExactlyAndWrittenBack) {
  // Init restores the defaults before each row, an empty pack and music on, so a rejected value
  // shows as the default. "menu_music=0 " with a trailing blank is not an exact match and leaves
  // the music on.
  const struct {
    const char* line;
    const char* pack;
    bool enabled;
  } cases[] = {
      {"menu_pack=my_pack-2", "my_pack-2", true},
      {"menu_pack=Upper", "", true},
      {"menu_pack=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "", true},  // 48 characters
      {"menu_music=0", "", false},
      {"menu_music=0 ", "", true},
      {"menu_music=2", "", true},
  };
  for (const auto& c : cases) {
    SorvexMenuMusicInit();
    SorvexMenuMusicRead(c.line);
    EXPECT_STREQ(SorvexMenuMusicPack(), c.pack) << c.line;
    EXPECT_EQ(SorvexMenuMusicEnabled(), c.enabled) << c.line;
  }
  SorvexMenuMusicInit();
  SorvexMenuMusicRead("menu_music=0");
  SorvexMenuMusicRead("menu_pack=p");
  // This path need not exist, as lines from the file are stored unchecked. The 1024-character
  // title that follows is too long and is dropped, so its line is written back empty.
  SorvexMenuMusicRead("menu_lost-life=/x/y.pcm");
  SorvexMenuMusicRead(("menu_title=" + std::string(1024, 'a')).c_str());
  // Each key is written in a fixed order, including those without a value.
  EXPECT_EQ(cpt::written_by(SorvexMenuMusicWrite),
            "menu_music=0\nmenu_pack=p\nmenu_countdown=\nmenu_ready=\nmenu_lost-life=/x/y.pcm\nmenu_title=\n"
            "menu_select=\nmenu_ending=\n");
}

TEST_F(MenuMusicTest, ThePackChoiceMustBeAnInstalledPackWithMenuMusic) {
  EXPECT_TRUE(SorvexMenuMusicSetPack(""));
  EXPECT_FALSE(SorvexMenuMusicSetPack("nobody"));
  EXPECT_FALSE(SorvexMenuMusicSetPack(nullptr));
  // The pack has to be complete on disk before discover() runs; until then its id would be refused
  // like "nobody" above.
  cpt::write_pcm(dir / "packs/tunes/t.pcm");
  cpt::folder_pack(dir / "packs/tunes", "tunes", cpt::index("tunes", R"(,"menu_music":{"title":"t.pcm"})"));
  discover();
  ASSERT_TRUE(SorvexMenuMusicSetPack("tunes"));
  EXPECT_STREQ(SorvexMenuMusicPack(), "tunes");
  // Event 4 is the title cue. The pack's file comes back as a canonical path, so the expected one
  // is made canonical too, in case the temporary folder is reached through a link.
  EXPECT_TRUE(SorvexMenuMusicResolve(4, buf, sizeof buf));
  EXPECT_EQ(std::string(buf), fs::canonical(dir / "packs/tunes/t.pcm").string());
  // The pack declares no recording for this event, and no other source steps in.
  EXPECT_FALSE(SorvexMenuMusicResolve(5, buf, sizeof buf));
}

class MusicResolveTest : public cpt::PackTest {
 protected:
  // Value initialization matters: add() counts up from zero, and an empty primary means that no
  // main soundtrack is set.
  SorvexMusicSources sources{};
  char buf[1024] = "";
  // Appends one entry. The same id may be added repeatedly, which gives one soundtrack several
  // prefixes in that order.
  void add(const char* id, const char* prefix) {
    SorvexMusicSource& e = sources.entries[sources.count++];
    snprintf(e.id, sizeof e.id, "%s", id);
    snprintf(e.prefix, sizeof e.prefix, "%s", prefix);
  }
  std::string base(const char* name) { return (dir / name).string(); }
};

TEST_F(MusicResolveTest, AnEmptyIdNamesTheBaseTrackEvenWhenItIsMissing) {
  // The name is built as base, dash, track number and ".pcm". No such file is written here, so
  // success does not mean that the track exists.
  ASSERT_TRUE(SorvexMusicResolve(&sources, base("game").c_str(), "", 1, 7, buf, sizeof buf));
  EXPECT_EQ(buf, base("game") + "-7.pcm");
  EXPECT_FALSE(SorvexMusicResolve(&sources, base("game").c_str(), "", 1, 7, buf, 5));
  // A null id is refused; only an empty one stands for the base track.
  EXPECT_FALSE(SorvexMusicResolve(&sources, base("game").c_str(), nullptr, 1, 7, buf, sizeof buf));
}

TEST_F(MusicResolveTest, TheSelectedSoundtracksPrefixesAreTriedInOrder) {
  add("ost", "first");
  add("ost", "second");
  cpt::write_pcm(dir / "second-3.pcm");
  // first-3.pcm does not exist, so the second prefix supplies the track. For track 4 neither
  // prefix has a file and the call fails, unlike the lookup with an empty id.
  ASSERT_TRUE(SorvexMusicResolve(&sources, base("game").c_str(), "ost", 0, 3, buf, sizeof buf));
  EXPECT_EQ(buf, base("second-3.pcm"));
  EXPECT_FALSE(SorvexMusicResolve(&sources, base("game").c_str(), "ost", 0, 4, buf, sizeof buf));
  // A base that is one of the soundtrack's prefixes is used as it is.
  cpt::write_pcm(dir / "FIRST-3.pcm");
  ASSERT_TRUE(SorvexMusicResolve(&sources, base("FIRST").c_str(), "ost", 0, 3, buf, sizeof buf));
  EXPECT_EQ(buf, base("FIRST-3.pcm"));
}

TEST_F(MusicResolveTest, RaceMusicOfAnotherSoundtrackSwitchesToThePrimary) {
  snprintf(sources.primary, sizeof sources.primary, "%s", "main");
  add("side", "side");
  add("main", "main");
  cpt::write_pcm(dir / "main-2.pcm");
  // The base belongs to "side" while the primary is "main". With the fourth argument at 1 the
  // lookup moves to main-2.pcm; with 0 it stays with side-2.pcm, although that file was never
  // written.
  ASSERT_TRUE(SorvexMusicResolve(&sources, base("side").c_str(), "", 1, 2, buf, sizeof buf));
  EXPECT_EQ(buf, base("main-2.pcm"));
  ASSERT_TRUE(SorvexMusicResolve(&sources, base("side").c_str(), "", 0, 2, buf, sizeof buf));
  EXPECT_EQ(buf, base("side-2.pcm"));
}

}  // namespace
