// What the session's units share among themselves: the clock, seat
// questions, sending, and the per-unit steps the pump and the dispatcher
// call. Not for callers outside net/.
#pragma once
#include "net/session.h"

uint64_t session_now(const hnet_session* s);
// Seat below the seat count, at most 7, inside the seat mask.
bool session_participates(const hnet_session* s, int seat);
bool session_two_seats(const hnet_session* s);
// This peer's link leads to the host: the only source of START and DELAY_SYNC.
bool session_from_host_link(const hnet_session* s);
// Frames one encoded datagram for the wire: rollback control types get the
// resync epoch tag. The final length, or -1 (logged when too long to send).
int session_frame(hnet_session* s, uint8_t* buf, int length, size_t capacity);
// Frames and sends one datagram; the transport's result or -1.
int session_send(hnet_session* s, uint8_t* buf, int length, size_t capacity);
// A transfer or probe keeps inputs and admission waiting.
bool session_xfer_busy(const hnet_session* s);
// 1 when more than gap_ms passed since last (0: never).
bool session_due(uint64_t now, uint64_t last, uint64_t gap_ms);
inline uint64_t session_stamp(uint64_t now) { return now ? now : 1; }

// Input exchange (session_input.cpp).
void session_input_reset(hnet_session* s);
// The epoch just changed: the next pump hands on what was kept of it.
void session_early_switch(hnet_session* s);
void session_fill_neutral(hnet_session* s, uint32_t count);
void session_send_input_bundle(hnet_session* s);
// Sends again the prepared confirms of the recent window that were not sent
// in the last few milliseconds: a peer that holds its own admission (a
// starvation latch, a menu) still answers the confirms the others wait for.
void session_resend_confirms(hnet_session* s);
void session_send_bundle_forced(hnet_session* s);
void session_recv_input(hnet_session* s, const hnet_msg* m);
void session_recv_confirm(hnet_session* s, const hnet_msg* m);
void session_recv_delay_sync(hnet_session* s, const hnet_msg* m);
void session_delay_sync_step(hnet_session* s);
void session_set_committed_delay(hnet_session* s, uint8_t delay);

// Profile exchange (session_profile.cpp).
void session_profile_step(hnet_session* s);
void session_recv_profile(hnet_session* s, const hnet_msg* m);
bool session_profile_blocks(const hnet_session* s);

// State transfer (session_xfer.cpp).
uint32_t session_default_receivers(const hnet_session* s, uint8_t kind);
// A state message's sender: not us, at most 7, the rollback peer when set.
bool session_state_sender_ok(const hnet_session* s, int sender);
bool session_is_ice(const hnet_session* s);
// Sets the busy marks from the transfers and the probe.
void session_xfer_reeval(hnet_session* s);
bool session_xfer_incomplete(const hnet_session* s);
void session_xfer_drive(hnet_session* s);
void session_xfer_send_ack(hnet_session* s, uint32_t id, uint32_t bytes);
void session_xfer_free_out(hnet_session* s);
void session_xfer_free_in(hnet_session* s, int seat);
void session_xfer_free_all(hnet_session* s);
void session_recv_state_begin(hnet_session* s, const hnet_msg* m);
void session_recv_state_chunk(hnet_session* s, const hnet_msg* m);
void session_recv_state_ack(hnet_session* s, const hnet_msg* m);

// State probes (session_probe.cpp).
void session_probe_clear(hnet_session* s);
void session_probe_step(hnet_session* s);
void session_recv_probe(hnet_session* s, const hnet_msg* m);
void session_recv_probe_reply(hnet_session* s, const hnet_msg* m);
void session_recv_probe_done(hnet_session* s, const hnet_msg* m);

// Rollback control channel, mod sets, SIO (session_rb.cpp, session_rb_io.cpp).
// Queue slots: push gives the slot to fill, take the oldest's (-1 empty).
inline uint32_t session_rbq_push(hnet_rbq& q, uint32_t cap) {
  uint32_t i = q.write;
  q.write = (q.write + 1) % cap;
  q.count++;
  return i;
}
inline int session_rbq_take(hnet_rbq& q, uint32_t cap) {
  if (!q.count) return -1;
  int i = (int)q.read;
  q.read = (q.read + 1) % cap;
  q.count--;
  return i;
}
void session_rb_reset(hnet_session* s);
void session_recv_rb(hnet_session* s, const hnet_msg* m);
