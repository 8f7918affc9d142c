// Digest confirmation: pairs this peer's state digest of a tick with a
// peer's digest of the same tick and advances a confirmed-through tick over
// the unbroken run, counted from the start, on which both exist and agree.
// A record can also gather several seats' digests of one tick and confirm
// against their agreed value. Tables are indexed by tick mod 128 and a slot
// answers only for its own tick. Plain data; nothing allocates.
#pragma once
#include <cstdint>

constexpr int HNET_HC_SLOTS = 128;
constexpr int HNET_HC_SEATS = 8;

struct hnet_hc {
  uint32_t local_tick[HNET_HC_SLOTS];
  uint32_t local_digest[HNET_HC_SLOTS];
  uint8_t local_present[HNET_HC_SLOTS];
  uint32_t peer_tick[HNET_HC_SLOTS];
  uint32_t peer_digest[HNET_HC_SLOTS];  // or the agreed digest of the gathered seats
  uint8_t peer_present[HNET_HC_SLOTS];
  uint32_t confirmed_through;
  uint8_t confirmed;  // something was confirmed (or primed)
  uint32_t seat_mask;  // 0: one peer; kept by reset
  uint32_t gather_tick[HNET_HC_SLOTS];
  uint8_t gathered[HNET_HC_SLOTS];
  uint8_t disagree[HNET_HC_SLOTS];
  uint32_t seat_digest[HNET_HC_SLOTS][HNET_HC_SEATS];
};

void hnet_hc_reset(hnet_hc* hc);
// Confirmation resumes at tick + 1.
void hnet_hc_prime_after(hnet_hc* hc, uint32_t tick);
void hnet_hc_note_local(hnet_hc* hc, uint32_t tick, uint32_t digest);
void hnet_hc_note_peer(hnet_hc* hc, uint32_t tick, uint32_t digest);
void hnet_hc_note_peer_from(hnet_hc* hc, int seat, uint32_t tick, uint32_t digest);
void hnet_hc_set_peer_mask(hnet_hc* hc, uint32_t mask);
uint32_t hnet_hc_peer_mask(const hnet_hc* hc);
// Confirmed through, or 0 while nothing is confirmed (see confirm_through).
uint32_t hnet_hc_resolved_through(const hnet_hc* hc);
int hnet_hc_confirm_through(const hnet_hc* hc, uint32_t tick);
int hnet_hc_local_digest(const hnet_hc* hc, uint32_t tick, uint32_t* digest);
int hnet_hc_peer_digest(const hnet_hc* hc, uint32_t tick, uint32_t* digest);
// The first unconfirmed tick when both digests are there and disagree.
int hnet_hc_peek_mismatch(const hnet_hc* hc, uint32_t* tick, uint32_t* local, uint32_t* peer);
// This peer's state went back to the start of tick + 1: our digests after
// tick belong to a timeline that no longer exists, and confirmation goes
// no further than tick until the ticks after it are run again.
void hnet_hc_rewind(hnet_hc* hc, uint32_t tick);
// Skips a gap left by lost digests, unless a real mismatch lies ahead.
int hnet_hc_heal_stale_gap(hnet_hc* hc);
