// What the session's units share among themselves: the clock, seat
// questions, sending, and the per-unit steps the pump and the dispatcher
// call. Not for callers outside net/.
#pragma once
#include "net/session.h"

uint64_t session_now(const hnet_session* s);
// Seat below the seat count, at most 7, inside the seat mask.
bool session_participates(const hnet_session* s, int seat);
bool session_two_seats(const hnet_session* s);
// Sends one datagram; rollback control types get the resync epoch tag.
int session_send(hnet_session* s, uint8_t* buf, int length, size_t capacity);
// A transfer or probe keeps inputs and admission waiting.
bool session_xfer_busy(const hnet_session* s);
// 1 when more than gap_ms passed since last (0: never).
bool session_due(uint64_t now, uint64_t last, uint64_t gap_ms);
inline uint64_t session_stamp(uint64_t now) { return now ? now : 1; }

// Input exchange (session_input.cpp).
void session_input_reset(hnet_session* s);
void session_fill_neutral(hnet_session* s, uint32_t count);
void session_send_input_bundle(hnet_session* s);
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
