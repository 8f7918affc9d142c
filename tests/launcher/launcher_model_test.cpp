// The system profiles, the launcher's name tables and the settings
// operations of the model, one table of cases per operation.
#include "launcher/launcher_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The model is large; each test holds one on the heap, zeroed as init does.
std::unique_ptr<LauncherModel> new_model() {
  auto m = std::make_unique<LauncherModel>();
  // Clearing raw bytes is allowed only while LauncherModel stays a plain struct; a member such as
  // std::string would be ruined by it.
  memset(m.get(), 0, sizeof(LauncherModel));
  // These tests do not run launcher_model_init, so the profile is set by hand. The offers_
  // switches stay 0 until a test sets them, and the operations they gate do nothing until then.
  m->profile = launcher_profile_for_system("SUPER NINTENDO");
  return m;
}

// The list has no count: a null pointer marks its end, and a null list gives an empty string.
std::string joined(const char* const* list) {
  std::string s;
  for (; list && *list; list++) {
    if (!s.empty()) s += ", ";
    s += *list;
  }
  return s;
}

// Unlike the panel lists, the patterns come with a count, and a count of 0 gives an empty string.
std::string patterns(const LauncherSystemProfile* p) {
  std::string s;
  for (int i = 0; i < p->file_pattern_count; i++) {
    if (i) s += ' ';
    s += p->file_patterns[i];
  }
  return s;
}

}  // namespace

TEST(LauncherProfiles, ElevenConsolesWithTheirColumns) {
  // The rows stand in the order of launcher_profile_at, because the loop compares them by index.
  // Moving a profile means moving its row too.
  struct Row {
    const char* id;
    const char* display;
    const char* media;
    int buttons, players, key_slots;
    const char* settings_panels;
    const char* files;
    uint32_t hotkeys;
  } rows[] = {
      {"snes", "SUPER NINTENDO", "ROM", 12, 4, 1, "video, audio, hotkeys", "*.sfc *.smc *.fig *.swc", 0xC7FF},
      {"psx", "PLAYSTATION", "Disc", 24, 8, 2, "video, audio, input, system, hotkeys",
       "*.cue *.bin *.car *.sbi *.chd", 0x2C391},
      {"n64", "NINTENDO 64", "ROM", 18, 4, 1, "video, audio", "*.z64 *.n64 *.v64", 0},
      {"nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", 8, 4, 1, "video, audio, system", "*.nes", 0},
      {"genesis", "SEGA GENESIS", "ROM", 12, 4, 1, "video, audio", "*.bin *.md *.gen *.smd", 0},
      {"gba", "GAME BOY ADVANCE", "ROM", 10, 1, 1, "video, audio, system, solar, hotkeys", "*.gba *.agb *.bin",
       0x3F5},
      {"gbc", "GAME BOY COLOR", "ROM", 8, 1, 2, "video, audio", "*.gb *.gbc *.sgb", 0},
      {"gb", "GAME BOY", "ROM", 8, 1, 2, "video, audio", "*.gb *.gbc *.sgb", 0},
      {"nds", "NINTENDO DS", "ROM", 12, 1, 1, "video, audio, input", "*.nds *.srl", 0},
      {"smsgg", "MASTER SYSTEM", "ROM", 12, 2, 1, "video, audio, hotkeys", "", 0x7FF},
      {"vb", "VIRTUAL BOY", "ROM", 12, 2, 1, "video, audio, hotkeys", "", 0x7FF},
  };
  // Asserted, not just expected: the loop below reads eleven entries of both tables.
  ASSERT_EQ(launcher_profile_count(), 11);
  for (int i = 0; i < 11; i++) {
    const Row& r = rows[i];
    const LauncherSystemProfile* p = launcher_profile_at(i);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->id, r.id);
    EXPECT_STREQ(p->display_name, r.display);
    EXPECT_STREQ(p->media_label, r.media) << r.id;
    EXPECT_EQ(p->button_count, r.buttons) << r.id;
    EXPECT_EQ(p->players, r.players) << r.id;
    EXPECT_EQ(p->key_slots, r.key_slots) << r.id;
    EXPECT_EQ(joined(p->settings_panels), r.settings_panels) << r.id;
    EXPECT_EQ(patterns(p), r.files) << r.id;
    EXPECT_EQ(p->hotkey_mask, r.hotkeys) << r.id;
    EXPECT_EQ(joined(p->controller_panels), "controller_config") << r.id;
    EXPECT_LE(p->bind_columns * p->bind_rows, 24) << r.id;
    // Compares addresses: the lookup by name must return the same table entry, not an equal copy.
    EXPECT_EQ(p, launcher_profile_for_system(r.display));
  }
  const LauncherSystemProfile* snes = launcher_profile_at(0);
  EXPECT_STREQ(snes->picker_text, "SNES ROM (.sfc .smc .fig .swc)");
  EXPECT_EQ(snes->save_kind, 1);
  EXPECT_STREQ(snes->buttons[11].name, "Select");
  EXPECT_EQ(snes->bind_columns, 3);
  EXPECT_EQ(snes->bind_rows, 4);
  for (int i = 0; i < 12; i++) EXPECT_EQ(snes->bind_order[i], i);
  EXPECT_TRUE(snes->gamepad_bindings);
  EXPECT_EQ(snes->verdict_layout, 0);
  // The display name is "PLAYSTATION", so this lookup also shows that letter case is ignored.
  const LauncherSystemProfile* psx = launcher_profile_for_system("playstation");
  EXPECT_TRUE(psx->disc_based);
  EXPECT_EQ(psx->verdict_layout, 1);
  EXPECT_EQ(joined(psx->dashboard_panels), "game, controller, save");
  const LauncherSystemProfile* n64 = launcher_profile_for_system("NINTENDO 64");
  // Folds two numbers into one check: 3 columns and 6 rows give 3 * 10 + 6 = 36, a grid of 18
  // cells for the 18 buttons.
  EXPECT_EQ(n64->bind_columns * 10 + n64->bind_rows, 36);
  EXPECT_STREQ(launcher_profile_for_system("SEGA GENESIS")->pad_modes[1].label, "6-Button");
  // A longer name that merely begins with a known one must not match.
  EXPECT_EQ(launcher_profile_for_system("SUPER NINTENDO X"), nullptr);
  EXPECT_EQ(launcher_profile_at(11), nullptr);
}

TEST(LauncherNames, TablesAndOutOfRangeIds) {
  // Most tables are tried at their last id and the one after it, such as 17 and 18 for the
  // hotkeys. Past the end, and at -1, the name is "?" and not a null pointer.
  struct Case {
    const char* (*fn)(int);
    int id;
    const char* name;
  } cases[] = {
      {launcher_view_name, 0, "Dashboard"},          {launcher_view_name, 10, "Custom Content"},
      {launcher_view_name, 11, "?"},                 {launcher_view_name, -1, "?"},
      {launcher_hotkey_name, 17, "Fast-forward toggle"}, {launcher_hotkey_name, 18, "?"},
      {launcher_button_name, 11, "Select"},          {launcher_button_name, 12, "?"},
      {launcher_p1_default_key, 11, "RShift"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.fn(c.id), c.name) << c.id;
}

TEST(LauncherModelAccessors, DiscSlotsAndNullModels) {
  HalcynLauncherCHost host{};
  // Each slot holds a number, a label and a path. A null or empty label is replaced by "Disc" and
  // the number; when that is 0, the position counted from 1 is used, so slot 1 becomes "Disc 2"
  // and slot 2 with number 7 becomes "Disc 7".
  host.discs[0] = {0, "Boot disc", "/games/a/disc1.cue"};
  host.discs[1] = {0, nullptr, "/games/a/disc2.cue"};
  host.discs[2] = {7, "", "C:\\games\\disc3.cue"};
  auto m = new_model();
  m->host = &host;
  m->disc_count = 3;
  // Past the three discs on purpose: reading the selection gives the last valid index, 2.
  m->disc_selected = 9;
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 0), "Boot disc");
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Disc 2");
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 2), "Disc 7");
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 3), "");
  EXPECT_EQ(launcher_model_disc_selected(m.get()), 2);
  // The file name is taken after the last backslash, whatever system the test runs on.
  EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 2), "disc3.cue");
  // A path in the model wins over the host's for its own slot, while slot 0, which has none, still
  // shows the host's path.
  snprintf(m->disc_paths[1], sizeof m->disc_paths[1], "/mine/d2.cue");
  EXPECT_STREQ(launcher_model_disc_path(m.get(), 1), "/mine/d2.cue");
  EXPECT_STREQ(launcher_model_disc_path(m.get(), 0), "/games/a/disc1.cue");
  EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 0);

  // A null model gets plain answers: 0 for counts, -1 for indexes so that they cannot be taken for
  // the first entry, and texts that are never null.
  EXPECT_EQ(launcher_model_disc_count(nullptr), 0);
  EXPECT_EQ(launcher_model_disc_selected(nullptr), -1);
  EXPECT_STREQ(launcher_model_disc_label(nullptr, 0), "");
  EXPECT_STREQ(launcher_model_rom_path(nullptr), "");
  EXPECT_STREQ(launcher_model_effective_rom_path(nullptr), "");
  EXPECT_EQ(launcher_model_rom_verified(nullptr), 0);
  EXPECT_EQ(launcher_model_can_launch(nullptr), 0);
  EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
  EXPECT_STREQ(launcher_model_display_layout_label(nullptr), "Default");
  EXPECT_STREQ(launcher_model_language_label(nullptr), "");
  EXPECT_EQ(launcher_model_scanline_strength_pct(nullptr), 50);
  EXPECT_EQ(launcher_model_can_restore_defaults(nullptr), 0);
  EXPECT_EQ(launcher_model_internal_resolution_count(nullptr), 0);
  EXPECT_EQ(launcher_model_internal_resolution_index(nullptr), -1);
}

// One cycle step: the field before and after, with the label after.
struct Step {
  int before, after;
};

// N comes from the array, so no length is passed along. The operation must return void; those that
// return their new value, such as the deadzone and full screen ones, are looped over by hand in
// their tests.
template <size_t N>
void expect_cycle(LauncherModel* m, int32_t* field, void (*op)(LauncherModel*), const Step (&steps)[N],
                  const char* name) {
  // Every step writes its own starting value, so the steps do not depend on each other's results.
  for (const Step& s : steps) {
    *field = s.before;
    op(m);
    EXPECT_EQ(*field, s.after) << name << " from " << s.before;
  }
}

TEST(LauncherSettingsOps, CyclesStepAndRepair) {
  auto m = new_model();
  // The rewind and vsync cycles do nothing without these two switches.
  m->offers_rewind = m->offers_vsync = 1;
  HalcynLauncherCSettings& s = m->settings;
  // The last step starts from a rate that is not in the cycle: 22050 goes to 32000, the first
  // entry.
  const Step freq[] = {{32000, 44100}, {44100, 48000}, {48000, 32040}, {32040, 32000}, {22050, 32000}};
  expect_cycle(m.get(), &s.audio_freq, launcher_model_cycle_freq, freq, "freq");
  // An unlisted width counts as the first size and then advances, so 800 acts as 960 and gives
  // 1280. The frequency cycle differs: there an unlisted value lands on the first entry itself.
  const Step size[] = {{960, 1280}, {1920, 960}, {800, 1280}};
  expect_cycle(m.get(), &s.window_width, launcher_model_cycle_window_size, size, "window size");
  const Step interval[] = {{1, 4}, {15, 30}, {30, 1}, {7, 30}};
  expect_cycle(m.get(), &s.rewind_interval, launcher_model_cycle_rewind_interval, interval, "rewind interval");
  const Step depth[] = {{50, 100}, {200, 50}, {75, 100}};
  expect_cycle(m.get(), &s.rewind_depth, launcher_model_cycle_rewind_depth, depth, "rewind depth");
  // Unlisted scales on either side, 0 and 9, both land on 1.
  const Step scale[] = {{1, 2}, {5, 6}, {6, 1}, {0, 1}, {9, 1}};
  expect_cycle(m.get(), &s.window_scale, launcher_model_cycle_scale, scale, "scale");
  const Step aa[] = {{0, 2}, {8, 0}, {3, 0}};
  expect_cycle(m.get(), &s.aa_samples, launcher_model_cycle_aa, aa, "aa");
  // Values below the range count as 1 and move to 2, while 9 wraps to 1 as the top value does.
  const Step ss[] = {{1, 2}, {4, 1}, {0, 2}, {-2, 2}, {9, 1}};
  expect_cycle(m.get(), &s.supersampling, launcher_model_cycle_supersampling, ss, "supersampling");
  const Step vsync[] = {{1, 2}, {2, 3}, {3, 1}, {0, 2}};
  expect_cycle(m.get(), &s.vsync, launcher_model_cycle_vsync, vsync, "vsync");
  const Step fps[] = {{0, 90}, {240, 0}, {100, 90}};
  expect_cycle(m.get(), &s.interp_fps, launcher_model_cycle_interp_fps, fps, "interp fps");
  // Here the two sides differ: 9 wraps to 0, but -1 counts as 0 and moves on to 1.
  const Step kind[] = {{0, 1}, {3, 0}, {9, 0}, {-1, 1}};
  expect_cycle(m.get(), &s.screen_kind, launcher_model_cycle_screen_kind, kind, "screen kind");

  // The label makes the same replacement as the cycle: it shows 15 for 7, the value the next step
  // would start from.
  s.rewind_interval = 7;
  EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "15");
  s.rewind_depth = 75;
  EXPECT_STREQ(launcher_model_rewind_depth_label(m.get()), "50");
  s.window_width = 1600;
  // Aspect 2 is 21:9: 1600 * 9 / 21 is 685.7, and the fraction is dropped. Further down, width 0
  // is shown as 960, and at 4:3 that gives 960 * 3 / 4 = 720.
  s.aspect = 2;
  EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1600 \xC3\x97 685");
  s.window_width = 0;
  s.aspect = 0;
  EXPECT_STREQ(launcher_model_window_size_label(m.get()), "960 \xC3\x97 720");
  s.audio_freq = 32040;
  EXPECT_STREQ(launcher_model_freq_label(m.get()), "32040 Hz");
}

TEST(LauncherSettingsOps, DeadzoneIsSharedByPlayersOneAndTwo) {
  auto m = new_model();
  // The value is held to 0 to 50, taken down to a multiple of 5 and raised by 5, with 50 going
  // back to 0. So 48 counts as 45 and gives 50, 23 counts as 20 and gives 25, -3 gives 5 and 90
  // gives 0.
  const Step steps[] = {{48, 50}, {50, 0}, {-3, 5}, {0, 5}, {23, 25}, {90, 0}};
  for (const Step& st : steps) {
    m->settings.deadzone[0] = st.before;
    // A value none of the steps yields, so the check shows that player two gets player one's
    // result and not a step from its own value.
    m->settings.deadzone[1] = 77;
    EXPECT_EQ(launcher_model_cycle_deadzone_pct(m.get()), st.after) << st.before;
    EXPECT_EQ(m->settings.deadzone[0], st.after);
    EXPECT_EQ(m->settings.deadzone[1], st.after);
  }
  m->settings.deadzone[0] = 80;
  EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
}

TEST(LauncherSettingsOps, AspectAndViewModeFollowTheOffer) {
  auto m = new_model();
  // Bit n offers aspect n. With just bit 2 set, the cycle goes between 2 and 0, since 0 needs no
  // bit.
  m->aspect_mask = 1 << 2;  // only 21:9 besides 4:3
  const Step aspect[] = {{0, 2}, {2, 0}};
  expect_cycle(m.get(), &m->settings.aspect, launcher_model_cycle_aspect, aspect, "21:9 only");
  m->aspect_mask = 0;
  m->settings.aspect = 1;
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect, 1) << "neither list nor mask";

  // An aspect value is an index into this list. The model keeps the pointer, so the array has to
  // outlive its use.
  const char* const labels[] = {"4:3", "16:9", "21:9", "32:9", "Fit to window"};
  m->aspect_labels = labels;
  m->aspect_label_count = 5;
  const Step listed[] = {{0, 1}, {4, 0}, {9, 0}, {-2, 1}};
  expect_cycle(m.get(), &m->settings.aspect, launcher_model_cycle_aspect, listed, "host list");
  // The label holds 7 to the last entry, 4, while the cycle above sends the out-of-range 9 back to
  // 0.
  m->settings.aspect = 7;
  EXPECT_STREQ(launcher_model_aspect_label(m.get()), "Fit to window");

  // The view-mode row walks the list, then Adaptive when offered, then back.
  m->offers_adaptive_view = 1;
  m->settings.aspect = 3;
  launcher_model_cycle_view_mode(m.get());
  EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "Fit to window");
  launcher_model_cycle_view_mode(m.get());
  EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "Adaptive");
  // Full screen and Adaptive together lock the aspect row. The view-mode row must still move, or
  // there would be no way out of Adaptive.
  m->settings.fullscreen = 1;
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect, 4) << "locked while adaptive and full screen";
  launcher_model_cycle_view_mode(m.get());
  EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "4:3");

  // Neither list nor mask: Native -> 16:9 fixed -> Adaptive -> Native.
  auto n = new_model();
  n->offers_widescreen = n->offers_adaptive_view = 1;
  const char* seen[3];
  // The loop variable is a reference, so each label lands in seen. The pointers are compared after
  // the loop, which works because a label is not overwritten by the next one.
  for (const char*& label : seen) {
    launcher_model_cycle_view_mode(n.get());
    label = launcher_model_view_mode_label(n.get());
  }
  EXPECT_STREQ(seen[0], "16:9 fixed");
  EXPECT_STREQ(seen[1], "Adaptive");
  EXPECT_STREQ(seen[2], "Native");
}

TEST(LauncherSettingsOps, ShaderFullscreenAndRenderer) {
  auto m = new_model();
  m->offers_shaders = 1;
  const char* const ids[] = {"sw", "gl"};
  m->renderer_ids = ids;
  m->renderer_count = 2;
  m->settings.output_method = 0;
  // Choosing a shader also moves the output to method 2 and the renderer to "gl", found by its id
  // at index 1. It does so although offers_renderer is still 0.
  launcher_model_set_shader_path(m.get(), "shaders/crt.glslp");
  EXPECT_STREQ(m->settings.shader_path, "shaders/crt.glslp");
  EXPECT_EQ(m->settings.output_method, 2);
  EXPECT_EQ(m->settings.renderer_index, 1);
  EXPECT_STREQ(m->settings.renderer_name, "gl");
  // Both values are set back first, so the call with the empty path would show any change to them.
  m->settings.output_method = 0;
  m->settings.renderer_index = 0;
  launcher_model_set_shader_path(m.get(), "");
  EXPECT_STREQ(m->settings.shader_path, "");
  EXPECT_EQ(m->settings.output_method, 0) << "an empty path leaves the output";
  EXPECT_EQ(m->settings.renderer_index, 0) << "and the renderer";

  // The toggle has two results: a mode that is on, 1 or 2, goes to 0, and 0 goes to 1.
  const Step toggle[] = {{2, 0}, {0, 1}, {1, 0}};
  for (const Step& st : toggle) {
    m->settings.fullscreen = st.before;
    EXPECT_EQ(launcher_model_toggle_fullscreen(m.get()), st.after);
  }
  // A negative mode counts as 0, so the cycle moves on to 1.
  m->settings.fullscreen = -4;
  EXPECT_EQ(launcher_model_cycle_fullscreen(m.get()), 1);
  EXPECT_STREQ(launcher_model_fullscreen_label(m.get()), "Borderless");

  m->offers_renderer = 1;
  // With two renderers, index 9 is held to 1, the last. An unknown id below is ignored instead.
  launcher_model_set_renderer(m.get(), 9);
  EXPECT_EQ(m->settings.renderer_index, 1);
  launcher_model_set_renderer_id(m.get(), "sw");
  EXPECT_STREQ(m->settings.renderer_name, "sw");
  launcher_model_set_renderer_id(m.get(), "vk");
  EXPECT_STREQ(m->settings.renderer_name, "sw") << "no match changes nothing";
  EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 1), "gl") << "the id stands in for a missing label";
  // This model lists no renderers, so the two built-in names and a count of 2 take over.
  auto plain = new_model();
  EXPECT_STREQ(launcher_model_renderer_label_at(plain.get(), 0), "Software");
  EXPECT_STREQ(launcher_model_renderer_label_at(plain.get(), 1), "OpenGL");
  EXPECT_EQ(launcher_model_renderer_count(plain.get()), 2);
}

TEST(LauncherSettingsOps, QualityTrackMarksCustom) {
  auto m = new_model();
  // Bit n allows preset n, so 0xF allows 0 to 3.
  m->quality_preset_mask = 0xF;
  // The lambda captures nothing, so it converts to the plain function pointer stored in the model.
  // Preset 3 stands out by its 4 samples, which the later edit to 8 departs from.
  m->quality_apply = [](int preset, HalcynLauncherCSettings* s) { s->aa_samples = preset == 3 ? 4 : 0; };
  launcher_model_quality_select(m.get(), 3);
  EXPECT_EQ(m->settings.quality_preset, 3);
  EXPECT_EQ(m->settings.aa_samples, 4);
  launcher_model_quality_track(m.get());
  EXPECT_EQ(m->settings.quality_preset, 3) << "unchanged settings stay on the preset";
  m->settings.aa_samples = 8;
  launcher_model_quality_track(m.get());
  // 5 is the value for Custom; quality_base keeps 3, the preset the edited settings started from.
  EXPECT_EQ(m->settings.quality_preset, 5);
  EXPECT_EQ(m->settings.quality_base, 3);
  EXPECT_STREQ(launcher_model_quality_label(m->settings.quality_preset), "Custom");
  // Just preset 0 is left, so selecting 2 must leave the value 5 in place.
  m->quality_preset_mask = 0x1;
  launcher_model_quality_select(m.get(), 2);
  EXPECT_EQ(m->settings.quality_preset, 5) << "a preset outside the mask is not applied";
}

TEST(LauncherSettingsOps, GatedOperationsChangeNothingWithTheirSwitchOff) {
  auto m = new_model();
  HalcynLauncherCSettings& s = m->settings;
  // These are values the cycles accept and would move on: depth 50 to 100, interval 15 to 30,
  // vsync 1 to 2. If they stay put, the switch was respected; an odd value could have been changed
  // by a repair.
  s.rewind_enabled = 1;
  s.rewind_depth = 50;
  s.rewind_interval = 15;
  s.vsync = 1;
  s.run_ahead = 0;
  snprintf(s.shader_path, sizeof s.shader_path, "keep.glsl");
  // The copy is taken after the starting values are written and before the first operation, or the
  // comparison would prove nothing.
  const HalcynLauncherCSettings before = s;
  launcher_model_toggle_rewind_enabled(m.get());
  launcher_model_cycle_rewind_depth(m.get());
  launcher_model_cycle_rewind_interval(m.get());
  launcher_model_cycle_vsync(m.get());
  launcher_model_set_vsync(m.get(), 3);
  launcher_model_toggle_vsync(m.get());
  launcher_model_set_shader_path(m.get(), "other.glsl");
  launcher_model_clear_shader_path(m.get());
  launcher_model_toggle_frame_blend(m.get());
  launcher_model_set_run_ahead(m.get(), 3);
  launcher_model_toggle_affine_filter(m.get());
  launcher_model_cycle_scaling_filter(m.get());
  launcher_model_cycle_fmv_filter(m.get());
  launcher_model_toggle_scanlines(m.get());
  launcher_model_set_scanline_strength_pct(m.get(), 70);
  launcher_model_toggle_widescreen(m.get());
  launcher_model_toggle_adaptive_view(m.get());
  launcher_model_set_renderer(m.get(), 1);
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), 2), 0);
  // The switch for these two is defaults_available. While it is 0 the question does not open, and
  // restoring does not copy the zeroed defaults over the settings.
  launcher_model_request_restore_defaults(m.get());
  launcher_model_restore_defaults(m.get());
  // Compares the record byte by byte, so a change to a field that is not named above is caught
  // too.
  EXPECT_EQ(memcmp(&before, &s, sizeof s), 0);
  EXPECT_EQ(m->restore_confirm_open, 0);
}

TEST(LauncherSettingsOps, RestoreDefaultsRepairsSteppedValues) {
  auto m = new_model();
  m->defaults_available = 1;
  // 77 is not a step of the depth cycle and comes out as 50. The interval 30 is a valid step and
  // stays, run_ahead 9 is held to 4, and the volume is copied as it is.
  m->default_settings.rewind_depth = 77;
  m->default_settings.rewind_interval = 30;
  m->default_settings.run_ahead = 9;
  m->default_settings.volume = 42;
  m->settings.volume = 90;
  // Asking only opens the question and changes no setting; the restore call copies the defaults
  // and closes it.
  launcher_model_request_restore_defaults(m.get());
  EXPECT_EQ(m->restore_confirm_open, 1);
  launcher_model_restore_defaults(m.get());
  EXPECT_EQ(m->settings.volume, 42);
  EXPECT_EQ(m->settings.rewind_depth, 50);
  EXPECT_EQ(m->settings.rewind_interval, 30);
  EXPECT_EQ(m->settings.run_ahead, 4);
  EXPECT_EQ(m->restore_confirm_open, 0);
}
