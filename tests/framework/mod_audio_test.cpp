// Mod audio voices: the sample budget, voice ids and stealing, gain and pitch
// clamps, looping, the 32.32 mix against hand-computed values, clamping,
// stop-all and unregister, and a mixer thread racing the main thread.
#include "framework/mod_audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/rtl_host.h"

namespace {

// Samples and voices are process-wide, so they are cleared before and after each test. That is why
// the first registration in a test can be expected to return handle 1.
struct ModAudioTest : testing::Test {
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  // Every handle from 1 to kModAudioSamples is released, registered or not, so unregister has to
  // accept unused ones.
  static void Clear() {
    snes_mod_audio_stop_all();
    for (int h = 1; h <= kModAudioSamples; h++) snes_mod_audio_unregister(h);
  }
  // The size counts single values, while the mixer counts frames: 2000 values in two channels are
  // 1000 frames.
  static int Register(const std::vector<int16_t>& s, uint32_t rate = 48000, uint32_t channels = 1) {
    return snes_mod_audio_register_pcm_s16(s.data(), static_cast<uint32_t>(s.size() / channels), rate, channels);
  }
  // The mixer adds to what the buffer already holds, so fill sets the starting level the voices
  // are summed onto.
  static std::vector<int16_t> Mix(int frames, int channels, int rate = 48000, int16_t fill = 0) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels, fill);
    snes_mod_audio_mix(out.data(), frames, rate, channels);
    return out;
  }
};

TEST_F(ModAudioTest, RegistrationChecksArgumentsAndTheSixteenMebibyteBudget) {
  // Sixteen values cover every accepted case, 8 stereo frames included. Five frames of three
  // channels would need only 15, so that case is refused for its channel count and not for its
  // length.
  const std::vector<int16_t> one(16, 1);
  struct Case {
    const int16_t* samples;
    uint32_t frames, rate, channels;
    bool ok;
  } cases[] = {
      {one.data(), 16, 8000, 1, true},   {one.data(), 8, 192000, 2, true}, {nullptr, 16, 48000, 1, false},
      {one.data(), 0, 48000, 1, false},  {one.data(), 16, 7999, 1, false}, {one.data(), 16, 192001, 1, false},
      {one.data(), 5, 48000, 3, false},  {one.data(), 16, 48000, 0, false},
  };
  for (const Case& c : cases) {
    const int h = snes_mod_audio_register_pcm_s16(c.samples, c.frames, c.rate, c.channels);
    EXPECT_EQ(h != 0, c.ok) << c.frames << " frames at " << c.rate << " Hz, " << c.channels << " channels";
    // Refused registrations pass 0 here, which must be harmless.
    snes_mod_audio_unregister(h);
  }
  // 8,388,608 mono frames are 16 MiB: alone they fit, then nothing more does.
  std::vector<int16_t> big(8388608, 3);
  const int h = Register(big);
  ASSERT_EQ(h, 1);
  EXPECT_EQ(Register(one), 0);
  snes_mod_audio_unregister(h);
  EXPECT_NE(Register(one), 0) << "unregister gives its bytes back";
  big.push_back(0);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(big.data(), 8388609, 48000, 1), 0) << "past 16 MiB alone";
  // Sixty-four entries, then the table is full.
  Clear();
  // Handles are given out in order from 1, the lowest free entry first after a clear.
  for (int i = 1; i <= kModAudioSamples; i++) ASSERT_EQ(Register(one), i);
  EXPECT_EQ(Register(one), 0);
}

TEST_F(ModAudioTest, NineStartsStealInRotationAndStolenIdsAreNoLongerCurrent) {
  const int h = Register(std::vector<int16_t>(1000, 1));
  // An id holds the voice number, 1 to 8, in its low four bits and a start counter above them. If
  // the first start has counter 5, its id is 5 * 16 + 1 = 81 and the next is 6 * 16 + 2 = 98.
  int ids[kModAudioVoices];
  for (int i = 0; i < kModAudioVoices; i++) {
    ids[i] = snes_mod_audio_play_voice(h, 100);
    EXPECT_EQ(ids[i] & 0xF, i + 1);
    EXPECT_EQ(ids[i] >> 4, (ids[0] >> 4) + i) << "the start counter above the voice number";
  }
  // All busy: the ninth and tenth starts take voices 1 and 2 in turn.
  const int ninth = snes_mod_audio_play_voice(h, 100);
  const int tenth = snes_mod_audio_play_voice(h, 100);
  EXPECT_EQ(ninth & 0xF, 1);
  EXPECT_EQ(tenth & 0xF, 2);
  EXPECT_TRUE(snes_mod_audio_voice_active(ninth));
  EXPECT_FALSE(snes_mod_audio_voice_active(ids[0]));
  // The ninth start reused voice 1 under a new counter, so the old id names the right voice with
  // the wrong counter and every call on it must have no effect.
  EXPECT_EQ(snes_mod_audio_set_voice_gain(ids[0], 50), 0);
  EXPECT_EQ(snes_mod_audio_set_voice_pitch(ids[1], 2048), 0);
  snes_mod_audio_stop_voice(ids[0]);
  EXPECT_TRUE(snes_mod_audio_voice_active(ninth)) << "a stale id stops nothing";
  EXPECT_TRUE(snes_mod_audio_voice_active(ids[2]));
  // Zero, a negative id, and the current counter paired with voice numbers 0, 9 and 15, which lie
  // outside 1 to 8 and must not index the voice table.
  for (int bad : {0, -ninth, ninth & ~0xF, (ninth & ~0xF) | 9, (ninth & ~0xF) | 15})
    EXPECT_FALSE(snes_mod_audio_voice_active(bad)) << bad;
  snes_mod_audio_stop_voice(ninth);
  EXPECT_FALSE(snes_mod_audio_voice_active(ninth));
  // This call reports plain success as 1, unlike play_voice, whose id carries the counter.
  EXPECT_EQ(snes_mod_audio_play(h, 100), 1);
  EXPECT_EQ(snes_mod_audio_play(kModAudioSamples + 1, 100), 0);
  EXPECT_EQ(snes_mod_audio_play_voice(2, 100), 0) << "no sample in entry 2";
}

TEST_F(ModAudioTest, AllLoopingVoicesAreStolenAtTheCursor) {
  const int h = Register(std::vector<int16_t>(100, 1));
  // One-shot voices are stolen before looping ones. With eight loops there is none, so the voice
  // at the cursor goes: voice 1, and the cursor moves to 2. The next search starts at 2, finds
  // only voice 1 playing once and takes it again. Once a loop has replaced that, all eight loop
  // and the cursor's voice 2 is next.
  for (int i = 0; i < kModAudioVoices; i++) ASSERT_NE(snes_mod_audio_play_loop(h, 100, 0, 0), 0);
  EXPECT_EQ(snes_mod_audio_play_voice(h, 100) & 0xF, 1);
  EXPECT_EQ(snes_mod_audio_play_voice(h, 100) & 0xF, 1) << "voice 1 is now one-shot: found from the cursor on";
  EXPECT_EQ(snes_mod_audio_play_loop(h, 100, 0, 0) & 0xF, 1);
  EXPECT_EQ(snes_mod_audio_play_loop(h, 100, 0, 0) & 0xF, 2) << "all looping again: the cursor's voice";
}

TEST_F(ModAudioTest, GainAndPitchAreClamped) {
  const int h = Register(std::vector<int16_t>(100, 1000));
  const int id = snes_mod_audio_play_voice(h, 250);
  EXPECT_EQ(Mix(1, 1)[0], 2000) << "gain 250 plays at 200 percent";
  // An out-of-range gain is not an error: -5 is stored as 0 and the call still returns 1.
  EXPECT_EQ(snes_mod_audio_set_voice_gain(id, -5), 1);
  EXPECT_EQ(Mix(1, 1)[0], 0);
  EXPECT_EQ(snes_mod_audio_set_voice_gain(id, 100), 1);
  // A ramp shows the stored pitch through the distance one output frame moves.
  snes_mod_audio_stop_all();
  std::vector<int16_t> ramp(4000);
  // Neighbouring frames differ by 8, so the difference between two outputs is 8 times the step.
  // The last value, 3999 * 8 = 31,992, still fits 16 bits.
  for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<int16_t>(i * 8);
  const int r = Register(ramp);
  // 1024 is normal speed. 100 is raised to 256, a quarter frame per output and a difference of 2;
  // 5000 is lowered to 4096, four frames and a difference of 32.
  for (auto [pitch, frames_moved] : {std::pair{100, 0.25}, {5000, 4.0}, {1024, 1.0}}) {
    const int v = snes_mod_audio_play_voice(r, 100);
    EXPECT_EQ(snes_mod_audio_set_voice_pitch(v, pitch), 1);
    const std::vector<int16_t> out = Mix(3, 1);
    EXPECT_EQ(out[2] - out[1], static_cast<int>(8 * frames_moved)) << "pitch " << pitch;
    snes_mod_audio_stop_voice(v);
  }
}

TEST_F(ModAudioTest, MixMatchesHandComputedFixedPointValues) {
  // A 22,050 Hz ramp at pitch 2048 into 48,000 Hz: step 3,946,001,202
  // (0.91875 frames), each value interpolated and truncated towards zero.
  std::vector<int16_t> ramp(64);
  for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<int16_t>(i * 100);
  const int h = Register(ramp, 22050);
  snes_mod_audio_set_voice_pitch(snes_mod_audio_play_voice(h, 100), 2048);
  const std::vector<int16_t> out = Mix(6, 2);
  // Each output frame moves 0.91875 source frames, worth 91.875: the second value is 91.875 cut to
  // 91, the third 183.75 cut to 183.
  const int16_t expected[] = {0, 91, 183, 275, 367, 459};
  for (int f = 0; f < 6; f++) {
    EXPECT_EQ(out[2 * f], expected[f]) << f;
    EXPECT_EQ(out[2 * f + 1], expected[f]) << "a mono sample feeds both channels";
  }
  snes_mod_audio_stop_all();

  // A stereo voice at 32 kHz, gain 150, and a mono one-shot at pitch 1536,
  // gain 50, over a buffer of (100, -100).
  std::vector<int16_t> stereo;
  // The extra -1 makes the right channel negative from the first frame on, which shows whether
  // fractions are dropped towards zero or downwards.
  for (int k = 0; k < 8; k++) stereo.insert(stereo.end(), {static_cast<int16_t>(1000 * k), static_cast<int16_t>(-500 * k - 1)});
  const int a = Register(stereo, 32000, 2);
  const int b = Register({7, -3, 20, 11});
  snes_mod_audio_play_voice(a, 150);
  snes_mod_audio_set_voice_pitch(snes_mod_audio_play_voice(b, 50), 1536);
  std::vector<int16_t> mixed(12);
  // A level other than zero proves that the voices are added to the buffer and do not overwrite
  // it.
  for (int f = 0; f < 6; f++) mixed[2 * f] = 100, mixed[2 * f + 1] = -100;
  snes_mod_audio_mix(mixed.data(), 6, 48000, 2);
  // Frame 0 left: 100 + 0 + 3 (7 at half gain is 3.5) = 103; right: -100 - 1 + 3 = -98. Frame 1
  // left: the stereo voice gives 666 * 1.5 = 999, the mono one lies midway between -3 and 20, 8 at
  // half gain, so 100 + 999 + 4 = 1103. At frame 3 the mono voice is past its end, and the
  // truncated 2/3 step stops just short of source frame 2: 1999 * 1.5 gives 2998, hence 3098.
  const int16_t sums[][2] = {{103, -98}, {1103, -597}, {2104, -1095}, {3098, -1600}, {4099, -2101}, {5099, -2600}};
  for (int f = 0; f < 6; f++) {
    EXPECT_EQ(mixed[2 * f], sums[f][0]) << f;
    EXPECT_EQ(mixed[2 * f + 1], sums[f][1]) << f;
  }
  snes_mod_audio_stop_all();

  // The stereo voice into a mono output: both channels averaged.
  snes_mod_audio_play_voice(a, 100);
  const std::vector<int16_t> mono = Mix(4, 1);
  // Frame 1 averages 666 and -334 to 166. Frame 0 averages 0 and -1, which must give 0; a right
  // shift would give -1.
  EXPECT_EQ(mono, (std::vector<int16_t>{0, 166, 333, 499}));
}

TEST_F(ModAudioTest, OneShotEndsAndLoopsWrapBetweenTheirFrames) {
  std::vector<int16_t> ramp(100);
  for (int i = 0; i < 100; i++) ramp[i] = static_cast<int16_t>(i);
  const int h = Register(ramp);
  const int shot = snes_mod_audio_play_voice(h, 100);
  // After 99 frames the voice stands on its last one and still counts as active. The next mix
  // plays the value 99, then silence, and frees the voice.
  Mix(99, 1);
  EXPECT_TRUE(snes_mod_audio_voice_active(shot));
  EXPECT_EQ(Mix(2, 1), (std::vector<int16_t>{99, 0}));
  EXPECT_FALSE(snes_mod_audio_voice_active(shot));

  // Start 10 and end 0: the whole sample once, then frames 10..99.
  const int loop = snes_mod_audio_play_loop(h, 100, 10, 0);
  ASSERT_NE(loop, 0);
  std::vector<int16_t> out = Mix(300, 1);
  for (int f = 0; f < 100; f++) ASSERT_EQ(out[f], f);
  // The loop is 90 frames long: output 189 is 99 and output 190 is 10 again.
  for (int f = 100; f < 300; f++) ASSERT_EQ(out[f], 10 + (f - 100) % 90) << f;
  EXPECT_TRUE(snes_mod_audio_voice_active(loop));
  snes_mod_audio_stop_all();

  // A loop needs at least two frames: 99..100 is refused, 98..100 accepted. An end of 0 means the
  // end of the sample. For 50..40 the start lies past the end, so 0..40 loops.
  struct Case {
    uint32_t start, end;
    bool ok;
  } cases[] = {{99, 100, false}, {98, 100, true}, {50, 40, true}, {0, 1, false}, {100, 0, true}, {5, 50, true}};
  for (const Case& c : cases) EXPECT_EQ(snes_mod_audio_play_loop(h, 100, c.start, c.end) != 0, c.ok) << c.start << ".." << c.end;
  // A start at or past the end loops from frame 0 unless the end is below 2.
  snes_mod_audio_stop_all();
  const int two = Register({5, 6});
  EXPECT_NE(snes_mod_audio_play_loop(two, 100, 3, 0), 0);
  const int single = Register({5});
  // A single frame puts the end at 1, below the minimum of 2.
  EXPECT_EQ(snes_mod_audio_play_loop(single, 100, 0, 0), 0);
}

TEST_F(ModAudioTest, FullScaleAtDoubleGainClampsBothWays) {
  const int up = Register({32767, 32767});
  const int down = Register({-32768, -32768});
  snes_mod_audio_play_voice(up, 200);
  // 32,767 * 2 + 30,000 = 95,534 is far outside 16 bits, so the sum must be held wider and limited
  // at the end.
  EXPECT_EQ(Mix(1, 1, 48000, 30000)[0], 32767);
  snes_mod_audio_stop_all();
  snes_mod_audio_play_voice(down, 200);
  EXPECT_EQ(Mix(1, 2, 48000, -30000), (std::vector<int16_t>{-32768, -32768}));
}

TEST_F(ModAudioTest, StopAllCountsAndUnregisterStopsItsVoices) {
  const int h = Register(std::vector<int16_t>(500, 1));
  const int g = Register(std::vector<int16_t>(500, 1));
  // The counter is compared with its earlier value because every clear raises it too. It goes up
  // once per stop-all, not once per voice stopped.
  const uint32_t before = snes_mod_audio_reset_generation();
  const int a = snes_mod_audio_play_voice(h, 100), b = snes_mod_audio_play_voice(g, 100);
  snes_mod_audio_stop_all();
  EXPECT_EQ(snes_mod_audio_reset_generation(), before + 1);
  EXPECT_FALSE(snes_mod_audio_voice_active(a));
  EXPECT_FALSE(snes_mod_audio_voice_active(b));
  // Two voices share sample h and one plays g, so unregistering h must stop both of its voices and
  // leave the other alone.
  const int c = snes_mod_audio_play_voice(h, 100), d = snes_mod_audio_play_loop(h, 100, 0, 0);
  const int e = snes_mod_audio_play_voice(g, 100);
  snes_mod_audio_unregister(h);
  EXPECT_FALSE(snes_mod_audio_voice_active(c));
  EXPECT_FALSE(snes_mod_audio_voice_active(d));
  EXPECT_TRUE(snes_mod_audio_voice_active(e));
  EXPECT_EQ(snes_mod_audio_play_voice(h, 100), 0);
  // The mixer ignores what it cannot mix.
  std::vector<int16_t> out(4, 9);
  // The buffer holds four values, while two frames of three channels would need six, so the
  // arguments must be checked before anything is written.
  for (auto [frames, rate, channels] : {std::tuple{0, 48000, 2}, {2, 7999, 2}, {2, 48000, 3}}) {
    snes_mod_audio_mix(out.data(), frames, rate, channels);
    EXPECT_EQ(out, (std::vector<int16_t>(4, 9)));
  }
  snes_mod_audio_mix(nullptr, 2, 48000, 2);
}

TEST_F(ModAudioTest, MixerThreadUnderTheAudioMutexRacesStartsStopsAndUnregisters) {
  // The mutex has to exist before the thread first locks it.
  ASSERT_TRUE(RtlApuMutexCreate());
  std::atomic<bool> done{false};
  std::thread mixer([&] {
    std::vector<int16_t> out(256 * 2);
    while (!done.load()) {
      // Only the mixer side takes this lock here. The main thread calls the audio functions
      // without it, so whatever locking they need is their own.
      RtlApuLock();
      snes_mod_audio_mix(out.data(), 256, 48000, 2);
      RtlApuUnlock();
    }
  });
  std::vector<int16_t> clip(2000, 1000);
  // Each clip takes 4,000 bytes, so 10,000 rounds pass about 40 MB through the 16 MiB budget,
  // which works only if each unregister returns its share.
  for (int i = 0; i < 10000; i++) {
    const int h = Register(clip, 44100, 2);
    const int v = i % 3 ? snes_mod_audio_play_voice(h, 100) : snes_mod_audio_play_loop(h, 80, 10, 900);
    snes_mod_audio_set_voice_pitch(v, 512 + i % 3000);
    // Even rounds leave the voice playing, so the unregister below must detach it while the mixer
    // may be reading its samples.
    if (i % 2) snes_mod_audio_stop_voice(v);
    snes_mod_audio_unregister(h);
  }
  // The thread must have left its loop before the mutex it locks is destroyed.
  done = true;
  mixer.join();
  RtlApuMutexDestroy();
}

}  // namespace
