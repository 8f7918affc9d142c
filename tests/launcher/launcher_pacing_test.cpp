// The launcher loop's pacing rules: which page states wake it on the frame
// timer, on the poll timer or not at all, the wait for a focused text
// field's next caret blink, and the draw-list fingerprint that decides
// whether a drawn frame reaches the screen.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_pacing.h"
#include "tests/fakes/fake_netplay_table.h"
#include "tests/launcher/launcher_imgui_context.h"
#include "launcher/launcher_theme.h"

TEST(LauncherPacing, OnlyLiveNetplayPollsAndOnlyMovementDrawsOnTime) {
  FakeNetplayTable np;
  HalcynLauncherCHost host{};
  host.title = "Sorvex Veloria";
  host.system_name = "SUPER NINTENDO";
  host.netplay_on = 1;
  host.netplay = &np.table;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &host, nullptr);
  const struct {
    const char* what;
    int view;
    int browse_mode;
    int live;  // the browser's list-started flag
    const char* slot;  // one table slot answering 1 ("" none)
    int account_state;
    LauncherPace want;
  } cases[] = {
      {"dashboard", 0, 0, 0, "", 0, kPaceRest},
      {"settings", 1, 0, 0, "", 0, kPaceRest},
      {"controller", 2, 0, 0, "", 0, kPaceRest},
      {"mods", 4, 0, 0, "", 0, kPaceRest},
      {"custom content", 10, 0, 0, "", 0, kPaceRest},
      {"mode page, nothing connected", 8, 0, 0, "", 0, kPaceRest},
      {"mode page, saved sign-in being checked", 8, 0, 0, "", 1, kPacePoll},
      {"mode page, signed in", 8, 0, 0, "", 2, kPaceRest},
      {"sign-in page, waiting for the browser", 9, 0, 0, "", 1, kPacePoll},
      {"LAN list listening", 3, 1, 1, "", 0, kPacePoll},
      {"LAN list not started", 3, 1, 0, "", 0, kPaceRest},
      {"online list, server unreachable", 3, 2, 1, "", 0, kPaceRest},
      {"online list, connecting", 3, 2, 1, "connecting", 0, kPacePoll},
      {"online list, connected", 3, 2, 1, "connected", 0, kPacePoll},
      {"room", 7, 0, 0, "", 0, kPacePoll},
      {"in a lobby while the dashboard shows", 0, 0, 0, "in_lobby", 0, kPacePoll},
      {"connected while the settings show", 1, 0, 0, "connected", 0, kPaceRest},
  };
  for (const auto& c : cases) {
    for (const char* slot : {"connecting", "connected", "in_lobby"}) np.set_int(slot, c.slot == std::string(slot));
    np.set_int("account_state", c.account_state);
    m->view = c.view;
    m->np.browse_mode = c.browse_mode;
    m->lobby_browser_live = (uint8_t)c.live;
    EXPECT_EQ(pace_of(m.get(), false), c.want) << c.what;
    EXPECT_EQ(pace_of(m.get(), true), kPaceFrame) << c.what;
  }
  m->netplay_enabled = 0;
  m->view = 7;
  EXPECT_EQ(pace_of(m.get(), false), kPaceRest) << "no netplay table";
  EXPECT_EQ(pace_wait_ms(kPaceFrame), 16);
  EXPECT_GT(pace_wait_ms(kPacePoll), pace_wait_ms(kPaceFrame));
  EXPECT_GT(pace_wait_ms(kPaceRest), pace_wait_ms(kPacePoll));
}

// Two frames of the same page have one fingerprint; a hover, a moved item
// or another window size changes it.
TEST(LauncherPacing, FingerprintChangesWithWhatTheFrameDraws) {
  LauncherTheme th = launcher_theme_at(kThemeDefault);
  ImGuiContext* ctx = launcher_test_imgui_context(&th);
  auto frame = [](float w, float x, const char* label) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(w, 400);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("page");
    ImGui::SetCursorPosX(x);
    ImGui::Button(label);
    ImGui::End();
    ImGui::Render();
    return pace_draw_fingerprint(ImGui::GetDrawData());
  };
  frame(600, 20, "Folder");  // a window's first frames size it
  frame(600, 20, "Folder");
  const uint64_t a = frame(600, 20, "Folder");
  EXPECT_EQ(frame(600, 20, "Folder"), a);
  EXPECT_NE(frame(600, 21, "Folder"), a);
  EXPECT_NE(frame(600, 20, "Folders"), a);
  EXPECT_NE(frame(601, 20, "Folder"), a);
  ImGui::DestroyContext(ctx);
  EXPECT_EQ(pace_draw_fingerprint(nullptr), pace_draw_fingerprint(nullptr));
}

// The wait from a frame to just past the caret's next change, by its blink
// timer: on up to 0.8 s into each 1.2 s (and while below 0, after input),
// off for the rest.
TEST(LauncherPacing, CaretWaitEndsJustPastItsNextChange) {
  const struct {
    float anim;
    int change_ms;  // to the change itself
  } cases[] = {{-0.3f, 1100}, {0.0f, 800}, {0.5f, 300}, {0.8f, 0}, {1.0f, 200}, {1.19f, 10}, {2.5f, 700}, {3.5f, 100}};
  for (const auto& c : cases) {
    const int wait = pace_caret_change_ms(c.anim);
    EXPECT_GE(wait, c.change_ms + 1) << c.anim;
    EXPECT_LE(wait, c.change_ms + 2) << c.anim;
  }
}

// A focused field in the toolkit itself: stepped to just short of each
// wait its look is the same, and just past it the caret has changed; with
// no field active, or the blink off, there is nothing to wake for.
TEST(LauncherPacing, CaretWaitMatchesTheToolkitsBlink) {
  LauncherTheme th = launcher_theme_at(kThemeDefault);
  ImGuiContext* ctx = launcher_test_imgui_context(&th);
  char text[32] = "abc";
  const auto frame = [&](int ms, bool focus) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400, 200);
    io.DeltaTime = (float)ms / 1000.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("page");
    if (focus) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##field", text, sizeof text);
    ImGui::End();
    ImGui::Render();
    return pace_draw_fingerprint(ImGui::GetDrawData());
  };
  frame(10, false);
  EXPECT_EQ(pace_text_caret_ms(), -1) << "no field active";
  frame(10, true);
  uint64_t look = frame(10, false);
  ASSERT_GT(pace_text_caret_ms(), 0) << "the focused field's caret blinks";
  for (int change = 0; change < 4; change++) {
    const int wait = pace_text_caret_ms();
    ASSERT_GT(wait, 2) << change;
    EXPECT_EQ(frame(wait - 2, false), look) << "before change " << change;
    const uint64_t now = frame(2, false);
    EXPECT_NE(now, look) << "change " << change;
    look = now;
  }
  ImGui::GetIO().ConfigInputTextCursorBlink = false;
  frame(10, false);
  EXPECT_EQ(pace_text_caret_ms(), -1) << "the blink off";
  ImGui::DestroyContext(ctx);
}
