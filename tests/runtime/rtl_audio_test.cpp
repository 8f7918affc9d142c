// Audio output path: priming and fade-in, resampling at device rates, the
// fill-level rate control, underruns, fast-forward recovery, the producer
// switches, the lock around the render and its freedom from allocation.
#include "runtime/rtl_audio.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bus_fixture.h"
#include "runtime/rtl_host.h"
#include "runtime/rtl_snapshot.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/msu1.h"

// Counts operator new on threads that ask for it (the render must allocate nothing).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static thread_local bool t_count_allocs = false;
static std::atomic<int> s_allocs{0};
void* operator new(size_t n) {
  if (t_count_allocs) s_allocs++;
  void* p = malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
// Every other plain form goes to malloc/free as well: under a sanitizer its own
// nothrow or array new would otherwise be released by the free above.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  if (t_count_allocs) s_allocs++;
  return malloc(n ? n : 1);
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

namespace {

struct AudioOutTest : BusTest {
  Dsp* dsp = nullptr;
  std::vector<int16_t> out;
  void SetUp() override {
    BusTest::SetUp();
    dsp = s->apu->dsp;
    RtlSetAudioOutputRate(32040);
    RtlSetSpeculativeFrame(false);
    RtlAudioSetProducerWait(nullptr);
    rtl_audio_output_reset();
    render(64);  // the reset's fade-out of a silent held frame
  }
  void push(int n, int16_t l, int16_t r) {
    for (int i = 0; i < n; i++) {
      dsp->ring[dsp->ring_write & (DSP_RING_FRAMES - 1)][0] = l;
      dsp->ring[dsp->ring_write & (DSP_RING_FRAMES - 1)][1] = r;
      dsp->ring_write++;
    }
  }
  void push_ramp(int n) {
    for (int i = 0; i < n; i++) push(1, static_cast<int16_t>(4 * i), static_cast<int16_t>(-4 * i));
  }
  const int16_t* render(int n) {
    out.assign(2 * static_cast<size_t>(n > 0 ? n : 1), 0x7777);
    RtlRenderAudio(out.data(), n, 2);
    return out.data();
  }
  // Primes and finishes the fade-in at the native rate.
  void steady(int16_t v) {
    push(RTL_AUDIO_TARGET_FILL + 128, v, v);
    render(128);
  }
};

TEST(AudioOutRules, StepAndProducibleFrames) {
  EXPECT_DOUBLE_EQ(rtl_audio_step(2136, 32040), 1.0);
  EXPECT_DOUBLE_EQ(rtl_audio_step(4000, 32040), 1.005);
  EXPECT_DOUBLE_EQ(rtl_audio_step(0, 32040), 0.995);
  EXPECT_DOUBLE_EQ(rtl_audio_step(2136, 16020), 2.0);
  // Never reads past the waiting frames: frame i reads ring frames k and k + 1.
  struct { uint32_t avail; int n; double step, phase; int m; } cases[] = {
      {1000, 256, 1.0, 0.5, 256}, {257, 256, 1.0, 0.0, 256}, {256, 256, 1.0, 0.5, 254},
      {1, 10, 1.0, 0.0, 0},       {2, 10, 1.0, 0.5, 0},      {3, 10, 1.0, 0.5, 1},
      {100, 256, 1.5, 0.25, 66},
  };
  for (auto& c : cases) {
    int m = rtl_audio_frames_producible(c.avail, c.n, c.step, c.phase);
    EXPECT_EQ(m, c.m) << c.avail << " " << c.step;
    if (m > 0) {
      EXPECT_LE(std::trunc((m - 1) * c.step + c.phase) + 1, c.avail - 1.0);
    }
  }
  // The device amount keeps 4,096 bytes queued, in whole stereo frames.
  EXPECT_EQ(rtl_audio_stream_amount(100, 0), 4096);
  EXPECT_EQ(rtl_audio_stream_amount(5000, 0), 5000);
  EXPECT_EQ(rtl_audio_stream_amount(1, 4000), 96);
  EXPECT_EQ(rtl_audio_stream_amount(2, 5000), 4);
  EXPECT_EQ(rtl_audio_stream_amount(0, -7), 4096);
}

TEST_F(AudioOutTest, OutputRateLimits) {
  RtlSetAudioOutputRate(48000);
  RtlSetAudioOutputRate(7999);
  RtlSetAudioOutputRate(192001);
  EXPECT_EQ(RtlAudioOutputRate(), 48000.0);
  RtlSetAudioOutputRate(8000);
  EXPECT_EQ(RtlAudioOutputRate(), 8000.0);
  RtlSetAudioOutputRate(192000);
  EXPECT_EQ(RtlAudioOutputRate(), 192000.0);
}

TEST_F(AudioOutTest, SilentUntilTargetFillThenFadesInOver64Frames) {
  push(RTL_AUDIO_TARGET_FILL - 1, 1000, -1000);
  const int16_t* o = render(256);
  for (int i = 0; i < 512; i++) ASSERT_EQ(o[i], 0);
  EXPECT_EQ(dsp_available(dsp), static_cast<uint32_t>(RTL_AUDIO_TARGET_FILL - 1));  // nothing consumed
  push(1, 1000, -1000);
  o = render(256);
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(o[2 * i], 1000 * i / 64);
    EXPECT_EQ(o[2 * i + 1], -1000 * i / 64);
  }
  for (int i = 64; i < 256; i++) ASSERT_EQ(o[2 * i], 1000);
  EXPECT_EQ(dsp_available(dsp), static_cast<uint32_t>(RTL_AUDIO_TARGET_FILL - 256));
}

TEST_F(AudioOutTest, ResamplesToAnyDeviceRate) {
  for (int rate : {8000, 22050, 44100, 48000, 96000, 192000}) {
    SCOPED_TRACE(rate);
    rtl_audio_output_reset();
    render(64);
    dsp_trimSamples(dsp, 0);
    RtlSetAudioOutputRate(rate);
    push_ramp(RTL_AUDIO_TARGET_FILL);
    const int n = 512;
    const int16_t* o = render(n);
    double step = rtl_audio_step(RTL_AUDIO_TARGET_FILL, rate);
    for (int i = 64; i < n; i += 37) {
      double p = i * step;
      EXPECT_NEAR(o[2 * i], 4 * p, 1.0);  // linear interpolation of the ramp
      EXPECT_NEAR(o[2 * i + 1], -4 * p, 1.0);
    }
    uint32_t consumed = RTL_AUDIO_TARGET_FILL - dsp_available(dsp);
    EXPECT_EQ(consumed, static_cast<uint32_t>(n * step));
  }
}

TEST_F(AudioOutTest, SteadyProducerSettlesNearTargetFill) {
  RtlSetAudioOutputRate(48000);
  push(RTL_AUDIO_TARGET_FILL + 1500, 500, 500);
  double produced = 0;
  for (int tick = 0; tick < 1500; tick++) {  // 15 s in 10 ms steps
    produced += 320.4;
    int whole = static_cast<int>(produced);
    produced -= whole;
    push(whole, 500, 500);
    render(480);
  }
  RtlAudioRenderState st = rtl_audio_render_state();
  EXPECT_EQ(st.priming, 0);
  EXPECT_NEAR(st.occ_ema, RTL_AUDIO_TARGET_FILL, 60);
  double ratio = rtl_audio_step(st.occ_ema, 48000) / (32040.0 / 48000);
  EXPECT_NEAR(ratio, 1.0, 0.0015);
  EXPECT_GE(ratio, 0.995);
  EXPECT_LE(ratio, 1.005);
}

TEST_F(AudioOutTest, FullRingDrainsAtTheUpperLimit) {
  push(4000, 0, 0);
  render(1000);
  EXPECT_NEAR(4000.0 - dsp_available(dsp), 1005, 1);  // 1000 x 1.005
  render(1000);
  EXPECT_GE(4000.0 - dsp_available(dsp), 2009);
  EXPECT_LE(4000.0 - dsp_available(dsp), 2010);
}

TEST_F(AudioOutTest, UnderrunFadesTheLastFrameThenPrimesAgain) {
  steady(1000);
  const uint64_t underruns = RtlAudioUnderruns();
  dsp_trimSamples(dsp, 100);
  const int16_t* o = render(256);
  EXPECT_EQ(RtlAudioUnderruns(), underruns + 1);
  int k = 0;
  while (k < 256 && o[2 * k] == 1000) k++;
  EXPECT_GT(k, 90);
  EXPECT_LT(k, 100);
  for (int j = 0; j < 64; j++) EXPECT_EQ(o[2 * (k + j)], 1000 * (63 - j) / 64) << j;
  for (int i = k + 64; i < 256; i++) ASSERT_EQ(o[2 * i], 0);
  EXPECT_EQ(rtl_audio_render_state().priming, 1);
  push(1000, 1000, 1000);
  o = render(256);
  for (int i = 0; i < 512; i++) ASSERT_EQ(o[i], 0);  // silent until 2,136 wait again
  EXPECT_EQ(RtlAudioUnderruns(), underruns + 1) << "priming again is not a further underrun";
  push(RTL_AUDIO_TARGET_FILL, 1000, 1000);
  o = render(256);
  EXPECT_EQ(o[2], 1000 / 64);  // fade-in restarts
}

TEST_F(AudioOutTest, LeavingFastForwardTrimsAndCrossfades) {
  steady(1000);
  render(16);
  ASSERT_EQ(g_audio_last_output_l, 1000);
  RtlAudioSetFastForward(true);
  push(8000 - static_cast<int>(dsp_available(dsp)), -2000, -2000);
  RtlAudioSetFastForward(false);
  EXPECT_EQ(dsp_available(dsp), static_cast<uint32_t>(RTL_AUDIO_TARGET_FILL));
  EXPECT_EQ(g_audio_recovery_remaining, 128);
  EXPECT_EQ(g_audio_recovery_frames, 30);
  const int16_t* o = render(200);
  for (int i = 0; i < 128; i++) {
    int rem = 127 - i;
    ASSERT_EQ(o[2 * i], (-2000 * (128 - rem) + 1000 * rem) / 128) << i;
  }
  EXPECT_EQ(o[2 * 150], -2000);
  // Later calls without anything to trim count the trim frames down, then stop.
  for (int i = 0; i < 40; i++) RtlAudioSetFastForward(false);
  EXPECT_EQ(g_audio_recovery_frames, 0);
  EXPECT_EQ(g_audio_fast_forward, 0);
}

TEST_F(AudioOutTest, ZeroFramesChangesNothing) {
  steady(300);
  RtlAudioRenderState before = rtl_audio_render_state();
  uint32_t avail = dsp_available(dsp);
  RtlRenderAudio(nullptr, 0, 2);
  RtlAudioRenderState after = rtl_audio_render_state();
  EXPECT_EQ(before.phase, after.phase);
  EXPECT_EQ(before.occ_ema, after.occ_ema);
  EXPECT_EQ(before.priming, after.priming);
  EXPECT_EQ(before.starved, after.starved);
  EXPECT_EQ(before.fade_pos, after.fade_pos);
  EXPECT_EQ(before.hold_l, after.hold_l);
  EXPECT_EQ(dsp_available(dsp), avail);
}

TEST_F(AudioOutTest, RestartPrimesWithFadeOut) {
  steady(800);
  rtl_audio_output_restart();
  RtlAudioRenderState st = rtl_audio_render_state();
  EXPECT_EQ(st.priming, 1);
  EXPECT_EQ(st.occ_ema, -1);
  EXPECT_EQ(st.fade_out, 64);
  const int16_t* o = render(80);
  EXPECT_EQ(o[0], 800 * 63 / 64);  // the held frame fades out first
  EXPECT_EQ(o[2 * 63], 0);
  EXPECT_EQ(o[2 * 79], 0);
}

TEST_F(AudioOutTest, RollbackLoadKeepsTheOutputStatePlainLoadRestartsIt) {
  steady(500);
  push(1500, 500, 500);
  render(300);
  std::vector<uint8_t> snap(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(snap.data(), snap.size()), snap.size());
  render(200);
  const RtlAudioRenderState before = rtl_audio_render_state();
  ASSERT_EQ(before.priming, 0);
  ASSERT_GT(before.occ_ema, 0);
  const uint32_t read = dsp->ring_read, write = dsp->ring_write;
  // A rollback load re-simulates behind the listener: ring and output state stay.
  rtl_snapshot_set_rollback_load(true);
  ASSERT_EQ(RtlLoadSnapshotFromMemory(snap.data(), snap.size()), 1);
  rtl_snapshot_set_rollback_load(false);
  RtlAudioRenderState st = rtl_audio_render_state();
  EXPECT_EQ(st.priming, 0);
  EXPECT_EQ(st.occ_ema, before.occ_ema);
  EXPECT_EQ(st.phase, before.phase);
  EXPECT_EQ(dsp->ring_read, read);
  EXPECT_EQ(dsp->ring_write, write);
  const int16_t* o = render(64);
  EXPECT_EQ(o[0], 500) << "playback goes on without a fade";
  // A plain load starts the output path over.
  ASSERT_EQ(RtlLoadSnapshotFromMemory(snap.data(), snap.size()), 1);
  st = rtl_audio_render_state();
  EXPECT_EQ(st.priming, 1);
  EXPECT_EQ(st.occ_ema, -1);
  EXPECT_EQ(st.fade_out, RTL_AUDIO_FADE_FRAMES);
}

static int s_waits = 0;
static void producer_wait() {
  s_waits++;
  RtlAudioWaitForConsumer();  // re-entry is refused
}

TEST_F(AudioOutTest, ProducerSwitches) {
  // Speculative frames suppress the S-DSP's output.
  RtlSetSpeculativeFrame(true);
  EXPECT_TRUE(RtlSpeculativeFrame());
  EXPECT_EQ(dsp->output_suppressed, 1);
  RtlSetSpeculativeFrame(false);
  EXPECT_EQ(dsp->output_suppressed, 0);
  // Cursor and rewind, never behind the read counter.
  push(100, 1, 1);
  uint32_t cur = RtlAudioProducerCursor();
  EXPECT_EQ(cur, dsp->ring_write);
  push(50, 2, 2);
  RtlAudioRewindProducer(cur);
  EXPECT_EQ(dsp_available(dsp), 100u);
  RtlAudioRewindProducer(dsp->ring_read - 10);
  EXPECT_EQ(dsp_available(dsp), 0u);
  // The producer wait runs only when set, not fast-forwarding, not speculative, not nested.
  s_waits = 0;
  RtlAudioWaitForConsumer();
  RtlAudioSetProducerWait(producer_wait);
  RtlAudioWaitForConsumer();
  EXPECT_EQ(s_waits, 1);
  RtlSetSpeculativeFrame(true);
  RtlAudioWaitForConsumer();
  RtlSetSpeculativeFrame(false);
  RtlAudioSetFastForward(true);
  RtlAudioWaitForConsumer();
  RtlAudioSetFastForward(false);
  EXPECT_EQ(s_waits, 1);
  RtlAudioSetProducerWait(nullptr);
}

// Heap bytes in use (0 under the address sanitizer, which keeps its own heap).
static size_t heap_in_use() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

TEST_F(AudioOutTest, RenderAllocatesNothing) {
  // MSU-1 plays over the ring at the lowest device rate, where one long
  // request needs the most track frames.
  char dir[] = "/tmp/rtl_audio_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string track = std::string(dir) + "/game-1.pcm";
  std::vector<int16_t> pcm(2 * 100000, 3);
  FILE* f = fopen(track.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(pcm.data(), 2, pcm.size(), f);
  fclose(f);
  setenv("SNESHALCYN_MSU1", (std::string(dir) + "/game").c_str(), 1);
  testing::internal::CaptureStdout();
  msu1_init();
  testing::internal::GetCapturedStdout();
  msu1_write(0x2004, 1);
  msu1_write(0x2005, 0);
  msu1_write(0x2007, 1);
  ASSERT_EQ(msu1_read(0x2000) & 0x10, 0x10);
  RtlSetAudioOutputRate(8000);

  steady(100);
  std::vector<int16_t> buf(2 * 4096);
  push(3000, 5, 5);
  RtlRenderAudio(buf.data(), 16, 2);  // the file's read buffer is set up outside the count
  s_allocs = 0;
  size_t heap = heap_in_use();
  t_count_allocs = true;
  for (int i = 0; i < 4; i++) RtlRenderAudio(buf.data(), 4096, 2);  // ends in an underrun
  RtlAudioSetFastForward(true);
  RtlAudioSetFastForward(false);
  t_count_allocs = false;
  EXPECT_EQ(s_allocs.load(), 0);
  EXPECT_EQ(heap_in_use(), heap);
  // Still playing (4 x 4,096 x 44,100 / 8,000 < 100,000 track frames): the
  // ring's silence with the track on top.
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0x10);
  EXPECT_EQ(buf[0], 3);
  Msu1PlaybackState st;
  msu1_capture_playback(&st);
  EXPECT_GT(st.consumed, 4u * 4096 * 5);

  unsetenv("SNESHALCYN_MSU1");
  msu1_init();
  RtlSetAudioOutputRate(32040);
  remove(track.c_str());
  rmdir(dir);
}

// The kernel's run state of a thread of this process ('S' while it waits,
// as on a lock another thread holds), or 0 when it cannot be read.
char thread_state(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? 0 : line[name_end + 2];
}

TEST_F(AudioOutTest, RenderHoldsTheAudioMutex) {
  RtlApuMutexCreate();
  steady(100);
  push(2000, 7, 7);
  std::atomic<int> done{0};
  std::atomic<pid_t> tid{0};
  RtlApuLock();  // the main thread running the unit
  std::thread audio([&] {
    std::vector<int16_t> buf(2 * 256);
    tid = gettid();
    RtlRenderAudio(buf.data(), 256, 2);
    done = 1;
  });
  // The render comes to the lock and waits there, or (were the lock not
  // taken) finishes: either shows within the deadline, however slow the
  // machine.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && !(tid && thread_state(tid) == 'S') && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(done.load(), 0);
  EXPECT_EQ(thread_state(tid), 'S') << "the render waits for the lock";
  uint32_t avail = dsp_available(dsp);
  RtlApuUnlock();
  audio.join();
  EXPECT_EQ(done.load(), 1);
  EXPECT_LT(dsp_available(dsp), avail);
}

}  // namespace
