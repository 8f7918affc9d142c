// Talk in the adapter's two-seat LAN room, through the table: chat both
// ways through the chat filter, the room-file guest that cannot chat, the
// swap request a host answers and the answer its guest hears, the host's
// settings and the guest's refusals, and the rematch (the host listening
// again, retrying while its port is held; the guest re-seated, refused, or
// timed out), stepped on the clock seam.
#include <string>

#include "base/utf8.h"
#include "launcher/halcyn_launcher.h"
#include "net/online/chat_filter.h"
#include "net/online/lobby/lobby.h"
#include "tests/net/online/chat_clean_lines.h"
#include "tests/net/online/chat_evasions.h"
#include "tests/nethost/host/lan_mode_fixture.h"

namespace {

using hnh_test::FastClock;
using hnh_test::guest_hears;
using hnh_test::LanModeFixture;
using hnh_test::lobby_wait;
using hnh_test::pump_until;
using hnh_test::PumpedHost;
using hnh_test::seat_guest;
using hnh_test::SeatedGuest;

// Adds to the LAN fixture the two steps these tests share: seating a guest in a room hosted
// through the table, and waiting while a bare host handle is pumped. In the tests that host, the
// table under test is the room's owner and the guest is a raw direct-IP handle; in those that call
// join_direct the roles are reversed. Whichever side is raw has to be pumped by the test itself,
// since pumping t moves only the table's side.
class LanModeTalk : public LanModeFixture {
 protected:
  // Hosts a room as "Aoi" and seats d-14a's guest "Rin".
  bool host_with_guest(const HalcynLauncherCNetplayCallbacks* t, std::string* ep, SeatedGuest* g) {
    // The name is set before the room is created; the chat test later expects it as the sender of
    // the host's own line.
    hnet_lobby_set_display_name("Aoi");
    return host_room(t, ep) && seat_guest(t, *ep, g);
  }
  // Pumps the d-14a host until what holds.
  template <class Cond>
  static bool host_pumps_until(PumpedHost* ph, Cond what) {
    // Each poll pumps the host once and then asks the condition, so a condition that takes
    // something off the handle sees what that pump brought in. The round-trip time is required by
    // the call and dropped.
    return lobby_wait([&] {
      int32_t rtt;
      hnet_lan_direct_host_pump(ph->host, &ph->room, &rtt);
      return what();
    });
  }
};

TEST_F(LanModeTalk, ChatBothWaysPassesThroughTheFilter) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  std::string ep;
  SeatedGuest g;
  ASSERT_TRUE(host_with_guest(t, &ep, &g));
  ASSERT_EQ(hnet_lan_direct_guest_send_chat(g.guest, "Rin", "you bitch"), 0);
  ASSERT_TRUE(pump_until(t, [&] { return t->chat_count(t->context) == 1; }));
  HalcynLauncherCNetplayChatMessage m;
  ASSERT_EQ(t->chat_get(t->context, 0, &m), 1);
  EXPECT_STREQ(m.name, "Rin");
  // The masked text is expected only with the filter on: one star per letter, so the five-letter
  // word becomes five stars and "you " stays. Name and ownership are checked either way.
  if (hnet_chat_filter_enabled()) {
    EXPECT_STREQ(m.text, "you *****");
  }
  EXPECT_EQ(m.own, 0);
  EXPECT_EQ(t->chat_send(t->context, "hello"), 0);
  ASSERT_TRUE(pump_until(t, [&] { return t->chat_count(t->context) == 2; }));
  ASSERT_EQ(t->chat_get(t->context, 1, &m), 1);
  EXPECT_STREQ(m.text, "hello");
  EXPECT_STREQ(m.name, "Aoi");
  EXPECT_EQ(m.own, 1);
  EXPECT_GT(m.sequence, 0);
  // Two lines are stored, at indexes 0 and 1, so index 2 is the first one past the end and answers
  // 0.
  EXPECT_EQ(t->chat_get(t->context, 2, &m), 0);
  // The guest hears the host's line.
  HNetLanChatLine heard;
  // Each poll takes at most one line. A line other than "hello" is used up and the wait goes on,
  // and the text is compared only after a take that returned 1, because heard starts out unset.
  EXPECT_TRUE(lobby_wait([&] {
    int32_t rtt;
    hnet_lan_direct_guest_pump(g.guest, &g.room, &rtt);
    // Its own line comes back first: the host relays every line to both.
    return hnet_lan_direct_guest_take_chat(g.guest, &heard) == 1 && strcmp(heard.text, "hello") == 0;
  }));
}

// Every evasion of the shared table, sent by the guest as raw bytes over
// the LAN: each arrives as one line in the host's chat, the word masked,
// the rest of the line kept, valid UTF-8 (invalid bytes repaired). Every
// ordinary line of the clean table arrives as it was sent.
TEST_F(LanModeTalk, EvasionsAreMaskedAndCleanLinesKeptInTheHostsChat) {
  if (!hnet_chat_filter_enabled()) GTEST_SKIP() << "the filter is switched off in this process";
  auto t = init();
  ASSERT_NE(t, nullptr);
  std::string ep;
  SeatedGuest g;
  ASSERT_TRUE(host_with_guest(t, &ep, &g));
  HalcynLauncherCNetplayChatMessage m = {};
  // Copies the last stored line into m and returns its sequence, or returns 0 and leaves m alone
  // while the chat is empty.
  auto newest = [&] {
    const int n = t->chat_count(t->context);
    if (n > 0) t->chat_get(t->context, n - 1, &m);
    return n > 0 ? m.sequence : 0;
  };
  int lines = 0;
  // Sends one line from the guest and leaves the host's newest line in m.
  auto relay = [&](const std::string& text) {
    const int before = newest();  // the sequence runs on from earlier rooms of the process
    if (hnet_lan_direct_guest_send_chat(g.guest, "Rin", text.c_str()) != 0) return false;
    // Arrival is detected by a changed sequence, not by the count, because the count stops at 64
    // while lines keep coming.
    if (!pump_until(t, [&] { return newest() != before; })) return false;
    lines++;
    EXPECT_EQ(t->chat_count(t->context), lines < 64 ? lines : 64) << text;
    // The first line has no predecessor in this room: before is 0 then, while the sequence may
    // start higher. From the second line on each must follow the last by exactly one, which proves
    // that no line was split, doubled or lost.
    if (lines > 1) {
      EXPECT_EQ(m.sequence, before + 1) << text;
    }
    return true;
  };
  for (const ChatEvasion& c : k_chat_evasions) {
    // The ordinary words around the evasion, with a two-byte letter at the end, show that masking
    // neither eats its neighbours nor cuts a character in half.
    ASSERT_TRUE(relay(std::string("hi ") + c.in + " ok\u00E9")) << c.why;
    // A table entry may carry its own expected text for the LAN path in lan_out; where that is
    // null, the common out applies.
    EXPECT_EQ(std::string(m.text), std::string("hi ") + (c.lan_out ? c.lan_out : c.out) + " ok\u00E9") << c.why;
    EXPECT_TRUE(utf8_valid(m.text, strlen(m.text))) << c.why;
  }
  for (const ChatCleanLine& c : k_chat_clean_lines) {
    ASSERT_TRUE(relay(c.text)) << c.text;
    EXPECT_STREQ(m.text, c.text) << c.why;
  }
}

TEST_F(LanModeTalk, TheRingKeepsTheNewest64Lines) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  std::string ep;
  SeatedGuest g;
  ASSERT_TRUE(host_with_guest(t, &ep, &g));
  for (int i = 0; i < 70; i++) ASSERT_EQ(t->chat_send(t->context, ("line " + std::to_string(i)).c_str()), 0);
  // d-14a's host keeps 16 lines between drains: drain as the lines go out.
  for (int i = 0; i < 70 && t->chat_count(t->context) < 64; i++) t->pump(t->context);
  EXPECT_EQ(t->chat_count(t->context), 16) << "the host handle's own ring holds 16 between two pumps";
  // Pumping after every send drains the handle each time, so none of these 60 is lost there and
  // only the 64-line limit of the chat itself is at work.
  for (int i = 0; i < 60; i++) {
    ASSERT_EQ(t->chat_send(t->context, ("more " + std::to_string(i)).c_str()), 0);
    t->pump(t->context);
  }
  EXPECT_EQ(t->chat_count(t->context), 64);
  HalcynLauncherCNetplayChatMessage m;
  ASSERT_EQ(t->chat_get(t->context, 63, &m), 1);
  EXPECT_STREQ(m.text, "more 59");
  ASSERT_EQ(t->chat_get(t->context, 0, &m), 1);
  EXPECT_STREQ(m.text, "line 66") << "76 lines went in: the oldest 12 were dropped";
}

TEST_F(LanModeTalk, ARoomFileGuestCannotChat) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  hnet_lobby_set_display_name("Rin");
  HNetLanLobbyRoom r = file_room("");
  // The file has to exist before the join: nothing listens on the free endpoint, so the room file
  // is the only way in.
  ASSERT_EQ(hnet_lan_lobby_publish(path.c_str(), &r), 0);
  {
    FastClock fast;
    ASSERT_EQ(t->join(t->context, ("lan:" + free_endpoint()).c_str(), "", nullptr), 0);
  }
  // The refused line is not stored locally either, hence the count of 0 that follows.
  EXPECT_EQ(t->chat_send(t->context, "hi"), -1);
  EXPECT_EQ(t->chat_count(t->context), 0);
  HalcynLauncherCNetplayChatMessage m;
  EXPECT_EQ(t->chat_get(t->context, 0, &m), 0);
}

TEST_F(LanModeTalk, TheHostAnswersAGuestsSwapRequest) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  std::string ep;
  SeatedGuest g;
  ASSERT_TRUE(host_with_guest(t, &ep, &g));
  char name[64] = "";
  int seat = -1;
  EXPECT_EQ(t->seat_swap_incoming(t->context, name, sizeof name, &seat), 0);
  EXPECT_EQ(t->seat_swap_respond(t->context, 1), -1) << "nothing waits";
  ASSERT_EQ(hnet_lan_direct_guest_send_swap_request(g.guest), 0);
  ASSERT_TRUE(pump_until(t, [&] { return t->seat_swap_incoming(t->context, name, sizeof name, &seat) == 1; }));
  EXPECT_STREQ(name, "Rin");
  // This is the seat the asking guest plays at that moment: 1 here, and 0 for the second request
  // below, after the swap.
  EXPECT_EQ(seat, 1);
  EXPECT_EQ(t->seat_swap_respond(t->context, 1), 0);
  // Answering uses the request up, so the same one cannot be answered twice.
  EXPECT_EQ(t->seat_swap_incoming(t->context, name, sizeof name, &seat), 0);
  HalcynLauncherCNetplayMember m;
  ASSERT_EQ(t->member_get(t->context, 0, &m), 1);
  // The member index does not move with a swap: the host stays member 0 and only its seat value
  // changes from 0 to 1.
  EXPECT_EQ(m.seat, 1) << "the host plays player 2 now";
  int accepted = -1;
  // The answer reaches the guest only through its own pump. accepted starts at -1, so a 1
  // afterwards must have come from the host.
  EXPECT_TRUE(lobby_wait([&] {
    int32_t rtt;
    hnet_lan_direct_guest_pump(g.guest, &g.room, &rtt);
    return hnet_lan_direct_guest_take_swap_result(g.guest, &accepted) == 1;
  }));
  EXPECT_EQ(accepted, 1);
  // A refusal keeps the seats.
  ASSERT_EQ(hnet_lan_direct_guest_send_swap_request(g.guest), 0);
  ASSERT_TRUE(pump_until(t, [&] { return t->seat_swap_incoming(t->context, name, sizeof name, &seat) == 1; }));
  EXPECT_EQ(seat, 0);
  EXPECT_EQ(t->seat_swap_respond(t->context, 0), 0);
  ASSERT_EQ(t->member_get(t->context, 0, &m), 1);
  // Still 1, as after the accepted swap; a refusal does not put the seats back to their starting
  // order.
  EXPECT_EQ(m.seat, 1);
}

TEST_F(LanModeTalk, AGuestHearsItsSwapAnswerAndCannotChangeSettings) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  PumpedHost ph;
  std::string ep;
  ASSERT_TRUE(join_direct(t, &ph, &ep));
  EXPECT_EQ(t->seat_swap_request(t->context, 0), 0);
  // The condition takes the request off the host handle, so it succeeds once and must not be asked
  // again for the same request.
  ASSERT_TRUE(host_pumps_until(&ph, [&] { return hnet_lan_direct_host_take_swap_request(ph.host) == 1; }));
  ASSERT_EQ(hnet_lan_direct_host_send_swap_result(ph.host, 0), 0);
  // The outgoing state reads -1 for a refusal, which the 0 sent by the host stands for. Clearing
  // returns it to 0.
  EXPECT_TRUE(pump_until(t, [&] { return t->seat_swap_outgoing(t->context) == -1; }));
  EXPECT_EQ(t->seat_swap_clear(t->context), 1);
  EXPECT_EQ(t->seat_swap_outgoing(t->context), 0) << "a refusal is cleared";
  EXPECT_EQ(t->seat_swap_respond(t->context, 1), -1);
  // Null outputs with size 0 are accepted here, where a guest has no incoming request to report.
  EXPECT_EQ(t->seat_swap_incoming(t->context, nullptr, 0, nullptr), 0);

  const int delay = t->input_delay_get(t->context);
  EXPECT_EQ(delay, 4) << "the room's delay";
  // Setting the delay as a guest answers 0 although nothing changes, unlike the other setters
  // below, which answer -1. The value therefore has to be read back.
  EXPECT_EQ(t->input_delay_set(t->context, 9), 0);
  EXPECT_EQ(t->input_delay_get(t->context), delay) << "without effect";
  EXPECT_EQ(t->rollback_set(t->context, 0), -1);
  EXPECT_EQ(t->input_prediction_set(t->context, 3), -1);
  EXPECT_EQ(t->session_variant_set(t->context, 2), -1);
  EXPECT_EQ(t->push_match_caps(t->context), -1);
  EXPECT_EQ(t->force_turn_get(t->context), 0);
}

TEST_F(LanModeTalk, TheHostsSettingsReachTheRoomFileAndTheGuest) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  std::string ep;
  SeatedGuest g;
  ASSERT_TRUE(host_with_guest(t, &ep, &g));
  EXPECT_EQ(t->input_delay_set(t->context, 30), 0);
  // The delay is capped, so the 30 asked for is stored as 20; the prediction below is raised from
  // 1 to 2. Both setters still answer 0, and the file and the guest get the adjusted values.
  EXPECT_EQ(t->input_delay_get(t->context), 20);
  EXPECT_EQ(t->rollback_set(t->context, 0), 0);
  EXPECT_EQ(t->rollback_get(t->context), 0);
  EXPECT_EQ(t->input_prediction_set(t->context, 1), 0);
  EXPECT_EQ(t->input_prediction_get(t->context), 2);
  // An unlisted variant is refused outright, not adjusted to a near one as the delay is.
  EXPECT_EQ(t->session_variant_set(t->context, 7), -1) << "not listed";
  EXPECT_EQ(t->session_variant_set(t->context, 2), 0);
  EXPECT_EQ(t->session_variant_get(t->context), 2);
  EXPECT_EQ(t->push_match_caps(t->context), 0);
  HNetLanLobbyRoom r;
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
  EXPECT_EQ(r.input_delay, 20);
  EXPECT_EQ(r.rollback, 0);
  EXPECT_EQ(r.prediction, 2);
  EXPECT_EQ(r.variant, 2);
  EXPECT_TRUE(lobby_wait([&] {
    int32_t rtt;
    hnet_lan_direct_guest_pump(g.guest, &g.room, &rtt);
    return g.room.input_delay == 20 && g.room.variant == 2;
  }));
  // The variant is fixed once the host started.
  ASSERT_EQ(t->request_start(t->context, nullptr), 0);
  EXPECT_EQ(t->session_variant_set(t->context, 0), -1);
}

TEST_F(LanModeTalk, AfterAMatchTheHostListensAgainAndRetriesWhileThePortIsHeld) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  std::string ep;
  SeatedGuest g;
  ASSERT_TRUE(host_with_guest(t, &ep, &g));
  ASSERT_EQ(t->request_start(t->context, nullptr), 0);
  const int port = std::stoi(ep.substr(10));
  hnet_sockaddr_in any = hnet_sockaddr_make(0, (uint16_t)port);
  hnet_socket_t holder = hnet_lan_udp_open(&any, 0, 0);
  ASSERT_TRUE(hnet_os_socket_valid(holder));
  // The clock starts at 1.0 s, before the rematch is prepared, so that the retry times are taken
  // from it. Tries fail at 1.0 s and 1.5 s, and the one at 2.0 s succeeds. No ASSERT stands
  // between here and the end of the fake clock, since an early return would leave the clock and
  // the capture switched on.
  platform_clock_fake_begin(1000000000ull);
  testing::internal::CaptureStderr();
  halcyn_netplay_host_prepare_rematch();
  t->pump(t->context);
  platform_clock_fake_advance_ns(500000000ull);
  t->pump(t->context);
  hnet_os_socket_destroy(&holder);
  t->pump(t->context);  // 500 ms have not passed since the last try
  const bool still_waiting = t->all_ready(t->context) == 0;
  platform_clock_fake_advance_ns(500000000ull);
  t->pump(t->context);
  const std::string err = testing::internal::GetCapturedStderr();
  platform_clock_fake_end();
  const std::string held = "halcyn_netplay: LAN rematch: Direct IP re-listen on 0.0.0.0:" + std::to_string(port) +
                           " failed (port still held?) -- retrying";
  EXPECT_NE(err.find(held), std::string::npos) << err;
  // Equal first and last positions mean one occurrence. They would also be equal if the text were
  // absent, so the check before this one is needed.
  EXPECT_EQ(err.find(held), err.rfind(held)) << "logged the first time only";
  const std::string again =
      "halcyn_netplay: LAN rematch: listening on 0.0.0.0:" + std::to_string(port) + " again; the guest's seat is open";
  EXPECT_NE(err.find(again), std::string::npos) << err;
  EXPECT_TRUE(still_waiting);
  HNetLanLobbyRoom r;
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
  EXPECT_EQ(r.guest_name[0], 0) << "the file shows the free seat";
  EXPECT_EQ(r.started, 0);
  EXPECT_EQ(t->launch_pending(t->context), 0);
  // The guest comes back.
  hnet_lan_direct_guest_close(&g.guest);
  ASSERT_TRUE(seat_guest(t, ep, &g));
}

TEST_F(LanModeTalk, AfterAMatchTheGuestIsReseatedRefusedOrTimesOut) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  PumpedHost ph;
  std::string ep;
  ASSERT_TRUE(join_direct(t, &ph, &ep));
  // The host starts: the guest arms its launch from the notice.
  ph.room.session_id = 77;
  ASSERT_TRUE(host_starts(t, &ph));
  HalcynLauncherCNetplayLaunch l;
  ASSERT_EQ(t->fill_launch(t->context, &l), 1);
  EXPECT_EQ(l.session_id, 77u);
  EXPECT_EQ(l.local_seat, 1);
  // Port 0 lets the system pick the guest's local port; only the host's endpoint has to be known
  // in advance.
  EXPECT_STREQ(l.bind_endpoint, "0.0.0.0:0");
  EXPECT_EQ(std::string(l.peer_endpoint), ep);
  // The match ends on the host: it forgets the guest and listens again.
  hnet_lan_direct_host_close(&ph.host);
  // The host reopens on the same endpoint because that is the address the guest goes back to. The
  // started flag and the guest name are cleared below so that the seat is free when it asks.
  ASSERT_EQ(hnet_lan_direct_host_open(&ph.host, ep.c_str()), 0);
  ph.room.started = 0;
  ph.room.guest_name[0] = 0;
  testing::internal::CaptureStderr();
  halcyn_netplay_host_prepare_rematch();
  ph.start();
  // Chat is tried only once the pending launch is gone, and a send that answers 0 proves a working
  // direct seat, which being in the lobby alone would not.
  const bool seated = pump_until(t, [&] { return t->launch_pending(t->context) == 0 && t->chat_send(t->context, "back") == 0; });
  ph.halt();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(seated) << err;
  EXPECT_NE(err.find("LAN rematch: re-joining the host at " + ep), std::string::npos) << err;
  EXPECT_NE(err.find("LAN rematch: re-seated with the host at " + ep), std::string::npos) << err;
  EXPECT_EQ(t->in_lobby(t->context), 1);

  // Next match: this time the host's seat is already taken when it asks.
  ASSERT_TRUE(host_starts(t, &ph));
  ph.room.started = 0;
  // With another name in the seat the host answers -2, and the guest leaves at once instead of
  // trying until the timeout.
  snprintf(ph.room.guest_name, sizeof ph.room.guest_name, "Someone");  // d-14a's host answers "full"
  testing::internal::CaptureStderr();
  halcyn_netplay_host_prepare_rematch();
  ph.start();
  const bool left = pump_until(t, [&] { return t->in_lobby(t->context) == 0; });
  ph.halt();
  err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(left);
  EXPECT_STREQ(t->last_error(t->context), "lan_rejoin_refused");
  EXPECT_NE(err.find("refused the guest back (rc=-2: its seat is taken) -- leaving the room"), std::string::npos)
      << err;
}

TEST_F(LanModeTalk, AGuestWhoseHostNeverComesBackLeavesAfter30s) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  PumpedHost ph;
  std::string ep;
  ASSERT_TRUE(join_direct(t, &ph, &ep));
  ASSERT_TRUE(host_starts(t, &ph));
  hnet_lan_direct_host_close(&ph.host);  // gone for good
  platform_clock_fake_begin(1000000000ull);
  testing::internal::CaptureStderr();
  halcyn_netplay_host_prepare_rematch();
  t->pump(t->context);
  // 29.9 s after the start the guest must still be in the room; the 0.2 s added next makes 30.1 s
  // and passes the 30 s limit.
  platform_clock_fake_advance_ns(29900000000ull);
  t->pump(t->context);
  // The state is saved here and checked later, once the capture and the fake clock have ended.
  const int before = t->in_lobby(t->context);
  platform_clock_fake_advance_ns(200000000ull);
  t->pump(t->context);
  const std::string err = testing::internal::GetCapturedStderr();
  platform_clock_fake_end();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(t->in_lobby(t->context), 0);
  EXPECT_STREQ(t->last_error(t->context), "lan_rejoin_timeout");
  EXPECT_NE(err.find("did not take the guest back within 30000 ms -- leaving the room"), std::string::npos) << err;
}

TEST_F(LanModeTalk, SoftReturnPointsTheDescriptorAtTheRoom) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  std::string ep;
  ASSERT_TRUE(host_room(t, &ep));
  // The descriptor starts zeroed, so the flag and the endpoint found afterwards must have been
  // filled in by the call.
  HalcynLauncherCHost host = {};
  halcyn_netplay_host_begin_soft_return(&host, 1);
  EXPECT_EQ(host.resume_netplay, 1);
  ASSERT_NE(host.resume_endpoint, nullptr);
  EXPECT_EQ(std::string(host.resume_endpoint), ep);
  t->leave(t->context);
  EXPECT_FALSE(std::filesystem::exists(path)) << "the host deletes the room file";
}

}  // namespace
