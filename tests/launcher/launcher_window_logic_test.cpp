// The launcher window's deciding logic without a window: the window-size
// values, the theme by console tag, the window fit and scale, the colour
// key, the script parser and its frame stepping, the panel registry, and the
// kit's elision and picture fitting (on a toolkit context without GL).
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "launcher/halcyn_launcher.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_textures.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_panels.h"

// Calls the launcher's deciding functions directly, with no window or GL, and compares their
// answers with literal values. The script tests share a fixture with a fresh LauncherModel: they
// load a script text, step it one frame at a time, and read the effect from the model's fields or
// from captured stderr. The script's state lives outside the model, so the fixture resets it after
// each test. The kit tests need an open Dear ImGui frame instead, because measuring text and
// placing items work on the current font and window.
TEST(WindowDimension, AcceptsWholeNumbersInRangeWithTrailingBlanksOnly) {
  // Zero is the answer for refused text. 200 and 16384 pass while 150 and 16385 fail, and the long
  // row of nines must be refused rather than wrap round into an accepted number. Blanks after the
  // digits are dropped, but one before them refuses the text.
  const struct {
    const char* text;
    unsigned want;
  } cases[] = {{"1200 ", 1200}, {"1200\r\n", 1200}, {"200", 200},  {"16384\t", 16384}, {"1200px", 0},
               {"150", 0},      {"16385", 0},       {"", 0},       {" 1200", 0},        {"99999999999999999999", 0},
               {"-300", 0}};
  for (const auto& c : cases) EXPECT_EQ(launcher_window_dimension(c.text), c.want) << c.text;
  EXPECT_EQ(launcher_window_dimension(nullptr), 0u);
}

// GBAX still gets the GBA theme because its fourth character is not looked at, and SNES compares
// as SNE, so it does not reach the NES theme. GB matches with nothing after it, while N6 and NX
// stay on the default: a shared first letter is not enough.
TEST(LauncherTheme, TagRuleLooksAtThreeCharactersInAnyLetterCase) {
  const struct {
    const char* tag;
    int want;
  } cases[] = {{nullptr, kThemeDefault}, {"", kThemeDefault}, {"gBc", kThemeGbc}, {"GBC", kThemeGbc},
               {"n64", kThemeN64},       {"N6", kThemeDefault}, {"NX", kThemeDefault}, {"G", kThemeDefault},
               {"GB", kThemeGb},         {"GBAX", kThemeGba}, {"GEN", kThemeGe}, {"ps1", kThemePs},
               {"PX", kThemeDefault},    {"NDS", kThemeNds},  {"NDX", kThemeDefault}, {"nes", kThemeNes},
               {"SNES", kThemeDefault}};
  for (const auto& c : cases) EXPECT_EQ(launcher_theme_index_for_tag(c.tag), c.want) << (c.tag ? c.tag : "null");
  EXPECT_EQ(launcher_theme_for_tag(nullptr).scanlines, 1) << "the default theme draws scan lines";
}

// Every colour cell of the table, theme by theme, in field order.
TEST(LauncherTheme, ColourTableCellByCell) {
  // Rows stand in theme index order. The thirteen cells of a row follow the declaration order of
  // the colour fields in LauncherTheme, starting at bg, so moving or inserting a field there
  // shifts every later cell against this table.
  static const float kTable[kThemeCount][13][3] = {
      {{0.039f, 0.051f, 0.086f}, {0.071f, 0.09f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
       {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1},
       {0.431f, 0.247f, 0.812f}, {1, 1, 1}, {0.604f, 0.361f, 1}, {0.925f, 0.933f, 0.965f}, {0.529f, 0.565f, 0.659f}},
      {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.11f, 0.153f, 0.251f},
       {0.086f, 0.114f, 0.18f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.18f, 0.49f, 1},
       {0.102f, 0.353f, 0.839f}, {1, 1, 1}, {0.18f, 0.49f, 1}, {0.91f, 0.925f, 0.961f}, {0.494f, 0.541f, 0.639f}},
      {{0.047f, 0.043f, 0.09f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
       {0.118f, 0.11f, 0.2f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
       {0.325f, 0.29f, 0.741f}, {1, 1, 1}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
       {0.525f, 0.51f, 0.647f}},
      {{0.055f, 0.039f, 0.063f}, {0.09f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
       {0.129f, 0.09f, 0.145f}, {0.18f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
       {0.643f, 0.157f, 0.451f}, {1, 1, 1}, {0.604f, 0.361f, 1}, {0.937f, 0.918f, 0.945f}, {0.596f, 0.541f, 0.62f}},
      {{0.043f, 0.055f, 0.031f}, {0.071f, 0.09f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
       {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.18f, 0.22f, 0.125f}, {0.545f, 0.675f, 0.059f},
       {0.376f, 0.51f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1}, {0.914f, 0.929f, 0.878f},
       {0.545f, 0.573f, 0.475f}},
      {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
       {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.09f, 0.635f, 0.902f},
       {0.055f, 0.451f, 0.702f}, {1, 1, 1}, {0.09f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
       {0.498f, 0.545f, 0.643f}},
      {{0.075f, 0.078f, 0.086f}, {0.106f, 0.11f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
       {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
       {0.686f, 0.145f, 0.114f}, {1, 1, 1}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
       {0.541f, 0.557f, 0.596f}},
      {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
       {0.094f, 0.11f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
       {0.047f, 0.553f, 0.667f}, {0.02f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
       {0.557f, 0.596f, 0.639f}},
      {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.18f},
       {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.2f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
       {0.659f, 0.118f, 0.09f}, {1, 1, 1}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
       {0.541f, 0.557f, 0.588f}},
  };
  // One flag per theme, in the same index order as the colour rows: themes 0, 5 and 8 draw scan
  // lines.
  static const int kScan[kThemeCount] = {1, 0, 0, 0, 0, 1, 0, 0, 1};
  for (int t = 0; t < kThemeCount; t++) {
    const LauncherTheme th = launcher_theme_at(t);
    const LauncherColor* cells = &th.bg;
    for (int c = 0; c < 13; c++) {
      EXPECT_FLOAT_EQ(cells[c].r, kTable[t][c][0]) << "theme " << t << " colour " << c;
      EXPECT_FLOAT_EQ(cells[c].g, kTable[t][c][1]) << "theme " << t << " colour " << c;
      EXPECT_FLOAT_EQ(cells[c].b, kTable[t][c][2]) << "theme " << t << " colour " << c;
      EXPECT_FLOAT_EQ(cells[c].a, 1.0f);
    }
    // These values are expected to be the same in every theme, so they are checked inside the loop
    // against one literal each and have no column in the table.
    EXPECT_FLOAT_EQ(th.ok.g, 0.89f);
    EXPECT_FLOAT_EQ(th.warn.r, 0.961f);
    EXPECT_FLOAT_EQ(th.focus.b, 0.902f);
    EXPECT_FLOAT_EQ(th.scanline.a, 0.18f);
    EXPECT_FLOAT_EQ(th.scanline.r, 0.0f);
    EXPECT_EQ(th.scanlines, kScan[t]);
    EXPECT_FLOAT_EQ(th.font_px, 18);
    EXPECT_FLOAT_EQ(th.focus_w, 2.5f);
    EXPECT_FLOAT_EQ(th.space_l, 24);
    // A red part below one half stands for dark text on the accent colour. Just two themes may
    // have it, so a light label slipping into either, or a dark one into another theme, fails
    // here.
    const bool dark_label = th.on_accent.r < 0.5f;
    EXPECT_EQ(dark_label, t == kThemeGb || t == kThemeNds) << "theme " << t;
  }
}

TEST(PlatformFit, CutsOnlyTheSidesLongerThanTheRoomAndLeavesFittingRequests) {
  const struct {
    // The request, the room for it, and the expected size. In the first two rows the room is the
    // screen less 32 on each axis: 1280x800 leaves 1248x768, and 1366x768 leaves 1334x736.
    int w, h, room_w, room_h, want_w, want_h;
  } cases[] = {
      {1100, 880, 1248, 768, 1100, 768},   // a 1280x800 screen: only the height is cut
      {1100, 880, 1334, 736, 1100, 736},   // 1366x768
      {1100, 880, 1000, 700, 1000, 700},   // both sides
      {1100, 880, 2016, 1504, 1100, 880},  // fits
      {1100, 880, 1100, 880, 1100, 880},   // fits exactly
      {1100, 880, -14, 700, 1100, 880},    // a room side not positive keeps the request
  };
  for (const auto& c : cases) {
    // Both outputs start at 0, so the function has to write them even when the request already
    // fits or the room is unusable.
    int w = 0, h = 0;
    launcher_platform_fit(c.w, c.h, c.room_w, c.room_h, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.room_w << "x" << c.room_h;
    EXPECT_EQ(h, c.want_h) << c.room_w << "x" << c.room_h;
  }
  // The text can raise a scale of 1 to 1.5, but 5 is ignored and leaves 1, and a text of 1 leaves
  // 2 alone. A scale of 0 with no text becomes 1, so the result can still be used as a factor.
  EXPECT_FLOAT_EQ(launcher_platform_scale(1.0f, "1.5"), 1.5f);
  EXPECT_FLOAT_EQ(launcher_platform_scale(1.0f, "5"), 1.0f);
  EXPECT_FLOAT_EQ(launcher_platform_scale(2.0f, "1"), 2.0f);
  EXPECT_FLOAT_EQ(launcher_platform_scale(0.0f, nullptr), 1.0f);
  int bw = 0, bh = 0;
  EXPECT_EQ(launcher_platform_parse_bounds("1024x700", &bw, &bh), 1);
  // One number checks both sides and their order: 1024x700 gives 10240700, while swapped sides
  // would give 7001024.
  EXPECT_EQ(bw * 10000 + bh, 1024 * 10000 + 700);
  EXPECT_EQ(launcher_platform_parse_bounds("0x700", &bw, &bh), 0);
}

TEST(ColourKey, ClearsAlphaWithinTheToleranceOfTheCornerColour) {
  // magenta corner, near-magenta, far colour, exact magenta
  std::vector<uint8_t> px = {255, 0, 255, 255, 240, 10, 250, 200, 10, 200, 30, 255, 255, 0, 255, 77};
  // The key edits the pixels in place, so the second run needs a copy taken before the first.
  std::vector<uint8_t> exact = px;
  launcher_image_colorkey(px.data(), 4, 1, 24);
  EXPECT_EQ(px[3], 0);
  // The channels differ from the corner by 15, 10 and 5. Their sum, 30, would be past the
  // tolerance, so the distance is not a sum over the channels.
  EXPECT_EQ(px[7], 0) << "15 away is within 24";
  EXPECT_EQ(px[11], 255) << "other alphas unchanged";
  EXPECT_EQ(px[15], 0);
  launcher_image_colorkey(exact.data(), 4, 1, 0);
  EXPECT_EQ(exact[3], 0);
  EXPECT_EQ(exact[7], 200) << "tolerance 0 keys only the exact colour";
  // Alpha takes no part in the comparison: this pixel came in with 77 against the corner's 255 and
  // is still keyed at tolerance 0.
  EXPECT_EQ(exact[15], 0);
  // The second pixel is one step off in blue. Both alphas start at 9, so a cleared pixel and an
  // untouched one can be told apart.
  std::vector<uint8_t> neg = {1, 2, 3, 9, 1, 2, 4, 9};
  launcher_image_colorkey(neg.data(), 2, 1, -5);
  EXPECT_EQ(neg[3], 0);
  EXPECT_EQ(neg[7], 9) << "a negative tolerance counts as 0";
  // Filled with sevens so that a failed load must overwrite all three fields, not merely leave a
  // zeroed texture as it was.
  LauncherTexture t{7, 7, 7};
  launcher_texture_load_colorkey(&t, "no/such/picture.png", 24);
  EXPECT_EQ(t.id, 0u);
  EXPECT_EQ(t.width, 0);
  EXPECT_EQ(t.height, 0);
  launcher_texture_free(&t);  // id 0: nothing to delete
  // A load that returns null leaves the caller's width alone, here at -1, and accepts a null
  // height pointer.
  int w = -1;
  EXPECT_EQ(launcher_image_load_rgba("", &w, nullptr), nullptr);
  EXPECT_EQ(w, -1);
}

// Holds a model set up without config, host or third argument, and captures stderr because the
// script runner logs there. GoogleTest allows one stderr capture at a time and TearDown ends one,
// so a test that reads the text itself must start a new capture before it returns.
struct ScriptFixture : testing::Test {
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  void SetUp() override {
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    testing::internal::GetCapturedStderr();
    launcher_debug_reset_for_test();
  }
};

TEST_F(ScriptFixture, SplitsAtSemicolonsDropsEmptyPiecesAndLeadingBlanks) {
  launcher_debug_load("view:settings;;  shot:a.png");
  ASSERT_EQ(launcher_debug_command_count(), 2);
  EXPECT_STREQ(launcher_debug_command(0), "view:settings");
  EXPECT_STREQ(launcher_debug_command(1), "shot:a.png");
  EXPECT_EQ(launcher_debug_active(), 1);
  // Every step is taken: none past a count or a length is dropped.
  std::string many;
  // Each wait ends with its own semicolon, so the long text after them becomes piece 141, at index
  // 140.
  for (int i = 0; i < 140; i++) many += "wait:" + std::to_string(i) + ";";
  std::string long_text(5000, 'x');
  // A load replaces the script before it: the count is 141, not 143 with the two earlier commands.
  launcher_debug_load((many + long_text).c_str());
  ASSERT_EQ(launcher_debug_command_count(), 141);
  EXPECT_STREQ(launcher_debug_command(139), "wait:139");
  EXPECT_EQ(launcher_debug_command(140), long_text);
  // Pieces that are empty or blank are dropped, which leaves no command, and a script without
  // commands is not active.
  launcher_debug_load(";; ;");
  EXPECT_EQ(launcher_debug_active(), 0);
}

TEST_F(ScriptFixture, WaitSkipsFramesAndQuitEndsTheRun) {
  launcher_debug_load("wait:3;quit");
  // Five steps in all: this one takes the wait, three are skipped, and the fifth runs quit, which
  // sets exit_action to 2.
  launcher_debug_step(nullptr, m.get());  // the wait itself
  for (int frame = 1; frame <= 3; frame++) {
    launcher_debug_step(nullptr, m.get());
    EXPECT_EQ(m->exit_action, 0) << "frame " << frame;
  }
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->exit_action, 2) << "the fourth frame after the wait quits";
}

TEST_F(ScriptFixture, ModelCommandsWaitForAModelAndViewsSwitch) {
  launcher_debug_load("view:settings;player:12;view:nowhere;size:0x300;bogus");
  // A pending step has no model to work on. It leaves the view command in place, so the next full
  // step still finds it first.
  EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
  EXPECT_EQ(m->view, 0) << "a view command waits for a step with the model";
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->view, 1);
  launcher_debug_step(nullptr, m.get());
  // 12 is out of range and is held at 7 rather than refused.
  EXPECT_EQ(m->config_player, 7);
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->view, 1) << "an unknown view name does nothing";
  // The size command needs no model, so the pending step can take it, and bogus is left for the
  // full step below.
  EXPECT_EQ(launcher_debug_step_pending(nullptr), 0) << "size with width 0 is ignored";
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(launcher_debug_step_pending(nullptr), 1) << "the script has ended";
  // The logged count covers all five pieces, including those that turn out to be unknown or
  // without effect.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] script: 5 commands\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] unknown command: bogus\n"), std::string::npos) << err;
  // Reading the text ended the fixture's capture, and TearDown needs one to end.
  testing::internal::CaptureStderr();
}

// "await:import" ends once an import asked for has ended, however quickly:
// one that began and failed between two frames, or before the await ran,
// was never seen running and must not hold the script for ever. Its end
// says where the import stands. A step await ends mid-import, and the
// import await after it still waits for that import's end.
TEST_F(ScriptFixture, AwaitImportEndsOnAnImportThatNeverShowedRunning) {
  // The test plays the importer's part by writing this status and the attempt count between steps.
  HalcynLauncherCCustomContentStatus& s = m->content_status;
  // Steps the script up to the given number of frames and answers false as soon as quit has run,
  // so true means the await is still holding.
  auto frames_held = [&](int frames) {
    for (int i = 0; i < frames; i++) {
      launcher_debug_step(nullptr, m.get());
      if (m->exit_action) return false;
    }
    return true;
  };
  launcher_debug_load("await:import;quit");
  EXPECT_TRUE(frames_held(5)) << "no import asked for yet";
  // The raised count is what tells the await that an import took place, since the state goes
  // straight to failed and is at no step seen as importing.
  m->content_attempts++;  // asked for and failed between two frames
  s.state = kContentFailed;
  snprintf(s.message, sizeof s.message, "This file could not be imported.");
  snprintf(s.detail, sizeof s.detail, "x.svm has no TrackFile line.");
  // Throws away what was logged so far and captures afresh, so the search below sees just the
  // output of the step that ends the await.
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  launcher_debug_step(nullptr, m.get());
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[dbg] await ends: state=3 This file could not be imported. | x.svm has no TrackFile line.\n"),
            std::string::npos);
  testing::internal::CaptureStderr();
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->exit_action, 2) << "the script went on to quit";

  // The load is not given the model, so the last quit has to be cleared by hand. A leftover 2
  // would make the next check pass without the script running.
  m->exit_action = 0;
  // The count rises before the script is even loaded. An await that looked for a rise after its
  // own first step would hold for ever here.
  m->content_attempts++;  // this one ended before the await ran
  launcher_debug_load("await:import;quit");
  launcher_debug_step(nullptr, m.get());
  launcher_debug_step(nullptr, m.get());
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->exit_action, 2);

  m->exit_action = 0;
  // The step await matches its word against the status detail, here the start of "Converting with
  // the conversion tool...".
  launcher_debug_load("await:step:Converting;await:import;quit");
  m->content_attempts++;
  s.state = kContentImporting;
  snprintf(s.detail, sizeof s.detail, "Converting with the conversion tool...");
  launcher_debug_step(nullptr, m.get());  // the step await
  launcher_debug_step(nullptr, m.get());  // ends on the step line
  // The count has already risen, but the state is still importing, so the import await must go on
  // holding.
  EXPECT_TRUE(frames_held(5)) << "the same import still runs";
  // Idle ends the await just as failed did: what matters is that the import no longer runs. The
  // first step below ends the await and the second runs quit.
  s.state = kContentIdle;
  launcher_debug_step(nullptr, m.get());
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->exit_action, 2);
}

TEST_F(ScriptFixture, NetplayViewSwitchesEvenWithoutNetplay) {
  // Set beforehand so that the 0 checked below can only come from the switch of view.
  m->lobby_browser_live = 1;
  launcher_debug_load("view:netplay");
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->view, 3);
  EXPECT_EQ(m->lobby_browser_live, 0);
}

// The registry's order is part of what is checked, so a panel added there needs its row here at
// the same place. Lookup must return the registry's own entry, not a copy.
TEST(PanelRegistry, TwelveRowsAndComposition) {
  const struct {
    const char* id;
    int page, column;
  } rows[] = {{"game", 0, 0},  {"controller", 0, 1}, {"identity", 0, 1}, {"save", 0, 2},
              {"tpak", 0, 1},  {"video", 1, 0},      {"audio", 1, 1},    {"input", 1, 1},
              {"system", 1, 1}, {"solar", 1, 1},     {"hotkeys", 1, 2},  {"controller_config", 2, 2}};
  const LauncherPanel* all = launcher_panels_all();
  for (int i = 0; i < kLauncherPanelCount; i++) {
    EXPECT_STREQ(all[i].id, rows[i].id);
    EXPECT_EQ(all[i].page, rows[i].page) << rows[i].id;
    EXPECT_EQ(all[i].column, rows[i].column) << rows[i].id;
    EXPECT_EQ(launcher_panel_find(rows[i].id), &all[i]);
  }
  // One entry past the counted panels has a null id, which marks the end for code that walks the
  // table without the count.
  EXPECT_EQ(all[kLauncherPanelCount].id, nullptr);
  EXPECT_EQ(launcher_panel_find("Game"), nullptr) << "letter case counts";
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
  EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);

  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  // The page's list ends with a null pointer. Finding a panel takes three things: it is listed, it
  // is in the registry, and it is available for this model.
  const char* const page[] = {"game", "save", "mystery", "GAME", nullptr};
  EXPECT_EQ(find_composed(page, "game", m.get()), launcher_panel_find("game"));
  // Without a save path the save panel is unavailable, so being listed does not help it.
  m->has_sram_path = 0;
  EXPECT_EQ(find_composed(page, "save", m.get()), nullptr) << "listed but unavailable";
  EXPECT_EQ(find_composed(page, "mystery", m.get()), nullptr) << "listed but not in the registry";
  EXPECT_EQ(find_composed(page, "controller", m.get()), nullptr) << "in the registry but not listed";
  EXPECT_EQ(find_composed(nullptr, "game", m.get()), nullptr);
  EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
}

// The kit's measuring helpers on a toolkit context with a built atlas (no GL).
struct KitFixture : testing::Test {
  ImGuiContext* ctx = nullptr;
  void SetUp() override {
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps Dear ImGui from reading or writing its layout file, which would carry state from one
    // run to the next.
    io.IniFilename = nullptr;
    const LauncherTheme th = launcher_theme_at(kThemeDefault);
    // The font path does not exist, which sends the kit to the built-in font, so text widths do
    // not depend on the machine's fonts.
    apply_scale(&th, 1.0f, "/no/such/font.ttf", nullptr, nullptr, nullptr);
    io.DisplaySize = ImVec2(800, 600);
    unsigned char* pixels;
    int w, h;
    // Asking for the pixels builds the font atlas. Dear ImGui needs that and a display size before
    // NewFrame, and no texture has to be uploaded for measuring.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
    ImGui::Begin("kit");
  }
  // Closes in the reverse order of SetUp: the window, then the frame, then the context that owns
  // both.
  void TearDown() override {
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext(ctx);
  }
};

TEST_F(KitFixture, MissingFontGivesTheBuiltInFontAtEighteenPixels) {
  ImFont* f = ImGui::GetIO().Fonts->Fonts[0];
  // The theme's font size of 18 at scale 1.
  EXPECT_FLOAT_EQ(f->FontSize, 18.0f);
  EXPECT_NE(std::string(f->ConfigData->Name).find("ProggyClean"), std::string::npos);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, 24.0f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameRounding, 6.0f);
}

TEST_F(KitFixture, ElideLeftKeepsTheEndBehindAnEllipsis) {
  char out[400];
  const char* path = "/home/player/games/snes/roms/a-very-long-folder-name/Sorvex.sfc";
  elide_left(path, 10000, out, sizeof out);
  EXPECT_STREQ(out, path);
  elide_left(path, 120, out, sizeof out);
  // Searching backwards from position 0 can match at the very start and nowhere else, so this asks
  // whether the text begins with the UTF-8 ellipsis.
  EXPECT_EQ(std::string(out).rfind("\xE2\x80\xA6", 0), 0u) << out;
  EXPECT_EQ(std::string(out).substr(std::string(out).size() - 10), "Sorvex.sfc");
  // The limit covers the ellipsis too, not just the kept end of the path.
  EXPECT_LE(ImGui::CalcTextSize(out).x, 120.0f);
  elide_left(path, 1, out, sizeof out);
  EXPECT_STREQ(out, "\xE2\x80\xA6") << "narrower than the ellipsis alone";
}

TEST_F(KitFixture, ImageFitKeepsTheAspect) {
  const LauncherTexture t{1, 64, 32};
  // The smaller ratio wins: 130/64 is about 2 and 32/32 is 1, so the picture keeps 64x32.
  const ImVec2 a = image_fit_size(&t, 130, 32);
  EXPECT_FLOAT_EQ(a.x, 64);
  EXPECT_FLOAT_EQ(a.y, 32);
  // Here the width decides: 44/64 is 0.6875, and 32 times that is 22.
  const ImVec2 b = image_fit_size(&t, 44, 33);
  EXPECT_FLOAT_EQ(b.x, 44);
  EXPECT_FLOAT_EQ(b.y, 22);
  // Id 0 means no picture, even with a width and height filled in.
  const LauncherTexture none{0, 64, 32};
  image_fit(&none, 50, 40);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 50) << "no picture leaves an empty item of the maximum size";
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 40);
}
