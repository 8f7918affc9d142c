// The dashboard and wizard tests' fixture: the page fixture with the real
// dialog path (these tests install their own dialogs where they need one),
// a SHA-256 table for the expected ROM, and the footer found by hovering.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/sha256.h"
#include "launcher/ui/launcher_commit_job.h"
#include "launcher/ui/launcher_ui_internal.h"
#include "tests/launcher/launcher_page_fixture.h"

// A group of the kit (ui_auto_child_begin) is a child window named
// "parent/id_hash": whether one named `id` is drawn this frame.
inline bool auto_child_drawn(const char* id) {
  const std::string part = std::string("/") + id + "_";
  return drawn_window(part.c_str()) != nullptr;
}

struct LauncherUiFixture : LauncherPageFixture {
  uint8_t sha256[1][32] = {};
  void SetUp() override {
    LauncherPageFixture::SetUp();
    launcher_pickers_set_dialog_for_test(nullptr);
  }
  void TearDown() override {
    s_launch_commit = nullptr;
    LauncherPageFixture::TearDown();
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
