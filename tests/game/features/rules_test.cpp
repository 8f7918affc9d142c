// Rule profiles: the rules table, configuring the current profile and its
// companion options, the queries, the build without rule data, and the
// toolkit's environment parser (one ctest process per variant, RulesEnv.*).
#include "game/features/rules.h"

#include <gtest/gtest.h>

#include "tests/game/feature_data_fixture.h"

namespace {

// Checks the rule table, how a requested profile becomes the current one, and the queries that
// read it back. Configure masks the rule word and stores the companion options; the tests then
// read the shared current profile, the two satellite queries and the active query. That state is
// global, as are the pack loader switch and the installed rule data, so a test first sets what it
// depends on. The fixture installs valid rule data because without it Configure keeps no rule bit.
struct Rules : FeatureFixture {
  Bytes data = rule_data_file();
  void SetUp() override {
    FeatureFixture::SetUp();
    ASSERT_TRUE(SorvexRuleDataSetForTest(data.data(), data.size()));
  }
};

TEST(RulesTable, NineteenRowsByRuleBit) {
  const char* const ids[kSorvexRuleCount] = {
      "viz-tuning",   "viz-boost",     "viz-exhaust", "viz-animation", "viz-dash",   "viz-spin",  "viz-bounce",
      "viz-cpu-spin", "viz-rotation",  "viz-legend",  "viz-dmag",      "viz-laps",   "viz-prism", "viz-red-bumper",
      "viz-hitbox",   "viz-up-magnet", "viz-fog",     "viz-msu",       "viz-credits"};
  const char* const labels[kSorvexRuleCount] = {"VIZ vehicle tuning",
                                                "VIZ energy boost",
                                                "VIZ exhaust placement",
                                                "Cobalt Wren / Saffron Hare animation fix",
                                                "Dash plate facing fix",
                                                "Dynamic collision spin",
                                                "Softer lateral bounce",
                                                "Stronger CPU lateral spin",
                                                "Lateral collision direction fix",
                                                "Legend difficulty",
                                                "VIZ grip magnets",
                                                "Require finish-line checkpoints",
                                                "Prism Lane course rules",
                                                "Red bumper fix",
                                                "Refined collision hitboxes",
                                                "Reverse magnets",
                                                "Retired texture filter",
                                                "VIZ MSU music adapter",
                                                "VIZ ending credits"};
  // A row's index is its rule bit, so viz-legend at index 9 belongs to 1 << 9. Reordering the rows
  // would change what a rule word means.
  for (uint32_t i = 0; i < kSorvexRuleCount; i++) {
    EXPECT_STREQ(sorvex_rules[i].id, ids[i]) << i;
    EXPECT_STREQ(sorvex_rules[i].label, labels[i]) << i;
    EXPECT_GT(strlen(sorvex_rules[i].description), 20u) << i;
  }
  // Configure drops bit 16, yet its row stays so that the rows after it keep their index.
  EXPECT_STREQ(sorvex_rules[16].description, "Reserved identity for older configurations; ignored.");
  EXPECT_STREQ(sorvex_rules[9].description,
               "Enabled by default. Add Legend above Master, with revised CPU speeds, acceleration and starting "
               "lives. Its CPU difficulty tables take precedence over VIZ vehicle tuning.");
  EXPECT_STREQ(sorvex_rules[17].description,
               "Optional VIZ/SVEdit music mapping. Select your own music folder under Sound. Missing tracks fall "
               "back to the original soundtrack. No music is included.");
}

TEST_F(Rules, ConfigureKeepsTheDefinedBitsAndTheCompanionOptions) {
  SorvexRuleProfile p = {0x7FFFF, 1, 2, 0, 5, 9, 1, {}};
  SorvexGameplayConfigure(&p, false, false);
  // Fetched once and read again after a later Configure call, so the current profile must stay at
  // one address and be overwritten in place.
  const SorvexRuleProfile* cur = SorvexGameplaySettingsCurrent();
  EXPECT_EQ(cur->rules, 0x26BFFu) << "bits 10, 12, 15, 16, 18 (and 19 up) are dropped";
  EXPECT_EQ(cur->tuning, 1u);
  EXPECT_EQ(cur->boost, 2u);
  EXPECT_EQ(cur->vehicle_packs, 5u);
  EXPECT_EQ(cur->rebalance, 9u);
  EXPECT_EQ(cur->always_records, 1);
  for (uint32_t bit : {10u, 12u, 15u, 16u, 18u, 19u, 31u}) EXPECT_FALSE(SorvexRuleEnabled(bit)) << bit;
  for (uint32_t bit : {0u, 9u, 11u, 13u, 14u, 17u}) EXPECT_TRUE(SorvexRuleEnabled(bit)) << bit;

  SorvexGameplayConfigure(&p, true, false);
  EXPECT_EQ(cur->vehicle_packs + cur->rebalance, 0u) << "satellite vehicles bring their own";
  EXPECT_TRUE(SorvexBsCars());
  EXPECT_FALSE(SorvexBsTracks());

  // The loader is switched before Configure in both halves: with it on, the course option does not
  // count even though it was asked for.
  SorvexTrackLoaderEnable(true);
  SorvexGameplayConfigure(&p, false, true);
  EXPECT_FALSE(SorvexBsTracks()) << "satellite courses only count with the pack loader off";
  SorvexTrackLoaderEnable(false);
  SorvexGameplayConfigure(&p, false, true);
  EXPECT_TRUE(SorvexBsTracks());
}

TEST_F(Rules, ActiveWithExactlyOneSatelliteOptionOrAnyBit) {
  // With the loader on, the course option would not count and the rows that set it would fail.
  SorvexTrackLoaderEnable(false);
  // 0x400 is bit 10, which Configure drops, so it activates nothing; 0x200 is bit 9 and does. The
  // last row shows that selectors and always_records count for nothing on their own, while one
  // vehicle pack or rebalance bit is enough.
  const struct {
    SorvexRuleProfile p;
    bool cars, tracks, active;
  } cases[] = {
      {{}, false, false, false},
      {{}, true, false, true},
      {{}, false, true, true},
      {{}, true, true, false},
      {{0x400, 0, 0, 0, 0, 0, 0, {}}, false, false, false},
      {{0x200, 0, 0, 0, 0, 0, 0, {}}, false, false, true},
      {{0, 0, 0, 0, 1, 0, 0, {}}, false, false, true},
      {{0, 0, 0, 0, 0, 4, 0, {}}, false, false, true},
      {{0, 2, 2, 2, 0, 0, 1, {}}, false, false, false},
  };
  for (const auto& c : cases) {
    SorvexGameplayConfigure(&c.p, c.cars, c.tracks);
    EXPECT_EQ(SorvexGameplayActive(), c.active) << c.p.rules << " " << c.cars << c.tracks;
  }
}

TEST_F(Rules, ErrorAndSignatureHolders) {
  SorvexGameplaySetError(std::string(300, 'e').c_str());
  // A longer message is cut, not refused: 191 of the 300 characters remain.
  EXPECT_EQ(strlen(SorvexGameplayError()), 191u);
  uint8_t sig[32];
  for (int i = 0; i < 32; i++) sig[i] = static_cast<uint8_t>(i * 3);
  SorvexGameplaySetSignature(sig);
  EXPECT_EQ(memcmp(SorvexGameplaySignature(), sig, 32), 0);
}

TEST_F(Rules, WithoutRuleDataNoRuleBitIsKeptAndThatIsSaidOnce) {
  // Takes away the data SetUp installed. The next line makes sure no embedded copy steps in, which
  // would keep bit 9 and spoil the test.
  SorvexRuleDataSetForTest(nullptr, 0);
  ASSERT_FALSE(SorvexRuleDataPresent()) << "the test build embeds no rule data";
  SorvexRuleProfile p = {0x200, 2, 2, 2, 0, 15, 1, {}};
  testing::internal::CaptureStderr();
  SorvexGameplayConfigure(&p, false, false);
  SorvexGameplayConfigure(&p, false, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[viz-rules] rule patch data is not part of this build; rules 00000200 off\n");
  EXPECT_EQ(SorvexGameplaySettingsCurrent()->rules, 0u);
  // Rebalance does not depend on rule data and survives, while the rule word falls to 0.
  EXPECT_EQ(SorvexGameplaySettingsCurrent()->rebalance, 15u);

  // Makes the notice available again, so the silence below comes from an empty rule word and not
  // from the notice having been used up.
  SorvexGameplayResetNotice();
  const SorvexRuleProfile none = {};
  testing::internal::CaptureStderr();
  SorvexGameplayConfigure(&none, false, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing dropped, nothing said";
}

TEST_F(Rules, ARuleDataFileThatBreaksTheTableIsNotUsed) {
  // The length must match to the byte: one missing byte and one extra byte are both refused.
  Bytes shorter(data.begin(), data.end() - 1);
  EXPECT_FALSE(SorvexRuleDataSetForTest(shorter.data(), shorter.size()));
  Bytes moved = data;
  moved[12 + 4] ^= 1;  // the first patch's offset
  EXPECT_FALSE(SorvexRuleDataSetForTest(moved.data(), moved.size()));
  Bytes longer = data;
  longer.push_back(0);
  EXPECT_FALSE(SorvexRuleDataSetForTest(longer.data(), longer.size()));
  // The untouched data is accepted, so the refusals above come from the edits.
  EXPECT_TRUE(SorvexRuleDataSetForTest(data.data(), data.size()));
}

// One process per environment (tests/CMakeLists.txt): SORVEX_TEST_HEADLESS_ARG
// is the argument, SORVEX_TEST_EXPECT the profile the parser must leave.
TEST(RulesEnv, HeadlessParserReadsTheEnvironment) {
  const char* expect = getenv("SORVEX_TEST_EXPECT");
  if (!expect) GTEST_SKIP() << "run by ctest with its environment (RulesEnv.*)";
  const Bytes data = rule_data_file();
  ASSERT_TRUE(SorvexRuleDataSetForTest(data.data(), data.size()));
  // Installed before the parser runs, as is the loader switch, because the line compared below
  // shows the loader state the parser leaves.
  SorvexExhaustPositionsSetForTest(exhaust_filler());
  SorvexTrackLoaderEnable(true);
  const char* arg = getenv("SORVEX_TEST_HEADLESS_ARG");
  // Only an argument starting with 1 passes true; a missing or empty one passes false.
  const unsigned result = SorvexGameplayHeadless(arg && *arg == '1');
  const SorvexRuleProfile* p = SorvexGameplaySettingsCurrent();
  char got[200];
  snprintf(got, sizeof got,
           "rules=%05x profiles=%u%u%u packs=%u rebalance=%u always=%u cars=%d tracks=%d loader=%d result=%u", p->rules,
           p->tuning, p->boost, p->exhaust, p->vehicle_packs, p->rebalance, p->always_records, SorvexBsCars(),
           SorvexBsTracks(), SorvexTrackLoaderEnabled(), result);
  // EXPECT and not ASSERT, so the clean-up below also runs after a mismatch; this test has no
  // fixture to do it.
  EXPECT_STREQ(got, expect);
  SorvexRuleDataSetForTest(nullptr, 0);
  SorvexExhaustPositionsSetForTest(nullptr);
  SorvexGameplayConfigure(nullptr, false, false);
}

}  // namespace
