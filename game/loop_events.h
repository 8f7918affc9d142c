// The main loop's player controls outside the guest: every pending SDL event
// of a pass turned into hotkey actions (save-state browser and rewind
// requests, F1-F12 saves and loads, aspect and presentation-rate keys, pause,
// fullscreen, Escape, the reset key), the quick and scripted save-state
// actions, and the modal save-state browser that freezes the guest until it
// closes. The loop record is the main loop's; these steps read and set it.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SorvexPresenter;
union SDL_Event;
struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

enum : int { kSorvexMenuNone = 0, kSorvexMenuBrowser = 1, kSorvexMenuRewind = 2 };

struct SorvexLoopState {
  SDL_Window* window;
  SorvexPresenter* presenter;
  SDL_GameController* gamepad;
  bool gamepad_enabled;
  void* controls;       // local versus set-up pages, null when none
  bool online;          // a netplay session runs
  bool replay_active;   // a diagnostic replay drives the input
  bool audio_enabled;   // [Sound] EnableAudio
  uint32_t audio_device;  // 0 when none
  int running;
  bool paused;
  bool was_paused;
  bool menu_request;
  bool rewind_request;
  int menu_state;
  bool versus_lock;
  bool picker_active;   // the title VS picker runs
  bool picker_gpu_hd;   // the GPU HD switch to restore when it is left
  bool picker_reset;    // the reset key left the picker: the session is single player again
  uint64_t title_deadline;
  double display_hz;    // 0 when unknown
  const char* video_config;  // null: "sorvex-video.ini"
};

void SorvexLoopHandleEvent(SorvexLoopState* loop, const SDL_Event* event);
// Drains SDL's queue through SorvexLoopHandleEvent.
void SorvexLoopHandleEvents(SorvexLoopState* loop);
// Watches SDL's events (once SDL is up, each run) for a quit that came
// without the window's close: SIGTERM or SIGINT, which SDL turns into a
// quit event. Such a quit ends the program; a closed window does not.
void SorvexLoopWatchQuit();
bool SorvexLoopQuitAsked();
// The reset key: a fresh boot keeping save RAM (versus reconfigures its race).
void SorvexLoopReset(SorvexLoopState* loop);
// Runs the modal browser (menu state 1) or the rewind filmstrip (2) until it
// closes, then resumes the loop.
void SorvexLoopRunMenu(SorvexLoopState* loop);

// Quick save and load on a new press of their keys or pad bindings.
void SorvexLoopQuickActions(SorvexLoopState* loop);

struct SorvexScriptedState {
  long frame;  // -1: never
  int slot;    // 0..11
  bool done;
};
// "<frame>[:<slot>]" from the environment variable (automatic base).
SorvexScriptedState parse_scripted_state(const char* name);
// Before a frame runs: the scripted save, then the scripted load, once each.
void SorvexLoopScriptedStates(SorvexLoopState* loop, SorvexScriptedState* save, SorvexScriptedState* load,
                              long frame);
