// Row compaction of the track layout: overlaps chained largest first with
// the fixed tie-break, no cycles, pinned rows kept whole, pointers
// rewritten, unused rows dropped, the capacity bound and the four refusals
// that leave both tables as they were.
#include <gtest/gtest.h>

#include "content/import/svedit_internal.h"
#include "svedit_test_util.h"

namespace {

namespace sv = sneshalcyn::svedit;
using svt::error_of;
using Row = std::vector<uint16_t>;  // 16 metatile references

// A pool of 68 bytes: plain metatiles at 0, 4, ..., 60 and, when asked,
// tile 0xC9 in the metatile at kPinned.
constexpr uint16_t kPinned = 64;
std::vector<uint8_t> pool(bool special = false) {
  std::vector<uint8_t> p(68, 1);
  if (special) p[kPinned + 1] = 0xC9;
  return p;
}

struct Tables {
  std::vector<uint8_t> rows, blocks = std::vector<uint8_t>(512, 0x33);
  // Appends a row to the row data; returns its offset.
  uint32_t row(const Row& refs) {
    const uint32_t at = uint32_t(rows.size());
    for (uint16_t r : refs) rows.push_back(uint8_t(r)), rows.push_back(uint8_t(r >> 8));
    return at;
  }
  void point(uint32_t offset) {
    const uint16_t p = uint16_t(0x7000 + offset);
    blocks.push_back(uint8_t(p)), blocks.push_back(uint8_t(p >> 8));
  }
  uint16_t pointer(size_t entry) const { return uint16_t(blocks[512 + 2 * entry] | blocks[513 + 2 * entry] << 8); }
  Row at(size_t offset) const {
    Row r;
    for (size_t i = 0; i < 16; ++i) r.push_back(uint16_t(rows[offset + 2 * i] | rows[offset + 2 * i + 1] << 8));
    return r;
  }
};

// References 4 * values: every value names a plain metatile of pool().
Row refs(std::initializer_list<int> values) {
  Row r;
  for (int v : values) r.push_back(uint16_t(4 * v));
  return r;
}

TEST(SveditCompact, FifteenReferenceOverlapPacksTwoRowsInto34Bytes) {
  Tables t;
  const Row a = refs({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 1});
  const Row b = refs({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 1, 14});
  t.point(t.row(a));
  t.point(t.row(b));
  sv::compactRows(t.rows, t.blocks, pool());
  EXPECT_EQ(t.rows.size(), 34u);
  EXPECT_EQ(t.pointer(0), 0x7000);
  EXPECT_EQ(t.pointer(1), 0x7002);
  EXPECT_EQ(t.at(0), a);
  EXPECT_EQ(t.at(2), b);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(t.blocks[i], 0x33) << "the chunk map is not touched";
}

TEST(SveditCompact, TiesAndCycles) {
  // A -> B and B -> A both overlap by ten references: one link, from A.
  {
    Tables t;
    const Row a = refs({6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const Row b = refs({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3});
    t.point(t.row(a));
    t.point(t.row(b));
    sv::compactRows(t.rows, t.blocks, pool());
    EXPECT_EQ(t.rows.size(), 44u);
    EXPECT_EQ(t.pointer(0), 0x7000);
    EXPECT_EQ(t.pointer(1), 0x7000 + 12);
  }
  // A -> C and B -> C overlap equally: C's one predecessor is A.
  {
    Tables t;
    const Row a = refs({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 5});
    const Row b = refs({6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 2, 3, 4, 5});
    const Row c = refs({2, 3, 4, 5, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    t.point(t.row(a));
    t.point(t.row(b));
    t.point(t.row(c));
    sv::compactRows(t.rows, t.blocks, pool());
    EXPECT_EQ(t.pointer(0), 0x7000);
    EXPECT_EQ(t.pointer(2), 0x7000 + 24);  // C follows A, sharing four references
    EXPECT_EQ(t.pointer(1), 0x7000 + 56);  // B stands alone after A's chain
    EXPECT_EQ(t.rows.size(), 88u);
  }
}

TEST(SveditCompact, PinnedRowsAreEmittedWhole) {
  Tables t;
  const Row a = refs({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1});
  Row p = refs({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 2});
  p[15] = kPinned;
  const Row b = refs({15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2, 3});
  t.point(t.row(a));
  t.point(t.row(p));
  t.point(t.row(b));
  sv::compactRows(t.rows, t.blocks, pool(true));
  EXPECT_EQ(t.rows.size(), 96u);  // A's tail is P's head, yet nothing is shared
  EXPECT_EQ(t.at(t.pointer(1) - 0x7000), p);
  EXPECT_EQ(t.pointer(1), 0x7000 + 32);
}

TEST(SveditCompact, SharedPointersUnusedRowsAndEmptyTable) {
  Tables t;
  const uint32_t unused = t.row(refs({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
  const uint32_t used = t.row(refs({3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4}));
  (void)unused;
  for (int i = 0; i < 5; ++i) t.point(used);
  sv::compactRows(t.rows, t.blocks, pool());
  EXPECT_EQ(t.rows.size(), 32u);
  for (size_t e = 0; e < 5; ++e) EXPECT_EQ(t.pointer(e), 0x7000);
  EXPECT_EQ(t.at(0)[15], 16);

  Tables empty;
  empty.row(refs({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  sv::compactRows(empty.rows, empty.blocks, pool());
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.blocks.size(), 512u);
}

// n pinned rows (nothing overlaps them), plus two plain rows that share 15
// references when tail is set: 32 * n (+ 34) bytes packed.
Tables pinned_rows(uint32_t n, bool tail) {
  Tables t;
  const Row p(16, kPinned);
  for (uint32_t i = 0; i < n; ++i) t.point(t.row(p));
  if (tail) {
    t.point(t.row(refs({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})));
    t.point(t.row(refs({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2})));
  }
  return t;
}

TEST(SveditCompact, CapacityBoundAndRefusalsLeaveTablesUnchanged) {
  Tables fits = pinned_rows(1152, false);
  EXPECT_EQ(error_of([&] { sv::compactRows(fits.rows, fits.blocks, pool(true)); }), "");
  EXPECT_EQ(fits.rows.size(), 36864u);

  Tables over = pinned_rows(1151, true);
  Tables huge;
  huge.rows.assign(65536, 0);
  huge.point(0);
  Tables outside;
  outside.row(Row(16, 4));
  outside.point(0);
  outside.point(2);  // runs two bytes past the end
  Tables bad_tile;
  Row past = refs({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  past[7] = 65;  // 65 + 4 > 68
  bad_tile.point(bad_tile.row(past));
  const struct {
    Tables* t;
    const char* error;
  } cases[] = {
      {&over, "Track exceeds compressed layout capacity"},
      {&huge, "Track exceeds row-address capacity"},
      {&outside, "Invalid row during compression"},
      {&bad_tile, "Invalid tile during compression"},
  };
  for (const auto& c : cases) {
    const Tables before = *c.t;
    EXPECT_EQ(error_of([&] { sv::compactRows(c.t->rows, c.t->blocks, pool(true)); }), c.error);
    EXPECT_EQ(c.t->rows, before.rows) << c.error;
    EXPECT_EQ(c.t->blocks, before.blocks) << c.error;
  }
}

}  // namespace
