// Test harness of the rollback driver tests: the toy host (rb_toy_host.h),
// peers made of a session, a driver and a toy host over the
// in-memory ICE fake, a frame loop stepped on one thread with bounded
// loops and the platform clock fake, and an oracle that replays the rows
// every seat's owner played for itself.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/proto.h"
#include "net/rollback/rb_driver.h"
#include "net/rollback/rb_driver_internal.h"
#include "net/session.h"
#include "net/snap_ring.h"
#include "platform/clock.h"
#include "tests/fakes/fake_ice_agent.h"
#include "tests/net/rollback/rb_toy_host.h"
#include "tests/net/session_harness.h"

namespace rb_test {

using session_test::EnvGuard;

// One peer of a rollback match.
struct RbPeer {
  session_test::Peer sp;  // the session and its local samples
  hnet_session* s = nullptr;
  hnet_rb_driver* d = nullptr;
  ToyHost host;
  uint32_t seat = 0;
  int32_t seats = 2;
  int32_t delay = 2;
  hnet_rb_driver_config cfg = {};
  hnet_rb_host table = {};
};

inline void rb_peer_sample(uint32_t tick, hnet_ring_entry* out, void* user) {
  toy_sample(((session_test::Peer*)user)->seat, tick, out);
}

inline hnet_rb_driver_config rb_config(RbPeer* p) { return toy_config(&p->s, &p->seat, &p->seats, &p->delay); }

// Fixture: the clock fake, 2-3 peers over the ICE fake, the frame loop.
class RbTest : public ::testing::Test {
 protected:
  void SetUp() override { platform_clock_fake_begin(7'000'000'000'000ull); }
  void TearDown() override {
    for (int i = 0; i < n_; i++) {
      hnet_rb_driver_destroy(peers_[i].d);
      hnet_session_destroy(peers_[i].s);
      rbe_snap_ring_destroy(peers_[i].host.ring);
    }
    for (hnet_ice_agent* a : taps_) hnet_ice_agent_destroy(a);
    hnet_sched_make_current(nullptr);
    platform_clock_fake_end();
  }
  static void advance_ms(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1'000'000ull); }

  RbPeer& peer(int i) {
    if (n_ <= i) n_ = i + 1;
    return peers_[i];
  }

  // Sessions for n seats over the fake ICE (a hub on the host for three).
  void make_sessions(int n, int delay = 2) {
    for (int i = 0; i < n; i++) {
      RbPeer& p = peer(i);
      p.seat = (uint32_t)i;
      p.seats = n;
      hnet_session_observer o = {};
      o.sample_local = rb_peer_sample;
      o.publish = session_test::peer_publish;
      o.user = &p.sp;
      p.sp.seat = i;
      hnet_session_config c = session_test::config(n, i, delay);
      p.s = hnet_session_create(&c, &o);
      ASSERT_NE(p.s, nullptr);
      p.sp.s = p.s;
      p.host.ring = rbe_snap_ring_create(kRingDepth);
    }
    if (n == 2) {
      hnet_ice_agent *a, *b;
      session_test::fake_pair(&a, &b);
      links_.push_back(fake_ice_of(a));
      links_.push_back(fake_ice_of(b));
      ASSERT_EQ(hnet_session_adopt_ice_agent(peers_[0].s, a), 0);
      ASSERT_EQ(hnet_session_adopt_ice_agent(peers_[1].s, b), 0);
      return;
    }
    hnet_seat_agent pairs[7];
    for (int i = 1; i < n; i++) {
      hnet_ice_agent *h, *g;
      session_test::fake_pair(&h, &g);
      links_.push_back(fake_ice_of(h));
      links_.push_back(fake_ice_of(g));
      pairs[i - 1] = {(uint8_t)i, h};
      ASSERT_EQ(hnet_session_adopt_ice_agent(peers_[i].s, g), 0);
    }
    ASSERT_EQ(hnet_session_start_ice_hub_adopt(peers_[0].s, pairs, n - 1), 0);
  }

  // Every link direction gets the same latency, jitter and loss.
  void set_links(uint32_t latency_ms, uint32_t jitter_ms, uint32_t loss_pct, uint32_t first_seed = 11) {
    uint32_t seed = first_seed;
    for (FakeIceAgent* a : links_) {
      fake_ice_set_link(a, loss_pct, latency_ms, 0, seed++ * 7919u);
      fake_ice_set_jitter(a, jitter_ms);
    }
  }

  bool run_until_running(int max_iters = 4000) {
    for (int i = 0; i < max_iters; i++) {
      bool all = true;
      for (int k = 0; k < n_; k++) {
        hnet_session_pump(peers_[k].s);
        all = all && hnet_session_is_running(peers_[k].s);
      }
      if (all) return true;
      advance_ms(5);
    }
    return false;
  }

  // Creates and starts every peer's driver.
  void start_drivers(int delay = 2) {
    for (int i = 0; i < n_; i++) {
      RbPeer& p = peers_[i];
      p.delay = delay;
      if (!p.d) p.d = hnet_rb_driver_create();
      p.cfg = rb_config(&p);
      p.cfg.replay_shape = replay_shape_;
      p.table = toy_host_table(&p.host);
      p.host.echo = getenv("RB_TEST_ECHO") != nullptr;  // the driver's lines on stderr, for a failing run
      p.host.own_seat = (int)p.seat;
      ASSERT_EQ(hnet_rb_driver_start(p.d, &p.cfg, &p.table), 1);
    }
  }

  // A whole match: sessions running and drivers started.
  void make_match(int n, int delay = 2) {
    make_sessions(n, delay);
    ASSERT_TRUE(run_until_running());
    start_drivers(delay);
  }

  // One frame of a peer's loop; true when a tick ran. Replayed ticks of the
  // incremental shape run back to back, as a host does that does not wait
  // for the display between them.
  static bool frame(RbPeer& p) {
    hnet_session_pump(p.s);
    int r = hnet_rb_driver_poll_admit(p.d);
    if (!r) return false;
    for (int i = 0; r && i <= (int)HNET_RB_MAX_SPAN; i++) {
      toy_step(&p.host.state, p.host.published, p.host.published_seats);
      hnet_rb_driver_finish_frame(p.d);
      if (r != 2) break;
      r = hnet_rb_driver_poll_admit(p.d);
    }
    return true;
  }

  // Runs every peer's loop until each admitted `ticks` ticks or the bound.
  // A peer already there still pumps its session: a hub that went quiet
  // would stop relaying between the others.
  bool run_ticks(uint32_t ticks, int max_iters, uint64_t step_ms = 2) {
    for (int i = 0; i < max_iters; i++) {
      bool done = true;
      for (int k = 0; k < n_; k++) {
        RbPeer& p = peers_[k];
        if (hnet_rb_driver_sim_tick(p.d) < ticks)
          frame(p);
        else
          hnet_session_pump(p.s);
        done = done && hnet_rb_driver_sim_tick(p.d) >= ticks;
      }
      if (done) return true;
      advance_ms(step_ms);
    }
    return false;
  }

  // Holds every peer at `tick` and runs until each is there with no
  // episode, no deferred follow, no predicted row and no owed correction.
  bool settle_at(uint32_t tick, int max_iters, uint64_t step_ms = 16) {
    for (int i = 0; i < n_; i++) hnet_rb_driver_set_hold(peers_[i].d, tick);
    for (int it = 0; it < max_iters; it++) {
      bool done = true;
      for (int k = 0; k < n_; k++) {
        frame(peers_[k]);
        done = done && settled(peers_[k]);
      }
      if (done) return true;
      advance_ms(step_ms);
    }
    return false;
  }
  // Why each peer is not settled, for a failing settle_at.
  std::string settle_report() const {
    std::string out;
    for (int k = 0; k < n_; k++) {
      const hnet_rb_driver* d = peers_[k].d;
      uint32_t owed = 0;
      int seat = rbd_lowest_pending_correction(d, &owed);
      out += " [seat " + std::to_string(k) + ": sim " + std::to_string(d->sim_tick) + " phase " +
             std::to_string(d->phase) + " deferred " + std::to_string(d->deferred) + " owed " +
             (seat < 0 ? std::string("none") : std::to_string(owed) + "/" + std::to_string(seat)) + " hold_settled " +
             std::to_string(hnet_rb_driver_hold_settled(d));
      for (int seat2 = 0; seat2 < n_; seat2++)
        for (uint32_t t = d->sim_tick > 128 ? d->sim_tick - 128 : 0; t < d->sim_tick; t++) {
          hnet_input_row r;
          if (seat2 != k && hnet_ih_get(&d->ih, seat2, t, &r) && r.present && r.predicted)
            out += " predicted " + std::to_string(t) + "/" + std::to_string(seat2);
        }
      out += " resolved " + std::to_string(hnet_rb_resolved_through(d->core)) + "]";
    }
    return out;
  }
  static bool settled(const RbPeer& p) {
    uint32_t owed;
    return hnet_rb_driver_hold_settled(p.d) && !p.d->deferred && rbd_lowest_pending_correction(p.d, &owed) < 0;
  }

  // Pumps and admits without limit on the tick (stalled peers stay put).
  void run_frames(int frames, uint64_t step_ms = 2) {
    for (int i = 0; i < frames; i++) {
      for (int k = 0; k < n_; k++) frame(peers_[k]);
      advance_ms(step_ms);
    }
  }

  // The oracle: the toy machine run on the rows every seat's owner played
  // for itself (the last time it ran each tick). An owner that replayed a
  // tick with other rows for its own seat than it first played live would
  // have changed what its player pressed: that fails here.
  uint32_t oracle_digest(uint32_t ticks) {
    ToyState s = {};
    for (uint32_t t = 0; t < ticks; t++) {
      hnet_input_row r[8] = {};
      for (int seat = 0; seat < n_; seat++) {
        const ToyHost& h = peers_[seat].host;
        EXPECT_LT(t, h.played.size()) << "seat " << seat << " never played tick " << t;
        if (t >= h.played.size()) return 0;
        r[seat] = h.played[t];
        const hnet_input_row& live = h.played_live[t];
        if (live.present) {
          EXPECT_TRUE(live.buttons == r[seat].buttons && live.stick_x == r[seat].stick_x &&
                      live.stick_y == r[seat].stick_y)
              << "seat " << seat << " replayed its own row of tick " << t << " differently";
        }
      }
      toy_step(&s, r, n_);
    }
    return toy_digest(s);
  }

  int32_t replay_shape_ = HNET_RB_REPLAY_INLINE;  // of the drivers start_drivers starts
  // Deeper than the 64-row span: the live tip saved before a 64-tick
  // rewind must not push the load tick's snapshot out.
  static constexpr uint32_t kRingDepth = 72;
  static constexpr int kMaxPeers = 3;
  RbPeer peers_[kMaxPeers];
  int n_ = 0;
  std::vector<FakeIceAgent*> links_;
  std::vector<hnet_ice_agent*> taps_;
};

// One driver whose session's fake agent is joined to a tap: the test speaks
// for the other seat of two and reads what the driver sent.
class RbSolo : public RbTest {
 protected:
  void TearDown() override {
    hnet_ice_agent_destroy(tap_);
    tap_ = nullptr;
    RbTest::TearDown();
  }
  // A fresh fixture for the next case of a table.
  void restart() {
    TearDown();
    n_ = 0;
    peers_[0] = RbPeer();
    links_.clear();
    feeding_ = false;
    fed_ = 0;
    played_.clear();
    SetUp();
  }

  // Our driver at `seat` of two seats, its session running.
  void make_solo(int seat) {
    RbPeer& p = peer(0);
    p.seat = (uint32_t)seat;
    p.seats = 2;
    p.delay = 3;
    hnet_session_observer o = {};
    o.sample_local = rb_peer_sample;
    o.publish = session_test::peer_publish;
    o.user = &p.sp;
    p.sp.seat = seat;
    hnet_session_config c = session_test::config(2, seat, 3);
    p.s = hnet_session_create(&c, &o);
    ASSERT_NE(p.s, nullptr);
    hnet_ice_agent* mine;
    session_test::fake_pair(&mine, &tap_);
    ASSERT_EQ(hnet_session_adopt_ice_agent(p.s, mine), 0);
    hnet_session_pump(p.s);
    uint8_t b[64];
    if (seat == 0)
      inject(b, hnet_proto_encode_ready(b, sizeof b, HNET_PROTO_MAGIC, session_test::SID, 1));
    else
      inject(b, hnet_proto_encode_start(b, sizeof b, HNET_PROTO_MAGIC, session_test::SID, 0));
    hnet_session_pump(p.s);
    ASSERT_TRUE(hnet_session_is_running(p.s));
    p.host.ring = rbe_snap_ring_create(64);
    p.d = hnet_rb_driver_create();
  }
  void start(int32_t replay_shape = HNET_RB_REPLAY_INLINE) {
    RbPeer& p = peers_[0];
    p.cfg = rb_config(&p);
    p.cfg.replay_shape = replay_shape;
    p.table = toy_host_table(&p.host);
    p.host.echo = getenv("RB_TEST_ECHO") != nullptr;
    p.host.own_seat = (int)p.seat;
    ASSERT_EQ(hnet_rb_driver_start(p.d, &p.cfg, &p.table), 1);
  }
  RbPeer& me() { return peers_[0]; }
  int other() const { return peers_[0].seat == 0 ? 1 : 0; }

  void inject(const uint8_t* d, int n) {
    ASSERT_GT(n, 0);
    fake_ice_inject(fake_ice_of(me().s->agent), d, (size_t)n);
  }
  // The other seat's inputs for ticks first..first+count-1.
  void inject_rows(uint32_t first, uint32_t count) {
    for (uint32_t t = first; t < first + count; t += 8) {
      uint8_t b[HNET_MAX_DATAGRAM];
      int n = (int)(first + count - t < 8 ? first + count - t : 8);
      inject(b, session_test::encode_rows(b, (uint8_t)other(), 0, 0, t, n, other()));
    }
  }
  void inject_sync(uint8_t sender, uint32_t a0, uint32_t a1, uint32_t a2, uint8_t small, uint8_t kind) {
    uint8_t b[HNET_MAX_DATAGRAM];
    inject(b, hnet_proto_encode_rb_sync(b, sizeof b, HNET_PROTO_MAGIC, session_test::SID, sender, 0, a0, a1, a2, small, kind, 0));
  }
  // Episode messages as the other seat (or `sender`) sends them.
  void inject_rb(uint32_t epoch, uint32_t a0, uint32_t a1, uint32_t a2, uint8_t small, uint8_t kind, uint8_t flags = 0) {
    uint8_t b[HNET_MAX_DATAGRAM];
    inject(b, hnet_proto_encode_rb_sync(b, sizeof b, HNET_PROTO_MAGIC, session_test::SID, (uint8_t)other(), epoch, a0,
                                        a1, a2, small, kind, flags));
  }
  void inject_seal(uint32_t epoch, uint32_t load, uint32_t target, uint8_t seat, uint32_t offset, int count,
                   uint16_t buttons, int sender = -1) {
    hnet_rb_packed_row rows[HNET_SEAL_MAX_ROWS] = {};
    for (int i = 0; i < count; i++) rows[i] = {buttons, 0, 0, 0, 0, 1, 0, 0};
    uint8_t b[HNET_MAX_DATAGRAM];
    inject(b, hnet_proto_encode_rb_seal_rows(b, sizeof b, HNET_PROTO_MAGIC, session_test::SID,
                                             (uint8_t)(sender < 0 ? other() : sender), epoch, load, target, seat,
                                             offset, rows, count));
  }
  void inject_baseline(uint32_t epoch, uint32_t load, const uint32_t digests[4]) {
    uint8_t b[HNET_MAX_DATAGRAM];
    inject(b, hnet_proto_encode_rb_baseline(b, sizeof b, HNET_PROTO_MAGIC, session_test::SID, (uint8_t)other(), epoch,
                                            load, digests));
  }
  void inject_post(uint32_t epoch, uint32_t target, uint32_t digest) {
    uint8_t b[HNET_MAX_DATAGRAM];
    inject(b, hnet_proto_encode_rb_post(b, sizeof b, HNET_PROTO_MAGIC, session_test::SID, (uint8_t)other(), epoch,
                                        target, digest, 0, 0));
  }
  void inject_commit(uint32_t tick, uint32_t digest) {
    uint8_t b[64];
    inject(b, hnet_proto_encode_rb_frame_commit(b, sizeof b, HNET_PROTO_MAGIC, session_test::SID, (uint8_t)other(), tick, digest));
  }
  // Everything our driver sent since the last call.
  std::vector<hnet_msg> sent() {
    std::vector<hnet_msg> out;
    uint8_t buf[HNET_MAX_DATAGRAM];
    uint64_t len = 0;
    for (int i = 0; i < FAKE_ICE_RING && hnet_ice_agent_recv(tap_, buf, sizeof buf, &len) == 0; i++) {
      out.emplace_back();
      if (hnet_proto_decode(buf, (size_t)len, HNET_PROTO_MAGIC, &out.back()) != 0) out.pop_back();
    }
    return out;
  }
  static int count_sync(const std::vector<hnet_msg>& m, uint8_t kind) {
    int n = 0;
    for (const hnet_msg& x : m) n += x.type == HNET_MSG_RB_SYNC && x.rb_kind == kind;
    return n;
  }
  // The other seat's rows: the same four bytes for every tick of the range.
  void inject_constant(uint32_t first, uint32_t count, uint8_t b0) {
    for (uint32_t t = first; t < first + count; t += 8) {
      hnet_msg_input_row rows[8];
      int n = (int)(first + count - t < 8 ? first + count - t : 8);
      for (int i = 0; i < n; i++) {
        rows[i] = {};
        rows[i].tick = t + (uint32_t)i;
        rows[i].length = 4;
        rows[i].data[0] = b0;
        if (played_.size() <= t + i) played_.resize(t + i + 1, 0);
        played_[t + i] = b0;
      }
      uint8_t b[HNET_MAX_DATAGRAM];
      inject(b, hnet_proto_encode_input(b, sizeof b, HNET_PROTO_MAGIC, session_test::SID, (uint8_t)other(), 0, 0,
                                        rows, n));
    }
  }
  // Runs our frames until the tick is reached (bounded); with feeding on,
  // the other seat's rows keep arriving a few ticks ahead.
  bool run_to(uint32_t tick, int max_frames = 5000) {
    for (int i = 0; i < max_frames && hnet_rb_driver_sim_tick(me().d) < tick; i++) {
      feed();
      frame(me());
      advance_ms(2);
    }
    return hnet_rb_driver_sim_tick(me().d) >= tick;
  }
  void feed() {
    uint32_t ahead = hnet_rb_driver_sim_tick(me().d) + 8;
    if (feeding_ && fed_ < ahead) {
      inject_constant(fed_, ahead - fed_, 5);
      fed_ = ahead;
    }
  }
  bool feeding_ = false;
  uint32_t fed_ = 0;
  std::vector<uint8_t> played_;  // the first byte the other seat sent for each tick
  // Peer agrees with our boot digest so the match goes on.
  void pass_boot() {
    ASSERT_TRUE(run_to(1));
    inject_commit(0, boot_digest());
  }

  // Frames of our driver only, step_ms apart.
  void frames(int n, uint64_t step_ms = 2) {
    for (int i = 0; i < n; i++) {
      frame(me());
      advance_ms(step_ms);
    }
  }
  // Our digest of tick 0 (the state after it ran), as noted for the peers.
  uint32_t boot_digest() {
    uint32_t digest = 0;
    EXPECT_TRUE(hnet_hc_local_digest(&me().d->hc[other()], 0, &digest));
    return digest;
  }

  hnet_ice_agent* tap_ = nullptr;
};

}  // namespace rb_test
