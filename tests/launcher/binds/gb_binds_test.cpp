// The Game Boy store: duplicate resolution, one key per slot, the sixteen
// entries written in place among the game's own lines, bad files.
#include "launcher/binds/gb_binds.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/launcher/binds/bind_test_util.h"

namespace {

using GbStore = LauncherFolderFixture;

// Buttons count 0 up, 1 down, 2 left, 4 a, 5 b, 6 start, 7 select; each has slots 0 and 1, and a
// result of 0 means unbound.
int slot(int button, int s) { return hui_gb_binds_get_slot("prefs.ini", button, s); }

TEST_F(GbStore, DuplicatesResolveInFavourOfAnExplicitChoice) {
  write_text("prefs.ini",
             "volume=3\n"
             "keyboard.up.1=key:27\n"
             "  keyboard.a.1 = key:100\n"
             "keyboard.start.1=key:100\n"
             "keyboard.up.2=key:5\n"
             "Keyboard.down.0=key:5\n"
             "; keyboard.left.0=key:5\n");
  hui_gb_binds_init("prefs.ini");
  EXPECT_EQ(slot(0, 1), 27) << "up keeps X";
  EXPECT_EQ(slot(5, 0), 0) << "b's default X is cleared";
  // The file gives 27 to up, so b loses it although no line names b. Key 100 is claimed by two
  // lines, and a, the earlier one, keeps it while start is cleared.
  EXPECT_EQ(slot(4, 1), 100);
  EXPECT_EQ(slot(6, 1), 0);
  EXPECT_EQ(slot(1, 0), 81) << "slot 2 and capitalised names are ignored";
  EXPECT_EQ(slot(2, 0), 80);

  // Each button takes the other's default here, so no key ends up held twice and nothing is
  // cleared.
  write_text("prefs.ini", "keyboard.a.0=key:27\nkeyboard.b.0=key:29\n");
  hui_gb_binds_init("prefs.ini");
  EXPECT_EQ(slot(4, 0), 27) << "swapped defaults keep both";
  EXPECT_EQ(slot(5, 0), 29);
}

TEST_F(GbStore, AKeyServesOneSlotAndResetWritesSixteenLines) {
  write_text("prefs.ini", "volume=3\nkeyboard.up.0 = key:26\n");
  hui_gb_binds_init("prefs.ini");
  // The call without a slot number binds slot 0.
  hui_gb_binds_set("prefs.ini", 0, 27);
  EXPECT_EQ(slot(0, 0), 27);
  EXPECT_EQ(slot(5, 0), 0) << "X left b slot 0";
  hui_gb_binds_set_slot("prefs.ini", 0, 1, 27);
  EXPECT_EQ(slot(0, 0), 0) << "and the button's other slot too";
  hui_gb_binds_set_slot("prefs.ini", 0, 1, 600);
  EXPECT_EQ(slot(0, 1), 27) << "codes of 512 and up are refused";

  hui_gb_binds_reset("prefs.ini");
  const std::vector<std::string> lines = read_lines(file("work/prefs.ini"));
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], "volume=3");
  EXPECT_EQ(lines[1], "keyboard.up.0 = key:82") << "replaced in place, in its own layout";
  EXPECT_EQ(lines[2], "keyboard.up.1 = key:26");
  EXPECT_EQ(lines[14], "keyboard.start.1 = none");
  EXPECT_EQ(lines[16], "keyboard.select.1 = key:229");
  hui_gb_binds_init("prefs.ini");
  EXPECT_EQ(slot(7, 1), 229);
}

TEST_F(GbStore, BadFilesAreNotRewrittenFromNothing) {
  // A directory at the path can be neither read nor replaced as a file; the defaults still load in
  // memory.
  std::filesystem::create_directory("prefs.ini");
  hui_gb_binds_init("prefs.ini");
  hui_gb_binds_reset("prefs.ini");
  EXPECT_TRUE(std::filesystem::is_directory("prefs.ini"));
  EXPECT_EQ(slot(0, 0), 82);
  // An odd step such as 43 runs through all 256 byte values.
  const std::string junk = bind_file_junk(43, std::string(10000, '='));
  write_text("junk.ini", junk);
  hui_gb_binds_init("junk.ini");
  EXPECT_EQ(hui_gb_binds_get("junk.ini", 4), 29);
  EXPECT_EQ(read_text("junk.ini"), junk);
  hui_gb_binds_init(nullptr);
  EXPECT_EQ(hui_gb_binds_get(nullptr, 6), 40);
}

}  // namespace
