// The launcher pages' headless fixture: a toolkit context with a built atlas
// and no GL, a model built for the SNES host, whole frames through draw_ui
// with the glyphs of every drawn text read back, the colours the frame drew, and items
// found by hovering so a test can click them as a user would. The desktop
// dialog and the URL opener are replaced by recorders and put back after.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_pickers.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/launcher_imgui_context.h"

// What the fake desktop dialog answers, in turn ("" a cancel), and saw.
struct PageDialog {
  std::deque<std::string> answers;
  std::vector<std::string> titles;
  std::vector<std::string> filters;  // the first filter's pattern text, per call
};
inline PageDialog* g_page_dialog = nullptr;
inline std::vector<std::string> g_opened_urls;

inline int page_dialog(PlatformDialogKind, const char* title, const PlatformFileFilter* filters, int count, char* out,
                       size_t size) {
  PageDialog* d = g_page_dialog;
  d->titles.push_back(title ? title : "");
  d->filters.push_back(count > 0 && filters[0].pattern ? filters[0].pattern : "");
  if (d->answers.empty() || d->answers.front().empty()) {
    if (!d->answers.empty()) d->answers.pop_front();
    return 0;
  }
  snprintf(out, size, "%s", d->answers.front().c_str());
  d->answers.pop_front();
  return 1;
}

inline int page_opener(const char* url, char* error, size_t size) {
  g_opened_urls.push_back(url);
  // A folder named "none" has no opener on this desktop; one named "fail"
  // has one that fails.
  if (strncmp(url, "file:", 5) == 0 && strstr(url, "/none")) {
    snprintf(error, size, "xdg-open was not found");
    return kLauncherOpenNoOpener;
  }
  if (strncmp(url, "file:", 5) == 0 && strstr(url, "fail")) {
    snprintf(error, size, "no opener here");
    return kLauncherOpenFailed;
  }
  return 0;
}

struct LauncherPageFixture : LauncherFolderFixture {
  ImGuiContext* ctx = nullptr;
  LauncherTheme th = launcher_theme_at(kThemeDefault);
  PageDialog dialog;
  std::string text;  // every glyph the last frame drew
  // When set, frame() draws only this widget in a bare window and keeps
  // the rectangle of its last item.
  std::function<void()> alone;
  ImVec2 item_min, item_max;

  void SetUp() override {
    LauncherFolderFixture::SetUp();
    ctx = launcher_test_imgui_context(&th);
    HalcynLauncherCHost host{};
    host.title = "Sorvex Veloria";
    host.system_name = "SUPER NINTENDO";
    launcher_model_init(m.get(), nullptr, &host, nullptr);
    m->host = nullptr;
    g_th = &th;
    g_page_dialog = &dialog;
    g_opened_urls.clear();
    launcher_pickers_set_dialog_for_test(page_dialog);
    launcher_set_url_opener_for_test(page_opener);
  }
  void TearDown() override {
    launcher_set_url_opener_for_test(nullptr);
    launcher_pickers_set_dialog_for_test(nullptr);
    g_page_dialog = nullptr;
    g_picker = BuiltinPickerState{};
    g_native_picker_failed = false;
    g_th = nullptr;
    ImGui::DestroyContext(ctx);
    LauncherFolderFixture::TearDown();
  }
  // One whole frame, or one frame of `body` inside a bare window.
  template <typename Body>
  void frame_of(Body body, int w = 1100, int h = 880) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2((float)w, (float)h);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    body();
    ImGui::Render();
    text = drawn_text(nullptr);
  }
  void frame(int w = 1100, int h = 880) {
    if (!alone) {
      frame_of([&] { draw_ui(m.get(), &th, w, h); }, w, h);
      return;
    }
    frame_of([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 200));
      ImGui::Begin("widget alone");
      alone();
      item_min = ImGui::GetItemRectMin();
      item_max = ImGui::GetItemRectMax();
      ImGui::End();
    });
  }
  ImVec2 item_centre() const { return ImVec2((item_min.x + item_max.x) / 2, (item_min.y + item_max.y) / 2); }
  // The glyphs the last frame drew, in drawing order (blanks draw none),
  // only those of one colour when given.
  static std::string drawn_text(const LauncherColor* colour) {
    std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
      for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) glyphs[{g.U0, g.V0}] = &g;
    const ImU32 want = colour ? theme_u32(*colour) : 0;
    std::string out;
    const ImDrawData* d = ImGui::GetDrawData();
    for (int l = 0; d && l < d->CmdListsCount; l++) {
      const ImVector<ImDrawVert>& v = d->CmdLists[l]->VtxBuffer;
      for (int i = 0; i + 3 < v.Size; i++) {
        auto it = glyphs.find({v[i].uv.x, v[i].uv.y});
        if (it == glyphs.end() || v[i + 2].uv.x != it->second->U1 || v[i + 2].uv.y != it->second->V1) continue;
        if (!colour || v[i].col == want) out.push_back((char)it->second->Codepoint);
        i += 3;
      }
      out.push_back('|');
    }
    return out;
  }
  static std::string squeezed(const std::string& s) {
    std::string out;
    for (char c : s)
      if (c != ' ' && c != '\n') out.push_back(c);
    return out;
  }
  bool shows(const std::string& s) const { return text.find(squeezed(s)) != std::string::npos; }
  bool shows_in(const std::string& s, const LauncherColor& colour) const {
    return drawn_text(&colour).find(squeezed(s)) != std::string::npos;
  }
  // Whether the last frame drew any vertex in this colour.
  bool drew_colour(const LauncherColor& c) const {
    const ImU32 want = theme_u32(c);
    const ImDrawData* d = ImGui::GetDrawData();
    for (int i = 0; d && i < d->CmdListsCount; i++)
      for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer)
        if (v.col == want) return true;
    return false;
  }
  static ImGuiWindow* window(const char* part) { return drawn_window(part); }
  // The id of a label under a window and a stack of pushed ids.
  static ImGuiID id_in(ImGuiWindow* w, std::vector<const char*> stack, const char* label) {
    ImGuiID seed = w->ID;
    for (const char* s : stack) seed = ImHashStr(s, 0, seed);
    return ImHashStr(label, 0, seed);
  }
  // Hovers the window's area until the item answers; false when never.
  bool find(const char* window_part, ImGuiID id, ImVec2* at) {
    ImGuiWindow* w = window(window_part);
    if (!w) return false;
    const ImVec2 a = w->Pos, size = w->Size;
    for (float y = a.y + 4; y < a.y + size.y; y += 8)
      for (float x = a.x + 6; x < a.x + size.x; x += 24) {
        ImGui::GetIO().MousePos = ImVec2(x, y);
        frame();
        if (GImGui->HoveredId == id) {
          *at = ImVec2(x, y);
          return true;
        }
      }
    return false;
  }
  // A left click as the toolkit sees one: hover, press, release.
  void click(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  void type(const char* chars) {
    for (const char* c = chars; *c; c++) {
      ImGui::GetIO().AddInputCharacter((unsigned)*c);
      frame();
    }
  }
};
