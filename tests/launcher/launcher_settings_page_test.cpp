// The settings page, the controller pages and the small panels drawn on a
// toolkit context with a built atlas and no GL: column placement, combo
// values handed back every frame, the shader scan over temporary trees and
// the stored preset path, the MSU-1 "Custom..." choice, junk hotkey texts,
// and every page of other consoles drawn once without a crash.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_pickers.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_controls.h"
#include "launcher/ui/launcher_imgui.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_settings_page.h"
#include "launcher/ui/launcher_settings_rules.h"
#include "tests/launcher/binds/bind_test_util.h"
#include "tests/launcher/launcher_imgui_context.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  FILE* f = fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr) << p;
  fclose(f);
}

}  // namespace

// Draws whole pages through draw_ui with the model, the theme and an ImGui context made anew for
// each test. Tests set model fields, draw some frames, then look at the model or at the windows
// ImGui laid out. No renderer is attached: the draw data is simply not used.
struct SettingsPage : BindsFolderFixture {
  ImGuiContext* ctx = nullptr;
  // g_th and the context helper are given this object's address, so it must live as long as the
  // fixture does.
  LauncherTheme th = launcher_theme_at(kThemeDefault);
  void SetUp() override {
    BindsFolderFixture::SetUp();
    ctx = launcher_test_imgui_context(&th);
    HalcynLauncherCHost host{};
    host.title = "Sorvex Veloria";
    host.system_name = "SUPER NINTENDO";
    host.players = 4;
    host.offers_shaders = 1;
    host.offers_msu1 = 1;
    host.offers_rewind = 1;
    launcher_model_init(m.get(), nullptr, &host, nullptr);
    // The host dies with this function, so the model must not keep pointing at it. Tests that need
    // a host set one of their own.
    m->host = nullptr;
    g_th = &th;
    g_pad_count = 0;
  }
  // These globals outlast a test, and a picker left open or a list of old presets would show in
  // the next one. The base fixture is torn down last, the reverse of SetUp.
  void TearDown() override {
    g_th = nullptr;
    shader_presets_set_root_for_test(nullptr);
    g_shader_presets.clear();
    g_picker = BuiltinPickerState{};
    g_native_picker_failed = false;
    // -1 means no auto map is under way; a step left at 0 could start a key capture in the next
    // test's first frame.
    s_automap_i = s_automap_player = -1;
    ImGui::DestroyContext(ctx);
    BindsFolderFixture::TearDown();
  }
  // NewFrame needs the display size and a positive time step set beforehand, as no platform
  // backend fills them in. Render closes the frame, and without it the next NewFrame would be out
  // of turn.
  void frame(int w = 1100, int h = 880) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2((float)w, (float)h);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    draw_ui(m.get(), &th, w, h);
    ImGui::Render();
  }
  // ImGui sizes auto-fitting windows from the content of an earlier frame, so layout checks draw a
  // few frames before they measure.
  void frames(int n, int w = 1100, int h = 880) {
    for (int i = 0; i < n; i++) frame(w, h);
  }
};

TEST_F(SettingsPage, TwoColumnsSideBySideOneColumnStacked) {
  launcher_model_set_view(m.get(), 1);
  frames(3);
  EXPECT_TRUE(g_settings_two_col);
  ImGuiWindow* l = drawn_window("/set_l");
  ImGuiWindow* r = drawn_window("/set_r");
  ASSERT_TRUE(l && r);
  EXPECT_FLOAT_EQ(r->Pos.y, l->Pos.y);
  EXPECT_FLOAT_EQ(r->Pos.x, l->Pos.x + l->Size.x + th.space_m);
  ASSERT_NE(drawn_window("/hotkeys"), nullptr);
  // At 640 wide instead of 1100 the same two children must stack. The switch happens on a live
  // context, so the extra frames let the positions settle.
  frames(3, 640, 880);
  EXPECT_FALSE(g_settings_two_col);
  l = drawn_window("/set_l");
  r = drawn_window("/set_r");
  ASSERT_TRUE(l && r);
  EXPECT_FLOAT_EQ(r->Pos.x, l->Pos.x);
  EXPECT_FLOAT_EQ(r->Pos.y, l->Pos.y + l->Size.y + th.space_m) << "one gap below the left child";
}

TEST_F(SettingsPage, PlayStationHotkeysSitInTheRightColumn) {
  m->profile = launcher_profile_for_system("PLAYSTATION");
  ASSERT_NE(m->profile, nullptr);
  launcher_model_set_view(m.get(), 1);
  frames(3);
  EXPECT_NE(drawn_window("set_r_hotkeys"), nullptr);
}

TEST_F(SettingsPage, ComboValuesGoBackEveryFrame) {
  launcher_model_set_view(m.get(), 1);
  // The page clamps to 1 through 6 just by being drawn: 0 and -2 become 1, 8 becomes 6 and 3
  // stays. No click is needed, so a stored value out of range is rewritten by the first frame.
  struct Case {
    int stored, written;
  } cases[] = {{0, 1}, {-2, 1}, {8, 6}, {3, 3}};
  for (const Case& c : cases) {
    m->settings.window_scale = c.stored;
    frame();
    EXPECT_EQ(m->settings.window_scale, c.written) << c.stored;
  }
  m->settings.fullscreen = 7;
  frame();
  EXPECT_EQ(m->settings.fullscreen, 2);
}

TEST_F(SettingsPage, ShaderScanSkipsPrivatePartsAndLabelsFolders) {
  const fs::path root = fs::path(dir.path) / "assets/shaders";
  // Four of the eight survive: names starting with "_" or ".", whether folder or file, are
  // dropped, as is a foreign extension. The extension is compared without case, so Royale.GLSLP
  // counts.
  for (const char* f : {"_passes/blur.glsl", ".hidden.glslp", "CRT/Royale.GLSLP", "a-b.glsl", "a_b.glsl",
                        "crt/crt-lottes.glslp", "notes.txt", "crt/.cache/x.glsl"})
    touch(root / f);
  std::vector<ShaderPresetEntry> list;
  shader_presets_scan(root.c_str(), &list);
  std::vector<std::string> labels;
  for (const ShaderPresetEntry& e : list) labels.push_back(e.label);
  // Labels join the folder and the file stem, with "-" and "_" turned into spaces and first
  // letters raised; doubles are kept. The order is by byte, so "CRT Royale" comes before "Crt Crt
  // Lottes".
  const std::vector<std::string> want = {"A B", "A B", "CRT Royale", "Crt Crt Lottes"};
  EXPECT_EQ(labels, want);
  for (const ShaderPresetEntry& e : list) EXPECT_EQ(e.path.rfind(root.generic_string(), 0), 0u) << e.path;
}

TEST_F(SettingsPage, ShaderScanOfALinkLoopAndManyFilesEnds) {
  const fs::path root = fs::path(dir.path) / "big";
  fs::create_directories(root / "deep");
  // Odd numbers get .glsl, so 2500 of the 5000 count, and linked.glsl makes 2501.
  for (int i = 0; i < 5000; i++) touch(root / "deep" / ("p" + std::to_string(i) + (i % 2 ? ".glsl" : ".bin")));
  // The target is relative to the link's own folder, so this leads from deep back to big; a scan
  // that followed it would enter the same tree again.
  fs::create_directory_symlink("..", root / "deep" / "loop");
  fs::create_symlink(root / "deep" / "p1.glsl", root / "linked.glsl");
  std::vector<ShaderPresetEntry> list;
  shader_presets_scan(root.c_str(), &list);
  EXPECT_EQ(list.size(), 2501u) << "links into folders are not followed; a file link counts";
}

TEST_F(SettingsPage, ShaderPreviewAndFolder) {
  const fs::path root = fs::path(dir.path) / "missing/shaders";
  shader_presets_set_root_for_test(root.c_str());
  refresh_shader_presets();
  EXPECT_TRUE(g_shader_presets.empty());
  EXPECT_EQ(shader_preview(m.get()), "None");
  // An empty stored path reads "None"; a path that matches no scanned preset reads "Custom",
  // whether the file exists outside the root or is missing.
  snprintf(m->settings.shader_path, sizeof m->settings.shader_path, "%s", dir.file("outside.glslp").c_str());
  touch(dir.file("outside.glslp"));
  EXPECT_EQ(shader_preview(m.get()), "Custom");
  snprintf(m->settings.shader_path, sizeof m->settings.shader_path, "/no/such/file.glsl");
  EXPECT_EQ(shader_preview(m.get()), "Custom") << "a missing file";
  // "Folder" makes the folder and hands its file: URL to the desktop's
  // opener; when none opens it, the note says so and where the folder is.
  static std::string s_url;
  // The lambda below captures nothing, so it can reach these two only because they are static.
  // s_result plays the opener's answer, 0 for success.
  static int s_result;
  launcher_set_url_opener_for_test([](const char* url, char* error, size_t size) {
    s_url = url;
    if (s_result) snprintf(error, size, "%s", "no handler");
    return s_result;
  });
  std::string note;
  s_result = 0;
  EXPECT_TRUE(shader_folder_open(&note));
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(s_url, launcher_directory_path_url(root.c_str()));
  EXPECT_EQ(s_url.rfind("file:///", 0), 0u) << s_url;
  EXPECT_EQ(note, "Opened " + root.string() + " in the file manager.");
  s_result = kLauncherOpenNoOpener;
  EXPECT_FALSE(shader_folder_open(&note));
  EXPECT_EQ(note, "No file manager found; the folder is " + root.string());
  s_result = kLauncherOpenFailed;
  EXPECT_FALSE(shader_folder_open(&note));
  EXPECT_EQ(note, "Could not open " + root.string() + ": no handler. Add presets to that folder.");
  launcher_set_url_opener_for_test(nullptr);
  touch(root / "crt" / "lottes.glslp");
  refresh_shader_presets();
  ASSERT_EQ(g_shader_presets.size(), 1u);
  snprintf(m->settings.shader_path, sizeof m->settings.shader_path, "%s", g_shader_presets[0].path.c_str());
  EXPECT_EQ(shader_preview(m.get()), "Crt Lottes");
}

// On the SNES host a chosen preset is stored under "assets/shaders/", and
// the next frame finds it again through the asset path.
TEST_F(SettingsPage, ChosenPresetIsStoredRelativeAndMarkedAgain) {
  const fs::path base = asset("assets/shaders");
  const fs::path mine = base / ("preset-test-" + std::to_string(getpid()));
  // Whatever of assets/shaders this test makes beside the binary goes again.
  fs::path made = mine;
  // The walk must run before touch makes the folders. It climbs to the nearest folder that exists,
  // leaving made at the topmost one to be created: with only "assets" present, made becomes
  // assets/shaders; with the whole base present, it stays at this test's own folder.
  for (fs::path p = mine.parent_path(); !fs::exists(p); p = p.parent_path()) made = p;
  touch(mine / "Royale.glslp");
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{made};
  m->system_name = "SUPER NINTENDO";
  const std::string stored = shader_stored_text(m.get(), (mine / "Royale.glslp").generic_string());
  EXPECT_EQ(stored, "assets/shaders/" + mine.filename().string() + "/Royale.glslp");
  EXPECT_TRUE(shader_path_matches((mine / "Royale.glslp").c_str(), stored.c_str()));
  EXPECT_FALSE(shader_path_matches((mine / "Royale.glslp").c_str(), ""));
  launcher_model_set_shader_path(m.get(), stored.c_str());
  refresh_shader_presets();
  bool found = false;
  for (const ShaderPresetEntry& e : g_shader_presets) found = found || shader_path_matches(e.path.c_str(), stored.c_str());
  EXPECT_TRUE(found);
}

TEST_F(SettingsPage, CustomSoundtrackClearsTheIdAndAsksForAFile) {
  const HalcynLauncherCMsu1Pack packs[2] = {{"orch", "Orchestral"}, {"chip", "Chiptune"}};
  m->msu1_packs = packs;
  m->msu1_pack_count = 2;
  ASSERT_EQ(launcher_model_set_msu1_pack(m.get(), "chip"), 1);
  // A desktop dialog that cannot run (never a real one, which on a desktop
  // would wait for an answer): the built-in browser opens.
  launcher_pickers_set_dialog_for_test([](PlatformDialogKind, const char*, const PlatformFileFilter*, int, char*,
                                          size_t) { return -1; });
  audio_choose_custom_soundtrack(m.get());
  launcher_pickers_set_dialog_for_test(nullptr);
  g_native_picker_failed = false;
  EXPECT_EQ(m->settings.msu1_pack[0], 0);
  EXPECT_TRUE(g_picker.open);
  EXPECT_STREQ(g_picker.title, "Select MSU-1 music file");
  ASSERT_EQ(g_picker.patterns.size(), 1u);
  EXPECT_EQ(g_picker.patterns[0], "*.msu");
}

TEST_F(SettingsPage, JunkHotkeyTextShowsAsWrittenCut) {
  const std::string junk = "Ctrl+Whatever Junk !!! 0123456789 abcdefghij";
  write_text("config.ini", "[KeyMap]\nSaveStateMenu = " + junk + "\n");
  launcher_binds_load(m.get(), nullptr, nullptr);
  // The text has 44 characters; the label keeps the first 31, up to the digit 7. Slot 15 is
  // SaveStateMenu.
  EXPECT_EQ(std::string(m->hotkey_labels[15]), junk.substr(0, 31));
  launcher_model_set_view(m.get(), 1);
  frames(2);  // drawn without a crash
}

TEST_F(SettingsPage, ControllerViewAndAutoMapWait) {
  static const char* const names[2] = {"Quick Save", "Quick Load"};
  m->assist_labels = names;
  m->assist_count = 2;
  launcher_binds_load(m.get(), nullptr, nullptr);
  launcher_model_open_config(m.get(), 0);
  m->settings.deadzone[0] = 51;
  frames(2);
  EXPECT_NE(drawn_window("cfg_binds"), nullptr);
  EXPECT_NE(drawn_window("cfg_assist_binds"), nullptr) << "the host's two shortcuts";
  EXPECT_EQ(drawn_window("cfg_pak"), nullptr);
  EXPECT_EQ(m->settings.deadzone[0], 51) << "a stored 51 stays editable";
  // The auto map's first step starts a key capture of the first grid cell.
  s_automap_i = 0;
  s_automap_player = 0;
  // One frame uses up one step: it starts the capture for cell 0 and moves s_automap_i on to 1,
  // the cell to ask for next.
  frame();
  EXPECT_TRUE(m->capture_active);
  EXPECT_EQ(m->capture_index, 0);
  EXPECT_EQ(s_automap_i, 1);
}

TEST_F(SettingsPage, OnePlayerHasNoTabRow) {
  auto card_top = [&](int players) {
    m->players = players;
    frames(3);
    ImGuiWindow* card = drawn_window("/player0");
    // -1 stands for a card that was not drawn, which the ASSERT_GT below turns into a failure
    // instead of comparing a made-up position.
    return card ? card->Pos.y : -1.0f;
  };
  const float one = card_top(1);
  const float four = card_top(4);
  ASSERT_GT(one, 0);
  EXPECT_GT(four, one + 30) << "the tab row and its spacer above the card";
  EXPECT_EQ(controller_panel_player(), 0);
}

TEST_F(SettingsPage, RemoveKeepsTheTransferPak) {
  m->profile = launcher_profile_for_system("NINTENDO 64");
  ASSERT_NE(m->profile, nullptr);
  m->players = 4;
  snprintf(m->settings.tpak_rom[1], sizeof m->settings.tpak_rom[1], "%s", dir.file("zelda.gbc").c_str());
  // State 0 is the unset default, on while a cartridge is there. Clearing the ROM alone would
  // therefore switch the pak off, so pak_remove_cartridge has to store an explicit on state.
  m->settings.tpak_state[1] = 0;  // on by default while a cartridge is set
  ASSERT_TRUE(launcher_model_tpak_enabled(m.get(), 1));
  pak_remove_cartridge(m.get(), 1);
  EXPECT_EQ(m->settings.tpak_rom[1][0], 0);
  EXPECT_TRUE(launcher_model_tpak_enabled(m.get(), 1)) << "still \"Transfer Pak\"";
}

// Other consoles' panels and pages, reached only with synthetic offers,
// each drawn once on every view they live on.
TEST_F(SettingsPage, OtherConsolesPanelsDraw) {
  HalcynLauncherCHost host{};
  host.bios_file_name = "scph5501.bin";
  struct Case {
    const char* system;
    int view;
  } cases[] = {{"PLAYSTATION", 1}, {"PLAYSTATION", 2}, {"NINTENDO 64", 0}, {"NINTENDO 64", 2},
               {"NINTENDO DS", 0}, {"SUPER NINTENDO", 5}, {"SUPER NINTENDO", 0}};
  for (const Case& c : cases) {
    m->profile = launcher_profile_for_system(c.system);
    ASSERT_NE(m->profile, nullptr) << c.system;
    // The same offers are switched on for each system, so a page draws what its profile allows
    // even where the pairing is synthetic. The drawn result is not compared with anything: a crash
    // or a failed toolkit assertion is the failure.
    m->uses_bios = 1;
    m->host = &host;
    m->offers_solar = 1;
    m->offers_identity = 1;
    m->tpak_layout = 0;
    m->players = 4;
    m->offers_mouse = m->offers_gyro = m->offers_zapper = 1;
    m->settings.source[0] = 1;
    m->ff_speed_min = 2;
    m->ff_speed_max = 8;
    m->binds_in_settings = 1;
    for (int p = 0; p < 4; p++) m->settings.tpak_state[p] = 1;
    launcher_model_set_view(m.get(), c.view);
    frames(2);
    m->settings.solar_source = 1;
    frames(1);
  }
  m->host = nullptr;
}
