// Course data: the work-RAM capture, the course area, surface look-up and
// classification, surface damage and the altitude step.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "content/course.h"
#include "game/versus/race/sorvex_actor.h"
#include "tests/game/versus/versus_fixtures.h"

namespace {

// Drives the course half of the actor step one call at a time, comparing the fields each call
// leaves in a machine or a synthetic course image. Surface codes are classified by fixed ranges,
// or by per-code entries once a test sets a course area. Classification writes the class, flags
// and ramp stage; the damage and altitude tests set their surface inputs by hand, so each step is
// tried without the one before it.
class SorvexActorCourse : public VersusStepTest {
};

// Stores v low byte first, as the 65816 reads it: 0xFF00 at $00B0 leaves 00 there and FF at $00B1.
// Neither index is checked or wrapped, so at + 1 must lie inside the image.
void put16(std::vector<uint8_t>& wram, uint32_t at, uint16_t v) {
  wram[at] = static_cast<uint8_t>(v);
  wram[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Marks the offsets a capture should copy by laying out the guest's pointer chain, then compares
// the whole image. The chain runs from block map to row pointers, to cell pointers, to the four
// bytes each cell names.
TEST_F(SorvexActorCourse, CaptureCopiesOnlyTheListedRanges) {
  // The two fills differ from each other and from zero, so a stray copy shows as EE and an
  // unlisted byte left uncleared shows as 11.
  std::vector<uint8_t> guest(kSorvexWramSize, 0xEE), image(kSorvexWramSize, 0x11);
  std::vector<bool> listed(kSorvexWramSize, false);
  auto mark = [&](uint32_t at, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) listed[at + i] = true;
  };
  auto mark7f = [&](uint32_t offset, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) listed[kSorvexWramBank7F + ((offset + i) & 0xFFFF)] = true;
  };
  const uint16_t base = 0xFF00;  // the block map wraps over the end of bank $7F
  put16(guest, 0x00B0, base);
  mark(0x00AD, 5);
  mark(0x1075, 1);
  mark(0x10D6, 1);
  mark(0x10D8, 1);
  mark(0x10DA, 1);
  mark(0x1200, 0x600);
  mark7f(base, 512);
  mark7f(0x3FF0, 16);
  // Two distinct blocks: 3 everywhere, 7 in one place.
  for (uint32_t i = 0; i < 512; i++) guest[kSorvexWramBank7F + ((base + i) & 0xFFFF)] = i == 77 ? 7 : 3;
  for (uint32_t block : {3u, 7u}) {
    mark7f(0x5000 + 32 * block, 32);
    for (uint32_t row = 0; row < 16; row++) {
      // Rows start 64 bytes apart but hold 32 bytes of cell pointers, so the unlisted half between
      // them must come out zero. Block 3 uses $6000-$63DF and block 7 starts at $6400.
      const uint16_t cells = static_cast<uint16_t>(0x6000 + 0x400 * (block == 7) + 64 * row);
      put16(guest, kSorvexWramBank7F + 0x5000 + 32 * block + 2 * row, cells);
      mark7f(cells, 32);
      for (uint32_t cell = 0; cell < 16; cell++) {
        // A pool of 100 entries, 8 bytes apart with 4 listed, makes many cells share one entry:
        // the first cell of block 3 names $9018 and that of block 7 $9038.
        const uint16_t q = static_cast<uint16_t>(0x9000 + 8 * ((row * 16 + cell + block) % 100));
        put16(guest, kSorvexWramBank7F + cells + 2 * cell, q);
        mark7f(q, 4);
      }
    }
  }
  ASSERT_TRUE(SorvexActorCaptureWorld(image.data(), guest.data()));
  uint32_t copied = 0;
  for (uint32_t i = 0; i < kSorvexWramSize; i++) {
    const uint8_t expected = listed[i] ? guest[i] : 0;
    if (image[i] != expected) {
      ADD_FAILURE() << "offset " << std::hex << i;
      break;
    }
    copied += listed[i];
  }
  // The marks add up to 3561 bytes: 1545 in low RAM, 528 for the map and the bytes at $3FF0, 1088
  // of pointers and 400 of cell entries. The bound keeps the comparison from passing on an almost
  // empty list.
  EXPECT_GT(copied, 3000u);
  EXPECT_FALSE(SorvexActorCaptureWorld(nullptr, guest.data()));
  EXPECT_FALSE(SorvexActorCaptureWorld(image.data(), nullptr));
  EXPECT_FALSE(SorvexActorCaptureWorld(guest.data(), guest.data()));
}

TEST_F(SorvexActorCourse, CourseAreaFromTheCourseRecord) {
  auto course = std::make_unique<SorvexCourse>();
  std::memset(course.get(), 0, sizeof(SorvexCourse));
  uint8_t* record = reinterpret_cast<uint8_t*>(course.get());
  for (uint32_t i = 0; i < 1024; i++) record[0x14520 + i] = static_cast<uint8_t>(i * 7);
  for (uint32_t i = 0; i < 274; i++) record[0x153AD + i] = static_cast<uint8_t>(i + 1);
  for (uint32_t i = 0; i < 32; i++) record[0x154C4 + i] = static_cast<uint8_t>(0xC0 + i);
  for (uint32_t i = 0; i < 14; i++) record[0x154E6 + i] = static_cast<uint8_t>(0xA0 + i);
  record[0x154F4] = 0x15;
  // Stored but not yet in force: the byte before it, 0x154E4, is still 0, so the palette reads
  // back as 255 until that is set.
  record[0x154E5] = 9;
  SyntheticCourse c;
  SorvexActorSetCourseResources(c.wram(), course.get());
  EXPECT_EQ(c.At(0x2000), 1);
  EXPECT_EQ(c.At(0x2410), 0x15);
  EXPECT_EQ(c.At(0x2001), 0);
  EXPECT_EQ(c.At(0x2411), 255);  // no palette of its own
  for (uint32_t i = 0; i < 1024; i++) ASSERT_EQ(c.At(0x2010 + i), static_cast<uint8_t>(i * 7)) << i;
  for (uint32_t i = 0; i < 274; i++) ASSERT_EQ(c.At(0x2450 + i), static_cast<uint8_t>(i + 1)) << i;
  for (uint32_t i = 0; i < 32; i++) ASSERT_EQ(c.At(0x2430 + i), 0xC0 + i) << i;
  for (uint32_t i = 0; i < 14; i++) ASSERT_EQ(c.At(0x2412 + i), 0xA0 + i) << i;
  EXPECT_EQ(c.At(0x2562), 0);
  record[0x154E4] = 1;
  SorvexActorSetCourseResources(c.wram(), course.get());
  EXPECT_EQ(c.At(0x2001), 1);
  EXPECT_EQ(c.At(0x2411), 9);
  // A missing image or record is ignored.
  SyntheticCourse untouched;
  SorvexActorSetCourseResources(untouched.wram(), nullptr);
  SorvexActorSetCourseResources(nullptr, course.get());
  EXPECT_EQ(untouched.At(0x2000), 0);
}

// Setting a native palette writes 1 at 0x2001 but leaves 0x2000 at 0, so the course still counts
// as one without a course area. Palettes 1, 4 and 5 all store 3.
TEST_F(SorvexActorCourse, NativePalette) {
  const uint8_t expected[6] = {0, 3, 1, 4, 3, 3};
  for (uint32_t palette = 0; palette < 6; palette++) {
    SyntheticCourse c;
    SorvexActorSetNativePalette(c.wram(), palette);
    EXPECT_EQ(c.At(0x2001), 1);
    EXPECT_EQ(c.At(0x2411), expected[palette]) << palette;
    EXPECT_EQ(c.At(0x2412), 0x40);
    EXPECT_EQ(c.At(0x2413), 0x60);
    EXPECT_EQ(c.At(0x2414), 0x80);
    EXPECT_EQ(c.At(0x2415), 0x70);
    EXPECT_EQ(c.At(0x2000), 0);
  }
}

TEST_F(SorvexActorCourse, SampleSurfaceReadsTheQuarterOfTheCell) {
  SyntheticCourse c;
  c.Paint(1000, 2000, 140);
  // Give that 16 x 16 cell four distinct codes at $7F:9000.
  c.SetWord(kSorvexWramBank7F + c.CellEntry(1000, 2000), 0x9000);
  for (uint32_t i = 0; i < 4; i++) c.At(kSorvexWramBank7F + 0x9000 + i) = static_cast<uint8_t>(150 + i);
  const uint16_t cx = 1000 & ~15, cy = 2000 & ~15;
  EXPECT_EQ(SorvexActorSampleSurface(c.wram(), cx, cy), 150);
  // The quarters are numbered down before across: bit 3 of y adds 1 and bit 3 of x adds 2, so the
  // far corner at +15, +15 reads the fourth byte.
  EXPECT_EQ(SorvexActorSampleSurface(c.wram(), cx, cy + 8), 151);
  EXPECT_EQ(SorvexActorSampleSurface(c.wram(), cx + 8, cy), 152);
  EXPECT_EQ(SorvexActorSampleSurface(c.wram(), cx + 15, cy + 15), 153);
  EXPECT_EQ(SorvexActorSampleSurface(c.wram(), cx + 16, cy), 130);
  EXPECT_EQ(SorvexActorSampleSurface(c.wram(), 0, 0), 130);
}

TEST_F(SorvexActorCourse, ClassificationWithoutCourseArea) {
  // Each row gives a code and the ramp stage before the call, then the fields expected after it.
  // Stage 2 carried onto barrier 104 drops back to 0, stage 3 holds on a ramp, and 255 stays 255
  // there. Ramp entry and stage 3 lift the speed of 100 to 128, stage 255 to 256.
  struct Case {
    uint8_t code, stage_before;
    uint8_t flags, cls, effects, plate, stage;
    uint16_t speed;  // from 100
  };
  const Case cases[] = {
      {50, 0, 0, 16, 0, 0, 0, 100},        // barrier
      {104, 2, 0, 16, 0, 0, 0, 100},
      {105, 0, 0, 32, 0, 0x80, 1, 128},    // ramp entry, main-route plate
      {165, 0, 0, 32, 0, 0x40, 1, 128},
      {120, 1, 0, 0x99, 0, 0, 2, 100},     // counting up keeps the class
      {129, 2, 0, 64, 0, 0, 3, 128},
      {110, 3, 0, 0x99, 0, 0, 3, 128},
      {110, 255, 0, 0x99, 0, 0, 255, 256},
      {150, 0, 0, 0, 0, 0, 0, 100},
      {156, 0, 0, 0, 32, 0, 0, 100},
      {158, 0, 4, 0, 0, 0, 0, 100},
      {160, 0, 0, 0, 64, 0, 0, 100},
      {161, 0, 4, 0, 0, 0, 0, 100},
      {166, 0, 8, 0, 0, 0, 0, 100},
      {170, 0, 128, 0, 0, 0, 0, 100},
      {180, 0, 0, 0, 128, 0, 0, 100},
      {185, 0, 0, 0, 16, 0, 0, 100},
      {188, 0, 64, 0, 0, 0, 0, 100},
      {192, 0, 0, 0, 0, 0x80, 0, 100},
      {193, 0, 0, 0, 0, 0x40, 0, 100},
      {194, 0, 0, 0, 0, 0, 0, 100},
      {197, 0, 16, 0, 0, 0, 0, 100},
      {201, 0, 32, 0, 0, 0, 0, 100},
      {206, 0, 128, 0, 0, 0, 0, 100},
      {208, 0, 0, 128, 0, 0, 255, 256},    // a wall pushes a slow machine back
      {255, 0, 0, 128, 0, 0, 255, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    SorvexMachineState m = MakeMachine(0, 0, 0, 0x2200);
    m.surface_code = c.code;
    m.ramp_stage = c.stage_before;
    // Junk values before the call: 0x77 must be overwritten in every row, while 0x99 surviving in
    // the class shows that the ramp code left it alone.
    m.surface_class = 0x99;
    m.surface_flags = m.surface_effects = m.route_plate = 0x77;
    m.speed = 100;
    SyntheticCourse course;
    SorvexActorCourseSurface(&m, course.wram());
    EXPECT_EQ(m.surface_flags, c.flags);
    EXPECT_EQ(m.surface_class, c.cls);
    EXPECT_EQ(m.surface_effects, c.effects);
    EXPECT_EQ(m.route_plate, c.plate);
    EXPECT_EQ(m.ramp_stage, c.stage);
    EXPECT_EQ(m.speed, c.speed);
  }
  SorvexMachineState m = MakeMachine(0, 0, 0, 0x2200);
  m.surface_code = 105;
  SorvexActorSurface(&m);
  EXPECT_EQ(m.ramp_direction, 0x2200);
  // The wall's 256 is a floor and not a fixed speed, so a machine already at 3000 keeps it.
  m.speed = 3000;
  m.surface_code = 220;
  SorvexActorSurface(&m);
  EXPECT_EQ(m.speed, 3000);
}

TEST_F(SorvexActorCourse, ClassificationByTheCourseArea) {
  SyntheticCourse c;
  c.Area(0);
  // The arguments after the code are route plate, flags, effects and class bits. In the class bits
  // 0x80 is a wall, 0x40 sets stage 3 at once and 0x20 is a ramp that climbs a stage per call.
  c.AreaCode(10, 0x80, 0x21, 0x40, 0x00);
  c.AreaCode(11, 0, 0, 0, 0x80);
  c.AreaCode(12, 0, 0, 0, 0x40);
  c.AreaCode(13, 0, 0, 0, 0x20);
  SorvexMachineState m = MakeMachine(0, 0, 0);
  m.surface_code = 10;
  m.ramp_stage = 5;
  SorvexActorCourseSurface(&m, c.wram());
  EXPECT_EQ(m.route_plate, 0x80);
  EXPECT_EQ(m.surface_flags, 0x21);
  EXPECT_EQ(m.surface_effects, 0x40);
  EXPECT_EQ(m.ramp_stage, 0);
  m.surface_code = 11;
  SorvexActorCourseSurface(&m, c.wram());
  EXPECT_EQ(m.ramp_stage, 255);
  EXPECT_EQ(m.speed, 256);
  m.speed = 0;
  m.surface_code = 12;
  SorvexActorCourseSurface(&m, c.wram());
  EXPECT_EQ(m.ramp_stage, 3);
  EXPECT_EQ(m.speed, 128);
  // A ramp climbs 0 -> 1 -> 2 -> 3; the step onto stage 3 reads as class 64.
  m.surface_code = 13;
  m.ramp_stage = 0;
  m.speed = 0;
  // The fourth call finds stage 3 already reached: the stage holds and the class goes back to
  // 0x20, so 0x40 shows for one call.
  const uint8_t stages[4] = {1, 2, 3, 3}, classes[4] = {0x20, 0x20, 0x40, 0x20};
  for (uint32_t f = 0; f < 4; f++) {
    SorvexActorCourseSurface(&m, c.wram());
    EXPECT_EQ(m.ramp_stage, stages[f]) << f;
    EXPECT_EQ(m.surface_class, classes[f]) << f;
    EXPECT_EQ(m.speed, 128) << f;
  }
  m.ramp_stage = 255;  // off a wall onto the ramp
  SorvexActorCourseSurface(&m, c.wram());
  EXPECT_EQ(m.speed, 256);
}

// Frames (of `frames`) on which the machine took damage, hit timer counted
// down as the tick's last step does.
std::vector<int> damage_frames(SorvexMachineState m, const SorvexRomReader& r, const uint8_t* wram, int frames) {
  std::vector<int> hits;
  for (int f = 0; f < frames; f++) {
    const uint16_t before = m.energy;
    SorvexActorCourseDamage(&m, r, wram);
    if (m.energy != before) hits.push_back(f);
    if (m.hit_timer) m.hit_timer--;
  }
  return hits;
}

// The hit timer is set to 2 (barrier) or 9 (wall) and counts down at the end
// of the same frame: the hit frame and the next one that may hit are the
// first and third (first and tenth) counting both.
TEST_F(SorvexActorCourse, BarrierDamageEveryThirdFrameWallEveryTenth) {
  SyntheticCourse c;
  SorvexMachineState m = MakeMachine(0, 0, 0);
  m.surface_class = 16;
  // Frame 0 sets the timer to 2, frame 1 finds 1 and is spared, and frame 2 finds 0 and is hit
  // again.
  EXPECT_EQ(damage_frames(m, Tables(m), c.wram(), 10), (std::vector<int>{0, 2, 4, 6, 8}));
  m.surface_class = 128;
  EXPECT_EQ(damage_frames(m, Tables(m), c.wram(), 21), (std::vector<int>{0, 9, 18}));
  // Rough ground (byte 51 bits 2-3) counts as a barrier kind.
  m.surface_class = 0;
  m.surface_flags = 0x04;
  EXPECT_EQ(damage_frames(m, Tables(m), c.wram(), 4), (std::vector<int>{0, 2}));
  // On an icy course bit 3 does not count, and is kept.
  c.Area(0x01);
  m.surface_flags = 0x08;
  EXPECT_TRUE(damage_frames(m, Tables(m), c.wram(), 4).empty());
  // A direct call, because damage_frames works on a copy and could not show that the flag survives
  // in m.
  SorvexActorCourseDamage(&m, Tables(m), c.wram());
  EXPECT_EQ(m.surface_flags, 0x08);
}

TEST_F(SorvexActorCourse, WallHitEffects) {
  SyntheticCourse c;
  SorvexMachineState m = MakeMachine(1, 0, 0);
  m.surface_class = 128;
  m.speed = 1500;
  SorvexActorCourseDamage(&m, Tables(m), c.wram());
  EXPECT_EQ(m.energy, 2048 - 40);
  EXPECT_EQ(m.hit_timer, 9);
  EXPECT_EQ(m.damage_timer[0], 9);
  EXPECT_EQ(m.grip_timer, 6);
  EXPECT_EQ(m.sound_a, 0x40);
  EXPECT_EQ(m.speed, 1500 - 16);
  EXPECT_EQ(m.effect, 137);
  EXPECT_EQ(m.damage_flash, 139);
  // Out of control: nothing.
  SorvexMachineState out = MakeMachine(1, 0, 0);
  out.surface_class = 128;
  out.out_of_control = 1;
  SorvexActorCourseDamage(&out, Tables(out), c.wram());
  EXPECT_EQ(out.energy, 2048);
}

TEST_F(SorvexActorCourse, WallOnAnOpenCourseDestroysAtFullEnergy) {
  // Either rule bit is enough by itself to make a wall fatal. The loss is carried by
  // out_of_control and destruction, not by emptying the energy, which stays at 2048.
  for (uint8_t rules : {uint8_t{0x04}, uint8_t{0x10}}) {
    SyntheticCourse c;
    c.Area(rules);
    SorvexMachineState m = MakeMachine(0, 0, 0);
    m.lap = 2;
    m.surface_class = 0x80;
    SorvexActorCourseDamage(&m, Tables(m), c.wram());
    EXPECT_EQ(m.out_of_control, 0x40) << int(rules);
    EXPECT_EQ(m.destruction, 6);
    EXPECT_EQ(m.lap_at_destruction, 2);
    EXPECT_EQ(m.energy, 2048);
    // A barrier there deals nothing.
    SorvexMachineState b = MakeMachine(0, 0, 0);
    b.surface_class = 0x10;
    SorvexActorCourseDamage(&b, Tables(b), c.wram());
    EXPECT_EQ(b.energy, 2048);
    EXPECT_EQ(b.out_of_control, 0);
  }
}

// Drops the machine from `altitude` with vertical speed v onto the ground.
SorvexMachineState drop(uint8_t motion, int16_t v, uint8_t control = 0, uint8_t code = 130) {
  // In motion, bit 7 means in flight and bit 0 that the machine has already bounced, so 0x80 is a
  // first fall and 0x81 a later one.
  SorvexMachineState m = MakeMachine(0, 0, 0);
  m.motion = motion;
  m.altitude = 600;  // ground 1024, landing level 512
  m.vertical_speed = static_cast<uint16_t>(v);
  m.control = control;
  m.surface_code = code;
  m.speed = 1000;
  return m;
}

TEST_F(SorvexActorCourse, LandingBouncesHardAndSettlesSoft) {
  SyntheticCourse c;
  SorvexActorScratch s;
  SorvexActorScratchReset(&s);
  // A hard landing keeps flying with a quarter of the fall turned upward and costs 256 speed: -800
  // gives 200, and 1000 becomes 744. A nose-down machine gets the same quarter, -900 to 225, but
  // lands and keeps its speed. The landing effect of 12 belongs to a first landing, so the row
  // that settles after a bounce has 0.
  struct Case {
    uint8_t motion;
    int16_t v;
    uint8_t control;
    uint8_t motion_after;
    int16_t v_after;
    uint8_t landing_effect, grip_assist;
    uint16_t speed;
  };
  const Case cases[] = {
      {0x80, -800, 0, 0x81, 200, 0, 0, 744},       // hard: bounce with |V| / 4
      {0x81, -700, 0, 0x81, 175, 0, 0, 744},       // a second hard landing bounces again
      {0x81, -300, 0, 0x00, -300, 0, 1, 1000},     // the last bounce settles
      {0x80, -639, 0, 0x00, -639, 12, 1, 1000},    // soft
      {0x80, -640, 0, 0x81, 160, 0, 0, 744},       // -640 is hard
      {0x80, -900, 0x04, 0x00, 225, 12, 1, 1000},  // nose down: lands
  };
  for (const Case& c0 : cases) {
    SCOPED_TRACE(testing::Message() << "motion " << int(c0.motion) << " v " << c0.v);
    SorvexMachineState m = drop(c0.motion, c0.v, c0.control);
    SorvexActorCourseAltitude(&m, &s, Tables(m), 0, c.wram());
    EXPECT_EQ(m.altitude, 512);
    EXPECT_EQ(m.motion, c0.motion_after);
    EXPECT_EQ(static_cast<int16_t>(m.vertical_speed), c0.v_after);
    EXPECT_EQ(m.landing_effect, c0.landing_effect);
    EXPECT_EQ(m.grip_assist, c0.grip_assist);
    EXPECT_EQ(m.speed, c0.speed);
    EXPECT_EQ(m.out_of_control, 0);
  }
}

TEST_F(SorvexActorCourse, LandingOnAWallOrARampEdgeDestroys) {
  SyntheticCourse c;
  SorvexActorScratch s;
  SorvexActorScratchReset(&s);
  // The fall of 100 is soft and takes 600 below the landing level of 512, so each row lands at
  // once. A wall destroys in either state, but a ramp code destroys on a first landing and spares
  // a machine that has already bounced.
  struct Case {
    uint8_t motion, code;
    bool destroyed;
    uint8_t landing_effect;
  };
  const Case cases[] = {
      {0x80, 208, true, 12}, {0x81, 208, true, 0}, {0x80, 105, true, 12},
      {0x81, 165, false, 0}, {0x80, 130, false, 12},
  };
  for (const Case& c0 : cases) {
    SCOPED_TRACE(int(c0.code));
    SorvexMachineState m = drop(c0.motion, -100, 0, c0.code);
    SorvexActorCourseAltitude(&m, &s, Tables(m), 0, c.wram());
    EXPECT_EQ(m.out_of_control == 0x40, c0.destroyed);
    EXPECT_EQ(m.landing_effect, c0.landing_effect);
    EXPECT_FALSE(m.motion & 0x80);
  }
  // With a course area the class table of the code decides.
  c.Area(0);
  c.AreaCode(40, 0, 0, 0, 0x80);
  c.AreaCode(41, 0, 0, 0, 0x20);
  SorvexMachineState wall = drop(0x80, -100, 0, 40);
  SorvexActorCourseAltitude(&wall, &s, Tables(wall), 0, c.wram());
  EXPECT_EQ(wall.out_of_control, 0x40);
  SorvexMachineState edge = drop(0x81, -100, 0, 41);
  SorvexActorCourseAltitude(&edge, &s, Tables(edge), 0, c.wram());
  EXPECT_EQ(edge.out_of_control, 0);
}

TEST_F(SorvexActorCourse, JumpPlateLaunchesAndFlightFallsByThePull) {
  SyntheticCourse c;
  SorvexActorScratch s;
  SorvexActorScratchReset(&s);
  // The plate turns half the speed into lift, held between 256 and 1152, and takes 128 speed from
  // a fast enough machine. 300 would give 150, so it gets 256 and loses nothing; 2400 would give
  // 1200 and is cut to 1152, while 2305 halves to 1152 by itself.
  struct Case {
    uint16_t speed;
    uint16_t v, speed_after;
  };
  const Case cases[] = {{1000, 500, 872}, {300, 256, 300}, {2400, 1152, 2272}, {2305, 1152, 2177}};
  for (const Case& c0 : cases) {
    SorvexMachineState m = MakeMachine(0, 0, 0);
    m.surface_flags = 0x40;
    m.speed = c0.speed;
    m.air_frames = 9;
    SorvexActorCourseAltitude(&m, &s, Tables(m), 0, c.wram());
    EXPECT_EQ(m.motion, 0x80) << c0.speed;
    EXPECT_EQ(m.vertical_speed, c0.v) << c0.speed;
    EXPECT_EQ(m.speed, c0.speed_after) << c0.speed;
    EXPECT_EQ(m.air_frames, 0);
    EXPECT_EQ(m.altitude, 1024);
  }
  SorvexMachineState m = MakeMachine(0, 0, 0);
  m.motion = 0x80;
  m.altitude = 2000;
  m.vertical_speed = 100;
  SorvexActorCourseAltitude(&m, &s, Tables(m), 0, c.wram());
  // The old vertical speed moves the machine first and the pull is taken off afterwards, so 2000
  // rises by the full 100.
  EXPECT_EQ(m.altitude, 2100);
  EXPECT_EQ(m.vertical_speed, 100 - 25);  // pull 24 + 1
  EXPECT_EQ(m.events, 0x40);
}

TEST_F(SorvexActorCourse, EngineHopsRideTheGround) {
  SyntheticCourse c;
  SorvexActorScratch s;
  SorvexActorScratchReset(&s);
  // One machine runs through all three calls, so their order matters: the hop height goes 2, 4,
  // then 3 once the engine is 0. The 4 added to it below is the ground level, 4 x 256 = 1024.
  SorvexMachineState m = MakeMachine(0, 0, 0);
  m.engine = 0x80;
  SorvexActorCourseAltitude(&m, &s, Tables(m), 1, c.wram());
  EXPECT_EQ(m.hop_height, 2);
  EXPECT_EQ(m.hop_index, 1);
  EXPECT_EQ(m.altitude, (2 + 4) * 256);
  m.engine = 0x83;
  SorvexActorCourseAltitude(&m, &s, Tables(m), 0, c.wram());  // even frame: shaken down
  EXPECT_EQ(m.hop_height, 4);
  EXPECT_EQ(m.altitude, (4 + 4) * 256 - 256);
  m.engine = 0;
  SorvexActorCourseAltitude(&m, &s, Tables(m), 1, c.wram());
  EXPECT_EQ(m.hop_height, 3);
}

}  // namespace

namespace {

TEST_F(SorvexActorCourse, LiftSurfacesOfHighAltitudeCourses) {
  SyntheticCourse c;
  c.Area(0x02);
  SorvexActorScratch s;
  SorvexActorScratchReset(&s);
  SorvexMachineState m = MakeMachine(0, 0, 0);
  m.motion = 0x80;
  m.surface_flags = 0x08;
  m.surface_code = 182;
  m.altitude = 0x5000 - 100;
  m.vertical_speed = 100;
  SorvexActorCourseAltitude(&m, &s, Tables(m), 0, c.wram());
  // t = ((0x7000 - 0x5000) >> 10) x 7 = 56; 100 - 97 + 56 + 1.
  EXPECT_EQ(m.altitude, 0x5000);
  EXPECT_EQ(m.vertical_speed, 60);
  m.control = 0x0C;  // both nose bits: limit 400
  m.vertical_speed = 1000;
  SorvexActorCourseAltitude(&m, &s, Tables(m), 0, c.wram());
  EXPECT_EQ(m.vertical_speed, 400);
  EXPECT_EQ(m.events & 0x80, 0x80);
  m.surface_code = 210;
  m.vertical_speed = 100;
  SorvexActorCourseAltitude(&m, &s, Tables(m), 0, c.wram());
  // Code 210 pulls where 182 lifted: 0x60 is 96, so 4 is left.
  EXPECT_EQ(m.vertical_speed, 100 - 0x60);
  // High up, falling, is still flight under this rule.
  m.altitude = 0x9000;
  // An altitude of 0x9000 has its top bit set and would be negative as a signed word, below the
  // landing level, so the height must be taken as unsigned.
  m.vertical_speed = static_cast<uint16_t>(-200);
  m.surface_code = 130;
  SorvexActorCourseAltitude(&m, &s, Tables(m), 0, c.wram());
  EXPECT_TRUE(m.motion & 0x80);
}

TEST_F(SorvexActorCourse, BumperExplosion) {
  // Directions run 192 steps to the turn, so 172 is 20 steps back from 0. Kind 0 sets bit 15 of
  // the spin, and a machine already spinning gets 256 in place of 512. With kind 1 such a machine
  // also turns 20 steps forward and its effect is 4 higher.
  struct Case {
    uint32_t kind;
    uint8_t motion;
    uint16_t spin;
    uint8_t direction, effect;
  };
  const Case cases[] = {
      {1, 0x00, 512, 172, 67},    {1, 0x40, 256, 20, 67 + 4},
      {0, 0x00, 0x8200, 172, 67}, {0, 0x40, 0x8100, 172, 67},
  };
  for (const Case& k : cases) {
    SorvexMachineState m = MakeMachine(0, 0, 0, 0);
    m.motion = k.motion;
    SorvexActorBumperExplosion(&m, Tables(m), k.kind);
    EXPECT_EQ(m.spin, k.spin);
    EXPECT_EQ(m.direction >> 8, k.direction);
    EXPECT_EQ(m.effect, k.effect);
    EXPECT_EQ(m.energy, 2048 - 60);
    // The blast leaves both the flight bit and the bounced bit set, so the next landing counts as
    // one after a bounce.
    EXPECT_EQ(m.motion & 0x81, 0x81);
    EXPECT_EQ(m.vertical_speed, 256);
    EXPECT_EQ(m.grip_timer, 32);
    EXPECT_EQ(m.flash_timer, 133);
    EXPECT_EQ(m.sound_b, 0x08);
  }
}

}  // namespace
