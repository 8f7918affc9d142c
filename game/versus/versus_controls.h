// The local versus set-up pages and race menus: one record that binds the
// keyboard and up to 16 gamepads to the players (claimed with Start), edits
// the race key on the player-count, machine, league and course pages, and
// drives the pause and results menus of a running race. The shell feeds it
// the four keyboard pad words and the gamepad events each frame and acts on
// the result flags; SorvexLocalControlsInputs gives the race its pads.
#pragma once
#include <cstdint>

#include "game/versus/versus.h"

struct _SDL_GameController;
union SDL_Event;

struct SorvexLocalPadSlot {
  _SDL_GameController* pad;
  int32_t joystick_id;
  uint8_t start_held;
};

struct SorvexLocalControls {
  SorvexLocalPadSlot pads[16];
  SorvexVersusKey key;
  int32_t device[4];  // -1 keyboard, -2 none, 0-15 a gamepad slot
  uint32_t assigned_kind[4];  // 1 keyboard, 2 gamepad, 0 none
  char assigned_name[4][40];
  uint8_t assigned;
  uint32_t previous_pad[4];
  uint32_t current_pad[4];
  uint32_t previous_menu_word;
  uint8_t pages_open;
  uint8_t confirmed[4];
  uint8_t latch[4];
  uint8_t rescan;
  uint8_t resume;
  uint8_t back_request;
  uint32_t menu_mode;  // 0 none, 1 pause, 2 results
  uint32_t page;       // 0 machines, 1 league, 2 course, 3 player count
  uint32_t league;
  uint32_t update_counter;
  uint32_t last_move[4];
  int32_t move_direction[4];
};
static_assert(sizeof(SorvexLocalControls) == 560);

// Result flags of an update.
enum : uint32_t { kSorvexLocalStart = 1, kSorvexLocalChangeRace = 2, kSorvexLocalLeave = 4 };

SorvexLocalControls* SorvexLocalControlsCreate(SorvexVersusKey key, bool resume);
void SorvexLocalControlsAssignPlayers(SorvexLocalControls* c, const int32_t* kinds, const char* names, uint32_t n);
void SorvexLocalControlsAssign(SorvexLocalControls* c, const int32_t kinds[2], const char* names);
void SorvexLocalControlsDestroy(SorvexLocalControls* c);
void SorvexLocalControlsEvent(SorvexLocalControls* c, const SDL_Event* event);
void SorvexLocalControlsBack(SorvexLocalControls* c);
uint32_t SorvexLocalControlsUpdateKeyboards(SorvexLocalControls* c, const uint16_t words[4]);
uint32_t SorvexLocalControlsUpdate(SorvexLocalControls* c, uint16_t word);
void SorvexLocalControlsInputs(const SorvexLocalControls* c, uint16_t out[4]);
uint32_t SorvexLocalControlsInput(const SorvexLocalControls* c);
SorvexVersusKey SorvexLocalControlsConfig(const SorvexLocalControls* c);
bool SorvexLocalControlsSetup(const SorvexLocalControls* c);
uint32_t SorvexLocalControlsPage(const SorvexLocalControls* c);
uint32_t SorvexLocalControlsKeyboardPlayer(const SorvexLocalControls* c);
void SorvexLocalControlsLoaded(SorvexLocalControls* c);
void SorvexLocalControlsReopen(SorvexLocalControls* c);
void SorvexLocalControlsDraw(const SorvexLocalControls* c, uint32_t* pixels, int width, int height);
