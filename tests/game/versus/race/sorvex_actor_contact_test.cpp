// Machine contact: range, latch, side and head-on effects, speed exchange,
// spin and the lateral push. With the fake tables a machine with heading 0
// sees another at lateral dx and depth dy, on row 200 + dy and at screen
// x 128 + dx.
#include "game/versus/race/sorvex_actor_contact.h"

#include <gtest/gtest.h>

#include "tests/game/versus/versus_fixtures.h"

namespace {

class SorvexActorContact : public ::testing::Test {
 protected:
  void SetUp() override { rom.StockTables(); }
  void Pair(int16_t dx, int16_t dy) {
    a = MakeMachine(0, 4000, 2000, 0);
    b = MakeMachine(1, static_cast<uint16_t>(4000 + dx), static_cast<uint16_t>(2000 + dy), 0);
    a.speed = 3000;
    b.speed = 2000;
  }
  int Resolve() { return SorvexActorResolveContact(&a, &b, rom.Reader(0), &latch); }
  FakeRom rom;
  SorvexMachineState a{}, b{};
  uint8_t latch = 0;
};

TEST_F(SorvexActorContact, ProjectionWrapsAndRotates) {
  SorvexMachineState v = MakeMachine(0, 10, 10, 0), o = MakeMachine(0, 8190, 4094, 0);
  SorvexProjection p;
  SorvexActorProject(&p, &v, &o, rom.Reader(0));
  EXPECT_EQ(p.lateral, -12);  // across both wraps
  EXPECT_EQ(p.depth, -12);
  EXPECT_EQ(p.in_depth_range, 1);
  EXPECT_EQ(p.row, 188u);
  EXPECT_EQ(p.screen_x, 116);
  EXPECT_EQ(p.on_screen, 1);
  // Facing right (a quarter turn): what lies to the right is ahead.
  v.heading = 48 << 8;
  o = MakeMachine(0, 60, 10, 0);
  SorvexActorProject(&p, &v, &o, rom.Reader(0));
  EXPECT_EQ(p.lateral, 0);
  EXPECT_EQ(p.depth, -50);
  o = MakeMachine(0, 7202, 10, 0);  // far behind, across the wrap
  SorvexActorProject(&p, &v, &o, rom.Reader(0));
  EXPECT_EQ(p.in_depth_range, 0);
  EXPECT_EQ(p.screen_x, 0);
}

TEST_F(SorvexActorContact, ContactRange) {
  struct Case {
    int16_t dx, dy;
    uint16_t alt_a, alt_b;
    bool touch;
  };
  const Case cases[] = {
      {-39, 0, 1024, 1024, true},  {-40, 0, 1024, 1024, false}, {39, 0, 1024, 1024, true},
      {40, 0, 1024, 1024, false},  {0, -36, 1024, 1024, true},  {0, -37, 1024, 1024, false},
      {0, 12, 1024, 1024, true},   {0, 13, 1024, 1024, false},  {0, 0, 4095, 4095, true},
      {0, 0, 4096, 1024, false},   {0, 0, 1024, 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy << " alt " << c.alt_a << "/" << c.alt_b);
    Pair(c.dx, c.dy);
    a.altitude = c.alt_a;
    b.altitude = c.alt_b;
    latch = 1;
    EXPECT_EQ(Resolve() != 0, c.touch);
    if (!c.touch) {
      EXPECT_EQ(latch, 0);
    }
  }
}

TEST_F(SorvexActorContact, SideContactDamagesOncePerContact) {
  Pair(30, 0);
  EXPECT_EQ(Resolve(), 1);
  EXPECT_EQ(latch, kSorvexContactSide);
  EXPECT_EQ(a.energy, 2048 - 30);
  EXPECT_EQ(b.energy, 2048 - 30);
  EXPECT_EQ(a.hit_timer, 8);
  EXPECT_EQ(b.hit_timer, 8);
  EXPECT_EQ(a.sound_a, 0x80);
  EXPECT_EQ(a.sound_b, 0x01);
  // Staying in contact: nothing more, even with the hit timers run out.
  a.hit_timer = b.hit_timer = 0;
  const uint16_t da = a.direction;
  EXPECT_EQ(Resolve(), 1);
  EXPECT_EQ(a.energy, 2048 - 30);
  EXPECT_EQ(a.direction, da);
  // Apart, then together again: a new contact.
  b.x = 4100;
  EXPECT_EQ(Resolve(), 0);
  EXPECT_EQ(latch, kSorvexContactApart);
  b.x = 4030;
  Resolve();
  EXPECT_EQ(a.energy, 2048 - 60);
  // A running hit timer spares that machine.
  b.x = 4100;
  Resolve();
  b.x = 4030;
  a.hit_timer = 3;
  b.hit_timer = 0;
  Resolve();
  EXPECT_EQ(a.energy, 2048 - 60);
  EXPECT_EQ(b.energy, 2048 - 90);
}

TEST_F(SorvexActorContact, HeadOnContactDamagesFlashesSpinsAndHandsSpeedForward) {
  Pair(0, -20);  // B ahead on row 180: A is the rear machine
  a.effect = 5;
  b.effect = 40;
  EXPECT_EQ(Resolve(), 1);
  EXPECT_EQ(latch, kSorvexContactHead);
  // |l - m| = |62 - 93| = 31 -> 31 x 100 >> 8 = 12 for both.
  EXPECT_EQ(a.energy, 2048 - 12);
  EXPECT_EQ(b.energy, 2048 - 12);
  EXPECT_EQ(a.sound_b, 0x03);
  for (const SorvexMachineState* m : {&a, &b}) {
    EXPECT_EQ(m->hit_timer, 9);
    EXPECT_EQ(m->flash_timer, 9);
    EXPECT_TRUE(m->motion & 0x40);
  }
  EXPECT_EQ(a.effect, 133);
  EXPECT_EQ(b.effect, 40);
  // The faster rear machine's speed went forward.
  EXPECT_EQ(a.speed, 2000);
  EXPECT_EQ(b.speed, 3000);
  EXPECT_EQ(a.grip_timer & 0xFF, 10);
  // The latch holds while they stay together.
  a.hit_timer = b.hit_timer = 0;
  Resolve();
  EXPECT_EQ(a.energy, 2048 - 12);
  // Row 189 or below the screen: B is the rear machine.
  Pair(0, 0);
  b.speed = 3500;
  latch = 0;
  Resolve();
  EXPECT_EQ(a.speed, 3500);
  EXPECT_EQ(b.speed, 3000);
}

TEST_F(SorvexActorContact, SpeedExchange) {
  struct Case {
    uint8_t rear_machine, front_machine;
    uint16_t rear_heading_units, rear, front;
    uint16_t rear_after, front_after;
  };
  const Case cases[] = {
      {0, 1, 0, 3000, 2000, 2000, 3000},    // faster rear hands its speed forward
      {0, 1, 0, 2000, 2000, 1872, 2128},    // equal stock pair
      {0, 1, 0, 2000, 2100, 1872, 2228},    // gap below 256, rear slower
      {0, 1, 0, 500, 500, 372, 1024},       // front at least 1024
      {0, 1, 0, 100, 100, 0, 1024},
      {4, 1, 0, 2000, 2000, 2000, 2032},    // a pack machine in the pair: front + 32
      {0, 1, 0, 1000, 3000, 1000, 3000},
      {0, 1, 96, 1000, 3000, 3000, 1000},   // facing each other: swap
      {0, 1, 100, 200, 100, 228, 328},      // and both + 128 when slow
      {0, 1, 47, 2000, 2000, 1872, 2128},
      {0, 1, 144, 2000, 2000, 1872, 2128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rear << "/" << c.front << " heading " << c.rear_heading_units);
    SorvexMachineState r = MakeMachine(c.rear_machine, 0, 0, static_cast<uint16_t>(c.rear_heading_units << 8));
    SorvexMachineState f = MakeMachine(c.front_machine, 0, 0, 0);
    r.speed = c.rear;
    f.speed = c.front;
    r.direction = 0x1100;
    f.direction = 0x2200;
    SorvexActorContactSpeed(&r, &f, rom.Reader(0));
    EXPECT_EQ(r.speed, c.rear_after);
    EXPECT_EQ(f.speed, c.front_after);
    const bool swapped = c.rear > c.front || (c.rear_heading_units >= 48 && c.rear_heading_units < 144);
    EXPECT_EQ(r.direction, swapped ? 0x2200 : 0x1100);
  }
}

TEST_F(SorvexActorContact, SpinFromEachMachinesOwnSlot) {
  rom.SetAll8(0x00BE3D + 4, 0x80);
  SorvexMachineState x = MakeMachine(0, 0, 0), y = MakeMachine(5, 0, 0);
  SorvexActorContactSpin(&x, &y, rom.Reader(0), 4 + 1);
  EXPECT_EQ(x.spin, 0x8000 | 200);
  EXPECT_EQ(y.spin, 0x8000 | 216);
  EXPECT_TRUE(x.motion & 0x40 && y.motion & 0x40);
  SorvexActorContactSpin(&x, &y, rom.Reader(0), 2);
  EXPECT_EQ(x.spin, 200);
}

TEST_F(SorvexActorContact, LateralPushByTheResponseWords) {
  struct Case {
    uint16_t word;
    int32_t da, db;  // in units of h
    bool spin_bit;
  };
  const Case cases[] = {
      {0xBCB0, 1, -1, true},  {0xBCCC, 1, -1, false}, {0xBCE8, 1, 1, true},
      {0xBCBE, -1, 1, true},  {0xBCA2, -1, 1, false}, {0x1234, -1, -1, false},
  };
  const int32_t h = (43 - 30) * 256;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    for (uint32_t i = 0; i < 32; i += 2) rom.SetAll16(0x00BC82 + i, 0x0001);
    rom.SetAll16(0x00BC82 + 4, c.word);  // side 4, rel 0, A not slower
    SorvexMachineState x = MakeMachine(0, 0, 0, 0), y = MakeMachine(1, 0, 0, 0);
    x.direction = 0x6000;
    y.direction = 0x6000;
    x.speed = 1000;
    y.speed = 800;
    SorvexActorContactLateral(&x, &y, rom.Reader(0), 4, 30);
    EXPECT_EQ(x.direction, 0x6000 + c.da * h);
    EXPECT_EQ(y.direction, 0x6000 + c.db * h);
    EXPECT_EQ(x.spin, (c.spin_bit ? 0x8000 : 0) | 250);
    EXPECT_EQ(y.spin, (c.spin_bit ? 0x8000 : 0) | 250);
  }
}

TEST_F(SorvexActorContact, LateralPushIndexAndSpinClamp) {
  struct Case {
    uint32_t side;
    uint8_t rel_units;
    uint16_t speed_a, speed_b;
    uint32_t index;
    uint16_t spin;
  };
  const Case cases[] = {
      {4, 0, 1000, 800, 4, 250},        {6, 0, 1000, 800, 6, 250},  {4, 60, 1000, 800, 12, 250},
      {4, 143, 1000, 800, 12, 250},     {4, 144, 1000, 800, 4, 250}, {4, 47, 1000, 800, 4, 250},
      {0, 0, 100, 300, 16, 128},        {2, 60, 2000, 4000, 26, 576}, {5, 0, 1000, 1100, 20, 275},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << " rel " << int(c.rel_units));
    for (uint32_t i = 0; i < 32; i += 2) rom.SetAll16(0x00BC82 + i, 0x0001);
    rom.SetAll16(0x00BC82 + c.index, 0xBCE8);  // both turn + h: the marker
    SorvexMachineState x = MakeMachine(0, 0, 0, 0), y = MakeMachine(1, 0, 0, 0);
    x.direction = 0x1000;
    y.direction = static_cast<uint16_t>(0x1000 + (c.rel_units << 8));
    x.speed = c.speed_a;
    y.speed = c.speed_b;
    SorvexActorContactLateral(&x, &y, rom.Reader(0), c.side, 30);
    EXPECT_EQ(x.direction, 0x1000 + 13 * 256);
    EXPECT_EQ(x.spin, 0x8000 | c.spin);
  }
  // An already spinning machine gets 0x100.
  rom.SetAll16(0x00BC82 + 4, 0xBCB0);
  SorvexMachineState x = MakeMachine(0, 0, 0, 0), y = MakeMachine(1, 0, 0, 0);
  y.motion = 0x40;
  x.speed = y.speed = 1000;
  SorvexActorContactLateral(&x, &y, rom.Reader(0), 4, 30);
  EXPECT_EQ(y.spin, 0x8100);
  EXPECT_EQ(x.spin, 0x8000 | 250);
}

}  // namespace
