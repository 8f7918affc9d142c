// Early-signal hold: signals of up to 8 players, 24 each, kept until their
// agent exists or 30 s pass. Entries allocate their array on first use.
#include <cstdlib>
#include <cstring>

#include "net/online/host_ice.h"

// Stores copies of signals in per-player arrays until the hub replays and drops them or they grow
// too old. An entry is in use exactly while its signals pointer is set, and hold_find, which the
// lookups share, relies on that. A null hold or an empty id finds nothing.
static HNetSigHoldEntry* hold_find(const HNetSigHold* hold, const char* player_id) {
  if (!hold || !player_id || !player_id[0]) return nullptr;
  for (const HNetSigHoldEntry& e : hold->entries)
    if (e.signals && strcmp(e.player_id, player_id) == 0) return (HNetSigHoldEntry*)&e;
  return nullptr;
}

// Zeroing also clears the signals pointer, which marks the entry free; pointers from
// hnet_sig_hold_get end here.
static void hold_free(HNetSigHoldEntry* e) {
  free(e->signals);
  memset(e, 0, sizeof *e);
}

int hnet_sig_hold_push(HNetSigHold* hold, const char* player_id, int32_t seat, const HNetIceSignal* signal,
                       uint64_t now_ms) {
  if (!hold || !player_id || !player_id[0] || !signal) return -1;
  HNetSigHoldEntry* e = hold_find(hold, player_id);
  if (!e) {
    for (HNetSigHoldEntry& f : hold->entries)
      if (!f.signals) {
        e = &f;
        break;
      }
    HNetSigHeld* arr = e ? (HNetSigHeld*)calloc(HNET_SIG_HOLD_PER_PLAYER, sizeof(HNetSigHeld)) : nullptr;
    // All entries taken and a failed allocation both count as a drop.
    if (!arr) {
      hold->dropped++;
      return -1;
    }
    e->signals = arr;
    size_t n = strnlen(player_id, sizeof e->player_id - 1);
    memcpy(e->player_id, player_id, n);
    e->player_id[n] = 0;
    e->count = 0;
    e->first_ms = now_ms;
  }
  // A full entry refuses the newest signal and keeps the older ones.
  if (e->count >= HNET_SIG_HOLD_PER_PLAYER) {
    hold->dropped++;
    return -1;
  }
  e->signals[e->count].signal = *signal;
  e->signals[e->count].seat = seat;
  e->count++;
  return 0;
}

int hnet_sig_hold_count(const HNetSigHold* hold, const char* player_id) {
  HNetSigHoldEntry* e = hold_find(hold, player_id);
  return e ? e->count : 0;
}

const HNetSigHeld* hnet_sig_hold_get(const HNetSigHold* hold, const char* player_id, int index) {
  HNetSigHoldEntry* e = hold_find(hold, player_id);
  return e && index >= 0 && index < e->count ? &e->signals[index] : nullptr;
}

void hnet_sig_hold_drop(HNetSigHold* hold, const char* player_id) {
  HNetSigHoldEntry* e = hold_find(hold, player_id);
  if (e) hold_free(e);
}

void hnet_sig_hold_clear(HNetSigHold* hold) {
  if (!hold) return;
  for (HNetSigHoldEntry& e : hold->entries)
    if (e.signals) hold_free(&e);
}

void hnet_sig_hold_expire(HNetSigHold* hold, uint64_t now_ms, uint64_t age_limit_ms) {
  if (!hold) return;
  // Age runs from the entry's first signal and the whole entry goes at once: with first_ms 1,000
  // and a limit of 30,000 it stays at 31,000 and goes at 31,001. The first comparison keeps the
  // unsigned subtraction from wrapping.
  for (HNetSigHoldEntry& e : hold->entries)
    if (e.signals && now_ms >= e.first_ms && now_ms - e.first_ms > age_limit_ms) hold_free(&e);
}
