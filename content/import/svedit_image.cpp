// The editor project's pictures: PNG (libpng), single-frame GIF (giflib)
// and BMP (our own decoder), chosen by the file's first bytes and decoded
// from the one buffer that was read and size-checked, never by reopening
// the file. At most 512 x 512 pixels; indexed pictures keep their indices
// and colour table besides the RGB pixels.
#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "content/data_pack.h"
#include "content/import/svedit_internal.h"

using sneshalcyn::data_pack::check;

namespace sneshalcyn::svedit {
namespace {

// Both sides of a picture are held to this limit, so no accepted picture has more than 512 * 512 =
// 262144 pixels. The PNG branch sizes its up-front reservations from the same constant, so raising
// it raises that memory too.
constexpr uint32_t kMaxSide = 512;

// The 64-bit parameter lets the BMP height be tested before it is narrowed to 32 bits. Zero is
// refused, so a decoded picture has at least one pixel.
bool side_ok(uint64_t v) { return v >= 1 && v <= kMaxSide; }

// ---- GIF ----

struct Source {
  // The buffer is borrowed, not owned, and must outlive the decode. Both readers keep pos at or
  // below its size, so size minus pos can't wrap.
  const std::string* bytes;
  size_t pos;
};

// giflib's read callback. Near the end it hands out fewer bytes than asked for, and giflib takes
// the short count as a failed read. A negative n counts as zero.
int gif_read(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<Source*>(gif->UserData);
  const size_t left = src->bytes->size() - src->pos;
  const size_t take = n < 0 ? 0 : (size_t(n) < left ? size_t(n) : left);
  memcpy(out, src->bytes->data() + src->pos, take);
  src->pos += take;
  return int(take);
}

// Run by the unique_ptr in gif_decode, so the giflib handle is closed on a normal return and when
// a check throws midway. The close result is dropped because the picture is already decoded or
// refused by then.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int err = 0;
    DGifCloseFile(gif, &err);
  }
};

// Reads the pixels of the image descriptor just fetched. The picture takes the frame's own size,
// not that of the logical screen, and the frame's position is ignored.
void gif_frame(GifFileType* gif, Image& img) {
  img.width = uint32_t(gif->Image.Width);
  img.height = uint32_t(gif->Image.Height);
  check(gif->Image.Width > 0 && gif->Image.Height > 0 && side_ok(img.width) && side_ok(img.height),
        "Invalid GIF frame dimensions");
  // A frame's local colour table takes precedence over the file's global one; a GIF with neither
  // is refused.
  const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  check(map != nullptr, "Missing GIF palette");
  for (int i = 0; i < map->ColorCount; ++i)
    img.palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  // The full size is allocated before any row is read, because the row lambda decodes straight
  // into this storage.
  img.indices.assign(size_t(img.width) * img.height, 0);
  auto row = [&](uint32_t y) {
    check(DGifGetLine(gif, &img.indices[size_t(y) * img.width], int(img.width)) != GIF_ERROR, "Truncated GIF");
  };
  if (gif->Image.Interlace) {
    // Interlaced rows arrive in four passes and must be put back in place. For height 8 the passes
    // fill row 0, then 4, then 2 and 6, then 1, 3, 5 and 7.
    static const uint32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (uint32_t y = start[pass]; y < img.height; y += step[pass]) row(y);
  } else {
    for (uint32_t y = 0; y < img.height; ++y) row(y);
  }
}

Image gif_decode(const std::string& bytes) {
  Source src{&bytes, 0};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, gif_read, &err));
  check(gif != nullptr, "Cannot decode GIF");
  check(gif->SWidth > 0 && gif->SHeight > 0 && side_ok(uint32_t(gif->SWidth)) && side_ok(uint32_t(gif->SHeight)),
        "GIF dimensions exceed limit");
  Image img;
  bool frame = false;
  // Walks the records until the terminator, so a file that ends without one fails even when its
  // frame was complete.
  for (;;) {
    GifRecordType type;
    check(DGifGetRecordType(gif.get(), &type) != GIF_ERROR, "Invalid GIF record");
    if (type == IMAGE_DESC_RECORD_TYPE) {
      // The frame flag is tested first, so a second image is refused before its descriptor is
      // read.
      check(!frame && DGifGetImageDesc(gif.get()) != GIF_ERROR, "Expected one GIF frame");
      gif_frame(gif.get(), img);
      frame = true;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      // Extensions are read only to move past them: each has a chain of sub-blocks that ends when
      // giflib returns a null block.
      check(DGifGetExtension(gif.get(), &code, &block) != GIF_ERROR, "Invalid GIF extension");
      while (block) check(DGifGetExtensionNext(gif.get(), &block) != GIF_ERROR, "Invalid GIF extension block");
    } else if (type == TERMINATE_RECORD_TYPE) {
      break;
    } else {
      throw std::runtime_error("Invalid GIF record");
    }
  }
  check(frame, "GIF has no image");
  return img;
}

// ---- PNG ----

void png_read(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  // Unlike the GIF reader, libpng expects exactly n bytes. png_error doesn't return here; it jumps
  // back to the setjmp in png_run.
  if (n > src->bytes->size() - src->pos) png_error(png, "unexpected end of file");
  memcpy(out, src->bytes->data() + src->pos, n);
  src->pos += n;
}

// Everything between the jump point and a libpng error lives in img and
// rows (the caller's), so the jump back leaves no half-built local behind.
const char* png_run(png_structp png, png_infop info, Source* src, Image* img, std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return "Invalid PNG";
  png_set_read_fn(png, src, png_read);
  png_read_info(png, info);
  img->width = png_get_image_width(png, info);
  img->height = png_get_image_height(png, info);
  // Checked before the buffers are sized, which keeps the later resizes within the capacity
  // png_decode reserved. Failures are returned as text, not thrown, so that the caller can free
  // libpng's structures first.
  if (!side_ok(img->width) || !side_ok(img->height)) return "Expected bounded PNG";
  const bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  if (indexed) {
    png_colorp plte = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &plte, &count) & PNG_INFO_PLTE)
      for (int i = 0; i < count; ++i) img->palette.push_back({plte[i].red, plte[i].green, plte[i].blue});
    // Indices stored in 1, 2 or 4 bits are spread to one byte each, which makes an indexed row
    // exactly width bytes long.
    png_set_packing(png);
  } else {
    // These transforms bring the other colour types to 8-bit RGB: 16-bit samples are cut to 8,
    // alpha is dropped without blending, and gray is widened and then copied to three channels.
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  // Has to come before png_read_update_info; png_read_image then runs all the passes of an
  // interlaced file itself.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = size_t(img->width) * (indexed ? 1 : 3);
  // libpng writes rows of its own computed length, so that length must equal the spacing of the
  // row pointers. A larger one would run past the buffer.
  if (png_get_rowbytes(png, info) != row_bytes) return "Invalid PNG";
  uint8_t* base;
  if (indexed) {
    img->indices.resize(row_bytes * img->height);
    base = img->indices.data();
  } else {
    img->pixels.resize(size_t(img->width) * img->height);
    // Rgb is three bytes in r, g, b order, so libpng can write its RGB rows directly over the
    // pixel vector.
    base = reinterpret_cast<uint8_t*>(img->pixels.data());
  }
  rows->resize(img->height);
  for (uint32_t y = 0; y < img->height; ++y) (*rows)[y] = base + y * row_bytes;
  png_read_image(png, rows->data());
  // Reads on through the chunks after the pixels, so damage there also fails the picture.
  png_read_end(png, nullptr);
  return nullptr;
}

Image png_decode(const std::string& bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info covers both failed allocations; the read struct exists only in the second case and
  // is freed then.
  if (!info) {
    if (png) png_destroy_read_struct(&png, nullptr, nullptr);
    throw std::runtime_error("PNG allocation failed");
  }
  Source src{&bytes, 0};
  Image img;
  std::vector<png_bytep> rows;
  // The largest picture is reserved up front so that no allocation can
  // throw across libpng's frames.
  img.indices.reserve(kMaxSide * kMaxSide);
  img.pixels.reserve(kMaxSide * kMaxSide);
  rows.reserve(kMaxSide);
  const char* failure = png_run(png, info, &src, &img, &rows);
  // Must run before the throw below, since nothing else owns the libpng structures.
  png_destroy_read_struct(&png, &info, nullptr);
  if (failure) throw std::runtime_error(failure);
  return img;
}

// ---- BMP ----

uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

struct Mask {
  uint32_t shift, maximum;
};

// Turns a channel mask into a shift and a largest value: 0xF800 gives shift 11 and maximum 31. An
// empty mask, one overlapping an earlier channel, or one beyond 16 bits at 16 bpp is refused. A
// maximum plus one must be a power of two, so 0b101 fails as having a gap.
Mask bmp_mask(uint32_t mask, uint32_t earlier, uint32_t bpp) {
  check(mask != 0 && (mask & earlier) == 0 && (bpp != 16 || mask <= 0xFFFF), "Invalid BMP color masks");
  Mask m{uint32_t(__builtin_ctz(mask)), 0};
  m.maximum = mask >> m.shift;
  check((uint64_t(m.maximum) & (uint64_t(m.maximum) + 1)) == 0, "Noncontiguous BMP color mask");
  return m;
}

// Scales a channel to 0..255 with rounding: 16 of 31 gives (16 * 255 + 15) / 31 = 132. The maximum
// can't be zero because bmp_mask refuses empty masks.
uint8_t bmp_channel(uint32_t value, Mask m) {
  return uint8_t((uint64_t((value >> m.shift) & m.maximum) * 255 + m.maximum / 2) / m.maximum);
}

Image bmp_decode(const std::string& b) {
  check(b.size() >= 54, "Truncated BMP");
  const uint64_t offset = le(b, 10, 4), header = le(b, 14, 4);
  Image img;
  img.width = le(b, 18, 4);
  // Widened to 64 bits so that negating the lowest 32-bit value can't overflow. A negative height
  // marks rows stored top to bottom.
  const int64_t stored_height = int32_t(le(b, 22, 4));
  const uint64_t height = uint64_t(stored_height < 0 ? -stored_height : stored_height);
  const uint32_t planes = le(b, 26, 2), bpp = le(b, 28, 2), compression = le(b, 30, 4);
  const bool fields = compression == 3 && (bpp == 16 || bpp == 32);
  const bool plain = compression == 0 && (bpp == 8 || bpp == 24 || bpp == 32);
  check(header >= 40 && std::min<uint64_t>(b.size(), offset) >= 14 + header && side_ok(img.width) &&
            side_ok(height) && planes == 1 && (fields || plain),
        "Unsupported BMP encoding");
  img.height = uint32_t(height);
  // Rows are padded to a multiple of four bytes: 3 pixels at 24 bpp need 9 bytes and take (72 +
  // 31) / 32 * 4 = 12.
  const uint64_t stride = (uint64_t(bpp) * img.width + 31) / 32 * 4;
  check(offset + stride * height <= b.size(), "Truncated BMP pixels");
  const uint32_t step = bpp / 8;
  auto at = [&](uint32_t x, uint32_t y) {
    // Maps picture rows to stored rows: with a positive height of 3, y = 0 reads stored row 2.
    const uint64_t row = stored_height > 0 ? height - 1 - y : y;
    return size_t(offset + row * stride + uint64_t(x) * step);
  };
  if (fields) {
    // The masks sit at bytes 54 to 65, either right after a 40-byte header or inside one of 52
    // bytes or more. Pixels must start after them.
    check((header == 40 || header >= 52) && offset >= 66, "Truncated BMP color masks");
    const uint32_t rm = le(b, 54, 4), gm = le(b, 58, 4), bm = le(b, 62, 4);
    const Mask r = bmp_mask(rm, 0, bpp), g = bmp_mask(gm, rm, bpp), bl = bmp_mask(bm, rm | gm, bpp);
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = 0; x < img.width; ++x) {
        const uint32_t v = le(b, at(x, y), int(step));
        img.pixels.push_back({bmp_channel(v, r), bmp_channel(v, g), bmp_channel(v, bl)});
      }
  } else if (bpp != 8) {
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = 0; x < img.width; ++x) {
        const size_t p = at(x, y);
        // Stored order is blue, green, red; at 32 bpp the fourth byte is ignored.
        img.pixels.push_back({uint8_t(b[p + 2]), uint8_t(b[p + 1]), uint8_t(b[p])});
      }
  } else {
    const uint32_t used = le(b, 46, 4);
    // A stored count of zero means the full 256 entries. Each takes four bytes, and the table must
    // end before the pixels begin.
    const uint64_t count = used ? used : 256;
    check(count <= 256 && 14 + header + 4 * count <= offset, "Invalid BMP palette");
    for (uint64_t i = 0; i < count; ++i) {
      const size_t p = size_t(14 + header + 4 * i);
      img.palette.push_back({uint8_t(b[p + 2]), uint8_t(b[p + 1]), uint8_t(b[p])});
    }
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = 0; x < img.width; ++x) img.indices.push_back(uint8_t(b[at(x, y)]));
  }
  return img;
}

}  // namespace

// Anything without a GIF or BMP signature, including empty input, goes to the PNG decoder, which
// rejects what isn't PNG.
Image image_bytes(const std::string& bytes) {
  Image img = bytes.compare(0, 3, "GIF") == 0 ? gif_decode(bytes)
              : bytes.compare(0, 2, "BM") == 0 ? bmp_decode(bytes)
                                               : png_decode(bytes);
  // Empty pixels mean an indexed picture. Its colours are looked up here for all three formats,
  // and this is where an index beyond a short colour table is caught.
  if (img.pixels.empty()) {
    img.pixels.reserve(img.indices.size());
    for (uint8_t i : img.indices) {
      check(i < img.palette.size(), "Invalid image palette index");
      img.pixels.push_back(img.palette[i]);
    }
  }
  return img;
}

Image image(const std::filesystem::path& path) { return image_bytes(text(path)); }

}  // namespace sneshalcyn::svedit
