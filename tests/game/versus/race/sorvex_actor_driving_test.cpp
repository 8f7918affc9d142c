// Driving steps, case by case: steering, boost, target speed, grip, spin,
// speed, velocity and movement.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/versus/race/sorvex_actor.h"
#include "game/versus/race/sorvex_actor_tick.h"
#include "tests/game/versus/versus_fixtures.h"

namespace {

// Runs single steps of the machine update on a state from MakeMachine and compares the resulting
// fields with exact numbers. Buttons reach a step through SorvexActorLatch, so a latch comes
// before each step that reads input. Results that pass from one step to the next travel in
// SorvexActorScratch: the target speed goes into the speed step, and new_speed and new_direction
// go into the velocity step, whose result is stored and then added to the position. A test that
// starts in the middle of this chain resets the scratch and fills in what the earlier steps would
// have left. Tables(m) hands a step its table reader for that machine.
class SorvexActorDriving : public VersusStepTest {
};

// The step begins at 256 and grows by 30 a frame, so n frames add 256n + 15n(n - 1). Ten frames
// give 3910 and the eleventh would give 4466, which is held at 4096.
TEST_F(SorvexActorDriving, SteeringWithRReachesTheFullLockInGrowingStepsAndReturnsBy256) {
  SorvexMachineState m = MakeMachine(0, 100, 100);
  int32_t last = 0, last_step = 0;
  int frames = 0;
  // The steering word holds a signed value in an unsigned field, hence the cast. The limit of 20
  // frames ends the loop if the lock is never reached.
  while (static_cast<int16_t>(m.steering) < 4096 && frames < 20) {
    SorvexActorLatch(&m, kSorvexInputRight | kSorvexInputR);
    SorvexActorTurnStage(&m);
    const int32_t now = static_cast<int16_t>(m.steering);
    const int32_t step = now - last;
    if (now < 4096) {
      EXPECT_EQ(step, frames == 0 ? 256 : last_step + 30) << "frame " << frames;
    } else {
      EXPECT_LE(step, last_step + 30);  // clamped at the lock
    }
    last = now;
    last_step = step;
    frames++;
  }
  // Ten full steps and one clamped step of 186.
  EXPECT_EQ(frames, 11);
  SorvexActorLatch(&m, kSorvexInputRight | kSorvexInputR);
  SorvexActorTurnStage(&m);
  EXPECT_EQ(static_cast<int16_t>(m.steering), 4096);
  // Releasing takes sixteen equal steps from 4096 to 0. The rate is back at 256 from the first of
  // them, so a new turn begins with the small step again instead of the last large one.
  for (int32_t expected = 4096 - 256; expected >= 0; expected -= 256) {
    SorvexActorLatch(&m, 0);
    SorvexActorTurnStage(&m);
    EXPECT_EQ(static_cast<int16_t>(m.steering), expected);
    EXPECT_EQ(m.steering_rate, 256);
  }
  // Without R the lock is 3584.
  m.steering = 0;
  // Twenty frames are more than enough: nine left steps add up to 3384 and the tenth passes 3584,
  // so the remaining frames check that the lock holds.
  for (int i = 0; i < 20; i++) {
    SorvexActorLatch(&m, kSorvexInputLeft);
    SorvexActorTurnStage(&m);
  }
  EXPECT_EQ(static_cast<int16_t>(m.steering), -3584);
}

// Pose 0x81 pairs with right and 0x80 with left. A matching press jumps to 3584 on that side; with
// the shoulder button the normal first step of 256 follows in the same frame, giving 3840 and a
// rate of 286. A press that does not match takes just the ordinary step.
TEST_F(SorvexActorDriving, SteeringSnapsToTheLockOutOfASideDrift) {
  struct Case {
    uint8_t pose;
    int16_t from;
    uint16_t input;
    int16_t to;
    uint16_t rate;
  };
  // The left jump is decided on the unsigned word after the step. 200 - 256 is -56, or 0xFFC8,
  // which lies above 0xF1FF and jumps; 300 - 256 is 44, which does not.
  const Case cases[] = {
      {0x81, 0, kSorvexInputRight, 3584, 256},
      {0x81, 1000, kSorvexInputRight | kSorvexInputR, 3840, 286},  // continues under R
      {0x80, 0, kSorvexInputLeft, -3584, 256},
      {0x80, 200, kSorvexInputLeft | kSorvexInputL, -3840, 286},
      {0x80, 300, kSorvexInputLeft, 44, 286},      // position - 256 not above 0xF1FF: no jump
      {0x81, 3584, kSorvexInputRight, 3584, 256},  // at the lock already
      {0x80, 0, kSorvexInputRight, 256, 286},      // the pose's side does not match
      {0x00, 0, kSorvexInputRight, 256, 286},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pose " << int(c.pose) << " from " << c.from);
    SorvexMachineState m = MakeMachine(0, 0, 0);
    m.pose = c.pose;
    // Negative positions are stored as their 16-bit pattern, the form the step works on.
    m.steering = static_cast<uint16_t>(c.from);
    SorvexActorLatch(&m, c.input);
    SorvexActorTurnStage(&m);
    EXPECT_EQ(static_cast<int16_t>(m.steering), c.to);
    EXPECT_EQ(m.steering_rate, c.rate);
  }
}

// Frames the boost bit stays set after A.
int boost_frames(SorvexMachineState* m, const SorvexRomReader& r) {
  // One boost is put in stock so that the press of A can start it. The press counts as new only if
  // the caller latched a frame without A before, or the machine is fresh.
  m->boosts = 1;
  SorvexActorLatch(m, kSorvexInputA);
  SorvexActorInputAction(m, r);
  int frames = 0;
  // The starting frame is not counted, while the frame whose step clears the bit is. The limit of
  // 1000 keeps a boost that never ends from hanging the test.
  while ((m->motion & 0x08) && frames < 1000) {
    frames++;
    SorvexActorLatch(m, 0);
    SorvexActorInputAction(m, r);
  }
  return frames;
}

TEST_F(SorvexActorDriving, StockBoostRuns256FramesAndPackBoost150) {
  SorvexMachineState stock = MakeMachine(0, 0, 0);
  SorvexMachineState pack = MakeMachine(4, 0, 0);
  // An idle frame is latched first, so the A inside boost_frames follows a released button.
  SorvexActorLatch(&stock, 0);
  SorvexActorLatch(&pack, 0);
  EXPECT_EQ(boost_frames(&stock, Tables(stock)), 256);
  EXPECT_EQ(stock.boosts, 0);
  EXPECT_EQ(boost_frames(&pack, Tables(pack)), 150);
  // A with no boost left sounds the buzzer, unless the exhaust marker is set.
  SorvexActorLatch(&stock, 0);
  SorvexActorLatch(&stock, kSorvexInputA);
  SorvexActorInputAction(&stock, Tables(stock));
  EXPECT_EQ(stock.buzzer, 16);
}

// The pending grant is used up by the same press, yet the count ends at 2 and not at 3 + 1 - 1 =
// 3: with three already held the grant adds nothing.
TEST_F(SorvexActorDriving, BoostStartedWithThreeHeldAndAGrantPendingLeavesTwo) {
  SorvexMachineState m = MakeMachine(0, 0, 0);
  m.boosts = 3;
  m.boost_grant = 1;
  SorvexActorLatch(&m, kSorvexInputA);
  SorvexActorInputAction(&m, Tables(m));
  EXPECT_EQ(m.boosts, 2);
  EXPECT_EQ(m.boost_grant, 0);
  EXPECT_TRUE(m.motion & 0x08);
}

// Machines 0 to 3 are given flags 15 in the table, which makes them drain like pack machines.
// Machine 0 without flags, at the end, keeps its full 2048 while boosting.
TEST_F(SorvexActorDriving, PackBoostDrainsEnergyByProfileAndSlot) {
  struct Case {
    uint8_t machine;
    uint8_t flags;
    uint16_t drain;
  };
  const Case cases[] = {
      {4, 0, 23},  {5, 0, 21},  {6, 0, 19},  {7, 0, 23},   // profile 1, slots 0-3
      {0, 15, 22}, {8, 0, 21},  {2, 15, 23}, {9, 0, 20},   // profile 2
      {10, 0, 22}, {1, 15, 17}, {11, 0, 22}, {3, 15, 21},  // profile 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.machine));
    SorvexMachineState m = MakeMachine(c.machine, 0, 0);
    m.motion = 0x08;
    // 16 is a multiple of 8, so this step drains; 15 below is not, and the energy must stay where
    // the first step left it.
    m.boost_timer = 16;
    m.energy = 1000;
    SorvexActorEnergyBoost(&m, Tables(m, c.flags));
    EXPECT_EQ(m.energy, 1000 - c.drain);
    m.boost_timer = 15;  // drains only when the timer's low three bits are 0
    SorvexActorEnergyBoost(&m, Tables(m, c.flags));
    EXPECT_EQ(m.energy, 1000 - c.drain);
    m.boost_timer = 8;
    // One unit less than the drain, for example 22 against 23. The unsigned energy must stop at 0
    // instead of wrapping to a huge value, and the timer is cut to 1 so that the boost is about to
    // run out.
    m.energy = c.drain - 1;
    SorvexActorEnergyBoost(&m, Tables(m, c.flags));
    EXPECT_EQ(m.energy, 0);
    EXPECT_EQ(m.boost_timer, 1);
  }
  SorvexMachineState stock = MakeMachine(0, 0, 0);
  stock.motion = 0x08;
  stock.boost_timer = 16;
  SorvexActorEnergyBoost(&stock, Tables(stock));
  EXPECT_EQ(stock.energy, 2048);
}

// From lap 2 a pack machine with energy gets a grant. With energy 0 it gets none and also loses
// the boosts it holds.
TEST_F(SorvexActorDriving, PackMachinesEarnBoostsFromLapTwoWhileEnergyLasts) {
  SorvexMachineState m = MakeMachine(4, 0, 0);
  m.lap = 2;
  SorvexActorEnergyBoost(&m, Tables(m));
  EXPECT_EQ(m.boost_grant, 1);
  // Cleared by hand, so that the zero checked at the end shows that no new grant was made.
  m.boost_grant = 0;
  m.boosts = 2;
  m.energy = 0;
  SorvexActorEnergyBoost(&m, Tables(m));
  EXPECT_EQ(m.boosts, 0);
  EXPECT_EQ(m.boost_grant, 0);
}

// The rows show which condition wins. Boosting in a slow zone gives 1536, neither the plain boost
// target nor the plain slow one, and the ROM value applies when no special state is set.
TEST_F(SorvexActorDriving, TargetSpeedList) {
  struct Case {
    uint8_t control, motion, surface;
    uint16_t energy;
    uint16_t stock, pack;
  };
  // Low energy lowers the ROM value: at 512 nothing is lost, and at 300 the loss is 3 x 26 = 78,
  // where 26 is (512 - 300) / 8 rounded down, leaving 2922.
  const Case cases[] = {
      {0x40, 0x00, 0x00, 2048, 3584, 3584},  // forced drive
      {0x00, 0x80, 0x00, 2048, 2304, 2560},  // airborne
      {0x00, 0x08, 0x80, 2048, 1536, 1536},  // slow zone, boosting
      {0x00, 0x00, 0x80, 2048, 768, 1024},   // slow zone
      {0x00, 0x40, 0x00, 2048, 1920, 2432},  // spinning
      {0x00, 0x08, 0x00, 2048, 2304, 2560},  // boosting
      {0x00, 0x00, 0x00, 2048, 3000, 3000},  // the ROM value
      {0x00, 0x00, 0x00, 512, 3000, 3000},
      {0x00, 0x00, 0x00, 300, 3000 - 3 * 26, 3000 - 3 * 26},  // ROM[$00:FAD5] = 3 for slot 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.control) << "/" << int(c.motion) << "/" << int(c.surface) << "/"
                                    << c.energy);
    // Each row runs for a stock and a pack machine, which share the row's state but have their own
    // expected column.
    for (uint8_t machine : {uint8_t{0}, uint8_t{4}}) {
      SorvexMachineState m = MakeMachine(machine, 0, 0);
      m.control = c.control;
      m.motion = c.motion;
      m.surface_flags = c.surface;
      m.energy = c.energy;
      SorvexActorScratch s;
      SorvexActorScratchReset(&s);
      SorvexActorTopSpeed(&m, &s, Tables(m));
      EXPECT_EQ(s.target, machine ? c.pack : c.stock) << "machine " << int(machine);
      // Both losses stay the same in every row; they are the amounts SorvexActorSpeed takes off
      // when coasting and when above the target.
      EXPECT_EQ(s.coast_loss, 4);
      EXPECT_EQ(s.over_loss, 24);
    }
  }
}

// With no drift and no accelerator the grip is 384. The letters in the rows name the rules passed
// through on the way to the result, and an arrow means that one rule hands over to the next.
TEST_F(SorvexActorDriving, GripRules) {
  // b = 12; rule R = 2 x 256; rule C: 640 below 1000, else 8 x 40 (a < b) or 8 x 20.
  struct Case {
    uint8_t drift;
    uint16_t speed;
    uint8_t control, motion, assist, effects;
    uint16_t grip;
    uint8_t events;
  };
  // Drift 5 lies below b = 12, so rule C gives 8 x 40 = 320, while drift 20 gives 8 x 20 = 160. In
  // the air the lower value holds even at drift 0. An event bit appears at speed 2000 with some
  // drift: 0x20 at drift 5, 0x40 at 20 and 45.
  const Case cases[] = {
      {0, 2000, 0x00, 0x00, 0, 0x00, 384, 0x00},
      {0, 500, 0x80, 0x00, 0, 0x00, 640, 0x00},   // C, slow
      {0, 2000, 0x80, 0x00, 0, 0x00, 320, 0x00},  // C, a < b
      {0, 2000, 0x80, 0x80, 0, 0x00, 160, 0x00},  // airborne
      {5, 2000, 0x00, 0x00, 0, 0x00, 384, 0x20},  // A
      {5, 2000, 0x80, 0x00, 0, 0x00, 320, 0x20},  // A accelerating -> B -> C
      {20, 2000, 0x00, 0x00, 0, 0x00, 160, 0x40},  // B -> C, a >= b
      {20, 2000, 0x00, 0x00, 1, 0x00, 512, 0x40},  // B with full grip -> R
      {20, 2000, 0x00, 0x80, 0, 0x00, 160, 0x40},  // B airborne
      {20, 2000, 0x00, 0x00, 0, 0x80, 32, 0x40},   // B on ice
      {45, 2000, 0x00, 0x00, 0, 0x00, 512, 0x40},  // R
      {45, 500, 0x00, 0x00, 0, 0x00, 512, 0x00},
      {20, 500, 0x00, 0x00, 0, 0x00, 640, 0x00},
      {5, 500, 0x00, 0x00, 0, 0x00, 384, 0x00},
      {5, 500, 0x40, 0x00, 0, 0x00, 640, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "drift " << int(c.drift) << " speed " << c.speed << " control "
                                    << int(c.control) << " motion " << int(c.motion));
    // A new machine for each row, because events is compared as a whole and a bit left from the
    // row before would show up.
    SorvexMachineState m = MakeMachine(0, 0, 0);
    m.drift = c.drift;
    m.speed = c.speed;
    m.control = c.control;
    m.motion = c.motion;
    m.grip_assist = c.assist;
    m.surface_effects = c.effects;
    SorvexActorScratch s;
    SorvexActorScratchReset(&s);
    SorvexActorGrip(&m, &s, Tables(m));
    EXPECT_EQ(s.grip, c.grip);
    EXPECT_EQ(m.events, c.events);
  }
}

// The top bit of spin is its direction and the rest its magnitude, so 0x8100 is 256 the other way.
// Steering against the spin decays it by 8 instead of 2, and from 128 up the step also clears the
// controls and raises event 0x80. Once the spin is over the decay is 32.
TEST_F(SorvexActorDriving, SpinDecay) {
  struct Case {
    uint8_t motion, control;
    uint16_t speed, spin;
    uint16_t decay;
    uint8_t motion_after, control_after, events;
  };
  const Case cases[] = {
      {0x40, 0x80, 1000, 200, 2, 0x40, 0x00, 0x80},
      {0x40, 0x81, 1000, 0x8100, 8, 0x40, 0x00, 0x80},  // steering against the spin
      {0x40, 0x82, 1000, 0x0100, 8, 0x40, 0x00, 0x80},
      {0x40, 0x82, 1000, 0x8100, 2, 0x40, 0x00, 0x80},  // steering with it
      {0x40, 0x81, 1000, 100, 2, 0x40, 0x81, 0x00},     // below 128
      {0x40, 0x00, 100, 200, 32, 0x00, 0x00, 0x00},     // too slow: the spin ends
      {0x40, 0x00, 1000, 0, 32, 0x00, 0x00, 0x00},
      {0x00, 0x80, 1000, 200, 32, 0x00, 0x80, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "spin " << c.spin << " control " << int(c.control));
    SorvexMachineState m = MakeMachine(0, 0, 0);
    m.motion = c.motion;
    m.control = c.control;
    m.speed = c.speed;
    m.spin = c.spin;
    SorvexActorScratch s;
    SorvexActorScratchReset(&s);
    // A marker value: a machine still spinning must have its grip forced to 0, and one that is not
    // must keep the 99.
    s.grip = 99;
    SorvexActorSpinState(&m, &s);
    EXPECT_EQ(s.spin_decay, c.decay);
    EXPECT_EQ(m.motion, c.motion_after);
    EXPECT_EQ(m.control, c.control_after);
    EXPECT_EQ(m.events, c.events);
    EXPECT_EQ(s.grip, (c.motion_after & 0x40) ? 0 : 99);
  }
  // The decay takes the spin's magnitude down, keeping its direction bit.
  SorvexMachineState m = MakeMachine(0, 0, 0, 0x1000);
  // Direction bit set, magnitude 5. The heading turns back by the full 5 before the decay of 8
  // applies, and the decay stops at 0 instead of borrowing from the direction bit.
  m.spin = 0x8005;
  SorvexActorScratch s;
  SorvexActorScratchReset(&s);
  s.spin_decay = 8;
  SorvexActorApplySpin(&m, &s);
  EXPECT_EQ(m.heading, 0x1000 - 5);
  EXPECT_EQ(m.spin, 0x8000);
}

TEST_F(SorvexActorDriving, StockMachineMovesAtMostNinePixelsAFrameUnlessBoostingOrDashing) {
  // A full turn is 192 units, so 0, 48 and 96 lie on the axes and the others cover the slanted
  // headings, where the speed is shared between x and y.
  for (uint32_t unit : {0u, 20u, 48u, 70u, 96u, 130u, 150u, 191u}) {
    for (uint8_t motion : {uint8_t{0x00}, uint8_t{0x08}, uint8_t{0x20}}) {
      for (uint8_t machine : {uint8_t{0}, uint8_t{4}}) {
        SCOPED_TRACE(testing::Message() << "unit " << unit << " motion " << int(motion) << " machine "
                                        << int(machine));
        SorvexMachineState m = MakeMachine(machine, 4000, 2000, static_cast<uint16_t>(unit << 8));
        m.motion = motion;
        SorvexActorScratch s;
        SorvexActorScratchReset(&s);
        // Stands in for the speed and grip steps, which normally leave these two values for
        // SorvexActorVelocity.
        s.new_speed = 4000;  // 15.6 pixels a frame
        s.new_direction = m.direction;
        SorvexActorVelocity(&m, &s, Tables(m));
        SorvexActorStoreVelocity(&m, &s, Tables(m));
        SorvexActorMove(&m);
        // The 16-bit difference is read as signed, so movement left or up comes out negative. The
        // start lies far from both ring ends, so no wrap disturbs it.
        const int32_t dx = static_cast<int16_t>(m.x - 4000), dy = static_cast<int16_t>(m.y - 2000);
        const int32_t most = std::max(std::abs(dx), std::abs(dy));
        if (machine == 0 && motion == 0) {
          EXPECT_LE(most, 10);  // 9 and a carried fraction at most
          // Words 0 and 2 hold the whole pixels of x and y, and words 1 and 3 the fractions. That
          // is why the position may move 10 while the stored whole part stays within 9.
          EXPECT_LE(std::abs(static_cast<int16_t>(m.velocity[0])), 9);
          EXPECT_LE(std::abs(static_cast<int16_t>(m.velocity[2])), 9);
        } else {
          // A pack machine is not capped even without boost or dash. The larger axis is smallest
          // at 45 degrees, where it still gets 15.6 x 0.707, about 11 pixels.
          EXPECT_GE(most, 11);
        }
      }
    }
  }
  // Heading 0 moves up the course, a quarter turn moves right.
  SorvexMachineState m = MakeMachine(0, 100, 100, 48 << 8);
  SorvexActorScratch s;
  SorvexActorScratchReset(&s);
  s.new_speed = 1024;
  s.new_direction = m.direction;
  SorvexActorVelocity(&m, &s, Tables(m));
  SorvexActorStoreVelocity(&m, &s, Tables(m));
  SorvexActorMove(&m);
  // 1024 / 256 is 4 pixels, all of it along x.
  EXPECT_EQ(m.x, 104);
  EXPECT_EQ(m.y, 100);
}

// The x ring is 8192 long and the y ring 4096. 8190 + 5 = 8195 becomes 3, and 1 - 3 = -2 becomes
// 4094.
TEST_F(SorvexActorDriving, PositionsWrapOnTheCourseRings) {
  SorvexMachineState m = MakeMachine(0, 8190, 1, 0);
  m.velocity[0] = 5;
  m.velocity[2] = static_cast<uint16_t>(-3);
  SorvexActorMove(&m);
  EXPECT_EQ(m.x, 3);
  EXPECT_EQ(m.y, 4094);
}

// Braking at 0 must not take the unsigned speed below zero. With no speed left there is no old
// movement to keep, so the grip step turns the direction from 0x5000 straight to the heading.
TEST_F(SorvexActorDriving, BrakeAtSpeedZeroKeepsZeroWithDirectionAlongTheHeading) {
  SorvexMachineState m = MakeMachine(0, 0, 0, 0x3000);
  m.direction = 0x5000;
  m.control = 0x20;
  SorvexActorScratch s;
  SorvexActorScratchReset(&s);
  // The order matters: this sets the target the speed step compares with, and the speed step
  // leaves the new_speed that is checked below.
  SorvexActorTopSpeed(&m, &s, Tables(m));
  SorvexActorSpeed(&m, &s, Tables(m), 0);
  EXPECT_EQ(m.speed, 0);
  EXPECT_EQ(s.new_speed, 0);
  SorvexActorApplyGrip(&m, &s);
  EXPECT_EQ(m.direction, 0x3000);
  EXPECT_EQ(s.new_direction, 0x3000);
}

TEST_F(SorvexActorDriving, AcceleratesTowardsTheTargetAndCoastsAboveIt) {
  SorvexMachineState m = MakeMachine(0, 0, 0);
  // Table gain 30 at full cosine: 30 x 128 / 512 = 7 a frame.
  m.control = 0x80;
  SorvexActorScratch s;
  SorvexActorScratchReset(&s);
  // Set by hand in place of SorvexActorTopSpeed. The scratch is shared by both machines below, so
  // this target holds to the end of the test.
  s.target = 3000;
  m.speed = 1000;
  SorvexActorSpeed(&m, &s, Tables(m), 0);
  EXPECT_EQ(m.speed, 1007);
  // Boosting: 256 a frame for a stock machine, 156 and 64/256 for a pack one.
  m.motion = 0x08;
  SorvexActorSpeed(&m, &s, Tables(m), 0);
  EXPECT_EQ(m.speed, 1263);
  SorvexMachineState p = MakeMachine(4, 0, 0);
  p.control = 0x80;
  p.motion = 0x08;
  p.speed = 1000;
  // Four frames are needed to see the fraction: 4 x 64/256 is one whole unit, which appears only
  // if the remainder is kept from frame to frame. The sum is 1000 + 624 + 1 = 1625.
  for (int i = 0; i < 4; i++) SorvexActorSpeed(&p, &s, Tables(p), 0);
  EXPECT_EQ(p.speed, 1000 + 4 * 156 + 1);
  // Above the target the over-speed loss applies.
  m.motion = 0;
  // The accelerator bit is still set, so the loss of 24 applies even with the throttle held.
  m.speed = 3100;
  SorvexActorSpeed(&m, &s, Tables(m), 0);
  EXPECT_EQ(m.speed, 3100 - 24);
  // Coasting at or below the target.
  m.control = 0;
  m.speed = 500;
  SorvexActorSpeed(&m, &s, Tables(m), 0);
  EXPECT_EQ(m.speed, 496);
}

}  // namespace

namespace {

// The high byte of the steering gives the factor: 0x0300 is 3, and 0xFD00 is -3, which gives the
// same rate with control bit 0x02 in place of 0x01. The icy rate needs both the course rule and
// the surface flag; the last row has just the rule and falls back to 90.
TEST_F(SorvexActorDriving, TurnRateFromSteeringAndSpeed) {
  struct Case {
    uint8_t machine;
    uint16_t steering, speed;
    uint8_t rules, flags;
    uint16_t turn;
    uint8_t control;
  };
  const Case cases[] = {
      {0, 0x0300, 1000, 0, 0, 90, 0x01},  // stock below v 18: 3 x 60 / 2
      {0, 0xFD00, 1000, 0, 0, 90, 0x02},
      {0, 0x0300, 3000, 0, 0, 60, 0x01},  // stock from v 18: 3 x 40 / 2
      {4, 0x0300, 3000, 0, 0, 90, 0x01},  // pack: 3 x 60 / 2
      {0, 0x0300, 1000, 1, 8, 84, 0x01},  // icy: 3 x 28
      {0, 0x0300, 1000, 1, 0, 90, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.machine) << " " << c.steering << " " << c.speed);
    SyntheticCourse course;
    // The rules byte lives in the course's work memory, so it is set on the course and not on the
    // machine.
    course.At(0x2410) = c.rules;
    SorvexMachineState m = MakeMachine(c.machine, 0, 0);
    m.steering = c.steering;
    m.speed = c.speed;
    m.surface_flags = c.flags;
    SorvexActorCourseTurnPerformance(&m, Tables(m), course.wram());
    EXPECT_EQ(m.turn_rate, c.turn);
    EXPECT_EQ(m.control, c.control);
  }
}

// An angle word has 256 steps per unit, so the slide of 128 is half a unit. With the direction
// already 50 or 100 units off the heading the slide and the assist stop, but the effect code is
// still set. Both buttons together cancel out.
TEST_F(SorvexActorDriving, ShoulderSlidesTheDirectionSideways) {
  struct Case {
    uint16_t held;
    uint8_t direction_units;
    int32_t moved;  // in angle words
    uint8_t effect, assist;
  };
  const Case cases[] = {
      {kSorvexInputL, 0, -128, 32, 2}, {kSorvexInputR, 0, 128, 33, 2},
      {kSorvexInputR, 50, 0, 33, 0},   {kSorvexInputL, 100, 0, 32, 0},
      {kSorvexInputL | kSorvexInputR, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " at " << int(c.direction_units));
    SorvexMachineState m = MakeMachine(0, 0, 0, 0x1000);
    m.direction = static_cast<uint16_t>(0x1000 + (c.direction_units << 8));
    m.held = c.held;
    m.speed = 1000;
    SorvexActorTurnPerformance(&m, Tables(m));
    // The steering is centred, so any change of direction comes from the shoulder button alone.
    EXPECT_EQ(m.turn_rate, 0);
    EXPECT_EQ(m.direction, 0x1000 + (c.direction_units << 8) + c.moved);
    EXPECT_EQ(m.effect, c.effect);
    EXPECT_EQ(m.grip_assist, c.assist);
  }
  SorvexMachineState m = MakeMachine(0, 0, 0, 0x1000);
  m.held = kSorvexInputL;
  m.control = 0x10;  // coasting: no slide
  SorvexActorTurnPerformance(&m, Tables(m));
  EXPECT_EQ(m.direction, 0x1000);
}

// The plate works when the heading is near the course heading: 10 against 20 is taken, 50 against
// 20 is not. It turns the direction to the course and adds control bit 0x40, the forced drive that
// has target 3584.
TEST_F(SorvexActorDriving, DashPlates) {
  SorvexMachineState m = MakeMachine(0, 0, 0, 10 << 8);
  m.surface_flags = 0x10;
  m.checkpoint_heading = 20;
  m.speed = 2000;
  m.control = 0x83;
  SorvexActorDash(&m);
  EXPECT_EQ(m.direction, 20 << 8);
  EXPECT_EQ(m.motion, 0x30);
  EXPECT_EQ(m.control, 0xC3);
  EXPECT_EQ(m.events, 0x80);
  m.speed = 3400;
  // Still on the plate, now close to the top. The speed is held at 3584, and the forced drive
  // ends: motion bit 0x10 and control bits 0xC0 go, while the steering bits stay.
  SorvexActorDash(&m);
  EXPECT_EQ(m.speed, 3584);
  EXPECT_EQ(m.motion, 0x20);
  EXPECT_EQ(m.control, 0x03);
  m.surface_flags = 0;
  m.control = 0xC0;
  m.speed = 2500;
  // Off the plate the drive bits are cleared at once, but the dash bit 0x20 outlasts them at speed
  // 2500 and is dropped at 2000.
  SorvexActorDash(&m);
  EXPECT_EQ(m.control, 0x00);
  EXPECT_EQ(m.motion, 0x20);
  m.speed = 2000;
  SorvexActorDash(&m);
  EXPECT_EQ(m.motion, 0x00);
  // Heading too far from the course: the plate does nothing.
  SorvexMachineState off = MakeMachine(0, 0, 0, 50 << 8);
  off.surface_flags = 0x10;
  off.checkpoint_heading = 20;
  SorvexActorDash(&off);
  EXPECT_EQ(off.motion, 0);
}

// The two tables give the x and y parts of the wind, each scaled by 8. Words 2 and 3 together read
// as one 32-bit value of -16, which is 8 x -2.
TEST_F(SorvexActorDriving, WindPushesTheVelocity) {
  rom.SetAll16(0x09EF92 + 12, 3);
  rom.SetAll16(0x09EFC2 + 12, static_cast<uint16_t>(-2));
  SorvexMachineState m = MakeMachine(0, 0, 0);
  m.surface_effects = 0x40;  // w = 0 + 52: index 12
  SorvexActorScratch s;
  SorvexActorScratchReset(&s);
  SorvexActorWind(&m, &s, Tables(m), 0);
  EXPECT_EQ(s.velocity[0], 0);
  EXPECT_EQ(s.velocity[1], 8 * 3 + 1);  // + 1 for a negative wy
  EXPECT_EQ(s.velocity[2], 0xFFFF);
  EXPECT_EQ(s.velocity[3], 0x10000 - 16);
  SorvexActorScratchReset(&s);
  SorvexActorWind(&m, &s, Tables(m), 1);  // out of control: no wind
  EXPECT_EQ(s.velocity[1], 0);
  // The scratch is not reset here, as the call before added nothing. Surface class 16 blocks the
  // wind even with the machine under control.
  m.surface_class = 16;
  SorvexActorWind(&m, &s, Tables(m), 0);
  EXPECT_EQ(s.velocity[1], 0);
}

}  // namespace
