// Start, mines, pit, recovery and effects.
#include <gtest/gtest.h>

#include <vector>

#include "game/versus/race/sorvex_actor.h"
#include "game/versus/race/sorvex_actor_tick.h"
#include "tests/game/versus/versus_fixtures.h"

namespace {

// Checks the events around plain driving, partly by calling one step on a prepared machine and
// partly by running SorvexActorTick for whole frames over a synthetic course. The course member is
// shared work memory: a tick reads surfaces and rules from it, and a mine reported in a
// SorvexMineRecord changes it when SorvexActorCommitMine is called. Countdown brings a machine
// through the start, with the launch step after the last pre-race step. Tests over many frames put
// a limit on their loops, so a state that never ends fails instead of hanging.
class SorvexActorEffects : public VersusStepTest {
 protected:
  // The countdown's last 180 frames: two pre-race steps per frame, B held
  // for the first `held` frames.
  void Countdown(SorvexMachineState* m, int held) {
    for (int f = 0; f < 180; f++) {
      SorvexActorLatch(m, f < held ? kSorvexInputB : 0);
      SorvexActorPreRace(m, Tables(*m));
      SorvexActorPreRace(m, Tables(*m));
    }
    SorvexActorLaunch(m);
  }
  SyntheticCourse course;
};

// Revs of 2047 show as pitch 63, which is 2047 / 32 rounded down. The start then sets the stall
// bit 0x02 and leaves the machine at 1792.
TEST_F(SorvexActorEffects, HoldingBThroughTheCountdownRevsTo2047AndStalls) {
  SorvexMachineState m = MakeMachine(0, 1000, 1000);
  Countdown(&m, 180);
  EXPECT_EQ(m.engine_pitch, 63);
  EXPECT_EQ(m.motion & 0x02, 0x02);
  EXPECT_EQ(m.speed, 1792);
  // The stall coasts nose up until below 512, whatever is held.
  int frames = 0;
  while ((m.motion & 0x02) && frames < 200) {
    SorvexActorLatch(&m, kSorvexInputB);
    SorvexActorTick(&m, course.wram(), rom.Reader(0), static_cast<uint8_t>(frames), nullptr);
    if (m.motion & 0x02) {
      // The mask drops the low three bits, which include the steering. 0x18 is coasting with the
      // nose up, and the accelerator bit 0x80 must be missing although B is held.
      EXPECT_EQ(m.control & 0xF8, 0x18) << frames;
    }
    frames++;
  }
  // The frame that ends the stall may already accelerate, and one frame of that is worth 7.
  EXPECT_LT(m.speed, 512 + 7);
  // Losing 32 a frame, 40 frames bring 1792 to exactly 512, which is not yet below the limit, so
  // the count ends at 42.
  EXPECT_EQ(frames, (1792 - 512) / 32 + 2);
  // Then B drives again.
  const uint16_t slow = m.speed;
  SorvexActorLatch(&m, kSorvexInputB);
  SorvexActorTick(&m, course.wram(), rom.Reader(0), 0, nullptr);
  EXPECT_GT(m.speed, slow);
}

// Letting go ten frames before the start is enough to avoid the stall bit. With B never held the
// speed stays 0, yet the pitch still reads 1.
TEST_F(SorvexActorEffects, ReleasingBJustBeforeTheStartLaunchesAt512) {
  SorvexMachineState m = MakeMachine(0, 1000, 1000);
  Countdown(&m, 170);
  EXPECT_EQ(m.speed, 512);
  EXPECT_EQ(m.motion & 0x02, 0);
  SorvexMachineState idle = MakeMachine(0, 1000, 1000);
  Countdown(&idle, 0);
  EXPECT_EQ(idle.speed, 0);
  EXPECT_EQ(idle.engine_pitch, 1);
  // Y with B does not rev.
  SorvexMachineState y = MakeMachine(0, 1000, 1000);
  SorvexActorLatch(&y, kSorvexInputB | kSorvexInputY);
  SorvexActorPreRace(&y, Tables(y));
  EXPECT_EQ(y.speed, 0);
}

TEST_F(SorvexActorEffects, MineExplodesAndLeavesACraterForEveryLaterMachine) {
  // Each table entry gets a value of its own, 2 + i, so the resulting spin shows which entry was
  // read.
  for (uint32_t i = 0; i < 16; i++) rom.Set8(0, 0x009E63 + i, static_cast<uint8_t>(2 + i));
  course.Paint(1000, 1000, 201);
  SorvexMachineState first = MakeMachine(0, 1004, 1004);
  first.speed = 1500;
  SorvexMineRecord mine{};
  // The tick fills in the record but leaves the course as it is; the crater comes with the commit
  // below.
  SorvexActorTick(&first, course.wram(), rom.Reader(0), 1, &mine);
  EXPECT_EQ(mine.drop, 1);
  EXPECT_EQ(mine.x, 1004);
  EXPECT_EQ(mine.y, 1004);
  EXPECT_EQ(mine.kind, 201);
  EXPECT_EQ(first.energy, 2048 - 60);
  // Bit 0x80 is the airborne bit: the blast throws the machine up.
  EXPECT_EQ(first.motion & 0x81, 0x81);
  EXPECT_EQ(first.flash_timer, 133 - 1);  // counted down once in the same frame
  // Direction 0: quadrant (0 + 168) / 48 = 3; e = ROM[$00:9E63 + 12 + 1].
  EXPECT_EQ(first.spin & 0x7FFF, (2 + 13) * 256 - 32);  // less one frame's decay
  // The low bits are masked out because the animation step counts them down in the same frame.
  EXPECT_EQ(first.effect & 0xF0, 0x40);
  // Must follow the tick that hit the mine and come before the next machine's tick, or that
  // machine would meet the mine too.
  SorvexActorCommitMine(course.wram(), &mine);
  // Kind 201 (bit 0): the crater starts 16 pixels left of the machine.
  EXPECT_EQ(course.Word(kSorvexWramBank7F + course.CellEntry(988, 1004)), 0x3FF0);
  // The crater is two by two cells, 16 pixels apart, with its words rising by 4 along a row and
  // then on to the next row.
  EXPECT_EQ(course.Word(kSorvexWramBank7F + course.CellEntry(1004, 1004)), 0x3FF4);
  EXPECT_EQ(course.Word(kSorvexWramBank7F + course.CellEntry(988, 1020)), 0x3FF8);
  EXPECT_EQ(course.Word(kSorvexWramBank7F + course.CellEntry(1004, 1020)), 0x3FFC);
  SorvexMachineState later = MakeMachine(1, 1004, 1004);
  later.speed = 1500;
  // The record still holds the first machine's mine. The tick has to set drop back to 0, or the
  // same crater would be committed again.
  SorvexActorTick(&later, course.wram(), rom.Reader(0), 2, &mine);
  EXPECT_EQ(later.surface_code, 130);
  EXPECT_EQ(mine.drop, 0);
  EXPECT_EQ(later.energy, 2048);
}

// The table index is quadrant x 4 plus 1 for code 201. Entry 4 alone holds 0x83, so it is read by
// quadrant 1 with code 200.
TEST_F(SorvexActorEffects, MineSpinsBySpinState) {
  for (uint32_t i = 0; i < 16; i++) rom.Set8(0, 0x009E63 + i, static_cast<uint8_t>(i == 4 ? 0x83 : 3));
  struct Case {
    uint8_t motion;
    uint8_t direction_units, code;
    uint16_t spin;
    uint8_t direction_after, effect;
  };
  // The quadrant is (units + 168) % 192 / 48: 30 gives 6 / 48 = 0, and 100 gives 76 / 48 = 1. A
  // machine already spinning gets 256 less spin. Adding 172 on the ring of 192 is turning back by
  // 20, so the direction moves 20 units one way or the other.
  const Case cases[] = {
      {0x00, 30, 200, 3 * 256, (30 + 172) % 192, 67},        // quadrant 0
      {0x40, 30, 200, 2 * 256, (30 + 20) % 192, 71},         // spinning, e without bit 7
      {0x40, 0, 201, 3 * 256 - 256, 20, 71},                 // quadrant 3, code 201: e = 3
      {0x40, 100, 200, 0x8200, (100 + 172) % 192, 67},       // quadrant (268 % 192) / 48 = 1: e = 0x83
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.motion) << " " << int(c.direction_units));
    SorvexMachineState m = MakeMachine(0, 500, 600);
    m.motion = c.motion;
    m.direction = static_cast<uint16_t>(c.direction_units << 8);
    m.surface_flags = 0x20;
    m.surface_code = c.code;
    SorvexMineRecord mine{};
    // Called directly and not through a tick, so no decay has touched the spin and the values are
    // exact.
    SorvexActorMine(&m, Tables(m), &mine);
    EXPECT_EQ(mine.drop, 1);
    EXPECT_EQ(m.spin, c.spin);
    EXPECT_EQ(m.direction >> 8, c.direction_after);
    EXPECT_EQ(m.effect, c.effect);
    EXPECT_EQ(m.speed, 2048);
    EXPECT_EQ(m.vertical_speed, 256);
  }
  // Airborne machines pass over mines.
  SorvexMachineState air = MakeMachine(0, 500, 600);
  air.motion = 0x80;
  air.surface_flags = 0x20;
  // Filled in beforehand with drop set, to show that the step clears an old record even when no
  // mine goes off.
  SorvexMineRecord mine{1, 1, 1, 0xC8, 0};
  SorvexActorMine(&air, Tables(air), &mine);
  EXPECT_EQ(mine.drop, 0);
  EXPECT_EQ(air.energy, 2048);
}

// While the machine is in the pit the state climbs to 35 and the progress to 33. After it leaves,
// both run back to 0 and status bit 0x01 stays set until they get there.
TEST_F(SorvexActorEffects, PitKeepsFullEnergyAndRampsDownAfterLeaving) {
  SorvexMachineState m = MakeMachine(0, 0, 0);
  m.surface_effects = 0x10;
  m.energy = 2040;
  int frame = 0;
  // One step adds 8 units, so 2040 is full after a single refill; the other frames check that the
  // energy stays at 2048.
  for (; frame < 40; frame++) SorvexActorPit(&m, Tables(m));
  EXPECT_EQ(m.pit_state, 35);
  EXPECT_EQ(m.pit_progress, 33);
  EXPECT_EQ(m.energy, 2048);
  EXPECT_EQ(m.status & 0x01, 0x01);
  EXPECT_EQ(m.sound_b & 0x40, 0x40);
  m.status |= 0x40;
  m.surface_effects = 0;
  SorvexActorPit(&m, Tables(m));
  EXPECT_EQ(m.pit_state, 34);
  EXPECT_EQ(m.status & 0x40, 0);
  int frames = 0;
  std::vector<int> progress;
  while ((m.status & 0x01) && frames < 100) {
    SorvexActorPit(&m, Tables(m));
    progress.push_back(m.pit_progress);
    frames++;
  }
  // The first 16 frames use up a timer while the progress stands at 33, and the remaining 34 bring
  // the state from 34 to 0, one a frame.
  EXPECT_EQ(frames, 16 + 34);
  EXPECT_EQ(progress[15], 33);  // the timer ran out first
  EXPECT_EQ(progress[16], 33);
  EXPECT_EQ(progress[17], 32);
  EXPECT_EQ(m.pit_state, 0);
  EXPECT_EQ(m.pit_progress, 0);
  // An exhausted machine comes out at 0, then refills.
  SorvexMachineState e = MakeMachine(0, 0, 0);
  e.surface_effects = 0x10;
  // The top bit marks energy that has gone below zero. The first step lifts it to 0 without adding
  // the refill, and the second adds 8.
  e.energy = 0x8010;
  e.pit_state = 35;
  SorvexActorPit(&e, Tables(e));
  EXPECT_EQ(e.energy, 0);
  SorvexActorPit(&e, Tables(e));
  EXPECT_EQ(e.energy, 8);
}

// A move goes 7 up when the target lies directly ahead and 6 in the other cases, taking the
// shorter way round the ring. From 100 to 5000 is 4900, more than half of 8192, so it goes down to
// 94. A target within one step is hit exactly, as from 195 to 200.
TEST_F(SorvexActorEffects, RecoveryTravelsTowardsItsTarget) {
  struct Case {
    uint16_t from, target;
    uint32_t ring;
    uint16_t after;
  };
  const Case cases[] = {
      {100, 200, 8192, 107},  {200, 100, 8192, 194}, {195, 200, 8192, 200}, {104, 100, 8192, 100},
      {100, 5000, 8192, 94},  {5000, 100, 8192, 5006}, {4, 4200, 8192, 8190},
      {100, 2200, 4096, 94},  {2200, 100, 4096, 2206}, {100, 2000, 4096, 107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.target << " on " << c.ring);
    SorvexMachineState m = MakeMachine(0, 0, 0);
    m.recovery = 255;
    m.recovery_heading = 5;  // still turning: the machine keeps rising
    m.altitude = 2000;
    // The ring length picks the axis: 8192 tests x and 4096 tests y, so one table covers both.
    if (c.ring == 8192) {
      m.x = c.from;
      m.recovery_x = c.target;
    } else {
      m.y = c.from;
      m.recovery_y = c.target;
    }
    SorvexActorRecovery(&m);
    EXPECT_EQ(c.ring == 8192 ? m.x : m.y, c.after);
    EXPECT_EQ(m.altitude, 2256);
  }
}

// From 7990 to 60 is 262 pixels over the wrap, far less than the way back, so x must rise through
// 8191 to 0.
TEST_F(SorvexActorEffects, RecoveringMachineCoastsRisesTravelsTurnsAndSinks) {
  SorvexMachineState m = MakeMachine(0, 7990, 300, 10 << 8);
  m.recovery = 255;
  m.recovery_x = 60;  // across the wrap
  m.recovery_y = 330;
  m.recovery_heading = 4;
  m.speed = 200;
  enum Phase { kCoast, kTravel, kSink, kDone } phase = kCoast;
  uint16_t last_altitude = m.altitude;
  int frames = 0;
  bool rose_while_coasting = false;
  for (; frames < 2000 && m.recovery; frames++) {
    // The buttons change each frame, so that accelerating, steering or boosting would show up in
    // control if recovery let them through.
    SorvexActorLatch(&m, static_cast<uint16_t>(frames & 1 ? kSorvexInputB | kSorvexInputLeft : kSorvexInputA));
    const uint16_t x_before = m.x;
    SorvexActorTick(&m, course.wram(), rom.Reader(0), static_cast<uint8_t>(frames), nullptr);
    if (m.recovery) {
      EXPECT_EQ(m.control, 0x10) << frames;  // inputs are ignored
      EXPECT_EQ(m.surface_flags | m.surface_class | m.surface_effects, 0) << frames;
    }
    // The phase is worked out from what can be seen from outside: speed 0 ends the coasting, and
    // position and heading on target end the travel.
    if (phase == kCoast && m.speed == 0) phase = kTravel;
    if (phase == kCoast && m.altitude > last_altitude) rose_while_coasting = true;
    if (phase == kTravel) {
      // The short way: +6 over the wrap, then +7 up to the target.
      const uint32_t step = (m.x - x_before) & 0x1FFF;
      EXPECT_TRUE(step == 0 || step == 6 || step == 7 || m.x == 60) << frames;
      if (m.x == 60 && m.y == 330 && (m.heading >> 8) == 4) phase = kSink;
    }
    if (phase == kSink) {
      // Once the machine is on target it must not rise again, so the altitude may only stay or
      // fall until recovery ends.
      EXPECT_LE(m.altitude, last_altitude) << frames;
    }
    last_altitude = m.altitude;
  }
  EXPECT_TRUE(rose_while_coasting);
  EXPECT_EQ(phase, kSink);
  EXPECT_EQ(m.recovery, 0);
  EXPECT_LT(m.altitude, 1280);
  EXPECT_LT(frames, 2000);
  EXPECT_EQ(m.x, 60);
  EXPECT_EQ(m.y, 330);
}

// flash_on after each frame until `timer` runs out.
std::vector<int> flashes(SorvexMachineState* m, uint8_t* timer, uint8_t start) {
  std::vector<int> on;
  *timer = start;
  // The timer has to be a field of *m, since the effects step counts it down itself. The limit of
  // 300 entries stops a timer that never reaches 0.
  while (*timer && on.size() < 300) {
    SorvexActorTransientEffects(m);
    on.push_back(m->flash_on);
  }
  return on;
}

// The low four bits of the start value set the length: 139 is 8 x 16 + 11 and runs 11 frames, 69
// and 133 run 5, and 9 runs 9.
TEST_F(SorvexActorEffects, DamageAndLandingFlashes) {
  SorvexMachineState m = MakeMachine(0, 0, 0);
  // Started on at 139, then the events of nibbles 10 .. 1 (1 on, 2 off).
  EXPECT_EQ(flashes(&m, &m.damage_flash, 139), (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(m.sound_a & 0x20, 0x20);
  EXPECT_EQ(flashes(&m, &m.damage_flash, 69), (std::vector<int>{1, 1, 0, 0, 0}));
  // Mine flash timer 133: on at 4, off and ended at 0; contact flash 9: on at 8, off at 6.
  EXPECT_EQ(flashes(&m, &m.flash_timer, 133), (std::vector<int>{1, 1, 1, 1, 0}));
  EXPECT_EQ(flashes(&m, &m.flash_timer, 9), (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0, 0}));
  // No damage flash while the destruction animation runs.
  m.destruction = 6;
  m.damage_flash = 139;
  SorvexActorTransientEffects(&m);
  // The timer is not even counted down, so the flash is put off and not used up.
  EXPECT_EQ(m.damage_flash, 139);
}

// The engine byte starts at 0x80 and steps up with its top bit set, then drops the bit and goes on
// with small values.
TEST_F(SorvexActorEffects, ExhaustSequenceAndSparks) {
  rom.Fill(0, 0x00C77C, {0x31, 0x32, 0x33, 0x34});
  SorvexMachineState m = MakeMachine(0, 0, 0);
  m.engine = 0x80;
  m.speed = 2048;
  std::vector<int> sequence;
  for (int f = 0; f < 8; f++) {
    SorvexActorExhaust(&m, Tables(m));
    sequence.push_back(m.engine);
  }
  EXPECT_EQ(sequence, (std::vector<int>{0x81, 0x82, 0x82, 0x83, 0x83, 4, 3, 3}));
  EXPECT_EQ(m.exhaust_marker, 1);
  // After the starting sequence the value must stay within 1 to 3 and the flame must keep a size
  // from 1 to 93, however long it runs.
  for (int f = 0; f < 40; f++) SorvexActorExhaust(&m, Tables(m));
  EXPECT_GE(m.engine, 1);
  EXPECT_LT(m.engine, 4);
  EXPECT_GT(m.flame_size, 0);
  EXPECT_LE(m.flame_size, 93);
  // Sparks: counter 1-10 round, sound while (counter - 1) has bit 3.
  SorvexMachineState s = MakeMachine(0, 0, 0);
  s.speed = 1024;
  std::vector<int> counts, sounds;
  for (int f = 0; f < 12; f++) {
    // Cleared before each step, so the sound bit seen is from this frame and not left from an
    // earlier one.
    s.sound_a = 0;
    SorvexActorSpark(&s);
    counts.push_back(s.spark);
    sounds.push_back(s.sound_a >> 4);
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2}));
  EXPECT_EQ(sounds, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}));
  s.speed = 1000;
  // Below the speed limit the counter goes back to 0 at once instead of finishing its round.
  SorvexActorSpark(&s);
  EXPECT_EQ(s.spark, 0);
}

}  // namespace

namespace {

TEST_F(SorvexActorEffects, SurfaceSpinTrigger) {
  struct Case {
    uint8_t cls, effects, rules;
    uint8_t heading, direction, course;
    uint16_t speed;
    uint16_t spin;
  };
  // On a ramp d is heading - course - 1 taken as a byte, so 30 - 40 - 1 = -11 becomes 245. On ice
  // it is heading - direction. The larger values give 320 with the direction bit, 0x8140, those
  // near 20 give plain 320, and 10 gives no spin.
  const Case cases[] = {
      {64, 0, 0, 100, 100, 40, 2048, 0x8140},   // ramp: d = 59
      {64, 0, 0, 60, 60, 40, 2048, 320},        // d = 19
      {64, 0, 0, 30, 30, 40, 2048, 0x8140},     // d = 245
      {0, 0x80, 0, 100, 0, 0, 2048, 0x8140},    // ice: d = 100
      {0, 0x80, 0, 100, 80, 0, 2048, 320},      // d = 20
      {0, 0x80, 0, 100, 90, 0, 2048, 0},        // d = 10
      {0, 0x80, 0, 100, 0, 0, 2047, 0},         // too slow
      {40, 0x80, 0, 100, 0, 0, 2048, 0},
      {64, 0, 0x04, 100, 100, 40, 2048, 0},     // open course: the ramp reads 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.cls) << " " << int(c.heading) << " " << int(c.direction));
    SorvexMachineState m = MakeMachine(0, 0, 0, static_cast<uint16_t>(c.heading << 8));
    m.direction = static_cast<uint16_t>(c.direction << 8);
    m.surface_class = c.cls;
    m.surface_effects = c.effects;
    m.checkpoint_heading = c.course;
    m.speed = c.speed;
    // The course is shared by all rows, so the rules byte is written each time; otherwise a rule
    // set by one row would stay for the next.
    course.At(0x2410) = c.rules;
    SorvexActorSpinTrigger(&m, course.wram());
    EXPECT_EQ(m.spin, c.spin);
    EXPECT_EQ((m.motion & 0x40) != 0, c.spin != 0);
  }
}

TEST_F(SorvexActorEffects, PoseByEffectCode) {
  // The pose and attribute tables start 33 bytes apart, and entry 16 is the middle one, read with
  // the steering centred.
  rom.Set8(0, 0x00BB12 + 16, 10);
  rom.Set8(0, 0x00BB33 + 16, 0x22);
  rom.Set8(0, 0x00BB54 + 5, 7);
  rom.Set8(0, 0x00BB5E + 3, 8);
  SorvexMachineState m = MakeMachine(0, 0, 0);
  SorvexActorAnimation(&m, Tables(m));
  EXPECT_EQ(m.pose, 10);
  EXPECT_EQ(m.sprite_attribute, 0x22);
  EXPECT_EQ(m.spark, 129);
  // Codes from 0x80 count their low bits down by one a frame and pick the pose by that count; at
  // 0x80 the effect ends. The spark counter goes to 0 meanwhile.
  m.effect = 0x85;
  SorvexActorAnimation(&m, Tables(m));
  EXPECT_EQ(m.pose, 7);
  EXPECT_EQ(m.effect, 0x84);
  EXPECT_EQ(m.spark, 0);
  m.effect = 0x80;
  SorvexActorAnimation(&m, Tables(m));
  EXPECT_EQ(m.effect, 0);
  m.effect = 0x43;
  // Codes from 0x40 have no end of their own: they cycle for as long as grip_timer is not 0, and
  // clear when it is.
  m.grip_timer = 5;
  SorvexActorAnimation(&m, Tables(m));
  EXPECT_EQ(m.pose, 8);
  EXPECT_EQ(m.effect, 0x42);
  m.effect = 0x40;
  SorvexActorAnimation(&m, Tables(m));
  EXPECT_EQ(m.effect, 0x43);  // the low bits cycle 3, 2, 1, 0, 3
  m.grip_timer = 0;
  SorvexActorAnimation(&m, Tables(m));
  EXPECT_EQ(m.effect, 0);
  // Lasts one frame, so the pose stays only while SorvexActorTurnPerformance sets the code again
  // for a held shoulder button.
  m.effect = 33;
  SorvexActorAnimation(&m, Tables(m));
  EXPECT_EQ(m.pose, 0x81);
  EXPECT_EQ(m.effect, 0);
  // In the air the pose comes from the number of frames since take-off and not from the steering.
  m.motion = 0x80;
  m.air_frames = 15;
  SorvexActorAnimation(&m, Tables(m));
  EXPECT_EQ(m.pose, 5);
  EXPECT_EQ(m.sprite_attribute, 128);
}

}  // namespace
