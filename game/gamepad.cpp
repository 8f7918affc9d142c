// Gamepads through SDL2's game controllers: hot-plug of the shared gamepad,
// per-player profiles rebuilt when the pad or the settings change, and the
// shortcut codes of the quick actions. Reading is split into sampling (SDL)
// and the map and shortcut rules over a sample (pure).
#include "game/gamepad.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "base/util.h"

// Turns SDL game controllers into 12-bit pad masks. A read takes a sample of buttons and axes,
// adds the presses latched from events, takes out what active shortcuts used and runs the rest
// through a map. The shared pad uses one map, loaded when a pad is opened or remapped, while
// versus players have cached profiles that are rebuilt when the pad or the settings generation
// changes. SorvexGamepadConfigure should run before a pad is opened, because loading a map uses
// the path and default deadzone it stores.
static char s_config[1024] = "config.ini";
static char s_preferred[40];
static int s_default_deadzone = 25;
static int s_profile_generation;
static SorvexPadMap s_bind;
static int s_deadzone = SorvexDeadzoneThreshold(25);
static SorvexPadProfile profiles[4];

// Pad bit set by each map slot, in slot order.
static const int kSlotPadBit[kSorvexPadSlots] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

enum { kAxisLeftX = 0, kAxisLeftY = 1, kAxisLeftTrigger = 4, kAxisRightTrigger = 5 };

// What an active code used is added to the two masks and nothing is ever cleared, so a caller can
// collect over several codes but must zero the masks first.
bool SorvexPadCodeActive(int code, int threshold, const SorvexPadSample* sample, uint32_t* used_buttons,
                         uint32_t* used_axes) {
  if (code >= 1 && code <= 99) {
    int button = code - 1;
    if (button >= kSorvexPadRawButtons || !(sample->buttons & (1u << button))) return false;
    *used_buttons |= 1u << button;
    return true;
  }
  if (code >= 100 && code <= 111) {
    // Two codes share an axis, the even one for its negative half and the odd one for its positive
    // half: 103 gives (103 - 100) / 2 = axis 1 and is active above the threshold, which is left Y
    // pushed down.
    int axis = (code - 100) / 2;
    int v = sample->axes[axis];
    bool active = (code & 1) ? v > threshold : v < -threshold;
    if (active) *used_axes |= 1u << axis;
    return active;
  }
  if (code >= 1001) {
    // The code less 1000 is a button mask: 1003 gives 3, so buttons 0 and 1 must both be held.
    // Other buttons held as well do not stop the chord.
    uint32_t chord = (uint32_t)(code - 1000);
    if ((sample->buttons & chord) != chord) return false;
    *used_buttons |= chord;
    return true;
  }
  return false;  // 1000, 0 and the rest: none
}

int SorvexPadMapRead(const SorvexPadMap* map, int threshold, const SorvexPadSample* sample, const int* codes,
                     int count, uint32_t* shortcuts) {
  SorvexPadSample s = *sample;
  if (codes) {
    uint32_t used_buttons = 0, used_axes = 0, active = 0;
    // Each code is tested against the untouched sample, so two shortcuts that share a button can
    // both be active. The limit of 32 keeps the shift within the result word.
    for (int j = 0; j < count && j < 32; j++)
      if (SorvexPadCodeActive(codes[j], threshold, sample, &used_buttons, &used_axes)) active |= 1u << j;
    if (shortcuts) *shortcuts = active;
    s.buttons &= ~used_buttons;
    // The right stick is left out because nothing below reads it.
    static const int kClearable[] = {kAxisLeftX, kAxisLeftY, kAxisLeftTrigger, kAxisRightTrigger};
    for (int axis : kClearable)
      if (used_axes & (1u << axis)) s.axes[axis] = 0;
  }
  // Only buttons 0 to 14 can be named in a mapping text; the triggers are axes, so they join the
  // word as two made-up button bits.
  uint32_t word = s.buttons & 0x7FFFu;
  if (s.axes[kAxisLeftTrigger] > threshold) word |= 1u << kSorvexPadBitL2;
  if (s.axes[kAxisRightTrigger] > threshold) word |= 1u << kSorvexPadBitR2;
  int pad = 0;
  for (int slot = 0; slot < kSorvexPadSlots; slot++) {
    uint32_t m = map->slot[slot];
    // The test for zero matters: an unbound slot has no bits, and an empty mask would otherwise
    // match every sample and hold its button down.
    if (m && (word & m) == m) pad |= 1 << kSlotPadBit[slot];
  }
  // The left stick always works as the direction pad, whatever the map says, and sets the same
  // bits 4 to 7 as the first four slots.
  if (s.axes[kAxisLeftX] < -threshold) pad |= 1 << 6;
  if (s.axes[kAxisLeftX] > threshold) pad |= 1 << 7;
  if (s.axes[kAxisLeftY] < -threshold) pad |= 1 << 4;
  if (s.axes[kAxisLeftY] > threshold) pad |= 1 << 5;
  return pad;
}

// ---- SDL side ---------------------------------------------------------------

static void pad_guid_text(SDL_GameController* pad, char* out, int cap) {
  SDL_JoystickGUID guid = SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(pad));
  SDL_JoystickGetGUIDString(guid, out, cap);
}

static int pad_id(SDL_GameController* pad) { return (int)SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)); }

static bool pad_connected(SDL_GameController* pad) { return pad && SDL_GameControllerGetAttached(pad); }

// Buttons pressed since the last pad read, per joystick instance: a press
// that is released again before the next read still counts as held once.
static struct {
  int id;
  uint32_t buttons;
} s_latch[8];
static bool s_latch_seen;

void SorvexGamepadLatchEvent(const SDL_Event* e) {
  if (e->type != SDL_CONTROLLERBUTTONDOWN || e->cbutton.button >= kSorvexPadRawButtons) return;
  int free_slot = -1;
  for (int i = 0; i < 8; i++) {
    // An entry with no buttons is free, so its old id is not compared. With all eight entries
    // taken by other pads a new press is not latched and counts only if it is still held at the
    // read.
    if (s_latch[i].buttons && s_latch[i].id == e->cbutton.which) {
      s_latch[i].buttons |= 1u << e->cbutton.button;
      return;
    }
    if (!s_latch[i].buttons && free_slot < 0) free_slot = i;
  }
  if (free_slot >= 0) s_latch[free_slot] = {e->cbutton.which, 1u << e->cbutton.button};
}

void SorvexGamepadLatchPump() {
  if (!s_latch_seen) return;
  memset(s_latch, 0, sizeof s_latch);
  s_latch_seen = false;
}

// Reading does not clear the latch, so several reads between two pumps all see the same press. A
// consuming read only marks it, and the next pump then empties the table.
static uint32_t latched(SDL_GameController* pad, bool consume) {
  const int id = (int)SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
  for (const auto& l : s_latch)
    if (l.buttons && l.id == id) {
      if (consume) s_latch_seen = true;
      return l.buttons;
    }
  return 0;
}

static void pad_sample(SDL_GameController* pad, SorvexPadSample* out, bool consume) {
  out->buttons = latched(pad, consume);
  for (int b = 0; b < kSorvexPadRawButtons; b++)
    if (SDL_GameControllerGetButton(pad, (SDL_GameControllerButton)b)) out->buttons |= 1u << b;
  for (int a = 0; a < 6; a++) out->axes[a] = SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)a);
}

// Player -1 stands for the shared pad and skips the per-player settings.
static void load_map(SDL_GameController* pad, SorvexPadMap* map, int* threshold, int player) {
  char guid[40];
  pad_guid_text(pad, guid, sizeof(guid));
  int percent;
  SorvexPadConfigLoad(s_config, guid, player, s_default_deadzone, map, &percent);
  *threshold = SorvexDeadzoneThreshold(percent);
  const char* name = SDL_GameControllerName(pad);
  fprintf(stderr, "[sorvex-input] %s guid=%s deadzone=%d%%\n", name ? name : "", guid, percent);
}

static int read_map(SDL_GameController* pad, const SorvexPadMap* map, int threshold, const int* codes, int count,
                    uint32_t* shortcuts) {
  SorvexPadSample sample;
  // A read for the shortcuts alone (the quick actions) leaves the latch for
  // the frame's pad read.
  pad_sample(pad, &sample, shortcuts == nullptr);
  return SorvexPadMapRead(map, threshold, &sample, codes, count, shortcuts);
}

void SorvexGamepadConfigure(const char* config_path, const char* preferred_guid, int default_deadzone) {
  snprintf(s_config, sizeof(s_config), "%s", config_path ? config_path : "config.ini");
  snprintf(s_preferred, sizeof(s_preferred), "%s", preferred_guid ? preferred_guid : "");
  // A negative percent is as meaningless as one above 100.
  s_default_deadzone = (default_deadzone < 0 || default_deadzone > 100) ? 25 : default_deadzone;
  // Makes each versus profile reload on its next read. The shared map is not touched here.
  s_profile_generation++;
}

void SorvexGamepadRefresh(SDL_GameController** slot) {
  // A pad that is still attached is kept, so plugging in a second one never takes over from it.
  if (*slot && pad_connected(*slot)) return;
  if (*slot) {
    SDL_GameControllerClose(*slot);
    *slot = nullptr;
  }
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n; i++) {
    if (!SDL_IsGameController(i)) continue;
    SDL_GameController* pad = SDL_GameControllerOpen(i);
    if (!pad) continue;
    if (s_preferred[0]) {
      char guid[40];
      pad_guid_text(pad, guid, sizeof(guid));
      if (!StringEqualsNoCase(guid, s_preferred)) {
        // With a preferred GUID set, other pads are passed over even if that leaves the slot
        // empty. SDL counts opens of a device, so this close only undoes the open above.
        SDL_GameControllerClose(pad);
        continue;
      }
    }
    *slot = pad;
    load_map(pad, &s_bind, &s_deadzone, -1);
    return;
  }
}

void SorvexGamepadEvent(SDL_GameController** slot, const SDL_Event* event) {
  switch (event->type) {
    case SDL_CONTROLLERDEVICEREMOVED:
      if (*slot && pad_id(*slot) == event->cdevice.which) {
        SDL_GameControllerClose(*slot);
        *slot = nullptr;
      }
      // Looks for a replacement at once, so another pad already plugged in takes over without a
      // new event.
      SorvexGamepadRefresh(slot);
      break;
    case SDL_CONTROLLERDEVICEADDED:
      // For this event SDL gives a device index, not an instance id, so it is not compared with
      // the open pad; the refresh scans all devices instead.
      SorvexGamepadRefresh(slot);
      break;
    case SDL_CONTROLLERDEVICEREMAPPED:
      if (*slot && pad_id(*slot) == event->cdevice.which) load_map(*slot, &s_bind, &s_deadzone, -1);
      s_profile_generation++;
      break;
    default:
      break;
  }
}

int SorvexGamepadRead(SDL_GameController* pad) {
  if (!pad_connected(pad)) return 0;
  return read_map(pad, &s_bind, s_deadzone, nullptr, 0, nullptr);
}

int SorvexGamepadReadShortcuts(SDL_GameController* pad, const int* codes, int count, uint32_t* shortcuts) {
  if (shortcuts) *shortcuts = 0;
  if (!pad_connected(pad)) return 0;
  return read_map(pad, &s_bind, s_deadzone, codes, count, shortcuts);
}

int SorvexGamepadReadPlayer(SDL_GameController* pad, int player) {
  if (player < 0 || player > 3 || !pad_connected(pad)) return 0;
  SorvexPadProfile* p = &profiles[player];
  int id = pad_id(pad);
  // Loading reads the settings and writes a log line, so it is done only when something changed.
  // SDL gives a replugged pad a new instance id, which also triggers a reload.
  if (!p->loaded || p->joystick_id != id || p->generation != s_profile_generation) {
    load_map(pad, &p->map, &p->deadzone, player);
    p->joystick_id = id;
    p->generation = s_profile_generation;
    p->loaded = 1;
  }
  return read_map(pad, &p->map, p->deadzone, nullptr, 0, nullptr);
}

int SorvexGamepadGeneration() { return s_profile_generation; }
