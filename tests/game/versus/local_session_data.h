// The local versus session's synthetic data for any test binary: the art
// ROM as the stock cartridge (with the per-slot row offsets), three vehicle
// packs made from it in a temporary working folder, the rule data and the
// built-in course catalog, made into the session's stock tables. Down()
// puts it all back. Kept free of the versus headers so the shell's tests
// can include it beside their own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/game/stock_catalog.h"

struct LocalSessionData {
  TempDir dir;
  std::string saved_cwd;
  StockCatalog catalog;
  std::vector<uint8_t> stock;
  std::vector<uint8_t> rule_data;
  // Check with ASSERT_NO_FATAL_FAILURE.
  void Up();
  void Down();
  // The synthetic rule data's filler lands on the row offsets in the built
  // pack images; a real pack keeps them, so put them back.
  static void keep_row_offsets();
};
