// Audio unit: reset and boot program, the register map and timers, the batch
// runner against single stepping, the guest-time port queue, the frame-sized
// run, uploads through the boot program, and the saved blocks.
#include "snes/apu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "framework/audio_trace.h"
#include "base/saveload.h"
#include "snes/dsp.h"
#include "snes/spc.h"

namespace {

struct ApuFixture : ::testing::Test {
  Apu* apu = nullptr;
  void SetUp() override {
    apu = apu_init();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
  }
  void TearDown() override { apu_free(apu); }
};

static void load_program(Apu* apu, std::initializer_list<uint8_t> code, uint16_t at = 0x0200) {
  uint16_t a = at;
  for (uint8_t b : code) apu->ram[a++] = b;
  apu->spc->pc = at;
}

TEST_F(ApuFixture, ResetStartsBootProgramInEighthCycle) {
  EXPECT_EQ(apu->romReadable, 1);
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  EXPECT_EQ(apu->cpuCyclesLeft, 7);
  for (int i = 0; i < 7; i++) apu_cycle(apu);
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  apu_cycle(apu);
  EXPECT_EQ(apu->spc->pc, 0xFFC2);  // mov a,#0 ran
}

TEST_F(ApuFixture, BootProgramShowsReadySignature) {
  for (int i = 0; i < 4000 && !(apu->outPorts[0] == 0xAA && apu->outPorts[1] == 0xBB); i++)
    apu_runCycles(apu, 16);
  EXPECT_EQ(apu->outPorts[0], 0xAA);
  EXPECT_EQ(apu->outPorts[1], 0xBB);
  EXPECT_EQ(apu->spc->sp, 0xEF);
}

TEST_F(ApuFixture, ControlBit7UnmapsBootRom) {
  apu->ram[0xFFC0] = 0x12;
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), bootRom[0]);
  apu_cpuWrite(apu, 0xFFC1, 0x34);  // writes reach RAM under the ROM
  apu_cpuWrite(apu, 0x00F1, 0x00);
  EXPECT_EQ(apu->romReadable, 0);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), 0x12);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC1), 0x34);
  apu_cpuWrite(apu, 0x00F1, 0x80);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), bootRom[0]);
}

TEST_F(ApuFixture, RegisterMap) {
  apu_cpuWrite(apu, 0x00F2, 0x0C);
  apu_cpuWrite(apu, 0x00F3, 0x7F);
  EXPECT_EQ(apu_cpuRead(apu, 0x00F2), 0x0C);
  EXPECT_EQ(apu_cpuRead(apu, 0x00F3), 0x7F);
  EXPECT_EQ(apu->dsp->regs[0x0C], 0x7F);
  apu_cpuWrite(apu, 0x00F2, 0x8C);  // latch >= $80: write ignored, read mirrors $0C
  apu_cpuWrite(apu, 0x00F3, 0x11);
  EXPECT_EQ(apu->dsp->regs[0x0C], 0x7F);
  EXPECT_EQ(apu_cpuRead(apu, 0x00F3), 0x7F);
  // Ports: SPC writes go out, SPC reads see the CPU side.
  apu->inPorts[2] = 0x99;
  apu_cpuWrite(apu, 0x00F6, 0x55);
  EXPECT_EQ(apu->outPorts[2], 0x55);
  EXPECT_EQ(apu_cpuRead(apu, 0x00F6), 0x99);
  // $F1 bits 4/5 clear the input port pairs.
  memset(apu->inPorts, 0xEE, 4);
  apu_cpuWrite(apu, 0x00F1, 0x90);
  EXPECT_EQ(apu->inPorts[0], 0);
  EXPECT_EQ(apu->inPorts[1], 0);
  EXPECT_EQ(apu->inPorts[2], 0xEE);
  apu_cpuWrite(apu, 0x00F1, 0xA0);
  EXPECT_EQ(apu->inPorts[3], 0);
  // General bytes, write-only targets, read-as-zero control.
  apu_cpuWrite(apu, 0x00F8, 0x21);
  EXPECT_EQ(apu_cpuRead(apu, 0x00F8), 0x21);
  apu_cpuWrite(apu, 0x00FB, 0x40);
  EXPECT_EQ(apu->timer[1].target, 0x40);
  EXPECT_EQ(apu_cpuRead(apu, 0x00FB), 0);
  EXPECT_EQ(apu_cpuRead(apu, 0x00F1), 0);
  EXPECT_EQ(apu->ram[0x00F1], 0xA0);
}

TEST_F(ApuFixture, TimerCounterReadClears) {
  apu->timer[0].counter = 3;
  EXPECT_EQ(apu_cpuRead(apu, 0x00FD), 3);
  EXPECT_EQ(apu_cpuRead(apu, 0x00FD), 0);
}

TEST_F(ApuFixture, EnablingAnEnabledTimerKeepsItsState) {
  apu->spc->stopped = 1;  // keep the boot program out of the way
  apu_cpuWrite(apu, 0x00FA, 0x10);
  apu_cpuWrite(apu, 0x00F1, 0x01);
  apu_runCycles(apu, 128 * 20);
  uint8_t div = apu->timer[0].divider, cnt = apu->timer[0].counter;
  EXPECT_EQ(cnt, 1);
  EXPECT_EQ(div, 4);
  apu_cpuWrite(apu, 0x00F1, 0x01);
  EXPECT_EQ(apu->timer[0].divider, div);
  EXPECT_EQ(apu->timer[0].counter, cnt);
  apu_cpuWrite(apu, 0x00F1, 0x00);
  apu_cpuWrite(apu, 0x00F1, 0x01);
  EXPECT_EQ(apu->timer[0].divider, 0);
  EXPECT_EQ(apu->timer[0].counter, 0);
}

TEST_F(ApuFixture, TimerTargetZeroCounts256Ticks) {
  apu->spc->stopped = 1;
  apu->timer[0].enabled = 1;  // from reset: countdown 0, so ticks at cycles 1, 129, ...
  apu->timer[2].enabled = 1;  // timer 2 ticks every 16 cycles
  apu->timer[2].target = 0;
  apu_runCycles(apu, 1 + 255 * 128 - 1);
  EXPECT_EQ(apu->timer[0].counter, 0);
  EXPECT_EQ(apu->timer[0].divider, 255);
  apu_runCycles(apu, 1);
  EXPECT_EQ(apu->timer[0].counter, 1);
  EXPECT_EQ(apu->timer[0].divider, 0);
  EXPECT_EQ(apu->timer[2].counter, 7);  // 2,041 ticks, 256 a step
}

// A small sound program: three timers with different targets summed into
// RAM, port 0 echoed on port 1 and written to a DSP register.
static const std::initializer_list<uint8_t> kTimerProgram = {
    0x8F, 0x03, 0xFA, 0x8F, 0x00, 0xFB, 0x8F, 0x07, 0xFC, 0x8F, 0x07, 0xF1,  // targets, enable
    0xE4, 0xFD, 0x60, 0x84, 0x20, 0xC4, 0x20,                                // $20 += T0
    0xE4, 0xFF, 0x60, 0x84, 0x21, 0xC4, 0x21,                                // $21 += T2
    0xE4, 0xF4, 0xC4, 0xF5,                                                  // port 0 -> port 1
    0x8F, 0x0C, 0xF2, 0xC4, 0xF3,                                            // -> DSP $0C
    0xE4, 0xFE, 0x60, 0x84, 0x22, 0xC4, 0x22,                                // $22 += T1
    0x2F, 0xE0,                                                              // loop
};

TEST_F(ApuFixture, SoundProgramRunsWithTimers) {
  apu->romReadable = 0;
  load_program(apu, kTimerProgram);
  uint64_t t0Before = g_apu_timer0_total_ticks;
  apu_runCycles(apu, 60000);
  // Timer 0: 60,000 / 128 ticks, every 3rd steps the counter; timer 2 every
  // 7th of 60,000 / 16 (the byte sum wraps); timer 1 (target 0) once.
  int t0 = apu->ram[0x20], t2 = apu->ram[0x21];
  EXPECT_NEAR(t0, 60000 / 128 / 3, 2);
  EXPECT_NEAR(t2, 60000 / 16 / 7 % 256, 2);
  EXPECT_EQ(apu->ram[0x22], 1);
  EXPECT_NEAR(static_cast<double>(g_apu_timer0_total_ticks - t0Before), t0, 1);
}

static void expect_same_state(const Apu* a, const Apu* b) {
  EXPECT_EQ(memcmp(a, b, APU_STATE_SIZE), 0);
  EXPECT_EQ(a->cycles64, b->cycles64);
  EXPECT_EQ(a->queueRead, b->queueRead);
  EXPECT_EQ(a->spc->pc, b->spc->pc);
  EXPECT_EQ(a->spc->a, b->spc->a);
  EXPECT_EQ(memcmp(a->dsp, b->dsp, DSP_STATE_SIZE), 0);
}

TEST(ApuBatch, BatchRunnerMatchesSingleCycles) {
  Apu* a = apu_init();
  Apu* b = apu_init();
  for (Apu* x : {a, b}) {
    apu_reset(x);
    x->romReadable = 0;
    load_program(x, kTimerProgram);
    // Port writes spread over the run, some sharing a guest time.
    for (int i = 0; i < 60; i++)
      ASSERT_TRUE(apu_schedulePortWrite(x, 0, static_cast<uint8_t>(i * 7), 1000 + (i / 2) * 1531));
  }
  // In step after every batch, so what a run leaves between calls (ports,
  // timers, the queue) matches too, not only the end result.
  const int total = 150000;
  int done = 0, k = 1;
  while (done < total) {
    int n = k < total - done ? k : total - done;
    for (int i = 0; i < n; i++) apu_cycle(a);
    apu_runCycles(b, n);
    done += n;
    k = k % 97 + 13;
    if (memcmp(a, b, APU_STATE_SIZE) != 0 || a->queueRead != b->queueRead) {
      ADD_FAILURE() << "batched run differs after cycle " << done;
      break;
    }
  }
  expect_same_state(a, b);
  EXPECT_EQ(a->queueRead, 60u);
  EXPECT_EQ(a->cycles64, static_cast<uint64_t>(total));
  EXPECT_EQ(dsp_output_ring_write(a->dsp), static_cast<uint32_t>((total + 31) / 32));
  apu_free(a);
  apu_free(b);
}

// What one run leaves in process-wide records: the SPC700 port read count,
// the port events (their sample numbers counted from the run's start) and
// the timer 0 tick total.
struct RunTrace {
  uint64_t spcReads = 0, timer0Ticks = 0;
  std::vector<AudioPortEvent> events;
};

static uint64_t state_hash(const Apu* x) {
  uint64_t h = 0;
  auto mix = [&](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i + 8 <= n; i += 8) {
      uint64_t w;
      memcpy(&w, b + i, 8);
      h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    }
    for (size_t i = n & ~size_t{7}; i < n; i++) h = (h ^ b[i]) * 0x9E3779B97F4A7C15ull;
  };
  mix(x, APU_STATE_SIZE);
  mix(x->dsp, DSP_STATE_SIZE);
  mix(&x->queueRead, sizeof x->queueRead);
  const uint8_t regs[] = {x->spc->a,  x->spc->x, x->spc->y, x->spc->sp, static_cast<uint8_t>(x->spc->pc),
                          static_cast<uint8_t>(x->spc->pc >> 8), spc_psw(x->spc)};
  mix(regs, sizeof regs);
  return h;
}

// Runs `a` one cycle at a time, then `b` in batches of varied size, each
// alone with its own trace; the machines must match after every batch.
static void expect_batches_match_cycles(Apu* a, Apu* b, int total) {
  RunTrace trace[2];
  std::vector<uint64_t> hashes;
  for (int which = 0; which < 2; which++) {
    Apu* x = which ? b : a;
    // The trace logs a port value only when it moves: both runs start from
    // the same last values.
    for (int port = 0; port < 4; port++) {
      audio_trace_on_cpu_port_apply(port, 0);
      audio_trace_on_spc_port_read(port, 0);
      audio_trace_on_spc_port_write(port, 0);
    }
    uint64_t before[kAudioTraceStatsWords], after[kAudioTraceStatsWords], next = 0;
    audio_trace_get_stats(before);
    audio_trace_copy_port_events(~0ull, 0, nullptr, nullptr, &next);
    const uint64_t ticks0 = g_apu_timer0_total_ticks;
    int done = 0, k = 1;
    for (size_t batch = 0; done < total; batch++) {
      int n = k < total - done ? k : total - done;
      if (which) {
        apu_runCycles(x, n);
      } else {
        for (int i = 0; i < n; i++) apu_cycle(x);
      }
      done += n;
      k = (k * 7 + 13) % 1500 + 1;  // 1 to 1,500 cycles: waits cut short and whole
      if (!which) {
        hashes.push_back(state_hash(x));
      } else if (hashes[batch] != state_hash(x)) {
        ADD_FAILURE() << "batched run differs after cycle " << done;
        break;
      }
    }
    audio_trace_get_stats(after);
    trace[which].spcReads = after[23] - before[23];  // the SPC700 port read count
    trace[which].timer0Ticks = g_apu_timer0_total_ticks - ticks0;
    std::vector<AudioPortEvent> ev(4096);
    ev.resize(audio_trace_copy_port_events(next, 4096, ev.data(), nullptr, nullptr));
    for (AudioPortEvent& e : ev) e.sample -= before[0];  // produced samples
    trace[which].events = ev;
  }
  expect_same_state(a, b);
  EXPECT_EQ(trace[0].spcReads, trace[1].spcReads);
  EXPECT_EQ(trace[0].timer0Ticks, trace[1].timer0Ticks);
  ASSERT_EQ(trace[0].events.size(), trace[1].events.size());
  for (size_t i = 0; i < trace[0].events.size(); i++)
    EXPECT_EQ(memcmp(&trace[0].events[i], &trace[1].events[i], sizeof(AudioPortEvent)), 0) << "port event " << i;
}

// A wait on an input port runs many times between changes of the port; the
// batch runner must leave the same machine and the same trace as stepping.
TEST(ApuBatch, PortWaitsMatchSingleCycles) {
  // A = 7, cbne $F5,self; then port 1 to port 2 and start over.
  static const std::initializer_list<uint8_t> kWait = {0xE8, 0x07, 0x2E, 0xF5, 0xFD, 0xE4, 0xF5,
                                                        0xC4, 0xF6, 0x2F, 0xF5};
  struct Case {
    const char* name;
    bool bootProgram;  // the boot program's own first-kick wait
    uint16_t at;       // where the program is loaded
    uint8_t echoPage;  // echo writes on over $xx00 on (2 KiB), 0: off
  };
  for (const Case& c : {Case{"boot program", true, 0, 0}, Case{"RAM, echo off", false, 0x0A00, 0},
                        Case{"RAM, echo away from the code", false, 0x0A00, 0x40},
                        // Zeros written over $0400-$0BFF reach the waiting code
                        // after ~12,300 cycles, inside a wait.
                        Case{"RAM, echo over the code", false, 0x0A00, 0x04},
                        // The buffer's last byte ($09FF) is the wait's opcode.
                        Case{"RAM, echo ends on the wait", false, 0x09FD, 0x02}}) {
    SCOPED_TRACE(c.name);
    Apu* a = apu_init();
    Apu* b = apu_init();
    for (Apu* x : {a, b}) {
      apu_reset(x);
      if (!c.bootProgram) {
        x->romReadable = 0;
        load_program(x, kWait, c.at);
      }
      if (c.echoPage) {
        dsp_write(x->dsp, 0x6D, c.echoPage);
        dsp_write(x->dsp, 0x7D, 0x01);
        dsp_write(x->dsp, 0x6C, 0x00);
      }
      // Values the wait ignores and ones it takes, some sharing a guest time.
      for (int i = 0; i < 40; i++) {
        uint8_t v = i % 5 == 4 ? (c.bootProgram ? 0xCC : 0x07) : static_cast<uint8_t>(i * 3);
        ASSERT_TRUE(apu_schedulePortWrite(x, c.bootProgram ? 0 : 1, v, 5000 + (i / 2) * 2311));
      }
    }
    expect_batches_match_cycles(a, b, 120000);
    apu_free(a);
    apu_free(b);
  }
}

// A wait on a timer counter (a driver's idle loop): the batch runner must
// match stepping whatever the timer, the register and what the loop's work
// leaves in the counter.
TEST(ApuBatch, TimerWaitsMatchSingleCycles) {
  struct Case {
    const char* name;
    uint8_t timer, target, enable, load;  // load: mov a / x / y, dp
  };
  for (const Case& c : {Case{"timer 0, A", 0, 3, 0x01, 0xE4}, Case{"timer 2, X, counts during the work", 2, 1, 0x04, 0xF8},
                        Case{"timer 1, Y, target 256", 1, 0, 0x02, 0xEB},
                        Case{"timer 0 never enabled", 0, 3, 0x02, 0xE4}}) {
    SCOPED_TRACE(c.name);
    // At $0A00: target and enable; wait: mov r,$FD+t; beq wait; then $10 += 1,
    // a delay of $10 laps (the wait is entered at every prescaler phase),
    // $10 shown on port 0, and back to the wait.
    const uint8_t tdp = static_cast<uint8_t>(0xFD + c.timer);
    const std::initializer_list<uint8_t> program = {
        0x8F, c.target, static_cast<uint8_t>(0xFA + c.timer), 0x8F, c.enable, 0xF1,  // $0A00
        c.load, tdp, 0xF0, 0xFC,                                                       // $0A06 wait
        0xAB, 0x10, 0xF8, 0x10, 0x1D, 0xD0, 0xFD,                                      // $0A0A
        0xE4, 0x10, 0xC4, 0xF4, 0x2F, 0xEF};                                           // $0A11
    Apu* a = apu_init();
    Apu* b = apu_init();
    for (Apu* x : {a, b}) {
      apu_reset(x);
      x->romReadable = 0;
      load_program(x, program, 0x0A00);
      x->spc->a = x->spc->x = x->spc->y = 0x55;
      for (int i = 0; i < 20; i++) ASSERT_TRUE(apu_schedulePortWrite(x, 2, static_cast<uint8_t>(i), 100 + i * 4999));
    }
    expect_batches_match_cycles(a, b, 150000);
    EXPECT_EQ(a->ram[0x10], b->ram[0x10]);
    apu_free(a);
    apu_free(b);
  }
}

// ---- port queue ---------------------------------------------------------------

TEST_F(ApuFixture, SameGuestTimeSameCycleLaterWins) {
  apu->spc->stopped = 1;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 1, 500));
  apu_runCycles(apu, 10);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 4, 2, 520));  // port & 3
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 3, 520));
  EXPECT_EQ(apu->queue[1].due, 20u);
  EXPECT_EQ(apu->queue[2].due, 20u);
  apu_runCycles(apu, 10);
  EXPECT_EQ(apu_portQueueDepth(apu), 2u);
  apu_cycle(apu);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
  EXPECT_EQ(apu->inPorts[0], 3);
}

TEST_F(ApuFixture, LateAndBackwardWritesReanchor) {
  apu->spc->stopped = 1;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 1, 0));  // anchors guest 0 at cycle 0
  apu_runCycles(apu, 100);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 2, 10));  // maps to 10 < 100: now
  EXPECT_EQ(apu->lastDue, 100u);
  EXPECT_EQ(apu->anchorGuest, 10u);
  EXPECT_EQ(apu->anchorApu, 100u);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 3, 30));  // spacing kept
  EXPECT_EQ(apu->lastDue, 120u);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 4, 5));  // backwards: re-anchor, never earlier
  EXPECT_EQ(apu->anchorGuest, 5u);
  EXPECT_EQ(apu->anchorApu, 100u);
  EXPECT_EQ(apu->lastDue, 120u);
  EXPECT_EQ(apu->queue[3].due, 120u);
}

TEST_F(ApuFixture, QueueRefusesThe1025thWrite) {
  apu->spc->stopped = 1;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0, 1000));
  apu_runCycles(apu, 10);  // applied at cycle 0
  ASSERT_EQ(apu_portQueueDepth(apu), 0u);
  for (int i = 0; i < APU_QUEUE_SIZE; i++)
    ASSERT_TRUE(apu_schedulePortWrite(apu, 0, static_cast<uint8_t>(i), 1050 + i));
  EXPECT_EQ(apu->queue[apu->queueRead & 1023].due, 50u);
  EXPECT_FALSE(apu_schedulePortWrite(apu, 1, 0xEE, 5000));
  apu_runCycles(apu, 40);  // counter 50: the oldest write's cycle has not run yet
  EXPECT_FALSE(apu_schedulePortWrite(apu, 1, 0xEE, 5000));
  EXPECT_EQ(apu_portQueueDepth(apu), 1024u);
  apu_cycle(apu);
  EXPECT_TRUE(apu_schedulePortWrite(apu, 1, 0xEE, 5000));
}

TEST_F(ApuFixture, RunToGuestCycle) {
  apu->spc->stopped = 1;
  // No schedule yet: nothing to do.
  EXPECT_TRUE(apu_runToGuestCycle(apu, 5000, 100));
  EXPECT_EQ(apu->cycles64, 0u);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 9, 1000));
  // Before the anchor: true without running.
  EXPECT_TRUE(apu_runToGuestCycle(apu, 999, 100));
  EXPECT_EQ(apu->cycles64, 0u);
  // The budget runs out first, then the target is reached.
  EXPECT_FALSE(apu_runToGuestCycle(apu, 1500, 200));
  EXPECT_EQ(apu->cycles64, 200u);
  EXPECT_EQ(apu->inPorts[0], 9);
  EXPECT_TRUE(apu_runToGuestCycle(apu, 1500, 1000));
  EXPECT_EQ(apu->cycles64, 500u);
  // A write due exactly at the target is applied by one more cycle.
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 7, 1600));
  EXPECT_TRUE(apu_runToGuestCycle(apu, 1600, 1000));
  EXPECT_EQ(apu->cycles64, 601u);
  EXPECT_EQ(apu->inPorts[1], 7);
}

TEST_F(ApuFixture, RunUntilPortQueueEmpty) {
  apu->spc->stopped = 1;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 1, 0));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 2, 500));
  EXPECT_FALSE(apu_runUntilPortQueueEmpty(apu, 100));
  EXPECT_EQ(apu->cycles64, 100u);
  EXPECT_TRUE(apu_runUntilPortQueueEmpty(apu, 1000));
  EXPECT_EQ(apu->cycles64, 501u);
  EXPECT_EQ(apu->inPorts[0], 2);
  EXPECT_TRUE(apu_runUntilPortQueueEmpty(apu, 0));
  apu_clearPortQueue(apu);
  EXPECT_EQ(apu->scheduleActive, 0);
  EXPECT_EQ(apu->cycles64, 501u);  // the counter survives a clear
}

TEST_F(ApuFixture, FrameSizedRunsGive17088CyclesAnd534DspFrames) {
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0, 0));
  for (uint64_t frame = 1; frame <= 3; frame++) {
    uint64_t before = apu->cycles64;
    uint32_t ring = dsp_output_ring_write(apu->dsp);
    uint64_t target = frame * 17088, budget = 1048576;
    bool done = false;
    while (!done && budget) {
      uint64_t slice = budget < 17088 ? budget : 17088;
      done = apu_runToGuestCycle(apu, target, slice);
      budget -= slice;
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(apu->cycles64 - before, 17088u);
    EXPECT_EQ(dsp_output_ring_write(apu->dsp) - ring, 534u);
  }
}

// ---- uploads through the boot program -------------------------------------------

// The CPU side of the upload protocol, writing either at once or through the
// guest-time queue.
struct HostSide {
  Apu* apu;
  bool queued;
  uint64_t guest = 0;
  uint8_t lastP0 = 0;
  void write(uint8_t port, uint8_t v) {
    if (port == 0) lastP0 = v;
    if (queued) {
      guest += 12;
      ASSERT_TRUE(apu_schedulePortWrite(apu, port, v, guest));
    } else {
      apu_writePortNow(apu, port, v);
    }
  }
  bool wait(uint8_t port, uint8_t v) {
    for (int i = 0; i < 20000; i++) {
      if (apu->outPorts[port] == v) return true;
      if (queued) {
        guest += 40;
        apu_runToGuestCycle(apu, guest, 100000);
      } else {
        apu_runCycles(apu, 40);
      }
    }
    return false;
  }
  bool upload(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& blocks, uint16_t start) {
    if (queued) write(0, 0);  // the first write anchors guest time
    if (!wait(0, 0xAA) || apu->outPorts[1] != 0xBB) return false;
    uint8_t kick = 0xCC;
    for (auto& blk : blocks) {
      write(2, static_cast<uint8_t>(blk.first));
      write(3, static_cast<uint8_t>(blk.first >> 8));
      write(1, 1);
      write(0, kick);
      if (!wait(0, kick)) return false;
      uint8_t idx = 0;
      for (uint8_t byte : blk.second) {
        write(1, byte);
        write(0, idx);
        if (!wait(0, idx)) return false;
        idx++;
      }
      // The next kick differs from the last port-0 value by 2 or more, never 0.
      kick = static_cast<uint8_t>(lastP0 + 2);
      if (kick == 0) kick = 1;
    }
    write(2, static_cast<uint8_t>(start));
    write(3, static_cast<uint8_t>(start >> 8));
    write(1, 0);
    write(0, kick);
    return wait(0, kick);
  }
};

// Shows $5A on port 1 and $A5 on port 2, then halts.
static const std::vector<uint8_t> kTinyProgram = {0x8F, 0x5A, 0xF5, 0x8F, 0xA5, 0xF6, 0xEF};

TEST(ApuUpload, BootProgramLoadsAndStartsAProgram) {
  for (bool queued : {false, true}) {
    SCOPED_TRACE(queued ? "queued writes" : "immediate writes");
    Apu* apu = apu_init();
    apu_reset(apu);
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 3 + 1);
    HostSide host{apu, queued};
    ASSERT_TRUE(host.upload({{0x1000, data}, {0x0400, kTinyProgram}, {0x2000, {}}}, 0x0400));
    for (int i = 0; i < 200 && !apu->spc->stopped; i++) apu_runCycles(apu, 64);
    EXPECT_EQ(apu->outPorts[1], 0x5A);
    EXPECT_EQ(apu->outPorts[2], 0xA5);
    EXPECT_TRUE(apu->spc->stopped);
    EXPECT_EQ(memcmp(apu->ram + 0x1000, data.data(), data.size()), 0);  // crosses a page
    apu_free(apu);
  }
}

TEST_F(ApuFixture, HleTransferSteps) {
  // The boot program reaches its signature within the budget, then starts
  // a program placed in RAM directly.
  EXPECT_FALSE(apu_waitForTransferReady(apu, 1, 0x00, 100));
  EXPECT_TRUE(apu_waitForTransferReady(apu, 1, 0x00, 1048576));
  uint64_t before = apu->cycles64;
  EXPECT_TRUE(apu_waitForTransferReady(apu, 1, 0x00, 0));  // already ready: free
  EXPECT_EQ(apu->cycles64, before);
  memcpy(apu->ram + 0x0500, kTinyProgram.data(), kTinyProgram.size());
  EXPECT_FALSE(apu_finishHleTransfer(apu, 0x0500, 1));
  EXPECT_EQ(apu->inPorts[0], 0xCC);  // a timeout leaves the ports as they were
  EXPECT_TRUE(apu_finishHleTransfer(apu, 0x0500, 1048576));
  EXPECT_EQ(apu->inPorts[0] | apu->inPorts[1] | apu->inPorts[2] | apu->inPorts[3], 0);
  for (int i = 0; i < 100 && !apu->spc->stopped; i++) apu_runCycles(apu, 16);
  EXPECT_EQ(apu->outPorts[1], 0x5A);
}

// ---- saved blocks ------------------------------------------------------------------

TEST_F(ApuFixture, StateStreamRoundTrip) {
  apu->romReadable = 0;
  load_program(apu, kTimerProgram);
  apu_runCycles(apu, 20000);
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  apu_saveload(apu, &m);
  ASSERT_EQ(m.pos, static_cast<uint64_t>(int(APU_STATE_SIZE) + int(DSP_STATE_SIZE) + int(SPC_STATE_SIZE)));
  std::vector<uint8_t> buf(m.pos);
  SaveLoadHandler s = saveload_memory_save(buf.data(), buf.size());
  apu_saveload(apu, &s);
  ASSERT_FALSE(s.failed);
  EXPECT_EQ(buf[65569], apu->cpuCyclesLeft);
  EXPECT_EQ(buf[65554 + 2], apu->timer[0].target);
  Apu* copy = apu_init();
  apu_reset(copy);
  SaveLoadHandler l = saveload_memory_load(buf.data(), buf.size());
  apu_saveload(copy, &l);
  ASSERT_FALSE(l.failed);
  // The queue and 64-bit counter are not in the stream.
  copy->cycles64 = apu->cycles64;
  expect_same_state(apu, copy);
  apu_runCycles(apu, 5000);
  apu_runCycles(copy, 5000);
  expect_same_state(apu, copy);
  apu_free(copy);
}

TEST_F(ApuFixture, PortScheduleImageRoundTrip) {
  apu->spc->stopped = 1;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 1, 7000));
  apu_runCycles(apu, 3);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 0x42, 7100));
  std::vector<uint8_t> img(APU_PORT_SCHED_SIZE, 0xFF);
  apu_port_sched_save(apu, img.data());
  EXPECT_EQ(img[16 + 8], 2);      // slot 1 port
  EXPECT_EQ(img[16 + 9], 0x42);   // slot 1 value
  EXPECT_EQ(img[16 + 10], 0);     // zero padding
  EXPECT_EQ(img[16384], 1);       // read index
  EXPECT_EQ(img[16388], 2);       // write index
  EXPECT_EQ(img[16392], 3);       // 64-bit counter
  EXPECT_EQ(img[16432], 1);       // schedule active
  Apu* other = apu_init();
  apu_reset(other);
  apu_port_sched_restore(other, img.data());
  EXPECT_EQ(apu_portQueueDepth(other), 1u);
  EXPECT_EQ(other->cycles64, 3u);
  EXPECT_EQ(other->anchorGuest, apu->anchorGuest);
  EXPECT_EQ(other->lastDue, 100u);
  apu_port_sched_save(nullptr, img.data());  // null record or buffer: nothing
  apu_port_sched_restore(other, nullptr);
  apu_free(other);
}

}  // namespace
