// Rule patches and ROM preparation: before the console starts the current
// rule profile is applied to the ROM image (grown to 4 MiB when any rule is
// on, the chosen rows copied in, the whole program then interpreted), the
// tuning tables the rule hooks read are captured, the satellite edition's
// per-vehicle stat blocks refreshed, and the gameplay signature computed.
// The row bytes come from the rule data the build embedded (rule_table.h);
// a build without it keeps no rule bit.
#pragma once
#include <cstddef>
#include <cstdint>

struct SorvexRuleProfile;

constexpr uint32_t kTurnRowSize = 30;
constexpr uint32_t kAccelerationRowSize = 29;
constexpr uint32_t kNativeFrequencySize = 45;
constexpr uint32_t kTurnTableOffset = 0x149AB;          // 30 bytes per base vehicle
constexpr uint32_t kAccelerationTableOffset = 0x14A42;  // 29 bytes per base vehicle
constexpr uint32_t kSatBlockOffset = 0xF0000;           // 256 bytes per vehicle slot
constexpr uint32_t kSatBlockSize = 256;

// One stat field of the base-game layout, copied into the satellite
// per-vehicle block: vehicle v's bytes are at image offset
// source + v * length - 0x8000.
struct SatStatField {
  uint32_t source;
  uint8_t block_offset;
  uint8_t length;
};
constexpr uint32_t kSatStatFieldCount = 20;
extern const SatStatField kSatStatFields[kSatStatFieldCount];
inline uint32_t sat_stat_source(const SatStatField& f, uint32_t vehicle) {
  return f.source + vehicle * f.length - 0x8000;
}

// Validates the profile, applies its rows and the MSU-1 set-up and computes
// the signature; may replace and grow the caller's malloc'd image.
bool SorvexGameplayPrepare(uint8_t** image, size_t* size);
// Makes the profile current (rule bits limited to the defined set) and, with
// rule bit 0, captures the tuning tables from the 4 MiB image (refreshing
// its satellite per-vehicle blocks on that edition).
void SorvexGameplayActivateVehicles(const SorvexRuleProfile* profile, uint8_t* image);
// Copies the base game's tuning, boost and exhaust rows of profile 1-3 into
// the 4 MiB image; nothing for another profile or a null image.
void SorvexGameplayBuildVehicleProfile(uint8_t* image, uint32_t profile);

// The captured tables (rows of the last capture), for the rule hooks.
const uint8_t* SorvexGameplayTurnRow(uint32_t vehicle);
const uint8_t* SorvexGameplayAccelerationRow(uint32_t vehicle);
const uint8_t* SorvexGameplayNativeFrequency();

// True when the build (or the test seam) supplies the rule rows.
bool SorvexRuleDataPresent();
// Copies one row of an edition into the image as it is.
void SorvexRuleRowApply(uint8_t* image, uint32_t edition, uint32_t row);

// The rule data the build embedded (size 0 when it had none).
extern const uint8_t sorvex_rule_data[];
extern const size_t sorvex_rule_data_size;

// Test seams: rule data in place of the build's (null: the build's again;
// false when it does not parse), and the MSU-1 step of the preparation.
bool SorvexRuleDataSetForTest(const uint8_t* data, size_t size);
void SorvexGameplaySetMsuStepForTest(bool (*apply)(uint8_t**, size_t*), const char* (*error)());
