// Rule patches and ROM preparation (see rule_patches.h).
#include "game/features/rule_patches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/features/feature_alloc.h"
#include "game/features/feature_layer.h"
#include "game/features/rule_table.h"
#include "game/features/rules.h"
#include "game/features/zephane.h"
#include "runtime/dispatch.h"
#include "runtime/interp/interp_bridge.h"
#include "base/sha256.h"

// Prepares the cartridge image for a session by writing the chosen rule patches into it, and keeps
// the tables the hooks need. Preparation saves the frequency table, grows the image, applies
// tuning, boost, exhaust and the remaining rules, runs the MSU-1 step and then signs the result.
// Patch bytes are parsed on first use and shared through one static state, which also holds the
// tuning rows captured from the image. The row accessors return pointers into that state, so a
// preparation or vehicle activation with rule bit 0 must come before their values mean anything.
// The fields listed here fill satellite block bytes $47-$62 without a gap.
const SatStatField kSatStatFields[kSatStatFieldCount] = {
    {0xFA81, 0x47, 1}, {0xFA85, 0x48, 1}, {0xFA89, 0x49, 1}, {0xFA8D, 0x4A, 1}, {0xFA91, 0x4B, 2},
    {0xFA99, 0x4D, 2}, {0xFAA1, 0x4F, 2}, {0xFAA9, 0x51, 1}, {0xFAAD, 0x52, 1}, {0xFAB1, 0x53, 1},
    {0xFAB5, 0x54, 1}, {0xFAB9, 0x55, 1}, {0xFABD, 0x56, 1}, {0xFAC1, 0x57, 1}, {0xFAC5, 0x58, 2},
    {0xFACD, 0x5A, 2}, {0xFAD5, 0x5C, 2}, {0xFADD, 0x5E, 2}, {0xFAE5, 0x60, 2}, {0xFAED, 0x62, 1},
};

namespace {

constexpr uint32_t kNativeFrequencyOffset = 0x17BDA;
constexpr uint32_t kLegendByte = 0x16F6;
// Valid rule words use bits 0-18; anything with a higher bit is refused.
constexpr uint32_t kRuleBitLimit = 1u << 19;

struct RulePatchState {
  uint8_t turn[4][kTurnRowSize];
  uint8_t acceleration[4][kAccelerationRowSize];
  uint8_t native_frequency[kNativeFrequencySize];
  // Rule data: parsed once; bytes[i] is patch i in table order.
  bool data_checked;
  // False with data_checked true means a parse was tried and gave nothing; it is not tried again
  // until the test setter clears the check.
  bool data_present;
  const uint8_t* bytes[kRulePatchTotal];
  const uint8_t* test_data;
  size_t test_size;
  // Test seam: stand-ins for the MSU-1 step (null: the real one).
  bool (*msu_apply)(uint8_t**, size_t*);
  const char* (*msu_error)();
};
RulePatchState s_patch;

bool parse_data(const uint8_t* data, size_t size) {
  char msg[128];
  s_patch.data_checked = true;
  // Empty data counts as absent without reaching the parser.
  s_patch.data_present = size && rule_data_parse(data, size, s_patch.bytes, msg, sizeof msg);
  return s_patch.data_present;
}

// Reads four consecutive rows per table, so it has to run after the tuning patch has been written.
void capture_tuning(const uint8_t* image) {
  for (uint32_t v = 0; v < 4; v++) {
    memcpy(s_patch.turn[v], image + kTurnTableOffset + kTurnRowSize * v, kTurnRowSize);
    memcpy(s_patch.acceleration[v], image + kAccelerationTableOffset + kAccelerationRowSize * v, kAccelerationRowSize);
  }
}

// The satellite per-vehicle blocks from the base-game stat fields and the
// captured tuning rows.
void refresh_sat_blocks(uint8_t* image) {
  for (uint32_t v = 0; v < 4; v++) {
    uint8_t* block = image + kSatBlockOffset + kSatBlockSize * v;
    for (const SatStatField& f : kSatStatFields)
      memcpy(block + f.block_offset, image + sat_stat_source(f, v), f.length);
    // The blocks take just the first 19 bytes of each row: $63-$75 for turning, $76-$88 for
    // acceleration.
    memcpy(block + 0x63, s_patch.turn[v], 19);
    memcpy(block + 0x76, s_patch.acceleration[v], 19);
  }
}

void capture_and_refresh(uint8_t* image) {
  // Capture comes first because the satellite blocks are filled from the captured rows.
  capture_tuning(image);
  if (SorvexZephaneActive()) refresh_sat_blocks(image);
}

void sign(const uint8_t* image, size_t size) {
  // The signature is a hash of 36 bytes: a 4-byte prefix and the image's own 32-byte hash. Any
  // later change to the image leaves it out of date.
  uint8_t message[36] = {4, 0, 0, 0};
  sha256_compute(image, size, message + 4);
  uint8_t signature[32];
  sha256_compute(message, sizeof message, signature);
  SorvexGameplaySetSignature(signature);
}

bool run_msu(uint8_t** image, size_t* size) {
  if (s_patch.msu_apply ? s_patch.msu_apply(image, size) : SorvexMsuApplyConfigured(image, size)) return true;
  char text[192];
  // Cuts the message to 190 characters so it fits the buffer.
  snprintf(text, sizeof text, "%.190s", s_patch.msu_error ? s_patch.msu_error() : SorvexMsuError());
  SorvexGameplaySetError(text);
  return false;
}

// Row of rule bit 3-18 (the tuning, boost and exhaust bits pick by profile).
uint32_t row_of_bit(uint32_t bit) { return bit <= 12 ? bit + 6 : bit + 7; }

}  // namespace

bool SorvexRuleDataPresent() {
  if (!s_patch.data_checked) {
    if (s_patch.test_data)
      parse_data(s_patch.test_data, s_patch.test_size);
    else
      parse_data(sorvex_rule_data, sorvex_rule_data_size);
  }
  return s_patch.data_present;
}

bool SorvexRuleDataSetForTest(const uint8_t* data, size_t size) {
  s_patch.test_data = data;
  s_patch.test_size = size;
  // Forces a new parse, so the change takes effect in the call below; null data goes back to the
  // build's.
  s_patch.data_checked = false;
  return SorvexRuleDataPresent();
}

void SorvexGameplaySetMsuStepForTest(bool (*apply)(uint8_t**, size_t*), const char* (*error)()) {
  s_patch.msu_apply = apply;
  s_patch.msu_error = error;
}

void SorvexRuleRowApply(uint8_t* image, uint32_t edition, uint32_t row) {
  // Without rule data the image stays as it was, and the caller gets no sign of it.
  if (!SorvexRuleDataPresent()) return;
  // The layout gives the row's patches and the index of its first one in the parsed byte list.
  // Offsets are not checked against the image, which must already be large enough.
  const RuleRowLayout layout = rule_row_layout(edition, row);
  for (uint32_t k = 0; k < layout.count; k++)
    memcpy(image + layout.patches[k].offset, s_patch.bytes[layout.first + k], layout.patches[k].length);
}

bool SorvexGameplayPrepare(uint8_t** image, size_t* size) {
  SorvexGameplaySetError("");
  const SorvexRuleProfile p = *SorvexGameplaySettingsCurrent();
  if (p.tuning > 2 || p.boost > 2 || p.exhaust > 2 || p.rules >= kRuleBitLimit) {
    SorvexGameplaySetError("Invalid VIZ rule settings");
    return false;
  }
  const bool satellite = SorvexZephaneActive();
  // Saved before any patch is written, so the hook reads the table as the incoming image had it.
  if (*size >= kNativeFrequencyOffset + kNativeFrequencySize)
    memcpy(s_patch.native_frequency, *image + kNativeFrequencyOffset, kNativeFrequencySize);
  if (satellite && !SorvexBsCars() && *size >= kZephaneImageSize) {
    static const uint8_t kSlots[4] = {0, 1, 2, 3};
    memcpy(*image + 0xF5958, kSlots, sizeof kSlots);
    (*image)[0xF5963] = 0;
  }
  // With no rules the image is neither grown nor patched, but it still gets the MSU-1 step and a
  // signature.
  if (!p.rules) {
    if (!run_msu(image, size)) return false;
    sign(*image, *size);
    return true;
  }

  if (*size < kRuleImageSize) {
    // The caller's pointer and size change just on success. The added tail is zeroed so that the
    // signature does not depend on leftover memory.
    uint8_t* grown = static_cast<uint8_t*>(feature_realloc(*image, kRuleImageSize));
    if (!grown) {
      SorvexGameplaySetError("Cannot allocate VIZ rule cartridge");
      return false;
    }
    memset(grown + *size, 0, kRuleImageSize - *size);
    *image = grown;
    *size = kRuleImageSize;
  }
  const uint32_t edition = satellite ? 1 : 0;
  // Profiles are zero-based here and rows come in threes: tuning 0-2, boost 3-5, exhaust 6-8, so
  // boost 1 is row 4.
  if (p.rules & 1) {
    SorvexRuleRowApply(*image, edition, p.tuning);
    capture_and_refresh(*image);
  }
  if (p.rules & 2) SorvexRuleRowApply(*image, edition, 3 + p.boost);
  if (p.rules & 4) SorvexRuleRowApply(*image, edition, 6 + p.exhaust);
  // Bits 3-12 map to rows 9-18 and bits 13-18 to rows 20-25; row 19 is skipped.
  for (uint32_t bit = 3; bit < kSorvexRuleCount; bit++)
    if (p.rules & kSorvexRuleMask & (1u << bit)) SorvexRuleRowApply(*image, edition, row_of_bit(bit));
  if (p.rules & (1u << 9)) (*image)[kLegendByte] = 0x80;

  cpu_select_program(nullptr, 0, nullptr, 0);
  interp_bridge_set_scheduler_aot_policy(0);
  // Runs after all patches and before signing, so the signature covers its changes too.
  if (!run_msu(image, size)) return false;
  sign(*image, *size);
  fprintf(stderr, "[viz-rules] enabled=%08x profiles=%u,%u,%u bs-cars=%d bs-tracks=%d\n", p.rules, p.tuning + 1,
          p.boost + 1, p.exhaust + 1, SorvexBsCars() ? 1 : 0, SorvexBsTracks() ? 1 : 0);
  return true;
}

// Makes a profile current without patching: the image must already hold its tuning rows, which are
// captured again when bit 0 is set.
void SorvexGameplayActivateVehicles(const SorvexRuleProfile* profile, uint8_t* image) {
  SorvexRuleProfile p = *profile;
  p.rules &= kSorvexRuleMask;
  SorvexGameplaySetCurrent(&p);
  if (p.rules & 1) capture_and_refresh(image);
}

// Profiles count from 1 here, so profile 2 applies rows 1, 4 and 7 of the base edition. Other
// numbers do nothing.
void SorvexGameplayBuildVehicleProfile(uint8_t* image, uint32_t profile) {
  if (!image || profile < 1 || profile > 3) return;
  SorvexRuleRowApply(image, 0, profile - 1);
  SorvexRuleRowApply(image, 0, profile + 2);
  SorvexRuleRowApply(image, 0, profile + 5);
}

// The vehicle number wraps at 4, and the row's contents change with the next capture.
const uint8_t* SorvexGameplayTurnRow(uint32_t vehicle) { return s_patch.turn[vehicle & 3]; }
const uint8_t* SorvexGameplayAccelerationRow(uint32_t vehicle) { return s_patch.acceleration[vehicle & 3]; }
const uint8_t* SorvexGameplayNativeFrequency() { return s_patch.native_frequency; }
