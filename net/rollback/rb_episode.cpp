// Rollback driver: episodes. Opening one as initiator or follower, sealing
// the span's rows with the peers, the baseline check after the load, the
// replay (inline within one admission, or one tick per host iteration),
// verification of the peers' POST digests, commit and tip-hold,
// tip-extension, abort and clearing; also the snapshot floor and the core's
// row and advance callbacks. The control messages that feed an episode are
// drained in rb_drain.cpp.
#include <cstdio>
#include <cstring>

#include "net/rollback/rb_core.h"
#include "net/rollback/rb_driver_internal.h"
#include "net/session.h"

// ---- Small helpers ---------------------------------------------------------------

uint8_t rbd_seat_byte(int seat) { return seat < 0 ? 0 : (seat > 255 ? 255 : (uint8_t)seat); }

// Waits one measured round trip before repeating a message, but at least 50 ms. With no sample yet
// (rtt_ms 0) this gives 50, and a 120 ms round trip gives 120.
static uint32_t resend_due_ms(const hnet_rb_driver* d) { return d->rtt_ms > 50 ? d->rtt_ms : 50; }

// i must be 0..2. The returned pointer ends up in fork_part, so a name supplied by the host has to
// stay alive as long as the driver may report a fork.
static const char* part_name(const hnet_rb_driver* d, int i) {
  static const char* const defaults[] = {"part0", "part1", "part2"};
  return d->cfg.part_names[i] ? d->cfg.part_names[i] : defaults[i];
}

// The refusal is recorded even with no session to send it on. nack_count runs on without wrapping
// to the table size: the 17th entry overwrites slot 0, so readers have to apply the modulo as
// well.
void rbd_nack(hnet_rb_driver* d, uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t frontier, int seat) {
  hnet_rbd_nack n = {epoch, mismatch, load, frontier, rbd_seat_byte(seat)};
  d->nacks[d->nack_count++ % HNET_RBD_NACKS] = n;
  if (hnet_session* s = rbd_session(d))
    hnet_session_send_rb_sync(s, epoch, mismatch, load, frontier, n.seat, RBD_SYNC_NACK, 0);
}

// Epoch and load come from the open record, while mismatch and target are arguments, because a
// tip-extension announces its new target before the record is changed. Bit 0 of flags is the
// light-tip choice; rbd_tip_extend passes 2 for an extension.
static void send_begin(hnet_rb_driver* d, uint32_t mismatch, uint32_t target, int seat, uint8_t flags) {
  if (hnet_session* s = rbd_session(d))
    hnet_session_send_rb_sync(s, d->ep.epoch, mismatch, d->ep.load_tick, target, rbd_seat_byte(seat), RBD_SYNC_BEGIN,
                              flags);
}

// Reads everything from d->ep, so the record must be filled first. Both the first BEGIN and its
// repeats come through here and therefore agree.
static void send_plain_begin(hnet_rb_driver* d) {
  send_begin(d, d->ep.mismatch_tick, d->ep.target_tick, d->ep.corrected_seat, (uint8_t)(d->ep.corr_flags & 1u));
}

// Our rows of the span, in chunks the datagram carries.
static void send_seal_rows(hnet_rb_driver* d) {
  hnet_session* s = rbd_session(d);
  if (!s || !d->core || rbd_observer(d)) return;
  // Both ends count: load 100 and target 107 make 8 rows. The test keeps the unsigned subtraction
  // from wrapping when the target lies below the load.
  uint32_t rows = d->ep.target_tick >= d->ep.load_tick ? d->ep.target_tick + 1 - d->ep.load_tick : 0;
  int local = rbd_local_seat(d);
  // Stamped before the export, so resend_seal_rows waits a full interval again even if the core
  // hands out nothing.
  d->rows_sent_ms = rbd_now(d);
  hnet_input_row chunk[HNET_SEAL_MAX_ROWS];
  for (uint32_t offset = 0; offset < rows;) {
    uint32_t want = rows - offset < (uint32_t)HNET_SEAL_MAX_ROWS ? rows - offset : (uint32_t)HNET_SEAL_MAX_ROWS;
    uint32_t count = 0;
    // An empty chunk must end the loop too, since offset moves by count and would otherwise never
    // advance.
    if (!hnet_rb_export_seal_rows_chunk(d->core, (uint32_t)local, offset, want, chunk, &count) || count == 0) break;
    hnet_session_send_rb_seal_rows(s, d->ep.epoch, d->ep.load_tick, d->ep.target_tick, (uint8_t)local, offset, chunk,
                                   (int)count);
    offset += count;
  }
}

// Our answers to the open episode once more, for an initiator that re-sent
// its BEGIN because it lacks them: a lost datagram is not sent again otherwise.
void rbd_answer_again(hnet_rb_driver* d) {
  send_seal_rows(d);
  hnet_session* s = rbd_session(d);
  if (!s) return;
  // The baseline exists only once the load snapshot has been loaded, and the POST only after the
  // replay; whatever does not exist yet is left out of the repeat.
  if (d->baseline_present) hnet_session_send_rb_baseline(s, d->ep.epoch, d->ep.load_tick, d->baseline);
  if (d->post_last_ms) hnet_session_send_rb_post(s, d->ep.epoch, d->ep.target_tick, d->post_local, 0, 0);
}

// The first tick of load..last (at most the seal mask's reach) for which we
// have no local row; -1 when every row is there.
static int64_t missing_local_row(hnet_rb_driver* d, uint32_t load, uint32_t last) {
  // An observer owns no seat and so owes no rows. For the others last must not be below load, as
  // the difference is unsigned; both callers make sure of that. Load 100 and last 200 are cut to
  // 100..163.
  if (rbd_observer(d)) return -1;
  uint32_t end = last - load >= HNET_RB_MAX_SPAN ? load + HNET_RB_MAX_SPAN - 1 : last;
  for (uint32_t t = load;; t++) {
    hnet_input_row row;
    // This probe can change state: a local row found only in the session is decoded and stored in
    // the input history by the call.
    if (!rbd_core_get_input_row(d, (uint32_t)rbd_local_seat(d), t, &row)) return t;
    if (t == end) return -1;
  }
}

// ---- Snapshot floor ------------------------------------------------------------------

int rbd_snapshot_floor(hnet_rb_driver* d, uint32_t tick, uint32_t* floor) {
  // Finds the newest snapshot at or before tick that is also below the fork cap. With tick 125,
  // cap 120 and snapshots at 110, 115 and 122, the search starts at 119 and gives 115. Returns 0
  // and leaves floor unwritten when there is none.
  uint32_t oldest = 0;
  if (!d->host.snap_oldest(d->host.user, &oldest)) return 0;
  uint32_t start = tick;
  if (d->fork_cap) {
    // With the oldest snapshot at or past the cap, nothing below the cap is left to load. Keeping
    // the cap would refuse each later search, so it is dropped and the search starts from tick
    // itself.
    if (oldest >= d->fork_cap) {
      rb_log(d, "RB fork cap %u aged out (oldest snap %u) — lifted\n", d->fork_cap, oldest);
      d->fork_cap = 0;
    } else if (tick >= d->fork_cap) {
      start = d->fork_cap - 1;
    }
  }
  // The loop below ends by meeting oldest exactly. A start beneath it would count down past zero
  // and wrap.
  if (start < oldest) return 0;
  for (uint32_t t = start;; t--) {
    if (d->host.snap_has(d->host.user, t)) {
      *floor = t;
      return 1;
    }
    if (t == oldest) return 0;
  }
}

// ---- Opening ----------------------------------------------------------------------------

static bool span_too_long(hnet_rb_driver* d, uint32_t load, uint32_t target) {
  // The difference is one less than the row count: 100..163 is 64 rows and passes, 100..164 is
  // refused.
  if (target - load < HNET_RB_MAX_SPAN) return false;
  rb_log(d, "RB episode refused — span %u..%u exceeds the 64-row seal mask (fork_cap=%u)\n", load, target, d->fork_cap);
  return true;
}

// Hands the filled record to the core and seals the span.
static bool seal_span(hnet_rb_driver* d, const char* what) {
  // d->ep must be complete before this call. On refusal the record and the core's session are
  // cleared, which is why the log line comes first and the caller has to return without touching
  // the episode.
  hnet_rb_begin_episode(d->core, &d->ep);
  hnet_rb_seal_inputs(d->core, d->ep.load_tick, d->ep.target_tick);
  if (hnet_rb_inputs_sealed(d->core)) return true;
  rb_log(d, "RB %s refused epoch=%u span=%u..%u slot=%d — engine would not seal the span\n", what, d->ep.epoch,
         d->ep.load_tick, d->ep.target_tick, d->ep.corrected_seat);
  rbd_clear(d);
  return false;
}

// A follower's held messages of its new epoch; the rest stay while early.
static void take_early(hnet_rb_driver* d) {
  // Runs after the span is sealed in the core and after the answer masks are reset: the held rows
  // need an open episode to go into, and a later reset would wipe the bits set here.
  uint32_t epoch = d->ep.epoch, peers = rbd_peer_mask(d);
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++) {
    uint32_t bit = 1u << seat;
    if (d->early_post_mask & bit) {
      const hnet_rbd_early_post& e = d->early_post[seat];
      if (e.epoch == epoch && (peers & bit)) {
        d->post_digest[seat] = e.digest;
        // The target is kept with the digest because it may not match ours; verifying_step
        // discards a POST whose tick differs from the episode's target.
        d->post_tick[seat] = e.target;
        d->post_mask |= bit;
        d->answered_mask |= bit;
        rb_log(d, "RB POST epoch=%u taken from the early buffer\n", epoch);
      }
      // A used entry is released, and so is one whose epoch no longer counts as early. Only
      // messages still waiting for their own BEGIN stay.
      if (e.epoch == epoch || !rbd_is_early(d, e.epoch)) d->early_post_mask &= ~bit;
    }
    if (d->early_baseline_mask & bit) {
      const hnet_rbd_early_baseline& e = d->early_baseline[seat];
      // Digests taken at another load tick describe a different state and cannot be compared, so
      // the load must match as well as the epoch.
      if (e.epoch == epoch && e.load == d->ep.load_tick && (peers & bit)) {
        memcpy(d->peer_baseline[seat], e.digests, sizeof e.digests);
        // Only marked as pending: our own baseline does not exist until sealing_step has loaded
        // the snapshot, and the comparison happens there.
        d->baseline_pending |= bit;
        d->answered_mask |= bit;
        rb_log(d, "RB BASELINE epoch=%u taken from the early buffer\n", epoch);
      }
      if (e.epoch == epoch || !rbd_is_early(d, e.epoch)) d->early_baseline_mask &= ~bit;
    }
  }
  uint32_t taken = 0, kept = 0;
  for (uint32_t i = 0; i < d->early_seal_count; i++) {
    const hnet_rbd_early_seal& e = d->early_seal[i];
    if (e.epoch == epoch) {
      hnet_rb_apply_peer_seal_rows(d->core, e.epoch, e.load, e.target, e.seat, e.offset, e.rows, e.count);
      if (e.seat < HNET_RBD_SEATS) d->answered_mask |= peers & (1u << e.seat);
      taken++;
    } else if (rbd_is_early(d, e.epoch)) {
      // Compacts in place and keeps oldest-first order. If the second of four chunks is taken, the
      // third moves to slot 1 and the fourth to slot 2; kept never passes i, so no unread chunk is
      // overwritten.
      if (kept != i) d->early_seal[kept] = e;
      kept++;
    }
  }
  d->early_seal_count = kept;
  if (taken) rb_log(d, "RB SEAL_ROWS epoch=%u: %u chunk(s) taken from the early buffer\n", epoch, taken);
}

// Shared tail of both openings; the span must already be sealed, since our rows are exported from
// the core. The caller has filled d->ep, and from here on rbd_advance_episode drives the phase.
static void common_start(hnet_rb_driver* d, int initiator) {
  uint32_t now = rbd_now(d);
  d->answered_mask = 0;
  d->begin_sent_ms = now;
  send_seal_rows(d);
  d->initiator = initiator;
  d->extends = 0;
  d->post_mask = d->commit_mask = d->baseline_pending = 0;
  d->phase = RBD_SEALING;
  d->phase_ms = now;
  d->episodes++;
  if (initiator)
    d->opened_initiator++;
  else
    d->opened_follower++;
  // Has to follow the mask resets above, or early POSTs and baselines would be forgotten again.
  if (!initiator) take_early(d);
  const hnet_rb_episode& e = d->ep;
  rb_log_raw(d, "rbe: RESIM episode #%u %s slot=%d mismatch=%u load=%u target=%u (rewind %u frames, replay %u) epoch=%u\n",
             d->episodes, initiator ? "initiator" : "follower", e.corrected_seat, e.mismatch_tick, e.load_tick,
             e.target_tick, d->sim_tick > e.load_tick ? d->sim_tick - e.load_tick : 0,
             e.target_tick >= e.load_tick ? e.target_tick + 1 - e.load_tick : 0, e.epoch);
}

// A follower seals only rows it has sampled, so a target past a slower
// peer's sampling is refused there ("no local row") and its correction
// waits out a cooldown. Every peer has sampled what it has sent us: the
// target stays at or below each peer's newest row we hold. The ticks after
// it run again live, as they do after any replay.
static uint32_t within_peers_rows(const hnet_rb_driver* d, uint32_t m, uint32_t target) {
  hnet_session* s = rbd_session(d);
  uint32_t peers = rbd_peer_mask(d);
  for (int seat = 0; s && seat < HNET_RBD_SEATS; seat++) {
    uint32_t tip;
    // A peer from whom no row has arrived does not limit the target. The loop also stops at m, so
    // the mismatch tick stays inside the span even when a peer's newest row is older than that.
    if (!(peers >> seat & 1) || !hnet_session_remote_tip(s, seat, &tip)) continue;
    // Past the seal mask's reach the span is refused anyway.
    for (uint32_t i = 0; i < HNET_RB_MAX_SPAN && target > m && hnet_sched_wire_for_sim(target) > tip; i++) target--;
  }
  return target;
}

// Returns 1 when an episode was opened and 0 otherwise. Tick 0 is refused here just as
// rbd_begin_follower refuses it, so both sides treat a zero mismatch as no mismatch.
int rbd_begin_initiator(hnet_rb_driver* d, uint32_t m, int seat) {
  if (d->sim_tick < d->cooldown_until || d->phase != RBD_IDLE || !d->core || m == 0) return 0;
  if (d->q_state != RBD_Q_NONE) {
    d->q_refused++;
    rb_log(d, "RB drain: correction not opened mismatch=%u slot=%d — draining, so no new episode opens (%u so far)\n", m,
           seat, d->q_refused);
    return 0;
  }
  // sim_tick is the next tick to run, so the last one simulated is one less. With sim_tick 111, m
  // 105 and a suggestion of 115, the target becomes 110. The raise to m comes last and therefore
  // wins over the cap.
  uint32_t last = d->sim_tick ? d->sim_tick - 1 : 0;
  uint32_t target = hnet_rb_suggest_target(d->core, m, last);
  if (target > last) target = last;
  if (target < m) target = m;
  target = within_peers_rows(d, m, target);
  // A peer's NACK reaches our load back to the tick it owes; once that
  // snapshot has aged out, or the span from it no longer fits the seal
  // mask, its correction is lost (the peer says so), and ours loads as usual.
  uint32_t want = d->nack_load_cap && d->nack_load_cap < m ? d->nack_load_cap : m;
  // Used up by this attempt, whether or not an episode opens. With a cap of 90 and m 100, the load
  // is first looked for at or below 90.
  d->nack_load_cap = 0;
  uint32_t load;
  // If this search or its span test fails, load may already hold the lower tick; the next branch
  // overwrites it with the floor for m.
  if (want < m && rbd_snapshot_floor(d, want, &load) && target - load < HNET_RB_MAX_SPAN) {
    rb_log(d, "RB episode at mismatch=%u loads at %u — a peer's NACK owes a correction before our own\n", m, load);
  } else if (!rbd_snapshot_floor(d, m, &load)) {
    uint32_t oldest = 0;
    if (!d->host.snap_oldest(d->host.user, &oldest)) oldest = 0;
    rb_log(d, "RB episode refused at mismatch=%u — no snapshot in reach (ring oldest=%u, confirmed through=%u, "
              "fork_cap=%u)\n",
           m, oldest, hnet_rb_resolved_through(d->core), d->fork_cap);
    // The scheduler still learns how deep the misprediction was, although nothing is replayed:
    // sim_tick 110 and m 100 report 10.
    hnet_sched_note_mispredict(d->sim_tick > m ? d->sim_tick - m : 0);
    return 0;
  }
  if (span_too_long(d, load, target)) return 0;
  // Advanced only after the refusals above, so an attempt that finds no usable span uses up no
  // epoch.
  d->epoch_counter++;
  hnet_rb_episode& e = d->ep;
  e = hnet_rb_episode{};
  // The low three bits carry the seat, so two peers opening at the same moment cannot pick the
  // same epoch. Counter 5 on seat 2 gives 42: 42 & 7 is 2 and 42 / 8 is 5.
  e.epoch = d->epoch_counter * 8 + ((uint32_t)rbd_local_seat(d) & 7u);
  e.mismatch_tick = m;
  e.load_tick = load;
  e.target_tick = target;
  e.corrected_seat = seat;
  e.initiator = 1;
  // Decided once by the initiator and sent in the BEGIN. A follower copies the bit instead of
  // working it out from its own resolved tick, which may differ.
  e.corr_flags = hnet_rb_is_light_tip_candidate_ex(load, target, hnet_rb_resolved_through(d->core),
                                                   hnet_rb_get_light_tip_max_depth(d->core))
                     ? 1
                     : 0;
  if (!seal_span(d, "episode")) return 0;
  // The BEGIN goes out ahead of the rows that common_start sends, so that a peer normally knows
  // the epoch when they arrive.
  send_plain_begin(d);
  common_start(d, 1);
  return 1;
}

// Returns 1 when we follow. A missing snapshot, an owed correction and a missing local row are
// answered with a NACK whose frontier the initiator can use; the other refusals only return 0.
int rbd_begin_follower(hnet_rb_driver* d, uint32_t epoch, uint32_t m, int seat, uint32_t load, uint32_t target,
                       uint8_t flags) {
  if (d->phase != RBD_IDLE || !d->core) {
    rb_log(d, "RB follow refused epoch=%u — busy in %s when the BEGIN reached rb_begin_episode\n", epoch,
           rbd_phase_name(d->phase));
    return 0;
  }
  if (m == 0) {
    rb_log(d, "RB follow refused epoch=%u — BEGIN carried no mismatch tick\n", epoch);
    return 0;
  }
  if (target < m) target = m;
  uint32_t resolved = hnet_rb_resolved_through(d->core);
  // A snapshot of tick N holds the state before N runs. With load and sim_tick both 100, the live
  // machine is exactly that state. During a replay the machine stands on some other tick, hence
  // the in_resim test.
  if (!d->host.snap_has(d->host.user, load) && load == d->sim_tick && !d->in_resim &&
      d->host.snap_save(d->host.user, load)) {
    d->live_tip_follows++;
    rb_log(d, "RB follow at our live tip epoch=%u load=%u — the load snapshot is the live state; taken now\n", epoch,
           load);
  }
  if (!d->host.snap_has(d->host.user, load)) {
    uint32_t oldest = 0;
    if (!d->host.snap_oldest(d->host.user, &oldest)) oldest = 0;
    rb_log(d, "RB follow refused epoch=%u span=%u..%u — no snapshot at load tick (ring oldest=%u, our sim=%u)\n", epoch,
           load, target, oldest, d->sim_tick);
    rbd_nack(d, epoch, m, load, resolved, seat);
    return 0;
  }
  uint32_t owed;
  int owed_seat = rbd_lowest_pending_correction(d, &owed);
  // A correction inside the span does not stand in the way, but one before the load would stay
  // baked into the state we load. Owing tick 95 against a load of 100 gives frontier 94, and the
  // initiator may then load no later than 95.
  if (owed_seat >= 0 && owed < load) {
    uint32_t frontier = owed ? owed - 1 : 0;
    rb_log(d, "RB follow refused epoch=%u span=%u..%u — we owe a correction at tick=%u slot=%d before it; NACK at "
              "frontier=%u\n",
           epoch, load, target, owed, owed_seat, frontier);
    rbd_nack(d, epoch, m, load, frontier, seat);
    return 0;
  }
  // missing_local_row subtracts load from target without a sign, so an inverted span must not
  // reach it; such a span is refused further down.
  if (target >= load) {
    int64_t missing = missing_local_row(d, load, target);
    if (missing >= 0) {
      rb_log(d, "RB follow refused epoch=%u span=%u..%u — no local row at tick=%u (our sim=%u); NACK at frontier=%u\n",
             epoch, load, target, (uint32_t)missing, d->sim_tick, resolved);
      rbd_nack(d, epoch, m, load, resolved, seat);
      return 0;
    }
  }
  if (target < load || span_too_long(d, load, target)) return 0;
  hnet_rb_episode& e = d->ep;
  e = hnet_rb_episode{};
  e.epoch = epoch;
  e.mismatch_tick = m;
  e.load_tick = load;
  e.target_tick = target;
  e.corrected_seat = seat;
  e.from_peer = 1;
  e.corr_flags = flags & 1u;
  if (!seal_span(d, "follow")) return 0;
  common_start(d, 0);
  return 1;
}

// ---- Abort and clear ------------------------------------------------------------------------

static void log_tiphold_end(const hnet_rb_driver* d) {
  // Reads the epoch, the start tick and end_msg, so it must run before any of them is reset.
  rb_log(d, "RB tip-hold ended epoch=%u held=%u ticks (runway %u) — %s\n", d->ep.epoch,
         d->sim_tick > d->tiphold_start ? d->sim_tick - d->tiphold_start : 0, hnet_rb_get_tip_runway(d->core),
         d->end_msg ? d->end_msg : "cleared");
}

// Returns the driver and the core to idle from whatever phase is open. It does not end a
// resimulation or restore the live tip; rbd_abort does both before calling it. The fork cap, the
// NACK cap and the cooldown outlive it.
void rbd_clear(hnet_rb_driver* d) {
  if (d->phase == RBD_TIPHOLD) log_tiphold_end(d);
  d->end_msg = nullptr;
  d->phase = RBD_IDLE;
  d->initiator = 0;
  d->phase_ms = rbd_now(d);
  d->post_local = 0;
  d->post_mask = 0;
  d->post_sent_ms = d->post_last_ms = 0;
  memset(d->post_digest, 0, sizeof d->post_digest);
  memset(d->post_tick, 0, sizeof d->post_tick);
  d->commit_mask = 0;
  d->baseline_present = 0;
  d->baseline_pending = 0;
  d->ep = hnet_rb_episode{};
  // A zeroed record would name seat 0 as the corrected one.
  d->ep.corrected_seat = -1;
  hnet_rb_session_reset(d->core);
}

// The order matters: the ABORT message needs the epoch before it is cleared, and the resimulation
// is closed before the host loads the live tip back.
void rbd_abort(hnet_rb_driver* d, int cls, const char* reason) {
  rb_log(d, "RB abort epoch=%u load=%u target=%u class=%u — %s\n", d->ep.epoch, d->ep.load_tick, d->ep.target_tick,
         (unsigned)cls, reason);
  if (hnet_session* s = rbd_session(d))
    hnet_session_send_rb_sync(s, d->ep.epoch, (uint32_t)cls, d->sim_tick, 0, rbd_seat_byte(d->ep.corrected_seat),
                              RBD_SYNC_ABORT, 0);
  if (d->in_resim) {
    d->host.resim_end(d->host.user);
    d->in_resim = 0;
  }
  // Set only between a successful baseline load and the end of the replay. Earlier, the machine
  // was never moved; later, the replayed timeline is the live one, so an abort during verification
  // leaves it in place.
  if (d->live_saved) {
    d->live_saved = 0;
    if (d->host.snap_load(d->host.user, d->live_tick))
      rb_log(d, "RB tip restored after the episode ended mid-replay (tick %u) — the baseline load is undone\n",
             d->live_tick);
    else
      rb_log(d, "RB tip NOT restored — no snapshot at tick %u. The engine is on the load tick's state while sim=%u, and "
                "this peer has diverged\n",
             d->live_tick, d->sim_tick);
  }
  d->end_msg = "aborted";
  rbd_clear(d);
  // Counted in simulated ticks, not time: an abort at tick 500 keeps us from initiating before
  // 530. Following a peer's episode is not held back by it.
  d->cooldown_until = d->sim_tick + HNET_RBD_COOLDOWN_TICKS;
}

static void abort_missing(hnet_rb_driver* d) {
  char reason[160];
  // -2 means the host's run_tick failed; any other value is the seat whose sealed row was missing.
  // The text is built first because rbd_abort clears the span it quotes.
  if (d->replay_missing == -2)
    snprintf(reason, sizeof reason, "host run_tick failed mid-replay at tick=%u (span %u..%u)", d->replay_missing_tick,
             d->ep.load_tick, d->ep.target_tick);
  else
    snprintf(reason, sizeof reason, "sealed row missing mid-replay: slot=%d tick=%u (span %u..%u, seal_base=%u span_len=%u)",
             d->replay_missing, d->replay_missing_tick, d->ep.load_tick, d->ep.target_tick,
             hnet_rb_get_seal_base_tick(d->core), hnet_rb_get_seal_span(d->core));
  d->replay_missing = -1;
  rbd_abort(d, RBD_ABORT_FAILED, reason);
}

// The flag makes a second call harmless, so each resim_begin is matched by one resim_end even when
// a failure path closes the replay and rbd_abort follows.
static void end_resim(hnet_rb_driver* d) {
  if (!d->in_resim) return;
  d->host.resim_end(d->host.user);
  d->in_resim = 0;
}

// ---- Forks ------------------------------------------------------------------------------------

static void record_fork(hnet_rb_driver* d, uint32_t tick, uint32_t local, uint32_t peer, const char* part) {
  // Only the latest fork is kept, while desyncs counts them all. part is stored as a pointer and
  // must not be a temporary string.
  d->fork_tick = tick;
  d->fork_local = local;
  d->fork_peer = peer;
  d->fork_part = part;
  d->fork_recorded = 1;
  d->desyncs++;
}

static void start_lockstep(hnet_rb_driver* d, const char* reason) {
  uint32_t ticks = (uint32_t)d->set.lockstep_ticks;
  // The window only ever moves forward. At tick 500 with 120 ticks it runs through 620; a second
  // fork at tick 480 would end at 600 and changes nothing. A setting of 0 turns this off.
  if (!ticks || d->sim_tick + ticks <= d->lockstep_until) return;
  d->lockstep_until = d->sim_tick + ticks;
  rb_log(d, "RB lockstep for %u ticks (through %u) — %s\n", ticks, d->lockstep_until, reason);
}

// Does nothing until both our baseline and at least one peer's are here. A fork aborts the episode
// inside this call, so a caller must look at the phase again afterwards.
void rbd_baseline_compare(hnet_rb_driver* d) {
  if (!d->baseline_present || !d->baseline_pending) return;
  uint32_t pending = d->baseline_pending;
  d->baseline_pending = 0;
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++) {
    if (!(pending >> seat & 1)) continue;
    const uint32_t* peer = d->peer_baseline[seat];
    bool fork = peer[0] != d->baseline[0];
    // The counter moves once for each compared seat, also when the digests really differ. With
    // force_fork 3, comparisons 3, 6 and 9 are turned into forks.
    if (d->set.force_fork > 0 && ++d->forced_fork_count % (uint32_t)d->set.force_fork == 0 && !fork) {
      rb_log_raw(d, "rbe: forced fork verdict at load=%u (digests actually agree)\n", d->ep.load_tick);
      fork = true;
    }
    if (!fork) continue;
    // Stays "other" when the master digest differs but all three partitions agree, and also for a
    // forced verdict.
    const char* part = "other";
    for (int i = 0; i < 3; i++)
      if (peer[i + 1] != d->baseline[i + 1]) {
        part = part_name(d, i);
        break;
      }
    uint32_t load = d->ep.load_tick;
    record_fork(d, load, d->baseline[0], peer[0], part);
    // The peers' states already differ at this load, so replaying from it cannot bring them
    // together. The cap only moves down: a fork at 100 limits loads to 99 or less, a later one at
    // 90 lowers that, and one at 120 leaves it alone.
    if (!d->fork_cap || load < d->fork_cap) {
      d->fork_cap = load;
      rb_log(d, "RB fork cap — next load must be < %u\n", load);
    }
    rb_log(d, "RB BASELINE FORK tick=%u partition=%s local=%08x peer=%08x\n", load, part, d->baseline[0], peer[0]);
    start_lockstep(d, "baseline fork");
    rbd_abort(d, RBD_ABORT_FAILED, "baseline digest fork");
    // The abort has cleared the episode and our baseline, so the remaining seats have nothing left
    // to be compared with.
    return;
  }
}

// ---- Replay ---------------------------------------------------------------------------------

// The span's sealed rows of one tick into the published rows.
static bool sealed_rows(hnet_rb_driver* d, uint32_t tick) {
  int n = rbd_seats(d);
  for (int seat = 0; seat < n; seat++) {
    hnet_input_row row;
    if (!d->core || !hnet_rb_get_sealed_frame(d->core, (uint32_t)seat, tick, &row)) {
      // Callers learn the reason through these two fields and must pass the failure on to
      // abort_missing. Rows of lower seats have already been replaced in d->rows by then.
      d->replay_missing = seat;
      d->replay_missing_tick = tick;
      return false;
    }
    if (d->host.sanitize) d->host.sanitize(d->host.user, seat, &row);
    d->rows[seat] = row;
  }
  return true;
}

static void note_replay_digest(hnet_rb_driver* d, uint32_t tick) {
  // The slot is the distance from the load tick: load 100 and tick 103 use slot 3 and bit 3. The
  // subtraction may wrap, but the next line returns before i is used.
  uint32_t i = tick - d->ep.load_tick;
  if (tick < d->ep.load_tick || i >= HNET_RB_MAX_SPAN) return;
  d->replay_digest[i] = d->host.digest_master(d->host.user);
  d->replay_have |= 1ull << i;
}

static void save_if_due(hnet_rb_driver* d, uint32_t tick) {
  // Called before the tick runs, so the snapshot holds the state that tick starts from. An
  // interval below 2 saves every tick; 4 saves 100, 104, 108.
  if (d->set.snap_interval < 2 || tick % (uint32_t)d->set.snap_interval == 0) d->host.snap_save(d->host.user, tick);
}

// Runs one replay tick: sealed rows are published first, the host simulates on them, and the
// digest is taken from the state that results. On 0, replay_missing tells why.
int rbd_core_advance(void* user, uint32_t tick) {
  hnet_rb_driver* d = (hnet_rb_driver*)user;
  if (!sealed_rows(d, tick)) return 0;
  d->host.publish(d->host.user, tick, d->rows, rbd_seats(d), 1);
  if (!d->host.run_tick || !d->host.run_tick(d->host.user, tick)) {
    // A host without run_tick is treated like one whose run_tick failed. Seats are never negative,
    // so -2 cannot be mistaken for one.
    d->replay_missing = -2;
    d->replay_missing_tick = tick;
    return 0;
  }
  note_replay_digest(d, tick);
  d->resim_ticks++;
  return 1;
}

static void replay_finish(hnet_rb_driver* d) {
  // From here the replayed state is the live one. Were the flag left set, an abort in verification
  // would load a tip of the discarded timeline.
  d->live_saved = 0;
  hnet_session* s = rbd_session(d);
  uint32_t peers = rbd_peer_mask(d), target = d->ep.target_tick;
  // The ticks after the target run again live: what was resolved or
  // confirmed of them belongs to the old timeline, and a misprediction in
  // their new run must still be found by the late-wire scan.
  hnet_rb_demote_resolved_through(d->core, target);
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++)
    if (peers >> seat & 1) hnet_hc_rewind(&d->hc[seat], target);
  // Digests are noted and sent only once the whole span has run, so a replay that breaks off
  // halfway publishes none. The rewind above has to come first, or the old confirmations would
  // still stand.
  for (uint32_t i = 0; i < HNET_RB_MAX_SPAN; i++) {
    if (!(d->replay_have >> i & 1)) continue;
    uint32_t tick = d->ep.load_tick + i;
    for (int seat = 0; seat < HNET_RBD_SEATS; seat++)
      if (peers >> seat & 1) hnet_hc_note_local(&d->hc[seat], tick, d->replay_digest[i]);
    if (s) hnet_session_send_rb_frame_commit(s, tick, d->replay_digest[i]);
  }
  d->replay_have = 0;
  // The span has just run on sealed rows, which settles the corrections pending inside it.
  if (d->ep.target_tick - d->ep.load_tick < HNET_RBD_CORRECTIONS)
    for (uint32_t t = d->ep.load_tick; t <= d->ep.target_tick; t++) rbd_clear_correction(d, t);
  end_resim(d);
  // Later snapshots, the saved live tip among them, belong to the old timeline. With sim_tick 111
  // and target 107 the match continues at 108, and 108..110 run again live.
  d->host.snap_drop_after(d->host.user, d->ep.target_tick);
  d->sim_tick = d->ep.target_tick + 1;
  if (s) hnet_session_set_sim_tick(s, d->sim_tick);
}

static void enter_verification(hnet_rb_driver* d) {
  // Must directly follow replay_finish, while the machine still stands right after the target
  // tick; one more tick would give a digest no peer can match.
  uint32_t digest = d->host.digest_master(d->host.user);
  hnet_rb_set_phase(d->core, HNET_RB_VERIFYING);
  d->post_local = digest;
  if (hnet_session* s = rbd_session(d)) hnet_session_send_rb_post(s, d->ep.epoch, d->ep.target_tick, digest, 0, 0);
  uint32_t now = rbd_now(d);
  // Zero means that no POST was sent, so a clock that reads 0 is stored as 1.
  d->post_sent_ms = now ? now : 1;
  d->post_last_ms = now ? now : 1;
  d->phase = RBD_VERIFYING;
  d->phase_ms = now;
}

static void replay_inline(hnet_rb_driver* d) {
  for (uint32_t t = d->ep.load_tick; t <= d->ep.target_tick; t++) {
    save_if_due(d, t);
    if (!rbd_core_advance(d, t)) {
      // The resimulation is closed here, but live_saved is still set, so the abort brings the live
      // tip back.
      end_resim(d);
      abort_missing(d);
      return;
    }
  }
  replay_finish(d);
  enter_verification(d);
}

// Publishes one tick's rows and returns 2; the host then simulates the tick and
// rbd_replay_finish_tick moves the cursor. Calling this again without that step would admit the
// same tick twice.
int rbd_replay_step(hnet_rb_driver* d) {
  d->stall_tag = "replay";
  uint32_t c = d->replay_cursor;
  save_if_due(d, c);
  if (!sealed_rows(d, c)) {
    end_resim(d);
    abort_missing(d);
    return 0;
  }
  d->host.publish(d->host.user, c, d->rows, rbd_seats(d), 1);
  d->admitted = 2;
  return 2;
}

void rbd_replay_finish_tick(hnet_rb_driver* d) {
  // A frame finished outside a replay must not move the cursor.
  if (d->phase != RBD_REPLAYING) return;
  note_replay_digest(d, d->replay_cursor);
  d->resim_ticks++;
  d->replay_cursor++;
  // The target itself is replayed: with target 107 the replay ends when the cursor reaches 108.
  if (d->replay_cursor > d->ep.target_tick) {
    replay_finish(d);
    enter_verification(d);
  }
}

// ---- Stages -------------------------------------------------------------------------------------

static void resend_begin(hnet_rb_driver* d) {
  uint32_t peers = rbd_peer_mask(d);
  // Only the initiator repeats its BEGIN, and only until each peer has answered in some form.
  if (!d->initiator || !rbd_session(d) || (d->answered_mask & peers) == peers) return;
  uint32_t now = rbd_now(d);
  // The unsigned difference stays right when the millisecond clock wraps: sent at 4294967290 and
  // now 50 gives 56.
  if (now - d->begin_sent_ms < resend_due_ms(d)) return;
  send_plain_begin(d);
  d->begin_sent_ms = now;
  d->begin_resends++;
}

// A peer whose POST has not come may lack our rows: with three seats a
// follower hears the other follower only through the hub, and nothing else
// repeats them (the initiator stops re-sending its BEGIN once each peer has
// answered it). A peer that posted this target had every row, so the
// re-send stops there.
static void resend_seal_rows(hnet_rb_driver* d) {
  uint32_t peers = rbd_peer_mask(d), now = rbd_now(d);
  if ((d->post_mask & peers) == peers || now - d->rows_sent_ms < resend_due_ms(d)) return;
  send_seal_rows(d);
  d->rows_resends++;
}

static void resend_post(hnet_rb_driver* d) {
  hnet_session* s = rbd_session(d);
  uint32_t now = rbd_now(d);
  // Runs in tip-hold too: we may have committed while a peer still lacks our POST and cannot
  // commit without it. post_sent_ms is left alone, so it keeps the time of the first send.
  if (!s || !d->post_last_ms || now - d->post_last_ms < resend_due_ms(d)) return;
  hnet_session_send_rb_post(s, d->ep.epoch, d->ep.target_tick, d->post_local, 0, 0);
  d->post_last_ms = now ? now : 1;
  d->post_resends++;
}

static bool timed_out(const hnet_rb_driver* d) {
  // Measured from the entry into the current phase, so each phase, and each extension that returns
  // to sealing, gets the full time.
  return rbd_now(d) - d->phase_ms > (uint32_t)d->set.episode_timeout_ms;
}

static void sealing_step(hnet_rb_driver* d) {
  // The machine is not touched until all peers' rows are in, so a timeout here has nothing to
  // undo.
  if (!hnet_rb_all_peer_seal_rows_complete(d->core)) {
    if (timed_out(d))
      rbd_abort(d, RBD_ABORT_FAILED, "timed out waiting for peer seal rows");
    else {
      resend_begin(d);
      resend_seal_rows(d);
    }
    return;
  }
  hnet_rb_set_phase(d->core, HNET_RB_LOADING);
  d->live_tick = d->sim_tick;
  // Loading the baseline overwrites the live state, so this copy is what rbd_abort goes back to if
  // the replay cannot finish.
  if (!d->host.snap_save(d->host.user, d->live_tick)) {
    rbd_abort(d, RBD_ABORT_SNAPSHOT, "could not save the live tip before the baseline load");
    return;
  }
  if (!d->host.snap_load(d->host.user, d->ep.load_tick)) {
    rbd_abort(d, RBD_ABORT_SNAPSHOT, "no snapshot at load tick");
    return;
  }
  // Set only after the load succeeded; on the two aborts above the live tip is not loaded again.
  d->live_saved = 1;
  d->replay_have = 0;
  if (hnet_session* s = rbd_session(d)) {
    d->host.digest_parts(d->host.user, d->baseline);
    d->baseline_present = 1;
    hnet_session_send_rb_baseline(s, d->ep.epoch, d->ep.load_tick, d->baseline);
    // Peers may have sent their baselines while we were still sealing; those are compared now.
    rbd_baseline_compare(d);
  }
  // A baseline fork has aborted and cleared the episode. Going on would start a resimulation over
  // an empty record.
  if (d->phase == RBD_IDLE) return;
  hnet_rb_set_phase(d->core, HNET_RB_REPLAYING);
  d->in_resim = 1;
  d->host.resim_begin(d->host.user);
  if (d->cfg.replay_shape == HNET_RB_REPLAY_INCREMENTAL) {
    // The span is replayed one tick per admission, through rbd_replay_step and
    // rbd_replay_finish_tick, with the timer restarted. The inline shape runs it all before this
    // call returns.
    d->replay_cursor = d->ep.load_tick;
    d->phase = RBD_REPLAYING;
    d->phase_ms = rbd_now(d);
    return;
  }
  replay_inline(d);
}

// The committed span ran on the owners' sealed rows: a guess of ours still
// in the input history for one of those ticks is replaced by them, since
// the late-wire scan starts past the committed target and would never
// settle it.
static void promote_sealed_guesses(hnet_rb_driver* d) {
  // Must run before the core is reset, since the sealed rows are read from it. The local seat is
  // skipped because its rows are our own input, not guesses.
  int n = rbd_seats(d), local = rbd_local_seat(d);
  for (int seat = 0; seat < n; seat++) {
    if (seat == local) continue;
    for (uint32_t t = d->ep.load_tick; t <= d->ep.target_tick; t++) {
      hnet_input_row used, sealed;
      if (!hnet_ih_get(&d->ih, seat, t, &used) || !used.present || !used.predicted) continue;
      if (!hnet_rb_get_sealed_frame(d->core, (uint32_t)seat, t, &sealed) || !sealed.present || sealed.predicted)
        continue;
      // hnet_ih_promote gets no separate tick argument, so the row itself has to name its tick.
      sealed.tick = t;
      hnet_ih_promote(&d->ih, seat, &sealed);
    }
  }
}

static void commit(hnet_rb_driver* d) {
  hnet_rb_commit_promote_sealed(d->core);
  promote_sealed_guesses(d);
  // The owed tick a peer's NACK named is replayed now.
  if (d->nack_load_cap >= d->ep.load_tick && d->nack_load_cap <= d->ep.target_tick) d->nack_load_cap = 0;
  // All peers have posted the same digest for the target, so the disagreement behind the cap is
  // over and loads need no longer stay below it.
  if (d->fork_cap) {
    rb_log(d, "RB fork cap lifted (episode %u committed through %u)\n", d->ep.epoch, d->ep.target_tick);
    d->fork_cap = 0;
  }
  for (hnet_hc& hc : d->hc) hnet_hc_prime_after(&hc, d->ep.target_tick);
  hnet_sched_note_episode_boundary();
  // Copied because rbd_clear below may empty d->ep, while the COMMIT message still needs its
  // values.
  hnet_rb_episode e = d->ep;
  if (!hnet_rb_enter_tip_hold(d->core)) {
    rb_log(d, "RB committed epoch=%u span=%u..%u — no tip-hold (the core refused it); cleared\n", e.epoch, e.load_tick,
           e.target_tick);
    hnet_rb_on_post_match(d->core);
    rbd_clear(d);
  } else {
    rb_log(d, "RB committed epoch=%u span=%u..%u — tip-hold for %u ticks\n", e.epoch, e.load_tick, e.target_tick,
           hnet_rb_get_tip_runway(d->core));
    d->commit_mask = 0;
    d->tiphold_start = d->sim_tick;
    d->phase = RBD_TIPHOLD;
    d->phase_ms = rbd_now(d);
  }
  if (hnet_session* s = rbd_session(d)) {
    hnet_session_send_rb_sync(s, e.epoch, e.mismatch_tick, e.load_tick, e.target_tick,
                              rbd_seat_byte(e.corrected_seat), RBD_SYNC_COMMIT, 0);
    hnet_session_send_rb_resolved(s, hnet_rb_resolved_through(d->core));
  }
}

static void verifying_step(hnet_rb_driver* d) {
  uint32_t peers = rbd_peer_mask(d);
  // A POST for another target says nothing about this one. After an extension from 107 to 109, a
  // late POST for 107 is dropped and the peer counts as missing again.
  for (int seat = 0; seat < HNET_RBD_SEATS; seat++)
    if ((d->post_mask >> seat & 1) && d->post_tick[seat] != d->ep.target_tick) d->post_mask &= ~(1u << seat);
  // Checked before the timeout, so a last POST that arrives just in time still commits. With no
  // peers the masks are equal at once and the episode commits alone.
  if ((d->post_mask & peers) == peers) {
    // One differing digest is enough to abort, and the lowest such seat is the one recorded.
    for (int seat = 0; seat < HNET_RBD_SEATS; seat++) {
      if (!(peers >> seat & 1) || d->post_digest[seat] == d->post_local) continue;
      record_fork(d, d->ep.target_tick, d->post_local, d->post_digest[seat], "post");
      rb_log(d, "RB POST FORK tick=%u local=%08x peer=%08x\n", d->ep.target_tick, d->post_local,
             d->post_digest[seat]);
      hnet_rb_on_post_diverge(d->core);
      start_lockstep(d, "post fork");
      rbd_abort(d, RBD_ABORT_FAILED, "post digest fork");
      return;
    }
    commit(d);
    return;
  }
  if (timed_out(d)) {
    rbd_abort(d, RBD_ABORT_FAILED, "timed out waiting for peer POST");
    return;
  }
  resend_begin(d);
  resend_seal_rows(d);
  resend_post(d);
}

static void tiphold_step(hnet_rb_driver* d) {
  // With target 107 and a runway of 6, the hold lasts through tick 113 and is released at 114.
  if (d->ep.target_tick + hnet_rb_get_tip_runway(d->core) < d->sim_tick) {
    d->end_msg = "runway spent";
    rbd_clear(d);
  } else if (timed_out(d)) {
    // The runway is counted in ticks, so a stalled simulation would never use it up; the clock
    // ends the hold instead.
    rb_log(d, "RB tip-hold expired epoch=%u target=%u sim=%u — releasing\n", d->ep.epoch, d->ep.target_tick,
           d->sim_tick);
    d->end_msg = "watchdog expired";
    rbd_clear(d);
  } else {
    resend_post(d);
  }
}

void rbd_advance_episode(hnet_rb_driver* d) {
  if (!d->core) return;
  switch (d->phase) {
    case RBD_SEALING: sealing_step(d); break;
    case RBD_VERIFYING: verifying_step(d); break;
    case RBD_TIPHOLD: tiphold_step(d); break;
    // RBD_REPLAYING needs nothing here, because the admitted ticks themselves carry it forward.
    default: break;
  }
}

// ---- Tip-extension ----------------------------------------------------------------------------

int rbd_tip_extend(hnet_rb_driver* d, uint32_t t, int seat, int local) {
  // A peer's extension is followed in sealing too: that peer already holds
  // every row of the old span and has moved on, so waiting there would
  // only time out.
  bool sealing = !local && d->phase == RBD_SEALING;
  if ((d->phase != RBD_VERIFYING && d->phase != RBD_TIPHOLD && !sealing) || !d->core) return 0;
  uint32_t epoch = d->ep.epoch, load = d->ep.load_tick, old = d->ep.target_tick;
  // Only our own extensions are refused while draining. A peer's is still followed, so that the
  // shared episode can finish.
  if (local && d->q_state != RBD_Q_NONE) {
    rb_log(d, "RB tip-extend refused epoch=%u tick=%u — draining, so no new work opens\n", epoch, t);
    return 0;
  }
  // The limit bounds our own extensions. Peers count the extensions they
  // saw, which differ when one was covered by another, and refusing a peer's
  // extension drops the episode it already committed for every peer.
  if (local && d->extends >= HNET_RBD_MAX_TIP_EXTENDS) {
    rb_log(d, "RB tip-extend refused epoch=%u tick=%u — %u already spent on this episode; let it commit so a fresh one "
              "covers it\n",
           epoch, t, d->extends);
    return 0;
  }
  // An extension loads the original load tick again and replays the whole span, so that snapshot
  // must still exist. It may have gone since the episode opened.
  if (!d->host.snap_has(d->host.user, load)) {
    rb_log(d, "RB tip-extend refused epoch=%u — load snapshot %u has aged out of the ring\n", epoch, load);
    return 0;
  }
  // The target never shrinks: a tick of 105 in a span ending at 107 keeps 107 and replays the same
  // range with the corrected rows.
  uint32_t target = t > old ? t : old;
  int64_t missing = missing_local_row(d, load, target);
  if (missing >= 0) {
    rb_log(d, "RB tip-extend refused epoch=%u span=%u..%u — no local row at tick=%u\n", epoch, load, target,
           (uint32_t)missing);
    return 0;
  }
  // Up to this point nothing was changed, so a refusal leaves the old episode running as it was.
  if (!hnet_rb_can_extend_target(d->core, target) || !hnet_rb_extend_target(d->core, target)) return 0;
  d->extends++;
  rb_log(d, "RB tip-extend epoch=%u %u→%u tick=%u slot=%d (#%u, %s)\n", epoch, old, target, t, seat, d->extends,
         local ? "local" : "from peer");
  // Sent under the same epoch with the corrected tick as its mismatch.
  if (local) send_begin(d, t, target, seat, 2);
  d->ep.target_tick = target;
  // Whatever was posted or compared for the old target is void; the new replay produces a new
  // baseline and a new POST.
  d->commit_mask = 0;
  d->post_local = 0;
  d->post_mask = 0;
  d->post_last_ms = d->post_sent_ms = 0;
  d->baseline_present = 0;
  d->baseline_pending = 0;
  hnet_rb_set_phase(d->core, HNET_RB_SEALING);
  // Needs both the core's extended span and the new target_tick, or it would export only the old
  // rows.
  send_seal_rows(d);
  d->end_msg = local ? "tip-extend (local)" : "tip-extend (from peer)";
  if (d->phase == RBD_TIPHOLD) log_tiphold_end(d);
  // end_msg served only the tip-hold line above; left set, it would be named as the reason for a
  // later, unrelated end.
  d->end_msg = nullptr;
  d->phase = RBD_SEALING;
  d->phase_ms = rbd_now(d);
  return 1;
}

// ---- Core callbacks ------------------------------------------------------------------------------

int rbd_core_get_input_row(void* user, uint32_t seat, uint32_t tick, hnet_input_row* out) {
  // Supplies the row of one seat and tick from the first source that has it: a made-up sample for
  // a seat outside the mask, the input history, or for our own seat the input already handed to
  // the session.
  hnet_rb_driver* d = (hnet_rb_driver*)user;
  if (!out || (int)seat >= rbd_seats(d)) return 0;
  int local = rbd_local_seat(d);
  if ((int)seat != local && d->cfg.seat_mask && !(d->cfg.seat_mask >> seat & 1)) {
    hnet_ring_entry e = {};
    // Samples are numbered by wire tick and rows by simulation tick, so the number is converted
    // for the decoder and out->tick is set back to the simulation tick.
    e.tick = hnet_sched_wire_for_sim(tick);
    e.valid = 1;
    memset(out, 0, sizeof *out);
    d->host.decode_sample(d->host.user, (int)seat, &e, out);
    out->tick = tick;
    // Marked as a real row, not a guess, so a seat that takes no part is never waited for or
    // corrected.
    out->predicted = 0;
    out->present = 1;
  } else if (!hnet_ih_get(&d->ih, (int)seat, tick, out) || !out->present) {
    hnet_session* s = rbd_session(d);
    hnet_ring_entry e;
    // Only our own seat may fall back to the session. This lets a follower seal ticks it has
    // sampled but not simulated yet; a missing remote row returns 0.
    if ((int)seat != local || !s || !hnet_session_peek_input(s, local, hnet_sched_wire_for_sim(tick), &e)) return 0;
    memset(out, 0, sizeof *out);
    d->host.decode_sample(d->host.user, local, &e, out);
    out->tick = tick;
    out->predicted = 0;
    out->present = 1;
    rb_log(d, "RB local row sealed from published input tick=%u (our tip=%u) slot=%d buttons=%04x\n", tick,
           d->sim_tick ? d->sim_tick - 1 : 0, local, out->buttons);
    // Stored before sanitize runs, so the history receives the decoded row, and the next request
    // for this tick finds it there without asking the session.
    hnet_ih_put(&d->ih, local, out);
  }
  if (d->host.sanitize) d->host.sanitize(d->host.user, (int)seat, out);
  return 1;
}
