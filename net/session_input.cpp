// Session input exchange and delay-mode admission: sampling ahead by the
// input delay, redundant INPUT bundles until acknowledged, the storage
// window, INPUT_CONFIRM checksums over each tick's input set, admission
// with its stall codes, delay changes through DELAY_SYNC and the hard
// resync. Fixed arrays indexed by tick mod 128; nothing allocates.
#include <cstring>

#include "net/session_internal.h"

// Turns local samples and received rows into one input set per tick that all participating peers
// agree on before the simulation may use it. The receive handlers store rows, acknowledgements and
// checksums, and flag a checksum that differs from this side's. hnet_session_try_admit does the
// rest for the current tick: it samples ahead, sends, prepares confirms, names what is still
// awaited or publishes the rows. It does not move the tick, so the owner repeats the call until it
// returns 1 and then calls hnet_session_advance. Every slot is shared by ticks one ring length
// apart, so a slot's own tick is compared before its content is used.
static const hnet_ring* ring_of(const hnet_session* s, int seat) {
  return seat == s->cfg.local_seat ? &s->local_ring : &s->remote[seat];
}

static bool seated(const hnet_session* s) { return !s->observer; }

// The delay lives in two fields that must stay equal, so every change in this unit goes through
// here.
void session_set_committed_delay(hnet_session* s, uint8_t delay) {
  s->committed_delay = delay;
  s->cfg.input_delay = delay;
}

// Starts the tick count again from 0 but leaves the committed delay, a pending delay change and
// the resync epoch alone; hnet_session_hard_resync deals with the last two. The acknowledgement
// marks become HNET_TICK_NONE because 0 is a real tick.
void session_input_reset(hnet_session* s) {
  hnet_ring_clear(&s->local_ring);
  for (hnet_ring& r : s->remote) hnet_ring_clear(&r);
  memset(s->lconf, 0, sizeof s->lconf);
  memset(s->lconf_sent_ms, 0, sizeof s->lconf_sent_ms);
  memset(s->rconf, 0, sizeof s->rconf);
  memset(s->arrival, 0, sizeof s->arrival);
  s->desync = 0;
  s->desync_tick = s->desync_local = s->desync_remote = 0;
  for (int i = 0; i < HNET_SESSION_SEATS; i++) {
    s->gapfree[i] = HNET_TICK_NONE;
    s->acked[i] = HNET_TICK_NONE;
    s->ack_seen[i] = 0;
  }
  s->bundle_sent = 0;
  s->bundle_ms = 0;
  s->bundle_newest = 0;
  s->tick = 0;
  s->ack2 = HNET_TICK_NONE;
}

static void neutral_entry(hnet_ring_entry* e, uint32_t tick) {
  // Neutral means valid with length 0, so each peer feeds the same bytes into the checksum for a
  // seat that takes no part.
  memset(e, 0, sizeof *e);
  e->tick = tick;
  e->valid = 1;
}

void session_fill_neutral(hnet_session* s, uint32_t count) {
  for (uint32_t t = 0; t < count; t++) {
    // A tick that already has an entry keeps it, so a real sample is not replaced by a neutral
    // one.
    if (hnet_ring_has(&s->local_ring, t)) continue;
    hnet_ring_entry e;
    neutral_entry(&e, t);
    hnet_ring_store(&s->local_ring, &e);
  }
}

// Samples the local input once into a zeroed entry of the given tick.
static void sample_local(hnet_session* s, uint32_t sample_tick, uint32_t store_tick, hnet_ring_entry* e) {
  memset(e, 0, sizeof *e);
  s->obs.sample_local(sample_tick, e, s->obs.user);
  // Set after the callback, which may write any field of the entry. The two ticks differ under a
  // delay: the sample taken at tick 10 with a delay of 4 is stored for tick 14.
  e->tick = store_tick;
  e->valid = 1;
  if (e->length > HNET_RING_SAMPLE) e->length = HNET_RING_SAMPLE;
}

// ---- Input set and confirmations -------------------------------------------

uint32_t hnet_session_input_set_checksum(uint32_t tick, const hnet_ring_entry* rows, int seats) {
  // Layout: the tick in 4 bytes, low byte first, then for each seat its length, a 0 and the sample
  // bytes. Two seats with 2-byte samples give 4 + 2 * (2 + 2) = 12 bytes. Peers compare the
  // result, so any change of order or width here reads as a desync against a peer without it.
  uint8_t buf[4 + HNET_SESSION_SEATS * (2 + HNET_RING_SAMPLE)];
  size_t n = 0;
  for (int i = 0; i < 4; i++) buf[n++] = (uint8_t)(tick >> (8 * i));
  for (int seat = 0; seat < seats && seat < HNET_SESSION_SEATS; seat++) {
    // The clamp keeps the copy inside both the row and buf.
    uint8_t len = rows[seat].length > HNET_RING_SAMPLE ? HNET_RING_SAMPLE : (uint8_t)rows[seat].length;
    buf[n++] = len;
    buf[n++] = 0;
    memcpy(buf + n, rows[seat].data, len);
    n += len;
  }
  return hnet_proto_checksum(buf, n);
}

// The input set of tick j: every participating seat's entry, neutral for
// the others. false when a participating seat's entry is missing.
static bool gather_rows(const hnet_session* s, uint32_t j, hnet_ring_entry rows[HNET_SESSION_SEATS]) {
  // An observer's local seat equals the seat count, so this loop never meets it and all of an
  // observer's rows come from the remote rings. On false, the rows from the missing seat onward
  // are not filled in.
  for (int seat = 0; seat < s->cfg.seats; seat++) {
    if (!session_participates(s, seat)) {
      neutral_entry(&rows[seat], j);
      continue;
    }
    if (!hnet_ring_get(ring_of(s, seat), j, &rows[seat])) return false;
    rows[seat].tick = j;
  }
  return true;
}

static void record_desync(hnet_session* s, uint32_t tick, uint32_t local, uint32_t remote) {
  if (s->desync) return;  // the first divergence is the one to report
  s->desync = 1;
  s->desync_tick = tick;
  s->desync_local = local;
  s->desync_remote = remote;
}

// Sends what lconf holds, so the slot must already be prepared for tick j.
static void send_confirm(hnet_session* s, uint32_t j, uint64_t now) {
  const hnet_confirm_slot& c = s->lconf[j % HNET_RING_TICKS];
  uint8_t b[64];
  int n = hnet_proto_encode_input_confirm(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot,
                                          s->resync_epoch, j, c.checksum);
  session_send(s, b, n, sizeof b);
  s->lconf_sent_ms[j % HNET_RING_TICKS] = session_stamp(now);
}

static bool confirm_sent_recently(const hnet_session* s, uint32_t j, uint64_t now) {
  uint64_t last = s->lconf_sent_ms[j % HNET_RING_TICKS];
  // A stamp of 0 means not sent. Sent at 100 ms, a confirm counts as recent up to 103 ms and may
  // go again at 104. A clock that stepped back counts as not recent, so it cannot block sending.
  return last && now >= last && now - last < 4;
}

static bool local_confirm(const hnet_session* s, uint32_t j) {
  const hnet_confirm_slot& c = s->lconf[j % HNET_RING_TICKS];
  return c.valid && c.tick == j;
}

// False has two meanings: a row is still missing, or a peer's checksum differs; the caller tells
// them apart by s->desync. This comparison catches a peer's confirm that came before this side's
// rows were complete; session_recv_confirm catches the opposite order.
static bool prepare_confirm(hnet_session* s, uint32_t j) {
  hnet_ring_entry rows[HNET_SESSION_SEATS];
  if (!gather_rows(s, j, rows)) return false;
  uint32_t c = hnet_session_input_set_checksum(j, rows, s->cfg.seats);
  s->lconf[j % HNET_RING_TICKS] = {j, c, 1};
  for (int seat = 0; seat < s->cfg.seats; seat++) {
    if (seat == s->cfg.local_seat || !session_participates(s, seat)) continue;
    const hnet_confirm_slot& r = s->rconf[j % HNET_RING_TICKS][seat];
    if (r.valid && r.tick == j && r.checksum != c) {
      record_desync(s, j, c, r.checksum);
      return false;
    }
  }
  uint64_t now = session_now(s);
  if (!confirm_sent_recently(s, j, now)) send_confirm(s, j, now);
  return true;
}

// ---- Bundles ---------------------------------------------------------------

static uint32_t bundle_first(const hnet_session* s, uint32_t newest) {
  // The fixed window w goes out whatever has been acknowledged. With delay 4 and margin 2, w is 5,
  // so newest 20 gives first 16. Near the start, newest 3 gives first 0 instead of wrapping below
  // it.
  uint32_t delay = s->committed_delay;
  uint32_t m = s->cfg.resend_margin ? s->cfg.resend_margin : 1;
  uint32_t w = delay >= m ? delay + 1 : m;
  uint32_t first = newest + 1 >= w ? newest + 1 - w : 0;
  uint32_t g;
  if (session_two_seats(s)) {
    // With two seats the acknowledgement is the highest tick the peer holds, which may have holes
    // below it; the fixed window still repeats the recent ones.
    if (s->ack2 != HNET_TICK_NONE && s->ack2 >= newest) return first;
    g = s->ack2 + 1;  // none held wraps to 0: the primed rows go again until one arrives
  } else {
    // With more seats the slowest one decides. Newest 20 with seats acknowledged up to 18 and 11
    // gives g = 12, and one bundle serves both.
    g = newest + 1;
    for (int seat = 0; seat < s->cfg.seats; seat++) {
      if (seat == s->cfg.local_seat || !session_participates(s, seat)) continue;
      uint32_t next = s->ack_seen[seat] ? s->acked[seat] + 1 : 0;  // none held wraps to 0
      if (next < g) g = next;
    }
  }
  // Never more than the last 64 ticks.
  if (newest + 1 > 64 && newest >= g + 64) g = newest - 63;
  // The lower start wins: a peer that lags widens the bundle, while one that is up to date does
  // not shrink it below the window.
  return g < first ? g : first;
}

// The newest tick of a ring, HNET_TICK_NONE while it holds none (tick 0
// held and nothing held must read apart).
static uint32_t newest_held(const hnet_ring* r) {
  for (const hnet_ring_entry& e : r->e)
    if (e.valid) return hnet_ring_highest_valid(r);
  return HNET_TICK_NONE;
}

static void send_bundle(hnet_session* s, bool forced) {
  if (s->observer || s->state != HNET_SESSION_RUNNING) return;
  // Forcing skips these two holds, not the checks above nor the repeat limit below.
  if (!forced && (session_xfer_busy(s) || s->input_suppress)) return;
  uint64_t now = session_now(s);
  uint32_t newest = s->tick + s->committed_delay;
  // A bundle with a new newest tick goes at once; the same one waits. Sent at 100 ms, it is held
  // back through 107 and goes again at 108.
  if (s->bundle_sent && s->bundle_newest == newest && now >= s->bundle_ms && now - s->bundle_ms <= 7) return;
  uint32_t first = bundle_first(s, newest);
  uint32_t acks[HNET_SESSION_SEATS];
  int ack_count = session_two_seats(s) ? 0 : s->cfg.seats;
  for (int seat = 0; seat < ack_count; seat++) acks[seat] = s->gapfree[seat];
  // With two seats this is the other seat. With more, receivers ignore this field and read the
  // per-seat acks instead.
  uint32_t ack_tick = newest_held(&s->remote[(s->cfg.local_seat + 1) % s->cfg.seats]);
  hnet_msg_input_row rows[HNET_INPUT_MAX_ROWS];
  int count = 0;
  bool any = false;
  uint8_t b[HNET_MAX_DATAGRAM];
  // Ticks without a local entry are skipped, and a range longer than HNET_INPUT_MAX_ROWS is split
  // over several datagrams. The exit test sits at the end so that the newest tick itself is
  // handled.
  for (uint32_t t = first;; t++) {
    hnet_ring_entry e;
    if (hnet_ring_get(&s->local_ring, t, &e)) {
      rows[count].tick = t;
      rows[count].length = e.length;
      memcpy(rows[count].data, e.data, sizeof e.data);
      count++;
    }
    bool last = t == newest;
    if (count == HNET_INPUT_MAX_ROWS || (last && count)) {
      int n = ack_count ? hnet_proto_encode_input_acks(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot,
                                                       s->resync_epoch, ack_tick, rows, count, acks, ack_count)
                        : hnet_proto_encode_input(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->wire_slot,
                                                  s->resync_epoch, ack_tick, rows, count);
      if (n > 0) {
        session_send(s, b, n, sizeof b);
        s->bundles++;
        any = true;
      }
      count = 0;
    }
    if (last) break;
  }
  // When nothing was sent the marks stay as they were, so the repeat limit does not delay the next
  // attempt.
  if (any) {
    s->bundle_ms = now;
    s->bundle_newest = newest;
    s->bundle_sent = 1;
  }
}

void session_send_input_bundle(hnet_session* s) { send_bundle(s, false); }
void session_send_bundle_forced(hnet_session* s) { send_bundle(s, true); }

// ---- Receiving -------------------------------------------------------------

static bool row_in_window(const hnet_session* s, int sender, uint32_t y) {
  if (s->state != HNET_SESSION_RUNNING) return true;
  // Signed 64-bit values let the lower bound go below 0 early in a match. Tick 100 with delay 4
  // and margin 2 accepts rows 90 to 114; a row further ahead is refused so that it cannot take a
  // ring slot still in use.
  int64_t tick = s->tick, margin = s->cfg.resend_margin;
  int64_t lo = tick - (margin + 8), hi = tick + s->committed_delay + margin + 8;
  if ((int64_t)y > hi) return false;
  if ((int64_t)y >= lo) return true;
  // A late row may still fill the newest gap of its seat, within 64 ticks.
  const hnet_ring* r = &s->remote[sender];
  bool newest = true;
  for (const hnet_ring_entry& e : r->e)
    if (e.valid && e.tick >= y) newest = false;
  // At tick 100, row 60 is accepted if this sender's ring holds nothing at 60 or later; row 30 is
  // refused, being 70 ticks late.
  return newest && (tick <= 64 || tick - (int64_t)y <= 64);
}

static void advance_gapfree(hnet_session* s, int sender) {
  // Holding 0 to 4, the arrival of 6 leaves the mark at 4, and 5 then moves it to 6. The bound
  // stops the walk after one ring length.
  for (int i = 0; i < HNET_RING_TICKS; i++) {
    uint32_t next = s->gapfree[sender] + 1;  // none wraps to 0
    if (!hnet_ring_has(&s->remote[sender], next)) return;
    s->gapfree[sender] = next;
  }
}

void session_recv_input(hnet_session* s, const hnet_msg* m) {
  // Ticks restart with each epoch, so rows and acks of another epoch would be filed under the
  // wrong ticks.
  if (m->resync_epoch != s->resync_epoch) return;
  int sender = m->sender;
  uint64_t now = session_now(s);
  if (sender < s->cfg.seats && sender != s->cfg.local_seat) {
    for (int i = 0; i < m->row_count; i++) {
      const hnet_msg_input_row& row = m->rows[i];
      // The first row stored for a tick stands. Resent copies change neither the input, which may
      // already be confirmed, nor its arrival time.
      if (!row_in_window(s, sender, row.tick) || hnet_ring_has(&s->remote[sender], row.tick)) continue;
      hnet_ring_entry e;
      memset(&e, 0, sizeof e);
      e.tick = row.tick;
      e.length = row.length > HNET_RING_SAMPLE ? HNET_RING_SAMPLE : row.length;
      memcpy(e.data, row.data, e.length);
      e.valid = 1;
      hnet_ring_store(&s->remote[sender], &e);
      // Must follow the store, since it looks the new row up in the ring.
      if (!session_two_seats(s)) advance_gapfree(s, sender);
      s->arrival[sender][row.tick % HNET_RING_TICKS] = {row.tick, session_stamp(now)};
    }
  }
  if (session_two_seats(s)) {
    // Datagrams can arrive out of order, so an older acknowledgement must not pull the mark back.
    if (m->ack_tick != HNET_TICK_NONE && (s->ack2 == HNET_TICK_NONE || m->ack_tick > s->ack2)) s->ack2 = m->ack_tick;
    return;
  }
  if (sender < s->cfg.seats && session_participates(s, sender) && m->ack_count == s->cfg.seats &&
      s->cfg.local_seat < s->cfg.seats) {
    uint32_t a = m->ack_ticks[s->cfg.local_seat];
    // The first ack is taken as it is, even HNET_TICK_NONE; after that the mark only rises.
    if (!s->ack_seen[sender]) {
      s->acked[sender] = a;
      s->ack_seen[sender] = 1;
    } else if (a != HNET_TICK_NONE && (s->acked[sender] == HNET_TICK_NONE || a > s->acked[sender])) {
      s->acked[sender] = a;
    }
  }
}

void session_recv_confirm(hnet_session* s, const hnet_msg* m) {
  if (m->resync_epoch != s->resync_epoch || m->sender >= s->cfg.seats) return;
  // Stored even when this side has no checksum for the tick yet; prepare_confirm compares it
  // later.
  s->rconf[m->tick % HNET_RING_TICKS][m->sender] = {m->tick, m->input_checksum, 1};
  if (local_confirm(s, m->tick) && s->lconf[m->tick % HNET_RING_TICKS].checksum != m->input_checksum)
    record_desync(s, m->tick, s->lconf[m->tick % HNET_RING_TICKS].checksum, m->input_checksum);
}

// Only the host changes the delay: a guest takes DELAY_SYNC only from its
// link to the host (checked on receipt) and only inside 2-20, since the
// rings hold 128 ticks.
static bool delay_sync_trusted(const hnet_session* s, uint8_t delay) {
  if (s->observer) return false;
  return delay >= HNET_SESSION_MIN_DELAY && delay <= HNET_SESSION_MAX_DELAY;
}

void session_recv_delay_sync(hnet_session* s, const hnet_msg* m) {
  if (!delay_sync_trusted(s, m->delay)) return;
  // Ahead of the commit tick the change waits, so both ends switch on the same tick. If that tick
  // has passed, or the match is not running yet, it applies at once. Repeated copies carry the
  // same values and change nothing.
  if (s->state == HNET_SESSION_RUNNING && s->tick < m->commit_tick) {
    s->delay_pending = 1;
    s->delay_new = m->delay;
    s->delay_commit_tick = m->commit_tick;
  } else {
    session_set_committed_delay(s, m->delay);
    s->delay_pending = 0;
  }
}

// ---- Admission -------------------------------------------------------------

// The window of ticks whose confirms a peer keeps answering.
static uint32_t confirm_window(const hnet_session* s) {
  // Delay 4 and margin 2 give 14, raised to 16; delay 20 and margin 8 give 36.
  uint32_t w = s->committed_delay + s->cfg.resend_margin + 8;
  return w < 16 ? 16 : (w > 64 ? 64 : w);
}

void session_resend_confirms(hnet_session* s) {
  if (s->state != HNET_SESSION_RUNNING) return;
  const uint32_t t = s->tick, w = confirm_window(s);
  const uint64_t now = session_now(s);
  // Sends again what is already prepared and prepares nothing new. A peer that is behind may still
  // need confirms for ticks this side has left.
  for (uint32_t j = t > w ? t - w : 0; j <= t + s->committed_delay; j++)
    if (local_confirm(s, j) && !confirm_sent_recently(s, j, now)) send_confirm(s, j, now);
}

static int stall(hnet_session* s, int code) {
  uint64_t now = session_now(s);
  // An episode is counted on the first stall after an admission, and its clock runs until the next
  // one. Every path returns 0, so try_admit can return this call directly.
  s->stall_code = (uint32_t)code;
  if (s->stall_consecutive == 0) s->stall_episodes++;
  s->stall_consecutive++;
  if (!s->stall_start_ms) s->stall_start_ms = session_stamp(now);
  s->stall_current_ms = now > s->stall_start_ms ? (uint32_t)(now - s->stall_start_ms) : 0;
  if (s->stall_current_ms > s->stall_longest_ms) s->stall_longest_ms = s->stall_current_ms;
  return 0;
}

static bool remote_confirms(const hnet_session* s, uint32_t t, uint32_t c) {
  // A seat that no longer participates is not waited for. The tick is checked too, since the slot
  // may still hold a confirm from one ring length earlier.
  if (!local_confirm(s, t)) return false;
  for (int seat = 0; seat < s->cfg.seats; seat++) {
    if (seat == s->cfg.local_seat || !session_participates(s, seat)) continue;
    const hnet_confirm_slot& r = s->rconf[t % HNET_RING_TICKS][seat];
    if (!r.valid || r.tick != t || r.checksum != c) return false;
  }
  return true;
}

// Samples tick t + delay; after the delay grew, the ticks between the old
// and the new lead have no entry yet and hold the same sample, so the
// match does not wait for inputs nobody will ever take.
static void sample_ahead(hnet_session* s, uint32_t t) {
  uint32_t ahead = t + s->committed_delay;
  // Repeated calls for the same tick end here, so a sample that may already be sent is not taken
  // again. After the delay shrinks from 6 to 4 at tick 50, ticks 54 and 55 are already held and
  // sampling resumes at tick 52, for 56.
  if (hnet_ring_has(&s->local_ring, ahead)) return;
  hnet_ring_entry e;
  sample_local(s, t, ahead, &e);
  hnet_ring_store(&s->local_ring, &e);
  // If the delay grows from 4 to 6 at tick 50, the last sample went to 53 and this one goes to 56,
  // so 54 and 55 are filled here.
  for (uint32_t k = t + 1; k < ahead; k++) {
    if (hnet_ring_has(&s->local_ring, k)) continue;
    e.tick = k;
    hnet_ring_store(&s->local_ring, &e);
  }
}

int hnet_session_try_admit(hnet_session* s, uint32_t t) {
  if (!s) return 0;
  if (s->state != HNET_SESSION_RUNNING || session_profile_blocks(s)) return stall(s, HNET_STALL_NOT_RUNNING);
  if (session_xfer_busy(s)) return stall(s, HNET_STALL_STATE_XFER);
  if (t != s->tick) return stall(s, HNET_STALL_SIM_MISMATCH);
  if (s->desync) return stall(s, HNET_STALL_DESYNC);
  uint32_t delay = s->committed_delay;
  if (seated(s)) {
    sample_ahead(s, t);
    session_send_input_bundle(s);
  }
  const uint32_t w = confirm_window(s);
  uint64_t now = session_now(s);
  // Runs past t up to the delay so that confirms for coming ticks travel early, often before the
  // peer needs them. Each retry also repeats older ones, which covers lost datagrams.
  for (uint32_t j = t > w ? t - w : 0; j <= t + delay; j++) {
    if (local_confirm(s, j)) {
      if (!confirm_sent_recently(s, j, now)) send_confirm(s, j, now);
    } else {
      prepare_confirm(s, j);
    }
  }
  if (seated(s) && !hnet_ring_has(&s->local_ring, t)) {
    session_send_input_bundle(s);
    return stall(s, HNET_STALL_WAIT_LOCAL_INPUT);
  }
  for (int seat = 0; seat < s->cfg.seats; seat++) {
    if (seat == s->cfg.local_seat || !session_participates(s, seat)) continue;
    if (!hnet_ring_has(&s->remote[seat], t)) {
      session_send_input_bundle(s);
      return stall(s, HNET_STALL_WAIT_REMOTE_INPUT);
    }
  }
  hnet_ring_entry rows[HNET_SESSION_SEATS];
  // The checks above found a row for every participating seat, so the result is not tested.
  gather_rows(s, t, rows);
  uint32_t c = hnet_session_input_set_checksum(t, rows, s->cfg.seats);
  if (!prepare_confirm(s, t)) return stall(s, s->desync ? HNET_STALL_DESYNC : HNET_STALL_WAIT_CONFIRM);
  if (s->desync) return stall(s, HNET_STALL_DESYNC);
  if (s->lconf[t % HNET_RING_TICKS].checksum != c) {
    record_desync(s, t, c, s->lconf[t % HNET_RING_TICKS].checksum);
    return stall(s, HNET_STALL_DESYNC);
  }
  // Rows alone are not enough: the tick is held until each participating peer has reported the
  // same checksum, so a split shows before the simulation runs on it.
  if (!remote_confirms(s, t, c)) {
    prepare_confirm(s, t);
    session_send_input_bundle(s);
    return stall(s, HNET_STALL_WAIT_CONFIRM);
  }
  s->obs.publish(t, rows, s->cfg.seats, s->obs.user);
  if (s->stall_start_ms) {
    s->stall_current_ms = now > s->stall_start_ms ? (uint32_t)(now - s->stall_start_ms) : 0;
    if (s->stall_current_ms > s->stall_longest_ms) s->stall_longest_ms = s->stall_current_ms;
    s->stall_start_ms = 0;
  } else {
    s->stall_current_ms = 0;
  }
  s->admitted++;
  s->stall_code = HNET_STALL_OK;
  s->stall_consecutive = 0;
  return 1;
}

static void delay_commit_check(hnet_session* s) {
  // Uses >= because hnet_session_set_sim_tick can jump past the commit tick.
  if (s->delay_pending && s->tick >= s->delay_commit_tick) {
    session_set_committed_delay(s, s->delay_new);
    s->delay_pending = 0;
  }
}

void hnet_session_advance(hnet_session* s) {
  if (!s) return;
  s->tick++;
  delay_commit_check(s);
}

void hnet_session_set_sim_tick(hnet_session* s, uint32_t tick) {
  if (!s) return;
  s->tick = tick;
  delay_commit_check(s);
}

uint32_t hnet_session_sim_tick(const hnet_session* s) { return s ? s->tick : 0; }

const char* hnet_admit_stall_name(int code) {
  // Indexed by hnet_admit_stall, so a new code needs its name at the same position and a higher
  // bound below.
  static const char* const names[] = {"ok",         "not_running",      "state_xfer",        "sim_mismatch",
                                      "desync",     "wait_local_input", "wait_remote_input", "wait_confirm"};
  return code >= 0 && code < 8 ? names[code] : "unknown";
}

int hnet_session_input_desync(const hnet_session* s, uint32_t* tick, uint32_t* local_checksum,
                              uint32_t* remote_checksum) {
  if (!s || !s->desync) return 0;
  if (tick) *tick = s->desync_tick;
  if (local_checksum) *local_checksum = s->desync_local;
  if (remote_checksum) *remote_checksum = s->desync_remote;
  return 1;
}

uint8_t hnet_session_committed_delay(const hnet_session* s) { return s ? s->committed_delay : 0; }

// ---- Delay changes ---------------------------------------------------------

static void send_delay_sync(hnet_session* s) {
  uint8_t b[64];
  int n = hnet_proto_encode_delay_sync(b, sizeof b, s->cfg.magic, s->cfg.session_id, s->delay_new,
                                       s->delay_commit_tick);
  session_send(s, b, n, sizeof b);
  s->delay_sync_ms = session_stamp(session_now(s));
}

// Only the host may ask: the host takes no DELAY_SYNC, so a guest's change
// would apply on that guest alone and split the match.
int hnet_session_request_delay_change(hnet_session* s, int delay) {
  if (!s || s->state != HNET_SESSION_RUNNING || !s->is_host) return 0;
  uint8_t r = (uint8_t)(delay < HNET_SESSION_MIN_DELAY ? HNET_SESSION_MIN_DELAY
                                                       : (delay > HNET_SESSION_MAX_DELAY ? HNET_SESSION_MAX_DELAY : delay));
  // Asking for the current delay does nothing unless another change is pending; then it replaces
  // that change.
  if (r == s->committed_delay && !s->delay_pending) return 0;
  // At tick 100 with delay 4 the commit tick is 100 + 8 + 8 = 116, which leaves time for the
  // message and its repeats to arrive.
  uint32_t candidate = s->tick + 2u * s->committed_delay + 8u;
  // Repeating the same request keeps the announced commit tick; moving it could let the two ends
  // switch on different ticks.
  if (!(s->delay_pending && s->tick < s->delay_commit_tick && r == s->delay_new)) {
    s->delay_pending = 1;
    s->delay_new = r;
    s->delay_commit_tick = candidate;
  }
  send_delay_sync(s);
  return 1;
}

void session_delay_sync_step(hnet_session* s) {
  // Repeats the announcement while the change is pending; delay_commit_check ends that by applying
  // it.
  if (s->delay_pending && session_due(session_now(s), s->delay_sync_ms, 49)) send_delay_sync(s);
}

// ---- Owner's input calls ---------------------------------------------------

int hnet_session_prime_delay_inputs(hnet_session* s, const void* sample, size_t length) {
  if (!s || s->state != HNET_SESSION_RUNNING || !sample || length < 1 || length > HNET_RING_SAMPLE) return -1;
  // At tick 0 with delay 4 this writes ticks 0 to 3, and the first sample of sample_ahead lands on
  // 4. Unlike the other fills, it replaces entries already held.
  for (uint32_t t = s->tick; t < s->tick + s->committed_delay; t++) {
    hnet_ring_entry e;
    memset(&e, 0, sizeof e);
    e.tick = t;
    e.length = (uint16_t)length;
    memcpy(e.data, sample, length);
    e.valid = 1;
    hnet_ring_store(&s->local_ring, &e);
  }
  // Lifts the repeat limit and the hold that a hard resync leaves, so the primed rows go out now.
  s->bundle_sent = 0;
  s->input_suppress = 0;
  session_send_bundle_forced(s);
  return 0;
}

void hnet_session_hard_resync(hnet_session* s) {
  if (!s) return;
  // The rings are emptied before the epoch moves on, so rows of the new epoch do not meet old ones
  // under the same tick numbers.
  session_input_reset(s);
  session_rb_reset(s);
  s->rb_last_sender = -1;
  s->resync_epoch++;
  session_early_switch(s);
  // Ordinary bundles stay held until the inputs are primed or the owner clears the flag.
  s->input_suppress = 1;
  // The pending commit tick belongs to the old count. The delay already committed is kept.
  s->delay_pending = 0;
}

void hnet_session_set_input_send_suppress(hnet_session* s, int flag) {
  if (s) s->input_suppress = flag ? 1 : 0;
}

int hnet_session_prepare_local_tip(hnet_session* s, uint32_t tick) {
  if (!s || s->state != HNET_SESSION_RUNNING || tick != s->tick) return 0;
  hnet_ring_entry e;
  // The callback runs on each call, but its sample fills just the missing ticks. With delay 3 at
  // tick 30 and 30 and 31 held, it goes to 32 and 33.
  sample_local(s, tick, tick, &e);
  for (uint32_t t = tick; t <= tick + s->committed_delay; t++) {
    if (hnet_ring_has(&s->local_ring, t)) continue;
    e.tick = t;
    hnet_ring_store(&s->local_ring, &e);
  }
  session_send_input_bundle(s);
  return 1;
}

int hnet_session_peek_input(const hnet_session* s, int seat, uint32_t tick, hnet_ring_entry* out) {
  if (!s || !out || seat < 0 || seat >= s->cfg.seats) return 0;
  return hnet_ring_get(ring_of(s, seat), tick, out);
}

int hnet_session_peek_remote_input(const hnet_session* s, int seat, uint32_t tick, hnet_ring_entry* out) {
  if (!s || seat < 0 || seat >= s->cfg.seats || seat == s->cfg.local_seat) return 0;
  // Gives the same neutral entry that gather_rows puts into the checksum, so a caller sees the
  // input set that was confirmed.
  if (!session_participates(s, seat)) {
    if (out) neutral_entry(out, tick);
    return 1;
  }
  return out ? hnet_ring_get(&s->remote[seat], tick, out) : 0;
}

int hnet_session_remote_tip(const hnet_session* s, int seat, uint32_t* out) {
  if (!s || !out || seat < 0 || seat > 7 || seat == s->cfg.local_seat || !session_participates(s, seat)) return 0;
  *out = hnet_ring_highest_valid(&s->remote[seat]);
  // 1 says that the seat is a participating remote one, not that its ring holds a row.
  return 1;
}

int64_t hnet_session_remote_arrival_age_ms(const hnet_session* s, int seat, uint32_t tick) {
  if (!s || seat < 0 || seat >= s->cfg.seats || seat > 7 || seat == s->cfg.local_seat) return -1;
  const hnet_arrival_stamp& a = s->arrival[seat][tick % HNET_RING_TICKS];
  // -1 when no arrival is recorded for exactly this tick, including when a later tick has taken
  // the slot.
  if (!a.ms || a.tick != tick) return -1;
  uint64_t now = session_now(s);
  return now < a.ms ? 0 : (int64_t)(now - a.ms);
}

void hnet_session_clear_remote_inputs(hnet_session* s) {
  if (!s) return;
  // Local inputs, the tick, the epoch and the confirms stay. Forgetting the acks makes the next
  // bundle reach back to tick 0, or over the last 64 ticks, so the peers are sent those inputs
  // again.
  for (hnet_ring& r : s->remote) hnet_ring_clear(&r);
  for (int i = 0; i < HNET_SESSION_SEATS; i++) {
    s->gapfree[i] = HNET_TICK_NONE;
    s->acked[i] = HNET_TICK_NONE;
    s->ack_seen[i] = 0;
  }
  s->ack2 = HNET_TICK_NONE;
}
