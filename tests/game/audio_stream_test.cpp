// The audio output stream: rate and volume rules, the amount the callback
// makes against what is queued, the dump taken before the volume, and a real
// device opened through SDL's dummy driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/audio_stream.h"
#include "runtime/rtl_host.h"
#include "game/present/video_settings.h"
#include "game/present/window_setup.h"
#include "runtime/rtl_audio.h"
#include "shell_console.h"
#include "snes/apu.h"
#include "snes/dsp.h"

namespace {

// Checks the setting rules on plain numbers, then the callback on a queue held in a local struct,
// then a device opened with SDL's dummy driver. The callback appends rendered samples to the
// stream's queue, and Drain takes them out again in order. A dump file, when set, receives the
// samples before the volume is applied. Stream, volume and scratch buffer are process-wide, so the
// fixtures close and restore them after each test.
TEST(AudioRules, RateAndVolumeSettings) {
  // A rate outside 8000 to 96000 falls back to 32040 instead of being clamped to the nearer limit.
  struct { int setting, rate; } rates[] = {{7999, 32040}, {8000, 8000}, {44100, 44100},
                                           {96000, 96000}, {96001, 32040}, {0, 32040}, {-5, 32040}};
  for (const auto& c : rates) EXPECT_EQ(SorvexAudioRate(c.setting), c.rate) << c.setting;
  // A volume, unlike a rate, is clamped: anything above 100 becomes 100.
  struct { int setting, volume; } volumes[] = {{0, 0}, {50, 50}, {100, 100}, {101, 100}, {1000, 100}};
  for (const auto& c : volumes) EXPECT_EQ(SorvexAudioVolume(c.setting), c.volume) << c.setting;
}

TEST(AudioRules, VolumeScalesTowardZero) {
  // The product is divided by 100 and truncated: -3 * 50 / 100 = -1.5 gives -1, where a rounding
  // down would give -2. 32767 * 99 = 3,243,933 does not fit 16 bits, so the product needs a wider
  // type. Volumes below 0 act as 0, those above 100 leave the sample alone.
  struct { int volume; int16_t in, out; } cases[] = {
      {50, -3, -1}, {50, 3, 1}, {99, 32767, 32439}, {99, -32768, -32440}, {0, 12345, 0},
      {-7, 1000, 0}, {100, -32768, -32768}, {150, 777, 777}, {1, 99, 0}, {1, -100, -1},
  };
  for (const auto& c : cases) {
    int16_t s = c.in;
    SorvexAudioScale(&s, 1, c.volume);
    EXPECT_EQ(s, c.out) << "volume " << c.volume << " sample " << c.in;
  }
}

TEST(AudioRules, QueueDrainsInOrderAndPadsWithSilence) {
  SorvexAudioStream q{};
  const uint8_t a[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(SorvexAudioStreamPut(&q, a, 6));
  uint8_t out[8];
  SorvexAudioStreamDrain(&q, out, 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  // Two bytes are left for a request of eight, so the rest of the buffer is filled with zeros.
  SorvexAudioStreamDrain(&q, out, 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{5, 6, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(SorvexAudioStreamQueued(&q), 0);
  // The struct is a local, but Put allocated its queue, so the test has to free it.
  free(q.queue);
}

// Without a console the callback makes silence, in the amount the rule gives.
TEST(AudioCallback, AmountFollowsWhatIsQueued) {
  // The amount is the larger of what was asked and what brings the queue to 4096 bytes, rounded up
  // to a whole 4-byte stereo frame. With 1000 queued and 512 asked, 4096 - 1000 = 3096 wins; with
  // 5000 queued, 6 asked becomes 8. A request of zero or less makes nothing.
  struct { int queued, asked, made; } cases[] = {
      {1000, 512, 3096}, {5000, 6, 8}, {0, 1, 4096}, {0, 5000, 5000}, {4096, 3, 4}, {0, 0, 0}, {0, -4, 0},
  };
  // The silence checked below depends on there being no console, so one left over from another
  // test has to stop this one.
  ASSERT_EQ(g_snes, nullptr);
  for (const auto& c : cases) {
    SorvexAudioStream q{};
    std::vector<uint8_t> held(static_cast<size_t>(c.queued), 0x55);
    SorvexAudioStreamPut(&q, held.data(), c.queued);
    audio_stream_callback(nullptr, &q, c.asked, c.asked);
    EXPECT_EQ(q.queued - c.queued, c.made) << c.queued << " queued, " << c.asked << " asked";
    // The old bytes are 0x55, so zeros from this index on show that the callback appended behind
    // them.
    for (int i = c.queued; i < q.queued; i++) ASSERT_EQ(q.queue[i], 0) << i;
    free(q.queue);
  }
  // The row asking for 5000 grew the buffer, and the smaller requests after it did not shrink it.
  EXPECT_GE(g_audio_scratch_size, 5000u) << "the scratch buffer only grows";
  // No device was opened in this test; Close still has to release the scratch buffer.
  SorvexAudioClose();
  EXPECT_EQ(g_audio_scratch, nullptr);
  EXPECT_EQ(g_audio_scratch_size, 0u);
}

// A console whose sound ring holds a steady level; the callback renders it.
struct AudioConsole : ShellConsole {
  std::string dump;
  void SetUp() override {
    ShellConsole::SetUp();
    Boot("shell_picture.sfc");
    RtlSetAudioOutputRate(32040);
    rtl_audio_output_reset();
    int16_t held[2 * 64];
    RtlRenderAudio(held, 64, 2);  // the reset's fade-out of the silent held frame
    // The process id keeps test processes running side by side from sharing a dump file.
    dump = testing::TempDir() + "audio_dump_" + std::to_string(getpid()) + ".raw";
  }
  void TearDown() override {
    SorvexAudioClose();
    // The tests lower this process-wide volume, and the next one expects full level.
    g_audio_volume = 100;
    remove(dump.c_str());
    ShellConsole::TearDown();
  }
  // Puts a constant level into both channels of the sound ring, so the expected output is known
  // without running the sound chip.
  void Fill(int frames, int16_t v) {
    Dsp* dsp = g_snes->apu->dsp;
    dsp_trimSamples(dsp, 0);
    for (int i = 0; i < frames; i++) {
      // The write counter runs on without being reduced; the mask wraps it into the ring, which
      // needs DSP_RING_FRAMES to be a power of two.
      dsp->ring[dsp->ring_write & (DSP_RING_FRAMES - 1)][0] = v;
      dsp->ring[dsp->ring_write & (DSP_RING_FRAMES - 1)][1] = v;
      dsp->ring_write++;
    }
  }
  // Renders 1024 frames into a fresh queue and returns their samples.
  std::vector<int16_t> Pull() {
    SorvexAudioStream q{};
    // An empty queue and 4096 bytes asked give exactly 4096 bytes: 1024 frames of two 16-bit
    // samples.
    audio_stream_callback(nullptr, &q, 4096, 4096);
    // The queued count is in bytes, hence the division by 2. The samples are copied out before the
    // queue is freed.
    std::vector<int16_t> s(reinterpret_cast<int16_t*>(q.queue), reinterpret_cast<int16_t*>(q.queue) + q.queued / 2);
    free(q.queue);
    return s;
  }
};

TEST_F(AudioConsole, DumpHoldsFullLevelWhileVolumeMutes) {
  g_test_audio_output = fopen(dump.c_str(), "wb");
  ASSERT_NE(g_test_audio_output, nullptr);
  Fill(RTL_AUDIO_TARGET_FILL + 4096, 1000);
  Pull();  // primes and fades in
  // The first Pull used up part of the ring; refilling lets the second one run at a steady level
  // with no fade in it.
  Fill(RTL_AUDIO_TARGET_FILL + 4096, 1000);
  g_audio_volume = 0;
  // Remembers where the second Pull starts in the dump, so the faded samples of the first are not
  // compared.
  const long before = ftell(g_test_audio_output);
  std::vector<int16_t> played = Pull();
  ASSERT_EQ(played.size(), 2048u);
  for (int16_t s : played) ASSERT_EQ(s, 0);
  // The dump is read back through a second handle, which cannot see what is still in this one's
  // buffer.
  fflush(g_test_audio_output);
  FILE* f = fopen(dump.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fseek(f, before, SEEK_SET);
  std::vector<int16_t> dumped(2048);
  ASSERT_EQ(fread(dumped.data(), 2, dumped.size(), f), dumped.size());
  fclose(f);
  EXPECT_EQ(dumped[0], 1000);
  EXPECT_EQ(dumped[2047], 1000);
}

TEST_F(AudioConsole, FullVolumeLeavesSamplesAndHalfVolumeHalves) {
  // At half volume -3 tells truncation from rounding down: the result must be -1, not -2.
  Fill(RTL_AUDIO_TARGET_FILL + 4096, -3);
  Pull();
  Fill(RTL_AUDIO_TARGET_FILL + 4096, -3);
  std::vector<int16_t> full = Pull();
  ASSERT_FALSE(full.empty());
  EXPECT_EQ(full[100], -3);
  g_audio_volume = 50;
  Fill(RTL_AUDIO_TARGET_FILL + 4096, -3);
  std::vector<int16_t> half = Pull();
  EXPECT_EQ(half[100], -1);
}

TEST_F(AudioConsole, DumpStopsGrowingPastItsLimit) {
  g_test_audio_output = fopen(dump.c_str(), "wb");
  ASSERT_NE(g_test_audio_output, nullptr);
  // Seeking past the end reaches the limit without writing that much data.
  ASSERT_EQ(fseek(g_test_audio_output, kSorvexAudioDumpLimit, SEEK_SET), 0);
  Pull();  // at the limit: still written, crossing it
  const long after = ftell(g_test_audio_output);
  EXPECT_EQ(after, kSorvexAudioDumpLimit + 4096);
  // The position is tested before a write, not after: the block starting exactly at the limit went
  // in whole, 4096 bytes past it, and this one is dropped.
  Pull();
  EXPECT_EQ(ftell(g_test_audio_output), after);
}

// A device opened through SDL's dummy driver; the env and SDL are put back.
struct AudioDevice : ::testing::Test {
  std::string old_driver;
  bool had_driver = false;
  void SetUp() override {
    if (const char* d = getenv("SDL_AUDIODRIVER")) {
      had_driver = true;
      // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
      old_driver = d;
    }
    // Must come before SDL_InitSubSystem, which picks the driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  }
  void TearDown() override {
    // The device is closed while the audio subsystem is still up.
    SorvexAudioClose();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // A variable that was not set before is removed, not left behind empty.
    if (had_driver) setenv("SDL_AUDIODRIVER", old_driver.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
  }
};

TEST_F(AudioDevice, OpensAtTheRateAndHonoursEnableAudio) {
  SorvexAudioOpen(SorvexAudioRate(96000), false);
  ASSERT_NE(g_audio_stream, nullptr);
  EXPECT_EQ(g_audio_stream->rate, 96000);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(g_audio_stream->device), SDL_AUDIO_PAUSED) << "EnableAudio 0 stays paused";
  SorvexAudioSetPaused(true);  // the browser opens and closes
  // A resume lifts only the pause: a stream opened with audio disabled has to stay silent when the
  // browser closes.
  SorvexAudioSetPaused(false);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(g_audio_stream->device), SDL_AUDIO_PAUSED) << "also after a resume";
  SorvexAudioClose();
  EXPECT_EQ(g_audio_stream, nullptr);
  SorvexAudioOpen(SorvexAudioRate(7999), true);
  EXPECT_EQ(g_audio_stream->rate, 32040);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(g_audio_stream->device), SDL_AUDIO_PLAYING);
  SorvexAudioSetPaused(true);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(g_audio_stream->device), SDL_AUDIO_PAUSED);
  SorvexAudioSetPaused(false);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(g_audio_stream->device), SDL_AUDIO_PLAYING);
}

TEST_F(AudioDevice, SetUpTakesRateVolumeAndCalloutsFromTheSettings) {
  const SorvexVideoSettings saved = g_video;
  g_video.LapCallouts = 1;
  // Callouts are on but one of the two recordings has no file name, which leads to the warning
  // checked below.
  g_video.LapBoostWav[0] = 0;
  SorvexDeviceConfig c{};
  c.audio_freq = 7999;
  c.volume = 150;
  c.enable_audio = 0;
  testing::internal::CaptureStderr();
  SorvexDevicesOpenAudio(&c);
  const std::string err = testing::internal::GetCapturedStderr();
  // Restored ahead of the first ASSERT, so a failure cannot leave the changed settings to later
  // tests.
  g_video = saved;
  ASSERT_NE(g_audio_stream, nullptr);
  EXPECT_EQ(g_audio_stream->rate, 32040);
  EXPECT_EQ(RtlAudioOutputRate(), 32040.0);
  EXPECT_EQ(g_audio_volume, 100);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(g_audio_stream->device), SDL_AUDIO_PAUSED);
  EXPECT_NE(err.find("[lap-callouts] Both WAV recordings are required; callouts disabled.\n"), std::string::npos)
      << err;
  // This fixture's TearDown does not reset the volume.
  g_audio_volume = 100;
}

TEST_F(AudioDevice, UnwritableDumpIsFatal) {
  // The statement runs in a child process, so neither the exit nor the two variables reach the
  // test process.
  EXPECT_EXIT(
      {
        setenv("SORVEX_TEST_LOCAL_UI_HIDDEN", "1", 1);  // no error box on a desktop's DISPLAY
        setenv("SORVEX_TEST_AUDIO_OUTPUT", "/nonexistent-dir/x.raw", 1);
        SorvexAudioOpen(32040, false);
      },
      testing::ExitedWithCode(1), "fatal: Cannot open test audio output");
}

TEST(AudioMutex, LockIsANoOpAfterDestruction) {
  ASSERT_TRUE(RtlApuMutexCreate());
  RtlApuMutexDestroy();
  RtlApuLock();  // no mutex: returns at once
  RtlApuUnlock();
  RtlApuMutexDestroy();  // a second destroy does nothing
  ASSERT_TRUE(RtlApuMutexCreate());
  RtlApuLock();
  // The second lock on the same thread must not block, so the mutex has to be recursive; each lock
  // is matched by an unlock.
  RtlApuLock();
  RtlApuUnlock();
  RtlApuUnlock();
}

}  // namespace
