// Keyboard pad: bindings read from a key state with the quick keys cleared,
// in the pad-mask order; the quick-action inputs.
#include "game/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/keybinds.h"
#include "tests/common/temp_dir.h"

namespace {

// Default bindings from a fresh file, an injected key state and the quick
// keys; all put back afterwards.
class KeyboardPad : public ::testing::Test {
 protected:
  TempDir dir;
  uint8_t keys[kSorvexKeyStateBytes] = {};
  int saved_keys[2], saved_pads[2];
  // Key downs latched by other tests' event handling would read as held here.
  static void drop_latch() {
    keyboard_guest_input_for_player(0);
    SorvexKeyboardLatchPump();
  }
  void SetUp() override {
    memcpy(saved_keys, g_quick_keys, sizeof(saved_keys));
    memcpy(saved_pads, g_quick_pads, sizeof(saved_pads));
    testing::internal::CaptureStdout();
    keybinds_init(dir.file("game.exe").c_str());
    testing::internal::GetCapturedStdout();
    SorvexKeyboardSetStateOverride(keys);
    drop_latch();
  }
  void TearDown() override {
    drop_latch();
    SorvexKeyboardSetStateOverride(nullptr);
    memcpy(g_quick_keys, saved_keys, sizeof(saved_keys));
    memcpy(g_quick_pads, saved_pads, sizeof(saved_pads));
  }
};

TEST_F(KeyboardPad, DefaultKeysGiveThePadMask) {
  // Player 1's key and player 2's own key for each pad bit.
  const struct {
    int scancode, scancode_p2;
    int pad;
  } cases[] = {
      {SDL_SCANCODE_Z, SDL_SCANCODE_N, 0x001},      {SDL_SCANCODE_A, SDL_SCANCODE_Y, 0x002},
      {SDL_SCANCODE_RSHIFT, SDL_SCANCODE_V, 0x004}, {SDL_SCANCODE_RETURN, SDL_SCANCODE_B, 0x008},
      {SDL_SCANCODE_UP, SDL_SCANCODE_I, 0x010},     {SDL_SCANCODE_DOWN, SDL_SCANCODE_K, 0x020},
      {SDL_SCANCODE_LEFT, SDL_SCANCODE_J, 0x040},   {SDL_SCANCODE_RIGHT, SDL_SCANCODE_L, 0x080},
      {SDL_SCANCODE_X, SDL_SCANCODE_M, 0x100},      {SDL_SCANCODE_S, SDL_SCANCODE_U, 0x200},
      {SDL_SCANCODE_D, SDL_SCANCODE_7, 0x400},      {SDL_SCANCODE_C, SDL_SCANCODE_9, 0x800},
  };
  for (const auto& c : cases) {
    memset(keys, 0, sizeof(keys));
    keys[c.scancode] = 1;
    EXPECT_EQ(keyboard_guest_input_for_player(0), c.pad) << c.scancode;
    EXPECT_EQ(keyboard_guest_input_for_player(1), 0) << c.scancode;  // player 2 has keys of its own
    EXPECT_EQ(keyboard_guest_input_for_player(2), 0) << c.scancode;  // player 3 has none
    memset(keys, 0, sizeof(keys));
    keys[c.scancode_p2] = 1;
    EXPECT_EQ(keyboard_guest_input_for_player(1), c.pad) << c.scancode_p2;
    EXPECT_EQ(keyboard_guest_input_for_player(0), 0) << c.scancode_p2;
  }
}

TEST_F(KeyboardPad, QuickKeysNeverPressAPadButton) {
  g_quick_keys[0] = SDL_SCANCODE_X;  // bound to A as well
  g_quick_keys[1] = 600;             // out of range: ignored
  keys[SDL_SCANCODE_X] = 1;
  keys[SDL_SCANCODE_Z] = 1;
  EXPECT_EQ(keyboard_guest_input_for_player(0), 0x001);
  EXPECT_EQ(keys[SDL_SCANCODE_X], 1);  // the caller's state is not changed
  g_quick_pads[0] = g_quick_pads[1] = 0;
  EXPECT_EQ(SorvexQuickActionsHeld(nullptr), 1u);
  g_quick_keys[1] = SDL_SCANCODE_Z;
  EXPECT_EQ(SorvexQuickActionsHeld(nullptr), 3u);
  g_quick_keys[0] = 0;
  EXPECT_EQ(SorvexQuickActionsHeld(nullptr), 2u);
}

// Its own ctest process with SORVEX_TEST_LOCAL_UI_KEYBOARD set: the UI
// self-test's virtual keys are read instead of the real keyboard.
TEST(KeyboardPadEnv, LocalUiKeysReplaceTheKeyboard) {
  if (!getenv("SORVEX_TEST_LOCAL_UI_KEYBOARD")) GTEST_SKIP() << "runs as KeyboardEnv.LocalUiKeys";
  TempDir dir;
  testing::internal::CaptureStdout();
  keybinds_init(dir.file("x").c_str());
  testing::internal::GetCapturedStdout();
  uint8_t real[kSorvexKeyStateBytes] = {};
  uint8_t ui[kSorvexKeyStateBytes] = {};
  real[SDL_SCANCODE_Z] = 1;
  ui[SDL_SCANCODE_RETURN] = 1;
  SorvexKeyboardSetStateOverride(real);
  EXPECT_EQ(keyboard_guest_input_for_player(0), 0);  // no virtual array yet: nothing held
  SorvexKeyboardSetLocalUiKeys(ui);
  EXPECT_EQ(keyboard_guest_input_for_player(0), 0x008);
  SorvexKeyboardSetLocalUiKeys(nullptr);
  SorvexKeyboardSetStateOverride(nullptr);
}

}  // namespace

namespace {

SDL_Event key_down(SDL_Scancode sc, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = sc;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

}  // namespace

// A tap whose release came before the read: the down event keeps the key
// for every pad read until the next pump after one, then it is gone. A
// quick-action read alone does not use it up; repeats and bad codes latch
// nothing.
TEST_F(KeyboardPad, ATapBetweenTwoReadsIsReadAsHeldOnce) {
  SorvexKeyboardLatchPump();  // nothing seen: keeps nothing from before either
  const SDL_Event tap = key_down(SDL_SCANCODE_X);
  SorvexKeyboardLatchEvent(&tap);
  SorvexKeyboardLatchPump();  // no read yet: the latch stays
  g_quick_keys[0] = SDL_SCANCODE_F5;
  EXPECT_EQ(SorvexQuickActionsHeld(nullptr), 0u);
  SorvexKeyboardLatchPump();
  EXPECT_EQ(keyboard_guest_input_for_player(0), 0x100) << "released, yet read once";
  EXPECT_EQ(keyboard_guest_input_for_player(0), 0x100) << "every read before the next pump";
  SorvexKeyboardLatchPump();
  EXPECT_EQ(keyboard_guest_input_for_player(0), 0);
  for (const SDL_Event& e : {key_down(SDL_SCANCODE_X, true), key_down(static_cast<SDL_Scancode>(600))}) {
    SorvexKeyboardLatchEvent(&e);
    EXPECT_EQ(keyboard_guest_input_for_player(0), 0);
  }
  SorvexKeyboardLatchPump();
}
