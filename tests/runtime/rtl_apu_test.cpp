// Audio-port glue: CPU port writes through the guest-time queue, port reads
// brought up to the CPU, the touch credit, the observers, uploads through the
// boot program by guest register I/O and the high-level upload.
#include "runtime/rtl_apu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bus_fixture.h"
#include "platform/clock.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/spc.h"

namespace {

struct ApuPortTest : BusTest {
  Apu* apu = nullptr;
  void SetUp() override {
    BusTest::SetUp();
    apu = s->apu;
    g_apu_frame_time_valid = 0;
    g_apu_frame_start_master = 0;
    snes_frame_counter = 0;
    g_extended_frame_timing = 0;
    g_cpu.master_clock = 0;
    g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
    rtl_apu_reset_wall_credit();
    platform_clock_fake_begin(5000000000ull);  // the wall-clock credit only moves when a test says so
  }
  void TearDown() override {
    platform_clock_fake_end();
    g_apu_frame_time_valid = 0;
    snes_frame_counter = 0;
    s_guest_scope_active = 0;
    BusTest::TearDown();
  }
  // What the frame driver does at a frame's start and end, on the standard timeline.
  void frame_start() {
    g_apu_frame_time_valid = 1;
    g_apu_frame_start_master = g_cpu.master_clock;
  }
  uint64_t frame_end() {
    snes_frame_counter++;
    uint64_t before = apu->cycles64, budget = 1048576;
    bool done = false;
    while (!done && budget) {
      uint64_t slice = budget < 17088 ? budget : 17088;
      done = apu_runToGuestCycle(apu, static_cast<uint64_t>(snes_frame_counter) * 17088, slice);
      budget -= slice;
    }
    EXPECT_TRUE(done);
    return apu->cycles64 - before;
  }
  // A guest access: time passes, then the register is touched.
  void cpu_write(uint16_t adr, uint8_t v) {
    advance(96);
    WriteReg(adr, v);
  }
  uint8_t cpu_read(uint16_t adr) {
    advance(96);
    return ReadReg(adr);
  }
  void advance(uint64_t clocks) {
    g_cpu.master_clock += clocks;
    if (g_apu_frame_time_valid && g_cpu.master_clock - g_apu_frame_start_master >= 357368) {
      g_cpu.master_clock = g_apu_frame_start_master + 357368;
      frame_end();
      frame_start();
    }
  }
};

TEST_F(ApuPortTest, GuestTimeOnTheStandardTimeline) {
  g_apu_frame_start_master = 1000;
  snes_frame_counter = 2;
  EXPECT_EQ(rtl_apu_guest_time(1000), 2u * 17088);
  EXPECT_EQ(rtl_apu_guest_time(1000 + 357368 / 2), 2u * 17088 + 8544);
  // At or past the frame's end: the frame's last cycle, never the next frame.
  EXPECT_EQ(rtl_apu_guest_time(1000 + 357368), 2u * 17088 + 17087);
  EXPECT_EQ(rtl_apu_guest_time(1000 + 900000), 2u * 17088 + 17087);
  g_extended_frame_timing = 1;
  g_apu_frame_clock[0] = 5000;
  g_apu_frame_clock[1] = 40000;
  EXPECT_EQ(rtl_apu_guest_time(4000), 40000u);
  EXPECT_EQ(rtl_apu_guest_time(5000 + 2 * 357368), 40000u + 2 * 17088);
  g_extended_frame_timing = 0;
}

TEST_F(ApuPortTest, WritesWithoutFrameTimeApplyAtOnce) {
  WriteReg(0x2142, 0x77);
  EXPECT_EQ(apu->inPorts[2], 0x77);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
  // A 16-bit write reaches port 1 before port 0.
  WriteRegWord(0x2140, 0x1234);
  EXPECT_EQ(apu->inPorts[0], 0x34);
  EXPECT_EQ(apu->inPorts[1], 0x12);
}

TEST_F(ApuPortTest, WritesWithFrameTimeWaitForTheirCycle) {
  apu->spc->stopped = 1;
  frame_start();
  g_cpu.master_clock = 357368 / 4;  // guest APU time 4272
  WriteReg(0x2141, 0x42);
  EXPECT_EQ(apu->inPorts[1], 0);
  ASSERT_EQ(apu_portQueueDepth(apu), 1u);
  // A read syncs the unit to the guest's time, which applies the write.
  g_cpu.master_clock = 357368 / 2;
  (void)ReadReg(0x2140);
  EXPECT_EQ(apu->inPorts[1], 0x42);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
  EXPECT_EQ(apu->cycles64, 4272u);  // anchored at the first write: 8544 - 4272
}

TEST_F(ApuPortTest, FullQueueRunsTheUnitUntilASlotFrees) {
  apu->spc->stopped = 1;
  frame_start();
  g_cpu.master_clock = 1000;
  for (int i = 0; i < 1100; i++) WriteReg(0x2140, static_cast<uint8_t>(i));
  EXPECT_LE(apu_portQueueDepth(apu), 1024u);
  EXPECT_GT(apu->cycles64, 0u);
  g_cpu.master_clock = 2000;
  (void)ReadReg(0x2140);
  EXPECT_EQ(apu->inPorts[0], static_cast<uint8_t>(1099));
}

// A booked catch-up runs nothing until settled, then ends where the plain
// catch-up and guest-time sync would have; it is refused outside a run and
// while a port write waits in the queue, taking nothing.
TEST_F(ApuPortTest, BookedCatchUpEndsWhereThePlainFlushWould) {
  g_interp_apu_driving = 1;
  s->apuCatchupCycles = 10.5;  // off the frame timeline: two catch-ups, the fraction kept
  ASSERT_TRUE(rtl_apu_book_catchup_locked());
  EXPECT_TRUE(rtl_apu_booked());
  EXPECT_EQ(apu->cycles64, 0u);
  EXPECT_DOUBLE_EQ(s->apuCatchupCycles, 0.5);
  rtl_apu_settle();
  EXPECT_FALSE(rtl_apu_booked());
  EXPECT_EQ(apu->cycles64, 10u);

  // On the timeline: past the anchored guest time the sync target wins.
  apu->spc->stopped = 1;
  frame_start();
  g_cpu.master_clock = 357368 / 4;  // guest APU time 4272
  WriteReg(0x2141, 0x42);           // anchors the schedule at the unit's cycle 10
  g_cpu.master_clock = 357368 / 2;
  EXPECT_FALSE(rtl_apu_book_catchup_locked()) << "a queued write is applied by the plain flush";
  (void)ReadReg(0x2140);
  ASSERT_EQ(apu_portQueueDepth(apu), 0u);
  const uint64_t at = apu->cycles64;
  g_cpu.master_clock += 357368 / 64;  // 266 guest cycles later (8810 against 8544)
  s->apuCatchupCycles = 3.25;
  ASSERT_TRUE(rtl_apu_book_catchup_locked());
  EXPECT_EQ(apu->cycles64, at);
  rtl_apu_settle();
  EXPECT_EQ(apu->cycles64, at + 266) << "the sync target, past the 3 cycles of catch-up";
  EXPECT_DOUBLE_EQ(s->apuCatchupCycles, 0.25);
  s->apuCatchupCycles = 1;
  ASSERT_TRUE(rtl_apu_book_catchup_locked());
  (void)ReadReg(0x2140);  // a port read settles first
  EXPECT_FALSE(rtl_apu_booked());
  EXPECT_EQ(apu->cycles64, at + 267);

  g_interp_apu_driving = 0;
  s->apuCatchupCycles = 5;
  EXPECT_FALSE(rtl_apu_book_catchup_locked());
  EXPECT_DOUBLE_EQ(s->apuCatchupCycles, 5.0);
}

// Bookings kept in the owed ring are made at the next settle in their
// order: the same debt, end cycle and catch-up statistics as making each one
// as it came. A port write closes the ring (its bookings are made first).
TEST_F(ApuPortTest, KeptBookingsEndAsBookingsMadeAtOnce) {
  struct Out {
    uint64_t cycles;
    double debt;
    uint64_t calls, taken;
  };
  const uint64_t masters[] = {37, 1023, 5, 700, 2047, 4096, 90, 1, 333, 1500};
  auto run = [&](bool kept) -> Out {
    rtl_apu_settle();
    g_interp_apu_driving = 1;
    apu->spc->stopped = 1;
    frame_start();
    s->apuCatchupCycles = 0.75;
    apu->cycles64 = 0;
    uint64_t calls0 = 0, taken0 = 0;
    snes_catchup_stats(&calls0, &taken0);
    for (int round = 0; round < 40; round++) {
      for (uint64_t m : masters) {
        if (kept) {
          if (!g_apu_owed_ring.open) {
            s->apuCatchupCycles += rtl_apu_cycles_owed(m);
            EXPECT_TRUE(rtl_apu_book_catchup_locked());
            rtl_apu_owed_ring_reopen_locked();
            EXPECT_TRUE(g_apu_owed_ring.open);
          } else {
            EXPECT_TRUE(rtl_apu_owe(m));
          }
        } else {
          s->apuCatchupCycles += rtl_apu_cycles_owed(m);
          EXPECT_TRUE(rtl_apu_book_catchup_locked());
        }
      }
    }
    rtl_apu_settle();
    EXPECT_FALSE(g_apu_owed_ring.open);
    EXPECT_FALSE(rtl_apu_booked());
    Out o{apu->cycles64, s->apuCatchupCycles, 0, 0};
    snes_catchup_stats(&o.calls, &o.taken);
    o.calls -= calls0;
    o.taken -= taken0;
    g_interp_apu_driving = 0;
    return o;
  };
  const Out eager = run(false), kept = run(true);
  EXPECT_GT(eager.cycles, 40u * 400u);
  EXPECT_EQ(kept.cycles, eager.cycles);
  EXPECT_EQ(kept.debt, eager.debt);
  EXPECT_EQ(kept.calls, eager.calls);
  EXPECT_EQ(kept.taken, eager.taken);

  // A debt set while bookings are kept is the debt they are made from, as
  // if it had been set before them.
  auto made_from = [&](bool kept) -> Out {
    g_interp_apu_driving = 1;
    frame_start();
    apu->cycles64 = 0;
    s->apuCatchupCycles = 0.5;
    EXPECT_TRUE(rtl_apu_book_catchup_locked());
    rtl_apu_owed_ring_reopen_locked();
    if (!kept) s->apuCatchupCycles = 0.125;
    for (uint64_t m : masters) {
      if (kept) {
        EXPECT_TRUE(rtl_apu_owe(m));
      } else {
        s->apuCatchupCycles += rtl_apu_cycles_owed(m);
        EXPECT_TRUE(rtl_apu_book_catchup_locked());
      }
    }
    if (kept) s->apuCatchupCycles = 0.125;
    rtl_apu_settle();
    g_interp_apu_driving = 0;
    return Out{apu->cycles64, s->apuCatchupCycles, 0, 0};
  };
  const Out set_first = made_from(false), set_between = made_from(true);
  EXPECT_EQ(set_between.cycles, set_first.cycles);
  EXPECT_EQ(set_between.debt, set_first.debt);

  // A port write makes the kept bookings and closes the ring.
  g_interp_apu_driving = 1;
  s->apuCatchupCycles += rtl_apu_cycles_owed(100);
  ASSERT_TRUE(rtl_apu_book_catchup_locked());
  rtl_apu_owed_ring_reopen_locked();
  ASSERT_TRUE(rtl_apu_owe(2000));
  WriteReg(0x2141, 0x42);
  EXPECT_FALSE(g_apu_owed_ring.open);
  EXPECT_EQ(g_apu_owed_ring.n, 0u);
  g_interp_apu_driving = 0;
  rtl_apu_settle();
}

TEST_F(ApuPortTest, FrameBoundaryRunIs17088CyclesA534DspFrames) {
  frame_start();
  cpu_write(0x2140, 0);  // anchors the schedule
  for (int f = 0; f < 3; f++) {
    uint32_t ring = dsp_output_ring_write(apu->dsp);
    g_cpu.master_clock = g_apu_frame_start_master + 357368;
    uint64_t before = apu->cycles64;
    frame_end();
    frame_start();
    if (f > 0) {
      EXPECT_EQ(apu->cycles64 - before, 17088u);
      EXPECT_EQ(dsp_output_ring_write(apu->dsp) - ring, 534u);
    }
  }
}

TEST_F(ApuPortTest, TouchCreditAndCatchUp) {
  // Seven port touches at scale 1.0: 7 x 256 x 2 / 7 = 512 cycles owed.
  for (int i = 0; i < 7; i++) (void)cpu_read8(&g_cpu, 0x00, 0x2140 + i);
  s->apuCatchupCycles = 0;
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate - 7 * 256;
  rtl_accumulate_apu_catchup();
  EXPECT_DOUBLE_EQ(s->apuCatchupCycles, 512.0);
  EXPECT_EQ(g_apu_last_sync_cycles, g_apu_pace_cycles_estimate);
  // Without frame time a sync pays the debt.
  uint64_t before = apu->cycles64;
  rtl_sync_apu_to_cpu_locked();
  EXPECT_EQ(apu->cycles64 - before, 512u);
  EXPECT_DOUBLE_EQ(s->apuCatchupCycles, 0.0);
  // The interpreter driving the unit suspends the accumulation.
  g_interp_apu_driving = 1;
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate - 256;
  rtl_accumulate_apu_catchup();
  EXPECT_DOUBLE_EQ(s->apuCatchupCycles, 0.0);
  g_interp_apu_driving = 0;
}

TEST_F(ApuPortTest, WallClockCreditWhileNobodyConsumes) {
  auto credit_after_ms = [&](uint64_t ms) {
    platform_clock_fake_advance_ns(ms * 1000000);
    s->apuCatchupCycles = 0;
    g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;  // no port touches
    rtl_accumulate_apu_catchup();
    return s->apuCatchupCycles;
  };
  EXPECT_DOUBLE_EQ(credit_after_ms(0), 0.0);  // the first call only notes the time
  EXPECT_DOUBLE_EQ(credit_after_ms(10), 10.0 * 1024);
  EXPECT_DOUBLE_EQ(credit_after_ms(500), 32.0 * 1024);  // at most 32 ms a call
  // The audio thread drains the ring: the unit is paced by it, not the wall.
  apu->dsp->ring_write += 100;
  apu->dsp->ring_read += 10;
  EXPECT_DOUBLE_EQ(credit_after_ms(10), 0.0);
  EXPECT_DOUBLE_EQ(credit_after_ms(200), 0.0);  // seen moving 200 ms ago
  EXPECT_DOUBLE_EQ(credit_after_ms(60), 32.0 * 1024);  // 260 ms: the consumer stalled
}

static int s_calls[4];
static int obs_keep(uint16_t, uint8_t) { return s_calls[0]++, 0; }
static int obs_drop(uint16_t, uint8_t) { return s_calls[1]++, 1; }
static int obs_after(uint16_t, uint8_t) { return s_calls[2]++, 0; }
static int robs_replace(uint16_t, uint8_t* v) { *v = 0xEE; return 1; }
static int robs_never(uint16_t, uint8_t*) { return s_calls[3]++, 0; }
static int robs_pad1(uint16_t, uint8_t*) { return 0; }
static int robs_pad2(uint16_t, uint8_t*) { return 0; }
static int robs_pad3(uint16_t, uint8_t*) { return 0; }
static int robs_pad4(uint16_t, uint8_t*) { return 0; }
static int robs_pad5(uint16_t, uint8_t*) { return 0; }
static int robs_pad6(uint16_t, uint8_t*) { return 0; }
static int robs_extra(uint16_t, uint8_t*) { return 0; }

TEST_F(ApuPortTest, PortObservers) {
  memset(s_calls, 0, sizeof s_calls);
  EXPECT_FALSE(RtlAddApuPortObserver(nullptr));
  ASSERT_TRUE(RtlAddApuPortObserver(obs_keep));
  ASSERT_TRUE(RtlAddApuPortObserver(obs_drop));
  ASSERT_TRUE(RtlAddApuPortObserver(obs_after));
  EXPECT_TRUE(RtlAddApuPortObserver(obs_keep));  // already present: no second entry
  WriteReg(0x2143, 0x55);
  EXPECT_EQ(apu->inPorts[3], 0);  // dropped, yet every observer was asked once
  EXPECT_EQ(s_calls[0], 1);
  EXPECT_EQ(s_calls[1], 1);
  EXPECT_EQ(s_calls[2], 1);
  EXPECT_TRUE(rtl_apu_port_observers_filter(0x2143, 1));
  RtlRemoveApuPortObserver(obs_drop);
  EXPECT_FALSE(rtl_apu_port_observers_filter(0x2143, 1));
  WriteReg(0x2143, 0x56);
  EXPECT_EQ(apu->inPorts[3], 0x56);
  RtlRemoveApuPortObserver(obs_keep);
  RtlRemoveApuPortObserver(obs_after);
  RtlRemoveApuPortObserver(obs_after);  // absent: ignored

  // Read observers: the first that answers non-zero supplies the byte.
  RtlApuPortReadObserver pads[] = {robs_pad1, robs_pad2, robs_pad3, robs_pad4, robs_pad5, robs_pad6};
  ASSERT_TRUE(RtlAddApuPortReadObserver(robs_replace));
  ASSERT_TRUE(RtlAddApuPortReadObserver(robs_never));
  for (auto p : pads) ASSERT_TRUE(RtlAddApuPortReadObserver(p));
  EXPECT_FALSE(RtlAddApuPortReadObserver(robs_extra));  // a ninth is refused
  apu->outPorts[0] = 0x12;
  EXPECT_EQ(ReadReg(0x2140), 0xEE);
  EXPECT_EQ(s_calls[3], 0);
  s_guest_scope_active = 1;
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 0x12), 0x12);
  EXPECT_TRUE(rtl_apu_port_observers_filter(0x2140, 0x12));
  s_guest_scope_active = 0;
  RtlRemoveApuPortReadObserver(robs_replace);
  EXPECT_EQ(ReadReg(0x2140), 0x12);
  EXPECT_EQ(s_calls[3], 1);
  RtlRemoveApuPortReadObserver(robs_never);
  for (auto p : pads) RtlRemoveApuPortReadObserver(p);
}

TEST_F(ApuPortTest, GuestScopeDropsPortWrites) {
  s_guest_scope_active = 1;
  RtlApuWrite(0x2140, 0x99);
  EXPECT_EQ(apu->inPorts[0], 0);
  s_guest_scope_active = 0;
}

// Shows $5A on port 1 and $A5 on port 2, then halts.
static const uint8_t kTiny[] = {0x8F, 0x5A, 0xF5, 0x8F, 0xA5, 0xF6, 0xEF};

TEST_F(ApuPortTest, CpuUploadsThroughTheBootProgram) {
  frame_start();
  cpu_write(0x2140, 0x00);
  auto wait_for = [&](uint16_t adr, uint8_t v) {
    for (int polls = 0; polls < 200000; polls++)
      if (cpu_read(adr) == v) return true;
    return false;
  };
  auto block = [&](uint16_t dst, const uint8_t* data, int n, uint8_t kick) {
    WriteRegWord(0x2142, dst);
    cpu_write(0x2141, 0x01);
    cpu_write(0x2140, kick);
    ASSERT_TRUE(wait_for(0x2140, kick));
    for (int i = 0; i < n; i++) {
      cpu_write(0x2141, data[i]);
      cpu_write(0x2140, static_cast<uint8_t>(i));
      ASSERT_TRUE(wait_for(0x2140, static_cast<uint8_t>(i)));
    }
  };
  ASSERT_TRUE(wait_for(0x2140, 0xAA));
  ASSERT_EQ(cpu_read(0x2141), 0xBB);
  std::vector<uint8_t> data(700);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 5 + 3);
  block(0x1000, data.data(), static_cast<int>(data.size()), 0xCC);
  uint8_t kick = static_cast<uint8_t>((data.size() - 1) + 2);
  block(0x0400, kTiny, sizeof kTiny, kick);
  kick = sizeof kTiny + 1;
  WriteRegWord(0x2142, 0x0400);
  cpu_write(0x2141, 0x00);
  cpu_write(0x2140, kick);
  ASSERT_TRUE(wait_for(0x2140, kick));
  ASSERT_TRUE(wait_for(0x2141, 0x5A));
  EXPECT_EQ(cpu_read(0x2142), 0xA5);
  EXPECT_EQ(memcmp(apu->ram + 0x1000, data.data(), data.size()), 0);
  EXPECT_GT(snes_frame_counter, 0);  // the handshake spanned frame boundaries
}

struct UploadTest : ApuPortTest {
  // Places an upload stream in ROM at $00:8100 and points D at its address.
  void stream(const std::vector<uint8_t>& bytes, uint32_t romOffset = 0x100) {
    memcpy(s->cart->rom + romOffset, bytes.data(), bytes.size());
    g_cpu.D = 0x0010;
    uint32_t a = 0x8000 + romOffset;
    g_ram[0x10] = a & 0xFF;
    g_ram[0x11] = (a >> 8) & 0xFF;
    g_ram[0x12] = 0x00;
  }
  static std::vector<uint8_t> tiny_stream(uint16_t at) {
    std::vector<uint8_t> v = {sizeof kTiny, 0, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8)};
    v.insert(v.end(), kTiny, kTiny + sizeof kTiny);
    v.insert(v.end(), {0, 0, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8)});
    return v;
  }
  void run_until_halt() {
    for (int i = 0; i < 1000 && !apu->spc->stopped; i++) apu_runCycles(apu, 16);
  }
};

TEST_F(UploadTest, HighLevelUploadWithBootRomMapped) {
  stream(tiny_stream(0x0400));
  g_cpu.A = 0x1234;
  g_cpu.X = 5;
  ASSERT_EQ(RtlHandleSpcUpload(&g_cpu), 1);
  EXPECT_EQ(apu->romReadable, 0);
  EXPECT_EQ(apu->spc->pc, 0x0400);
  EXPECT_EQ(apu->spc->sp, 0xEF);
  EXPECT_EQ(memcmp(apu->ram + 0x0400, kTiny, sizeof kTiny), 0);
  EXPECT_EQ(g_cpu.A, 0x1200);
  EXPECT_EQ(g_cpu.X, 0);
  EXPECT_EQ(g_cpu.Z, 1);
  EXPECT_EQ(g_cpu.P & 0x82, 0x02);
  run_until_halt();
  EXPECT_EQ(apu->outPorts[1], 0x5A);
}

TEST_F(UploadTest, EmptyFirstBlockStartsAtItsAddress) {
  memcpy(apu->ram + 0x0400, kTiny, sizeof kTiny);  // already in audio RAM
  stream({0x00, 0x00, 0x00, 0x04});
  ASSERT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
  EXPECT_EQ(apu->spc->pc, 0x0400);
  run_until_halt();
  EXPECT_EQ(apu->outPorts[2], 0xA5);
}

TEST_F(UploadTest, LiveUploadHandsOverThroughTheDriversHandshake) {
  // A sound driver in RAM that speaks the same protocol: our boot program.
  memcpy(apu->ram + 0xFFC0, bootRom, sizeof bootRom);
  apu->romReadable = 0;
  stream(tiny_stream(0x0600));
  ASSERT_EQ(RtlUploadSpcImageFromDpLive(&g_cpu), 1);
  EXPECT_EQ(apu->inPorts[0], 0);  // ports cleared after the echo
  run_until_halt();
  EXPECT_EQ(apu->outPorts[1], 0x5A);
}

TEST_F(UploadTest, FailuresReportAndReturnZero) {
  // 513 one-byte blocks without an end marker.
  std::vector<uint8_t> bad;
  for (int i = 0; i < 513; i++) bad.insert(bad.end(), {1, 0, 0x00, 0x05, 0xAB});
  bad.insert(bad.end(), {0, 0, 0, 4});
  stream(bad);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[apu] bad SPC upload stream at 00:8100\n");
  // A stream that runs past the end of the ROM image is not read beyond it.
  uint32_t last = s->cart->romSize - 6;
  stream({0x10, 0x00, 0x00, 0x05, 1, 2}, last);
  // ROM offset $FFFA of the 64 KiB LoROM image is $01:FFFA.
  g_ram[0x10] = static_cast<uint8_t>(0x8000 + (last & 0x7FFF));
  g_ram[0x11] = static_cast<uint8_t>((0x8000 + (last & 0x7FFF)) >> 8);
  g_ram[0x12] = static_cast<uint8_t>(last >> 15);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[apu] bad SPC upload stream at 01:FFFA"),
            std::string::npos);
  // A halted driver never shows the ready signature.
  apu->romReadable = 0;
  apu->spc->stopped = 1;
  stream(tiny_stream(0x0400));
  testing::internal::CaptureStderr();
  EXPECT_EQ(RtlUploadSpcImageFromDpLive(&g_cpu), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[apu] SPC transfer-ready timeout pc="),
            std::string::npos);
}

}  // namespace
