// Picture, map and project writers of the editor-project tests.
#include "svedit_test_util.h"

#include "base/sha256.h"

#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace svt {

// Builds the input files of an editor project at test time. Each picture writer turns a spec into
// a byte string, the map, path and JSON writers build text, and write_file stores the result below
// the test's own folder. make_project chains them into one complete project whose settings file
// names the others by relative name. Spec fields go into the formats largely as given, so a test
// can describe odd or contradictory files; short pixel data is filled up with zeros.
void SveditTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Suite name, test name and process id together keep test processes that run at the same time
  // out of each other's folder.
  dir = fs::temp_directory_path() /
        ("svedit-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(getpid()));
  // A run that ended before TearDown may have left a folder of the same name, and its files would
  // leak into this test.
  fs::remove_all(dir);
  fs::create_directories(dir);
}

void SveditTest::TearDown() { fs::remove_all(dir); }

void write_file(const fs::path& path, const std::string& bytes) {
  // Missing parent folders are made here, so callers can write to dir/proj without creating it
  // first.
  fs::create_directories(path.parent_path());
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // can be read back right after.
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty string, the same result as an empty file.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// libpng calls this many times for one picture, so it appends; the io pointer is the address of
// the string that png_bytes returns.
static void png_append(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

std::string png_bytes(const PngSpec& spec) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point. The test is then marked as failed and
  // goes on with an empty string.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the test picture";
    return {};
  }
  png_set_write_fn(png, &out, png_append, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> plte;
  for (const Rgb& c : spec.palette) plte.push_back({c.r, c.g, c.b});
  // The palette has to be set before png_write_info, which writes the chunks that precede the
  // pixels. An empty palette leaves the PLTE chunk out.
  if (!plte.empty()) png_set_PLTE(png, info, plte.data(), int(plte.size()));
  png_write_info(png, info);
  // The spec holds one sample per byte. Below 8 bits libpng packs them itself, at depth 1 eight
  // samples into one byte.
  if (spec.bit_depth < 8) png_set_packing(png);
  // Colour type 2 is RGB, 4 is grey with alpha and 6 is RGB with alpha; grey (0) and palette (3)
  // have a single channel.
  const int channels = spec.color_type == 2 ? 3 : spec.color_type == 4 ? 2 : spec.color_type == 6 ? 4 : 1;
  // Bytes per row before packing: 5 pixels of 16-bit RGB take 5 * 3 * 2 = 30.
  const size_t row = size_t(spec.width) * channels * (spec.bit_depth == 16 ? 2 : 1);
  std::vector<uint8_t> samples = spec.samples;
  // Makes the buffer exactly as large as the row pointers below assume: missing samples become 0
  // and surplus ones are cut off.
  samples.resize(row * spec.height);
  std::vector<png_bytep> rows;
  for (uint32_t y = 0; y < spec.height; ++y) rows.push_back(samples.data() + y * row);
  // Takes the whole picture at once, so libpng makes the Adam7 passes itself and the rows stay in
  // plain top-to-bottom order.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string png_indexed(uint32_t width, uint32_t height, const std::vector<uint8_t>& indices,
                        const std::vector<Rgb>& palette) {
  PngSpec s;
  s.width = width;
  s.height = height;
  s.color_type = PNG_COLOR_TYPE_PALETTE;
  s.palette = palette;
  s.samples = indices;
  return png_bytes(s);
}

std::string png_rgb(uint32_t width, uint32_t height, const std::vector<Rgb>& pixels) {
  PngSpec s;
  s.width = width;
  s.height = height;
  for (const Rgb& p : pixels) s.samples.insert(s.samples.end(), {p.r, p.g, p.b});
  return png_bytes(s);
}

// giflib takes a returned count other than n as a failed write, so the full count goes back.
static int gif_append(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
  return n;
}

std::string gif_bytes(const GifSpec& spec) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gif_append, &err);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // Must come before the screen descriptor, because the version is part of the file header written
  // there.
  EGifSetGifVersion(gif, true);
  // Without the global palette the file has no colour table at all, since the frames below are
  // given none of their own.
  EGifPutScreenDesc(gif, spec.screen_width, spec.screen_height, 2, 0, spec.global_palette ? map : nullptr);
  const unsigned char comment[] = "test";
  // Puts a comment block of four bytes, without the terminating zero, ahead of the first frame, so
  // a reader has to step over an extension.
  EGifPutExtension(gif, COMMENT_EXT_FUNC_CODE, 4, comment);
  std::vector<uint8_t> pixels = spec.indices;
  pixels.resize(size_t(spec.frame_width) * spec.frame_height);
  for (int f = 0; f < spec.frames; ++f) {
    EGifPutImageDesc(gif, 0, 0, spec.frame_width, spec.frame_height, spec.interlace, nullptr);
    // The writer takes rows in stored order: interlaced frames pass by pass.
    std::vector<int> order;
    if (spec.interlace) {
      // For a frame of 10 rows the passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < spec.frame_height; y += step[p]) order.push_back(y);
    } else {
      for (int y = 0; y < spec.frame_height; ++y) order.push_back(y);
    }
    for (int y : order) EGifPutLine(gif, pixels.data() + size_t(y) * spec.frame_width, spec.frame_width);
  }
  // Closing writes the trailer into out and frees gif, so it has to happen before out is returned.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

// Overwrites bytes in place, lowest byte first; the string must already reach past at + bytes. The
// value 1 in two bytes becomes 01 00.
static void le(std::string& s, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

std::string bmp_bytes(const BmpSpec& spec) {
  const uint32_t width = uint32_t(spec.width);
  // The sign only tells the row order, so sizes use the magnitude while the header below keeps the
  // signed value.
  const uint32_t height = uint32_t(spec.height < 0 ? -spec.height : spec.height);
  // Stored rows are padded to four bytes: 3 pixels of 24 bits need 9 bytes and get (72 + 31) / 32
  // * 4 = 12.
  const size_t stride = (size_t(spec.bpp) * width + 31) / 32 * 4;
  const size_t row = size_t(spec.bpp) / 8 * width;
  const size_t masks = spec.write_masks ? 12 : 0;
  // With a 40-byte header the masks follow it and push the pixels back, to 14 + 40 + 12 = 66
  // without a palette. A longer header holds them inside itself, at the same byte 54.
  const size_t offset = 14 + spec.header + (spec.header == 40 ? masks : 0) + 4 * spec.palette_entries;
  // At least the fixed header and masks, even when the header declares less.
  std::string b(std::max(offset + stride * height, 54 + masks), '\0');
  b[0] = 'B';
  b[1] = 'M';
  le(b, 2, uint32_t(b.size()), 4);
  le(b, 10, uint32_t(offset), 4);
  le(b, 14, spec.header, 4);
  le(b, 18, uint32_t(spec.width), 4);
  le(b, 22, uint32_t(spec.height), 4);
  le(b, 26, 1, 2);
  le(b, 28, spec.bpp, 2);
  le(b, 30, spec.compression, 4);
  // Independent of palette_entries, so the header can claim another number of colours than the
  // table holds.
  le(b, 46, spec.colors_used, 4);
  if (spec.write_masks)
    for (int i = 0; i < 3; ++i) le(b, 54 + 4 * size_t(i), spec.masks[i], 4);
  const size_t table = 14 + spec.header + (spec.header == 40 ? masks : 0);
  for (uint32_t i = 0; i < spec.palette_entries; ++i) {  // grey ramp: entry i is (i, i, i)
    b[table + 4 * i] = b[table + 4 * i + 1] = b[table + 4 * i + 2] = char(i);
  }
  // Rows are stored in the order given, so with a positive height the first one is the bottom of
  // the picture. Padding and whatever spec.rows does not cover stay zero.
  for (uint32_t y = 0; y < height; ++y)
    for (size_t x = 0; x < row && y * row + x < spec.rows.size(); ++x) b[offset + y * stride + x] = char(spec.rows[y * row + x]);
  return b;
}

std::string tmx(const std::vector<TmxLayer>& layers, const std::string& extra) {
  std::string s = "<?xml version=\"1.0\"?>\n<map version=\"1.0\" orientation=\"orthogonal\">\n";
  for (const TmxLayer& l : layers) {
    s += " <layer name=\"" + l.name + "\" width=\"" + std::to_string(l.width) + "\" height=\"" +
         std::to_string(l.height) + "\">\n  <data " + l.data_attrs + ">\n";
    for (size_t i = 0; i < l.tiles.size(); ++i) {
      s += std::to_string(l.tiles[i]);
      // A line ends after every l.width tiles, and no comma follows the last tile. The number of
      // tiles is not compared with the declared size.
      if (i + 1 < l.tiles.size()) s += (i + 1) % l.width ? "," : ",\n";
    }
    s += "\n  </data>\n </layer>\n";
  }
  return s + extra + "</map>\n";
}

std::vector<uint32_t> track_cells() { return std::vector<uint32_t>(1024 * 512, 0); }

size_t track_cell(uint32_t c, uint32_t r, uint32_t m) {
  // A chunk is 32 x 32 cells, or 16 x 16 metatiles of 2 x 2. For c = 33, r = 1, m = 2 this gives x
  // = 32 + 4 = 36, y = 32 + 2 = 34 and cell 34 * 1024 + 36 = 34852.
  const size_t x = 32 * (c % 32) + 2 * m, y = 32 * (c / 32) + 2 * r;
  return y * 1024 + x;
}

void track_metatile(std::vector<uint32_t>& cells, uint32_t c, uint32_t r, uint32_t m, const uint32_t values[4]) {
  const size_t at = track_cell(c, r, m);
  cells[at] = values[0];
  // One map row is 1024 cells, so this is the cell straight below; 1025 further on is the one
  // below the right-hand cell.
  cells[at + 1024] = values[1];
  cells[at + 1] = values[2];
  cells[at + 1025] = values[3];
}

std::string track_tmx(const std::vector<uint32_t>& cells, const std::string& objects) {
  // Written directly: the generic writer is slow for half a million cells.
  std::string s = "<?xml version=\"1.0\"?>\n<map version=\"1.0\">\n <layer name=\"Track\" width=\"1024\" "
                  "height=\"512\">\n  <data encoding=\"csv\">\n";
  s.reserve(s.size() + cells.size() * 2 + objects.size() + 64);
  for (size_t i = 0; i < cells.size(); ++i) {
    s += std::to_string(cells[i]);
    if (i + 1 < cells.size()) s += (i + 1) % 1024 ? "," : ",\n";
  }
  return s + "\n  </data>\n </layer>\n" + objects + "</map>\n";
}

std::string aip_section(uint32_t n, uint32_t path_value) {
  std::string xy, path, rest;
  for (uint32_t i = 0; i < n; ++i) {
    // XY gets two numbers per checkpoint and the other lists get one. For n = 3, XY is
    // 108,100,116,100,124,100.
    if (i) xy += ',', path += ',', rest += ',';
    xy += std::to_string(100 + 8 * (i + 1));
    xy += ",100";
    path += std::to_string(path_value);
    rest += '1';
  }
  return "ORIGIN:100,100\nXY:" + xy + "\nPATH:" + path + "\nMAIN:" + rest + "\nGREEN:" + rest + "\nPURPLE:" + rest +
         "\n";
}

// Members are written in list order with no check for repeated names, and values go in unquoted,
// so a test can also produce duplicate keys or wrong value types.
std::string recon_json(const std::vector<ReconGroup>& groups, const std::string& head) {
  auto members = [](const std::vector<std::pair<std::string, std::string>>& list) {
    std::string s = "{";
    for (size_t i = 0; i < list.size(); ++i) s += (i ? ",\"" : "\"") + list[i].first + "\":" + list[i].second;
    return s + "}";
  };
  std::string s = "{" + head + ",\"groups\":{";
  for (size_t i = 0; i < groups.size(); ++i) {
    const ReconGroup& g = groups[i];
    s += (i ? ",\"" : "\"") + g.name + "\":{\"files\":" + members(g.files) + ",\"properties\":" +
         members(g.properties) + ",\"fields\":" + members(g.fields) + "}";
  }
  return s + "}}";
}

std::string hex_field(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "\"";
  for (size_t i = 0; i < n; ++i) s += digits[bytes[i] >> 4], s += digits[bytes[i] & 15];
  return s + "\"";
}

// The quotes are part of the result, so it can be used directly as a value in ReconGroup::files.
std::string file_digest(const fs::path& path) {
  const std::string bytes = slurp(path);
  uint8_t digest[32];
  sha256_compute(bytes.data(), bytes.size(), digest);
  return hex_field(digest, 32);
}

std::vector<std::pair<std::string, std::string>> group_fields(const std::string& group, const uint8_t* record) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const ReconField& f : kReconFields) {
    if (group != f.group) continue;
    // Two-byte values are stored low byte first: 34 12 reads as 0x1234, written as 4660. The
    // number is used for scalar fields only; others are written as hex over their full size.
    const uint32_t v = f.size == 1 ? record[f.offset] : uint32_t(record[f.offset] | record[f.offset + 1] << 8);
    fields.emplace_back(f.name, f.scalar ? std::to_string(v) : hex_field(record + f.offset, f.size));
  }
  return fields;
}

// keys changes the settings file alone; the pictures and maps always get the same names and
// content. A test that wants another version of one of them must write it after this call, which
// would overwrite it.
fs::path make_project(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& keys) {
  const fs::path proj = dir / "proj";
  std::vector<Rgb> palette(112, Rgb{255, 255, 255});
  write_file(proj / "palette.png", png_rgb(16, 7, palette));
  std::vector<Rgb> grey(16, Rgb{0, 0, 0});
  write_file(proj / "tiles.png", png_indexed(128, 128, std::vector<uint8_t>(128 * 128, 1), grey));
  GifSpec sky;
  sky.screen_width = sky.screen_height = sky.frame_width = sky.frame_height = 128;
  // Each row has one colour, its row number modulo 4, which stays inside the four-colour palette
  // of gif_bytes.
  for (uint32_t i = 0; i < 128 * 128; ++i) sky.indices.push_back(uint8_t(i / 128 % 4));
  write_file(proj / "sky.gif", gif_bytes(sky));
  write_file(proj / "sky.tmx", tmx({{"Foreground", 112, 7, std::vector<uint32_t>(112 * 7, 1)},
                                    {"Background", 96, 7, std::vector<uint32_t>(96 * 7, 2)}}));
  write_file(proj / "minimap.png", png_rgb(32, 64, std::vector<Rgb>(32 * 64, Rgb{50, 50, 50})));
  write_file(proj / "path.aip", "MAIN_PATH:\n" + aip_section(3));
  write_file(proj / "tiles.tsx",
             "<tileset>\n <tile id=\"1\"><properties><property name=\"MAIN\" value=\"1\"/>"
             "<property name=\"DIRT\" value=\"1\"/></properties></tile>\n</tileset>\n");
  std::vector<uint32_t> cells = track_cells();
  for (uint32_t c = 0; c < 4; ++c) {
    // The last value differs per chunk, 4 to 7, and the metatile moves along the diagonal, so the
    // first four chunks are all different.
    const uint32_t v[4] = {2, 2, 3, c + 4};
    track_metatile(cells, c, c, c, v);
  }
  write_file(proj / "track.tmx",
             track_tmx(cells, " <objectgroup name=\"Shortcuts\">\n  <object name=\"J_1\" x=\"20\" y=\"40\" width=\"16\" "
                              "height=\"8\"/>\n  <object name=\"L_1\" x=\"200\" y=\"400\" width=\"32\" height=\"32\">"
                              "<properties><property name=\"v\" value=\"7\"/></properties></object>\n </objectgroup>\n"));
  std::vector<std::pair<std::string, std::string>> lines = {
      {"Version", "SVEdit Version 0.9"},
      {"AiPathFile", "path.aip"},
      {"PaletteFile", "palette.png"},
      {"TilesetFile", "tiles.png"},
      {"HorizonTileSetFile", "sky.gif"},
      {"HorizonTileMapFile", "sky.tmx"},
      {"MiniMapFile", "minimap.png"},
      {"MiniMapXOffset", "4"},
      {"MiniMapYOffset", "8"},
      {"Music", "3"},
      {"HorizonShade", "Light"},
      {"CycleData", "00000000000000"},
      {"BeginnerExplosiveFrequency", "1"},
      {"StandardExplosiveFrequency", "2"},
      {"ExpertExplosiveFrequency", "3"},
      {"InGameMapName", "TEST ROAD"},
      {"TilesetTSX", "tiles.tsx"},
      {"TrackFile", "track.tmx"},
  };
  for (const auto& [k, v] : keys) {
    bool found = false;
    // A known key is replaced where it stands, which keeps the line order; an unknown one goes to
    // the end.
    for (auto& line : lines)
      if (line.first == k) line.second = v, found = true;
    if (!found) lines.emplace_back(k, v);
  }
  std::string svm;
  for (const auto& [k, v] : lines)
    if (!v.empty()) svm += k + "=" + v + "\n";
  write_file(proj / "course.svm", svm);
  return proj / "course.svm";
}

}  // namespace svt
