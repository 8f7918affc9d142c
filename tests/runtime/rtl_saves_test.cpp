// Save roots, slot paths, and the save RAM file's crash-safe protocol.
#include "runtime/rtl_saves.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/common_cpu_infra.h"
#include "runtime/rtl_game.h"
#include "tests/runtime/snapshot_fixture.h"

namespace fs = std::filesystem;

namespace {

// Exercises the save code against real files: how the save roots and slot names become paths, how
// the save RAM image moves through its main, backup and temporary files, and how slots restore a
// console. The first fixture points the runtime's save RAM globals at its own buffer, so writes
// take bytes from that buffer and reads fill it; the second saves and loads a whole console.
// Roots, globals and working directory are process-wide, so both fixtures put them back after each
// test.
std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Replaces an existing file's contents. The parent directory must already exist, and a failed
// write goes unreported, so callers create "saves" first.
void write_file(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Runs each test in a fresh directory, because the default root is relative.
struct SaveFiles : ::testing::Test {
  fs::path dir, old_cwd;
  // Filled so that byte i holds i, which lets a test tell loaded bytes from untouched ones.
  uint8_t sram[256];
  RtlGameInfo game = {};

  void SetUp() override {
    old_cwd = fs::current_path();
    dir = fs::temp_directory_path() / ("sorvex_saves_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    // Null selects the default root, clearing whatever an earlier test in this process set.
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
    for (int i = 0; i < 256; i++) sram[i] = static_cast<uint8_t>(i);
    g_sram = sram;
    g_sram_size = sizeof sram;
  }
  void TearDown() override {
    g_rtl_game_info = nullptr;
    // These globals point into the fixture, which is destroyed after the test, so they must not
    // outlive it.
    g_sram = nullptr;
    g_sram_size = 0;
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
    // Step out of the directory before deleting it; the process would otherwise be left in a
    // removed working directory.
    fs::current_path(old_cwd);
    fs::remove_all(dir);
  }
};

TEST_F(SaveFiles, RootsDropTrailingSeparatorsButNeverTheFirstCharacter) {
  struct Case {
    const char* in;
    const char* root;
  } cases[] = {{"a/b//", "a/b"}, {"/", "/"}, {"", "saves"}, {nullptr, "saves"}, {"c:\\x\\/", "c:\\x"}};
  for (const Case& c : cases) {
    RtlSetSaveRoot(c.in);
    EXPECT_STREQ(RtlSaveRoot(), c.root) << (c.in ? c.in : "(null)");
  }
  // A 200-character root is cut to 95 characters rather than refused.
  RtlSetSaveRoot(std::string(200, 'r').c_str());
  EXPECT_EQ(strlen(RtlSaveRoot()), 95u);
}

TEST_F(SaveFiles, EnsureSaveDirMakesSavesFirstOnlyForASavesSubfolder) {
  RtlSetSaveRoot("saves/versus");
  RtlEnsureSaveDir();
  EXPECT_TRUE(fs::is_directory("saves/versus"));
  fs::remove_all("saves");
  RtlSetSaveRoot("saves2");
  // Both roots name the same folder here, so neither one asks for "saves" and its absence can be
  // checked.
  RtlSetQuickSaveRoot("saves2");
  RtlEnsureSaveDir();
  EXPECT_TRUE(fs::is_directory("saves2"));
  EXPECT_FALSE(fs::exists("saves"));
  RtlSetQuickSaveRoot("q");
  RtlEnsureSaveDir();
  EXPECT_TRUE(fs::is_directory("q"));
}

TEST_F(SaveFiles, SlotPathsFollowTheGameRecord) {
  // A prefix wins over the title and joins the slot number directly ("px3.sav"), while a title
  // gets "_save" in between. Slot 12 is the quick slot: it uses the quick root, and an empty quick
  // root falls back to "saves".
  struct Case {
    const char* prefix;
    const char* title;
    const char* quick_root;
    int slot;
    const char* path;
  } cases[] = {
      {"px", "T", "", 3, "saves/px3.sav"},       {nullptr, "T", "", 3, "saves/T_save3.sav"},
      {nullptr, nullptr, "", 3, "saves/save3.sav"}, {"px", "T", "q", 12, "q/pxquick.sav"},
      {nullptr, "T", "", 12, "saves/T_quick.sav"}, {nullptr, nullptr, "q", 12, "q/quick.sav"},
  };
  for (const Case& c : cases) {
    game.save_prefix = c.prefix;
    game.title = c.title;
    g_rtl_game_info = &game;
    RtlSetQuickSaveRoot(c.quick_root);
    char buf[128];
    EXPECT_EQ(RtlSaveSlotPath(c.slot, buf, sizeof buf), static_cast<int>(strlen(c.path)));
    EXPECT_STREQ(buf, c.path);
  }
  g_rtl_game_info = nullptr;
  RtlSetQuickSaveRoot("q");
  char buf[128];
  RtlSaveSlotPath(12, buf, sizeof buf);
  EXPECT_STREQ(buf, "q/quick.sav") << "no game registered";
  char tiny[6];
  // The return value is the full length, as with snprintf: "q/quick.sav" needs 11 characters, but
  // six bytes hold only five and the terminator. A result not below the buffer size therefore
  // means the path was cut.
  EXPECT_EQ(RtlSaveSlotPath(12, tiny, sizeof tiny), 11);
  EXPECT_STREQ(tiny, "q/qui");
}

TEST_F(SaveFiles, ASlotPathThatDoesNotFitFailsInsteadOfNamingAnotherFile) {
  const std::string prefix(40, 'p');
  game.save_prefix = prefix.c_str();
  g_rtl_game_info = &game;
  // The full path would take 90 + 1 + 40 + 5 = 136 characters.
  RtlSetSaveRoot(std::string(90, 'd').c_str());
  EXPECT_EQ(RtlSaveLoad(1, 3), 0);
  EXPECT_EQ(RtlSaveLoad(0, 3), 0);
  // is_empty throws on a missing path, so this also needs the failed save to have created the root
  // directory.
  EXPECT_TRUE(fs::is_empty(RtlSaveRoot()));
}

TEST_F(SaveFiles, WritingRotatesThePreviousImageIntoTheBackup) {
  EXPECT_EQ(RtlWriteSram(), 1);
  const std::vector<uint8_t> first(sram, sram + 256);
  EXPECT_EQ(read_file("saves/save.srm"), first);
  EXPECT_FALSE(fs::exists("saves/save.srm.bak"));
  sram[0] = 0xAA;
  EXPECT_EQ(RtlWriteSram(), 1);
  EXPECT_EQ(read_file("saves/save.srm")[0], 0xAA);
  EXPECT_EQ(read_file("saves/save.srm.bak"), first);
  EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));

  // The size stays 256, so the null pointer alone must make the write succeed without creating a
  // directory.
  g_sram = nullptr;
  fs::remove_all("saves");
  EXPECT_EQ(RtlWriteSram(), 1) << "no save RAM: nothing to do";
  EXPECT_FALSE(fs::exists("saves"));
}

TEST_F(SaveFiles, ACrashAfterRotationLosesNothing) {
  // The state a crash between "rename to backup" and "publish" leaves behind.
  fs::create_directories("saves");
  const std::vector<uint8_t> previous(256, 0x42);
  write_file("saves/save.srm.bak", previous);
  // Different fill bytes reveal which file was read. The temporary file may be incomplete after a
  // crash, so it must not be chosen over the backup.
  write_file("saves/save.srm.tmp", std::vector<uint8_t>(256, 0x99));
  RtlReadSram();
  EXPECT_EQ(std::vector<uint8_t>(sram, sram + 256), previous) << "read falls back to the backup";

  // With the main file missing, a failing write must keep the backup: make
  // the publish fail by putting a directory where the new file goes.
  fs::create_directory("saves/save.srm");
  // The child keeps the directory from being removed as an empty one, and a file cannot be renamed
  // over a directory.
  fs::create_directory("saves/save.srm/x");
  EXPECT_EQ(RtlWriteSram(), 0);
  fs::remove_all("saves/save.srm");
  EXPECT_EQ(read_file("saves/save.srm.bak"), previous);

  // There is no main file to rotate now, so this write publishes the new image and leaves the 0x42
  // backup alone.
  sram[0] = 7;
  EXPECT_EQ(RtlWriteSram(), 1);
  EXPECT_EQ(read_file("saves/save.srm")[0], 7);
  EXPECT_EQ(read_file("saves/save.srm.bak"), previous) << "the only older copy stays";
}

TEST_F(SaveFiles, ShortFileLoadsWhatItHolds) {
  fs::create_directories("saves");
  write_file("saves/save.srm", std::vector<uint8_t>(10, 0xEE));
  testing::internal::CaptureStderr();
  RtlReadSram();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error reading saves/save.srm"), std::string::npos) << err;
  EXPECT_EQ(sram[9], 0xEE);
  // The ten-byte file fills indexes 0 to 9; index 10 still has its value from SetUp.
  EXPECT_EQ(sram[10], 10) << "bytes past the file keep their values";
}

TEST_F(SaveFiles, LegacyMigrationCopiesOnlyUnderTheDefaultRootAndOnlyOnce) {
  fs::create_directories("saves");
  // Longer than the 256-byte save RAM, so an equal result shows the whole file was copied, not
  // just what the buffer holds.
  std::vector<uint8_t> legacy(300);
  for (size_t i = 0; i < legacy.size(); i++) legacy[i] = static_cast<uint8_t>(i * 7);
  write_file("saves/Game.srm", legacy);

  RtlSetSaveRoot("other");
  RtlMigrateLegacySram("Game");
  EXPECT_FALSE(fs::exists("saves/save.srm"));
  RtlSetSaveRoot(nullptr);
  RtlMigrateLegacySram("Game");
  EXPECT_EQ(read_file("saves/save.srm"), legacy);
  EXPECT_TRUE(fs::exists("saves/Game.srm"));
  write_file("saves/Game.srm", std::vector<uint8_t>(5, 1));
  RtlMigrateLegacySram("Game");
  EXPECT_EQ(read_file("saves/save.srm"), legacy) << "an existing file is never replaced";

  fs::remove("saves/save.srm");
  // Reads prefer the main file, so migrating old data here would hide the newer backup.
  write_file("saves/save.srm.bak", std::vector<uint8_t>(4, 2));
  RtlMigrateLegacySram("Game");
  EXPECT_FALSE(fs::exists("saves/save.srm")) << "a lone backup is the newest save";

  fs::remove("saves/save.srm.bak");
  const std::string long_title(60, 't');
  // Plants a file under the first 52 characters of a 60-character title; a lookup that silently
  // shortened the name could find it and import another game's save.
  write_file("saves/" + long_title.substr(0, 52) + ".srm", legacy);
  RtlMigrateLegacySram(long_title.c_str());
  EXPECT_FALSE(fs::exists("saves/save.srm")) << "a cut legacy name is not used";
}

// Slot files over a whole console, in a fresh directory like SaveFiles.
struct SlotFiles : ConsoleTest {
  fs::path dir, old_cwd;
  void SetUp() override {
    // The base console is set up first and torn down last, around the directory change.
    ConsoleTest::SetUp();
    old_cwd = fs::current_path();
    dir = fs::temp_directory_path() / ("sorvex_slots_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  void TearDown() override {
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
    fs::current_path(old_cwd);
    fs::remove_all(dir);
    ConsoleTest::TearDown();
  }
};

TEST_F(SlotFiles, NumberedAndQuickSlotsSaveAndLoadUnderTheirRoots) {
  RtlSetSaveRoot("saves/versus");
  RtlSetQuickSaveRoot("quick");
  Scribble(31);
  const std::vector<uint8_t> slot3 = Image();
  testing::internal::CaptureStdout();
  ASSERT_EQ(RtlSaveLoad(1, 3), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("*** Saving slot 3: saves/versus/save3.sav"),
            std::string::npos);
  Scribble(32);
  const std::vector<uint8_t> quick = Image();
  ASSERT_EQ(RtlSaveLoad(1, kRtlQuickSlot), 1);
  EXPECT_TRUE(fs::is_regular_file("quick/quick.sav"));

  // This state is never saved, so a load that did nothing would match neither slot image.
  Scribble(33);
  testing::internal::CaptureStdout();
  ASSERT_EQ(RtlSaveLoad(0, 3), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("*** Loading slot 3: saves/versus/save3.sav"),
            std::string::npos);
  EXPECT_EQ(Image(), slot3);
  ASSERT_EQ(RtlSaveLoad(2, kRtlQuickSlot), 1) << "any command but 1 loads";
  EXPECT_EQ(Image(), quick);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RtlSaveLoad(0, 4), 0) << "an empty slot";
  testing::internal::GetCapturedStdout();
  // A failed load must leave the console as the last successful load set it.
  EXPECT_EQ(Image(), quick);
}

}  // namespace
