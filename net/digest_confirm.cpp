// Digest confirmation: every note re-walks from the first unconfirmed tick,
// so notes may arrive in any order.
#include "net/digest_confirm.h"

#include <cstring>

// Ticks HNET_HC_SLOTS apart share a slot, and the later note overwrites the earlier. This is why
// each slot stores its tick and lookups compare it.
static uint32_t slot_of(uint32_t tick) { return tick % HNET_HC_SLOTS; }

static bool has_local(const hnet_hc* hc, uint32_t t) {
  uint32_t i = slot_of(t);
  return hc->local_present[i] && hc->local_tick[i] == t;
}

static bool has_peer(const hnet_hc* hc, uint32_t t) {
  uint32_t i = slot_of(t);
  return hc->peer_present[i] && hc->peer_tick[i] == t;
}

// The first unconfirmed tick; false once confirmation reached the last tick.
static bool next_tick(const hnet_hc* hc, uint32_t* n) {
  if (!hc->confirmed) {
    *n = 0;
    return true;
  }
  // The last tick has no successor; adding 1 would wrap to 0 and start the walk again.
  if (hc->confirmed_through == 0xFFFFFFFFu) return false;
  *n = hc->confirmed_through + 1;
  return true;
}

static bool agrees(const hnet_hc* hc, uint32_t t) {
  uint32_t i = slot_of(t);
  return has_local(hc, t) && has_peer(hc, t) && hc->local_digest[i] == hc->peer_digest[i] && !hc->disagree[i];
}

// Stops at the first tick that is missing or differs. With 4 confirmed and 6 and 7 already
// matching, nothing moves until 5 matches, and then one call reaches 7.
static void advance(hnet_hc* hc) {
  uint32_t n;
  while (next_tick(hc, &n) && agrees(hc, n)) {
    hc->confirmed_through = n;
    hc->confirmed = 1;
  }
}

void hnet_hc_reset(hnet_hc* hc) {
  if (!hc) return;
  // The seat mask is configuration rather than history, so it outlives the clear.
  uint32_t mask = hc->seat_mask;
  memset(hc, 0, sizeof *hc);
  hc->seat_mask = mask;
}

// Everything up to tick counts as confirmed without a digest, and the first one compared is tick +
// 1.
void hnet_hc_prime_after(hnet_hc* hc, uint32_t tick) {
  if (!hc) return;
  hnet_hc_reset(hc);
  hc->confirmed_through = tick;
  hc->confirmed = 1;
}

void hnet_hc_note_local(hnet_hc* hc, uint32_t tick, uint32_t digest) {
  if (!hc) return;
  uint32_t i = slot_of(tick);
  hc->local_tick[i] = tick;
  hc->local_digest[i] = digest;
  hc->local_present[i] = 1;
  advance(hc);
}

void hnet_hc_note_peer(hnet_hc* hc, uint32_t tick, uint32_t digest) {
  if (!hc) return;
  uint32_t i = slot_of(tick);
  hc->peer_tick[i] = tick;
  hc->peer_digest[i] = digest;
  hc->peer_present[i] = 1;
  // A lone peer digest has no seats to differ, and a flag left by the slot's earlier tick would
  // block agreement.
  hc->disagree[i] = 0;
  advance(hc);
}

static int lowest_seat(uint32_t mask) {
  for (int s = 0; s < HNET_HC_SEATS; s++)
    if (mask >> s & 1u) return s;
  return -1;
}

// Collects one digest per seat in the mask and publishes a peer digest once all are in. With no
// mask set, the seat is ignored and the note counts as the single peer's.
void hnet_hc_note_peer_from(hnet_hc* hc, int seat, uint32_t tick, uint32_t digest) {
  if (!hc) return;
  if (!hc->seat_mask) {
    hnet_hc_note_peer(hc, tick, digest);
    return;
  }
  if (seat < 0 || seat >= HNET_HC_SEATS || !(hc->seat_mask >> seat & 1u)) return;
  uint32_t i = slot_of(tick);
  // The first note for another tick restarts the slot's gathering and drops the older peer digest,
  // so a partial set is never taken for a finished one.
  if (hc->gather_tick[i] != tick || !hc->gathered[i]) {
    hc->gather_tick[i] = tick;
    hc->gathered[i] = 0;
    if (hc->peer_tick[i] != tick) hc->peer_present[i] = 0;
  }
  hc->seat_digest[i][seat] = digest;
  hc->gathered[i] |= (uint8_t)(1u << seat);
  // With mask 0b101, a note from seat 0 alone returns here, and one from seat 2 then completes the
  // set.
  if ((hc->gathered[i] & hc->seat_mask) != (hc->seat_mask & 0xFFu)) return;
  // The lowest seat's digest stands for all. If another seat differs, the disagree flag stops
  // confirmation even where this digest equals the local one.
  uint32_t agreed = hc->seat_digest[i][lowest_seat(hc->seat_mask)];
  uint8_t differ = 0;
  for (int s = 0; s < HNET_HC_SEATS; s++)
    if ((hc->seat_mask >> s & 1u) && hc->seat_digest[i][s] != agreed) differ = 1;
  hc->disagree[i] = differ;
  hc->peer_tick[i] = tick;
  hc->peer_digest[i] = agreed;
  hc->peer_present[i] = 1;
  advance(hc);
}

void hnet_hc_set_peer_mask(hnet_hc* hc, uint32_t mask) {
  if (hc) hc->seat_mask = mask & 0xFFu;
}

uint32_t hnet_hc_peer_mask(const hnet_hc* hc) { return hc ? hc->seat_mask : 0; }

// Returns 0 both when nothing is confirmed and when only tick 0 is; hnet_hc_confirm_through tells
// the two apart.
uint32_t hnet_hc_resolved_through(const hnet_hc* hc) { return hc && hc->confirmed ? hc->confirmed_through : 0; }

int hnet_hc_confirm_through(const hnet_hc* hc, uint32_t tick) {
  return hc && hc->confirmed && hc->confirmed_through >= tick ? 1 : 0;
}

int hnet_hc_local_digest(const hnet_hc* hc, uint32_t tick, uint32_t* digest) {
  if (!hc || !has_local(hc, tick)) return 0;
  if (digest) *digest = hc->local_digest[slot_of(tick)];
  return 1;
}

int hnet_hc_peer_digest(const hnet_hc* hc, uint32_t tick, uint32_t* digest) {
  if (!hc || !has_peer(hc, tick)) return 0;
  if (digest) *digest = hc->peer_digest[slot_of(tick)];
  return 1;
}

// Looks only at the tick that confirmation waits on, so a later mismatch stays unreported until
// the walk gets there. It changes no state.
int hnet_hc_peek_mismatch(const hnet_hc* hc, uint32_t* tick, uint32_t* local, uint32_t* peer) {
  uint32_t n;
  if (!hc || !next_tick(hc, &n) || !has_local(hc, n) || !has_peer(hc, n)) return 0;
  uint32_t i = slot_of(n);
  uint32_t mine = hc->local_digest[i];
  if (mine == hc->peer_digest[i] && !hc->disagree[i]) return 0;
  uint32_t theirs = hc->peer_digest[i];
  if (hc->disagree[i]) {
    // Name the first seat that differs from us; the agreed value when none.
    for (int s = 0; s < HNET_HC_SEATS; s++) {
      if ((hc->seat_mask >> s & 1u) && hc->seat_digest[i][s] != mine) {
        theirs = hc->seat_digest[i][s];
        break;
      }
    }
  }
  if (tick) *tick = n;
  if (local) *local = mine;
  if (peer) *peer = theirs;
  return 1;
}

// Local digests after tick are dropped so they can be noted afresh, while peer digests stay for
// the new comparison. Confirmation can only move back here.
void hnet_hc_rewind(hnet_hc* hc, uint32_t tick) {
  if (!hc) return;
  for (uint32_t i = 0; i < HNET_HC_SLOTS; i++)
    if (hc->local_present[i] && hc->local_tick[i] > tick) hc->local_present[i] = 0;
  if (hc->confirmed && hc->confirmed_through > tick) hc->confirmed_through = tick;
}

// Jumps over a gap only if neither side has the next tick and no later pair in the slots differs.
// With 10 confirmed, nothing for 11, and matching pairs at 12 and 15, confirmation moves to 15.
int hnet_hc_heal_stale_gap(hnet_hc* hc) {
  if (!hc || !hc->confirmed || hc->confirmed_through == 0xFFFFFFFFu) return 0;
  uint32_t c = hc->confirmed_through;
  if (has_local(hc, c + 1) || has_peer(hc, c + 1)) return 0;
  bool found = false;
  uint32_t best = c;
  for (uint32_t i = 0; i < HNET_HC_SLOTS; i++) {
    uint32_t t = hc->local_tick[i];
    if (!hc->local_present[i] || !hc->peer_present[i] || hc->peer_tick[i] != t || t <= c) continue;
    if (hc->local_digest[i] != hc->peer_digest[i] || hc->disagree[i]) return 0;
    if (!found || t > best) best = t;
    found = true;
  }
  if (!found) return 0;
  hc->confirmed_through = best;
  return 1;
}
