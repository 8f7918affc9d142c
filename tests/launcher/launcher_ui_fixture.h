// The launcher window tests' toolkit fixture: a model for the SNES host in
// a scratch folder, a toolkit context with a built atlas and no GL, one
// frame of the whole window at a size, and a look-up of drawn windows.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "runtime/sha256.h"
#include "launcher/ui/launcher_commit_job.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_ui_internal.h"
#include "tests/launcher/launcher_fixture.h"

inline ImGuiWindow* drawn_window(const char* part) {
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && strstr(w->Name, part)) return w;
  return nullptr;
}
// A bordered group of the kit (ui_auto_child_begin) is named by its id's
// hash under its parent: whether one named `id` is drawn this frame.
inline bool auto_child_drawn(const char* id) {
  for (ImGuiWindow* parent : GImGui->Windows) {
    if (!parent->Active) continue;
    char tail[16];
    snprintf(tail, sizeof tail, "/%08X", parent->GetID(id));
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && w->ParentWindow == parent && strstr(w->Name, tail)) return true;
  }
  return false;
}

struct LauncherUiFixture : LauncherFolderFixture {
  ImGuiContext* ctx = nullptr;
  LauncherTheme th = launcher_theme_at(kThemeDefault);
  uint8_t sha256[1][32] = {};
  void SetUp() override {
    LauncherFolderFixture::SetUp();
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    apply_scale(&th, 1.0f, "/no/such/font.ttf", nullptr, nullptr, nullptr);
    unsigned char* px;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    HalcynLauncherCHost host{};
    host.title = "Sorvex Veloria";
    host.system_name = "SUPER NINTENDO";
    launcher_model_init(m.get(), nullptr, &host, nullptr);
    m->host = nullptr;
    g_th = &th;
  }
  void TearDown() override {
    g_th = nullptr;
    s_launch_commit = nullptr;
    ImGui::DestroyContext(ctx);
    LauncherFolderFixture::TearDown();
  }
  void frame(int w, int h) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2((float)w, (float)h);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    draw_ui(m.get(), &th, w, h);
    ImGui::Render();
  }
  // Whether the footer item `label` lies under (x from the right edge,
  // the middle of the footer's button row).
  bool footer_item_at(float from_right, const char* label, int w = 1100, int h = 880) {
    frame(w, h);
    ImGuiWindow* body = drawn_window("/body_");
    if (!body) return false;
    const float top = body->Pos.y + body->Size.y + ImGui::GetStyle().ItemSpacing.y + 23.75f;
    ImGui::GetIO().MousePos = ImVec2(w - ImGui::GetStyle().WindowPadding.x - from_right, top + 23);
    frame(w, h);
    frame(w, h);
    ImGuiWindow* win = drawn_window("##launcher");
    return win && GImGui->HoveredIdPreviousFrame == win->GetID(label);
  }
  void expect_rom(const LauncherBytes& image) {
    sha256_compute(image.data(), image.size(), sha256[0]);
    m->sha256_digests = sha256;
    m->sha256_count = 1;
  }
};

