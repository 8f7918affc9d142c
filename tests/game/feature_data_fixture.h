// Synthetic stand-ins for the feature layer's data that never ships: the
// test cartridge as the stock ROM, "BSZEPH1" payloads over it, a rule data
// file of filler bytes at the rule table's offsets, and a fixture that puts
// every process-wide piece of the feature layer back after each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/pack_loader.h"
#include "game/feature_alloc.h"
#include "game/rom_identity.h"
#include "game/rule_patches.h"
#include "game/rule_table.h"
#include "game/rules.h"
#include "game/zephane.h"
#include "runtime/interp_bridge.h"
#include "runtime/rtl_saves.h"
#include "runtime/sha256.h"
#include "tests/common/temp_dir.h"

using Bytes = std::vector<uint8_t>;

inline Bytes stock_rom() {
  Bytes rom;
  const std::string text = read_text(SORVEX_TEST_ROM_DIR "/shell_program.sfc");
  rom.assign(text.begin(), text.end());
  return rom;
}

// The rom as a malloc'd buffer, the way the shell owns its image.
inline uint8_t* owned_copy(const Bytes& rom) {
  uint8_t* p = static_cast<uint8_t*>(malloc(rom.size()));
  memcpy(p, rom.data(), rom.size());
  return p;
}

inline void put32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct ZephaneRecord {
  uint32_t offset;
  Bytes data;
};

// The 1 MiB image the records give over the stock ROM.
inline Bytes zephane_target(const Bytes& stock, const std::vector<ZephaneRecord>& records) {
  Bytes image(0x100000, 0);
  memcpy(image.data(), stock.data(), stock.size());
  for (const ZephaneRecord& r : records) memcpy(image.data() + r.offset, r.data.data(), r.data.size());
  return image;
}

inline Bytes zephane_payload(const uint8_t stock_sha[32], const uint8_t target_sha[32],
                             const std::vector<ZephaneRecord>& records, uint32_t count,
                             uint32_t target_size = 0x100000) {
  Bytes p = {'B', 'S', 'Z', 'E', 'P', 'H', '1', 0};
  put32(&p, target_size);
  put32(&p, count);
  p.insert(p.end(), stock_sha, stock_sha + 32);
  p.insert(p.end(), target_sha, target_sha + 32);
  for (const ZephaneRecord& r : records) {
    put32(&p, r.offset);
    put32(&p, static_cast<uint32_t>(r.data.size()));
    p.insert(p.end(), r.data.begin(), r.data.end());
  }
  return p;
}

// Filler byte of patch i, byte k: tells every patch (and its order) apart.
inline uint8_t rule_filler(uint32_t index, uint32_t k) { return static_cast<uint8_t>(0x11 + index * 7 + k); }

inline Bytes rule_data_file() {
  Bytes d = {'S', 'V', 'R', 'U', 'L', 'E', '1', 0};
  put32(&d, kRulePatchTotal);
  for (uint32_t e = 0; e < 2; e++)
    for (uint32_t row = 0; row < kRuleRowsPerEdition; row++) {
      const RuleRowSpec spec = rule_row_spec(e, row);
      for (uint32_t k = 0; k < spec.count; k++) {
        d.insert(d.end(), {static_cast<uint8_t>(e), static_cast<uint8_t>(row), 0, 0});
        put32(&d, spec.patches[k].offset);
        put32(&d, spec.patches[k].length);
        for (uint32_t j = 0; j < spec.patches[k].length; j++) d.push_back(rule_filler(spec.first + k, j));
      }
    }
  return d;
}

// Puts the feature layer's process-wide state back after each test.
struct FeatureFixture : testing::Test {
  std::string saved_root;
  bool saved_loader = false;
  void SetUp() override {
    saved_root = RtlSaveRoot();
    saved_loader = SorvexTrackLoaderEnabled();
  }
  void TearDown() override {
    SorvexZephanePrepare(nullptr, nullptr, false, nullptr);
    SorvexZephaneSetTestIdentity(nullptr, nullptr, 0);
    SorvexRuleDataSetForTest(nullptr, 0);
    SorvexGameplaySetMsuStepForTest(nullptr, nullptr);
    SorvexGameplayConfigure(nullptr, false, false);
    SorvexGameplaySetError("");
    SorvexGameplayResetNotice();
    feature_alloc_fail_at(0);
    SorvexTrackLoaderEnable(saved_loader);
    RtlSetSaveRoot(saved_root.c_str());
  }
};

// Activates the satellite edition over the test cartridge with a payload of
// the given records; the image is malloc'd and handed to the caller.
struct SatelliteImage {
  Bytes payload;
  uint8_t* image = nullptr;
  size_t size = 0;
  ~SatelliteImage() { free(image); }
  bool activate(const std::vector<ZephaneRecord>& records) {
    const Bytes stock = stock_rom();
    const Bytes target = zephane_target(stock, records);
    uint8_t digest[32];
    sha256_compute(target.data(), target.size(), digest);
    payload = zephane_payload(SorvexRomExpectedSha256(), digest, records, static_cast<uint32_t>(records.size()));
    SorvexZephaneSetTestIdentity(digest, payload.data(), payload.size());
    image = owned_copy(stock);
    size = stock.size();
    return SorvexZephanePrepare(&image, &size, true, nullptr);
  }
};
