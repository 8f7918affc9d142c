// Audio trace: statistics words, drop runs, port freshness, the rings by
// sequence number, the WAV window, and the disabled PPU/DMA members. The
// trace only grows for the whole process, so cases compare differences.
#include "framework/audio_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "framework/ppudma_trace.h"
#include "platform/clock.h"
#include "tests/framework/report_fixture.h"

namespace {

// Feeds samples, port accesses and register writes into the process-wide audio trace and checks
// the counters, rings and WAV files that come out. The enumerators index the statistics words, and
// a Stats object copies all those words when it is constructed, so tests take one before and one
// after an action and compare the difference. Ring entries are addressed by running sequence
// numbers, which the counters supply. The clock is faked where timing matters, and the fixture
// ends the fake and closes an open drop run after each test.
enum : int { kProduced = 0, kDropped = 3, kDropRuns = 4, kAudible = 5, kEvents = 15, kSnaps = 16,
             kSpcReads = 23, kSpcReadsLogged = 24, kOverrun0 = 27 };

struct Stats {
  uint64_t w[kAudioTraceStatsWords];
  Stats() { audio_trace_get_stats(w); }
  uint64_t operator[](int i) const { return w[i]; }
};

struct AudioTraceTest : TempDirTest {
  void TearDown() override {
    platform_clock_fake_end();
    audio_trace_on_sample(0, 0, 0, 0);  // closes any drop run this test left open
    TempDirTest::TearDown();
  }
  // The event counter is a running total, so the newest entry has sequence number total - 1. At
  // least one event must have been recorded before this is called.
  AudioTraceEvent LastEvent() {
    const Stats s;
    AudioTraceEvent e{};
    uint64_t oldest;
    audio_trace_copy_events(s[kEvents] - 1, 1, &e, &oldest);
    return e;
  }
};

TEST_F(AudioTraceTest, DroppedSamplesFormRunsAndLoudOnesCountAsAudible) {
  // A normal sample first, so that a drop run left open earlier cannot swallow the drops below.
  audio_trace_on_sample(0, 0, 0, 0);
  const Stats before;
  for (int i = 0; i < 5; i++) audio_trace_on_sample(300, 0, 1, 4096);
  // Read before any normal sample ends the run: the event already carries the full count while the
  // run is open.
  const AudioTraceEvent run = LastEvent();
  audio_trace_on_sample(0, 0, 0, 10);
  audio_trace_on_sample(256, -256, 1, 4096);
  const Stats after;
  EXPECT_EQ(run.kind, 2);
  EXPECT_EQ(run.extra, 5u) << "one run of five";
  // Five drops in the first run and one in the second; the normal sample between them brings the
  // produced count to seven.
  EXPECT_EQ(after[kDropped] - before[kDropped], 6u);
  EXPECT_EQ(after[kDropRuns] - before[kDropRuns], 2u) << "a normal sample splits the runs";
  EXPECT_EQ(after[kAudible] - before[kAudible], 5u) << "(256, -256) is not audible";
  EXPECT_EQ(after[kProduced] - before[kProduced], 7u);
}

TEST_F(AudioTraceTest, PortFreshnessDecidesWhatIsLoggedAndOverrunsAreCounted) {
  // Two applies with no SPC700 read in between: one overrun (the first was non-zero).
  const Stats s0;
  audio_trace_on_cpu_port_apply(1, 0x42);
  audio_trace_on_cpu_port_apply(1, 0x43);
  audio_trace_on_spc_port_read(1, 0x43);
  audio_trace_on_spc_port_read(1, 0x43);  // unchanged, already logged: counted only
  const Stats s1;
  EXPECT_EQ(s1[kOverrun0 + 1] - s0[kOverrun0 + 1], 1u);
  EXPECT_EQ(s1[kSpcReads] - s0[kSpcReads], 2u);
  EXPECT_EQ(s1[kSpcReadsLogged] - s0[kSpcReadsLogged], 1u);
  // Freshness comes from the apply, not from a change of value, so the next read is logged
  // although 0x43 was already seen.
  audio_trace_on_cpu_port_apply(1, 0x43);  // a fresh apply of the same value
  audio_trace_on_spc_port_read(1, 0x43);
  EXPECT_EQ(Stats()[kSpcReadsLogged] - s1[kSpcReadsLogged], 1u);
  AudioPortEvent ev[8];
  uint64_t oldest, next;
  // Asking for zero events only fetches the next sequence number, from which the last two events
  // are then addressed.
  audio_trace_copy_port_events(0, 0, ev, &oldest, &next);
  ASSERT_EQ(audio_trace_copy_port_events(next - 2, 8, ev, &oldest, &next), 2u);
  // The apply comes first (kind 8), then the read it made fresh (kind 5).
  EXPECT_EQ(ev[0].kind, 8);
  EXPECT_EQ(ev[1].kind, 5);
  EXPECT_EQ(ev[1].port, 1);
  EXPECT_EQ(ev[1].value, 0x43);
}

TEST_F(AudioTraceTest, RingsAreReadBySequenceNumberAndOldEntriesAreGone) {
  // More writes than the ring holds, so the oldest readable entry must be exactly one ring length
  // behind the total.
  for (int i = 0; i < 20000; i++) audio_trace_on_reg_write(0x0C, static_cast<uint8_t>(i));
  const Stats s;
  static AudioTraceEvent ev[kAudioTraceEvents];
  uint64_t oldest = 0;
  const uint32_t n = audio_trace_copy_events(0, kAudioTraceEvents, ev, &oldest);
  EXPECT_EQ(oldest, s[kEvents] - kAudioTraceEvents);
  EXPECT_EQ(n, kAudioTraceEvents);
  // 19999 is 78 * 256 + 31, so the last byte written was 31.
  EXPECT_EQ(ev[n - 1].value, static_cast<uint8_t>(19999));
  EXPECT_EQ(ev[n - 1].kind, 1);
}

TEST_F(AudioTraceTest, SnapshotsComeOncePerSecondOfTheClock) {
  platform_clock_fake_begin(3'000'000'000'000ull);  // far past any earlier snapshot
  // Takes the snapshot that is due after the jump, so the one-second interval measured below
  // starts here.
  audio_trace_on_sample(1, 1, 0, 0);
  const Stats s0;
  platform_clock_fake_advance_ns(999'000'000ull);
  audio_trace_on_sample(1, 1, 0, 0);
  EXPECT_EQ(Stats()[kSnaps], s0[kSnaps]);
  platform_clock_fake_advance_ns(1'000'000ull);
  audio_trace_on_sample(1, 1, 0, 7);
  EXPECT_EQ(Stats()[kSnaps], s0[kSnaps] + 1);
  AudioTraceSnap snap;
  uint64_t oldest;
  // The count before the new snapshot is also that snapshot's sequence number.
  ASSERT_EQ(audio_trace_copy_snaps(s0[kSnaps], 1, &snap, &oldest), 1u);
  EXPECT_EQ(snap.occupancy, 7u);
  // 3,000,000 ms at the start plus 999 ms and 1 ms.
  EXPECT_EQ(snap.wall_ms, 3'001'000ull);
}

TEST_F(AudioTraceTest, WavDumpWritesTheWindowAndAnEmptyOneIsValid) {
  for (int i = 0; i < 10; i++) audio_trace_on_sample(static_cast<int16_t>(i), static_cast<int16_t>(-i), 0, 0);
  const uint64_t total = Stats()[kProduced];
  uint64_t first = 0;
  uint32_t count = 0;
  // Ten frames are asked for but only four exist from this position, so the window is cut to four.
  ASSERT_EQ(audio_trace_dump_wav(path("a.wav").c_str(), static_cast<int64_t>(total - 4), 10, &first, &count), 0);
  EXPECT_EQ(first, total - 4);
  EXPECT_EQ(count, 4u);
  const std::string wav = read_text(path("a.wav"));
  // A 44-byte header, then four stereo frames of 4 bytes each.
  ASSERT_EQ(wav.size(), 44u + 16u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  uint32_t rate;
  memcpy(&rate, wav.data() + 24, 4);
  EXPECT_EQ(rate, 32040u);
  int16_t l, r;
  // Byte 12 of the data is the fourth frame, the last one fed in: i = 9, so 9 on the left and -9
  // on the right.
  memcpy(&l, wav.data() + 44 + 12, 2);
  memcpy(&r, wav.data() + 46 + 12, 2);
  EXPECT_EQ(l, 9);
  EXPECT_EQ(r, -9);
  // A start beyond the newest sample still succeeds and leaves a file with just the header.
  ASSERT_EQ(audio_trace_dump_wav(path("b.wav").c_str(), static_cast<int64_t>(total + 100), 10, &first, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(read_text(path("b.wav")).size(), 44u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(audio_trace_dump_wav(path("no/such/dir.wav").c_str(), 0, 0, &first, &count), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("audio_trace_dump_wav: cannot open"), std::string::npos);
  EXPECT_EQ(audio_trace_dump_wav("", 0, 0, nullptr, nullptr), -1);
}

TEST_F(AudioTraceTest, PpuDmaTraceStaysDisabled) {
  ppudma_record_dma(0, 0, 0x7E, 0x1000, 0x18, 512);
  // Starts at a non-zero value so that the check below proves the call wrote the 0.
  int count = 5;
  EXPECT_EQ(ppudma_dma_collect(1, nullptr, 4, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ppudma_frame_count(), 0);
  const std::string p = path("pd.json");
  FILE* f = fopen(p.c_str(), "w");
  ppudma_dump_json(f);
  fclose(f);
  EXPECT_EQ(read_text(p),
            "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n  \"wram_probes\": {\"disabled\":true},\n"
            "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
}

// SNESHALCYN_AUDIO_STATS is decided once per process: ctest runs this with it
// set to 1 (skipped otherwise).
TEST(AudioTraceEnv, StatsLinesGoToStderrOncePerSecond) {
  const char* v = getenv("SNESHALCYN_AUDIO_STATS");
  if (!v || strcmp(v, "1") != 0) GTEST_SKIP() << "needs SNESHALCYN_AUDIO_STATS=1";
  platform_clock_fake_begin(5'000'000'000'000ull);
  testing::internal::CaptureStderr();
  audio_trace_on_sample(1, 1, 0, 3);
  platform_clock_fake_advance_ns(1'000'000'000ull);
  audio_trace_on_sample(1, 1, 0, 3);
  const std::string err = testing::internal::GetCapturedStderr();
  platform_clock_fake_end();
  EXPECT_EQ(err.find("# ms produced consumed dropped"), 0u) << err;
  EXPECT_EQ(err.find("# ms", 1), std::string::npos) << "the header once";
  int lines = 0;
  for (char c : err) lines += c == '\n';
  // The header and two statistics lines, the samples being one second apart.
  EXPECT_EQ(lines, 3);
}

}  // namespace
