// The dashboard, the game panel and the footer, drawn on a toolkit context
// with a built atlas and no GL: the one- and two-column layouts, the art
// height rule, the ROM verdict texts on a synthetic ROM, the browse texts,
// and the footer's buttons and PLAY path.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/sha256.h"
#include "launcher/launcher_pickers.h"
#include "launcher/ui/launcher_commit_job.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_footer.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/launcher_imgui_context.h"

namespace {

ImGuiWindow* drawn_window(const char* part) {
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && strstr(w->Name, part)) return w;
  return nullptr;
}

int s_commit_answer = 0;
int fake_commit(void*, const char*) { return s_commit_answer; }
const char* fake_error(void*) { return "mods refused"; }

}  // namespace

struct Dashboard : LauncherFolderFixture {
  ImGuiContext* ctx = nullptr;
  LauncherTheme th = launcher_theme_at(kThemeDefault);
  uint8_t sha256[1][32] = {};
  void SetUp() override {
    LauncherFolderFixture::SetUp();
    ctx = launcher_test_imgui_context(&th);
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

TEST_F(Dashboard, StackedBelow820TwoColumnsFrom820) {
  frame(819, 700);
  EXPECT_EQ(drawn_window("dash_l"), nullptr) << "stacked: no columns";
  ImGuiWindow* body = drawn_window("/body_");
  ASSERT_NE(body, nullptr);
  int panels = 0;
  for (ImGuiWindow* w : GImGui->Windows) panels += w->Active && w->ParentWindow == body;
  EXPECT_EQ(panels, 2) << "the game and controller panels, straight in the body";
  frame(820, 700);
  frame(820, 700);
  ImGuiWindow* left = drawn_window("dash_l");
  ASSERT_NE(left, nullptr);
  EXPECT_FLOAT_EQ(left->Size.x, 400.0f);
  ImGuiWindow* right = drawn_window("dash_r");
  ASSERT_NE(right, nullptr);
  EXPECT_FLOAT_EQ(right->Pos.x, left->Pos.x + 400 + th.space_m) << "no gap for the unavailable tpak";
}

TEST_F(Dashboard, ArtHeightRule) {
  EXPECT_EQ(game_panel_art_height(300, 24, 198), 0.0f) << "below 96: no art";
  EXPECT_EQ(game_panel_art_height(48 + 198 + 96, 24, 198), 96.0f);
  EXPECT_EQ(game_panel_art_height(2000, 24, 198), 368.0f) << "never taller than 368";
  launcher_pickers_set_dialog_for_test(nullptr);
  const float base = game_panel_reserved_height(m.get(), 0);
  m->has_sram_path = 1;
  EXPECT_EQ(game_panel_reserved_height(m.get(), 20), base + 96 + 20);
}

TEST_F(Dashboard, VerdictAndBrowseTexts) {
  char text[64];
  game_panel_verdict_text(m.get(), text, sizeof text);
  EXPECT_STREQ(text, "No ROM loaded");
  const LauncherBytes image = launcher_pattern(65536, 3);
  launcher_write_bytes(file("game.sfc"), image);
  launcher_write_bytes(file("other.sfc"), launcher_pattern(65536, 4));
  expect_rom(image);
  launcher_model_set_rom(m.get(), file("game.sfc").c_str());
  game_panel_verdict_text(m.get(), text, sizeof text);
  EXPECT_STREQ(text, "ROM verified");
  launcher_model_set_rom(m.get(), file("other.sfc").c_str());
  game_panel_verdict_text(m.get(), text, sizeof text);
  EXPECT_STREQ(text, "ROM not recognized");

  char browse[48], title[64];
  m->media_label = "Disc";
  m->disc_count = 2;
  m->disc_selected = 1;
  game_panel_browse_text(m.get(), browse, sizeof browse);
  game_panel_pick_title(m.get(), title, sizeof title);
  EXPECT_STREQ(browse, "Browse For Disc 2");
  EXPECT_STREQ(title, "Select Disc 2");
  HalcynLauncherCHost host{};
  host.sbi_resolve = [](const char*, const char*, char*, int, char*, int) { return 0; };
  m->host = &host;
  m->disc_count = 1;
  m->media_label = "A Very Long Media Label For Discs";
  game_panel_browse_text(m.get(), browse, sizeof browse);
  EXPECT_EQ(strlen(browse), 47u) << browse;
  EXPECT_EQ(std::string(browse), std::string("Browse For A Very Long Media Label For Discs / "));
  m->host = nullptr;
}

TEST_F(Dashboard, FooterButtonsAndPlayFailure) {
  // A fake provider whose commit fails: its error, the Mods page, no action.
  HalcynLauncherCModProvider provider{};
  provider.commit = fake_commit;
  provider.last_error = fake_error;
  m->mod_provider = &provider;
  s_commit_answer = 0;
  const LauncherBytes image = launcher_pattern(65536, 3);
  launcher_write_bytes(file("game.sfc"), image);
  expect_rom(image);
  launcher_model_set_rom(m.get(), file("game.sfc").c_str());
  ASSERT_TRUE(footer_play_enabled(m.get()));
  LauncherModPreparation prep;
  s_launch_commit = &prep;
  footer_play(m.get());
  EXPECT_STREQ(m->mods_status, "mods refused");
  EXPECT_EQ(m->view, 4);
  EXPECT_EQ(m->exit_action, 0);
  s_commit_answer = 1;
  footer_play(m.get());
  EXPECT_EQ(m->exit_action, 1);

  char tip[128];
  m->rom_chosen = 0;
  footer_play_disabled_tip(m.get(), tip, sizeof tip);
  EXPECT_STREQ(tip, "Select a valid ROM first");
}

TEST_F(Dashboard, FooterLayoutByViewAndMode) {
  m->rom_chosen = 0;
  EXPECT_TRUE(footer_item_at(105, "##play"));
  m->view = 8;
  EXPECT_FALSE(footer_item_at(105, "##play")) << "no PLAY on the netplay mode page";
  m->view = 0;
  m->close_continues = 1;
  EXPECT_TRUE(footer_item_at(210 + 12 + 85, "QUIT GAME"));
  m->netplay_enabled = 1;
  EXPECT_FALSE(footer_item_at(210 + 12 + 85, "NETPLAY")) << "no NETPLAY over a running game";
  m->close_continues = 0;
  EXPECT_TRUE(footer_item_at(210 + 12 + 85, "NETPLAY"));
  // The lobby browser below 708 wide: one Actions button at the left.
  m->view = 3;
  EXPECT_TRUE(footer_item_at(700 - 48 - 80, "Actions##np_footer", 700, 600));
  // The rule is the footer's own width: the window less its padding.
  EXPECT_FALSE(footer_item_at(95, "Join Direct", 755, 600));
  EXPECT_TRUE(footer_item_at(95, "Join Direct", 756, 600));
}

TEST_F(Dashboard, SaveRowWithoutASaveFile) {
  const std::string srm = file("game.srm");
  m->has_sram_path = 1;
  m->sram_path = srm.c_str();
  char label[256];
  ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  ImGui::NewFrame();
  save_row_label(m.get(), 400, label, sizeof label);
  EXPECT_STREQ(label, "no save yet");
  launcher_write_bytes(srm, LauncherBytes(8192, 0));
  save_row_label(m.get(), 400, label, sizeof label);
  EXPECT_STREQ(label, "game.srm");
  save_row_label(m.get(), ImGui::CalcTextSize("gam\xE2\x80\xA6").x, label, sizeof label);
  EXPECT_STREQ(label, "gam\xE2\x80\xA6") << "cut with an ellipsis to fit";
  save_row_label(m.get(), 1, label, sizeof label);
  EXPECT_STREQ(label, "\xE2\x80\xA6");
  ImGui::EndFrame();
  std::remove(srm.c_str());

  // Whether Import or Clear takes the pointer as an enabled button.
  auto hovered = [&](const char* label_id, float x) {
    bool hit = false;
    for (int i = 0; i < 3; i++) {
      ImGui::GetIO().MousePos = ImVec2(x, 24 + 15);
      ImGui::GetIO().DisplaySize = ImVec2(800, 600);
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 200));
      ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoTitleBar);
      draw_save_row(m.get(), &th);
      const ImGuiID id = ImGui::GetID(label_id);
      ImGui::End();
      ImGui::Render();
      hit = GImGui->HoveredId == id && !GImGui->HoveredIdDisabled;
    }
    return hit;
  };
  const float import_x = 24 + 552 - 168 - th.space_s + 42;
  const float clear_x = import_x + 84 + th.space_s;
  EXPECT_TRUE(hovered("Import", import_x)) << "Import stays enabled";
  EXPECT_FALSE(hovered("Clear", clear_x)) << "Clear is disabled without a save";
  launcher_write_bytes(srm, LauncherBytes(8192, 0));
  EXPECT_TRUE(hovered("Clear", clear_x));
}
