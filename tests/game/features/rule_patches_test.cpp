// Rule patches and ROM preparation on the filler rule table: rows landing at
// their offsets in the grown image and in their order, the captures, the
// satellite edition's writes and blocks, the signature, and the failures.
#include "game/features/rule_patches.h"

#include <gtest/gtest.h>

#include "runtime/dispatch.h"
#include "tests/game/feature_data_fixture.h"

namespace {

// Runs rule preparation on a synthetic stock ROM or satellite image and compares the result with
// filler whose value depends on patch number and byte position. The fixture holds one image
// pointer and its size, and both are passed by address because preparation can replace the buffer
// with a grown one. A test resets or swaps in an image, prepares it with a profile, then reads the
// image, the captures, the signature or the error text. The rule data must be installed first,
// which SetUp does.
struct RulePatches : FeatureFixture {
  Bytes data = rule_data_file();
  Bytes stock = stock_rom();
  uint8_t* image = nullptr;
  size_t size = 0;
  void SetUp() override {
    FeatureFixture::SetUp();
    ASSERT_TRUE(SorvexRuleDataSetForTest(data.data(), data.size()));
    reset_image(stock);
  }
  void TearDown() override {
    free(image);
    FeatureFixture::TearDown();
  }
  void reset_image(const Bytes& from) {
    free(image);
    image = owned_copy(from);
    size = from.size();
  }
  // The profile is set directly as the current one, so the car and track options stay as the last
  // Configure call left them.
  bool prepare(const SorvexRuleProfile& p, std::string* log = nullptr) {
    SorvexGameplaySetCurrent(&p);
    testing::internal::CaptureStderr();
    const bool ok = SorvexGameplayPrepare(&image, &size);
    const std::string text = testing::internal::GetCapturedStderr();
    if (log) *log = text;
    return ok;
  }
  // The bytes of one row of an edition, checked at its offsets.
  void expect_row(uint32_t edition, uint32_t row, const char* what) {
    // The row's patches are numbered on from layout.first, which selects their filler, so a patch
    // landing at another one's offset is noticed. The count is checked first because an empty row
    // would pass without a byte compared. A failed ASSERT leaves this helper only, not the test
    // that called it.
    const RuleRowLayout layout = rule_row_layout(edition, row);
    ASSERT_GT(layout.count, 0u) << what;
    for (uint32_t k = 0; k < layout.count; k++)
      for (uint32_t j = 0; j < layout.patches[k].length; j++)
        ASSERT_EQ(image[layout.patches[k].offset + j], rule_filler(layout.first + k, j))
            << what << " row " << row << " patch " << k << " byte " << j;
  }
  static SorvexRuleProfile profile(uint32_t rules, uint32_t tuning = 0, uint32_t boost = 0, uint32_t exhaust = 0) {
    return {rules, tuning, boost, exhaust, 0, 0, 0, {}};
  }
  static Bytes grown(const Bytes& from) {
    Bytes g = from;
    g.resize(kRuleImageSize, 0);
    return g;
  }
};

TEST_F(RulePatches, EachRuleBitCopiesItsRowIntoTheGrownImage) {
  // Bits 0 to 2 have three rows each, chosen by tuning, boost and exhaust, so bit 3 starts at row
  // 9. The distance is not constant: bit 11 is row 17, but bit 13 is row 20.
  const struct {
    uint32_t bit, row;
  } cases[] = {{3, 9}, {4, 10}, {5, 11}, {6, 12}, {7, 13}, {8, 14}, {9, 15}, {11, 17}, {13, 20}, {14, 21}, {17, 24}};
  for (const auto& c : cases) {
    reset_image(stock);
    ASSERT_TRUE(prepare(profile(1u << c.bit))) << SorvexGameplayError();
    ASSERT_EQ(size, kRuleImageSize);
    expect_row(0, c.row, "bit");
    // Everything else is the stock ROM followed by zeros (the Legend byte aside).
    Bytes want = grown(stock);
    const RuleRowLayout layout = rule_row_layout(0, c.row);
    // expect_row has already checked the row's bytes, so copying them from the result leaves the
    // comparison to prove that nothing outside the row changed.
    for (uint32_t k = 0; k < layout.count; k++)
      memcpy(want.data() + layout.patches[k].offset, image + layout.patches[k].offset, layout.patches[k].length);
    if (c.bit == 9) want[0x16F6] = 0x80;
    EXPECT_EQ(memcmp(image, want.data(), kRuleImageSize), 0) << "bit " << c.bit;
  }
  for (uint32_t p = 0; p < 3; p++) {
    reset_image(stock);
    // Exhaust runs backwards so that a mixed-up selector shows: p = 0 must give rows 0, 3 and 8.
    ASSERT_TRUE(prepare(profile(7, p, p, 2 - p)));
    expect_row(0, p, "tuning");
    expect_row(0, 3 + p, "boost");
    expect_row(0, 6 + (2 - p), "exhaust");
  }
}

TEST_F(RulePatches, RowsApplyInOrderAndLegendComesLast) {
  std::string log;
  ASSERT_TRUE(prepare(profile(kSorvexRuleMask, 1, 0, 2), &log));
  // Row 15 (Legend) follows the tuning row over 0x17B20, 0x5411 and 0x6335;
  // the Legend byte follows both rows that write 0x16F6.
  const RuleRowLayout legend = rule_row_layout(0, 15);
  // The filler is indexed by patch and byte: 0x5411 is byte 1 of the row's patch 3, which
  // therefore starts at 0x5410.
  EXPECT_EQ(image[0x17B20], rule_filler(legend.first + 16, 0));
  EXPECT_EQ(image[0x5411], rule_filler(legend.first + 3, 1));
  EXPECT_EQ(image[0x6335], rule_filler(legend.first + 12, 1));
  EXPECT_EQ(image[0x16F6], 0x80);
  expect_row(0, 24, "last row");
  // 26bff is bits 0 to 9, 11, 13, 14 and 17. Each profile is printed one above its stored index,
  // so 1, 0, 2 reads 2,1,3.
  EXPECT_EQ(log, "[viz-rules] enabled=00026bff profiles=2,1,3 bs-cars=0 bs-tracks=0\n");
  EXPECT_EQ(interp_bridge_scheduler_aot_policy(), 0);
}

TEST_F(RulePatches, CapturesComeFromTheImageAndNativeFrequencyBeforeAnyPatch) {
  ASSERT_TRUE(prepare(profile(1 | 1u << 9)));
  EXPECT_EQ(memcmp(SorvexGameplayNativeFrequency(), stock.data() + 0x17BDA, 45), 0);
  EXPECT_NE(memcmp(image + 0x17BDA, stock.data() + 0x17BDA, 45), 0) << "row 15 patches it afterwards";
  for (uint32_t v = 0; v < 4; v++) {
    // The comparison is with the patched image, since these rows are captured after the tuning row
    // has landed: four turn rows of 30 bytes and four acceleration rows of 29.
    EXPECT_EQ(memcmp(SorvexGameplayTurnRow(v), image + 0x149AB + 30 * v, 30), 0) << v;
    EXPECT_EQ(memcmp(SorvexGameplayAccelerationRow(v), image + 0x14A42 + 29 * v, 29), 0) << v;
  }
  EXPECT_NE(memcmp(SorvexGameplayTurnRow(0), stock.data() + 0x149AB, 30), 0) << "taken after the tuning row";
}

TEST_F(RulePatches, NoRuleBitKeepsTheSizeAndStillSigns) {
  ASSERT_TRUE(prepare(profile(0)));
  EXPECT_EQ(size, stock.size());
  EXPECT_EQ(memcmp(image, stock.data(), size), 0);
  uint8_t message[36] = {4, 0, 0, 0};
  // The signed message is four leading bytes followed by the SHA-256 of the image, and the
  // signature is the SHA-256 of those 36 bytes.
  sha256_compute(stock.data(), stock.size(), message + 4);
  uint8_t want[32];
  sha256_compute(message, sizeof message, want);
  EXPECT_EQ(memcmp(SorvexGameplaySignature(), want, 32), 0);

  SatelliteImage sat;
  ASSERT_TRUE(sat.activate({{0xF5958, {9, 9, 9, 9}}}));
  // The fixture's own buffer is freed first, then the satellite image changes hands; clearing
  // sat.image leaves one owner for the free in TearDown.
  free(image);
  image = sat.image;
  size = sat.size;
  sat.image = nullptr;
  ASSERT_TRUE(prepare(profile(0)));
  EXPECT_EQ(size, 0x100000u);
  sha256_compute(image, size, message + 4);
  sha256_compute(message, sizeof message, want);
  EXPECT_EQ(memcmp(SorvexGameplaySignature(), want, 32), 0);
}

TEST_F(RulePatches, UndefinedBitsBelowNineteenApplyNothing) {
  ASSERT_TRUE(prepare(profile(1u << 10 | 1u << 12 | 1u << 15 | 1u << 16 | 1u << 18)));
  ASSERT_EQ(size, kRuleImageSize);
  const Bytes want = grown(stock);
  EXPECT_EQ(memcmp(image, want.data(), size), 0);
}

TEST_F(RulePatches, InvalidSettingsAreRefused) {
  // Each profile breaks one limit: a selector of 3 where 0 to 2 exist, or a bit at 19. A refusal
  // leaves the size alone, so the loop needs no reset.
  for (const SorvexRuleProfile& p : {profile(1, 3), profile(2, 0, 3), profile(4, 0, 0, 3), profile(1u << 19)}) {
    EXPECT_FALSE(prepare(p));
    EXPECT_STREQ(SorvexGameplayError(), "Invalid VIZ rule settings");
    EXPECT_EQ(size, stock.size());
  }
}

TEST_F(RulePatches, SatelliteEditionUsesItsRowsSlotsAndBlocks) {
  SatelliteImage sat;
  ASSERT_TRUE(sat.activate({{0xF5958, {9, 9, 9, 9}}, {0xF5963, {9}}}));
  const Bytes satellite(sat.image, sat.image + sat.size);
  free(image);
  image = sat.image;
  size = sat.size;
  sat.image = nullptr;
  SorvexGameplayConfigure(nullptr, false, false);
  ASSERT_TRUE(prepare(profile(1, 1)));
  const RuleRowLayout tuning = rule_row_layout(1, 1);
  EXPECT_EQ(tuning.count, 25u);
  expect_row(1, 1, "satellite tuning P2");
  EXPECT_EQ(image[0x5411], satellite[0x5411]) << "not part of the satellite row";
  const uint8_t slots[5] = {0, 1, 2, 3, 0};
  EXPECT_EQ(memcmp(image + 0xF5958, slots, 4), 0);
  EXPECT_EQ(image[0xF5963], 0);
  for (uint32_t v = 0; v < 4; v++) {
    // Each vehicle owns 256 bytes, so vehicle 3 starts at 0xF0300. The stat fields must agree with
    // the image as patched, not with the one passed in.
    const uint8_t* block = image + 0xF0000 + 256 * v;
    for (const SatStatField& f : kSatStatFields)
      EXPECT_EQ(memcmp(block + f.block_offset, image + sat_stat_source(f, v), f.length), 0) << v << " " << f.source;
    EXPECT_EQ(memcmp(block + 0x63, image + 0x149AB + 30 * v, 19), 0) << v;
    EXPECT_EQ(memcmp(block + 0x76, image + 0x14A42 + 29 * v, 19), 0) << v;
  }
  EXPECT_EQ(kSatStatFields[19].source, 0xFAEDu);
  EXPECT_EQ(kSatStatFields[19].block_offset, 0x62);

  // With satellite vehicles the slot bytes stay as the image has them.
  reset_image(satellite);
  SorvexGameplayConfigure(nullptr, true, false);
  ASSERT_TRUE(prepare(profile(0)));
  EXPECT_EQ(image[0xF5958], 9);
  EXPECT_EQ(image[0xF5963], 9);
}

TEST_F(RulePatches, AllocationAndMusicFailuresAreReported) {
  feature_alloc_fail_at(1);
  EXPECT_FALSE(prepare(profile(1u << 9)));
  EXPECT_STREQ(SorvexGameplayError(), "Cannot allocate VIZ rule cartridge");
  EXPECT_EQ(size, stock.size()) << "the caller's image stays";

  static const std::string text = "Music pack " + std::string(300, 'x');
  SorvexGameplaySetMsuStepForTest([](uint8_t**, size_t*) { return false; }, [] { return text.c_str(); });
  for (uint32_t rules : {0u, 1u << 9}) {
    EXPECT_FALSE(prepare(profile(rules)));
    // The 311-character text is cut to 190 characters on this path, whether or not a rule bit is
    // set.
    EXPECT_EQ(std::string(SorvexGameplayError()), text.substr(0, 190));
  }
}

TEST_F(RulePatches, ActivateVehiclesMasksAndCapturesOnlyWithTuning) {
  Bytes big = grown(stock);
  for (size_t i = 0x149AB; i < 0x14B00; i++) big[i] = static_cast<uint8_t>(i * 5);
  const SorvexRuleProfile without = profile(0xFFFFE);
  SorvexGameplayActivateVehicles(&without, big.data());
  // 0xFFFFE is bits 1 to 19; bit 19 is masked off here instead of being refused, and the result is
  // 0x26BFF without bit 0.
  EXPECT_EQ(SorvexGameplaySettingsCurrent()->rules, 0x26BFEu);
  EXPECT_NE(memcmp(SorvexGameplayTurnRow(1), big.data() + 0x149AB + 30, 30), 0);
  const SorvexRuleProfile with = profile(1);
  SorvexGameplayActivateVehicles(&with, big.data());
  EXPECT_EQ(memcmp(SorvexGameplayTurnRow(1), big.data() + 0x149AB + 30, 30), 0);
  EXPECT_EQ(memcmp(SorvexGameplayAccelerationRow(3), big.data() + 0x14A42 + 87, 29), 0);
}

TEST_F(RulePatches, VehicleProfileCopiesTheBaseGameRowsOfItsNumber) {
  for (uint32_t p = 1; p <= 3; p++) {
    Bytes big = grown(stock);
    free(image);
    image = owned_copy(big);
    SorvexGameplayBuildVehicleProfile(image, p);
    // Profile numbers start at 1, so profile 1 uses rows 0, 3 and 6.
    expect_row(0, p - 1, "tuning");
    expect_row(0, p + 2, "boost");
    expect_row(0, p + 5, "exhaust");
  }
  for (uint32_t p : {0u, 4u}) {
    const Bytes big = grown(stock);
    free(image);
    image = owned_copy(big);
    SorvexGameplayBuildVehicleProfile(image, p);
    EXPECT_EQ(memcmp(image, big.data(), big.size()), 0) << p;
  }
  SorvexGameplayBuildVehicleProfile(nullptr, 1);
}

}  // namespace
