// Netplay session cost. Prints:
// - the size of one session record (its one allocation);
// - delay-mode ticks admitted per second by a two-seat pair over loopback
//   UDP in one process (both peers' pump, admission and advance, with the
//   clock driven so timers fire as in a 500 Hz frame loop);
// - the same for a four-seat LAN hub, whose host relays every guest;
// - one admission attempt that stalls (the confirmation pass over its whole
//   window), in nanoseconds.
// Usage: bench_session [ticks]   (default 20000, at most 10,000,000)
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_args.h"
#include "net/session.h"
#include "platform/clock.h"

using Clock = std::chrono::steady_clock;

static void sample(uint32_t tick, hnet_ring_entry* out, void*) {
  out->length = 2;
  out->data[0] = (uint8_t)tick;
  out->data[1] = (uint8_t)(tick >> 8);
}
static void publish(uint32_t, const hnet_ring_entry*, uint8_t, void* user) { ++*(uint64_t*)user; }

static hnet_session* make(int seats, int seat, uint64_t* published) {
  hnet_session_config c = {};
  c.seats = (uint8_t)seats;
  c.local_seat = (uint8_t)seat;
  c.input_delay = 2;
  c.resend_margin = 3;
  c.session_id = 1;
  c.magic = HNET_PROTO_MAGIC;
  hnet_session_observer o = {sample, publish, nullptr, nullptr, published};
  return hnet_session_create(&c, &o);
}

static std::string endpoint(const hnet_session* s) {
  hnet_sockaddr_in a;
  if (platform_socket_local_addr(s->transport.sock, &a) != 0) return "";
  return "127.0.0.1:" + std::to_string(hnet_sockaddr_port(&a));
}

// Ticks admitted per second by every peer of an n-seat LAN match; -1 on failure.
static double lan_ticks_per_s(int n, uint32_t ticks) {
  hnet_session* s[8] = {};
  uint64_t published[8] = {};
  for (int i = 0; i < n; i++) s[i] = make(n, i, &published[i]);
  bool ok = n == 2 ? hnet_session_start_lan(s[0], "127.0.0.1:0", nullptr) == 0
                   : hnet_session_start_lan_hub(s[0], "127.0.0.1:0") == 0;
  std::string host = endpoint(s[0]);
  for (int i = 1; i < n && ok; i++) ok = hnet_session_start_lan(s[i], "127.0.0.1:0", host.c_str()) == 0;
  double rate = -1;
  if (ok) {
    auto t0 = Clock::now();
    uint64_t limit = (uint64_t)ticks * 50 + 10000;
    bool done = false;
    for (uint64_t frame = 0; frame < limit && !done; frame++) {
      done = true;
      for (int i = 0; i < n; i++) {
        hnet_session_pump(s[i]);
        uint32_t t = hnet_session_sim_tick(s[i]);
        if (t < ticks && hnet_session_try_admit(s[i], t)) hnet_session_advance(s[i]);
        done = done && hnet_session_sim_tick(s[i]) >= ticks;
      }
      platform_clock_fake_advance_ns(2'000'000ull);
    }
    double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    if (done) rate = ticks / sec;
  }
  for (int i = 0; i < n; i++) hnet_session_destroy(s[i]);
  return rate;
}

// One stalled admission: every input of the window present, no peer confirm.
static double stalled_admit_ns() {
  uint64_t published = 0;
  hnet_session* s = make(2, 0, &published);
  s->state = HNET_SESSION_RUNNING;  // no transport: sends go nowhere
  for (uint32_t t = 0; t <= 102; t++) {
    hnet_ring_entry e = {};
    e.tick = t;
    e.length = 2;
    e.valid = 1;
    hnet_ring_store(&s->local_ring, &e);
    hnet_ring_store(&s->remote[1], &e);
  }
  hnet_session_set_sim_tick(s, 100);
  const int reps = 20000;
  auto t0 = Clock::now();
  for (int i = 0; i < reps; i++) {
    hnet_session_try_admit(s, 100);
    platform_clock_fake_advance_ns(5'000'000ull);  // every confirmation due again
  }
  double ns = std::chrono::duration<double>(Clock::now() - t0).count() * 1e9 / reps;
  hnet_session_destroy(s);
  return ns;
}

int main(int argc, char** argv) {
  uint32_t ticks = (uint32_t)bench_arg_count(argc, argv, "bench_session [ticks]   (1 to 10000000, default 20000)",
                                              20000, 10000000);
  platform_clock_fake_begin(1'000'000'000'000ull);
  printf("session_record: %zu bytes\n", sizeof(hnet_session));
  double pair = lan_ticks_per_s(2, ticks);
  double hub = lan_ticks_per_s(4, ticks);
  if (pair < 0 || hub < 0) {
    fprintf(stderr, "bench_session: the loopback match did not run\n");
    return 1;
  }
  printf("lan_pair_admitted: %.0f ticks/s\n", pair);
  printf("lan_hub4_admitted: %.0f ticks/s\n", hub);
  printf("stalled_admit: %.0f ns\n", stalled_admit_ns());
  platform_clock_fake_end();
  return 0;
}
