// Session set-up, handshake and liveness: creation and the transports, the
// ICE agents and their relay fallback, the pump, receive and dispatch, the
// HELLO/READY/START/BYE handshake and the liveness questions. The input
// exchange lives in session_input.cpp, the profile exchange in
// session_profile.cpp.
#include "net/session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/session_internal.h"

// ---- Shared helpers ------------------------------------------------------

uint64_t session_now(const hnet_session* s) {
  // The observer's clock is optional. Stamps made from this clock must be aged by it too;
  // created_ms is the exception and uses the operating system clock on both sides.
  return s->obs.now_ms ? s->obs.now_ms(s->obs.user) : hnet_os_monotonic_ms();
}

// A seat mask of 0 means that every configured seat takes part: 4 seats give binary 1111. A mask
// of 5 leaves only seats 0 and 2. The range test comes first, so the shift stays within the mask.
bool session_participates(const hnet_session* s, int seat) {
  if (seat < 0 || seat >= s->cfg.seats || seat > 7) return false;
  uint32_t mask = s->cfg.seat_mask ? s->cfg.seat_mask : (1u << s->cfg.seats) - 1u;
  return (mask >> seat) & 1u;
}

bool session_two_seats(const hnet_session* s) { return s->cfg.seats == 2; }

bool session_xfer_busy(const hnet_session* s) { return s->xfer_active || s->probe_active; }

// A last stamp of 0 means never sent, and a clock that stepped back also counts as due, so a
// resend cannot get stuck. The comparison is strict: a gap of 99 allows the next send after 100
// ms.
bool session_due(uint64_t now, uint64_t last, uint64_t gap_ms) { return last == 0 || now < last || now - last > gap_ms; }

// Finishes an encoded message in place and returns its final length, or -1. An encoder's failure
// arrives as a length of 0 or less and is passed on, which is why callers can hand over the
// encoder's result unchecked.
int session_frame(hnet_session* s, uint8_t* buf, int length, size_t capacity) {
  if (length <= 0) return -1;
  // The type is stored low byte first at offsets 4 and 5: bytes 0x12 and 0x01 read as 0x0112.
  // Tagging returns a new length, so it has to come before the size check.
  uint16_t type = (uint16_t)(buf[4] | buf[5] << 8);
  if (hnet_proto_is_rb_control(type)) {
    length = hnet_proto_tag_rb_epoch(buf, length, capacity, s->resync_epoch);
    if (length < 0) return -1;
  }
  if ((size_t)length > HNET_MAX_DATAGRAM) {
    // No peer could receive it: refuse it here rather than lose it quietly.
    fprintf(stderr, "halcyn_net: message type %u of %d bytes not sent -- longer than %zu bytes\n", (unsigned)type,
            length, HNET_MAX_DATAGRAM);
    return -1;
  }
  return length;
}

// Here length is what the encoder wrote and capacity the whole buffer, which tagging may need. The
// buffer can be changed by the call.
int session_send(hnet_session* s, uint8_t* buf, int length, size_t capacity) {
  length = session_frame(s, buf, length, capacity);
  if (length < 0) return -1;
  return hnet_transport_send(&s->transport, buf, (size_t)length);
}

// START and DELAY_SYNC name no sender, so only the one link a guest or an
// observer holds to the host vouches for them: the hubs relay none that a
// guest sent (transport.cpp), and the host itself takes none.
bool session_from_host_link(const hnet_session* s) {
  if (s->is_host) return false;
  const hnet_transport& t = s->transport;
  if (t.mode == HNET_TRANSPORT_ICE) return true;
  // A LAN socket qualifies only as a plain link whose peer is already set; a hub hears several
  // seats on one socket, so its link does not identify the host.
  return t.mode == HNET_TRANSPORT_LAN && !t.hub && t.peer_set;
}

// ---- Creation ------------------------------------------------------------

hnet_session* hnet_session_create(const hnet_session_config* config, const hnet_session_observer* observer) {
  // Sampling and publishing are required; the clock and signal callbacks may be null and are
  // tested where they are used.
  if (!config || !observer || !observer->sample_local || !observer->publish) return nullptr;
  // A local seat equal to the seat count marks an observer: with 4 seats, 0 to 3 play and 4
  // watches. The next test keeps an observer from sending under a player's seat.
  if (config->seats < 2 || config->seats > HNET_SESSION_SEATS || config->local_seat > config->seats) return nullptr;
  if (config->local_seat == config->seats && config->relay_seat >= 1 && config->relay_seat < config->seats)
    return nullptr;
  // Zeroed memory matters: a zero stamp means never, a null agent means none and an empty mask
  // means no seat. Only fields that need another start are set below.
  hnet_session* s = (hnet_session*)calloc(1, sizeof(hnet_session));
  if (!s) return nullptr;
  s->cfg = *config;
  s->obs = *observer;
  s->observer = config->local_seat == config->seats;
  s->is_host = config->local_seat == 0 && !s->observer;
  // This is the seat number put into outgoing messages. A relay seat of 0 means none is set, so
  // the local seat is used.
  s->wire_slot = config->relay_seat ? config->relay_seat : config->local_seat;
  s->committed_delay = config->input_delay;
  hnet_transport_init(&s->transport);
  hnet_transport_set_session(&s->transport, config->magic, config->session_id);
  // Each hub agent's signal callback gets a pointer to its entry here, so the session must stay at
  // the same address while agents exist.
  for (int i = 0; i < HNET_SESSION_SEATS; i++) s->hub_ctx[i] = {s, i};
  s->state = HNET_SESSION_CONNECTING;
  s->rb_peer_slot = -1;
  s->rb_last_sender = -1;
  s->xfer_taken = -1;
  session_input_reset(s);
  // Taken from the operating system clock, because session_first_datagram_overdue compares it with
  // that same clock.
  s->created_ms = hnet_os_monotonic_ms();
  return s;
}

// Drops every agent pointer and destroys all but keep. A kept agent is forgotten as well, so the
// caller must store it again or nobody will free it. Clearing the hub mask stops the pump from
// driving hub agents.
static void session_destroy_agents(hnet_session* s, const hnet_ice_agent* keep) {
  if (s->agent && s->agent != keep) hnet_ice_agent_destroy(s->agent);
  s->agent = nullptr;
  for (hnet_ice_agent*& a : s->hub_agents) {
    if (a && a != keep) hnet_ice_agent_destroy(a);
    a = nullptr;
  }
  s->hub_mask = 0;
}

void hnet_session_destroy(hnet_session* s) {
  if (!s) return;
  session_xfer_free_all(s);
  // The transport goes first because its ICE send and receive work through the agents destroyed
  // next.
  hnet_transport_shutdown(&s->transport);
  session_destroy_agents(s, nullptr);
  free(s);
}

// A two-seat link carries only the peer's seat, so anything else on it is
// refused. A star guest's link carries the hub's relay of every seat; there
// the hub's own checks bind the seats.
static void session_bind_link(hnet_session* s) {
  // With two seats the other one is 1 minus the local seat: 0 gives 1 and 1 gives 0. An observer
  // there has local seat 2, which would give -1, hence the exclusion.
  if (session_two_seats(s) && !s->observer) hnet_transport_bind_link_seat(&s->transport, 1 - s->cfg.local_seat);
}

int hnet_session_start_lan(hnet_session* s, const char* bind_endpoint, const char* peer_endpoint) {
  if (!s || hnet_transport_start_lan(&s->transport, bind_endpoint, peer_endpoint) != 0) return -1;
  session_bind_link(s);
  // LAN needs no negotiation, so the transport counts as up at once. The zero stamp makes the next
  // pump send a HELLO without waiting.
  s->state = HNET_SESSION_TRANSPORT_UP;
  s->last_hello_ms = 0;
  return 0;
}

int hnet_session_start_lan_hub(hnet_session* s, const char* bind_endpoint) {
  // No seat is bound here, since several guests arrive over the one socket.
  if (!s || hnet_transport_start_lan_hub(&s->transport, bind_endpoint) != 0) return -1;
  s->state = HNET_SESSION_TRANSPORT_UP;
  return 0;
}

static void emit_bridge(void* user, const HNetIceSignal* signal) {
  hnet_session* s = (hnet_session*)user;
  if (s && signal && s->obs.on_signal) s->obs.on_signal(signal, s->obs.user);
}

static void hub_emit_bridge(void* user, const HNetIceSignal* signal) {
  hnet_hub_emit_ctx* ctx = (hnet_hub_emit_ctx*)user;
  if (!ctx || !signal || !ctx->session->obs.on_signal) return;
  // The agent does not tell the receiver which guest a signal belongs to, so the seat is written
  // into a copy; the signal passed in is const and stays untouched.
  HNetIceSignal copy = *signal;
  copy.peer_index = (uint8_t)ctx->seat;
  ctx->session->obs.on_signal(&copy, ctx->session->obs.user);
}

// Makes the agent the session's own and the transport's only path. Whatever s->agent held before
// is overwritten, so callers must have destroyed or released it first.
static void session_use_single_agent(hnet_session* s, hnet_ice_agent* agent) {
  hnet_transport_shutdown(&s->transport);
  s->agent = agent;
  s->transport.mode = HNET_TRANSPORT_ICE;
  s->transport.agent = agent;
  s->transport.send = hnet_ice_agent_send;
  s->transport.recv = hnet_ice_agent_recv;
  session_bind_link(s);
}

int hnet_session_start_ice(hnet_session* s, const HNetIceConfig* config) {
  if (!s || !config) return -1;
  if (s->agent) {
    // The transport must not keep reading an agent that is gone.
    if (s->transport.mode == HNET_TRANSPORT_ICE) hnet_transport_shutdown(&s->transport);
    hnet_ice_agent_destroy(s->agent);
    s->agent = nullptr;
  }
  hnet_ice_agent* agent = hnet_ice_agent_create(config, emit_bridge, s);
  if (!agent) return -1;
  session_use_single_agent(s, agent);
  s->ice_start_ms = session_stamp(session_now(s));
  s->up_ms = 0;
  // The agent is installed before gathering begins, so a failure has to undo both: the transport
  // lets go first, then the agent is destroyed and the pointer cleared.
  if (hnet_ice_agent_start_gathering(agent) != 0) {
    hnet_transport_shutdown(&s->transport);
    hnet_ice_agent_destroy(agent);
    s->agent = nullptr;
    return -1;
  }
  s->state = HNET_SESSION_CONNECTING;
  return 0;
}

// Takes over an agent that has already completed. After success the session destroys it; after -1
// it still belongs to the caller.
int hnet_session_adopt_ice_agent(hnet_session* s, hnet_ice_agent* agent) {
  if (!s || !agent || hnet_ice_agent_state(agent) != HNET_ICE_COMPLETED) return -1;
  // Passing the agent as keep covers the case where this session already holds it; otherwise it
  // would be destroyed just before being used.
  session_destroy_agents(s, agent);
  hnet_ice_agent_set_emit(agent, emit_bridge, s);
  hnet_ice_agent_freeze(agent);
  session_use_single_agent(s, agent);
  s->up_ms = 0;
  s->last_rx_ms = 0;
  // Although the agent has completed, the state starts at CONNECTING: the next pump sees the
  // completed agent, stamps up_ms and moves on to TRANSPORT_UP by the usual path.
  s->state = HNET_SESSION_CONNECTING;
  s->ice_start_ms = session_stamp(session_now(s));
  return 0;
}

int hnet_session_start_ice_hub_adopt(hnet_session* s, const hnet_seat_agent* pairs, int count) {
  if (!s || !pairs || count < 1 || count > 7) return -1;
  uint32_t mask = 0;
  // All pairs are checked before anything is changed, so a bad seat, a duplicate or an unfinished
  // agent leaves the session as it was. Seats 1 and 3 build the mask 0x0A.
  for (int i = 0; i < count; i++) {
    int seat = pairs[i].seat;
    if (seat < 1 || seat > 7 || (mask >> seat & 1u) || !pairs[i].agent ||
        hnet_ice_agent_state(pairs[i].agent) != HNET_ICE_COMPLETED)
      return -1;
    mask |= 1u << seat;
  }
  // Keep adopted agents alive while the previous ones go.
  if (s->agent) {
    bool adopted = false;
    for (int i = 0; i < count; i++) adopted |= pairs[i].agent == s->agent;
    if (!adopted) hnet_ice_agent_destroy(s->agent);
    s->agent = nullptr;
  }
  for (hnet_ice_agent*& a : s->hub_agents) {
    bool adopted = false;
    for (int i = 0; i < count; i++) adopted |= pairs[i].agent == a;
    if (a && !adopted) hnet_ice_agent_destroy(a);
    a = nullptr;
  }
  // The mask stays empty until the transport has started, so a failure below leaves the pump's hub
  // step switched off.
  s->hub_mask = 0;
  for (int i = 0; i < count; i++) {
    int seat = pairs[i].seat;
    s->hub_agents[seat] = pairs[i].agent;
    hnet_ice_agent_set_emit(pairs[i].agent, hub_emit_bridge, &s->hub_ctx[seat]);
    hnet_ice_agent_freeze(pairs[i].agent);
  }
  if (hnet_transport_start_ice_hub(&s->transport, hnet_ice_agent_send, hnet_ice_agent_recv, s->hub_agents) != 0) {
    for (hnet_ice_agent*& a : s->hub_agents) a = nullptr;  // still the caller's
    return -1;
  }
  s->hub_mask = mask;
  s->ice_start_ms = session_stamp(session_now(s));
  s->up_ms = 0;
  s->last_rx_ms = 0;
  s->state = HNET_SESSION_CONNECTING;
  return 0;
}

int hnet_session_start_ice_hub(hnet_session* s, const HNetIceConfig* config, uint32_t seat_mask) {
  // Only bits 1 to 7 are accepted, because seat 0 is the host itself. A mask of 0x0E asks for
  // agents for seats 1, 2 and 3.
  if (!s || !config || !seat_mask || (seat_mask & ~0xFEu)) return -1;
  session_destroy_agents(s, nullptr);
  bool ok = true;
  for (int seat = 1; seat < HNET_SESSION_SEATS && ok; seat++) {
    if (!(seat_mask >> seat & 1u)) continue;
    s->hub_agents[seat] = hnet_ice_agent_create(config, hub_emit_bridge, &s->hub_ctx[seat]);
    ok = s->hub_agents[seat] != nullptr;
  }
  // Each stage runs only if the one before it succeeded: all agents are created, the transport is
  // given them, and only then does gathering start. One failure drops the whole set.
  ok = ok && hnet_transport_start_ice_hub(&s->transport, hnet_ice_agent_send, hnet_ice_agent_recv, s->hub_agents) == 0;
  for (int seat = 1; seat < HNET_SESSION_SEATS && ok; seat++)
    if (s->hub_agents[seat]) ok = hnet_ice_agent_start_gathering(s->hub_agents[seat]) == 0;
  if (!ok) {
    session_destroy_agents(s, nullptr);
    hnet_transport_shutdown(&s->transport);
    return -1;
  }
  s->hub_mask = seat_mask;
  s->ice_start_ms = session_stamp(session_now(s));
  s->up_ms = 0;
  s->state = HNET_SESSION_CONNECTING;
  return 0;
}

// Serves the single-agent case; without such an agent the signal is dropped silently. A hub has to
// use the variant below, which needs the seat to choose the agent.
void hnet_session_push_signal(hnet_session* s, const HNetIceSignal* signal) {
  if (s && s->agent) hnet_ice_agent_push_signal(s->agent, signal);
}

int hnet_session_push_signal_from(hnet_session* s, int seat, const HNetIceSignal* signal) {
  if (!s || seat < 1 || seat > 7 || !s->hub_agents[seat]) return -1;
  hnet_ice_agent_push_signal(s->hub_agents[seat], signal);
  return 0;
}

int hnet_session_wait_recv(hnet_session* s, int ms) {
  if (!s) return 0;
  if (ms < 0) ms = 0;
  // Only LAN can wait on a socket and wake early. Other modes sleep for the full time and return
  // 0, so 0 does not prove that nothing arrived and the caller should still pump.
  if (s->transport.mode == HNET_TRANSPORT_LAN) return hnet_os_poll_recv(s->transport.sock, ms) > 0 ? 1 : 0;
  if (ms > 0) hnet_os_sleep_micros((uint32_t)ms * 1000u);
  return 0;
}

// ---- Relay fallback --------------------------------------------------------

// A decimal setting inside [lo, hi]; anything else gives the default.
static uint64_t env_ms(const char* name, long lo, long hi, uint64_t fallback) {
  const char* v = getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long value = strtol(v, &end, 10);
  // The whole text must be a number, so "2500ms" gives the default. A value outside the range also
  // gives the default instead of being clamped to the nearest limit.
  if (!end || *end || value < lo || value > hi) return fallback;
  return (uint64_t)value;
}

static void session_relay_fallback_check(hnet_session* s, uint64_t now) {
  hnet_ice_agent* a = s->agent;
  // Fallback needs a TURN server and applies only to an agent that has not already fallen back or
  // been forced onto the relay.
  if (!hnet_ice_agent_has_turn(a) || hnet_ice_agent_relay_fallback_done(a) || hnet_ice_agent_is_force_relay(a))
    return;
  const char* off = getenv("HNET_ICE_NO_RELAY_FALLBACK");
  // Any non-empty value that does not begin with 0 switches the fallback off.
  if (off && *off && *off != '0') return;
  uint64_t fallback = env_ms("HNET_ICE_RELAY_FALLBACK_MS", 2000, 60000, 5000);
  uint64_t private_ms = env_ms("HNET_ICE_RELAY_PRIVATE_MS", 1000, 30000, 2500);
  uint64_t dead = env_ms("HNET_ICE_RELAY_DEAD_MS", 2000, 30000, 6000);
  // The shorter wait must not exceed the general one: the defaults give 2500 ms, while a fallback
  // of 2000 ms lowers it to 2000.
  uint64_t early = fallback < private_ms ? fallback : private_ms;
  uint64_t elapsed = (s->ice_start_ms && now >= s->ice_start_ms) ? now - s->ice_start_ms : 0;
  int state = hnet_ice_agent_state(a);
  bool only_private = false, go = false;
  if (state == HNET_ICE_FAILED) {
    go = true;
  } else if (state == HNET_ICE_CONNECTED || state == HNET_ICE_COMPLETED) {
    // The link is up but nothing has arrived for the dead time since up_ms. That justifies a
    // restart only if the selected path is not already a relay.
    if (!s->last_rx_ms && s->up_ms && now >= s->up_ms && now - s->up_ms >= dead) {
      char kind[16];
      hnet_ice_agent_selected_info(a, kind, sizeof kind, nullptr, 0, nullptr, 0);
      go = strcmp(kind, "relay") != 0;
    }
  } else {
    only_private = hnet_ice_agent_remote_only_private(a) != 0;
    // With the defaults, an agent still connecting at 2600 ms restarts if its peer offered only
    // private addresses; otherwise it has until 5000 ms.
    go = (only_private && elapsed >= early) || elapsed >= fallback;
  }
  if (!go) return;
  if (only_private)
    fprintf(stderr,
            "hnet_ice: TURN fallback with RFC1918-only remotes so far — restarting force_relay so both sides can "
            "gather typ relay (early=%llums stall=%llums)\n",
            (unsigned long long)early, (unsigned long long)fallback);
  else
    fprintf(stderr, "hnet_ice: TURN fallback after host/STUN stall (%llums) — restarting force_relay\n",
            (unsigned long long)fallback);
  // After a restart the timers and the state begin again, so the relay attempt is not judged by
  // time the direct attempt used up. If the restart fails, they stay as they are.
  if (hnet_ice_agent_restart_force_relay(a) == 0) {
    s->ice_start_ms = session_stamp(now);
    s->up_ms = 0;
    s->state = HNET_SESSION_CONNECTING;
  }
}

// ---- Pump ------------------------------------------------------------------

static void session_ice_hub_step(hnet_session* s, uint64_t now) {
  // The hub is up only when every existing agent has completed, so one slow guest holds the whole
  // session in CONNECTING.
  bool all = true;
  for (int seat = 1; seat < HNET_SESSION_SEATS; seat++) {
    hnet_ice_agent* a = s->hub_agents[seat];
    if (!a) continue;
    hnet_ice_agent_poll(a);
    if (hnet_ice_agent_state(a) == HNET_ICE_COMPLETED)
      hnet_ice_agent_freeze(a);
    else
      all = false;
  }
  if (s->state == HNET_SESSION_CONNECTING && all) {
    s->state = HNET_SESSION_TRANSPORT_UP;
    if (!s->up_ms) s->up_ms = session_stamp(now);
  }
}

static void session_ice_single_step(hnet_session* s, uint64_t now) {
  // Checked before polling, and no longer once the session runs, so a match in progress is not
  // sent back to CONNECTING.
  if (s->state != HNET_SESSION_RUNNING) session_relay_fallback_check(s, now);
  hnet_ice_agent_poll(s->agent);
  if (hnet_ice_agent_state(s->agent) != HNET_ICE_COMPLETED) return;
  // Unfrozen while a TURN fallback may still have to restart it.
  if (!(hnet_ice_agent_has_turn(s->agent) && !s->last_rx_ms)) hnet_ice_agent_freeze(s->agent);
  if (s->state == HNET_SESSION_CONNECTING) {
    s->state = HNET_SESSION_TRANSPORT_UP;
    if (!s->up_ms) s->up_ms = session_stamp(now);
  }
}

// The delay carried here is what guests adopt when the message comes from seat 0; see recv_hello.
static void send_hello(hnet_session* s, uint64_t now) {
  uint8_t b[64];
  int n = hnet_proto_encode_hello(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, s->cfg.seats,
                                  s->committed_delay);
  session_send(s, b, n, sizeof b);
  s->last_hello_ms = session_stamp(now);
}

static void send_start(hnet_session* s) {
  uint8_t b[64];
  int n = hnet_proto_encode_start(b, sizeof b, s->cfg.magic, s->cfg.session_id, 0);
  session_send(s, b, n, sizeof b);
}

// Both sides enter running at tick 0 with neutral inputs for the delay.
static void session_enter_running(hnet_session* s, uint32_t tick) {
  s->state = HNET_SESSION_RUNNING;
  s->tick = tick;
  session_fill_neutral(s, s->committed_delay);
  session_send_input_bundle(s);
}

static void session_handshake_step(hnet_session* s, uint64_t now) {
  if (s->state == HNET_SESSION_TRANSPORT_UP && session_due(now, s->last_hello_ms, 99)) send_hello(s, now);
  // HELLO stops once a peer is heard, but READY goes on in both states until the session runs, so
  // a lost READY is made good by the next one.
  if (s->state != HNET_SESSION_TRANSPORT_UP && s->state != HNET_SESSION_PEER_HEARD) return;
  if (session_due(now, s->last_ready_ms, 99)) {
    uint8_t b[64];
    int n = hnet_proto_encode_ready(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot);
    session_send(s, b, n, sizeof b);
    s->last_ready_ms = session_stamp(now);
  }
  // No READY from itself will arrive, so a player marks its own seat. An observer's number lies
  // one past the last seat and has no entry to mark.
  if (!s->observer) s->ready[s->cfg.local_seat] = 1;
  bool all = true;
  for (int seat = 0; seat < s->cfg.seats; seat++)
    if (session_participates(s, seat) && !s->ready[seat]) all = false;
  // Only the host decides to start. It sends START once and runs at once; a guest that missed it
  // keeps sending READY, and recv_ready answers with another START.
  if (all && s->is_host && !s->start_sent) {
    send_start(s);
    s->start_sent = 1;
    session_enter_running(s, 0);
  }
}

static void recv_hello(hnet_session* s, const hnet_msg* m) {
  if (m->seat_count != s->cfg.seats) return;
  if (m->wire_version != HNET_PROTO_VERSION) {
    if (!s->peer_wire_version) {
      fprintf(stderr,
              "halcyn-net: peer slot %u speaks wire version %u, this build %u — not linking (update both to the same "
              "build)\n",
              (unsigned)m->sender, (unsigned)m->wire_version, (unsigned)HNET_PROTO_VERSION);
      // Zero means no mismatch seen, so a peer that announces version 0 is stored as 255. The
      // stored value also keeps the message from repeating with every HELLO.
      s->peer_wire_version = m->wire_version ? m->wire_version : 255;
    }
    return;
  }
  if (s->state == HNET_SESSION_TRANSPORT_UP) s->state = HNET_SESSION_PEER_HEARD;
  // The delay flows one way, from seat 0 to everyone else.
  if (s->cfg.local_seat == 0 || m->sender != 0) return;
  uint8_t d = m->delay;
  if (d < HNET_SESSION_MIN_DELAY || d > HNET_SESSION_MAX_DELAY || d == s->committed_delay) return;
  // Before running, the neutral inputs are refilled to match the new delay. At tick 0 of a running
  // session only the delay changes. Later the old delay stays, because ticks have already been
  // played with it.
  if (s->state != HNET_SESSION_RUNNING) {
    session_set_committed_delay(s, d);
    session_fill_neutral(s, d);
  } else if (s->tick == 0) {
    session_set_committed_delay(s, d);
  } else {
    static bool reported = false;  // once per process
    if (!reported) {
      reported = true;
      fprintf(stderr, "halcyn-net: HELLO delay mismatch local=%u peer=%u after RUNNING — not adopting\n",
              (unsigned)s->committed_delay, (unsigned)d);
    }
  }
}

static void recv_ready(hnet_session* s, const hnet_msg* m) {
  // The sender indexes the ready table, so it is checked against the seat count first.
  if (m->sender < s->cfg.seats) s->ready[m->sender] = 1;
  // A guest that missed START keeps sending READY.
  if (s->is_host && s->start_sent && s->state == HNET_SESSION_RUNNING && session_participates(s, m->sender))
    send_start(s);
}

static void recv_start(hnet_session* s, const hnet_msg* m) {
  // The host may send START several times in answer to repeated READYs. Entering again would set a
  // running session back to the start tick.
  if (s->state == HNET_SESSION_RUNNING) return;
  session_enter_running(s, m->start_tick);
}

static void recv_bye(hnet_session* s, const hnet_msg* m) {
  if (m->sender == s->wire_slot) return;
  // Set for every BYE from another slot, whereas the per-seat masks take only seats 0 to 7. A
  // leaving BYE marks the seat in both masks.
  s->bye_seen = 1;
  if (m->sender > 7) return;
  s->gone_mask |= 1u << m->sender;
  if (m->leaving) s->leaving_mask |= 1u << m->sender;
}

static void session_dispatch(hnet_session* s, const hnet_msg* m) {
  switch (m->type) {
    case HNET_MSG_HELLO: recv_hello(s, m); break;
    case HNET_MSG_READY: recv_ready(s, m); break;
    case HNET_MSG_START: recv_start(s, m); break;
    case HNET_MSG_BYE: recv_bye(s, m); break;
    case HNET_MSG_INPUT: session_recv_input(s, m); break;
    case HNET_MSG_DELAY_SYNC: session_recv_delay_sync(s, m); break;
    case HNET_MSG_INPUT_CONFIRM: session_recv_confirm(s, m); break;
    case HNET_MSG_STATE_BEGIN: session_recv_state_begin(s, m); break;
    case HNET_MSG_STATE_CHUNK: session_recv_state_chunk(s, m); break;
    case HNET_MSG_STATE_ACK: session_recv_state_ack(s, m); break;
    case HNET_MSG_STATE_PROBE: session_recv_probe(s, m); break;
    case HNET_MSG_STATE_PROBE_REPLY: session_recv_probe_reply(s, m); break;
    case HNET_MSG_STATE_PROBE_DONE: session_recv_probe_done(s, m); break;
    case HNET_MSG_RB_SYNC:
      // Two kinds of RB_SYNC belong to the profile exchange; the others go to the rollback handler
      // along with the remaining control types.
      if (m->rb_kind == 7 || m->rb_kind == 8)
        session_recv_profile(s, m);
      else
        session_recv_rb(s, m);
      break;
    default: session_recv_rb(s, m); break;  // the other rollback control types, mod sets, SIO
  }
}

// INPUT, INPUT_CONFIRM and the tagged rollback control belong to one input
// epoch.
static bool epoch_bound(const hnet_msg* m) {
  return m->type == HNET_MSG_INPUT || m->type == HNET_MSG_INPUT_CONFIRM || hnet_proto_is_rb_control(m->type);
}

// A datagram of the next epoch: the sender switched first (a load or resync
// commits on each peer as it answers). Kept whole, once.
static void keep_early(hnet_session* s, const uint8_t* buf, int n, const hnet_msg* m) {
  const bool rows = m->type == HNET_MSG_INPUT || m->type == HNET_MSG_INPUT_CONFIRM;
  // Input rows and control messages share one count but have different limits. The limit is tested
  // before the search for duplicates, so a repeat that arrives when the store is full counts as
  // dropped.
  if (s->early_count >= (rows ? HNET_SESSION_EARLY_ROWS : HNET_SESSION_EARLY)) {
    s->early_dropped++;
    return;
  }
  for (int i = 0; i < s->early_count; i++)
    if (s->early_length[i] == n && memcmp(s->early[i], buf, (size_t)n) == 0) return;
  // The raw bytes are stored because the decoded message lives in s->rx, which the next datagram
  // overwrites.
  memcpy(s->early[s->early_count], buf, (size_t)n);
  s->early_length[s->early_count] = (uint16_t)n;
  s->early_count++;
}

static void session_dispatch(hnet_session* s, const hnet_msg* m);

// After the switch: what the others sent for this epoch before it, in the
// order it came.
static void replay_early(hnet_session* s) {
  // The flag and the count are cleared before any handler runs, so a handler that switches the
  // epoch again can ask for a new replay without this function wiping it out.
  s->early_replay = 0;
  const int count = s->early_count;
  s->early_count = 0;
  for (int i = 0; i < count; i++) {
    hnet_msg* m = &s->rx;
    if (hnet_proto_decode(s->early[i], s->early_length[i], s->cfg.magic, m) != 0) continue;
    // What does not match the epoch now in force is discarded, not kept for another switch.
    if (m->resync_epoch == s->resync_epoch) session_dispatch(s, m);
  }
}

// Only asks for the replay; the next pump does it before reading new datagrams. Replaying here
// would decode into s->rx while a handler calling this may still be reading its message there.
void session_early_switch(hnet_session* s) { s->early_replay = 1; }

static void session_receive(hnet_session* s) {
  // The budget bounds one call, so a steady stream of datagrams cannot hold up the rest of the
  // pump. A running transfer uses its own budget.
  int budget = s->xfer_active ? HNET_SESSION_RECV_BUDGET_XFER : HNET_SESSION_RECV_BUDGET;
  uint8_t buf[HNET_MAX_DATAGRAM];
  for (int i = 0; i < budget; i++) {
    int n = hnet_transport_recv(&s->transport, buf, sizeof buf);
    if (n <= 0) break;
    hnet_msg* m = &s->rx;
    if (hnet_proto_decode(buf, (size_t)n, s->cfg.magic, m) != 0 || m->session_id != s->cfg.session_id) continue;
    // START names no sender and is counted as seat 0. DELAY_SYNC is given -1, so it refreshes the
    // session's stamp but no seat's.
    int sender = m->type == HNET_MSG_START ? 0 : (m->type == HNET_MSG_DELAY_SYNC ? -1 : m->sender);
    // Reached only after the datagram has decoded and its session id matches, so stray traffic
    // does not get a pending peer accepted.
    hnet_transport_accept_pending_peer(&s->transport);
    bool host_only = m->type == HNET_MSG_START || m->type == HNET_MSG_DELAY_SYNC;
    if (host_only && !session_from_host_link(s)) {
      s->forged_rx++;
      continue;
    }
    uint64_t now = session_now(s);
    // Stamped before the epoch test: a peer that is still on another epoch is alive, even though
    // its message is not handled now.
    s->last_rx_ms = session_stamp(now);
    if (sender >= 0 && sender <= 7 && sender != s->wire_slot) s->seat_rx_ms[sender] = session_stamp(now);
    s->rx_count++;
    if (epoch_bound(m) && m->resync_epoch != s->resync_epoch) {
      // The 16-bit difference survives the wrap: from epoch 65535 to 0 it is still 1. Only the
      // very next epoch is kept; older or more distant ones are dropped.
      if ((uint16_t)(m->resync_epoch - s->resync_epoch) == 1) keep_early(s, buf, n, m);
      continue;
    }
    session_dispatch(s, m);
  }
}

void hnet_session_pump(hnet_session* s) {
  if (!s) return;
  if (s->hub_mask) session_ice_hub_step(s, session_now(s));
  if (s->agent) session_ice_single_step(s, session_now(s));
  // Kept datagrams come before fresh ones, so messages of the new epoch are handled in the order
  // they arrived.
  if (s->early_replay) replay_early(s);
  session_receive(s);
  uint64_t now = session_now(s);
  session_handshake_step(s, now);
  session_profile_step(s);
  session_probe_step(s);
  if (s->xfer_active) {
    // Up to four rounds of sending and receiving let replies that arrive during this pump move the
    // transfer on, without waiting for the next call.
    for (int round = 0; round < 4; round++) {
      session_xfer_drive(s);
      if (!session_xfer_incomplete(s)) break;
      session_receive(s);
    }
  }
  // Read again because the transfer rounds may have taken time. While input is suppressed or a
  // transfer or probe is busy, a HELLO about every 250 ms keeps refreshing the peers' receive
  // stamps.
  now = session_now(s);
  if (s->state == HNET_SESSION_RUNNING && (s->input_suppress || session_xfer_busy(s)) &&
      session_due(now, s->last_hello_ms, 249))
    send_hello(s, now);
  session_send_input_bundle(s);
  session_resend_confirms(s);
  if (s->state == HNET_SESSION_RUNNING) session_delay_sync_step(s);
}

// ---- Questions -------------------------------------------------------------

int hnet_session_is_running(const hnet_session* s) { return s && s->state == HNET_SESSION_RUNNING; }

int hnet_session_ice_state(const hnet_session* s) {
  if (!s) return 0;
  if (!s->hub_mask) return s->agent ? hnet_ice_agent_state(s->agent) : 0;
  // A hub reports its least advanced agent, which relies on the numeric order of the states.
  // FAILED is returned at once, wherever it stands in that order.
  int lowest = HNET_ICE_COMPLETED;
  for (hnet_ice_agent* a : s->hub_agents) {
    if (!a) continue;
    int st = hnet_ice_agent_state(a);
    if (st == HNET_ICE_FAILED) return HNET_ICE_FAILED;
    if (st < lowest) lowest = st;
  }
  return lowest;
}

int hnet_session_local_slot(const hnet_session* s) { return s ? s->cfg.local_seat : -1; }
int hnet_session_is_observer(const hnet_session* s) { return s && s->observer; }

static int send_bye(hnet_session* s, bool leaving) {
  if (!s || s->transport.mode == HNET_TRANSPORT_NONE) return -1;
  uint8_t b[64];
  int n = leaving ? hnet_proto_encode_bye_leaving(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot)
                  : hnet_proto_encode_bye(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot);
  if (n < 0) return -1;
  // Nothing here waits for an answer to a BYE, so several copies go out in case some are lost. The
  // send results are ignored: 0 means the copies were tried, not delivered.
  for (int i = 0; i < HNET_SESSION_BYE_REPEATS; i++) session_send(s, b, n, sizeof b);
  return 0;
}

int hnet_session_send_bye(hnet_session* s) { return send_bye(s, false); }
int hnet_session_send_bye_leaving(hnet_session* s) { return send_bye(s, true); }

// Nothing heard yet: a generous budget from creation, so a slow lobby or
// ICE set-up does not read as a lost peer.
static bool session_first_datagram_overdue(const hnet_session* s, uint64_t timeout_ms) {
  if (s->state != HNET_SESSION_TRANSPORT_UP && s->state != HNET_SESSION_RUNNING) return false;
  // The budget is sixty timeouts, but at least 90 seconds: a timeout of 1000 ms gives 90 s and one
  // of 5000 ms gives 300 s.
  uint64_t budget = 60 * timeout_ms > 90000 ? 60 * timeout_ms : 90000;
  uint64_t now = hnet_os_monotonic_ms();
  return now > s->created_ms && now - s->created_ms > budget;
}

int hnet_session_peer_disconnected(const hnet_session* s, uint64_t timeout_ms) {
  if (!s) return 0;
  // A BYE counts even with a timeout of 0; that value only turns off the judgement by silence.
  if (s->bye_seen) return 1;
  if (!timeout_ms) return 0;
  if (s->last_rx_ms) {
    // Arrivals are stamped by the session clock, so they age by it too.
    uint64_t now = session_now(s);
    return now >= s->last_rx_ms && now - s->last_rx_ms >= timeout_ms;
  }
  return session_first_datagram_overdue(s, timeout_ms);
}

static bool remote_seat_ok(const hnet_session* s, int seat) {
  // The local seat is excluded, and the limit of 7 keeps the seat within the stamp table and the
  // masks that callers index with it.
  return s && seat >= 0 && seat < s->cfg.seats && seat <= 7 && seat != s->cfg.local_seat;
}

int hnet_session_peer_gone(const hnet_session* s, int seat) {
  // Gone means that a BYE named this seat; silence alone does not set it.
  return remote_seat_ok(s, seat) && (s->gone_mask >> seat & 1u);
}

uint32_t hnet_session_peer_gone_mask(const hnet_session* s) { return s ? s->gone_mask : 0; }
uint32_t hnet_session_peer_leaving_mask(const hnet_session* s) { return s ? s->leaving_mask : 0; }

int64_t hnet_session_peer_rx_age_ms(const hnet_session* s, int seat) {
  // An unsuitable seat and one not heard from yet both give -1. A stamp ahead of the clock gives
  // 0, not a wrapped age.
  if (!remote_seat_ok(s, seat) || !s->seat_rx_ms[seat]) return -1;
  uint64_t now = session_now(s);
  return now < s->seat_rx_ms[seat] ? 0 : (int64_t)(now - s->seat_rx_ms[seat]);
}

static bool seat_silent(const hnet_session* s, int seat, uint64_t timeout_ms) {
  if (s->gone_mask >> seat & 1u) return true;
  if (!timeout_ms) return false;
  if (s->seat_rx_ms[seat]) {
    uint64_t now = session_now(s);
    return now >= s->seat_rx_ms[seat] && now - s->seat_rx_ms[seat] >= timeout_ms;
  }
  // A seat that has not been heard gets the long budget counted from session creation, even if
  // other seats have already spoken.
  return session_first_datagram_overdue(s, timeout_ms);
}

int hnet_session_peer_slot_disconnected(const hnet_session* s, int seat, uint64_t timeout_ms) {
  if (!remote_seat_ok(s, seat) || !session_participates(s, seat)) return 0;
  return seat_silent(s, seat, timeout_ms);
}

uint32_t hnet_session_disconnected_peers(const hnet_session* s, uint64_t timeout_ms) {
  uint32_t mask = 0;
  if (!s) return 0;
  // Judges each seat as hnet_session_peer_slot_disconnected does, so the two agree. Seats 1 and 3
  // lost give 0x0A.
  for (int seat = 0; seat < s->cfg.seats; seat++)
    if (remote_seat_ok(s, seat) && session_participates(s, seat) && seat_silent(s, seat, timeout_ms))
      mask |= 1u << seat;
  return mask;
}

void hnet_session_touch_peer_liveness(hnet_session* s) {
  if (!s || s->bye_seen) return;
  uint64_t now = session_stamp(session_now(s));
  // Restarts the timeout for the remaining remote seats. A seat not heard before gets a stamp too,
  // so from then on it is judged by the plain timeout and not by the long first budget.
  for (int seat = 0; seat < s->cfg.seats; seat++)
    if (remote_seat_ok(s, seat) && session_participates(s, seat) && !(s->gone_mask >> seat & 1u))
      s->seat_rx_ms[seat] = now;
  s->last_rx_ms = now;
}

int hnet_session_peer_wire_version_mismatch(const hnet_session* s) {
  if (!s || !s->peer_wire_version) return 0;
  // Turns the stored 255 back into -1, meaning the peer gave version 0; other values are the
  // version it announced.
  return s->peer_wire_version == 255 ? -1 : s->peer_wire_version;
}
