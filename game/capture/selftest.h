// The overlay self-test and the loop drills that share its virtual gamepad:
// the save-state browser and the rewind filmstrip are opened and closed from
// a pad the program attaches to itself (and the browser from its keyboard
// key), the menu pad replay plays the input script through that pad, and in
// an online match the menu drill saves through the shared browser and the
// source drill checks that the pad drives only its own client's seat.
// Verdicts go to standard error; a failure sets g_selftest_failed, so the
// run ends with exit code 4.
#pragma once

#include <cstdint>

struct _SDL_Joystick;

// An SDL virtual gamepad of the standard layout (6 axes, 15 buttons),
// attached and opened; null when SDL refuses. The self-test pads of every
// drill are these.
_SDL_Joystick* SorvexAttachVirtualPad(const char* name);
// Closes the pad and detaches its virtual device; false when SDL refuses.
bool SorvexDetachVirtualPad(_SDL_Joystick* pad);

struct SorvexSelftestSwitches {
  long overlay_frame;    // SORVEX_OVERLAY_SELFTEST, -1 when off
  bool menu_pad_replay;  // SORVEX_MENU_PAD_REPLAY
  bool online_menu;      // SORVEX_TEST_ONLINE_MENU
  bool online_source;    // SORVEX_TEST_ONLINE_SOURCE
};

// Start-up: attaches the pad when any drill needs it and prints whether it
// could ("[sorvex-overlay-selftest] virtual gamepad ..."). The pad is the
// process's own, so it is attached once even when the session restarts.
void SorvexSelftestStart(const SorvexSelftestSwitches* switches);
bool SorvexSelftestPadExists();
// The pad's GUID text, null without the pad: the gamepad player 1 uses.
const char* SorvexSelftestGuid();
// The menu pad replay is running: the loop then takes the script through
// the pad and not as the input word.
bool SorvexSelftestMenuPadReplay();
// The first step of each simulated frame: the menu pad replay, or else the
// overlay self-test's step for this frame.
void SorvexSelftestFrame(long frame);
// Before the events of each loop pass: the online menu and source drills,
// while online versus runs and their switches are set.
void SorvexSelftestOnlinePass(long frame);
// One event pump of an open browser or filmstrip (the loop services' hook);
// the count starts at 0 when the overlay opens.
void selftest_pump_tick(uint32_t pumps);

// Pad buttons in the standard gamepad numbering (0 south ... 14 right).
constexpr int kSelftestButtons = 15;
enum {
  kSelftestSouth = 0,
  kSelftestEast = 1,
  kSelftestWest = 2,
  kSelftestNorth = 3,
  kSelftestBack = 4,
  kSelftestStart = 6,
  kSelftestLeftShoulder = 9,
  kSelftestRightShoulder = 10,
  kSelftestUp = 11,
  kSelftestDown = 12,
  kSelftestLeft = 13,
  kSelftestRight = 14,
};
// The pad button of each 12-bit pad mask bit (B, Y, Select, Start, Up, Down,
// Left, Right, A, X, L, R).
extern const uint8_t kSelftestPadBitButtons[12];
