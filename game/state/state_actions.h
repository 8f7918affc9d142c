// Save-state actions and the rewind filmstrip of the offline game: saving
// into or loading from a slot with the outcome in the window title, on the
// on-screen display and in the log; and the modal rewind loop that freezes
// the guest while the player scrubs through the rewind snapshots.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SorvexPresenter;
struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

constexpr uint64_t kSorvexTitleMessageMs = 2500;

// Pad mask bits (player 1, bit 0 = B).
enum : uint32_t {
  kSorvexPadB = 1u << 0,
  kSorvexPadSelect = 1u << 2,
  kSorvexPadLeft = 1u << 6,
  kSorvexPadRight = 1u << 7,
  kSorvexPadA = 1u << 8,
  kSorvexPadL = 1u << 10,
  kSorvexPadR = 1u << 11,
};

// "Sorvex Veloria - <message>" in the window title until the deadline
// (now + 2,500 ms), which the main loop passes to put the plain title back.
void SorvexTitleMessage(SDL_Window* window, const char* message, uint64_t* title_deadline);

// Slot 0..11, or 12 for the quick slot. Every load runs under the state
// guard: a snapshot the game refuses is undone and reported as failed.
void perform_state_action(SDL_Window* window, bool save, int slot, uint64_t* title_deadline);

// Player 1's pad mask from the keyboard and the gamepad (null: none).
uint32_t SorvexOverlayPadMask(SDL_GameController* pad);

// Runs until the filmstrip closes or a quit request clears *running; pads
// null when gamepad input is off.
void rewind_loop(SorvexPresenter* presenter, int* running, SDL_GameController** pads);
