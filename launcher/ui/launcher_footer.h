// The footer's decisions, kept apart from its drawing for the tests.
#pragma once

struct LauncherModel;

constexpr float kFooterLobbyWideWidth = 708;

int footer_play_enabled(const LauncherModel* m);
// PLAY pressed: the BIOS prompt, the ROM patch, then the commit path.
void footer_play(LauncherModel* m);
void footer_play_disabled_tip(const LauncherModel* m, char* out, int size);
// Start, the right face button or Backspace: focus moves to the next
// footer button on the next frame (unless text is typed, an item is held or
// a popup is open).
void footer_request_focus_next();
