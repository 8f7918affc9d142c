// The netplay modals (host, join, network settings, automatch, ignored and
// blocked) and the error texts, drawn as whole launcher frames against the
// fake netplay table.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_udp_port.h"
#include "tests/launcher/held_udp_port.h"
#include "tests/common/ini_cases.h"
#include "tests/launcher/ui/netplay/netplay_page_fixture.h"

namespace {

// Rows for address_rows, kept file-wide because the table takes a plain function pointer. SetUp
// empties them, and they are read only in a test that puts address_rows in the table.
std::vector<HalcynLauncherCNetplayLocalAddress> g_addresses;
int address_rows(HalcynNetCtx, int index, HalcynLauncherCNetplayLocalAddress* row) {
  if (index < 0 || index >= (int)g_addresses.size()) return 0;
  *row = g_addresses[(size_t)index];
  return 1;
}

// SetUp does not reset this, so a test that uses found_row must set it before drawing a frame.
int g_seconds_left = 10;
int found_row(HalcynNetCtx, HalcynLauncherCNetplayAutomatchFound* row) {
  snprintf(row->name, sizeof row->name, "%s", "Rival");
  row->latency_ms = 42;
  row->seconds_left = g_seconds_left;
  return 1;
}

// Stands in for the fake's own entry: it finds the fake from the context and marks the last_error
// text as absent, so the next read finds no code. It logs its own call because it replaces the
// entry that would have done so.
void clear_error(HalcynNetCtx ctx) {
  FakeNetplayTable* f = FakeNetplayTable::from(ctx);
  f->has_text[FakeNetplayTable::slot_of("last_error")] = false;
  f->log.add(31, "clear_last_error", {});
}

struct NetplayModals : NetplayPages {
  void SetUp() override {
    NetplayPages::SetUp();
    g_addresses.clear();
    np.set_text("player_name", "Ann");
    // The number is what the call returns and the text is the address it hands back. Setting the
    // number to 0 therefore means no address, even with the text still set.
    np.set_int("local_ip", 1);
    np.set_text("local_ip", "192.168.1.20");
  }
  void TearDown() override {
    // The probe outlives a test. Left in place, the one that calls every port free would hide the
    // held port from later tests in the same process.
    launcher_udp_set_probe_for_test(nullptr);
    NetplayPages::TearDown();
  }
  // Mode 1 gives LAN hosting and mode 2 hosts online. Saved files, table values and callbacks that
  // the start should see must be set before this call, since it both initialises the model and
  // draws the first frame.
  void browser(int mode) {
    init();
    m->np.browse_mode = mode;
    launcher_model_set_view(m.get(), 3);
    frame();
  }
  // Opens the window through the footer's own function and draws two frames before a test looks
  // for its buttons. A failed ASSERT here leaves only this helper; the calling test goes on.
  void open_host() {
    np_footer_host(m.get());
    ASSERT_EQ(m->np.host_request, 1);
    frame();
    frame();
  }
};

}  // namespace

// Covers both ends of the range and one step past each. The eleven-digit number is too large for a
// 32-bit int, so it must be refused and not wrap round to a valid port, and a leading space is
// refused although atoi would skip it.
TEST(NetplayPortText, DigitsOnlyFrom1To65535) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"7777", true}, {"1", true},      {"65535", true}, {"0", false}, {"65536", false},
               {"77a7", false}, {"", false},      {" 77", false},  {"99999999999", false}};
  for (const Case& c : cases) EXPECT_EQ(np_port_text_ok(c.text), c.ok) << c.text;
}

TEST_F(NetplayModals, BadPortsKeepCreateLobbyAndJoinDirectDisabled) {
  browser(1);
  open_host();
  ASSERT_NE(drawn.button("Create Lobby"), nullptr);
  EXPECT_TRUE(drawn.button("Create Lobby")->enabled);
  for (const char* port : {"0", "65536", "12a4"}) {
    // The text is written straight into the model, as if typed. The button's state is worked out
    // while drawing, so it changes only with the next frame.
    strcpy(m->host_port_text, port);
    frame();
    EXPECT_FALSE(drawn.button("Create Lobby")->enabled) << port;
  }
  ASSERT_TRUE(click("Cancel"));
  EXPECT_EQ(m->np.host_request, 0);
  np_footer_join_direct(m.get());
  frame();
  frame();
  EXPECT_TRUE(drawn.button("Join Direct")->enabled);
  for (const char* port : {"0", "65536", "12a4", ""}) {
    strcpy(m->join_port_text, port);
    frame();
    EXPECT_FALSE(drawn.button("Join Direct")->enabled) << port;
  }
  // A good port goes back first, so that the empty address alone is what disables the button.
  strcpy(m->join_port_text, "7777");
  m->join_ip_text[0] = 0;
  frame();
  EXPECT_FALSE(drawn.button("Join Direct")->enabled);
}

// The list says why the last room ended; the Join Direct window and a room
// hosted afterwards do not, and the Host Lobby window offers the host's
// default size again, not that of the room this program sat in as a guest.
TEST_F(NetplayModals, ARoomThatEndedIsSaidInTheListAloneAndHostingOffersTheDefaultSize) {
  np.set_int("create_max_slots", 4);
  // With the probe answering free for every number, the result does not depend on which ports this
  // machine has in use.
  launcher_udp_set_probe_for_test([](int) { return 1; });  // the create's port is free
  const char said[] = "The host closed the lobby.";
  for (const int guest_room : {0, 2}) {  // after Leave Lobby, or a dead two-seat room
    SCOPED_TRACE(guest_room);
    browser(1);
    // The remembered size of the guest room must not reach the Host Lobby window: with 2 here, the
    // window still has to offer 4.
    m->netplay_room_seats = guest_room;
    snprintf(m->np.status, sizeof m->np.status, "%s", said);
    frame();
    EXPECT_NE(drawn.text(said), nullptr) << "the list says it";
    np_footer_join_direct(m.get());
    frame();
    frame();
    ASSERT_NE(drawn.button("Join Direct"), nullptr);
    EXPECT_EQ(drawn.text(said), nullptr) << "not in the join window";
    ASSERT_TRUE(click("Cancel"));
    // Writes the sentence again so that the Host Lobby path starts with it present, whatever the
    // join window did with the first one.
    snprintf(m->np.status, sizeof m->np.status, "%s", said);
    open_host();
    EXPECT_EQ(m->np.chosen_seats, 4) << "the host's default";
    ASSERT_TRUE(click("Create Lobby"));
    // The seat count is the last argument of create, so this checks that the offered size is also
    // the one sent.
    ASSERT_EQ(np.log.last("create")->args.back(), "4");
    // The fake does not enter a room by itself after create. The test reports it, and the next
    // frames move the launcher to the room's view.
    np.set_int("in_lobby", 1);
    frame();
    frame();
    EXPECT_EQ(m->view, 7);
    EXPECT_EQ(drawn.text(said), nullptr) << "not in the room hosted afterwards";
    np.set_int("in_lobby", 0);
    // The second pass uses the same model, so a 4 left over from the first would satisfy the check
    // without the default being worked out again.
    m->np.chosen_seats = 0;
  }
}

TEST_F(NetplayModals, NoAddressAtAllKeepsCreateLobbyDisabled) {
  np.set_int("local_ip", 0);
  browser(1);
  EXPECT_STREQ(m->host_ip_text, "Unavailable");
  open_host();
  EXPECT_FALSE(drawn.button("Create Lobby")->enabled);
}

TEST_F(NetplayModals, LanHostingOnABusyPortIsRefused) {
  // Holds a real UDP port until the test ends, so the launcher's own check finds it taken. It must
  // stay in scope until after the click.
  HeldUdpPort held;
  browser(1);
  snprintf(m->host_port_text, sizeof m->host_port_text, "%d", held.port);
  open_host();
  EXPECT_EQ(m->np.host_as_lan, 1);
  ASSERT_TRUE(click("Create Lobby"));
  char want[160];
  snprintf(want, sizeof want, "Port %d is already in use. Choose a different port for this LAN lobby.", held.port);
  ASSERT_NE(drawn.text(want), nullptr);
  EXPECT_EQ(drawn.text(want)->color, color(th.warn));
  // The port is checked before the table is asked for a room. A LAN room keeps the port the host
  // chose, so a busy one is refused, whereas online hosting looks for another.
  EXPECT_EQ(np.log.count("create"), 0);
  EXPECT_EQ(m->np.host_request, 1) << "the modal stays open";
  EXPECT_EQ(drawn.text("up to 4, on top of the players"), nullptr) << "no spectators for LAN rooms";
}

TEST_F(NetplayModals, OnlineHostingMovesToAFreePortAndWritesItBack) {
  HeldUdpPort held;
  // The search may go 32 ports up. From 65500 it ends at 65532, still within the range; a higher
  // start could run out of ports and fail for no fault of the launcher.
  if (held.port > 65500) GTEST_SKIP() << "no room above the held port";
  np.set_int("connected", 1);
  browser(2);
  snprintf(m->host_port_text, sizeof m->host_port_text, "%d", held.port);
  open_host();
  EXPECT_EQ(m->np.host_as_lan, 0);
  ASSERT_TRUE(click("Create Lobby"));
  ASSERT_EQ(np.log.count("create"), 1);
  // The port that was found replaces the typed one in the model. The same number must then appear
  // in the resume endpoint and in the saved settings.
  const int port = atoi(m->host_port_text);
  EXPECT_GT(port, held.port);
  EXPECT_LE(port, held.port + 32);
  EXPECT_EQ(m->np.host_request, 0) << "created: the modal closes";
  char endpoint[96];
  snprintf(endpoint, sizeof endpoint, "192.168.1.20:%d", port);
  EXPECT_STREQ(m->resume_endpoint_text, endpoint);
  const std::string saved = read_text(dir.file("saves/netplay/network settings"));
  EXPECT_NE(saved.find("preferred_port=" + std::to_string(port) + "\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("preferred_ip=192.168.1.20\n"), std::string::npos);
  const FakeCall* create = np.log.last("create");
  // No title was typed, so the lobby's name is made from the player's name.
  EXPECT_EQ(create->args[0], "Ann's Lobby");
  EXPECT_EQ(create->args[4], "0");  // not a LAN room
}

TEST_F(NetplayModals, NetworkSettingsFileLoadsPastCrlfEmptyAndUnknownKeys) {
  std::filesystem::create_directories(dir.file("saves/netplay"));
  // An empty value, an unknown key and CR LF line ends together: none may stop the later keys from
  // being read, and no carriage return may end up in a value.
  write_text(dir.file("saves/netplay/network settings"),
             "lobby_url=\r\nfavourite=pizza\r\npreferred_ip=10.0.0.5\r\npreferred_port=7800\r\n");
  np.set_text("default_url", "wss://lobby.example");
  HalcynLauncherCNetplayLocalAddress a{}, b{};
  snprintf(a.address, sizeof a.address, "%s", "192.168.1.20");
  snprintf(a.label, sizeof a.label, "%s", "Wi-Fi");
  snprintf(b.address, sizeof b.address, "%s", "10.0.0.5");
  snprintf(b.label, sizeof b.label, "%s", "Ethernet");
  // The preferred address is second in the list, so simply taking the first row would fail the
  // test.
  g_addresses = {a, b};
  np.table.local_address_get = address_rows;
  browser(1);
  EXPECT_STREQ(m->lobby_server, "wss://lobby.example") << "an empty value is ignored";
  EXPECT_STREQ(m->np.preferred_address, "10.0.0.5");
  EXPECT_STREQ(m->host_ip_text, "10.0.0.5") << "the preferred address is picked from the list";
  EXPECT_STREQ(m->host_port_text, "7800");
  // The file has no relay keys, yet each relay setting is still passed to the table, and just
  // once.
  EXPECT_EQ(np.log.count("relay_via_ice_set"), 1);
  EXPECT_EQ(np.log.count("relay_host_set"), 1);
  // Saving sets the three keys in place through a ".tmp" sibling: the
  // unknown key and the CR LF line ends stay.
  np_save_network_settings(m.get());
  // The lobby_url line was empty and now holds the default in use: a save writes the model's
  // values, not those it read.
  EXPECT_EQ(read_text(dir.file("saves/netplay/network settings")),
            "lobby_url=wss://lobby.example\r\nfavourite=pizza\r\npreferred_ip=10.0.0.5\r\npreferred_port=7800\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("saves/netplay/network settings.tmp")));
}

// The network settings file by the shared line rules (its key's first copy
// wins); a FIFO there is skipped at once with one line, and a save leaves it.
TEST_F(NetplayModals, NetworkSettingsFileKeepsTheSharedRulesAndNeverBlocks) {
  const std::string path = dir.file("saves/netplay/network settings");
  std::filesystem::create_directories(dir.file("saves/netplay"));
  for (const IniRuleCase& c : ini_rule_cases("", "lobby_url", "wss://a.example", "wss://b.example")) {
    write_text(path, c.text);
    // Emptied before each case, since the expected address is the same every time and a case that
    // read nothing would otherwise pass on the previous one's value.
    m->lobby_server[0] = 0;
    np_load_network_settings(m.get());
    EXPECT_STREQ(m->lobby_server, "wss://a.example") << c.name;
  }
  // mkfifo fails when the path exists, so the regular file from the last case has to go first.
  std::filesystem::remove(path);
  // Opening a FIFO to read normally waits for a writer, and there is none here. Code that opened
  // it without checking the file's type would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  np_load_network_settings(m.get());
  np_save_network_settings(m.get());
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string name = "saves/netplay/network settings";  // as the program names it, in its working folder
  EXPECT_NE(err.find("[netplay] network settings not read: " + name + " is not a regular file"), std::string::npos)
      << err;
  EXPECT_NE(err.find("[netplay] not saved: " + name + " is not a regular file\n"), std::string::npos) << err;
  // A save that replaced the path by renaming a finished file over it would turn the FIFO into a
  // regular file; it must still be one.
  EXPECT_TRUE(std::filesystem::is_fifo(path));
}

TEST_F(NetplayModals, NetworkSettingsSaveSendsTheUrlAndConnects) {
  np.set_text("default_url", "wss://lobby.example");
  browser(2);
  np_footer_network_settings(m.get());
  frame();
  frame();
  EXPECT_STREQ(m->np.url_edit, "wss://lobby.example");
  // An empty address can't be saved, so Save is disabled until there is text in the field.
  m->np.url_edit[0] = 0;
  frame();
  EXPECT_FALSE(drawn.button("Save")->enabled);
  strcpy(m->np.url_edit, "wss://other.example");
  frame();
  // Opening the online browser may already have connected, so the test counts one more than before
  // and not one in all.
  const int connects = np.log.count("connect");
  ASSERT_TRUE(click("Save"));
  EXPECT_EQ(np.log.last("set_url")->args[0], "wss://other.example");
  EXPECT_EQ(np.log.count("connect"), connects + 1);
  EXPECT_NE(read_text(dir.file("saves/netplay/network settings")).find("lobby_url=wss://other.example\n"),
            std::string::npos);
}

TEST_F(NetplayModals, AutomatchCountdownWarnsFromFiveSeconds) {
  np.set_int("automatch_state", 2);
  np.table.automatch_found_get = found_row;
  // Six and five stand on either side of the limit: the line is drawn in the normal colour at 6
  // and in the warning colour at 5.
  g_seconds_left = 6;
  browser(2);
  frame();
  ASSERT_NE(drawn.text("Auto-declines in 6s"), nullptr);
  EXPECT_EQ(drawn.text("Auto-declines in 6s")->color, color(th.text));
  EXPECT_NE(drawn.text("Estimated latency: ~42 ms"), nullptr);
  g_seconds_left = 5;
  frame();
  ASSERT_NE(drawn.text("Auto-declines in 5s"), nullptr);
  EXPECT_EQ(drawn.text("Auto-declines in 5s")->color, color(th.warn));
  // Accept only sends the answer, logged as "1". The window follows the state the table reports,
  // so the test moves it on by hand: 2 offers the match, 3 waits for the rival and 0 ends it.
  ASSERT_TRUE(click("Accept"));
  EXPECT_EQ(np.log.last("automatch_accept")->args[0], "1");
  np.set_int("automatch_state", 3);
  frame();
  EXPECT_NE(drawn.text("Waiting for Rival to accept..."), nullptr);
  EXPECT_EQ(drawn.button("Accept"), nullptr);
  np.set_int("automatch_state", 0);
  frame();
  frame();
  EXPECT_EQ(drawn.text("Waiting for Rival to accept..."), nullptr);
  // This must return to 0 once the state has left the match, or the model would go on saying that
  // a match window is up.
  EXPECT_EQ(m->np.match_found_shown, 0);
}

TEST_F(NetplayModals, AutomatchQueueFailureShowsTheLobbysText) {
  browser(2);
  // A non-zero answer from the table means the queue was not joined. The general sentence is used
  // only while the lobby gives no text of its own.
  np.set_int("automatch_queue", 1);
  np_automatch_queue(m.get(), "");
  EXPECT_STREQ(m->np.status, "Could not join the automatch queue.");
  np.set_text("automatch_error", "Queue closed for maintenance");
  np_automatch_queue(m.get(), "");
  EXPECT_STREQ(m->np.status, "Queue closed for maintenance");
  // With no rulesets the window still opens, and says so instead of showing an empty choice.
  np.set_int("automatch_ruleset_count", 0);
  m->np.automatch_request = 1;
  frame();
  frame();
  EXPECT_NE(drawn.text("This server has no automatch queues."), nullptr);
}

// The sentences are compared whole, so a change of wording in the launcher needs the same change
// here. Two rows cover text built from the code itself: "cooldown" while the lobby gives no
// reason, and an unknown code, which is shown as it came.
TEST_F(NetplayModals, EveryErrorCodeGivesItsSentence) {
  init();
  struct Case {
    const char* code;
    const char* text;
  } cases[] = {
      {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
      {"need_players", "Need two players before starting."},
      {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
      {"host_relay_unproven",
       "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
       "connected, then press Play again."},
      {"host_relay_spectators",
       "A match carried by the host can't include spectators. Remove them and press Play again."},
      {"relay_unavailable",
       "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port "
       "forwarding/UPnP and remove any spectators."},
      {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "Only the host can start the match."},
      {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy halcyn-net-server main."},
      {"connect_timeout_ice",
       "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "Game version does not match the lobby."},
      {"game_mismatch", "This lobby is for a different game."},
      {"peer_needs_mods",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
      {"local_not_ready", "Cannot start yet: select your copy of the game first."},
      {"peer_needs_files",
       "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
      {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
      {"machine_set_mismatch",
       "Match refused: the players offer different machines. Install the same vehicle packs on every side, or none."},
      {"host_left", "The host closed the lobby."},
      {"kicked", "The host removed you from the lobby."},
      {"lan_room_timeout",
       "The LAN lobby's host stopped answering. Check that the host is still in the lobby, then join again."},
      {"bad_password", "Incorrect password."},
      {"lobby_full", "That lobby is full: every seat is taken."},
      {"lan_room_failed",
       "The LAN lobby stopped: its network socket failed, or the host refused this seat. Leave the lobby and try "
       "again."},
      {"lan_rejoin_timeout",
       "The host did not take you back within 30 seconds after the match. Join the lobby again."},
      {"lan_rejoin_refused",
       "The host did not take you back after the match: your seat is gone. Join the lobby again."},
      {"lan_rejoin_failed", "Could not get back to the host after the match. Join the lobby again."},
      {"lan_two_seats_only",
       "LAN / Direct IP lobbies have two seats here: this one was made for two. Host online for more players."},
      {"cooldown", "Matchmaking: Cooldown For Declining"},
      {"what_is_this", "Lobby error: what_is_this"},
  };
  for (const Case& c : cases) {
    // Emptied so that a code that writes nothing fails here and does not leave the previous
    // sentence standing.
    m->np.status[0] = 0;
    np.set_text("last_error", c.code);
    np_ingest_last_error(m.get(), &np.table);
    EXPECT_STREQ(m->np.status, c.text) << c.code;
  }
  // A match's end says why in words: shown as it is, not as a code.
  np.set_text("last_error", "Match ended: no word from player 2 for 10 s");
  np_ingest_last_error(m.get(), &np.table);
  EXPECT_STREQ(m->np.status, "Match ended: no word from player 2 for 10 s");
  // With relay through ICE on, the same code gets other advice: waiting for the seats to connect,
  // where the table's row speaks of port forwarding.
  np.set_int("relay_via_ice_get", 1);
  np.set_text("last_error", "relay_unavailable");
  np_ingest_last_error(m.get(), &np.table);
  EXPECT_STREQ(m->np.status,
               "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show "
               "connected and remove any spectators.");
  // The reason given by the lobby replaces the words built from the code, behind the same
  // "Matchmaking: " start.
  np.set_text("automatch_error", "Wait 30 s");
  np.set_text("last_error", "cooldown");
  np_ingest_last_error(m.get(), &np.table);
  EXPECT_STREQ(m->np.status, "Matchmaking: Wait 30 s");
  // The 198-byte relay text does not fit the status line's 159 bytes: it
  // loses its last sentence whole, never part of one.
  np.set_text("last_error", "ice_not_connected");
  np_ingest_last_error(m.get(), &np.table);
  const std::string full = launcher_model_relay_error_text("ice_not_connected", 0);
  EXPECT_EQ(full.size(), 198u);
  // The cut falls before the space, so neither a trailing blank nor a part of the last sentence is
  // left. If that sentence were reworded, find would give npos, substr the full text, and the
  // comparison would fail.
  EXPECT_EQ(std::string(m->np.status), full.substr(0, full.find(" Spectators")));
  // Every text ends a sentence where the status line ends it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string text = c.text;
    // Strictly less, because the status array also needs a byte for the terminating zero. A longer
    // text would be shortened like the one above.
    EXPECT_LT(text.size(), sizeof m->np.status);
    // These two are left out because their endings come from the code and not from a written
    // sentence.
    if (strcmp(c.code, "cooldown") != 0 && strcmp(c.code, "what_is_this") != 0) { EXPECT_EQ(text.back(), '.'); }
  }
}

TEST_F(NetplayModals, NameAndLobbyNameCodesReopenTheirModals) {
  init();
  // A name is set first so that its removal shows. The refused name is emptied and the name window
  // asked for again, although asked_once is already set.
  strcpy(m->lobby_player_name, "Ann");
  m->np.asked_once = 1;
  np.set_text("last_error", "name_rejected");
  np_ingest_last_error(m.get(), &np.table);
  EXPECT_STREQ(m->np.player_error, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(m->lobby_player_name, "");
  EXPECT_EQ(m->np.player_request, 1);
  np.set_text("last_error", "lobby_name_rejected");
  np_ingest_last_error(m.get(), &np.table);
  EXPECT_STREQ(m->np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
  // A refused lobby name leads back to the Host Lobby window, where it can be changed, and not to
  // the player's name window.
  EXPECT_EQ(m->np.host_request, 1);
}

// Host Lobby pressed while no name is set (after the lobby refused the
// last one) asks for the name, and the Host Lobby window follows once it is
// saved; a cancelled name opens nothing.
TEST_F(NetplayModals, HostLobbyFollowsTheNameItAskedFor) {
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "saved" : "cancelled");
    np.set_text("player_name", "");
    browser(1);
    // The first pass saves a name, so the second has to empty the model's copy as well as the
    // table's to begin with none.
    m->lobby_player_name[0] = 0;
    m->np.player_request = 0;
    m->np.asked_once = 1;
    frame();
    // The footer's Host Lobby, at the window's bottom left.
    ImGuiIO& io = ImGui::GetIO();
    // This goes through the mouse and not through np_footer_host, so the button's own handling is
    // tested too. The point is tied to the footer's layout: if the button moves, these numbers
    // must follow.
    io.MousePos = ImVec2(118, (float)height - 60);
    frame();
    // ImGui's buttons act on release over the item that was pressed, so hovering, pressing and
    // releasing each get a frame of their own.
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    // Takes the pointer off the window so that the later frames do not hover over anything.
    io.MousePos = ImVec2(-1, -1);
    ASSERT_EQ(m->np.player_request, 1) << "the name is asked for first";
    EXPECT_EQ(m->np.host_request, 0);
    snprintf(m->np.name_edit, sizeof m->np.name_edit, "%s", "Bo");
    ASSERT_TRUE(click(save ? "Save" : "Cancel"));
    frame();
    EXPECT_EQ(m->np.player_request, 0);
    // The request to host has to survive the name window when the name is saved and be forgotten
    // when it is cancelled; otherwise the next name saved for another reason would open Host
    // Lobby.
    EXPECT_EQ(m->np.host_request, save ? 1 : 0);
    EXPECT_EQ(drawn.has_text_starting("Lobby name"), save) << "the Host Lobby window is drawn";
    if (save) {
      // The title is made after the save, from the new name and not from the empty one that was
      // set when the button was pressed.
      EXPECT_STREQ(m->lobby_title, "Bo's Lobby");
    }
  }
}

TEST_F(NetplayModals, ACodeIsShownOnceOnlyWhenTheTableClearsIt) {
  // The replacement makes the code disappear once it is read, which is what lets the next frame
  // leave the status line empty.
  np.table.clear_last_error = clear_error;
  np.set_text("last_error", "need_players");
  browser(1);
  EXPECT_STREQ(m->np.status, "Need two players before starting.");
  m->np.status[0] = 0;
  frame();
  EXPECT_STREQ(m->np.status, "") << "cleared: written once";
  np.clear("clear_last_error");
  // Has to be set again, since clear_error removed it. Without the clearing entry the code stays
  // in the table, and each frame writes its sentence anew.
  np.set_text("last_error", "need_players");
  frame();
  m->np.status[0] = 0;
  frame();
  EXPECT_STREQ(m->np.status, "Need two players before starting.") << "not cleared: written every frame";
}

// A Remove that moderation.ini cannot take keeps the row, and the list
// window says why with the file's name; the file keeps every byte.
TEST_F(NetplayModals, ARemoveThatCannotBeSavedKeepsTheRowAndSaysWhy) {
  const std::string file = "[blocked]\nacc1\n";
  write_text(dir.file("moderation.ini"), file);
  // The list is loaded before the model starts, and from the test's own folder, so the later save
  // aims at the file whose bytes are compared.
  halcyn_moderation_load(dir.path.c_str());
  init();
  m->np.moderation_request = 1;
  frame();
  frame();
  // The capture only keeps the expected complaint out of the test's output. It must be closed
  // again after the click, as gtest allows one capture of stderr at a time.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(click("Remove"));
  testing::internal::GetCapturedStderr();
  frame();
  // The entry must stay in memory when the file can't be changed, or the list would show a removal
  // that is undone at the next load.
  EXPECT_EQ(halcyn_moderation_count(), 1);
  EXPECT_NE(drawn.text("(unknown)"), nullptr) << "the row stays";
  const std::string sentence = "Not saved: " + dir.file("moderation.ini") +
                               " holds a line the list cannot set in place; nothing was changed (edit the file by "
                               "hand while the launcher is closed).";
  ASSERT_NE(drawn.text(sentence), nullptr);
  EXPECT_EQ(drawn.text(sentence)->color, color(th.warn));
  EXPECT_EQ(read_text(dir.file("moderation.ini")), file);
  EXPECT_EQ(m->np.moderation_error[0], 0) << "the room's line is not the list's";
  ASSERT_TRUE(click("Close"));
  EXPECT_EQ(m->np.moderation_request, 0);
}

TEST_F(NetplayModals, IgnoredAndBlockedListShowsLabelsAndRemoves) {
  // An entry stored without a name is drawn as "(unknown)"; its account id is not shown in place
  // of the name.
  halcyn_moderation_set("acc1", "", 1);
  halcyn_moderation_set("acc2", "Mallory", 2);
  halcyn_moderation_set("acc3", "Trent", 1);
  init();
  m->np.moderation_request = 1;
  frame();
  frame();
  ASSERT_NE(drawn.text("(unknown)"), nullptr);
  EXPECT_EQ(drawn.text("(unknown)")->color, color(th.text));
  ASSERT_NE(drawn.text("Blocked"), nullptr);
  EXPECT_EQ(drawn.text("Blocked")->color, color(th.warn));
  // The rows share one button label, and the click takes the first match.
  ASSERT_TRUE(click("Remove"));  // the first row's button
  EXPECT_EQ(halcyn_moderation_count(), 2);
  char id[40];
  halcyn_moderation_get(0, id, sizeof id, nullptr, 0, nullptr);
  // The last entry fills the gap, so acc1, acc2, acc3 becomes acc3, acc2. An index kept across a
  // removal may then mean another entry, so code that removes while walking the list must look at
  // the same index again.
  EXPECT_STREQ(id, "acc3") << "the last entry moved into the first row";
  ASSERT_TRUE(click("Close"));
  EXPECT_EQ(m->np.moderation_request, 0);
}
