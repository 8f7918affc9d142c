// The gamepad module: one shared gamepad for single-player play with its
// hot-plug rule, per-player profiles for the versus mode, and the quick-save
// and quick-load shortcuts bound to pad inputs. SDL2's game controllers
// stand in for gamepads; their buttons 0-14 and axes 0-5 are the gamepad's.
#pragma once

#include <cstdint>

#include "game/input_config.h"

struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;
union SDL_Event;

// Raw buttons counted by the pad binding codes (SDL2 has 21; the rest read
// as not pressed).
constexpr int kSorvexPadRawButtons = 26;

// One reading of a gamepad: raw button bits 0..25 and the six axes (left X,
// left Y, right X, right Y, left trigger, right trigger).
struct SorvexPadSample {
  uint32_t buttons;
  int axes[6];
};

// The per-player profile a versus player's gamepad is read through.
struct SorvexPadProfile {
  int joystick_id;
  SorvexPadMap map;
  int deadzone;  // threshold on SDL's axis scale
  uint8_t loaded;
  int generation;  // settings generation at load time
};

// Whether a pad binding code is active in the sample; marks what it used.
bool SorvexPadCodeActive(int code, int threshold, const SorvexPadSample* sample, uint32_t* used_buttons,
                         uint32_t* used_axes);
// The 12-bit pad mask of a sample through a map. With codes, active
// shortcuts set bit j of *shortcuts (when given) and what they use is taken
// out of the sample before the map reads it.
int SorvexPadMapRead(const SorvexPadMap* map, int threshold, const SorvexPadSample* sample, const int* codes,
                     int count, uint32_t* shortcuts);

void SorvexGamepadConfigure(const char* config_path, const char* preferred_guid, int default_deadzone);
void SorvexGamepadRefresh(SDL_GameController** slot);
void SorvexGamepadEvent(SDL_GameController** slot, const SDL_Event* event);
int SorvexGamepadRead(SDL_GameController* pad);
// Button presses are kept from their down event until a pad read after the
// next event pump, so a tap between two reads is read as held once: the
// event handler latches, each pump first drops what a read has seen.
void SorvexGamepadLatchEvent(const SDL_Event* event);
void SorvexGamepadLatchPump();
int SorvexGamepadReadShortcuts(SDL_GameController* pad, const int* codes, int count, uint32_t* shortcuts);
int SorvexGamepadReadPlayer(SDL_GameController* pad, int player);
// The settings generation: moves on every configuration and remap.
int SorvexGamepadGeneration();
