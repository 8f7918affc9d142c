// Test harness of the session tests: peers with deterministic local input,
// a record of every published tick, matches over the in-memory ICE fake or
// loopback UDP, and a driven clock (the platform clock fake, which the
// session, the link simulator and the fake agents all read).
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/proto.h"
#include "net/session.h"
#include "platform/clock.h"
#include "tests/env_guard.h"
#include "tests/fakes/fake_ice_agent.h"

namespace session_test {

constexpr uint32_t SID = 7;

// The sample a seat plays at a tick: 1-3 bytes that differ by seat and tick.
inline void make_sample(int seat, uint32_t tick, hnet_ring_entry* e) {
  uint32_t h = (tick + 1) * 2654435761u ^ (uint32_t)(seat + 1) * 40503u;
  e->length = (uint16_t)(1 + (h >> 7) % 3);
  for (int i = 0; i < e->length; i++) e->data[i] = (uint8_t)(h >> (8 * i));
}

struct Peer {
  hnet_session* s = nullptr;
  int seat = 0;
  std::vector<uint32_t> digests;  // one per published tick, in order
  uint32_t published = 0;
  bool bad_rows = false;
  int pad = -1;  // >= 0: a fixed sample byte instead of make_sample
};

inline void peer_sample(uint32_t tick, hnet_ring_entry* out, void* user) {
  Peer* p = (Peer*)user;
  if (p->pad >= 0) {
    out->length = 1;
    out->data[0] = (uint8_t)p->pad;
    return;
  }
  make_sample(p->seat, tick, out);
}

inline void peer_publish(uint32_t tick, const hnet_ring_entry* rows, uint8_t seats, void* user) {
  Peer* p = (Peer*)user;
  for (int i = 0; i < seats; i++)
    if (rows[i].tick != tick) p->bad_rows = true;
  p->digests.push_back(hnet_session_input_set_checksum(tick, rows, seats));
  if (tick != p->published) p->bad_rows = true;
  p->published++;
}

inline hnet_session_config config(int seats, int seat, int delay = 2, int margin = 3) {
  hnet_session_config c = {};
  c.seats = (uint8_t)seats;
  c.local_seat = (uint8_t)seat;
  c.input_delay = (uint8_t)delay;
  c.resend_margin = (uint8_t)margin;
  c.session_id = SID;
  c.magic = HNET_PROTO_MAGIC;
  return c;
}

inline hnet_session* make_session(Peer* p, const hnet_session_config& c) {
  hnet_session_observer o = {};
  o.sample_local = peer_sample;
  o.publish = peer_publish;
  o.user = p;
  p->seat = c.local_seat;
  p->s = hnet_session_create(&c, &o);
  return p->s;
}

inline std::string endpoint_of(const hnet_session* s) {
  hnet_sockaddr_in a;
  if (platform_socket_local_addr(s->transport.sock, &a) != 0) return "";
  return "127.0.0.1:" + std::to_string(hnet_sockaddr_port(&a));
}

// Recomputes the trailer of a datagram the test edited.
inline void reseal(uint8_t* d, int n) {
  uint32_t h = hnet_proto_checksum(d, (size_t)n - 4);
  for (int i = 0; i < 4; i++) d[n - 4 + i] = (uint8_t)(h >> (8 * i));
}

inline int encode_rows(uint8_t* b, uint8_t sender, uint16_t epoch, uint32_t ack, uint32_t first, int count,
                       int seat_of_rows) {
  hnet_msg_input_row rows[HNET_INPUT_MAX_ROWS];
  for (int i = 0; i < count; i++) {
    hnet_ring_entry e = {};
    make_sample(seat_of_rows, first + (uint32_t)i, &e);
    rows[i].tick = first + (uint32_t)i;
    rows[i].length = e.length;
    memcpy(rows[i].data, e.data, sizeof e.data);
  }
  return hnet_proto_encode_input(b, HNET_MAX_DATAGRAM, HNET_PROTO_MAGIC, SID, sender, epoch, ack, rows, count);
}

using ::EnvGuard;

// Forks the other peer: the child closes the pipe's read end and the host's
// socket (it stays the parent's) and runs guest(endpoint, write end), which
// does not return. The parent gets the pid (-1 on failure) and the read end.
inline pid_t fork_peer(hnet_session* host, const std::string& endpoint, int* read_fd,
                       void (*guest)(const std::string& endpoint, int out_fd)) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    hnet_os_socket_destroy(&host->transport.sock);
    guest(endpoint, fds[1]);
    _exit(4);
  }
  close(fds[1]);
  *read_fd = fds[0];
  return child;
}

// What a forked peer left: its result from the pipe (-1 when none came by
// the deadline) and how it ended. It is killed when it is still running at
// the deadline (wall clock): a peer that hangs before it writes fails the
// test then, as one that hangs after.
struct ChildOutcome {
  ssize_t got = -1;
  bool exited = false;
  int status = 0;
};
inline ChildOutcome collect_child(pid_t child, int fd, void* result, size_t size, int64_t deadline_ms) {
  ChildOutcome o;
  for (;;) {
    const int64_t left = deadline_ms - platform_wall_clock_ms();
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, left > 0 ? (int)left : 0);
    if (ready > 0) o.got = read(fd, result, size);  // the child writes once, then exits
    if (ready >= 0 || errno != EINTR) break;
  }
  close(fd);
  while (platform_wall_clock_ms() < deadline_ms) {
    if (waitpid(child, &o.status, WNOHANG) == child) {
      o.exited = true;
      return o;
    }
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, &o.status, 0);
  return o;
}

// A fake agent in state completed, joined to its partner.
inline void fake_pair(hnet_ice_agent** a, hnet_ice_agent** b) {
  HNetIceConfig cfg = {};
  *a = fake_ice_agent_create(&cfg, nullptr, nullptr);
  *b = fake_ice_agent_create(&cfg, nullptr, nullptr);
  fake_ice_connect(fake_ice_of(*a), fake_ice_of(*b));
  fake_ice_set_state(fake_ice_of(*a), HNET_ICE_COMPLETED);
  fake_ice_set_state(fake_ice_of(*b), HNET_ICE_COMPLETED);
}

// Fixture: a fake clock for every test, put back afterwards; peers destroyed.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { platform_clock_fake_begin(5'000'000'000'000ull); }
  void TearDown() override {
    for (int i = 0; i < n_; i++) hnet_session_destroy(peers_[i].s);
    for (hnet_ice_agent* a : taps_) hnet_ice_agent_destroy(a);
    platform_clock_fake_end();
  }

  // One session over a fake agent whose partner is a tap the test reads
  // and through which it speaks for the other seats. Pumped once: state 1.
  hnet_session* make_solo(int seats, int seat, int delay = 2, int margin = 3) {
    Peer& p = peer(n_);
    if (!make_session(&p, config(seats, seat, delay, margin))) return nullptr;
    hnet_ice_agent *mine, *tap;
    fake_pair(&mine, &tap);
    taps_.push_back(tap);
    if (hnet_session_adopt_ice_agent(p.s, mine) != 0) return nullptr;
    hnet_session_pump(p.s);
    return p.s;
  }
  static FakeIceAgent* tap_of(hnet_session* s) { return fake_ice_of(s->agent)->peer; }
  // Delivers a datagram to the session as if its peer had sent it.
  static void inject(hnet_session* s, const uint8_t* d, int n) { fake_ice_inject(fake_ice_of(s->agent), d, (size_t)n); }
  // Everything the session sent since the last call, decoded.
  static std::vector<hnet_msg> sent(hnet_session* s) {
    std::vector<hnet_msg> out;
    FakeIceAgent* tap = tap_of(s);
    uint8_t buf[HNET_MAX_DATAGRAM];
    uint64_t len = 0;
    for (int i = 0; i < FAKE_ICE_RING && hnet_ice_agent_recv(&tap->base, buf, sizeof buf, &len) == 0; i++) {
      out.emplace_back();
      if (hnet_proto_decode(buf, (size_t)len, HNET_PROTO_MAGIC, &out.back()) != 0) out.pop_back();
    }
    return out;
  }
  static int count_type(const std::vector<hnet_msg>& msgs, int type) {
    int n = 0;
    for (const hnet_msg& m : msgs) n += m.type == type;
    return n;
  }
  // Nothing of the type goes out before gap_ms, one datagram at it.
  static void expect_repeat_after(hnet_session* s, uint64_t gap_ms, int type) {
    advance_ms(gap_ms - 1);
    hnet_session_pump(s);
    EXPECT_EQ(count_type(sent(s), type), 0) << "type " << type << " before " << gap_ms << " ms";
    advance_ms(1);
    hnet_session_pump(s);
    EXPECT_EQ(count_type(sent(s), type), 1) << "type " << type << " at " << gap_ms << " ms";
  }
  // Guest solo brought to running by the host's START.
  hnet_session* running_guest(int seats = 2, int delay = 2) {
    hnet_session* s = make_solo(seats, 1, delay);
    uint8_t b[64];
    inject(s, b, hnet_proto_encode_start(b, sizeof b, HNET_PROTO_MAGIC, SID, 0));
    hnet_session_pump(s);
    return s;
  }
  // Host solo brought to running by a READY of seat 1 (START goes out).
  hnet_session* running_host(int delay = 2, int margin = 3) {
    hnet_session* s = make_solo(2, 0, delay, margin);
    uint8_t b[64];
    inject(s, b, hnet_proto_encode_ready(b, sizeof b, HNET_PROTO_MAGIC, SID, 1));
    hnet_session_pump(s);
    return s;
  }
  // Host solo of `seats` seats brought to running by every guest's READY;
  // the tap speaks for all of them.
  hnet_session* running_host_of(int seats) {
    hnet_session* s = make_solo(seats, 0);
    uint8_t b[64];
    for (int seat = 1; seat < seats; seat++)
      inject(s, b, hnet_proto_encode_ready(b, sizeof b, HNET_PROTO_MAGIC, SID, (uint8_t)seat));
    hnet_session_pump(s);
    return s;
  }
  static void advance_ms(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1'000'000ull); }
  static uint64_t now_ms() { return hnet_os_monotonic_ms(); }

  static constexpr int kMaxPeers = 16;
  Peer& peer(int i) {
    if (i >= kMaxPeers) {
      ADD_FAILURE() << "more peers than the fixture holds";
      i = kMaxPeers - 1;
    }
    if (n_ <= i) n_ = i + 1;
    return peers_[i];
  }

  // n peers over the fake ICE: two seats as one link, more as the host's
  // hub of agents with one link per guest.
  void make_ice_match(int n, int delay = 2, int margin = 3) {
    for (int i = 0; i < n; i++) ASSERT_NE(make_session(&peer(i), config(n, i, delay, margin)), nullptr);
    if (n == 2) {
      hnet_ice_agent *a, *b;
      fake_pair(&a, &b);
      ASSERT_EQ(hnet_session_adopt_ice_agent(peer(0).s, a), 0);
      ASSERT_EQ(hnet_session_adopt_ice_agent(peer(1).s, b), 0);
      return;
    }
    hnet_seat_agent pairs[7];
    for (int i = 1; i < n; i++) {
      hnet_ice_agent *h, *g;
      fake_pair(&h, &g);
      pairs[i - 1] = {(uint8_t)i, h};
      ASSERT_EQ(hnet_session_adopt_ice_agent(peer(i).s, g), 0);
    }
    ASSERT_EQ(hnet_session_start_ice_hub_adopt(peer(0).s, pairs, n - 1), 0);
  }

  // n peers over loopback UDP: two seats as a pair, more as a LAN hub.
  void make_lan_match(int n, int delay = 2, int margin = 3) {
    for (int i = 0; i < n; i++) ASSERT_NE(make_session(&peer(i), config(n, i, delay, margin)), nullptr);
    if (n == 2)
      ASSERT_EQ(hnet_session_start_lan(peer(0).s, "127.0.0.1:0", nullptr), 0);
    else
      ASSERT_EQ(hnet_session_start_lan_hub(peer(0).s, "127.0.0.1:0"), 0);
    std::string host = endpoint_of(peer(0).s);
    for (int i = 1; i < n; i++) ASSERT_EQ(hnet_session_start_lan(peer(i).s, "127.0.0.1:0", host.c_str()), 0);
  }

  void pump_all() {
    for (int i = 0; i < n_; i++) hnet_session_pump(peers_[i].s);
  }

  // Loopback delivery is kernel work a loaded machine can put off, while the
  // fake clock would run on without it: before the clock moves, every
  // datagram the LAN peers sent is waited for and read. The wait ends only
  // when nothing lands for kLandQuietMs, which the round bounds then judge.
  static constexpr int kLandQuietMs = 5000;
  static constexpr int kLandRounds = 64;  // replies to replies, at one instant
  void settle_lan() {
    for (int quiet_ms = 0, rounds = 0; quiet_ms < kLandQuietMs && rounds < kLandRounds;) {
      uint64_t sent = 0, taken = 0;
      pollfd fds[kMaxPeers];
      nfds_t nf = 0;
      for (int k = 0; k < n_; k++) {
        if (!peers_[k].s) continue;
        const hnet_transport& t = peers_[k].s->transport;
        if (t.mode != HNET_TRANSPORT_LAN || !hnet_os_socket_valid(t.sock)) continue;
        sent += t.sent;
        taken += t.taken;
        fds[nf++] = {(int)t.sock, POLLIN, 0};
      }
      if (taken >= sent) return;
      const int ready = poll(fds, nf, 10);
      if (ready > 0) {
        pump_all();
        quiet_ms = 0;
        rounds++;
      } else if (ready == 0) {
        quiet_ms += 10;
      }
    }
  }

  // Pumps every peer until all run; false after the bound.
  bool run_until_running(int max_iters = 2000, uint64_t step_ms = 5) {
    for (int i = 0; i < max_iters; i++) {
      pump_all();
      bool all = true;
      for (int k = 0; k < n_; k++) all = all && hnet_session_is_running(peers_[k].s);
      if (all) return true;
      settle_lan();
      advance_ms(step_ms);
    }
    return false;
  }

  // The owner's frame loop: pump, admit at most one tick, advance it.
  // Ends when every peer admitted `ticks` ticks or after max_iters frames.
  bool run_ticks(uint32_t ticks, int max_iters, uint64_t step_ms = 2) {
    for (int i = 0; i < max_iters; i++) {
      bool done = true;
      for (int k = 0; k < n_; k++) {
        Peer& p = peers_[k];
        hnet_session_pump(p.s);
        uint32_t t = hnet_session_sim_tick(p.s);
        if (t < ticks && hnet_session_try_admit(p.s, t)) hnet_session_advance(p.s);
        done = done && hnet_session_sim_tick(p.s) >= ticks;
      }
      if (done) return true;
      settle_lan();
      advance_ms(step_ms);
    }
    return false;
  }

  // Every peer published the same rows for the first `ticks` ticks.
  void expect_identical_rows(uint32_t ticks) {
    for (int k = 0; k < n_; k++) {
      Peer& p = peers_[k];
      ASSERT_GE(p.digests.size(), ticks) << "seat " << p.seat;
      EXPECT_FALSE(p.bad_rows) << "seat " << p.seat;
    }
    for (int i = 1; i < n_; i++)
      for (uint32_t t = 0; t < ticks; t++)
        ASSERT_EQ(peers_[i].digests[t], peers_[0].digests[t]) << "seat " << i << " tick " << t;
  }

  Peer peers_[kMaxPeers];
  int n_ = 0;
  std::vector<hnet_ice_agent*> taps_;
};

}  // namespace session_test
