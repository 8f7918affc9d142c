// Launcher gamepads: SDL game controllers opened lazily into eight slots by
// the poll that first lists them and closed by the first poll that no
// longer does. Main thread only.
#include "launcher/launcher_input.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

// Keeps a table of open SDL controllers keyed by instance id, which ties the polled list to the
// later state queries. A poll writes one entry per controller it lists, finds or opens a slot for
// it and reads its gyro, then sweeps the table against the ids it has just listed. The button and
// axis queries merely look an id up, so a poll has to have opened the pad before they can report
// on it. Shutdown empties the same table.
constexpr int kSlots = 8;
constexpr int kRestLimit = 7999;

struct OpenPad {
  SDL_JoystickID id;
  SDL_GameController* pad;  // null: free slot
  int gyro_enabled;
};

OpenPad s_open[kSlots];

OpenPad* find_slot(SDL_JoystickID id) {
  for (OpenPad& s : s_open)
    if (s.pad && s.id == id) return &s;
  return nullptr;
}

void close_slot(OpenPad* s) {
  // The sensor switch needs the open handle, so it comes before the close; clearing the slot
  // afterwards nulls `pad`, which marks it free.
  if (s->gyro_enabled) SDL_GameControllerSetSensorEnabled(s->pad, SDL_SENSOR_GYRO, SDL_FALSE);
  SDL_GameControllerClose(s->pad);
  *s = OpenPad{};
}

OpenPad* open_slot(int device_index, SDL_JoystickID id, const char* name, const char* guid) {
  OpenPad* free_slot = nullptr;
  // The slot is found before the device is opened, so a full table never leaves an open handle
  // with no owner.
  for (OpenPad& s : s_open)
    if (!s.pad) {
      free_slot = &s;
      break;
    }
  if (!free_slot) return nullptr;
  SDL_GameController* pad = SDL_GameControllerOpen(device_index);
  if (!pad) return nullptr;
  *free_slot = OpenPad{id, pad, 0};
  char* mapping = SDL_GameControllerMapping(pad);
  fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", (unsigned)id,
          name[0] ? name : "Gamepad", guid[0] ? guid : "unknown", mapping ? mapping : "");
  // SDL allocates the mapping text for the caller, who has to release it with SDL_free.
  if (mapping) SDL_free(mapping);
  return free_slot;
}

void poll_gyro(OpenPad* s, LauncherGamepadInfo* info, int want_gyro) {
  if (!want_gyro) {
    if (s->gyro_enabled) SDL_GameControllerSetSensorEnabled(s->pad, SDL_SENSOR_GYRO, SDL_FALSE);
    s->gyro_enabled = 0;
    return;
  }
  // A pad without a gyro, or one that refuses the switch, keeps gyro_enabled at 0 and is tried
  // again by the next poll.
  if (!s->gyro_enabled && SDL_GameControllerHasSensor(s->pad, SDL_SENSOR_GYRO) &&
      SDL_GameControllerSetSensorEnabled(s->pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
    s->gyro_enabled = 1;
  float v[3];
  if (s->gyro_enabled && SDL_GameControllerGetSensorData(s->pad, SDL_SENSOR_GYRO, v, 3) == 0) {
    info->gyro_valid = 1;
    info->gyro_rate = v[2];
  }
}

}  // namespace

int launcher_input_poll(LauncherGamepadInfo* out, int capacity, int want_gyro) {
  if (!out || capacity < 1) return 0;
  if (capacity > kSlots) capacity = kSlots;
  memset(out, 0, sizeof(LauncherGamepadInfo) * (size_t)capacity);
  SDL_JoystickID listed[kSlots];
  int count = 0;
  const int total = SDL_WasInit(SDL_INIT_GAMECONTROLLER) ? SDL_NumJoysticks() : 0;
  // Stopping at capacity also affects the sweep below: with capacity 1 and two controllers, the
  // second is not listed and its slot is closed.
  for (int i = 0; i < total && count < capacity; i++) {
    if (!SDL_IsGameController(i)) continue;
    LauncherGamepadInfo* info = &out[count];
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    const char* name = SDL_GameControllerNameForIndex(i);
    info->instance_id = (uint32_t)id;
    snprintf(info->name, sizeof info->name, "%s", name && name[0] ? name : "Gamepad");
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), info->guid, sizeof info->guid);
    listed[count++] = id;
    OpenPad* s = find_slot(id);
    // A pad that cannot be opened stays in the list, with its gyro fields left at zero.
    if (!s) s = open_slot(i, id, name ? name : "", info->guid);
    if (s) poll_gyro(s, info, want_gyro);
  }
  for (OpenPad& s : s_open) {
    if (!s.pad) continue;
    bool kept = false;
    for (int k = 0; k < count; k++) kept |= listed[k] == s.id;
    if (!kept) close_slot(&s);
  }
  return count;
}

int launcher_input_gamepad_at_rest(uint32_t instance_id) {
  const OpenPad* s = find_slot((SDL_JoystickID)instance_id);
  if (!s) return 1;
  for (int b = 0; b < 26; b++)
    if (SDL_GameControllerGetButton(s->pad, (SDL_GameControllerButton)b)) return 0;
  for (int a = 0; a < 6; a++) {
    const int v = SDL_GameControllerGetAxis(s->pad, (SDL_GameControllerAxis)a);
    if (v < -kRestLimit || v > kRestLimit) return 0;
  }
  return 1;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id) {
  const OpenPad* s = find_slot((SDL_JoystickID)instance_id);
  if (!s) return 0;
  uint32_t mask = 0;
  // With buttons 0 and 3 held the mask is 1 + 8 = 9.
  for (int b = 0; b < 26; b++)
    if (SDL_GameControllerGetButton(s->pad, (SDL_GameControllerButton)b)) mask |= 1u << b;
  return mask;
}

void launcher_input_shutdown() {
  for (OpenPad& s : s_open)
    if (s.pad) close_slot(&s);
}

int launcher_input_slot_for_test(uint32_t instance_id, int* gyro_enabled) {
  const OpenPad* s = find_slot((SDL_JoystickID)instance_id);
  if (gyro_enabled) *gyro_enabled = s ? s->gyro_enabled : 0;
  return s != nullptr;
}
