// Local versus switched on for the shell's tests: the session configured
// with a key and no world yet, as the set-up stands before the guest race
// (the course list, vehicle packs and HUD atlas a real configure checks are
// the session's own tests' business, tests/versus/).
#pragma once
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
