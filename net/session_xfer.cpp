// State transfer: one blob of 1 byte to 8 MiB from one peer to its
// receivers in 1,120-byte chunks, with cumulative acknowledgements, a
// congestion window that adapts on ICE links, retransmission after a
// time-out and an FNV-1a check of the whole blob. Peers' datagrams are
// outside input: every offset and length is checked before it touches a
// buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/session.h"
#include "net/session_internal.h"

// Windows are bytes past the slowest acknowledgement; 262,144 is about 234 full chunks. The ICE
// minimum bounds only the starting value, while the floor bounds what losses can reduce it to and
// is also the step by which it grows.
constexpr uint32_t XFER_WINDOW_MAX = 262144;
constexpr uint32_t XFER_WINDOW_MIN_ICE = 32768;
constexpr uint32_t XFER_WINDOW_FLOOR = 8192;
// Bursts are chunks per call of session_xfer_drive. Time-outs below are milliseconds without
// progress from a receiver.
constexpr uint32_t XFER_BURST_LAN = 128;
constexpr uint32_t XFER_BURST_MIN_ICE = 16;
constexpr uint32_t XFER_BURST_MAX_ICE = 64;
constexpr uint32_t XFER_BURST_FLOOR = 4;
constexpr uint32_t XFER_TIMEOUT_LAN = 40;
constexpr uint32_t XFER_TIMEOUT_ICE = 80;
constexpr uint32_t XFER_TIMEOUT_MAX = 180;

static uint32_t clamp_u32(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
static uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

bool session_is_ice(const hnet_session* s) {
  return s->transport.mode == HNET_TRANSPORT_ICE || s->transport.mode == HNET_TRANSPORT_ICE_HUB;
}

// Returns a bit mask of seats, where 0 means nobody to send to and makes hnet_session_state_begin
// refuse. For local seat 1 of four participating seats the mask is 0x0D. With a peer slot set,
// only that seat can be in it.
uint32_t session_default_receivers(const hnet_session* s, uint8_t kind) {
  if (kind == HNET_XFER_KIND_TO_HOST) return 1u;
  int local = s->cfg.local_seat;
  if (s->rb_peer_slot >= 0) {
    int p = s->rb_peer_slot;
    bool ok = p <= 7 && p < s->cfg.seats && p != local && session_participates(s, p);
    return ok ? 1u << p : 0;
  }
  uint32_t mask = 0;
  for (int seat = 0; seat < s->cfg.seats && seat < HNET_SESSION_SEATS; seat++)
    if (seat != local && session_participates(s, seat)) mask |= 1u << seat;
  return mask;
}

bool session_state_sender_ok(const hnet_session* s, int sender) {
  // Callers use the sender as an array index and a shift count, so the range check has to pass
  // before they do.
  if (sender == s->wire_slot || sender < 0 || sender > 7) return false;
  return s->rb_peer_slot < 0 || sender == s->rb_peer_slot;
}

static bool in_incomplete(const hnet_xfer_in& in) { return in.active && !in.complete; }

// A finished transfer that is still held is active but not incomplete; this looks only for
// unfinished ones, in either direction.
bool session_xfer_incomplete(const hnet_session* s) {
  if (s->xout.active && !s->xout.complete) return true;
  for (const hnet_xfer_in& in : s->xin)
    if (in_incomplete(in)) return true;
  return false;
}

// xfer_active is derived from the transfers and blocks a new send. The free functions below don't
// update it, so it stays stale until this runs after them.
void session_xfer_reeval(hnet_session* s) {
  bool any = s->xout.active != 0;
  for (const hnet_xfer_in& in : s->xin) any = any || in.active;
  s->xfer_active = any ? 1 : 0;
}

void session_xfer_free_out(hnet_session* s) {
  // Owns the blob; freeing null is harmless, so this can run with no transfer. The reset also
  // zeroes acknowledgements and offsets for the next one.
  free(s->xout.blob);
  s->xout = hnet_xfer_out{};
  // The marker must not go on naming a transfer whose buffer is gone.
  if (s->xfer_taken == HNET_XFER_TAKEN_OUTGOING) s->xfer_taken = -1;
}

void session_xfer_free_in(hnet_session* s, int seat) {
  free(s->xin[seat].buf);
  memset(&s->xin[seat], 0, sizeof s->xin[seat]);
  if (s->xfer_taken == seat) s->xfer_taken = -1;
}

void session_xfer_free_all(hnet_session* s) {
  session_xfer_free_out(s);
  for (int seat = 0; seat < HNET_SESSION_SEATS; seat++) session_xfer_free_in(s, seat);
}

// ---- Sending -----------------------------------------------------------------

static void send_begin(hnet_session* s, uint64_t now) {
  // Announces id, size and checksum. A lost announcement is covered by session_xfer_drive, which
  // uses the time stored here to decide when to repeat it.
  hnet_xfer_out& x = s->xout;
  uint8_t b[64];
  int n = hnet_proto_encode_state_begin(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, x.kind, x.slot,
                                        x.id, x.size, x.fnv);
  session_send(s, b, n, sizeof b);
  x.begin_sent_ms = session_stamp(now);
}

void session_xfer_send_ack(hnet_session* s, uint32_t id, uint32_t bytes) {
  uint8_t b[64];
  int n = hnet_proto_encode_state_ack(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, id, bytes);
  session_send(s, b, n, sizeof b);
}

static void send_chunk(hnet_session* s, uint32_t offset, uint32_t length) {
  // The offset and length are trusted to lie inside the blob; the drive loop keeps them there.
  uint8_t b[HNET_MAX_DATAGRAM];
  int n = hnet_proto_encode_state_chunk(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot, s->xout.id,
                                        offset, s->xout.blob + offset, length);
  session_send(s, b, n, sizeof b);
}

static void start_values(hnet_session* s) {
  hnet_xfer_out& x = s->xout;
  // ICE links start from what earlier transfers learned, but within limits: a learned window of
  // 8192 still starts at 32768. LAN values are fixed.
  if (session_is_ice(s)) {
    x.window = clamp_u32(s->learned_window, XFER_WINDOW_MIN_ICE, XFER_WINDOW_MAX);
    x.burst = clamp_u32(s->learned_burst, XFER_BURST_MIN_ICE, XFER_BURST_MAX_ICE);
    x.timeout_ms = XFER_TIMEOUT_ICE;
  } else {
    x.window = XFER_WINDOW_MAX;
    x.burst = XFER_BURST_LAN;
    x.timeout_ms = XFER_TIMEOUT_LAN;
  }
}

// The slowest receiver's acknowledgement (the size without receivers).
static uint32_t slowest_ack(const hnet_xfer_out& x) {
  uint32_t m = x.size;
  for (int r = 0; r < HNET_SESSION_SEATS; r++)
    if ((x.receivers >> r & 1u) && x.acked[r] < m) m = x.acked[r];
  return m;
}

static int receivers_done(const hnet_xfer_out& x) {
  int n = 0;
  for (int r = 0; r < HNET_SESSION_SEATS; r++) n += (x.receivers >> r & 1u) && x.acked[r] >= x.size;
  return n;
}

static void out_complete(hnet_session* s) {
  hnet_xfer_out& x = s->xout;
  // The transfer stays active and keeps its blob; this only stops the driving.
  x.complete = 1;
  if (!session_is_ice(s)) return;
  // Completion can only raise the learned values; losses in session_xfer_drive lower them at once.
  // The next transfer thus starts near what the link last carried.
  if (s->learned_window < x.window) s->learned_window = x.window;
  if (s->learned_burst < x.burst) s->learned_burst = x.burst;
}

int hnet_session_state_begin(hnet_session* s, uint8_t kind, uint8_t slot, const void* data, uint32_t size) {
  if (!s || !data || size == 0 || size > HNET_XFER_MAX_SIZE) return -1;
  if (s->state != HNET_SESSION_RUNNING || s->xfer_active || s->observer || kind > HNET_XFER_MAX_KIND) return -1;
  // Both sides equal means a wrong direction: a host sending kind 5, or a guest sending any other
  // kind.
  if ((kind == HNET_XFER_KIND_TO_HOST) == (s->is_host != 0)) return -1;  // kind 5 goes up, the rest down
  uint32_t receivers = session_default_receivers(s, kind);
  if (!receivers) return -1;
  // Done after the argument and state checks, so those refusals leave a probe alone. If the
  // allocation below fails, the probe and the previous outgoing blob are already gone.
  session_probe_clear(s);
  session_xfer_free_out(s);
  // A private copy, so the caller may release its data immediately while retransmissions still
  // read the blob.
  uint8_t* blob = (uint8_t*)malloc(size);
  if (!blob) return -1;
  memcpy(blob, data, size);
  uint32_t id = s->last_xfer_id + 1;
  if (id == 0) id = 1;
  // Stored before the seat bits are mixed in, so the next id counts from the plain number. Counter
  // 5 on seat 2 is sent as 0x41000005.
  s->last_xfer_id = id;
  // Guests' ids carry their seat, so they never collide with each other or the host's.
  if (kind == HNET_XFER_KIND_TO_HOST)
    id = (id & 0xFFFFFFu) | (((uint32_t)(s->cfg.local_seat - 1) << 24) & 0x3F000000u) | 0x40000000u;
  hnet_xfer_out& x = s->xout;
  uint64_t now = session_now(s);
  x.active = 1;
  x.kind = kind;
  x.slot = slot;
  x.id = id;
  x.size = size;
  x.fnv = hnet_checksum(blob, size);
  x.blob = blob;
  x.receivers = receivers;
  x.start_ms = session_stamp(now);
  start_values(s);
  session_xfer_reeval(s);
  // The announcement goes before the first burst, which session_xfer_drive sends straight away.
  send_begin(s, now);
  session_xfer_drive(s);
  return 0;
}

static void progress_line(hnet_session* s, uint32_t m, uint64_t now) {
  hnet_xfer_out& x = s->xout;
  // Prints when the slowest acknowledgement has moved, otherwise at most every 500 ms.
  if (x.log_ms && m == x.log_acked && now - x.log_ms < 500) return;
  uint64_t elapsed = now > x.start_ms ? now - x.start_ms : 0;
  // The product needs 64 bits, as 8 MiB times 1000 overflows 32. One MiB in 2000 ms gives 512
  // KiB/s.
  unsigned rate = elapsed ? (unsigned)((uint64_t)m * 1000u / elapsed / 1024u) : 0u;
  char extra[64] = "";
  int receivers = __builtin_popcount(x.receivers);
  if (receivers > 1)
    snprintf(extra, sizeof extra, " rcv_done=%d/%d mask=0x%02x", receivers_done(x), receivers, x.receivers);
  fprintf(stderr, "hnet_state: xfer_id=%u op=%u %u/%u acked (%u KiB/s) cwnd=%u chunks=%u to=%ums%s%s\n", x.id,
          (unsigned)x.kind, m, x.size, rate, x.window, x.burst, x.timeout_ms, session_is_ice(s) ? " (ice)" : "",
          extra);
  x.log_ms = session_stamp(now);
  x.log_acked = m;
}

void session_xfer_drive(hnet_session* s) {
  hnet_xfer_out& x = s->xout;
  // Each call sends at most one burst, so it has to be called again and again until the transfer
  // completes.
  if (!x.active || x.complete || !x.blob) return;
  bool ice = session_is_ice(s);
  uint64_t now = session_now(s);
  uint32_t base = ice ? XFER_TIMEOUT_ICE : XFER_TIMEOUT_LAN;
  if (!x.window || !x.burst || !x.timeout_ms) {
    // start_values overwrites all three settings, so those already set are saved and put back;
    // only the missing ones get defaults.
    hnet_xfer_out keep = x;
    start_values(s);
    if (keep.window) x.window = keep.window;
    if (keep.burst) x.burst = keep.burst;
    if (keep.timeout_ms) x.timeout_ms = keep.timeout_ms;
  }
  bool unheard = false;
  for (int r = 0; r < HNET_SESSION_SEATS; r++) unheard = unheard || ((x.receivers >> r & 1u) && x.acked[r] == 0);
  // Repeated while any receiver stands at 0, including one that was set back to 0 after a corrupt
  // blob. The interval is the fixed base, not the adaptive time-out.
  if (unheard && (now < x.begin_sent_ms || now - x.begin_sent_ms >= base)) send_begin(s, now);

  uint32_t m = slowest_ack(x);
  if (m >= x.size) {
    out_complete(s);
    return;
  }
  bool loss = false;
  for (int r = 0; r < HNET_SESSION_SEATS; r++) {
    if (!(x.receivers >> r & 1u) || x.acked[r] >= x.size) continue;
    // A receiver that has not acknowledged anything yet is timed from the start of the transfer.
    uint64_t since = x.progress_ms[r] ? x.progress_ms[r] : x.start_ms;
    if (now < since || now - since < x.timeout_ms) continue;
    // All receivers share one offset, so a single stalled one rewinds it for everybody:
    // acknowledged 11200 with 44800 sent goes back to 11200. Those further ahead just get some
    // chunks again.
    if (x.acked[r] < x.next_offset) {
      x.next_offset = x.acked[r];
      loss = true;
    }
    if (x.acked[r] == m) loss = true;
    // Restarts this receiver's clock, so the repeated chunks get a full time-out before the next
    // rewind.
    x.progress_ms[r] = session_stamp(now);
  }
  if (loss && ice) {
    // Back off on loss: window 65536, burst 16 and time-out 80 become 32768, 8 and 100. LAN
    // transfers resend without slowing down.
    x.window = x.window / 2 > XFER_WINDOW_FLOOR ? x.window / 2 : XFER_WINDOW_FLOOR;
    x.burst = x.burst / 2 > XFER_BURST_FLOOR ? x.burst / 2 : XFER_BURST_FLOOR;
    x.timeout_ms = min_u32(x.timeout_ms + 20, XFER_TIMEOUT_MAX);
    if (s->learned_window > x.window) s->learned_window = x.window;
    if (s->learned_burst > x.burst) s->learned_burst = x.burst;
  }
  // After a rewind, acknowledgements may overtake the offset; bytes that every receiver has are
  // skipped.
  if (x.next_offset < m) x.next_offset = m;
  uint32_t limit = min_u32(x.size, m + x.window);
  uint32_t sent = 0;
  for (; x.next_offset < limit && sent < x.burst; sent++) {
    // The last chunk is shorter: 3000 bytes go out as 1120, 1120 and 760. The limit is tested
    // before each chunk, so the final one may reach slightly past the window.
    uint32_t length = min_u32((uint32_t)HNET_CHUNK_MAX, x.size - x.next_offset);
    send_chunk(s, x.next_offset, length);
    x.next_offset += length;
  }
  for (uint8_t& z : x.zero_ack)
    if (z && sent) z = 2;  // chunks went out after that 0
  progress_line(s, m, now);
}

void session_recv_state_ack(hnet_session* s, const hnet_msg* m) {
  hnet_xfer_out& x = s->xout;
  int r = m->sender;
  // Acknowledgements for an earlier transfer, or from a seat that isn't a receiver, must not move
  // this one.
  if (!x.active || m->transfer_id != x.id || !session_state_sender_ok(s, r) || !(x.receivers >> r & 1u)) return;
  // Capped at the blob size so that no peer can appear to hold more than was sent.
  uint32_t n = min_u32(m->acked_bytes, x.size);
  uint64_t now = session_now(s);
  if (n && n >= x.acked[r]) x.zero_ack[r] = 0;  // it still holds what it had
  if (n > x.acked[r]) {
    // Measured before the update: the link speeds up only when the slowest receiver advances. One
    // such step turns window 32768, burst 16 and time-out 80 into 40960, 18 and 75.
    uint32_t before = slowest_ack(x);
    x.acked[r] = n;
    x.progress_ms[r] = session_stamp(now);
    if (slowest_ack(x) > before && session_is_ice(s)) {
      if (x.window < XFER_WINDOW_MAX) x.window = min_u32(x.window + XFER_WINDOW_FLOOR, XFER_WINDOW_MAX);
      x.burst = min_u32(x.burst + 2, XFER_BURST_MAX_ICE);
      if (x.timeout_ms > XFER_TIMEOUT_LAN) x.timeout_ms = x.timeout_ms - 5 > 40 ? x.timeout_ms - 5 : 40;
    }
  } else if (n == 0 && x.acked[r] > 0 && x.acked[r] < x.size && x.zero_ack[r] < 2) {
    // A first 0 only raises suspicion. The drive turns the mark into 2 once more chunks are out,
    // and only another 0 after that restarts this receiver. A non-zero value below the known one
    // is ignored as out of date.
    x.zero_ack[r] = 1;  // perhaps its first acknowledgement, arriving late
  } else if (n == 0 && x.acked[r] > 0 && x.acked[r] < x.size) {
    // Still 0 for chunks sent after the first 0: the receiver found the
    // blob corrupt and starts over, so must we.
    x.acked[r] = 0;
    x.zero_ack[r] = 0;
    // The receiver needs everything again, and the next drive call also repeats the announcement
    // because its acknowledgement is back at 0.
    x.next_offset = 0;
    x.progress_ms[r] = session_stamp(now);
  }
  // The complete check keeps repeated final acknowledgements from running the completion step
  // twice.
  if (!x.complete && slowest_ack(x) >= x.size) out_complete(s);
}
