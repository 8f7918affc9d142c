// The launcher frame's behaviour, drawn on a toolkit context with a built
// font atlas and no GL: the scripted driver changes views between frames,
// the netplay table's lobby state moves the view into the lobby room and
// back, and the modals are visited in their fixed order (none while a
// preparation is marked busy).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/halcyn_launcher.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_commit_job.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "tests/common/temp_dir.h"
#include "tests/fakes/fake_netplay_table.h"

namespace {

std::vector<std::string> s_modals;
void record_modal(const char* title) { s_modals.emplace_back(title); }

}  // namespace

struct LauncherFrame : testing::Test {
  ImGuiContext* ctx = nullptr;
  LauncherTheme th = launcher_theme_at(kThemeDefault);
  FakeNetplayTable np;
  HalcynLauncherCHost host{};
  // A settings change the frames make is written here, not beside the binary.
  TempDir dir;
  std::string ini = dir.file("config.ini");
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();

  void SetUp() override {
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    apply_scale(&th, 1.0f, "/no/such/font.ttf", nullptr, nullptr, nullptr);
    io.DisplaySize = ImVec2(1100, 880);
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    host.title = "Sorvex Veloria";
    host.system_name = "SUPER NINTENDO";
    host.ini_path = ini.c_str();
    s_modals.clear();
  }
  void TearDown() override {
    launcher_frame_set_modal_hook_for_test(nullptr);
    launcher_debug_reset_for_test();
    s_launch_commit = nullptr;
    ImGui::DestroyContext(ctx);
  }
  void init(bool netplay) {
    host.netplay_on = netplay;
    host.netplay = netplay ? &np.table : nullptr;
    launcher_model_init(m.get(), nullptr, &host, nullptr);
  }
  // One frame as the run loop draws it, then the driver's step.
  void frame() {
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    draw_ui(m.get(), &th, 1100, 880);
    ImGui::Render();
    launcher_debug_step(nullptr, m.get());
  }
  // A left click as the toolkit sees one: hover, press, release.
  void click(float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
};

TEST_F(LauncherFrame, ScriptedViewsAndTheBackRule) {
  init(false);
  launcher_debug_load("view:settings;view:lobby;view:netplay_mode");
  frame();
  EXPECT_EQ(m->view, 1);
  frame();
  EXPECT_EQ(m->view, 7) << "without netplay nothing pulls the view out of the room";
  frame();
  EXPECT_EQ(m->view, 8);
  // Back (the header's right-most button) goes to the netplay mode page
  // from the lobby browser and sign-in, to the dashboard from the rest.
  struct Case {
    int from, to;
  } const cases[] = {{3, 8}, {9, 8}, {1, 0}, {4, 0}, {8, 0}, {6, 0}, {10, 0}};
  for (const Case& c : cases) {
    m->view = c.from;
    click(1040, 47);
    EXPECT_EQ(m->view, c.to) << "Back from " << c.from;
  }
  // A view above the last page draws header and footer only.
  m->view = 42;
  frame();
  EXPECT_EQ(m->view, 42);
}

TEST_F(LauncherFrame, InLobbySwitchesToTheRoomAndBackToTheBrowser) {
  init(true);
  ASSERT_TRUE(m->netplay_enabled);
  np.set_int("in_lobby", 0);
  launcher_debug_load("view:netplay_mode");
  frame();
  frame();
  EXPECT_EQ(m->view, 8);
  np.set_int("in_lobby", 1);
  frame();
  EXPECT_EQ(m->view, 7) << "joining a lobby opens the room";
  frame();
  EXPECT_EQ(m->view, 7);
  m->lobby_settings_request = 1;
  m->lobby_mods_request = 1;
  np.set_int("in_lobby", 0);
  const int lists = np.log.count("request_list");
  frame();
  EXPECT_EQ(m->view, 3) << "leaving the lobby returns to the browser";
  EXPECT_EQ(m->lobby_settings_request, 0);
  EXPECT_EQ(m->lobby_mods_request, 0);
  EXPECT_EQ(np.log.count("request_list"), lists + 1) << "the browser starts its list afresh";
  EXPECT_GE(np.log.count("in_lobby"), 4);
}

TEST_F(LauncherFrame, ModalsAreVisitedInTheirOrderAndNotWhileBusy) {
  init(false);
  launcher_frame_set_modal_hook_for_test(record_modal);
  frame();
  const std::vector<std::string> order = {
      "Import custom content", "Setup wizard", "Switch BIOS?", "BIOS not ready to Play", "Optimize FMV Playback?",
      "Apply FMV Timing Opt?", "##builtin_picker_modal", "Skip the launcher on boot?", "Player name",
      "Network Settings", "Host Lobby", "Join Lobby", "Join Direct", "Automatch", "Ignored & Blocked",
      "Report Message", "Restore default settings?"};
  EXPECT_EQ(s_modals, order);
  LauncherModPreparation prep;
  prep.job.busy = true;
  s_launch_commit = &prep;
  s_modals.clear();
  m->skip_confirm_open = 1;
  frame();
  EXPECT_TRUE(s_modals.empty()) << "no modal while the preparation runs";
  EXPECT_EQ(ctx->OpenPopupStack.Size, 0);
  prep.job.busy = false;
  frame();
  EXPECT_EQ(s_modals.size(), order.size());
  EXPECT_EQ(ctx->OpenPopupStack.Size, 1) << "the asked modal opens once the job is over";
}
