// Machine state conventions: the scratch reset and the damage rule.
#include <gtest/gtest.h>

#include <cstring>

#include "game/versus/race/sorvex_actor.h"
#include "tests/game/versus/versus_fixtures.h"

namespace {

// The record is coded field by field at the cartridge's offsets.
static_assert(offsetof(SorvexMachineState, speed) == 0 && offsetof(SorvexMachineState, heading) == 24);
static_assert(offsetof(SorvexMachineState, spin) == 30 && offsetof(SorvexMachineState, steering) == 42);
static_assert(offsetof(SorvexMachineState, engine) == 60 && offsetof(SorvexMachineState, boosts) == 70);
static_assert(offsetof(SorvexMachineState, lap) == 78 && offsetof(SorvexMachineState, recovery) == 88);
static_assert(offsetof(SorvexMachineState, pit_state) == 101 && offsetof(SorvexMachineState, finish_half) == 123);
static_assert(offsetof(SorvexMachineState, jump) == 126 && sizeof(SorvexMachineState) == 136);

TEST(SorvexActorState, ScratchResetLeavesOnlyThePullAndLossDefaults) {
  SorvexActorScratch s;
  std::memset(&s, 0xA5, sizeof s);
  SorvexActorScratchReset(&s);
  const uint16_t* words = reinterpret_cast<const uint16_t*>(&s);
  for (uint32_t i = 0; i < 14; i++) {
    const uint16_t expected = i == 6 ? 24 : i == 7 ? 4 : i == 8 ? 24 : 0;
    EXPECT_EQ(words[i], expected) << "word " << 2 * i;
  }
}

TEST(SorvexActorState, DamageRule) {
  struct Case {
    uint16_t energy, damage, energy_after;
    uint8_t status_after;
  };
  const Case cases[] = {
      {2048, 100, 1948, 0x00},
      {600, 100, 500, 0x40},          // fell below 512
      {512, 1, 511, 0x40},
      {500, 100, 400, 0x00},          // already below: no new warning
      {0, 10, 0xFFF6, 0x00},          // survives, now exhausted
      {100, 300, 0xFF38, 0x00},
  };
  for (const Case& c : cases) {
    SorvexMachineState m = MakeMachine(0, 0, 0);
    m.energy = c.energy;
    SorvexActorDamage(&m, c.damage);
    EXPECT_EQ(m.energy, c.energy_after) << c.energy;
    EXPECT_EQ(m.status, c.status_after) << c.energy;
    EXPECT_EQ(m.out_of_control, 0) << c.energy;
  }
  // Energy 0 survives one hit going negative; the next destroys.
  SorvexMachineState m = MakeMachine(0, 0, 0);
  m.energy = 0;
  m.lap = 3;
  SorvexActorDamage(&m, 5);
  EXPECT_EQ(m.out_of_control, 0);
  SorvexActorDamage(&m, 5);
  EXPECT_EQ(m.out_of_control, 0x40);
  EXPECT_EQ(m.destruction, 6);
  EXPECT_EQ(m.lap_at_destruction, 3);
  EXPECT_EQ(m.energy, 0xFFFB);  // a destroying hit takes no energy
}

}  // namespace
