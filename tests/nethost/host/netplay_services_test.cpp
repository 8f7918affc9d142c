// The adapter's lobby service slots (list, online players, chat, blocks and
// reports, automatch, the name filter, the list diagnostics) and the
// sign-in job's end at shutdown, called through the table against the fake
// lobby server.
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/halcyn_launcher.h"
#include "net/online/account.h"
#include "net/online/lobby/lobby_automatch.h"
#include "net/online/lobby/lobby_chat.h"
#include "net/online/lobby/lobby_list.h"
#include "tests/nethost/host/netplay_host_fixture.h"

namespace {

using hnh_test::game_config;
using hnh_test::HostFixture;
using hnh_test::lobby_wait;
using hnh_test::pump_until;

// The list, chat, automatch and account clients keep their state for the whole process, so this
// fixture clears them after each case.
class NetplayServices : public HostFixture {
 protected:
  // The base teardown runs first and the clients are emptied afterwards. Without the resets, a
  // disc fingerprint, chat lines or a fake URL opener would carry over into the next case.
  void TearDown() override {
    HostFixture::TearDown();
    hnet_lobby_automatch_reset();
    hnet_lobby_set_disc_fp("");
    hnet_lobby_list_reset();
    hnet_lobby_chat_clear();
    hnet_account_reset();
    hnet_account_set_url_opener(nullptr);
  }
  // Replaces all replies for one op, so it has to run before the request it is meant to answer.
  // Several entries are sent for a single request, as the automatch queue case uses. The lock is
  // needed because the server reads the same map.
  void script(const char* op, std::vector<std::string> replies) {
    std::lock_guard<std::mutex> lock(lobby.mu);
    lobby.replies[op] = std::move(replies);
  }
};

// Sixty-four hex digits, some of them capitals, so that the automatch case can see the fingerprint
// stored in small letters.
constexpr const char* kFp = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";

TEST_F(NetplayServices, OnlineRowsInScopesAnyAndOnlineOnlyWithTheOnlinePlayers) {
  const HalcynLauncherCNetplayCallbacks* t = connect(game_config());
  ASSERT_NE(t, nullptr);
  // The id is known only once connected, so the list reply, whose tag is built from it, is
  // scripted after connect().
  const std::string me = hnet_lobby_player_id();
  ASSERT_GE(me.size(), 3u);
  // Password rooms are never probed, so the latency stays the server's estimate.
  script("list", {"{\"op\":\"lobby_list\",\"players\":[{\"display_name\":\"Pro\",\"country\":\"FI\",\"lobby_id\":\"L1\","
                  "\"lobby_name\":\"Sunset\",\"hosting\":true,\"tag\":\"" +
                      me.substr(0, 3) +
                      "\",\"account\":\"acct-9\"},{\"display_name\":\"Bo\",\"tag\":\"zz\"}],"
                      "\"lobbies\":[{\"lobby_id\":\"L1\",\"name\":\"Sunset\",\"game_name\":\"Sorvex Veloria\","
                      "\"game_version\":\"sorvex-vs12-test\",\"player_count\":1,\"max_slots\":4,\"has_password\":true,"
                      "\"host_country\":\"SE\",\"allow_spectators\":true,\"max_spectators\":3,\"spectator_count\":1,"
                      "\"host_rtt_ms\":40},"
                      "{\"lobby_id\":\"L2\",\"name\":\"Other\",\"game_name\":\"Another Game\"}]}"});
  t->request_list(t->context);
  // The reply holds two lobbies but only one is listed, because L2 belongs to another game.
  ASSERT_TRUE(pump_until(t, [&] { return t->list_count(t->context) == 1; }));

  HalcynLauncherCNetplayLobbyEntry row;
  for (int scope : {0, 2}) {
    t->list_scope_set(t->context, scope);
    ASSERT_EQ(t->list_count(t->context), 1) << scope;
    // Filled with a pattern first, so that a field list_get failed to write shows up instead of
    // passing as zero or as a value left from the previous scope.
    memset(&row, 0x5a, sizeof row);
    ASSERT_EQ(t->list_get(t->context, 0, &row), 1);
    EXPECT_STREQ(row.id, "L1");
    EXPECT_STREQ(row.name, "Sunset");
    EXPECT_STREQ(row.game, "Sorvex Veloria");
    EXPECT_STREQ(row.version, "sorvex-vs12-test");
    EXPECT_EQ(row.players, 1);
    EXPECT_EQ(row.max_players, 4);
    EXPECT_EQ(row.locked, 1);
    // The server's host_rtt_ms of 40 is the least the figure can be, since the estimate may add
    // our own share to it.
    EXPECT_GE(row.latency_ms, 40);
    EXPECT_EQ(row.latency_estimate, 1);
    EXPECT_EQ(row.kind, 0);
    EXPECT_STREQ(row.country, "SE");
    EXPECT_EQ(row.allow_spectators, 1);
    EXPECT_EQ(row.max_spectators, 3);
    EXPECT_EQ(row.spectators, 1);
    // There is one row, so index 1 is already past the end.
    EXPECT_EQ(t->list_get(t->context, 1, &row), 0);
    EXPECT_EQ(row.id[0], 0) << "a refused row is cleared";
    EXPECT_EQ(t->list_get(t->context, -1, &row), 0);
    EXPECT_EQ(t->list_get(t->context, 0, nullptr), 0);
  }
  // The same server row is still held here. Only the scope hides it, for the count and for
  // list_get alike.
  t->list_scope_set(t->context, 1);
  EXPECT_EQ(t->list_count(t->context), 0) << "the LAN scope lists no online row";
  EXPECT_EQ(t->list_get(t->context, 0, &row), 0);

  ASSERT_EQ(t->online_count(t->context), 2);
  HalcynLauncherCNetplayOnlinePlayer p;
  ASSERT_EQ(t->online_get(t->context, 0, &p), 1);
  EXPECT_STREQ(p.name, "Pro");
  EXPECT_STREQ(p.account, "acct-9");
  EXPECT_STREQ(p.country, "FI");
  EXPECT_STREQ(p.lobby, "Sunset");
  EXPECT_EQ(p.in_lobby, 1);
  EXPECT_EQ(p.hosting, 1);
  EXPECT_EQ(p.local, 1) << "our player id begins with the entry's tag";
  ASSERT_EQ(t->online_get(t->context, 1, &p), 1);
  EXPECT_STREQ(p.name, "Bo");
  // Bo's entry names no lobby, so he counts as online but not in a room.
  EXPECT_EQ(p.in_lobby, 0);
  EXPECT_EQ(p.local, 0);
  EXPECT_EQ(t->online_get(t->context, 2, &p), 0);
  // Only the link is dropped, so the table remains usable and can be asked what it shows while
  // offline.
  halcyn_netplay_host_disconnect();
  EXPECT_EQ(t->online_count(t->context), 0) << "no online players while not connected";
}

TEST_F(NetplayServices, ChatAndServerChatEchoBlocksAndReports) {
  const HalcynLauncherCNetplayCallbacks* t = connect(game_config());
  ASSERT_NE(t, nullptr);
  t->set_player_name(t->context, "Rin");
  char endpoint[64] = "";
  ASSERT_EQ(t->create(t->context, "Room", endpoint, "", nullptr, 0, 2), 0);
  // Room chat needs a room, so the case waits until the server has confirmed it.
  ASSERT_TRUE(pump_until(t, [&] { return t->in_lobby(t->context) != 0; }));

  // Shared with find below, which leaves the matching line in it, so the checks after a successful
  // wait read that very line.
  HalcynLauncherCNetplayChatMessage line;
  // Takes a count and get pair, so that one search serves both the room chat and the server chat,
  // which share an entry type.
  auto find = [&](int (*count)(HalcynNetCtx), int (*get)(HalcynNetCtx, int, HalcynLauncherCNetplayChatMessage*),
                  const char* text) {
    for (int i = 0; i < count(t->context); i++)
      if (get(t->context, i, &line) && strcmp(line.text, text) == 0) return true;
    return false;
  };
  ASSERT_EQ(t->chat_send(t->context, "good race"), 0);
  ASSERT_TRUE(pump_until(t, [&] { return find(t->chat_count, t->chat_get, "good race"); }));
  EXPECT_EQ(line.own, 1);
  EXPECT_EQ(line.system, 0);
  EXPECT_NE(line.message_id[0], 0);
  EXPECT_GE(line.sequence, 1);
  // Copied out, because the next search overwrites line and the id is needed for the report
  // further down.
  const std::string mid = line.message_id;
  // Player lines come back filtered.
  ASSERT_EQ(t->chat_send(t->context, "oh shit"), 0);
  EXPECT_TRUE(pump_until(t, [&] { return find(t->chat_count, t->chat_get, "oh ****"); }));

  ASSERT_EQ(t->server_chat_send(t->context, "hello all"), 0);
  ASSERT_TRUE(pump_until(t, [&] { return find(t->server_chat_count, t->server_chat_get, "hello all"); }));
  EXPECT_EQ(line.own, 1);
  // An index past the end, a null output and a negative index are all refused with 0.
  EXPECT_EQ(t->chat_get(t->context, 99, &line), 0);
  EXPECT_EQ(t->chat_get(t->context, 0, nullptr), 0);
  EXPECT_EQ(t->server_chat_get(t->context, -1, &line), 0);

  // The blocked accounts are passed as one text separated by semicolons.
  ASSERT_EQ(t->set_blocks(t->context, "acct-1;acct-2"), 0);
  const char* ids[] = {mid.c_str()};
  ASSERT_EQ(t->chat_report(t->context, ids, 1, "spam", "note"), 0);
  ASSERT_TRUE(lobby_wait([&] { return fake_lobby_count_op(&lobby, "chat_report") == 1; }));
  // The report has to name the message by the id the chat line carried, as that is how the server
  // can find it.
  EXPECT_NE(fake_lobby_messages(&lobby, "chat_report")[0].find(mid), std::string::npos);
  ASSERT_TRUE(lobby_wait([&] { return fake_lobby_count_op(&lobby, "set_blocks") == 1; }));
  EXPECT_NE(fake_lobby_messages(&lobby, "set_blocks")[0].find("acct-2"), std::string::npos);

  // Not connected: the sends are refused.
  halcyn_netplay_host_disconnect();
  EXPECT_EQ(t->server_chat_send(t->context, "anyone?"), -1);
  EXPECT_EQ(t->chat_send(t->context, "anyone?"), -1);
  EXPECT_EQ(t->set_blocks(t->context, "acct-1"), -1);
}

TEST_F(NetplayServices, NameRejectedByTheChatFilter) {
  // The filter needs no server, so init without a connection is enough.
  halcyn_netplay_host_config c = game_config();
  ASSERT_EQ(halcyn_netplay_host_init(&c), 0);
  const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
  // Taken or refused alike in capitals and in small letters.
  const struct {
    const char* name;
    int rejected;
  } cases[] = {{"Shithead", 1}, {"Rin", 0}, {"Cassandra", 0}, {"Bassist", 0}, {"Glasswing", 0},
               {"Ass Kicker", 1}, {"Dickens", 0}, {"Prickly Pear", 0}};
  // The names pair real hits with harmless words that contain the same letters. "Ass Kicker" is
  // refused for a whole word, while Cassandra, Bassist and Glasswing pass, so a plain substring
  // search would not do.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string capitals = c.name, small = c.name;
    // The cast to unsigned char is required, because toupper and tolower are undefined for
    // negative values other than EOF.
    for (char& ch : capitals) ch = (char)toupper((unsigned char)ch);
    for (char& ch : small) ch = (char)tolower((unsigned char)ch);
    EXPECT_EQ(t->name_rejected(t->context, c.name), c.rejected);
    EXPECT_EQ(t->name_rejected(t->context, capitals.c_str()), c.rejected);
    EXPECT_EQ(t->name_rejected(t->context, small.c_str()), c.rejected);
  }
  // An empty or null name is not rejected here, so a caller that requires a name must check for
  // that itself.
  EXPECT_EQ(t->name_rejected(t->context, ""), 0);
  EXPECT_EQ(t->name_rejected(t->context, nullptr), 0);
}

TEST_F(NetplayServices, AutomatchQueueOfferAndAcceptThroughTheTable) {
  halcyn_netplay_host_config c = game_config();
  c.disc_fp = kFp;
  script("automatch_rulesets", {"{\"op\":\"automatch_rulesets_ok\",\"rulesets\":[{\"id\":\"duel\",\"label\":\"Duel\","
                                "\"caps_summary\":\"Rollback, 16:9\",\"game_version\":\"sorvex-vs12-test\"}]}"});
  // Two replies answer the one queue request: the first confirms the ticket and the pool, the
  // second brings the opponent. The state can therefore reach OFFERED without another request.
  script("automatch_queue", {"{\"op\":\"automatch_queued\",\"ticket_id\":\"T9\",\"titles\":[{\"pool\":3}]}",
                             "{\"op\":\"automatch_found\",\"ticket_id\":\"T9\",\"opponent\":\"Bo\","
                             "\"opponent_country\":\"NO\",\"label\":\"Duel\"}"});
  script("automatch_accept", {"{\"op\":\"automatch_accept_ok\",\"accept\":true}"});
  const HalcynLauncherCNetplayCallbacks* t = connect(c);
  ASSERT_NE(t, nullptr);
  // The capitals from the config have been lowered on the way to the lobby client.
  EXPECT_STREQ(hnet_lobby_disc_fp(), "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

  // Asking whether automatch is there fetches the rulesets.
  ASSERT_TRUE(pump_until(t, [&] { return t->automatch_available(t->context) != 0; }));
  EXPECT_GE(fake_lobby_count_op(&lobby, "automatch_rulesets"), 1);
  ASSERT_EQ(t->automatch_ruleset_count(t->context), 1);
  HalcynLauncherCNetplayAutomatchRuleset r;
  // The description comes from caps_summary and the release from game_version. The reply gives no
  // player count, and the row shows 2.
  ASSERT_EQ(t->automatch_ruleset_get(t->context, 0, &r), 1);
  EXPECT_STREQ(r.id, "duel");
  EXPECT_STREQ(r.label, "Duel");
  EXPECT_STREQ(r.description, "Rollback, 16:9");
  EXPECT_STREQ(r.release, "sorvex-vs12-test");
  EXPECT_EQ(r.players, 2);
  EXPECT_EQ(t->automatch_ruleset_get(t->context, 1, &r), 0);

  HalcynLauncherCNetplayAutomatchFound found;
  EXPECT_EQ(t->automatch_found_get(t->context, &found), 0) << "no offer yet";
  // An empty id queues for the only ruleset on offer, which is why the message checked below names
  // "duel".
  ASSERT_EQ(t->automatch_queue(t->context, ""), 0);
  ASSERT_TRUE(pump_until(t, [&] { return t->automatch_state(t->context) == HNET_AUTOMATCH_OFFERED; }));
  EXPECT_NE(fake_lobby_messages(&lobby, "automatch_queue")[0].find("\"ruleset_id\":\"duel\""), std::string::npos);
  EXPECT_EQ(t->automatch_pool(t->context), 3);
  ASSERT_EQ(t->automatch_found_get(t->context, &found), 1);
  EXPECT_STREQ(found.name, "Bo");
  // The offer had no handle, so the field is empty and not left over from before.
  EXPECT_EQ(found.handle[0], 0);
  EXPECT_STREQ(found.country, "NO");
  EXPECT_STREQ(found.queue_label, "Duel");
  EXPECT_EQ(found.latency_ms, -1) << "the server gave no estimate";
  // The offer sends no time limit and the countdown starts at 15. The range allows for a second
  // passing before the read.
  EXPECT_GE(found.seconds_left, 14);
  EXPECT_LE(found.seconds_left, 15);
  t->automatch_accept(t->context, 1);
  ASSERT_TRUE(pump_until(t, [&] { return t->automatch_state(t->context) == HNET_AUTOMATCH_ACCEPTED; }));
  EXPECT_TRUE(lobby_wait([&] { return fake_lobby_count_op(&lobby, "automatch_accept") == 1; }));
  // A cancel still reaches the server after the offer was accepted.
  t->automatch_cancel(t->context);
  EXPECT_TRUE(lobby_wait([&] { return fake_lobby_count_op(&lobby, "automatch_cancel") == 1; }));
}

// Handed to the hook through the config's user pointer, so that the case can change the reason
// between attempts and count the calls.
struct CheckHook {
  const char* reason;
  int calls;
};

TEST_F(NetplayServices, TheConfigsAutomatchCheckRefusesBeforeTheQueue) {
  halcyn_netplay_host_config c = game_config();
  c.disc_fp = kFp;
  script("automatch_rulesets", {"{\"op\":\"automatch_rulesets_ok\",\"rulesets\":[{\"id\":\"duel\",\"label\":\"Duel\"}]}"});
  CheckHook hook = {"", 0};
  // The config keeps only the address, so hook has to outlive the queue calls below.
  c.user = &hook;
  // Returning 1 refuses the queue. The id is checked inside, which shows that the ruleset asked
  // for reaches the hook.
  c.automatch_check = [](void* user, const char* id, char* reason, int size) {
    CheckHook* h = static_cast<CheckHook*>(user);
    h->calls++;
    EXPECT_STREQ(id, "duel");
    snprintf(reason, (size_t)size, "%s", h->reason);
    return 1;
  };
  const HalcynLauncherCNetplayCallbacks* t = connect(c);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(pump_until(t, [&] { return t->automatch_available(t->context) != 0; }));
  EXPECT_EQ(t->automatch_queue(t->context, "duel"), -1);
  // The hook refused without giving a reason, so the adapter supplies its own sentence.
  EXPECT_STREQ(t->automatch_error(t->context), "Turn off sim-affecting mods to queue");
  // The next attempt has a reason, and that text must reach the launcher unchanged.
  hook.reason = "Leave the practice course first";
  EXPECT_EQ(t->automatch_queue(t->context, "duel"), -1);
  EXPECT_STREQ(t->automatch_error(t->context), "Leave the practice course first");
  // The hook is asked on every attempt; an earlier refusal is not remembered.
  EXPECT_EQ(hook.calls, 2);
  EXPECT_EQ(fake_lobby_count_op(&lobby, "automatch_queue"), 0);
}

// The switch is read once per process; the reset seam lets each case read it.
TEST_F(NetplayServices, ListDiagnosticsLogOnlyWhenACountChanges) {
  struct Case {
    const char* primary;
    const char* fallback;
    bool on;
  };
  // The first variable decides whenever it is set: "0" there keeps the log off although the second
  // says "1". The second counts only when the first is absent, and "yes" turns the log on as well
  // as "1".
  const Case cases[] = {{"1", nullptr, true}, {nullptr, "yes", true}, {"0", "1", false}, {nullptr, nullptr, false}};
  halcyn_netplay_host_config c = game_config();
  ASSERT_EQ(halcyn_netplay_host_init(&c), 0);
  const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
  for (const Case& k : cases) {
    // Both variables are set or removed in every round, so nothing from the previous row remains.
    k.primary ? setenv("HALCYN_NETPLAY_LIST_DEBUG", k.primary, 1) : unsetenv("HALCYN_NETPLAY_LIST_DEBUG");
    k.fallback ? setenv("SNESHALCYN_LOBBY_LIST_DEBUG", k.fallback, 1) : unsetenv("SNESHALCYN_LOBBY_LIST_DEBUG");
    // Has to come after the environment is changed and before the first count, or the earlier
    // reading would still apply.
    halcyn_netplay_reset_process_state_for_test();
    testing::internal::CaptureStderr();
    t->list_scope_set(t->context, 0);
    // Counted twice in the same scope with the same result, so that the second call can be checked
    // for silence.
    t->list_count(t->context);
    t->list_count(t->context);
    t->list_scope_set(t->context, 2);
    t->list_count(t->context);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string any = "[lobby-list] scope=ANY server_rows=0 local_registry=0 lan_beacons=0 "
                            "version=\"sorvex-vs12-test\" strict=";
    const std::string online = "[lobby-list] scope=ONLINE server_rows=0";
    if (k.on) {
      EXPECT_NE(err.find(any), std::string::npos) << err;
      // The first and the last match are at the same place, so the line occurs exactly once.
      EXPECT_EQ(err.find(any), err.rfind(any)) << "an unchanged count logs nothing";
      EXPECT_NE(err.find(online), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("[lobby-list]"), std::string::npos) << err;
    }
  }
  // The removal and the reset together keep the log off for the cases that follow.
  unsetenv("HALCYN_NETPLAY_LIST_DEBUG");
  unsetenv("SNESHALCYN_LOBBY_LIST_DEBUG");
  halcyn_netplay_reset_process_state_for_test();
}

TEST_F(NetplayServices, ShutdownEndsARunningSignIn) {
  // Stands in for opening a browser and reports success, so the sign-in goes on to polling.
  hnet_account_set_url_opener([](const char*) { return 1; });
  {
    std::lock_guard<std::mutex> lock(lobby.mu);
    // Keeps the fake server answering that the sign-in is still pending, so the job cannot finish
    // by itself during the case.
    lobby.http.poll_pending = 1000;
  }
  const HalcynLauncherCNetplayCallbacks* t = connect(game_config());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->account_login_begin(t->context), 0);
  // Waits for the first poll to arrive, so that shutdown meets a job that is truly under way.
  ASSERT_TRUE(lobby_wait([&] { return fake_lobby_http_bodies(&lobby, "/auth/discord/poll").size() >= 1; }));
  EXPECT_EQ(t->account_state(t->context), HNET_ACCOUNT_WORKING);
  auto t0 = std::chrono::steady_clock::now();
  // Shutdown has to stop the job and return promptly. It is timed with a steady clock, which
  // changes to the system time do not affect.
  halcyn_netplay_host_shutdown();
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(hnet_account_job_running(), 0);
  EXPECT_LT(took, 1000) << "shutdown waited out the poll";
}

}  // namespace
