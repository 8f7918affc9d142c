// Rollback driver cost. Prints:
// - the size of one driver record (its one allocation);
// - the mean cost of one admitted tick's hnet_rb_driver_poll_admit plus
//   hnet_rb_driver_finish_frame for each of two peers over the in-memory
//   ICE fake, with no episode (both peers' session pumps are not counted);
// - the mean cost of one scheduler decision (a pre-admit and a missing-row
//   decision on a gap-1 miss), in nanoseconds;
// - the time of one 32-tick inline episode between the two peers without
//   loss, from its opening until both are idle again, in milliseconds.
// Usage: bench_rollback [ticks]   (default 20000, at most 1,000,000)
#include <chrono>
#include <cstdio>

#include "bench/bench_args.h"
#include "net/rollback/rb_driver_internal.h"
#include "net/rollback/rb_sched.h"
#include "net/session.h"
#include "platform/clock.h"
#include "tests/fakes/fake_ice_agent.h"
#include "tests/net/rollback/rb_toy_host.h"

using Clock = std::chrono::steady_clock;
using rb_test::ToyHost;

namespace {

struct Peer {
  hnet_session* s = nullptr;
  hnet_rb_driver* d = nullptr;
  ToyHost host;
  uint32_t seat = 0;
  int32_t seats = 2, delay = 3;
  hnet_rb_driver_config cfg = {};
  hnet_rb_host table = {};
};

void sample(uint32_t tick, hnet_ring_entry* out, void* user) { rb_test::toy_sample(*(int*)user, tick, out); }
void publish(uint32_t, const hnet_ring_entry*, uint8_t, void*) {}

bool make_peer(Peer* p, int seat, int* seat_store) {
  hnet_session_config c = {};
  c.seats = 2;
  c.local_seat = (uint8_t)seat;
  c.input_delay = 3;
  c.resend_margin = 3;
  c.session_id = 1;
  c.magic = HNET_PROTO_MAGIC;
  *seat_store = seat;
  hnet_session_observer o = {sample, publish, nullptr, nullptr, seat_store};
  p->seat = (uint32_t)seat;
  p->s = hnet_session_create(&c, &o);
  p->host.ring = rbe_snap_ring_create(64);
  p->d = hnet_rb_driver_create();
  return p->s && p->host.ring && p->d;
}

bool start(Peer* p) {
  p->cfg = {};
  p->cfg.session = &p->s;
  p->cfg.local_seat = &p->seat;
  p->cfg.seats = &p->seats;
  p->cfg.input_delay = &p->delay;
  p->cfg.snap_depth = 64;
  p->cfg.log_tag = "bench";
  p->table = rb_test::toy_host_table(&p->host);
  p->table.log = [](void*, const char*) {};
  return hnet_rb_driver_start(p->d, &p->cfg, &p->table) == 1;
}

// Two peers over the ICE fake, sessions running and drivers started.
bool make_pair(Peer peers[2], int seat_store[2]) {
  bool ok = make_peer(&peers[0], 0, &seat_store[0]) && make_peer(&peers[1], 1, &seat_store[1]);
  hnet_ice_agent *a = nullptr, *b = nullptr;
  HNetIceConfig cfg = {};
  if (ok) {
    a = fake_ice_agent_create(&cfg, nullptr, nullptr);
    b = fake_ice_agent_create(&cfg, nullptr, nullptr);
    fake_ice_connect(fake_ice_of(a), fake_ice_of(b));
    fake_ice_set_state(fake_ice_of(a), HNET_ICE_COMPLETED);
    fake_ice_set_state(fake_ice_of(b), HNET_ICE_COMPLETED);
    ok = hnet_session_adopt_ice_agent(peers[0].s, a) == 0 && hnet_session_adopt_ice_agent(peers[1].s, b) == 0;
  }
  for (int i = 0; i < 2000 && ok && !(hnet_session_is_running(peers[0].s) && hnet_session_is_running(peers[1].s));
       i++) {
    hnet_session_pump(peers[0].s);
    hnet_session_pump(peers[1].s);
    platform_clock_fake_advance_ns(5'000'000ull);
  }
  return ok && start(&peers[0]) && start(&peers[1]);
}

void free_pair(Peer peers[2]) {
  for (int i = 0; i < 2; i++) {
    hnet_rb_driver_destroy(peers[i].d);
    hnet_session_destroy(peers[i].s);
    rbe_snap_ring_destroy(peers[i].host.ring);
  }
}

// One frame of a peer: admit, simulate, finish; true when a tick ran.
bool step(Peer& p) {
  hnet_session_pump(p.s);
  if (!hnet_rb_driver_poll_admit(p.d)) return false;
  rb_test::toy_step(&p.host.state, p.host.published, p.host.published_seats);
  hnet_rb_driver_finish_frame(p.d);
  return true;
}

// Milliseconds of one 32-tick inline episode between two peers, from its
// opening until both are idle again; -1 on failure.
double episode_ms() {
  Peer peers[2];
  int seat_store[2];
  bool ok = make_pair(peers, seat_store);
  for (int i = 0; ok && i < 20000 && hnet_rb_driver_sim_tick(peers[0].d) < 120; i++) {
    step(peers[0]);
    step(peers[1]);
    platform_clock_fake_advance_ns(16'000'000ull);
  }
  uint32_t m = hnet_rb_driver_sim_tick(peers[0].d) - 32;
  auto t0 = Clock::now();
  ok = ok && rbd_begin_initiator(peers[0].d, m, 1) == 1;
  bool idle = false;
  for (int i = 0; ok && i < 20000 && !idle; i++) {
    step(peers[0]);
    step(peers[1]);
    platform_clock_fake_advance_ns(1'000'000ull);
    idle = peers[0].d->phase == RBD_IDLE && peers[1].d->phase == RBD_IDLE;
  }
  double ms = std::chrono::duration<double>(Clock::now() - t0).count() * 1e3;
  ok = ok && idle && hnet_rb_driver_resim_ticks(peers[1].d) >= 32;
  free_pair(peers);
  return ok ? ms : -1;
}

// Mean microseconds of admission plus finish per admitted tick; -1 on failure.
double admit_us(uint32_t ticks) {
  Peer peers[2];
  int seat_store[2];
  bool ok = make_pair(peers, seat_store);
  double spent = 0;
  uint64_t admitted = 0;
  bool done = false;
  for (uint64_t frame = 0; ok && frame < (uint64_t)ticks * 20 + 10000 && !done; frame++) {
    done = true;
    for (Peer& p : peers) {
      hnet_session_pump(p.s);
      if (hnet_rb_driver_sim_tick(p.d) < ticks) {
        auto t0 = Clock::now();
        int r = hnet_rb_driver_poll_admit(p.d);
        double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        if (r) {
          rb_test::toy_step(&p.host.state, p.host.published, p.host.published_seats);
          auto t1 = Clock::now();
          hnet_rb_driver_finish_frame(p.d);
          dt += std::chrono::duration<double>(Clock::now() - t1).count();
          admitted++;
        }
        spent += dt;
      }
      done = done && hnet_rb_driver_sim_tick(p.d) >= ticks;
    }
    platform_clock_fake_advance_ns(8'000'000ull);
  }
  free_pair(peers);
  return done && admitted ? spent * 1e6 / (double)admitted : -1;
}

uint32_t g_now = 100000;

// Mean nanoseconds of one pre-admit and one gap-1 miss decision.
double sched_decide_ns() {
  hnet_sched_ctx ctx = {};
  hnet_sched_ctx* prev = hnet_sched_make_current(&ctx);
  int32_t delay = 3, pred = 7, rollback = 1;
  uint32_t seat = 0;
  hnet_sched_binding b = {};
  b.delay = &delay;
  b.prediction = &pred;
  b.seat = &seat;
  b.rollback_flag = &rollback;
  b.now_ms = [](void*) { return g_now; };
  b.rtt_ms = [](void*) { return 20u; };
  hnet_sched_bind(&b);
  const int reps = 200000;
  hnet_session_stats st = {};
  auto t0 = Clock::now();
  for (int i = 0; i < reps; i++) {
    uint32_t wire = 100 + (uint32_t)i;
    st.remote_tip = wire - 1;
    st.remote_lead = 1;
    const char* why = nullptr;
    hnet_sched_pre_admit(wire, wire, &st);
    hnet_sched_on_remote_miss(1, wire, wire, &st, pred, &why);
    g_now += 1;
  }
  double ns = std::chrono::duration<double>(Clock::now() - t0).count() * 1e9 / reps;
  hnet_sched_bind(nullptr);
  hnet_sched_make_current(prev);
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t ticks = (uint32_t)bench_arg_count(argc, argv, "bench_rollback [ticks]   (1 to 1000000, default 20000)",
                                              20000, 1000000);
  platform_clock_fake_begin(1'000'000'000'000ull);
  // The scheduler's diagnostic lines go to stderr; keep them out of the figures.
  if (!freopen("/dev/null", "w", stderr)) return 1;
  printf("rb_driver_record: %zu bytes\n", sizeof(hnet_rb_driver));
  double us = admit_us(ticks);
  if (us < 0) {
    printf("bench_rollback: the two drivers did not run\n");
    return 1;
  }
  printf("rb_admit_us: %.2f us\n", us);
  printf("rb_sched_decide_ns: %.0f ns\n", sched_decide_ns());
  double ep = episode_ms();
  if (ep < 0) {
    printf("bench_rollback: the episode did not commit\n");
    return 1;
  }
  printf("rb_episode_ms: %.2f ms\n", ep);
  platform_clock_fake_end();
  return 0;
}
