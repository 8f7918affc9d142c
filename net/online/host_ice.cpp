// Host ICE hub: slots per peer, signal routing by generation, pings,
// path reports and the guest's retry cycle. The early-signal hold is in
// host_ice_hold.cpp.
#include "net/online/host_ice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/online/ice_ping.h"
#include "net/os.h"
#include "net/online/stun.h"

namespace {

// Keeps one ICE agent per lobby player in a fixed slot and drives it from hnet_host_ice_update,
// which first drops slots whose player left, then fills slots for new players, then polls the
// agents. Outgoing signals leave through slot_emit; incoming ones enter through
// hnet_host_ice_push_signal, which applies them to a matching slot or puts them in the hold. The
// generation number ties both directions to one attempt: the guest counts it up, the host adopts
// it from the guest's description. Agents keep a pointer to their slot, so a slot may not be
// reused while its agent can still emit.
constexpr uint64_t kAttemptMs = 25000;   // a guest's attempt before it counts as failed
constexpr uint64_t kPauseMs = 20000;     // pause after a failure before the rebuild
constexpr uint64_t kReportMs = 45000;    // "direct" reports repeat this often
constexpr uint64_t kPingMs = 1000;
const char kPingMagic[] = "HNETHP1";

// Cuts to size - 1 bytes and terminates, so size must be at least 1; null gives an empty string.
// An eight-byte path field holds at most seven characters.
void copy_text(char* dst, size_t size, const char* src) {
  size_t n = src ? strnlen(src, size - 1) : 0;
  memcpy(dst, src ? src : "", n);
  dst[n] = 0;
}

// Environment switches, read once per process.
struct HubEnv {
  char bind[64];
  int no_stun;
};
const HubEnv& hub_env() {
  static const HubEnv env = [] {
    HubEnv e = {};
    const char* b = getenv("HNET_HOST_ICE_BIND");
    copy_text(e.bind, sizeof e.bind, b);
    const char* n = getenv("HNET_HOST_ICE_NO_STUN");
    // Looks at the first character alone, so "1" and "10" both switch STUN off, while unset or "0"
    // leaves it on.
    e.no_stun = n && n[0] == '1';
    return e;
  }();
  return env;
}

void slot_emit(void* user, const HNetIceSignal* s);

void slot_destroy_agent(HNetHostIcePeer* p) {
  hnet_ice_agent_destroy(p->agent);
  p->agent = nullptr;
}

void slot_empty(HNetHostIcePeer* p) {
  slot_destroy_agent(p);
  memset(p, 0, sizeof *p);
}

// Builds (or rebuilds) the slot's agent; 0 or -1 (no agent left).
int slot_build(HNetHostIce* hub, HNetHostIcePeer* p, int gather_now) {
  slot_destroy_agent(p);
  HNetIceConfig c = {};
  // Three cases: without a custom setting the default server is used, a custom name gets port 3478
  // if none was given, and a custom empty name leaves stun_host null.
  if (!hub->custom_stun) {
    c.stun_host = hnet_stun_default_host();
    c.stun_port = HNET_STUN_DEFAULT_PORT;
  } else if (hub->stun_host[0]) {
    c.stun_host = hub->stun_host;
    c.stun_port = hub->stun_port ? hub->stun_port : 3478;
  }
  c.bind_address = hub->bind_address[0] ? hub->bind_address : nullptr;
  c.gather_now = (uint8_t)(gather_now != 0);
  // Set before the agent exists, because slot_emit reads the hub from the slot as soon as the
  // agent emits.
  p->hub = hub;
  p->agent = hnet_ice_agent_create(&c, slot_emit, p);
  if (!p->agent) return -1;
  p->built_ms = hnet_os_monotonic_ms();
  p->path[0] = 0;
  p->next_report_ms = p->next_rebuild_ms = 0;
  p->rtt_ms = -1;
  p->next_ping_ms = 0;
  if (hnet_ice_agent_start_gathering(p->agent) != 0) {
    slot_destroy_agent(p);
    return -1;
  }
  return 0;
}

void slot_emit(void* user, const HNetIceSignal* s) {
  HNetHostIcePeer* p = (HNetHostIcePeer*)user;
  HNetHostIce* hub = p->hub;
  if (s->type != HNET_ICE_SIGNAL_LOCAL_DESCRIPTION && s->type != HNET_ICE_SIGNAL_LOCAL_CANDIDATE &&
      s->type != HNET_ICE_SIGNAL_GATHERING_DONE)
    return;
  // A host slot still at generation 0 sends nothing, as the guest would drop a signal flagged 0 as
  // stale.
  if (p->generation <= 0 || !hub || !hub->send_signal) return;
  hub->send_signal(p->player_id, s->type + 130, p->generation, s->text, hub->user);
}

// Applies a live or held signal to a slot.
void slot_apply(HNetHostIce* hub, HNetHostIcePeer* p, const HNetIceSignal* s) {
  if (!p->agent) return;
  if (hub->mode == HNET_HOST_ICE_HOST && s->type == HNET_ICE_SIGNAL_REMOTE_DESCRIPTION) {
    if (s->flag == 0 || s->flag == p->generation) return;
    // At generation 0 the slot's first agent is still unused and takes the description as it is;
    // otherwise the agent is replaced. With generation 2, a description flagged 3 rebuilds the
    // agent, and late candidates flagged 2 are then dropped as stale.
    if (p->generation != 0 && slot_build(hub, p, 0) != 0) return;  // the guest started a new attempt
    p->generation = s->flag;
  } else if (s->flag != p->generation) {
    return;  // stale
  }
  if (p->agent && !hnet_ice_agent_is_frozen(p->agent)) hnet_ice_agent_push_signal(p->agent, s);
}

// Replays in arrival order, which matters on the host: candidates pass the generation check only
// after the description has set the generation. Signals sent from another seat are skipped, and
// the drop at the end discards them too.
void slot_apply_held(HNetHostIce* hub, HNetHostIcePeer* p) {
  int n = hnet_sig_hold_count(&hub->hold, p->player_id);
  for (int i = 0; i < n; i++) {
    const HNetSigHeld* h = hnet_sig_hold_get(&hub->hold, p->player_id, i);
    if (h && h->seat == p->seat) slot_apply(hub, p, &h->signal);
  }
  hnet_sig_hold_drop(&hub->hold, p->player_id);
}

void hub_reset(HNetHostIce* hub) {
  for (HNetHostIcePeer& p : hub->peers)
    if (p.in_use || p.agent) slot_empty(&p);
  hnet_sig_hold_clear(&hub->hold);
}

HNetHostIcePeer* hub_find(HNetHostIce* hub, const char* player_id) {
  for (HNetHostIcePeer& p : hub->peers)
    if (p.in_use && strcmp(p.player_id, player_id) == 0) return &p;
  return nullptr;
}

const HNetHostIceSeat* seat_find(const HNetHostIceUpdate* r, const char* player_id) {
  int n = r->seat_count < HNET_HOST_ICE_PEERS ? r->seat_count : HNET_HOST_ICE_PEERS;
  for (int i = 0; i < n; i++)
    if (r->seats[i].player_id && r->seats[i].seat >= 0 && strcmp(r->seats[i].player_id, player_id) == 0)
      return &r->seats[i];
  return nullptr;
}

void slot_sample(void* user, uint64_t sample) {
  HNetHostIcePeer* p = (HNetHostIcePeer*)user;
  // The first sample counts in full; later ones weigh a quarter, with 2 added to round to nearest.
  // From 40 ms a sample of 80 gives (120 + 80 + 2) / 4 = 50.
  p->rtt_ms = p->rtt_ms < 0 ? (int)sample : (int)((3 * (uint64_t)p->rtt_ms + sample + 2) / 4);
}

// Answers pings and takes reply samples on a completed agent, then pings.
void slot_ping(HNetHostIcePeer* p, uint64_t now) {
  hnet_ice_ping_drain(p->agent, kPingMagic, now, slot_sample, p);
  if (now >= p->next_ping_ms) {
    char ping[64];
    int n = hnet_ice_ping_format(ping, sizeof ping, kPingMagic, 'P', now, 0);
    hnet_ice_agent_send(p->agent, ping, (size_t)n);
    p->next_ping_ms = now + kPingMs;
  }
}

int send_report(HNetHostIce* hub, const char* path, const char* ice) {
  if (!hub->send_lobby_text) return -1;
  char json[128];
  if (ice)
    snprintf(json, sizeof json, "{\"op\":\"path_report\",\"path\":\"%s\",\"ice\":\"%s\"}", path, ice);
  else
    snprintf(json, sizeof json, "{\"op\":\"path_report\",\"path\":\"%s\"}", path);
  return hub->send_lobby_text(json, hub->user);
}

void guest_serve(HNetHostIce* hub, HNetHostIcePeer* p, int state, uint64_t now) {
  if (state == HNET_ICE_COMPLETED) {
    // The first completed update reports at once; the time moves on only after a successful send,
    // so a refused report is tried again on the next update.
    if (strcmp(p->path, "direct") == 0 && now < p->next_report_ms) return;
    if (!hub->send_lobby_text) return;
    char kind[16];
    hnet_ice_agent_selected_info(p->agent, kind, sizeof kind, nullptr, 0, nullptr, 0);
    int direct_kind = !strcmp(kind, "host") || !strcmp(kind, "srflx") || !strcmp(kind, "prflx");
    if (send_report(hub, "direct", direct_kind ? kind : nullptr) == 0) {
      hub->reports++;
      copy_text(hub->last_path, sizeof hub->last_path, "direct");
      copy_text(p->path, sizeof p->path, "direct");
      p->next_report_ms = now + kReportMs;
    }
    return;
  }
  if (state != HNET_ICE_FAILED && now - p->built_ms < kAttemptMs) return;
  // Set once the failure has been handled. An attempt built at 0 that never completes fails at
  // 25,000, sets the rebuild for 45,000 and is rebuilt on the first update from then on.
  if (p->next_rebuild_ms) {
    if (now < p->next_rebuild_ms) return;
    // Wraps from 255 to 1, because 0 means no generation and the flag has to fit 0-255.
    if (slot_build(hub, p, 1) == 0) p->generation = p->generation >= 255 ? 1 : p->generation + 1;
    return;
  }
  // The pause below starts even if the send fails, so a refused failure report is not repeated for
  // this attempt.
  if (strcmp(p->path, "fail") != 0 && send_report(hub, "fail", nullptr) == 0) {
    hub->reports++;
    copy_text(hub->last_path, sizeof hub->last_path, "fail");
    copy_text(p->path, sizeof p->path, "fail");
  }
  p->next_rebuild_ms = now + kPauseMs;
}

void hub_take_settings(HNetHostIce* hub, const HNetHostIceUpdate* r) {
  hub->send_signal = r->send_signal;
  hub->send_lobby_text = r->send_lobby_text;
  hub->user = r->user;
  // Null asks for the default server, while an empty string counts as custom and turns STUN off.
  hub->custom_stun = r->stun_host != nullptr;
  copy_text(hub->stun_host, sizeof hub->stun_host, r->stun_host);
  hub->stun_port = r->stun_port;
  const HubEnv& env = hub_env();
  const char* bind = r->bind_address && r->bind_address[0] ? r->bind_address : env.bind;
  copy_text(hub->bind_address, sizeof hub->bind_address, bind);
  // The switch wins over the request: custom with an empty name makes slot_build leave out the
  // server.
  if (env.no_stun) {
    hub->custom_stun = 1;
    hub->stun_host[0] = 0;
  }
  if (hub->mode == HNET_HOST_ICE_GUEST)
    copy_text(hub->host_player_id, sizeof hub->host_player_id, r->seat_count > 0 ? r->seats[0].player_id : "");
}

}  // namespace

int hnet_host_ice_available() { return 1; }

// Zeroed memory is a valid start: mode off, every slot free, hold empty. Null if the allocation
// fails.
HNetHostIce* hnet_host_ice_create() { return (HNetHostIce*)calloc(1, sizeof(HNetHostIce)); }

void hnet_host_ice_destroy(HNetHostIce** hub) {
  if (!hub || !*hub) return;
  hub_reset(*hub);
  free(*hub);
  *hub = nullptr;
}

int hnet_host_ice_sig_is_ours(int type) { return type >= 131 && type <= 136; }

void hnet_host_ice_update(HNetHostIce* hub, const HNetHostIceUpdate* r) {
  if (!hub) return;
  if (!r || !r->active || !r->seats) {
    hub_reset(hub);
    hub->mode = HNET_HOST_ICE_OFF;
    return;
  }
  int mode = r->is_host ? HNET_HOST_ICE_HOST : HNET_HOST_ICE_GUEST;
  if (mode != hub->mode) {
    hub_reset(hub);
    hub->mode = mode;
    hub->last_path[0] = 0;
  }
  hub_take_settings(hub, r);
  uint64_t now = hnet_os_monotonic_ms();

  // Departed players go first, so their slots are free for newcomers in the same call.
  for (HNetHostIcePeer& p : hub->peers) {
    if (!p.in_use) continue;
    const HNetHostIceSeat* e = seat_find(r, p.player_id);
    if (!e) {
      slot_empty(&p);
      continue;
    }
    if (e->seat != p.seat || r->local_seat != p.local_seat) {
      p.seat = e->seat;
      p.local_seat = r->local_seat;
      // push_signal holds signals whose seat differs from the slot's, so some for the new seat may
      // be waiting; the seat must be stored first for them to match.
      slot_apply_held(hub, &p);
      p.next_report_ms = 0;
    }
  }

  int n = r->seat_count < HNET_HOST_ICE_PEERS ? r->seat_count : HNET_HOST_ICE_PEERS;
  for (int i = 0; i < n; i++) {
    const HNetHostIceSeat& e = r->seats[i];
    if (!e.player_id || !e.player_id[0] || e.seat < 0 || hub_find(hub, e.player_id)) continue;
    HNetHostIcePeer* p = nullptr;
    for (HNetHostIcePeer& q : hub->peers)
      if (!q.in_use) {
        p = &q;
        break;
      }
    if (!p) break;
    memset(p, 0, sizeof *p);
    p->in_use = 1;
    copy_text(p->player_id, sizeof p->player_id, e.player_id);
    p->seat = e.seat;
    p->local_seat = r->local_seat;
    // The guest numbers its attempts from 1 and gathers at once; the host waits at 0 for the
    // number in the guest's first description.
    p->generation = mode == HNET_HOST_ICE_GUEST ? 1 : 0;
    if (slot_build(hub, p, mode == HNET_HOST_ICE_GUEST) != 0) {
      // A slot without an agent is given back, so the next update tries again; the held signals
      // stay for it.
      slot_empty(p);
      continue;
    }
    slot_apply_held(hub, p);
  }

  for (HNetHostIcePeer& p : hub->peers) {
    if (!p.in_use || !p.agent) continue;
    hnet_ice_agent_poll(p.agent);
    int state = hnet_ice_agent_state(p.agent);
    if (state == HNET_ICE_COMPLETED) {
      hnet_ice_agent_freeze(p.agent);
      slot_ping(&p, now);
    }
    if (mode == HNET_HOST_ICE_GUEST) guest_serve(hub, &p, state, now);
  }
  hnet_sig_hold_expire(&hub->hold, now, HNET_SIG_HOLD_AGE_MS);
}

int hnet_host_ice_push_signal(HNetHostIce* hub, const char* sender_id, int32_t sender_seat, int type, int flag,
                              const char* text) {
  if (!hub) return -1;
  // Only 131, 133 and 135 come in, and a guest takes them from its host alone. The flag range
  // keeps the cast to eight bits below exact.
  if (hub->mode == HNET_HOST_ICE_OFF || !sender_id || !sender_id[0] || sender_seat < 0 || type < 131 || type > 136 ||
      type == 132 || type == 134 || type == 136 || flag < 0 || flag > 255 ||
      (hub->mode == HNET_HOST_ICE_GUEST && strcmp(sender_id, hub->host_player_id) != 0)) {
    hub->refused++;
    return -1;
  }
  HNetIceSignal s;
  memset(&s, 0, sizeof s);
  s.type = type == 131 ? HNET_ICE_SIGNAL_REMOTE_DESCRIPTION
           : type == 133 ? HNET_ICE_SIGNAL_REMOTE_CANDIDATE
                         : HNET_ICE_SIGNAL_GATHERING_DONE;
  s.flag = (uint8_t)flag;
  s.peer_index = 255;
  copy_text(s.text, sizeof s.text, text);
  HNetHostIcePeer* p = hub_find(hub, sender_id);
  // Without an agent, or when the sender's seat differs from the slot's, the signal waits until an
  // update brings the two together.
  if (!p || !p->agent || p->seat != sender_seat)
    return hnet_sig_hold_push(&hub->hold, sender_id, sender_seat, &s, hnet_os_monotonic_ms());
  // The result is 0 even if slot_apply drops the signal as stale.
  slot_apply(hub, p, &s);
  return 0;
}

// -1 stands alike for no hub, no agent at that seat and no ping answered yet.
int hnet_host_ice_peer_rtt_ms(const HNetHostIce* hub, int32_t seat) {
  if (!hub) return -1;
  for (const HNetHostIcePeer& p : hub->peers)
    if (p.in_use && p.agent && p.seat == seat) return p.rtt_ms;
  return -1;
}

void hnet_host_ice_status(HNetHostIce* hub, HNetHostIceStatus* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  if (!hub) return;
  out->mode = hub->mode;
  for (HNetHostIcePeer& p : hub->peers) {
    if (!p.in_use) continue;
    HNetHostIceStatusPeer& e = out->peer[out->peers++];
    copy_text(e.player_id, sizeof e.player_id, p.player_id);
    e.seat = p.seat;
    e.state = p.agent ? hnet_ice_agent_state(p.agent) : 0;
    e.generation = p.generation;
    if (e.state == HNET_ICE_COMPLETED) {
      out->completed++;
      hnet_ice_agent_selected_info(p.agent, e.path, sizeof e.path, nullptr, 0, nullptr, 0);
    }
  }
  out->hold_dropped = hub->hold.dropped;
  out->refused = hub->refused;
  out->reports = hub->reports;
  copy_text(out->last_path, sizeof out->last_path, hub->last_path);
}

int hnet_host_ice_held_count(const HNetHostIce* hub, const char* player_id) {
  return hub ? hnet_sig_hold_count(&hub->hold, player_id) : 0;
}

int hnet_host_ice_peer_completed(HNetHostIce* hub, const char* player_id) {
  HNetHostIcePeer* p = hub && player_id ? hub_find(hub, player_id) : nullptr;
  return p && p->agent && hnet_ice_agent_state(p->agent) == HNET_ICE_COMPLETED;
}

hnet_ice_agent* hnet_host_ice_take_completed(HNetHostIce* hub, const char* player_id) {
  if (!hnet_host_ice_peer_completed(hub, player_id)) return nullptr;
  HNetHostIcePeer* p = hub_find(hub, player_id);
  hnet_ice_agent* a = p->agent;
  // The slot is about to be cleared, so the agent must lose its callback pointer to it. Ownership
  // passes to the caller, who releases the agent with hnet_host_ice_destroy_agent.
  hnet_ice_agent_set_emit(a, nullptr, nullptr);
  hnet_ice_agent_freeze(a);
  p->agent = nullptr;
  // Frees the slot without destroying the agent; a later update that still lists the player builds
  // a new one.
  memset(p, 0, sizeof *p);
  return a;
}

void hnet_host_ice_destroy_agent(hnet_ice_agent* agent) { hnet_ice_agent_destroy(agent); }
