// The launcher's own view of connected gamepads (SDL's game-controller
// interface): a list polled once per launcher frame, up to eight pads held
// open, and the at-rest and held-button queries of the binding capture. The
// game program reads its pads itself (game/gamepad) once the launcher has
// closed.
#pragma once
#include <cstdint>

struct LauncherGamepadInfo {
  uint32_t instance_id;
  char name[64];  // SDL's name, "Gamepad" when it has none
  char guid[40];  // SDL's 32-digit lower-case GUID text
  int32_t gyro_valid;  // a gyro reading was taken in this poll
  float gyro_rate;     // rotation rate about the pad's Z axis
};

// Lists the connected pads into `out` (capacity clamped to 8), opens new
// ones, closes the ones no longer listed, and switches gyros on or off.
int launcher_input_poll(LauncherGamepadInfo* out, int capacity, int want_gyro);
// 1 when no button is held and every axis lies within +-7,999 (or the pad
// is not open).
int launcher_input_gamepad_at_rest(uint32_t instance_id);
// Bit i: SDL gamepad button i (0..25) is held; 0 for a pad not open.
uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id);
void launcher_input_shutdown();
// Test view: whether the pad has an open slot, and its gyro switch.
int launcher_input_slot_for_test(uint32_t instance_id, int* gyro_enabled);
