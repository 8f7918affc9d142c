// The lobby room (view 7) drawn against the fake netplay table and the fake
// Mods provider: the two layouts, the seat tables with bad rows, the player
// menu, flags, the chat and report modal, the room's popups, the footer's
// PLAY gate and start, and the decline window on a driven toolkit clock.
#include <imgui_internal.h>
#include <stb/stb_image_write.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/social/halcyn_emoji_flags.h"
#include "launcher/ui/netplay/launcher_lobby.h"
#include "tests/fakes/fake_mods_provider.h"
#include "tests/launcher/ui/netplay/netplay_page_fixture.h"

namespace {

// Rows behind the table callbacks below. The callbacks are plain functions, so what they serve has
// to live at file scope, and SetUp empties it or rows would leak from one test into the next. The
// number of members does not come from here: the room asks the fake's member_count integer, so a
// test that changes g_members must set that integer as well. Chat and plan lengths follow their
// vectors by themselves.
std::vector<HalcynLauncherCNetplayMember> g_members;
std::vector<HalcynLauncherCNetplayChatMessage> g_chat;
std::vector<HalcynLauncherCNetplayLobbyMod> g_plan;
std::vector<int> g_plan_progress;
bool g_swap_asking = false;

int members_get(HalcynNetCtx, int i, HalcynLauncherCNetplayMember* row) {
  // An index outside the list returns 0 and leaves the caller's row untouched; chat_get and
  // plan_get keep the same contract.
  if (i < 0 || i >= (int)g_members.size()) return 0;
  *row = g_members[(size_t)i];
  return 1;
}
int chat_get(HalcynNetCtx, int i, HalcynLauncherCNetplayChatMessage* row) {
  if (i < 0 || i >= (int)g_chat.size()) return 0;
  *row = g_chat[(size_t)i];
  return 1;
}
int chat_count(HalcynNetCtx) { return (int)g_chat.size(); }
int plan_get(HalcynNetCtx, int i, HalcynLauncherCNetplayLobbyMod* row) {
  if (i < 0 || i >= (int)g_plan.size()) return 0;
  *row = g_plan[(size_t)i];
  return 1;
}
int plan_count(HalcynNetCtx) { return (int)g_plan.size(); }
// The list may be shorter than g_plan: a row without an entry reports -1, which is also the answer
// for a bad index.
int plan_progress(HalcynNetCtx, int i) { return i >= 0 && i < (int)g_plan_progress.size() ? g_plan_progress[(size_t)i] : -1; }
int swap_incoming(HalcynNetCtx ctx, char* name, int size, int* seat) {
  // This function takes the place of the fake's own slot, so it has to log the call itself to keep
  // it visible in np.log.
  FakeNetplayTable::from(ctx)->log.add(66, "seat_swap_incoming", {});
  if (!g_swap_asking) return 0;
  // Name and seat are written only when the answer is 1. Seat 1 is Bo's place in two_seats(),
  // which the popup shows as P2.
  snprintf(name, (size_t)size, "%s", "Bo");
  *seat = 1;
  return 1;
}

// Value-initialised first, so the fields not set here are zero: no account, not a spectator, no
// mod information. A test that needs one of them sets it on the row after two_seats() has built
// the list.
HalcynLauncherCNetplayMember member(int seat, const char* name, int local, int host, int latency = 30) {
  HalcynLauncherCNetplayMember r{};
  r.seat = seat;
  snprintf(r.name, sizeof r.name, "%s", name);
  r.local = local;
  r.host = host;
  r.ready = 1;
  r.latency_ms = latency;
  return r;
}

HalcynLauncherCNetplayChatMessage line(const char* name, const char* account, const char* text, int seq, int own = 0,
                                       int system = 0) {
  HalcynLauncherCNetplayChatMessage l{};
  snprintf(l.name, sizeof l.name, "%s", name);
  snprintf(l.account, sizeof l.account, "%s", account);
  snprintf(l.message_id, sizeof l.message_id, "msg-%d", seq);
  snprintf(l.text, sizeof l.text, "%s", text);
  l.sequence = seq;
  l.own = own;
  l.system = system;
  return l;
}

}  // namespace

// Puts the pages fixture into a two-seat lobby with a ROM chosen. Tests draw in two ways:
// room_frame() and press() draw the room page by itself at a chosen width, while the base's
// frame() and click() are used for the modals, the footer and changes of view. Both record into
// `drawn`, and the expectations read that record and the fake table's call log.
struct LobbyRoom : NetplayPages {
  FakeModsProvider mods;  // the room's provider in the tests that set it

  void SetUp() override {
    NetplayPages::SetUp();
    // The room keeps some state outside the model, such as s_lobby_rom_dismissed and
    // s_swap_decline_until. Without this reset a prompt put off in one test would stay closed in
    // the next.
    lobby_room_reset_for_test();
    g_members.clear();
    g_chat.clear();
    g_plan.clear();
    g_plan_progress.clear();
    g_swap_asking = false;
    np.set_int("in_lobby", 1);
    np.set_int("lobby_max_slots", 2);
    np.set_int("mod_xfer_progress", -1);
    // From here the row lookups go to the functions above, while plain values such as member_count
    // and is_host stay integers scripted through np.set_int.
    np.table.member_get = members_get;
    np.table.chat_get = chat_get;
    np.table.chat_count = chat_count;
    np.table.lobby_mods_get = plan_get;
    np.table.lobby_mods_count = plan_count;
    np.table.lobby_mods_progress_one = plan_progress;
    np.table.seat_swap_incoming = swap_incoming;
    init();
    // With a ROM present the ROM prompt stays away; as a modal it would block hovering in tests
    // that are about something else.
    have_rom(true);
  }
  void TearDown() override {
    // `mods` is a member of this derived fixture and is destroyed before the base's members, so
    // the model must let go of the provider's table first.
    m->mod_provider = nullptr;
    lobby_room_reset_for_test();
    NetplayPages::TearDown();
  }
  void have_rom(bool on) {
    m->rom_chosen = on ? 1 : 0;
    snprintf(m->rom_size_label, sizeof m->rom_size_label, "%s", on ? "4 MB" : "--");
  }
  // Ann (local) and Bo; `host` says who hosts.
  void two_seats(bool ann_hosts = true, int bo_latency = 45) {
    // Replaces the whole list and sets the count to 2. Extra rows and edits to g_members[1]
    // therefore come after this call, and an added row needs member_count raised by hand.
    g_members = {member(0, "Ann", 1, ann_hosts ? 1 : 0), member(1, "Bo", 0, ann_hosts ? 0 : 1, bo_latency)};
    np.set_int("member_count", (int)g_members.size());
    np.set_int("is_host", ann_hosts ? 1 : 0);
  }
  // The room page alone, in a window whose content region is `w` wide.
  void room_frame(float w, float h = 700, float dt = 1.0f / 60) {
    // The record starts empty on each frame, so a lookup that finds nothing means the last frame
    // did not draw the item.
    drawn.clear();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1400, 900);
    io.DeltaTime = dt;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    // Zero padding makes the content region exactly w wide, which the 920 and 919 pixel checks
    // depend on. It is popped right after Begin so that the child windows inside the room keep the
    // normal padding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("room", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    draw_lobby(m.get(), &th);
    ImGui::End();
    ImGui::Render();
  }
  const ImGuiWindow* child(const char* name) const {
    // ImGui keeps windows from earlier frames in its list, and Active marks the ones submitted in
    // the last one. The match is on part of the name because ImGui builds a child's full name from
    // its parent's name, its own and an id.
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && strstr(w->Name, name)) return w;
    return nullptr;
  }
  // Rows repeat the same label, so the number of matches tells how many rows drew the item.
  int count_buttons(const std::string& label) const {
    int n = 0;
    for (const NpDrawn::Button& b : drawn.buttons) n += b.label == label;
    return n;
  }
  int count_texts(const std::string& text) const {
    int n = 0;
    for (const NpDrawn::Text& x : drawn.texts) n += x.text == text;
    return n;
  }
  // Hovers the item and presses and releases `button` on it, room frames only.
  void press(const std::string& label, int button) {
    // The first frame lays the item out so hover() can read its rectangle, and the second lets
    // ImGui register the hover before the button goes down. Down and up then get a frame each,
    // because a click is recognised on the release.
    room_frame(1000);
    hover(label);
    room_frame(1000);
    ImGui::GetIO().MouseDown[button] = true;
    room_frame(1000);
    ImGui::GetIO().MouseDown[button] = false;
    room_frame(1000);
  }
  void hover(const std::string& label) {
    // Works from the rectangle recorded in the last frame, so one must have been drawn since the
    // layout changed. A failed ASSERT leaves this helper alone: the calling test carries on with
    // the mouse where it was.
    const NpDrawn::Button* b = drawn.button(label);
    ASSERT_NE(b, nullptr) << label;
    ImGui::GetIO().MousePos = ImVec2((b->min.x + b->max.x) * 0.5f, (b->min.y + b->max.y) * 0.5f);
  }
};

TEST_F(LobbyRoom, TwoColumnsFrom920AndStackedBelow) {
  two_seats();
  // Two frames at each width, because ImGui sizes windows that fit their content from what the
  // frame before measured.
  room_frame(920);
  room_frame(920);
  const ImGuiWindow* side = child("/lobby_side");
  ASSERT_NE(side, nullptr);
  // The side column is a fixed 380 wide and sits against the right edge, so at 920 it starts at x
  // = 540 and runs the full 700 of height. One pixel less and it takes the whole width, 320 high,
  // below the seats.
  EXPECT_FLOAT_EQ(side->Size.x, 380);
  EXPECT_FLOAT_EQ(side->Pos.x, 920 - 380);
  EXPECT_FLOAT_EQ(side->Size.y, 700);
  room_frame(919);
  room_frame(919);
  side = child("/lobby_side");
  ASSERT_NE(side, nullptr);
  EXPECT_FLOAT_EQ(side->Size.x, 919);
  EXPECT_FLOAT_EQ(side->Size.y, 320);
  EXPECT_FLOAT_EQ(side->Pos.x, 0);
  const ImGuiWindow* seats = child("/lobby_seats");
  ASSERT_NE(seats, nullptr);
  EXPECT_GE(side->Pos.y, seats->Pos.y + seats->Size.y + 12 - 0.5f) << "12 px under the seats, which grow";
  EXPECT_LT(seats->Size.y, 400);
  EXPECT_NE(drawn.text("CHAT"), nullptr);
}

TEST_F(LobbyRoom, SpectatorPlacesAddTheirTableAndLabels) {
  two_seats();
  room_frame(1000);
  EXPECT_EQ(drawn.text("Players"), nullptr) << "no spectator places, no label";
  EXPECT_EQ(drawn.text("Spectators"), nullptr);
  EXPECT_EQ(count_buttons("##kick"), 1) << "Bo's row; the host's own has none";
  EXPECT_NE(drawn.text("Drag a row to move a player to another seat."), nullptr);
  // The three values describe the spectator table together: it is allowed, it has two places, and
  // its first seat number is 8. The places are thus seats 8 and 9, and the second is labelled S2.
  np.set_int("lobby_allow_spectators", 1);
  np.set_int("lobby_max_spectators", 2);
  np.set_int("spectator_slot", 8);
  room_frame(1000);
  EXPECT_NE(drawn.text("Players"), nullptr);
  EXPECT_NE(drawn.text("Spectators"), nullptr);
  // Bo's row and the two empty spectator places. An open place draws its kick item too, so this
  // counts places other than the host's own and not players who could be kicked.
  EXPECT_EQ(count_buttons("##kick"), 3);
  EXPECT_EQ(count_texts("Open seat"), 2);
  EXPECT_NE(drawn.text("S2"), nullptr);
}

TEST_F(LobbyRoom, RowsOutsideTheTablesAreDropped) {
  np.set_int("lobby_max_slots", 8);
  np.set_int("lobby_allow_spectators", 1);
  np.set_int("lobby_max_spectators", 4);
  np.set_int("spectator_slot", 8);
  // Sixty-four rows for twelve places. Rows 0 and 4 to 63 keep seat 200, past the player seats 0
  // to 7 and the spectator seats 8 to 11, and row 1 gets -1. That leaves Ann in seat 0 and the
  // unterminated name in seat 3 to be drawn.
  g_members.assign(64, member(200, "Far", 0, 0));
  g_members[1].seat = -1;
  g_members[2] = member(0, "Ann", 1, 1);
  g_members[3] = member(3, "", 0, 0);
  memset(g_members[3].name, 'x', sizeof g_members[3].name);  // no terminator
  np.set_int("member_count", 64);
  np.set_int("is_host", 1);
  room_frame(1000);
  EXPECT_EQ(count_buttons("##kick"), 8 + 4 - 1) << "every place but the host's own";
  EXPECT_EQ(drawn.text("Far"), nullptr);
  EXPECT_NE(drawn.text(std::string(63, 'x')), nullptr) << "the name is cut at its field";
  // The heading counts the rows that found a player seat, hence 2 and not the 64 that member_count
  // reports.
  EXPECT_NE(drawn.has_text_starting("  2 / 8 seated") ? &drawn : nullptr, nullptr);
}

TEST_F(LobbyRoom, LatencyDashForUnknownAndOwnRow) {
  two_seats(true, -1);
  room_frame(1000);
  // The dash takes the place of a latency. Ann's row shows it although her figure is 30, because a
  // player's own latency is not displayed; Bo's shows it for -1.
  EXPECT_EQ(count_texts("\xE2\x80\x94"), 2) << "own row and -1";
  two_seats(true, 45);
  room_frame(1000);
  EXPECT_EQ(count_texts("\xE2\x80\x94"), 1);
  EXPECT_NE(drawn.text("45 ms"), nullptr);
  EXPECT_EQ(drawn.text("Connected")->color, color(th.ok));
  EXPECT_EQ(drawn.text("Host")->color, color(th.ok));
}

TEST_F(LobbyRoom, CountryFlagUpperCasesAndRefusesDigits) {
  // No flag sheet is loaded at this point, so a valid code falls back to its letters in brackets.
  // A code with a digit, a single letter or an empty one draws nothing at all.
  const struct { const char* code; const char* shown; } cases[] = {
      {"us", "[US]"}, {"US", "[US]"}, {"u1", nullptr}, {"U", nullptr}, {"", nullptr},
  };
  for (const auto& c : cases) {
    drawn.clear();
    ImGui::GetIO().DisplaySize = ImVec2(400, 300);
    ImGui::NewFrame();
    ImGui::Begin("flags");
    np_draw_country_flag(&th, c.code);
    ImGui::End();
    ImGui::Render();
    if (c.shown) {
      ASSERT_EQ(drawn.texts.size(), 1u) << c.code;
      EXPECT_EQ(drawn.texts[0].text, c.shown);
      EXPECT_EQ(drawn.texts[0].color, color(th.text_muted));
    } else {
      EXPECT_TRUE(drawn.texts.empty()) << c.code;
    }
  }
  // With a sheet holding the US flag: the two regional indicators, for either case.
  const int w = 26, h = 26;
  std::vector<uint8_t> rgba((size_t)w * h * 4, 0);
  // The sheet is a grid with the first letter as row and the second as column, here one pixel per
  // flag. U is 20 and S is 18, so the pixel is 20 * 26 + 18 = 538. It is made opaque red, while
  // all the others stay transparent.
  uint8_t* p = &rgba[(((size_t)('U' - 'A')) * w + ('S' - 'A')) * 4];
  p[0] = 255, p[3] = 255;
  const std::string sheet = dir.file("flags.png");
  ASSERT_NE(stbi_write_png(sheet.c_str(), w, h, 4, rgba.data(), w * 4), 0);
  ASSERT_EQ(halcyn_emoji_flags_load(sheet.c_str()), 1);
  for (const char* code : {"us", "US"}) {
    drawn.clear();
    ImGui::NewFrame();
    ImGui::Begin("flags");
    np_draw_country_flag(&th, code);
    ImGui::End();
    ImGui::Render();
    ASSERT_EQ(drawn.texts.size(), 1u);
    EXPECT_EQ(drawn.texts[0].text, "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8") << code;
  }
  // Loading returns no handle: the sheet is shared state that outlives this test, and with it in
  // place "us" no longer draws as bracketed letters.
  halcyn_emoji_flags_unload();
}

TEST_F(LobbyRoom, PlayerMenuOnlyOnline) {
  two_seats();
  snprintf(g_members[1].account, sizeof g_members[1].account, "%s", "acc-b");
  for (int mode : {1, 2}) {
    m->np.browse_mode = mode;
    // The first player_menu_target belongs to Bo, since the local player's own row has none.
    // Button 1 is the right mouse button.
    press("##player_menu_target", 1);
    // The press ends on the release that opens the menu; one more frame makes sure its items are
    // in the record.
    room_frame(1000);
    EXPECT_EQ(drawn.button("Moderation list...") != nullptr, mode == 2) << "browse mode " << mode;
    EXPECT_EQ(drawn.button("Ignore Player") != nullptr, mode == 2) << "browse mode " << mode;
    // Moves the mouse off the window and closes what the pass opened, so the next mode starts
    // without a menu.
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
    ImGui::ClosePopupsOverWindow(nullptr, false);
  }
  // A seat row names no message: nothing to report.
  EXPECT_EQ(drawn.button("Report Message..."), nullptr);
}

// A Block or Ignore that moderation.ini cannot take (Bo's entry is a bare
// id, which no edit in place replaces) is not made: the room says so with
// the file's name, the file keeps every byte, and a later change that saves
// clears the sentence.
TEST_F(LobbyRoom, ABlockThatCannotBeSavedIsShownAsNotDone) {
  // The entry has no "= name" part. That is the form which cannot be edited in place, and it makes
  // both menu items below fail in the same way.
  const std::string file = "[ignored]\nacc-b\n";
  write_text(dir.file("moderation.ini"), file);
  halcyn_moderation_load(dir.path.c_str());
  two_seats();
  snprintf(g_members[1].account, sizeof g_members[1].account, "%s", "acc-b");
  m->np.browse_mode = 2;
  const std::string sentence = "Not saved: " + dir.file("moderation.ini") +
                               " holds a line the list cannot set in place; nothing was changed (edit the file by "
                               "hand while the launcher is closed).";
  for (const char* item : {"Block Player", "Ignore Player"}) {  // Ignore here removes the ignore
    // Emptied on each pass, so the sentence found afterwards must come from this item and not from
    // the one before.
    m->np.moderation_error[0] = 0;
    // Takes whatever the expected failure prints to stderr out of the test's output; the text
    // itself is not checked.
    testing::internal::CaptureStderr();
    press("##player_menu_target", 1);
    press(item, 0);
    testing::internal::GetCapturedStderr();
    room_frame(1000);
    // Level 1 is ignored and 2 is blocked. The list in memory must stay at 1 as well, or the room
    // would act on a change that the file does not hold.
    EXPECT_EQ(halcyn_moderation_level("acc-b"), 1) << item;
    ASSERT_NE(drawn.text(sentence), nullptr) << item;
    EXPECT_EQ(drawn.text(sentence)->color, color(th.warn));
    EXPECT_EQ(read_text(dir.file("moderation.ini")), file) << item;
  }
  // The same entry with a name can be replaced. The list is held in memory, so the rewritten file
  // has to be loaded again before the menu is used.
  write_text(dir.file("moderation.ini"), "[ignored]\nacc-b = Bo\n");
  halcyn_moderation_load(dir.path.c_str());
  press("##player_menu_target", 1);
  press("Block Player", 0);
  room_frame(1000);
  EXPECT_EQ(halcyn_moderation_level("acc-b"), 2);
  EXPECT_EQ(drawn.text(sentence), nullptr);
  // The entry moves to its new section and the old header stays behind, empty.
  EXPECT_EQ(read_text(dir.file("moderation.ini")), "[ignored]\n\n[blocked]\nacc-b = Bo\n");
}

TEST_F(LobbyRoom, ChatSendsTrimmedTextAndHidesIgnored) {
  two_seats();
  // Level 1 is enough to hide a chat line; the match is on the account id, which is why the rows
  // carry one. The system line has neither name nor account and is still shown.
  halcyn_moderation_set("acc-c", "Cy", 1);
  g_chat = {line("Ann", "acc-a", "mine", 1, 1), line("", "", "Bo joined", 2, 0, 1), line("Cy", "acc-c", "noise", 3),
            line("Bo", "acc-b", "hello", 4)};
  room_frame(1000);
  EXPECT_NE(drawn.text("mine"), nullptr);
  EXPECT_NE(drawn.text("Bo joined"), nullptr);
  EXPECT_EQ(drawn.text("noise"), nullptr) << "ignored account";
  EXPECT_NE(drawn.text("hello"), nullptr);
  bool own_in_ok = false;
  for (const NpDrawn::Text& x : drawn.texts) own_in_ok |= x.text == "Ann" && x.color == color(th.ok);
  EXPECT_TRUE(own_in_ok) << "own lines are named in ok";
  EXPECT_EQ(m->np.chat_last_seq, 4u);

  // Blank text is not sent, and the input is left exactly as typed.
  snprintf(m->np.chat_input, sizeof m->np.chat_input, "%s", "   ");
  press("Send", 0);
  EXPECT_EQ(np.log.count("chat_send"), 0);
  EXPECT_STREQ(m->np.chat_input, "   ");

  // The two ends are treated differently. Trailing spaces are cut in the input buffer itself,
  // while leading ones are only skipped for the call, so "  hi  " sends "hi" and leaves "  hi"
  // behind.
  snprintf(m->np.chat_input, sizeof m->np.chat_input, "%s", "  hi  ");
  np.set_int("chat_send", 1);  // refused
  press("Send", 0);
  ASSERT_EQ(np.log.count("chat_send"), 1);
  EXPECT_EQ(np.log.last("chat_send")->args[0], "hi");
  EXPECT_STREQ(m->np.chat_input, "  hi") << "kept, the trailing spaces gone";
  EXPECT_STREQ(m->np.status, "Chat is not available in this room.");
  // The fake's slots answer 0 for success. The input is emptied only then, so refused text can be
  // sent again.
  np.set_int("chat_send", 0);
  press("Send", 0);
  EXPECT_STREQ(m->np.chat_input, "");
}

TEST_F(LobbyRoom, ChatLineWithoutTerminatorIsCut) {
  two_seats();
  HalcynLauncherCNetplayChatMessage l = line("Bo", "acc-b", "", 1);
  // Both fields are filled to their last byte, leaving no terminator. The room has to bound its
  // reads by the field size, which gives 255 characters of text and 63 of name.
  memset(l.text, 'a', sizeof l.text);
  memset(l.name, 'b', sizeof l.name);
  g_chat = {l};
  room_frame(1000);
  EXPECT_NE(drawn.text(std::string(255, 'a')), nullptr);
  EXPECT_NE(drawn.text(std::string(63, 'b')), nullptr);
}

TEST_F(LobbyRoom, ReportModalSendsTheReasonKey) {
  two_seats();
  LauncherNetplayPage& page = m->np;
  // Setting the request opens the modal without going through a chat line's menu. Reason 9 is
  // outside the list and falls back to the first entry, Harassment, whose key is what gets sent
  // further down.
  page.report_request = 1;
  page.report_reason = 9;
  snprintf(page.report_name, sizeof page.report_name, "%s", "Bo");
  frame();
  frame();
  EXPECT_NE(drawn.text("Harassment"), nullptr);
  ASSERT_NE(drawn.button("Send Report"), nullptr);
  EXPECT_FALSE(drawn.button("Send Report")->enabled) << "no message id";
  snprintf(page.report_message_id, sizeof page.report_message_id, "%s", "msg-7");
  // On a refusal the modal stays open with its error inside, so the report can be tried again. On
  // success the request drops to 0 and the message goes to the page's status line instead, since
  // the modal is gone.
  np.set_int("chat_report", 1);
  ASSERT_TRUE(click("Send Report"));
  ASSERT_EQ(np.log.count("chat_report"), 1);
  EXPECT_EQ(np.log.last("chat_report")->args[1], "1");
  EXPECT_EQ(np.log.last("chat_report")->args[2], "harassment");
  EXPECT_STREQ(page.report_error, "Could not send the report. Are you still connected?");
  EXPECT_EQ(page.report_request, 1);
  np.set_int("chat_report", 0);
  ASSERT_TRUE(click("Send Report"));
  EXPECT_EQ(page.report_request, 0);
  EXPECT_STREQ(page.status, "Report sent to the moderation queue.");
}

TEST_F(LobbyRoom, GameRomPromptOpensOnceAndLaterKeepsItClosed) {
  two_seats(false);
  have_rom(false);
  const std::string prompt =
      "Every player runs the match from their own copy of Sorvex Veloria. Select your ROM so the match can start.";
  frame();
  frame();
  EXPECT_NE(drawn.text(prompt), nullptr);
  ASSERT_NE(drawn.button("Select ROM\xE2\x80\xA6"), nullptr) << "the guest's footer prompt";
  ASSERT_TRUE(click("Later"));
  // The ROM is still missing through these frames, so the condition that opened the prompt holds;
  // the dismissed flag is what keeps it closed.
  for (int i = 0; i < 3; i++) frame();
  EXPECT_EQ(drawn.text(prompt), nullptr);
  EXPECT_TRUE(s_lobby_rom_dismissed);
  have_rom(true);
  frame();
  EXPECT_FALSE(s_lobby_rom_dismissed) << "cleared once the ROM is there";
  EXPECT_NE(drawn.text("Waiting for the host to start\xE2\x80\xA6"), nullptr);
}

TEST_F(LobbyRoom, PlayWaitsForASecondPlayerThenStarts) {
  g_members = {member(0, "Ann", 1, 1)};
  np.set_int("member_count", 1);
  np.set_int("is_host", 1);
  have_rom(false);
  frame();
  ASSERT_TRUE(click("Later"));  // the ROM prompt, a modal, would block hovering
  frame();
  ASSERT_NE(drawn.button("PLAY"), nullptr);
  EXPECT_FALSE(drawn.button("PLAY")->enabled);
  // The button is disabled here, and hovering it still has to give the reason. Both a player and
  // the ROM are missing, so the text shows which check comes first.
  hover("PLAY");
  frame();
  EXPECT_NE(drawn.text("Waiting for another player to join"), nullptr) << "before the missing ROM";
  ImGui::GetIO().MousePos = ImVec2(-1, -1);

  have_rom(true);
  two_seats();
  // Missing mods on the host's side do not disable PLAY. They make the start announce "not ready"
  // first.
  np.set_int("lobby_mods_missing", 1);
  frame();
  ASSERT_TRUE(drawn.button("PLAY")->enabled);
  ASSERT_TRUE(click("PLAY"));
  ASSERT_EQ(np.log.count("request_start"), 1);
  // The log holds calls from many frames, so the positions are looked up by name. set_ready has to
  // come before request_start, so the not-ready state is announced ahead of the start.
  int ready_at = -1, start_at = -1;
  for (size_t i = 0; i < np.log.calls.size(); i++) {
    if (np.log.calls[i].name == "set_ready") ready_at = (int)i;
    if (np.log.calls[i].name == "request_start") start_at = (int)i;
  }
  ASSERT_GE(ready_at, 0);
  EXPECT_LT(ready_at, start_at);
  EXPECT_EQ(np.log.calls[(size_t)ready_at].args[0], "0") << "mods missing: not ready";
  EXPECT_STREQ(m->np.status, "Starting match\xE2\x80\xA6");
}

TEST_F(LobbyRoom, SettingsShowDirectEndpointAndClampEdits) {
  two_seats();
  // A valid resume endpoint makes this a direct room. Its text has no port, so the popup shows the
  // default 7777.
  m->resume_endpoint_valid = 1;
  snprintf(m->resume_endpoint_text, sizeof m->resume_endpoint_text, "%s", "192.168.1.5");
  // Both values lie just outside what the room accepts: 25 is brought down to 20 and 17 to 16 as
  // they are copied into the model.
  np.set_int("input_delay_get", 25);
  np.set_int("input_prediction_get", 17);
  np.set_int("force_turn_get", 1);
  ASSERT_TRUE(click("Settings"));
  frame();
  EXPECT_NE(drawn.text("192.168.1.5"), nullptr);
  EXPECT_NE(drawn.text("7777"), nullptr);
  EXPECT_NE(drawn.text("Unavailable"), nullptr) << "no public address";
  EXPECT_EQ(m->lobby_input_delay, 20);
  EXPECT_EQ(m->lobby_prediction, 16);
  EXPECT_EQ(m->np.force_turn, 0) << "a direct room clears the mirrors";
  ASSERT_TRUE(click("Close"));
  EXPECT_EQ(m->lobby_settings_request, 0);
}

TEST_F(LobbyRoom, KeepMySeatDeclinesForThirtySeconds) {
  two_seats(false);
  g_swap_asking = true;
  frame();
  frame();
  EXPECT_NE(drawn.text("Bo wants to swap seats with you."), nullptr);
  EXPECT_NE(drawn.text("They are in P2; you would move there."), nullptr);
  ASSERT_TRUE(click("Keep my seat"));
  ASSERT_EQ(np.log.count("seat_swap_respond"), 1);
  EXPECT_EQ(np.log.last("seat_swap_respond")->args[0], "0");
  const double until = s_swap_decline_until;
  // The answer opens a window of 30 seconds on ImGui's clock. The tolerance covers the frames that
  // the click itself took.
  EXPECT_NEAR(until - ImGui::GetTime(), 30.0, 0.2);
  // Nobody asks while the clock is driven, so the second seat_swap_respond counted below comes
  // from the frame in which the asking starts again.
  g_swap_asking = false;
  // Drive the clock to 20.4 seconds left.
  const double to_go = until - ImGui::GetTime() - 20.4;
  // Whole quarter-second steps first, then one shorter frame for the rest. With 9.6 seconds to go
  // that is 38 steps, or 9.5 seconds, and a last frame of 0.1. The 20.4 seconds left are rounded
  // up to the 21 in the text.
  const int steps = (int)(to_go / 0.25);
  for (int i = 0; i < steps; i++) frame(0.25f);
  frame((float)(until - ImGui::GetTime() - 20.4));
  EXPECT_NEAR(until - ImGui::GetTime(), 20.4, 0.01);
  EXPECT_NE(drawn.text("Declining seat requests for another 21 s."), nullptr);
  g_swap_asking = true;
  // A request inside the window is answered with 0 by the room itself, without a popup.
  frame(0.4f);  // 10 seconds after the answer
  EXPECT_NEAR(until - ImGui::GetTime(), 20.0, 0.01);
  EXPECT_EQ(np.log.count("seat_swap_respond"), 2);
  EXPECT_EQ(np.log.last("seat_swap_respond")->args[0], "0");
  frame();
  EXPECT_EQ(drawn.text("Bo wants to swap seats with you."), nullptr) << "no question inside the window";
}

TEST_F(LobbyRoom, GuestPlanRowsShowFailureBarsAndArrows) {
  m->mod_provider = &mods.table;
  two_seats(false);
  for (const char* name : {"Fails", "Halfway", "Odd"}) {
    HalcynLauncherCNetplayLobbyMod r{};
    snprintf(r.id, sizeof r.id, "pkg.%s", name);
    snprintf(r.name, sizeof r.name, "%s", name);
    snprintf(r.version, sizeof r.version, "%s", "1.0");
    g_plan.push_back(r);
  }
  // One value for each kind of row: -2 is a failed download, 37 draws a bar, and 250 lies outside
  // 0 to 99 and is treated as not being downloaded.
  g_plan_progress = {-2, 37, 250};
  np.set_int("lobby_mods_missing", 3);
  np.set_int("lobby_mods_can_download", 1);
  // Opens the mods popup directly; Close has to set the request back to 0.
  m->lobby_mods_request = 1;
  frame();
  frame();
  EXPECT_NE(drawn.text("1.0  \xE2\x80\x94 download failed"), nullptr);
  EXPECT_NE(drawn.text("1.0  \xE2\x80\x94 not installed"), nullptr);
  EXPECT_NE(drawn.text("Downloading\xE2\x80\xA6 37%"), nullptr);
  EXPECT_EQ(count_buttons("##progress"), 1) << "only 0..99 draw a bar";
  EXPECT_EQ(count_buttons("##get"), 2) << "the arrow for -2 and 250";
  EXPECT_NE(drawn.text("3 mod(s) unavailable. The match cannot start until they are."), nullptr);
  ASSERT_TRUE(click("Close"));
  EXPECT_EQ(m->lobby_mods_request, 0);
}

TEST_F(LobbyRoom, ModFilesPromptReopensOnlyWhenTheSetGrows) {
  m->mod_provider = &mods.table;
  two_seats(false);
  HalcynLauncherCNetplayLobbyMod r{};
  // The plan row's id and feature have to match the provider's feature "pkg" / "f1", because that
  // is how the room finds which files the plan needs. The row counts as installed, so the files
  // are all that is missing.
  snprintf(r.id, sizeof r.id, "%s", "pkg");
  snprintf(r.name, sizeof r.name, "%s", "Pack");
  snprintf(r.features, sizeof r.features, "%s", "f1");
  r.installed = 1;
  g_plan = {r};
  FakeModFeature f = fake_mod_feature("pkg", "f1", "Feature");
  f.resources.push_back(fake_mod_resource("a", "First file", 1));
  mods.script.features.push_back(f);
  const std::string intro =
      "The host enabled mods that use files from your own copy of other games. Select them so the match can start.";
  frame();
  frame();
  EXPECT_NE(drawn.text(intro), nullptr);
  ASSERT_TRUE(click("Later"));
  // The file is still not selected in these frames. The room remembers which set was put off and
  // keeps quiet while it stays the same.
  for (int i = 0; i < 3; i++) frame();
  EXPECT_EQ(drawn.text(intro), nullptr) << "the same file keeps it closed";
  mods.script.features[0].resources.push_back(fake_mod_resource("b", "Second file", 1));
  frame();
  frame();
  EXPECT_NE(drawn.text(intro), nullptr) << "a second file reopens it";
  EXPECT_NE(drawn.text("Second file"), nullptr);
  // Once both files are valid nothing is left to ask for, and the prompt goes away without a
  // click.
  mods.script.features[0].resources[0].valid = 1;
  mods.script.features[0].resources[1].valid = 1;
  for (int i = 0; i < 3; i++) frame();
  EXPECT_EQ(drawn.text(intro), nullptr);
}

TEST_F(LobbyRoom, BrowserShowsTheServerChatWhileConnected) {
  np.set_int("in_lobby", 0);
  np.set_int("connected", 1);
  m->np.browse_mode = 2;
  m->np.asked_once = 1;
  snprintf(m->lobby_player_name, sizeof m->lobby_player_name, "%s", "Ann");
  // The server chat has its own slots and its own last-sequence counter. Here they are served from
  // the same g_chat rows as the room's chat.
  np.table.server_chat_get = chat_get;
  np.table.server_chat_count = chat_count;
  g_chat = {line("Bo", "acc-b", "anyone up for a race?", 5)};
  launcher_model_set_view(m.get(), 3);
  frame();
  frame();
  EXPECT_NE(drawn.text("SERVER CHAT"), nullptr);
  EXPECT_NE(drawn.text("anyone up for a race?"), nullptr);
  EXPECT_EQ(m->np.server_chat_last_seq, 5u);
  const ImGuiWindow* chat = child("/netplay_server_chat");
  ASSERT_NE(chat, nullptr);
  EXPECT_FLOAT_EQ(chat->Size.y, 230);
  np.set_int("connected", 0);
  frame();
  EXPECT_EQ(drawn.text("SERVER CHAT"), nullptr) << "not connected: no server chat";
}

namespace {

// One entry per drawn item in drawing order, so for the row handles the index is the row. An empty
// result means that the item was not drawn, which differs from drawn but disabled.
std::vector<bool> enabled_of(const NpDrawn& drawn, const std::string& label) {
  std::vector<bool> out;
  for (const NpDrawn::Button& b : drawn.buttons)
    if (b.label == label) out.push_back(b.enabled);
  return out;
}
// nth counts from 0 over items with this label alone. If there is no such item the test is marked
// failed and the point lies outside the window, so the input that follows lands on nothing.
ImVec2 centre_of(const NpDrawn& drawn, const std::string& label, size_t nth) {
  size_t k = 0;
  for (const NpDrawn::Button& b : drawn.buttons)
    if (b.label == label && k++ == nth) return ImVec2((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f);
  ADD_FAILURE() << label << " #" << nth;
  return ImVec2(-1, -1);
}

}  // namespace

TEST_F(LobbyRoom, HandlesFollowWhoMayMoveAndADragMovesThePlayer) {
  np.set_int("lobby_max_slots", 3);
  two_seats(false);
  room_frame(1000);
  EXPECT_EQ(enabled_of(drawn, "##member_drag_handle"), (std::vector<bool>{true, false, false})) << "a guest: own row";
  // Taking a slot out of the table tells the room that the action is not available. With neither a
  // move nor a swap to offer, the guest's own handle is disabled too.
  np.clear("seat_move_self");
  np.clear("seat_swap_request");
  room_frame(1000);
  EXPECT_EQ(enabled_of(drawn, "##member_drag_handle"), (std::vector<bool>{false, false, false}));
  // Only the move comes back; the swap request stays out for the rest of the test. The host's own
  // row can still be dragged through seat_move_self, while Bo's needs move_member.
  np.fill("seat_move_self");
  np.clear("move_member");
  two_seats(true);
  room_frame(1000);
  EXPECT_EQ(enabled_of(drawn, "##member_drag_handle"), (std::vector<bool>{true, false, false}))
      << "a host without move_member still drags his own row";
  np.fill("move_member");
  room_frame(1000);
  room_frame(1000);
  EXPECT_EQ(enabled_of(drawn, "##member_drag_handle"), (std::vector<bool>{true, true, false}));

  // The host drags Bo (seat 1) onto the open seat 2.
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 from = centre_of(drawn, "##member_drag_handle", 1);
  // The kick items serve as landmarks for the rows. The host's row has none, so index 0 is Bo's
  // and index 1 the open seat below.
  const ImVec2 to = centre_of(drawn, "##kick", 1);  // the open seat 2's (the host's row has none)
  io.MousePos = from;
  room_frame(1000);
  io.MouseDown[0] = true;
  room_frame(1000);
  // A short move first, past ImGui's drag threshold of 6 pixels by default, so that the drag
  // starts from Bo's handle before the mouse reaches another row.
  io.MousePos = ImVec2(from.x + 12, from.y + 12);
  room_frame(1000);
  io.MousePos = to;
  // Two frames over the target let it take the hover with the drag under way; the drop is
  // delivered on the release.
  room_frame(1000);
  room_frame(1000);
  io.MouseDown[0] = false;
  room_frame(1000);
  ASSERT_EQ(np.log.count("move_member"), 1);
  EXPECT_EQ(np.log.last("move_member")->args, (std::vector<std::string>{"1", "2"}));
}

// Only the host kicks, and only the others: his own row has no Kick, and a
// guest's room has none at all.
TEST_F(LobbyRoom, HostKicksAGuestButNotHimself) {
  two_seats(true);
  room_frame(1000);  // a table's first frame sizes its columns
  room_frame(1000);
  EXPECT_EQ(enabled_of(drawn, "##kick"), (std::vector<bool>{true})) << "Bo's row alone";
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = centre_of(drawn, "##kick", 0);
  room_frame(1000);
  EXPECT_NE(drawn.text("Kick player"), nullptr);
  io.MouseDown[0] = true;
  room_frame(1000);
  io.MouseDown[0] = false;
  room_frame(1000);
  ASSERT_EQ(np.log.count("kick_member"), 1);
  EXPECT_EQ(np.log.last("kick_member")->args[0], "1");
  two_seats(false);
  room_frame(1000);
  EXPECT_EQ(enabled_of(drawn, "##kick"), (std::vector<bool>{})) << "a guest's room draws no Kick";
  // The mouse still rests where the button was, so a disabled one with an explaining tooltip would
  // show here.
  EXPECT_EQ(drawn.text("Only the host can kick"), nullptr);
}

TEST_F(LobbyRoom, OutgoingSwapStates) {
  two_seats(false);
  // The value is the state of the player's own request: 2 is accepted, 1 is still waiting and -1
  // is refused. An accepted one needs no message, while a refusal stays on screen until it is
  // acknowledged.
  np.set_int("seat_swap_outgoing", 2);
  room_frame(1000);
  EXPECT_EQ(np.log.count("seat_swap_clear"), 1) << "accepted: cleared at once";
  EXPECT_EQ(drawn.text("That player kept their seat."), nullptr);
  np.set_int("seat_swap_outgoing", 1);
  room_frame(1000);
  EXPECT_NE(drawn.text("Waiting for the other player to accept the seat swap\xE2\x80\xA6"), nullptr);
  np.set_int("seat_swap_outgoing", -1);
  room_frame(1000);
  EXPECT_EQ(drawn.text("That player kept their seat.")->color, color(th.warn));
  EXPECT_EQ(np.log.count("seat_swap_clear"), 1) << "shown until OK";
  press("OK##swapres", 0);
  EXPECT_EQ(np.log.count("seat_swap_clear"), 2);
}

TEST_F(LobbyRoom, SessionVariantPreview) {
  two_seats(true);
  np.set_int("session_variant_count", 1);
  np.set_text("session_variant_label", "16:9");  // the fake leaves the id at 0
  np.set_int("session_variant_get", 0);
  m->lobby_settings_request = 1;
  frame();
  EXPECT_NE(drawn.text("16:9"), nullptr);
  // The one variant on offer has id 0, so 3 matches nothing and the preview falls back to this
  // text.
  np.set_int("session_variant_get", 3);
  frame();
  EXPECT_NE(drawn.text("Unsupported connection type"), nullptr);
}

TEST_F(LobbyRoom, LeaveLobbyReturnsToTheBrowser) {
  two_seats(false);
  m->resume_endpoint_valid = 1;
  m->netplay_room_seats = 4;
  m->lobby_browser_live = 1;
  // Stands for a ROM prompt put off earlier in this room. Leaving clears it along with the
  // endpoint and the seat count, so the next room starts from a fresh state and can ask again.
  s_lobby_rom_dismissed = true;
  frame();
  ASSERT_EQ(m->view, 7);
  ASSERT_TRUE(click("Leave Lobby"));
  EXPECT_EQ(np.log.count("leave"), 1);
  EXPECT_EQ(m->view, 3);
  EXPECT_EQ(m->resume_endpoint_valid, 0);
  EXPECT_EQ(m->netplay_room_seats, 0);
  EXPECT_FALSE(s_lobby_rom_dismissed);
}

TEST_F(LobbyRoom, HostPicksTheLobbyFeatures) {
  m->mod_provider = &mods.table;
  two_seats(true);
  m->lobby_mods_request = 1;
  frame();
  frame();
  EXPECT_NE(drawn.text("No mod features installed."), nullptr);
  // The popup stays open meanwhile: the host's list is read from the provider while drawing, so a
  // new feature appears on the next frame.
  mods.script.features.push_back(fake_mod_feature("pkg", "f1", "Faster boost"));
  frame();
  EXPECT_NE(drawn.text("Faster boost"), nullptr);
  EXPECT_EQ(drawn.text("No mod features installed."), nullptr);
  ASSERT_TRUE(click("Close"));
  EXPECT_EQ(m->lobby_mods_request, 0);
}

TEST_F(LobbyRoom, NeedsFilesNamesTheFilesOnHover) {
  m->mod_provider = &mods.table;
  FakeModFeature f = fake_mod_feature("pkg", "f1", "Feature");
  f.resources.push_back(fake_mod_resource("a", "Track atlas", 1));
  mods.script.features.push_back(f);
  two_seats(true);
  g_members[1].mods_known = 1;
  g_members[1].files_unselected = 2;
  // The list is separated by semicolons and holds an empty entry and a duplicate. The tooltip
  // skips the first and merges the second, naming the file once by the title the local provider
  // gives it.
  snprintf(g_members[1].missing_files, sizeof g_members[1].missing_files, "%s", "pkg/f1;;pkg/f1");
  room_frame(1000);
  room_frame(1000);
  EXPECT_EQ(drawn.text("Needs files")->color, color(th.warn));
  // The status column: left of the latency (72) and kick (56) columns.
  const ImVec2 kick = centre_of(drawn, "##kick", 0);  // Bo's (the host's own row has none)
  // Starts at the centre of the kick column and goes back half of it (28), the latency column (72)
  // and 100 across the status column, plus the cell padding of the two gaps between them. Adding
  // 30 then lands inside the status text.
  ImGui::GetIO().MousePos = ImVec2(kick.x - 28 - 72 - 100 - 4 * ImGui::GetStyle().CellPadding.x + 30, kick.y);
  room_frame(1000);
  EXPECT_NE(drawn.text("Has to select: Track atlas"), nullptr);
}

TEST_F(LobbyRoom, SpectatorRowsExplainThemselvesAnywhereOnTheRow) {
  two_seats(true);
  HalcynLauncherCNetplayMember cy = member(8, "Cy", 0, 0);
  cy.spectator = 1;
  // Added after two_seats(), which set the count to 2, so member_count has to be raised to 3 or
  // the room would not ask for this row.
  g_members.push_back(cy);
  np.set_int("member_count", 3);
  np.set_int("lobby_allow_spectators", 1);
  np.set_int("lobby_max_spectators", 1);
  np.set_int("spectator_slot", 8);
  room_frame(1000);
  room_frame(1000);
  EXPECT_EQ(drawn.text("Watching")->color, color(th.text_muted));
  // Index 0 is Bo and 1 is Cy, since the local player's row has no menu target. The name is far
  // from the status column, which shows that the tooltip belongs to the whole row.
  ImGui::GetIO().MousePos = centre_of(drawn, "##player_menu_target", 1);  // over Cy's name
  room_frame(1000);
  EXPECT_NE(drawn.text("Runs the match in sync. Its controllers do not reach the game."), nullptr);
  EXPECT_NE(drawn.text("Drag a row to move a player; drag between the tables to move somebody in or out of play."),
            nullptr);
}
