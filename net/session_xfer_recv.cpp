// State transfer, the receiving end and the owner's side: STATE_BEGIN and
// STATE_CHUNK from a sender, taking and finishing blobs, and the questions.
// A chunk must sit on a chunk boundary and carry exactly the bytes of that
// chunk; anything else is refused before it touches the buffer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/session.h"
#include "net/session_internal.h"

// Rebuilds one state blob per sending seat from chunks that may come out of order or twice, then
// lends it to the owner. A BEGIN opens the seat's entry in xin and records its identity in xlast;
// chunks fill the buffer until the checksum holds and the entry is complete. Taking hands out a
// pointer into the session and notes the choice in xfer_taken, which the next finish uses to free
// the right blob. The xlast record outlives the buffer, so late repeats still get an answer.
static uint32_t chunk_bytes(uint32_t size, uint32_t offset) {
  return std::min((uint32_t)HNET_CHUNK_MAX, size - offset);
}

// Ids of one sender move forward modulo their field: 24 bits for a guest's
// (bit 30 set), 30 bits otherwise.
static bool id_newer(uint32_t id, uint32_t last) {
  bool guest = (id & 0x40000000u) && (last & 0x40000000u);
  // Half-range comparison that survives wrapping: for guests, last 0x40FFFFFF and id 0x40000001
  // differ by 2 in the low 24 bits, so the id is newer. Equal ids would pass too; the caller
  // handles those first.
  return guest ? ((id - last) & 0xFFFFFFu) < 0x800000u : ((id - last) & 0x3FFFFFFFu) < 0x20000000u;
}

void session_recv_state_begin(hnet_session* s, const hnet_msg* m) {
  int from = m->sender;
  if (!session_state_sender_ok(s, from)) return;
  // Kind 5 goes from a guest to the host; every other kind from the host down.
  if (m->kind == HNET_XFER_KIND_TO_HOST ? (!s->is_host || from == 0) : (s->is_host || from != 0)) return;
  // Id 0 is refused because a zero last.id means that nothing has been recorded for the seat.
  if (m->kind > HNET_XFER_MAX_KIND || m->size == 0 || m->size > HNET_XFER_MAX_SIZE || m->transfer_id == 0) {
    fprintf(stderr, "hnet_state: STATE_BEGIN from slot %d refused (kind=%u size=%u id=%u)\n", from,
            (unsigned)m->kind, m->size, m->transfer_id);
    return;
  }
  hnet_xfer_last& last = s->xlast[from];
  if (last.id && m->transfer_id == last.id) {
    if (m->size != last.size || m->value != last.fnv || m->kind != last.kind || m->slot != last.slot) return;
    const hnet_xfer_in& in = s->xin[from];
    // A finished transfer reports its full size although its buffer is gone; a running one reports
    // its unbroken prefix, an abandoned one 0.
    uint32_t have = last.done ? last.size : (in.active && in.id == last.id ? in.received : 0);
    session_xfer_send_ack(s, last.id, have);
    return;
  }
  if (last.id && !id_newer(m->transfer_id, last.id)) return;

  // A newer incoming state ends a guest-side probe, and a host probe or outgoing transfer that
  // concerns this sender alone. Those with other targets or receivers carry on.
  if (s->probe.active && (!s->probe.host || s->probe.targets == 1u << from)) session_probe_clear(s);
  if (s->xout.active && s->xout.receivers == 1u << from) session_xfer_free_out(s);
  session_xfer_free_in(s, from);  // one transfer per sender: the newer one replaces it
  hnet_xfer_in& in = s->xin[from];
  in.buf = (uint8_t*)calloc(m->size, 1);
  // The new id is not yet in last, so a repeated BEGIN gets another try at the allocation.
  if (!in.buf) {
    fprintf(stderr, "hnet_state: no memory for a %u-byte state from slot %d\n", m->size, from);
    session_xfer_reeval(s);
    return;
  }
  in.active = 1;
  in.kind = m->kind;
  in.slot = m->slot;
  in.id = m->transfer_id;
  in.size = m->size;
  in.fnv = m->value;
  in.start_ms = session_stamp(session_now(s));
  last = hnet_xfer_last{};
  last.id = m->transfer_id;
  last.size = m->size;
  last.fnv = m->value;
  last.kind = m->kind;
  last.slot = m->slot;
  session_xfer_reeval(s);
  session_xfer_send_ack(s, in.id, 0);
}

// One bit per chunk: chunk 10 is bit 2 of byte 1.
static bool chunk_present(const hnet_xfer_in& in, uint32_t index) { return in.map[index >> 3] >> (index & 7) & 1u; }

void session_recv_state_chunk(hnet_session* s, const hnet_msg* m) {
  int from = m->sender;
  if (!session_state_sender_ok(s, from)) return;
  hnet_xfer_in& in = s->xin[from];
  uint64_t now = session_now(s);
  if (!in.active || in.id != m->transfer_id || !in.buf) {
    hnet_xfer_last& last = s->xlast[from];
    // The entry is gone but the sender is still repeating: acknowledge the full size again,
    // normally at most once every 20 ms.
    if (last.id == m->transfer_id && last.done && (now < last.reack_ms || now - last.reack_ms >= 20)) {
      session_xfer_send_ack(s, last.id, last.size);
      last.reack_ms = session_stamp(now);
    }
    return;
  }
  // Returning here also keeps late chunks from writing into a buffer the owner may be reading.
  if (in.complete) {  // our final acknowledgement was lost
    if (now < in.ack_ms || now - in.ack_ms >= 20) {
      session_xfer_send_ack(s, in.id, in.size);
      in.ack_ms = session_stamp(now);
    }
    return;
  }
  uint32_t offset = m->chunk_offset;
  // The range test must come first, since chunk_bytes subtracts offset from size unsigned. With a
  // size of two full chunks plus 10 bytes, the third chunk must carry exactly 10.
  if (offset >= in.size || offset % HNET_CHUNK_MAX != 0 ||
      m->chunk_length != chunk_bytes(in.size, offset)) {
    fprintf(stderr, "hnet_state: STATE_CHUNK from slot %d refused (id=%u offset=%u length=%u of %u)\n", from, in.id,
            offset, (unsigned)m->chunk_length, in.size);
    return;
  }
  uint32_t index = offset / HNET_CHUNK_MAX;
  if (!chunk_present(in, index)) {
    memcpy(in.buf + offset, m->chunk, m->chunk_length);
    in.map[index >> 3] |= (uint8_t)(1u << (index & 7));
  }
  // received is the unbroken prefix, not a byte total: holding chunks 0 and 2 it stops after chunk
  // 0, and chunk 1 then moves it past both.
  while (in.received < in.size && chunk_present(in, in.received / HNET_CHUNK_MAX))
    in.received += chunk_bytes(in.size, in.received);
  bool reached = in.received >= in.size;
  if (reached) {
    if (hnet_checksum(in.buf, in.size) == in.fnv) {
      in.complete = 1;
    } else {
      fprintf(stderr, "hnet_state: state from slot %d (id=%u, %u bytes) failed its checksum; receiving it again\n",
              from, in.id, in.size);
      // The map must be emptied with the counter, or resent chunks would count as duplicates and
      // the bad bytes would stay.
      in.received = 0;
      memset(in.map, 0, sizeof in.map);
    }
  }
  // Without ICE, acknowledgements are spaced 4 ms apart, but reaching the end skips the wait.
  // After a failed checksum that reports 0 at once.
  if (session_is_ice(s) || reached || now < in.ack_ms || now - in.ack_ms >= 4) {
    session_xfer_send_ack(s, in.id, in.received);
    in.ack_ms = session_stamp(now);
  }
}

// ---- The owner's side --------------------------------------------------------

static bool in_ready(const hnet_xfer_in& in) { return in.active && in.complete && in.buf; }
static bool out_ready(const hnet_session* s) { return s->xout.active && s->xout.complete && s->xout.blob; }

// A completed outgoing blob goes first, then the lowest ready seat. The data stays the session's
// and is valid only until it is finished or replaced; taking again before that can return the same
// blob.
int hnet_session_state_take_ready_from(hnet_session* s, int* seat, uint8_t* kind, uint8_t* slot,
                                       const uint8_t** data, uint32_t* size) {
  if (!s) return 0;
  int from = -1;
  if (out_ready(s)) {
    from = HNET_XFER_TAKEN_OUTGOING;
  } else {
    for (int i = 0; i < HNET_SESSION_SEATS && from < 0; i++)
      if (in_ready(s->xin[i])) from = i;
  }
  if (from < 0) return 0;
  bool out = from == HNET_XFER_TAKEN_OUTGOING;
  if (seat) *seat = out ? s->cfg.local_seat : from;
  if (kind) *kind = out ? s->xout.kind : s->xin[from].kind;
  if (slot) *slot = out ? s->xout.slot : s->xin[from].slot;
  if (data) *data = out ? s->xout.blob : s->xin[from].buf;
  if (size) *size = out ? s->xout.size : s->xin[from].size;
  s->xfer_taken = from;
  return 1;
}

int hnet_session_state_take_ready(hnet_session* s, uint8_t* kind, uint8_t* slot, const uint8_t** data,
                                  uint32_t* size) {
  return hnet_session_state_take_ready_from(s, nullptr, kind, slot, data, size);
}

// Index 8 is the outgoing blob, 0-7 a sender's incoming one.
static void finish_one(hnet_session* s, int index) {
  if (index == HNET_XFER_TAKEN_OUTGOING) {
    session_xfer_free_out(s);
    return;
  }
  hnet_xfer_in& in = s->xin[index];
  // Must precede the free, as it reads the entry. Only a complete transfer becomes done; one given
  // up halfway must not be acknowledged as received.
  if (in.active && in.complete && s->xlast[index].id == in.id) s->xlast[index].done = 1;
  session_xfer_free_in(s, index);
}

static void finish_all(hnet_session* s) {
  finish_one(s, HNET_XFER_TAKEN_OUTGOING);
  for (int i = 0; i < HNET_SESSION_SEATS; i++) finish_one(s, i);
}

static void finish_done(hnet_session* s, int hard_resync) {
  s->xfer_taken = -1;
  if (hard_resync) hnet_session_hard_resync(s);
  session_xfer_reeval(s);
}

// Finishes the blob last taken; without one, picks in the same order as taking. If nothing is
// ready either, every transfer is dropped, partial ones included.
void hnet_session_state_finish(hnet_session* s, int hard_resync) {
  if (!s) return;
  int index = s->xfer_taken;
  if (index < 0 && out_ready(s)) index = HNET_XFER_TAKEN_OUTGOING;
  for (int i = 0; i < HNET_SESSION_SEATS && index < 0; i++)
    if (in_ready(s->xin[i])) index = i;
  if (index < 0)
    finish_all(s);
  else
    finish_one(s, index);
  finish_done(s, hard_resync);
}

// Does not ask whether the transfer is complete, so it can also abandon one midway. An unknown
// seat returns before any resync.
void hnet_session_state_finish_from(hnet_session* s, int seat, int hard_resync) {
  if (!s) return;
  if (seat == -1)
    finish_all(s);
  else if (seat == s->cfg.local_seat)
    finish_one(s, HNET_XFER_TAKEN_OUTGOING);
  else if (seat >= 0 && seat < HNET_SESSION_SEATS)
    finish_one(s, seat);
  else
    return;
  finish_done(s, hard_resync);
}

int hnet_session_state_drop_peer(hnet_session* s, int seat) {
  if (!s || seat < 0 || seat > 7) return 0;
  int was = 0;
  hnet_xfer_out& x = s->xout;
  if (x.active && (x.receivers >> seat & 1u)) {
    x.receivers &= ~(1u << seat);
    was = 1;
    bool all = true;
    // Losing the slowest receiver can complete the transfer: with seats 1 and 2 receiving and seat
    // 1 fully acknowledged, dropping seat 2 completes it. With no receivers left it completes as
    // well.
    for (int r = 0; r < HNET_SESSION_SEATS; r++) all = all && (!(x.receivers >> r & 1u) || x.acked[r] >= x.size);
    if (!x.complete && all) x.complete = 1;
  }
  hnet_probe& p = s->probe;
  if (p.active && p.host && (p.targets >> seat & 1u)) {
    // Leaving the target mask keeps the busy check from waiting for a reply from this seat.
    uint32_t keep = ~(1u << seat);
    p.targets &= keep;
    p.replied &= keep;
    p.matched &= keep;
    was = 1;
  }
  return was;
}

uint32_t hnet_session_state_pending_receivers(const hnet_session* s) {
  if (!s || !s->xout.active) return 0;
  uint32_t mask = 0;
  for (int r = 0; r < HNET_SESSION_SEATS; r++)
    if ((s->xout.receivers >> r & 1u) && s->xout.acked[r] < s->xout.size) mask |= 1u << r;
  return mask;
}

// Includes complete blobs that the owner has not finished yet.
uint32_t hnet_session_state_inbound_mask(const hnet_session* s) {
  uint32_t mask = 0;
  if (!s) return 0;
  for (int i = 0; i < HNET_SESSION_SEATS; i++)
    if (s->xin[i].active) mask |= 1u << i;
  return mask;
}

int hnet_session_state_progress(const hnet_session* s, int seat, uint32_t* acked, uint32_t* size) {
  if (!s || seat < 0 || seat > 7 || !s->xout.active || !(s->xout.receivers >> seat & 1u)) return 0;
  if (acked) *acked = s->xout.acked[seat];
  if (size) *size = s->xout.size;
  return 1;
}

int hnet_session_state_busy(const hnet_session* s) {
  if (!s) return 0;
  const hnet_probe& p = s->probe;
  // A host probe is busy until every target has replied, whether or not the reply matched.
  if (p.active && p.host && (p.replied & p.targets) != p.targets) return 1;
  if (p.active && !p.host && (p.reply_pending || p.repeating)) return 1;
  return session_xfer_incomplete(s) ? 1 : 0;
}
