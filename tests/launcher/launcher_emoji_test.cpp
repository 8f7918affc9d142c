// Emoji in launcher texts with a fake rasteriser: the display form and back,
// one sprite per sequence, the sprite limits, buffers that end mid-way, the
// edit callback, and the sprites reaching the font atlas as coloured glyphs.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/social/halcyn_emoji.h"
#include "launcher/ui/launcher_emoji.h"

namespace {

int g_calls = 0;
size_t g_side = 8;  // sprites are g_side x g_side

// Draws every sequence except the one starting with U+1F4A9.
int fake_raster(const char* seq, int length, int, HalcynEmojiImage* img) {
  g_calls++;
  if (length >= 4 && memcmp(seq, "\xF0\x9F\x92\xA9", 4) == 0) return 0;
  img->width = img->height = (int)g_side;
  img->pixels = static_cast<uint8_t*>(malloc(g_side * g_side * 4));
  for (size_t i = 0; i < g_side * g_side; i++) {
    img->pixels[i * 4] = 250, img->pixels[i * 4 + 1] = 40, img->pixels[i * 4 + 2] = 30, img->pixels[i * 4 + 3] = 255;
  }
  return 1;
}

struct EmojiText : ::testing::Test {
  void SetUp() override {
    emoji_reset_for_test();
    halcyn_emoji_set_rasteriser_for_test(fake_raster);
    emoji_set_pixel_size(16);
    g_calls = 0;
    g_side = 8;
  }
  void TearDown() override {
    emoji_reset_for_test();
    halcyn_emoji_set_rasteriser_for_test(nullptr);
  }
  static std::string display(const std::string& s, size_t cap = 1024) {
    std::string out(cap, '\xAA');
    emoji_display(s.c_str(), out.data(), cap);
    return out.c_str();
  }
  static std::string restore(const std::string& s) {
    char out[kEmojiRestoreSize];
    emoji_restore(s.c_str(), out);
    return out;
  }
};

const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kKeycap = "#\xEF\xB8\x8F\xE2\x83\xA3";
const std::string kFlag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
const std::string kThumbTone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
const std::string kGrin = "\xF0\x9F\x98\x80";
const std::string kPoo = "\xF0\x9F\x92\xA9";  // the fake cannot draw it

}  // namespace

TEST_F(EmojiText, DisplayThenRestoreGivesBackTheBytes) {
  const std::string text = "hi " + kFamily + " " + kKeycap + kFlag + "x" + kThumbTone + " end";
  const std::string shown = display(text);
  EXPECT_EQ(shown, "hi \xEE\x80\x80 \xEE\x80\x81\xEE\x80\x82x\xEE\x80\x83 end");
  EXPECT_EQ(restore(shown), text);
  EXPECT_EQ(emoji_sprite_count(), 4);
  EXPECT_TRUE(emoji_atlas_dirty());
  EXPECT_EQ(display("plain text"), "plain text");
  EXPECT_EQ(display(""), "");
}

TEST_F(EmojiText, OneSpritePerSequenceAndNoRetryOfAFailure) {
  EXPECT_EQ(display(kGrin + kGrin), "\xEE\x80\x80\xEE\x80\x80");
  EXPECT_EQ(g_calls, 2);  // the probe and the one sprite
  EXPECT_EQ(display("a" + kPoo + "b"), "a" + kPoo + "b");
  EXPECT_EQ(display(kPoo), kPoo);
  EXPECT_EQ(g_calls, 3);
  EXPECT_EQ(emoji_sprite_count(), 2);
  EXPECT_EQ(emoji_sprite_bytes(), 8u * 8 * 4);
  // Its code point is taken but maps back to nothing drawn.
  EXPECT_EQ(restore("\xEE\x80\x81"), kPoo);
}

TEST_F(EmojiText, WithoutAPixelSizeTextsKeepTheirEmoji) {
  emoji_set_pixel_size(0);
  EXPECT_EQ(display(kGrin), kGrin);
  EXPECT_EQ(emoji_sprite_count(), 0);
  EXPECT_EQ(g_calls, 0);
}

TEST_F(EmojiText, AtMost1024SpritesAndTheirPixelBytes) {
  // 1,232 distinct one-character emoji: U+1F300-1F64F, 1F900-1F9FF, 1F680-1F6FF.
  auto seq = [](int i) {
    const uint32_t cp = i < 0x350 ? 0x1F300 + (uint32_t)i : i < 0x450 ? 0x1F900 + (uint32_t)(i - 0x350)
                                                                       : 0x1F680 + (uint32_t)(i - 0x450);
    return std::string{(char)0xF0, (char)(0x80 | ((cp >> 12) & 0x3F)), (char)(0x80 | ((cp >> 6) & 0x3F)),
                       (char)(0x80 | (cp & 0x3F))};
  };
  for (int i = 0; i < 1100; i++) display(seq(i));
  EXPECT_EQ(emoji_sprite_count(), kEmojiMaxSprites);
  EXPECT_EQ(display(seq(1050)), seq(1050));      // no sprite left: plain text
  EXPECT_EQ(display(seq(1023)), "\xEE\x8F\xBF");  // the last one, U+E3FF
  EXPECT_EQ(restore("\xEE\x8F\xBF"), seq(1023));

  // The byte limit: two sprites of 1024 x 1024 (4 MiB each) pass 8,388,607 bytes.
  emoji_reset_for_test();
  emoji_set_pixel_size(16);
  g_side = 1024;
  for (int i = 0; i < 3; i++) display(seq(i));
  EXPECT_EQ(emoji_sprite_count(), 2);
  EXPECT_EQ(display(seq(2)), seq(2));
  EXPECT_GT(emoji_sprite_bytes(), kEmojiMaxSpriteBytes);
}

TEST_F(EmojiText, AReplacementThatDoesNotFitEndsTheText) {
  EXPECT_EQ(display("a" + kGrin, 4), "a");  // 1 + 3 bytes leave no room for the terminator
  EXPECT_EQ(display("a" + kGrin, 5), "a\xEE\x80\x80");
  EXPECT_EQ(display("abcdef", 4), "abc");
  EXPECT_EQ(display("ab\xC3\xA9", 4), "ab");  // never half a character
  char one[1] = {'z'};
  emoji_display("abc", one, 1);
  EXPECT_EQ(one[0], 0);
  // Restore stops before a piece that would not fit in 1023 bytes.
  const std::string shown = std::string(1020, 'a') + display(kFamily);
  EXPECT_EQ(restore(shown), std::string(1020, 'a'));
}

TEST_F(EmojiText, EditCallbackTurnsTypedEmojiIntoGlyphsAndKeepsTheCursor) {
  ImGuiContext* ctx = ImGui::CreateContext();
  char buf[64];
  // "ab" + typed grin + existing "c": the cursor sat after the grin's bytes.
  const std::string typed = "ab" + kGrin + "c";
  snprintf(buf, sizeof buf, "%s", typed.c_str());
  ImGuiInputTextCallbackData data;
  data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
  data.Flags = ImGuiInputTextFlags_CallbackEdit;
  data.Buf = buf;
  data.BufTextLen = (int)typed.size();
  data.BufSize = sizeof buf;
  data.CursorPos = 6;
  EXPECT_EQ(emoji_input_callback(&data), 0);
  EXPECT_STREQ(buf, "ab\xEE\x80\x80" "c");
  EXPECT_EQ(data.CursorPos, 5);
  EXPECT_EQ(data.SelectionStart, 5);
  // Typing before the glyph: nothing to change, the cursor stays.
  snprintf(buf, sizeof buf, "%s", "xab\xEE\x80\x80" "c");
  data.BufTextLen = (int)strlen(buf);
  data.CursorPos = 1;
  data.BufDirty = false;
  EXPECT_EQ(emoji_input_callback(&data), 0);
  EXPECT_FALSE(data.BufDirty);
  EXPECT_EQ(data.CursorPos, 1);
  ImGui::DestroyContext(ctx);
}

TEST_F(EmojiText, SpritesBecomeColouredGlyphsOfTheFont) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  display(kGrin);
  ImFont* font = io.Fonts->AddFontDefault();
  emoji_font_add_glyphs(io.Fonts, font, 16.0f);
  io.Fonts->Build();
  emoji_font_upload(io.Fonts, font);
  EXPECT_FALSE(emoji_atlas_dirty());
  const ImFontGlyph* g = font->FindGlyphNoFallback((ImWchar)kEmojiFirstCodePoint);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->Colored);
  EXPECT_FLOAT_EQ(g->AdvanceX, 9.0f);
  unsigned char* tex;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&tex, &w, &h);
  const int x = (int)(g->U0 * w + 0.5f), y = (int)(g->V0 * h + 0.5f);
  const unsigned char* p = tex + ((size_t)y * w + x) * 4;
  EXPECT_EQ(p[0], 250);
  EXPECT_EQ(p[1], 40);
  EXPECT_EQ(p[3], 255);
  ImGui::DestroyContext(ctx);
}
