// Replay writer: data file lines with FNV-1a digests, the snapshot payload
// file, side files, and the sticky errors.
#include "framework/replay_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/framework/report_fixture.h"

namespace {

// Sends requests to a replay writer and compares the files and error text it leaves behind. The
// requests go through a bounded ring to a writer thread, so a call that returns 1 has only been
// queued, and the tests destroy the writer before they read its files or final error. The fixture
// gives each test one writer and a scratch folder. A test that destroys the writer itself sets w
// to null, so TearDown does not pass on a dead pointer.
struct ReplayWriterTest : TempDirTest {
  SnesReplayWriter* w = nullptr;
  void SetUp() override {
    TempDirTest::SetUp();
    w = SnesReplayWriterCreate();
    ASSERT_NE(w, nullptr);
  }
  void TearDown() override {
    SnesReplayWriterDestroy(w);
    TempDirTest::TearDown();
  }
  // An empty settings or mods argument becomes the path of a file that does not exist, which the
  // writer skips, so a test names only the side files it cares about.
  int Begin(const std::string& settings = "", const std::string& mods = "", const char* text = "") {
    return SnesReplayWriterBegin(w, path("frames.txt").c_str(), "REPLAY 3\n",
                                 settings.empty() ? path("no-settings.ini").c_str() : settings.c_str(),
                                 mods.empty() ? path("no-mods.toml").c_str() : mods.c_str(), text);
  }
};

TEST_F(ReplayWriterTest, FramesAndSnapshotsBecomeDigestLinesAndPayloadBytes) {
  { std::ofstream(path("video.ini")) << "[SorvexVideo]\n"; }
  ASSERT_EQ(Begin(path("video.ini"), "", "mods on"), 1);
  const std::vector<uint8_t> a(100, 0xAA), b(50, 0xBB);
  const uint8_t ram[3] = {'a', 'b', 'c'};
  // An S line holds the payload's offset in the .sav file, its size and its digest. The first
  // snapshot fills bytes 0 to 99, so the second starts at 100 and the file ends at 150.
  ASSERT_EQ(SnesReplayWriterSnapshot(w, a.data(), a.size()), 1);
  ASSERT_EQ(SnesReplayWriterSnapshot(w, b.data(), b.size()), 1);
  // Null with size 0 is a valid empty block, and its digest is the FNV-1a start value 811c9dc5.
  // Frame 8 fills only the first and third blocks, so the digests of "abc" and "a" must land in
  // those two columns.
  ASSERT_EQ(SnesReplayWriterFrame(w, 7, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), 1);
  ASSERT_EQ(SnesReplayWriterFrame(w, 8, ram, 3, nullptr, 0, ram, 1, nullptr, 0), 1);
  ASSERT_EQ(SnesReplayWriterLine(w, "note\n"), 1);
  ASSERT_EQ(SnesReplayWriterEnd(w), 1);
  EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);
  w = nullptr;
  char s1[64], s2[64];
  snprintf(s1, sizeof s1, "S 0 100 %08x\n", replay_fnv1a32(a.data(), a.size()));
  snprintf(s2, sizeof s2, "S 100 50 %08x\n", replay_fnv1a32(b.data(), b.size()));
  // FNV-1a of "abc" is 1a47e90b, of "a" e40c292c.
  EXPECT_EQ(read_text(path("frames.txt")), std::string("REPLAY 3\n") + s1 + s2 +
                                                "H 7 811c9dc5 811c9dc5 811c9dc5 811c9dc5\n"
                                                "H 8 1a47e90b 811c9dc5 e40c292c 811c9dc5\nnote\n");
  EXPECT_EQ(read_text(path("frames.txt.sav")).size(), 150u);
  EXPECT_EQ(read_text(path("frames.txt.config.ini")), "[SorvexVideo]\n");
  EXPECT_FALSE(std::filesystem::exists(path("frames.txt.mods.toml"))) << "a missing source is skipped";
  EXPECT_EQ(read_text(path("frames.txt.mods.txt")), "mods on");
}

TEST_F(ReplayWriterTest, ASnapshotBeforeAnyBeginFailsTheWriter) {
  const uint8_t x = 1;
  // Queueing succeeds even with no file open. The failure appears only when the record is handled,
  // so it is read from the destroy call.
  ASSERT_EQ(SnesReplayWriterSnapshot(w, &x, 1), 1);
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "replay file write failed");
  w = nullptr;
}

TEST_F(ReplayWriterTest, LimitsAreError2AndStick) {
  // The 512-character header is over the limit, and this is refused at the call itself. The valid
  // Begin below must then fail too, because the first error stays.
  EXPECT_EQ(SnesReplayWriterBegin(w, path("f").c_str(), std::string(512, 'h').c_str(), "", "", ""), 0);
  EXPECT_STREQ(SnesReplayWriterError(w), "invalid or oversized replay write");
  EXPECT_EQ(Begin(), 0) << "sticky";
  EXPECT_EQ(SnesReplayWriterLine(nullptr, "x"), 0);
}

TEST_F(ReplayWriterTest, BadRequestsOfEachKindSetError2) {
  using Req = int (*)(SnesReplayWriter*);
  // Null data with a nonzero size, an overlong path and null paths are refused at once. The
  // lambdas capture nothing, so they convert to the plain function pointer type.
  const Req reqs[] = {
      [](SnesReplayWriter* r) { return SnesReplayWriterSnapshot(r, nullptr, 5); },
      [](SnesReplayWriter* r) { return SnesReplayWriterFrame(r, 1, nullptr, 4, nullptr, 0, nullptr, 0, nullptr, 0); },
      [](SnesReplayWriter* r) { return SnesReplayWriterRemove(r, std::string(1400, 'p').c_str()); },
      [](SnesReplayWriter* r) { return SnesReplayWriterRemove(r, nullptr); },
      [](SnesReplayWriter* r) { return SnesReplayWriterBegin(r, nullptr, "", "", "", ""); },
  };
  for (Req req : reqs) {
    // A new writer for each request, since a sticky error from one would make the next fail for
    // the wrong reason. The fixture's own writer stays without an error for the null line below.
    SnesReplayWriter* r = SnesReplayWriterCreate();
    EXPECT_EQ(req(r), 0);
    EXPECT_STREQ(SnesReplayWriterDestroy(r), "invalid or oversized replay write");
  }
  EXPECT_EQ(SnesReplayWriterLine(w, nullptr), 0);
  EXPECT_EQ(SnesReplayWriterError(w), nullptr) << "a null line is refused without an error";
}

TEST_F(ReplayWriterTest, AFullRingIsError1) {
  // Holding the thread before anything is queued means nothing leaves the ring, so the number of
  // records that fit does not depend on disk speed.
  SnesReplayWriterHold(w, 1);
  const std::vector<uint8_t> block(4u << 20, 0x11);
  ASSERT_EQ(Begin(), 1);
  int n = 0;
  while (SnesReplayWriterSnapshot(w, block.data(), block.size())) n++;
  // Four blocks of 4 MiB would take the whole 16 MiB by themselves, leaving no room for the begin
  // record, so the fourth is refused.
  EXPECT_EQ(n, 3) << "16 MiB holds three 4 MiB records and the begin record";
  EXPECT_STREQ(SnesReplayWriterError(w), "replay disk writer fell behind; bounded queue full");
  // The thread must run again so the three queued blocks reach the file. The error stays set even
  // though they are written.
  SnesReplayWriterHold(w, 0);
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "replay disk writer fell behind; bounded queue full");
  w = nullptr;
  EXPECT_EQ(read_text(path("frames.txt.sav")).size(), 3u * block.size()) << "what was queued still lands";
}

TEST_F(ReplayWriterTest, RemoveDeletesAndAMissingFileIsFine) {
  { std::ofstream(path("old.txt")) << "x"; }
  ASSERT_EQ(SnesReplayWriterRemove(w, path("old.txt").c_str()), 1);
  ASSERT_EQ(SnesReplayWriterRemove(w, path("never.txt").c_str()), 1);
  EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);
  w = nullptr;
  EXPECT_FALSE(std::filesystem::exists(path("old.txt")));
}

TEST_F(ReplayWriterTest, AnUnreadableSettingsFileFailsTheRecording) {
  // Unlike a missing source, which is skipped, one that exists but cannot be read is an error.
  // Begin still returns 1 because the copy is made later.
  std::filesystem::create_directory(path("settings-dir"));  // exists, but is no file to read
  ASSERT_EQ(Begin(path("settings-dir")), 1);
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "replay file write failed");
  w = nullptr;
}

// Frame records of the capture's block sizes, all four blocks in use, the
// later ones wrapping the ring's end: each digest is its block's FNV-1a.
TEST_F(ReplayWriterTest, FrameDigestsAreEachBlocksOwnAlsoAcrossTheRingsEnd) {
  ASSERT_EQ(Begin(), 1);
  std::string expect = "REPLAY 3\n";
  std::vector<uint8_t> wram(131072), versus(1001), online(128), vram(65536);
  for (uint32_t f = 1; f <= 100; f++) {  // 19.5 MB through a 16 MiB ring
    // Changes every 97th byte to a value that depends on the frame, so a digest taken from an
    // earlier frame's bytes would not match. The same buffers are refilled on the next pass, while
    // the record may still be queued.
    for (std::vector<uint8_t>* b : {&wram, &versus, &online, &vram})
      for (size_t k = 0; k < b->size(); k += 97) (*b)[k] = static_cast<uint8_t>(f * 13 + k);
    // One frame carries 197,737 bytes of blocks, so the ring's end is reached at about frame 85.
    ASSERT_EQ(SnesReplayWriterFrame(w, f, wram.data(), wram.size(), versus.data(), versus.size(), online.data(),
                                    online.size(), vram.data(), vram.size()),
              1)
        << f;
    char line[80];
    snprintf(line, sizeof line, "H %u %08x %08x %08x %08x\n", f, replay_fnv1a32(wram.data(), wram.size()),
             replay_fnv1a32(versus.data(), versus.size()), replay_fnv1a32(online.data(), online.size()),
             replay_fnv1a32(vram.data(), vram.size()));
    expect += line;
    // Every 20th frame waits up to about 20 seconds for the queue to empty. Twenty frames are
    // about 4 MB, well within the ring.
    for (int t = 0; t < 20000 && f % 20 == 0 && SnesReplayWriterQueued(w) != 0; t++) platform_sleep_micros(1000);
  }
  EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);
  w = nullptr;
  EXPECT_EQ(read_text(path("frames.txt")), expect);
}

TEST_F(ReplayWriterTest, RecordsCrossingTheRingsEndAreHandledTheSame) {
  ASSERT_EQ(Begin(), 1);
  std::string expect = "REPLAY 3\n";
  // Five of these records fit below 16 MiB, so the sixth is the first to cross the ring's end.
  std::vector<uint8_t> block(3'000'001);
  uint64_t offset = 0;
  for (int i = 0; i < 12; i++) {  // 36 MB through a 16 MiB ring
    for (size_t k = 0; k < block.size(); k += 4093) block[k] = static_cast<uint8_t>(i * 31 + k);
    // A refused snapshot is not retried: either statement in the body ends the test.
    while (!SnesReplayWriterSnapshot(w, block.data(), block.size())) {
      ASSERT_STREQ(SnesReplayWriterError(w), "replay disk writer fell behind; bounded queue full");
      FAIL() << "the writer fell behind at record " << i;
    }
    char line[64];
    snprintf(line, sizeof line, "S %llu %zu %08x\n", static_cast<unsigned long long>(offset), block.size(),
             replay_fnv1a32(block.data(), block.size()));
    expect += line;
    offset += block.size();
    // Let the thread catch up before the ring would overflow.
    for (int t = 0; t < 20000 && i % 4 == 3 && SnesReplayWriterQueued(w) != 0; t++) platform_sleep_micros(1000);
  }
  EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);
  w = nullptr;
  EXPECT_EQ(read_text(path("frames.txt")), expect);
}

}  // namespace

TEST_F(ReplayWriterTest, OnlyFramesAFlushOrCloseTookCountAsWritten) {
  ASSERT_EQ(Begin(), 1);
  for (uint32_t f = 1; f <= 3; f++) ASSERT_EQ(SnesReplayWriterFrame(w, f, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), 1);
  // Ending the first recording closes its file, which is what makes frames 1 to 3 count as
  // written.
  ASSERT_EQ(SnesReplayWriterEnd(w), 1);
  // A full disk: the next recording's data file is the full device.
  std::filesystem::create_symlink("/dev/full", path("full.txt"));
  // Opening the full device works but writing to it fails for lack of space, so the error may come
  // only when buffered lines are flushed or the file is closed.
  ASSERT_EQ(SnesReplayWriterBegin(w, path("full.txt").c_str(), "", path("none.ini").c_str(), path("none.toml").c_str(),
                                  ""),
            1);
  for (uint32_t f = 4; f <= 6; f++) SnesReplayWriterFrame(w, f, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  SnesReplayWriterEnd(w);
  // Starts at a value that cannot be right, so a call that left it alone would fail the check.
  uint32_t written = 99;
  EXPECT_STREQ(SnesReplayWriterDestroyWritten(w, &written), "replay file write failed");
  w = nullptr;
  EXPECT_EQ(written, 3u) << "frames 4-6 never reached the disk";
  EXPECT_EQ(read_lines(path("frames.txt")).size(), 4u);  // the header and three lines
  EXPECT_EQ(SnesReplayWriterWrittenFrame(nullptr), 0u);
}
