// The emoji scanner over one table of sequences, the flag sheet (made by
// the test), and the render dispatch with a fake rasteriser.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/social/halcyn_emoji.h"
#include "launcher/social/halcyn_emoji_flags.h"
#include "tests/common/temp_dir.h"

namespace {

// Encodes each code point in one to four bytes by its range. The offsets and lengths expected
// below rest on these widths: '#' takes one byte, U+FE0F and U+200D three, U+1F600 four.
// Surrogates and values above U+10FFFF are not checked for, so callers must pass valid code
// points.
std::string utf8(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t c : cps) {
    if (c < 0x80) {
      s += (char)c;
    } else if (c < 0x800) {
      s += (char)(0xC0 | (c >> 6)), s += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += (char)(0xE0 | (c >> 12)), s += (char)(0x80 | ((c >> 6) & 0x3F)), s += (char)(0x80 | (c & 0x3F));
    } else {
      // U+1F600, for instance, becomes F0 9F 98 80.
      s += (char)(0xF0 | (c >> 18)), s += (char)(0x80 | ((c >> 12) & 0x3F)), s += (char)(0x80 | ((c >> 6) & 0x3F));
      s += (char)(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// Every sequence the scanner finds, as (offset, length) pairs.
std::vector<std::pair<int, int>> scan_all(const std::string& text) {
  std::vector<std::pair<int, int>> found;
  int start = 0, off = 0, len = 0;
  while (halcyn_emoji_scan(text.data(), (int)text.size(), start, &off, &len)) {
    found.push_back({off, len});
    // Resuming right after the whole sequence keeps its later code points from being found again.
    // Offsets count from the start of the text, not from `start`, so three indicators give {0, 8}
    // and then {8, 4}. A sequence of length 0 at `start` would loop forever.
    start = off + len;
  }
  return found;
}

using Found = std::vector<std::pair<int, int>>;

}  // namespace

TEST(EmojiScan, SequencesOfTheTable) {
  const uint32_t RI_U = 0x1F1FA, RI_S = 0x1F1F8, RI_A = 0x1F1E6;
  struct Case {
    const char* what;
    std::string text;
    // Counted in bytes, not code points: the family is 4 + 3 + 4 + 3 + 4 = 18. Where a
    // continuation is incomplete, as with an open tag run or a trailing joiner, only the base
    // emoji's 4 bytes are expected.
    Found found;
  } cases[] = {
      {"hash alone", "#", {}},
      {"hash and FE0F", utf8({'#', 0xFE0F}), {}},
      {"keycap", utf8({'#', 0xFE0F, 0x20E3}), {{0, 7}}},
      {"keycap without FE0F", utf8({'5', 0x20E3}), {{0, 4}}},
      {"one indicator", utf8({RI_U}), {{0, 4}}},
      {"two indicators", utf8({RI_U, RI_S}), {{0, 8}}},
      {"three indicators", utf8({RI_U, RI_S, RI_A}), {{0, 8}, {8, 4}}},
      {"heart alone", utf8({0x2764}), {}},
      {"heart FE0F", utf8({0x2764, 0xFE0F}), {{0, 6}}},
      {"heart FE0F tone", utf8({0x2764, 0xFE0F, 0x1F3FB}), {{0, 10}}},
      {"thumbs and tone", utf8({0x1F44D, 0x1F3FD}), {{0, 8}}},
      {"two tones", utf8({0x1F3FD, 0x1F3FD}), {{0, 4}, {4, 4}}},
      {"tag run ended", utf8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}), {{0, 28}}},
      {"tag run open", utf8({0x1F3F4, 0xE0067, 0xE0062}), {{0, 4}}},
      {"family", utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), {{0, 18}}},
      {"trailing joiner", utf8({0x1F468, 0x200D}), {{0, 4}}},
      {"joiner to text", utf8({0x1F468, 0x200D, 'a'}), {{0, 4}}},
      {"text around", "ab" + utf8({0x1F600}) + "c" + utf8({0x2B50}), {{2, 4}, {7, 3}}},
      {"no emoji", utf8({'a', 0xE9, 0x4E2D}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_all(c.text), c.found) << c.what;
}

TEST(EmojiScan, TruncatedUtf8ReadsNothingPastTheEnd) {
  const std::string full = utf8({0x1F600});
  // Cuts of 1 to 3 bytes each leave a lead byte that promises more than the buffer holds.
  for (int cut = 1; cut < 4; cut++) {
    // A heap copy of exactly `cut` bytes: the sanitizer catches any read past it.
    std::vector<char> text(full.begin(), full.begin() + cut);
    int off = -1, len = -1;
    EXPECT_EQ(halcyn_emoji_scan(text.data(), cut, 0, &off, &len), 0) << cut;
  }
  int off, len;
  // A null text is refused even with a positive length, and so is a null output pointer.
  EXPECT_EQ(halcyn_emoji_scan(nullptr, 4, 0, &off, &len), 0);
  EXPECT_EQ(halcyn_emoji_scan("x", 1, 0, nullptr, &len), 0);
}

namespace {

// A sheet of 26 x 26 cells of cw x ch where only cell (row U, column S)
// holds a two-colour flag: red on top, blue below.
std::string write_sheet(const TempDir& dir, int w, int h) {
  // Zero fill leaves every other cell fully transparent, which is how the sheet says it has no
  // such flag.
  std::vector<uint8_t> rgba((size_t)w * h * 4, 0);
  // Whole division: 520 x 390 gives cells of 20 x 15, while 500 x 500 gives 19 x 19 with 6 pixels
  // left over each way.
  const int cw = w / 26, ch = h / 26;
  const int r = 'U' - 'A', c = 'S' - 'A';
  for (int y = r * ch; cw > 0 && ch > 0 && y < (r + 1) * ch; y++) {
    for (int x = c * cw; x < (c + 1) * cw; x++) {
      uint8_t* p = &rgba[((size_t)y * w + x) * 4];
      // With a cell height of 15, rows 0 to 6 are red and rows 7 to 14 blue.
      const bool top = y - r * ch < ch / 2;
      p[0] = top ? 255 : 0, p[2] = top ? 0 : 255, p[3] = 255;
    }
  }
  const std::string path = dir.file("flags.png");
  // EXPECT rather than ASSERT, since a fatal gtest assertion cannot be used in a function that
  // returns a value.
  EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4), 0);
  return path;
}

}  // namespace

TEST(EmojiFlags, SheetCellsScaleToTheWantedHeight) {
  TempDir dir;
  ASSERT_EQ(halcyn_emoji_flags_load(write_sheet(dir, 520, 390).c_str()), 1);
  EXPECT_EQ(halcyn_emoji_flags_available(), 1);
  // Letters match in either case.
  EXPECT_EQ(halcyn_emoji_flags_has('u', 'S'), 1);
  EXPECT_EQ(halcyn_emoji_flags_has('U', 'T'), 0);
  EXPECT_EQ(halcyn_emoji_flags_has('1', 'S'), 0);
  HalcynEmojiImage img{};
  ASSERT_EQ(halcyn_emoji_flags_render('U', 'S', 30, &img), 1);
  // The 20 x 15 cell keeps its proportions: doubled to 30 high, it is 40 wide.
  EXPECT_EQ(img.width, 40);
  EXPECT_EQ(img.height, 30);
  EXPECT_EQ(img.pixels[0], 255);  // red top-left
  EXPECT_EQ(img.pixels[3], 255);
  // First pixel of the last row, at four bytes a pixel; index 2 is its blue channel.
  const uint8_t* bottom = img.pixels + ((size_t)29 * 40) * 4;
  EXPECT_EQ(bottom[2], 255);  // blue bottom-left
  halcyn_emoji_free(&img);
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(halcyn_emoji_flags_render('U', 'T', 30, &img), 0);
  EXPECT_EQ(halcyn_emoji_flags_render('U', 'S', 0, &img), 0);
  // A refused sheet keeps the loaded one.
  EXPECT_EQ(halcyn_emoji_flags_load(write_sheet(dir, 500, 500).c_str()), 0);
  EXPECT_EQ(halcyn_emoji_flags_has('U', 'S'), 1);
  EXPECT_EQ(halcyn_emoji_flags_load(dir.file("missing.png").c_str()), 0);
  halcyn_emoji_flags_unload();
  EXPECT_EQ(halcyn_emoji_flags_available(), 0);
}

TEST(EmojiFlags, CodeOfTwoIndicators) {
  char a = 0, b = 0;
  const std::string us = utf8({0x1F1FA, 0x1F1F8});
  // Each letter is the indicator's distance from U+1F1E6: 0x14 is 20, so 'U', and 0x12 is 18, so
  // 'S'.
  EXPECT_EQ(halcyn_emoji_flags_code(us.data(), 8, &a, &b), 1);
  EXPECT_EQ(a, 'U');
  EXPECT_EQ(b, 'S');
  // Four bytes hold only one indicator, which is no code.
  EXPECT_EQ(halcyn_emoji_flags_code(us.data(), 4, &a, &b), 0);
  const std::string mixed = utf8({0x1F1FA, 0x1F600});
  EXPECT_EQ(halcyn_emoji_flags_code(mixed.data(), 8, &a, &b), 0);
}

namespace {

int g_raster_calls = 0;
int fake_raster(const char* sequence, int length, int size, HalcynEmojiImage* img) {
  g_raster_calls++;
  if (length == 1 && sequence[0] == 'x') return 0;
  img->width = size;
  img->height = size;
  // The pixels pass to the image, so a test that renders successfully must release them with
  // halcyn_emoji_free.
  img->pixels = static_cast<uint8_t*>(calloc((size_t)size * size, 4));
  return 1;
}
int failing_raster(const char*, int, int, HalcynEmojiImage*) {
  g_raster_calls++;
  return 0;
}

struct EmojiDispatch : ::testing::Test {
  // The counter is global, and the tests compare exact counts, so each has to start from zero.
  void SetUp() override { g_raster_calls = 0; }
  void TearDown() override {
    // The rasteriser and the sheet are shared by the whole process; left in place, they would
    // change what a later test renders.
    halcyn_emoji_set_rasteriser_for_test(nullptr);
    halcyn_emoji_flags_unload();
  }
};

}  // namespace

TEST_F(EmojiDispatch, ProbesOnceThenRasterises) {
  halcyn_emoji_set_rasteriser_for_test(fake_raster);
  HalcynEmojiImage img{};
  const std::string grin = utf8({0x1F600});
  EXPECT_EQ(halcyn_emoji_render(grin.data(), 4, 0, &img), 0);
  EXPECT_EQ(halcyn_emoji_render(grin.data(), 0, 16, &img), 0);
  EXPECT_EQ(halcyn_emoji_render(grin.data(), 4, 16, nullptr), 0);
  // Size 0, length 0 and a null image are turned down before even the probe runs.
  EXPECT_EQ(g_raster_calls, 0);
  ASSERT_EQ(halcyn_emoji_render(grin.data(), 4, 24, &img), 1);
  EXPECT_EQ(img.width, 24);
  EXPECT_EQ(g_raster_calls, 2);  // the probe and the sequence
  halcyn_emoji_free(&img);
  EXPECT_STREQ(halcyn_emoji_backend_name(), "freetype");
  // Asking for the name reuses the probe's result.
  EXPECT_EQ(g_raster_calls, 2);
}

TEST_F(EmojiDispatch, AFailedProbeTurnsTheRasteriserOff) {
  halcyn_emoji_set_rasteriser_for_test(failing_raster);
  HalcynEmojiImage img{};
  const std::string grin = utf8({0x1F600});
  EXPECT_EQ(halcyn_emoji_render(grin.data(), 4, 16, &img), 0);
  EXPECT_EQ(halcyn_emoji_render(grin.data(), 4, 16, &img), 0);
  // The first render spends the single call on the probe; the second never reaches the rasteriser.
  EXPECT_EQ(g_raster_calls, 1);
  EXPECT_EQ(halcyn_emoji_backend_available(), 0);
  EXPECT_STREQ(halcyn_emoji_backend_name(), "none");
}

TEST_F(EmojiDispatch, FlagsOfTheSheetComeFromTheSheet) {
  TempDir dir;
  ASSERT_EQ(halcyn_emoji_flags_load(write_sheet(dir, 520, 390).c_str()), 1);
  // With a rasteriser that always fails, a successful render can only have come from the sheet.
  halcyn_emoji_set_rasteriser_for_test(failing_raster);
  HalcynEmojiImage img{};
  const std::string us = utf8({0x1F1FA, 0x1F1F8});
  ASSERT_EQ(halcyn_emoji_render(us.data(), 8, 30, &img), 1);
  EXPECT_EQ(img.width, 40);
  EXPECT_EQ(g_raster_calls, 0);
  halcyn_emoji_free(&img);
  const std::string fr = utf8({0x1F1EB, 0x1F1F7});  // not on the sheet: the rasteriser
  EXPECT_EQ(halcyn_emoji_render(fr.data(), 8, 30, &img), 0);
  // This one call is the failed probe, put off until a flag missed the sheet.
  EXPECT_EQ(g_raster_calls, 1);
}
