// What only the netplay pages share: their text and button helpers, which
// also report to a test hook (what was drawn, where, in which colour, and
// whether a button was enabled), and the modal frame they all use.
#pragma once
#include <imgui.h>

#include "launcher/launcher_theme.h"

// A test's view of the netplay pages: every text with its colour, every
// button with its screen rectangle and whether it could be pressed.
struct NpWidgetHook {
  void (*text)(void* user, const char* text, ImU32 color);
  void (*button)(void* user, const char* label, ImVec2 min, ImVec2 max, bool enabled);
  void* user;
};
void launcher_netplay_set_hook_for_test(const NpWidgetHook* hook);

const char* np_tr(const char* text);
void np_text(const LauncherColor& color, const char* text);
void np_text_wrapped(const LauncherColor& color, const char* text, float wrap_width);
// An ordinary button; a disabled one never reports a click.
bool np_button(const char* label, ImVec2 size, bool enabled = true);
// Reports a toolkit item drawn without the helpers above: a text, or the
// last item as a button with its rectangle.
void np_hook_text(const char* text, ImU32 color);
void np_hook_item(const char* label, bool enabled);
// A tooltip of one text (wrapped at `wrap` pixels when above 0), reported
// to the hook like any text.
void np_tooltip(const char* text, float wrap = 0);
// The glowing call-to-action, reported to the hook as a button.
bool np_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow);
// Begins a centred, auto-sized modal popup: opens it while *request is set
// and the popup is not open; false (nothing to draw) when it is closed.
bool np_modal_begin(const char* title, const uint8_t* request, float width = 0);
// Closes the popup and clears the request.
void np_modal_close(uint8_t* request);

// The sentence for a refused join (the table's join results: -2 wrong
// password, -3 no answer, -4 every seat taken, -5 an address that does not
// resolve); the caller words the two that depend on where the join began.
const char* np_join_refusal(int result, const char* no_answer, const char* otherwise);
