// Rollback core: the episode record and its sealed span. Refusals are quiet
// 0 results that leave the record as it was (sealing always clears the old
// span first).
#include "net/rollback/rb_core.h"

#include <cstdlib>
#include <cstring>

static void normalise(hnet_rb_config* c) {
  // A span is capped at 64 rows because auth keeps one bit per row in a 64-bit word.
  if (c->max_span < 1 || c->max_span > HNET_RB_MAX_SPAN) c->max_span = HNET_RB_MAX_SPAN;
  if (c->seats == 0) c->seats = 2;
  if (c->seats > HNET_RB_SEATS) c->seats = HNET_RB_SEATS;
  bool capped = c->tip_runway > 32;
  if (capped) c->tip_runway = 32;
  // Slack is kept within 0 to 8, and a slack of 0 becomes 2 as soon as there is a runway. Runway
  // 40 with slack 0 ends as 32 and 2; runway 0 with slack 0 keeps 0, and slack 12 becomes 8.
  int32_t& slack = c->tip_seal_slack;
  if (slack < 0)
    slack = 0;
  else if (slack > 8)
    slack = 8;
  else if (slack == 0 && (capped || c->tip_runway != 0))
    slack = 2;
  // The default of 16 is also the depth hnet_rb_is_light_tip_candidate uses and the getter returns
  // without a core.
  if (c->light_tip_max_depth == 0) c->light_tip_max_depth = 16;
  if (c->light_tip_max_depth > 32) c->light_tip_max_depth = 32;
}

hnet_rb* hnet_rb_create(const hnet_rb_config* config, const hnet_rb_callbacks* callbacks) {
  // Only these three callbacks are required; the others are not checked here, so null ones are
  // accepted.
  if (!config || !callbacks || !callbacks->load_state || !callbacks->advance_sim || !callbacks->get_input_row)
    return nullptr;
  hnet_rb_config c = *config;
  normalise(&c);
  if (c.seats < c.local_seat) return nullptr;
  hnet_rb* rb = (hnet_rb*)calloc(1, sizeof(hnet_rb));
  if (!rb) return nullptr;
  // Every row has room for all 8 seats, however many are configured, because slot() steps by
  // HNET_RB_SEATS and the seat checks accept any seat below it.
  rb->rows = (hnet_input_row*)calloc((size_t)c.max_span * HNET_RB_SEATS, sizeof(hnet_input_row));
  if (!rb->rows) {
    free(rb);
    return nullptr;
  }
  rb->cfg = c;
  rb->cb = *callbacks;
  // The zeroed record would name seat 0, a real seat, as corrected.
  rb->ep.corrected_seat = -1;
  return rb;
}

void hnet_rb_destroy(hnet_rb* rb) {
  if (!rb) return;
  free(rb->rows);
  free(rb);
}

// The row buffer is left as it is: with sealed and span at 0 no reader reaches it, and fill_rows
// blanks each row before use. The masks must go, or old bits would make the next span look
// complete.
static void clear_span(hnet_rb* rb) {
  rb->sealed = 0;
  rb->span = 0;
  memset(rb->auth, 0, sizeof rb->auth);
}

void hnet_rb_session_reset(hnet_rb* rb) {
  if (!rb) return;
  rb->phase = HNET_RB_IDLE;
  rb->ep = hnet_rb_episode{};
  rb->ep.corrected_seat = -1;
  clear_span(rb);
  rb->base = 0;
  rb->ev_read = rb->ev_write = 0;
}

// ---- Questions -------------------------------------------------------------

uint32_t hnet_rb_get_phase(const hnet_rb* rb) { return rb ? rb->phase : 0; }
int hnet_rb_is_active(const hnet_rb* rb) { return rb && rb->phase != HNET_RB_IDLE; }
// Relies on the enum order: loading, replaying and verifying are neighbouring values, so a phase
// added among them counts as resimulating.
int hnet_rb_is_resimulating(const hnet_rb* rb) {
  return rb && rb->phase >= HNET_RB_LOADING && rb->phase <= HNET_RB_VERIFYING;
}
int hnet_rb_is_tip_holding(const hnet_rb* rb) { return rb && rb->phase == HNET_RB_TIP_HOLD; }
uint32_t hnet_rb_get_tip_runway(const hnet_rb* rb) { return rb ? rb->cfg.tip_runway : 0; }
int32_t hnet_rb_get_tip_seal_slack(const hnet_rb* rb) { return rb ? rb->cfg.tip_seal_slack : 0; }
uint32_t hnet_rb_get_light_tip_max_depth(const hnet_rb* rb) { return rb ? rb->cfg.light_tip_max_depth : 16; }
uint32_t hnet_rb_get_epoch_id(const hnet_rb* rb) { return rb ? rb->ep.epoch : 0; }
uint32_t hnet_rb_get_mismatch_tick(const hnet_rb* rb) { return rb ? rb->ep.mismatch_tick : 0; }
uint32_t hnet_rb_get_load_tick(const hnet_rb* rb) { return rb ? rb->ep.load_tick : 0; }
uint32_t hnet_rb_get_target_tick(const hnet_rb* rb) { return rb ? rb->ep.target_tick : 0; }
int32_t hnet_rb_get_corrected_slot(const hnet_rb* rb) { return rb ? rb->ep.corrected_seat : -1; }
int hnet_rb_is_from_peer_notify(const hnet_rb* rb) { return rb && rb->ep.from_peer; }
uint8_t hnet_rb_get_corr_flags(const hnet_rb* rb) { return rb ? rb->ep.corr_flags : 0; }
int hnet_rb_recommend_light_tip(const hnet_rb* rb) { return rb && (rb->ep.corr_flags & 1u); }
int hnet_rb_is_observer(const hnet_rb* rb) { return rb && rb->cfg.local_seat >= rb->cfg.seats; }

// A light tip is a short episode that loads at or after the resolved tick. Load 100, target 103
// and resolved 98 pass at depth 16. With resolved 0 nothing is known to be resolved, so only a
// distance of up to 2 passes and the same episode fails. Testing target against load first keeps
// the subtraction from wrapping.
int hnet_rb_is_light_tip_candidate_ex(uint32_t load, uint32_t target, uint32_t resolved, uint32_t depth) {
  if (target < load || target - load > depth) return 0;
  return resolved ? load >= resolved : target - load <= 2;
}

int hnet_rb_is_light_tip_candidate(uint32_t load, uint32_t target, uint32_t resolved) {
  return hnet_rb_is_light_tip_candidate_ex(load, target, resolved, 16);
}

// The later of the two ticks plus the slack: mismatch 100, tick 104 and slack 2 give 106. Near the
// top of the range the slack is left off so that the sum cannot wrap to a small tick.
uint32_t hnet_rb_suggest_target(const hnet_rb* rb, uint32_t mismatch, uint32_t tick) {
  uint32_t m = mismatch > tick ? mismatch : tick;
  if (!rb || rb->cfg.tip_seal_slack <= 0) return m;
  uint32_t slack = (uint32_t)rb->cfg.tip_seal_slack;
  return m > 0xFFFFFFFFu - slack ? m : m + slack;
}

// ---- Episode and sealing -----------------------------------------------------

int hnet_rb_begin_episode(hnet_rb* rb, const hnet_rb_episode* episode) {
  if (!rb || !episode) return 0;
  // Replaces whatever episode was there. The old span is dropped below, so inputs must be sealed
  // again before anything reads them.
  rb->ep = *episode;
  // Only episodes started on this side are judged here; one announced by a peer keeps the flags it
  // came with. The bit is only ever added, so a caller that already set it keeps it.
  if (!rb->ep.from_peer &&
      hnet_rb_is_light_tip_candidate_ex(rb->ep.load_tick, rb->ep.target_tick, rb->resolved,
                                        rb->cfg.light_tip_max_depth))
    rb->ep.corr_flags |= 1u;
  clear_span(rb);
  rb->phase = HNET_RB_SEALING;
  return 1;
}

// Row-major index, rows counted from the span's base: row 3, seat 2 is entry 26.
static hnet_input_row* slot(const hnet_rb* rb, uint32_t row, uint32_t seat) {
  return &rb->rows[(size_t)row * HNET_RB_SEATS + seat];
}

static bool real_row(const hnet_input_row* r) { return r->present && !r->predicted; }

// Rows [from, to] of every seat, as the history holds them now: our own rows
// as they are (never authoritative by a mask bit), a peer's only when real.
static void fill_rows(hnet_rb* rb, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i <= to; i++) {
    uint32_t tick = rb->base + i;
    for (uint32_t s = 0; s < rb->cfg.seats; s++) {
      hnet_input_row* dst = slot(rb, i, s);
      *dst = hnet_input_row{};
      // A seat without a usable row keeps this blank one, not present but with its tick, so it
      // reads as missing and not as a leftover from an earlier span.
      dst->tick = tick;
      hnet_input_row got = {};
      if (!rb->cb.get_input_row(rb->cb.user, s, tick, &got)) continue;
      if (s == rb->cfg.local_seat) {
        *dst = got;
        // The callback's row replaced the whole entry, so the tick is written again to match its
        // place in the span.
        dst->tick = tick;
      } else if (real_row(&got)) {
        *dst = got;
        dst->tick = tick;
        // The constant must be 64 bits wide, since i can reach 63.
        rb->auth[s] |= 1ull << i;
      }
    }
  }
}

int hnet_rb_seal_inputs(hnet_rb* rb, uint32_t base_tick, uint32_t through_tick) {
  if (!rb) return 0;
  clear_span(rb);
  // Both ends are included, so the difference must stay below max_span: with 64 rows and base 100,
  // tick 163 is accepted and 164 refused.
  if (through_tick < base_tick || through_tick - base_tick >= rb->cfg.max_span) return 0;
  rb->base = base_tick;
  fill_rows(rb, 0, through_tick - base_tick);
  rb->span = through_tick - base_tick + 1;
  rb->sealed = 1;
  // The sealed range overrides the target the episode was opened with. Promotion to resolved later
  // uses this value.
  rb->ep.target_tick = through_tick;
  return 1;
}

int hnet_rb_inputs_sealed(const hnet_rb* rb) { return rb && rb->sealed; }
uint32_t hnet_rb_get_seal_span(const hnet_rb* rb) { return rb ? rb->span : 0; }
uint32_t hnet_rb_get_seal_base_tick(const hnet_rb* rb) { return rb ? rb->base : 0; }

int hnet_rb_tick_in_sealed_span(const hnet_rb* rb, uint32_t tick) {
  // Subtracting after the lower bound test avoids base + span, which could overflow near the top
  // of the tick range.
  return rb && rb->sealed && tick >= rb->base && tick - rb->base < rb->span;
}

int hnet_rb_get_sealed_frame(const hnet_rb* rb, uint32_t seat, uint32_t tick, hnet_input_row* out) {
  if (!hnet_rb_tick_in_sealed_span(rb, tick) || seat >= HNET_RB_SEATS) return 0;
  const hnet_input_row* r = slot(rb, tick - rb->base, seat);
  // The row is copied even if it is not present, so a caller must go by the return value. A null
  // out just asks for presence.
  if (out) *out = *r;
  return r->present;
}

static bool phase_allows_extension(uint32_t phase) {
  // In matched or closed the target has already been promoted to resolved, so it must not move any
  // more.
  return phase != HNET_RB_IDLE && phase != HNET_RB_MATCHED && phase != HNET_RB_CLOSED;
}

int hnet_rb_can_extend_target(const hnet_rb* rb, uint32_t tick) {
  if (!rb || !rb->sealed || !phase_allows_extension(rb->phase)) return 0;
  // Gives the same answer as hnet_rb_extend_target without changing anything; a tick the target
  // already covers counts as reachable.
  return tick <= rb->ep.target_tick || (tick >= rb->base && tick - rb->base < rb->cfg.max_span);
}

int hnet_rb_extend_target(hnet_rb* rb, uint32_t tick) {
  if (!rb || !rb->sealed || !phase_allows_extension(rb->phase)) return 0;
  // The target only grows; an earlier or equal tick succeeds without shrinking the span.
  if (tick > rb->ep.target_tick) {
    if (tick < rb->base || tick - rb->base >= rb->cfg.max_span) return 0;
    // Only the added rows are read from history, so rows already frozen or merged from peers stay.
    // With base 100 and 5 rows, extending to 106 fills rows 5 and 6 and makes the span 7.
    fill_rows(rb, rb->span, tick - rb->base);
    rb->span = tick - rb->base + 1;
    rb->ep.target_tick = tick;
  }
  // New rows must be replayed before they can be verified.
  if (rb->phase == HNET_RB_VERIFYING) rb->phase = HNET_RB_REPLAYING;
  return 1;
}

// ---- Phases and the resolved tick ------------------------------------------

void hnet_rb_set_peer_convergence(hnet_rb* rb, uint32_t tick) {
  // Resolved can only rise here; hnet_rb_demote_resolved_through is the counterpart that lowers
  // it.
  if (rb && tick > rb->resolved) rb->resolved = tick;
}

void hnet_rb_demote_resolved_through(hnet_rb* rb, uint32_t tick) {
  if (rb && tick < rb->resolved) rb->resolved = tick;
}

uint32_t hnet_rb_resolved_through(const hnet_rb* rb) { return rb ? rb->resolved : 0; }

void hnet_rb_commit_promote_sealed(hnet_rb* rb) {
  if (rb) hnet_rb_set_peer_convergence(rb, rb->ep.target_tick);
}

int hnet_rb_enter_tip_hold(hnet_rb* rb) {
  // A hold can only follow verification of a sealed span, because entering it declares every tick
  // through the target resolved.
  if (!rb || rb->phase != HNET_RB_VERIFYING || !rb->sealed) return 0;
  hnet_rb_commit_promote_sealed(rb);
  rb->phase = HNET_RB_TIP_HOLD;
  return 1;
}

void hnet_rb_set_phase(hnet_rb* rb, uint32_t phase) {
  if (!rb) return;
  rb->phase = phase;
  // Both end phases promote the target. Resolved never falls this way, so setting the phase again
  // with the same target changes nothing.
  if (phase == HNET_RB_MATCHED || phase == HNET_RB_CLOSED) hnet_rb_commit_promote_sealed(rb);
}

void hnet_rb_on_post_match(hnet_rb* rb) { hnet_rb_set_phase(rb, HNET_RB_MATCHED); }

void hnet_rb_on_post_diverge(hnet_rb* rb) {
  // Goes back to verifying without promoting, so the resolved tick stays where it was.
  if (rb) rb->phase = HNET_RB_VERIFYING;
}

// ---- Peers' rows -------------------------------------------------------------

int hnet_rb_apply_peer_seal_rows(hnet_rb* rb, uint32_t epoch, uint32_t base_tick, uint32_t through_tick,
                                 uint32_t seat, uint32_t first_row, const hnet_input_row* rows, uint32_t count) {
  // Rows are addressed by their index from the base, so rows sealed from another base would land
  // on the wrong ticks; rows of another epoch belong to a different episode.
  if (!rb || !rb->sealed || seat >= HNET_RB_SEATS || epoch != rb->ep.epoch || base_tick != rb->base) return 0;
  // Our own rows are ours to seal; a peer's copy of them never replaces them.
  if (seat == rb->cfg.local_seat) return 0;
  if (through_tick < rb->ep.target_tick) return 0;
  // A peer that sealed further stretches our span first, so that its rows have a place. With our
  // target at 104, a peer's 106 adds two rows and 103 is refused.
  if (through_tick > rb->ep.target_tick && !hnet_rb_extend_target(rb, through_tick)) return 0;
  // A message without rows still succeeds, and may already have extended the target above.
  if (count == 0) return 1;
  if (!rows) return 0;
  for (uint32_t k = 0; k < count; k++) {
    // Rows beyond the span are dropped without failing the call: with span 7, first row 5 and 4
    // rows, only rows 5 and 6 are stored. The subtraction avoids overflow in first_row + k.
    if (first_row > rb->span || k >= rb->span - first_row) break;
    const hnet_input_row& given = rows[k];
    // A missing row leaves its bit clear, so the seat stays incomplete until a later message fills
    // it.
    if (!given.present) continue;
    uint32_t i = first_row + k;
    rb->auth[seat] |= 1ull << i;
    hnet_input_row* dst = slot(rb, i, seat);
    if (given.predicted && real_row(dst)) continue;  // a guess never overwrites a real row
    *dst = given;
    dst->tick = rb->base + i;
  }
  return 1;
}

int hnet_rb_seat_row_authoritative(const hnet_rb* rb, uint32_t seat, uint32_t tick) {
  if (!hnet_rb_tick_in_sealed_span(rb, tick) || seat >= HNET_RB_SEATS) return 0;
  uint32_t i = tick - rb->base;
  const hnet_input_row* r = slot(rb, i, seat);
  // Our own seat is judged by presence alone, since fill_rows sets no bits for it.
  if (seat == rb->cfg.local_seat) return r->present ? 1 : 0;
  return (rb->auth[seat] >> i & 1u) || real_row(r);
}

// Shifting a 64-bit value by 64 is undefined, so a full span gets its own case; span 5 gives hex
// 1F.
static uint64_t span_bits(uint32_t span) { return span >= 64 ? ~0ull : (1ull << span) - 1; }

int hnet_rb_peer_seal_rows_complete(const hnet_rb* rb, uint32_t seat) {
  if (!rb || seat >= HNET_RB_SEATS) return 0;
  // A span of 0 needs no bits and counts as complete, which is why the check over all peers tests
  // sealed first.
  uint64_t need = span_bits(rb->span);
  return (rb->auth[seat] & need) == need;
}

// The seats whose rows must come from elsewhere. Four seats with local seat 1 give binary 1101,
// and a seat mask of 0111 narrows that to 0101. An observer's seat lies outside the players, so
// clearing its bit removes none of them.
uint32_t hnet_rb_expected_peer_mask(const hnet_rb* rb) {
  if (!rb) return 0;
  uint32_t n = rb->cfg.seats >= 1 && rb->cfg.seats <= 8 ? rb->cfg.seats : 8;
  uint32_t mask = (1u << n) - 1u;
  if (rb->cfg.seat_mask) mask &= rb->cfg.seat_mask;
  if (rb->cfg.local_seat < 8) mask &= ~(1u << rb->cfg.local_seat);
  return mask;
}

int hnet_rb_all_peer_seal_rows_complete(const hnet_rb* rb) {
  if (!rb || !rb->sealed) return 0;
  // With no expected peers the loop finds nothing missing and a sealed span is complete.
  uint32_t mask = hnet_rb_expected_peer_mask(rb);
  for (uint32_t s = 0; s < HNET_RB_SEATS; s++)
    if ((mask >> s & 1u) && !hnet_rb_peer_seal_rows_complete(rb, s)) return 0;
  return 1;
}

int hnet_rb_export_seal_rows_chunk(const hnet_rb* rb, uint32_t seat, uint32_t first_row, uint32_t max_rows,
                                   hnet_input_row* out, uint32_t* count) {
  if (!rb || !out || !count || !rb->sealed || seat >= HNET_RB_SEATS) return 0;
  uint32_t n = 0;
  // Stops at max_rows or the end of the span: span 10 from row 8 with room for 4 yields 2.
  // Starting at or past the end succeeds with a count of 0, which lets a caller export in chunks
  // until nothing is left.
  while (n < max_rows && first_row < rb->span && n < rb->span - first_row) {
    out[n] = *slot(rb, first_row + n, seat);
    n++;
  }
  *count = n;
  return 1;
}

int hnet_rb_resign_slot_range(hnet_rb* rb, uint32_t seat, uint32_t first_tick, uint32_t last_tick) {
  if (!rb || !rb->sealed || seat >= HNET_RB_SEATS || last_tick < first_tick) return 0;
  // Walks the span rather than the given range, so ticks outside the span are ignored and a range
  // that misses it entirely still returns 1.
  for (uint32_t i = 0; i < rb->span; i++) {
    uint32_t tick = rb->base + i;
    if (tick < first_tick || tick > last_tick) continue;
    hnet_input_row got = {};
    // Without a history row the sealed one stays, unlike in fill_rows, which blanks it first.
    if (!rb->cb.get_input_row(rb->cb.user, seat, tick, &got)) continue;
    bool local = seat == rb->cfg.local_seat;
    if (!local && !real_row(&got)) continue;
    hnet_input_row* dst = slot(rb, i, seat);
    *dst = got;
    dst->tick = tick;
    if (got.present) rb->auth[seat] |= 1ull << i;
  }
  return 1;
}

int hnet_rb_decide_stick_replace(const hnet_rb* rb, const hnet_contract_frame* used,
                                 const hnet_contract_frame* arriving, uint8_t strict) {
  if (!rb) return 0;
  // The decision rests on the contract's default parameters and the hooks given at creation; the
  // episode plays no part in it.
  hnet_input_contract_params p;
  hnet_input_contract_params_init_defaults(&p);
  return hnet_input_contract_stick_replace_decide(used, arriving, strict, &p, &rb->cb.hooks);
}

// ---- Events ------------------------------------------------------------------

void hnet_rb_enqueue_event(hnet_rb* rb, const hnet_rb_event* event) {
  if (!rb || !event) return;
  // The free entry tells full from empty, since equal indices mean empty. Eight entries thus hold
  // seven events: with read at 0 and write at 7, the next write index is 0 and the event is
  // dropped.
  uint32_t next = (rb->ev_write + 1) % HNET_RB_EVENTS;
  if (next == rb->ev_read) return;  // full: dropped
  rb->events[rb->ev_write] = *event;
  rb->ev_write = next;
}

int hnet_rb_drain_next_event(hnet_rb* rb, hnet_rb_event* out) {
  if (!rb || rb->ev_read == rb->ev_write) return 0;
  // A null out discards the event but still consumes it.
  if (out) *out = rb->events[rb->ev_read];
  rb->ev_read = (rb->ev_read + 1) % HNET_RB_EVENTS;
  return 1;
}

int hnet_rb_has_pending_events(const hnet_rb* rb) { return rb && rb->ev_read != rb->ev_write; }
