// In-memory ICE agent: queues between two agents, a scripted outgoing link.
#include "tests/fakes/fake_ice_agent.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/os.h"

// The cast holds because base is the first member of FakeIceAgent, so both pointers have the same
// address.
static FakeIceAgent* F(hnet_ice_agent* a) { return (FakeIceAgent*)a; }

// One xorshift step; the state stays in a->rng, so one seed repeats the same losses and jitter. A
// zero state would yield zero forever, hence the substitute seed.
static uint32_t fake_next(FakeIceAgent* a) {
  uint32_t x = a->rng ? a->rng : 0x12345678u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  a->rng = x;
  return x;
}

// Inserts keeping the ring ordered by due time (stable), unless reorder asks
// the newest to jump ahead of its predecessor.
static void ring_put(FakeIceAgent* to, const void* data, size_t length, uint64_t due, int reorder) {
  // A full ring drops the newcomer and counts it on the receiver; fake_send still reports success.
  if (to->ring_count == FAKE_ICE_RING) {
    to->recv_drops++;
    return;
  }
  int pos = to->ring_count;
  while (pos > 0 && to->ring[pos - 1].due_ms > due) pos--;
  // Only a datagram that would go last is moved. With due times 100 and 110 queued, a new one due
  // at 120 takes index 1 with due time 110, so the ring stays sorted.
  if (reorder && pos > 0 && pos == to->ring_count) {
    pos--;
    due = to->ring[pos].due_ms;  // overtakes its predecessor, same due time
  }
  memmove(&to->ring[pos + 1], &to->ring[pos], (size_t)(to->ring_count - pos) * sizeof(FakeIceDatagram));
  FakeIceDatagram* d = &to->ring[pos];
  memcpy(d->data, data, length);
  d->length = length;
  d->due_ms = due;
  to->ring_count++;
}

// Clears the peer's back pointer first, so the surviving agent's sends return -1 instead of
// reaching freed memory.
static void fake_destroy(hnet_ice_agent* a) {
  FakeIceAgent* f = F(a);
  if (f->peer) f->peer->peer = nullptr;
  free(f);
}
static int fake_start_gathering(hnet_ice_agent* a) {
  F(a)->gathering_started = 1;
  // Only an idle agent changes state; a later call still arms gathering_started, so the next poll
  // reports again.
  if (F(a)->state == HNET_ICE_IDLE) F(a)->state = HNET_ICE_GATHERING;
  return 0;
}
static void fake_poll(hnet_ice_agent* a) {
  FakeIceAgent* f = F(a);
  // The flag lasts until a callback has been told, so each start yields one report, even when the
  // callback is set late.
  if (!f->emit || !f->gathering_started) return;
  HNetIceSignal s;
  memset(&s, 0, sizeof s);
  s.type = HNET_ICE_SIGNAL_GATHERING_DONE;
  s.flag = 0;
  s.peer_index = 255;
  f->emit(f->emit_user, &s);
  f->gathering_started = 0;
}
static void fake_push_signal(hnet_ice_agent* a, const HNetIceSignal* s) {
  FakeIceAgent* f = F(a);
  // A frozen agent ignores remote descriptions without counting them; other signals are still
  // recorded.
  if (f->frozen && s->type == HNET_ICE_SIGNAL_REMOTE_DESCRIPTION) return;
  f->signals_pushed++;
  f->last_pushed = *s;
  if (s->type == HNET_ICE_SIGNAL_REMOTE_DESCRIPTION && f->answer_descriptions && f->emit) {
    HNetIceSignal answer;
    memset(&answer, 0, sizeof answer);
    answer.type = HNET_ICE_SIGNAL_LOCAL_DESCRIPTION;
    answer.peer_index = 255;
    // The number counts pushed signals of any type: a description pushed second is answered with
    // "fake answer 2".
    snprintf(answer.text, sizeof answer.text, "v=0 fake answer %d", f->signals_pushed);
    f->emit(f->emit_user, &answer);
  }
}
static void fake_set_emit(hnet_ice_agent* a, HNetIceSignalFn fn, void* user) {
  F(a)->emit = fn;
  F(a)->emit_user = user;
}
static void fake_freeze(hnet_ice_agent* a) { F(a)->frozen = 1; }
static int fake_is_frozen(hnet_ice_agent* a) { return F(a)->frozen; }
static void fake_mark_fallback(hnet_ice_agent* a) { F(a)->fallback_done = 1; }
static int fake_state(hnet_ice_agent* a) { return F(a)->state; }

static int fake_send(hnet_ice_agent* a, const void* data, size_t length) {
  FakeIceAgent* f = F(a);
  if (f->state != HNET_ICE_CONNECTED && f->state != HNET_ICE_COMPLETED) return -1;
  if (!f->peer || length > sizeof f->ring[0].data) return -1;
  f->sent++;
  // The draw lies in 0 to 99, so 100 loses everything, and 0 skips the draw and leaves the random
  // sequence alone.
  if (f->loss_pct && fake_next(f) % 100 < f->loss_pct) {
    f->lost++;
    return (int)length;  // lost on the wire: the sender cannot tell
  }
  uint64_t delay = f->delay_ms;
  // With delay 50 and jitter 10 the draw is 0 to 20, giving 40 to 60 ms.
  if (f->jitter_ms) delay = delay + fake_next(f) % (2 * f->jitter_ms + 1) - f->jitter_ms;
  ring_put(f->peer, data, length, hnet_os_monotonic_ms() + delay, f->reorder);
  return (int)length;
}

static int fake_recv(hnet_ice_agent* a, void* buf, size_t size, uint64_t* length, uint64_t* at_ms) {
  FakeIceAgent* f = F(a);
  uint64_t now = hnet_os_monotonic_ms();
  // The ring is sorted by due time, so checking the head is enough.
  if (!f->ring_count || f->ring[0].due_ms > now) return -1;
  // A datagram longer than the buffer is cut, and its rest is lost with the entry.
  size_t n = f->ring[0].length < size ? f->ring[0].length : size;
  memcpy(buf, f->ring[0].data, n);
  *length = n;
  if (at_ms) *at_ms = f->ring[0].due_ms ? f->ring[0].due_ms : now;  // injected ones arrive when read
  f->ring_count--;
  memmove(&f->ring[0], &f->ring[1], (size_t)f->ring_count * sizeof(FakeIceDatagram));
  return 0;
}

static uint64_t fake_recv_drops(hnet_ice_agent* a) { return F(a)->recv_drops; }
static int fake_has_turn(hnet_ice_agent* a) { return F(a)->has_turn; }
static int fake_is_force_relay(hnet_ice_agent* a) { return F(a)->force_relay; }
static int fake_fallback_done(hnet_ice_agent* a) { return F(a)->fallback_done; }
static int fake_only_private(hnet_ice_agent* a) { return F(a)->only_private; }
// The one relay restart: back to gathering with an empty receive ring.
static int fake_restart(hnet_ice_agent* a) {
  FakeIceAgent* f = F(a);
  // Also refused after fake_mark_fallback, since both share fallback_done.
  if (!f->has_turn || f->fallback_done) return -1;
  f->fallback_done = 1;
  f->force_relay = 1;
  // Thawing lets the remote description of the new round in again.
  f->frozen = 0;
  f->state = HNET_ICE_GATHERING;
  f->ring_count = 0;
  f->restarts++;
  return 0;
}
static void fake_selected(hnet_ice_agent* a, char* kind, size_t kind_size, char* local, size_t local_size,
                          char* remote, size_t remote_size) {
  const char* k = F(a)->selected_kind ? F(a)->selected_kind : F(a)->force_relay ? "relay" : "host";
  if (kind && kind_size) snprintf(kind, kind_size, "%s", k);
  if (local && local_size) snprintf(local, local_size, "127.0.0.1:1");
  if (remote && remote_size) snprintf(remote, remote_size, "127.0.0.1:2");
}

// The initializer is positional and must follow the member order of HNetIceAgentOps. Several
// functions share a signature, so swapping two of them would still compile.
static const HNetIceAgentOps kFakeOps = {
    fake_destroy, fake_start_gathering, fake_poll,     fake_push_signal, fake_set_emit, fake_freeze,
    fake_state,   fake_send,            fake_recv,     fake_recv_drops,  fake_has_turn, fake_is_force_relay,
    fake_fallback_done, fake_only_private, fake_restart, fake_is_frozen, fake_mark_fallback, fake_selected,
};

hnet_ice_agent* fake_ice_agent_create(const HNetIceConfig* config, HNetIceSignalFn fn, void* user) {
  // Zeroed memory means no peer, an empty ring and a link without loss or delay.
  FakeIceAgent* f = (FakeIceAgent*)calloc(1, sizeof(FakeIceAgent));
  if (!f) return nullptr;
  f->base.ops = &kFakeOps;
  f->emit = fn;
  f->emit_user = user;
  if (config) {
    f->gather_now = config->gather_now;
    f->force_relay = config->force_relay;
    // The host must be non-empty, while user and password only need to be non-null.
    f->has_turn = config->turn_host && config->turn_host[0] && config->turn_user && config->turn_password;
    snprintf(f->stun_host, sizeof f->stun_host, "%s", config->stun_host ? config->stun_host : "");
    f->stun_port = config->stun_port;
    snprintf(f->bind_address, sizeof f->bind_address, "%s", config->bind_address ? config->bind_address : "");
  }
  return &f->base;
}

FakeIceAgent* fake_ice_of(hnet_ice_agent* a) { return F(a); }

// Sets the states directly; no signal is emitted on either side.
void fake_ice_connect(FakeIceAgent* a, FakeIceAgent* b) {
  a->peer = b;
  b->peer = a;
  a->state = b->state = HNET_ICE_CONNECTED;
}

void fake_ice_set_state(FakeIceAgent* a, int state) { a->state = state; }

// Capping at the delay keeps the subtraction in fake_send from wrapping below zero.
void fake_ice_set_jitter(FakeIceAgent* a, uint32_t jitter_ms) { a->jitter_ms = jitter_ms <= a->delay_ms ? jitter_ms : a->delay_ms; }

// Shapes one direction only; datagrams already queued keep their due times.
void fake_ice_set_link(FakeIceAgent* a, uint32_t loss_pct, uint32_t delay_ms, int reorder, uint32_t seed) {
  a->loss_pct = loss_pct;
  a->delay_ms = delay_ms;
  a->reorder = reorder;
  a->rng = seed;
}

// Due time 0 sorts ahead of datagrams with a real due time but behind earlier injected ones.
// Neither a peer nor a connected state is needed.
void fake_ice_inject(FakeIceAgent* a, const void* data, size_t length) {
  ring_put(a, data, length, 0, 0);
}
