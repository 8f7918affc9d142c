// The local versus session's synthetic data (see local_session_data.h).
#include "tests/game/versus/local_session_data.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "game/versus/versus.h"
#include "game/versus/versus_local_internal.h"
#include "tests/game/feature_data_fixture.h"
#include "tests/game/versus/versus_art_rom.h"

// Builds the data in dependency order: the row offsets go into the cartridge before the packs are
// derived from it, and the working folder changes before the packs are written under relative
// paths. Rule data and catalog are in place before the stock tables are built. Down() frees the
// tables first, then clears the rule data and catalog and goes back to the old folder.
void LocalSessionData::Up() {
  ArtRom art;
  stock = art.Cartridge();
  stock.resize(0x80000, 0);
  // The per-slot row offsets that make a pack's machines available.
  stock[0x7A7A] = 29, stock[0x7A7B] = 58, stock[0x7A7C] = 87;
  saved_cwd = std::filesystem::current_path();
  std::filesystem::create_directories(dir.file("assets/vehicle-packs"));
  std::filesystem::current_path(dir.path);
  for (uint32_t n = 1; n <= 3; n++) {
    const Bytes pack = pack_image(stock, n);
    const std::string base = "assets/vehicle-packs/viz-p" + std::to_string(n);
    write_text(base + ".ini", manifest(n, stock, pack));
    const Bytes patch = ips(stock, pack);
    write_text(base + ".ips", std::string(patch.begin(), patch.end()));
  }
  rule_data = rule_data_file();
  ASSERT_TRUE(SorvexRuleDataSetForTest(rule_data.data(), rule_data.size()));
  catalog.load();
  ASSERT_EQ(SorvexLocalStockTables(stock.data(), stock.size()), 1);
  keep_row_offsets();
}

void LocalSessionData::keep_row_offsets() {
  for (uint8_t* image : g_local.machine_tables)
    if (image) image[0x7A7A] = 29, image[0x7A7B] = 58, image[0x7A7C] = 87;
}

void LocalSessionData::Down() {
  SorvexLocalDisable();
  SorvexLocalFreeTables();
  SorvexRuleDataSetForTest(nullptr, 0);
  catalog.restore();
  // Empty unless Up() got as far as saving the folder.
  if (!saved_cwd.empty()) std::filesystem::current_path(saved_cwd);
}
