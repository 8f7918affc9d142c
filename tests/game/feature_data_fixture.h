// Synthetic stand-ins for the feature layer's data that never ships: the
// test cartridge as the stock ROM, "BSZEPH1" payloads over it, a rule data
// file of filler bytes at the rule table's offsets, vehicle pack images with
// their manifests and IPS patches, and a fixture that puts every
// process-wide piece of the feature layer back after each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "content/pack_loader.h"
#include "game/features/feature_alloc.h"
#include "game/rom_identity.h"
#include "game/features/rule_hooks.h"
#include "game/features/rule_patches.h"
#include "game/features/rule_table.h"
#include "game/features/rules.h"
#include "game/features/vehicles.h"
#include "game/features/zephane.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_saves.h"
#include "base/sha256.h"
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
      const RuleRowLayout layout = rule_row_layout(e, row);
      for (uint32_t k = 0; k < layout.count; k++) {
        d.insert(d.end(), {static_cast<uint8_t>(e), static_cast<uint8_t>(row), 0, 0});
        put32(&d, layout.patches[k].offset);
        put32(&d, layout.patches[k].length);
        for (uint32_t j = 0; j < layout.patches[k].length; j++) d.push_back(rule_filler(layout.first + k, j));
      }
    }
  return d;
}

// ---- Vehicle packs ----------------------------------------------------------

inline std::string hex(const uint8_t* digest) {
  char out[65];
  sha256_hex(digest, out);
  return out;
}

// An IPS patch from one image to another (the trailing length fixes the size).
inline Bytes ips(const Bytes& from, const Bytes& to) {
  Bytes p = {'P', 'A', 'T', 'C', 'H'};
  for (size_t i = 0; i < to.size();) {
    if (i < from.size() && from[i] == to[i]) {
      i++;
      continue;
    }
    size_t n = 0;
    while (i + n < to.size() && n < 0xFFFF && (i + n >= from.size() || from[i + n] != to[i + n])) n++;
    p.insert(p.end(), {static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i),
                       static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    p.insert(p.end(), to.begin() + i, to.begin() + i + n);
    i += n;
  }
  p.insert(p.end(), {'E', 'O', 'F', static_cast<uint8_t>(to.size() >> 16), static_cast<uint8_t>(to.size() >> 8),
                     static_cast<uint8_t>(to.size())});
  return p;
}

// Pack image n: marked slot regions, an icon in slot 0, shared bytes and
// the card block.
inline Bytes pack_image(const Bytes& stock, uint32_t n) {
  Bytes img = stock;
  img.resize(kVehiclePackImageSize, 0);
  for (uint32_t s = 0; s < 4; s++) {
    for (uint32_t k = 0; k < 64; k++) img[0x40000 + 0x8000 * s + k] = static_cast<uint8_t>(0x40 + 16 * n + s);
    for (uint32_t k = 0; k < 384; k++) img[0x76200 + 384 * s + k] = static_cast<uint8_t>(n * 3 + s + k);
    for (uint32_t k = 0; k < 32; k++) img[0x7CD80 + 32 * s + k] = static_cast<uint8_t>(0x80 + n + s + k);
  }
  uint8_t* tiles = img.data() + 0x46AA0;
  memset(tiles, 0, 128);
  tiles[0] = 0xC0;  // (0,0) colour 1, (1,0) colour 15
  tiles[1] = tiles[16] = tiles[17] = 0x40;
  tiles[96 + 14] = 0x01;  // (15,15) colour 1
  uint8_t* palette = img.data() + 0x7CD80;
  palette[2] = 31 | 0 << 5;  // colour 1: r 31, g 0, b 1
  palette[3] = 1 << 2;
  const uint16_t c15 = 16 | 31 << 5;  // colour 15: r 16, g 31, b 0
  palette[30] = static_cast<uint8_t>(c15);
  palette[31] = static_cast<uint8_t>(c15 >> 8);
  for (uint32_t k = 0x640D0; k < 0x64100; k++) img[k] = static_cast<uint8_t>(n);
  memcpy(img.data() + 0x80000, "SVCARD1", 8);
  for (uint32_t k = 0x80008; k < kVehiclePackImageSize; k++) img[k] = static_cast<uint8_t>(k * n);
  return img;
}

inline std::string manifest(uint32_t n, const Bytes& stock, const Bytes& image) {
  uint8_t src[32], dst[32];
  sha256_compute(stock.data(), stock.size(), src);
  sha256_compute(image.data(), image.size(), dst);
  std::string m = "# VIZ P" + std::to_string(n) + "\nformat=sorvex-vehicles-2\nid=viz-p" + std::to_string(n) +
                  "\nprofile=" + std::to_string(n) + "\nsource_sha256=" + hex(src) + "\ntarget_sha256=" + hex(dst) +
                  "\n";
  for (uint32_t s = 0; s < 4; s++) {
    const SorvexVehicleRow& v = sorvex_vehicles[sorvex_vehicle_cohort[n][s]];
    m += std::string("vehicle=") + v.slug + "|" + v.name + "|" + std::to_string(s) + "|" +
         (sorvex_vehicle_cohort[n][s] < 4 ? "rebalance" : "new") + "\r\n";
  }
  return m;
}

// An exhaust table of filler offsets: entry i of (profile, vehicle, frame)
// is 1000 * (profile + 1) + 100 * vehicle + 4 * frame + i.
inline const uint8_t* exhaust_filler() {
  static uint8_t table[kSorvexExhaustDataSize];
  for (uint32_t p = 0; p < 3; p++)
    for (uint32_t v = 0; v < 4; v++)
      for (uint32_t f = 0; f < kSorvexExhaustFrames; f++)
        for (uint32_t i = 0; i < 4; i++) {
          const uint32_t at = 2 * (((p * 4 + v) * kSorvexExhaustFrames + f) * 4 + i);
          const uint32_t value = 1000 * (p + 1) + 100 * v + 4 * f + i;
          table[at] = static_cast<uint8_t>(value);
          table[at + 1] = static_cast<uint8_t>(value >> 8);
        }
  return table;
}

// The three packs' images, manifests and patches under
// "assets/vehicle-packs/" of dir; images[n] is pack n's image.
inline void write_vehicle_packs(const TempDir& dir, const Bytes& stock, Bytes images[4]) {
  for (uint32_t n = 1; n <= 3; n++) {
    images[n] = pack_image(stock, n);
    const std::string base = dir.file("assets/vehicle-packs/viz-p" + std::to_string(n));
    write_text(base + ".ini", manifest(n, stock, images[n]));
    const Bytes patch = ips(stock, images[n]);
    write_text(base + ".ips", std::string(patch.begin(), patch.end()));
  }
}

// Puts the feature layer's process-wide state back after each test; rule
// tests see the filler exhaust table, so every rule with its rows is kept.
struct FeatureFixture : testing::Test {
  std::string saved_root;
  bool saved_loader = false;
  void SetUp() override {
    saved_root = RtlSaveRoot();
    saved_loader = SorvexTrackLoaderEnabled();
    SorvexExhaustPositionsSetForTest(exhaust_filler());
  }
  void TearDown() override {
    SorvexExhaustPositionsSetForTest(nullptr);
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

// The scene of the vehicle benchmarks, in dir made current: the test
// cartridge as stock, the three packs, filler rule rows and exhaust offsets,
// and the satellite edition active. False with a line on stderr.
inline bool vehicle_bench_scene(const TempDir& dir, const char* who, Bytes* stock, SatelliteImage* sat) {
  std::filesystem::create_directories(dir.file("assets/vehicle-packs"));
  *stock = stock_rom();
  if (stock->size() != 0x80000) {
    fprintf(stderr, "%s: cannot read the test cartridge\n", who);
    return false;
  }
  Bytes packs[4];
  write_vehicle_packs(dir, *stock, packs);
  static const Bytes rules = rule_data_file();
  SorvexRuleDataSetForTest(rules.data(), rules.size());
  SorvexExhaustPositionsSetForTest(exhaust_filler());
  std::filesystem::current_path(dir.path);
  if (sat->activate({{0xF0000, Bytes(1024, 0x77)}})) return true;
  fprintf(stderr, "%s: %s\n", who, SorvexZephaneError());
  return false;
}
