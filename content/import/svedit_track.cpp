// The editor project's track: tile properties from the TSX tile set, the
// 1024 x 512 track map encoded into the record's three-level layout (2 x 2
// metatiles in an overlapping pool, rows of 16 metatiles, chunks of 16 rows,
// shared wherever equal) and the shortcut pairs from the map's objects.
// Row compaction, for maps whose rows overflow, is in svedit_compact.cpp.
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <stdexcept>

#include "content/course.h"
#include "content/data_pack.h"
#include "content/import/svedit_internal.h"

namespace fs = std::filesystem;
using sneshalcyn::data_pack::check;

namespace sneshalcyn::svedit {
namespace {

enum : size_t {
  kTerrain = 83232,
  kShortcuts = 86957,
  kChunkBytes = 87232,
  kRowBytes = 87234,
};

enum : uint32_t {
  kMapWidth = 1024,
  kMapHeight = 512,
  kChunkMap = 512,     // chunk map bytes ahead of the stored lists
  kChunkTableMax = 8704,
  kRowsMax = 36864,
  kPoolMax = 9216,
  kMaxChunkValue = 8191,
  kMaxPairs = 16,
};

const struct {
  const char* name;
  uint8_t plane, bit;
} kTileProperties[] = {
    {"MAIN", 0, 0x80},       {"BRANCH", 0, 0x40},     {"DIRT", 1, 0x80},      {"JUMP", 1, 0x40},
    {"LANDMINE", 1, 0x20},   {"DASH", 1, 0x10},       {"DOWNPULL_MAGNET", 1, 0x08}, {"MAGNET", 1, 0x04},
    {"ICE", 2, 0x80},        {"RIGHT_PUSH", 2, 0x40}, {"LEFT_PUSH", 2, 0x20}, {"PIT", 2, 0x10},
    {"CUSTOM1", 2, 0x01},    {"CUSTOM2", 2, 0x02},    {"CUSTOM3", 2, 0x04},   {"CUSTOM4", 2, 0x08},
    {"BARRIER", 3, 0x10},    {"WALL", 3, 0x20},       {"BACKGROUND", 3, 0x80},
};

// Element children of parent with this name, in document order.
template <typename F>
void each_child(const xmlNode* parent, const char* name, F fn) {
  for (const xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (named(n, name)) fn(n);
}

// Tile numbers 200..203 mark special cells that the engine finds by address.
bool special_value(uint32_t v) { return v >= 201 && v <= 204; }
uint8_t tile_code(uint32_t v) { return v ? uint8_t(v - 1) : 0; }

// The layout encoder's tables and their dictionaries.
struct Encoder {
  Layout out;
  std::map<std::array<uint8_t, 4>, uint32_t> metatiles;
  std::map<std::array<uint8_t, 32>, uint32_t> rows;
  std::map<std::array<uint8_t, 32>, uint32_t> lists;
};

uint32_t pool_place(Encoder& e, const std::array<uint8_t, 4>& key) {
  std::vector<uint8_t>& pool = e.out.pool;
  uint32_t offset;
  const auto hit = e.metatiles.find(key);
  if (hit != e.metatiles.end()) {
    offset = hit->second;
  } else {
    size_t k = 3;
    for (; k > 0; --k)
      if (pool.size() >= k && memcmp(pool.data() + pool.size() - k, key.data(), k) == 0) break;
    offset = uint32_t(pool.size() - k);
    pool.insert(pool.end(), key.begin() + k, key.end());
    e.metatiles.emplace(key, offset);
  }
  check(offset + 4 <= kPoolMax, "Track exceeds tile pool limit");
  return offset;
}

uint32_t row_place(Encoder& e, const std::array<uint8_t, 32>& row, bool special) {
  std::vector<uint8_t>& data = e.out.rows;
  if (special) {
    const uint32_t offset = uint32_t(data.size());
    data.insert(data.end(), row.begin(), row.end());
    return offset;
  }
  const auto hit = e.rows.find(row);
  if (hit != e.rows.end()) return hit->second;
  size_t k = 30;
  for (; k > 0; k -= 2)
    if (data.size() >= k && memcmp(data.data() + data.size() - k, row.data(), k) == 0) break;
  const uint32_t offset = uint32_t(data.size() - k);
  data.insert(data.end(), row.begin() + k, row.end());
  e.rows.emplace(row, offset);
  return offset;
}

void chunk_encode(Encoder& e, const std::vector<uint32_t>& map, uint32_t cx, uint32_t cy) {
  std::array<uint8_t, 32> list;
  bool chunk_special = false;
  for (uint32_t r = 0; r < 16; ++r) {
    std::array<uint8_t, 32> row;
    bool row_special = false;
    const uint32_t y = 32 * cy + 2 * r;
    for (uint32_t m = 0; m < 16; ++m) {
      const uint32_t x = 32 * cx + 2 * m;
      const uint32_t cells[4] = {map[y * kMapWidth + x], map[(y + 1) * kMapWidth + x], map[y * kMapWidth + x + 1],
                                 map[(y + 1) * kMapWidth + x + 1]};
      std::array<uint8_t, 4> key;
      for (int i = 0; i < 4; ++i) {
        key[i] = tile_code(cells[i]);
        row_special |= special_value(cells[i]);
      }
      const uint32_t offset = pool_place(e, key);
      row[2 * m] = uint8_t(offset);
      row[2 * m + 1] = uint8_t(offset >> 8);
    }
    chunk_special |= row_special;
    const uint32_t pointer = SORVEX_COURSE_ROWS_GUEST_BASE + row_place(e, row, row_special);
    list[2 * r] = uint8_t(pointer);
    list[2 * r + 1] = uint8_t(pointer >> 8);
  }
  std::vector<uint8_t>& table = e.out.blocks;
  uint32_t value;
  const auto hit = chunk_special ? e.lists.end() : e.lists.find(list);
  if (hit != e.lists.end()) {
    value = hit->second;
  } else {
    value = uint32_t(table.size() - kChunkMap);
    table.insert(table.end(), list.begin(), list.end());
    if (!chunk_special) e.lists.emplace(list, value);
  }
  check(value <= kMaxChunkValue, "Track exceeds 256 unique chunks");
  table[cy * 32 + cx] = uint8_t(value / 32);
}

struct Rect {
  uint32_t n, x, y, width, height;
  uint8_t value;
};

uint32_t half(const xmlNode* object, const char* name) {
  const double v = std::stod(attr(object, name)) / 2;  // "stod" when missing or not a number
  check(v >= 0 && v <= 65535, "Shortcut rectangle out of range");
  return uint32_t(v);
}

uint32_t bound(uint32_t a, uint32_t b) {
  check(a + b <= 65535, "Shortcut bounds overflow");
  return a + b;
}

}  // namespace

void tile_properties(const xmlNode* root, uint8_t* record) {
  each_child(root, "tile", [&](const xmlNode* tile) {
    const uint32_t t = number(attr(tile, "id"), 255);
    each_child(tile, "properties", [&](const xmlNode* list) {
      each_child(list, "property", [&](const xmlNode* property) {
        const std::string name = attr(property, "name");
        const auto* entry = std::find_if(std::begin(kTileProperties), std::end(kTileProperties),
                                         [&](const auto& p) { return name == p.name; });
        check(entry != std::end(kTileProperties), "Unsupported tile property: " + name);
        if (number(attr(property, "value"), 1) == 1) record[kTerrain + 256 * entry->plane + t] |= entry->bit;
      });
    });
  });
  // A tile marked both main and branch is a main tile.
  for (uint32_t t = 0; t < 256; ++t)
    if (record[kTerrain + t] & 0x80) record[kTerrain + t] = 0x80;
}

void track_check(const std::vector<uint32_t>& map) {
  for (const uint32_t v : map) check(v <= 256, "Unsupported flipped or out-of-range track tile");
}

Layout layout_encode(const std::vector<uint32_t>& map) {
  Encoder e;
  e.out.blocks.assign(kChunkMap, 0);
  for (uint32_t cy = 0; cy < kMapHeight / 32; ++cy)
    for (uint32_t cx = 0; cx < kMapWidth / 32; ++cx) chunk_encode(e, map, cx, cy);
  if (e.out.rows.size() > kRowsMax) compactRows(e.out.rows, e.out.blocks, e.out.pool);
  layout_finish(e.out);
  return std::move(e.out);
}

void layout_finish(Layout& layout) {
  while (layout.rows.size() % 18) layout.rows.push_back(0xFF);
  check(layout.blocks.size() <= kChunkTableMax && layout.rows.size() <= kRowsMax,
        "Track exceeds engine layout capacity");
}

void layout_store(const Layout& layout, uint8_t* record) {
  memcpy(record, layout.pool.data(), layout.pool.size());
  memcpy(record + 9216, layout.blocks.data(), layout.blocks.size());
  memcpy(record + 17920, layout.rows.data(), layout.rows.size());
  put16(record, kChunkBytes, uint32_t(layout.blocks.size()));
  put16(record, kRowBytes, uint32_t(layout.rows.size()));
}

void shortcuts(const xmlNode* root, uint8_t* record) {
  std::map<uint32_t, Rect> jumps, landings;
  each_child(root, "objectgroup", [&](const xmlNode* group) {
    each_child(group, "object", [&](const xmlNode* object) {
      const std::string name = attr(object, "name");
      const size_t sep = name.find('_');
      check(sep != std::string::npos, "Shortcut rectangle needs J_n/L_n name");
      Rect r;
      r.n = number(name.substr(sep + 1), 65535);
      r.x = half(object, "x");
      r.y = half(object, "y");
      r.width = half(object, "width");
      r.height = half(object, "height");
      r.value = 255;
      each_child(object, "properties", [&](const xmlNode* list) {
        each_child(list, "property", [&](const xmlNode* p) { r.value = uint8_t(number(attr(p, "value"), 255)); });
      });
      auto& set = name.find('J') != std::string::npos ? jumps : landings;
      check(set.emplace(r.n, r).second, "Duplicate shortcut rectangle");
    });
  });
  uint32_t i = 0;
  for (const auto& [n, j] : jumps) {
    const auto l = landings.find(n);
    check(l != landings.end() && i < kMaxPairs, "Unpaired or excess shortcuts");
    const Rect& land = l->second;
    const uint32_t v[8] = {j.x,    j.y,    bound(j.x, j.width),    bound(j.y, j.height),
                           land.x, land.y, bound(land.x, land.width), bound(land.y, land.height)};
    uint8_t* slot = record + kShortcuts + 17 * i;
    for (int k = 0; k < 8; ++k) put16(slot, size_t(2 * k), v[k]);
    slot[16] = land.value;
    ++i;
  }
  check(jumps.size() == landings.size(), "Unpaired shortcut landing");
  put16(record, kShortcuts + 17 * i, 0xFFFF);
}

void track(const Props& keys, const Files& files, const Reconstruction& recon, uint8_t* record) {
  file_step(files, keys, "TilesetTSX", [&](const fs::path& path) {
    const Xml tileset(path);
    tile_properties(tileset.root(), record);
  });
  file_step(files, keys, "TrackFile", [&](const fs::path& path) {
    const Xml map(path);
    const std::vector<uint32_t> cells = layer(map.root(), "", kMapWidth, kMapHeight);
    track_check(cells);
    // The recorded layout stands in for the map's: its faults are the metadata's.
    if (recon.applies("layout"))
      file_step(files, keys, "ReconstructionFile", [&](const fs::path&) { recon.write(record, "layout"); });
    else
      layout_store(layout_encode(cells), record);
    shortcuts(map.root(), record);
  });
}

}  // namespace sneshalcyn::svedit
