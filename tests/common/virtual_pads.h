// SDL with the dummy video driver and virtual game-controller pads for the
// gamepad tests of the shell and the launcher: attach, detach, press, tilt,
// and the GUID text SDL gives a pad. SDL is shut down and the environment
// put back after each test.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

class VirtualPads : public ::testing::Test {
 protected:
  std::string saved_driver;
  bool had_driver = false;
  std::vector<SDL_Joystick*> sticks;

  void SetUp() override {
    if (const char* d = getenv("SDL_VIDEODRIVER")) {
      had_driver = true;
      saved_driver = d;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override {
    for (SDL_Joystick* j : sticks)
      if (j) SDL_JoystickClose(j);
    for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    SDL_Quit();
    if (had_driver)
      setenv("SDL_VIDEODRIVER", saved_driver.c_str(), 1);
    else
      unsetenv("SDL_VIDEODRIVER");
  }

  // Attaches a pad (a null name: one SDL cannot name) and returns its index
  // in `sticks` (the same as SDL's order).
  int attach(const char* name, uint16_t product) {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 21;
    d.vendor_id = 0x5678;
    d.product_id = product;
    d.name = name;
    d.button_mask = (1u << 21) - 1;
    d.axis_mask = 0x3f;
    int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    // Trigger axes rest at the bottom of the joystick scale.
    SDL_JoystickSetVirtualAxis(j, 4, -32768);
    SDL_JoystickSetVirtualAxis(j, 5, -32768);
    sticks.push_back(j);
    SDL_JoystickUpdate();
    return (int)sticks.size() - 1;
  }
  void detach(int pad) {
    SDL_JoystickID id = SDL_JoystickInstanceID(sticks[pad]);
    SDL_JoystickClose(sticks[pad]);
    sticks[pad] = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
  void press(int pad, int button, bool down = true) {
    SDL_JoystickSetVirtualButton(sticks[pad], button, down);
    SDL_JoystickUpdate();
  }
  void tilt(int pad, int axis, int value) {
    SDL_JoystickSetVirtualAxis(sticks[pad], axis, (Sint16)value);
    SDL_JoystickUpdate();
  }
  SDL_JoystickID instance(int pad) { return SDL_JoystickInstanceID(sticks[pad]); }
  std::string guid(int pad) {
    char g[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(sticks[pad]), g, sizeof(g));
    return g;
  }
};
