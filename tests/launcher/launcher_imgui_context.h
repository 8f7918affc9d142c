// A toolkit context for launcher page tests without GL (fonts built at
// scale 1 from the fallbacks, the atlas baked, no imgui.ini), and a look-up
// of the windows a frame drew.
#pragma once
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_kit.h"

inline ImGuiContext* launcher_test_imgui_context(const LauncherTheme* theme) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  apply_scale(theme, 1.0f, "/no/such/font.ttf", nullptr, nullptr, nullptr);
  unsigned char* px;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  return ctx;
}

// The window drawn this frame whose name holds `part`, or null.
inline ImGuiWindow* drawn_window(const char* part) {
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && strstr(w->Name, part)) return w;
  return nullptr;
}
