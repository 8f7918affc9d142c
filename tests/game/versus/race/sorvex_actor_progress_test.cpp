// Checkpoint progress: side-check masks, passes and wraps, the finish line,
// the wrong-way flag, routes, the direction assist and the jump rules.
#include "game/versus/race/sorvex_actor_progress.h"

#include <gtest/gtest.h>

#include "tests/game/versus/versus_fixtures.h"

namespace {

// Places machines at chosen spots on a synthetic course and checks how their checkpoint, route,
// finish and recovery state changes. The fixture stacks six checkpoints 400 apart on x 1000, fills
// the side-check masks and builds machines with their checkpoint data loaded. A set mask bit lets
// a forward check pass and a clear one a backward check, so the returned 1, 0 or -1 tells which
// check ran. The jump tests call the recovery trigger twice, once airborne and once landed.
class SorvexActorProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    rom.StockTables();
    // Checkpoints 0-5 up the course (heading 0 = up).
    for (uint32_t i = 0; i <= 5; i++)
      course.Checkpoint(i, 1000, static_cast<uint16_t>(3000 - 400 * i), 0, 3);
  }
  // Fills the axis, diagonal and per-class bytes in one go, so the side check comes out the same
  // wherever the machine stands off the checkpoint.
  void Masks(uint8_t value) {
    for (uint32_t a = 0x00E846; a <= 0x00E85E; a++) rom.SetAll8(a, value);
  }
  // A machine at (x, y) whose current checkpoint is `index`.
  SorvexMachineState At(uint16_t x, uint16_t y, uint8_t index) {
    SorvexMachineState m = MakeMachine(0, x, y);
    // The index has to be set first, because the initializer loads the checkpoint data that it
    // selects.
    m.checkpoint = index;
    SorvexActorCheckpointInitialize(&m, course.wram());
    return m;
  }
  // The default frame is odd, which off the finish line means a forward check; an even frame gives
  // the backward one.
  int Tick(SorvexMachineState* m, uint8_t frame = 1) {
    return SorvexActorProgressTick(m, course.wram(), rom.Reader(0), frame);
  }
  FakeRom rom;
  SyntheticCourse course;
};

TEST_F(SorvexActorProgress, InitializeLoadsCurrentAndPrevious) {
  SorvexMachineState m = At(0, 0, 0);
  EXPECT_EQ(m.checkpoint_x, 1000);
  EXPECT_EQ(m.checkpoint_y, 3000);
  EXPECT_EQ(m.previous_y, 3000 - 400 * 5);  // checkpoint N before checkpoint 0
  EXPECT_EQ(m.current_flags, 3);
  // Byte 0x1600 + 5 is the heading of checkpoint 5. Both expected values follow it, so
  // checkpoint_heading holds the previous checkpoint's heading and not checkpoint 0's own.
  course.At(0x1600 + 5) = 77;
  m = At(0, 0, 0);
  EXPECT_EQ(m.previous_heading, 77);
  EXPECT_EQ(m.checkpoint_heading, 77);
}

TEST_F(SorvexActorProgress, SideMaskByteAndBitPerCase) {
  struct Case {
    int16_t dx, dy;  // machine - checkpoint
    uint32_t byte;
    uint32_t bit;
  };
  const uint32_t c = 3;  // the checkpoints' class
  // On an axis or exact diagonal, the direction picks the byte and the class picks the bit.
  // Elsewhere the class picks the byte and the bit is a sum: 4 if |dx| exceeds |dy|, plus 1 if dx
  // is positive, plus 2 if dy is positive. So (9, -3) is 4 + 1 = bit 5 of 0x00E859.
  const Case cases[] = {
      {5, 0, 0x00E84D, c},     {-5, 0, 0x00E84B, c},                        // dy = 0
      {0, -5, 0x00E84A, c},    {0, 5, 0x00E84C, c},                         // dx = 0: q 0, 2
      {-7, -7, 0x00E846, c},   {7, -7, 0x00E847, c},  {-7, 7, 0x00E848, c}, {7, 7, 0x00E849, c},
      {-9, -3, 0x00E856 + c, 4}, {9, -3, 0x00E856 + c, 5}, {-9, 3, 0x00E856 + c, 6}, {9, 3, 0x00E856 + c, 7},
      {-3, -9, 0x00E856 + c, 0}, {3, -9, 0x00E856 + c, 1}, {-3, 9, 0x00E856 + c, 2}, {3, 9, 0x00E856 + c, 3},
  };
  const uint16_t px = 1000, py = 3000 - 400 * 2;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "dx " << k.dx << " dy " << k.dy);
    // Only the named bit set: passes.
    Masks(0);
    rom.SetAll8(k.byte, static_cast<uint8_t>(1u << k.bit));
    SorvexMachineState m = At(static_cast<uint16_t>(px + k.dx), static_cast<uint16_t>(py + k.dy), 2);
    EXPECT_EQ(Tick(&m), 1);
    // Everything set but that bit: does not pass.
    Masks(0xFF);
    // The inverse mask catches a check that reads a different byte or bit, since it would find a 1
    // there and pass.
    rom.SetAll8(k.byte, static_cast<uint8_t>(~(1u << k.bit)));
    m = At(static_cast<uint16_t>(px + k.dx), static_cast<uint16_t>(py + k.dy), 2);
    EXPECT_EQ(Tick(&m), 0);
    EXPECT_EQ(m.checkpoint, 2);
  }
}

TEST_F(SorvexActorProgress, ExactlyOnTheCurrentPassesOnThePreviousDoesNotPassBack) {
  // Clear masks cannot pass a machine forward, so the step to 3 comes from standing on the point
  // itself. Backward they do pass it, as 3 pixels to the side shows, yet exactly on checkpoint 1
  // it stays on 2.
  Masks(0);
  SorvexMachineState m = At(1000, 2200, 2);  // on checkpoint 2
  EXPECT_EQ(Tick(&m, 1), 1);
  EXPECT_EQ(m.checkpoint, 3);
  m = At(1000, 2600, 2);  // on checkpoint 1, the previous one; even frame: backward check
  EXPECT_EQ(Tick(&m, 0), 0);
  EXPECT_EQ(m.checkpoint, 2);
  m = At(1003, 2600, 2);  // beside it with the bit clear: passed back
  EXPECT_EQ(Tick(&m, 0), -1);
  EXPECT_EQ(m.checkpoint, 1);
}

TEST_F(SorvexActorProgress, IndexWrapsBothWays) {
  Masks(0xFF);
  SorvexMachineState m = At(1000, 500, 5);
  EXPECT_EQ(Tick(&m, 1), 1);
  EXPECT_EQ(m.checkpoint, 0);
  EXPECT_EQ(m.checkpoint_y, 3000);
  EXPECT_EQ(m.previous_y, 1000);  // the old current
  Masks(0);
  m = At(1000, 100, 0);
  EXPECT_EQ(Tick(&m, 0), -1);
  EXPECT_EQ(m.checkpoint, 5);
  EXPECT_EQ(m.checkpoint_y, 1000);  // the old previous
  EXPECT_EQ(m.previous_y, 1400);    // checkpoint 4
  EXPECT_EQ(m.checkpoint_heading, m.previous_heading);
}

TEST_F(SorvexActorProgress, FinishColumnCrossings) {
  course.FinishLine(10, 5);  // x 2560-2815, y tiles 5 and 6
  struct Step {
    uint16_t x, y;
    int result;
    uint8_t half;
  };
  // One machine runs through all the steps, because each result depends on the half stored by the
  // step before. Only a change between the halves counts: 0x80 to 0x40 gives 1 and the way back
  // -1. Entering the right half from outside, as in the last step, gives 0.
  const Step steps[] = {
      {2500, 1300, 0, 0},    {2600, 1300, 0, 0x80}, {2700, 1300, 1, 0x40}, {2750, 1700, 0, 0x40},
      {2690, 1790, 0, 0x40}, {2600, 1790, -1, 0x80}, {2600, 1792, 0, 0},     {2700, 1300, 0, 0x40},
  };
  SorvexMachineState m = At(0, 0, 0);
  int i = 0;
  for (const Step& s : steps) {
    m.x = s.x;
    m.y = s.y;
    EXPECT_EQ(SorvexActorCrossFinish(&m, course.wram()), s.result) << "step " << i;
    EXPECT_EQ(m.finish_half, s.half) << "step " << i;
    i++;
  }
}

TEST_F(SorvexActorProgress, WrongWayTakesForwardChecksOnlyOnOddFramesOffTheLine) {
  struct Case {
    uint8_t wrong_before, d, half, frame;
    bool forward;
    uint8_t wrong_after;
  };
  // The flag has a dead band: it comes on at 72, survives at 24 and goes off at 23. Off the line
  // the frame's parity alone chooses the check. On the line parity is ignored and the flag,
  // already updated in this tick, chooses: wrong way means backward.
  const Case cases[] = {
      {0, 71, 0, 1, true, 0},     {0, 71, 0, 0, false, 0},    {0, 71, 0x40, 0, true, 0},
      {0, 72, 0, 1, true, 1},     {0, 72, 0, 0, false, 1},    {0, 72, 0x40, 1, false, 1},
      {1, 24, 0, 1, true, 1},     {1, 24, 0x80, 1, false, 1}, {1, 23, 0x80, 0, true, 0},
      {0, 120, 0, 1, true, 0},  // 120 folds to 72... (192 - 120 = 72): wrong way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wrong " << int(c.wrong_before) << " d " << int(c.d) << " half "
                                    << int(c.half) << " frame " << int(c.frame));
    for (uint8_t masks : {uint8_t{0xFF}, uint8_t{0x00}}) {
      Masks(masks);  // all set: only a forward check passes; none: only a backward one
      SorvexMachineState m = At(1003, 2203, 2);
      m.wrong_way = c.wrong_before;
      m.direction = static_cast<uint16_t>(c.d << 8);
      m.finish_half = c.half;
      const int step = Tick(&m, c.frame);
      // The two mask runs tell the checks apart: a forward one gives 1 and then 0, a backward one
      // 0 and then -1.
      EXPECT_EQ(step, masks ? (c.forward ? 1 : 0) : (c.forward ? 0 : -1));
      EXPECT_EQ(m.wrong_way, c.d == 120 ? 1 : c.wrong_after);
    }
  }
}

TEST_F(SorvexActorProgress, HintsAndTheDirectionAssist) {
  // Numbering the 32 bytes from 100 makes a hint reveal its index: 8 entries for axes and
  // diagonals, then 8 octants of 3 ratios.
  for (uint32_t a = 0x00E8B1; a <= 0x00E8D0; a++) rom.SetAll8(a, static_cast<uint8_t>(a - 0x00E8B1 + 100));
  Masks(0);
  // Airborne, failing the forward check below-left of the checkpoint: the
  // octant hint (o = 0 + 4, a - b < b: ratio 2) becomes the direction.
  SorvexMachineState m = At(1000 - 10, 2200 - 6, 2);
  m.motion = 0x80;
  EXPECT_EQ(Tick(&m, 1), 0);
  // |dx| 10 exceeds |dy| 6, which is octant 4, and 10 - 6 = 4 is below 6, which is ratio 2. Index
  // 8 + 12 + 2 = 22 holds 122.
  EXPECT_EQ(m.heading_hint, 100 + 8 + 3 * 4 + 2);
  EXPECT_EQ(m.direction, (100 + 8 + 3 * 4 + 2) << 8);
  EXPECT_EQ(m.drift, m.current_heading);
  // Spinning: the circular mean of hint and direction.
  m = At(1000, 2200 + 50, 2);  // dx = 0, q = 2: hint $00:E8B3
  m.motion = 0x40;
  m.direction = 180 << 8;
  Tick(&m, 1);
  EXPECT_EQ(m.heading_hint, 102);
  EXPECT_EQ(m.direction, ((102 / 2 + 180 / 2 + 96 - 96) % 192) << 8);
  m = At(1000, 2250, 2);
  m.motion = 0x40;
  m.direction = 10 << 8;  // 92 apart: the mean within the short arc
  rom.SetAll8(0x00E8B3, 190);
  Tick(&m, 1);
  // 190 and 10 are 12 apart across zero, but their plain mean, 95 + 5 = 100, points the opposite
  // way. Adding the half turn 96 gives 196 % 192 = 4, the middle of the short arc.
  EXPECT_EQ(m.direction, ((190 / 2 + 10 / 2 + 96) % 192) << 8);
  // No assist on the ground.
  m = At(1000, 2250, 2);
  m.direction = 10 << 8;
  Tick(&m, 1);
  EXPECT_EQ(m.direction, 10 << 8);
}

TEST_F(SorvexActorProgress, AlternateRouteReadsTheCounterpartAndPlatesSwitchRoutes) {
  course.At(0x10DA) = 1;
  course.At(0x10D6) = 3;
  course.At(0x10D8) = 20;
  course.Checkpoint(4, 1000, 1400, 0, 0x23);
  // Entry 21 is the counterpart of checkpoint 4: 20 + (4 - 3), from the values set above.
  course.Checkpoint(21, 4321, 1234, 9, 0x01);
  course.At(0x00AD) = 5;
  SorvexMachineState m = MakeMachine(0, 1000, 1500);
  m.checkpoint = 4;
  SorvexActorCheckpointInitialize(&m, course.wram());
  EXPECT_EQ(m.checkpoint_x, 1000);
  m.route_plate = 0x40;  // an alternate-route plate on the main route
  Masks(0);
  Tick(&m, 1);
  EXPECT_EQ(m.route, 0x80);
  EXPECT_EQ(m.checkpoint_x, 4321);
  EXPECT_EQ(m.current_heading, 9);
  m.route_plate = 0x40;  // already there: stays
  Tick(&m, 1);
  EXPECT_EQ(m.route, 0x80);
  m.route_plate = 0x80;
  Tick(&m, 1);
  EXPECT_EQ(m.route, 0x00);
}

struct JumpCase {
  uint16_t rule;      // the cartridge's rule address, or 0 with a satellite course
  uint8_t satellite;  // WRAM $2002
  uint16_t tx, lx, ly;
  int target;  // -1 none
};

TEST_F(SorvexActorProgress, JumpRulesAndTheirTargets) {
  // Neighbouring rows pin the bounds: 0xDA25 accepts landing x 5888 with y 2559 but rejects x 5887
  // and y 2560. Take-off x can also choose the target, as with 0xDA0B, where 5000 leads to 15 and
  // 4000 to 20.
  const JumpCase cases[] = {
      {0xDA0B, 0, 5000, 0, 1024, 15},  {0xDA0B, 0, 4000, 0, 1024, 20}, {0xDA0B, 0, 5000, 0, 1023, -1},
      {0xDA25, 0, 0, 5888, 2559, 26},  {0xDA25, 0, 0, 5887, 2000, -1}, {0xDA25, 0, 0, 6000, 2560, -1},
      {0xDA3A, 0, 4223, 2816, 2551, 46}, {0xDA3A, 0, 4223, 2815, 2551, -1},
      {0xDA3A, 0, 4224, 5888, 2000, 26}, {0xDA3A, 0, 100, 5888, 2552, 26},
      {0xDA58, 0, 0, 6912, 1024, 28},  {0xDA58, 0, 0, 6912, 1023, -1}, {0xDA58, 0, 0, 6911, 1536, 55},
      {0xDA80, 0, 0, 7680, 0, 78},     {0xDA80, 0, 0, 7679, 0, -1},
      {0xDA6C, 0, 0, 5120, 1536, 55},  {0xDA6C, 0, 0, 5120, 1535, -1},
      {0xBEEF, 0, 5000, 7000, 3000, -1},
      {0, 2, 0, 0, 1791, 22},          {0, 2, 0, 0, 1792, -1},            // S1
      {0, 6, 6527, 7040, 4000, 42},    {0, 6, 5631, 6272, 1791, 42},      // S2
      {0, 6, 5632, 6272, 1000, -1},    {0, 6, 6528, 7040, 1000, -1},
      {0, 3, 5000, 0, 1024, 15},       {0, 8, 0, 7680, 0, 78},            // A, E
      {0, 1, 5000, 7680, 1024, -1},    {0, 9, 5000, 7680, 1024, -1},      // none
  };
  for (uint32_t t = 10; t <= 80; t++) course.Checkpoint(t, static_cast<uint16_t>(100 + 10 * t), 600, 40, 0);
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rule << std::dec << " sat " << int(c.satellite) << " tx "
                                    << c.tx << " lx " << c.lx << " ly " << c.ly);
    course.At(0x2002) = c.satellite;
    course.At(0x1075) = 6;
    rom.Set16(0, 0x00DAB8 + 6, c.rule);
    SorvexMachineState m = MakeMachine(0, c.tx, 500);
    // Checkpoint 3 and route 0x80 are no jump's expected outcome, so a match must overwrite both,
    // while a miss must leave the checkpoint alone.
    m.checkpoint = 3;
    m.route = 0x80;
    m.motion = 0x80;
    SorvexActorRecoveryTrigger(&m, course.wram(), rom.Reader(0));
    EXPECT_EQ(m.jump, 255);
    EXPECT_EQ(m.takeoff_x, c.tx);
    m.motion = 0;
    m.x = c.lx;
    m.y = c.ly;
    SorvexActorRecoveryTrigger(&m, course.wram(), rom.Reader(0));
    EXPECT_EQ(m.jump, 0);
    EXPECT_EQ(m.landing_x, c.lx);
    if (c.target < 0) {
      EXPECT_EQ(m.recovery, 0);
      EXPECT_EQ(m.checkpoint, 3);
      EXPECT_EQ(m.x, c.lx);
      continue;
    }
    EXPECT_EQ(m.recovery, 255);
    EXPECT_EQ(m.checkpoint, c.target);
    EXPECT_EQ(m.route, 0);
    EXPECT_EQ(m.recovery_heading, 40);
    // Midway between the target and the checkpoint before it.
    EXPECT_EQ(m.recovery_x, (100 + 10 * c.target + 100 + 10 * (c.target - 1)) / 2);
    EXPECT_EQ(m.recovery_y, 600);
  }
}

TEST_F(SorvexActorProgress, CourseRecordJumpTable) {
  course.Area(0);
  course.Checkpoint(30, 2000, 2000, 12, 0);
  course.Checkpoint(31, 2100, 2200, 13, 0);
  // {take-off x from, y from, x to, y to, landing x from, y from, x to, y to, target}
  const uint16_t entries[2][9] = {{0, 0, 100, 100, 0, 0, 100, 100, 7},
                                  {500, 500, 600, 600, 1000, 1000, 1100, 1100, 31}};
  for (uint32_t e = 0; e < 2; e++)
    for (uint32_t w = 0; w < 9; w++) course.SetWord(0x2450 + 18 * e + 2 * w, entries[e][w]);
  // Two entries of 9 words take 36 bytes, and the word 0x8000 ends the list. The jump below
  // matches the second entry, so the search must go on past a miss.
  course.SetWord(0x2450 + 36, 0x8000);
  auto jump = [&](uint16_t tx, uint16_t ty, uint16_t lx, uint16_t ly) {
    SorvexMachineState m = MakeMachine(0, tx, ty);
    m.motion = 0x80;
    SorvexActorRecoveryTrigger(&m, course.wram(), rom.Reader(0));
    m.motion = 0;
    m.x = lx;
    m.y = ly;
    SorvexActorRecoveryTrigger(&m, course.wram(), rom.Reader(0));
    return m;
  };
  SorvexMachineState m = jump(550, 599, 1000, 1099);
  EXPECT_EQ(m.recovery, 255);
  EXPECT_EQ(m.checkpoint, 31);
  EXPECT_EQ(m.recovery_x, 2050);
  EXPECT_EQ(m.recovery_y, 2100);
  EXPECT_EQ(m.recovery_heading, 13);
  EXPECT_EQ(jump(600, 550, 1000, 1000).recovery, 0);  // "to" is outside
  EXPECT_EQ(jump(550, 550, 999, 1000).recovery, 0);
  // A destroyed machine's landing starts nothing.
  SorvexMachineState d = MakeMachine(0, 550, 550);
  d.motion = 0x80;
  SorvexActorRecoveryTrigger(&d, course.wram(), rom.Reader(0));
  d.motion = 0;
  d.out_of_control = 0x40;
  // Take-off and landing both lie inside the second entry's rectangles, so only the out_of_control
  // value prevents a recovery. The jump stays at 255, still open.
  d.x = d.y = 1050;
  SorvexActorRecoveryTrigger(&d, course.wram(), rom.Reader(0));
  EXPECT_EQ(d.recovery, 0);
  EXPECT_EQ(d.jump, 255);
}

TEST_F(SorvexActorProgress, NoStepWhileRecovering) {
  // Everything else favours a pass: the masks are full, the frame is odd and the machine stands
  // exactly on its checkpoint.
  Masks(0xFF);
  SorvexMachineState m = At(1000, 2200, 2);
  m.recovery = 3;
  EXPECT_EQ(Tick(&m, 1), 0);
  EXPECT_EQ(m.checkpoint, 2);
}

}  // namespace
