// Colour emoji, library side: the sequence scanner that finds emoji in a
// UTF-8 text (keycaps, flags, skin tones, tag runs, ZWJ joins), the image
// record every renderer returns, and the dispatcher that draws a sequence
// from the flag sheet (halcyn_emoji_flags.h) or with the colour rasteriser
// (platform/emoji_font.h). Main thread only.
#pragma once
#include <cstdint>

// Straight (not premultiplied) RGBA, width * height * 4 bytes, owned.
struct HalcynEmojiImage {
  int32_t width;
  int32_t height;
  uint8_t* pixels;
};

// 1 with the offset and byte length of the first emoji sequence at or after
// `start`; 0 when there is none or a pointer is missing.
int halcyn_emoji_scan(const char* text, int length, int start, int* out_offset, int* out_length);
// 1 with an image (free it with halcyn_emoji_free); 0 on bad arguments or
// when nothing can draw the sequence.
int halcyn_emoji_render(const char* sequence, int length, int pixel_size, HalcynEmojiImage* image);
void halcyn_emoji_free(HalcynEmojiImage* image);
// 1 when the colour rasteriser works (probed once, with U+1F600 at 16 px).
int halcyn_emoji_backend_available();
// "freetype" when the rasteriser works, else "none".
const char* halcyn_emoji_backend_name();

// The colour rasteriser's signature; tests install their own and put the
// font one back with null. Installing one forgets the probe.
typedef int (*HalcynEmojiRasterFn)(const char* sequence, int length, int pixel_size, HalcynEmojiImage* image);
void halcyn_emoji_set_rasteriser_for_test(HalcynEmojiRasterFn fn);

// UTF-8 decoding shared by the emoji code: the code point at text[0] and its
// byte length; anything broken or truncated is U+FFFD over one byte.
uint32_t halcyn_utf8_decode(const char* text, int remaining, int* bytes);
