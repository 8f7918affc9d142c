// State transfer throughput: one 8 MiB blob from the host to its guest over
// the in-memory ICE fake without loss, both peers pumped in one process
// with the clock driven 1 ms per frame. Prints the wall-clock rate of the
// best of the runs; fails when the received blob differs from the sent one.
// Usage: bench_state_transfer [runs]   (default 3, at most 100)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_args.h"
#include "net/session.h"
#include "platform/clock.h"
#include "tests/fakes/fake_ice_agent.h"

using Clock = std::chrono::steady_clock;

static void sample(uint32_t, hnet_ring_entry* out, void*) { out->length = 1; }
static void publish(uint32_t, const hnet_ring_entry*, uint8_t, void*) {}

static hnet_session* make(int seat) {
  hnet_session_config c = {};
  c.seats = 2;
  c.local_seat = (uint8_t)seat;
  c.input_delay = 2;
  c.resend_margin = 3;
  c.session_id = 1;
  c.magic = HNET_PROTO_MAGIC;
  hnet_session_observer o = {sample, publish, nullptr, nullptr, nullptr};
  return hnet_session_create(&c, &o);
}

static bool ready(const hnet_session* s) {
  for (const hnet_xfer_in& in : s->xin)
    if (in.active && in.complete) return true;
  return false;
}

// Seconds for one transfer of the blob; -1 when it did not complete, -2 when
// what arrived differs from what was sent.
static double one_run(const std::vector<uint8_t>& blob) {
  hnet_session* s[2] = {make(0), make(1)};
  HNetIceConfig cfg = {};
  hnet_ice_agent* a = fake_ice_agent_create(&cfg, nullptr, nullptr);
  hnet_ice_agent* b = fake_ice_agent_create(&cfg, nullptr, nullptr);
  fake_ice_connect(fake_ice_of(a), fake_ice_of(b));
  fake_ice_set_state(fake_ice_of(a), HNET_ICE_COMPLETED);
  fake_ice_set_state(fake_ice_of(b), HNET_ICE_COMPLETED);
  double sec = -1;
  if (s[0] && s[1] && hnet_session_adopt_ice_agent(s[0], a) == 0 && hnet_session_adopt_ice_agent(s[1], b) == 0) {
    for (int i = 0; i < 10000 && !(hnet_session_is_running(s[0]) && hnet_session_is_running(s[1])); i++) {
      hnet_session_pump(s[0]);
      hnet_session_pump(s[1]);
      platform_clock_fake_advance_ns(5'000'000ull);
    }
    auto t0 = Clock::now();
    bool done = hnet_session_state_begin(s[0], 0, 0, blob.data(), (uint32_t)blob.size()) == 0;
    for (int i = 0; done && i < 1000000 && !ready(s[1]); i++) {
      hnet_session_pump(s[0]);
      hnet_session_pump(s[1]);
      platform_clock_fake_advance_ns(1'000'000ull);
    }
    if (done && ready(s[1])) sec = std::chrono::duration<double>(Clock::now() - t0).count();
    const uint8_t* got = nullptr;
    uint32_t size = 0;
    if (sec >= 0 && (hnet_session_state_take_ready(s[1], nullptr, nullptr, &got, &size) != 1 ||
                     size != blob.size() || memcmp(got, blob.data(), size) != 0)) {
      fprintf(stderr, "bench_state_transfer: the received blob differs from the one sent\n");
      sec = -2;
    }
  }
  hnet_session_destroy(s[0]);
  hnet_session_destroy(s[1]);
  return sec;
}

int main(int argc, char** argv) {
  int runs = (int)bench_arg_count(argc, argv, "bench_state_transfer [runs]   (1 to 100, default 3)", 3, 100);
  std::vector<uint8_t> blob(HNET_XFER_MAX_SIZE);
  for (size_t i = 0; i < blob.size(); i++) blob[i] = (uint8_t)(i * 2654435761u >> 13);
  platform_clock_fake_begin(1'000'000'000'000ull);
  double best = -1;
  for (int r = 0; r < runs; r++) {
    double sec = one_run(blob);
    if (sec < 0) {
      if (sec > -2) fprintf(stderr, "bench_state_transfer: the transfer did not complete\n");
      platform_clock_fake_end();
      return 1;
    }
    if (best < 0 || sec < best) best = sec;
  }
  platform_clock_fake_end();
  printf("state_transfer_mib_s: %.1f MiB/s\n", (double)blob.size() / (1024.0 * 1024.0) / best);
  return 0;
}
