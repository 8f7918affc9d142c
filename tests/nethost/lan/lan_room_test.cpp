// LAN room host and guest on 127.0.0.1 with the clock driven: admission and
// seats, re-joins and removals, requests and their codes, the start
// handshake, time-outs, round trips, the pump's budget and its allocations.
#include "nethost/lan/lan_room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/nethost/lan/lan_test_util.h"

// Every allocation of the process is counted, so a test can prove that a
// room's pumps allocate nothing.
// (The replacements pair malloc with free; GCC cannot see that.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_allocations{0};
static void* counted_alloc(size_t n) {
  g_allocations++;
  return malloc(n ? n : 1);
}
// Every ordinary form is replaced, so each allocation and its release meet
// the same allocator (the sanitizer build checks that they match).
void* operator new(size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

namespace {

HNetLanRoomState room_template(int seats, int host_slot) {
  HNetLanRoomState s;
  memset(&s, 0, sizeof s);
  strcpy(s.room_name, "Friday");
  strcpy(s.game, "sorvex");
  strcpy(s.version, "1.0");
  strcpy(s.endpoint, "127.0.0.1:7777");
  s.seats = seats;
  s.host_slot = host_slot;
  s.input_delay = 3;
  s.prediction = 4;
  strcpy(s.members[host_slot].name, "Host");
  return s;
}

// A guest we speak for byte by byte: join, requests, acknowledgements.
struct RawGuest {
  RawPeer peer;
  uint32_t id;
  int host_port;
  uint32_t room_id = 0;
  uint32_t revision = 0;
  HNetLanRoomState last{};
  hnet_lr_header last_header{};
  // The code of the first state packet of the last read: the answer to a
  // request comes before the periodic broadcast that may follow it.
  int32_t answer = 0;
  int32_t refused = 0;  // the code of the last LR_JOIN_REFUSED read

  RawGuest(uint32_t member_id, int port) : id(member_id), host_port(port) {}

  void send(uint32_t type, uint32_t seq, uint32_t rev, const void* payload = nullptr, size_t n = 0) {
    uint8_t buf[HNET_LR_BUFFER_SIZE];
    hnet_lr_header h = {type, type == LR_JOIN ? 0u : room_id, id, seq, rev, 0};
    hnet_lr_writer w;
    hnet_lr_begin(&w, buf, &h);
    if (n) memcpy(buf + w.len, payload, n);
    w.len += n;
    int len = hnet_lr_finish(&w);
    peer.send_to(host_port, buf, (size_t)len);
  }
  void join(const char* name, const char* password = "", uint32_t most = 4) {
    uint8_t buf[HNET_LR_BUFFER_SIZE];
    hnet_lr_header h = {LR_JOIN, 0, id, 0, 0, 0};
    hnet_lr_writer w;
    hnet_lr_begin(&w, buf, &h);
    hnet_lr_join j{};
    strcpy(j.game, "sorvex");
    strcpy(j.version, "1.0");
    strcpy(j.password, password);
    strcpy(j.name, name);
    j.most_seats = most;
    hnet_lr_put_join(&w, &j);
    int len = hnet_lr_finish(&w);
    peer.send_to(host_port, buf, (size_t)len);
  }
  void request(uint32_t seq, uint32_t kind, uint32_t value, uint32_t arg, uint32_t rev) {
    uint32_t p[3] = {kind, value, arg};
    send(LR_REQUEST, seq, rev, p, sizeof p);
  }
  // Reads every waiting packet; returns the types seen in order. The last
  // state packet is kept decoded.
  std::vector<uint32_t> read() {
    std::vector<uint32_t> types;
    bool first_state = true;
    uint8_t buf[HNET_LR_BUFFER_SIZE];
    int n;
    while ((n = peer.recv(buf, sizeof buf)) >= 0) {
      hnet_lr_header h;
      hnet_lr_reader r;
      if (hnet_lr_open(buf, (size_t)n, &h, &r) != 0) continue;
      types.push_back(h.type);
      last_header = h;
      if (h.type == LR_JOIN_REFUSED) refused = h.code;
      if (h.type == LR_STATE || h.type == LR_STATE_STARTED) {
        hnet_lr_get_room(&r, &h, &last);
        if (first_state) answer = h.code;
        first_state = false;
        room_id = h.room_id;
        revision = h.revision;
      }
    }
    return types;
  }
  static bool has(const std::vector<uint32_t>& types, uint32_t type) {
    return std::find(types.begin(), types.end(), type) != types.end();
  }
  int seat() const {
    for (int i = 0; i < 4; i++)
      if (last.members[i].member_id == id) return i;
    return -1;
  }
};

struct LanRoomTest : LanClockTest {
  HNetLanRoom* host = nullptr;
  int port = -1;
  std::vector<HNetLanRoom*> guests;

  void TearDown() override {
    for (HNetLanRoom*& g : guests) hnet_lan_room_close(&g);
    hnet_lan_room_close(&host);
    LanClockTest::TearDown();
  }
  void open_host(int seats, int host_slot = 0, const char* password = nullptr) {
    HNetLanRoomState s = room_template(seats, host_slot);
    ASSERT_EQ(hnet_lan_room_host_open(&host, "127.0.0.1:0", &s, password), 0);
    port = hnet_lan_room_local_port(host);
  }
  HNetLanRoom* open_guest(const char* name, const char* password = nullptr, int most = 4) {
    HNetLanRoom* g = nullptr;
    std::string ep = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(hnet_lan_room_guest_open(&g, "127.0.0.1:0", ep.c_str(), "sorvex", "1.0", password, name, most), 0);
    guests.push_back(g);
    return g;
  }
  void pump_all(int rounds = 4) {
    for (int i = 0; i < rounds; i++) {
      for (HNetLanRoom* g : guests)
        if (g) hnet_lan_room_pump(g);
      hnet_lan_room_pump(host);
    }
  }
  const HNetLanRoomState& st() const { return *hnet_lan_room_state(host); }
  // Both sides ready and the host's start requested, then pumped until the
  // guests have seen the start.
  void start_match() {
    pump_all();
    for (HNetLanRoom* g : guests) ASSERT_EQ(hnet_lan_room_set_ready(g, 1), 0);
    ASSERT_EQ(hnet_lan_room_set_ready(host, 1), 0);
    pump_all();
    ASSERT_EQ(hnet_lan_room_start(host), 0);
    pump_all();
    ASSERT_EQ(st().started, 1u);
  }
};

TEST_F(LanRoomTest, JoinsTakeTheLowestSeatsInArrivalOrderAndAFullRoomRefuses) {
  open_host(4, 1);
  HNetLanRoom* a = open_guest("Ann");
  HNetLanRoom* b = open_guest("Bob");
  HNetLanRoom* c = open_guest("Cid");
  // Each guest's join leaves before the host reads any of them.
  for (HNetLanRoom* g : {a, b, c}) EXPECT_EQ(hnet_lan_room_pump(g), 1);
  hnet_lan_room_pump(host);
  pump_all();
  EXPECT_EQ(hnet_lan_room_local_slot(a), 0);
  EXPECT_EQ(hnet_lan_room_local_slot(b), 2);
  EXPECT_EQ(hnet_lan_room_local_slot(c), 3);
  EXPECT_STREQ(st().members[2].name, "Bob");
  for (HNetLanRoom* g : {a, b, c}) EXPECT_EQ(hnet_lan_room_pump(g), 0);
  HNetLanRoom* d = open_guest("Dee");
  pump_all();
  EXPECT_EQ(hnet_lan_room_pump(d), -2);
}

TEST_F(LanRoomTest, AdmissionRefusals) {
  open_host(2, 0, "pw");
  struct Case {
    const char* what;
    const char* password;
    uint32_t most;
    int32_t code;
  } cases[] = {{"wrong password", "nope", 4, -3}, {"seat limit below the room", "pw", 1, -4}};
  uint32_t id = 0x500;
  for (const Case& c : cases) {
    RawGuest g(id++, port);
    g.join("Ann", c.password, c.most);
    hnet_lan_room_pump(host);
    std::vector<uint32_t> t = g.read();
    ASSERT_FALSE(t.empty()) << c.what;
    EXPECT_EQ(t.back(), (uint32_t)LR_JOIN_REFUSED) << c.what;
    EXPECT_EQ(g.last_header.code, c.code) << c.what;
  }
  // Junk and a join without a name get no answer at all.
  RawGuest q(0x600, port);
  q.peer.send_text(port, "HNETLR4 junk that is long enough to pass the size check");
  q.join("");
  hnet_lan_room_pump(host);
  EXPECT_TRUE(q.read().empty());
}

TEST_F(LanRoomTest, AReopenedGuestOnTheSameEndpointWaitsForTheOldMemberToGo) {
  open_host(3);
  RawGuest old_member(0x1001, port);
  old_member.join("Ann");
  hnet_lan_room_pump(host);
  ASSERT_TRUE(RawGuest::has(old_member.read(), LR_STATE));
  RawGuest reopened(0x1002, port);
  // Same socket, so the same address and port, under a new member id.
  std::swap(reopened.peer.sock, old_member.peer.sock);
  std::swap(reopened.peer.port, old_member.peer.port);
  for (int t = 0; t <= 10000; t += 200) {
    reopened.join("Ann");
    hnet_lan_room_pump(host);
    reopened.refused = 0;
    reopened.read();
    EXPECT_EQ(reopened.refused, -4) << "at " << t << " ms";
    advance_ms(200);
  }
  // More than 10 s of silence from the old member: the host's timers remove
  // it, and the next join seats.
  hnet_lan_room_pump(host);
  EXPECT_EQ(st().members[1].member_id, 0u);
  reopened.join("Ann");
  hnet_lan_room_pump(host);
  reopened.read();
  EXPECT_EQ(reopened.seat(), 1);
  EXPECT_EQ(st().members[1].member_id, 0x1002u);
}

TEST_F(LanRoomTest, RepeatedJoinsAreAnsweredButSeatOnce) {
  open_host(3);
  RawGuest g(0x2001, port);
  uint32_t revision = 0;
  for (int i = 0; i < 5; i++) {
    g.join("Ann");  // the states in between were "lost": the guest never acknowledged
    hnet_lan_room_pump(host);
    std::vector<uint32_t> types = g.read();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(g.last_header.code, 0);
    if (i == 0) revision = g.revision;
    EXPECT_EQ(g.revision, revision);
    advance_ms(200);
  }
  int seated = 0;
  for (const HNetLanRoomMember& m : st().members) seated += m.member_id == 0x2001u;
  EXPECT_EQ(seated, 1);
}

TEST_F(LanRoomTest, AKickedMemberIsRemindedAtMostEvery200msAndMayRejoinUnderANewId) {
  open_host(3);
  RawGuest g(0x3001, port);
  g.join("Ann");
  hnet_lan_room_pump(host);
  g.read();
  ASSERT_EQ(hnet_lan_room_kick(host, 1), 0);
  std::vector<uint32_t> t = g.read();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), (uint32_t)LR_REMOVED);
  EXPECT_EQ(g.last_header.code, -10);
  int reminders = 0;
  for (int i = 0; i < 10; i++) {
    advance_ms(50);
    g.send(LR_ACK, 0, g.revision);
    hnet_lan_room_pump(host);
    for (uint32_t type : g.read()) {
      reminders += type == LR_REMOVED;
      EXPECT_EQ(g.last_header.code, -10);
    }
  }
  EXPECT_EQ(reminders, 2);  // at 200 and 400 ms
  // The removed id stays refused; a fresh id on the same endpoint is seated.
  g.join("Ann");
  hnet_lan_room_pump(host);
  g.read();
  EXPECT_EQ(g.last_header.code, -8);
  g.id = 0x3002;
  g.join("Ann");
  hnet_lan_room_pump(host);
  g.read();
  EXPECT_EQ(g.seat(), 1);
}

TEST_F(LanRoomTest, RequestCodes) {
  open_host(4);
  RawGuest a(0x4001, port), b(0x4002, port);
  a.join("Ann");
  hnet_lan_room_pump(host);
  a.read();
  const uint32_t old_epoch = a.last.ready_epoch;
  b.join("Bob");  // a join starts a new ready round
  hnet_lan_room_pump(host);
  b.read();
  a.read();
  a.request(1, HNET_LR_REQ_READY, 1, old_epoch, a.revision);
  hnet_lan_room_pump(host);
  a.read();
  EXPECT_EQ(a.answer, -8);
  EXPECT_EQ(st().ready_mask, 0u);
  // A request of 8 or 16 payload bytes is ignored: no answer.
  uint32_t eight[2] = {HNET_LR_REQ_READY, 1}, sixteen[4] = {HNET_LR_REQ_READY, 1, st().ready_epoch, 0};
  a.send(LR_REQUEST, 2, a.revision, eight, sizeof eight);
  a.send(LR_REQUEST, 3, a.revision, sixteen, sizeof sixteen);
  hnet_lan_room_pump(host);
  EXPECT_TRUE(a.read().empty());
  // Seat race: both ask for seat 3 against the same revision.
  const uint32_t rev = st().revision;
  a.request(4, HNET_LR_REQ_MOVE, (uint32_t)a.seat(), 3, rev);
  b.request(1, HNET_LR_REQ_MOVE, (uint32_t)b.seat(), 3, rev);
  hnet_lan_room_pump(host);
  a.read();
  b.read();
  EXPECT_EQ(a.answer, 0);
  EXPECT_EQ(a.seat(), 3);
  EXPECT_EQ(b.answer, -8);
  // A repeated request number is answered with the state and code 0.
  b.request(1, HNET_LR_REQ_MOVE, (uint32_t)b.seat(), 1, st().revision);
  hnet_lan_room_pump(host);
  b.read();
  EXPECT_EQ(b.answer, 0);
  EXPECT_EQ(b.seat(), 2);
}

TEST_F(LanRoomTest, GuestRequestsThroughTheHandle) {
  open_host(3);
  HNetLanRoom* a = open_guest("Ann");
  HNetLanRoom* b = open_guest("Bob");
  pump_all();
  ASSERT_EQ(hnet_lan_room_local_slot(a), 1);
  EXPECT_EQ(hnet_lan_room_move(a, 1, 2), -12);  // taken in its copy: refused locally
  EXPECT_EQ(hnet_lan_room_move(a, 0, 2), -7);   // not its own seat
  EXPECT_EQ(hnet_lan_room_set_ready(a, 1), 0);
  pump_all();
  EXPECT_EQ(st().ready_mask, 1u << 1);
  EXPECT_EQ(hnet_lan_room_all_ready(host), 0);
  EXPECT_EQ(hnet_lan_room_start(host), -9);  // not everybody ready
  hnet_lan_room_close(&b);
  guests.pop_back();
  pump_all();
  EXPECT_EQ(st().members[2].member_id, 0u);
  EXPECT_EQ(st().ready_mask, 0u);  // the leave started a new round
  EXPECT_EQ(hnet_lan_room_move(a, 1, 2), 0);
  pump_all();
  EXPECT_EQ(hnet_lan_room_local_slot(a), 2);
}

TEST_F(LanRoomTest, OnlyAnExactAcknowledgementLetsTheStartGoAhead) {
  open_host(2);
  RawGuest g(0x4101, port);
  g.join("Ann");
  hnet_lan_room_pump(host);
  g.read();
  g.request(1, HNET_LR_REQ_READY, 1, st().ready_epoch, st().revision);
  hnet_lan_room_pump(host);
  g.read();
  ASSERT_EQ(hnet_lan_room_set_ready(host, 1), 0);
  ASSERT_EQ(hnet_lan_room_start(host), 0);
  uint32_t extra = 0;
  g.send(LR_ACK, 1, st().revision, &extra, sizeof extra);
  hnet_lan_room_pump(host);
  EXPECT_EQ(st().started, 0u);
  g.send(LR_ACK, 1, st().revision);
  hnet_lan_room_pump(host);
  EXPECT_EQ(st().started, 1u);
}

TEST_F(LanRoomTest, StartIsRefusedAloneAndCancelledByAReadyChange) {
  open_host(2);
  ASSERT_EQ(hnet_lan_room_set_ready(host, 1), 0);
  EXPECT_EQ(hnet_lan_room_start(host), -9);  // one member
  HNetLanRoom* a = open_guest("Ann");
  pump_all();
  ASSERT_EQ(hnet_lan_room_set_ready(host, 1), 0);
  ASSERT_EQ(hnet_lan_room_set_ready(a, 1), 0);
  pump_all();
  ASSERT_EQ(hnet_lan_room_start(host), 0);
  ASSERT_EQ(hnet_lan_room_set_ready(host, 0), 0);
  ASSERT_EQ(hnet_lan_room_set_ready(host, 1), 0);
  pump_all();
  EXPECT_EQ(st().started, 0u);  // the change cancelled the request
  ASSERT_EQ(hnet_lan_room_start(host), 0);
  pump_all();
  EXPECT_EQ(st().started, 1u);
  EXPECT_NE(st().start_token, 0u);
}

TEST_F(LanRoomTest, LaunchNeedsEveryAcknowledgementAndAnEarlyCloseWithdraws) {
  open_host(2);
  HNetLanRoom* a = open_guest("Ann");
  pump_all();
  for (HNetLanRoom* g : guests) ASSERT_EQ(hnet_lan_room_set_ready(g, 1), 0);
  ASSERT_EQ(hnet_lan_room_set_ready(host, 1), 0);
  pump_all();
  ASSERT_EQ(hnet_lan_room_start(host), 0);
  hnet_lan_room_pump(host);  // starts and sends the started state
  EXPECT_EQ(st().started, 1u);
  EXPECT_EQ(hnet_lan_room_launch_ready(host), 0);  // not acknowledged yet
  hnet_lan_room_pump(a);
  hnet_lan_room_pump(host);
  EXPECT_EQ(hnet_lan_room_launch_ready(host), 1);
  EXPECT_EQ(hnet_lan_room_launch_ready(a), 0);
  advance_ms(300);
  hnet_lan_room_close(&a);  // 300 ms after the start: withdraws
  guests.clear();
  hnet_lan_room_pump(host);
  EXPECT_EQ(st().started, 0u);
  EXPECT_EQ(st().members[1].member_id, 0u);

  HNetLanRoom* b = open_guest("Bob");
  start_match();
  advance_ms(800);
  pump_all(1);
  EXPECT_EQ(hnet_lan_room_launch_ready(b), 1);
  hnet_lan_room_close(&b);  // past 800 ms: nothing is sent
  guests.clear();
  hnet_lan_room_pump(host);
  EXPECT_EQ(st().started, 1u);
  EXPECT_EQ(hnet_lan_room_launch_ready(host), 1);
}

TEST_F(LanRoomTest, SilenceBeforeAndDuringTheStart) {
  open_host(3);
  RawGuest quiet(0x5001, port);
  quiet.join("Ann");
  hnet_lan_room_pump(host);
  quiet.read();
  // Before a start, silence only removes the member.
  advance_ms(10000);
  EXPECT_EQ(hnet_lan_room_pump(host), 0);
  EXPECT_EQ(st().members[1].member_id, 0x5001u);  // 10,000 ms is not yet "more than"
  advance_ms(1);
  EXPECT_EQ(hnet_lan_room_pump(host), 0);
  EXPECT_EQ(st().members[1].member_id, 0u);

  // During the start window, a member that never acknowledges fails the room.
  RawGuest g(0x5002, port);
  g.join("Bob");
  hnet_lan_room_pump(host);
  g.read();
  ASSERT_EQ(hnet_lan_room_set_ready(host, 1), 0);
  g.request(1, HNET_LR_REQ_READY, 1, st().ready_epoch, st().revision);
  hnet_lan_room_pump(host);
  g.read();
  g.send(LR_ACK, 1, st().revision);
  hnet_lan_room_pump(host);
  ASSERT_EQ(hnet_lan_room_start(host), 0);
  hnet_lan_room_pump(host);
  ASSERT_EQ(st().started, 1u);
  advance_ms(10000);
  EXPECT_EQ(hnet_lan_room_pump(host), 0);
  advance_ms(1);
  EXPECT_EQ(hnet_lan_room_pump(host), -6);
  EXPECT_EQ(hnet_lan_room_pump(host), -6);  // final
}

TEST_F(LanRoomTest, AGuestThatNeverHearsFromTheHostTimesOut) {
  RawPeer silent;
  HNetLanRoom* g = nullptr;
  ASSERT_EQ(hnet_lan_room_guest_open(&g, "127.0.0.1:0", silent.endpoint().c_str(), "sorvex", "1.0", nullptr, "Ann",
                                     4),
            0);
  guests.push_back(g);
  int joins = 0;
  for (int t = 0; t < 10000; t += 100) {
    EXPECT_EQ(hnet_lan_room_pump(g), 1);
    joins += silent.drain();
    advance_ms(100);
  }
  EXPECT_EQ(joins, 50);  // one join every 200 ms
  EXPECT_EQ(hnet_lan_room_pump(g), 1);
  advance_ms(1);
  EXPECT_EQ(hnet_lan_room_pump(g), -6);
}

TEST_F(LanRoomTest, RoundTripTimes) {
  open_host(2);
  RawGuest g(0x6001, port);
  g.join("Ann");
  hnet_lan_room_pump(host);
  // The join's pump also broadcast the state with the first ping.
  ASSERT_TRUE(RawGuest::has(g.read(), LR_PING));
  EXPECT_EQ(hnet_lan_room_member_rtt(host, 1), -1);  // not measured
  EXPECT_EQ(hnet_lan_room_member_rtt(host, 0), -1);  // the host's own seat
  advance_ms(40);
  g.send(LR_PONG, 0, g.revision);
  hnet_lan_room_pump(host);
  EXPECT_EQ(hnet_lan_room_member_rtt(host, 1), 40);
  // The next ping is lost: its answer never comes and the value stays.
  advance_ms(200);
  hnet_lan_room_pump(host);
  g.read();
  for (int i = 0; i < 20; i++) {
    advance_ms(5000);
    g.send(LR_ACK, 0, g.revision);  // keeps the member seated
    hnet_lan_room_pump(host);
    g.read();
    EXPECT_EQ(hnet_lan_room_member_rtt(host, 1), 40);
  }
  g.send(LR_PONG, 0, g.revision);  // 100 s late: capped
  hnet_lan_room_pump(host);
  EXPECT_EQ(hnet_lan_room_member_rtt(host, 1), 60000);
}

TEST_F(LanRoomTest, OnePumpTakesAtMost256Datagrams) {
  open_host(2);
  ASSERT_EQ(hnet_os_setsockopt_recvbuf(hnet_lan_room_socket(host), 1 << 20), 0);
  RawGuest g(0x7001, port);
  for (int i = 0; i < 256; i++) g.peer.send_text(port, "junk");
  g.join("Ann");
  hnet_lan_room_pump(host);
  EXPECT_TRUE(g.read().empty());  // the join waits behind 256 datagrams
  hnet_lan_room_pump(host);
  g.read();
  EXPECT_EQ(g.seat(), 1);
}

TEST_F(LanRoomTest, PumpsAllocateNothingAfterOpen) {
  open_host(3);
  HNetLanRoom* a = open_guest("Ann");
  HNetLanRoom* b = open_guest("Bob");
  pump_all();
  const long before = g_allocations.load();
  for (int i = 0; i < 1000; i++) {
    advance_ms(17);
    hnet_lan_room_pump(a);
    hnet_lan_room_pump(b);
    hnet_lan_room_pump(host);
    if (i % 100 == 0) {
      hnet_lan_room_set_ready(a, i % 200 == 0);
      hnet_lan_room_send_chat(b, "hi");
    }
  }
  EXPECT_EQ(g_allocations.load() - before, 0);
  HNetLanChatLine line;
  int lines = 0;
  while (hnet_lan_room_take_chat(host, &line)) lines++;
  EXPECT_EQ(lines, 10);
  EXPECT_STREQ(line.sender_name, "Bob");
}

TEST_F(LanRoomTest, ChatReachesEveryMemberWithTheSendersKey) {
  open_host(3);
  HNetLanRoom* a = open_guest("Ann");
  HNetLanRoom* b = open_guest("Bob");
  pump_all();
  ASSERT_EQ(hnet_lan_room_send_chat(a, "gl hf"), 0);
  ASSERT_EQ(hnet_lan_room_send_chat(host, "go"), 0);
  EXPECT_EQ(hnet_lan_room_send_chat(a, "bad\x01"), -7);
  EXPECT_EQ(hnet_lan_room_send_chat(a, ""), -7);
  pump_all();
  HNetLanChatLine l;
  ASSERT_EQ(hnet_lan_room_take_chat(b, &l), 1);
  EXPECT_STREQ(l.text, "go");  // the host's own line left first
  ASSERT_EQ(hnet_lan_room_take_chat(b, &l), 1);
  EXPECT_STREQ(l.text, "gl hf");
  EXPECT_STREQ(l.sender_name, "Ann");
  char key[40];
  snprintf(key, sizeof key, "lan:%08x", st().members[1].member_id);
  EXPECT_STREQ(l.sender_key, key);
  EXPECT_EQ(hnet_lan_room_take_chat(b, &l), 0);
}

TEST_F(LanRoomTest, OpenRefusals) {
  HNetLanRoomState s = room_template(2, 0);
  HNetLanRoom* r = nullptr;
  EXPECT_EQ(hnet_lan_room_host_open(&r, "127.0.0.1:0", nullptr, nullptr), -7);
  s.seats = 5;
  EXPECT_EQ(hnet_lan_room_host_open(&r, "127.0.0.1:0", &s, nullptr), -7);
  s = room_template(2, 0);
  EXPECT_EQ(hnet_lan_room_host_open(&r, "no port", &s, nullptr), -7);
  EXPECT_EQ(hnet_lan_room_host_open(&r, "127.0.0.1:0", &s, "bad\npass"), -7);
  s.members[0].name[0] = 0;
  EXPECT_EQ(hnet_lan_room_host_open(&r, "127.0.0.1:0", &s, nullptr), -7);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(hnet_lan_room_guest_open(&r, "127.0.0.1:0", "127.0.0.1:1", "sorvex", "1.0", nullptr, "Ann", 5), -7);
  EXPECT_EQ(hnet_lan_room_guest_open(&r, "127.0.0.1:0", "127.0.0.1:1", "sorvex", "1.0", nullptr, "", 4), -7);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(hnet_lan_room_pump(nullptr), -7);
  hnet_lan_room_close(&r);  // a null handle: nothing
}

}  // namespace

namespace {

// Both ends pumped ten times a second, as the launcher pumps them, on the
// real clock: the round trip shown is the wire's (on loopback a fraction
// of a millisecond), not the pumps' 100 ms.
TEST(LanRoomPumpPace, TheRoundTripIsTheWiresNotThePumps) {
  HNetLanRoomState s = room_template(2, 0);
  HNetLanRoom* host = nullptr;
  HNetLanRoom* guest = nullptr;
  ASSERT_EQ(hnet_lan_room_host_open(&host, "127.0.0.1:0", &s, nullptr), 0);
  const std::string ep = "127.0.0.1:" + std::to_string(hnet_lan_room_local_port(host));
  ASSERT_EQ(hnet_lan_room_guest_open(&guest, "127.0.0.1:0", ep.c_str(), "sorvex", "1.0", nullptr, "Ann", 4), 0);
  std::vector<int> rtts;
  for (int round = 0; round < 40 && rtts.size() < 3; round++) {
    hnet_lan_room_pump(host);
    usleep(50 * 1000);  // the guest's pump comes half a period after the host's
    hnet_lan_room_pump(guest);
    usleep(50 * 1000);
    const int rtt = hnet_lan_room_member_rtt(host, 1);
    if (rtt >= 0 && (rtts.empty() || round % 3 == 0)) rtts.push_back(rtt);
  }
  hnet_lan_room_close(&guest);
  hnet_lan_room_close(&host);
  ASSERT_FALSE(rtts.empty()) << "no round trip measured";
  for (int rtt : rtts) EXPECT_LT(rtt, 5) << "measured across the pumps";
}

}  // namespace
