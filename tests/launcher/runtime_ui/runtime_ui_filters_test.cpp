// The frame blend and the flash guard on synthetic 32-bit frames.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "launcher/runtime_ui/halcyn_flash_guard.h"
#include "launcher/runtime_ui/halcyn_frame_blend.h"

namespace {

// Runs the two picture filters on small made-up frames and compares the pixels they leave behind.
// Both edit the buffer in place, keep state from call to call, and answer 1 when they mixed a
// frame with earlier state or 0 when they left it as it came. The order of calls within a test
// therefore matters: the first frame of a size primes the filter, and later ones are judged
// against it. Frame builds a plain picture, and the smart pointers release the filter even when an
// assertion ends the test early.
struct BlendDeleter {
  void operator()(HalcynFrameBlend* b) const { halcyn_frame_blend_destroy(b); }
};
struct GuardDeleter {
  void operator()(HalcynFlashGuard* g) const { halcyn_flash_guard_destroy(g); }
};
using Blend = std::unique_ptr<HalcynFrameBlend, BlendDeleter>;
using Guard = std::unique_ptr<HalcynFlashGuard, GuardDeleter>;

std::vector<uint32_t> Frame(int w, int h, uint32_t value) { return std::vector<uint32_t>(size_t(w) * h, value); }

// The expected blend: each of the four bytes is averaged alone and rounded down, so 0xFF with 0x00
// gives 0x7F and no carry reaches the next channel.
uint32_t Avg(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int c = 0; c < 4; c++) out |= ((((a >> (8 * c)) & 0xFF) + ((b >> (8 * c)) & 0xFF)) / 2) << (8 * c);
  return out;
}

TEST(FrameBlend, PrimesThenAveragesWithThePreviousSource) {
  Blend b(halcyn_frame_blend_create());
  // Seven pixels: the vector path and the one-at-a-time remainder.
  std::vector<uint32_t> f = Frame(7, 3, 0xFF000000u);
  EXPECT_EQ(halcyn_frame_blend_apply(b.get(), f.data(), 7, 3, 28), 0);
  EXPECT_EQ(f[0], 0xFF000000u) << "the first frame is shown as it is";
  f = Frame(7, 3, 0xFF0000FFu);
  EXPECT_EQ(halcyn_frame_blend_apply(b.get(), f.data(), 7, 3, 28), 1);
  for (uint32_t p : f) EXPECT_EQ(p, 0xFF00007Fu);
  // The third frame averages with the second source, not the second output.
  f = Frame(7, 3, 0x01FF0001u);
  EXPECT_EQ(halcyn_frame_blend_apply(b.get(), f.data(), 7, 3, 28), 1);
  // The low byte shows which frame was kept: 0x01 with the source's 0xFF gives 0x80, while the
  // earlier output's 0x7F would give 0x40.
  for (uint32_t p : f) EXPECT_EQ(p, Avg(0x01FF0001u, 0xFF0000FFu));
}

TEST(FrameBlend, EveryByteAveragesAlikeOnBothPaths) {
  Blend b(halcyn_frame_blend_create());
  // 37 pixels make nine groups of four and one left over. The multipliers wrap round to give
  // varied bytes in all four channels.
  std::vector<uint32_t> first(37), second(37);
  for (size_t i = 0; i < first.size(); i++) {
    first[i] = 0x9E3779B9u * uint32_t(i + 1);
    second[i] = 0x85EBCA6Bu * uint32_t(i + 7);
  }
  std::vector<uint32_t> f = first;
  halcyn_frame_blend_apply(b.get(), f.data(), 37, 1, 37 * 4);
  f = second;
  ASSERT_EQ(halcyn_frame_blend_apply(b.get(), f.data(), 37, 1, 37 * 4), 1);
  for (size_t i = 0; i < f.size(); i++) EXPECT_EQ(f[i], Avg(first[i], second[i])) << i;
}

TEST(FrameBlend, NewSizeResetAndHolding) {
  Blend b(halcyn_frame_blend_create());
  std::vector<uint32_t> f = Frame(4, 2, 0x00000000u);
  EXPECT_EQ(halcyn_frame_blend_apply_holding(b.get(), f.data(), 4, 2, 16), 0) << "holding never primes";
  EXPECT_EQ(halcyn_frame_blend_apply(b.get(), f.data(), 4, 2, 16), 0);
  // If holding stored its input, the second round would average 0xFE with 0xFE and show 0xFE
  // instead of 0x7F.
  for (int i = 0; i < 2; i++) {
    std::vector<uint32_t> g = Frame(4, 2, 0x00FEFEFEu);
    EXPECT_EQ(halcyn_frame_blend_apply_holding(b.get(), g.data(), 4, 2, 16), 1);
    EXPECT_EQ(g[5], 0x007F7F7Fu) << "against the held black frame every time";
  }
  std::vector<uint32_t> wide = Frame(5, 2, 0x00FEFEFEu);
  EXPECT_EQ(halcyn_frame_blend_apply(b.get(), wide.data(), 5, 2, 20), 0) << "a new size primes again";
  EXPECT_EQ(wide[0], 0x00FEFEFEu);
  halcyn_frame_blend_reset(b.get());
  EXPECT_EQ(halcyn_frame_blend_apply(b.get(), wide.data(), 5, 2, 20), 0) << "reset primes again";
  // The answer says that a blend took place, not that pixels changed: both frames are equal here
  // and it is still 1.
  EXPECT_EQ(halcyn_frame_blend_apply(b.get(), wide.data(), 5, 2, 20), 1);
}

// Bytes between a row's end and the next row are neither read nor written.
TEST(FrameBlend, StridePaddingIsLeftAlone) {
  Blend b(halcyn_frame_blend_create());
  // Each row has five visible pixels and three of padding, so the four-pixel step and the single
  // remainder both run right beside the padding.
  const int w = 5, h = 3, stride_px = 8;
  std::vector<uint32_t> f(size_t(stride_px) * h, 0xDEADBEEFu);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f[size_t(y) * stride_px + x] = 0x00000000u;
  halcyn_frame_blend_apply(b.get(), f.data(), w, h, stride_px * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f[size_t(y) * stride_px + x] = 0x02020202u;
  ASSERT_EQ(halcyn_frame_blend_apply(b.get(), f.data(), w, h, stride_px * 4), 1);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < stride_px; x++)
      EXPECT_EQ(f[size_t(y) * stride_px + x], x < w ? 0x01010101u : 0xDEADBEEFu) << x << "," << y;
}

TEST(FrameFilters, BadFramesAnswerZeroAndTouchNothing) {
  Blend b(halcyn_frame_blend_create());
  Guard g(halcyn_flash_guard_create());
  std::vector<uint32_t> f = Frame(4, 4, 0x11223344u);
  // Both filters are primed first, so a bad call has a stored size, a valid flag and a frame count
  // that it could spoil.
  halcyn_frame_blend_apply(b.get(), f.data(), 4, 4, 16);
  halcyn_flash_guard_apply(g.get(), f.data(), 4, 4, 16);
  struct Case {
    uint32_t* pixels;
    int w, h, stride;
  } cases[] = {
      {nullptr, 4, 4, 16}, {f.data(), 0, 4, 16},       {f.data(), 4, 0, 16},
      {f.data(), 4, 4, 15}, {f.data(), 16385, 1, 65540}, {f.data(), 1, 16385, 4},
      {f.data(), 65536, 65536, 262144},  // the size product would pass 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halcyn_frame_blend_apply(b.get(), c.pixels, c.w, c.h, c.stride), 0);
    EXPECT_EQ(halcyn_frame_blend_apply_holding(b.get(), c.pixels, c.w, c.h, c.stride), 0);
    EXPECT_EQ(halcyn_flash_guard_apply(g.get(), c.pixels, c.w, c.h, c.stride), 0);
  }
  EXPECT_EQ(b->width, 4);
  EXPECT_EQ(b->valid, 1);
  EXPECT_EQ(g->width, 4);
  // Still the one good frame: refused calls are not counted.
  EXPECT_EQ(g->frames, 1u);
  EXPECT_EQ(f[0], 0x11223344u);
  EXPECT_EQ(halcyn_frame_blend_apply(nullptr, f.data(), 4, 4, 16), 0);
  EXPECT_EQ(halcyn_flash_guard_apply(nullptr, f.data(), 4, 4, 16), 0);
  halcyn_frame_blend_destroy(nullptr);
  halcyn_flash_guard_destroy(nullptr);
}

TEST(FlashGuard, LimitSettings) {
  Guard g(halcyn_flash_guard_create());
  EXPECT_EQ(halcyn_flash_guard_get_limit(g.get()), 12);
  // Values outside 0 to 255 are moved to the nearer end rather than refused.
  for (auto [in, stored] : {std::pair{300, 255}, {-5, 0}, {40, 40}}) {
    halcyn_flash_guard_set_limit(g.get(), in);
    EXPECT_EQ(halcyn_flash_guard_get_limit(g.get()), stored) << in;
  }
  EXPECT_EQ(halcyn_flash_guard_get_limit(nullptr), 0);
  // Off: the frame is untouched and not counted.
  halcyn_flash_guard_set_limit(g.get(), 0);
  std::vector<uint32_t> f = Frame(8, 8, 0);
  EXPECT_EQ(halcyn_flash_guard_apply(g.get(), f.data(), 8, 8, 32), 0);
  // At the default limit this jump from black to white would be eased. With the limit at 0 it
  // passes unchanged.
  f = Frame(8, 8, 0x00FFFFFFu);
  EXPECT_EQ(halcyn_flash_guard_apply(g.get(), f.data(), 8, 8, 32), 0);
  EXPECT_EQ(f[0], 0x00FFFFFFu);
  HalcynFlashGuardStats st;
  halcyn_flash_guard_get_stats(g.get(), &st);
  EXPECT_EQ(st.frames, 0u);
  // Filled with junk so that a null guard has to clear every counter itself. The OR below is 0
  // just when all five fields are.
  memset(&st, 0xAB, sizeof st);
  halcyn_flash_guard_get_stats(nullptr, &st);
  EXPECT_EQ(st.frames | st.limited | st.episodes | st.peak | st.active, 0u);
  halcyn_flash_guard_get_stats(g.get(), nullptr);
}

// One black-to-white jump is eased over two frames (levels 11 and 22 at
// limit 12), then shown; it is no episode. Byte 3 follows the new frame.
TEST(FlashGuard, OneJumpIsEasedOverTwoFrames) {
  Guard g(halcyn_flash_guard_create());
  const int w = 9, h = 5;  // a remainder column beside the four-pixel steps
  std::vector<uint32_t> f = Frame(w, h, 0x00000000u);
  EXPECT_EQ(halcyn_flash_guard_apply(g.get(), f.data(), w, h, w * 4), 0);
  // The mixing weight is 12 * 256 / 255 = 12, and 255 * 12 / 256 gives 11, or 0x0B. The next step
  // covers the 244 that remain: the weight is 12 again, which adds 11 and gives 22, or 0x16. The
  // top byte is 0xAA at once, because it is not eased.
  const uint32_t expect[] = {0xAA0B0B0Bu, 0xAA161616u, 0xAAFFFFFFu};
  for (uint32_t e : expect) {
    f = Frame(w, h, 0xAAFFFFFFu);
    EXPECT_EQ(halcyn_flash_guard_apply(g.get(), f.data(), w, h, w * 4), e == 0xAAFFFFFFu ? 0 : 1);
    for (uint32_t p : f) ASSERT_EQ(p, e);
  }
  HalcynFlashGuardStats st;
  halcyn_flash_guard_get_stats(g.get(), &st);
  // The priming frame counts too: one black and three white.
  EXPECT_EQ(st.frames, 4u);
  EXPECT_EQ(st.limited, 2u);
  EXPECT_EQ(st.episodes, 0u);
  EXPECT_EQ(st.peak, 255u);
  EXPECT_EQ(st.active, 0u);
}

// Alternating black and white: the first change back is a reversal and
// starts one episode; the white frames stay near black while it lasts and
// for 44 frames after the last reversal; then a jump is eased as usual.
TEST(FlashGuard, AlternationKeepsFramesLimitedThroughTheEpisode) {
  Guard g(halcyn_flash_guard_create());
  const int w = 16, h = 4;
  HalcynFlashGuardStats st;
  uint32_t shown = 0;
  for (int i = 0; i < 40; i++) {
    std::vector<uint32_t> f = Frame(w, h, (i & 1) ? 0x00FFFFFFu : 0x00000000u);
    halcyn_flash_guard_apply(g.get(), f.data(), w, h, w * 4);
    // A white frame lifts the shown level from black to 11 at most, and the black frame after it
    // brings it down again, so the level cannot build up.
    EXPECT_LE(f[0] & 0xFF, 11u) << "frame " << i;
    shown = f[0] & 0xFF;
    halcyn_flash_guard_get_stats(g.get(), &st);
    // Frame 1 is the first change and frame 2 the first change back, so the episode begins at
    // index 2.
    EXPECT_EQ(st.active, i >= 2 ? 1u : 0u) << i;
  }
  EXPECT_EQ(st.episodes, 1u);
  // White from now on: the hold set by the reversal at frame 39 runs out
  // 43 frames later, and until the picture has caught up the shown level
  // climbs by at most the limit a frame.
  for (int i = 0; i < 60; i++) {
    std::vector<uint32_t> f = Frame(w, h, 0x00FFFFFFu);
    halcyn_flash_guard_apply(g.get(), f.data(), w, h, w * 4);
    // The subtraction is unsigned, so a shown level that fell would wrap to a huge number and fail
    // as well. This checks both that the level does not drop and that it rises by no more than 12.
    EXPECT_LE((f[0] & 0xFF) - shown, 12u) << i;
    shown = f[0] & 0xFF;
    halcyn_flash_guard_get_stats(g.get(), &st);
    EXPECT_EQ(st.active, i < 43 ? 1u : 0u) << i;
  }
  EXPECT_EQ(st.episodes, 1u);
  // From 11 up to 255 takes at least 21 frames at 12 a frame, so the sixty above leave time to
  // catch up.
  std::vector<uint32_t> f = Frame(w, h, 0x00FFFFFFu);
  EXPECT_EQ(halcyn_flash_guard_apply(g.get(), f.data(), w, h, w * 4), 0);
  EXPECT_EQ(f[0], 0x00FFFFFFu) << "the shown picture caught up";
}

TEST(FlashGuard, SizeChangePrimesAgainAndKeepsCounters) {
  Guard g(halcyn_flash_guard_create());
  std::vector<uint32_t> f = Frame(8, 8, 0);
  halcyn_flash_guard_apply(g.get(), f.data(), 8, 8, 32);
  f = Frame(8, 8, 0x00FFFFFFu);
  EXPECT_EQ(halcyn_flash_guard_apply(g.get(), f.data(), 8, 8, 32), 1);
  // Black after a shown picture near black would prove little by its pixels, so the answer 0 and
  // the counters carry this check.
  f = Frame(6, 8, 0x00000000u);
  EXPECT_EQ(halcyn_flash_guard_apply(g.get(), f.data(), 6, 8, 24), 0) << "a new size is shown as it is";
  HalcynFlashGuardStats st;
  halcyn_flash_guard_get_stats(g.get(), &st);
  EXPECT_EQ(st.frames, 3u);
  // The eased frame from before the size change is still counted, so priming again clears the
  // picture but not the statistics.
  EXPECT_EQ(st.limited, 1u);
  halcyn_flash_guard_reset(g.get());
  f = Frame(6, 8, 0x00FFFFFFu);
  EXPECT_EQ(halcyn_flash_guard_apply(g.get(), f.data(), 6, 8, 24), 0) << "reset primes again";
}

// The four-pixel blend against the one-pixel rule over every channel pair.
TEST(FlashGuard, LimitedPixelsFollowTheFormula) {
  Guard g(halcyn_flash_guard_create());
  halcyn_flash_guard_set_limit(g.get(), 100);
  // 259 pixels are 64 groups of four and three left over, so both ways of blending are compared
  // with the formula.
  const int w = 256 + 3, h = 1;
  std::vector<uint32_t> black(w), bright(w);
  for (int x = 0; x < w; x++) {
    // The low byte runs through 0 to 255 and the second varies below 64, while the third stays 0.
    // The bright frame has 240 in its third byte, which makes that channel's distance the largest.
    black[x] = uint32_t(x & 0xFF) * 0x00000001u + uint32_t((x * 7) & 0x3F) * 0x00000100u;
    bright[x] = 0x55000000u | 0x00F0F0F0u | uint32_t((255 - x) & 0xFF);
  }
  std::vector<uint32_t> f = black;
  halcyn_flash_guard_apply(g.get(), f.data(), w, h, w * 4);
  f = bright;
  ASSERT_EQ(halcyn_flash_guard_apply(g.get(), f.data(), w, h, w * 4), 1);
  int32_t shown[3], now[3];
  // The alpha the guard used: limit x 256 / the largest channel distance.
  auto averages = [&](const std::vector<uint32_t>& px, int32_t out[3]) {
    uint64_t s[3] = {};
    int n = 0;
    // Samples every fourth column, as the guard's own averages must. Averaging all the pixels
    // could give another distance, and with it another weight.
    for (int x = 0; x < w; x += 4, n++)
      for (int c = 0; c < 3; c++) s[c] += (px[x] >> (8 * c)) & 0xFF;
    for (int c = 0; c < 3; c++) out[c] = int32_t(s[c] / n);
  };
  averages(black, shown);
  averages(bright, now);
  int32_t d = 0;
  for (int c = 0; c < 3; c++) d = std::max(d, std::abs(now[c] - shown[c]));
  // The largest distance is 240, so the weight is 100 * 256 / 240 = 106. The third channel then
  // moves from 0 to 240 * 106 / 256, which is 99, just under the limit.
  const int32_t alpha = std::min(255, std::max(1, 100 * 256 / d));
  for (int x = 0; x < w; x++) {
    uint32_t e = bright[x] & 0xFF000000u;
    for (int c = 0; c < 3; c++) {
      const int32_t sc = (bright[x] >> (8 * c)) & 0xFF, hc = (black[x] >> (8 * c)) & 0xFF;
      // The shift rounds down for falling values too. At x = 255 the low byte goes from 255
      // towards 240: -15 * 106 is -1590, the shift gives -7, and the result is 248. A division
      // would give -6 and miss by one.
      e |= uint32_t(hc + (((sc - hc) * alpha) >> 8)) << (8 * c);
    }
    ASSERT_EQ(f[x], e) << x;
  }
}

}  // namespace
