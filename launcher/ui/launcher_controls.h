// The controller pages' shared widgets (input-source list, pak kind picker,
// the shortcut tables' controller column and chord hint) and the capture
// protocol's event path: while a capture runs, the back end hands every
// input event here instead of to the toolkit.
#pragma once
#include <SDL.h>

#include "launcher/launcher_input.h"
#include "launcher/launcher_theme.h"

struct LauncherModel;

// The pads the back end polled this frame.
extern LauncherGamepadInfo g_pads[8];
extern int g_pad_count;

// The player's pad device id when one is stored. SDL2 numbers its pads from
// 0, so the stored id + 1 (0: none) tells whether one is known.
bool player_pad_id(const LauncherModel* m, int player, uint32_t* id);
// Whether a capture (key, pad, camera or hotkey) is running.
bool capture_running(const LauncherModel* m);
// Gives one event to the running capture: true when the capture took it
// (every event while one runs), false when none runs.
bool capture_handle_event(LauncherModel* m, const SDL_Event* e);
// The per-frame step after polling: the release wait and the PlayStation
// d-pad rows.
void capture_frame(LauncherModel* m);

void draw_source_selectables(LauncherModel* m, int player);
void pak_kind_picker(LauncherModel* m, int player, float width);
int assist_pad_column_available(const LauncherModel* m);
void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme* t);

// The candidate list of the source combo (profiles other than "nes").
struct SourceCandidate {
  char key[40];
  char display[64];
  int id;
  bool connected;
};
int source_candidates(const LauncherModel* m, int player, SourceCandidate* out, int max);
// Whether another visible player has a gamepad source with this GUID.
bool source_taken_by_other(const LauncherModel* m, int player, const char* guid);
