// Rollback driver: episodes. This build finds mispredictions, records them
// in the correction ring and asks here for an episode, but opening,
// sealing, replaying and verifying an episode are not built yet: every
// request is noted (tick, seat, count) and refused, so the correction stays
// owed and is retried or reported lost by the admission. What is here is
// what admission already needs: the snapshot floor and the core's row and
// advance callbacks.
#include <cstring>

#include "net/rb_core.h"
#include "net/rb_driver_internal.h"
#include "net/session.h"

int rbd_begin_initiator(hnet_rb_driver* d, uint32_t mismatch_tick, int seat) {
  d->episode_requests++;
  d->last_request_tick = mismatch_tick;
  d->last_request_seat = seat;
  return 0;
}

int rbd_tip_extend(hnet_rb_driver*, uint32_t, int, int) { return 0; }
void rbd_advance_episode(hnet_rb_driver*) {}
int rbd_replay_step(hnet_rb_driver*) { return 0; }
void rbd_replay_finish_tick(hnet_rb_driver*) {}

int rbd_snapshot_floor(hnet_rb_driver* d, uint32_t tick, uint32_t* floor) {
  uint32_t oldest = 0;
  if (!d->host.snap_oldest(d->host.user, &oldest)) return 0;
  uint32_t start = tick;
  if (d->fork_cap) {
    if (oldest >= d->fork_cap) {
      rb_log(d, "RB fork cap %u aged out (oldest snap %u) — lifted\n", d->fork_cap, oldest);
      d->fork_cap = 0;
    } else if (tick >= d->fork_cap) {
      start = d->fork_cap - 1;
    }
  }
  if (start < oldest) return 0;
  for (uint32_t t = start;; t--) {
    if (d->host.snap_has(d->host.user, t)) {
      *floor = t;
      return 1;
    }
    if (t == oldest) return 0;
  }
}

int rbd_core_get_input_row(void* user, uint32_t seat, uint32_t tick, hnet_input_row* out) {
  hnet_rb_driver* d = (hnet_rb_driver*)user;
  if (!out || (int)seat >= rbd_seats(d)) return 0;
  int local = rbd_local_seat(d);
  if ((int)seat != local && d->cfg.seat_mask && !(d->cfg.seat_mask >> seat & 1)) {
    hnet_ring_entry e = {};
    e.tick = hnet_sched_wire_for_sim(tick);
    e.valid = 1;
    memset(out, 0, sizeof *out);
    d->host.decode_sample(d->host.user, (int)seat, &e, out);
    out->tick = tick;
    out->predicted = 0;
    out->present = 1;
  } else if (!hnet_ih_get(&d->ih, (int)seat, tick, out) || !out->present) {
    hnet_session* s = rbd_session(d);
    hnet_ring_entry e;
    if ((int)seat != local || !s || !hnet_session_peek_input(s, local, hnet_sched_wire_for_sim(tick), &e)) return 0;
    memset(out, 0, sizeof *out);
    d->host.decode_sample(d->host.user, local, &e, out);
    out->tick = tick;
    out->predicted = 0;
    out->present = 1;
    rb_log(d, "RB local row sealed from published input tick=%u (our tip=%u) slot=%d buttons=%04x\n", tick,
           d->sim_tick ? d->sim_tick - 1 : 0, local, out->buttons);
    hnet_ih_put(&d->ih, local, out);
  }
  if (d->host.sanitize) d->host.sanitize(d->host.user, (int)seat, out);
  return 1;
}

int rbd_core_advance(void* user, uint32_t tick) {
  hnet_rb_driver* d = (hnet_rb_driver*)user;
  int n = rbd_seats(d);
  for (int seat = 0; seat < n; seat++) {
    hnet_input_row row;
    if (!d->core || !hnet_rb_get_sealed_frame(d->core, (uint32_t)seat, tick, &row)) {
      d->replay_missing = seat;
      d->replay_missing_tick = tick;
      return 0;
    }
    if (d->host.sanitize) d->host.sanitize(d->host.user, seat, &row);
    d->rows[seat] = row;
  }
  d->host.publish(d->host.user, tick, d->rows, n, 1);
  if (!d->host.run_tick || !d->host.run_tick(d->host.user, tick)) {
    d->replay_missing = -2;
    d->replay_missing_tick = tick;
    return 0;
  }
  d->resim_ticks++;
  return 1;
}
