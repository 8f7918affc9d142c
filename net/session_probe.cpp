// State probes: a host-driven question (does a guest's state of a kind and
// slot equal a digest, or simply: open a menu) that every guest answers
// with a match flag. The host repeats the question to the guests that have
// not answered; a guest with a positive answer to a sized probe repeats it
// until the host closes the probe with STATE_PROBE_DONE.
#include <cstdio>

#include "net/session.h"
#include "net/session_internal.h"

// At least this much time passes between two copies of the host's question; the real pace also
// depends on how often session_probe_step runs.
constexpr uint64_t PROBE_REPEAT_MS = 8;
constexpr uint64_t PROBE_REPLY_REPEAT_MS = 50;

// Leaves probe_done alone, so the host can still answer late replies to a probe it has already
// finished.
void session_probe_clear(hnet_session* s) {
  s->probe = hnet_probe{};
  s->probe_active = 0;
}

// A clock that reads earlier than last counts as due, so a backward step causes an early repeat
// and not a stall. The gap is inclusive: with last 100 and gap 8, 108 is due.
static bool due(uint64_t now, uint64_t last, uint64_t gap) { return now < last || now - last >= gap; }

// Carries the mask of seats that have answered, which lets those guests drop the copy in
// session_recv_probe. The send's result is ignored and sent_ms is stamped either way, so a failed
// send is retried after the normal gap.
static void send_probe(hnet_session* s, uint64_t now) {
  const hnet_probe& p = s->probe;
  uint8_t b[64];
  int n = hnet_proto_encode_state_probe_ex(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, p.kind,
                                           p.slot, p.size, p.value, (uint8_t)(p.replied & p.targets));
  session_send(s, b, n, sizeof b);
  s->probe.sent_ms = session_stamp(now);
}

static void send_reply(hnet_session* s, uint8_t match, uint64_t now) {
  const hnet_probe& p = s->probe;
  uint8_t b[64];
  int n = hnet_proto_encode_state_probe_reply(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, p.kind,
                                              p.slot, match, p.size, p.value);
  session_send(s, b, n, sizeof b);
  s->probe.sent_ms = session_stamp(now);
}

// Takes its fields from a record and not from s->probe, because a late reply is answered after the
// probe has been cleared.
static void send_done(hnet_session* s, const hnet_probe_done& d) {
  uint8_t b[64];
  int n = hnet_proto_encode_state_probe_done(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, d.kind,
                                             d.slot, d.size, d.value);
  session_send(s, b, n, sizeof b);
}

// These four fields are the whole identity of a probe; there is no sequence number, so a repeat
// and a new question with equal fields compare equal.
static bool same_probe(const hnet_msg* m, uint8_t kind, uint8_t slot, uint32_t size, uint32_t value) {
  return m->kind == kind && m->slot == slot && m->size == size && m->value == value;
}

// With targets 0b0110 and replied 0b0010 seat 2 is still missing, so this is true. It is false for
// an idle probe and on a guest.
static bool host_waiting(const hnet_probe& p) { return p.active && p.host && (p.replied & p.targets) != p.targets; }

// Refused while a transfer runs or an earlier probe still lacks answers. A fully answered probe
// may be replaced without hnet_session_state_probe_finish, and then no done message goes out for
// it.
int hnet_session_state_probe(hnet_session* s, uint8_t kind, uint8_t slot, uint32_t size, uint32_t value) {
  if (!s || !s->is_host || s->state != HNET_SESSION_RUNNING || s->xfer_active || host_waiting(s->probe)) return -1;
  if (kind > HNET_XFER_MAX_KIND || kind == HNET_XFER_KIND_TO_HOST || size > HNET_XFER_MAX_SIZE) return -1;
  uint32_t targets = session_default_receivers(s, kind);
  if (!targets) return -1;
  session_probe_clear(s);
  hnet_probe& p = s->probe;
  p.active = 1;
  p.host = 1;
  p.targets = targets;
  p.kind = kind;
  p.slot = slot;
  p.size = size;
  p.value = value;
  // Only a sized probe raises probe_active; a size of 0 asks its question without it.
  s->probe_active = size != 0;
  send_probe(s, session_now(s));
  return 0;
}

// Despite the name nothing is consumed: the result stays readable until the probe is cleared or
// replaced.
int hnet_session_state_probe_take_reply(hnet_session* s, int* all_matched) {
  if (!s || !s->probe.active || !s->probe.host || host_waiting(s->probe)) return 0;
  if (all_matched) *all_matched = (s->probe.matched & s->probe.targets) == s->probe.targets;
  return 1;
}

// Gives one seat's answer as soon as it is in, even while the host still waits for others.
int hnet_session_state_probe_take_reply_from(hnet_session* s, int seat, int* matched) {
  const hnet_probe* p = s ? &s->probe : nullptr;
  if (!p || !p->active || !p->host || seat < 0 || seat > 7 || !((p->targets & p->replied) >> seat & 1u)) return 0;
  if (matched) *matched = p->matched >> seat & 1u;
  return 1;
}

int hnet_session_state_probe_replies(const hnet_session* s, uint32_t* targets, uint32_t* replied,
                                     uint32_t* matched) {
  if (!s || !s->probe.active || !s->probe.host) return 0;
  if (targets) *targets = s->probe.targets;
  if (replied) *replied = s->probe.replied & s->probe.targets;
  if (matched) *matched = s->probe.matched & s->probe.targets;
  return 1;
}

// Polled on the guest; keeps returning 1 until hnet_session_state_probe_reply answers the
// question.
int hnet_session_state_probe_pending(const hnet_session* s, uint8_t* kind, uint8_t* slot, uint32_t* size,
                                     uint32_t* value) {
  if (!s || !s->probe.active || s->probe.host || !s->probe.reply_pending) return 0;
  if (kind) *kind = s->probe.kind;
  if (slot) *slot = s->probe.slot;
  if (size) *size = s->probe.size;
  if (value) *value = s->probe.value;
  return 1;
}

// Kinds 1 and 4 are done once answered; others wait for the host's close.
static bool ends_on_answer(uint8_t kind) { return kind == 1 || kind == 4; }

// Sends the answer at once and keeps it in p.answer, so a repeated question can be answered again
// without asking the caller. What stays afterwards depends on size, answer and kind.
int hnet_session_state_probe_reply(hnet_session* s, int match) {
  if (!s || !s->probe.active || s->probe.host || !s->probe.reply_pending) return -1;
  hnet_probe& p = s->probe;
  uint8_t answer = match ? 1 : 0;
  send_reply(s, answer, session_now(s));
  p.reply_pending = 0;
  p.answered = 1;
  p.answer = answer;
  if (p.size == 0) {
    s->probe_active = 0;
    if (ends_on_answer(p.kind)) session_probe_clear(s);
  } else if (answer) {
    // A sized mismatch does not get here: it is not repeated, but probe_active stays set and the
    // answer is kept for resending.
    if (ends_on_answer(p.kind))
      session_probe_clear(s);
    else
      p.repeating = 1;
  }
  return 0;
}

void hnet_session_state_probe_finish(hnet_session* s) {
  if (!s || !s->probe.active || !s->probe.host) return;
  const hnet_probe& p = s->probe;
  // The done message goes out only for a sized probe that every target matched; any other outcome
  // just drops the probe on the host.
  if (p.size != 0 && !host_waiting(p) && (p.matched & p.targets) == p.targets) {
    // Saved because the done datagram can be lost; session_recv_probe_reply sends it again to a
    // guest that still repeats its match.
    s->probe_done = hnet_probe_done{1, p.kind, p.slot, p.size, p.value};
    send_done(s, s->probe_done);
  }
  // Must follow the block above, since p refers to the probe being cleared. The busy marks are
  // then worked out again without it.
  session_probe_clear(s);
  session_xfer_reeval(s);
}

void session_probe_step(hnet_session* s) {
  hnet_probe& p = s->probe;
  if (!p.active) return;
  uint64_t now = session_now(s);
  if (p.host && host_waiting(p) && due(now, p.sent_ms, PROBE_REPEAT_MS)) send_probe(s, now);
  // Sending a fixed 1 is right because repeating is set only after a positive answer.
  if (!p.host && p.repeating && due(now, p.sent_ms, PROBE_REPLY_REPEAT_MS)) send_reply(s, 1, now);
}

// A host probes only with no transfer of its own running. A transfer from
// it that stopped short here and has been silent for this long is one we
// were taken off after its first window reached us (a peer that matched the
// host's state): it will never complete, and the busy flag it holds would
// make us ignore every probe from now on.
constexpr uint64_t XFER_DEAD_MS = 500;

// True only when the stalled transfer was freed and nothing else keeps xfer_active set, so the
// caller may accept the probe.
static bool drop_dead_inbound(hnet_session* s, int sender, uint64_t now) {
  if (s->xout.active || sender < 0 || sender >= HNET_SESSION_SEATS) return false;
  for (int seat = 0; seat < HNET_SESSION_SEATS; seat++) {
    const hnet_xfer_in& in = s->xin[seat];
    if (!in.active) continue;
    // Silence counts from the later of the two times: start 1000 and ack 1400 allow the drop from
    // 1900 on.
    const uint64_t heard = in.ack_ms > in.start_ms ? in.ack_ms : in.start_ms;
    // One active transfer that is from another seat, complete or recently heard refuses the drop
    // before anything is freed.
    if (seat != sender || in.complete || now < heard || now - heard < XFER_DEAD_MS) return false;
  }
  const hnet_xfer_in& in = s->xin[sender];
  fprintf(stderr, "hnet_state: transfer id=%u from slot %d stopped at %u of %u bytes and its sender probes again — dropped\n",
          in.id, sender, in.received, in.size);
  session_xfer_free_in(s, sender);
  session_xfer_reeval(s);
  return !s->xfer_active;
}

void session_recv_probe(hnet_session* s, const hnet_msg* m) {
  if (s->is_host || !session_state_sender_ok(s, m->sender)) return;
  // Our bit in the mask means the host already has our answer, so this copy was sent for other
  // guests.
  if (s->wire_slot <= 7 && (m->probe_replied_mask >> s->wire_slot & 1u)) return;
  if (s->xfer_active && !drop_dead_inbound(s, m->sender, session_now(s))) return;
  hnet_probe& p = s->probe;
  if (p.active && !p.host && p.answered && !p.reply_pending && same_probe(m, p.kind, p.slot, p.size, p.value)) {
    send_reply(s, p.answer, session_now(s));  // our answer was lost
    return;
  }
  // The question is already waiting for the caller's answer, so the copy changes nothing.
  if (p.active && !p.host && p.reply_pending && same_probe(m, p.kind, p.slot, p.size, p.value)) return;
  // A different question replaces whatever was held, answered or not. p stays valid because
  // clearing assigns into the same object.
  session_probe_clear(s);
  p.active = 1;
  p.reply_pending = 1;
  p.kind = m->kind;
  p.slot = m->slot;
  p.size = m->size;
  p.value = m->value;
  s->probe_active = m->size != 0;
}

void session_recv_probe_reply(hnet_session* s, const hnet_msg* m) {
  int from = m->sender;
  if (!s->is_host || !session_state_sender_ok(s, from)) return;
  hnet_probe& p = s->probe;
  if (p.active && p.host) {
    if (!same_probe(m, p.kind, p.slot, p.size, p.value) || !(p.targets >> from & 1u)) return;
    p.replied |= 1u << from;
    // The latest reply wins: a seat that first matched and then reports a mismatch loses its
    // matched bit.
    if (m->probe_match)
      p.matched |= 1u << from;
    else
      p.matched &= ~(1u << from);
    return;
  }
  const hnet_probe_done& d = s->probe_done;
  // Reached after the host finished. A guest repeating its match has missed the done message, so
  // each such reply triggers another one.
  if (!p.active && d.valid && m->probe_match && same_probe(m, d.kind, d.slot, d.size, d.value)) send_done(s, d);
}

void session_recv_probe_done(hnet_session* s, const hnet_msg* m) {
  if (s->is_host || !session_state_sender_ok(s, m->sender)) return;
  const hnet_probe& p = s->probe;
  // The field comparison keeps a late done message for an older probe from closing a newer,
  // different one.
  if (p.active && !p.host && p.repeating && same_probe(m, p.kind, p.slot, p.size, p.value)) session_probe_clear(s);
}
