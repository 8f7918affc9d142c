// config.ini input reading: the INI reader and its limits, hotkey texts and
// their resolution, gamepad mapping texts and the precedence of sections.
#include "game/input_config.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/common/ini_cases.h"
#include "tests/common/temp_dir.h"
#include "tests/common/watchdog.h"

namespace {

class ConfigIni : public ::testing::Test {
 protected:
  TempDir dir;
  TestWatchdog watchdog{"a settings file"};
  std::string path = dir.file("config.ini");
  std::string read(const char* section, const char* key, int size = 256) {
    char out[1024] = "untouched";
    int found = SorvexIniReadString(path.c_str(), section, key, out, size);
    return found ? std::string("=") + out : std::string("-") + out;
  }
};

TEST_F(ConfigIni, ReaderFindsKeysInTheirSection) {
  write_text(path,
             "Volume=1\n"  // before any section: never matches
             "; comment\n# comment\n"
             "[Sound]\n"
             "  Volume  =  40   ; loud\n"
             "Name=a;b\n"
             "Path=C:\\x#y\n"
             "volume=99\n"
             "[sound2]\n"
             "Freq=1\n"
             "[ SOUND ]\n"
             "Freq=2\n"
             "[sound\n"  // no ']': no header, " SOUND " stays selected
             "[SOUND]\n"
             "Freq=3\r\n"
             "Empty=\n");
  EXPECT_EQ(read("Sound", "Volume"), "=40");  // blanks trimmed, the comment cut
  EXPECT_EQ(read("sound", "VOLUME"), "=40");  // case ignored, first match wins
  EXPECT_EQ(read("Sound", "Name"), "=a");
  EXPECT_EQ(read("Sound", "Path"), "=C:\\x");
  EXPECT_EQ(read("Sound", "Freq"), "=2");  // "[ SOUND ]" is Sound: names are trimmed
  EXPECT_EQ(read("Sound", "Empty"), "=");
  EXPECT_EQ(read("Sound", "Missing"), "-untouched");
  EXPECT_EQ(read("Other", "Volume"), "-untouched");
  EXPECT_EQ(read("Sound", "Volume", 2), "=4");  // cut to the output size
  int v = -5;
  EXPECT_EQ(SorvexIniReadInt(path.c_str(), "Sound", "Volume", &v), 1);
  EXPECT_EQ(v, 40);
  v = -5;
  EXPECT_EQ(SorvexIniReadInt(path.c_str(), "Sound", "Name", &v), 0);
  EXPECT_EQ(v, -5);
}

TEST_F(ConfigIni, ReaderLimits) {
  std::string key63(63, 'k'), key64(64, 'k');
  std::string section63(63, 's');
  std::string long_line = "Pad=" + std::string(600, 'v') + "\n";
  write_text(path, "[" + section63 + "xyz]\nX=1\n[" + section63 + "]\n" + key63 + "=a\n" + key64 + "=b\n" + long_line +
                       "X=" + std::string(5000, 'a') + "Tail=1\n");
  // Names are compared whole, as every reader and the writer compare them.
  EXPECT_EQ(read(section63.c_str(), key63.c_str()), "=a");
  EXPECT_EQ(read(section63.c_str(), key64.c_str()), "=b");
  EXPECT_EQ(read(section63.c_str(), "X"), "-untouched") << "the other section's key";
  // The one line limit of every settings reader: 600 characters are read
  // whole; a line past it is skipped whole and its tail is never a line.
  EXPECT_EQ(read(section63.c_str(), "Pad", 1024), "=" + std::string(600, 'v'));
  EXPECT_EQ(read(section63.c_str(), "Tail"), "-untouched");

  char out[8] = "x";
  EXPECT_EQ(SorvexIniReadString(nullptr, "s", "k", out, 8), 0);
  EXPECT_EQ(SorvexIniReadString("", "s", "k", out, 8), 0);
  EXPECT_EQ(SorvexIniReadString(path.c_str(), nullptr, "k", out, 8), 0);
  EXPECT_EQ(SorvexIniReadString(path.c_str(), "s", "", out, 8), 0);
  EXPECT_EQ(SorvexIniReadString(path.c_str(), "s", "k", nullptr, 8), 0);
  EXPECT_EQ(SorvexIniReadString(path.c_str(), section63.c_str(), key63.c_str(), out, 0), 0);
  EXPECT_EQ(SorvexIniReadString(dir.file("absent.ini").c_str(), "s", "k", out, 8), 0);
  EXPECT_STREQ(out, "x");
}

TEST_F(ConfigIni, IntegerReader) {
  const struct {
    const char* value;
    int found, result;
  } cases[] = {
      {"40   ;x", 1, 40},    {" \t-12", 1, -12}, {"+7x", 1, 7}, {"", 0, 99}, {"x1", 0, 99},
      {"- 1", 0, 99},        {"99999999999999", 1, 2147483647}, {"-99999999999999", 1, -2147483647 - 1},
  };
  for (const auto& c : cases) {
    write_text(path, std::string("[A]\nK=") + c.value + "\n");
    int v = 99;
    EXPECT_EQ(SorvexIniReadInt(path.c_str(), "A", "K", &v), c.found) << c.value;
    EXPECT_EQ(v, c.result) << c.value;
  }
}

TEST(Hotkey, ParseCases) {
  const struct {
    const char* text;
    int valid, mods;
    const char* key;
  } cases[] = {
      {"F7", 1, 0, "F7"},
      {"Ctrl+Shift+F5", 1, 3, "F5"},
      {"  ctrl+ shift+\tf5 \r\n", 1, 3, "f5"},
      {"Alt+Alt+Shift+Page Up", 1, 5, "Page Up"},
      {"None", 0, 0, ""},
      {"ctrl+UNBOUND", 0, 0, ""},
      {"(unbound)", 0, 0, ""},
      {"Shift+", 0, 0, ""},
      {"", 0, 0, ""},
      {"Ctrl+Key Name Of Exactly Forty-Eight Characters......", 0, 0, ""},
      {"Key Name Of Exactly Forty-Seven Characters.....", 1, 0, "Key Name Of Exactly Forty-Seven Characters....."},
  };
  for (const auto& c : cases) {
    SorvexHotkey hk;
    memset(&hk, 0x7f, sizeof(hk));
    SorvexHotkeyParse(c.text, &hk);
    EXPECT_EQ(hk.valid, c.valid) << c.text;
    EXPECT_EQ(hk.mods, c.mods) << c.text;
    EXPECT_STREQ(hk.key, c.key) << c.text;
  }
  SorvexHotkey hk;
  memset(&hk, 0x7f, sizeof(hk));
  SorvexHotkeyParse(nullptr, &hk);
  EXPECT_EQ(hk.valid, 0);
  SorvexHotkeyParse("F1", nullptr);  // nothing at all
}

// resolve_hotkey reads g_config_path: the fixture points it at a scratch
// file and puts it back.
class HotkeyResolve : public ConfigIni {
 protected:
  char saved[sizeof(g_config_path)];
  void SetUp() override {
    memcpy(saved, g_config_path, sizeof(saved));
    snprintf(g_config_path, sizeof(g_config_path), "%s", path.c_str());
  }
  void TearDown() override { memcpy(g_config_path, saved, sizeof(saved)); }
};

TEST_F(HotkeyResolve, FileDefaultUnknownAndUnbound) {
  write_text(path, "[KeyMap]\nSaveStateMenu=Ctrl+Shift+F5\nRewind=none\nBad=Ctrl+NoSuchKey\nLong=" +
                       std::string(48, 'k') + "\n");
  ResolvedHotkey hk;
  resolve_hotkey(&hk, "SaveStateMenu", "F7");
  EXPECT_EQ(hk.bound, 1);
  EXPECT_EQ(hk.key, SDLK_F5);
  EXPECT_EQ(hk.mods, 3);
  resolve_hotkey(&hk, "Rewind", "R");  // "none" in the file switches it off
  EXPECT_EQ(hk.bound, 0);
  resolve_hotkey(&hk, "Absent", "R");  // the default text applies
  EXPECT_EQ(hk.bound, 1);
  EXPECT_EQ(hk.key, SDLK_r);
  EXPECT_EQ(hk.mods, 0);

  testing::internal::CaptureStderr();
  resolve_hotkey(&hk, "Bad", "F7");
  resolve_hotkey(&hk, "Long", "F7");  // invalid, silent, default not used
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(hk.bound, 0);
  EXPECT_EQ(log, "[sorvex] [KeyMap] Bad: unknown key \"NoSuchKey\"\n");

  SorvexHotkey raw;
  EXPECT_EQ(SorvexHotkeyFromIni(path.c_str(), "Rewind", &raw), 1);
  EXPECT_EQ(raw.valid, 0);
  EXPECT_EQ(SorvexHotkeyFromIni(path.c_str(), "Absent", &raw), 0);
}

TEST(Hotkey, FiresOnlyWithExactlyItsModifiers) {
  ResolvedHotkey hk = {1, SDLK_F5, kSorvexModCtrl | kSorvexModShift};
  const struct {
    int key;
    unsigned mod;
    bool fires;
  } cases[] = {
      {SDLK_F5, KMOD_LCTRL | KMOD_LSHIFT, true},
      {SDLK_F5, KMOD_RCTRL | KMOD_RSHIFT | KMOD_NUM | KMOD_CAPS, true},  // other modifiers ignored
      {SDLK_F5, KMOD_LCTRL, false},
      {SDLK_F5, KMOD_LCTRL | KMOD_LSHIFT | KMOD_LALT, false},
      {SDLK_F6, KMOD_LCTRL | KMOD_LSHIFT, false},
  };
  for (const auto& c : cases) EXPECT_EQ(SorvexHotkeyMatches(&hk, c.key, c.mod), c.fires) << c.mod;
  ResolvedHotkey unbound = {0, SDLK_F5, 0};
  EXPECT_FALSE(SorvexHotkeyMatches(&unbound, SDLK_F5, 0));
}

// Slot order Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.
TEST(PadMapping, TextCases) {
  SorvexPadMap m;
  SorvexPadMapParse(kSorvexDefaultPadMapping, &m);
  const uint32_t defaults[12] = {1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 4, 1u << 6,
                                 1u << 1,  1u << 0,  1u << 3,  1u << 2,  1u << 9, 1u << 10};
  EXPECT_EQ(memcmp(m.slot, defaults, sizeof(defaults)), 0);

  SorvexPadMapParse("DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,L1+R1,rb", &m);
  EXPECT_EQ(m.slot[10], (1u << 9) | (1u << 10));  // L needs both shoulders
  EXPECT_EQ(m.slot[11], 1u << 10);
  SorvexPadMapParse("DpadUp,DpadDown,Nope,DpadRight, back ,l2 + R2\r", &m);
  EXPECT_EQ(m.slot[2], 0u);  // unknown name: Left unbound
  EXPECT_EQ(m.slot[3], 1u << 14);
  EXPECT_EQ(m.slot[4], 1u << 4);
  EXPECT_EQ(m.slot[5], (1u << 15) | (1u << 16));
  for (int i = 6; i < 12; i++) EXPECT_EQ(m.slot[i], 0u) << i;
  SorvexPadMapParse("A+,B,,Guide+L3+R3;X,Y", &m);
  EXPECT_EQ(m.slot[0], 0u);  // an empty name unbinds the entry
  EXPECT_EQ(m.slot[1], 1u << 1);
  EXPECT_EQ(m.slot[2], 0u);
  EXPECT_EQ(m.slot[3], (1u << 5) | (1u << 7) | (1u << 8));
  EXPECT_EQ(m.slot[4], 0u);  // cut at ';'
  SorvexPadMapParse("A,A,A,A,A,A,A,A,A,A,A,A,B,B", &m);  // more than twelve: the rest ignored
  EXPECT_EQ(m.slot[11], 1u);

  EXPECT_EQ(SorvexDeadzoneThreshold(0), 0);
  EXPECT_EQ(SorvexDeadzoneThreshold(25), 8192);
  EXPECT_EQ(SorvexDeadzoneThreshold(100), 32767);
}

TEST_F(ConfigIni, MappingAndDeadzonePrecedence) {
  const std::string guid = "03000000de2800000112000011010000";
  write_text(path,
             "[GamepadMap]\nControls=A,A,A,A,A,A,A,A,A,A,A,A\nControlsP2=B,B,B,B,B,B,B,B,B,B,B,B\n"
             "[Controller." + guid + "]\nControls=X,X,X,X,X,X,X,X,X,X,X,X\nDeadzone=10\n"
             "[Controller]\nDeadzoneP2=150\nDeadzoneP3=0\n"
             "[Local2P.P4]\nControls=Y,Y,Y,Y,Y,Y,Y,Y,Y,Y,Y,Y\nDeadzone=30\n");
  const struct {
    const char* guid;
    int player;
    uint32_t slot0;
    int percent;
  } cases[] = {
      {"00000000000000000000000000000000", -1, 1u << 0, 25},  // GamepadMap only
      {guid.c_str(), -1, 1u << 2, 10},                       // the GUID section overrides
      {guid.c_str(), 0, 1u << 0, 10},                        // player 1: GamepadMap Controls again
      {guid.c_str(), 1, 1u << 1, 25},                        // ControlsP2; 150 falls back to the default
      {guid.c_str(), 2, 1u << 2, 0},                         // DeadzoneP3 of 0
      {guid.c_str(), 3, 1u << 3, 30},                        // Local2P.P4 last
  };
  for (const auto& c : cases) {
    SorvexPadMap m;
    int percent = -1;
    SorvexPadConfigLoad(path.c_str(), c.guid, c.player, 25, &m, &percent);
    EXPECT_EQ(m.slot[0], c.slot0) << c.player;
    EXPECT_EQ(percent, c.percent) << c.player;
  }
  SorvexPadMap m;
  int percent;
  SorvexPadConfigLoad(dir.file("absent.ini").c_str(), guid.c_str(), 0, 40, &m, &percent);
  EXPECT_EQ(m.slot[6], 1u << 1);  // default text: SNES A on the east button
  EXPECT_EQ(percent, 40);
}

}  // namespace

// config.ini through the game's reader by the shared line rules.
TEST_F(ConfigIni, LineRulesAreTheSharedOnes) {
  for (const IniRuleCase& c : ini_rule_cases("[Sound]\n", "Volume", "40", "90")) {
    write_text(path, c.text);
    EXPECT_EQ(read("Sound", "Volume"), "=40") << c.name;
  }
}
