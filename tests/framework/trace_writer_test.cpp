// Trace writer: rows reach numbered segments behind their header, old
// segments go, and the three sticky errors. A held writer thread lets a test
// fill the ring to an exact state.
#include "framework/trace_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "tests/framework/report_fixture.h"

namespace {

// Opens a writer on a scratch base path, queues rows and reads the segment files back once Close
// has returned. Write returns 1 when a row is queued and 0 when it is refused. A writer thread
// moves queued rows from the ring to disk, so file errors may surface later, through Close, which
// returns the error text or null. The first error sticks and later rows are refused. Hold and the
// queued count let the tests control how far that thread has got.
struct TraceWriterTest : TempDirTest {
  std::string base() const { return path("t"); }
  std::string segment(int n) const {
    char name[32];
    // Numbers start at 1 and have three digits: segment(1) is t-001.csv.
    snprintf(name, sizeof name, "t-%03d.csv", n);
    return path(name);
  }
};

TEST_F(TraceWriterTest, RowsLandBehindTheHeaderAndAnEmptyTraceKeepsItsHeader) {
  SnesTraceWriter* w = SnesTraceWriterOpen(base().c_str(), "a,b\n", 1 << 20, 2);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(SnesTraceWriterClose(w), nullptr);
  EXPECT_EQ(read_text(segment(1)), "a,b\n");

  // Opening the same base again starts over at segment 1. The text expected below holds one
  // header, so the earlier file is replaced, not extended.
  w = SnesTraceWriterOpen(base().c_str(), "a,b\n", 1 << 20, 2);
  EXPECT_EQ(SnesTraceWriterWrite(w, "1,2\n", 4), 1);
  // A row of exactly kTraceRowMax bytes is still accepted; the next size up is tested as a bad row
  // further down.
  const std::string big(kTraceRowMax, 'z');
  EXPECT_EQ(SnesTraceWriterWrite(w, big.data(), big.size()), 1);
  EXPECT_EQ(SnesTraceWriterClose(w), nullptr);
  EXPECT_EQ(read_text(segment(1)), "a,b\n1,2\n" + big);
}

TEST_F(TraceWriterTest, OpenRefusesNullZeroAndOverlongArguments) {
  // Each call breaks one argument and keeps the others valid, so a refusal can be put down to that
  // argument.
  EXPECT_EQ(SnesTraceWriterOpen(nullptr, "h", 1, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen(base().c_str(), nullptr, 1, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen(base().c_str(), "h", 0, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen(base().c_str(), "h", 1, 0), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen(std::string(2048, 'p').c_str(), "h", 1, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterWrite(nullptr, "x", 1), 0);
  EXPECT_EQ(SnesTraceWriterClose(nullptr), nullptr);
}

TEST_F(TraceWriterTest, BadRowsStickAsError2) {
  const struct {
    const char* row;
    size_t len;
  } bad[] = {{nullptr, 1}, {"x", 0}, {nullptr, kTraceRowMax + 1}};
  for (auto& b : bad) {
    SCOPED_TRACE(b.len);
    // The error sticks to its writer, so each bad row needs a new one.
    SnesTraceWriter* w = SnesTraceWriterOpen(base().c_str(), "h\n", 1 << 20, 2);
    const std::string over(kTraceRowMax + 1, 'o');
    EXPECT_EQ(SnesTraceWriterWrite(w, b.row ? b.row : (b.len > kTraceRowMax ? over.data() : nullptr), b.len), 0);
    EXPECT_STREQ(SnesTraceWriterError(w), "diagnostic row exceeds its bounded buffer");
    EXPECT_EQ(SnesTraceWriterWrite(w, "ok\n", 3), 0) << "sticky";
    EXPECT_STREQ(SnesTraceWriterClose(w), "diagnostic row exceeds its bounded buffer");
  }
}

TEST_F(TraceWriterTest, AFullRingIsError1AndTheRowsBeforeItStillLand) {
  SnesTraceWriter* w = SnesTraceWriterOpen(base().c_str(), "", 1ull << 40, 2);
  // With the thread held nothing leaves the ring, so the number of rows that fit is exact and does
  // not depend on disk speed.
  SnesTraceWriterHold(w, 1);
  // 511 rows of 8,188 bytes + 4 length bytes fill 4 MiB - 4,096 bytes.
  const std::string row(8188, 'r');
  int queued = 0;
  while (SnesTraceWriterWrite(w, row.data(), row.size())) queued++;
  // (4,194,304 - 1) / 8,192 = 511. A 512th record would fill the ring to its last byte, and that
  // one is refused.
  EXPECT_EQ(queued, static_cast<int>((kTraceRingBytes - 1) / 8192));
  EXPECT_STREQ(SnesTraceWriterError(w), "disk writer fell behind; bounded queue full");
  EXPECT_EQ(SnesTraceWriterWrite(w, "x", 1), 0);
  // Close is called with the hold still set and yet writes out the rows queued before the error,
  // 511 * 8,188 bytes, as the next check shows.
  EXPECT_STREQ(SnesTraceWriterClose(w), "disk writer fell behind; bounded queue full");
  EXPECT_EQ(read_text(segment(1)).size(), static_cast<size_t>(queued) * row.size());
}

// Waits (bounded) until the writer thread has taken everything queued.
bool Drained(const SnesTraceWriter* w) {
  // Up to 10,000 sleeps of one millisecond, so a stuck thread fails the test after some ten
  // seconds instead of hanging it.
  for (int i = 0; i < 10000 && SnesTraceWriterQueued(w) != 0; i++) platform_sleep_micros(1000);
  return SnesTraceWriterQueued(w) == 0;
}

TEST_F(TraceWriterTest, RecordsCrossingTheRingsEndAreWrittenUnchanged) {
  SnesTraceWriter* w = SnesTraceWriterOpen(base().c_str(), "", 1ull << 40, 2);
  std::string expect;
  // 8,007-byte records do not divide 4 MiB: later ones wrap mid-word or mid-text.
  for (int i = 0; i < 1200; i++) {
    // The letter changes from row to row in a cycle of 26 and the first digit in a cycle of 10, so
    // lost, swapped or shifted bytes show up in the comparison.
    std::string row(8003, static_cast<char>('a' + i % 26));
    row[0] = static_cast<char>('0' + i % 10);
    ASSERT_EQ(SnesTraceWriterWrite(w, row.data(), row.size()), 1) << i;
    expect += row;
    // 400 records take 3,202,800 bytes, less than the 4 MiB ring. Waiting after each batch avoids
    // the full-ring error, while all 1200 records, some 9.6 million bytes, pass the ring's end
    // twice.
    if (i % 400 == 399) {
      ASSERT_TRUE(Drained(w));
    }
  }
  EXPECT_EQ(SnesTraceWriterClose(w), nullptr);
  EXPECT_EQ(read_text(segment(1)), expect);
}

TEST_F(TraceWriterTest, SegmentsRotateAtTheLimitAndOnlyTheNewestAreKept) {
  // The 7-byte header is already over the limit of 3, yet a segment still takes one row before the
  // next begins. Five rows therefore make five segments, and keeping two leaves 4 and 5.
  SnesTraceWriter* w = SnesTraceWriterOpen(base().c_str(), "HEADER\n", 3, 2);  // limit below the header
  for (int i = 1; i <= 5; i++) {
    const std::string row = "row" + std::to_string(i) + "\n";
    ASSERT_EQ(SnesTraceWriterWrite(w, row.data(), row.size()), 1);
  }
  EXPECT_EQ(SnesTraceWriterClose(w), nullptr);
  for (int n = 1; n <= 3; n++) EXPECT_FALSE(std::filesystem::exists(segment(n))) << n;
  EXPECT_EQ(read_text(segment(4)), "HEADER\nrow4\n");
  EXPECT_EQ(read_text(segment(5)), "HEADER\nrow5\n");
}

TEST_F(TraceWriterTest, AnOldSegmentThatCannotBeDeletedIsError3) {
  SnesTraceWriter* w = SnesTraceWriterOpen(base().c_str(), "H\n", 3, 1);
  ASSERT_EQ(SnesTraceWriterWrite(w, "row1\n", 5), 1);
  // The thread must have taken row1 before the test replaces its segment.
  ASSERT_TRUE(Drained(w));
  // The first segment becomes a folder with a file in it: it cannot be removed.
  std::filesystem::remove(segment(1));
  std::filesystem::create_directory(segment(1));
  // The file inside matters: an empty folder could be removed by a plain delete.
  write_text(segment(1) + "/keep", "x");
  // The row is still queued successfully. The failed delete happens later on the writer thread, so
  // Close is where it shows.
  ASSERT_EQ(SnesTraceWriterWrite(w, "row2\n", 5), 1);
  EXPECT_STREQ(SnesTraceWriterClose(w), "cannot write diagnostic file");
  EXPECT_FALSE(std::filesystem::exists(segment(2))) << "no newer segment past the failed delete";
}

TEST_F(TraceWriterTest, TheBasePathsFolderIsCreatedOneLevelDeep) {
  const std::string base_in_sub = path("logs") + "/net";
  SnesTraceWriter* w = SnesTraceWriterOpen(base_in_sub.c_str(), "h\n", 1 << 20, 2);
  EXPECT_EQ(SnesTraceWriterClose(w), nullptr);
  EXPECT_EQ(read_text(path("logs") + "/net-001.csv"), "h\n");
  // Two levels missing: the segment cannot be created.
  const std::string deep = path("a") + "/b/net";
  w = SnesTraceWriterOpen(deep.c_str(), "h\n", 1 << 20, 2);
  // Open does not report the missing folders by returning null; a null writer would make Close
  // return null here.
  EXPECT_STREQ(SnesTraceWriterClose(w), "cannot write diagnostic file");
}

}  // namespace
