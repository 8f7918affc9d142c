// The GPU HD renderer's size rules without GL: admission against the texture
// limit and budget, the supersampled target fit and the output-to-requested
// mapping its programs use.
#include <gtest/gtest.h>

#include "render/hd_gpu_fit.h"

namespace {

TEST(HdGpuFit, AdmissionHalvesUntilTargetAndCoordinatePlaneFit) {
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(hd_gpu_admit_size(256, 224, 64, 512ull << 20, 16384, &w, &h));
  EXPECT_EQ(w, 8192u);
  EXPECT_EQ(h, 7168u);
  EXPECT_EQ(hd_gpu_fit_bytes(16384, 14336, 256, 1), 998473728u);
  EXPECT_EQ(hd_gpu_fit_bytes(8192, 7168, 256, 1), 264355840u);

  EXPECT_TRUE(hd_gpu_admit_size(1, 1, 1, 36, 16384, &w, &h));
  EXPECT_EQ(w, 1u);
  EXPECT_FALSE(hd_gpu_admit_size(1, 1, 1, 35, 16384, &w, &h)) << "1 x 1 at scale 1 needs 36 bytes";
}

TEST(HdGpuFit, AdmissionRefusesArgumentsOutOfRange) {
  struct Case {
    uint32_t width, lines, scale;
    uint64_t budget;
  };
  const Case bad[] = {{0, 224, 1, 1 << 30}, {1025, 224, 1, 1 << 30}, {256, 0, 1, 1 << 30}, {256, 513, 1, 1 << 30},
                      {256, 224, 0, 1 << 30}, {256, 224, 65, 1 << 30}, {256, 224, 1, 3}};
  for (const Case& c : bad) {
    uint32_t w = 7, h = 7;
    EXPECT_FALSE(hd_gpu_admit_size(c.width, c.lines, c.scale, c.budget, 16384, &w, &h)) << c.width << "x" << c.lines;
    EXPECT_EQ(w, 7u) << "outputs untouched";
  }
}

TEST(HdGpuFit, SupersampledFitCountsTargetIntermediateAndCoordinatePlane) {
  // (w h (s^2 + 1) + (frame width + 1) s h 4) 4
  EXPECT_EQ(hd_gpu_fit_bytes(512, 448, 256, 2), (512ull * 448 * 5 + 257ull * 2 * 448 * 4) * 4);
  uint32_t w = 512, h = 448;
  const uint64_t exact = hd_gpu_fit_bytes(512, 448, 256, 2);
  EXPECT_TRUE(hd_gpu_fit_target(256, 2, 16384, exact, &w, &h));
  EXPECT_EQ(w, 512u);
  EXPECT_TRUE(hd_gpu_fit_target(256, 2, 16384, exact - 1, &w, &h));
  EXPECT_EQ(w, 256u) << "one byte short halves both sides";
  EXPECT_EQ(h, 224u);
  w = 4096, h = 100;
  EXPECT_TRUE(hd_gpu_fit_target(256, 4, 8192, 1ull << 40, &w, &h));
  EXPECT_EQ(w, 2048u) << "limit / sampling bounds each side";
  EXPECT_EQ(h, 50u);
  w = h = 1;
  EXPECT_FALSE(hd_gpu_fit_target(256, 2, 16384, 100, &w, &h));
}

// The row rule the renderer uses for the affine rows:
// v = (i mod f) + f (((a / f)(2 (i / f) + 1) lines) / (2 (O / f))).
uint32_t RowRule(uint32_t i, uint32_t a, uint32_t lines, uint32_t o, uint32_t f) {
  return i % f + f * (((a / f) * (2 * (i / f) + 1) * lines) / (2 * (o / f)));
}

TEST(HdGpuFit, RequestedMappingAgreesWithTheRowRuleAndCentresEachBlock) {
  for (uint32_t f = 1; f <= 4; f++)
    for (uint32_t scale : {1u, 2u, 3u, 7u})
      for (uint32_t o : {f * 5, f * 224, f * 300}) {
        const uint32_t a = scale * f, lines = 224;
        for (uint32_t i = 0; i < o; i++)
          ASSERT_EQ(hd_gpu_requested_coord(i, a * lines, o, f), RowRule(i, a, lines, o, f))
              << "f " << f << " scale " << scale << " o " << o << " i " << i;
      }
  // Full size: the identity. Half size: every other block's centre.
  for (uint32_t x = 0; x < 64; x++) EXPECT_EQ(hd_gpu_requested_coord(x, 64, 64, 1), x);
  EXPECT_EQ(hd_gpu_requested_coord(0, 64, 32, 1), 1u);
  EXPECT_EQ(hd_gpu_requested_coord(5, 64, 32, 1), 11u);
  EXPECT_EQ(hd_gpu_requested_coord(3, 64, 32, 2), 7u) << "block 1 maps to requested block 3, member 1";
}

TEST(HdGpuFit, PlaneUploadBytes) {
  EXPECT_EQ(hd_gpu_plane_upload_bytes(256, 224, 896), 256ull * 224 * 16 + 224 * 608 + 896 * 32);
}

}  // namespace
