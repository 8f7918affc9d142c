// The netplay mode page, the SIGN IN page and the lobby browser, drawn as
// whole launcher frames against the fake netplay table.
#include <cstring>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "launcher/launcher_udp_port.h"
#include "tests/launcher/ui/netplay/netplay_page_fixture.h"

namespace {

// Spelled out in UTF-8 bytes, the last three being one ellipsis character. Both the status buffer
// and the drawn text are compared with it byte for byte, so three dots would not match.
const std::string kConnecting = "Connecting to lobby server\xE2\x80\xA6";

// The table slots are plain functions that capture nothing, so the rows they serve live here and
// SetUp empties them between tests. The page takes the number of rows from elsewhere: a test that
// fills this list also sets "list_count" to the same size.
std::vector<HalcynLauncherCNetplayLobbyEntry> g_lobbies;
std::vector<HalcynLauncherCNetplayOnlinePlayer> g_online;

int list_rows(HalcynNetCtx ctx, int index, HalcynLauncherCNetplayLobbyEntry* row) {
  // Logged ahead of the range check, so an index that is refused still shows up in the call log.
  FakeNetplayTable::from(ctx)->log.add(10, "list_get", {std::to_string(index)});
  if (index < 0 || index >= (int)g_lobbies.size()) return 0;
  *row = g_lobbies[(size_t)index];
  return 1;
}
// Serves g_online as list_rows serves g_lobbies, with "online_count" as the matching number, but
// leaves no trace in the log. A refused index returns 0 and leaves the caller's row as it was.
int online_rows(HalcynNetCtx, int index, HalcynLauncherCNetplayOnlinePlayer* row) {
  if (index < 0 || index >= (int)g_online.size()) return 0;
  *row = g_online[(size_t)index];
  return 1;
}
// Reports a launch as ready. The launched flag of 1 is what the refusal test looks for in the
// model's settings, where it must still be 0.
int launch_set(HalcynNetCtx, HalcynLauncherCNetplayLaunch* out) {
  out->launched = 1;
  out->local_seat = 2;
  return 1;
}
int every_port_free(int) { return 1; }

// Starts from a zeroed entry, so the fields not set here, such as the country, are empty. snprintf
// cuts an overlong id or name and still ends it with a zero byte.
HalcynLauncherCNetplayLobbyEntry lobby(const char* id, const char* name, int locked, int max_players) {
  HalcynLauncherCNetplayLobbyEntry e{};
  snprintf(e.id, sizeof e.id, "%s", id);
  snprintf(e.name, sizeof e.name, "%s", name);
  e.locked = locked;
  e.players = 1;
  e.max_players = max_players;
  e.latency_ms = -1;
  return e;
}

// The account id, not the name, is what ties a row to a halcyn_moderation_set entry, so both must
// be spelled alike in a test.
HalcynLauncherCNetplayOnlinePlayer player(const char* name, const char* account, int local) {
  HalcynLauncherCNetplayOnlinePlayer p{};
  snprintf(p.name, sizeof p.name, "%s", name);
  snprintf(p.account, sizeof p.account, "%s", account);
  p.local = local;
  return p;
}

struct NetplayBrowser : NetplayPages {
  void SetUp() override {
    NetplayPages::SetUp();
    g_lobbies.clear();
    g_online.clear();
    // Must be in place before init(), which builds the default lobby title from it: "Ann" gives
    // "Ann's Lobby".
    np.set_text("player_name", "Ann");
    np.table.list_get = list_rows;
    np.table.online_get = online_rows;
    launcher_udp_set_probe_for_test(every_port_free);
  }
  void TearDown() override {
    // The probe is set outside the fixture object and would otherwise stay in force for tests that
    // run later in the same process.
    launcher_udp_set_probe_for_test(nullptr);
    NetplayPages::TearDown();
  }
  // Into the browser as the mode page's online card leads there.
  void online() {
    init();
    // View 8 is the mode page, 3 the browser and 9 the SIGN IN page. The tests that come through
    // here leave account_available unset, so the card leads straight to 3. ASSERT_ macros return
    // from the function they stand in, which is why this helper returns void.
    launcher_model_set_view(m.get(), 8);
    frame();
    ASSERT_TRUE(click("online"));
    ASSERT_EQ(m->view, 3);
  }
};

}  // namespace

TEST_F(NetplayPages, SavedSignInCheckHoldsTheOnlineCardForFiveSeconds) {
  np.set_int("account_available", 1);
  // State 1 is a sign-in still being checked, 2 is signed in and 0 is signed out.
  np.set_int("account_state", 1);
  init();
  launcher_model_set_view(m.get(), 8);
  frame();
  ASSERT_NE(drawn.button("online"), nullptr);
  EXPECT_FALSE(drawn.button("online")->enabled);
  EXPECT_TRUE(drawn.button("lan")->enabled);
  EXPECT_NE(drawn.text("Checking your saved sign-in\xE2\x80\xA6"), nullptr);
  frame(4.5f);
  EXPECT_FALSE(drawn.button("online")->enabled);
  // click() finds the card although it is disabled, since the hook records disabled buttons too,
  // so its result says nothing here and the view is checked instead.
  click("online");
  EXPECT_EQ(m->view, 8) << "a disabled card does not click";
  // The clock stands at about 4.58 seconds: 4.5, the opening frame and the four frames that
  // click() draws, at 1/60 each. One more second passes the limit of five.
  frame(1.0f);
  EXPECT_TRUE(drawn.button("online")->enabled);
  EXPECT_NE(drawn.text("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."), nullptr);
  ASSERT_TRUE(click("online"));
  EXPECT_EQ(m->view, 9) << "still not signed in: the SIGN IN page";
}

TEST_F(NetplayPages, SignInPageOffersRetryAfterTenSecondsAndMovesOnWhenSignedIn) {
  np.set_int("account_available", 1);
  np.set_int("account_state", 1);
  init();
  launcher_model_set_view(m.get(), 9);
  frame();
  EXPECT_NE(drawn.text("Waiting for Discord\xE2\x80\xA6"), nullptr);
  frame(9.9f);
  EXPECT_EQ(drawn.button("Retry Discord Sign In"), nullptr);
  // Together with the 9.9 seconds before it this makes 10.1, just past the limit, while the check
  // above falls just short of it.
  frame(0.2f);
  ASSERT_NE(drawn.button("Retry Discord Sign In"), nullptr);
  ASSERT_TRUE(click("Retry Discord Sign In"));
  // Exactly one call: opening the page with a sign-in already under way starts none, only the
  // Retry button does.
  EXPECT_EQ(np.log.count("account_login_begin"), 1);
  frame();
  EXPECT_EQ(drawn.button("Retry Discord Sign In"), nullptr) << "the wait starts again";
  // The page notices the finished sign-in by itself on the next frame, with no click, and goes to
  // the browser in online mode (browse_mode 2; LAN is 1).
  np.set_int("account_state", 2);
  frame();
  EXPECT_EQ(m->view, 3);
  EXPECT_EQ(m->np.browse_mode, 2);
}

TEST_F(NetplayPages, WithoutSignInSlotsTheOnlineCardGoesStraightToTheBrowser) {
  // Emptying this single slot is enough for the page to treat the server as having no sign-in. It
  // is done before init(), so the model never sees the slot filled.
  np.clear("account_login_begin");
  init();
  launcher_model_set_view(m.get(), 8);
  frame();
  // text() compares whole strings, so the sentence has to reach the hook in one piece, however it
  // is wrapped on screen.
  EXPECT_NE(drawn.text("Find players on the lobby server. This server does not offer sign-in, so you will play as a "
                       "guest."),
            nullptr);
  ASSERT_TRUE(click("online"));
  EXPECT_EQ(m->view, 3);
  EXPECT_EQ(m->np.browse_mode, 2);
}

TEST_F(NetplayBrowser, LanModeNeverConnects) {
  init();
  launcher_model_set_view(m.get(), 8);
  frame();
  ASSERT_TRUE(click("lan"));
  // Several frames, because a connect or a list request repeated on each frame would not show in a
  // single one.
  for (int i = 0; i < 5; i++) frame();
  EXPECT_EQ(m->view, 3);
  EXPECT_EQ(np.log.count("connect"), 0);
  ASSERT_NE(np.log.last("list_scope_set"), nullptr);
  EXPECT_EQ(np.log.last("list_scope_set")->args[0], "1");
  EXPECT_EQ(np.log.count("request_list"), 1) << "the list is requested once per visit";
  EXPECT_NE(drawn.text("No lobbies yet - host one."), nullptr);
}

TEST_F(NetplayBrowser, AServerThatNeverAnswersIsReported) {
  np.set_int("connecting", 1);
  online();
  frame();
  EXPECT_EQ(m->np.status, kConnecting);
  EXPECT_NE(drawn.text(kConnecting), nullptr);
  EXPECT_EQ(np.log.count("connect"), 0) << "already connecting";
  // No longer connecting and not connected either: the page takes this as a failed attempt.
  np.set_int("connecting", 0);
  frame();
  ASSERT_NE(drawn.text("Could not reach lobby server."), nullptr);
  EXPECT_EQ(drawn.text("Could not reach lobby server.")->color, color(th.warn));
  // Refresh connects again and the line returns to "Connecting".
  np_footer_refresh(m.get());
  EXPECT_EQ(np.log.count("connect"), 1);
  // Read without a frame in between: the refresh writes the status line itself.
  EXPECT_EQ(m->np.status, kConnecting);
  np.set_int("connected", 1);
  frame();
  EXPECT_STREQ(m->np.status, "");
}

TEST_F(NetplayBrowser, JoiningRowsSetsOrClearsTheDirectRoom) {
  g_lobbies = {lobby("lan:192.168.1.9:7777", "Den", 0, 4), lobby("srv-1", "Locked", 1, 2),
               lobby("srv-2", "Open", 0, 1)};
  np.set_int("list_count", 3);
  init();
  // Skips the mode page. The mode is set before the view, so that the browser's first frame
  // already runs as the LAN flow.
  m->np.browse_mode = 1;
  launcher_model_set_view(m.get(), 3);
  frame();
  EXPECT_NE(drawn.text("Locked  [locked]"), nullptr);
  m->lobby_row = 0;
  np_join_selected(m.get());
  const FakeCall* join = np.log.last("join");
  ASSERT_NE(join, nullptr);
  // The arguments are the row's id, an empty password and the local bind address. The id goes to
  // join whole, while the endpoint kept for resuming, checked below, has lost its "lan:" prefix.
  EXPECT_EQ(join->args, (std::vector<std::string>{"lan:192.168.1.9:7777", "", "0.0.0.0:7778"}));
  EXPECT_EQ(m->resume_endpoint_valid, 1);
  EXPECT_STREQ(m->resume_endpoint_text, "192.168.1.9:7777");
  EXPECT_EQ(m->netplay_room_seats, 4);
  // A locked row asks for its password instead of joining.
  m->lobby_row = 1;
  // A leftover password, so that the empty field checked below proves that the request cleared it.
  strcpy(m->np.join_password, "old");
  np_join_selected(m.get());
  EXPECT_EQ(np.log.count("join"), 1);
  EXPECT_EQ(m->np.join_password_request, 1);
  EXPECT_STREQ(m->np.join_password, "");
  // The request is only a flag until a frame turns it into the prompt, so Cancel cannot be found
  // before this.
  frame();
  EXPECT_NE(drawn.button("Cancel"), nullptr) << "the Join Lobby prompt is open";
  ASSERT_TRUE(click("Cancel"));
  EXPECT_EQ(m->np.join_password_request, 0);
  // An online row clears the direct room; a maximum of 1 takes the model's seats.
  m->lobby_row = 2;
  np_join_selected(m.get());
  EXPECT_EQ(m->resume_endpoint_valid, 0);
  EXPECT_STREQ(m->resume_endpoint_text, "");
  EXPECT_EQ(m->netplay_room_seats, launcher_model_netplay_room_max_players(m.get(), 0));
  // Failures only write the status line.
  np.set_int("join", -3);
  np_join_selected(m.get());
  EXPECT_STREQ(m->np.status,
               "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  // Row 7 lies past the three rows, so list_rows refuses it. The -1 further down means that
  // nothing is selected and gets a message of its own.
  m->lobby_row = 7;
  np_join_selected(m.get());
  EXPECT_STREQ(m->np.status, "Selected lobby is no longer available.");
  m->lobby_row = -1;
  np_join_selected(m.get());
  EXPECT_STREQ(m->np.status, "Select a lobby from the server list.");
}

TEST_F(NetplayBrowser, RowTextsEndAtTheirLastByte) {
  HalcynLauncherCNetplayLobbyEntry e = lobby("srv", "", 0, 2);
  // The name field holds 64 bytes and all of them are filled. The page must give up the last one
  // for a terminator, hence the 63 letters expected below; without it, reading the name would run
  // on into the memory behind it.
  memset(e.name, 'N', sizeof e.name);  // no terminator from the slot
  memset(e.country, 'Q', sizeof e.country);
  g_lobbies = {e};
  np.set_int("list_count", 1);
  init();
  m->np.browse_mode = 1;
  launcher_model_set_view(m.get(), 3);
  frame();
  EXPECT_NE(drawn.text(std::string(63, 'N')), nullptr);
}

TEST_F(NetplayBrowser, TheBlockListIsSentAfterEveryConnection) {
  halcyn_moderation_set("bad1", "Mallory", 2);
  // Level 1 only ignores an account and level 2 blocks it. Just the blocked ones go to the server,
  // so "meh" must not appear in what is sent.
  halcyn_moderation_set("meh", "Trent", 1);
  np.set_int("connected", 1);
  online();
  frame();
  frame();
  ASSERT_EQ(np.log.count("set_blocks"), 1);
  EXPECT_EQ(np.log.last("set_blocks")->args[0], "bad1");
  np.set_int("connected", 0);
  // The page has to draw a frame while disconnected. If the value went to 0 and back between two
  // frames, it would see no reconnection and send nothing.
  frame();
  np.set_int("connected", 1);
  frame();
  EXPECT_EQ(np.log.count("set_blocks"), 2) << "sent again after the reconnection, unchanged";
  // A change to the list while connected is sent on the next frame, as the whole list joined with
  // semicolons and not just the new account.
  halcyn_moderation_set("bad2", "Eve", 2);
  frame();
  EXPECT_EQ(np.log.count("set_blocks"), 3);
  EXPECT_EQ(np.log.last("set_blocks")->args[0], "bad1;bad2");
}

TEST_F(NetplayBrowser, APendingLaunchNeedsAVerifiedRom) {
  np.set_int("launch_pending", 1);
  np.table.fill_launch = launch_set;
  init();
  m->np.browse_mode = 1;
  launcher_model_set_view(m.get(), 3);
  // Capturing starts after init() and covers just the one frame, so the message found must come
  // from handling the pending launch.
  testing::internal::CaptureStderr();
  frame();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("netplay: launch refused: no verified ROM selected\n"), std::string::npos);
  EXPECT_STREQ(m->np.status, "Cannot start: select your ROM first.");
  EXPECT_GE(np.log.count("clear_launch_pending"), 1);
  EXPECT_EQ(m->exit_action, 0);
  EXPECT_EQ(m->settings.netplay_launch.launched, 0);
}

TEST_F(NetplayBrowser, PlayersOnlinePanelNeedsRoomAndHidesBlockedAccounts) {
  halcyn_moderation_set("acc-me", "Me", 2);
  halcyn_moderation_set("acc-eve", "Eve", 2);
  halcyn_moderation_set("acc-bob", "Bob", 1);
  g_online = {player("Me", "acc-me", 1), player("Eve", "acc-eve", 0), player("Bob", "acc-bob", 0)};
  np.set_int("online_count", 3);
  np.set_int("connected", 1);
  online();
  frame();
  ASSERT_NE(drawn.text("PLAYERS ONLINE"), nullptr);
  EXPECT_EQ(drawn.text("Me")->color, color(th.highlight)) << "the local player is listed even when blocked";
  EXPECT_NE(drawn.text("(you)"), nullptr);
  EXPECT_EQ(drawn.text("Eve"), nullptr);
  EXPECT_NE(drawn.text("Bob"), nullptr);
  EXPECT_NE(drawn.text("(ignored)"), nullptr);
  width = 880;  // the page's own width is then below 880
  frame();
  frame();
  EXPECT_EQ(drawn.text("PLAYERS ONLINE"), nullptr);
  EXPECT_NE(drawn.text("LOBBIES"), nullptr);
}

TEST_F(NetplayBrowser, AnEmptyNameOpensThePlayerModalOncePerRun) {
  // Replaces the "Ann" of SetUp and has to come before init() to count as a missing name.
  np.set_text("player_name", "");
  init();
  m->np.browse_mode = 1;
  launcher_model_set_view(m.get(), 3);
  frame();
  EXPECT_EQ(m->np.player_request, 1);
  frame();
  ASSERT_TRUE(click("Cancel"));
  EXPECT_EQ(m->view, 0) << "cancelling without a name leaves the netplay pages";
  // Cancelling resets the mark that the question was asked; left at 1, it would keep the prompt
  // away on the next visit.
  EXPECT_EQ(m->np.asked_once, 0);
  launcher_model_set_view(m.get(), 3);
  frame();
  EXPECT_EQ(m->np.player_request, 1) << "the prompt comes back on the next visit";
}

TEST_F(NetplayBrowser, SavingANameRenamesOnlyTheAutomaticLobbyName) {
  init();
  ASSERT_STREQ(m->lobby_title, "Ann's Lobby");
  // Opens the modal by its request flag with the name already in the edit buffer, then saves. A
  // request back at 0 means that the name was accepted.
  auto save_as = [&](const char* name) {
    m->np.player_request = 1;
    strcpy(m->np.name_edit, name);
    frame();
    ASSERT_TRUE(click("Save"));
    EXPECT_EQ(m->np.player_request, 0);
  };
  save_as("Bea");
  EXPECT_STREQ(m->lobby_player_name, "Bea");
  EXPECT_STREQ(m->lobby_title, "Bea's Lobby");
  EXPECT_EQ(np.log.last("set_player_name")->args[0], "Bea");
  // No longer of the form "Bea's Lobby", so the next save must take it for the user's own title.
  strcpy(m->lobby_title, "My room");
  save_as("Cy");
  EXPECT_STREQ(m->lobby_title, "My room") << "a name the user typed stays";
  // Signed in, in the online flow, the handle is the name: the launcher's
  // own name stays.
  m->np.browse_mode = 2;
  np.set_int("account_available", 1);
  np.set_int("account_state", 2);
  np.set_text("account_handle", "Handle");
  save_as("Dee");
  EXPECT_EQ(np.log.last("account_set_handle")->args[0], "Dee");
  EXPECT_STREQ(m->lobby_player_name, "Cy");
  // A rejected name keeps the modal open with its error.
  np.set_int("name_rejected", 1);
  m->np.player_request = 1;
  strcpy(m->np.name_edit, "Bad");
  frame();
  ASSERT_TRUE(click("Save"));
  EXPECT_EQ(m->np.player_request, 1);
  EXPECT_STREQ(m->np.player_error, "That name can't be used. Please pick another one.");
}

// Typed past its 63 bytes, the name field keeps whole characters only and
// says that the rest was not kept; a deletion that makes room clears it.
TEST_F(NetplayBrowser, TheNameFieldSaysWhenANameIsCutAndKeepsWholeCharacters) {
  init();
  const std::string said = "A name holds up to 63 bytes: the characters past that were not kept.";
  const struct {
    const char* character;
    int fit;  // how many fit after the "a" already there
  } cases[] = {{"\u00E9", 31}, {"\u8DEF", 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.character);
    m->np.player_request = 1;
    strcpy(m->np.name_edit, "a");
    frame();  // the dialog opens, then settles where the click finds its field
    ASSERT_TRUE(click("##player_name"));
    // Typed characters reach only the field that has the focus; without it the checks below would
    // fail for the wrong reason.
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_EQ(drawn.text(said), nullptr);
    std::string typed, kept = "a";
    // Three characters too many. For the two-byte one, 1 + 31 * 2 fills all 63 bytes; for the
    // three-byte one, 1 + 20 * 3 makes 61, and the two bytes left over must stay unused rather
    // than take part of a character.
    for (int i = 0; i < c.fit + 3; i++) typed += c.character;
    for (int i = 0; i < c.fit; i++) kept += c.character;
    ImGui::GetIO().AddInputCharactersUTF8(typed.c_str());
    frame();
    frame();
    EXPECT_EQ(std::string(m->np.name_edit), kept);
    EXPECT_TRUE(utf8_valid(m->np.name_edit, strlen(m->np.name_edit)));
    EXPECT_NE(drawn.text(said), nullptr) << "the field says the rest was not kept";
    ImGuiIO& io = ImGui::GetIO();
    // A new context maps no keys, as no platform backend runs here. The 8 is just a place in
    // KeysDown.
    if (io.KeyMap[ImGuiKey_Backspace] < 0) io.KeyMap[ImGuiKey_Backspace] = 8;  // this test's own context
    for (int i = 0; i < 4; i++) {
      // Down and up need a frame each: the toolkit compares key states between frames, and a key
      // held throughout would not count as four presses.
      io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = true;
      frame();
      io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = false;
      frame();
    }
    EXPECT_EQ(drawn.text(said), nullptr) << "room again: the hint is gone";
    ASSERT_TRUE(click("Cancel"));
  }
}

// Sign-in belongs to the online flow: the LAN flow's Player Name dialog has
// no Discord button and never starts a sign-in; the online flow's has one.
TEST_F(NetplayBrowser, PlayerNameDialogOffersSignInOnlyOnline) {
  init();
  np.set_int("account_available", 1);
  np.set_int("account_state", 0);
  // LAN comes first because the log keeps counting across both rounds: 0 sign-ins after the first,
  // 1 after the second.
  for (int mode : {1, 2}) {
    m->np.browse_mode = mode;
    m->np.player_request = 1;
    frame();
    frame();
    const bool offered = drawn.button("Sign in with Discord") != nullptr;
    EXPECT_EQ(offered, mode == 2) << "browse mode " << mode;
    EXPECT_NE(drawn.button("Save"), nullptr) << "the name field's dialog is open";
    if (offered) { ASSERT_TRUE(click("Sign in with Discord")); }
    EXPECT_EQ(np.log.count("account_login_begin"), mode == 2 ? 1 : 0);
    // Closes the dialog and draws a frame without it, so that the next mode opens a new one.
    m->np.player_request = 0;
    frame();
  }
}
