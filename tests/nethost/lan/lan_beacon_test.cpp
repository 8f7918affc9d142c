// LAN discovery beacon: the private endpoint rule, the announcement text,
// the publisher's schedule (to a test target on 127.0.0.1) and the
// listener's table fed through its inject entry, with its texts cut on a
// character boundary.
#include "nethost/lan/lan_beacon.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "tests/nethost/lan/lan_test_util.h"

namespace {

// Starts from zeroes, so started stays 0 and each text not set here is empty. The texts are copied
// without a length check, so a caller must pass a key and an endpoint that fit their fields.
HNetLanBeaconRoom room(const char* key, const char* endpoint) {
  HNetLanBeaconRoom r;
  memset(&r, 0, sizeof r);
  strcpy(r.key, key);
  strcpy(r.endpoint, endpoint);
  strcpy(r.game, "sorvex");
  strcpy(r.version, "1.0");
  strcpy(r.room_name, "Friday");
  r.has_password = 7;  // any non-zero value travels as 1
  r.players = 2;
  r.max_players = 4;
  return r;
}

std::string announce(const std::string& key, const std::string& endpoint, const std::string& tail) {
  return "HNETBC1\nANNOUNCE\n" + key + "\n" + endpoint + "\nsorvex\n1.0\nRoom\n" + tail;
}

TEST(LanBeaconEndpoint, OnlyPrivateIpv4EndpointsPass) {
  struct Case {
    const char* endpoint;
    int ok;
  } cases[] = {
      {"127.0.0.1:7777", 0},   {"169.254.1.2:7777", 0},  {"203.0.113.5:7777", 0},  {"172.32.0.1:7777", 0},
      {"192.168.1.5:0", 0},    {"172.16.0.1:7777", 1},   {"10.1.2.3:65535", 1},    {"192.168.1.5:7777", 1},
      {"192.168.1.5:7777x", 0}, {"10.1.2.3:65536", 0},   {"10.1.2.256:7", 0},      {":7777", 0},
      {"10.0.0.1:", 0},        {"", 0},                  {"10.0.0.1: 7", 0},       {"172.31.255.255:1", 1},
      {"100.64.0.5:7777", 0},  {"10.0.0.1:7:7", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(hnet_lan_beacon_endpoint_ok(c.endpoint), c.ok) << c.endpoint;
}

TEST(LanBeaconFormat, AnnouncementText) {
  HNetLanBeaconRoom r = room("lan:x", "192.168.1.5:7777");
  strcpy(r.room_name, "two\nlines");
  char text[512];
  int n = hnet_lan_beacon_format_announce(&r, text, sizeof text);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(text,
               "HNETBC1\nANNOUNCE\nlan:x\n192.168.1.5:7777\nsorvex\n1.0\ntwo lines\n"
               "pw=1 players=2 max=4 started=0\n");
  // The whole text is 92 characters plus its terminator, so both sizes here are too small; 40
  // bytes would end right after the endpoint line.
  EXPECT_EQ(hnet_lan_beacon_format_announce(&r, text, 31), -1);
  EXPECT_EQ(hnet_lan_beacon_format_announce(&r, text, 40), -1);  // does not fit
  r.key[0] = 0;
  EXPECT_EQ(hnet_lan_beacon_format_announce(&r, text, sizeof text), -1);
}

// Holds one beacon in each role on a clock the tests move by hand. The publisher sends to a raw
// peer and not to the listener, so a test can count datagrams on one side and feed the table by
// inject on the other.
struct LanBeaconTest : LanClockTest {
  HNetLanBeacon* listener = nullptr;
  HNetLanBeacon* publisher = nullptr;
  RawPeer target;
  uint16_t listen_port = 0;
  void SetUp() override {
    LanClockTest::SetUp();
    {
      RawPeer probe;  // a port that was free a moment ago
      // The number is copied out because the probe ends with this block, before the listener opens
      // on the same port.
      listen_port = (uint16_t)probe.port;
    }
    ASSERT_EQ(hnet_lan_beacon_listen_open(&listener, listen_port), 0);
    ASSERT_EQ(hnet_lan_beacon_publish_open(&publisher, 0), 0);
    // The private address rule covers the endpoint a room announces, not the address the text is
    // sent to, so a loopback target is accepted.
    ASSERT_EQ(hnet_lan_beacon_publish_target(publisher, target.endpoint().c_str()), 0);
  }
  void TearDown() override {
    hnet_lan_beacon_close(&listener);
    hnet_lan_beacon_close(&publisher);
    EXPECT_EQ(listener, nullptr);
    LanClockTest::TearDown();
  }
  // Gives 1 for an announcement the table took, be it a new key or a known one, and 0 for one it
  // refused.
  int inject(const std::string& text) { return hnet_lan_beacon_listen_inject(listener, text.data(), text.size()); }
};

TEST_F(LanBeaconTest, PublisherScheduleAndSilence) {
  EXPECT_EQ(hnet_lan_beacon_publish_tick(publisher), 0);  // no room: nothing
  EXPECT_EQ(target.drain(), 0);
  HNetLanBeaconRoom r = room("lan:192.168.1.5:7777", "192.168.1.5:7777");
  ASSERT_EQ(hnet_lan_beacon_publish_set_room(publisher, &r), 0);
  EXPECT_EQ(hnet_lan_beacon_publish_tick(publisher), 0);
  // Reading this datagram also takes it off the socket, so the counts below start from nothing.
  std::string sent = target.recv_text();
  // A backward search from position 0 can match only at 0, which makes this a test of how the text
  // begins.
  EXPECT_EQ(sent.rfind("HNETBC1\nANNOUNCE\nlan:192.168.1.5:7777\n", 0), 0u);
  // The next announcement waits a second.
  advance_ms(999);
  hnet_lan_beacon_publish_tick(publisher);
  EXPECT_EQ(target.drain(), 0);
  // 999 + 1 = 1,000 ms since the last announcement, the first moment the next one is due.
  advance_ms(1);
  hnet_lan_beacon_publish_tick(publisher);
  EXPECT_EQ(target.drain(), 1);
  // A refused room silences the publisher until a valid one is set.
  HNetLanBeaconRoom loopback = room("lan:lo", "127.0.0.1:7777");
  // The refusal also drops the room set before. If that one were kept, the tick 5,000 ms later
  // would announce it.
  EXPECT_EQ(hnet_lan_beacon_publish_set_room(publisher, &loopback), -1);
  advance_ms(5000);
  hnet_lan_beacon_publish_tick(publisher);
  EXPECT_EQ(target.drain(), 0);
  // The short form takes only a key, an endpoint and a game, and that is enough to end the
  // silence.
  EXPECT_EQ(hnet_lan_beacon_publish_set(publisher, "lan:k", "10.0.0.2:9", "sorvex"), 0);
  hnet_lan_beacon_publish_tick(publisher);  // a new room goes out at once
  EXPECT_EQ(target.drain(), 1);
  // Role mix-ups.
  EXPECT_EQ(hnet_lan_beacon_publish_tick(listener), -1);
  // The publisher took this same room above, so the -1 comes from the listener's role and not from
  // the room.
  EXPECT_EQ(hnet_lan_beacon_publish_set_room(listener, &r), -1);
  EXPECT_EQ(hnet_lan_beacon_listen_inject(publisher, "x", 1), 0);
}

TEST_F(LanBeaconTest, AFailedSendKeepsTheSchedule) {
  HNetLanBeaconRoom r = room("lan:k", "10.0.0.2:7777");
  ASSERT_EQ(hnet_lan_beacon_publish_set_room(publisher, &r), 0);
  // Port 0 cannot be sent to: the tick fails and the next one tries again.
  ASSERT_EQ(hnet_lan_beacon_publish_target(publisher, "127.0.0.1:0"), 0);
  EXPECT_EQ(hnet_lan_beacon_publish_tick(publisher), -1);
  ASSERT_EQ(hnet_lan_beacon_publish_target(publisher, target.endpoint().c_str()), 0);
  // The clock has not moved since the failed tick. Had the failure counted as an announcement,
  // this tick would still be waiting out its second and the target would get nothing.
  EXPECT_EQ(hnet_lan_beacon_publish_tick(publisher), 0);
  EXPECT_EQ(target.drain(), 1);
}

TEST_F(LanBeaconTest, ListenerTable) {
  EXPECT_EQ(inject(announce("k1", "192.168.1.5:7777", "pw=1 players=2 max=4 started=1\n")), 1);
  EXPECT_EQ(inject(announce("k1", "192.168.1.6:7777", "pw=0 players=3 max=4 started=0\n")), 1);
  EXPECT_EQ(hnet_lan_beacon_count(listener), 1);  // the same key: one entry, newer data
  HNetLanBeaconRoom got;
  ASSERT_EQ(hnet_lan_beacon_get(listener, 0, &got), 1);
  EXPECT_STREQ(got.endpoint, "192.168.1.6:7777");
  EXPECT_EQ(got.players, 3);
  // Line 8 without the started item: all four numbers 0.
  EXPECT_EQ(inject(announce("k2", "10.0.0.9:1", "pw=1 players=2 max=4\n")), 1);
  ASSERT_EQ(hnet_lan_beacon_get(listener, 1, &got), 1);
  // The line is taken whole or not at all: the good pw, players and max items are dropped with the
  // missing one. The room itself is still listed.
  EXPECT_EQ(got.has_password + got.players + got.max_players + got.started, 0);
  // Refused announcements.
  EXPECT_EQ(inject(announce("k3", "127.0.0.1:7777", "")), 0);
  EXPECT_EQ(inject("HNETBC2\nANNOUNCE\nk\n10.0.0.1:1\n"), 0);
  EXPECT_EQ(inject("HNETBC1\nANNOUNCE\n\n10.0.0.1:1\n"), 0);
  EXPECT_EQ(inject("HNETBC1\nANNOUNCE\nk\n"), 0);
  // Freshness: 5,000 ms still counts, 5,001 does not.
  advance_ms(5000);
  EXPECT_EQ(hnet_lan_beacon_count(listener), 2);
  char ep[64];
  EXPECT_EQ(hnet_lan_beacon_lookup(listener, "k1", ep, sizeof ep), 1);
  EXPECT_STREQ(ep, "192.168.1.6:7777");
  advance_ms(1);
  EXPECT_EQ(hnet_lan_beacon_count(listener), 0);
  // Expiry is the same for all three ways of asking: count, lookup by key and get by index.
  EXPECT_EQ(hnet_lan_beacon_lookup(listener, "k1", ep, sizeof ep), 0);
  EXPECT_EQ(hnet_lan_beacon_get(listener, 0, &got), 0);
}

// What another machine announces is cut to the heard room's fields before
// a character that does not fit whole: two-, three- and four-byte
// characters across each limit.
TEST_F(LanBeaconTest, HeardTextsAreCutOnACharacterBoundary) {
  const struct {
    int line;  // of the announcement
    size_t offset, size;
  } fields[] = {
      {2, offsetof(HNetLanBeaconRoom, key), sizeof(HNetLanBeaconRoom::key)},
      {4, offsetof(HNetLanBeaconRoom, game), sizeof(HNetLanBeaconRoom::game)},
      {5, offsetof(HNetLanBeaconRoom, version), sizeof(HNetLanBeaconRoom::version)},
      {6, offsetof(HNetLanBeaconRoom, room_name), sizeof(HNetLanBeaconRoom::room_name)},
  };
  // Numbers the keys, so that in the rounds that cut another field no earlier announcement shares
  // the key being looked for.
  int sent = 0;
  for (const auto& f : fields) {
    for (const LanCut& c : lan_cuts(f.size)) {
      std::string lines[8] = {"HNETBC1", "ANNOUNCE", "k" + std::to_string(sent++), "10.0.0.1:7", "sorvex", "1.0",
                              "Room", "pw=0 players=1 max=2 started=0"};
      lines[f.line] = c.text;
      std::string text;
      for (const std::string& l : lines) text += l + "\n";
      ASSERT_EQ(inject(text), 1) << c.text;
      // When the key itself is the long text, the room is listed under the cut key, not under the
      // one that was sent.
      const std::string key = f.line == 2 ? c.kept : lines[2];
      HNetLanBeaconRoom got;
      bool heard = false;
      // No table order is assumed. The test of heard comes before the next get, so got still holds
      // the matching room when the loop ends.
      for (int i = 0; !heard && hnet_lan_beacon_get(listener, i, &got); i++) heard = key == got.key;
      ASSERT_TRUE(heard) << c.text;
      EXPECT_EQ(std::string((const char*)&got + f.offset), c.kept) << "line " << f.line << ": " << c.text;
    }
  }
}

TEST_F(LanBeaconTest, TheThirtyThirdRoomReplacesTheOneHeardLongestAgo) {
  for (int i = 0; i < 32; i++) {
    // Adding 1 keeps the first port off 0, which the endpoint rule refuses.
    inject(announce("k" + std::to_string(i), "10.0.0.1:" + std::to_string(i + 1), ""));
    advance_ms(10);
  }
  inject(announce("k0", "10.0.0.1:1", ""));  // k0 heard again: k1 is now the oldest
  inject(announce("new", "10.0.0.2:5", ""));
  char ep[64];
  // k1 was heard at 10 ms and the clock now stands at 320 ms, far from the 5,000 ms limit, so it
  // is gone because the table was full and not because of its age.
  EXPECT_EQ(hnet_lan_beacon_lookup(listener, "k1", ep, sizeof ep), 0);
  EXPECT_EQ(hnet_lan_beacon_lookup(listener, "k0", ep, sizeof ep), 1);
  EXPECT_EQ(hnet_lan_beacon_lookup(listener, "new", ep, sizeof ep), 1);
  EXPECT_EQ(hnet_lan_beacon_count(listener), 32);
}

TEST_F(LanBeaconTest, PublishedAnnouncementsAreHeardThroughThePump) {
  // Points the publisher at the listener's real port, so the text passes through both sockets
  // instead of inject.
  ASSERT_EQ(hnet_lan_beacon_publish_target(publisher, ("127.0.0.1:" + std::to_string(listen_port)).c_str()), 0);
  HNetLanBeaconRoom r = room("lan:k", "192.168.7.7:7777");
  ASSERT_EQ(hnet_lan_beacon_publish_set_room(publisher, &r), 0);
  ASSERT_EQ(hnet_lan_beacon_publish_tick(publisher), 0);
  EXPECT_EQ(hnet_lan_beacon_listen_pump(listener), 1);
  HNetLanBeaconRoom got;
  ASSERT_EQ(hnet_lan_beacon_get(listener, 0, &got), 1);
  EXPECT_STREQ(got.room_name, "Friday");
  // The room was set with 7; the formatter sent pw=1, and that is what the listener keeps.
  EXPECT_EQ(got.has_password, 1);
  EXPECT_EQ(got.max_players, 4);
}

}  // namespace
