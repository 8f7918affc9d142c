// The editor project's track: the layout encoding with its sharing and
// overlaps and its three capacities, the tile property planes and the
// shortcut pairs read from the track map's objects.
#include <cstring>

#include "content/course.h"
#include "svedit_test_util.h"

namespace {

using namespace svt;
namespace sv = sneshalcyn::svedit;

// Feeds small constructed maps and XML fragments to the track code and checks exact bytes, offsets
// and error texts. The layout tests fill a cell map, encode it and follow the result from table to
// table: 512 chunk numbers, then lists of 16 two-byte row entries, then rows of two-byte pool
// offsets. u16 reads those entries low byte first. The XML tests write into one record held by the
// fixture, which keeps its content between calls, so a test clears it where old bytes would
// matter.
uint16_t u16(const std::vector<uint8_t>& v, size_t at) { return uint16_t(v[at] | v[at + 1] << 8); }

// Metatile keys (0, b, c, d) with b, c, d in 1..199 cannot overlap in the
// pool: no key starts with a byte that ends another. Cell values are codes + 1.
void distinct_metatile(std::vector<uint32_t>& cells, uint32_t index, uint32_t c, uint32_t r, uint32_t m) {
  // Splits index into base-199 digits, so different indices give different metatiles: 400 gives
  // the values 0, 4, 4, 2. The largest digit value is 200, just below the 201 that
  // EqualChunksShareUnlessSpecial uses as a special marker.
  const uint32_t v[4] = {0, 2 + index % 199, 2 + index / 199 % 199, 2 + index / (199 * 199)};
  track_metatile(cells, c, r, m, v);
}

TEST(SveditLayout, AllEmptyMapIsOneZeroMetatileRowAndChunk) {
  const sv::Layout l = sv::layout_encode(track_cells());
  EXPECT_EQ(l.pool, std::vector<uint8_t>(4, 0));
  // One row is 16 two-byte pool offsets, all 0 here. Four bytes of 0xFF then fill the 32 bytes up
  // to 36, the next multiple of 18.
  std::vector<uint8_t> rows(36, 0xFF);
  std::fill(rows.begin(), rows.begin() + 32, 0);
  EXPECT_EQ(l.rows, rows);
  // 512 chunk numbers plus one list of 16 two-byte entries.
  ASSERT_EQ(l.blocks.size(), 544u);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(l.blocks[i], 0) << i;
  for (size_t r = 0; r < 16; ++r) EXPECT_EQ(u16(l.blocks, 512 + 2 * r), 0x7000);
}

TEST(SveditLayout, EqualChunksShareUnlessSpecial) {
  const struct {
    uint32_t marker;  // placed in both chunks' second metatile row
    bool shared;
  } cases[] = {{7, true}, {201, false}};
  for (const auto& c : cases) {
    std::vector<uint32_t> cells = track_cells();
    for (uint32_t chunk : {0u, 1u}) {
      const uint32_t v[4] = {5, 6, 7, c.marker};
      // Both chunks get the same metatile at the same place, so their content is equal and only
      // the marker value decides whether they are shared.
      track_metatile(cells, chunk, 1, 3, v);
    }
    const sv::Layout l = sv::layout_encode(cells);
    SCOPED_TRACE(c.marker);
    if (c.shared) {
      EXPECT_EQ(l.blocks[0], l.blocks[1]);
      EXPECT_EQ(l.blocks.size(), 512u + 2 * 32);  // the marked list and the empty one
    } else {
      EXPECT_NE(l.blocks[0], l.blocks[1]);
      // The list of chunk number n starts at 512 + 32 * n. Its first entry is the plain row 0, and
      // the one two bytes later is the marked row 1.
      const size_t a = 512 + 32 * l.blocks[0], b = 512 + 32 * l.blocks[1];
      EXPECT_NE(u16(l.blocks, a + 2), u16(l.blocks, b + 2)) << "the special row is stored twice";
      EXPECT_EQ(u16(l.blocks, a), u16(l.blocks, b)) << "plain rows are still shared";
    }
  }
}

TEST(SveditLayout, PoolOverlapsTheTailOfTheLastKey) {
  std::vector<uint32_t> cells = track_cells();
  const uint32_t first[4] = {0, 2, 3, 4}, second[4] = {3, 4, 5, 6};  // codes 00 01 02 03, 02 03 04 05
  track_metatile(cells, 0, 0, 0, first);
  // The pool ends in 02 03 when this key arrives and the key begins with the same two codes, so
  // only 04 05 are added.
  track_metatile(cells, 0, 0, 1, second);
  const sv::Layout l = sv::layout_encode(cells);
  const std::vector<uint8_t> head = {0, 1, 2, 3, 4, 5};
  // Only the head is compared, because the empty metatile in the rest of the map adds its own key
  // behind it.
  EXPECT_EQ(std::vector<uint8_t>(l.pool.begin(), l.pool.begin() + 6), head);
  EXPECT_EQ(u16(l.rows, 0), 0);
  EXPECT_EQ(u16(l.rows, 2), 2);  // pool length 4 - 2
}

TEST(SveditLayout, TrackValuesAboveTileRangeAreRefused) {
  // 257 is one past the highest tile value. The other three are small tile numbers with one of
  // Tiled's flip flags set, in bits 31, 30 and 29.
  for (const uint32_t v : {257u, 0x80000001u, 0x40000003u, 0x20000002u}) {
    std::vector<uint32_t> cells = track_cells();
    cells[777] = v;
    EXPECT_EQ(error_of([&] { sv::track_check(cells); }), "Unsupported flipped or out-of-range track tile") << v;
  }
  std::vector<uint32_t> cells = track_cells();
  // The highest value that is accepted.
  cells[5] = 256;
  EXPECT_EQ(error_of([&] { sv::track_check(cells); }), "");
}

TEST(SveditLayout, CapacitiesOfPoolAndChunks) {
  // 2,304 four-byte metatiles fill the pool; the next one does not fit.
  // The empty metatile that follows the marked ones is one key more.
  for (const uint32_t count : {2303u, 2304u}) {
    std::vector<uint32_t> cells = track_cells();
    // Fills the chunks one after another, 256 metatiles each: i = 2303 lands in chunk 8, row 15,
    // column 15. With the empty key, 2303 marked metatiles make exactly 2304 keys.
    for (uint32_t i = 0; i < count; ++i) distinct_metatile(cells, i, i / 256, i / 16 % 16, i % 16);
    EXPECT_EQ(error_of([&] { sv::layout_encode(cells); }), count > 2303 ? "Track exceeds tile pool limit" : "")
        << count;
  }
  // 256 stored chunk lists fit; a 257th does not (the empty chunk counts).
  for (const uint32_t count : {255u, 256u}) {
    std::vector<uint32_t> cells = track_cells();
    // A single marked metatile per chunk keeps the pool small, so the chunk limit is the one that
    // is reached.
    for (uint32_t i = 0; i < count; ++i) distinct_metatile(cells, i, i, 0, 0);
    EXPECT_EQ(error_of([&] { sv::layout_encode(cells); }), count > 255 ? "Track exceeds 256 unique chunks" : "")
        << count;
  }
}

TEST(SveditLayout, FinishPadsAndChecksEngineCapacity) {
  // The limits are 512 + 256 * 32 = 8704 bytes of blocks and 2048 * 18 = 36864 bytes of rows. The
  // last case expects 36866 to have grown to 2049 * 18 = 36882 although it is refused, so the
  // padding must be in place before the error is thrown.
  const struct {
    size_t blocks, rows, padded;
    const char* error;
  } cases[] = {
      {544, 32, 36, ""},
      {544, 36, 36, ""},
      {8704, 36864, 36864, ""},
      {8720, 36, 36, "Track exceeds engine layout capacity"},
      {544, 36866, 36882, "Track exceeds engine layout capacity"},
  };
  for (const auto& c : cases) {
    // The filler 0x11 makes sure that a 0xFF at the end can only come from the padding.
    sv::Layout l{std::vector<uint8_t>(4), std::vector<uint8_t>(c.blocks), std::vector<uint8_t>(c.rows, 0x11)};
    EXPECT_EQ(error_of([&] { sv::layout_finish(l); }), c.error) << c.rows;
    EXPECT_EQ(l.rows.size(), c.padded);
    if (c.padded > c.rows) {
      EXPECT_EQ(l.rows.back(), 0xFF);
    }
  }
}

TEST(SveditLayout, StoreWritesTablesAndUsedLengths) {
  std::vector<uint32_t> cells = track_cells();
  const uint32_t v[4] = {9, 9, 9, 9};
  track_metatile(cells, 40, 2, 2, v);
  const sv::Layout l = sv::layout_encode(cells);
  std::vector<uint8_t> record(sizeof(SorvexCourse), 0);
  sv::layout_store(l, record.data());
  const auto* course = reinterpret_cast<const SorvexCourse*>(record.data());
  EXPECT_EQ(course->chunk_bytes, l.blocks.size());
  EXPECT_EQ(course->row_bytes, l.rows.size());
  EXPECT_EQ(course->row_bytes % 18, 0);
  // Each comparison covers the used length only; what the record holds beyond it is not checked
  // here.
  EXPECT_EQ(memcmp(course->pool, l.pool.data(), l.pool.size()), 0);
  EXPECT_EQ(memcmp(course->chunk_map, l.blocks.data(), l.blocks.size()), 0);
  EXPECT_EQ(memcmp(course->rows, l.rows.data(), l.rows.size()), 0);
  EXPECT_EQ(course->chunk_map[40], 1);  // after the empty chunk
}

// Both helpers wrap the given elements in a minimal document, run one reader on the shared record
// and return its error text, empty on success. The record is not reset between calls.
class SveditTrackXml : public SveditTest {
 protected:
  std::vector<uint8_t> record = std::vector<uint8_t>(sizeof(SorvexCourse), 0);
  std::string properties(const std::string& tiles) {
    // Parsing happens outside error_of, so malformed XML would throw out of the helper instead of
    // coming back as text.
    const sv::Xml xml("<tileset>" + tiles + "</tileset>", "t.tsx");
    return error_of([&] { sv::tile_properties(xml.root(), record.data()); });
  }
  std::string shortcuts(const std::string& objects) {
    const sv::Xml xml("<map><objectgroup name=\"a\">" + objects + "</objectgroup></map>", "t.tmx");
    return error_of([&] { sv::shortcuts(xml.root(), record.data()); });
  }
};

std::string tile(uint32_t id, const std::vector<std::pair<std::string, std::string>>& props) {
  std::string s = "<tile id=\"" + std::to_string(id) + "\"><properties>";
  for (const auto& [name, value] : props) s += "<property name=\"" + name + "\" value=\"" + value + "\"/>";
  return s + "</properties></tile>";
}

TEST_F(SveditTrackXml, TilePropertyTable) {
  const struct {
    const char* name;
    int plane;
    uint8_t bit;
  } table[] = {
      {"MAIN", 0, 0x80},       {"BRANCH", 0, 0x40},      {"DIRT", 1, 0x80},     {"JUMP", 1, 0x40},
      {"LANDMINE", 1, 0x20},   {"DASH", 1, 0x10},        {"DOWNPULL_MAGNET", 1, 0x08}, {"MAGNET", 1, 0x04},
      {"ICE", 2, 0x80},        {"RIGHT_PUSH", 2, 0x40},  {"LEFT_PUSH", 2, 0x20}, {"PIT", 2, 0x10},
      {"CUSTOM1", 2, 0x01},    {"CUSTOM2", 2, 0x02},     {"CUSTOM3", 2, 0x04},  {"CUSTOM4", 2, 0x08},
      {"BARRIER", 3, 0x10},    {"WALL", 3, 0x20},        {"BACKGROUND", 3, 0x80},
  };
  for (const auto& t : table) {
    std::fill(record.begin(), record.end(), 0);
    // The extra DIRT of 0 must set nothing. In the DIRT round it follows a DIRT of 1, so this also
    // shows that a 0 does not clear a bit already set.
    ASSERT_EQ(properties(tile(200, {{t.name, "1"}, {"DIRT", "0"}})), "") << t.name;
    // The four planes lie one after another with a byte per tile: tile 200 in plane 2 is at 83232
    // + 512 + 200 = 83944. Checking all four catches a bit set in the wrong plane.
    for (int p = 0; p < 4; ++p)
      EXPECT_EQ(record[83232 + 256 * p + 200], p == t.plane ? t.bit : 0) << t.name << " plane " << p;
  }
}

TEST_F(SveditTrackXml, TilePropertyRulesAndRefusals) {
  // BRANCH comes first here and MAIN still wins, leaving 0x80 rather than both bits.
  EXPECT_EQ(properties(tile(3, {{"BRANCH", "1"}, {"MAIN", "1"}}) + tile(4, {{"BRANCH", "1"}})), "");
  EXPECT_EQ(record[83232 + 3], 0x80);
  EXPECT_EQ(record[83232 + 4], 0x40);
  // Names are case-sensitive, a value above 1 is refused, and 256 is one past the last tile id.
  // The tile without an id ends in the message of the standard library's own number conversion.
  const struct {
    std::string tiles, error;
  } cases[] = {
      {tile(1, {{"ice", "1"}}), "Unsupported tile property: ice"},
      {tile(1, {{"ICE", "2"}}), "Numeric value out of range"},
      {tile(256, {{"ICE", "1"}}), "Numeric value out of range"},
      {"<tile><properties/></tile>", "stoul"},
  };
  for (const auto& c : cases) EXPECT_EQ(properties(c.tiles), c.error) << c.tiles;
}

// Positions and sizes are passed as text, so that tests can also give values that are not numbers.
std::string object(const std::string& name, const std::string& x, const std::string& y = "0",
                   const std::string& w = "2", const std::string& h = "2", const std::string& props = "") {
  return "<object name=\"" + name + "\" x=\"" + x + "\" y=\"" + y + "\" width=\"" + w + "\" height=\"" + h + "\">" +
         props + "</object>";
}

std::string pairs(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += object("J_" + std::to_string(i), "2") + object("L_" + std::to_string(i), "4");
  return s;
}

TEST_F(SveditTrackXml, ShortcutPairsAndTheirRecords) {
  // The rectangles are deliberately out of order, as pairing goes by number and not by position. A
  // name only has to start with L to be a landing, as Land_1 shows.
  ASSERT_EQ(shortcuts(object("L_2", "8") + object("J_2", "10.9", "4", "6", "8") + object("Land_1", "40") +
                      object("J_1", "100", "200", "20", "40",
                             "<properties><property name=\"a\" value=\"3\"/><property name=\"b\" value=\"9\"/>"
                             "</properties>")),
            "");
  const uint8_t* s = record.data() + 86957;
  // i counts two-byte words from the start of the records. The second record starts at the odd
  // byte 17, which is why it is read by hand below.
  auto at = [&](int i) { return s[2 * i] | s[2 * i + 1] << 8; };
  // Pair 0 is J_1 (numbers ascending) with Land_1; values are halved.
  const int first[8] = {50, 100, 60, 120, 20, 0, 21, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(at(i), first[i]) << i;
  // Byte 16 closes a 17-byte record; it is 255 when the landing has no property.
  EXPECT_EQ(s[16], 255);  // the landing's value; J_1's own properties do not count
  // The left edge 10.9 is halved and loses its fraction, giving 5.
  const int second[8] = {5, 2, 8, 6, 4, 0, 5, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s[17 + 2 * i] | s[18 + 2 * i] << 8, second[i]) << i;
  // Word 17 is byte 34, right after two records of 17 bytes, where the end mark 0xFFFF stands.
  EXPECT_EQ(at(17), 0xFFFF);

  std::fill(record.begin(), record.end(), 0);
  ASSERT_EQ(shortcuts(object("J_1", "0") + object("X_1", "0", "0", "2", "2",
                                                  "<properties><property name=\"q\" value=\"6\"/></properties>")),
            "");
  EXPECT_EQ(record[86957 + 16], 6);  // X_1 is a landing
  std::fill(record.begin(), record.end(), 0);
  // Without any pair the end mark stands where the first record would be.
  ASSERT_EQ(shortcuts(""), "");
  EXPECT_EQ(record[86957] | record[86958] << 8, 0xFFFF);
  // Sixteen pairs are the most that fit; the end mark follows at 16 * 17 = 272 bytes.
  ASSERT_EQ(shortcuts(pairs(16)), "");
  EXPECT_EQ(record[86957 + 17 * 16] | record[86958 + 17 * 16] << 8, 0xFFFF);
}

TEST_F(SveditTrackXml, ShortcutRefusals) {
  // Halved values must fit 16 bits, so a width of 131072 fails at 65536. The edges are checked as
  // well: 120000 and 20000 each fit, but (120000 + 20000) / 2 = 70000 does not. Names must carry a
  // number that also fits 16 bits, each J needs a landing of the same number, and pairs(17) is one
  // more than allowed.
  const struct {
    std::string objects, error;
  } cases[] = {
      {object("J3", "0"), "Shortcut rectangle needs J_n/L_n name"},
      {object("J_x", "0"), "stoul"},
      {object("J_65536", "0"), "Numeric value out of range"},
      {object("J_1", "0", "0", "131072"), "Shortcut rectangle out of range"},
      {object("J_1", "-2"), "Shortcut rectangle out of range"},
      {object("J_1", "nan"), "Shortcut rectangle out of range"},
      {object("J_1", "abc"), "stod"},
      {"<object name=\"J_1\" x=\"0\" y=\"0\" width=\"2\"/>", "stod"},
      {object("J_1", "120000", "0", "20000") + object("L_1", "0"), "Shortcut bounds overflow"},
      {object("J_1", "0") + object("L_1", "0", "130000", "2", "2000"), "Shortcut bounds overflow"},
      {object("J_1", "0") + object("J_1", "4"), "Duplicate shortcut rectangle"},
      {object("J_1", "0") + object("L_2", "0"), "Unpaired or excess shortcuts"},
      {object("J_1", "0") + object("L_1", "0") + object("L_2", "0"), "Unpaired shortcut landing"},
      {pairs(17), "Unpaired or excess shortcuts"},
  };
  // The trace shows only the start of the objects, since the text of 17 pairs is long.
  for (const auto& c : cases) EXPECT_EQ(shortcuts(c.objects), c.error) << c.objects.substr(0, 120);
}

}  // namespace
