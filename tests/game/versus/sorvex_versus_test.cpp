// The versus world: creation checks, countdown, laps, results, ranks, the
// rear warning, the save image with its validity rules, the digest and the
// determinism rollback relies on. Races run on the synthetic course with the
// stub cartridge's traffic routines.
#include "game/versus/sorvex_versus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/game/versus/versus_fixtures.h"

namespace {

// Packs the course into bits 0-15, machine p into byte 2 + p and the player count into byte 6, so
// Key(3, 2) is 0x0002030201000003. The machines and the count are widened to 64 bits first,
// because shifting a 32-bit value by 32 or more is undefined. The course is not masked: a value
// above 0xFFFF would spill into machine 0.
SorvexVersusKey Key(uint32_t course, uint32_t players, uint32_t m0 = 0, uint32_t m1 = 1, uint32_t m2 = 2,
                    uint32_t m3 = 3) {
  return course | uint64_t{m0} << 16 | uint64_t{m1} << 24 | uint64_t{m2} << 32 | uint64_t{m3} << 40 |
         uint64_t{players} << 48;
}

class SorvexVersusTest : public VersusStepTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rom.LoadCartridge("versus_traffic"));
    VersusStepTest::SetUp();
    for (uint32_t i = 0; i < 8; i++) course.Checkpoint(i, static_cast<uint16_t>(1000 + 300 * i), 2000, 0);
    course.FinishLine(10, 7);  // x 2560-2815, y 1792-2303
    for (uint32_t y = 0; y < 32; y++) {
      // The cast wraps 200 + 40 * y at 256 (y = 2 gives 280, kept as 24). With the fixed high byte
      // 0x1C, x stays within 7168 to 7423.
      course.At(0x1D00 + y) = static_cast<uint8_t>(200 + 40 * y);
      course.At(0x1D20 + y) = 0x1C;  // x around 7400
      course.At(0x1D40 + y) = 0x00;
      course.At(0x1D60 + y) = 0x0C;  // y 3072
      course.At(0x1D80 + y) = 0x10;
    }
    // The spawns stand 60 apart because creation refuses two players on the same point.
    for (uint32_t p = 0; p < 4; p++) spawns[p] = MakeMachine(0, static_cast<uint16_t>(1000 + 60 * p), 2000);
  }
  // Both worlds are destroyed here whatever the test did, so a test that destroys one itself must
  // replace the pointer or set it to null.
  void TearDown() override {
    SorvexVersusDestroy(world);
    SorvexVersusDestroy(other);
  }
  // Traffic is switched on straight after creation because it is refused once the countdown has
  // begun or a frame has run.
  SorvexVersusSession* Create(uint32_t players, bool traffic = false) {
    SorvexVersusSession* w = SorvexVersusCreate(Key(3, players), course.wram(), spawns, rom.Reader());
    if (w && traffic) {
      EXPECT_TRUE(SorvexVersusEnableTraffic(w, course.wram()));
    }
    return w;
  }
  // Readies all four slots whatever the count; slots beyond the count are ignored, and the last
  // real player's ready starts the countdown.
  static void Start(SorvexVersusSession* w) {
    for (uint32_t p = 0; p < 4; p++) SorvexVersusReady(w, p, true);
  }
  // Gives the same buttons to all four slots and needs a 1 from each tick, so it cannot be used on
  // a waiting or finished world, where the tick returns 0. A failed ASSERT leaves this helper but
  // not the test that called it.
  static void Run(SorvexVersusSession* w, uint32_t frames, uint16_t input = 0) {
    const int16_t in[4] = {static_cast<int16_t>(input), static_cast<int16_t>(input), static_cast<int16_t>(input),
                           static_cast<int16_t>(input)};
    for (uint32_t i = 0; i < frames; i++) ASSERT_EQ(SorvexVersusTick(w, in), 1);
  }
  // Inputs of frame f in a fixed script: players steer and boost differently.
  static void Script(int16_t in[4], uint32_t f) {
    // The buttons depend on the frame number alone, so a world resumed at frame f gets exactly
    // what the first run got. Player 0 steers left in frames 40-79 of each 120 and right in
    // 110-164 of each 220, so both are held at once in frames 160-164.
    for (uint32_t p = 0; p < 4; p++) {
      uint16_t v = kSorvexInputB;
      if ((f / (40 + 7 * p)) % 3 == 1) v |= kSorvexInputLeft;
      if ((f / (55 + 5 * p)) % 4 == 2) v |= kSorvexInputRight | kSorvexInputR;
      if (f % (300 + 50 * p) == 0) v |= kSorvexInputA;
      in[p] = static_cast<int16_t>(v);
    }
  }
  std::vector<uint8_t> Save(const SorvexVersusSession* w) {
    std::vector<uint8_t> image(SorvexVersusSaveSize());
    EXPECT_TRUE(SorvexVersusSave(w, image.data(), static_cast<uint32_t>(image.size())));
    return image;
  }
  // Parks machine p at the finish line (left half when `right` is false).
  void Park(uint32_t p, bool right) {
    SorvexMachineState& s = world->machines[p].state;
    s.x = right ? 2560 + 0x90 : 2560 + 0x10;
    s.y = static_cast<uint16_t>(1900 + 40 * p);
    s.speed = 0;
  }
  // Leaves the world at race tick 0: the tick that ends the countdown starts the race without
  // counting as a race tick.
  void RaceTo(SorvexVersusSession* w) {
    Start(w);
    Run(w, kSorvexCountdown);
    ASSERT_EQ(w->race_state, kSorvexRaceRunning);
  }

  SyntheticCourse course;
  SorvexMachineState spawns[4];
  SorvexVersusSession* world = nullptr;
  SorvexVersusSession* other = nullptr;
};

TEST_F(SorvexVersusTest, CreateRejectsEachBadInput) {
  struct Case {
    const char* what;
    SorvexVersusKey key;
    void (*mutate)(SorvexMachineState*, FakeRom*);
    bool no_wram, no_spawns, no_callback;
    uint8_t flags;
  };
  const auto none = [](SorvexMachineState*, FakeRom*) {};
  const Case cases[] = {
      {"course 0xFFFF", Key(0xFFFF, 2), none, false, false, false, 0},
      {"count 5", Key(3, 5), none, false, false, false, 0},
      {"count 1", Key(3, 1), none, false, false, false, 0},
      {"machine 12", Key(3, 2, 0, 12), none, false, false, false, 0},
      {"no work RAM", Key(3, 2), none, true, false, false, 0},
      {"no spawn records", Key(3, 2), none, false, true, false, 0},
      {"no reader callback", Key(3, 2), none, false, false, true, 0},
      {"flags 16", Key(3, 2), none, false, false, false, 16},
      {"unavailable machine", Key(3, 2, 0, 4), [](SorvexMachineState*, FakeRom* r) { r->DropImage(1); }, false,
       false, false, 0},
      {"x 8192", Key(3, 2), [](SorvexMachineState* s, FakeRom*) { s[1].x = 8192; }, false, false, false, 0},
      {"y 4096", Key(3, 2), [](SorvexMachineState* s, FakeRom*) { s[1].y = 4096; }, false, false, false, 0},
      {"heading 0xC000", Key(3, 2), [](SorvexMachineState* s, FakeRom*) { s[0].heading = 0xC000; }, false, false,
       false, 0},
      {"checkpoint 8", Key(3, 2), [](SorvexMachineState* s, FakeRom*) { s[0].checkpoint = 8; }, false, false, false,
       0},
      {"same point", Key(3, 2), [](SorvexMachineState* s, FakeRom*) { s[1].x = s[0].x; }, false, false, false, 0},
  };
  for (const Case& c : cases) {
    // ROM and spawn records are made afresh for each case, since a mutation may drop a ROM image
    // or spoil a record and would otherwise make later cases fail for the wrong reason.
    FakeRom local;
    local.StockTables();
    SorvexMachineState s[4];
    memcpy(s, spawns, sizeof s);
    c.mutate(s, &local);
    SorvexRomReader reader = local.Reader(c.flags);
    if (c.no_callback) reader.read = nullptr;
    EXPECT_EQ(SorvexVersusCreate(c.key, c.no_wram ? nullptr : course.wram(), c.no_spawns ? nullptr : s, reader),
              nullptr)
        << c.what;
  }
  // A machine beyond the count is not looked at; count 0 means two players.
  spawns[2].x = 9000;
  world = SorvexVersusCreate(Key(3, 0, 0, 1, 12, 12), course.wram(), spawns, rom.Reader());
  ASSERT_NE(world, nullptr);
  // The count is stored as 2 although the key said 0. Slots 2 and 3 name machine 12, which would
  // be refused for a real player.
  EXPECT_EQ(world->key[6], 2);
  EXPECT_EQ(world->race_state, kSorvexRaceWaiting);
  EXPECT_EQ(world->countdown, kSorvexCountdown);
  const SorvexMachineState& s = world->spawn[1];
  EXPECT_EQ(s.x, spawns[1].x);
  EXPECT_EQ(s.machine, 1);
  EXPECT_EQ(s.energy, 2048);
  EXPECT_EQ(s.speed_row, 29);  // $00:FA79 + slot
  EXPECT_EQ(s.steer_row, 18);  // $00:FA7D + slot
  // The live machine starts as a byte copy of its spawn record, while slot 2 is all zero even
  // though the caller's record there held x = 9000.
  EXPECT_EQ(memcmp(&world->machines[1].state, &s, sizeof s), 0);
  SorvexMachineState zero{};
  EXPECT_EQ(memcmp(&world->machines[2].state, &zero, sizeof zero), 0);
}

TEST_F(SorvexVersusTest, TrafficIsEnabledOnlyBeforeTheRace) {
  world = Create(2);
  ASSERT_TRUE(SorvexVersusEnableTraffic(world, course.wram()));
  EXPECT_EQ(world->traffic.enabled, 1);
  EXPECT_EQ(memcmp(world->wram, world->pristine, kSorvexWramSize), 0);
  Start(world);
  EXPECT_FALSE(SorvexVersusEnableTraffic(world, course.wram()));  // state 1
  SorvexVersusRestart(world);
  EXPECT_EQ(world->race_state, kSorvexRaceWaiting);
  // The frame is set by hand to separate the two conditions: the race is waiting again, but a
  // world that has run a frame is still refused.
  world->frame = 1;
  EXPECT_FALSE(SorvexVersusEnableTraffic(world, course.wram()));  // after the first tick
  EXPECT_FALSE(SorvexVersusEnableTraffic(nullptr, course.wram()));
  // A cartridge without the routines: refused, the race runs with players only.
  other = Create(2);
  // The world is created first and the routine byte cleared afterwards, so the refusal comes from
  // SorvexVersusEnableTraffic and not from creation. The short race then shows that the refusal
  // left the world usable.
  rom.Set8(0, 0x009144, 0);
  EXPECT_FALSE(SorvexVersusEnableTraffic(other, course.wram()));
  EXPECT_EQ(other->traffic.enabled, 0);
  RaceTo(other);
  Run(other, 30);
}

TEST_F(SorvexVersusTest, CountdownIsQuietThenRevsThenLaunches) {
  world = Create(2);
  const int16_t in[4] = {};
  EXPECT_EQ(SorvexVersusTick(world, in), 0);  // waiting for players
  SorvexVersusReady(world, 0, true);
  SorvexVersusReady(world, 5, true);  // beyond the count: ignored
  EXPECT_EQ(world->race_state, kSorvexRaceWaiting);
  SorvexVersusReady(world, 1, true);
  ASSERT_EQ(world->race_state, kSorvexRaceCountdown);
  // 248 - 68 = 180: pressing B has no effect on speed during these frames, and the 69th tick is
  // the first that revs.
  Run(world, 68, kSorvexInputB);
  EXPECT_EQ(world->machines[0].state.speed, 0);  // quiet frames
  EXPECT_EQ(world->countdown, 180u);
  Run(world, 1, kSorvexInputB);
  EXPECT_GT(world->machines[0].state.speed, 0);  // the pre-race rev
  EXPECT_GT(world->machines[1].state.speed, 0);
  Run(world, 178, kSorvexInputB);
  EXPECT_EQ(world->race_state, kSorvexRaceCountdown);
  Run(world, 1, kSorvexInputB);
  EXPECT_EQ(world->race_state, kSorvexRaceRunning);
  // 68 + 1 + 178 + 1 = 248 ticks. The tick refused while waiting for players is not among them, so
  // it did not move the frame counter.
  EXPECT_EQ(world->frame, 248u);
  EXPECT_EQ(world->race_tick, 0u);
  Run(world, 1);
  EXPECT_EQ(world->race_tick, 1u);
}

TEST_F(SorvexVersusTest, PreRaceStepsRunTwicePerMachineInPlayerOrder) {
  world = Create(3);
  Start(world);
  // The quiet frames pass before logging starts, so the log holds the first rev frame and nothing
  // else.
  Run(world, 68, kSorvexInputB);
  std::vector<uint32_t> log;
  rom.SetLog(&log);
  Run(world, 1, kSorvexInputB);
  rom.SetLog(nullptr);
  std::vector<uint32_t> rows;  // the rev's per-slot row reads
  for (uint32_t a : log)
    if (a >= 0x00FA79 && a <= 0x00FA7C) rows.push_back(a);
  // Two equal addresses in a row mean that one machine takes both steps before the next one moves;
  // going round the machines twice would give 79, 7A, 7B, 79 and so on.
  const std::vector<uint32_t> want = {0x00FA79, 0x00FA79, 0x00FA7A, 0x00FA7A, 0x00FA7B, 0x00FA7B};
  EXPECT_EQ(rows, want);
}

TEST_F(SorvexVersusTest, RacingFrameRunsMachinesThenPairsThenTraffic) {
  world = Create(3, true);
  RaceTo(world);
  std::vector<uint32_t> log;
  rom.SetLog(&log);
  Run(world, 1);
  rom.SetLog(nullptr);
  // Returns log.size() when no read falls in the range, which is why both first positions are
  // asserted to be below it further down.
  const auto first = [&](uint32_t lo, uint32_t hi) {
    for (size_t i = 0; i < log.size(); i++)
      if (log[i] >= lo && log[i] <= hi) return i;
    return log.size();
  };
  const auto last = [&](uint32_t lo, uint32_t hi) {
    size_t at = 0;
    for (size_t i = 0; i < log.size(); i++)
      if (log[i] >= lo && log[i] <= hi) at = i;
    return at;
  };
  const size_t machines_end = last(0x00FA91, 0x00FA98);      // every machine's top speed
  const size_t pairs = first(0x09ED00, 0x09EF91);            // the pairs' projection rows
  const size_t traffic = first(0x00E309, 0x00E330);          // the spawn routine's code
  ASSERT_LT(pairs, log.size());
  ASSERT_LT(traffic, log.size());
  // Comparing the last machine read with the first pair read means that a single machine step run
  // after the pairs began would fail.
  EXPECT_LT(machines_end, pairs);
  EXPECT_LT(pairs, traffic);
}

TEST_F(SorvexVersusTest, TicksAllocateNothing) {
  world = Create(4, true);
  Start(world);
  int16_t in[4];
  // The count is taken after creation and start, whose allocations are allowed. 600 frames cover
  // the 248 of the countdown and 352 of racing, with a digest on each.
  const uint64_t before = TestAllocations();
  for (uint32_t f = 0; f < 600; f++) {
    Script(in, f);
    ASSERT_EQ(SorvexVersusTick(world, in), 1);
    SorvexVersusHash(world);
  }
  EXPECT_EQ(TestAllocations(), before);
}

TEST_F(SorvexVersusTest, LapsNeedEveryCheckpoint) {
  world = Create(2);
  RaceTo(world);
  SorvexVersusMachine& m = world->machines[0];
  // First forward crossing arms the machine.
  Park(0, false);
  // A crossing is seen as a change between two ticks, so each one needs a tick on the left half
  // and then a tick on the right.
  Run(world, 1);
  Park(0, true);
  Run(world, 1);
  EXPECT_EQ(m.armed, 1);
  EXPECT_EQ(m.state.lap, 1);
  // A crossing with too few checkpoints behind it counts nothing.
  Park(0, false);
  Run(world, 1);
  m.balance = 2;
  Park(0, true);
  Run(world, 1);
  EXPECT_EQ(m.laps, 0);
  EXPECT_EQ(m.pending_tick, 0u);
  // A full lap counts with the crossing's tick.
  Park(0, false);
  Run(world, 1);
  // The balance stands in for checkpoints passed: 2 was too few above and 20 is enough, without
  // driving the lap.
  m.balance = 20;
  Park(0, true);
  Run(world, 1);
  EXPECT_EQ(m.laps, 1);
  // state.lap is the lap being driven and `laps` the number completed, so it is one ahead: 2 after
  // the first full lap and 6 after the fifth.
  EXPECT_EQ(m.state.lap, 2);
  EXPECT_EQ(m.lap_times[0], world->race_tick);
  EXPECT_EQ(m.state.boost_grant, 1);
  EXPECT_EQ(m.boost_notice, 1);
  // A pending crossing is cleared by going back over the line.
  m.pending_tick = world->race_tick;
  m.balance = 3;
  Park(0, false);
  Run(world, 1);
  EXPECT_EQ(m.pending_tick, 0u);
  // The balance is clamped to 6 N + 6.
  m.state.x = 6000;
  // The checkpoints are numbered 0 to 7, so N is 7 and the limit is 6 * 7 + 6 = 48. The machine
  // was moved to x = 6000 first, so no line crossing takes part.
  m.balance = 1000;
  Run(world, 1);
  EXPECT_LE(m.balance, 48);
  m.balance = -1000;
  Run(world, 1);
  EXPECT_GE(m.balance, -48);
}

TEST_F(SorvexVersusTest, FifthLapFinishesFromTheLineSnapshot) {
  world = Create(2);
  RaceTo(world);
  for (uint32_t p = 0; p < 2; p++) {
    // Armed with four laps done, the next counted crossing is the fifth and last. Both players are
    // moved over the line in one tick to force a tie.
    world->machines[p].armed = 1;
    world->machines[p].laps = 4;
    Park(p, false);
  }
  Run(world, 1);
  for (uint32_t p = 0; p < 2; p++) {
    world->machines[p].balance = 20;
    Park(p, true);
  }
  Run(world, 1);
  const uint64_t t = world->race_tick;
  for (uint32_t p = 0; p < 2; p++) {
    const SorvexVersusMachine& m = world->machines[p];
    EXPECT_EQ(m.finish_state, kSorvexFinishDone);
    EXPECT_EQ(m.finish_tick, t);
    EXPECT_EQ(m.state.lap, 6);
    // The finished machine is put back to the place recorded in lap_line, so its final position is
    // the one at the crossing.
    EXPECT_EQ(m.state.x, m.lap_line.x);
    EXPECT_EQ(SorvexVersusRank(world, p), 1u);  // the same tick shares rank 1
  }
  EXPECT_EQ(world->race_state, kSorvexRaceFinished);
  // A shared first place gives 5, where player 0 winning alone gives 1 and a race nobody won gives
  // 0.
  EXPECT_EQ(world->winner, 5);
  EXPECT_EQ(SorvexVersusRank(world, 2), 0u);
  const int16_t in[4] = {};
  EXPECT_EQ(SorvexVersusTick(world, in), 0);
  EXPECT_TRUE(SorvexVersusRematch(world));
  EXPECT_EQ(world->race_state, kSorvexRaceWaiting);
  EXPECT_EQ(world->machines[0].laps, 0);
  EXPECT_EQ(memcmp(world->wram, world->pristine, kSorvexWramSize), 0);
}

TEST_F(SorvexVersusTest, ResultsWhenPlayersRetire) {
  world = Create(2);
  RaceTo(world);
  Run(world, 5);
  EXPECT_FALSE(SorvexVersusRematch(world));  // before the finish: nothing changes
  const uint64_t before = SorvexVersusHash(world);
  EXPECT_FALSE(SorvexVersusRematch(world));
  EXPECT_EQ(SorvexVersusHash(world), before);
  // Bit 0x40 of out_of_control makes the next tick retire the machine. With one of two players
  // left the race ends at once, and the one still racing is marked stopped and wins.
  world->machines[1].state.out_of_control |= 0x40;
  Run(world, 1);
  EXPECT_EQ(world->race_state, kSorvexRaceFinished);
  EXPECT_EQ(world->machines[1].finish_state, kSorvexFinishRetired);
  EXPECT_EQ(world->machines[0].finish_state, kSorvexFinishStopped);
  EXPECT_EQ(world->machines[0].finish_tick, world->race_tick);
  EXPECT_EQ(world->winner, 1);

  // Ended during the countdown: everyone retires, nobody wins.
  other = Create(3);
  Start(other);
  Run(other, 10);
  SorvexVersusEndRace(other);
  EXPECT_EQ(other->race_state, kSorvexRaceFinished);
  for (uint32_t p = 0; p < 3; p++) EXPECT_EQ(other->machines[p].finish_state, kSorvexFinishRetired);
  EXPECT_EQ(other->winner, 0);
  // With everyone retired at the same moment, the ranks follow player order: 1 for player 0, 3 for
  // player 2.
  EXPECT_EQ(SorvexVersusRank(other, 0), 1u);
  EXPECT_EQ(SorvexVersusRank(other, 2), 3u);
}

TEST_F(SorvexVersusTest, RanksAndRearWarning) {
  world = Create(3);
  RaceTo(world);
  // Players 0 and 1 share lap 2, so the checkpoint decides between them; player 2 is a lap behind
  // and comes last.
  world->machines[0].state.lap = 2;
  world->machines[1].state.lap = 2;
  world->machines[1].state.checkpoint = 3;
  EXPECT_EQ(SorvexVersusRank(world, 1), 1u);
  EXPECT_EQ(SorvexVersusRank(world, 0), 2u);
  EXPECT_EQ(SorvexVersusRank(world, 2), 3u);

  // The warning's distance limit is read from this ROM word. Differences are divided by 8 before
  // squaring: 200 / 8 = 25 and 40 / 8 = 5 give 650, within 1000.
  rom.Set16(0, 0x02FBC2, 1000);
  SorvexRearWarning w;
  // Machine 1 behind machine 0 (heading 0: larger y is behind) and to its right.
  world->machines[0].state.x = 3000;
  world->machines[0].state.y = 1000;
  world->machines[1].state.x = 3040;
  world->machines[1].state.y = 1200;  // d = 25^2 + 5^2 = 650
  world->machines[2].state.x = 6000;
  SorvexVersusRearWarning(&w, world, 0, rom.Reader());
  EXPECT_EQ(w.active, 1u);
  EXPECT_EQ(w.distance2, 650u);
  EXPECT_EQ(w.marker_x, 240u);  // 4 x 40 + 128 clamped
  // Ten to the left gives 4 * -10 + 128 = 88, which needs no clamping.
  world->machines[1].state.x = 2990;
  SorvexVersusRearWarning(&w, world, 0, rom.Reader());
  EXPECT_EQ(w.marker_x, 88u);
  world->machines[1].state.y = 1300;  // d = 37^2 + 1^2 = 1370: beyond the threshold
  SorvexVersusRearWarning(&w, world, 0, rom.Reader());
  EXPECT_EQ(w.active, 0u);
  SorvexVersusRearWarning(&w, world, 3, rom.Reader());
  EXPECT_EQ(w.active, 0u);
}

TEST_F(SorvexVersusTest, ImageHeaderAndRoundTrip) {
  EXPECT_EQ(SorvexVersusSaveSize(), 280536u);
  world = Create(2, true);
  std::vector<uint8_t> image = Save(world);
  EXPECT_EQ(memcmp(image.data(), "SVVS010", 8), 0);
  other = SorvexVersusDecode(image.data(), static_cast<uint32_t>(image.size()), rom.Reader(), nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Save(other), image);  // save, decode, save
  SorvexVersusDestroy(other);
  other = nullptr;
  // Reader flags that differ, a short buffer, byte 21 (even with a fresh check value).
  EXPECT_EQ(SorvexVersusDecode(image.data(), static_cast<uint32_t>(image.size()), rom.Reader(1), nullptr), nullptr);
  EXPECT_EQ(SorvexVersusDecode(image.data(), static_cast<uint32_t>(image.size() - 1), rom.Reader(), nullptr), nullptr);
  std::vector<uint8_t> bad = image;
  bad[21] = 1;
  // The check value is FNV-1a over bytes 0-23 and everything from 32 on, stored low byte first in
  // the gap at 24-31. It is made right again so that byte 21 itself is what gets refused.
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t i = 0; i < 24; i++) h = (h ^ bad[i]) * 0x100000001B3ull;
  for (size_t i = 32; i < bad.size(); i++) h = (h ^ bad[i]) * 0x100000001B3ull;
  for (uint32_t i = 0; i < 8; i++) bad[24 + i] = static_cast<uint8_t>(h >> (8 * i));
  EXPECT_EQ(SorvexVersusDecode(bad.data(), static_cast<uint32_t>(bad.size()), rom.Reader(), nullptr), nullptr);
  bad = image;
  bad[40] ^= 1;  // a payload byte: the check value fails
  EXPECT_EQ(SorvexVersusDecode(bad.data(), static_cast<uint32_t>(bad.size()), rom.Reader(), nullptr), nullptr);
  // Keys: count 0 matches a two-player image; another course does not.
  const SorvexVersusKey two = Key(3, 0), wrong = Key(4, 2);
  other = SorvexVersusDecode(image.data(), static_cast<uint32_t>(image.size()), rom.Reader(), &two);
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(SorvexVersusDecode(image.data(), static_cast<uint32_t>(image.size()), rom.Reader(), &wrong), nullptr);
  // The digest: FNV-1a 64 over the u32 12, the flags byte and the payload.
  uint64_t expect = 0xCBF29CE484222325ull;
  // The five leading bytes are the number 12 as a little-endian u32 followed by the reader flags,
  // which are 0 here.
  const uint8_t lead[5] = {12, 0, 0, 0, 0};
  for (uint8_t b : lead) expect = (expect ^ b) * 0x100000001B3ull;
  for (size_t i = 32; i < image.size(); i++) expect = (expect ^ image[i]) * 0x100000001B3ull;
  EXPECT_EQ(SorvexVersusHash(world), expect);
  // Bytes 107 and 127 of a machine state are not coded.
  world->machines[0].state.unused_107 = 5;
  world->machines[0].state.unused_127 = 6;
  std::vector<uint8_t> unused = Save(world);
  EXPECT_EQ(unused, image);
  world->machines[0].state.unused_107 = world->machines[0].state.unused_127 = 0;
  // The digest covers the pristine copy.
  const uint64_t d = SorvexVersusHash(world);
  world->pristine[0x15000] ^= 1;
  EXPECT_NE(SorvexVersusHash(world), d);
  world->pristine[0x15000] ^= 1;
  EXPECT_EQ(SorvexVersusHash(world), d);
  EXPECT_EQ(SorvexVersusHash(nullptr), 0u);
}

// Re-codes the world's image after `mutate` with a valid check value.
std::vector<uint8_t> Mutated(const SorvexVersusSession* w, void (*mutate)(SorvexVersusSession*)) {
  // The copy is raw bytes, so the mutation never reaches w, and it is released with free and not
  // SorvexVersusDestroy. SorvexVersusSave writes a matching check value, which leaves the validity
  // rules as the reason for a refusal.
  SorvexVersusSession* copy = static_cast<SorvexVersusSession*>(malloc(sizeof(SorvexVersusSession)));
  memcpy(copy, w, sizeof *copy);
  mutate(copy);
  std::vector<uint8_t> image(SorvexVersusSaveSize());
  SorvexVersusSave(copy, image.data(), static_cast<uint32_t>(image.size()));
  free(copy);
  return image;
}

TEST_F(SorvexVersusTest, RestoreRefusesEachValidityRule) {
  world = Create(2, true);
  RaceTo(world);
  Run(world, 40);
  // The unchanged world must be valid, or the refusals below would say nothing about the single
  // field that each case changes.
  ASSERT_TRUE(SorvexVersusValid(world));
  struct Case {
    const char* what;
    void (*mutate)(SorvexVersusSession*);
  };
  const Case cases[] = {
      {"traffic", [](SorvexVersusSession* w) { w->traffic.enabled = 2; }},
      {"count 5", [](SorvexVersusSession* w) { w->key[6] = 5; }},
      {"course 0xFFFF", [](SorvexVersusSession* w) { w->key[0] = w->key[1] = 0xFF; }},
      {"machine 12", [](SorvexVersusSession* w) { w->key[3] = 12; }},
      {"race state 4", [](SorvexVersusSession* w) { w->race_state = 4; }},
      {"suspended", [](SorvexVersusSession* w) { w->suspended = 1; }},
      {"ready bit 2", [](SorvexVersusSession* w) { w->ready |= 4; }},
      {"contact level 3", [](SorvexVersusSession* w) { w->contact_level = 3; }},
      {"winner while racing", [](SorvexVersusSession* w) { w->winner = 1; }},
      {"countdown while racing", [](SorvexVersusSession* w) { w->countdown = 5; }},
      {"race tick above frame", [](SorvexVersusSession* w) { w->race_tick = w->frame + 1; }},
      {"state x", [](SorvexVersusSession* w) { w->machines[0].state.x = 8192; }},
      {"state machine", [](SorvexVersusSession* w) { w->machines[1].state.machine = 0; }},
      {"spawn speed row", [](SorvexVersusSession* w) { w->spawn[0].speed_row = 1; }},
      {"checkpoint above N", [](SorvexVersusSession* w) { w->machines[0].state.checkpoint = 8; }},
      {"finish state 4", [](SorvexVersusSession* w) { w->machines[0].finish_state = 4; }},
      {"laps 6", [](SorvexVersusSession* w) { w->machines[0].laps = 6; }},
      {"boost notice at 0 laps", [](SorvexVersusSession* w) { w->machines[0].boost_notice = 1; }},
      {"balance", [](SorvexVersusSession* w) { w->machines[0].balance = 49; }},
      {"finish tick while racing", [](SorvexVersusSession* w) { w->machines[0].finish_tick = 1; }},
      {"pending unarmed", [](SorvexVersusSession* w) { w->machines[0].pending_tick = 1; w->machines[0].armed = 0; }},
      {"stopped while racing", [](SorvexVersusSession* w) { w->machines[0].finish_state = 3; }},
      {"retired with input", [](SorvexVersusSession* w) {
         w->machines[0].finish_state = 2;
         // The retired machine gets a finish tick as well, so the held input is left as the broken
         // rule.
         w->machines[0].finish_tick = 1;
         w->machines[0].state.held = 1;
       }},
      {"mine kind", [](SorvexVersusSession* w) { w->mines[0] = SorvexMineRecord{1, 10, 10, 0x10, 0}; }},
      {"lap time beyond laps", [](SorvexVersusSession* w) { w->machines[0].lap_times[1] = 1; }},
      {"pair result 3", [](SorvexVersusSession* w) { w->pairs[0] = 3; }},
      {"pit progress 35", [](SorvexVersusSession* w) { w->machines[0].state.pit_progress = 35; }},
      {"mine flag 2", [](SorvexVersusSession* w) { w->mines[1].drop = 2; }},
  };
  const std::vector<uint8_t> good = Save(world);
  for (const Case& c : cases) {
    const std::vector<uint8_t> image = Mutated(world, c.mutate);
    EXPECT_FALSE(SorvexVersusRestore(world, image.data(), static_cast<uint32_t>(image.size()), nullptr)) << c.what;
    EXPECT_EQ(Save(world), good) << c.what;  // the running world is untouched
  }
  // Finished: the winner byte must be the one the results give.
  world->machines[1].state.out_of_control |= 0x40;
  Run(world, 1);
  ASSERT_EQ(world->winner, 1);
  // 2 would be a possible winner, but the results give player 0, so the byte is checked against
  // them and not just for its range.
  std::vector<uint8_t> image = Mutated(world, [](SorvexVersusSession* w) { w->winner = 2; });
  EXPECT_FALSE(SorvexVersusRestore(world, image.data(), static_cast<uint32_t>(image.size()), nullptr));
  image = Save(world);
  EXPECT_TRUE(SorvexVersusRestore(world, image.data(), static_cast<uint32_t>(image.size()), nullptr));
}

TEST_F(SorvexVersusTest, RacesAreDeterministic) {
  for (uint32_t players : {2u, 3u, 4u}) {
    SorvexVersusDestroy(world);
    SorvexVersusDestroy(other);
    world = Create(players, true);
    other = Create(players, true);
    Start(world);
    Start(other);
    int16_t in[4];
    for (uint32_t f = 0; f < 3000; f++) {
      Script(in, f);
      const int a = SorvexVersusTick(world, in), b = SorvexVersusTick(other, in);
      // Result and digest are compared after each tick, so a failure names the first frame where
      // the two worlds part.
      ASSERT_EQ(a, b) << players << " players, frame " << f;
      ASSERT_EQ(SorvexVersusHash(world), SorvexVersusHash(other)) << players << " players, frame " << f;
      if (world->race_state == kSorvexRaceFinished) break;
    }
    // Without this check, equal digests could come from races in which traffic never appeared.
    EXPECT_NE(world->traffic.active, 0) << "traffic ran";
  }
}

TEST_F(SorvexVersusTest, ImagesResumeTheSameRace) {
  world = Create(4, true);
  Start(world);
  std::vector<std::vector<uint8_t>> saved;
  std::vector<uint64_t> digests;
  // The images are taken before the tick of that frame: at the start of the countdown, one tick
  // in, after the last quiet frame, at the start of the race and well into it.
  const uint32_t marks[] = {0, 1, 68, 248, 1000};
  int16_t in[4];
  for (uint32_t f = 0, next = 0; f <= 1100; f++) {
    if (next < 5 && f == marks[next]) {
      saved.push_back(Save(world));
      next++;
    }
    Script(in, f);
    SorvexVersusTick(world, in);
    digests.push_back(SorvexVersusHash(world));
  }
  const std::vector<uint8_t> final_image = Save(world);
  for (uint32_t i = 0; i < 5; i++) {
    SorvexVersusDestroy(other);
    other = SorvexVersusDecode(saved[i].data(), static_cast<uint32_t>(saved[i].size()), rom.Reader(), nullptr);
    ASSERT_NE(other, nullptr) << marks[i];
    EXPECT_EQ(Save(other), saved[i]) << marks[i];
    // digests[f] was taken after tick f, so a world decoded from the image at 68 runs tick 68 and
    // is compared with digests[68].
    for (uint32_t f = marks[i]; f <= 1100; f++) {
      Script(in, f);
      SorvexVersusTick(other, in);
      ASSERT_EQ(SorvexVersusHash(other), digests[f]) << "from " << marks[i] << ", frame " << f;
    }
    EXPECT_EQ(Save(other), final_image);
  }
  // Re-running eight frames from one image ends on the same bytes every time.
  std::vector<uint8_t> first;
  for (uint32_t round = 0; round < 8; round++) {
    // `world` has moved past frame 1000 by now, so the restore has to take a later world back and
    // leave nothing of it behind.
    ASSERT_TRUE(SorvexVersusRestore(world, saved[4].data(), static_cast<uint32_t>(saved[4].size()), nullptr));
    for (uint32_t f = 1000; f < 1008; f++) {
      Script(in, f);
      SorvexVersusTick(world, in);
    }
    if (round == 0) first = Save(world);
    else EXPECT_EQ(Save(world), first) << round;
  }
}

}  // namespace
