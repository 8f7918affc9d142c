// The netplay pages in the real launcher window on a private X server, the
// session behind them the fake netplay table: scripted shots of the mode
// page and the lobby browser, probed by pixels.
#include <cstdio>
#include <vector>

#include "launcher/launcher_udp_port.h"
#include "tests/fakes/fake_netplay_table.h"
#include "tests/launcher/ui/launcher_window_fixture.h"

namespace {

int g_rows = 0;
int lobby_rows(HalcynNetCtx, int index, HalcynLauncherCNetplayLobbyEntry* row) {
  if (index < 0 || index >= g_rows) return 0;
  snprintf(row->id, sizeof row->id, "lan:192.168.1.%d:7777", 10 + index);
  snprintf(row->name, sizeof row->name, "Room %d", index + 1);
  row->players = 1;
  row->max_players = 2;
  row->latency_ms = 20 + index;
  return 1;
}
int every_port_free(int) { return 1; }

}  // namespace

// The SNES host with the fake netplay table behind it; every probe port is free.
struct NetplayWindow : LauncherWindow {
  FakeNetplayTable np;
  const LauncherTheme th = launcher_theme_at(kThemeDefault);

  void SetUp() override {
    LauncherWindow::SetUp();
    if (IsSkipped()) return;
    write_text(dir.file("launcher-window.ini"), "logical_width=1100\nlogical_height=880\n");
    host.netplay_on = 1;
    host.netplay = &np.table;
    np.set_text("player_name", "Ann");
    launcher_udp_set_probe_for_test(every_port_free);
  }
  void TearDown() override {
    launcher_udp_set_probe_for_test(nullptr);
    LauncherWindow::TearDown();
  }
};

TEST_F(NetplayWindow, ModePageShowsTwoCards) {
  ASSERT_EQ(run("view:netplay_mode;wait:2;shot:mode.png;quit"), kHalcynLauncherQuit) << err;
  Png shot(dir.file("mode.png"));
  ASSERT_NE(shot.px, nullptr);
  ASSERT_EQ(shot.w, 1100);
  // Two 420-wide cards filled in `surface`, 24 pixels apart, under the heading.
  const int left = shot.count(th.surface, 3, 30, 120, 440, 420);
  const int right = shot.count(th.surface, 3, 470, 120, 880, 420);
  EXPECT_GT(left, 40000) << "the LAN card";
  EXPECT_GT(right, 40000) << "the online card";
  EXPECT_LT(shot.count(th.surface, 3, 446, 190, 466, 320), 200) << "a 24-pixel gap between the cards";
  EXPECT_EQ(np.log.count("connect"), 0);
  EXPECT_GE(np.log.count("pump"), 1);
}

TEST_F(NetplayWindow, LobbyBrowserListsTheLanRooms) {
  g_rows = 3;
  np.set_int("list_count", 3);
  np.table.list_get = lobby_rows;
  ASSERT_EQ(run("view:netplay;wait:3;shot:lobby.png;quit"), kHalcynLauncherQuit) << err;
  Png shot(dir.file("lobby.png"));
  ASSERT_NE(shot.px, nullptr);
  // One "Join" button per row, in `control`, in the table's last column.
  // (Scan lines cross the buttons every third row: a run ends only after a
  // gap of more than three rows.)
  std::vector<int> starts;
  int last_hit = -100;
  for (int y = 100; y < 700; y++) {
    if (shot.count(th.control, 3, 980, y, 1090, y + 1) <= 30) continue;
    if (y - last_hit > 4) starts.push_back(y);
    last_hit = y;
  }
  ASSERT_EQ(starts.size(), 3u) << "three rows";
  // Rows of 32 pixels and the cell padding above and below.
  for (int i = 1; i < 3; i++) {
    EXPECT_GE(starts[i] - starts[i - 1], 35);
    EXPECT_LE(starts[i] - starts[i - 1], 41);
  }
  EXPECT_EQ(np.log.count("connect"), 0) << "LAN mode";
  ASSERT_NE(np.log.last("list_scope_set"), nullptr);
  EXPECT_EQ(np.log.last("list_scope_set")->args[0], "1");
}

namespace {

// Ann hosts, Bo is seated beside her.
int room_rows(HalcynNetCtx, int index, HalcynLauncherCNetplayMember* row) {
  if (index < 0 || index > 1) return 0;
  row->seat = index;
  snprintf(row->name, sizeof row->name, "%s", index == 0 ? "Ann" : "Bo");
  row->local = index == 0;
  row->host = index == 0;
  row->ready = 1;
  row->latency_ms = 40;
  return 1;
}

}  // namespace

TEST_F(NetplayWindow, LobbyRoomShowsTwoSeatsAndTheRoomFooter) {
  np.set_int("in_lobby", 1);
  np.set_int("is_host", 1);
  np.set_int("lobby_max_slots", 2);
  np.set_int("member_count", 2);
  np.set_int("mod_xfer_progress", -1);
  np.table.member_get = room_rows;
  // No ROM chosen: "Later" on the Game ROM needed prompt, which opens centred.
  ASSERT_EQ(run("view:lobby;wait:3;click:561,483;wait:3;shot:room.png;quit"), kHalcynLauncherQuit) << err;
  Png shot(dir.file("room.png"));
  ASSERT_NE(shot.px, nullptr);
  const LauncherColor leave{0.72f, 0.20f, 0.24f, 1};
  const int red = shot.count(leave, 3, 0, 700, 250, 880);
  const int kick = shot.count(th.control, 3, 450, 100, 720, 400);
  const int play = shot.count(th.accent_deep, 12, 850, 700, 1100, 880);
  // (Scan lines darken every third row, so about two thirds of a fill matches.)
  EXPECT_GT(red, 150 * 46 / 2) << "Leave Lobby at the footer's left";
  EXPECT_GT(kick, 34 * 34 / 4) << "one kick button, for Bo's row";
  EXPECT_LT(kick, 34 * 34) << "none for the host's own row";
  // No ROM chosen: PLAY at the right is drawn disabled, its reason under it.
  EXPECT_LT(play, 50) << "a disabled PLAY without the accent";
  EXPECT_GT(shot.count(th.control, 3, 850, 700, 1100, 880), 210 * 46 / 5) << "PLAY at the right, as a plain control";
  EXPECT_GT(shot.count(th.text, 40, 700, 700, 1100, 880), 20) << "the reason under PLAY";
  EXPECT_GE(np.log.count("pump"), 1);
  EXPECT_GE(np.log.count("local_launch_gate_set"), 1);
}

// The netplay pages at the smallest window size, 820 x 636: the mode cards,
// the lobby browser with rooms listed and each of its dialogs, and a room
// with two seats (under the ROM prompt it opens and after it); no control
// reaches past what clips it where that cannot scroll.
TEST_F(NetplayWindow, NoControlIsCutOnTheNetplayPagesAtTheSmallestSize) {
  write_text(dir.file("launcher-window.ini"), "logical_width=820\nlogical_height=636\n");
  g_rows = 3;
  np.set_int("list_count", 3);
  np.table.list_get = lobby_rows;
  np.set_int("is_host", 1);
  np.set_int("lobby_max_slots", 2);
  np.set_int("member_count", 2);
  np.set_int("mod_xfer_progress", -1);
  np.table.member_get = room_rows;
  std::string script = "wait:3";
  for (const char* view : {"netplay_mode", "netplay"}) script += std::string(";view:") + view + ";wait:3;cuts:" + view;
  ASSERT_EQ(run((script + ";quit").c_str()), kHalcynLauncherQuit) << err;
  for (const char* view : {"netplay_mode", "netplay"})
    EXPECT_NE(err.find(std::string("[dbg] cuts: ") + view + ": 0\n"), std::string::npos) << view << "\n" << err;
  EXPECT_EQ(err.find("[dbg] cut: "), std::string::npos) << err;
  // The browser's dialogs: the player name, Host Lobby, Network Settings
  // and Join Direct (at 820 x 636).
  const struct {
    const char* name;
    const char* click;
  } dialogs[] = {{"name", "594,47"}, {"host", "118,574"}, {"network", "308,574"}, {"direct", "700,574"}};
  for (const auto& d : dialogs) {
    const std::string walk =
        std::string("wait:3;view:netplay;wait:3;click:") + d.click + ";wait:3;cuts:" + d.name + ";quit";
    ASSERT_EQ(run(walk.c_str()), kHalcynLauncherQuit) << err;
    EXPECT_NE(err.find(std::string("[dbg] cuts: ") + d.name + ": 0\n"), std::string::npos) << d.name << "\n" << err;
    EXPECT_EQ(err.find("[dbg] cut: "), std::string::npos) << err;
  }
  // A room with two seats, under the ROM prompt it opens and after "Later".
  np.set_int("in_lobby", 1);
  ASSERT_EQ(run("wait:3;view:lobby;wait:3;cuts:prompt;click:421,361;wait:3;cuts:room;quit"), kHalcynLauncherQuit)
      << err;
  for (const char* page : {"prompt", "room"})
    EXPECT_NE(err.find(std::string("[dbg] cuts: ") + page + ": 0\n"), std::string::npos) << page << "\n" << err;
  EXPECT_EQ(err.find("[dbg] cut: "), std::string::npos) << err;
}

// A launched match refused before its first frame comes back to the room
// with its code: the room draws the sentence, on the side that refused
// ("refused", as a stale start request gave) and on the side whose peer
// left at the start.
TEST_F(NetplayWindow, ARefusedLaunchIsASentenceInTheRoom) {
  np.set_int("in_lobby", 1);
  np.set_int("is_host", 1);
  np.set_int("lobby_max_slots", 2);
  np.set_int("member_count", 2);
  np.set_int("mod_xfer_progress", -1);
  np.table.member_get = room_rows;
  const struct {
    const char* code;
    const char* sentence;
  } cases[] = {{"refused", "The match was refused before it began."},
               {"peer_left_at_start", "The other player left before the match began."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    np.set_text("last_error", c.code);
    ASSERT_EQ(run("view:lobby;wait:3;click:561,483;wait:3;texts:room;quit"), kHalcynLauncherQuit) << err;
    EXPECT_NE(err.find(c.sentence), std::string::npos) << err;
    EXPECT_EQ(err.find(std::string("Lobby error: ") + c.code), std::string::npos) << err;
    EXPECT_GE(np.log.count("clear_last_error"), 1);
  }
}
