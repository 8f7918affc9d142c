// Helpers the editor-project tests share: a fresh folder per test, pictures
// written at test time (PNG with libpng, GIF with giflib, BMP as bytes),
// Tiled TMX text and a whole valid project around them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "content/import/svedit_internal.h"
#include "tests/common/watchdog.h"

namespace svt {

namespace fs = std::filesystem;
using sneshalcyn::svedit::kReconFields;
using sneshalcyn::svedit::ReconField;
using sneshalcyn::svedit::Rgb;

// A folder of its own under the system's temporary folder, removed after.
class SveditTest : public ::testing::Test {
 protected:
  TestWatchdog watchdog{"a project file"};
  void SetUp() override;
  void TearDown() override;
  fs::path dir;
};

// The message a call throws, empty when it returns.
template <typename F>
std::string error_of(F fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

void write_file(const fs::path& path, const std::string& bytes);
std::string slurp(const fs::path& path);

struct PngSpec {
  uint32_t width = 1, height = 1;
  int color_type = 2;  // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlace = false;
  std::vector<Rgb> palette;   // colour type 3
  std::vector<uint8_t> samples;  // unpacked samples, row by row (16-bit: high byte first)
};
std::string png_bytes(const PngSpec& spec);
// An 8-bit palette PNG of these indices (one per pixel).
std::string png_indexed(uint32_t width, uint32_t height, const std::vector<uint8_t>& indices,
                        const std::vector<Rgb>& palette);
// An 8-bit RGB PNG.
std::string png_rgb(uint32_t width, uint32_t height, const std::vector<Rgb>& pixels);

struct GifSpec {
  int screen_width = 1, screen_height = 1;
  int frame_width = 1, frame_height = 1;
  int frames = 1;
  bool interlace = false;
  bool global_palette = true;
  std::vector<uint8_t> indices;  // frame pixels, rows top to bottom
};
std::string gif_bytes(const GifSpec& spec);

struct BmpSpec {
  int32_t width = 1, height = 1;  // negative height: top-down
  uint16_t bpp = 24;
  uint32_t compression = 0;
  uint32_t header = 40;
  uint32_t colors_used = 0;
  uint32_t palette_entries = 0;  // table entries actually written
  uint32_t masks[3] = {0, 0, 0};
  bool write_masks = false;
  std::vector<uint8_t> rows;  // stored pixel bytes, row by row, unpadded
};
std::string bmp_bytes(const BmpSpec& spec);

// <map> with the given layers as CSV data elements.
struct TmxLayer {
  std::string name;
  uint32_t width, height;
  std::vector<uint32_t> tiles;
  std::string data_attrs = "encoding=\"csv\"";
};
// extra is placed after the layers (object groups).
std::string tmx(const std::vector<TmxLayer>& layers, const std::string& extra = "");
// An empty 1024 x 512 track map, and the cell of metatile m of row r of
// chunk c (chunks in the encoder's order: c = cy * 32 + cx).
std::vector<uint32_t> track_cells();
size_t track_cell(uint32_t c, uint32_t r, uint32_t m);
// Sets the four cell values of that metatile (left column top, bottom, then
// the right column).
void track_metatile(std::vector<uint32_t>& cells, uint32_t c, uint32_t r, uint32_t m, const uint32_t values[4]);
// The track map as a TMX with one CSV layer and these object groups.
std::string track_tmx(const std::vector<uint32_t>& cells, const std::string& objects = "");

// An AI path section of n checkpoints on a line from the origin.
std::string aip_section(uint32_t n, uint32_t path_value = 0);

// One group of a reconstruction document; values are JSON text as written
// (a digest or property value needs its quotes).
struct ReconGroup {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files, properties, fields;
};
constexpr const char* kReconHead = R"("format":"sorvex.reconstruction","version":1)";
std::string recon_json(const std::vector<ReconGroup>& groups, const std::string& head = kReconHead);
// n record bytes as a quoted string of lower-case hex digits.
std::string hex_field(const uint8_t* bytes, size_t n);
// The file's SHA-256 as a quoted string of 64 lower-case hex digits.
std::string file_digest(const fs::path& path);
// A group's fields as the record holds them.
std::vector<std::pair<std::string, std::string>> group_fields(const std::string& group, const uint8_t* record);

// A whole valid project under dir/proj (horizon tiles as GIF, the rest as
// PNG, a CSV track with a few tiles, one shortcut pair, tile properties);
// returns the .svm path. keys overrides or adds lines (an empty value drops
// the key).
fs::path make_project(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& keys = {});

}  // namespace svt
