// Keyboard bindings file: the default file (golden), reading, writing
// through a temporary file, and the reading of a key state.
#include "framework/keybinds.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/files.h"
#include "tests/common/ini_cases.h"
#include "tests/common/temp_dir.h"

namespace {

// The bindings are process-wide; every test starts them from its own file.
class Keybinds : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = dir.file("keybinds.ini");
  std::string init(const char* path) {
    testing::internal::CaptureStdout();
    keybinds_init(path);
    return testing::internal::GetCapturedStdout();
  }
  std::string init_with(const std::string& text) {
    write_text(file, text);
    return init(dir.file("SorvexSNESHalcyn").c_str());
  }
  std::string save() {
    testing::internal::CaptureStdout();
    keybinds_save();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Keybinds, MissingFileIsWrittenWithTheDefaults) {
  EXPECT_EQ(init(dir.file("SorvexSNESHalcyn").c_str()), "[Keybinds] Wrote " + file + "\n");
  std::string golden = read_text(std::string(SORVEX_TESTDATA_DIR) + "/keybinds/default.ini");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(read_text(file), golden);
  EXPECT_EQ(golden.substr(0, 494).find("[player1]"), std::string::npos);
  EXPECT_EQ(golden.substr(494, 10), "[player1]\n");
  EXPECT_FALSE(platform_file_exists((file + ".tmp").c_str()));
  // Read back, it gives the same bindings.
  EXPECT_EQ(init(dir.file("x").c_str()), "[Keybinds] Loaded " + file + "\n");
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_X);
  EXPECT_EQ(keybinds_get_button(1, 7), SDL_SCANCODE_RSHIFT);
  // Player 2's layout shares no key with player 1's.
  const int p2[12] = {SDL_SCANCODE_M, SDL_SCANCODE_N, SDL_SCANCODE_U, SDL_SCANCODE_Y, SDL_SCANCODE_7, SDL_SCANCODE_9,
                      SDL_SCANCODE_B, SDL_SCANCODE_V, SDL_SCANCODE_I, SDL_SCANCODE_K, SDL_SCANCODE_J, SDL_SCANCODE_L};
  for (int b = 0; b < 12; b++) {
    EXPECT_EQ(keybinds_get_button(2, b), p2[b]) << b;
    for (int a = 0; a < 12; a++) EXPECT_NE(keybinds_get_button(1, a), p2[b]) << a << " " << b;
  }
}

TEST_F(Keybinds, PathChoice) {
  const std::string here = "keybinds.ini";
  const struct {
    std::string given;
    std::string chosen;
  } cases[] = {
      {"", here}, {"noseparator", here}, {dir.path + "/a/../b", dir.path + "/a/../keybinds.ini"},
      {"/" + std::string(600, 'd') + "/x", here},  // too long for the 512-byte path
  };
  // The relative cases write into the current folder: run them from the
  // scratch folder and go back whatever happens.
  struct Cwd {
    char path[4096];
    Cwd() { EXPECT_NE(getcwd(path, sizeof(path)), nullptr); }
    ~Cwd() { EXPECT_EQ(chdir(path), 0); }
  } back;
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  mkdir((dir.path + "/a").c_str(), 0700);
  for (const auto& c : cases) {
    std::string out = init(c.given.c_str());
    EXPECT_NE(out.find(c.chosen), std::string::npos) << c.given << ": " << out;
  }
  std::string out = init(nullptr);
  EXPECT_EQ(out, "[Keybinds] Loaded keybinds.ini\n");
}

TEST_F(Keybinds, ReadingLines) {
  init_with(
      "[player1]\n"
      "  A = Return  \n"
      "start = enter\n"
      "select = None\n"
      "X = NoSuchKey\n"
      "l =\n"
      "R = Keypad 5\n"
      "up = esc\n"
      "nonsense = Q\n"
      "left\n"
      "[Player2]\n"  // sections are case-sensitive: ignored
      "a = Q\n"
      "[player2\n"   // without a ']' no header: still in [Player2]
      "b = Q\n"
      "[player5]\n"
      "; nothing valid\n"
      "[player4]\n"
      "down = MediaTrackNext\n");
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_RETURN);
  EXPECT_EQ(keybinds_get_button(1, 6), SDL_SCANCODE_RETURN);
  EXPECT_EQ(keybinds_get_button(1, 7), 0);
  EXPECT_EQ(keybinds_get_button(1, 2), 0);
  EXPECT_EQ(keybinds_get_button(1, 4), 0);
  EXPECT_EQ(keybinds_get_button(1, 5), SDL_SCANCODE_KP_5);
  EXPECT_EQ(keybinds_get_button(1, 8), SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(keybinds_get_button(1, 10), SDL_SCANCODE_LEFT);  // untouched default
  EXPECT_EQ(keybinds_get_button(2, 0), SDL_SCANCODE_M);  // player 2's own default
  EXPECT_NE(keybinds_get_button(2, 1), SDL_SCANCODE_Q) << "an unclosed header selects nothing";
  EXPECT_EQ(keybinds_get_button(4, 9), SDL_SCANCODE_AUDIONEXT);  // the newer SDL name
  EXPECT_EQ(keybinds_get_button(1, 12), 0);
  EXPECT_EQ(keybinds_get_button(1, -1), 0);

  // Player 5's section is written even with nothing bound; 6..8 are not.
  EXPECT_EQ(save(), "[Keybinds] Wrote " + file + "\n");
  std::string text = read_text(file);
  EXPECT_NE(text.find("[player5]\na       = None\n"), std::string::npos);
  EXPECT_NE(text.find("[player4]\n"), std::string::npos);
  EXPECT_NE(text.find("down    = MediaTrackNext\n"), std::string::npos);
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  EXPECT_EQ(text.find("[player6]"), std::string::npos);
  EXPECT_NE(text.find("[player1]\na       = Return\n"), std::string::npos);
  EXPECT_NE(text.find("select  = None\n"), std::string::npos);
}

TEST_F(Keybinds, EditingCalls) {
  init(dir.file("x").c_str());
  EXPECT_EQ(keybinds_button_count(), 12);
  EXPECT_STREQ(keybinds_button_name(0), "a");
  EXPECT_STREQ(keybinds_button_name(11), "right");
  EXPECT_STREQ(keybinds_button_name(12), "?");
  keybinds_set_button(7, 3, SDL_SCANCODE_F1);
  keybinds_set_button(7, 12, SDL_SCANCODE_F2);  // ignored
  EXPECT_EQ(keybinds_get()[6].scancode[3], (uint32_t)SDL_SCANCODE_F1);
  keybinds_set_button(1, 0, SDL_SCANCODE_Q);
  keybinds_set_button(0, 1, SDL_SCANCODE_W);  // player 0 is player 1
  EXPECT_EQ(keybinds_get_button(9, 1), SDL_SCANCODE_W);
  save();
  EXPECT_NE(read_text(file).find("[player7]\na       = None\nb       = None\nx       = None\ny       = F1\n"),
            std::string::npos);
  keybinds_reset_player(1);
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_X);
  keybinds_reset_player(7);
  EXPECT_EQ(keybinds_get_button(7, 3), 0);
}

TEST_F(Keybinds, KeyStateToButtons) {
  init(dir.file("x").c_str());
  uint8_t state[SDL_NUM_SCANCODES] = {};
  state[SDL_SCANCODE_X] = 1;
  EXPECT_EQ(keybinds_read_player(state, 1), 0x008);
  EXPECT_EQ(keybinds_read_player_runner(state, 1), 0x100);
  EXPECT_EQ(keybinds_read_player(state, 0), 0x008);  // 0 and 9 read player 1
  EXPECT_EQ(keybinds_read_player(state, 9), 0x008);
  EXPECT_EQ(keybinds_read_player(state, 3), 0);
  const struct {
    int scancode;
    int reg;
  } cases[] = {{SDL_SCANCODE_Z, 0x800}, {SDL_SCANCODE_A, 0x400},    {SDL_SCANCODE_RSHIFT, 0x200},
               {SDL_SCANCODE_RETURN, 0x100}, {SDL_SCANCODE_UP, 0x080}, {SDL_SCANCODE_DOWN, 0x040},
               {SDL_SCANCODE_LEFT, 0x020}, {SDL_SCANCODE_RIGHT, 0x010}, {SDL_SCANCODE_S, 0x004},
               {SDL_SCANCODE_D, 0x002},  {SDL_SCANCODE_C, 0x001}};
  for (const auto& c : cases) {
    uint8_t one[SDL_NUM_SCANCODES] = {};
    one[c.scancode] = 1;
    EXPECT_EQ(keybinds_read_player(one, 1), c.reg) << c.scancode;
    EXPECT_EQ(keybinds_read_player_runner(one, 1), keybinds_register_to_pad(c.reg));
    EXPECT_EQ(keybinds_read_player(one, 2), 0) << "player 2 has keys of its own";
  }
  uint8_t m[SDL_NUM_SCANCODES] = {};
  m[SDL_SCANCODE_M] = 1;
  EXPECT_EQ(keybinds_read_player(m, 2), 0x008);
  EXPECT_EQ(keybinds_read_player(m, 1), 0);
  EXPECT_EQ(keybinds_read_player(nullptr, 1), 0);
  keybinds_set_button(1, 0, 5000);  // a scancode no state array holds never reads as held
  EXPECT_EQ(keybinds_read_player(state, 1), 0);
}

TEST_F(Keybinds, FailedWriteKeepsTheOldFile) {
  init_with("[player1]\na = Q\n");
  keybinds_set_button(1, 0, SDL_SCANCODE_W);
  // A folder where the temporary file must go makes the write fail.
  ASSERT_EQ(mkdir((file + ".tmp").c_str(), 0700), 0);
  EXPECT_EQ(save(), "");
  EXPECT_EQ(read_text(file), "[player1]\na = Q\n");
  rmdir((file + ".tmp").c_str());
  // Opening fails for another reason than a missing file: reported, and no
  // defaults are written over whatever is there.
  write_text(dir.file("plain"), "not a folder");
  testing::internal::CaptureStderr();
  EXPECT_EQ(init(dir.file("plain/x").c_str()), "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Keybinds] Cannot read " + dir.file("plain/keybinds.ini")), std::string::npos) << err;
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_X);
  // A folder that cannot be created into: nothing written, nothing printed.
  EXPECT_EQ(init(dir.file("missing/x").c_str()), "");
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_X);
}

TEST(KeybindNames, NewerAndSpelledNames) {
  const struct {
    const char* name;
    int scancode;
  } cases[] = {
      {"Return", SDL_SCANCODE_RETURN}, {"return", SDL_SCANCODE_RETURN}, {"ENTER", SDL_SCANCODE_RETURN},
      {"Left Shift", SDL_SCANCODE_LSHIFT}, {"lshift", SDL_SCANCODE_LSHIFT}, {"RCtrl", SDL_SCANCODE_RCTRL},
      {"Tab", SDL_SCANCODE_TAB}, {"space", SDL_SCANCODE_SPACE}, {"Backslash", SDL_SCANCODE_BACKSLASH},
      {"Esc", SDL_SCANCODE_ESCAPE}, {"BackSpace", SDL_SCANCODE_BACKSPACE},
      {"AudioNext", SDL_SCANCODE_AUDIONEXT}, {"MediaTrackNext", SDL_SCANCODE_AUDIONEXT},
      {"MediaTrackPrevious", SDL_SCANCODE_AUDIOPREV}, {"MediaPlay", SDL_SCANCODE_AUDIOPLAY},
      {"MediaPlayPause", SDL_SCANCODE_AUDIOPLAY},
      {"MediaStop", SDL_SCANCODE_AUDIOSTOP}, {"MediaRewind", SDL_SCANCODE_AUDIOREWIND},
      {"MediaFastForward", SDL_SCANCODE_AUDIOFASTFORWARD},
      {"None", 0}, {"", 0}, {nullptr, 0}, {"NoSuchKey", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(keybinds_scancode_from_name(c.name), c.scancode) << (c.name ? c.name : "null");
  EXPECT_STREQ(keybinds_scancode_name(SDL_SCANCODE_RSHIFT), "Right Shift");
  EXPECT_STREQ(keybinds_scancode_name(SDL_SCANCODE_AUDIOPLAY), "MediaPlayPause");
  EXPECT_STREQ(keybinds_scancode_name(0), "None");
  EXPECT_STREQ(keybinds_scancode_name(600), "None");
  EXPECT_STREQ(keybinds_scancode_name(SDL_SCANCODE_LANG9), "None");  // nameless
  // Every name written reads back as a key of that name (a few keys share one).
  for (int sc = 1; sc < SDL_NUM_SCANCODES; sc++) {
    const char* name = keybinds_scancode_name(sc);
    if (strcmp(name, "None") != 0) {
      EXPECT_STREQ(keybinds_scancode_name(keybinds_scancode_from_name(name)), name) << sc;
    }
  }
}

}  // namespace

// The game's keybinds.ini reader by the shared line rules.
TEST_F(Keybinds, LineRulesAreTheSharedOnes) {
  for (const IniRuleCase& c : ini_rule_cases("[player1]\n", "a", "Space", "Tab")) {
    init_with(c.text);
    EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_SPACE) << c.name;
  }
}
