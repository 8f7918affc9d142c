// Lap callouts: clip checks and conversion on WAV files the tests write, and
// the per-frame decision on observed races (laps, priorities, state loads,
// muting) with the clips playing through the real mod audio voices.
#include "game/features/callouts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/mod_audio.h"
#include "platform/files.h"
#include "tests/common/temp_dir.h"
#include "tests/game/wav_file.h"

namespace {

struct CalloutsTest : testing::Test {
  TempDir dir;
  std::string boost, final_lap, finish;
  uint64_t tick = 0;
  SorvexCalloutsObservation o{};

  void SetUp() override {
    boost = Write("boost.wav", wav(2, 44100, 4410, 1000));
    final_lap = Write("final.wav", wav(2, 44100, 4410, 2000));
    finish = Write("finish.wav", wav(2, 44100, 4410, 3000));
    o.state_generation = 1;
    o.epoch = 0x0203;
    o.laps_per_race = 5;
    o.racing = 1;
  }
  void TearDown() override {
    SorvexCalloutsShutdown();
    snes_mod_audio_stop_all();
  }
  std::string Write(const char* name, const std::string& bytes) {
    write_text(dir.file(name), bytes);
    return dir.file(name);
  }
  // The next frame with player 1's laps (and the others').
  int Frame(uint32_t laps, uint32_t p2 = 0) {
    o.tick = ++tick;
    o.laps = laps;
    o.laps_others[0] = p2;
    return SorvexCalloutsObserve(&o);
  }
  // What the playing callout adds to one silent output frame.
  static int Heard() {
    int16_t out[2] = {0, 0};
    snes_mod_audio_mix(out, 1, 44100, 2);
    return out[0];
  }
};

TEST_F(CalloutsTest, ClipsAreCheckedAndConvertedToStereoAt44100) {
  SorvexCalloutClip clip;
  ASSERT_TRUE(callouts_load_clip(Write("mono.wav", wav(1, 22050, 44100)).c_str(), &clip));
  EXPECT_EQ(clip.frames, 88200u) << "2 s of mono 22,050 Hz";
  EXPECT_EQ(clip.samples[0], clip.samples[1]) << "mono feeds both channels";
  free(clip.samples);

  std::string short_file = wav(1, 8000, 10).substr(0, 43);
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"thirty.wav", wav(2, 44100, 30 * 44100), true},
      {"thirty-one.wav", wav(1, 8000, 31 * 8000), false},
      {"short.wav", short_file, false},
      {"eight.wav", wav(8, 8000, 800), true},
      {"low.wav", wav(1, 7999, 800), false},
      {"high.wav", wav(1, 192001, 800), false},
      {"top.wav", wav(1, 192000, 800), true},
      {"empty.wav", wav(1, 8000, 0), false},
      {"text.wav", std::string(100, 'x'), false},
      {"big.wav", wav(1, 8000, 10) + std::string(0x1000000, '\0'), false},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    EXPECT_EQ(SorvexCalloutsValid(path.c_str()), c.ok) << c.name;
  }
  EXPECT_FALSE(SorvexCalloutsValid(dir.file("missing.wav").c_str()));
  EXPECT_FALSE(SorvexCalloutsValid(dir.path.c_str())) << "a folder";
  ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
  EXPECT_FALSE(SorvexCalloutsValid(dir.file("pipe.wav").c_str())) << "a FIFO, refused without blocking";
  EXPECT_FALSE(SorvexCalloutsValid(""));
  EXPECT_FALSE(SorvexCalloutsValid(nullptr));
}

// The Mods page asks for each clip's verdict every frame: a clip is opened
// and decoded once for each state of its file (a rewrite with another size
// is checked again), a FIFO is never opened, and each refusal is named
// once on stderr however often it is asked.
int s_opens = 0;
int count_open(const char*) {
  s_opens++;
  return 0;
}

TEST_F(CalloutsTest, AClipIsCheckedOnceForEachStateOfItsFile) {
  const std::string clip = Write("verdict.wav", wav(2, 44100, 4410, 500));
  ASSERT_EQ(mkfifo(dir.file("verdict-pipe.wav").c_str(), 0600), 0);
  const std::string pipe = dir.file("verdict-pipe.wav");
  s_opens = 0;
  platform_file_set_open_seam(count_open);
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 60; frame++) {
    EXPECT_TRUE(SorvexCalloutsValid(clip.c_str()));
    EXPECT_FALSE(SorvexCalloutsValid(pipe.c_str()));
  }
  const int opens_first = s_opens;
  Write("verdict.wav", "not a wave");
  for (int frame = 0; frame < 60; frame++) EXPECT_FALSE(SorvexCalloutsValid(clip.c_str()));
  const int opens_rewritten = s_opens;
  const std::string err = testing::internal::GetCapturedStderr();
  platform_file_set_open_seam(nullptr);
  EXPECT_EQ(opens_first, 1) << "the clip decoded once, the FIFO never opened";
  EXPECT_EQ(opens_rewritten, 2) << "the rewritten file checked once again";
  const auto said = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(said("[lap-callouts] recording not used: " + pipe + " is not a regular file (a FIFO, device or socket)\n"),
            1u) << err;
  EXPECT_EQ(said("[lap-callouts] recording not used: " + clip + " is not a WAV recording"), 1u) << err;
  EXPECT_EQ(said("[lap-callouts]"), 2u) << err;
}

TEST_F(CalloutsTest, ConfigureNeedsBothRequiredClipsAndEveryNamedOne) {
  EXPECT_TRUE(SorvexCalloutsConfigure(false, nullptr, nullptr, false, nullptr));
  EXPECT_FALSE(SorvexCalloutsConfigure(true, boost.c_str(), "", false, nullptr));
  EXPECT_FALSE(SorvexCalloutsConfigure(true, boost.c_str(), final_lap.c_str(), false, dir.file("no.wav").c_str()));
  // Nothing stays registered after a refusal: all 64 entries are free.
  std::vector<int> handles;
  const int16_t one[2] = {1, 1};
  for (int h; (h = snes_mod_audio_register_pcm_s16(one, 1, 44100, 2)) != 0;) handles.push_back(h);
  EXPECT_EQ(handles.size(), 64u);
  for (int h : handles) snes_mod_audio_unregister(h);
  EXPECT_TRUE(SorvexCalloutsConfigure(true, boost.c_str(), final_lap.c_str(), false, ""));
}

TEST_F(CalloutsTest, FiveLapsCallBoostFinalLapAndFinishOnlyWithItsClip) {
  for (bool with_finish : {true, false}) {
    ASSERT_TRUE(SorvexCalloutsConfigure(true, boost.c_str(), final_lap.c_str(), false,
                                        with_finish ? finish.c_str() : nullptr));
    o.epoch++;  // a new race
    EXPECT_EQ(Frame(0), 0) << "the first frame only starts the comparison";
    EXPECT_EQ(Frame(1), 1);
    EXPECT_EQ(Heard(), 1000);
    EXPECT_EQ(Frame(2), 1);
    EXPECT_EQ(Frame(3), 1);
    EXPECT_EQ(Frame(4), 2);
    EXPECT_EQ(Heard(), 2000);
    EXPECT_EQ(Frame(5), with_finish ? 3 : 0);
    if (with_finish) {
      EXPECT_EQ(Heard(), 3000);
    }
    EXPECT_EQ(Frame(5), 0);
  }
}

TEST_F(CalloutsTest, SecondLapOnlyCallsTheFirstNewLapAlone) {
  ASSERT_TRUE(SorvexCalloutsConfigure(true, boost.c_str(), final_lap.c_str(), true, finish.c_str()));
  Frame(0);
  EXPECT_EQ(Frame(1), 1);
  EXPECT_EQ(Frame(2), 0);
  EXPECT_EQ(Frame(4), 2) << "the final lap still calls";
  // A race observed with a lap already done counts its boost as announced.
  o.epoch++;
  Frame(1);
  EXPECT_EQ(Frame(1, 1), 0);
}

TEST_F(CalloutsTest, HigherCalloutsInterruptLowerOnesAndLowerOnesAreDropped) {
  ASSERT_TRUE(SorvexCalloutsConfigure(true, boost.c_str(), final_lap.c_str(), false, finish.c_str()));
  Frame(3, 0);
  EXPECT_EQ(Frame(4, 0), 2);
  EXPECT_EQ(Frame(4, 1), 0) << "player 2's boost under the final-lap callout";
  EXPECT_EQ(Heard(), 2000);
  snes_mod_audio_stop_all();  // the final-lap callout ended
  EXPECT_EQ(Frame(4, 2), 1);
  EXPECT_EQ(Frame(5, 2), 3) << "the finish fanfare interrupts the boost";
  EXPECT_EQ(Heard(), 3000);
  // Two racers in one frame: the highest kind wins.
  o.epoch++;
  Frame(0, 3);
  EXPECT_EQ(Frame(1, 4), 2);
}

TEST_F(CalloutsTest, StateLoadsNewRacesAndStalledFramesCallNothing) {
  ASSERT_TRUE(SorvexCalloutsConfigure(true, boost.c_str(), final_lap.c_str(), false, finish.c_str()));
  Frame(1);
  EXPECT_EQ(Frame(2), 1);
  o.state_generation++;
  EXPECT_EQ(Frame(3), 0) << "a state load mid-race";
  EXPECT_EQ(Heard(), 0) << "and the playing callout stops";
  EXPECT_EQ(Frame(4), 2);
  o.tick = tick;  // the frame time did not rise
  o.laps = 5;
  EXPECT_EQ(SorvexCalloutsObserve(&o), 0);
  EXPECT_EQ(Frame(5), 3) << "the stalled frame changed nothing";
  o.racing = 0;
  o.finished = 0;
  EXPECT_EQ(Frame(5), 0);
  o.racing = 1;
  EXPECT_EQ(Frame(1), 0) << "not racing on the previous frame: the race starts over";
}

TEST_F(CalloutsTest, MutedRecordsChooseNothingAndSilenceThePlayingCallout) {
  ASSERT_TRUE(SorvexCalloutsConfigure(true, boost.c_str(), final_lap.c_str(), false, finish.c_str()));
  Frame(0);
  EXPECT_EQ(Frame(1), 1);
  o.paused = 1;
  EXPECT_EQ(Frame(1), 0);
  EXPECT_EQ(Heard(), 0);
  EXPECT_EQ(Frame(2), 0) << "no callout while muted";
  o.paused = 0;
  EXPECT_EQ(Frame(2), 0) << "the lap was taken over while muted";
  EXPECT_EQ(Heard(), 1000) << "the boost callout plays on at full gain";
  // Not enabled: the comparison runs, nothing is called.
  ASSERT_TRUE(SorvexCalloutsConfigure(false, nullptr, nullptr, false, nullptr));
  Frame(0);
  EXPECT_EQ(Frame(1), 0);
}

}  // namespace
