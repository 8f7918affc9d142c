// Editor-project compiler: the full compile of a synthetic project whose
// track rows overflow the row area (so compaction runs), row compaction
// alone on 2,000 distinct rows, and the cache hit that follows a compile
// (file reads and digests only).
//   bench_svedit   (no arguments)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_args.h"
#include "content/course.h"
#include "content/import/svedit.h"
#include "content/import/svedit_internal.h"

namespace fs = std::filesystem;
namespace sv = sneshalcyn::svedit;

namespace {

constexpr uint32_t kRows = 2000;
// Since the two share no factor, q * kStride % kRows takes each value from 0 to kRows - 1 once as
// q runs, so the 2,000 rows stay distinct. A stride sharing a factor would repeat some and skip
// others.
constexpr uint32_t kStride = 7919;  // prime to kRows: neighbouring slots hold unrelated rows

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Writes v low byte first over bytes that already exist; s must reach at + bytes beforehand, since
// nothing here grows it.
void put(std::string& s, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

// An 8-bit BMP with a grey colour table; pixel (x, y) = value(x, y).
template <typename F>
std::string bmp(uint32_t w, uint32_t h, F value) {
  // BMP rows are padded to a multiple of 4 bytes, so a width of 5 would take 8. The pixels start
  // after the two headers and 256 four-byte colours, at 1078.
  const uint32_t stride = (w + 3) / 4 * 4, offset = 14 + 40 + 1024;
  std::string b(offset + stride * h, '\0');
  b[0] = 'B', b[1] = 'M';
  put(b, 2, uint32_t(b.size()), 4);
  put(b, 10, offset, 4);
  put(b, 14, 40, 4);
  put(b, 18, w, 4);
  put(b, 22, h, 4);
  put(b, 26, 1, 2);
  put(b, 28, 8, 2);
  put(b, 46, 256, 4);
  for (uint32_t i = 0; i < 256; ++i) b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = char(i);
  // BMP stores the bottom row first, so y = 0 lands in the last stride of the file.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) b[offset + (h - 1 - y) * stride + x] = char(value(x, y));
  return b;
}

std::string csv_layer(const std::string& name, uint32_t w, uint32_t h, const std::vector<uint32_t>& v) {
  std::string s = " <layer name=\"" + name + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
                  "\">\n  <data encoding=\"csv\">\n";
  // The loop follows v, not w and h, so the caller must pass w * h values, row by row. The last
  // value gets no comma.
  for (size_t i = 0; i < v.size(); ++i) s += std::to_string(v[i]) + (i + 1 < v.size() ? "," : "");
  return s + "\n  </data>\n </layer>\n";
}

// Metatile keys (0, b, c, d), b, c, d in 1..199, as cell values: none
// overlaps another in the pool, so key k sits at pool offset 4 * k.
void key_cells(uint32_t k, uint32_t out[4]) {
  // Cell values are one above the pool bytes, with 0 kept as 0. Key 200 gives cells 0, 3, 3, 2 and
  // pool bytes 0, 2, 2, 1. Only the first byte of a key is 0, which is why no key matches across a
  // boundary.
  out[0] = 0;
  out[1] = 2 + k % 199;
  out[2] = 2 + k / 199 % 199;
  out[3] = 2 + k / (199 * 199);
}

// Row window w is keys w .. w + 15; slot q (chunk q / 16, row q % 16)
// holds window q * kStride mod kRows.
std::vector<uint32_t> track_map() {
  std::vector<uint32_t> cells(1024 * 512, 0);
  for (uint32_t q = 0; q < kRows; ++q) {
    const uint32_t c = q / 16, r = q % 16, window = q * kStride % kRows;
    for (uint32_t m = 0; m < 16; ++m) {
      uint32_t v[4];
      key_cells(window + m, v);
      // A chunk is 32 x 32 cells, 32 chunks across the map, and a metatile covers 2 x 2 cells.
      // Slot 17 is chunk 1, row 1, so its first metatile sits at x = 32, y = 2, cell 2080.
      const size_t x = 32 * (c % 32) + 2 * m, y = 32 * (c / 32) + 2 * r, at = y * 1024 + x;
      // The four values go down the left column, then down the right one.
      cells[at] = v[0], cells[at + 1024] = v[1], cells[at + 1] = v[2], cells[at + 1025] = v[3];
    }
  }
  return cells;
}

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

fs::path make_project(const fs::path& dir) {
  fs::create_directories(dir);
  write(dir / "palette.bmp", bmp(16, 7, [](uint32_t x, uint32_t y) { return 16 * y + x; }));
  write(dir / "tiles.bmp", bmp(128, 128, [](uint32_t x, uint32_t y) { return (x ^ y) & 15; }));
  write(dir / "sky.bmp", bmp(128, 128, [](uint32_t x, uint32_t) { return x & 15; }));
  // The values pass 255 and wrap in the byte: the last corner, 94 * 4 = 376, is stored as 120.
  write(dir / "minimap.bmp", bmp(32, 64, [](uint32_t x, uint32_t y) { return (x + y) * 4; }));
  write(dir / "sky.tmx", "<map>\n" + csv_layer("Foreground", 112, 7, std::vector<uint32_t>(112 * 7, 3)) +
                             csv_layer("Background", 96, 7, std::vector<uint32_t>(96 * 7, 300)) + "</map>\n");
  write(dir / "tiles.tsx", "<tileset><tile id=\"1\"><properties><property name=\"MAIN\" value=\"1\"/></properties>"
                           "</tile></tileset>\n");
  write(dir / "track.tmx",
        "<map>\n" + csv_layer("Track", 1024, 512, track_map()) +
            "<objectgroup><object name=\"J_1\" x=\"0\" y=\"0\" width=\"8\" height=\"8\"/>"
            "<object name=\"L_1\" x=\"64\" y=\"64\" width=\"8\" height=\"8\"/></objectgroup>\n</map>\n");
  write(dir / "path.aip", "MAIN_PATH:\nORIGIN:100,100\nXY:108,100,116,100\nPATH:0,0\nMAIN:1,1\nGREEN:1,1\n"
                          "PURPLE:1,1\n");
  write(dir / "course.svm",
        "Version=SVEdit Version 0.9\nAiPathFile=path.aip\nPaletteFile=palette.bmp\nTilesetFile=tiles.bmp\n"
        "HorizonTileSetFile=sky.bmp\nHorizonTileMapFile=sky.tmx\nMiniMapFile=minimap.bmp\nMiniMapXOffset=0\n"
        "MiniMapYOffset=0\nMusic=2\nHorizonShade=Dark\nCycleData=01000000000000\nBeginnerExplosiveFrequency=1\n"
        "StandardExplosiveFrequency=2\nExpertExplosiveFrequency=3\nInGameMapName=BENCH ROAD\nTilesetTSX=tiles.tsx\n"
        "TrackFile=track.tmx\n");
  return dir / "course.svm";
}

// The tables the encoder hands to compaction for the same 2,000 rows.
void compaction_tables(std::vector<uint8_t>& rows, std::vector<uint8_t>& blocks, std::vector<uint8_t>& pool) {
  pool.clear();
  // The last window starts at key kRows - 1 and reaches 15 keys further, so the pool needs those
  // extra keys.
  for (uint32_t k = 0; k < kRows + 15; ++k) {
    uint32_t v[4];
    key_cells(k, v);
    for (uint32_t c : v) pool.push_back(uint8_t(c ? c - 1 : 0));
  }
  rows.clear();
  blocks.assign(512, 0);
  for (uint32_t q = 0; q < kRows; ++q) {
    // Taken before the row is appended, so it points at the row's first byte; slot 1 gets 0x7020.
    const uint32_t window = q * kStride % kRows, pointer = 0x7000 + uint32_t(rows.size());
    // Each entry is a 16-bit pool offset, low byte first. Windows w and w + 1 share 15 of their 16
    // entries, so the 64,000 bytes of rows could overlap down to 2,015 entries, or 4,030 bytes.
    for (uint32_t m = 0; m < 16; ++m) rows.push_back(uint8_t(4 * (window + m))), rows.push_back(uint8_t((4 * (window + m)) >> 8));
    blocks.push_back(uint8_t(pointer)), blocks.push_back(uint8_t(pointer >> 8));
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_svedit");
  const fs::path dir = fs::temp_directory_path() / ("bench-svedit-" + std::to_string(getpid()));
  // A directory left under the same process id could hold a filled cache, and the first call would
  // then time a hit instead of a compile.
  fs::remove_all(dir);
  const fs::path project = make_project(dir / "proj");
  const fs::path cache = dir / "cache";
  auto course = std::make_unique<SorvexCourse>();
  char msg[256];

  Clock::time_point t = Clock::now();
  if (!SorvexSveditReadCached(dir.c_str(), project.c_str(), cache.c_str(), course.get(), msg, sizeof msg)) {
    fprintf(stderr, "compile failed: %s\n", msg);
    fs::remove_all(dir);
    return 1;
  }
  printf("svedit_compile_ms: %.1f ms\n", ms_since(t));
  printf("svedit_row_bytes: %u bytes\n", unsigned(course->row_bytes));

  const int hits = 20;
  // The project files are untouched since the compile, and the same cache directory is passed
  // again.
  t = Clock::now();
  for (int i = 0; i < hits; ++i)
    if (!SorvexSveditReadCached(dir.c_str(), project.c_str(), cache.c_str(), course.get(), msg, sizeof msg)) return 1;
  printf("svedit_cache_hit_us: %.0f us\n", ms_since(t) * 1000.0 / hits);

  std::vector<uint8_t> rows, blocks, pool;
  compaction_tables(rows, blocks, pool);
  t = Clock::now();
  // The tables are built before the clock starts, and the row size printed below is read after
  // this call.
  sv::compactRows(rows, blocks, pool);
  printf("row_compaction_ms: %.1f ms\n", ms_since(t));
  printf("row_compaction_bytes: %zu bytes\n", rows.size());
  fs::remove_all(dir);
  return 0;
}
