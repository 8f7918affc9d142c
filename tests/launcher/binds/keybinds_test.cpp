// The launcher's keybinds.ini: the default file byte for byte, the reading
// rules, the joypad-register mask, bad files, and the exchange with the
// game's own reader is tested with the game.
#include "launcher/binds/keybinds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "framework/keybinds.h"
#include "tests/common/ini_cases.h"
#include "tests/launcher/binds/bind_test_util.h"

namespace {

using KeybindsFile = LauncherFolderFixture;

// The section of the default file for one player, as written.
std::string default_section(int player) {
  if (player == 2)
    return "[player2]\n"
           "a       = M\nb       = N\nx       = U\ny       = Y\nl       = 7\nr       = 9\n"
           "start   = B\nselect  = V\nup      = I\ndown    = K\nleft    = J\n"
           "right   = L\nl2      = None\nr2      = None\nl3      = None\nr3      = None\n\n";
  return "[player" + std::to_string(player) +
         "]\n"
         "a       = X\nb       = Z\nx       = S\ny       = A\nl       = D\nr       = C\n"
         "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\n"
         "right   = Right\nl2      = Q\nr2      = E\nl3      = None\nr3      = None\n\n";
}

TEST_F(KeybindsFile, MissingFileGetsTheDefaultFileByteForByte) {
  halcynui_keybinds_init(nullptr);
  EXPECT_STREQ(halcynui_keybinds_path(), "keybinds.ini");
  const std::string text = read_text("keybinds.ini");
  const std::string header =
      "# Controller Keybinds\n"
      "# Edit values to customize. Restart the game to apply.\n"
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
      "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
      "#\n"
      "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
      "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
      "#\n"
      "# Player 2 defaults to a layout of its own; players 3 and 4 share\n"
      "# player 1's keys. Only a player whose Input source is Keyboard reads\n"
      "# them -- rebind players 3 and 4 before putting them on the keyboard.\n"
      "\n";
  EXPECT_EQ(text, header + default_section(1) + default_section(2) + default_section(3) + default_section(4));
  EXPECT_FALSE(std::filesystem::exists("keybinds.ini.tmp"));
}

TEST_F(KeybindsFile, PathIsTheFolderOfTheGivenFile) {
  std::filesystem::create_directories(file("cfg"));
  halcynui_keybinds_init(file("cfg/anything.ini").c_str());
  EXPECT_EQ(std::string(halcynui_keybinds_path()), file("cfg/keybinds.ini"));
  EXPECT_TRUE(std::filesystem::exists(file("cfg/keybinds.ini")));
  halcynui_keybinds_init(("/" + std::string(600, 'd') + "/x.ini").c_str());
  EXPECT_STREQ(halcynui_keybinds_path(), "keybinds.ini") << "a folder past 498 characters";
}

TEST_F(KeybindsFile, ReadingRules) {
  write_text("keybinds.ini",
             "# comment\n"
             "[player1]\n"
             "  A = Space  \n"
             "b = nOnE\n"
             "start = ENTER\n"
             "select = esc\n"
             "up = NoSuchKey\n"
             "x =\n"
             "novalue\n"
             "[Player2]\n"
             "a = Tab\n"
             "[player5]\n"
             "a = Tab\n"
             "[player3]\n"
             "a = Space\n");
  halcynui_keybinds_init(nullptr);
  EXPECT_EQ(halcynui_keybinds_get_button(1, 0), 44);
  EXPECT_EQ(halcynui_keybinds_get_button(1, 1), 0) << "None unbinds";
  EXPECT_EQ(halcynui_keybinds_get_button(1, 6), 40) << "enter through the fallback names";
  EXPECT_EQ(halcynui_keybinds_get_button(1, 7), 41);
  EXPECT_EQ(halcynui_keybinds_get_button(1, 8), 0);
  EXPECT_EQ(halcynui_keybinds_get_button(1, 2), 0);
  EXPECT_EQ(halcynui_keybinds_get_button(1, 9), 81) << "keys the file does not name keep the default";
  EXPECT_EQ(halcynui_keybinds_get_button(2, 0), 16) << "a capitalised section is ignored: player 2's own M";
  EXPECT_EQ(halcynui_keybinds_get_button(3, 0), 44) << "two players may hold the same key";
  EXPECT_EQ(halcynui_keybinds_get_button(5, 0), 0);
  EXPECT_STREQ(halcynui_keybinds_button_name(15), "r3");
  EXPECT_STREQ(halcynui_keybinds_button_name(16), "?");
  halcynui_keybinds_set_button(9, 0, 5);
  halcynui_keybinds_set_button(1, 16, 5);
  EXPECT_EQ(halcynui_keybinds_get()[0][0], 44);
  halcynui_keybinds_reset_player(1);
  EXPECT_EQ(halcynui_keybinds_get_button(1, 0), 27);
}

TEST_F(KeybindsFile, ReadPlayerGivesTheJoypadRegisterOrder) {
  halcynui_keybinds_init(nullptr);
  uint8_t keys[512] = {0};
  keys[29] = 1;  // Z: b
  EXPECT_EQ(halcynui_keybinds_read_player(keys, 1), 0x800);
  keys[6] = 1;   // C: r
  keys[20] = 1;  // Q: l2, not in the mask
  EXPECT_EQ(halcynui_keybinds_read_player(keys, 1), 0x801);
  EXPECT_EQ(halcynui_keybinds_read_player(nullptr, 1), 0);
  EXPECT_EQ(halcynui_keybinds_read_player(keys, 5), 0);
  EXPECT_EQ(halcynui_keybinds_read_player(keys, 2), 0) << "player 2 has keys of its own";
  keys[38] = 1;                              // 9: player 2's r
  halcynui_keybinds_set_button(2, 1, 513);  // a mouse code lies past the key array
  EXPECT_EQ(halcynui_keybinds_read_player(keys, 2), 0x001);
}

TEST_F(KeybindsFile, BadFilesLoadAsDefaultsAndAreNotOverwritten) {
  const std::string junk = bind_file_junk(37, "[player1]\n" + std::string(10000, 'x') + " = Tab");
  write_text("keybinds.ini", junk);
  halcynui_keybinds_init(nullptr);
  EXPECT_EQ(halcynui_keybinds_get_button(1, 0), 27);
  EXPECT_EQ(read_text("keybinds.ini"), junk);

  std::filesystem::remove("keybinds.ini");
  std::filesystem::create_directory("keybinds.ini");
  halcynui_keybinds_init(nullptr);
  EXPECT_EQ(halcynui_keybinds_get_button(1, 1), 29);
  halcynui_keybinds_save();
  EXPECT_TRUE(std::filesystem::is_directory("keybinds.ini"));
}

// A change is saved where the reader reads it: lines led by a lone CR or
// another control character are no header and no key for either, so the
// saved binding comes back.
TEST_F(KeybindsFile, ASavedBindingReadsBackWhateverLeadsTheLines) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a header led by a lone CR", "\r[player2]\na=\n"},
      {"a key led by a form feed", "[player2]\n\fa = Tab\n"},
      {"blanks lead both", "  [player2]\n\t a = Tab\n"},
  };
  for (const auto& c : cases) {
    write_text("keybinds.ini", c.text);
    halcynui_keybinds_init(nullptr);
    halcynui_keybinds_set_button(2, 0, 10);  // G
    ASSERT_EQ(halcynui_keybinds_save(), 1) << c.name;
    halcynui_keybinds_init(nullptr);
    EXPECT_EQ(halcynui_keybinds_get_button(2, 0), 10) << c.name << ":\n" << read_text("keybinds.ini");
  }
  // Sections are taken with their capitals, while the editor finds one in
  // any: the change could land only where it is not read, so it is refused
  // and the file kept.
  const std::string capitals = "[PLAYER2]\na = Tab\n";
  write_text("keybinds.ini", capitals);
  halcynui_keybinds_init(nullptr);
  halcynui_keybinds_set_button(2, 0, 10);
  testing::internal::CaptureStderr();
  EXPECT_EQ(halcynui_keybinds_save(), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not saved: the bindings would not read back from keybinds.ini"), std::string::npos) << err;
  EXPECT_EQ(read_text("keybinds.ini"), capitals);
}

// Defaults are written only where nothing is: a named pipe at the path
// cannot be read as a file but is the user's, and stays a pipe.
TEST_F(KeybindsFile, OnlyAMissingFileGetsTheDefaults) {
  ASSERT_EQ(mkfifo("keybinds.ini", 0600), 0);
  halcynui_keybinds_init(nullptr);
  EXPECT_EQ(halcynui_keybinds_get_button(1, 0), 27) << "the defaults in memory";
  EXPECT_TRUE(std::filesystem::is_fifo("keybinds.ini"));
  EXPECT_FALSE(std::filesystem::exists("keybinds.ini.tmp"));
  std::filesystem::remove("keybinds.ini");
  halcynui_keybinds_init(nullptr);
  EXPECT_TRUE(std::filesystem::is_regular_file("keybinds.ini")) << "a missing file is created";
}

}  // namespace

// The launcher's keybinds.ini reader by the shared line rules.
TEST_F(KeybindsFile, LineRulesAreTheSharedOnes) {
  for (const IniRuleCase& c : ini_rule_cases("[player1]\n", "a", "Space", "Tab")) {
    write_text("keybinds.ini", c.text);
    halcynui_keybinds_init(nullptr);
    EXPECT_EQ(halcynui_keybinds_get_button(1, 0), 44) << c.name;
  }
}
