// Pack music: soundtrack lists, menu cues, course music and track files
// of discovered packs.
#include <gtest/gtest.h>

#include "content/packs.h"
#include "course_pack_util.h"

namespace {

namespace fs = std::filesystem;

class PackMusicTest : public cpt::PackTest {
 protected:
  // Output buffer shared by the lookups of a test; the tests pass a smaller size than it has to
  // provoke the too-small case.
  char buf[1024] = "";
  void music_pack(const std::string& id, const std::string& members) {
    cpt::folder_pack(packs / id, id, cpt::index(id, members));
  }
  static std::string sound(const std::string& id, const std::string& prefix, const std::string& folder,
                           bool primary = false) {
    // When primary is false the member is left out altogether, not written as false.
    return R"({"id":")" + id + R"(","prefix":")" + prefix + R"(","directory":")" + folder + "\"" +
           (primary ? ",\"primary\":true" : "") + "}";
  }
};

TEST_F(PackMusicTest, SoundtrackListsMergeRepeatsAndRefuseClaimedPrefixes) {
  // Prefixes are compared without regard to case. "OST" repeats a's claim for the same soundtrack
  // and merges into it, keeping the first spelling "Ost", while "extra" becomes a second entry.
  music_pack("a", ",\"soundtracks\":[" + sound("ost", "Ost", "t", true) + "]");
  music_pack("b", ",\"soundtracks\":[" + sound("ost", "OST", "t") + "," + sound("ost", "extra", "t") + "]");
  discover();
  SorvexMusicSources s;
  ASSERT_EQ(SorvexPacksMusicSources(&s), 1);
  EXPECT_STREQ(s.primary, "ost");
  ASSERT_EQ(s.count, 2u);
  EXPECT_STREQ(s.entries[0].prefix, "Ost");
  EXPECT_STREQ(s.entries[1].prefix, "extra");
  // Here the prefix is claimed for a different soundtrack id, which fails the whole query and not
  // just this entry.
  music_pack("c", ",\"soundtracks\":[" + sound("other", "ost", "t") + "]");
  discover();
  // The marker value shows that a failed call leaves the caller's structure untouched.
  s.count = 99;
  EXPECT_EQ(SorvexPacksMusicSources(&s), 0);
  EXPECT_EQ(s.count, 99u);
}

TEST_F(PackMusicTest, SixtyFourSoundtrackEntriesFitAndOneMoreDoesNot) {
  std::string list;
  // The entries share one id but have prefixes p0 to p63, so none merge and the list is exactly
  // full.
  for (int i = 0; i < 64; i++) list += std::string(i ? "," : "") + sound("s", "p" + std::to_string(i), "t");
  music_pack("a", ",\"soundtracks\":[" + list + "]");
  discover();
  SorvexMusicSources s;
  ASSERT_EQ(SorvexPacksMusicSources(&s), 1);
  EXPECT_EQ(s.count, 64u);
  music_pack("b", ",\"soundtracks\":[" + sound("s", "p64", "t") + "]");
  discover();
  // The 65th entry makes the call fail; the list is not cut to 64.
  EXPECT_EQ(SorvexPacksMusicSources(&s), 0);
}

TEST_F(PackMusicTest, TrackFilesMustBeFoundExactlyOnceAcrossEverySoundtrackFolder) {
  music_pack("a", ",\"soundtracks\":[" + sound("ost", "ost", "t", true) + "," + sound("ost", "alt", "t") + "]");
  music_pack("b", ",\"soundtracks\":[" + sound("bee", "bee", "u") + "]");
  fs::create_directories(packs / "a/t");
  fs::create_directories(packs / "b/u");
  discover();
  EXPECT_EQ(SorvexPacksResolveMusic("ost", 3, buf, sizeof buf), 0);
  // Found once although both declarations point at the folder.
  cpt::write_pcm(packs / "a/t/ost-3.pcm");
  ASSERT_EQ(SorvexPacksResolveMusic("ost", 3, buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), fs::canonical(packs / "a/t/ost-3.pcm").string());
  // An empty id stands for the primary soundtrack, which is "ost" here.
  EXPECT_EQ(SorvexPacksResolveMusic("", 3, buf, sizeof buf), 1);
  // A path that does not fit the buffer counts as a failure and is not returned shortened.
  EXPECT_EQ(SorvexPacksResolveMusic("ost", 3, buf, 8), 0);
  // Another pack's folder counts too, and two files are one too many.
  cpt::write_pcm(packs / "b/u/bee-12.pcm");
  EXPECT_EQ(SorvexPacksResolveMusic("bee", 12, buf, sizeof buf), 1);
  // "alt" is a second prefix of soundtrack "ost", and the folder belongs to pack b: the id selects
  // the prefixes, but the search covers the folders of all soundtracks.
  cpt::write_pcm(packs / "b/u/alt-5.pcm");
  EXPECT_EQ(SorvexPacksResolveMusic("ost", 5, buf, sizeof buf), 1);
  EXPECT_NE(std::string(buf).find("/b/u/alt-5.pcm"), std::string::npos);
  // Now ost-3.pcm exists in a/t and in b/u. Neither is preferred, so the lookup that worked before
  // fails.
  cpt::write_pcm(packs / "b/u/ost-3.pcm");
  EXPECT_EQ(SorvexPacksResolveMusic("ost", 3, buf, sizeof buf), 0);
  EXPECT_EQ(SorvexPacksResolveMusic(nullptr, 3, buf, sizeof buf), 0);
}

TEST_F(PackMusicTest, AnEmptySoundtrackIdWithoutAPrimaryResolvesNothing) {
  music_pack("a", ",\"soundtracks\":[" + sound("ost", "ost", "t") + "]");
  // The track is in place, so the missing primary is the one reason for the result.
  cpt::write_pcm(packs / "a/t/ost-1.pcm");
  discover();
  EXPECT_EQ(SorvexPacksResolveMusic("", 1, buf, sizeof buf), 0);
}

TEST_F(PackMusicTest, MenuMusicPacksAndTheirCues) {
  const std::string cues = R"(,"menu_music":{"title":"m/title.pcm"})";
  music_pack("none", ",\"soundtracks\":[" + sound("none", "n", "t") + "]");
  music_pack("pb", cues);
  music_pack("pc", R"(,"menu_music":{"select":"m/select.pcm"})" ",\"soundtracks\":[" +
                       sound("pc", "pc", "t", true) + "]");
  discover();
  // The index counts just the packs that declare menu music, so "none" takes no number and "pb" is
  // 0. Numbers outside the list give null.
  EXPECT_STREQ(SorvexPacksMenuMusicId(0), "pb");
  EXPECT_STREQ(SorvexPacksMenuMusicId(1), "pc");
  EXPECT_EQ(SorvexPacksMenuMusicId(2), nullptr);
  EXPECT_EQ(SorvexPacksMenuMusicId(-1), nullptr);
  EXPECT_STREQ(SorvexPacksMenuMusicName("pb"), "Pack pb");
  EXPECT_EQ(SorvexPacksMenuMusicName("none"), nullptr);
  EXPECT_EQ(SorvexPacksMenuMusicName(nullptr), nullptr);
  ASSERT_TRUE(SorvexPacksMenuMusic("pb", "title", buf, sizeof buf));
  // The cue file is never written in this test: the path comes from the declaration alone. That is
  // also why canonical is applied to the pack folder and not to the full path.
  EXPECT_EQ(std::string(buf), fs::canonical(packs / "pb").string() + "/m/title.pcm");
  EXPECT_FALSE(SorvexPacksMenuMusic("pb", "select", buf, sizeof buf));
  // A failed lookup clears the buffer, which still held the title path from the call before.
  EXPECT_STREQ(buf, "");
  // An empty id takes the primary soundtrack's pack; its missing cue is not
  // looked for elsewhere.
  EXPECT_TRUE(SorvexPacksMenuMusic("", "select", buf, sizeof buf));
  EXPECT_FALSE(SorvexPacksMenuMusic("", "title", buf, sizeof buf));
  EXPECT_FALSE(SorvexPacksMenuMusic("pb", "title", buf, 4));
  EXPECT_FALSE(SorvexPacksMenuMusic(nullptr, "title", buf, sizeof buf));
}

TEST_F(PackMusicTest, AnEmptyIdFallsBackToTheFirstPackWithMenuMusic) {
  music_pack("pb", R"(,"menu_music":{"title":"m/title.pcm"})" ",\"soundtracks\":[" + sound("x", "x", "t", true) +
                       "]");
  discover();
  EXPECT_TRUE(SorvexPacksMenuMusic("", "title", buf, sizeof buf));
}

TEST_F(PackMusicTest, CourseMusicIsTheSourceNameWithPcmInTheMusicFolder) {
  cpt::course_music_pack(packs);
  discover();
  // Of the courses asked for, the one at index 1 has music; 0 and 2 yield none, the latter even
  // once Road.pcm exists.
  EXPECT_EQ(SorvexPacksCourseMusic("pk", 0, buf, sizeof buf), 0);
  EXPECT_EQ(SorvexPacksHasMusic(), 0);
  cpt::write_pcm(packs / "pk/music/Road.pcm");
  ASSERT_EQ(SorvexPacksCourseMusic("pk", 1, buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), fs::canonical(packs / "pk/music/Road.pcm").string());
  EXPECT_EQ(SorvexPacksCourseMusic("pk", 2, buf, sizeof buf), 0);
  EXPECT_EQ(SorvexPacksCourseMusic("pk", 1, buf, 10), 0);
  // The answer changes from 0 to 1 without a new discovery, so the files are checked at the time
  // of the call.
  EXPECT_EQ(SorvexPacksHasMusic(), 1);
}

TEST_F(PackMusicTest, HasMusicLooksForPrefixHyphenAndLowerCasePcm) {
  music_pack("a", ",\"soundtracks\":[" + sound("ost", "ost", "t") + "]");
  discover();
  // The first three names each break one part of the pattern: no hyphen, upper-case extension, and
  // a prefix that does not start the name.
  const struct {
    const char* file;
    int expected;
  } cases[] = {{"ost3.pcm", 0}, {"ost-3.PCM", 0}, {"xost-3.pcm", 0}, {"ost-3.pcm", 1}};
  for (const auto& c : cases) {
    // The folder is emptied in each pass so that a file from an earlier row cannot decide a later
    // one.
    fs::remove_all(packs / "a/t");
    cpt::write_pcm(packs / "a/t" / c.file);
    EXPECT_EQ(SorvexPacksHasMusic(), c.expected) << c.file;
  }
  // Pack a stays installed, and its ost-3.pcm would otherwise make the next answer 1.
  fs::remove_all(packs / "a/t");
  music_pack("m", R"(,"menu_music":{"ending":"end.pcm"})");
  discover();
  // A declared menu cue does not count as music until its file exists, unlike
  // SorvexPacksMenuMusic, which returns the path regardless.
  EXPECT_EQ(SorvexPacksHasMusic(), 0);
  cpt::write_pcm(packs / "m/end.pcm");
  EXPECT_EQ(SorvexPacksHasMusic(), 1);
}

}  // namespace
