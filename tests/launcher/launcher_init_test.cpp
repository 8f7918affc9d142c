// Building the model from a host descriptor and settings record (profile,
// seats, stored values, the netplay page, label caches), committing it, and
// the view switches with their netplay hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "base/sha256.h"
#include "tests/fakes/fake_content_provider.h"
#include "tests/fakes/fake_netplay_table.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// Builds a launcher model from a host descriptor and a settings record and checks what
// launcher_model_init derives, repairs or refuses. InitFixture owns both records; a test changes
// them and calls init() again, which rebuilds the same model object from the start. Edits then
// live in m->settings until launcher_model_commit copies them out. View switches report to the
// netplay hook, whose calls gather in this process-wide list, so SetUp clears it and tests clear
// it again between steps. The last test checks the fake netplay table itself.
std::vector<int> g_ui_calls;  // what netplay_ui_cb was told, in order
// The hook receives just the active flag and no context pointer, which is why the record has to be
// a global.
void record_ui(int active) { g_ui_calls.push_back(active); }

struct InitFixture : LauncherFolderFixture {
  HalcynLauncherCHost host{};
  HalcynLauncherCSettings settings{};

  void SetUp() override {
    LauncherFolderFixture::SetUp();
    g_ui_calls.clear();
    host.system_name = "SUPER NINTENDO";
    host.players = 4;
  }
  // A null rom means that the host suggests no default path.
  void init(const char* rom = nullptr) { launcher_model_init(m.get(), &settings, &host, rom); }
};

}  // namespace

// "super nintendo" must give snes although it also contains "NINTENDO", which alone gives nes. A
// name matching no profile falls to psx when the host offers a renderer switch and to snes
// otherwise; empty and null names count as unmatched.
TEST_F(InitFixture, ProfileIsChosenByDisplayNameIgnoringCase) {
  struct Case {
    const char* name;
    bool renderer_switch;
    const char* id;
  } cases[] = {{"super nintendo", false, "snes"}, {"Genesis", false, "genesis"},  {"NINTENDO", false, "nes"},
               {"famicom", false, "nes"},         {"PLAYSTATION", false, "psx"},  {"Unlisted", true, "psx"},
               {"Unlisted", false, "snes"},       {"", false, "snes"},            {nullptr, false, "snes"}};
  for (const Case& c : cases) {
    host.system_name = c.name;
    host.offers_renderer = c.renderer_switch;
    init();
    ASSERT_NE(m->profile, nullptr);
    EXPECT_STREQ(m->profile->id, c.id) << (c.name ? c.name : "(null)");
  }
  // Null settings and a null host are allowed and give the plain defaults, replacing everything
  // the loop left in the model.
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  EXPECT_STREQ(m->profile->id, "snes");
  EXPECT_STREQ(m->title, "Unknown Game");
  EXPECT_STREQ(m->media_label, "ROM");
  EXPECT_EQ(m->players, 2);
  EXPECT_EQ(m->assist_chord_action, -1);
}

TEST_F(InitFixture, PlayersAreCappedByTheProfileAndTheRoomHasTwoSeatsForOne) {
  struct Case {
    int host_players, players, seats;
  } cases[] = {{6, 4, 4}, {0, 2, 2}, {1, 1, 2}, {3, 3, 3}, {-5, 1, 2}};
  // Zero counts as not given and becomes 2, whereas -5 is clamped up to 1. Six is cut to the
  // profile's 4. The room never drops below 2 seats, so one local player still gets {1, 2}.
  for (const Case& c : cases) {
    host.players = c.host_players;
    init();
    EXPECT_EQ(m->players, c.players) << c.host_players;
    EXPECT_EQ(m->netplay_room_seats, c.seats) << c.host_players;
  }
}

TEST_F(InitFixture, StoredValuesOutsideTheirListsAreRepaired) {
  // 7 and 75 are not among the accepted values, so they come back as 15 and 50 rather than being
  // kept.
  settings.rewind_interval = 7;
  settings.rewind_depth = 75;
  settings.interp_fps = 100;
  settings.window_width = 1000;
  settings.ff_speed = 99;
  // With the minimum raised to 2 the range is 2 to 4, and the stored speed of 99 is clamped to its
  // upper end, 4.
  host.ff_speed_min = 0;  // becomes 2
  host.ff_speed_max = 4;
  init();
  EXPECT_EQ(m->settings.rewind_interval, 15);
  EXPECT_EQ(m->settings.rewind_depth, 50);
  EXPECT_EQ(m->settings.interp_fps, 100) << "kept without the interpolation offer";
  EXPECT_EQ(m->settings.window_width, 1000) << "kept without window sizes";
  EXPECT_EQ(m->settings.ff_speed, 4);

  // The frame rate and the window width are checked against their lists just when the host offers
  // the setting. The same stored 100 and 1000 that survived the first init now become 0 and 960.
  host.offers_frame_interp = 1;
  host.offers_window_size = 1;
  init();
  EXPECT_EQ(m->settings.interp_fps, 0);
  EXPECT_EQ(m->settings.window_width, 960);

  // Values that are on the lists have to pass through unchanged, so the repair must not reset
  // everything to defaults.
  settings.rewind_interval = 30;
  settings.rewind_depth = 200;
  settings.window_width = 1600;
  init();
  EXPECT_EQ(m->settings.rewind_interval, 30);
  EXPECT_EQ(m->settings.rewind_depth, 200);
  EXPECT_EQ(m->settings.window_width, 1600);
}

TEST_F(InitFixture, DeadZoneMouseAndPatchSwitchAreNormalised) {
  settings.deadzone[0] = 48;
  settings.mouse_sensitivity = 0;
  settings.rom_patch_enabled = 1;
  settings.rom_patch_path[0] = 0;
  // A result digest belongs to an applied patch, so it has to be cleared together with the switch
  // when there is no patch path.
  snprintf(settings.rom_patch_result_sha1, sizeof settings.rom_patch_result_sha1, "%s", "stale");
  host.offers_deadzone = host.offers_mouse = host.offers_rom_patch = 1;
  init();
  EXPECT_EQ(m->settings.deadzone[0], 45);
  // The second seat's dead zone was never set and is still 0, yet it comes out as 45 like the 48
  // of the first.
  EXPECT_EQ(m->settings.deadzone[1], 45);
  EXPECT_EQ(m->settings.source[0], 1);
  EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.06f);
  // The record started zero-filled, so this 1 and the -1 below are values that init put in, not
  // stored ones.
  EXPECT_EQ(m->settings.mouse_invert_y, 1);
  EXPECT_EQ(m->settings.mouse_binds[2], -1);
  EXPECT_EQ(m->settings.rom_patch_enabled, 0) << "no patch path";
  EXPECT_STREQ(m->settings.rom_patch_result_sha1, "");
}

TEST_F(InitFixture, NetplayPageStartsWithItsTextsAndTheTablesAnswers) {
  FakeNetplayTable net;
  net.set_text("player_name", "Ace");
  net.set_text("default_url", "ws://127.0.0.1:8765");
  net.set_int("create_max_slots", 12);
  net.set_int("create_default_rollback", 0);
  host.netplay_on = 1;
  host.netplay = &net.table;
  init();
  // No name is stored in the settings, so the table's player_name fills it, and the lobby name and
  // title follow from it.
  EXPECT_STREQ(m->settings.netplay_name, "Ace");
  EXPECT_STREQ(m->lobby_player_name, "Ace");
  EXPECT_STREQ(m->lobby_title, "Ace's Lobby");
  EXPECT_STREQ(m->lobby_server, "ws://127.0.0.1:8765");
  EXPECT_STREQ(m->host_port_text, "7777");
  EXPECT_STREQ(m->host_ip_text, "Detecting...");
  EXPECT_STREQ(m->join_ip_text, "127.0.0.1");
  EXPECT_STREQ(m->join_port_text, "7777");
  EXPECT_EQ(m->lobby_row, -1);
  EXPECT_EQ(m->lobby_input_delay, 6);
  EXPECT_EQ(m->lobby_prediction, 10);
  EXPECT_EQ(m->netplay_room_seats, 8) << "12 slots capped at 8";
  EXPECT_EQ(m->room_rollback, 0) << "the default-rollback answer";
  ASSERT_NE(net.log.last("create_default_rollback"), nullptr);
  // The default is asked for with the capped seat count: 12 is first cut to 8, then 8 is passed.
  // Asking before the cap would record "12" here.
  EXPECT_EQ(net.log.last("create_default_rollback")->args[0], "8");
  EXPECT_EQ(m->view, 0);
  EXPECT_EQ(net.log.count("in_lobby"), 0) << "no resume asked";
}

TEST_F(InitFixture, ALobbyResumeOpensViewThreeAndTakesTheEndpoint) {
  FakeNetplayTable net;
  net.set_int("in_lobby", 1);
  net.set_int("rollback_get", 1);
  net.set_int("input_delay_get", 1);  // below 2: the default 6
  host.netplay_on = 1;
  host.netplay = &net.table;
  host.netplay_ui_cb = record_ui;
  host.resume_netplay = 1;
  host.resume_endpoint = "203.0.113.9:7777";
  // Left over from an earlier launch, to show that init clears it.
  settings.netplay_launch.launched = 1;
  init();
  EXPECT_EQ(m->view, 3);
  EXPECT_EQ(m->netplay_ui_active, 1);
  EXPECT_EQ(m->lobby_browser_live, 1);
  EXPECT_EQ(g_ui_calls, std::vector<int>{1});
  EXPECT_EQ(m->resume_endpoint_valid, 1);
  EXPECT_STREQ(m->resume_endpoint_text, "203.0.113.9:7777");
  EXPECT_EQ(m->room_rollback, 1);
  EXPECT_EQ(m->lobby_input_delay, 6);
  EXPECT_EQ(m->settings.netplay_launch.launched, 0) << "the launch scratch is cleared";

  // Without the netplay switch the resume is not taken.
  host.netplay_on = 0;
  // The table still says it is in a lobby and resume_netplay is still set, so the switch alone
  // decides here.
  g_ui_calls.clear();
  init();
  EXPECT_EQ(m->view, 0);
  EXPECT_TRUE(g_ui_calls.empty());
}

TEST_F(InitFixture, LabelCachesStartFromPlayerOnesDefaultKeys) {
  init();
  const char* const p1[] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
  for (int b = 0; b < 12; b++) {
    EXPECT_STREQ(m->key_labels[0][b], p1[b]) << b;
    // "(unbound)" marks a button that exists but has no key, while an empty label marks an index
    // past the profile's buttons. The snes profile ends at index 11; under psx the indexes up to
    // 23 exist.
    EXPECT_STREQ(m->key_labels[1][b], "(unbound)") << b;
    EXPECT_STREQ(m->pad_labels[0][b], "(unbound)") << b;
    EXPECT_STREQ(m->pad_labels[1][b], "(unbound)") << b;
  }
  EXPECT_STREQ(m->key_labels[0][12], "") << "past the profile's buttons";
  for (const auto& label : m->hotkey_labels) EXPECT_STREQ(label, "");

  host.system_name = "PLAYSTATION";
  init();
  EXPECT_STREQ(m->key_labels[0][11], "RShift");
  EXPECT_STREQ(m->key_labels[0][12], "(unbound)");
  EXPECT_STREQ(m->key_labels[0][23], "(unbound)");
}

TEST_F(InitFixture, CommitHandsTheSettingsBackAndRemembersAVerifiedRom) {
  const LauncherBytes image = launcher_pattern(4096, 3);
  launcher_write_bytes(file("game.sfc"), image);
  // The host takes a pointer to rows of 32 bytes, and the array has to stay alive through the
  // second init below.
  uint8_t digest[1][32];
  sha256_compute(image.data(), image.size(), digest[0]);
  host.sha256_digests = digest;
  host.sha256_count = 1;
  host.rom_sidecar_name = "rom.cfg";
  init(file("game.sfc").c_str());
  EXPECT_EQ(launcher_model_rom_verified(m.get()), 1);
  // Changes are made in the model's own copy; the caller's record sees them after the commit.
  m->settings.volume = 42;
  HalcynLauncherCSettings out{};
  launcher_model_commit(m.get(), &out);
  EXPECT_EQ(out.volume, 42);
  // The path is written twice, once under the relative name and once in the fixture's bin folder,
  // each time with a line end.
  EXPECT_EQ(read_text("rom.cfg"), file("game.sfc") + "\n");
  EXPECT_EQ(read_text(file("bin/rom.cfg")), file("game.sfc") + "\n");

  // A later start without a default path finds the remembered ROM.
  launcher_model_init(m.get(), &out, &host, file("missing.sfc").c_str());
  // The path passed in does not exist, so init falls back to the one the commit wrote into
  // rom.cfg.
  EXPECT_STREQ(m->rom_path, file("game.sfc").c_str());
}

TEST_F(InitFixture, ViewsRefuseUnknownIdsAndTellTheNetplayHook) {
  FakeNetplayTable net;
  host.netplay_on = 1;
  host.netplay = &net.table;
  host.netplay_ui_cb = record_ui;
  init();
  // View 4 is accepted and then serves as the marker: a refused switch leaves the view where it
  // was. It is no netplay page, so the hook stays silent.
  launcher_model_set_view(m.get(), 4);
  launcher_model_set_view(m.get(), 10);
  EXPECT_EQ(m->view, 4) << "no content provider";
  launcher_model_set_view(m.get(), 11);
  launcher_model_set_view(m.get(), -1);
  EXPECT_EQ(m->view, 4);
  EXPECT_TRUE(g_ui_calls.empty());

  for (int v : {3, 7, 8, 9}) {
    // Cleared on each pass because the 0 from leaving the previous page would otherwise stay in
    // front.
    g_ui_calls.clear();
    launcher_model_set_view(m.get(), v);
    EXPECT_EQ(m->view, v);
    EXPECT_EQ(g_ui_calls, std::vector<int>{1}) << v;
    launcher_model_set_view(m.get(), 0);
    EXPECT_EQ(g_ui_calls, (std::vector<int>{1, 0})) << v;
  }
  // Moving between netplay pages tells nothing new; leaving 3 stops the browser.
  g_ui_calls.clear();
  launcher_model_set_view(m.get(), 3);
  m->lobby_browser_live = 1;
  launcher_model_set_view(m.get(), 7);
  // Going from 0 to 3 to 7 gives a single 1, since the hook hears about entering and leaving the
  // netplay pages as a group.
  EXPECT_EQ(g_ui_calls, std::vector<int>{1});
  EXPECT_EQ(m->lobby_browser_live, 0);

  launcher_model_open_config(m.get(), 12);
  EXPECT_EQ(m->view, 2);
  // Player 12 is out of range and is clamped to the last index, 7.
  EXPECT_EQ(m->config_player, 7);

  FakeContentProvider content(kFakeContentGame);
  host.content_provider = &content.table;
  init();
  launcher_model_set_view(m.get(), 10);
  EXPECT_EQ(m->view, 10);
  // The count is still 1 after the switch to view 10, so opening that page adds no poll of its
  // own.
  EXPECT_EQ(content.log.count("status"), 1) << "init polls once";
}

TEST(LauncherFakes, NetplayTableFillsEverySlotAndRecordsCalls) {
  FakeNetplayTable all;
  // Reads the table as an array of pointers, which holds only while its members are all
  // pointer-sized and the context comes first. The loop starts at 1 to skip that context.
  const void* const* slots = reinterpret_cast<const void* const*>(&all.table);
  int filled = 0;
  for (int i = 1; i < kFakeNetplaySlots; i++) filled += slots[i] != nullptr;
  // A slot added to the table changes this number: 124 filled slots, the context and the unused
  // one make 126.
  EXPECT_EQ(filled, 124) << "every slot but the context and the unused 49";
  char buffer[16] = "x";
  all.set_text("local_ip", "10.0.0.2");
  EXPECT_EQ(all.table.local_ip(all.table.context, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "10.0.0.2");
  // The log leaves out the context argument and writes an output buffer as "buf", followed by its
  // size.
  EXPECT_EQ(all.log.last("local_ip")->args, (std::vector<std::string>{"buf", "16"}));

  // Passing false starts with empty slots, which fill() then adds by name; an unknown name is
  // reported with false.
  FakeNetplayTable some(false);
  EXPECT_TRUE(some.fill("create_max_slots"));
  EXPECT_FALSE(some.fill("no_such_slot"));
  EXPECT_NE(some.table.create_max_slots, nullptr);
  EXPECT_EQ(some.table.player_name, nullptr);
}
