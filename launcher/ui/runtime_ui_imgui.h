// The runtime menu's window renderer: the runtime settings menu and its
// toast as Dear ImGui windows inside a host's own ImGui frame, coloured by
// the launcher theme of the menu's console tag, with a touch layout.
#pragma once

#include "launcher/launcher_theme.h"
#include "launcher/runtime_ui/halcyn_runtime_ui.h"

// The window's size and columns on a display.
struct RuntimeUiImguiLayout {
  float k;  // touch scale of the theme's spacings (1 without touch)
  float margin;  // touch: the display less this on every side
  float window_w, window_h;
  int two_columns;
  float sections_w;
};

// The theme of a console tag, equal to the launcher window's.
LauncherTheme* launcher_theme_by_name(LauncherTheme* out, const char* tag);
RuntimeUiImguiLayout runtime_ui_imgui_layout(float display_w, float display_h, int touch, float row_h);
// Draws the open menu and the visible toast into the current ImGui frame;
// nothing without a menu or a current context.
void halcyn_runtime_ui_render_imgui(HalcynRuntimeUi* ui);
