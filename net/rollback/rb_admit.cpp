// Rollback driver: per-frame admission (the sixteen steps from the drain
// to the published rows), the frame finish that publishes the tick's
// digest, the correction ring with its retry and age-out, the late-wire
// scan, the chain-fork check, the forced misprediction and the gate
// callbacks bound into the admission scheduler.
#include <cstring>

#include "net/input_contract.h"
#include "net/rollback/rb_core.h"
#include "net/rollback/rb_driver_internal.h"
#include "net/session.h"

// ---- Scheduler gates -------------------------------------------------------------

static hnet_rb_driver* drv(void* user) { return (hnet_rb_driver*)user; }

// True while a missing remote row has to be waited for rather than invented. Three things cause
// it: pinned lockstep, a session hold, or a lockstep window that ends at lockstep_until, where 0
// means no window. A hold counts from the moment it is set, before sim_tick reaches hold_tick, so
// the ticks leading up to it run on real input.
bool rbd_lockstep_no_invent(const hnet_rb_driver* d) {
  return d->set.lockstep_pinned || d->hold || (d->lockstep_until && d->sim_tick < d->lockstep_until);
}

static uint32_t rb_gate_now_ms(void* user) { return rbd_now(drv(user)); }
static uint32_t rb_gate_rtt_ms(void* user) { return drv(user)->rtt_ms; }
// Tip hold is left out on purpose: it has its own gate below, and admission carries on during it,
// whereas these three phases stop normal admission in hnet_rb_driver_poll_admit.
static int rb_gate_episode_active(void* user) {
  int p = drv(user)->phase;
  return p == RBD_SEALING || p == RBD_REPLAYING || p == RBD_VERIFYING;
}
static int rb_gate_tip_holding(void* user) { return drv(user)->phase == RBD_TIPHOLD; }
static int rb_gate_lockstep_no_invent(void* user) { return rbd_lockstep_no_invent(drv(user)) ? 1 : 0; }
// Names the reason for a lockstep stall, so it means something only while rbd_lockstep_no_invent
// is true. The hold is tested first and wins when lockstep is pinned as well; the last name is
// what remains, the lockstep_until window.
static const char* rb_gate_lockstep_tag(void* user) {
  const hnet_rb_driver* d = drv(user);
  if (d->hold) return "session_hold";
  return d->set.lockstep_pinned ? "lockstep_pinned" : "desync_cooldown";
}
static int rb_gate_pre_admit_hold(void* user, uint32_t sim_tick, uint32_t, const char** tag) {
  return rbd_pre_admit_gate(drv(user), sim_tick, tag);
}
static uint32_t rb_gate_episode_count(void* user) { return drv(user)->episodes; }
static uint64_t rb_gate_replay_ticks(void* user) { return drv(user)->resim_ticks; }

// Hands the scheduler this driver's state and gates. Several bindings are addresses of fields
// inside d, and b.user is d itself, so d must stay at one address and outlive the binding. The
// same lockstep gate serves both lockstep_no_invent and desync_hold.
void rbd_bind_scheduler(hnet_rb_driver* d) {
  hnet_sched_binding b = {};
  b.session = d->cfg.session;
  b.delay = const_cast<int32_t*>(d->cfg.input_delay);
  b.prediction = &d->resolved_prediction;
  b.seat = d->cfg.local_seat;
  b.mode = d->cfg.mode;
  b.rollback_flag = &d->rollback_flag;
  b.user = d;
  b.now_ms = rb_gate_now_ms;
  b.rtt_ms = rb_gate_rtt_ms;
  b.episode_active = rb_gate_episode_active;
  b.tip_holding = rb_gate_tip_holding;
  b.lockstep_no_invent = rb_gate_lockstep_no_invent;
  b.lockstep_tag = rb_gate_lockstep_tag;
  b.media_hold = nullptr;
  b.desync_hold = rb_gate_lockstep_no_invent;
  b.pre_admit_hold = rb_gate_pre_admit_hold;
  b.episode_count = rb_gate_episode_count;
  b.replay_ticks = rb_gate_replay_ticks;
  hnet_sched_bind(&b);
}

// ---- Correction ring ---------------------------------------------------------------

int rbd_pending_correction(const hnet_rb_driver* d, uint32_t tick) {
  // Ticks that are HNET_RBD_CORRECTIONS apart share a slot, so the stored tick must match before
  // the seat is believed. A negative seat marks a free slot.
  const hnet_rbd_correction& c = d->corrections[tick % HNET_RBD_CORRECTIONS];
  return c.seat >= 0 && c.tick == tick ? c.seat : -1;
}

int rbd_lowest_pending_correction(const hnet_rb_driver* d, uint32_t* tick) {
  // Looks back at most 128 ticks, the same reach as late_wire_scan. At sim_tick 300 it walks 172
  // to 299; hnet_rb_driver_finish_frame reports and clears an entry as it drops out of this
  // window.
  uint32_t from = d->sim_tick > 128 ? d->sim_tick - 128 : 0;
  for (uint32_t t = from; t < d->sim_tick; t++) {
    int seat = rbd_pending_correction(d, t);
    if (seat >= 0) {
      *tick = t;
      return seat;
    }
  }
  return -1;
}

// Keeps one seat for each tick: a second correction for the same tick, or for a tick sharing the
// slot, replaces the first.
void rbd_record_correction(hnet_rb_driver* d, uint32_t tick, int seat) {
  d->corrections[tick % HNET_RBD_CORRECTIONS] = {tick, (int8_t)seat};
}

void rbd_clear_correction(hnet_rb_driver* d, uint32_t tick) {
  hnet_rbd_correction& c = d->corrections[tick % HNET_RBD_CORRECTIONS];
  // The tick test keeps a late clear from wiping a newer correction that has since taken over the
  // slot.
  if (c.tick == tick) c.seat = -1;
}

static const char* const kOwnerNeverSent =
    "This peer ran that tick on input its owner never sent; unless the guest ignored that input, the peers now differ.";

// Handles the lowest pending correction; true when there was one.
static bool correction_retry(hnet_rb_driver* d) {
  // Retries wait until no episode, cooldown, back-off, deferred follow or quiesce is in the way.
  // Returning false here also lets the caller run late_wire_scan, so new mispredictions are still
  // found and recorded during the wait.
  if (d->phase != RBD_IDLE || d->sim_tick < d->cooldown_until || d->sim_tick < d->retry_not_before || d->deferred ||
      d->q_state != RBD_Q_NONE)
    return false;
  uint32_t tick;
  int seat = rbd_lowest_pending_correction(d, &tick);
  if (seat < 0) return false;
  uint32_t floor;
  // Replay has to start from a snapshot at or before the tick. Once none is left the correction
  // can never be applied, so it is dropped; otherwise it would stay the lowest entry and block
  // those behind it.
  if (!rbd_snapshot_floor(d, tick, &floor)) {
    uint32_t oldest = 0;
    if (!d->host.snap_oldest(d->host.user, &oldest)) oldest = 0;
    rb_log(d, "RB correction LOST tick=%u slot=%d — no snapshot reaches it any more (ring oldest=%u). %s\n", tick, seat,
           oldest, kOwnerNeverSent);
    rbd_clear_correction(d, tick);
  } else if (d->sim_tick - 1 - tick < HNET_RB_MAX_SPAN) {
    // The span test counts the rows to replay, tick to sim_tick - 1 inclusive. With tick 100 and
    // sim_tick 110 the difference is 9, which means ten rows, so at most HNET_RB_MAX_SPAN rows
    // pass.
    rb_log(d, "RB correction retried tick=%u slot=%d — the episode that should have applied it did not commit\n", tick,
           seat);
    // A refused request leaves the correction in the ring and waits 30 ticks before asking again,
    // so that a standing refusal is not repeated and logged on every poll.
    if (!rbd_begin_initiator(d, tick, seat)) d->retry_not_before = d->sim_tick + 30;
  } else {
    rb_log(d,
           "RB correction LOST tick=%u slot=%d — replaying it now would re-run %u..%u, more than the %u-row seal "
           "mask carries. %s\n",
           tick, seat, tick, d->sim_tick - 1, HNET_RB_MAX_SPAN, kOwnerNeverSent);
    rbd_clear_correction(d, tick);
  }
  return true;
}

// ---- Late-wire scan -----------------------------------------------------------------

static void decode_wire(hnet_rb_driver* d, int seat, uint32_t tick, const hnet_ring_entry* e, hnet_input_row* out) {
  memset(out, 0, sizeof *out);
  d->host.decode_sample(d->host.user, seat, e, out);
  out->tick = tick;
  out->predicted = 0;
  out->present = 1;
}

// Records the correction before anything else, so the debt survives whether an episode opens, is
// refused or has to wait; correction_retry picks it up from the ring. The result of
// rbd_begin_initiator can be ignored for that reason.
static void handle_mispredict(hnet_rb_driver* d, uint32_t tick, int seat, const hnet_input_row* used,
                              const hnet_input_row* wire) {
  hnet_sched_note_mispredict(d->sim_tick > tick ? d->sim_tick - tick : 0);
  rbd_record_correction(d, tick, seat);
  if (d->phase == RBD_IDLE) {
    if (d->cooldown_until && d->sim_tick < d->cooldown_until)
      rb_log(d, "RB correction deferred tick=%u slot=%d — cooldown until %u, re-opened after it\n", tick, seat,
             d->cooldown_until);
    else if (d->deferred)
      rb_log(d, "RB correction deferred tick=%u slot=%d — following epoch=%u first, re-opened after it\n", tick, seat,
             d->df.epoch);
    else
      rbd_begin_initiator(d, tick, seat);
    return;
  }
  // Past this point another phase is running. A tick inside the current episode's span needs no
  // request of its own, and a tip hold may be extended to take the tick in. What is left is
  // counted by phase and logged.
  if (tick >= d->ep.load_tick && tick <= d->ep.target_tick) return;
  if (d->phase == RBD_TIPHOLD && rbd_tip_extend(d, tick, seat, 1)) return;
  uint32_t n = ++d->late_unapplied[d->phase];
  rb_log(d, "RB late wire UNAPPLIED stage=%s tick=%u slot=%d sim=%u span=%u..%u pub=%04x wire=%04x (n=%u)\n",
         rbd_phase_name(d->phase), tick, seat, d->sim_tick, d->ep.load_tick, d->ep.target_tick, used->buttons, wire->buttons, n);
}

// Compares the predicted rows already run with the real input that has arrived since. It handles
// one misprediction per call and returns, leaving the rest to later polls. The walk goes seat by
// seat, so the first hit need not be the earliest tick over all seats; the correction ring sorts
// that out through its lowest-first search.
static void late_wire_scan(hnet_rb_driver* d, hnet_session* s) {
  // Ticks up to the resolved mark are settled and skipped, and the 128-tick limit applies on top.
  // Resolved through 40 with sim_tick 300 gives 172, not 41.
  uint32_t start = (d->core ? hnet_rb_resolved_through(d->core) : 0) + 1;
  if (d->sim_tick > 128 && d->sim_tick - 128 > start) start = d->sim_tick - 128;
  int local = rbd_local_seat(d), n = rbd_seats(d);
  for (int seat = 0; seat < n; seat++) {
    if (seat == local) continue;
    for (uint32_t t = start; t < d->sim_tick; t++) {
      hnet_input_row used;
      // Only rows that were invented can be wrong; rows admitted from the wire carry predicted = 0
      // and are passed over.
      if (!hnet_ih_get(&d->ih, seat, t, &used) || !used.present || !used.predicted) continue;
      hnet_ring_entry e;
      if (!hnet_session_peek_remote_input(s, seat, hnet_sched_wire_for_sim(t), &e)) continue;
      hnet_input_row wire;
      decode_wire(d, seat, t, &e, &wire);
      if (wire.buttons == used.buttons && wire.stick_x == used.stick_x && wire.stick_y == used.stick_y) {
        hnet_ih_promote(&d->ih, seat, &wire);
        continue;
      }
      hnet_contract_frame cu, cw;
      hnet_ih_frame_to_contract(&used, &cu);
      hnet_ih_frame_to_contract(&wire, &cw);
      // Buttons or sticks differ, but that alone is not a misprediction: the contract decides
      // whether the real row may stand in for the used one. Only the two outcomes tested below
      // lead to a correction.
      int decision = hnet_rb_decide_stick_replace(d->core, &cu, &cw, 1);
      // The history takes the real row whatever the decision was, so a replay reads true input.
      // The local copy in used still holds what the tick ran on, which handle_mispredict needs for
      // its log.
      hnet_ih_promote(&d->ih, seat, &wire);
      if (decision == HNET_REPLACE_NO || decision == HNET_REPLACE_IDENTICAL_MISPREDICT) {
        handle_mispredict(d, t, seat, &used, &wire);
        return;
      }
    }
  }
}

// ---- Chain-fork check ------------------------------------------------------------------

static void chain_fork_check(hnet_rb_driver* d) {
  if (d->phase != RBD_IDLE || !d->core) return;
  uint32_t masked_from = 0;
  // A pending correction already explains digests that differ from its tick onwards. Such
  // mismatches are not timed, and their watch starts afresh once the correction is gone.
  bool masked = rbd_lowest_pending_correction(d, &masked_from) >= 0;
  // Waits two round trips plus 250 ms, but never under 300 ms, so that messages in flight can
  // settle the mismatch. An rtt of 100 ms gives 450; an rtt of 10 ms gives 270, raised to 300.
  uint32_t twice = 2 * d->rtt_ms + 250;
  uint32_t settle = twice > 300 ? twice : 300;
  uint32_t now = rbd_now(d), mask = rbd_peer_mask(d);
  int peers = __builtin_popcount(mask);
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++) {
    if (!(mask >> seat & 1)) continue;
    hnet_rbd_chain_watch& w = d->watch[seat];
    uint32_t tick, local, peer;
    if (!hnet_hc_peek_mismatch(&d->hc[seat], &tick, &local, &peer) || (masked && tick >= masked_from)) {
      w.watching = 0;
      continue;
    }
    // A different mismatching tick restarts the clock, so the settle time is measured for one tick
    // standing still and not for a series of short-lived ones.
    if (!w.watching || w.tick != tick) {
      w.watching = 1;
      w.tick = tick;
      w.since_ms = now;
      continue;
    }
    uint32_t held = now - w.since_ms;
    if (held < settle) continue;
    // With a single peer the stall is only logged, once per tick. With more peers an episode is
    // requested instead.
    if (peers == 1) {
      if (!w.reported || w.reported_tick != tick) {
        w.reported = 1;
        w.reported_tick = tick;
        rb_log(d,
               "RB chain stall tick=%u local=%08x peer=%08x — unresolved for %ums (settle %ums). The confirmed "
               "watermark cannot advance past this tick. ADVISORY: not acted on.\n",
               tick, local, peer, held, settle);
      }
      continue;
    }
    if (rbd_begin_initiator(d, tick, seat)) {
      rb_log(d, "RB chain repair tick=%u local=%08x peer=%08x seat=%d after %ums\n", tick, local, peer, seat, held);
      rbd_record_correction(d, tick, seat);
      w.watching = 0;
      return;
    }
    // A refused repair starts the settle period again, which spaces out the requests.
    w.since_ms = now;
  }
}

// ---- Digest requests -----------------------------------------------------------------------

static void digest_requests(hnet_rb_driver* d, hnet_session* s) {
  uint32_t mask = rbd_peer_mask(d);
  if ((d->phase != RBD_IDLE && d->phase != RBD_TIPHOLD) || !mask) return;
  uint32_t now = rbd_now(d);
  // Sends a round of requests at most once every 50 ms. The unsigned difference stays correct when
  // the millisecond clock wraps.
  if (d->digest_req_sent && now - d->digest_req_ms <= 49) return;
  bool any = false;
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++) {
    if (!(mask >> seat & 1)) continue;
    const hnet_hc* hc = &d->hc[seat];
    // Asks for the first unconfirmed tick, 42 when confirmed through 41, or 0 when nothing is
    // confirmed yet. It is worth asking only if our own digest for it is held and the peer's is
    // missing. The seat travels in the small argument, and answer_digest_request replies only when
    // that seat is its own.
    uint32_t next = hc->confirmed ? hc->confirmed_through + 1 : 0, digest;
    if (next >= d->sim_tick || !hnet_hc_local_digest(hc, next, &digest) || hnet_hc_peer_digest(hc, next, &digest))
      continue;
    hnet_session_send_rb_sync(s, 0, next, 0, 0, (uint8_t)seat, RBD_SYNC_DIGEST_REQ, 0);
    any = true;
  }
  if (any) {
    d->digest_req_sent = 1;
    d->digest_req_ms = now;
  }
}

// ---- Forced misprediction --------------------------------------------------------------------

// Counts the seat's first visit of this tick and arms it every n-th time;
// true when the seat is armed and may be served by invention.
static bool forced_mispredict(hnet_rb_driver* d, int seat) {
  int n = d->set.force_mispredict;
  if (n <= 0 || !d->boot_settled || d->q_state != RBD_Q_NONE) return false;
  // A stalled tick is polled many times, so each seat counts once per tick. Seats share one
  // counter: with n = 100 and two remote seats, one of them is armed about every 50 ticks.
  if (!d->fm_seen[seat] || d->fm_last_tick[seat] != d->sim_tick) {
    d->fm_seen[seat] = 1;
    d->fm_last_tick[seat] = d->sim_tick;
    if (++d->fm_count % (uint32_t)n == 0) {
      d->fm_seat = seat;
      rb_log_raw(d, "rbe: forced late row slot=%d sim=%u (invent + corrupt)\n", seat, d->sim_tick);
    }
  }
  if (d->fm_seat != seat) return false;
  // Lockstep forbids invented rows, so an armed seat is disarmed here and goes back to reading its
  // real input.
  if (rbd_lockstep_no_invent(d)) {
    d->fm_seat = -1;
    rb_log_raw(d, "rbe: injected mispredict cancelled slot=%d sim=%u — lockstep forbids invent\n", seat, d->sim_tick);
    return false;
  }
  return true;
}

static bool ends_with(const char* s, const char* suffix) {
  size_t a = strlen(s), b = strlen(suffix);
  return a >= b && strcmp(s + a - b, suffix) == 0;
}

// ---- Admission ---------------------------------------------------------------------------------

static void stats_for_admission(hnet_rb_driver* d, hnet_session* s, hnet_session_stats* st) {
  hnet_session_get_stats(s, st);
  uint32_t mask = rbd_peer_mask(d);
  if (__builtin_popcount(mask) <= 1) return;
  bool known = false;
  uint32_t lowest = 0;
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++) {
    uint32_t tip;
    if (!(mask >> seat & 1) || !hnet_session_remote_tip(s, seat, &tip)) continue;
    if (!known || tip < lowest) lowest = tip;
    known = true;
  }
  if (!known) return;
  st->remote_tip = lowest;
  st->remote_lead = (int32_t)(lowest - st->tick);
}

static void stall(hnet_rb_driver* d, const char* tag) { d->stall_tag = tag; }

// One remote seat's row; false stalls the admission.
static bool remote_row(hnet_rb_driver* d, hnet_session* s, int seat, uint32_t wire, const hnet_session_stats* st,
                       hnet_input_row* row, bool* invented) {
  // An armed seat skips its real input even if that has arrived, and so takes the same path as a
  // genuine miss.
  bool armed = forced_mispredict(d, seat);
  hnet_ring_entry e;
  if (!armed && hnet_session_peek_remote_input(s, seat, wire, &e)) {
    decode_wire(d, seat, d->sim_tick, &e, row);
    if (d->host.admit_sample) d->host.admit_sample(d->host.user, seat, d->sim_tick, &e);
    hnet_sched_note_remote_hit();
    return true;
  }
  // Judges the miss by this seat's own tip, not by the slowest peer's that stats_for_admission put
  // in; the caller's copy stays unchanged for the other seats.
  hnet_session_stats mine = *st;
  uint32_t tip;
  if (rbd_peer_count(d) > 1 && hnet_session_remote_tip(s, seat, &tip)) {
    mine.remote_tip = tip;
    mine.remote_lead = (int32_t)(tip - mine.tick);
  }
  const char* tag = nullptr;
  if (hnet_sched_on_remote_miss(seat, d->sim_tick, wire, &mine, d->resolved_prediction, &tag)) {
    const char* why = tag ? tag : "remote_miss";
    // A grace stall is a short wait, so the seat stays armed for the next poll. On other stalls
    // the injection is cancelled, and the next poll may use the real row.
    if (armed && !ends_with(why, "_grace")) {
      d->fm_seat = -1;
      rb_log_raw(d, "rbe: injected mispredict cancelled slot=%d sim=%u — scheduler stalled (%s)\n", seat, d->sim_tick,
                 why);
    }
    stall(d, why);
    return false;
  }
  if (!hnet_ih_invent_hold_last(&d->ih, seat, d->sim_tick, row)) return false;
  if (armed) {
    // Flips button bits so the invented row differs from the held one, which gives late_wire_scan
    // something to find when the real row is compared.
    row->buttons ^= (uint16_t)(d->cfg.mispredict_xor ? d->cfg.mispredict_xor : 64);
    d->fm_seat = -1;
  }
  if (d->host.sanitize) d->host.sanitize(d->host.user, seat, row);
  *invented = true;
  return true;
}

// Gathers a row for each seat and commits them only when all are there. A stall returns before the
// history, d->rows or the snapshot is touched, so the same tick can be polled again.
static int admit_tick(hnet_rb_driver* d, hnet_session* s) {
  hnet_session_stats st;
  stats_for_admission(d, s, &st);
  hnet_sched_sync_delay_from_session();
  // Polls repeat while a tick is stalled; the local tip is prepared once per tick, not once per
  // poll.
  if (!d->tip_prepared || d->tip_prepared_tick != d->sim_tick) {
    d->tip_prepared = 1;
    d->tip_prepared_tick = d->sim_tick;
    hnet_session_prepare_local_tip(s, d->sim_tick);
  }
  uint32_t wire = hnet_sched_wire_for_sim(d->sim_tick);
  if (hnet_sched_pre_admit(d->sim_tick, wire, &st)) {
    stall(d, hnet_sched_admit_stall_tag());
    return 0;
  }
  int n = rbd_seats(d), local = rbd_local_seat(d);
  bool invented = false;
  hnet_input_row rows[HNET_RBD_SEATS];
  memset(rows, 0, sizeof rows);
  for (int seat = 0; seat < n; seat++) {
    hnet_input_row& row = rows[seat];
    if (seat == local) {
      hnet_ring_entry e;
      if (hnet_session_peek_input(s, seat, wire, &e)) {
        decode_wire(d, seat, d->sim_tick, &e, &row);
        if (d->host.admit_sample) d->host.admit_sample(d->host.user, seat, d->sim_tick, &e);
      } else {
        // A local miss never stalls: the neutral row is used and marked as not predicted, so
        // late_wire_scan will not question it.
        d->host.neutral_row(d->host.user, seat, &row);
        row.tick = d->sim_tick;
        row.predicted = 0;
        row.present = 1;
      }
    } else if (!remote_row(d, s, seat, wire, &st, &row, &invented)) {
      return 0;
    }
  }
  for (int seat = 0; seat < n; seat++) {
    hnet_ih_put(&d->ih, seat, &rows[seat]);
    d->rows[seat] = rows[seat];
  }
  hnet_sched_post_admit(invented ? 1 : 0);
  hnet_sched_clear_admit_stall();
  d->stall_tag = nullptr;
  // Saved before the rows are published, so the snapshot for a tick is taken ahead of that tick's
  // input. An interval of 4 saves ticks 0, 4, 8; anything below 2 saves each tick. Wider gaps make
  // rbd_snapshot_floor walk back further.
  if (d->set.snap_interval < 2 || d->sim_tick % (uint32_t)d->set.snap_interval == 0)
    d->host.snap_save(d->host.user, d->sim_tick);
  d->host.publish(d->host.user, d->sim_tick, d->rows, n, 0);
  d->admitted = 1;
  return 1;
}

// Returns 1 when a tick was admitted and 0 on a stall; during replay the result is that of
// rbd_replay_step. Messages are drained first so that the steps after it see the newest peer
// state.
int hnet_rb_driver_poll_admit(hnet_rb_driver* d) {
  if (!d || !d->started || !d->cfg.session) return 0;
  hnet_sched_make_current(&d->sched);
  if (d->phase == RBD_REPLAYING) return rbd_replay_step(d);
  hnet_session* s = rbd_session(d);
  if (!s) return 0;
  // A session that has stopped admits nothing, but a quiesce under way is still drained and pumped
  // so that it can finish.
  if (!hnet_session_is_running(s)) {
    if (d->q_state == RBD_Q_DRAINING) {
      rbd_drain(d);
      if (d->q_state == RBD_Q_DRAINING) rbd_quiesce_pump(d, 0);
    }
    return 0;
  }
  rbd_drain(d);
  digest_requests(d, s);
  rbd_deferred_follow_step(d);
  if (d->kept.modset_context) rbd_modset_step(d);
  rbd_identity_send(d);
  // A retried correction uses up this poll's turn; new late input is looked for only when there
  // was nothing to retry.
  if (!correction_retry(d)) late_wire_scan(d, s);
  rbd_advance_episode(d);
  if (d->q_state == RBD_Q_DRAINING)
    rbd_quiesce_pump(d, rbd_peer_count(d) == 1 && hnet_session_peer_disconnected(s, 0) ? 0 : 1);
  chain_fork_check(d);
  // The phase is read again because the steps above can ask for or advance an episode; a replay
  // must not fall through to normal admission.
  if (d->phase == RBD_REPLAYING) return rbd_replay_step(d);
  if (d->phase == RBD_SEALING || d->phase == RBD_VERIFYING) {
    stall(d, "episode");
    return 0;
  }
  if (d->refusal) {
    stall(d, "refused");
    return 0;
  }
  if (d->hold && d->sim_tick >= d->hold_tick) {
    if (!d->hold_reached_logged) {
      d->hold_reached_logged = 1;
      rb_log(d, "RB hold reached at %u\n", d->sim_tick);
    }
    stall(d, "session_hold");
    return 0;
  }
  return admit_tick(d, s);
}

// ---- Frame finish --------------------------------------------------------------------------------

void hnet_rb_driver_finish_frame(hnet_rb_driver* d) {
  // Call this once for a frame that has run. Outside replay, each call labels the current state
  // with sim_tick and then moves on by one tick.
  if (!d || !d->started) return;
  hnet_sched_make_current(&d->sched);
  int flag = d->admitted;
  d->admitted = 0;
  // A value of 2 marks a replayed tick, which the episode code finishes; it must not advance
  // sim_tick or send a digest from here.
  if (flag == 2) {
    rbd_replay_finish_tick(d);
    return;
  }
  if (d->in_resim) return;
  uint32_t digest = d->host.digest_master(d->host.user);
  if (d->sim_tick == 0 && d->set.force_boot_fork) {
    digest ^= HNET_RBD_BOOT_FORK_MASK;
    rb_log_raw(d, "rbe: forced boot fork — publishing %08x for tick 0\n", digest);
  }
  uint32_t mask = rbd_peer_mask(d);
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++)
    if (mask >> seat & 1) hnet_hc_note_local(&d->hc[seat], d->sim_tick, digest);
  if (hnet_session* s = rbd_session(d)) {
    // Sent before the increment, because the digest belongs to the tick just run. The session
    // learns the new sim_tick afterwards.
    hnet_session_send_rb_frame_commit(s, d->sim_tick, digest);
    d->sim_tick++;
    hnet_session_set_sim_tick(s, d->sim_tick);
  } else {
    d->sim_tick++;
  }
  uint32_t t = d->sim_tick;
  // Tick t - 129 has just left the 128-tick search window, so no retry could find it any more. At
  // t = 300 the window starts at 172 and tick 171 is reported and cleared.
  if (t >= 130 && rbd_pending_correction(d, t - 129) >= 0) {
    rb_log(d, "RB correction LOST tick=%u slot=%d — it aged out of the input history before any episode could "
              "replay it. %s\n",
           t - 129, rbd_pending_correction(d, t - 129), kOwnerNeverSent);
    rbd_clear_correction(d, t - 129);
  }
  if (d->lockstep_until && t >= d->lockstep_until) {
    rb_log(d, "RB lockstep released at %u — predicting again\n", t);
    d->lockstep_until = 0;
  }
  rbd_identity_send(d);
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++)
    if (mask >> seat & 1) hnet_hc_heal_stale_gap(&d->hc[seat]);
  chain_fork_check(d);
  if (d->core && mask) {
    // The core may only move as far as the slowest peer: resolved marks of 90 and 75 give 75. The
    // mask test above ensures at least one peer, so UINT32_MAX is not passed on as a default.
    uint32_t lowest = UINT32_MAX;
    for (int seat = 0; seat < HNET_RBD_SEATS; seat++) {
      if (!(mask >> seat & 1)) continue;
      uint32_t through = hnet_hc_resolved_through(&d->hc[seat]);
      if (through < lowest) lowest = through;
    }
    hnet_rb_set_peer_convergence(d->core, lowest);
  }
}
