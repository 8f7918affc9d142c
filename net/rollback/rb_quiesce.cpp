// Rollback driver: the quiesce protocol, by which a peer about to leave a
// match stops opening episodes and waits until every peer has promised the
// same, so that no episode is left half done. Markers go out as RB_SYNC
// kind 5; the drain (rb_drain.cpp) hands peers' markers in here, and the
// admission pumps the state while draining.
#include "net/rollback/rb_driver_internal.h"
#include "net/session.h"

// Starts the drain clock: the pump measures its timeout from q_ms, and finish() reports q_tick and
// q_reason. The reason is kept as a pointer, so the string must outlive the quiesce.
void rbd_quiesce_begin(hnet_rb_driver* d, const char* reason) {
  d->q_state = RBD_Q_DRAINING;
  d->q_ms = rbd_now(d);
  d->q_tick = d->sim_tick;
  d->q_reason = reason;
  d->fm_seat = -1;
  rb_log(d, "RB quiesce requested at sim=%u (%s) — stage=%s; no new episode or local tip-extend opens from here, open "
            "ones finish, peer BEGINs are still followed\n",
         d->sim_tick, reason ? reason : "host request", rbd_phase_name(d->phase));
}

// Takes effect once. A second request, or one made after the quiesce has finished or timed out, is
// ignored, so the timeout cannot be pushed back.
void hnet_rb_driver_request_quiesce(hnet_rb_driver* d, const char* reason) {
  if (!d || !d->started || d->q_state != RBD_Q_NONE) return;
  rbd_quiesce_begin(d, reason);
}

int hnet_rb_driver_quiesce_state(const hnet_rb_driver* d) { return d ? d->q_state : 0; }

// A marker from a peer also pulls this side into draining, so one departing peer is enough to
// start the protocol everywhere it is heard. Both masks only gain bits, which makes re-sent
// markers harmless.
void rbd_quiesce_marker_in(hnet_rb_driver* d, uint32_t bit, uint32_t holds_all, uint32_t peer_tick) {
  if (!bit) return;
  if (!(d->q_marker_mask & bit))
    rb_log(d, "RB quiesce: seat %d will open no more episodes (its sim=%u, ours=%u)\n", __builtin_ctz(bit), peer_tick,
           d->sim_tick);
  d->q_marker_mask |= bit;
  if (holds_all) d->q_ack_mask |= bit;
  if (d->q_state != RBD_Q_NONE) return;
  d->q_reason = "the peer is draining";
  if (d->started) rbd_quiesce_begin(d, d->q_reason);
}

static bool all_markers_held(const hnet_rb_driver* d) {
  uint32_t peers = rbd_peer_mask(d);
  return (d->q_marker_mask & peers) == peers;
}

// Without a session nothing is recorded as sent, so the pump tries again on its next call.
static void send_marker(hnet_rb_driver* d) {
  hnet_session* s = rbd_session(d);
  if (!s) return;
  hnet_session_send_rb_sync(s, 0, all_markers_held(d) ? 1 : 0, d->sim_tick, 0, rbd_seat_byte(rbd_local_seat(d)),
                            RBD_SYNC_QUIESCE, 0);
  uint32_t now = rbd_now(d);
  d->q_marker_ms = now ? now : 1;
  d->q_marker_sent = 1;
}

static void finish(hnet_rb_driver* d) {
  d->q_state = RBD_Q_QUIESCED;
  // The scan for owed corrections covers at most the last 128 ticks: 872 to 999 at sim 1000, 0 to
  // 99 at sim 100, where the test keeps the unsigned subtraction from wrapping.
  uint32_t owed = 0, from = d->sim_tick > 128 ? d->sim_tick - 128 : 0;
  for (uint32_t t = from; t < d->sim_tick; t++) owed += rbd_pending_correction(d, t) >= 0;
  rb_log(d, "RB quiesced at sim=%u after %u ms (requested at sim=%u: %s) — no episode open here and every peer has "
            "promised to open none. Opened here: %u as initiator, %u as follower; corrections not opened while "
            "draining: %u; still owed: %u; peers acknowledged %x of %x; follows that waited for their load tick: %u, "
            "that took it at our tip: %u; POSTs re-sent: %u, BEGINs re-sent: %u\n",
         d->sim_tick, rbd_now(d) - d->q_ms, d->q_tick, d->q_reason ? d->q_reason : "host request", d->opened_initiator,
         d->opened_follower, d->q_refused, owed, d->q_ack_mask, rbd_peer_mask(d), d->waited_follows,
         d->live_tip_follows, d->post_resends, d->begin_resends);
}

// The timeout is tested before the phase, so an episode that never resolves still ends the drain.
void rbd_quiesce_pump(hnet_rb_driver* d, int peer_alive) {
  uint32_t now = rbd_now(d), elapsed = now - d->q_ms;
  if (elapsed > HNET_RBD_QUIESCE_TIMEOUT_MS) {
    d->q_state = RBD_Q_TIMED_OUT;
    rb_log(d, "RB quiesce TIMED OUT after %u ms at sim=%u — stage=%s, peer markers held %x of %x, acknowledged %x. The "
              "episode ledger is NOT guaranteed to balance: a peer vanished, predates the marker, or an episode never "
              "resolved.\n",
           elapsed, d->sim_tick, rbd_phase_name(d->phase), d->q_marker_mask, rbd_peer_mask(d), d->q_ack_mask);
    return;
  }
  // A marker promises that no more episodes open here, so none goes out while one is running or
  // deferred.
  if (d->phase != RBD_IDLE || d->deferred) return;
  // A dead peer cannot acknowledge, so holding all markers is enough. Lacking one, the state stays
  // draining until the timeout.
  if (!peer_alive) {
    if (all_markers_held(d)) finish(d);
    return;
  }
  if (!d->q_marker_sent || now - d->q_marker_ms > HNET_RBD_QUIESCE_MARKER_MS - 1) send_marker(d);
  if (!all_markers_held(d)) return;
  // Latched once, so the grace period for acknowledgements runs from the first moment all markers
  // were held.
  if (!d->q_all_held) {
    d->q_all_held = 1;
    d->q_all_since_ms = now;
  }
  uint32_t peers = rbd_peer_mask(d);
  if ((d->q_ack_mask & peers) != peers && now - d->q_all_since_ms < HNET_RBD_QUIESCE_GRACE_MS) return;
  // This last marker carries the holds-all flag, which lets a peer still waiting for our
  // acknowledgement finish without sitting out its grace period.
  send_marker(d);
  finish(d);
}
