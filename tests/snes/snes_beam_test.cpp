// Master clock and beam: time base, vertical blank, timer IRQs and the
// clock-distance queries.
#include <algorithm>
#include <vector>

#include "snes/dma.h"
#include "tests/snes/snes_machine_fixture.h"

using BeamTest = MachineTest;

// Programs both timers through their registers, then $4200.
static void set_timer_irq(Snes* s, uint16_t hTimer, uint16_t vTimer, uint8_t enables) {
  // Each timer spans two registers, and the halves are written one after the other. Going from the
  // reset value 0x1FF to 100, the low write alone leaves 0x164. Writing $4200 last means no timer
  // IRQ is enabled while such a mixed value stands, and with the V IRQ on a $4209 write can also
  // count as a timer behind the beam.
  snes_writeReg(s, 0x4207, hTimer & 0xFF);
  snes_writeReg(s, 0x4208, hTimer >> 8);
  snes_writeReg(s, 0x4209, vTimer & 0xFF);
  snes_writeReg(s, 0x420A, vTimer >> 8);
  snes_writeReg(s, 0x4200, enables);
}

TEST_F(BeamTest, OneFrameReturnsToLineZeroAndClearsTheNmiFlag) {
  snes_sync_master_clock(s, kClocksPerFrame);
  EXPECT_EQ(s->masterClock, 357368u);
  EXPECT_EQ(s->vPos, 0);
  EXPECT_EQ(s->hPos, 0);
  EXPECT_EQ(s->beamNmiFlag, 0);
  EXPECT_EQ(s->inVblank, 0);
}

TEST_F(BeamTest, MoveEndingAtEndOfLine224RestsAtLine225WithNmiAndDefersAutoJoy) {
  snes_writeReg(s, 0x4200, 0x01);  // automatic joypad read on
  snes_sync_master_clock(s, kVblankStartClock);
  EXPECT_EQ(s->vPos, 225);
  EXPECT_EQ(s->hPos, 0);
  EXPECT_EQ(s->beamNmiFlag, 1);
  EXPECT_EQ(s->inVblank, 1);
  EXPECT_EQ(s->autoJoyTimer, 0) << "the automatic read starts with the next move";
  snes_sync_master_clock(s, kVblankStartClock + 1);
  // One clock into the line leaves 4223, so the countdown starts from 4224 and the move that
  // starts it already takes its own clocks off.
  EXPECT_EQ(s->autoJoyTimer, 4223);
  snes_sync_master_clock(s, kVblankStartClock + 5000);
  EXPECT_EQ(s->autoJoyTimer, 0);
}

TEST_F(BeamTest, SyncToAnEarlierClockOnlyLowersMasterClock) {
  snes_sync_master_clock(s, 10 * kClocksPerLine + 77);
  snes_sync_master_clock(s, 500);
  EXPECT_EQ(s->masterClock, 500u);
  EXPECT_EQ(s->vPos, 10);
  EXPECT_EQ(s->hPos, 77);
  snes_sync_master_clock(s, 600);  // moves on by the difference from the lowered clock
  EXPECT_EQ(beam(), 10 * kClocksPerLine + 177);
}

// The hold takes no machine argument, so it outlasts this test's machine. The fixture's TearDown
// releases it for the next test.
TEST_F(BeamTest, BeamHoldFreezesSync) {
  snes_beam_hold(1);
  snes_sync_master_clock(s, 5000);
  EXPECT_EQ(s->masterClock, 0u);
  EXPECT_EQ(beam(), 0u);
}

// Bit 7 of $4210 is the NMI flag and the read itself clears it, so a second read within the same
// blank shows only the low bits, 0x02.
TEST_F(BeamTest, Rdnmi4210ReadsX82ThenX02InVblank) {
  snes_sync_master_clock(s, kVblankStartClock + 10);
  EXPECT_EQ(snes_readReg(s, 0x4210), 0x82);
  EXPECT_EQ(snes_readReg(s, 0x4210), 0x02);
}

TEST_F(BeamTest, RdnmiBeamOffNeverSetsTheBeamFlag) {
  snes_set_rdnmi_beam_enabled(false);
  snes_sync_master_clock(s, kVblankStartClock + 10);
  EXPECT_EQ(s->beamNmiFlag, 0);
  s->nmiFlag = 1;
  EXPECT_EQ(snes_readReg(s, 0x4210), 0x82);
  EXPECT_EQ(snes_readReg(s, 0x4210), 0x02);
}

// One timer setup and the place where it must stop the beam. A timer that its enables value leaves
// off is parked at 0x1FF.
struct IrqCase {
  const char* name;
  uint8_t enables;  // $4200 value
  uint16_t hTimer, vTimer;
  uint32_t stopAt;  // beam clocks into the frame where the sync stops
};

TEST_F(BeamTest, TimerIrqStopsTheSyncOneClockPastThePoint) {
  const IrqCase cases[] = {
      {"H only", 0x10, 100, 0x1FF, 401},
      {"V only", 0x20, 0x1FF, 10, 10 * kClocksPerLine + 1},
      {"H and V", 0x30, 50, 3, 3 * kClocksPerLine + 201},
      {"H at 340", 0x10, 340, 0x1FF, 1361},
  };
  for (const IrqCase& c : cases) {
    SCOPED_TRACE(c.name);
    snes_reset(s, true);
    s->masterClock = 0;
    // Takes the beam's own HDMA out of this test, so the timer point alone decides where the sync
    // ends.
    s->hdmaExternal = 1;
    set_timer_irq(s, c.hTimer, c.vTimer, c.enables);
    const int32_t raised = s->irqRaisedCount;  // diagnostics survive a reset
    // The target lies two frames ahead, so ending at stopAt proves that the IRQ cut the sync
    // short. A caller has to sync again to cover the rest.
    snes_sync_master_clock(s, 2 * kClocksPerFrame);
    EXPECT_EQ(s->masterClock, c.stopAt);
    EXPECT_EQ(beam(), c.stopAt);
    EXPECT_EQ(s->irqFlag, 1);
    EXPECT_EQ(s->irqRaisedCount - raised, 1);
    // Reading $4211 acknowledges the IRQ: bit 7 shows once and is gone on the second read.
    EXPECT_EQ(snes_readReg(s, 0x4211), 0x80);
    EXPECT_EQ(snes_readReg(s, 0x4211), 0x00);
  }
}

// The timer point and the beam's HDMA point share dot 1024 here. The stop must still be one clock
// past it, at 1025, with neither event hiding the other.
TEST_F(BeamTest, IrqAtDot1024WithBeamHdmaStopsOnePastTheHdmaPoint) {
  snes_writeReg(s, 0x4207, 0);  // hTimer 256 -> dot 1024
  snes_writeReg(s, 0x4208, 1);
  snes_writeReg(s, 0x4200, 0x10);
  ASSERT_EQ(s->hdmaExternal, 0);
  snes_sync_master_clock(s, 5000);
  EXPECT_EQ(s->masterClock, 1025u);
  EXPECT_EQ(s->irqFlag, 1);
}

// hTimer 341 would be dot 1364, one past the last dot of a line, so no line ever meets it. The
// frame runs through to its end and is counted as missed.
TEST_F(BeamTest, HTimerAbove340NeverRaisesAndCountsAMissedFrame) {
  snes_writeReg(s, 0x4207, 341 & 0xFF);
  snes_writeReg(s, 0x4208, 1);
  snes_writeReg(s, 0x4200, 0x10);
  snes_sync_master_clock(s, kClocksPerFrame);
  EXPECT_EQ(s->masterClock, 357368u);
  EXPECT_EQ(s->irqFlag, 0);
  EXPECT_EQ(s->irqMissedFrames, 1);
  uint64_t out = 7;
  // On failure the query leaves its output untouched, which the 7 shows.
  // snes_master_clocks_until_irq has only its return value, so its 0 can mean that no IRQ will
  // come as well as that one is pending.
  EXPECT_FALSE(snes_next_irq_master(s, 1000, &out));
  EXPECT_EQ(out, 7u);
  EXPECT_EQ(snes_master_clocks_until_irq(s), 0u);
}

TEST_F(BeamTest, DisablingBothTimerIrqsClearsThePendingFlag) {
  s->irqFlag = 1;
  // 0x81 sets bit 7 for the NMI and bit 0 for the automatic joypad read. Bits 4 and 5, the timer
  // IRQs, are both clear, and that drops the pending flag.
  snes_writeReg(s, 0x4200, 0x81);
  EXPECT_EQ(s->irqFlag, 0);
  EXPECT_EQ(s->nmiEnabled, 1);
  EXPECT_EQ(s->autoJoyEnable, 1);
}

// Reading $4212 pushes the beam 64 clocks on, from 1000 to 1064, without charging them to
// masterClock. From then on the beam and the clock no longer agree, and beamNudgeOff turns the
// push off.
TEST_F(BeamTest, StatusReadNudgesTheBeamButNotTheClock) {
  snes_sync_master_clock(s, 1000);
  const uint8_t v = snes_readReg(s, 0x4212);
  EXPECT_EQ(s->hPos, 1064);
  EXPECT_EQ(s->masterClock, 1000u);
  EXPECT_EQ(v & 0x40, 0x40) << "dot 1064 is horizontal blank";
  s->beamNudgeOff = 1;
  snes_readReg(s, 0x4212);
  EXPECT_EQ(s->hPos, 1064);
}

TEST_F(BeamTest, ClocksUntilLine) {
  EXPECT_EQ(snes_master_clocks_until_line(nullptr, 5), 0u);
  EXPECT_EQ(snes_master_clocks_until_line(s, 262), 0u);
  EXPECT_EQ(snes_master_clocks_until_line(s, 0), 0u) << "already at dot 0 of that line";
  EXPECT_EQ(snes_master_clocks_until_line(s, 225), kVblankStartClock);
  snes_sync_master_clock(s, 10 * kClocksPerLine + 100);
  EXPECT_EQ(snes_master_clocks_until_line(s, 10), kClocksPerFrame - 100);
  EXPECT_EQ(snes_master_clocks_until_line(s, 11), kClocksPerLine - 100);
  EXPECT_EQ(snes_master_clocks_until_line(s, 9), 261 * kClocksPerLine - 100);
}

// The expected distance is held twice: until counts from the beam, and next is an absolute clock
// on the base 1,000,000.
struct UntilIrqCase {
  const char* name;
  uint8_t h, v;
  uint16_t hTimer, vTimer;
  uint16_t line, dot;  // beam position
  uint32_t until;      // snes_master_clocks_until_irq
  uint64_t next;       // snes_next_irq_master from 1,000,000
};

// In each row next equals from + until, only built up differently: the rest of the current line,
// then whole lines, then the dot. For H+V later line that is 1264 + 14 * 1364 + 40 = 20400, the
// same as 15 * 1364 + 40 - 100.
TEST_F(BeamTest, IrqDistanceQueries) {
  const uint64_t from = 1000000;
  const UntilIrqCase cases[] = {
      {"H ahead", 1, 0, 100, 0, 5, 100, 300, from + 300},
      {"H passed", 1, 0, 100, 0, 5, 500, 400 - 500 + 1364, from + 864 + 400},
      {"H+V later line", 1, 1, 10, 20, 5, 100, 15 * 1364 + 40 - 100, from + 1264 + 14 * 1364 + 40},
      {"H+V same line ahead", 1, 1, 10, 5, 5, 20, 20, from + 20},
      {"H+V same line passed", 1, 1, 10, 5, 5, 100, 40 - 100 + 357368, from + 1264 + 261 * 1364 + 40},
      {"V only other line", 0, 1, 0, 3, 5, 100, 260 * 1364 - 100, from + 1264 + 259 * 1364},
      {"V only on its line", 0, 1, 0, 5, 5, 100, 357368 - 100, from + 1264 + 261 * 1364},
  };
  for (const UntilIrqCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fields are set directly, so a row can place beam and timers freely without register side
    // effects or a sync.
    s->hIrqEnabled = c.h;
    s->vIrqEnabled = c.v;
    s->hTimer = c.hTimer;
    s->vTimer = c.vTimer;
    s->vPos = c.line;
    s->hPos = c.dot;
    s->irqFlag = 0;
    EXPECT_EQ(snes_master_clocks_until_irq(s), c.until);
    uint64_t out = 0;
    ASSERT_TRUE(snes_next_irq_master(s, from, &out));
    EXPECT_EQ(out, c.next);
  }
  // The fields of the last row still stand here, with only the V IRQ enabled, so vTimer 300 alone
  // decides the failing query below.
  s->irqFlag = 1;
  EXPECT_EQ(snes_master_clocks_until_irq(s), 0u) << "an IRQ is already pending";
  s->vTimer = 300;
  uint64_t out = 0;
  EXPECT_FALSE(snes_next_irq_master(s, from, &out)) << "a V timer past line 261 is never met";
  EXPECT_FALSE(snes_next_irq_master(nullptr, from, &out));
  EXPECT_EQ(snes_master_clocks_until_irq(nullptr), 0u);
}

TEST_F(BeamTest, AdvanceMovesBeamAndClockTogether) {
  EXPECT_EQ(snes_advance_master_cycles(s, 2000), 2000u);
  EXPECT_EQ(s->masterClock, 2000u);
  EXPECT_EQ(beam(), 2000u);
}

// Turning the IRQ on at dot 600 for a point at dot 400 raises nothing. It is recorded as late by
// 200, under a key made of the line in the high half and the dot in the low half.
TEST_F(BeamTest, LateIrqPointsAndVTimersBehindTheBeamAreCounted) {
  s->hdmaExternal = 1;
  snes_sync_master_clock(s, 10 * kClocksPerLine + 600);
  // Enabling an H IRQ at dot 400 while the beam is already past it on this line.
  snes_writeReg(s, 0x4207, 100);
  snes_writeReg(s, 0x4208, 0);
  snes_writeReg(s, 0x4209, 10);
  snes_writeReg(s, 0x420A, 0);
  snes_writeReg(s, 0x4200, 0x30);
  snes_sync_master_clock(s, 10 * kClocksPerLine + 700);
  EXPECT_EQ(s->irqLateCount, 1);
  EXPECT_EQ(s->irqLateKey, (10u << 16) | 400u);
  EXPECT_EQ(s->irqLateLine, 10);
  EXPECT_EQ(s->irqLateBy, 200);
  snes_sync_master_clock(s, 10 * kClocksPerLine + 800);
  EXPECT_EQ(s->irqLateCount, 1) << "the same key is not counted again";
  EXPECT_EQ(s->irqFlag, 0);

  snes_writeReg(s, 0x4209, 4);  // below the current visible line with the V IRQ on
  EXPECT_EQ(s->vTimerBehindCount, 1);
  EXPECT_EQ(s->vTimerBehindKey, (10u << 16) | 4u);
  snes_writeReg(s, 0x4209, 200);  // ahead: not counted
  EXPECT_EQ(s->vTimerBehindCount, 1);
}

// Runs to `target` in syncs of at most `chunk` clocks (0: one sync), taking
// every timer IRQ as it comes; answers the clocks at which IRQs stopped the beam.
static std::vector<uint64_t> run_split(Snes* s, uint64_t target, uint32_t chunk, uint32_t seed) {
  std::vector<uint64_t> stops;
  uint32_t r = seed;
  while (s->masterClock < target) {
    uint64_t to = target;
    if (chunk) {
      r = r * 1103515245u + 12345u;
      // The step is between 1 and chunk clocks, never 0, so each sync has somewhere to go, and min
      // keeps the last one from passing the target.
      to = std::min<uint64_t>(target, s->masterClock + 1 + (r >> 8) % chunk);
    }
    snes_sync_master_clock(s, to);
    // A sync that raised an IRQ ends early, and the loop carries on from there. The $4211 read
    // must come before the next sync, or the flag would stay up and be recorded as another stop.
    if (s->irqFlag) {
      stops.push_back(s->masterClock);
      snes_readReg(s, 0x4211);
    }
  }
  return stops;
}

TEST_F(BeamTest, TheBeamDependsOnTheClockNotOnHowSyncsSplitIt) {
  struct {
    const char* name;
    uint8_t enables;
    uint16_t hTimer, vTimer;
    bool hdma;  // channel 0 runs an HDMA table from work RAM
  } const cases[] = {
      {"H only at dot 1024", 0x11, 256, 0x1FF, false},
      {"H and V on line 225", 0x31, 20, 225, false},
      {"V only on line 0", 0x21, 0x1FF, 0, false},
      {"no IRQ, auto joypad", 0x01, 0x1FF, 0x1FF, false},
      {"no IRQ, HDMA on channel 0", 0x00, 0x1FF, 0x1FF, true},
  };
  const uint64_t target = 2 * kClocksPerFrame + 12345;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint64_t> ref;
    Snes want{};
    // Copying the machine record copies only its pointer to the DMA unit, so the channel has to be
    // kept by value to survive the later runs.
    DmaChannel want_hdma{};
    // Chunk 0 must come first, since it fills the reference that the other sizes are compared
    // with.
    for (uint32_t chunk : {0u, 5000u, 700u, 3u}) {
      snes_reset(s, true);
      s->masterClock = 0;
      set_timer_irq(s, c.hTimer, c.vTimer, c.enables);
      if (c.hdma) {
        const uint8_t table[] = {0x05, 0x11, 0x83, 0x22, 0x33, 0x44, 0x7F, 0x55, 0x00};
        memcpy(s->ram + 0x1000, table, sizeof table);
        snes_write(s, 0x4300, 0x00);  // one byte per line to $2132
        // The table address is $7E:1000, which is ram + 0x1000, where the bytes were just copied.
        snes_write(s, 0x4301, 0x32);
        snes_write(s, 0x4302, 0x00);
        snes_write(s, 0x4303, 0x10);
        snes_write(s, 0x4304, 0x7E);
        snes_write(s, 0x420C, 0x01);
      }
      // These counters survive snes_reset, so each run is reduced to its own share before it is
      // stored or compared.
      const int32_t raised0 = s->irqRaisedCount, missed0 = s->irqMissedFrames;
      const std::vector<uint64_t> stops = run_split(s, target, chunk, 7 + chunk);
      s->irqRaisedCount -= raised0;
      s->irqMissedFrames -= missed0;
      if (chunk == 0) {
        ref = stops;
        want = *s;
        want_hdma = s->dma->channels[0];
        if (c.hdma) {
          EXPECT_NE(want_hdma.tableAdr, 0x1000) << "the table was walked";
        }
        continue;
      }
      SCOPED_TRACE(chunk);
      EXPECT_EQ(stops, ref);
      EXPECT_EQ(s->vPos, want.vPos);
      EXPECT_EQ(s->hPos, want.hPos);
      EXPECT_EQ(s->beamNmiFlag, want.beamNmiFlag);
      EXPECT_EQ(s->inVblank, want.inVblank);
      EXPECT_EQ(s->autoJoyTimer, want.autoJoyTimer);
      EXPECT_EQ(s->irqRaisedCount, want.irqRaisedCount);
      EXPECT_EQ(s->irqMissedFrames, want.irqMissedFrames);
      EXPECT_EQ(memcmp(&s->dma->channels[0], &want_hdma, sizeof want_hdma), 0) << "HDMA channel 0";
    }
    // Two empty stop lists would compare equal, so rows with a timer IRQ must have stopped at
    // least once.
    if (c.enables & 0x30) {
      EXPECT_FALSE(ref.empty());
    }
  }
}

// The run core moves the beam lazily below snes_beam_plain_horizon: every
// clock below it must be one plain move away, and the horizon itself not.
TEST_F(BeamTest, ThePlainHorizonIsWherePlainMovesEnd) {
  struct {
    const char* name;
    uint8_t enables;
    uint16_t hTimer, vTimer;
    bool lazy;  // some lines leave room for a plain move
  } const cases[] = {
      {"no IRQ", 0x00, 0x1FF, 0x1FF, true},
      {"auto joypad", 0x01, 0x1FF, 0x1FF, true},
      {"H at dot 400: a point on every line", 0x10, 100, 0x1FF, false},
      {"V on line 30", 0x20, 0x1FF, 30, true},
      {"H and V on line 226", 0x30, 10, 226, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    snes_reset(s, true);
    s->masterClock = 0;
    set_timer_irq(s, c.hTimer, c.vTimer, c.enables);
    uint32_t seed = 12345;
    int lazy_points = 0;
    for (int i = 0; i < 4000; i++) {
      seed = seed * 1103515245u + 12345u;
      snes_sync_master_clock(s, s->masterClock + 1 + (seed >> 16) % 900);  // somewhere new
      // A horizon equal to the current clock means that no plain move is possible from here, and
      // there is nothing to probe.
      const uint64_t from = s->masterClock, h = snes_beam_plain_horizon(s);
      ASSERT_GE(h, from);
      if (h == from) continue;
      lazy_points++;
      // Probes the first clock, the middle, the last clock below the horizon and the horizon
      // itself. When the horizon is one clock away, the middle and h - 1 both fall on from and are
      // skipped.
      for (uint64_t target : {from + 1, from + (h - from) / 2, h - 1, h}) {
        if (target <= from) continue;
        // The probe really moves the machine, so it is put back after each target and all of them
        // start from the same place.
        Snes before = *s;
        const bool plain = snes_beam_move_plain(s, target - from);
        EXPECT_EQ(plain, target < h) << "from " << from << " to " << target;
        *s = before;
      }
    }
    if (c.lazy) {
      // Guards against a horizon that is always the current clock, which would pass the loop
      // without probing anything.
      EXPECT_GT(lazy_points, 100);
    } else {
      EXPECT_EQ(lazy_points, 0);
    }
  }
}

// An owed move settles to what the plain syncs would have left, and a beam
// moved by anyone else meanwhile drops the record.
TEST_F(BeamTest, AnOwedMoveSettlesAsTheSyncsWouldHave) {
  snes_sync_master_clock(s, 3 * kClocksPerLine + 10);
  // The copy takes the same way in ordinary syncs and serves as the expected result.
  Snes eager = *s;
  // Opening the record answers its horizon. The 500 clocks owed next must stay below it, as only
  // plain moves may be owed.
  ASSERT_GT(snes_beam_owe_open(s), s->masterClock + 500);
  g_snes_beam_owed.to = s->masterClock + 500;
  for (int k = 1; k <= 5; k++) snes_sync_master_clock(&eager, eager.masterClock + 100);
  snes_beam_settle();
  EXPECT_EQ(s->masterClock, eager.masterClock);
  EXPECT_EQ(s->hPos, eager.hPos);
  EXPECT_EQ(s->vPos, eager.vPos);
  EXPECT_EQ(g_snes_beam_owed.horizon, 0u);

  // Kept open: settled to where the syncs stand, then owed on as before.
  // (The eager copy syncs first: every sync settles the record.)
  const uint64_t h = snes_beam_plain_horizon(s);
  snes_sync_master_clock(&eager, eager.masterClock + 40);
  ASSERT_EQ(snes_beam_owe_open(s), h);
  g_snes_beam_owed.to = s->masterClock + 40;
  EXPECT_TRUE(snes_beam_settle_keep(eager.masterClock));
  EXPECT_EQ(s->hPos, eager.hPos);
  EXPECT_EQ(g_snes_beam_owed.horizon, h) << "the horizon holds from the new place";
  g_snes_beam_owed.to = h - 1;
  // The copy's sync would close the open record, so it is saved and put back, which hands the
  // settle call below an open record.
  const SnesBeamOwed kept = g_snes_beam_owed;
  snes_sync_master_clock(&eager, h - 1);
  g_snes_beam_owed = kept;
  snes_beam_settle();
  EXPECT_EQ(s->masterClock, eager.masterClock);
  EXPECT_EQ(s->hPos, eager.hPos);
  EXPECT_EQ(s->vPos, eager.vPos);

  snes_beam_owe_open(s);
  g_snes_beam_owed.to = s->masterClock + 50;
  s->masterClock += 7;  // moved without settling: the record no longer fits
  const uint16_t at = s->hPos;
  snes_beam_settle();
  // Neither the 50 owed clocks nor any part of them is applied: the dot stays and the clock keeps
  // just the 7 added by hand.
  EXPECT_EQ(s->hPos, at);
  EXPECT_EQ(s->masterClock, eager.masterClock + 7);
}
