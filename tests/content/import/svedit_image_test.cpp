// The editor project's picture decoder: format by content, each format's
// refusals, and equal records for equal pictures stored differently.
#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <stdexcept>

#include "svedit_test_util.h"

namespace {

using namespace svt;
namespace sv = sneshalcyn::svedit;

// Decodes straight from memory and returns the message of the refusal.
std::string refusal(const std::string& bytes) {
  return error_of([&] { sv::image_bytes(bytes); });
}

// Channels wrap at 256, so long ramps repeat values: entry 128 has green 0.
std::vector<Rgb> ramp(size_t n) {
  std::vector<Rgb> p;
  for (size_t i = 0; i < n; ++i) p.push_back({uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
  return p;
}

// The indices may be left out: the 512x512 case below passes none and still decodes to a full
// frame.
GifSpec gif_spec(int sw, int sh, int fw, int fh, std::vector<uint8_t> indices = {}) {
  GifSpec s;
  s.screen_width = sw;
  s.screen_height = sh;
  s.frame_width = fw;
  s.frame_height = fh;
  s.indices = std::move(indices);
  return s;
}

// A negative height asks for rows stored from the top down, as BMP defines it.
BmpSpec bmp24(int32_t w, int32_t h) {
  BmpSpec s;
  s.width = w;
  s.height = h;
  return s;
}

// Compression 3 is the BMP bit-field encoding, in which the file carries its own red, green and
// blue masks.
BmpSpec bmp_fields(uint16_t bpp, uint32_t r, uint32_t g, uint32_t b) {
  BmpSpec s;
  s.bpp = bpp;
  s.compression = 3;
  s.write_masks = true;
  s.masks[0] = r;
  s.masks[1] = g;
  s.masks[2] = b;
  return s;
}

// The count declared in the header and the entries actually written are separate, so a palette
// shorter than declared can be built. A declared 0 stands for all 256.
BmpSpec bmp8(uint32_t used, uint32_t entries) {
  BmpSpec s;
  s.bpp = 8;
  s.colors_used = used;
  s.palette_entries = entries;
  return s;
}

using SveditImage = SveditTest;

TEST_F(SveditImage, FormatComesFromTheBytesNotTheName) {
  write_file(dir / "png.bmp", png_rgb(1, 1, {{1, 2, 3}}));
  BmpSpec b = bmp24(1, 1);
  // BMP stores blue first, so the bytes 3, 2, 1 decode to the pixel 1, 2, 3.
  b.rows = {3, 2, 1};
  write_file(dir / "bmp.png", bmp_bytes(b));
  GifSpec g;
  g.indices = {2};
  write_file(dir / "gif.png", gif_bytes(g));
  EXPECT_EQ(sv::image(dir / "png.bmp").pixels, (std::vector<Rgb>{{1, 2, 3}}));
  EXPECT_EQ(sv::image(dir / "bmp.png").pixels, (std::vector<Rgb>{{1, 2, 3}}));
  const sv::Image gif = sv::image(dir / "gif.png");
  EXPECT_EQ(gif.pixels, (std::vector<Rgb>{{0, 255, 0}}));
  EXPECT_EQ(gif.indices, std::vector<uint8_t>{2});
}

TEST_F(SveditImage, EveryRefusalHasItsMessage) {
  GifSpec two;
  two.frames = 2;
  const std::string gif = gif_bytes(GifSpec{});
  // Fields giflib's writer refuses to write wrong are patched in place:
  // screen width at 6, the global-table flag at 10, the frame's width at 38
  // (after the 12-byte table and the 8-byte comment).
  auto patched = [&](size_t at, uint16_t v) {
    // Works on a copy, so the base GIF stays intact for the next case, and writes the value low
    // byte first as GIF fields are stored.
    std::string b = gif;
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
    return b;
  };
  // The signature and screen descriptor take 13 bytes, so the 12-byte colour table occupies bytes
  // 13 to 24. The flag byte at 10 must be cleared too, or the decoder would read the following
  // bytes as a table.
  std::string no_palette = gif.substr(0, 13) + gif.substr(25);
  no_palette[10] = 0;
  // The table cut to its first 2 entries under a pixel of index 2.
  std::string bad_index = gif_bytes(gif_spec(1, 1, 1, 1, {2}));
  bad_index = bad_index.substr(0, 19) + bad_index.substr(25);
  // The low three bits hold the table size as 2^(n + 1) entries. Zero means two entries, matching
  // the six bytes kept, so the file still parses and only the pixel index is out of range.
  bad_index[10] = char(bad_index[10] & ~7);
  std::string no_image = gif.substr(0, 13 + 12) + ";";            // header, table, terminator
  std::string bad_record = gif.substr(0, 13 + 12) + "!";          // extension without a label
  // A comment extension with a good two-byte block, then a block that claims five bytes and has
  // one. The literals are split because the letters a and b would otherwise be read as part of the
  // hex escapes.
  std::string bad_block = gif.substr(0, 13 + 12) + "!\xFE\x02" "ab\x05" "a";
  std::string junk_record = gif.substr(0, 13 + 12) + "x";
  // The last four bytes include the terminator, so the stream ends before the GIF is complete.
  std::string cut = gif.substr(0, gif.size() - 4);

  BmpSpec header39 = bmp24(1, 1), planes = bmp24(1, 1), width0 = bmp24(0, 1), bpp16 = bmp24(1, 1), rle = bmp8(0, 256);
  header39.header = 39;
  bpp16.bpp = 16;
  rle.compression = 1;
  std::string planes2 = bmp_bytes(planes);
  // Byte 26 is the plane count: 14 bytes of file header, then the header size, width and height.
  // BMP requires it to be 1.
  planes2[26] = 2;
  std::string short_pixels = bmp_bytes(bmp24(4, 4));
  short_pixels.resize(short_pixels.size() - 1);
  BmpSpec masks_v3 = bmp_fields(16, 0xF800, 0x07E0, 0x001F);
  masks_v3.header = 41;  // neither 40 nor 52 and more
  std::string masks_early = bmp_bytes(bmp_fields(16, 0xF800, 0x07E0, 0x001F));
  // Byte 10 is the offset of the pixel data. The headers take 54 bytes and the three masks 12
  // more, so 66 is the first valid offset and 65 cuts into the last mask.
  masks_early[10] = 65;  // pixel data before the masks end

  std::string bad_png = png_rgb(2, 2, ramp(4));
  bad_png[bad_png.size() - 20] ^= 0x55;  // IDAT checksum

  // Bytes with neither a GIF nor a BMP signature, even none at all, get the PNG message. The mask
  // cases cover an empty mask, 0xF800 and 0x0FE0 sharing bit 0x0800, 0x1F800 not fitting 16 bits,
  // two equal masks, and a mask with a gap. The last palette declares four entries but stores
  // three.
  const struct {
    std::string bytes, expected;
  } cases[] = {
      {"GIF89a", "Cannot decode GIF"},
      {patched(6, 0), "GIF dimensions exceed limit"},
      {patched(6, 513), "GIF dimensions exceed limit"},
      {patched(38, 513), "Invalid GIF frame dimensions"},
      {patched(38, 0), "Invalid GIF frame dimensions"},
      {junk_record, "Invalid GIF record"},
      {gif_bytes(two), "Expected one GIF frame"},
      {no_palette, "Missing GIF palette"},
      {cut, "Truncated GIF"},
      {bad_record, "Invalid GIF extension"},
      {bad_block, "Invalid GIF extension block"},
      {no_image, "GIF has no image"},
      {bad_index, "Invalid image palette index"},
      {"", "Invalid PNG"},
      {"P", "Invalid PNG"},
      {bad_png, "Invalid PNG"},
      {png_rgb(513, 1, ramp(513)), "Expected bounded PNG"},
      {png_rgb(1, 513, ramp(513)), "Expected bounded PNG"},
      {png_indexed(2, 1, {0, 3}, ramp(3)), "Invalid image palette index"},
      {"BM", "Truncated BMP"},
      {bmp_bytes(bmp24(1, 1)).substr(0, 53), "Truncated BMP"},
      {bmp_bytes(header39), "Unsupported BMP encoding"},
      {planes2, "Unsupported BMP encoding"},
      {bmp_bytes(width0), "Unsupported BMP encoding"},
      {bmp_bytes(bmp24(513, 1)), "Unsupported BMP encoding"},
      {bmp_bytes(bmp24(1, -513)), "Unsupported BMP encoding"},
      {bmp_bytes(bpp16), "Unsupported BMP encoding"},
      {bmp_bytes(rle), "Unsupported BMP encoding"},
      {short_pixels, "Truncated BMP pixels"},
      {bmp_bytes(masks_v3), "Truncated BMP color masks"},
      {masks_early, "Truncated BMP color masks"},
      {bmp_bytes(bmp_fields(16, 0, 0x07E0, 0x001F)), "Invalid BMP color masks"},
      {bmp_bytes(bmp_fields(16, 0xF800, 0x0FE0, 0x001F)), "Invalid BMP color masks"},
      {bmp_bytes(bmp_fields(16, 0x1F800, 0x07E0, 0x001F)), "Invalid BMP color masks"},
      {bmp_bytes(bmp_fields(32, 0xFF0000, 0xFF00, 0xFF00)), "Invalid BMP color masks"},
      {bmp_bytes(bmp_fields(32, 0xF0F00000, 0xFF00, 0xFF)), "Noncontiguous BMP color mask"},
      {bmp_bytes(bmp8(300, 256)), "Invalid BMP palette"},
      {bmp_bytes(bmp8(4, 3)), "Invalid BMP palette"},
  };
  // The byte count is printed because several cases share one message.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.bytes), c.expected) << c.expected << " / " << c.bytes.size();

  // Refused through a file, as the compiler reads them: no descriptor stays open.
  const int free_before = dup(0);
  // dup returns the lowest free descriptor number, and closing it makes that number free again. A
  // descriptor left open by any refusal in the loop would take it, and the second dup would return
  // a higher one.
  close(free_before);
  for (const auto& c : cases) {
    write_file(dir / "p", c.bytes);
    EXPECT_EQ(error_of([&] { sv::image(dir / "p"); }), c.expected);
  }
  const int free_after = dup(0);
  close(free_after);
  EXPECT_EQ(free_after, free_before);
}

TEST_F(SveditImage, LargestPictureOfEachFormatDecodes) {
  // 512 is the last accepted side; the refusal cases above use 513.
  const sv::Image png = sv::image_bytes(png_rgb(512, 512, std::vector<Rgb>(512 * 512, Rgb{9, 8, 7})));
  EXPECT_EQ(png.width, 512u);
  EXPECT_EQ(png.pixels.size(), 512u * 512);
  EXPECT_EQ(png.pixels.back(), (Rgb{9, 8, 7}));
  const sv::Image gif = sv::image_bytes(gif_bytes(gif_spec(512, 512, 512, 512)));
  EXPECT_EQ(gif.indices.size(), 512u * 512);
  // The height is negative in the file but comes back as a positive 512.
  const sv::Image bmp = sv::image_bytes(bmp_bytes(bmp24(512, -512)));
  EXPECT_EQ(bmp.height, 512u);
  EXPECT_TRUE(bmp.indices.empty());
}

TEST_F(SveditImage, PngColourTypes) {
  PngSpec four;
  four.width = 3;
  four.color_type = PNG_COLOR_TYPE_PALETTE;
  four.bit_depth = 4;
  four.palette = ramp(16);
  // Four-bit samples are unpacked to one index per byte, so pixel 0 has index 15 and takes the
  // last palette colour.
  four.samples = {15, 0, 9};
  const sv::Image indexed = sv::image_bytes(png_bytes(four));
  EXPECT_EQ(indexed.indices, (std::vector<uint8_t>{15, 0, 9}));
  EXPECT_EQ(indexed.palette, ramp(16));
  EXPECT_EQ(indexed.pixels[0], ramp(16)[15]);

  PngSpec grey;
  grey.width = 2;
  grey.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
  grey.bit_depth = 16;
  // Sixteen-bit samples are stored high byte first and only that byte is kept: 0xABCD becomes
  // 0xAB. Alpha is dropped without blending, since the first pixel has alpha 0 and keeps its grey.
  grey.samples = {0xAB, 0xCD, 0x00, 0x00, 0x12, 0x34, 0xFF, 0xFF};  // grey, alpha per pixel
  const sv::Image g = sv::image_bytes(png_bytes(grey));
  EXPECT_TRUE(g.indices.empty());
  EXPECT_EQ(g.pixels, (std::vector<Rgb>{{0xAB, 0xAB, 0xAB}, {0x12, 0x12, 0x12}}));

  PngSpec laced;
  // PNG interlacing works in 8x8 cells, so a side of 9 leaves partial cells at the right and
  // bottom edges. Pixel 80 is the corner that lies in the last of them.
  laced.width = laced.height = 9;
  laced.interlace = true;
  for (int i = 0; i < 81; ++i) laced.samples.insert(laced.samples.end(), {uint8_t(i), uint8_t(i), 0});
  const sv::Image l = sv::image_bytes(png_bytes(laced));
  EXPECT_EQ(l.pixels[80], (Rgb{80, 80, 0}));
}

TEST_F(SveditImage, GifInterlaceAndFrameSize) {
  GifSpec plain = gif_spec(20, 20, 3, 11);
  // With three columns and a period of four, neighbouring rows differ, so a row put in the wrong
  // place is likely to show. Eleven rows give each of the four GIF interlace passes something to
  // store: rows 0 and 8, row 4, rows 2, 6 and 10, then the odd rows.
  for (int i = 0; i < 33; ++i) plain.indices.push_back(uint8_t(i % 4));
  GifSpec laced = plain;
  laced.interlace = true;
  const sv::Image a = sv::image_bytes(gif_bytes(plain)), b = sv::image_bytes(gif_bytes(laced));
  EXPECT_EQ(a.indices, plain.indices);
  EXPECT_EQ(b.indices, plain.indices);
  EXPECT_EQ(a.width, 3u);  // the frame, not the screen
  EXPECT_EQ(a.height, 11u);
  EXPECT_EQ(a.palette.size(), 4u);
}

TEST_F(SveditImage, BmpLayouts) {
  BmpSpec up = bmp24(2, 2), down = bmp24(2, -2);
  up.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};     // bottom row first
  down.rows = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};  // top row first
  const sv::Image a = sv::image_bytes(bmp_bytes(up)), b = sv::image_bytes(bmp_bytes(down));
  EXPECT_EQ(a.pixels, b.pixels);
  // The top-left pixel is the bytes 7, 8, 9, read as blue, green, red.
  EXPECT_EQ(a.pixels[0], (Rgb{9, 8, 7}));

  BmpSpec b565 = bmp_fields(16, 0xF800, 0x07E0, 0x001F);
  b565.width = 2;
  // Channels are scaled to the full range: 31 of 31 and 63 of 63 both become 255, which a plain
  // shift would leave at 248 and 252.
  b565.rows = {0xFF, 0xFF, 0x00, 0x00};
  EXPECT_EQ(sv::image_bytes(bmp_bytes(b565)).pixels, (std::vector<Rgb>{{255, 255, 255}, {0, 0, 0}}));
  BmpSpec b444 = bmp_fields(16, 0x0F00, 0x00F0, 0x000F);
  b444.header = 56;
  b444.rows = {0x8F, 0x0F};  // 0x0F8F: red 15, green 8, blue 15
  // Green 8 of 15 scales to 8 * 255 / 15 = 136.
  EXPECT_EQ(sv::image_bytes(bmp_bytes(b444)).pixels, (std::vector<Rgb>{{255, 136, 255}}));
  BmpSpec b32 = bmp24(1, 1);
  b32.bpp = 32;
  // The fourth byte of each 32-bit pixel is ignored when no masks are given.
  b32.rows = {1, 2, 3, 4};
  EXPECT_EQ(sv::image_bytes(bmp_bytes(b32)).pixels, (std::vector<Rgb>{{3, 2, 1}}));

  BmpSpec all = bmp8(0, 256);
  all.rows = {255};
  const sv::Image p = sv::image_bytes(bmp_bytes(all));
  EXPECT_EQ(p.palette.size(), 256u);
  EXPECT_EQ(p.indices, std::vector<uint8_t>{255});
  EXPECT_EQ(p.pixels, (std::vector<Rgb>{{255, 255, 255}}));
  BmpSpec few = bmp8(2, 2);
  // Two entries allow indices 0 and 1, so 2 is the first one refused.
  few.rows = {2};
  EXPECT_EQ(refusal(bmp_bytes(few)), "Invalid image palette index");
}

}  // namespace
