// Datagram transport: LAN pairs and peer learning, the LAN hub's relay and
// sender checks, the ICE hub's fair turns and runt dropping, the single ICE
// link, and the link simulator under a LAN receive. Loopback only; waits
// are bounded polls.
#include "net/transport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fakes/fake_ice_agent.h"
#include "net/proto.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t M = HNET_PROTO_MAGIC;
constexpr uint32_t SID = 1;

std::string endpoint_of(const hnet_transport& t) {
  hnet_sockaddr_in a;
  if (platform_socket_local_addr(t.sock, &a) != 0) return "";
  return "127.0.0.1:" + std::to_string(hnet_sockaddr_port(&a));
}

// Receives one datagram, waiting up to ~2 s in bounded polls.
int recv_wait(hnet_transport* t, uint8_t* buf, size_t size, int polls = 20) {
  for (int i = 0; i < polls; i++) {
    int n = hnet_transport_recv(t, buf, size);
    if (n != 0) return n;
    if (t->mode == HNET_TRANSPORT_LAN) hnet_os_poll_recv(t->sock, 100);
  }
  return 0;
}

// Drains anything that arrives within a short bounded window; the count.
int drain(hnet_transport* t, int polls = 3) {
  uint8_t buf[HNET_MAX_DATAGRAM];
  int count = 0;
  for (int i = 0; i < polls; i++) {
    while (hnet_transport_recv(t, buf, sizeof buf) > 0) count++;
    if (t->mode == HNET_TRANSPORT_LAN) hnet_os_poll_recv(t->sock, 30);
  }
  return count;
}

int ready(uint8_t* b, uint8_t sender, uint32_t session = SID, uint32_t magic = M) {
  return hnet_proto_encode_ready(b, 64, magic, session, sender);
}

class Lan : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& t : t_) hnet_transport_init(&t);
  }
  void TearDown() override {
    for (auto& t : t_) hnet_transport_shutdown(&t);
  }
  hnet_transport t_[5];
};

TEST_F(Lan, StartRejectsBadEndpoints) {
  hnet_transport& a = t_[0];
  EXPECT_EQ(hnet_transport_start_lan(&a, "nocolon", nullptr), -1);
  EXPECT_EQ(hnet_transport_start_lan(&a, nullptr, nullptr), -1);
  EXPECT_EQ(hnet_transport_start_lan(&a, "127.0.0.1:0", "127.0.0.1:0"), -1);  // port 0 peer
  EXPECT_EQ(a.mode, HNET_TRANSPORT_NONE);
  EXPECT_EQ(a.sock, HNET_INVALID_SOCKET);
  EXPECT_EQ(hnet_transport_start_lan(&a, "127.0.0.1:0", "127.0.0.1:notaport"), -1);
  uint8_t b[8];
  EXPECT_EQ(hnet_transport_send(&a, "x", 1), -1);
  EXPECT_EQ(hnet_transport_recv(&a, b, sizeof b), 0);
  EXPECT_EQ(hnet_transport_recv(&a, b, 0), -1);
}

TEST_F(Lan, PairExchangesDatagrams) {
  hnet_transport &a = t_[0], &b = t_[1];
  ASSERT_EQ(hnet_transport_start_lan(&b, "127.0.0.1:0", nullptr), 0);
  ASSERT_EQ(hnet_transport_start_lan(&a, "127.0.0.1:0", endpoint_of(b).c_str()), 0);
  ASSERT_EQ(hnet_transport_send(&b, "x", 1), -1);  // no peer yet

  uint8_t d[64], r[HNET_MAX_DATAGRAM];
  int n = hnet_proto_encode_hello(d, sizeof d, M, SID, 0, 2, 1);
  ASSERT_EQ(hnet_transport_send(&a, d, n), n);
  ASSERT_EQ(recv_wait(&b, r, sizeof r), n);
  EXPECT_EQ(memcmp(r, d, n), 0);
  EXPECT_TRUE(b.pending_seen);
  EXPECT_EQ(hnet_transport_send(&b, "x", 1), -1);  // pending, not adopted

  hnet_transport_accept_pending_peer(&b);  // the session decoded it
  ASSERT_TRUE(b.peer_set);
  n = hnet_proto_encode_hello(d, sizeof d, M, SID, 1, 2, 1);
  ASSERT_EQ(hnet_transport_send(&b, d, n), n);
  ASSERT_EQ(recv_wait(&a, r, sizeof r), n);
  EXPECT_EQ(r[10], 1);
}

TEST_F(Lan, LearnedPeerShutsOutOtherAddresses) {
  hnet_transport &b = t_[0], &a = t_[1], &c = t_[2];
  ASSERT_EQ(hnet_transport_start_lan(&b, "127.0.0.1:0", nullptr), 0);
  ASSERT_EQ(hnet_transport_start_lan(&a, "127.0.0.1:0", endpoint_of(b).c_str()), 0);
  ASSERT_EQ(hnet_transport_start_lan(&c, "127.0.0.1:0", endpoint_of(b).c_str()), 0);
  uint8_t d[64], r[HNET_MAX_DATAGRAM];
  int n = ready(d, 1);

  // Stray traffic first: seen as pending, never adopted without accept.
  ASSERT_EQ(hnet_transport_send(&c, d, n), n);
  ASSERT_EQ(recv_wait(&b, r, sizeof r), n);
  EXPECT_FALSE(b.peer_set);
  ASSERT_EQ(hnet_transport_send(&a, d, n), n);
  ASSERT_EQ(recv_wait(&b, r, sizeof r), n);
  hnet_transport_accept_pending_peer(&b);
  ASSERT_TRUE(b.peer_set);
  EXPECT_EQ(endpoint_of(a), "127.0.0.1:" + std::to_string(hnet_sockaddr_port(&b.peer)));

  ASSERT_EQ(hnet_transport_send(&c, d, n), n);  // now dropped
  EXPECT_EQ(drain(&b), 0);
  ASSERT_EQ(hnet_transport_send(&a, d, n), n);
  EXPECT_EQ(recv_wait(&b, r, sizeof r), n);
}

TEST_F(Lan, BoundLinkSeatDropsOtherSenders) {
  hnet_transport &a = t_[0], &b = t_[1];
  ASSERT_EQ(hnet_transport_start_lan(&b, "127.0.0.1:0", nullptr), 0);
  ASSERT_EQ(hnet_transport_start_lan(&a, "127.0.0.1:0", endpoint_of(b).c_str()), 0);
  hnet_transport_set_session(&a, M, SID);
  uint8_t d[64], r[HNET_MAX_DATAGRAM];
  int n = ready(d, 1);
  ASSERT_EQ(hnet_transport_send(&a, d, n), n);
  ASSERT_EQ(recv_wait(&b, r, sizeof r), n);
  hnet_transport_accept_pending_peer(&b);
  hnet_transport_bind_link_seat(&b, 1);
  n = ready(d, 3);  // the peer now claims another seat
  ASSERT_EQ(hnet_transport_send(&a, d, n), n);
  EXPECT_EQ(drain(&b), 0);
  EXPECT_EQ(b.refused, 1u);
  n = hnet_proto_encode_start(d, sizeof d, M, SID, 0);  // START names no sender
  ASSERT_EQ(hnet_transport_send(&a, d, n), n);
  EXPECT_EQ(recv_wait(&b, r, sizeof r), n);
}

class LanHub : public Lan {
 protected:
  void SetUp() override {
    Lan::SetUp();
    ASSERT_EQ(hnet_transport_start_lan_hub(&hub(), "127.0.0.1:0"), 0);
    std::string ep = endpoint_of(hub());
    for (int i = 1; i < 5; i++) ASSERT_EQ(hnet_transport_start_lan(&t_[i], "127.0.0.1:0", ep.c_str()), 0);
  }
  hnet_transport& hub() { return t_[0]; }
  hnet_transport& guest(int i) { return t_[i]; }
  // Guest i sends a datagram; once it has arrived, one hub receive takes it
  // (its length) or refuses it (0).
  int via_hub(int i, const uint8_t* d, int n) {
    EXPECT_EQ(hnet_transport_send(&guest(i), d, n), n);
    EXPECT_EQ(hnet_os_poll_recv(hub().sock, 2000), 1);
    uint8_t r[HNET_MAX_DATAGRAM];
    return hnet_transport_recv(&hub(), r, sizeof r);
  }
};

TEST_F(LanHub, RelaysBetweenSeatedGuests) {
  uint8_t d[64], r[HNET_MAX_DATAGRAM];
  EXPECT_EQ(hnet_transport_send(&hub(), "x", 1), 0);  // nobody known yet

  int n = ready(d, 1);
  ASSERT_EQ(via_hub(1, d, n), n);
  EXPECT_TRUE(hub().seat_known[1]);
  n = ready(d, 2);
  ASSERT_EQ(via_hub(2, d, n), n);
  ASSERT_EQ(recv_wait(&guest(1), r, sizeof r), n);  // seat 2 forwarded to seat 1
  EXPECT_EQ(r[10], 2);

  // Seat 1 talks: seat 2 hears it, seat 1 gets no echo.
  n = hnet_proto_encode_bye(d, sizeof d, M, SID, 1);
  ASSERT_EQ(via_hub(1, d, n), n);
  ASSERT_EQ(recv_wait(&guest(2), r, sizeof r), n);
  EXPECT_EQ(r[4], HNET_MSG_BYE);
  EXPECT_EQ(drain(&guest(1)), 0);

  // The hub's own sends reach every known seat.
  n = hnet_proto_encode_start(d, sizeof d, M, SID, 0);
  EXPECT_EQ(hnet_transport_send(&hub(), d, n), n);
  EXPECT_EQ(recv_wait(&guest(1), r, sizeof r), n);
  EXPECT_EQ(recv_wait(&guest(2), r, sizeof r), n);

  // START and DELAY_SYNC are the host's (this hub's) alone: a seated
  // guest's is dropped, counted and relayed to nobody.
  uint8_t sync[64];
  int ns = hnet_proto_encode_delay_sync(sync, sizeof sync, M, SID, 17, 60);
  uint64_t refused = hub().refused;
  EXPECT_EQ(via_hub(2, d, n), 0);
  EXPECT_EQ(via_hub(2, sync, ns), 0);
  EXPECT_EQ(hub().refused, refused + 2);
  EXPECT_EQ(drain(&guest(1)), 0);
  EXPECT_FALSE(hub().seat_known[0]);
}

TEST_F(LanHub, RefusesInvalidAndSpoofedDatagrams) {
  uint8_t d[64];
  int n = ready(d, 1);
  ASSERT_EQ(via_hub(1, d, n), n);
  n = ready(d, 2);
  ASSERT_EQ(via_hub(2, d, n), n);
  drain(&guest(1));

  struct Bad {
    const char* what;
    int from;
    int len;
  };
  uint8_t foreign[64], other_session[64], bad_fnv[64], spoof[64], hop[64], host_claim[64], runt[13], start[64];
  int lf = ready(foreign, 3, SID, 0x11223344);
  int ls = ready(other_session, 3, 99);
  int lb = ready(bad_fnv, 3);
  bad_fnv[lb - 1] ^= 1;
  int lsp = ready(spoof, 1);     // guest 3 claims seat 1 (bound to guest 1)
  int lh = ready(hop, 3);        // guest 1 claims seat 3 (its address holds seat 1)
  int lhc = ready(host_claim, 0);  // nobody speaks for the hub
  memcpy(runt, d, 13);
  int lst = hnet_proto_encode_start(start, sizeof start, M, SID, 0);  // from an unseated address
  Bad bad[] = {{"foreign magic", 3, lf}, {"other session", 3, ls}, {"bad checksum", 3, lb}, {"seat spoof", 3, lsp},
               {"seat hop", 1, lh},      {"host claim", 3, lhc},   {"runt", 3, 13},        {"start unseated", 3, lst}};
  const uint8_t* data[] = {foreign, other_session, bad_fnv, spoof, hop, host_claim, runt, start};
  for (size_t i = 0; i < sizeof bad / sizeof bad[0]; i++) {
    uint64_t refused = hub().refused;
    EXPECT_EQ(via_hub(bad[i].from, data[i], bad[i].len), 0) << bad[i].what;
    EXPECT_EQ(hub().refused, refused + 1) << bad[i].what;
  }
  EXPECT_FALSE(hub().seat_known[3]);
  EXPECT_EQ(drain(&guest(1)), 0);
  EXPECT_EQ(drain(&guest(2)), 0);

  // Guest 3 can still take a free seat of its own.
  n = ready(d, 3);
  ASSERT_EQ(via_hub(3, d, n), n);
  EXPECT_TRUE(hub().seat_known[3]);
}

class IceHub : public ::testing::Test {
 protected:
  void SetUp() override {
    hnet_transport_init(&t_);
    for (int s : {2, 5}) {
      hub_side_[s] = fake_ice_of(fake_ice_agent_create(nullptr, nullptr, nullptr));
      guest_[s] = fake_ice_of(fake_ice_agent_create(nullptr, nullptr, nullptr));
      fake_ice_connect(hub_side_[s], guest_[s]);
      agents_[s] = &hub_side_[s]->base;
    }
  }
  void TearDown() override {
    hnet_transport_shutdown(&t_);
    for (int s : {2, 5}) {
      hnet_ice_agent_destroy(&hub_side_[s]->base);
      hnet_ice_agent_destroy(&guest_[s]->base);
    }
  }
  void guest_sends(int s, uint8_t sender, uint32_t tag) {
    uint8_t d[64];
    int n = hnet_proto_encode_rb_resolved(d, sizeof d, M, SID, sender, tag);
    ASSERT_EQ(hnet_ice_agent_send(&guest_[s]->base, d, n), n);
  }
  hnet_transport t_;
  FakeIceAgent* hub_side_[8] = {};
  FakeIceAgent* guest_[8] = {};
  hnet_ice_agent* agents_[8] = {};
};

TEST_F(IceHub, StartNeedsCallbacksAndAnAgent) {
  hnet_ice_agent* none[8] = {};
  EXPECT_EQ(hnet_transport_start_ice_hub(&t_, hnet_ice_agent_send, hnet_ice_agent_recv, none), -1);
  EXPECT_EQ(t_.mode, HNET_TRANSPORT_NONE);
  EXPECT_EQ(hnet_transport_start_ice_hub(&t_, nullptr, hnet_ice_agent_recv, agents_), -1);
  hnet_ice_agent* only_host[8] = {agents_[2]};  // entry 0 is ignored
  EXPECT_EQ(hnet_transport_start_ice_hub(&t_, hnet_ice_agent_send, hnet_ice_agent_recv, only_host), -1);
  ASSERT_EQ(hnet_transport_start_ice_hub(&t_, hnet_ice_agent_send, hnet_ice_agent_recv, agents_), 0);
  EXPECT_EQ(t_.mode, HNET_TRANSPORT_ICE_HUB);
}

TEST_F(IceHub, AlternatesSeatsAndRelays) {
  ASSERT_EQ(hnet_transport_start_ice_hub(&t_, hnet_ice_agent_send, hnet_ice_agent_recv, agents_), 0);
  for (uint32_t i = 0; i < 3; i++) {
    guest_sends(2, 2, 200 + i);
    guest_sends(5, 5, 500 + i);
  }
  uint8_t r[HNET_MAX_DATAGRAM];
  int order[6];
  for (int i = 0; i < 6; i++) {
    ASSERT_EQ(hnet_transport_recv(&t_, r, sizeof r), 20) << i;
    order[i] = r[10];
  }
  EXPECT_EQ(hnet_transport_recv(&t_, r, sizeof r), 0);
  const int want[6] = {2, 5, 2, 5, 2, 5};
  for (int i = 0; i < 6; i++) EXPECT_EQ(order[i], want[i]) << i;
  // Each guest heard the other three times, never itself.
  EXPECT_EQ(guest_[2]->ring_count, 3);
  EXPECT_EQ(guest_[5]->ring_count, 3);
  EXPECT_EQ(guest_[2]->ring[0].data[10], 5);
  EXPECT_TRUE(t_.seat_known[2] && t_.seat_known[5]);

  // Hub sends go to both guests.
  uint8_t d[64];
  int n = hnet_proto_encode_start(d, sizeof d, M, SID, 0);
  EXPECT_EQ(hnet_transport_send(&t_, d, n), n);
  EXPECT_EQ(guest_[2]->ring_count, 4);
  EXPECT_EQ(guest_[5]->ring_count, 4);
}

TEST_F(IceHub, DropsRuntsInvalidAndMisattributedDatagrams) {
  ASSERT_EQ(hnet_transport_start_ice_hub(&t_, hnet_ice_agent_send, hnet_ice_agent_recv, agents_), 0);
  uint8_t runt[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(hnet_ice_agent_send(&guest_[2]->base, runt, sizeof runt), 10);
  guest_sends(2, 5, 1);  // seat 2's link speaking as seat 5
  uint8_t d[64];
  int n = ready(d, 2, 77);  // another session
  ASSERT_EQ(hnet_ice_agent_send(&guest_[2]->base, d, n), n);
  uint8_t r[HNET_MAX_DATAGRAM];
  EXPECT_EQ(hnet_transport_recv(&t_, r, sizeof r), 0);
  EXPECT_EQ(guest_[5]->ring_count, 0);  // nothing relayed
  EXPECT_FALSE(t_.seat_known[2]);
  EXPECT_EQ(t_.refused, 2u);
  guest_sends(2, 2, 9);
  EXPECT_EQ(hnet_transport_recv(&t_, r, sizeof r), 20);
  EXPECT_EQ(guest_[5]->ring_count, 1);
  // A guest's START or DELAY_SYNC: the host's messages, forged.
  n = hnet_proto_encode_start(d, sizeof d, M, SID, 500);
  ASSERT_EQ(hnet_ice_agent_send(&guest_[2]->base, d, n), n);
  n = hnet_proto_encode_delay_sync(d, sizeof d, M, SID, 17, 60);
  ASSERT_EQ(hnet_ice_agent_send(&guest_[2]->base, d, n), n);
  EXPECT_EQ(hnet_transport_recv(&t_, r, sizeof r), 0);
  EXPECT_EQ(guest_[5]->ring_count, 1);
  EXPECT_EQ(t_.refused, 4u);
}

TEST(IceLink, SingleAgentModeWithScriptedLink) {
  platform_clock_fake_begin(5'000'000'000ull);
  FakeIceAgent* a = fake_ice_of(fake_ice_agent_create(nullptr, nullptr, nullptr));
  FakeIceAgent* b = fake_ice_of(fake_ice_agent_create(nullptr, nullptr, nullptr));
  hnet_transport t;
  hnet_transport_init(&t);
  // As the session sets mode 2 up.
  t.mode = HNET_TRANSPORT_ICE;
  t.send = hnet_ice_agent_send;
  t.recv = hnet_ice_agent_recv;
  t.agent = &a->base;
  uint8_t d[64], r[HNET_MAX_DATAGRAM];
  int n = ready(d, 1);
  EXPECT_EQ(hnet_transport_send(&t, d, n), -1);  // not connected (state 0)
  fake_ice_connect(a, b);
  fake_ice_set_link(b, 0, 50, 0, 1);  // b -> a: 50 ms late
  ASSERT_EQ(hnet_ice_agent_send(&b->base, d, n), n);
  EXPECT_EQ(hnet_transport_recv(&t, r, sizeof r), 0);
  platform_clock_fake_advance_ns(50'000'000ull);
  EXPECT_EQ(hnet_transport_recv(&t, r, sizeof r), n);

  // Reordering: the second datagram overtakes the first.
  fake_ice_set_link(b, 0, 0, 1, 1);
  uint8_t d2[64];
  int n2 = hnet_proto_encode_bye(d2, sizeof d2, M, SID, 1);
  ASSERT_EQ(hnet_ice_agent_send(&b->base, d, n), n);
  ASSERT_EQ(hnet_ice_agent_send(&b->base, d2, n2), n2);
  ASSERT_EQ(hnet_transport_recv(&t, r, sizeof r), n2);
  EXPECT_EQ(r[4], HNET_MSG_BYE);
  ASSERT_EQ(hnet_transport_recv(&t, r, sizeof r), n);
  EXPECT_EQ(r[4], HNET_MSG_READY);

  // Bound seat: another sender over the same link is dropped.
  fake_ice_set_link(b, 0, 0, 0, 1);
  hnet_transport_bind_link_seat(&t, 1);
  n2 = ready(d2, 4);
  ASSERT_EQ(hnet_ice_agent_send(&b->base, d2, n2), n2);
  ASSERT_EQ(hnet_ice_agent_send(&b->base, d, n), n);
  EXPECT_EQ(hnet_transport_recv(&t, r, sizeof r), n);
  EXPECT_EQ(r[10], 1);
  EXPECT_EQ(t.refused, 1u);

  // Loss: about the scripted share never arrives.
  fake_ice_set_link(b, 50, 0, 0, 7);
  for (int i = 0; i < 200; i++) hnet_ice_agent_send(&b->base, d, n);
  int got = 0;
  while (hnet_transport_recv(&t, r, sizeof r) > 0) got++;
  EXPECT_EQ((uint64_t)got, 200 - b->lost);
  EXPECT_GT(got, 60);
  EXPECT_LT(got, 140);

  // A failed agent sends nothing.
  fake_ice_set_state(a, HNET_ICE_FAILED);
  EXPECT_EQ(hnet_transport_send(&t, d, n), -1);
  EXPECT_EQ(hnet_ice_agent_state(&a->base), HNET_ICE_FAILED);
  hnet_transport_shutdown(&t);
  hnet_ice_agent_destroy(&a->base);
  hnet_ice_agent_destroy(&b->base);
  platform_clock_fake_end();
}

TEST(IceAgentFactory, CreateGoesThroughTheInstalledFactory) {
  HNetIceConfig cfg = {};
  EXPECT_EQ(hnet_ice_agent_create(&cfg, nullptr, nullptr), nullptr);  // no ICE installed
  hnet_ice_set_agent_factory(fake_ice_agent_create);
  cfg.turn_host = "turn.example";
  cfg.turn_user = "u";
  cfg.turn_password = "p";
  hnet_ice_agent* a = hnet_ice_agent_create(&cfg, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(hnet_ice_agent_has_turn(a), 1);
  EXPECT_EQ(hnet_ice_agent_create(nullptr, nullptr, nullptr), nullptr);
  char kind[16], local[32], remote[32];
  hnet_ice_agent_selected_info(a, kind, sizeof kind, local, sizeof local, remote, sizeof remote);
  EXPECT_STREQ(kind, "host");
  hnet_ice_agent_destroy(a);
  hnet_ice_set_agent_factory(nullptr);
  EXPECT_EQ(hnet_ice_agent_state(nullptr), 0);
  EXPECT_EQ(hnet_ice_agent_send(nullptr, "x", 1), -1);
  hnet_ice_agent_destroy(nullptr);
}

// Two LAN transports: b listening on loopback, a sending to it.
static void start_lan_pair(hnet_transport& a, hnet_transport& b) {
  hnet_transport_init(&a);
  hnet_transport_init(&b);
  ASSERT_EQ(hnet_transport_start_lan(&b, "127.0.0.1:0", nullptr), 0);
  ASSERT_EQ(hnet_transport_start_lan(&a, "127.0.0.1:0", endpoint_of(b).c_str()), 0);
}

TEST(LanSim, LinkSimulatorDelaysALanReceive) {
  platform_clock_fake_begin(9'000'000'000ull);
  setenv("HNET_SIM_LATENCY_MS", "100", 1);
  hnet_transport a, b;
  ASSERT_NO_FATAL_FAILURE(start_lan_pair(a, b));
  uint8_t d[64], r[HNET_MAX_DATAGRAM];
  int n = ready(d, 1);
  ASSERT_EQ(hnet_transport_send(&a, d, n), n);
  ASSERT_EQ(hnet_os_poll_recv(b.sock, 2000), 1);
  EXPECT_EQ(hnet_transport_recv(&b, r, sizeof r), 0);  // held
  unsetenv("HNET_SIM_LATENCY_MS");
  ASSERT_NE(b.sim, nullptr);
  EXPECT_EQ(b.sim->queued, 1u);
  platform_clock_fake_advance_ns(99'000'000ull);
  EXPECT_EQ(hnet_transport_recv(&b, r, sizeof r), 0);
  platform_clock_fake_advance_ns(1'000'000ull);
  EXPECT_EQ(hnet_transport_recv(&b, r, sizeof r), n);
  EXPECT_TRUE(b.pending_seen);  // the stored sender still teaches the pending peer
  hnet_transport_shutdown(&a);
  hnet_transport_shutdown(&b);
  EXPECT_EQ(b.sim, nullptr);
  platform_clock_fake_end();
}

// Two LAN transports, a sending to b, on the fake clock, with a 10 ms
// simulated hold on b whose queue is filled to the brim in place (the socket
// could not hold that many at once); stderr is captured.
static void start_full_hold_queue(hnet_transport& a, hnet_transport& b) {
  platform_clock_fake_begin(9'000'000'000ull);
  ASSERT_NO_FATAL_FAILURE(start_lan_pair(a, b));
  hnet_netsim_settings set = {};
  set.latency_valid = 1;
  set.latency = 10;
  ::testing::internal::CaptureStderr();
  b.sim = hnet_netsim_create_from(&set);
  b.sim_tried = 1;
  ASSERT_NE(b.sim, nullptr);
  for (uint32_t i = 0; i < b.sim->capacity; i++) ASSERT_EQ(hnet_netsim_hold(b.sim, "x", 1, nullptr), 1);
}

// A hold queue full of datagrams not yet due, the hold too long for the queue,
// lets the next datagram through at once, sender and all, and says so.
TEST(LanSim, FullHoldQueueDeliversTheNextOneAtOnce) {
  hnet_transport a, b;
  ASSERT_NO_FATAL_FAILURE(start_full_hold_queue(a, b));
  uint8_t d[64], r[HNET_MAX_DATAGRAM];
  int n = ready(d, 1);
  ASSERT_EQ(hnet_transport_send(&a, d, n), n);
  int got = 0;
  for (int i = 0; i < 50 && got == 0; i++) {  // the clock stands still: only an overflow can deliver
    got = hnet_transport_recv(&b, r, sizeof r);
    if (!got) hnet_os_poll_recv(b.sock, 20);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, n);
  EXPECT_EQ(memcmp(r, d, (size_t)n), 0);
  EXPECT_EQ(b.sim->overflow, 1u);
  EXPECT_EQ(b.sim->queued, b.sim->capacity);
  EXPECT_TRUE(b.pending_seen);
  EXPECT_NE(err.find("LINK SIMULATOR OVERFLOW"), std::string::npos) << err;
  hnet_transport_shutdown(&a);
  hnet_transport_shutdown(&b);
  platform_clock_fake_end();
}

// A reader that fell behind (a starved process) with the whole queue due:
// the datagram waiting in the socket stays there until the held ones are
// taken, then gets its own hold, and nothing overflows.
TEST(LanSim, AReaderBehindTakesWhatIsDueBeforeTheSocket) {
  hnet_transport a, b;
  ASSERT_NO_FATAL_FAILURE(start_full_hold_queue(a, b));
  const uint32_t held = b.sim->capacity;
  platform_clock_fake_advance_ns(10'000'000ull);  // every held one is due
  uint8_t d[64], r[HNET_MAX_DATAGRAM];
  int n = ready(d, 1);
  ASSERT_EQ(hnet_transport_send(&a, d, n), n);
  ASSERT_EQ(hnet_os_poll_recv(b.sock, 2000), 1);
  uint32_t x = 0;
  for (int got; (got = hnet_transport_recv(&b, r, sizeof r)) == 1 && r[0] == 'x';) x++;
  EXPECT_EQ(x, held) << "the socket's datagram went out before what was due";
  EXPECT_EQ(hnet_transport_recv(&b, r, sizeof r), 0);  // now held for its own 10 ms
  EXPECT_EQ(b.sim->queued, 1u);
  platform_clock_fake_advance_ns(10'000'000ull);
  EXPECT_EQ(hnet_transport_recv(&b, r, sizeof r), n);
  EXPECT_EQ(memcmp(r, d, (size_t)n), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(b.sim->overflow, 0u);
  EXPECT_EQ(err.find("LINK SIMULATOR OVERFLOW"), std::string::npos) << err;
  hnet_transport_shutdown(&a);
  hnet_transport_shutdown(&b);
  platform_clock_fake_end();
}

// One receive reads at most a burst from the socket into the queue (here
// made small); the rest waits there, and every datagram comes out in order.
TEST(LanSim, OneReceiveReadsAtMostABurstFromTheSocket) {
  platform_clock_fake_begin(9'000'000'000ull);
  setenv("HNET_SIM_LATENCY_MS", "10", 1);
  hnet_transport a, b;
  ASSERT_NO_FATAL_FAILURE(start_lan_pair(a, b));
  uint8_t d[64], r[HNET_MAX_DATAGRAM];
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(hnet_transport_recv(&b, r, sizeof r), 0);  // engages the simulator
  unsetenv("HNET_SIM_LATENCY_MS");
  ASSERT_NE(b.sim, nullptr);
  b.sim->read_burst = 8;
  for (uint8_t i = 0; i < 20; i++) {
    const int n = ready(d, i);
    ASSERT_EQ(hnet_transport_send(&a, d, n), n);
  }
  ASSERT_EQ(hnet_os_poll_recv(b.sock, 2000), 1);
  EXPECT_EQ(hnet_transport_recv(&b, r, sizeof r), 0);
  EXPECT_EQ(b.sim->queued, 8u);
  EXPECT_EQ(hnet_transport_recv(&b, r, sizeof r), 0);
  EXPECT_EQ(b.sim->queued, 16u);
  std::vector<int> senders;
  for (int round = 0; round < 4 && senders.size() < 20; round++) {
    platform_clock_fake_advance_ns(10'000'000ull);
    while (hnet_transport_recv(&b, r, sizeof r) > 0) senders.push_back(r[10]);
  }
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(senders.size(), 20u);
  for (int i = 0; i < 20; i++) EXPECT_EQ(senders[i], i);
  EXPECT_EQ(b.sim->overflow, 0u);
  hnet_transport_shutdown(&a);
  hnet_transport_shutdown(&b);
  platform_clock_fake_end();
}

}  // namespace
