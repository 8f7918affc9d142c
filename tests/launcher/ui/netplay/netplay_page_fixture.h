// The netplay pages' test bench: a toolkit context with a built font atlas
// and no GL, the programmable netplay table, a model built for it, the
// scratch folder as working directory (network settings, moderation.ini)
// and as the pretend executable's folder (rom.cfg),
// and a hook that records what the pages drew this frame: texts with their
// colours and buttons with their rectangles and enabled state. The toolkit
// clock advances by the frame's delta only.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "launcher/social/halcyn_moderation.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_commit_job.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/netplay/launcher_netplay.h"
#include "launcher/ui/netplay/launcher_netplay_internal.h"
#include "tests/common/temp_dir.h"
#include "tests/fakes/fake_netplay_table.h"

struct NpDrawn {
  struct Text {
    std::string text;
    ImU32 color;
  };
  struct Button {
    std::string label;
    ImVec2 min, max;
    bool enabled;
  };
  std::vector<Text> texts;
  std::vector<Button> buttons;

  static void on_text(void* user, const char* text, ImU32 color) {
    static_cast<NpDrawn*>(user)->texts.push_back({text, color});
  }
  static void on_button(void* user, const char* label, ImVec2 min, ImVec2 max, bool enabled) {
    static_cast<NpDrawn*>(user)->buttons.push_back({label, min, max, enabled});
  }
  const Text* text(const std::string& t) const {
    for (const Text& x : texts)
      if (x.text == t) return &x;
    return nullptr;
  }
  bool has_text_starting(const std::string& prefix) const {
    for (const Text& x : texts)
      if (x.text.rfind(prefix, 0) == 0) return true;
    return false;
  }
  const Button* button(const std::string& label) const {
    for (const Button& b : buttons)
      if (b.label == label) return &b;
    return nullptr;
  }
  void clear() {
    texts.clear();
    buttons.clear();
  }
};

struct NetplayPages : testing::Test {
  ImGuiContext* ctx = nullptr;
  LauncherTheme th = launcher_theme_at(kThemeDefault);
  FakeNetplayTable np;
  HalcynLauncherCHost host{};
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  TempDir dir;
  std::string exe = dir.file("SorvexSNESHalcyn");
  char old_cwd[PATH_MAX] = {0};
  NpDrawn drawn;
  NpWidgetHook hook{NpDrawn::on_text, NpDrawn::on_button, &drawn};
  int width = 1100, height = 880;

  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    launcher_set_exe_path_for_test(exe.c_str());
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    apply_scale(&th, 1.0f, "/no/such/font.ttf", nullptr, nullptr, nullptr);
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    emoji_set_pixel_size(0);  // texts keep their emoji: no rasteriser in these tests
    halcyn_moderation_load(dir.path.c_str());
    launcher_netplay_set_hook_for_test(&hook);
    host.title = "Sorvex Veloria";
    host.system_name = "SUPER NINTENDO";
    host.netplay_on = 1;
    host.netplay = &np.table;
  }
  void TearDown() override {
    launcher_netplay_set_hook_for_test(nullptr);
    launcher_debug_reset_for_test();
    s_launch_commit = nullptr;
    ImGui::DestroyContext(ctx);
    emoji_reset_for_test();
    halcyn_moderation_load(dir.path.c_str());
    launcher_set_exe_path_for_test(nullptr);
    EXPECT_EQ(chdir(old_cwd), 0);
  }
  void init() {
    launcher_model_init(m.get(), nullptr, &host, nullptr);
    ASSERT_TRUE(m->netplay_enabled);
  }
  // One whole launcher frame as the run loop draws it, `dt` seconds after the last.
  void frame(float dt = 1.0f / 60) {
    drawn.clear();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2((float)width, (float)height);
    io.DeltaTime = dt;
    ImGui::NewFrame();
    draw_ui(m.get(), &th, width, height);
    ImGui::Render();
  }
  // Hover, press and release on the centre of the button as a fresh frame
  // places it (a popup that just opened or resized moves its buttons).
  bool click(const std::string& label) {
    frame();
    const NpDrawn::Button* b = drawn.button(label);
    if (!b) return false;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((b->min.x + b->max.x) * 0.5f, (b->min.y + b->max.y) * 0.5f);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    io.MousePos = ImVec2(-1, -1);
    return true;
  }
  ImU32 color(const LauncherColor& c) const { return theme_u32(c); }
};
