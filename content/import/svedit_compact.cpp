// Row compaction of the track layout: when the plainly encoded rows overflow
// the engine's row area, the rows the chunk table points to are chained by
// the greedy shortest-common-superstring heuristic (largest overlap first,
// one successor and one predecessor per row, no cycles), so that a row's tail
// doubles as the next row's head. Rows holding special tiles stay whole.
#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

#include "content/course.h"
#include "content/data_pack.h"
#include "content/import/svedit_internal.h"

using sneshalcyn::data_pack::check;

namespace sneshalcyn::svedit {
namespace {

struct Edge {
  uint32_t from, to, overlap;
};

struct DistinctRow {
  uint8_t bytes[32];
  bool pinned;
};

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Largest k in 15..1 with the last k references of a equal to the first k
// of b, as a byte count (0 when none).
uint32_t overlap_bytes(const DistinctRow& a, const DistinctRow& b) {
  for (uint32_t k = 15; k > 0; --k)
    if (memcmp(a.bytes + 32 - 2 * k, b.bytes, 2 * k) == 0) return 2 * k;
  return 0;
}

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

void compactRows(std::vector<uint8_t>& rows, std::vector<uint8_t>& blocks, const std::vector<uint8_t>& pool) {
  check(rows.size() < 65536, "Track exceeds row-address capacity");
  const size_t entries = blocks.size() / 2;
  std::vector<DistinctRow> distinct;
  std::map<uint32_t, uint32_t> by_offset;  // old offset -> distinct-row number
  for (size_t e = 256; e < entries; ++e) {
    const uint32_t offset = uint16_t(get16(&blocks[2 * e]) - SORVEX_COURSE_ROWS_GUEST_BASE);
    if (by_offset.count(offset)) continue;
    check(offset + 32 <= rows.size(), "Invalid row during compression");
    DistinctRow row;
    memcpy(row.bytes, &rows[offset], 32);
    row.pinned = false;
    for (int m = 0; m < 16; ++m) {
      const uint32_t r = get16(row.bytes + 2 * m);
      check(r + 4 <= pool.size(), "Invalid tile during compression");
      for (uint32_t b = 0; b < 4; ++b) row.pinned |= pool[r + b] >= 0xC8 && pool[r + b] <= 0xCB;
    }
    by_offset.emplace(offset, uint32_t(distinct.size()));
    distinct.push_back(row);
  }

  const uint32_t n = uint32_t(distinct.size());
  std::vector<Edge> edges;
  for (uint32_t i = 0; i < n; ++i) {
    if (distinct[i].pinned) continue;
    for (uint32_t j = 0; j < n; ++j) {
      if (i == j || distinct[j].pinned) continue;
      if (const uint32_t w = overlap_bytes(distinct[i], distinct[j])) edges.push_back({i, j, w});
    }
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    if (a.overlap != b.overlap) return a.overlap > b.overlap;
    if (a.from != b.from) return a.from < b.from;
    return a.to < b.to;
  });

  std::vector<uint32_t> next(n, n), prev(n, n), shared(n, 0), parent(n), placed(n, 0);
  std::iota(parent.begin(), parent.end(), 0u);
  for (const Edge& e : edges) {
    if (next[e.from] != n || prev[e.to] != n) continue;
    const uint32_t a = find_root(parent, e.from), b = find_root(parent, e.to);
    if (a == b) continue;
    next[e.from] = e.to;
    prev[e.to] = e.from;
    parent[a] = b;
    shared[e.to] = e.overlap;
  }

  std::vector<uint8_t> packed;
  for (uint32_t s = 0; s < n; ++s) {
    if (prev[s] != n) continue;
    for (uint32_t a = s; a != n; a = next[a]) {
      placed[a] = uint32_t(packed.size() - shared[a]);
      packed.insert(packed.end(), distinct[a].bytes + shared[a], distinct[a].bytes + 32);
    }
  }
  check(packed.size() <= SORVEX_COURSE_ROWS_BYTES, "Track exceeds compressed layout capacity");

  for (size_t e = 256; e < entries; ++e) {
    const uint32_t offset = uint16_t(get16(&blocks[2 * e]) - SORVEX_COURSE_ROWS_GUEST_BASE);
    put16(blocks.data(), 2 * e, uint16_t(SORVEX_COURSE_ROWS_GUEST_BASE + placed[by_offset.at(offset)]));
  }
  rows = std::move(packed);
}

}  // namespace sneshalcyn::svedit
