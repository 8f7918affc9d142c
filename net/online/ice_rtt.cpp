// Round-trip probe over one ICE agent: "HNETIR2" pings every 250 ms from
// the prober, replies at once from the other side, the smallest sample
// kept; one restart in force-relay mode when a TURN-equipped agent is
// still not connected after 3.5 s.
#include <cstdlib>
#include <cstring>

#include "net/online/ice_probe.h"
#include "net/online/ice_ping.h"
#include "net/os.h"

namespace {

// Runs a probe that its owner pumps repeatedly. Each pump polls the agent for signals, may restart
// it through TURN, and, once connected, drains pings and replies and sends the next ping when due.
// Samples reach the probe through a callback during the drain. Nothing happens between pumps, so
// their spacing limits how promptly pings are sent and answered.
constexpr uint64_t kFallbackMs = 3500;
constexpr uint64_t kPingMs = 250;
const char kMagic[] = "HNETIR2";

void set_path(HNetIceRtt* p, const char* text) {
  size_t n = strnlen(text, sizeof p->path - 1);
  memcpy(p->path, text, n);
  p->path[n] = 0;
}

void rtt_emit(void* user, const HNetIceSignal* s) {
  // The agent was created with the probe as its user pointer; the caller's own pointer is put back
  // here.
  HNetIceRtt* p = (HNetIceRtt*)user;
  if (p->fn) p->fn(p->user, s);
}

bool usable(int state) { return state == HNET_ICE_CONNECTED || state == HNET_ICE_COMPLETED; }

void rtt_sample(void* user, uint64_t sample) {
  HNetIceRtt* p = (HNetIceRtt*)user;
  // The cast to int cannot overflow, as samples are at most 59,999. A best_ms of -1 means that the
  // first sample is taken whatever its size.
  if (p->best_ms < 0 || (int)sample < p->best_ms) p->best_ms = (int)sample;
  p->replies++;
}

void rtt_measure(HNetIceRtt* p, uint64_t now) {
  char kind[16];
  hnet_ice_agent_selected_info(p->agent, kind, sizeof kind, nullptr, 0, nullptr, 0);
  set_path(p, kind[0] ? kind : "unknown");
  hnet_ice_ping_drain(p->agent, kMagic, now, rtt_sample, p);
  // next_ping_ms starts at 0, so the first usable pump pings at once; a ping at 1000 makes the
  // next one due at 1250.
  if (p->prober && now >= p->next_ping_ms) {
    char ping[48];
    int n = hnet_ice_ping_format(ping, sizeof ping, kMagic, 'P', now, 0);
    hnet_ice_agent_send(p->agent, ping, (size_t)n);
    p->next_ping_ms = now + kPingMs;
  }
}

}  // namespace

int hnet_ice_rtt_open(HNetIceRtt** out, const HNetIceConfig* config, HNetIceSignalFn fn, void* user) {
  if (!out || !config) return -1;
  *out = nullptr;
  HNetIceRtt* p = (HNetIceRtt*)calloc(1, sizeof(HNetIceRtt));
  if (!p) return -1;
  p->fn = fn;
  p->user = user;
  p->prober = config->gather_now != 0;
  p->best_ms = -1;
  set_path(p, "pending");
  p->agent = hnet_ice_agent_create(config, rtt_emit, p);
  if (!p->agent || hnet_ice_agent_start_gathering(p->agent) != 0) {
    hnet_ice_agent_destroy(p->agent);
    free(p);
    return -1;
  }
  p->start_ms = hnet_os_monotonic_ms();
  *out = p;
  return 0;
}

void hnet_ice_rtt_push_signal(HNetIceRtt* p, const HNetIceSignal* s) {
  if (p) hnet_ice_agent_push_signal(p->agent, s);
}

void hnet_ice_rtt_pump(HNetIceRtt* p) {
  if (!p || !p->agent) return;
  hnet_ice_agent_poll(p->agent);
  int state = hnet_ice_agent_state(p->agent);
  uint64_t now = hnet_os_monotonic_ms();
  if (!p->fallback_used && hnet_ice_agent_has_turn(p->agent) && !hnet_ice_agent_is_force_relay(p->agent) &&
      !usable(state)) {
    if (state == HNET_ICE_FAILED) {
      set_path(p, "failed");
      return;
    }
    if (now - p->start_ms < kFallbackMs) return;
    // Marked before the attempt, so a restart that fails is not repeated on the next pump.
    p->fallback_used = 1;
    if (hnet_ice_agent_restart_force_relay(p->agent) == 0) {
      p->start_ms = now;
      // Times measured before the restart belong to another path and would hide the relay's slower
      // ones, since the smallest is kept.
      p->best_ms = -1;
      p->replies = 0;
      set_path(p, "pending");
    }
    // Polled again so that signals queued by the restart go out in this pump, and the state is
    // read anew for the test below.
    hnet_ice_agent_poll(p->agent);
    state = hnet_ice_agent_state(p->agent);
  }
  if (usable(state))
    rtt_measure(p, now);
  else if (state == HNET_ICE_FAILED)
    set_path(p, "failed");
}

int hnet_ice_rtt_state(const HNetIceRtt* p) { return p ? hnet_ice_agent_state(p->agent) : 0; }
int hnet_ice_rtt_ms(const HNetIceRtt* p) { return p ? p->best_ms : -1; }
int hnet_ice_rtt_samples(const HNetIceRtt* p) { return p ? p->replies : 0; }

void hnet_ice_rtt_selected_path(const HNetIceRtt* p, char* out, size_t size) {
  if (!out || !size) return;
  // A null probe reads "none", which a live probe does not set itself.
  const char* text = !p ? "none" : p->path[0] ? p->path : "pending";
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = 0;
}

void hnet_ice_rtt_close(HNetIceRtt** p) {
  // The caller's pointer is cleared below, so closing twice through it does nothing the second
  // time.
  if (!p || !*p) return;
  hnet_ice_agent_destroy((*p)->agent);
  free(*p);
  *p = nullptr;
}
