// The local versus UI validation (SORVEX_TEST_LOCAL_UI): two to four virtual
// players, on SDL virtual gamepads or on their bound keys, walk the native
// versus picker, a race, the live or results menu, Restart Race, Change
// Race, Main Menu and the return to single player, one UI tick per loop
// pass. In the first league the first race and its restart are on the
// round track and are raced to their results; elsewhere, and in the drive
// and live runs, the race is ended by a call. Every failed check ends the run through Die; the presentation
// checks that fill the coverage counters are local_ui_checks.cpp.
#pragma once

#include <cstdint>

struct SDL_Window;
struct _SDL_Joystick;
struct SorvexLocalControls;
struct SorvexVersusSession;

// Standard gamepad buttons to key-binding indices (0 A, 1 B, 2 X, 3 Y, 4 L,
// 5 R, 6 Start, 7 Select, 8-11 Up, Down, Left, Right); -1 for guide and the
// two stick buttons, which have no binding.
extern const int8_t kLocalUiBinding[15];

constexpr int kLocalUiResizes = 5;
extern const uint64_t kLocalUiResizeTicks[kLocalUiResizes];
extern const int kLocalUiSizes[kLocalUiResizes][2];  // window width, height

// One instance: the stage machine and the coverage the presentation checks
// fill for the final checks.
struct SorvexLocalUiState {
  _SDL_Joystick* pads[4];
  char guids[4][40];
  uint32_t players;
  bool keyboard;
  uint8_t keys[512];  // the keyboard mode's key state, by scancode
  uint32_t stage, step, reported_stage;
  bool setup;
  uint32_t page;
  bool count_picker;
  uint32_t cup;
  uint32_t reconnect;  // 0..4
  uint32_t traffic_explosive, traffic_contacts;
  uint64_t traffic_tick;
  uint16_t drive_start[4][2];
  uint32_t drive_captured;
  bool live_captured, racing;
  uint32_t catalog_shots, arrival_shots, setup_shots, countdowns, captured, resizes;
  bool steady_begun, steady_ended;
  // A race run to its results: when its first machine finished, whether that
  // seat's Start opened its live menu, and whether the results were checked.
  uint64_t first_finish_tick;
  bool finisher_menu, race_reported;
  const SorvexLocalControls* controls;  // this pass's picker context, null outside versus
};

extern SorvexLocalUiState g_local_ui;

// SORVEX_TEST_LOCAL_PLAYERS when it is 2..4, else 2.
uint32_t local_ui_players();
// Start-up: the validation pads of every player, unless SORVEX_TEST_LOCAL_UI
// is unset. Dies with "Cannot attach UI validation gamepads" when SDL
// refuses one.
void SorvexLocalUiStart();
void local_ui_attach_pad(uint32_t seat);
// Presses or releases a standard-layout pad button of a seat: on its pad, or
// in keyboard mode the bound key of the mapped SNES button.
void local_ui_button(uint32_t seat, int button, bool pressed);
// Once per loop pass after the events: true when the validation has passed
// and the run should end.
bool local_ui_tick(SorvexLocalControls* controls, SDL_Window* window);
// After each simulated frame; acts only while a traffic fixture is placed.
void local_ui_observe_traffic();
bool local_ui_active();
// A variable set and not empty.
bool local_ui_env_on(const char* name);
// SORVEX_TEST_LOCAL_UI_FAULT names this seam: the validation's own tests
// make the harness misbehave so that the check has something real to catch.
bool local_ui_fault(const char* name);
// The running world for the checks (null without a race).
SorvexVersusSession* local_ui_world();
