// Traffic machines over the stub cartridge (tests/roms/versus_traffic.s):
// enable, the private bus, routine calls, spawns, removal, contacts and the
// validation of a decoded record.
#include "game/versus/race/sorvex_traffic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/interp/interp816.h"
#include "tests/game/versus/versus_fixtures.h"

namespace {

// Each test builds its world from three pieces: course supplies the shared 128 KiB image, guest
// stands for the captured RAM that Enable copies from, and traffic holds the private low copy that
// the routines run on. A test normally calls Enable, sets the spawn points with Candidate, runs
// frames with Tick, then reads single bytes of the low copy through Live and Live16. Machine t
// uses entry offset 2 * t + 2 in the guest's tables, so machine 0 is found at "+ 2".
class SorvexTrafficTest : public VersusStepTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rom.LoadCartridge("versus_traffic"));
    VersusStepTest::SetUp();
    for (uint32_t i = 0; i < 8; i++) course.Checkpoint(i, static_cast<uint16_t>(1000 + 200 * i), 2000, 0);
    guest.assign(kSorvexWramSize, 0);
    // $AD holds the highest checkpoint index rather than the count, so it must stay one below the
    // number of checkpoints laid out above.
    guest[0x00AD] = 7;  // eight checkpoints
    for (uint32_t y = 0; y < 32; y++) Candidate(y, 7000, 100, 0x10);
  }
  // The spawn stub hands back this point for checkpoint y.
  void Candidate(uint32_t y, uint16_t x, uint16_t yy, uint8_t heading) {
    // A point is spread over five tables of 32 bytes: x low, x high, y low, y high and heading.
    // For x = 7000 ($1B58), $58 goes to $1D00 + y and $1B to $1D20 + y.
    guest[0x1D00 + y] = static_cast<uint8_t>(x);
    guest[0x1D20 + y] = static_cast<uint8_t>(x >> 8);
    guest[0x1D40 + y] = static_cast<uint8_t>(yy);
    guest[0x1D60 + y] = static_cast<uint8_t>(yy >> 8);
    guest[0x1D80 + y] = heading;
    // Enable copies the tables from guest, so a point set later must also be written to the low
    // copy, where the running stub finds it. The 0xA0 bytes are the five tables together. The
    // pristine copy keeps the points it had at Enable.
    if (traffic) memcpy(traffic->live + 0x1D00, guest.data() + 0x1D00, 0xA0);
  }
  void Enable() { ASSERT_EQ(SorvexTrafficInit(traffic.get(), course.wram(), guest.data(), rom.Reader()), 1); }
  // The record is built afresh on each call, so the fault flag and the math registers start at
  // zero. The memory behind it is shared: writes through the bus land in the fixture's traffic and
  // course.
  SorvexTrafficBus Bus() {
    SorvexTrafficBus bus = {};
    bus.live = traffic->live;
    bus.image = course.wram();
    bus.reader = rom.Reader();
    return bus;
  }
  // Returns 1 for a completed frame, also when traffic is disabled, and 0 when a routine fails.
  int Tick() { return SorvexTrafficTickPlayers(traffic.get(), course.wram(), players, 2, 0, rom.Reader()); }
  uint8_t& Live(uint32_t at) { return traffic->live[at]; }
  uint16_t Live16(uint32_t at) const { return static_cast<uint16_t>(traffic->live[at] | traffic->live[at + 1] << 8); }

  SyntheticCourse course;
  std::vector<uint8_t> guest;
  std::unique_ptr<SorvexTraffic> traffic = std::make_unique<SorvexTraffic>();
  // The two players start only 100 units apart. Tests that depend on distance or sight move the
  // second one to (5000, 3000), so that the first alone decides the outcome.
  SorvexMachineState players[2] = {MakeMachine(0, 1000, 2000), MakeMachine(1, 1100, 2000)};
};

TEST_F(SorvexTrafficTest, EnableNeedsTheRoutinesAndCopiesTheRanges) {
  // The two patterns differ, so a range copied from the wrong place, or cleared by mistake, shows
  // up in the comparisons below.
  for (uint32_t i = 0; i < 0x2000; i++) guest[i] = static_cast<uint8_t>(i * 7 + 1);
  for (uint32_t i = 0x2000; i < 0x8000; i++) guest[i] = static_cast<uint8_t>(i >> 3);
  // Either first byte wrong: refused, the race then runs with players only.
  for (uint32_t at : {0x00DE57u, 0x009144u}) {
    // This is the byte the stub cartridge holds at that address. It is put back after the check so
    // that the next round has only its own routine damaged.
    const uint8_t was = static_cast<uint8_t>(at == 0x00DE57 ? 0xE2 : 0x08);
    rom.Set8(0, at, 0xEA);
    memset(traffic.get(), 0, sizeof *traffic);
    EXPECT_EQ(SorvexTrafficInit(traffic.get(), course.wram(), guest.data(), rom.Reader()), 0) << std::hex << at;
    EXPECT_EQ(traffic->enabled, 0);
    rom.Set8(0, at, was);
  }
  // A reader without a callback is refused in the same way as a wrong routine byte.
  EXPECT_EQ(SorvexTrafficInit(traffic.get(), course.wram(), guest.data(), SorvexRomReader{}), 0);
  Enable();
  EXPECT_EQ(traffic->enabled, 1);
  // Lists the guest addresses that survive into the pristine copy; the rest of the low 8 KiB must
  // be zero. The machine tables from $0B00 are outside the list, so no machine of the captured
  // race is carried over. Single bytes matter: $10D6 and $10D8 are kept, $10D7 is not.
  const auto kept = [](uint32_t a) {
    return (a >= 0xAD && a <= 0xB1) || (a >= 0x1000 && a <= 0x1055) || a == 0x1075 || a == 0x10D6 ||
           a == 0x10D8 || a == 0x10DA || (a >= 0x1200 && a <= 0x1DFF);
  };
  for (uint32_t a = 0; a < 0x2000; a++) {
    // $1064 is set to 4 whatever the guest held. It is the counter that picks the explosive
    // machines.
    const uint8_t want = a == 0x1064 ? 4 : (kept(a) ? guest[a] : 0);
    ASSERT_EQ(traffic->pristine[a], want) << std::hex << a;
  }
  EXPECT_EQ(memcmp(traffic->live, traffic->pristine, sizeof traffic->live), 0);
  // Guest $2000-$7FFF moves to $8000-$DFFF of the image, and guest $0500-$06FF to $7E00-$7FFF just
  // below it.
  EXPECT_EQ(memcmp(course.wram() + 0x8000, guest.data() + 0x2000, 0x6000), 0);
  EXPECT_EQ(memcmp(course.wram() + 0x7E00, guest.data() + 0x0500, 0x200), 0);
}

TEST_F(SorvexTrafficTest, PrivateBus) {
  Enable();
  // The image is flat, with bank $7F following bank $7E, so offset 0x13000 is $7F:3000.
  course.At(0x3000) = 0x33;
  course.At(0x13000) = 0x44;
  Live(0x0123) = 0x55;
  rom.Set8(0, 0x03C000, 0x66);
  struct Case {
    const char* what;
    bool write;
    uint32_t address;
    uint8_t value;  // written, or expected on a read
    bool fault;
  };
  // In the order the bus tests its ranges.
  const Case cases[] = {
      {"low copy in $7E", false, 0x7E0123, 0x55, false},
      {"image in $7E", false, 0x7E3000, 0x33, false},
      {"image in $7F", false, 0x7F3000, 0x44, false},
      {"low copy in bank $00", false, 0x000123, 0x55, false},
      {"low copy in bank $80", false, 0x800123, 0x55, false},
      {"low copy beyond $3F", false, 0x400123, 0x00, true},
      {"ROM", false, 0x03C000, 0x66, false},
      {"unmapped I/O", false, 0x002100, 0x00, true},
      {"math port outside bank $00", false, 0x014214, 0x00, true},
      {"write low copy", true, 0x7E0100, 0x11, false},
      {"write $7E beyond the low copy", true, 0x7E3000, 0x99, true},
      {"write $7F", true, 0x7F3000, 0x99, false},
      {"write low copy in bank $BF", true, 0xBF0200, 0x22, false},
      {"write ROM", true, 0x008000, 0x01, true},
      {"write $4202 outside bank $00", true, 0x014202, 0x01, true},
  };
  for (const Case& c : cases) {
    // A new bus for each case keeps a fault of one case from being counted in the next. A faulting
    // read must still return 0.
    SorvexTrafficBus bus = Bus();
    if (c.write) {
      SorvexTrafficBusWrite(&bus, c.address, c.value);
    } else {
      EXPECT_EQ(SorvexTrafficBusRead(&bus, c.address), c.value) << c.what;
    }
    EXPECT_EQ(bus.fault, c.fault ? 1 : 0) << c.what;
  }
  // Writes through bank $7E and through bank $BF reach the same low copy.
  EXPECT_EQ(Live(0x0100), 0x11);
  EXPECT_EQ(Live(0x0200), 0x22);
  EXPECT_EQ(course.At(0x3000), 0x33);  // the faulting write did not land
  EXPECT_EQ(course.At(0x13000), 0x99);

  // One bus is used for the whole math sequence, because the operands and results live in the bus
  // record between accesses.
  SorvexTrafficBus bus = Bus();
  SorvexTrafficBusWrite(&bus, 0x004202, 200);
  // Writing the second factor starts the multiplication: 200 * 201 = 40,200 = $9D08, read back as
  // $08 and then $9D.
  SorvexTrafficBusWrite(&bus, 0x004203, 201);
  EXPECT_EQ(SorvexTrafficBusRead(&bus, 0x004216), (200 * 201) & 0xFF);
  EXPECT_EQ(SorvexTrafficBusRead(&bus, 0x004217), (200 * 201) >> 8);
  SorvexTrafficBusWrite(&bus, 0x004204, 0x34);
  SorvexTrafficBusWrite(&bus, 0x004205, 0x12);
  SorvexTrafficBusWrite(&bus, 0x004206, 0);  // divide by zero
  EXPECT_EQ(bus.quotient, 0xFFFF);
  // The remainder shares its register with the product, so after a division by zero the dividend
  // is found here.
  EXPECT_EQ(bus.product, 0x1234);
  SorvexTrafficBusWrite(&bus, 0x004204, 0x35);  // low byte only, high kept
  // Writing the divisor starts the division. The dividend is now $1235, and $1235 / $10 gives
  // quotient $0123 and remainder 5.
  SorvexTrafficBusWrite(&bus, 0x004206, 0x10);
  EXPECT_EQ(SorvexTrafficBusRead(&bus, 0x004214), 0x1235 / 0x10 & 0xFF);
  EXPECT_EQ(SorvexTrafficBusRead(&bus, 0x004215), 0x1235 / 0x10 >> 8);
  EXPECT_EQ(SorvexTrafficBusRead(&bus, 0x004217), 0);  // remainder 5
  EXPECT_EQ(SorvexTrafficBusRead(&bus, 0x004216), 5);
  EXPECT_EQ(bus.fault, 0);
}

TEST_F(SorvexTrafficTest, CallEndsOnlyThroughTheReturnAddress) {
  Enable();
  // A marker value: the call runs the interpreter, which uses this global, and must put the
  // caller's value back after a failed call as well as a good one.
  g_interp816_cur_pc = 0x80ABCD;
  struct Case {
    const char* what;
    uint16_t entry;
    bool ok;
  };
  const Case cases[] = {
      {"shared routine", 0x9144, true},   {"faults on $7E:3000", 0x8100, false},
      {"writes $7F:3000", 0x8110, true},  {"never returns", 0x8120, false},
      {"returns elsewhere", 0x8130, false}, {"divides", 0x8140, true},
  };
  // Input of the dividing stub: dividend $1234 in $1F30-$1F31 and divisor 0 in $1F32.
  Live(0x1F30) = 0x34;
  Live(0x1F31) = 0x12;
  Live(0x1F32) = 0;
  for (const Case& c : cases) {
    SorvexTrafficBus bus = Bus();
    EXPECT_EQ(SorvexTrafficCall(&bus, c.entry, 2, 0), c.ok) << c.what;
    // The stack slot of the return address must read $FFFF after every case, including the
    // routines that fault, never return or return elsewhere.
    EXPECT_EQ(Live(0x01FE), 0xFF) << c.what;
    EXPECT_EQ(Live(0x01FF), 0xFF) << c.what;
    EXPECT_EQ(g_interp816_cur_pc, 0x80ABCDu) << c.what;
  }
  EXPECT_EQ(Live(0x1F00), 1);
  EXPECT_EQ(course.At(0x13000), 0xA5);
  // The stub that faults on $7E:3000 must leave the image unchanged there.
  EXPECT_EQ(course.At(0x3000), 0);
  EXPECT_EQ(Live16(0x1F34), 0xFFFF);  // quotient of a divide by zero
  EXPECT_EQ(Live16(0x1F36), 0x1234);  // remainder = dividend
  // The global outlives this test, so the marker is removed for the tests that follow.
  g_interp816_cur_pc = 0;
}

TEST_F(SorvexTrafficTest, AltitudeRoutineIsNativeOnImportedCourses) {
  Enable();
  const auto call = [&](uint16_t x) {
    // The guest's stub sets $1F20 to 1. Clearing it first makes the result tell which routine ran:
    // 1 for the guest's, 0 for the native one.
    Live(0x1F20) = 0;
    SorvexTrafficBus bus = Bus();
    EXPECT_TRUE(SorvexTrafficCall(&bus, 0x9B4F, x, 0));
    return Live(0x1F20);
  };
  EXPECT_EQ(call(2), 1);  // no course record: the guest's routine runs
  // From here the course has a record, which is the condition for the native step.
  course.Area(0);
  Live(0x0BC0 + 2) = 0;
  Live(0x0BC1 + 2) = 8;  // airborne at 2048: the native step pulls it down
  Live(0x0D51 + 2) = 0x80;
  EXPECT_EQ(call(2), 0);
  // Offsets 2 to 8 are the four traffic machines. Offset 10 lies past them and offset 0 is the
  // player's entry, so both stay with the guest's routine.
  EXPECT_EQ(call(8), 0);
  EXPECT_EQ(call(10), 1);  // beyond the traffic entries
  EXPECT_EQ(call(0), 1);
}

TEST_F(SorvexTrafficTest, SpawnDistanceBoundaries) {
  Enable();
  // Behind the players (unseen), straight down the y axis from player 1.
  players[1] = MakeMachine(1, 5000, 3000);
  // All eight checkpoints offer the same point, so the result does not depend on which one is
  // tried. The squared distance is 679 * 679 = 461,041, just under the limit of 462,400.
  for (uint32_t y = 0; y < 8; y++) Candidate(y, 1000, 2000 + 679, 0x10);
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(traffic->active, 0);  // 679 units: too close, every try
  for (uint32_t y = 0; y < 8; y++) Candidate(y, 1000, 2000 + 680, 0x10);
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(traffic->active & 1, 1);  // 680 units (462,400) is far enough
  EXPECT_EQ(Live16(0x0B70 + 2), 1000);
  EXPECT_EQ(Live16(0x0B90 + 2), 2680);
  EXPECT_EQ(Live(0x0D00 + 2), 2);  // k starts at t + 2
  EXPECT_EQ(Live(0x1130 + 2), 0);
  EXPECT_EQ(Live16(0x0B20 + 2), 0x0500);
  // The heading byte of the point becomes the high byte of the 16-bit heading: $10 gives $1000.
  EXPECT_EQ(Live16(0x0BD0 + 2), 0x1000);
  // Machine 1 wants the same point: within 360 units of machine 0.
  EXPECT_EQ(traffic->active & 2, 0);
}

TEST_F(SorvexTrafficTest, SpawnRejectsSurfacesHeadingsAndSeenPoints) {
  Enable();
  players[1] = MakeMachine(1, 5000, 3000);
  struct Case {
    const char* what;
    uint16_t x, y;
    uint8_t code, heading;
    bool spawns;
  };
  // Each refused case breaks one rule. The point seen ahead is 400 and 600 units from player 1, a
  // squared distance of 520,000, so distance does not refuse it. Headings run from $00 to $BF,
  // which makes $C0 the first invalid one.
  const Case cases[] = {
      {"plain road", 1000, 2700, 130, 0x10, true},   {"class 16", 1000, 2700, 100, 0x10, false},
      {"jump plate", 1000, 2700, 166, 0x10, false},  {"rough", 1000, 2700, 186, 0x10, false},
      {"heading $BF", 1000, 2700, 130, 0xBF, true},  {"heading $C0", 1000, 2700, 130, 0xC0, false},
      {"seen ahead", 1400, 1400, 130, 0x10, false},  {"x beyond $1FFF", 0x2000, 2700, 130, 0x10, false},
  };
  for (const Case& c : cases) {
    // The reset comes before Candidate, because Candidate writes into the low copy that the reset
    // works on. Refilling the course also removes the surface painted by the previous case.
    SorvexTrafficReset(traffic.get());
    course.Fill(130);
    // The mask applies to the painted spot only and keeps it on the course for x = $2000; the
    // candidate itself keeps the invalid x.
    course.Paint(c.x & 0x1FFF, c.y, c.code);
    for (uint32_t y = 0; y < 8; y++) Candidate(y, c.x, c.y, c.heading);
    ASSERT_EQ(Tick(), 1) << c.what;
    EXPECT_EQ(traffic->active & 1, c.spawns ? 1 : 0) << c.what;
  }
}

TEST_F(SorvexTrafficTest, EveryFourthSpawnIsExplosive) {
  Enable();
  players[1] = MakeMachine(1, 5000, 3000);
  // Four machines far apart from one another, all behind player 1.
  const uint16_t xs[4] = {200, 1000, 1800, 7800};
  struct Want {
    uint8_t counter, flags, kind;
  };
  // The counter starts at 4 and drops with each spawn. The fourth spawn brings it to 0, which
  // reloads it to 4 and makes that machine explosive: flag bit $20 set and kind 6 in place of 4.
  const Want want[4] = {{3, 0xC1, 4}, {2, 0xC1, 4}, {1, 0xC1, 4}, {4, 0xE1, 6}};
  for (uint32_t t = 0; t < 4; t++) {
    // With one shared point per frame only machine t can spawn. The machines after it would stand
    // within 360 units of it and are refused until the next point is offered.
    for (uint32_t y = 0; y < 8; y++) Candidate(y, xs[t], 2800, 0x10);
    ASSERT_EQ(Tick(), 1);
    const uint32_t x = 2 * t + 2;
    ASSERT_TRUE(traffic->active >> t & 1) << t;
    EXPECT_EQ(Live(0x1064), want[t].counter) << t;
    EXPECT_EQ(Live(0x0B00 + x), want[t].flags) << t;
    EXPECT_EQ(Live(0x0C41 + x), want[t].kind) << t;
    EXPECT_EQ(Live(0x0B10 + x), 0x80);
    EXPECT_EQ(Live(0x0D71 + x), 0x94);
  }
  SorvexTrafficMachine out[4];
  SorvexTrafficDescribe(traffic.get(), out);
  for (uint32_t t = 0; t < 4; t++) {
    EXPECT_EQ(out[t].present, 1);
    EXPECT_EQ(out[t].explosive, t == 3 ? 1 : 0);
    EXPECT_EQ(out[t].state.energy, 2048);
  }
}

TEST_F(SorvexTrafficTest, RunningMachinesCallTheirRoutines) {
  Enable();
  players[1] = MakeMachine(1, 5000, 3000);
  for (uint32_t y = 0; y < 8; y++) Candidate(y, 1000, 2800, 0x10);
  ASSERT_EQ(Tick(), 1);
  ASSERT_EQ(traffic->active & 1, 1);
  // Remembers the count so far, so the check below measures a single frame.
  const uint8_t shared = Live(0x1F00);
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(Live16(0x0B70 + 2), 1001);  // the mover stub ran
  EXPECT_EQ(Live(0x1F10 + 2), 6);       // the $DE57 stub multiplied X by 3
  EXPECT_EQ(Live(0x1F00), shared + 1);  // one shared call per frame
  EXPECT_EQ(Live16(0x0B70), 1000);      // player 1 in the guest's entry 0
  // A wall under the machine stops it next frame.
  course.Paint(1001, 2800, 208);
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(Live(0x0B00 + 2), 0);
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(traffic->active & 1, 0);
}

TEST_F(SorvexTrafficTest, LostMachineStopsAndRespawnsAhead) {
  Enable();
  // Machine 0 at checkpoint 6; player 1 at checkpoint 1: 3 behind of 8.
  for (uint32_t y = 0; y < 8; y++) Candidate(y, 1000, 2800, 0x10);
  players[1] = MakeMachine(1, 5000, 3000);
  ASSERT_EQ(Tick(), 1);
  ASSERT_EQ(traffic->active & 1, 1);
  // Going round from 6 to 1 on eight checkpoints is 3 steps: 6, 7, 0, 1.
  Live(0x0D00 + 2) = 6;
  players[0].checkpoint = 1;
  Live(0x0B70 + 2) = 0xA0;  // x 8096 - far from both players, out of sight
  Live(0x0B71 + 2) = 0x1F;
  // The new point must be in place before the tick, since the stop and the respawn happen in the
  // same frame.
  for (uint32_t y = 0; y < 8; y++) Candidate(y, 2000, 3900, 0x20);
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(traffic->active & 1, 1);  // stopped and spawned again this frame
  EXPECT_EQ(Live16(0x0B70 + 2), 2000);
  EXPECT_EQ(Live(0x0D00 + 2), 3);  // player 1's checkpoint + 2
  // Within 900 units of a player it is not lost.
  Live(0x0D00 + 2) = 6;
  // Same x as the machine and 899 units away in y, one unit inside the limit. The checkpoint
  // staying at 6, not going back to 3, shows that no respawn took place.
  players[1] = MakeMachine(1, 2000, 3900 - 899);
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(Live(0x0D00 + 2), 6);
}

TEST_F(SorvexTrafficTest, FailingRoutineFailsTheFrame) {
  // The four bytes are the store followed by RTS. The bus faults on $2100, so the call fails and
  // the failure has to reach the result of Tick.
  rom.Fill(0, 0x00E309, {0x8D, 0x00, 0x21, 0x60});  // STA $2100: unmapped
  Enable();
  EXPECT_EQ(Tick(), 0);
  memset(traffic.get(), 0, sizeof *traffic);
  EXPECT_EQ(Tick(), 1);  // disabled: nothing to do
  // Disabled traffic returns 1 before the player count matters, so even a count of 5 passes here.
  EXPECT_EQ(SorvexTrafficTickPlayers(traffic.get(), course.wram(), players, 5, 0, rom.Reader()), 1);
  Enable();
  EXPECT_EQ(SorvexTrafficTickPlayers(traffic.get(), course.wram(), players, 5, 0, rom.Reader()), 0);
}

TEST_F(SorvexTrafficTest, Contacts) {
  Enable();
  players[1] = MakeMachine(1, 5000, 3000);
  for (uint32_t y = 0; y < 8; y++) Candidate(y, 1000, 2800, 0x10);
  ASSERT_EQ(Tick(), 1);
  ASSERT_EQ(traffic->active & 1, 1);
  // Put machine 0 just ahead and to the left of player 1.
  Live(0x0B70 + 2) = static_cast<uint8_t>(990);
  Live(0x0B71 + 2) = 990 >> 8;
  Live(0x0B90 + 2) = static_cast<uint8_t>(1995);
  Live(0x0B91 + 2) = 1995 >> 8;
  Live(0x0B20 + 2) = 0;
  Live(0x0B21 + 2) = 1;
  players[0].speed = 3000;
  // Taken after the speed is set, so it serves both as the reference for the first touch and as
  // the starting state for the second.
  SorvexMachineState before = players[0];
  const SorvexMachineState view = SorvexTrafficPose(traffic.get(), 0);
  SorvexTrafficContact(traffic.get(), 0, &players[0], rom.Reader());
  EXPECT_NE(traffic->contact[0], 0);
  const SorvexMachineState after = SorvexTrafficPose(traffic.get(), 0);
  EXPECT_TRUE(after.speed != view.speed || after.direction != view.direction || after.spin != view.spin)
      << "the contact's effect on the traffic machine is written back";
  EXPECT_NE(memcmp(&before, &players[0], sizeof before), 0);

  // The same touch with an explosive machine: the player takes the blast.
  traffic->contact[0] = 0;
  Live(0x0B00 + 2) = 0xE1;
  players[0] = before;
  SorvexTrafficContact(traffic.get(), 0, &players[0], rom.Reader());
  // The blast only requests the removal. The flags byte still marks the machine as explosive,
  // which is why it is described as explosive but not present until the next tick handles the
  // request.
  EXPECT_EQ(Live(0x1140 + 2), 1);
  EXPECT_EQ(players[0].flash_timer, 133);
  EXPECT_EQ(players[0].spin, 512);  // screen X at most 127: kind 1
  EXPECT_NE(traffic->contact[0], 0);
  SorvexTrafficMachine out[4];
  SorvexTrafficDescribe(traffic.get(), out);
  EXPECT_EQ(out[0].present, 0);  // removal requested
  EXPECT_EQ(out[0].explosive, 1);
  ASSERT_EQ(Tick(), 1);
  EXPECT_NE(Live(0x0B00 + 2), 0xE1);

  // Disabled traffic clears the player's contact bytes.
  traffic->contact[4] = 2;
  traffic->enabled = 0;
  SorvexTrafficContact(traffic.get(), 1, &players[1], rom.Reader());
  EXPECT_EQ(traffic->contact[4], 0);
}

TEST_F(SorvexTrafficTest, ValidationRefusesEachRule) {
  Enable();
  players[1] = MakeMachine(1, 5000, 3000);
  for (uint32_t y = 0; y < 8; y++) Candidate(y, 1000, 2800, 0x10);
  ASSERT_EQ(Tick(), 1);
  ASSERT_EQ(SorvexTrafficValid(traffic.get(), course.wram()), 1);
  // The captured $AD must agree with the live and pristine ones. Fixing it at 7 leaves each case
  // below with only its own rule broken.
  course.At(0x00AD) = 7;
  struct Case {
    const char* what;
    void (*mutate)(SorvexTraffic*);
  };
  // Each entry breaks one rule of a valid record. "remove 2" also sets the explosive flags, so
  // that only the value 2 is wrong. Position cases change the high byte alone: x 1000 ($03E8)
  // becomes $20E8, past the limit of $1FFF, and y 2800 ($0AF0) becomes $10F0, past $0FFF. Offsets
  // $0B00 and $0B0A are the entries on either side of the four machines and must stay 0.
  const Case cases[] = {
      {"enabled 2", [](SorvexTraffic* t) { t->enabled = 2; }},
      {"mask 16", [](SorvexTraffic* t) { t->active = 16; }},
      {"live $AD", [](SorvexTraffic* t) { t->live[0xAD] = 6; }},
      {"pristine $AD", [](SorvexTraffic* t) { t->pristine[0xAD] = 6; }},
      {"live $1064 0", [](SorvexTraffic* t) { t->live[0x1064] = 0; }},
      {"live $1064 5", [](SorvexTraffic* t) { t->live[0x1064] = 5; }},
      {"pristine $1064", [](SorvexTraffic* t) { t->pristine[0x1064] = 3; }},
      {"disabled with a mask", [](SorvexTraffic* t) { t->enabled = 0; }},
      {"live $0B00", [](SorvexTraffic* t) { t->live[0x0B00] = 1; }},
      {"live $0B0A", [](SorvexTraffic* t) { t->live[0x0B0A] = 1; }},
      {"pristine $0B04", [](SorvexTraffic* t) { t->pristine[0x0B04] = 1; }},
      {"contact 3", [](SorvexTraffic* t) { t->contact[15] = 3; }},
      {"remove 2", [](SorvexTraffic* t) { t->live[0x1142] = 2; t->live[0x0B02] = 0xE1; }},
      {"remove not explosive", [](SorvexTraffic* t) { t->live[0x1142] = 1; }},
      {"x 8192", [](SorvexTraffic* t) { t->live[0x0B73] = 0x20; }},
      {"y 4096", [](SorvexTraffic* t) { t->live[0x0B93] = 0x10; }},
      {"heading $C000", [](SorvexTraffic* t) { t->live[0x0BD3] = 0xC0; }},
      {"direction $C000", [](SorvexTraffic* t) { t->live[0x0BE3] = 0xC0; }},
      {"checkpoint 8", [](SorvexTraffic* t) { t->live[0x0D02] = 8; }},
      {"route 3", [](SorvexTraffic* t) { t->live[0x1132] = 3; }},
  };
  for (const Case& c : cases) {
    // Works on a copy so that the changes do not add up and the original is still valid for the
    // last check.
    auto copy = std::make_unique<SorvexTraffic>(*traffic);
    c.mutate(copy.get());
    EXPECT_EQ(SorvexTrafficValid(copy.get(), course.wram()), 0) << c.what;
  }
  // Here the record is untouched and the captured image is what disagrees.
  course.At(0x00AD) = 6;
  EXPECT_EQ(SorvexTrafficValid(traffic.get(), course.wram()), 0) << "captured $AD";
}

}  // namespace
