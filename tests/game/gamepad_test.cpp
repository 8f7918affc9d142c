// Gamepads: the map and shortcut rules over a sample, and the SDL side
// (hot-plug, preferred GUID, events, per-player profiles) on SDL's virtual
// joysticks with the dummy video driver.
#include "game/gamepad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/common/virtual_pads.h"

namespace {

SorvexPadMap default_map() {
  SorvexPadMap m;
  SorvexPadMapParse(kSorvexDefaultPadMapping, &m);
  return m;
}

SorvexPadSample sample(uint32_t buttons, int lx = 0, int ly = 0, int lt = 0, int rt = 0) {
  return SorvexPadSample{buttons, {lx, ly, 0, 0, lt, rt}};
}

constexpr int kThr = 8192;  // 25 %

TEST(PadRead, MapSlotsChordsSticksAndTriggers) {
  SorvexPadMap m = default_map();
  const struct {
    SorvexPadSample s;
    int pad;
  } cases[] = {
      {sample(1u << 0), 0x001},                      // south: B
      {sample(1u << 1), 0x100},                      // east: A
      {sample(1u << 11 | 1u << 6), 0x018},           // d-pad up and start
      {sample(0, -kThr - 1, kThr + 1), 0x060},       // stick left and down
      {sample(0, -kThr, kThr), 0x000},               // at the threshold: not beyond
      {sample(1u << 15 | 1u << 20), 0x000},          // raw buttons past 14 are not in the word
  };
  for (const auto& c : cases) EXPECT_EQ(SorvexPadMapRead(&m, kThr, &c.s, nullptr, 0, nullptr), c.pad);

  SorvexPadMapParse("DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,L1+R1,R2", &m);
  SorvexPadSample one = sample(1u << 9);
  SorvexPadSample both = sample(1u << 9 | 1u << 10);
  SorvexPadSample trigger = sample(0, 0, 0, 0, kThr + 1);
  EXPECT_EQ(SorvexPadMapRead(&m, kThr, &one, nullptr, 0, nullptr), 0);
  EXPECT_EQ(SorvexPadMapRead(&m, kThr, &both, nullptr, 0, nullptr), 0x400);
  EXPECT_EQ(SorvexPadMapRead(&m, kThr, &trigger, nullptr, 0, nullptr), 0x800);
  EXPECT_EQ(SorvexPadMapRead(&m, 0, &both, nullptr, 0, nullptr), 0x400);
  // A zero dead zone: the smallest tilt counts.
  SorvexPadSample tilt = sample(0, 1);
  EXPECT_EQ(SorvexPadMapRead(&m, 0, &tilt, nullptr, 0, nullptr), 0x080);
}

TEST(PadRead, ShortcutCodesAndWhatTheyTakeAway) {
  SorvexPadMap m = default_map();
  const int kBoth = 1000 + (1 << 9 | 1 << 10);
  const struct {
    int code;
    SorvexPadSample s;
    uint32_t shortcut;
    int pad;  // what the map still sees
  } cases[] = {
      {1, sample(1u << 0), 1, 0x000},                   // south is the shortcut, never B
      {1, sample(1u << 1), 0, 0x100},
      {2, sample(1u << 0 | 1u << 1), 1, 0x001},         // east taken, south still B
      {22, sample(1u << 21), 1, 0x000},                 // buttons up to 25 count
      {27, sample(1u << 26), 0, 0x000},                 // button 26 does not
      {100, sample(0, -kThr - 1), 1, 0x000},            // left X negative, then read as 0
      {101, sample(0, -kThr - 1), 0, 0x040},
      {101, sample(0, kThr), 0, 0x000},                 // strictly beyond
      {103, sample(0, 0, kThr + 1), 1, 0x000},          // left Y positive
      {109, sample(0, 0, 0, kThr + 1), 1, 0x000},       // left trigger
      {111, sample(0, 0, 0, 0, kThr + 1), 1, 0x000},    // right trigger
      {kBoth, sample(1u << 9 | 1u << 10), 1, 0x000},    // chord of both shoulders
      {kBoth, sample(1u << 9), 0, 0x400},
      {1000, sample(1u << 0), 0, 0x001},                // none
      {0, sample(1u << 0), 0, 0x001},
      {112, sample(1u << 0), 0, 0x001},
      {-5, sample(1u << 0), 0, 0x001},
  };
  for (const auto& c : cases) {
    uint32_t out = 0xdead;
    int pad = SorvexPadMapRead(&m, kThr, &c.s, &c.code, 1, &out);
    EXPECT_EQ(out, c.shortcut) << c.code;
    EXPECT_EQ(pad, c.pad) << c.code;
  }
  // Two codes: bit j for shortcut j.
  const int codes[2] = {1, 2};
  SorvexPadSample s = sample(1u << 1);
  uint32_t out = 0;
  SorvexPadMapRead(&m, kThr, &s, codes, 2, &out);
  EXPECT_EQ(out, 2u);
}

// The shell's pads on the shared virtual pads: a config.ini of the test's
// own, the shell's open slot and the handles a test opens itself.
class ShellPads : public VirtualPads {
 protected:
  TempDir dir;
  std::string config = dir.file("config.ini");
  std::vector<SDL_GameController*> opened;
  SDL_GameController* slot = nullptr;

  void SetUp() override {
    VirtualPads::SetUp();
    write_text(config, "");
    SorvexGamepadConfigure(config.c_str(), nullptr, 25);
  }
  void TearDown() override {
    if (slot) SDL_GameControllerClose(slot);
    for (SDL_GameController* gc : opened) SDL_GameControllerClose(gc);
    VirtualPads::TearDown();
  }

  // A handle of the test's own, as the versus controls hold theirs.
  SDL_GameController* controller(int pad) {
    SDL_JoystickID id = SDL_JoystickInstanceID(sticks[pad]);
    for (int i = 0; i < SDL_NumJoysticks(); i++) {
      if (SDL_JoystickGetDeviceInstanceID(i) != id) continue;
      SDL_GameController* gc = SDL_GameControllerOpen(i);
      opened.push_back(gc);
      return gc;
    }
    return nullptr;
  }
  // Pending device events, handed to the module like the loop does.
  void pump_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) SorvexGamepadEvent(&slot, &e);
  }
};

TEST_F(ShellPads, RefreshOpensTheFirstPadAndLogsItsMap) {
  int a = attach("Pad One", 1);
  attach("Pad Two", 2);
  write_text(config, "[Controller." + guid(a) + "]\nDeadzone=40\n");
  SorvexGamepadConfigure(config.c_str(), nullptr, 25);
  testing::internal::CaptureStderr();
  SorvexGamepadRefresh(&slot);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(SDL_GameControllerName(slot), "Pad One");
  EXPECT_NE(log.find("[sorvex-input] Pad One guid=" + guid(a) + " deadzone=40%\n"), std::string::npos) << log;
  SDL_GameController* kept = slot;
  SorvexGamepadRefresh(&slot);  // still connected: kept as it is
  EXPECT_EQ(slot, kept);

  press(a, SDL_CONTROLLER_BUTTON_B);  // east
  EXPECT_EQ(SorvexGamepadRead(slot), 0x100);
  SDL_JoystickSetVirtualAxis(sticks[a], 0, -12000);  // 36 %: inside the 40 % dead zone
  SDL_JoystickUpdate();
  EXPECT_EQ(SorvexGamepadRead(slot), 0x100);
  SDL_JoystickSetVirtualAxis(sticks[a], 0, -14000);
  SDL_JoystickUpdate();
  EXPECT_EQ(SorvexGamepadRead(slot), 0x140);
  EXPECT_EQ(SorvexGamepadRead(nullptr), 0);
}

TEST_F(ShellPads, PreferredGuidPicksItsPadOrNone) {
  attach("Pad One", 1);
  int b = attach("Pad Two", 2);
  std::string want = guid(b);
  for (char& c : want) c = (char)toupper((unsigned char)c);  // compared without case
  SorvexGamepadConfigure(config.c_str(), want.c_str(), 25);
  SorvexGamepadRefresh(&slot);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(SDL_GameControllerName(slot), "Pad Two");
  SDL_GameControllerClose(slot);
  slot = nullptr;

  SorvexGamepadConfigure(config.c_str(), "0300000000000000000000000000abcd", 25);
  SorvexGamepadRefresh(&slot);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(ShellPads, ShortcutsKeepTheirButtonsFromThePad) {
  int a = attach("Pad One", 1);
  SorvexGamepadRefresh(&slot);
  ASSERT_NE(slot, nullptr);
  const int codes[2] = {1, 109};  // south button; left trigger
  press(a, SDL_CONTROLLER_BUTTON_A);
  uint32_t mask = 0xff;
  EXPECT_EQ(SorvexGamepadReadShortcuts(slot, codes, 2, &mask), 0);
  EXPECT_EQ(mask, 1u);
  EXPECT_EQ(SorvexGamepadReadShortcuts(slot, codes, 2, nullptr), 0);
  EXPECT_EQ(SorvexGamepadRead(slot), 0x001);  // without shortcuts the south button is B
  SDL_JoystickSetVirtualAxis(sticks[a], 4, 32767);
  SDL_JoystickUpdate();
  SorvexGamepadReadShortcuts(slot, codes, 2, &mask);
  EXPECT_EQ(mask, 3u);
  mask = 0xff;
  EXPECT_EQ(SorvexGamepadReadShortcuts(nullptr, codes, 2, &mask), 0);
  EXPECT_EQ(mask, 0u);
}

TEST_F(ShellPads, HotPlugEventsMoveTheSharedPad) {
  int a = attach("Pad One", 1);
  pump_events();  // the added event opens it
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(SDL_GameControllerName(slot), "Pad One");
  attach("Pad Two", 2);
  pump_events();
  EXPECT_STREQ(SDL_GameControllerName(slot), "Pad One");  // a second pad changes nothing

  detach(a);
  pump_events();  // removed: the next pad takes the slot
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(SDL_GameControllerName(slot), "Pad Two");

  int before = SorvexGamepadGeneration();
  SDL_Event remap;
  SDL_zero(remap);
  remap.type = SDL_CONTROLLERDEVICEREMAPPED;
  remap.cdevice.which = 12345;  // any gamepad's remap moves the generation
  SorvexGamepadEvent(&slot, &remap);
  EXPECT_EQ(SorvexGamepadGeneration(), before + 1);
  SDL_Event other;
  SDL_zero(other);
  other.type = SDL_KEYDOWN;
  SorvexGamepadEvent(&slot, &other);
  EXPECT_EQ(SorvexGamepadGeneration(), before + 1);
}

TEST_F(ShellPads, PlayerProfilesFollowThePadAndTheSettings) {
  int a = attach("Pad One", 1);
  int b = attach("Pad Two", 2);
  write_text(config, "[Controller." + guid(a) + "]\nControls=A\n[Controller." + guid(b) + "]\nControls=B\n");
  SorvexGamepadConfigure(config.c_str(), nullptr, 25);
  press(a, SDL_CONTROLLER_BUTTON_A);
  press(b, SDL_CONTROLLER_BUTTON_B);
  testing::internal::CaptureStderr();
  EXPECT_EQ(SorvexGamepadReadPlayer(controller(a), 1), 0x010);  // Up through pad A's map
  EXPECT_EQ(SorvexGamepadReadPlayer(controller(b), 1), 0x010);  // another pad: rebuilt from its section
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Pad One"), std::string::npos);
  EXPECT_NE(log.find("Pad Two"), std::string::npos);

  // Same pad again: no rebuild (no log line); a new configuration rebuilds.
  write_text(config, "[Controller." + guid(b) + "]\nControls=X\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(SorvexGamepadReadPlayer(controller(b), 1), 0x010);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  SorvexGamepadConfigure(config.c_str(), nullptr, 25);
  testing::internal::CaptureStderr();
  EXPECT_EQ(SorvexGamepadReadPlayer(controller(b), 1), 0x000);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(SorvexGamepadReadPlayer(controller(b), 4), 0);
  EXPECT_EQ(SorvexGamepadReadPlayer(nullptr, 0), 0);

  // A disconnected pad reads as 0.
  SDL_GameController* gc = controller(a);
  EXPECT_EQ(SorvexGamepadReadPlayer(gc, 0), 0x001);  // its section is gone: the default map
  detach(a);
  SDL_GameControllerUpdate();
  EXPECT_EQ(SorvexGamepadReadPlayer(gc, 0), 0);
  EXPECT_EQ(SorvexGamepadRead(gc), 0);
}

}  // namespace
