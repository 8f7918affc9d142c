// Rollback driver: the drain of rollback control messages, taken every
// admission in a fixed order (RB_SYNC, SEAL_ROWS, BASELINE, POST, RESOLVED,
// FRAME_COMMIT). Peers' datagrams are outside input: the sender's seat
// counts only when it is a peer of this match, and every tick and seat a
// message names is checked before it indexes a table. This build answers
// identities, digest requests, resolved ticks and frame digests; messages
// of episodes are taken and dropped until episodes are built.
#include "net/rb_core.h"
#include "net/rb_driver_internal.h"
#include "net/session.h"

static void answer_digest_request(hnet_rb_driver* d, hnet_session* s, uint32_t tick, uint8_t asked_seat) {
  if (asked_seat != rbd_local_seat(d) || tick >= d->sim_tick) return;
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
  uint32_t epoch, a0, a1, a2;
  uint8_t small, kind, flags;
  while (hnet_session_take_rb_sync(s, &epoch, &a0, &a1, &a2, &small, &kind, &flags)) {
    uint32_t bit = rbd_sender_bit(d);
    if (!bit) continue;
    if (kind == RBD_SYNC_IDENTITY)
      rbd_identity_receive(d, __builtin_ctz(bit), a0, a1, a2);
    else if (kind == RBD_SYNC_DIGEST_REQ)
      answer_digest_request(d, s, a0, small);
  }
}

void rbd_drain(hnet_rb_driver* d) {
  hnet_session* s = rbd_session(d);
  if (!s) return;
  drain_sync(d, s);
  hnet_input_row rows[HNET_SEAL_MAX_ROWS];
  uint32_t epoch, load, target, first, tick, digest, w0, w1, w2, w3;
  uint8_t seat, flag;
  int count;
  while (hnet_session_take_rb_seal_rows(s, &epoch, &load, &target, &seat, &first, rows, &count)) {
  }
  while (hnet_session_take_rb_baseline(s, &epoch, &load, &w0, &w1, &w2, &w3)) {
  }
  while (hnet_session_take_rb_post(s, &epoch, &target, &digest, &w0, &flag)) {
  }
  while (hnet_session_take_rb_resolved(s, &tick))
    if (d->core && rbd_sender_bit(d)) hnet_rb_set_peer_convergence(d->core, tick);
  while (hnet_session_take_rb_frame_commit(s, &tick, &digest)) {
    uint32_t bit = rbd_sender_bit(d);
    if (bit) hnet_hc_note_peer(&d->hc[__builtin_ctz(bit)], tick, digest);
  }
}
