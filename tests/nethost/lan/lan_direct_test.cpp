// Direct-IP two-seat room on 127.0.0.1: the join checks in order, repeats,
// refusal codes, chat cleaning and limits, texts cut on a character
// boundary, the settings a START carries, messages from strangers, and the
// join's time-outs.
#include "nethost/lan/lan_direct.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/nethost/lan/lan_test_util.h"

namespace {

HNetLanLobbyRoom host_room() {
  HNetLanLobbyRoom r;
  memset(&r, 0, sizeof r);
  strcpy(r.room_name, "Friday");
  strcpy(r.game, "sorvex");
  strcpy(r.version, "1.0");
  strcpy(r.endpoint, "127.0.0.1:7777");
  strcpy(r.host_name, "Host");
  strcpy(r.password, "pw");
  r.input_delay = 4;
  r.rollback = 1;
  r.prediction = 40;  // travels as 16
  r.variant = 3;
  strcpy(r.caps, "c=1");
  return r;
}

struct LanDirectTest : LanClockTest {
  HNetDirectHost* host = nullptr;
  HNetLanLobbyRoom room = host_room();
  std::string host_ep;
  void SetUp() override {
    LanClockTest::SetUp();
    EXPECT_EQ(hnet_lan_direct_host_open(&host, "127.0.0.1:0"), -7);  // port 0
    RawPeer probe;
    const int port = probe.port;
    hnet_os_socket_destroy(&probe.sock);
    host_ep = "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(hnet_lan_direct_host_open(&host, host_ep.c_str()), 0);
  }
  void TearDown() override {
    hnet_lan_direct_host_close(&host);
    LanClockTest::TearDown();
  }
  std::string raw(const std::string& verb, const std::string& fields = "") const {
    return "HNETDJ1\n" + verb + "\n" + fields;
  }
  // Sends a datagram from the raw peer and pumps the host; its answer.
  std::string ask(const RawPeer& p, const std::string& text, int* changed = nullptr) {
    p.send_text(hnet_lan_direct_host_port(host), text);
    int c = hnet_lan_direct_host_pump(host, &room, nullptr);
    if (changed) *changed = c;
    return p.recv_text();
  }
};

TEST_F(LanDirectTest, JoinChecksInOrderAndRepeats) {
  RawPeer a, b;
  struct Case {
    const char* what;
    std::string fields;
    const char* answer;
  } refusals[] = {
      {"identity before password", "other\n1.0\nnope\nAnn\n", "JOIN_NAK\nidentity\n"},
      {"version", "sorvex\n2.0\npw\nAnn\n", "JOIN_NAK\nidentity\n"},
      {"password", "sorvex\n1.0\nnope\nAnn\n", "JOIN_NAK\npassword\n"},
  };
  for (const Case& c : refusals) EXPECT_EQ(ask(a, raw("JOIN_REQ", c.fields)), "HNETDJ1\n" + std::string(c.answer)) << c.what;
  int changed = 0;
  std::string ok = ask(a, raw("JOIN_REQ", "sorvex\n1.0\npw\nAnn\n"), &changed);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ok, "HNETDJ1\nJOIN_OK\n127.0.0.1:7777\nHost\nAnn\n0\nFriday\nsorvex\n1.0\n4\n1\n16\n3\nc=1\n");
  EXPECT_STREQ(room.guest_name, "Ann");
  // The seated guest's repeat gets JOIN_OK again, and nothing changes.
  EXPECT_EQ(ask(a, raw("JOIN_REQ", "sorvex\n1.0\npw\nAnn\n"), &changed), ok);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(ask(b, raw("JOIN_REQ", "sorvex\n1.0\npw\nBob\n")), "HNETDJ1\nJOIN_NAK\nfull\n");
  room.started = 1;
  EXPECT_EQ(ask(b, raw("JOIN_REQ", "sorvex\n1.0\npw\nBob\n")), "HNETDJ1\nJOIN_NAK\nstarted\n");
  // A LEAVE from a stranger does nothing; from the guest it frees the seat.
  EXPECT_EQ(ask(b, raw("LEAVE"), &changed), "");
  EXPECT_EQ(changed, 0);
  ask(a, raw("LEAVE"), &changed);
  EXPECT_EQ(changed, 1);
  EXPECT_STREQ(room.guest_name, "");
  EXPECT_EQ(room.started, 0);
  // Junk is ignored, pings from anyone are answered.
  EXPECT_EQ(ask(b, "HNETDJ2\nPING\n1\n"), "");
  EXPECT_EQ(ask(b, "HNETDJ1\n"), "");
  EXPECT_EQ(ask(b, raw("PING", "123\n")), "HNETDJ1\nPONG\n123\n");
  EXPECT_EQ(ask(b, raw("PING")), "HNETDJ1\nPONG\n0\n");
}

TEST_F(LanDirectTest, GuestJoinsFollowsTheRoomAndStarts) {
  HNetDirectGuest* g = nullptr;
  ASSERT_EQ(hnet_lan_direct_guest_join_begin(host_ep.c_str(), "sorvex", "1.0", "pw", "Ann", nullptr, &g), 0);
  HNetLanLobbyRoom mine;
  EXPECT_EQ(hnet_lan_direct_host_pump(host, &room, nullptr), 1);
  ASSERT_EQ(hnet_lan_direct_guest_join_poll(g, &mine), 0);
  EXPECT_STREQ(mine.guest_name, "Ann");
  EXPECT_STREQ(mine.password, "");
  EXPECT_EQ(mine.prediction, 16);
  EXPECT_EQ(mine.rollback, 1);
  EXPECT_EQ(hnet_lan_direct_guest_join_poll(g, &mine), 0);  // stays joined
  // Chat: cleaned, cut to 255 bytes, control-only text not sent.
  std::string long_text(300, 'x');
  EXPECT_EQ(hnet_lan_direct_guest_send_chat(g, "lan:g", long_text.c_str()), 0);
  EXPECT_EQ(hnet_lan_direct_guest_send_chat(g, "lan:g", "\x01\x02"), -7);
  hnet_lan_direct_host_pump(host, &room, nullptr);
  HNetLanChatLine line;
  ASSERT_EQ(hnet_lan_direct_host_take_chat(host, &line), 1);
  EXPECT_EQ(strlen(line.text), 255u);
  EXPECT_STREQ(line.sender_name, "Ann");
  EXPECT_EQ(hnet_lan_direct_guest_pump(g, &mine, nullptr), 0);  // the echo
  ASSERT_EQ(hnet_lan_direct_guest_take_chat(g, &line), 1);
  EXPECT_STREQ(line.sender_key, "lan:g");
  // A datagram over 2,047 bytes is not sent.
  std::string huge_key(2040, 'k');
  EXPECT_EQ(hnet_lan_direct_host_send_chat(host, huge_key.c_str(), "Host", "hello"), -7);
  // Swap request and answer.
  EXPECT_EQ(hnet_lan_direct_guest_send_swap_request(g), 0);
  hnet_lan_direct_host_pump(host, &room, nullptr);
  EXPECT_EQ(hnet_lan_direct_host_take_swap_request(host), 1);
  EXPECT_EQ(hnet_lan_direct_host_take_swap_request(host), 0);
  ASSERT_EQ(hnet_lan_direct_host_send_swap_result(host, 1), 0);
  hnet_lan_direct_guest_pump(g, &mine, nullptr);
  int accepted = 0;
  EXPECT_EQ(hnet_lan_direct_guest_take_swap_result(g, &accepted), 1);
  EXPECT_EQ(accepted, 1);
  // Round trip: the host's ping comes back as a PONG that the host measures.
  ASSERT_EQ(hnet_lan_direct_guest_ping(g), 0);
  advance_ms(25);
  int32_t rtt = -1;
  hnet_lan_direct_host_pump(host, &room, &rtt);  // answers the guest's ping
  EXPECT_EQ(hnet_lan_direct_guest_pump(g, &mine, &rtt), 3);
  EXPECT_EQ(rtt, 25);
  // A PONG token later than the clock gives no round trip.
  RawPeer stranger;
  stranger.send_text(hnet_lan_direct_host_port(host), raw("PONG", "99999999999999\n"));
  rtt = -1;
  hnet_lan_direct_host_pump(host, &room, &rtt);
  EXPECT_EQ(rtt, -1);
  // START carries the session and the settings.
  room.session_id = 77;
  ASSERT_EQ(hnet_lan_direct_host_notify_start(host, &room), 0);
  EXPECT_EQ(hnet_lan_direct_guest_pump(g, &mine, nullptr), 1);
  EXPECT_EQ(mine.started, 1);
  EXPECT_EQ(mine.session_id, 77u);
  EXPECT_STREQ(mine.caps, "c=1");
  hnet_lan_direct_guest_close(&g);
  EXPECT_EQ(g, nullptr);
}

// The START and KICK a guest believes come from the host's address only.
TEST_F(LanDirectTest, SettingsParsingAndStrangers) {
  RawPeer fake_host;
  HNetDirectGuest* g = nullptr;
  ASSERT_EQ(hnet_lan_direct_guest_join_begin(fake_host.endpoint().c_str(), "sorvex", "1.0", "", "Ann", nullptr, &g), 0);
  uint8_t buf[4096];
  int guest_port = -1;
  ASSERT_GT(fake_host.recv(buf, sizeof buf, &guest_port), 0);
  fake_host.send_text(guest_port, raw("JOIN_OK", "\n\n\n1\n\n\n\n9\n0\n3\n1\n"));
  HNetLanLobbyRoom mine;
  ASSERT_EQ(hnet_lan_direct_guest_join_poll(g, &mine), 0);
  EXPECT_STREQ(mine.endpoint, fake_host.endpoint().c_str());  // empty field: the joined text
  EXPECT_STREQ(mine.room_name, "LAN Lobby");
  EXPECT_STREQ(mine.game, "sorvex");
  EXPECT_EQ(mine.host_slot, 1);
  EXPECT_EQ(mine.input_delay, 9);
  EXPECT_EQ(mine.prediction, 3);
  mine.rollback = 1;
  fake_host.send_text(guest_port, raw("START", "x\nx\n40\n12\n2\ncaps\n"));
  EXPECT_EQ(hnet_lan_direct_guest_pump(g, &mine, nullptr), 1);
  EXPECT_EQ(mine.input_delay, 2);   // not a whole number: 2
  EXPECT_EQ(mine.rollback, 1);      // not a number: kept
  EXPECT_EQ(mine.prediction, 16);   // 40: clamped
  EXPECT_EQ(mine.session_id, 12u);
  EXPECT_EQ(mine.variant, 2);
  RawPeer stranger;
  stranger.send_text(guest_port, raw("KICK"));
  EXPECT_EQ(hnet_lan_direct_guest_pump(g, &mine, nullptr), 0);
  fake_host.send_text(guest_port, raw("KICK"));
  EXPECT_EQ(hnet_lan_direct_guest_pump(g, &mine, nullptr), 2);
  hnet_lan_direct_guest_close(&g);
}

TEST_F(LanDirectTest, OnlyTheAskedAddressMayAnswerAJoin) {
  RawPeer asked, third;
  HNetDirectGuest* g = nullptr;
  ASSERT_EQ(hnet_lan_direct_guest_join_begin(asked.endpoint().c_str(), "sorvex", "1.0", "", "Ann", nullptr, &g), 0);
  uint8_t buf[4096];
  int guest_port = -1;
  ASSERT_GT(asked.recv(buf, sizeof buf, &guest_port), 0);
  third.send_text(guest_port, raw("JOIN_OK", "10.0.0.66:1\nEvil\n"));
  third.send_text(guest_port, raw("JOIN_NAK", "full\n"));
  HNetLanLobbyRoom mine;
  EXPECT_EQ(hnet_lan_direct_guest_join_poll(g, &mine), 1);  // still joining
  asked.send_text(guest_port, raw("JOIN_NAK"));
  EXPECT_EQ(hnet_lan_direct_guest_join_poll(g, &mine), -1);  // no reason
  EXPECT_EQ(hnet_lan_direct_guest_join_poll(g, &mine), -1);  // the code sticks
  hnet_lan_direct_guest_close(&g);
  // A fresh guest (a fresh port) refused with "started".
  ASSERT_EQ(hnet_lan_direct_guest_join_begin(asked.endpoint().c_str(), "sorvex", "1.0", "", "Ann", nullptr, &g), 0);
  ASSERT_GT(asked.recv(buf, sizeof buf, &guest_port), 0);
  asked.send_text(guest_port, raw("JOIN_NAK", "started\n"));
  EXPECT_EQ(hnet_lan_direct_guest_join_poll(g, &mine), -5);
  hnet_lan_direct_guest_close(&g);
}

// The chat cleaner cuts what is left after dropping control bytes, before
// a character that does not fit whole, in its 255 bytes or a smaller field.
TEST(LanDirectChat, TheCleanerCutsOnACharacterBoundary) {
  for (size_t size : {sizeof(HNetLanChatLine::text), (size_t)16}) {
    for (const LanCut& c : lan_cuts(size)) {
      char out[256];
      hnet_lan_direct_clean_chat(c.text.c_str(), out, size);
      EXPECT_EQ(std::string(out), c.kept) << size << ": " << c.text;
      // Dropped control bytes take no room; a line break becomes a blank.
      const std::string noisy = "\x01\x1B" + c.text.substr(0, 1) + "\t" + c.text.substr(1);
      hnet_lan_direct_clean_chat(noisy.c_str(), out, size);
      EXPECT_EQ(std::string(out), c.kept) << noisy;
      hnet_lan_direct_clean_chat(("\n" + c.text.substr(1)).c_str(), out, size);
      EXPECT_EQ(std::string(out), " " + c.kept.substr(1)) << c.text;
    }
  }
  // The limit holds for a larger field too, and nothing is written to none.
  char out[300], none[1] = {'x'};
  const std::string text = std::string(254, 'n') + "\u20AC";
  hnet_lan_direct_clean_chat(text.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(254, 'n'));
  hnet_lan_direct_clean_chat(text.c_str(), none, 0);
  EXPECT_EQ(none[0], 'x');
}

// Every text a guest keeps of the host's messages, and the host of the
// guest's, is cut to its field before a character that does not fit
// whole: two-, three- and four-byte characters across each limit.
TEST_F(LanDirectTest, TextsAreCutOnACharacterBoundary) {
  const std::vector<LanCut> c32 = lan_cuts(32), c40 = lan_cuts(40), c64 = lan_cuts(64), c96 = lan_cuts(96),
                            c256 = lan_cuts(256), c512 = lan_cuts(512);
  RawPeer fake_host;
  for (size_t i = 0; i < c64.size(); i++) {
    HNetDirectGuest* g = nullptr;
    ASSERT_EQ(hnet_lan_direct_guest_join_begin(fake_host.endpoint().c_str(), "sorvex", "1.0", "", "Ann", nullptr, &g),
              0);
    uint8_t buf[4096];
    int guest_port = -1;
    ASSERT_GT(fake_host.recv(buf, sizeof buf, &guest_port), 0);
    // JOIN_OK: endpoint, host, guest, host seat, room, game, version, delay,
    // rollback, prediction, variant, caps.
    fake_host.send_text(guest_port, raw("JOIN_OK", c64[i].text + "\n" + c64[i].text + "\n" + c64[i].text + "\n0\n" +
                                                       c96[i].text + "\n" + c64[i].text + "\n" + c32[i].text +
                                                       "\n4\n0\n4\n0\n" + c512[i].text + "\n"));
    HNetLanLobbyRoom mine;
    ASSERT_EQ(hnet_lan_direct_guest_join_poll(g, &mine), 0) << i;
    for (const char* field : {mine.endpoint, mine.host_name, mine.guest_name, mine.game})
      EXPECT_EQ(std::string(field), c64[i].kept) << c64[i].text;
    EXPECT_EQ(std::string(mine.room_name), c96[i].kept);
    EXPECT_EQ(std::string(mine.version), c32[i].kept);
    EXPECT_EQ(std::string(mine.caps), c512[i].kept);
    // ROOM with the seats' names, CAPS with new caps, a CHAT line.
    memset(&mine, 0, sizeof mine);
    fake_host.send_text(guest_port, raw("ROOM", "0\n" + c64[i].text + "\n" + c64[i].text + "\n0\n"));
    EXPECT_EQ(hnet_lan_direct_guest_pump(g, &mine, nullptr), 0);
    EXPECT_EQ(std::string(mine.host_name), c64[i].kept);
    EXPECT_EQ(std::string(mine.guest_name), c64[i].kept);
    fake_host.send_text(guest_port, raw("CAPS", "4\n0\n4\n0\n" + c512[i].text + "\n"));
    EXPECT_EQ(hnet_lan_direct_guest_pump(g, &mine, nullptr), 0);
    EXPECT_EQ(std::string(mine.caps), c512[i].kept);
    fake_host.send_text(guest_port, raw("CHAT", c40[i].text + "\n" + c64[i].text + "\n" + c256[i].text + "\n"));
    EXPECT_EQ(hnet_lan_direct_guest_pump(g, &mine, nullptr), 0);
    HNetLanChatLine line;
    ASSERT_EQ(hnet_lan_direct_guest_take_chat(g, &line), 1);
    EXPECT_EQ(std::string(line.sender_key), c40[i].kept);
    EXPECT_EQ(std::string(line.sender_name), c64[i].kept);
    EXPECT_EQ(std::string(line.text), c256[i].kept);
    hnet_lan_direct_guest_close(&g);
  }
  // The host: the name a guest joins with, the key and text of its chat.
  RawPeer guest;
  for (size_t i = 0; i < c64.size(); i++) {
    ASSERT_EQ(ask(guest, raw("JOIN_REQ", "sorvex\n1.0\npw\n" + c64[i].text + "\n")).rfind("HNETDJ1\nJOIN_OK\n", 0), 0u);
    EXPECT_EQ(std::string(room.guest_name), c64[i].kept);
    ask(guest, raw("CHATREQ", c40[i].text + "\n" + c256[i].text + "\n"));
    HNetLanChatLine line;
    ASSERT_EQ(hnet_lan_direct_host_take_chat(host, &line), 1);
    EXPECT_EQ(std::string(line.sender_key), c40[i].kept);
    EXPECT_EQ(std::string(line.sender_name), c64[i].kept);
    EXPECT_EQ(std::string(line.text), c256[i].kept);
    ask(guest, raw("LEAVE"));
    ASSERT_STREQ(room.guest_name, "");
  }
}

TEST_F(LanDirectTest, JoinRequestsRepeatEvery400ms) {
  RawPeer silent;
  HNetDirectGuest* g = nullptr;
  ASSERT_EQ(hnet_lan_direct_guest_join_begin(silent.endpoint().c_str(), "sorvex", "1.0", "", "Ann", "", &g), 0);
  HNetLanLobbyRoom mine;
  int sent = silent.drain();
  for (int t = 0; t < 2000; t += 100) {
    advance_ms(100);
    EXPECT_EQ(hnet_lan_direct_guest_join_poll(g, &mine), 1);
    sent += silent.drain();
  }
  EXPECT_EQ(sent, 6);  // at 0, 400, ..., 2000 ms
  hnet_lan_direct_guest_close(&g);
  EXPECT_EQ(hnet_lan_direct_guest_join_begin(":7777", "sorvex", "1.0", "", "Ann", "", &g), -7);
  EXPECT_EQ(hnet_lan_direct_guest_join_begin("127.0.0.1:0", "sorvex", "1.0", "", "Ann", "", &g), -7);
  EXPECT_EQ(hnet_lan_direct_guest_join_begin("127.0.0.1:9", "", "1.0", "", "Ann", "", &g), -7);
}

// The waiting join runs on the real clock: with a time-out of 0 it gives up
// after 2,000 ms.
TEST(LanDirectWait, ASilentHostTimesOutAfterTwoSeconds) {
  RawPeer silent;
  HNetDirectGuest* g = nullptr;
  HNetLanLobbyRoom mine;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(hnet_lan_direct_guest_join(silent.endpoint().c_str(), "sorvex", "1.0", "", "Ann", nullptr, 0, &mine, &g),
            -6);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 1990);  // the two clocks round their milliseconds apart
  EXPECT_EQ(g, nullptr);
  int sent = silent.drain();
  EXPECT_GE(sent, 5);
  EXPECT_LE(sent, 6);
}

}  // namespace
