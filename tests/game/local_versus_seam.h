// Local versus switched on for the shell's tests: the session configured
// with a key and no world yet, as the set-up stands before the guest race
// (the course list, vehicle packs and HUD atlas a real configure checks are
// the session's own tests' business, tests/game/versus/).
#pragma once
#include <cstring>

#include "game/versus/versus.h"
#include "tests/game/stock_catalog.h"

inline int shell_local_versus(SorvexVersusKey key) {
  SorvexLocalAdoptForTest(key, nullptr);
  return 1;
}

// The built-in course list, which the versus block names its course in,
// for the life of a test.
struct ScopedStockCourses {
  StockCatalog catalog;
  ScopedStockCourses() { catalog.load(); }
  ~ScopedStockCourses() { catalog.restore(); }
};

// Online versus at the machine-select page's end: every seat confirmed its
// machine on real pad frames, so the phase is 2 (league).
inline void online_reach_league(unsigned seats = 2) {
  SorvexOnlineBeginPlayers(1, 0, seats);
  SorvexOnlineEnterVs();
  uint16_t pads[4] = {};
  SorvexOnlineTickInputs(pads);  // every seat releases what it held
  for (unsigned i = 0; i < seats; i++) pads[i] = 0x100;
  SorvexOnlineTickInputs(pads);
}

// Online versus (two seats unless the key says more) put at `phase` with
// the key's course and machines, through the "SVONLINE" block a snapshot
// restores; needs the course list (ScopedStockCourses). 1 on success.
inline int online_restore_phase(uint8_t phase, SorvexVersusKey key = 0x0002000100000000ull) {
  const unsigned seats = static_cast<unsigned>(key >> 48) & 0xFF;
  SorvexOnlineBeginPlayers(1, 0, seats ? seats : 2);
  uint8_t block[kSorvexOnlineBlockSize];
  SorvexOnlineSave(block);
  block[38] = phase;
  memcpy(block + 28, &key, 4);  // course, machines of seats 1 and 2
  block[64] = static_cast<uint8_t>(key >> 32);
  block[76] = static_cast<uint8_t>(key >> 40);
  block[43] = phase == 6;  // the failed phase comes from a failed load
  return SorvexOnlineRestore(block);
}
