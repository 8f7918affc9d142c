// The colour emoji rasteriser with the installed Noto Color Emoji font.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/emoji_font.h"

TEST(EmojiFont, GrinningFaceIsDrawnInColour) {
  int w = 0, h = 0;
  uint8_t* px = nullptr;
  ASSERT_EQ(platform_emoji_font_render("\xF0\x9F\x98\x80", 4, 16, &w, &h, &px), 1);
  EXPECT_EQ(h, 16);
  EXPECT_GE(w, 12);
  EXPECT_LE(w, 24);
  int opaque = 0, coloured = 0;
  for (int i = 0; i < w * h; i++) {
    const uint8_t* p = px + i * 4;
    if (p[3] == 0) continue;
    opaque++;
    if (abs(p[0] - p[1]) > 40 || abs(p[1] - p[2]) > 40) coloured++;
  }
  EXPECT_GT(opaque, w * h / 4);
  EXPECT_GT(coloured, 10);
  free(px);
}

TEST(EmojiFont, JoinedSequencesBecomeOneGlyph) {
  // A family joined by U+200D and a flag are single glyphs of the font:
  // about one square wide, not three or two.
  const char family[] = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const char flag[] = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  for (const char* seq : {family, flag}) {
    int w = 0, h = 0;
    uint8_t* px = nullptr;
    ASSERT_EQ(platform_emoji_font_render(seq, (int)strlen(seq), 32, &w, &h, &px), 1);
    EXPECT_LE(w, 48);
    free(px);
  }
}

TEST(EmojiFont, CharactersWithoutAGlyphAreRefused) {
  int w = -1, h = -1;
  uint8_t* px = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(platform_emoji_font_render("\xEE\x80\x80", 3, 16, &w, &h, &px), 0);  // U+E000
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(platform_emoji_font_render("x", 1, 0, &w, &h, &px), 0);
}
