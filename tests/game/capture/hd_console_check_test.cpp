// The resampling measure of the HD self-tests: a plain enlargement of a
// picture counts no source pixel; one whose part holds two colours counts.
#include "game/capture/hd_console_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 4 x 3 picture of twelve colours enlarged to w x h by nearest neighbour.
std::vector<uint32_t> enlarge(uint32_t w, uint32_t h) {
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++)
      out[y * w + x] = 0xFF000000u | (((2 * y + 1) * 3 / (2 * h)) * 4 + (2 * x + 1) * 4 / (2 * w));
  return out;
}

}  // namespace

TEST(HdMixedBlocks, APlainEnlargementHasNoneAndEachSplitPixelCountsOnce) {
  for (auto [w, h] : {std::pair{4u, 3u}, std::pair{16u, 12u}, std::pair{11u, 7u}}) {
    std::vector<uint32_t> px = enlarge(w, h);
    uint32_t blocks = 0;
    EXPECT_EQ(SorvexHdMixedBlocks(px.data(), w, h, w, 4, 3, &blocks), 0u) << w << "x" << h;
    EXPECT_EQ(blocks, 12u);
  }
  std::vector<uint32_t> px = enlarge(16, 12);
  px[0] ^= 0x00FFFFFF;           // inside source pixel (0, 0)
  px[5 * 16 + 15] ^= 0x00FFFFFF;  // inside source pixel (3, 1)
  px[5 * 16 + 14] ^= 0x00FFFFFF;  // the same pixel again
  EXPECT_EQ(SorvexHdMixedBlocks(px.data(), 16, 12, 16, 4, 3, nullptr), 2u);
  EXPECT_EQ(SorvexHdMixedBlocks(px.data(), 3, 12, 16, 4, 3, nullptr), 0u) << "smaller than the source: refused";
}
