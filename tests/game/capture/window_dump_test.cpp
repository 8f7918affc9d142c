// PPM and BMP writers of 32-bit frames.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/capture/window_dump.h"

namespace {

// Writes tiny frames with the BMP and PPM writers, reads the files back whole and compares their
// bytes with values worked out by hand. Each test has its own temporary path, which the fixture
// removes afterwards. ReadFile() returns an empty vector when the file cannot be opened, so the
// tests check the size before they index into the bytes or cut them up.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  int c;
  while ((c = fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  fclose(f);
  return out;
}

struct DumpFile : ::testing::Test {
  // The process id and the test's name keep test processes that run side by side from writing to
  // the same file.
  std::string path = testing::TempDir() + "dump_" + std::to_string(getpid()) + "_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name();
  void TearDown() override { remove(path.c_str()); }
};

TEST_F(DumpFile, BmpOfTwoByOneIs62BytesTopDown) {
  const uint32_t px[2] = {0x00112233, 0xFF445566};
  ASSERT_TRUE(write_frame_bmp(path.c_str(), px, 2, 1));
  const std::vector<uint8_t> b = ReadFile(path);
  // 54 bytes of headers and two pixels of 4 bytes: 54 + 8 = 62.
  ASSERT_EQ(b.size(), 62u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(b[2] | b[3] << 8, 62);
  EXPECT_EQ(b[10], 54);
  EXPECT_EQ(b[14], 40);
  EXPECT_EQ(b[18], 2);
  // The top byte is widened to unsigned before the shift, because 0xFF << 24 does not fit an int.
  // A negative height is how BMP marks rows stored from the top down.
  const int32_t height = static_cast<int32_t>(b[22] | b[23] << 8 | b[24] << 16 | static_cast<uint32_t>(b[25]) << 24);
  EXPECT_EQ(height, -1);
  EXPECT_EQ(b[26], 1);
  EXPECT_EQ(b[28], 32);
  EXPECT_EQ(b[34], 8);
  // Pixels as they are: B, G, R, X.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.end()),
            (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44, 0xFF}));
}

TEST_F(DumpFile, BmpReportsAFileThatCannotBeWritten) {
  const uint32_t px[1] = {0};
  EXPECT_FALSE(write_frame_bmp("/nonexistent-dir/x.bmp", px, 1, 1));
  // /dev/full can be opened but refuses the data, so the failure comes from writing and not from
  // opening.
  EXPECT_FALSE(write_frame_bmp("/dev/full", px, 1, 1)) << "a short write is a failure";
}

TEST_F(DumpFile, PpmRowsTopDownOrBottomUpWithPitch) {
  // 3 x 2 with a pitch of 4 pixels; the fourth column is never written.
  const uint32_t px[8] = {0x010203, 0x040506, 0x070809, 0xDEAD, 0x0A0B0C, 0x0D0E0F, 0x101112, 0xBEEF};
  const std::string header = "P6\n3 2\n255\n";
  // The pitch is in bytes: 16 for 4 pixels, one more than the width.
  write_ppm(path.c_str(), px, 3, 2, false, 16);
  std::vector<uint8_t> top = ReadFile(path);
  // Two rows of three pixels at 3 bytes each: 18. Had the fourth column been written, there would
  // be 24.
  ASSERT_EQ(top.size(), header.size() + 18);
  EXPECT_EQ(std::string(top.begin(), top.begin() + header.size()), header);
  EXPECT_EQ(std::vector<uint8_t>(top.begin() + header.size(), top.end()),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  // The flag turns the order of the rows around; the pixels within a row keep theirs.
  write_ppm(path.c_str(), px, 3, 2, true, 16);
  std::vector<uint8_t> bottom = ReadFile(path);
  EXPECT_EQ(std::vector<uint8_t>(bottom.begin() + header.size(), bottom.end()),
            (std::vector<uint8_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
