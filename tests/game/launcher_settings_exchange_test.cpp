// What the game's readers make of the files the launcher writes, and the
// launcher of the game's: the layout and hotkeys of config.ini
// (SorvexPadMapParse, SorvexHotkeyParse) and keybinds.ini in both
// directions (framework/keybinds against launcher/binds/keybinds).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/keybinds.h"
#include "game/input_config.h"
#include "game/rom_resolve.h"
#include "launcher/launcher_entry.h"
#include "launcher/halcyn_launcher.h"
#include "nethost/snes_netplay_identity.h"
#include "tests/common/ini_cases.h"
#include "tests/common/temp_dir.h"
#include "launcher/binds/keybinds.h"
#include "launcher/binds/launcher_binds.h"
#include "tests/launcher/binds/bind_test_util.h"

namespace {

struct SnesBinds : BindsFolderFixture {
  void SetUp() override {
    BindsFolderFixture::SetUp();
    m->players = 4;
  }
  void load() { launcher_binds_load(m.get(), nullptr, nullptr); }
  // A value as the game's reader gives it, blanks around it dropped.
  static std::string ini(const char* section, const char* key) {
    char v[768] = "";
    SorvexIniReadString("config.ini", section, key, v, sizeof v);
    std::string s = v;
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  std::string layout(const char* key = "Controls") { return ini("GamepadMap", key); }
};

TEST_F(SnesBinds, HotkeysAreWrittenAsTheGameParsesThem) {
  load();
  launcher_binds_set_hotkey(m.get(), 15, SDLK_F5, KMOD_LSHIFT | KMOD_RCTRL);
  const std::string v = ini("KeyMap", "SaveStateMenu");
  EXPECT_EQ(v, "Ctrl+Shift+F5");
  EXPECT_STREQ(m->hotkey_labels[15], "Ctrl+Shift+F5");
  SorvexHotkey hk;
  SorvexHotkeyParse(v.c_str(), &hk);
  EXPECT_EQ(hk.valid, 1);
  EXPECT_EQ(hk.mods, kSorvexModCtrl | kSorvexModShift);
  EXPECT_STREQ(hk.key, "F5");

  launcher_binds_set_hotkey(m.get(), 0, SDLK_RETURN, KMOD_RALT);
  EXPECT_EQ(ini("KeyMap", "Fullscreen"), "Alt+Return");
  launcher_binds_set_hotkey(m.get(), 15, 0, KMOD_LSHIFT);
  EXPECT_EQ(ini("KeyMap", "SaveStateMenu"), "None");
  EXPECT_STREQ(m->hotkey_labels[15], "(unbound)");
  launcher_binds_set_hotkey(m.get(), 18, SDLK_F5, 0);

  memset(m->hotkey_labels, 0, sizeof m->hotkey_labels);
  load();
  EXPECT_STREQ(m->hotkey_labels[15], "(unbound)");
  EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R");
}

TEST_F(SnesBinds, TheGameReadsTheLayoutTheLauncherWrites) {
  load();
  const struct {
    int row, kind, number, direction;
  } edits[] = {{0, 1, 0, 0}, {4, 1, 3, 0}, {5, 1, 9, 0}, {8, 2, 4, 1}, {9, 2, 5, 0}, {10, 1, 14, 0}, {11, 0, 0, 0}};
  for (const auto& e : edits) launcher_binds_set_pad_button(m.get(), 1, e.row, e.kind, e.number, e.direction);
  // Slots in the game's order: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.
  const uint32_t expected[12] = {1u << 0, 1u << 12, 1u << 13, 1u << 14, 0, 1u << 14,
                                 1u << 3, 1u << 9,  1u << 3,  1u << 2,  1u << kSorvexPadBitL2, 1u << kSorvexPadBitR2};
  SorvexPadMap map;
  SorvexPadMapParse(layout().c_str(), &map);
  for (int s = 0; s < 12; s++) EXPECT_EQ(map.slot[s], expected[s]) << s;
}
using KeybindsFile = LauncherFolderFixture;

TEST_F(KeybindsFile, TheGameReadsTheLaunchersFileAndTheLauncherReadsTheGames) {
  halcynui_keybinds_init(nullptr);
  for (int b = 0; b < 12; b++) {
    halcynui_keybinds_set_button(1, b, 4 + b);       // A, B, C ...
    halcynui_keybinds_set_button(2, b, 30 + b);      // 1, 2, 3 ...
  }
  halcynui_keybinds_set_button(1, 12, 44);
  halcynui_keybinds_save();
  const std::string path = file("work/keybinds.ini");
  keybinds_init(path.c_str());
  for (int b = 0; b < 12; b++) {
    EXPECT_EQ(keybinds_get_button(1, b), 4 + b) << b;
    EXPECT_EQ(keybinds_get_button(2, b), 30 + b) << b;
  }

  // The game's own file, written by its writer, read back by the launcher.
  for (int b = 0; b < 12; b++) keybinds_set_button(2, b, 58 + b);  // F1 ...
  keybinds_save();
  ASSERT_EQ(read_text("keybinds.ini").rfind("# SNES Controller Keybinds", 0), 0u);
  halcynui_keybinds_init(nullptr);
  for (int b = 0; b < 12; b++) {
    EXPECT_EQ(halcynui_keybinds_get_button(1, b), 4 + b) << b;
    EXPECT_EQ(halcynui_keybinds_get_button(2, b), 58 + b) << b;
  }
  EXPECT_EQ(halcynui_keybinds_get_button(1, 12), 20) << "the game drops l2; the default comes back";
}
// A setting changed in the launcher reads back as the new value in the
// launcher and in the game, whatever the file around it holds: both readers
// and the writer share one line reader and parser, and each key one value
// rule.
TEST(SettingsExchange, TheLauncherWritesWhatBothReadBack) {
  TempDir dir;
  const std::string path = dir.file("config.ini");
  HalcynLauncherCHost host{};
  host.system_name = "SUPER NINTENDO";
  host.ini_path = path.c_str();
  host.offers_msu1 = host.offers_rewind = host.offers_shaders = 1;  // as the game offers them
  for (const IniRuleCase& c : ini_rule_cases("[Sound]\n", "Volume", "40", "90")) {
    write_text(path, c.text);
    HalcynLauncherCSettings s{};
    launcher_settings_load(&s, &host);
    int game = 0;
    ASSERT_EQ(SorvexIniReadInt(path.c_str(), "Sound", "Volume", &game), 1) << c.name;
    EXPECT_EQ(s.volume, 40) << c.name;
    EXPECT_EQ(game, 40) << c.name;
    ASSERT_EQ(launcher_ini_kv_write(path.c_str(), "Sound", "Volume", "55"), 1) << c.name;
    s.volume = 0;
    launcher_settings_load(&s, &host);
    EXPECT_EQ(SorvexIniReadInt(path.c_str(), "Sound", "Volume", &game), 1) << c.name;
    EXPECT_EQ(s.volume, 55) << c.name << "\n" << read_text(path);
    EXPECT_EQ(game, 55) << c.name << "\n" << read_text(path);
    EXPECT_EQ(ini_file_value(path.c_str(), "Sound", "Volume"), "55") << c.name;
  }
  // Each value form either side takes reads the same in the launcher and in
  // the game (one reader for each key), and a record the launcher did not
  // change writes nothing back, whatever form the file gave its values in.
  using Field = int (*)(const HalcynLauncherCSettings&);
  const struct {
    const char* text;
    Field field;
    int expected;
  } cases[] = {
      {"[Graphics]\r\nLinearFiltering = TRUE\r\n", [](const HalcynLauncherCSettings& s) { return s.linear_filter; }, 1},
      {"[Rewind]\nEnabled = off ; mine\n", [](const HalcynLauncherCSettings& s) { return s.rewind_enabled; }, 0},
      {"[Sound]\nMsu1Enabled = No\n", [](const HalcynLauncherCSettings& s) { return s.msu1_enabled; }, 0},
      {"[General]\nSkipLauncher = yEs\n", [](const HalcynLauncherCSettings& s) { return s.skip_launcher; }, 1},
      {"[Rewind]\nDepth = 120\n", [](const HalcynLauncherCSettings& s) { return s.rewind_depth; }, 120},
      {"[Rewind]\nInterval = 10\n", [](const HalcynLauncherCSettings& s) { return s.rewind_interval; }, 10},
      {"[Sound]\nVolume = 8 0\n", [](const HalcynLauncherCSettings& s) { return s.volume; }, 100},
      {"[GamepadMap]\nDeadzone = 40\n", [](const HalcynLauncherCSettings& s) { return s.deadzone[0]; }, 40},
      {"[GamepadMap]\nDeadzone = 40\n[Controller]\nDeadzoneP1 = 30\n",
       [](const HalcynLauncherCSettings& s) { return s.deadzone[0]; }, 30},
  };
  for (const auto& c : cases) {
    write_text(path, c.text);
    HalcynLauncherCSettings launcher, game;
    SorvexLauncherSettingsDefaults(&launcher, 0);
    SorvexLauncherSettingsDefaults(&game, 0);
    launcher_settings_load(&launcher, &host);
    SorvexLauncherSettingsRead(path.c_str(), &game);
    EXPECT_EQ(c.field(launcher), c.expected) << c.text;
    EXPECT_EQ(c.field(game), c.expected) << c.text;
    SorvexLauncherSettingsWrite(path.c_str(), &game, &game);
    EXPECT_EQ(read_text(path), c.text) << "nothing changed, nothing written";
  }
  // A change writes its own key only; the user's forms elsewhere stay.
  write_text(path, "[Rewind]\nEnabled = false\nDepth = 120\n");
  HalcynLauncherCSettings was;
  SorvexLauncherSettingsDefaults(&was, 0);
  SorvexLauncherSettingsRead(path.c_str(), &was);
  HalcynLauncherCSettings now = was;
  now.rewind_interval = 30;
  SorvexLauncherSettingsWrite(path.c_str(), &now, &was);
  EXPECT_EQ(read_text(path), "[Rewind]\nEnabled = false\nDepth = 120\nInterval = 30\n");
  // The player's name goes through the same writer and reader.
  for (const IniRuleCase& c : ini_rule_cases("[Netplay]\n", "PlayerName", "Ada", "Bo")) {
    write_text(path, c.text);
    ASSERT_EQ(snes_netplay_identity_store_file(path.c_str(), "Cy"), 1) << c.name;
    char name[64] = "";
    EXPECT_EQ(snes_netplay_identity_load_file(path.c_str(), name, sizeof name), 1) << c.name;
    EXPECT_STREQ(name, "Cy") << c.name;
  }
  // A name longer than its field is cut on a character, never inside one.
  const struct {
    const char* lead;
    const char* character;
    int repeat, kept;
  } long_names[] = {{"ab", "\u00E9", 40, 30}, {"a", "\u8DEF", 40, 20}, {"", "\U0001F3C1", 25, 15}};
  for (const auto& c : long_names) {
    std::string stored = c.lead, kept = c.lead;
    for (int i = 0; i < c.repeat; i++) stored += c.character;
    for (int i = 0; i < c.kept; i++) kept += c.character;
    write_text(path, "[Netplay]\nPlayerName = " + stored + "\n");
    char name[64] = "";
    EXPECT_EQ(snes_netplay_identity_load_file(path.c_str(), name, sizeof name), 1);
    EXPECT_EQ(std::string(name), kept);
  }
  // A value the readers would cut short is not written as if whole.
  write_text(path, "[Sound]\nMsu1Dir = music\n");
  launcher_ini_clear_error();
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_ini_kv_write(path.c_str(), "Sound", "Msu1Dir", "a#b"), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(launcher_ini_last_error()),
            "Could not save settings to " + path + ": the value of Msu1Dir holds ';' or '#', which the file reads as a comment");
  EXPECT_EQ(read_text(path), "[Sound]\nMsu1Dir = music\n");
  launcher_ini_clear_error();
}


}  // namespace
