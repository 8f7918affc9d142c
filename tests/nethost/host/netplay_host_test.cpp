// The netplay host adapter's init, table, pump and the online slots, called
// through the table as the launcher calls them, against the fake lobby
// server and the fake STUN responder.
#include <cstring>
#include <string>
#include <vector>

#include "launcher/halcyn_launcher.h"
#include "nethost/snes_host_session.h"
#include "nethost/snes_netplay.h"
#include "platform/sockets.h"
#include "tests/nethost/host/netplay_host_fixture.h"

namespace {

using hnh_test::game_config;
using hnh_test::HostFixture;
using hnh_test::lobby_wait;
using hnh_test::pump_until;

// Each case either calls connect(), when it needs the link to the fake lobby server, or only
// halcyn_netplay_host_init and then asks for the table. The members lobby, stun, url and dir that
// the cases use come from HostFixture.
class NetplayHost : public HostFixture {};

// The table pins two ranges. A LAN room may not have 1 or 5 seats, and default_variant must name
// an existing row: 3 fails against rows 0 to 2, and with no rows only 0 passes.
TEST_F(NetplayHost, InitRefusesBadConfigs) {
  struct {
    const char* what;
    void (*edit)(halcyn_netplay_host_config*);
    int rc;
  } cases[] = {
      {"game config", [](halcyn_netplay_host_config*) {}, 0},
      {"no game name", [](halcyn_netplay_host_config* c) { c->game_name = ""; }, -1},
      {"LAN seats 1", [](halcyn_netplay_host_config* c) { c->lan_room_seats = 1; }, -1},
      {"LAN seats 5", [](halcyn_netplay_host_config* c) { c->lan_room_seats = 5; }, -1},
      {"LAN seats 2", [](halcyn_netplay_host_config* c) { c->lan_room_seats = 2; }, 0},
      {"default 3 of 0-2", [](halcyn_netplay_host_config* c) { c->default_variant = 3; }, -1},
      {"no rows, default 0",
       [](halcyn_netplay_host_config* c) {
         c->variants = nullptr;
         c->variant_count = 0;
         c->default_variant = 0;
       },
       0},
      {"no rows, default 1",
       [](halcyn_netplay_host_config* c) {
         // The variants pointer stays set here, so it is the count of 0 that leaves default 1
         // without a row.
         c->variant_count = 0;
         c->default_variant = 1;
       },
       -1},
  };
  // Each row edits its own fresh config, so no edit reaches the next row. Init runs again with no
  // shutdown in between, so a good row after a bad one also shows that a refusal does not block a
  // later init.
  for (auto& k : cases) {
    halcyn_netplay_host_config c = game_config();
    k.edit(&c);
    EXPECT_EQ(halcyn_netplay_host_init(&c), k.rc) << k.what;
  }
  EXPECT_EQ(halcyn_netplay_host_init(nullptr), -1);
}

TEST_F(NetplayHost, TheStaticTableOrTheFourSeatCopy) {
  // Whatever the fixture has set up is ended first, because the null table can only be seen while
  // the adapter is not initialised.
  halcyn_netplay_host_shutdown();
  EXPECT_EQ(halcyn_netplay_host_callbacks(), nullptr);  // before init
  halcyn_netplay_host_config c = game_config();
  ASSERT_EQ(halcyn_netplay_host_init(&c), 0);
  const HalcynLauncherCNetplayCallbacks* stat = halcyn_netplay_host_callbacks();
  ASSERT_NE(stat, nullptr);
  EXPECT_EQ(halcyn_netplay_host_callbacks(), stat);
  // Copied by value, so the function pointers of the ordinary table can still be compared after
  // the second init below.
  const HalcynLauncherCNetplayCallbacks plain = *stat;
  // Unsupported slots stay null: console link, memory cards, the reserved ones.
  const void* const* words = reinterpret_cast<const void* const*>(stat);
  // Slots are counted in pointer-sized words from the start of the struct. Adding or moving a
  // member shifts these numbers, and this list and the skip condition in the next loop must then
  // change together.
  for (int slot : {0, 43, 44, 49, 53, 54, 55, 77, 78, 79, 83, 118, 125}) EXPECT_EQ(words[slot], nullptr) << slot;
  // The complement of the list above: every other slot up to 125 must be filled. It starts at 1
  // because slot 0 has just been checked as null.
  for (int slot = 1; slot < 126; slot++) {
    if (slot == 43 || slot == 44 || slot == 49 || (slot >= 53 && slot <= 55) || (slot >= 77 && slot <= 79) ||
        slot == 83 || slot == 118 || slot == 125)
      continue;
    EXPECT_NE(words[slot], nullptr) << slot;
  }

  c.lan_room_seats = 4;
  ASSERT_EQ(halcyn_netplay_host_init(&c), 0);
  const HalcynLauncherCNetplayCallbacks* four = halcyn_netplay_host_callbacks();
  // Four seats give a table at another address. Its pump differs from the ordinary one, while
  // connect is the same function in both.
  EXPECT_NE(four, stat);
  EXPECT_NE(reinterpret_cast<void*>(four->pump), reinterpret_cast<void*>(plain.pump));  // room4_pump
  EXPECT_EQ(reinterpret_cast<void*>(four->connect), reinterpret_cast<void*>(plain.connect));
  EXPECT_NE(four->host_may_spectate, nullptr);
  EXPECT_EQ(four->host_may_spectate(four->context), 0);
  // A second argument of 1 asks for the LAN limit. The copied function still answers 2 although
  // the config now has four seats, so a caller has to take the table again after an init to get
  // the new limit.
  EXPECT_EQ(four->create_max_slots(four->context, 1), 4);
  EXPECT_EQ(plain.create_max_slots(nullptr, 1), 2);
  EXPECT_NE(four->seat_swap_request, nullptr);
  // A table asked for while a four-seat room is up has no swap request; the
  // copy is rewritten in place, so a kept pointer sees it.
  g_hnh.r4_active = 1;
  // Asking for the table comes before looking at the slot, since that call is where the copy gets
  // rewritten.
  EXPECT_EQ(halcyn_netplay_host_callbacks(), four);
  EXPECT_EQ(four->seat_swap_request, nullptr);
  // g_hnh is global, so the flag is put back within the case. The table is then asked for once
  // more to bring the swap request back.
  g_hnh.r4_active = 0;
  EXPECT_NE(halcyn_netplay_host_callbacks()->seat_swap_request, nullptr);
}

// The client's cap is max_online_players when that is positive and max_players otherwise, held to
// 2 through 8. So 12 with 4 players gives 8, 0 with 6 gives 6, and 0 with 0 gives 2.
TEST_F(NetplayHost, OnlinePlayerCapClampsForTheLobbyClient) {
  struct {
    int max_online, max_players, lobby;
  } cases[] = {{0, 0, 2}, {1, 4, 2}, {12, 4, 8}, {0, 6, 6}, {3, 4, 3}};
  for (auto& k : cases) {
    halcyn_netplay_host_config c = game_config();
    c.max_online_players = k.max_online;
    c.max_players = k.max_players;
    ASSERT_EQ(halcyn_netplay_host_init(&c), 0);
    EXPECT_EQ(hnet_lobby_max_online_players(), k.lobby) << k.max_online << "/" << k.max_players;
    const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
    // With 0 as second argument the slot gives the online limit. It answers 0 when the config sets
    // no online maximum, even in the row where the lobby client itself falls back to 6.
    EXPECT_EQ(t->create_max_slots(t->context, 0), k.max_online <= 0 ? 0 : k.lobby);
  }
}

TEST_F(NetplayHost, LastErrorPrefersTheRuntimeErrorAndClearEmptiesBoth) {
  const HalcynLauncherCNetplayCallbacks* t = connect(game_config());
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->last_error(t->context), "");
  fake_lobby_send_text(&lobby, "{\"op\":\"error\",\"code\":\"lobby_full\"}");
  // The code only shows up once a pump has read the server's message, hence the wait.
  ASSERT_TRUE(pump_until(t, [&] { return strcmp(t->last_error(t->context), "lobby_full") == 0; }));
  halcyn_netplay_host_set_runtime_error("mods_unsupported");
  // The lobby's own error is still held at this point; the runtime text merely hides it.
  EXPECT_STREQ(t->last_error(t->context), "mods_unsupported");
  t->clear_last_error(t->context);
  EXPECT_STREQ(t->last_error(t->context), "");
  // Read from the lobby client directly, to show that its error was emptied too and is not just
  // covered by something else.
  EXPECT_STREQ(hnet_lobby_join_info()->last_error, "");
  // The runtime error keeps 191 characters (a sentence naming who left a
  // match, with a name of the room's longest); null stores an empty text.
  halcyn_netplay_host_set_runtime_error(std::string(300, 'x').c_str());
  EXPECT_EQ(strlen(t->last_error(t->context)), 191u);
  halcyn_netplay_host_set_runtime_error(nullptr);
  EXPECT_STREQ(t->last_error(t->context), "");
}

// The account client as the adapter drives it, recorded.
std::vector<std::string> g_account_calls;
// These two are at file scope because the lambdas that update them are passed as plain function
// pointers and so cannot capture. The case resets both before use.
int g_resolves;

TEST_F(NetplayHost, AccountSyncFollowsUrlChangesAndResolvesTheSecretOnce) {
  g_account_calls.clear();
  g_resolves = 0;
  // Static, so that the pointer handed to the adapter stays valid after the test body has
  // returned.
  static const HalcynAccountOps ops = {
      [](const char* path) { g_account_calls.push_back(std::string("path ") + path); },
      [](const char* u) { g_account_calls.push_back(std::string("init ") + u); },
  };
  halcyn_netplay_set_account_ops_for_test(&ops);
  halcyn_netplay_host_config c = game_config();
  // Counts how often the adapter asks for a path, then resolves it beside the executable, which is
  // where the expected "path" entry below points.
  c.resolve_path = [](void*, const char* name, char* out, int size) {
    g_resolves++;
    return sneshalcyn_exe_dir_path(name, out, (size_t)size);
  };
  ASSERT_EQ(halcyn_netplay_host_init(&c), 0);
  const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
  // The first pump makes both calls, path before init. The second finds the same URL and adds
  // nothing, so the total stays at two.
  t->pump(t->context);
  t->pump(t->context);
  const std::string def = hnet_lobby_default_url();
  ASSERT_EQ(g_account_calls.size(), 2u);
  EXPECT_EQ(g_account_calls[0], "path " + (dir / "rqeijlv_ewpish").string());
  EXPECT_EQ(g_account_calls[1], "init " + def);
  t->set_url(t->context, url.c_str());
  t->pump(t->context);
  t->pump(t->context);
  // A new URL adds one init and no second path call, which is also why g_resolves ends at 1.
  ASSERT_EQ(g_account_calls.size(), 3u);
  EXPECT_EQ(g_account_calls[2], "init " + url);
  // An empty URL means the default, which is a change back.
  t->set_url(t->context, "");
  EXPECT_STREQ(t->default_url(t->context), def.c_str());
  t->pump(t->context);
  ASSERT_EQ(g_account_calls.size(), 4u);
  EXPECT_EQ(g_account_calls[3], "init " + def);
  EXPECT_EQ(g_resolves, 1);
  // Given straight to the sync, a null or empty URL does nothing. This differs from set_url with
  // an empty text, which selects the default and leads to an init.
  halcyn_netplay_account_sync(nullptr, c.resolve_path, nullptr);
  halcyn_netplay_account_sync("", c.resolve_path, nullptr);
  EXPECT_EQ(g_account_calls.size(), 4u);
}

// Counts calls of the fork hook, which cannot capture a local counter.
int g_forks;

TEST_F(NetplayHost, DesyncReportAtMostOncePerConnectionAndNeverWithoutAHook) {
  const HalcynLauncherCNetplayCallbacks* t = connect(game_config());
  ASSERT_NE(t, nullptr);
  // Twenty pumps give a report ample chance to go out. With no fork_report in the config, none
  // may.
  for (int i = 0; i < 20; i++) t->pump(t->context);
  EXPECT_EQ(fake_lobby_count_op(&lobby, "desync_report"), 0);
  // Ends the first session so that connect() can start over with a config that has the hook.
  halcyn_netplay_host_shutdown();

  g_forks = 0;
  halcyn_netplay_host_config c = game_config();
  // This hook claims a fork whenever it is asked, so any limit on the number of reports has to
  // come from the adapter.
  c.fork_report = [](void*, uint32_t* tick, const char** part, uint32_t* mine, uint32_t* theirs) {
    g_forks++;
    *tick = 321;
    *part = nullptr;
    *mine = 0x11111111;
    *theirs = 0x22222222;
    return 1;
  };
  t = connect(c);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 20; i++) t->pump(t->context);
  auto sent = [&] { return fake_lobby_count_op(&lobby, "desync_report"); };
  ASSERT_TRUE(pump_until(t, [&] { return sent() == 1; }));
  for (int i = 0; i < 20; i++) t->pump(t->context);
  // The hook was asked once as well as reported once: after a report, the pump stops calling it
  // for that connection.
  EXPECT_EQ(sent(), 1);
  EXPECT_EQ(g_forks, 1);
  auto m = fake_lobby_messages(&lobby, "desync_report");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find("\"tick\":321"), std::string::npos) << m[0];
  // The hook gave a null part, and the message carries "?" in its place.
  EXPECT_NE(m[0].find("\"?\""), std::string::npos) << m[0];
  // A new connection may report again.
  hnet_lobby_disconnect();
  // One pump runs while the link is down, so the adapter passes through a disconnected state
  // before the new connection is made.
  t->pump(t->context);
  ASSERT_EQ(t->connect(t->context), 0);
  // This drives the lobby client alone, not the adapter's pump, so the second report is left to
  // the wait that follows.
  ASSERT_TRUE(lobby_wait([] {
    hnet_lobby_pump();
    return hnet_lobby_ready() != 0;
  }));
  ASSERT_TRUE(pump_until(t, [&] { return sent() == 2; }));
}

TEST_F(NetplayHost, SettingsOutsideALobbyAndAsAGuest) {
  const HalcynLauncherCNetplayCallbacks* t = connect(game_config());
  ASSERT_NE(t, nullptr);
  void* x = t->context;
  // Outside a lobby: force TURN and force input relay refuse and keep the value.
  EXPECT_EQ(t->force_turn_set(x, 1), -1);
  EXPECT_EQ(t->force_turn_get(x), 0);
  EXPECT_EQ(t->force_input_relay_set(x, 1), -1);
  EXPECT_EQ(t->force_input_relay_get(x), 0);
  // The delay is stored clamped, with -1 for not publishing it.
  EXPECT_EQ(t->input_delay_set(x, 25), -1);
  EXPECT_EQ(t->input_delay_get(x), 20);
  EXPECT_EQ(t->input_delay_set(x, 1), -1);
  EXPECT_EQ(t->input_delay_get(x), 2);
  // A prediction of 1 is accepted but reads back as 2, so callers should show what the getter
  // returns and not what they passed in.
  EXPECT_EQ(t->input_prediction_set(x, 1), 0);
  EXPECT_EQ(t->input_prediction_get(x), 2);
  // Row 3 is past the config's last variant, 2. Outside a lobby a valid row is accepted, whereas a
  // guest is refused even row 0 further down.
  EXPECT_EQ(t->session_variant_set(x, 3), -1);
  EXPECT_EQ(t->session_variant_set(x, 2), 0);
  EXPECT_EQ(t->session_variant_get(x), 2);
  EXPECT_EQ(t->lobby_max_slots(x), 0);

  // A guest of someone else's room.
  fake_lobby_send_text(&lobby,
                       "{\"op\":\"joined\",\"slots\":[{\"slot\":0,\"player_id\":\"p-host\",\"display_name\":\"H\"},"
                       "{\"slot\":1,\"player_id\":\"player-1\",\"display_name\":\"G\"}],\"lobby_id\":\"L9\","
                       "\"session_id\":1,\"local_slot\":1,\"host_player_id\":\"p-host\",\"player_count\":2,"
                       "\"max_slots\":2}");
  ASSERT_TRUE(pump_until(t, [&] { return t->in_lobby(x) != 0; }));
  // The message names p-host as host while our own seat is slot 1, so the guest rules apply from
  // here on.
  EXPECT_EQ(t->is_host(x), 0);
  EXPECT_EQ(t->force_turn_set(x, 1), -1);
  EXPECT_EQ(t->force_turn_get(x), 0);
  EXPECT_EQ(t->rollback_set(x, 0), -1);
  EXPECT_EQ(t->session_variant_set(x, 0), -1);
  EXPECT_EQ(t->lobby_max_slots(x), 2);
  ASSERT_EQ(t->member_count(x), 2);
  HalcynLauncherCNetplayMember row;
  ASSERT_EQ(t->member_get(x, 1, &row), 1);
  EXPECT_STREQ(row.name, "G");
  EXPECT_EQ(row.local, 1);
  // An index past the members and a null row are both answered with 0.
  EXPECT_EQ(t->member_get(x, 5, &row), 0);
  EXPECT_EQ(t->member_get(x, 0, nullptr), 0);
}

TEST_F(NetplayHost, CreateRewritesAnEmptyEndpointAndCapsTheSeats) {
  const HalcynLauncherCNetplayCallbacks* t = connect(game_config());
  ASSERT_NE(t, nullptr);
  void* x = t->context;
  // The endpoint is an in-out buffer, so create refuses a null one.
  EXPECT_EQ(t->create(x, "Room", nullptr, "", nullptr, 0, 2), -1);
  struct {
    int players, seats;
  } cases[] = {{6, 4}, {1, 2}, {3, 3}};
  // With this config the seats sent are held to 2 through 4: a request for 6 becomes 4, 1 becomes
  // 2, and 3 passes unchanged.
  for (auto& k : cases) {
    // Starts empty in every round, because create fills it in and a filled one would no longer
    // test the rewrite.
    char endpoint[64] = "";
    ASSERT_EQ(t->create(x, "", endpoint, nullptr, nullptr, 0, k.players), 0);
    EXPECT_STREQ(endpoint, "0.0.0.0:7777");
    ASSERT_TRUE(lobby_wait([&] { return fake_lobby_count_op(&lobby, "create") > 0; }));
    auto m = fake_lobby_messages(&lobby, "create").back();
    // The comma belongs to the search text, so that a longer number beginning with the same digit
    // cannot match.
    EXPECT_NE(m.find("\"max_slots\":" + std::to_string(k.seats) + ","), std::string::npos) << m;
    EXPECT_NE(m.find("\"name\":\"Sorvex Veloria VS\""), std::string::npos) << m;  // the config's title
    EXPECT_NE(m.find("\"game_name\":\"Sorvex Veloria\",\"game_version\":\"sorvex-vs12-test\""), std::string::npos)
        << m;
    {
      // Without this, the next round's wait would be satisfied by the create message already
      // stored. The lock is needed because the fake server uses the same lists.
      std::lock_guard<std::mutex> lock(lobby.mu);
      lobby.received.clear();
      lobby.received_by.clear();
    }
  }
  // As the room's host the settings publish.
  ASSERT_TRUE(pump_until(t, [&] { return t->in_lobby(x) && t->is_host(x); }));
  EXPECT_EQ(t->force_turn_set(x, 1), 0);
  EXPECT_EQ(t->input_delay_set(x, 9), 0);
  ASSERT_TRUE(lobby_wait([&] { return fake_lobby_count_op(&lobby, "set_match_caps") >= 2; }));
  // The delay was set last, so the newest message is the one that has to carry it.
  EXPECT_NE(fake_lobby_messages(&lobby, "set_match_caps").back().find("\"input_delay\":9"), std::string::npos);
}

TEST_F(NetplayHost, ExternalIpIsUnavailableWhileStunIsSilentThenFound) {
  halcyn_netplay_host_config c = game_config();
  ASSERT_EQ(halcyn_netplay_host_init(&c), 0);
  const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
  const FakeStunMode silent = FAKE_STUN_SILENT, answer = FAKE_STUN_XOR;
  fake_stun_script(&stun, &silent, 1);
  char text[32];
  // The failure still writes a text the launcher can show, so the return value and not the buffer
  // tells whether an address was found.
  EXPECT_EQ(t->external_ip(t->context, text, sizeof text), 0);
  EXPECT_STREQ(text, "Unavailable");
  // Shows that the responder really was asked and that the failure came from its silence.
  EXPECT_GT(stun.requests.load(), 0);
  fake_stun_script(&stun, &answer, 1);
  // The earlier failure is not remembered: the same call asks again and now succeeds.
  EXPECT_EQ(t->external_ip(t->context, text, sizeof text), 1);
  EXPECT_STREQ(text, "127.0.0.1");
  const int asked = stun.requests.load();
  EXPECT_EQ(t->external_ip(t->context, text, sizeof text), 1);  // cached
  // An unchanged request count proves that the last answer came from the cache.
  EXPECT_EQ(stun.requests.load(), asked);
}

TEST_F(NetplayHost, ListScopesShowNoLanRowsOnlineAndNoOnlineRowsOnLan) {
  halcyn_netplay_host_config c = game_config();
  ASSERT_EQ(halcyn_netplay_host_init(&c), 0);
  const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
  HalcynLauncherCNetplayLobbyEntry row;
  // Scope 7 is accepted like the others. With no server connection and no LAN room, every scope
  // has to be empty, and index 0 is then as invalid as -1.
  for (int scope : {0, 1, 2, 7}) {
    EXPECT_EQ(t->list_scope_set(t->context, scope), 0);
    EXPECT_EQ(t->list_count(t->context), 0) << scope;
    EXPECT_EQ(t->list_get(t->context, 0, &row), 0);
    EXPECT_EQ(t->list_get(t->context, -1, &row), 0);
  }
}

}  // namespace

namespace {

using hnh_test::game_config;
using hnh_test::lobby_wait;
using hnh_test::pump_until;

TEST_F(NetplayHost, SoftReturnMarksTheDescriptorAndReadiesAsTheConfigAsks) {
  halcyn_netplay_host_config c = game_config();
  c.ready_after_rematch = 0;
  const HalcynLauncherCNetplayCallbacks* t = connect(c);
  ASSERT_NE(t, nullptr);
  char endpoint[64] = "";
  ASSERT_EQ(t->create(t->context, "Room", endpoint, "", nullptr, 0, 2), 0);
  ASSERT_TRUE(pump_until(t, [&] { return t->local_ready(t->context) != 0; }));  // ready on create
  HalcynLauncherCHost host = {};
  // Raised first, so that the check below can show that the soft return uses up the request.
  snes_netplay_request_return_to_lobby();
  snes_host_app_begin_soft_return(&host, 1);
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
  EXPECT_EQ(host.resume_netplay, 1);
  EXPECT_EQ(host.resume_endpoint, nullptr);  // online rooms leave no resume endpoint
  EXPECT_STREQ(halcyn_netplay_host_resume_endpoint(), "");
  // With ready_after_rematch at 0 the return has to withdraw the ready state that create set, and
  // the server sees that as a set_ready with false.
  auto sent_not_ready = [&] {
    for (auto& m : fake_lobby_messages(&lobby, "set_ready"))
      if (m.find("\"ready\":false") != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(lobby_wait(sent_not_ready));
  HalcynLauncherCHost untouched = {};
  // With 0 as second argument the host struct must be left as it was.
  snes_host_app_begin_soft_return(&untouched, 0);
  EXPECT_EQ(untouched.resume_netplay, 0);
}

}  // namespace

namespace {

// What each pump step saw of the lobby client's state when it ran.
std::vector<std::string> g_steps;

TEST_F(NetplayHost, ThePumpSyncsTheAccountThenPumpsTheLobbyThenReports) {
  g_steps.clear();
  // Each step records the lobby client's last error at the moment it runs. Only the lobby pump can
  // take in the server's error, so an empty text means the step ran before it and "kicked" means
  // after.
  static const HalcynAccountOps ops = {
      [](const char*) {},
      [](const char*) { g_steps.push_back(std::string("account lobby_error=") + hnet_lobby_join_info()->last_error); },
  };
  halcyn_netplay_set_account_ops_for_test(&ops);
  halcyn_netplay_host_config c = hnh_test::game_config();
  // Returning 0 reports no fork, so nothing is sent and the hook goes on being asked.
  c.fork_report = [](void*, uint32_t*, const char**, uint32_t*, uint32_t*) {
    g_steps.push_back(std::string("fork lobby_error=") + hnet_lobby_join_info()->last_error);
    return 0;
  };
  // The client's socket, to see the message arrive on it.
  static hnet_socket_t lobby_socket;
  // Static because the hook below cannot capture. It is cleared here so that a value from an
  // earlier run of the case cannot pass the check.
  lobby_socket = HNET_INVALID_SOCKET;
  hnet_lobby_set_before_request_hook([](hnet_socket_t s) { lobby_socket = s; });
  const HalcynLauncherCNetplayCallbacks* t = connect(c);
  hnet_lobby_set_before_request_hook(nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(lobby_socket, HNET_INVALID_SOCKET);
  // True once the server has nothing queued and nothing half sent, so whatever it had to say is on
  // its way to the client's socket.
  auto all_written = [&] {
    std::lock_guard<std::mutex> lock(lobby.mu);
    for (auto& client : lobby.clients)
      if (!client.outbox.empty()) return false;
    return lobby.raw_out.empty() && lobby.in_flight == 0;
  };
  // What the server sent on joining is taken first, so that the one pump
  // below has only the error to read.
  ASSERT_TRUE(hnh_test::lobby_wait(all_written));
  // Pumps until the socket has nothing to read. The limit of 100 keeps a server that goes on
  // sending from hanging the case.
  for (int i = 0; i < 100 && platform_socket_poll_readable(lobby_socket, 0) == 1; i++) t->pump(t->context);
  // A message waits for the lobby pump; a URL change makes the next pump sync.
  fake_lobby_send_text(&lobby, "{\"op\":\"error\",\"code\":\"kicked\"}");
  ASSERT_TRUE(hnh_test::lobby_wait(all_written));
  // Sent as one small frame and written whole: over loopback one pump takes it.
  ASSERT_EQ(platform_socket_poll_readable(lobby_socket, 3000), 1) << "the message never reached the client";
  // The added letter only makes the URL differ from the current one, which is what triggers an
  // account sync in the next pump.
  t->set_url(t->context, (url + "x").c_str());
  // Drops the steps recorded while connecting, so that the entries checked come from the single
  // pump below.
  g_steps.clear();
  t->pump(t->context);
  ASSERT_GE(g_steps.size(), 2u);
  EXPECT_EQ(g_steps[0], "account lobby_error=");
  EXPECT_EQ(g_steps[1], "fork lobby_error=kicked");
}

}  // namespace
