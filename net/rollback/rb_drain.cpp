// Rollback driver: the drain of rollback control messages, taken every
// admission in a fixed order (RB_SYNC, SEAL_ROWS, BASELINE, POST, RESOLVED,
// FRAME_COMMIT). It follows, refuses or yields to peers' BEGINs (with the
// seen ring, the NACK history and the deferred follow), feeds sealed rows,
// baselines and POST digests into the open episode, holds the ones that
// arrive before their BEGIN, and answers digest requests. Peers' datagrams
// are outside input: the sender counts only when the seat it names is a
// peer of this match, and every tick and seat a message names is checked
// before it indexes a table.
#include <cstring>

#include "net/rollback/rb_core.h"
#include "net/rollback/rb_driver_internal.h"
#include "net/session.h"

// Empties the session's rollback queues in one pass, with control messages first so that a BEGIN
// can open an episode before its rows, baselines and POSTs are looked at. Data for the open epoch
// goes straight into the episode and the core. Data for an epoch whose BEGIN has yet to come goes
// into per-seat or chunk buffers. A BEGIN leads to following, waiting in the single deferred slot,
// or a NACK, and the lower seat wins a clash. Each message is tied to a peer bit read right after
// it is taken, because that lookup describes the last take.
static int bit_seat(uint32_t bit) { return __builtin_ctz(bit); }

// The last tick the core has resolved, or 0 without a core. NACKs carry this value, and the
// receiving side's on_nack uses it to work out how far back the next episode must reach.
static uint32_t frontier_of(const hnet_rb_driver* d) { return d->core ? hnet_rb_resolved_through(d->core) : 0; }

// An epoch packs a counter above a 3-bit seat: epoch 42 is counter 5 of seat 2. It is early while
// seat 2's highest counter is 4 or less. The deferred epoch has already raised that counter but is
// not open yet, so it is tested first; without that test its rows would be dropped while we wait.
bool rbd_is_early(const hnet_rb_driver* d, uint32_t epoch) {
  uint32_t seat = epoch & 7u;
  if ((int)seat == rbd_local_seat(d)) return false;
  if (d->deferred && d->df.epoch == epoch) return true;
  return (epoch >> 3) > d->highest_counter[seat];
}

// ---- Deferred follow ------------------------------------------------------------

void rbd_deferred_follow_step(hnet_rb_driver* d) {
  // The wait ends only while idle, since the follow opens an episode of its own.
  if (!d->deferred || d->phase != RBD_IDLE) return;
  hnet_rbd_deferred f = d->df;
  // Unsigned subtraction, so the wait stays right when the millisecond clock wraps.
  uint32_t waited = rbd_now(d) - f.since_ms;
  if (d->sim_tick >= f.load) {
    d->deferred = 0;
    rb_log(d, "RB follow resumed epoch=%u after %u ms — our sim=%u reached load=%u\n", f.epoch, waited, d->sim_tick,
           f.load);
    rbd_begin_follower(d, f.epoch, f.mismatch, f.seat, f.load, f.target, f.flags);
  } else if (waited > (uint32_t)d->set.episode_timeout_ms / 2) {
    // Given up after half the episode timeout: with the default of 2000 ms, once more than 1000 ms
    // have passed. The NACK then tells the initiator our frontier.
    d->deferred = 0;
    uint32_t frontier = frontier_of(d);
    rb_log(d, "RB follow refused epoch=%u span=%u..%u — no snapshot at load tick: our sim=%u did not reach it within %u "
              "ms; NACK at frontier=%u\n",
           f.epoch, f.load, f.target, d->sim_tick, waited, frontier);
    rbd_nack(d, f.epoch, f.mismatch, f.load, frontier, f.seat);
  }
}

// ---- RB_SYNC -------------------------------------------------------------------------

struct rbd_sync_msg {
  // The words change meaning with kind. A NACK carries the sender's frontier in target, an ABORT
  // its class in mismatch, and a DIGEST_REQ the wanted tick in mismatch.
  uint32_t epoch, mismatch, load, target;
  uint8_t seat, kind, flags;
};

// Not a pure query: an unknown epoch is recorded on the way out, so a second call with it returns
// true. Extensions must not come through here, because they reuse the epoch of their first BEGIN
// and would be taken for copies.
static bool seen_before(hnet_rb_driver* d, uint32_t epoch) {
  // Until the ring has filled, only written slots are compared; a zeroed slot would otherwise
  // match epoch 0.
  uint32_t n = d->seen_count < (uint32_t)HNET_RBD_SEEN ? d->seen_count : (uint32_t)HNET_RBD_SEEN;
  for (uint32_t i = 0; i < n; i++)
    if (d->seen[i] == epoch) return true;
  // The count keeps growing and the remainder picks the slot, so the oldest entry is overwritten
  // once the ring is full.
  d->seen[d->seen_count++ % HNET_RBD_SEEN] = epoch;
  return false;
}

// Answers a repeated BEGIN that we refused before. The stored frontier is sent again, not the
// present one, so the copies agree with the first NACK.
static void resend_nacks(hnet_rb_driver* d, uint32_t epoch) {
  hnet_session* s = rbd_session(d);
  uint32_t n = d->nack_count < (uint32_t)HNET_RBD_NACKS ? d->nack_count : (uint32_t)HNET_RBD_NACKS;
  for (uint32_t i = 0; i < n && s; i++) {
    const hnet_rbd_nack& k = d->nacks[i];
    if (k.epoch == epoch) hnet_session_send_rb_sync(s, k.epoch, k.mismatch, k.load, k.frontier, k.seat, RBD_SYNC_NACK, 0);
  }
}

static void nack_msg(hnet_rb_driver* d, const rbd_sync_msg& m) {
  rbd_nack(d, m.epoch, m.mismatch, m.load, frontier_of(d), m.seat);
}

// Handles a BEGIN with flag bit 2, which moves the target of an episode already announced. It
// extends the open episode, or raises the target of the deferred one, or is declined with a NACK.
static void on_extension(hnet_rb_driver* d, const rbd_sync_msg& m) {
  bool ours = d->phase != RBD_IDLE && m.epoch == d->ep.epoch;
  // A copy of an extension we already made (or one a later extension of
  // ours covers): following it again would re-seal for nothing, and
  // declining it would abort the episode.
  if (ours && m.load == d->ep.load_tick && m.target <= d->ep.target_tick) return;
  // Replaying is left out: an extension that arrives in that phase falls through to the NACK at
  // the end.
  if (ours && (d->phase == RBD_VERIFYING || d->phase == RBD_TIPHOLD || d->phase == RBD_SEALING)) {
    if (!rbd_tip_extend(d, m.target, m.seat, 0)) rbd_abort(d, RBD_ABORT_REFUSED, "cannot follow peer tip-extend");
    return;
  }
  if (d->deferred && d->df.epoch == m.epoch) {
    // The target only grows, so an older, shorter extension arriving late changes nothing.
    if (m.target > d->df.target) {
      rb_log(d, "RB follow deferred epoch=%u tip-extended %u→%u while we wait for load=%u\n", m.epoch, d->df.target,
             m.target, d->df.load);
      d->df.target = m.target;
    }
    return;
  }
  rb_log(d, "RB tip-extend declined epoch=%u target=%u — we are %s%s\n", m.epoch, m.target, rbd_phase_name(d->phase),
         d->ep.epoch != m.epoch ? " on another epoch" : "");
  nack_msg(d, m);
}

// An open episode meets a BEGIN; true when it gave way.
static bool yield_open_episode(hnet_rb_driver* d, const rbd_sync_msg& m) {
  // Comparing seats gives both sides of a clash the same winner. If ours is epoch 42 (seat 2) and
  // epoch 33 (seat 1) arrives, we give way, although its counter 4 is below our 5.
  uint32_t ours = d->ep.epoch & 7u, theirs = m.epoch & 7u;
  if (theirs < ours) {
    if (!d->initiator)
      rb_log(d, "RB follow switched epoch=%u → epoch=%u — the lower seat's episode wins, and seat %d will yield to it "
                "too\n",
             d->ep.epoch, m.epoch, (int)ours);
    // The reason is stored before rbd_clear, as at the other closes here, so it is in place when
    // the episode ends.
    d->end_msg = "yielded to a peer BEGIN";
    rbd_clear(d);
    return true;
  }
  // A seat that opens a newer episode has finished with its previous one, so a follower still in
  // the old one lets go. Following epoch 42, we release it when epoch 50 (seat 2, counter 6)
  // arrives.
  if (theirs == ours && !d->initiator && (m.epoch >> 3) > (d->ep.epoch >> 3)) {
    rb_log(d, "RB follow released epoch=%u in %s — seat %d has opened epoch=%u, so it is over there\n", d->ep.epoch,
           rbd_phase_name(d->phase), (int)theirs, m.epoch);
    d->end_msg = "its initiator opened the next episode";
    rbd_clear(d);
    return true;
  }
  rb_log(d, "RB follow refused epoch=%u — busy in %s (ours epoch=%u); NACK at frontier=%u\n", m.epoch,
         rbd_phase_name(d->phase), d->ep.epoch, frontier_of(d));
  nack_msg(d, m);
  return false;
}

// Decides on a BEGIN in a strict order: observer, extension, copy, stale counter, open episode,
// deferred slot, then whether our simulation has reached the load tick. Each step relies on the
// earlier ones having returned.
static void on_begin(hnet_rb_driver* d, const rbd_sync_msg& m) {
  if (rbd_observer(d)) {
    d->observer_ignored++;
    if (!(m.flags & 2))
      rb_log(d, "RB observer ignores episode epoch=%u (seat %d) — lockstep, nothing to correct\n", m.epoch, (int)m.seat);
    return;
  }
  if (m.flags & 2) {
    on_extension(d, m);
    return;
  }
  // The epoch is noted even if a later step refuses it, so a re-sent BEGIN never runs the decision
  // twice while the ring holds it. The copy only repeats our NACK or, if we follow that episode,
  // our answers.
  if (seen_before(d, m.epoch)) {
    resend_nacks(d, m.epoch);
    if (d->phase != RBD_IDLE && !d->initiator && m.epoch == d->ep.epoch) rbd_answer_again(d);
    return;
  }
  uint32_t iseat = m.epoch & 7u, counter = m.epoch >> 3;
  // After epoch 50 from seat 2 (counter 6), a late epoch 42 (counter 5) is refused.
  if (counter < d->highest_counter[iseat]) {
    rb_log(d, "RB follow refused epoch=%u — it arrived after a newer BEGIN from seat %u; NACK at frontier=%u\n", m.epoch,
           iseat, frontier_of(d));
    nack_msg(d, m);
    return;
  }
  // Raised before the busy checks, so an epoch refused below no longer counts as early and its
  // rows do not fill the hold buffer.
  if (counter > d->highest_counter[iseat]) d->highest_counter[iseat] = counter;
  if (d->phase != RBD_IDLE && !yield_open_episode(d, m)) return;
  if (d->deferred) {
    const hnet_rbd_deferred& f = d->df;
    if (f.epoch == m.epoch) return;
    uint32_t fseat = f.epoch & 7u;
    // The same rule as for an open episode. With epoch 42 (seat 2, counter 5) waiting, epoch 51
    // (seat 3) is refused, while epoch 50 (seat 2, counter 6) or epoch 33 (seat 1) takes its
    // place.
    if (iseat > fseat || (iseat == fseat && counter <= (f.epoch >> 3))) {
      rb_log(d, "RB follow refused epoch=%u — busy waiting to follow epoch=%u (its seat is lower); NACK at frontier=%u\n",
             m.epoch, f.epoch, frontier_of(d));
      nack_msg(d, m);
      return;
    }
    rb_log(d, "RB follow refused epoch=%u span=%u..%u — superseded by epoch=%u before we reached its load tick; NACK at "
              "frontier=%u\n",
           f.epoch, f.load, f.target, m.epoch, frontier_of(d));
    // f refers to the deferred slot itself, so this NACK has to go out before the slot is filled
    // with the new BEGIN below.
    rbd_nack(d, f.epoch, f.mismatch, f.load, frontier_of(d), f.seat);
    d->deferred = 0;
  }
  // With our sim at 95 and a load tick of 100 there is no state to rewind to yet, so the BEGIN
  // waits and rbd_deferred_follow_step picks it up at 100. A BEGIN with mismatch 0 does not wait
  // and goes directly to rbd_begin_follower.
  if (d->sim_tick < m.load && m.mismatch != 0) {
    d->df = hnet_rbd_deferred{m.epoch, m.mismatch, m.load, m.target, m.seat, m.flags, rbd_now(d)};
    d->deferred = 1;
    d->waited_follows++;
    rb_log(d, "RB follow deferred epoch=%u span=%u..%u — our sim=%u has not reached the load tick; following when it "
              "does\n",
           m.epoch, m.load, m.target, d->sim_tick);
    return;
  }
  rbd_begin_follower(d, m.epoch, m.mismatch, m.seat, m.load, m.target, m.flags);
}

// The initiator's abort ends either our wait or our open episode; for any other epoch it does
// nothing.
static void on_abort(hnet_rb_driver* d, const rbd_sync_msg& m) {
  uint32_t cls = m.mismatch;
  if (d->deferred && d->df.epoch == m.epoch) {
    rb_log(d, "RB follow refused epoch=%u span=%u..%u — its initiator aborted it (class %u) before we reached its load "
              "tick\n",
           m.epoch, d->df.load, d->df.target, cls);
    // No NACK here, since the initiator has already given the episode up.
    d->deferred = 0;
    return;
  }
  if (d->phase == RBD_IDLE || m.epoch != d->ep.epoch) return;
  rb_log(d, "RB episode dropped by peer epoch=%u load=%u target=%u class=%u (peer aborted)\n", m.epoch, d->ep.load_tick,
         d->ep.target_tick, cls);
  d->end_msg = "peer aborted";
  rbd_clear(d);
  // A non-zero class holds off the next episode for HNET_RBD_COOLDOWN_TICKS; class 0 lets it start
  // at the current tick.
  d->cooldown_until = d->sim_tick + (cls != 0 ? HNET_RBD_COOLDOWN_TICKS : 0);
}

// target is the refusing peer's frontier. The load cap may be kept even when the episode is no
// longer open; the abort needs it open.
static void on_nack(hnet_rb_driver* d, const rbd_sync_msg& m) {
  bool open = d->phase != RBD_IDLE && m.epoch == d->ep.epoch;
  // A frontier below the span's load: that peer owes an earlier tick, and
  // our next episode reaches back to it (rb_episode.cpp), at once. Taken
  // also by a follower, and by the initiator once its episode is gone: a
  // follower that aborted on the same NACK may have dropped it here first.
  bool owed = m.target + 1 < m.load && (open || (int)(m.epoch & 7u) == rbd_local_seat(d));
  // Keeps the lowest cap, with 0 meaning none. For a load of 100, a frontier of 96 gives a cap of
  // 97 and a later one of 90 lowers it to 91. A frontier of 99 owes nothing, as 100 is not below
  // 100.
  if (owed && (!d->nack_load_cap || m.target + 1 < d->nack_load_cap)) d->nack_load_cap = m.target + 1;
  if (!open) return;
  hnet_rb_demote_resolved_through(d->core, m.target);
  rbd_abort(d, RBD_ABORT_REFUSED, "peer NACK");
  // Set after rbd_abort so that this value stands and the episode reaching further back can open
  // without waiting.
  if (owed) d->cooldown_until = d->sim_tick;
}

// Replies with a FRAME_COMMIT only when we are the seat asked and the tick lies behind our
// simulation. If no digest is held for the tick, nothing is sent.
static void answer_digest_request(hnet_rb_driver* d, hnet_session* s, uint32_t tick, uint8_t asked_seat) {
  if (asked_seat != rbd_local_seat(d) || tick >= d->sim_tick) return;
  // Tick 0 is answered from the digest noted at boot, not from a peer's digest record.
  if (tick == 0 && d->boot_noted) {
    hnet_session_send_rb_frame_commit(s, 0, d->boot_digest);
    return;
  }
  int lowest = rbd_lowest_peer(d);
  uint32_t digest;
  if (lowest >= 0 && hnet_hc_local_digest(&d->hc[lowest], tick, &digest))
    hnet_session_send_rb_frame_commit(s, tick, digest);
}

static void drain_sync(hnet_rb_driver* d, hnet_session* s) {
  rbd_sync_msg m;
  while (hnet_session_take_rb_sync(s, &m.epoch, &m.mismatch, &m.load, &m.target, &m.seat, &m.kind, &m.flags)) {
    // Must be read before the next take, since it names the sender of the last message taken. A
    // sender that is no peer gets no further.
    uint32_t bit = rbd_sender_bit(d);
    if (!bit) continue;
    switch (m.kind) {
      case RBD_SYNC_NACK: on_nack(d, m); break;
      case RBD_SYNC_BEGIN: on_begin(d, m); break;
      case RBD_SYNC_ABORT: on_abort(d, m); break;
      case RBD_SYNC_COMMIT:
        // A COMMIT counts only in tiphold and for the open epoch. With peers 0 and 2 (mask 5), a
        // first commit from seat 0 gives 1 and the episode stays; seat 2 makes it 5 and closes it.
        if (d->phase == RBD_TIPHOLD && m.epoch == d->ep.epoch) {
          d->commit_mask |= bit;
          uint32_t peers = rbd_peer_mask(d);
          if ((d->commit_mask & peers) == peers) {
            d->end_msg = "every peer committed";
            rbd_clear(d);
          }
        }
        break;
      case RBD_SYNC_IDENTITY: rbd_identity_receive(d, bit_seat(bit), m.mismatch, m.load, m.target); break;
      case RBD_SYNC_QUIESCE: rbd_quiesce_marker_in(d, bit, m.mismatch, m.load); break;
      case RBD_SYNC_DIGEST_REQ: answer_digest_request(d, s, m.mismatch, m.seat); break;
      // Unknown kinds are dropped without an answer.
      default: break;
    }
  }
}

// ---- Episode data -----------------------------------------------------------------------

static bool open_epoch(const hnet_rb_driver* d, uint32_t epoch) { return d->phase != RBD_IDLE && epoch == d->ep.epoch; }

// True for episodes this seat opened itself. Data for those is never early: it belongs to the open
// episode or to one that is over.
static bool own_epoch(const hnet_rb_driver* d, uint32_t epoch) { return (int)(epoch & 7u) == rbd_local_seat(d); }

static void hold_early_seal(hnet_rb_driver* d, uint32_t epoch, uint32_t load, uint32_t target, uint8_t seat,
                            uint32_t offset, const hnet_input_row* rows, int count) {
  // When full, the chunks move down one place and the oldest falls out, so the buffer stays in
  // order of arrival and the last slot is free.
  if (d->early_seal_count >= (uint32_t)HNET_RBD_EARLY_SEALS) {
    rb_log(d, "RB SEAL_ROWS epoch=%u held early, but the buffer is full (%u chunks) — the oldest (epoch=%u) is dropped\n",
           epoch, (unsigned)HNET_RBD_EARLY_SEALS, d->early_seal[0].epoch);
    memmove(&d->early_seal[0], &d->early_seal[1], sizeof d->early_seal[0] * (HNET_RBD_EARLY_SEALS - 1));
    d->early_seal_count = HNET_RBD_EARLY_SEALS - 1;
  }
  hnet_rbd_early_seal& e = d->early_seal[d->early_seal_count++];
  // Bounds the copy to the row array whatever count the caller passes.
  uint32_t n = count < 0 ? 0 : (count > HNET_SEAL_MAX_ROWS ? HNET_SEAL_MAX_ROWS : (uint32_t)count);
  e.epoch = epoch;
  e.load = load;
  e.target = target;
  e.offset = offset;
  e.seat = seat;
  e.count = n;
  memcpy(e.rows, rows, sizeof rows[0] * n);
}

// Rows of our episode through a later target: their sender extended the
// episode and its extension BEGIN, sent once, did not reach us. The rows are
// sent again until every POST is in, so they carry the extension to us;
// without it our POST would name the old target and the episode would time
// out. False when the chunk must not be applied now.
static bool implied_extension(hnet_rb_driver* d, uint32_t epoch, uint32_t load, uint32_t target) {
  // With an episode 100..110, a chunk for 100..114 goes on to extend it, and one for 100..110
  // passes as it is. A chunk with another load also passes; the core is given its span and
  // decides.
  if (load != d->ep.load_tick || target <= d->ep.target_tick) return true;
  if (d->phase == RBD_REPLAYING) return false;  // a re-send after the replay extends it
  rb_log(d, "RB tip-extend epoch=%u %u→%u taken from a peer's SEAL_ROWS — its BEGIN did not reach us\n", epoch,
         d->ep.target_tick, target);
  if (rbd_tip_extend(d, target, d->ep.corrected_seat, 0)) return true;
  rbd_abort(d, RBD_ABORT_REFUSED, "cannot follow peer tip-extend");
  return false;
}

// Applies row chunks to the open episode or holds early ones.
static void drain_seal_rows(hnet_rb_driver* d, hnet_session* s) {
  hnet_input_row rows[HNET_SEAL_MAX_ROWS];
  uint32_t epoch, load, target, offset;
  uint8_t seat;
  int count;
  while (hnet_session_take_rb_seal_rows(s, &epoch, &load, &target, &seat, &offset, rows, &count)) {
    uint32_t bit = rbd_sender_bit(d);
    // The count is clamped before the loop below uses it as an index limit.
    if (count < 0) count = 0;
    if (count > HNET_SEAL_MAX_ROWS) count = HNET_SEAL_MAX_ROWS;
    // Runs ahead of both paths, so held rows have been through the host's filter too.
    if (d->host.sanitize)
      for (int i = 0; i < count; i++) d->host.sanitize(d->host.user, seat, &rows[i]);
    // The extension has to come first, because these rows reach past the present target. On false
    // the chunk is dropped and has to arrive again.
    if (open_epoch(d, epoch) && bit && !implied_extension(d, epoch, load, target)) continue;
    if (open_epoch(d, epoch)) {
      if (bit && d->core) {
        hnet_rb_apply_peer_seal_rows(d->core, epoch, load, target, seat, offset, rows, (uint32_t)count);
        // Marks the peer as having answered this episode, as its baseline or POST also does.
        d->answered_mask |= bit;
      }
    } else if (bit && !own_epoch(d, epoch) && rbd_is_early(d, epoch)) {
      hold_early_seal(d, epoch, load, target, seat, offset, rows, count);
    }
  }
}

static void drain_baselines(hnet_rb_driver* d, hnet_session* s) {
  uint32_t epoch, load, w[4];
  while (hnet_session_take_rb_baseline(s, &epoch, &load, &w[0], &w[1], &w[2], &w[3])) {
    uint32_t bit = rbd_sender_bit(d);
    // A baseline is compared only if it describes the same load tick as ours.
    if (open_epoch(d, epoch) && load == d->ep.load_tick) {
      if (!bit) {
        rb_log(d, "RB BASELINE from seat %d ignored — that seat takes no part in this match\n",
               hnet_session_rb_last_take_from(s));
        continue;
      }
      memcpy(d->peer_baseline[bit_seat(bit)], w, sizeof w);
      // Stored and marked pending before the compare, which works from the record and takes no
      // arguments of its own.
      d->baseline_pending |= bit;
      d->answered_mask |= bit;
      rbd_baseline_compare(d);
    } else if (bit && !own_epoch(d, epoch) && rbd_is_early(d, epoch)) {
      int seat = bit_seat(bit);
      // One slot per seat: a later early baseline replaces the one held.
      d->early_baseline[seat] = hnet_rbd_early_baseline{epoch, load, {w[0], w[1], w[2], w[3]}};
      d->early_baseline_mask |= bit;
      rb_log(d, "RB BASELINE epoch=%u arrived before its BEGIN — held for it\n", epoch);
    }
  }
}

// Measures from our POST to the first POST that comes back.
static void rtt_sample(hnet_rb_driver* d) {
  if (d->phase != RBD_VERIFYING || !d->post_sent_ms) return;
  uint32_t sample = rbd_now(d) - d->post_sent_ms;
  // Zero means no sample is due. Clearing it here keeps the POSTs of further peers from being
  // measured against the same send.
  d->post_sent_ms = 0;
  if (sample > HNET_RBD_RTT_MAX_SAMPLE_MS) return;
  // Three parts old to one part new: an estimate of 100 ms and a sample of 140 give (300 + 140) /
  // 4 = 110. The first sample is taken whole.
  d->rtt_ms = d->rtt_ms ? (3 * d->rtt_ms + sample) >> 2 : sample;
}

static void drain_posts(hnet_rb_driver* d, hnet_session* s) {
  uint32_t epoch, target, digest, word4;
  uint8_t flag;
  while (hnet_session_take_rb_post(s, &epoch, &target, &digest, &word4, &flag)) {
    uint32_t bit = rbd_sender_bit(d);
    if (open_epoch(d, epoch)) {
      if (!bit) {
        rb_log(d, "RB POST from seat %d ignored — that seat takes no part in this match\n",
               hnet_session_rb_last_take_from(s));
        continue;
      }
      rtt_sample(d);
      int seat = bit_seat(bit);
      d->post_digest[seat] = digest;
      // The tick is kept beside the digest, since after an extension a POST may still name the old
      // target.
      d->post_tick[seat] = target;
      d->post_mask |= bit;
      d->answered_mask |= bit;
    } else if (bit && !own_epoch(d, epoch) && rbd_is_early(d, epoch)) {
      // The digest and its target tick wait here until the BEGIN arrives, one POST per seat.
      d->early_post[bit_seat(bit)] = hnet_rbd_early_post{epoch, target, digest};
      d->early_post_mask |= bit;
      rb_log(d, "RB POST epoch=%u arrived before its BEGIN — held for it\n", epoch);
    }
  }
}

// The order matters: a BEGIN drained first lets its rows, baseline and POST from the same pass go
// straight into the episode instead of the hold buffers.
void rbd_drain(hnet_rb_driver* d) {
  hnet_session* s = rbd_session(d);
  if (!s) return;
  drain_sync(d, s);
  drain_seal_rows(d, s);
  drain_baselines(d, s);
  drain_posts(d, s);
  uint32_t tick, digest;
  while (hnet_session_take_rb_resolved(s, &tick))
    if (d->core && rbd_sender_bit(d)) hnet_rb_set_peer_convergence(d->core, tick);
  while (hnet_session_take_rb_frame_commit(s, &tick, &digest)) {
    uint32_t bit = rbd_sender_bit(d);
    // Each peer's digests go into its own record; core_hash_confirm and
    // hnet_rb_driver_agreed_through read those.
    if (bit) hnet_hc_note_peer(&d->hc[bit_seat(bit)], tick, digest);
  }
}
