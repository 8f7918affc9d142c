// The deciding rules of the settings page, the controller pages and the
// other consoles' panels, without a toolkit: column and layout choices, the
// video rows per host, the combo tables, hotkey columns and offers, pad
// codes and their labels, the bind grid, the auto map line, the card title,
// and the small panels' texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_settings_rules.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// Checks the launcher's settings rules as plain function calls on a LauncherModel, with no window
// or frame behind them. SetUp initialises the model from a Super Nintendo host; tests then
// overwrite offers, settings and pointers in m and compare the rows, texts, masks or widths the
// rules return. bare() clears the model down to its profile, for tests where an offer left over
// from init would change the answer. Several tests point m at their own locals, so those pointers
// hold for that test alone.
struct Rules : LauncherFolderFixture {
  void SetUp() override {
    LauncherFolderFixture::SetUp();
    HalcynLauncherCHost host{};
    host.title = "Sorvex Veloria";
    host.system_name = "SUPER NINTENDO";
    launcher_model_init(m.get(), nullptr, &host, nullptr);
    // host is a local of SetUp, so a pointer to it left in the model would dangle as soon as SetUp
    // returns. A test that needs a host attaches its own.
    m->host = nullptr;
  }
  // A bare model: no offers at all.
  void bare() {
    // The memset takes the profile pointer with it, so it is saved and put back; settings, counts
    // and the other pointers end up zero.
    const LauncherSystemProfile* p = m->profile;
    LauncherModel* raw = m.get();
    memset(raw, 0, sizeof *raw);
    raw->profile = p;
  }
  std::vector<VideoRow> rows() {
    VideoRow out[kVideoRowMax];
    const int n = video_panel_rows(m.get(), out, kVideoRowMax);
    return std::vector<VideoRow>(out, out + n);
  }
  static bool has(const std::vector<VideoRow>& v, VideoRow r) {
    for (VideoRow x : v)
      if (x == r) return true;
    return false;
  }
};

TEST_F(Rules, TwoColumnsFromTheExactWidthOn) {
  const float s = 16, affine = 190;
  // With these numbers a column needs 190 + 150 + 48 = 388, so exact is 2 * 388 + 16 = 792. At 791
  // each half would be 387.5, just too narrow, and the single column takes the full 791.
  const float exact = 2 * (affine + 150 + 3 * s) + s;  // (A - S) / 2 == affine + 150 + 3 S
  float c = 0;
  EXPECT_TRUE(settings_two_columns(exact, s, affine, &c));
  EXPECT_FLOAT_EQ(c, (exact - s) * 0.5f);
  EXPECT_FALSE(settings_two_columns(exact - 1, s, affine, &c));
  EXPECT_FLOAT_EQ(c, exact - 1);
}

TEST_F(Rules, CompactSequenceForAHostWithShadersOnly) {
  bare();
  m->offers_shaders = 1;
  EXPECT_FALSE(video_panel_extended(m.get()));
  EXPECT_TRUE(video_panel_tall(m.get()));
  const std::vector<VideoRow> want = {kRowWindowScale, kRowFullscreen, kRowLinearFilter, kRowShader};
  EXPECT_EQ(rows(), want);
  m->offers_shaders = 0;
  EXPECT_FALSE(video_panel_tall(m.get()));
}

TEST_F(Rules, ExtendedRowsFollowTheirConditions) {
  bare();
  m->offers_frame_interp = 1;
  m->settings.renderer_index = 0;
  EXPECT_TRUE(video_panel_extended(m.get()));
  EXPECT_FALSE(has(rows(), kRowFrameInterp)) << "hidden while Renderer is 0";
  m->settings.renderer_index = 1;
  EXPECT_TRUE(has(rows(), kRowFrameInterp));
  // With both offered, sharp scaling wins and the texture filter row stays away. Once sharp
  // scaling is dropped, the texture filter row appears and the linear filter row is not shown
  // beside it.
  m->offers_sharp_scaling = 1;
  m->offers_texture_filter = 1;
  EXPECT_TRUE(has(rows(), kRowScalingFilter));
  EXPECT_FALSE(has(rows(), kRowTextureFilter));
  m->offers_sharp_scaling = 0;
  EXPECT_TRUE(has(rows(), kRowTextureFilter));
  EXPECT_FALSE(has(rows(), kRowLinearFilter));
  m->offers_window_size = 1;
  EXPECT_EQ(rows().front(), kRowWindowSize);
  m->offers_dynamic_res = 1;
  m->settings.internal_res = 1;
  EXPECT_FALSE(has(rows(), kRowDynamicRes)) << "native internal resolution";
  m->settings.internal_res = 2;
  EXPECT_TRUE(has(rows(), kRowDynamicRes));
}

TEST_F(Rules, FmvRowIsNearestWhileAntialiasingIsOff) {
  bare();
  m->offers_fmv_filter = 1;
  m->settings.fmv_filter = 3;
  EXPECT_FALSE(fmv_row_nearest(m.get())) << "no antialiasing offered";
  m->offers_antialiasing = 1;
  m->settings.aa_samples = 0;
  EXPECT_TRUE(fmv_row_nearest(m.get()));
  m->settings.aa_samples = 4;
  EXPECT_FALSE(fmv_row_nearest(m.get()));
}

TEST_F(Rules, ComboTablesAndShownValues) {
  // The last argument is a value to look up and not an index: 6 finds "6x" in a table of six,
  // where index 6 would be past the end. A value without an entry gives an empty string.
  EXPECT_STREQ(settings_choice_text(kScaleChoices, 6, 6), "6x");
  EXPECT_STREQ(settings_choice_text(kScaleChoices, 6, 8), "") << "outside the table";
  EXPECT_STREQ(settings_choice_text(kVsync, 3, 2), "Off");
  EXPECT_STREQ(settings_choice_text(kRunAheadChoices, 5, 4), "4 frames");
  for (int v : {-3, 0, 1}) EXPECT_EQ(settings_scale_shown(v), 1) << v;
  EXPECT_EQ(settings_scale_shown(8), 8);
  EXPECT_EQ(settings_dynamic_min_shown(1080), 1080);
  EXPECT_EQ(settings_dynamic_min_shown(0), 720);
  EXPECT_EQ(settings_dynamic_min_shown(900), 720);
}

TEST_F(Rules, SettingsListSlots) {
  // The two hotkeys cases differ in psx alone, which moves the panel from slot 2 to slot 1.
  struct Case {
    const char* id;
    int column;
    bool psx;
    int slot;
  } cases[] = {
      {"video", 0, false, 0}, {"audio", 1, false, 0},  {"", 1, false, 0},       {"hotkeys", 2, false, 2},
      {"hotkeys", 2, true, 1}, {"system", 1, false, 1}, {"solar", 1, true, 1}, {"game", 0, false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(settings_panel_slot(c.id, c.column, c.psx), c.slot) << c.id << c.psx;
}

TEST_F(Rules, VolumeAtTheTopStaysAHundred) {
  m->settings.volume = 100;
  launcher_model_volume_delta(m.get(), 5);
  char text[32];
  audio_volume_text(m->settings.volume, text, sizeof text);
  EXPECT_STREQ(text, "100%");
}

TEST_F(Rules, HotkeyColumnsAndOffers) {
  EXPECT_EQ(hotkeys_columns(839), 2);
  EXPECT_EQ(hotkeys_columns(1200), 3);
  EXPECT_EQ(hotkeys_columns(5000), 3);
  EXPECT_EQ(hotkeys_columns(100), 1);
  // Bits 0 to 10 give 0x7FF and bits 14 and 15 give 0xC000, together 0xC7FF. Solar adds bits 11 to
  // 13, 0x3800, which fills the mask to 0xFFFF. Without a profile bits 14 and 15 go too, leaving
  // 0x7FF.
  EXPECT_EQ(hotkeys_offered(m.get()), 0xC7FFu) << "hotkeys 0-10, 14, 15";
  m->offers_solar = 1;
  EXPECT_EQ(hotkeys_offered(m.get()), 0xFFFFu) << "solar adds 11-13";
  m->offers_open_launcher_hotkey = 1;
  EXPECT_TRUE(hotkeys_offered(m.get()) & (1u << 16));
  m->profile = nullptr;
  m->offers_solar = m->offers_open_launcher_hotkey = 0;
  EXPECT_EQ(hotkeys_offered(m.get()), 0x7FFu);
}

TEST_F(Rules, Msu1ChosenSoundtrack) {
  const HalcynLauncherCMsu1Pack packs[2] = {{"orch", "Orchestral"}, {"chip", "Chiptune"}};
  m->msu1_packs = packs;
  m->msu1_pack_count = 2;
  // The setting holds a pack's id, the first string of an entry, and the result is that entry's
  // index. An empty setting and an id that no pack has both give -1.
  snprintf(m->settings.msu1_pack, sizeof m->settings.msu1_pack, "chip");
  EXPECT_EQ(msu1_chosen_pack(m.get()), 1);
  m->settings.msu1_pack[0] = 0;
  EXPECT_EQ(msu1_chosen_pack(m.get()), -1);
  snprintf(m->settings.msu1_pack, sizeof m->settings.msu1_pack, "gone");
  EXPECT_EQ(msu1_chosen_pack(m.get()), -1);
}

TEST(PadCodes, Labels) {
  // Codes below 100 are buttons, counted from 1. From 100 on, an axis takes two codes, minus then
  // plus: 109 - 100 = 9 is axis 4 in its plus direction, lefttrigger+. From 1000 on, the rest is a
  // mask whose bit n stands for button code n + 1, so 1003 leaves 3, bits 0 and 1, a and b. An
  // empty mask or a code of 0 or below reads as unbound.
  struct Case {
    int code;
    const char* label;
  } cases[] = {
      {0, "(unbound)"},  {-5, "(unbound)"}, {1, "a"},          {5, "select"},     {8, "l3"},
      {11, "r1"},        {10, "l1"},        {99, "button"},    {100, "leftx-"},   {101, "leftx+"},
      {109, "lefttrigger+"}, {998, "axis-"}, {1003, "a + b"}, {1000, "(unbound)"}, {1000 + (1 << 4) + (1 << 6), "select + start"},
  };
  for (const Case& c : cases) {
    char out[96];
    settings_pad_label(c.code, out, sizeof out);
    EXPECT_STREQ(out, c.label) << c.code;
  }
  // "a + b" needs 6 bytes with its terminator, so 5 bytes keep four characters and still end the
  // string.
  char small[5];
  settings_pad_label(1003, small, sizeof small);
  EXPECT_STREQ(small, "a + ");
  char all[96];
  settings_pad_label(0x7FFFFFFF, all, sizeof all);  // most buttons set: cut inside the scratch text
  EXPECT_LT(strlen(all), 96u);
}

TEST_F(Rules, SnesBindGridReadsRowByRowAtAnyWidth) {
  const LauncherSystemProfile* p = m->profile;
  ASSERT_NE(p, nullptr);
  for (float width : {200.0f, 700.0f, 3000.0f}) {
    std::string text;
    int columns = 0;
    for (int j = 0; j < 12; j++) {
      // j is a place on screen, counted along the rows, and b the button shown there. The
      // profile's 3 columns hold even at a width of 200.
      const int b = bind_grid_button(p, 12, j, width, 246, &columns);
      text += p->buttons[b].name;
      text += j % 3 == 2 ? (j == 11 ? "" : " / ") : " ";
    }
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(text, "Up A L / Down B R / Left X Start / Right Y Select") << width;
  }
  // Without a matching grid: as many columns as fit, 1..4.
  int columns = 0;
  EXPECT_EQ(bind_grid_button(p, 10, 7, 3000, 246, &columns), 7);
  EXPECT_EQ(columns, 4);
  bind_grid_button(p, 10, 0, 100, 246, &columns);
  EXPECT_EQ(columns, 1);
}

TEST_F(Rules, DeadzoneSliderAndAutoMapLine) {
  EXPECT_EQ(deadzone_slider_max(50), 50);
  EXPECT_EQ(deadzone_slider_max(0), 50);
  // The range stays at 50 until the stored value exceeds it; 51 widens it to 100 so the value
  // still fits.
  EXPECT_EQ(deadzone_slider_max(51), 100);
  char line[160];
  automap_status_text(3, 12, "Left", true, true, line, sizeof line);
  EXPECT_STREQ(line, "Auto Map - release the controller to continue");
  automap_status_text(3, 12, "Left", true, false, line, sizeof line);
  EXPECT_STREQ(line, "Auto Map 3/12 - press Left on the controller");
  automap_status_text(1, 12, "Up", false, true, line, sizeof line);
  EXPECT_STREQ(line, "Auto Map 1/12 - press Up");
}

TEST_F(Rules, PlayerCardTitleAndTab) {
  char title[96];
  player_card_title(m.get(), 1, title, sizeof title);
  EXPECT_STREQ(title, "PLAYER 2");
  m->netplay_enabled = 1;
  HalcynLauncherCNetplayCallbacks np{};
  m->netplay = &np;
  player_card_title(m.get(), 0, title, sizeof title);
  EXPECT_STREQ(title, "PLAYER 1 / NETPLAY") << "no lobby information";
  player_card_title(m.get(), 1, title, sizeof title);
  EXPECT_STREQ(title, "PLAYER 2");
  // A tab past the last player goes back to 0 and not to the nearest tab, so 3 with two players
  // gives 0.
  EXPECT_EQ(player_tab_clamp(3, 2), 0);
  EXPECT_EQ(player_tab_clamp(1, 2), 1);
  EXPECT_EQ(player_tab_clamp(0, 1), 0);
}

TEST_F(Rules, AssistToolsForTheGamesHost) {
  m->ff_speed_min = m->ff_speed_max = 4;
  EXPECT_FALSE(assist_speed_slider_shown(m.get()));
  m->ff_speed_max = 8;
  EXPECT_TRUE(assist_speed_slider_shown(m.get()));
  const char* names[2] = {"Quick Save", "Quick Load"};
  m->assist_labels = names;
  m->assist_count = 2;
  m->binds_in_settings = 0;
  EXPECT_FALSE(assist_shortcut_table_shown(m.get())) << "host-held controls off";
  m->binds_in_settings = 1;
  EXPECT_TRUE(assist_shortcut_table_shown(m.get()));
}

TEST_F(Rules, TransferPakCardsAndRows) {
  // Eight players on the N64 profile with every pak on: the model gives
  // four pak ports, and the panel never takes more than four cards.
  m->profile = launcher_profile_for_system("NINTENDO 64");
  ASSERT_NE(m->profile, nullptr);
  m->players = 8;
  for (int p = 0; p < 4; p++) m->settings.tpak_state[p] = 1;
  int ports[4];
  ASSERT_EQ(tpak_panel_ports(m.get(), ports), 4);
  EXPECT_EQ(ports[3], 3);
  // The list skips port 1 and closes up to 0, 2, 3, so a card's place no longer equals its port
  // number.
  m->settings.tpak_state[1] = -1;
  ASSERT_EQ(tpak_panel_ports(m.get(), ports), 3);
  EXPECT_EQ(ports[1], 2);
  float w = 0;
  // Three cards and two gaps of 16 share 1000, giving (1000 - 32) / 3 = 322.67 for a card. At 200
  // the one card takes the full width.
  EXPECT_EQ(tpak_cards_per_row(1000, 16, 4, &w), 3);
  EXPECT_FLOAT_EQ(w, (1000 - 2 * 16) / 3.0f);
  EXPECT_EQ(tpak_cards_per_row(200, 16, 4, &w), 1);
  EXPECT_FLOAT_EQ(w, 200);
  EXPECT_EQ(tpak_cards_per_row(5000, 16, 2, &w), 2) << "never more than the cards";
}

TEST_F(Rules, BiosStatusAndSolarValue) {
  HalcynLauncherCHost host{};
  host.bios_file_name = "gba_bios.bin";
  m->host = &host;
  m->bios_ready = 0;
  m->bios_message[0] = 0;
  char text[160];
  bool warn = false;
  bios_status_text(m.get(), text, sizeof text, &warn);
  EXPECT_STREQ(text, "gba_bios.bin required");
  EXPECT_TRUE(warn);
  m->bios_ready = 1;
  bios_status_text(m.get(), text, sizeof text, &warn);
  EXPECT_STREQ(text, "gba_bios.bin OK");
  EXPECT_FALSE(warn);
  m->host = nullptr;
  EXPECT_EQ(solar_full_sun_shown(0), 900);
  EXPECT_EQ(solar_full_sun_shown(-4), 900);
  EXPECT_EQ(solar_full_sun_shown(700), 700);
}

}  // namespace
