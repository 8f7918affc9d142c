// The class-menu filter: where it acts (class row of either edition, Legend
// rule, $0058 = 0), the keys it always swallows there, the hold-to-repeat
// timing and the class steps; and the shell's entry point over the current
// rule profile.
#include "game/rule_hooks.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/feature_layer.h"

namespace {

constexpr uint16_t kSelect = 0x04, kUp = 0x10, kDown = 0x20, kOther = 0x100;

struct ClassFilter : ::testing::Test {
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x20000);
  SorvexClassFilter f{};
  void base_row() { ram[0x54] = 1, ram[0x55] = 6; }
  void sat_row() { ram[0x54] = 1, ram[0x55] = 1, ram[0x56] = 2, ram[0x14C98] = 1; }
  uint16_t run(uint16_t pad, bool sat = false, bool legend = true) {
    return sorvex_class_filter(&f, pad, ram.data(), sat, legend);
  }
};

TEST_F(ClassFilter, ActsOnlyOnTheClassRowWithLegendAndNoSubmenu) {
  struct Case {
    uint8_t b54, b55, b56, b4c98, b58;
    bool sat, legend, acts;
  };
  const Case cases[] = {
      {1, 6, 0, 0, 0, false, true, true},  {1, 6, 0, 0, 0, false, false, false}, {1, 6, 0, 0, 1, false, true, false},
      {1, 5, 0, 0, 0, false, true, false}, {2, 6, 0, 0, 0, false, true, false},  {1, 1, 2, 1, 0, true, true, true},
      {1, 1, 2, 0, 0, true, true, false},  {1, 1, 1, 1, 0, true, true, false},   {1, 6, 0, 0, 0, true, true, false},
      {1, 1, 2, 1, 0, false, true, false},
  };
  for (const Case& c : cases) {
    std::fill(ram.begin(), ram.end(), 0);
    f = {};
    ram[0x54] = c.b54, ram[0x55] = c.b55, ram[0x56] = c.b56, ram[0x14C98] = c.b4c98, ram[0x58] = c.b58;
    const uint16_t pad = kSelect | kOther;
    const uint16_t out = run(pad, c.sat, c.legend);
    const uint8_t cls = ram[c.sat ? 0x57 : 0x5A];
    SCOPED_TRACE(testing::Message() << "row " << int(c.b54) << "/" << int(c.b55) << " sat " << c.sat << " legend "
                                    << c.legend << " $0058 " << int(c.b58));
    EXPECT_EQ(out, c.acts ? kOther : pad);
    EXPECT_EQ(cls, c.acts ? 1 : 0);
  }
}

TEST_F(ClassFilter, SwallowsSelectUpDownEvenWhenNothingChanges) {
  base_row();
  EXPECT_EQ(run(kUp | kDown | kSelect | 0x0F03), 0x0F03);
  EXPECT_EQ(ram[0x5A], 1);  // Select wins
  for (int i = 0; i < 5; ++i) EXPECT_EQ(run(kUp | kDown | kSelect | 0x0F03), 0x0F03);
  EXPECT_EQ(ram[0x5A], 1);  // still inside the hold delay
  EXPECT_EQ(run(0x0F03), 0x0F03);
}

TEST_F(ClassFilter, HoldActsAtOnceThenFromFrame24EverySixth) {
  base_row();
  std::vector<int> acted;
  uint8_t was = ram[0x5A];
  for (int frame = 0; frame <= 40; ++frame) {
    run(kSelect);
    if (ram[0x5A] != was) acted.push_back(frame);
    was = ram[0x5A];
  }
  EXPECT_EQ(acted, (std::vector<int>{0, 24, 30, 36}));
  // Release resets the counter; a new press acts at once again.
  run(0);
  run(kSelect);
  EXPECT_NE(ram[0x5A], was);
  // A change of the held keys acts at once too.
  was = ram[0x5A];
  run(kSelect | kDown);
  EXPECT_NE(ram[0x5A], was);
}

TEST_F(ClassFilter, ClassSteps) {
  struct Case {
    uint8_t from;
    uint16_t keys;
    uint8_t to;
  };
  const Case cases[] = {
      {0, kSelect, 1}, {4, kSelect, 0}, {2, kSelect | kUp, 3}, {3, kUp, 2}, {0, kUp, 0},
      {0, kUp | kDown, 1}, {2, kUp | kDown, 1}, {3, kDown, 4}, {4, kDown, 4},
  };
  for (bool sat : {false, true}) {
    for (const Case& c : cases) {
      std::fill(ram.begin(), ram.end(), 0);
      f = {};
      sat ? sat_row() : base_row();
      uint8_t& cls = ram[sat ? 0x57 : 0x5A];
      cls = c.from;
      run(c.keys, sat);
      EXPECT_EQ(cls, c.to) << "from " << int(c.from) << " keys " << c.keys << " sat " << sat;
    }
  }
}

TEST_F(ClassFilter, LeavingTheRowForgetsTheHold) {
  base_row();
  run(kSelect);  // acts: class 1
  for (int i = 0; i < 20; ++i) run(kSelect);
  ram[0x55] = 5;  // row left with Select still held
  EXPECT_EQ(run(kSelect), kSelect);
  ram[0x55] = 6;  // back: same keys, so the count starts over
  for (int i = 0; i < 23; ++i) run(kSelect);
  EXPECT_EQ(ram[0x5A], 1);
  run(kSelect);
  EXPECT_EQ(ram[0x5A], 2);
}

TEST(ExhaustCounts, PerProfileAndVehicle) {
  const uint8_t want[3][4] = {{4, 4, 2, 1}, {1, 3, 4, 4}, {4, 2, 1, 2}};
  for (int p = 0; p < 3; ++p)
    for (int v = 0; v < 4; ++v) EXPECT_EQ(kSorvexExhaustCounts[p][v], want[p][v]);
}

// The shell's entry point reads rule bit 9 from the current profile and the
// edition; a session reset clears the filter's hold.
TEST(GameplayMenuInput, FollowsTheLegendRule) {
  const SorvexRuleProfile saved = *SorvexGameplaySettingsCurrent();
  std::vector<uint8_t> ram(0x20000);
  ram[0x54] = 1, ram[0x55] = 6;
  SorvexRuleProfile p{};
  SorvexGameplaySetCurrent(&p);
  SorvexGameplayInstallHooks();
  EXPECT_EQ(SorvexGameplayMenuInput(kSelect | kUp | kDown, ram.data()), kSelect | kUp | kDown);
  EXPECT_EQ(ram[0x5A], 0);
  p.rules = 1u << 9;
  SorvexGameplaySetCurrent(&p);
  SorvexGameplayInstallHooks();
  EXPECT_EQ(SorvexGameplayMenuInput(kDown | 0x01, ram.data()), 0x01);
  EXPECT_EQ(ram[0x5A], 1);
  EXPECT_EQ(SorvexGameplayMenuInput(kDown, nullptr), kDown);
  SorvexGameplaySetCurrent(&saved);
  SorvexGameplayInstallHooks();
}

}  // namespace
