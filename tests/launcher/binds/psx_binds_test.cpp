// The PlayStation keyboard store: the default file of five players, two
// keys per input, the older layout replaced, and bad files kept.
#include "launcher/binds/psx_binds.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/launcher/binds/bind_test_util.h"

namespace {

using PsxKeys = LauncherFolderFixture;

// Checks the keyboard store by loading files, reading keys back by number and comparing the text
// on disk. Calls count players and inputs from 0 while the file's headers count from 1, so player
// 4 is [player5]. An input has two key slots, and 0 means no key. Init must run before the getters
// and setters, and setters write the file themselves.
TEST_F(PsxKeys, NoFileCreatesFivePlayersOnTheDefaults) {
  hui_psx_binds_init("keybinds.ini");
  const std::string text = read_text("keybinds.ini");
  EXPECT_EQ(text.rfind("# PSXHalcyn Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
  for (int p = 1; p <= 5; p++)
    EXPECT_NE(text.find("[player" + std::to_string(p) + "]\nup        = Up\n"), std::string::npos) << p;
  EXPECT_EQ(text.find("[player6]"), std::string::npos);
  EXPECT_NE(text.find("triangle  = A\n"), std::string::npos);
  EXPECT_NE(text.find("rs_right  = None\n\n"), std::string::npos);
  EXPECT_EQ(hui_psx_binds_get("keybinds.ini", 4, 14), 40);
  EXPECT_EQ(hui_psx_binds_get_slot("keybinds.ini", 0, 0, 1), 0);
}

TEST_F(PsxKeys, TwoKeysPerInputRoundTrip) {
  // All 24 inputs are listed as None, since a single bound key would make this a player with keys
  // and the defaults would not be applied.
  std::string every_key_none;
  for (const char* k : {"up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
                        "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down",
                        "rs_left", "rs_right"})
    every_key_none += std::string(k) + " = None\n";
  write_text("keybinds.ini",
             "[player2]\ncross = X, Space\ncircle = None\nsquare = mouse3\ntriangle = lalt, rmb\n[player3]\n" +
                 every_key_none + "[player0]\ncross = Tab\n[player6]\ncross = Tab\n");
  hui_psx_binds_init("keybinds.ini");
  EXPECT_EQ(hui_psx_binds_get_slot("keybinds.ini", 1, 6, 0), 27);
  EXPECT_EQ(hui_psx_binds_get_slot("keybinds.ini", 1, 6, 1), 44);
  EXPECT_EQ(hui_psx_binds_get("keybinds.ini", 1, 5), 0) << "None unbinds";
  // The names mouse3 and rmb are two spellings of one button, and both read as 515.
  EXPECT_EQ(hui_psx_binds_get("keybinds.ini", 1, 7), 515);
  EXPECT_EQ(hui_psx_binds_get_slot("keybinds.ini", 1, 4, 1), 515);
  EXPECT_EQ(hui_psx_binds_get("keybinds.ini", 2, 0), 82) << "a player with no key at all gets the defaults";
  EXPECT_EQ(hui_psx_binds_get("keybinds.ini", 0, 6), 27);

  // A save with nothing changed writes nothing: the user's spellings stay.
  const std::string before = read_text("keybinds.ini");
  hui_psx_binds_save("keybinds.ini");
  EXPECT_EQ(read_text("keybinds.ini"), before);

  // A change writes only its own line, in the line's own layout.
  hui_psx_binds_set_slot("keybinds.ini", 1, 7, 1, 4);
  std::string after = before;
  // The 16 characters are the whole old line with its newline. The changed line gets the store's
  // own spelling, Mouse3, and key 4 is written as A.
  after.replace(after.find("square = mouse3\n"), 16, "square = Mouse3, A\n");
  EXPECT_EQ(read_text("keybinds.ini"), after);
  hui_psx_binds_init("keybinds.ini");
  EXPECT_EQ(hui_psx_binds_get_slot("keybinds.ini", 1, 6, 1), 44);
  EXPECT_EQ(hui_psx_binds_get_slot("keybinds.ini", 1, 7, 1), 4);
  // Setting a slot to 0 clears it, which leaves square with one key for the steps below.
  hui_psx_binds_set_slot("keybinds.ini", 1, 7, 1, 0);

  // Binding a key that is the input's other key moves it.
  hui_psx_binds_set("keybinds.ini", 1, 6, 44);
  EXPECT_EQ(hui_psx_binds_get_slot("keybinds.ini", 1, 6, 1), 0);
  hui_psx_binds_set_slot("keybinds.ini", 1, 6, 1, 44);
  EXPECT_EQ(hui_psx_binds_get_slot("keybinds.ini", 1, 6, 0), 0);
  hui_psx_binds_set("keybinds.ini", 1, 7, 44);
  EXPECT_EQ(hui_psx_binds_get_slot("keybinds.ini", 1, 6, 1), 44) << "another input is not touched";
  hui_psx_binds_reset("keybinds.ini", 1);
  EXPECT_EQ(hui_psx_binds_get("keybinds.ini", 1, 6), 27);
  EXPECT_EQ(hui_psx_binds_get_slot("keybinds.ini", 1, 6, 1), 0);
  // Player 5 is one past the last, so the set is ignored and the get returns 0.
  hui_psx_binds_set("keybinds.ini", 5, 0, 4);
  EXPECT_EQ(hui_psx_binds_get("keybinds.ini", 5, 0), 0);
}

// The input has no ls_up line, so finding one afterwards shows that the whole layout was written
// anew. Up reads 82, the default, and the old W is gone.
TEST_F(PsxKeys, TheOlderLayoutIsReplacedByTheDefaults) {
  write_text("keybinds.ini", "[player1]\nup = W\ndown = S\nstart = Space\nselect = Tab\n");
  hui_psx_binds_init("keybinds.ini");
  EXPECT_EQ(hui_psx_binds_get("keybinds.ini", 0, 0), 82);
  EXPECT_NE(read_text("keybinds.ini").find("ls_up     = Up\n"), std::string::npos);
}

TEST_F(PsxKeys, BadFilesLoadAsDefaultsAndAreKept) {
  // The valid header at the start of the junk must not make the store treat the file as its own
  // and write defaults over it.
  const std::string junk = bind_file_junk(71, "[player1]\n" + std::string(10000, 'z'));
  write_text("keybinds.ini", junk);
  hui_psx_binds_init("keybinds.ini");
  EXPECT_EQ(hui_psx_binds_get("keybinds.ini", 0, 6), 27);
  EXPECT_EQ(read_text("keybinds.ini"), junk);

  std::filesystem::create_directory("dir.ini");
  hui_psx_binds_init("dir.ini");
  // The write to a folder fails, but the new key still applies for as long as the store is in
  // memory.
  hui_psx_binds_set("dir.ini", 0, 0, 4);
  EXPECT_EQ(hui_psx_binds_get("dir.ini", 0, 0), 4) << "kept in memory";
  EXPECT_TRUE(std::filesystem::is_directory("dir.ini"));
}

}  // namespace
