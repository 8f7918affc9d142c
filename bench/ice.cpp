// ICE paths over libnice on 127.0.0.1. Prints:
// - ice_loopback_rtt_ms: the best "HNETIR2" round trip of a probe pair
//   after 20 replies (the probe keeps the smallest sample);
// - ice_blob_mib_s: a 4 MiB blob through the blob transfer, from queueing
//   to the receiver taking it, both sides pumped as fast as they go.
// Signals are carried between the two sides in-process, as the lobby would.
// Usage: bench_ice (no arguments)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

#include "bench/bench_args.h"
#include "net/online/ice_nice.h"
#include "net/online/ice_probe.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Queue {
  std::deque<HNetIceSignal> q;
  static void emit(void* user, const HNetIceSignal* s) { ((Queue*)user)->q.push_back(*s); }
};

// Hands every queued signal to the peer, as its remote counterpart.
template <typename T, typename Push>
void carry(Queue* from, T* to, Push push) {
  while (!from->q.empty()) {
    HNetIceSignal s = from->q.front();
    from->q.pop_front();
    s.type = s.type == 1 ? 2 : s.type == 3 ? 4 : s.type;
    push(to, &s);
  }
}

HNetIceConfig loopback(int gather_now) {
  HNetIceConfig c = {};
  c.bind_address = "127.0.0.1";
  c.gather_now = (uint8_t)gather_now;
  return c;
}

int bench_rtt() {
  Queue qa, qb;
  HNetIceConfig ca = loopback(1), cb = loopback(0);
  HNetIceRtt *a = nullptr, *b = nullptr;
  if (hnet_ice_rtt_open(&a, &ca, Queue::emit, &qa) != 0 || hnet_ice_rtt_open(&b, &cb, Queue::emit, &qb) != 0) return -1;
  auto end = Clock::now() + std::chrono::seconds(20);
  while (hnet_ice_rtt_samples(a) < 20 && Clock::now() < end) {
    hnet_ice_rtt_pump(a);
    hnet_ice_rtt_pump(b);
    carry(&qa, b, hnet_ice_rtt_push_signal);
    carry(&qb, a, hnet_ice_rtt_push_signal);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  int best = hnet_ice_rtt_samples(a) >= 20 ? hnet_ice_rtt_ms(a) : -1;
  hnet_ice_rtt_close(&a);
  hnet_ice_rtt_close(&b);
  return best;
}

double bench_blob() {
  Queue qa, qb;
  HNetIceConfig ca = loopback(1), cb = loopback(0);
  HNetIceXfer *a = nullptr, *b = nullptr;
  if (hnet_ice_xfer_open(&a, &ca, Queue::emit, &qa) != 0 || hnet_ice_xfer_open(&b, &cb, Queue::emit, &qb) != 0)
    return -1;
  // Connect first, so the figure is the transfer's own.
  auto end = Clock::now() + std::chrono::seconds(20);
  auto up = [&] {
    int sa = hnet_ice_xfer_state(a), sb = hnet_ice_xfer_state(b);
    return (sa == 3 || sa == 4) && (sb == 3 || sb == 4);
  };
  while (!up() && Clock::now() < end) {
    hnet_ice_xfer_pump(a);
    hnet_ice_xfer_pump(b);
    carry(&qa, b, hnet_ice_xfer_push_signal);
    carry(&qb, a, hnet_ice_xfer_push_signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const uint64_t size = 4u << 20;
  uint8_t* blob = (uint8_t*)malloc(size);
  for (uint64_t i = 0; i < size; i++) blob[i] = (uint8_t)(i * 131);
  auto start = Clock::now();
  double mib_s = -1;
  if (up() && hnet_ice_xfer_queue_blob(a, blob, size) == 0) {
    uint8_t* got = nullptr;
    uint64_t len = 0;
    while (!got && Clock::now() < end + std::chrono::seconds(40)) {
      hnet_ice_xfer_pump(a);
      hnet_ice_xfer_pump(b);
      if (!hnet_ice_xfer_take_blob(b, &got, &len)) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (got && len == size) mib_s = (double)size / (1 << 20) / secs;
    free(got);
  }
  hnet_ice_xfer_close(&a);
  hnet_ice_xfer_close(&b);
  return mib_s;
}

}  // namespace

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_ice");
  hnet_ice_set_agent_factory(hnet_ice_nice_create);
  int rtt = bench_rtt();
  double mib_s = bench_blob();
  if (rtt < 0 || mib_s < 0) {
    fprintf(stderr, "bench_ice: the loopback agents did not connect\n");
    return 1;
  }
  printf("ice_loopback_rtt_ms: %d ms\n", rtt);
  printf("ice_blob_mib_s: %.1f MiB/s\n", mib_s);
  return 0;
}
