// Course extraction: the .layout manifest, one slot of a synthetic donor
// cut into a course record, palette cycling and the horizon fog.
#include <gtest/gtest.h>

#include <cstring>

#include "../common/donor_rom.h"
#include "content/course_extract.h"
#include "course_pack_util.h"

namespace {

namespace fs = std::filesystem;

// Writes a synthetic donor's manifest to a temporary folder, reads it back, cuts slots out of the
// donor image in memory and checks bytes of the resulting record. Both helpers return an empty
// string on success and the message otherwise, so one comparison covers result and reason. The
// manifest is read before the slot is cut, and the fixture's layout carries it between the two
// steps. The last tests apply palette cycling and fog from a nearly blank record.
const char kInvalid[] = "Invalid course extraction manifest";

class ExtractTest : public dpt::TempDirTest {
 protected:
  char msg[256] = "";
  SorvexCourseLayout layout{};
  std::string read_layout(const std::string& text) {
    dpt::write_file(dir / "d.layout", text);
    msg[0] = 0;
    return SorvexCourseLayoutRead((dir / "d.layout").c_str(), &layout, msg, sizeof msg) ? "" : msg;
  }
  std::string extract(DonorRom& donor, uint32_t slot, SorvexCourse* out, const std::string& extra = "") {
    const std::string e = read_layout(donor.layout + extra);
    // A manifest error ends it here, before the extraction is tried, so out is not touched.
    if (!e.empty()) return e;
    msg[0] = 0;
    return SorvexCourseExtract(donor.image.data(), donor.image.size(), &layout, slot, out, msg, sizeof msg) ? "" : msg;
  }
};

TEST_F(ExtractTest, ManifestRules) {
  const std::string base = DonorRom().layout;
  auto without = [&](const std::string& key) {
    std::string t = base;
    // A key on the first line has no break before it: find gives npos, at + 1 wraps to 0 and the
    // first line goes, as wanted. A key that is missing altogether would also take out the first
    // line.
    const size_t at = t.find("\n" + key + "=");
    return t.erase(at + 1, t.find('\n', at + 1) - at);
  };
  // Order matters in these texts. count goes ahead of lines that name slots, and with 4 slots 3 is
  // the last valid one. The unknown feature is reported although a broken line follows, so reading
  // stops at the first error. The last two rows fix the line length: 158 characters pass, 159 do
  // not.
  const struct {
    std::string text, expected;
  } cases[] = {
      {base, ""},
      {without("format"), kInvalid},
      {without("shortcuts"), kInvalid},
      {without("music"), ""},
      {base + "pools=008000\n", kInvalid},
      {base + "format=sorvex-course-1\n", kInvalid},
      {base + "unknown=1\n", kInvalid},
      {base + "no equals sign\n", kInvalid},
      {base + "count=2\n", kInvalid},
      {"count=0\n" + without("count"), kInvalid},
      {"count=129\n" + without("count"), kInvalid},
      {"count=4\nspc=3|solvane\n" + without("count"), ""},
      {"count=4\nspc=4|solvane\n" + without("count"), kInvalid},
      {base + "spc=1|nowhere\n", kInvalid},
      {base + "spc=1|ashford\nspc=1|dunmere\n", kInvalid},
      {base + "require=1|moon-gravity\nthis line is broken\n", "Unsupported required course feature"},
      {base + "require=1|fall-down\nrequire=1|fall-down\n", kInvalid},
      {base + "require=all|fall-down\nrequire=1|prism-lane\n", ""},
      {base + "require=all|fall-down\nrequire=1|fall-down\n", kInvalid},
      {base + "require=all|fall-down\nrequire=all|fall-down\n", kInvalid},
      {base + "require=5|fall-down\n", kInvalid},
      {base + "msu=1|3\n", kInvalid},
      {base + "msu_source=ost\nmsu=1|3\n", ""},
      {base + "msu_source=ost\nmsu=130|3\n", kInvalid},
      {base + "msu_source=ost\nmsu=1|0\n", kInvalid},
      {base + "msu_source=_ost\nmsu=1|1\n", kInvalid},
      {base + "msu_source=ost\n", kInvalid},
      {base + "palette_cycles=0\n" , kInvalid},
      {base + "pools=1000000\n", kInvalid},
      {base + "intro_glyph=64|8000|8010\n", ""},
      {base + "intro_glyph=70|8000|8010\n", kInvalid},
      {base + "intro_glyph=64|0000|8010\n", kInvalid},
      {base + "intro_glyph=64|8000|8010\nintro_glyph=64|8020|8030\n", kInvalid},
      {base + "intro_glyph=64|8000|8010x\n", kInvalid},
      {base + "# " + std::string(156, 'c') + "\n", ""},
      {base + "# " + std::string(157, 'c') + "\n", kInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(read_layout(c.text), c.expected) << c.text.substr(0, 80);
  EXPECT_FALSE(SorvexCourseLayoutRead((dir / "none.layout").c_str(), &layout, msg, sizeof msg));
  EXPECT_STREQ(msg, "Missing .layout extraction manifest");
}

TEST_F(ExtractTest, ASlotBecomesAValidCourseRecord) {
  DonorRom donor;
  SorvexCourse c;
  ASSERT_EQ(extract(donor, 1, &c, "require=all|grip-magnets\nrequire=1|soft-horizon-fog\n"), "");
  EXPECT_EQ(c.pool[0], 0x11);
  EXPECT_EQ(c.sky_front[1343], 0x51);
  EXPECT_EQ(c.minimap[0], 0x71);
  EXPECT_EQ(c.settings, 0x12);
  EXPECT_EQ(c.gradient, 0x22);
  EXPECT_EQ(memcmp(c.map_position, "\x01\x02\x03\x04", 4), 0);
  EXPECT_EQ(memcmp(c.opponents, "\x0A\x0B\x0C", 3), 0);
  EXPECT_EQ(c.chunk_bytes, 8704);
  EXPECT_EQ(c.row_pointers[0][15], 0x7000);
  EXPECT_EQ(c.row_bytes, 36);
  EXPECT_EQ(c.rows[2] | (c.rows[3] << 8), 4);
  // Tiles: each nibble ORed with the tile's palette byte.
  EXPECT_EQ(c.graphics[64 * 3], (uint8_t)(0x30 | (3 >> 4)));
  // The source byte 3 splits into 0 and 3, high nibble first, giving pixels 0x30 and 0x33.
  EXPECT_EQ(c.graphics[64 * 3 + 1], (uint8_t)(0x30 | 3));
  EXPECT_STREQ(c.name, "CD");
  // Four points from (100, 200) stepping by (+8, -8), flagged at 2.
  EXPECT_EQ(c.checkpoint_last, 3);
  EXPECT_EQ(c.checkpoints[0] | (c.checkpoints[1] << 8), 100);
  // Coordinates are little-endian words, the second one 512 bytes after the first. Point 3 is 100
  // + 3 * 8 = 124 and 200 - 3 * 8 = 176.
  EXPECT_EQ(c.checkpoints[2 * 3] | (c.checkpoints[2 * 3 + 1] << 8), 124);
  EXPECT_EQ(c.checkpoints[512 + 2 * 3] | (c.checkpoints[512 + 2 * 3 + 1] << 8), 176);
  EXPECT_EQ(c.checkpoints[SORVEX_CHECKPOINT_ATTR3 + 1], 5);
  EXPECT_EQ(c.has_flagged_checkpoint, 1);
  EXPECT_EQ(c.flagged_checkpoint, 2);
  EXPECT_EQ(c.shortcuts[16], 0x99);
  EXPECT_EQ(c.shortcuts[17] | (c.shortcuts[18] << 8), 0xFFFF);
  EXPECT_EQ(c.has_palette_cycles, 1);
  EXPECT_EQ(c.palette_cycle_count, 2);
  EXPECT_EQ(c.palette_cycles[1], 16);
  EXPECT_EQ(c.has_music, 1);
  EXPECT_EQ(c.music, 18);
  // Two bits, one from the "all" line and one from the line for slot 1: the two are merged.
  EXPECT_EQ(c.features, 0x09);
  EXPECT_TRUE(SorvexCourseValidate(&c, msg, sizeof msg)) << msg;
  // This record is not cleared beforehand, and memcmp covers unused tails too, so the extraction
  // must set the whole record.
  SorvexCourse again;
  ASSERT_EQ(extract(donor, 1, &again, "require=all|grip-magnets\nrequire=1|soft-horizon-fog\n"), "");
  EXPECT_EQ(memcmp(&c, &again, sizeof c), 0);
  // The copy already holds a hash, so an equal result shows that the hash field does not feed into
  // itself.
  SorvexCourse rehashed = c;
  SorvexCourseHash(&rehashed);
  EXPECT_EQ(memcmp(rehashed.hash, c.hash, 32), 0);
}

TEST_F(ExtractTest, RowWordsGiveTheirLowBitPairsToTheNinthWord) {
  DonorRom donor;
  SorvexCourse c;
  ASSERT_EQ(extract(donor, 0, &c), "");
  EXPECT_EQ(c.rows[0] | (c.rows[1] << 8), 2 >> 2);
  EXPECT_EQ(c.rows[2] | (c.rows[3] << 8), 10 >> 2);
  // The source words 2 and 10 both end in the bits 10 and keep 0 and 2 after the shift. Eight such
  // pairs make 0xAAAA in the ninth word, and byte 18 starts the next group.
  EXPECT_EQ(c.rows[16] | (c.rows[17] << 8), 0xAAAA);
  EXPECT_EQ(c.rows[18] | (c.rows[19] << 8), 2 >> 2);
}

TEST_F(ExtractTest, ManifestExtrasOverrideMusicAndAddMsuAndGlyphs) {
  DonorRom donor;
  memcpy(donor.at(donor.names[0]), "ABCDEF\x64\x8A", 9);
  const uint32_t upper = donor.alloc(32);
  // Different fills for the two 16-byte halves show their order in the stored glyph: the code is
  // at 0, the first half from 1 and the second from 17.
  memset(donor.at(upper), 0xAB, 16);
  memset(donor.at(upper + 16), 0xCD, 16);
  char glyphs[128];
  snprintf(glyphs, sizeof glyphs, "intro_glyph=64|%06x|%06x\nintro_glyph=a0|%06x|%06x\n", upper, upper + 16, upper,
           upper);
  SorvexCourse c;
  ASSERT_EQ(extract(donor, 0, &c, std::string("spc=0|galehollow\nmsu_source=ost-1\nmsu=0|7\n") + glyphs), "");
  EXPECT_EQ(c.music, 81);
  EXPECT_EQ(c.msu_track, 7);
  EXPECT_STREQ(c.msu_source, "ost-1");
  // Two glyph lines were given, but only 0x64 occurs in the name; a0 is left out.
  ASSERT_EQ(c.intro_glyph_count, 1);
  EXPECT_EQ(c.intro_glyphs[0][0], 0x64);
  EXPECT_EQ(c.intro_glyphs[0][1], 0xAB);
  EXPECT_EQ(c.intro_glyphs[0][17], 0xCD);
}

TEST_F(ExtractTest, BadDonorDataRefusesTheCourse) {
  const char kBad[] = "Course resources contain invalid pointers, sizes or checkpoints";
  SorvexCourse c;
  memset(&c, 0x5A, sizeof c);
  const SorvexCourse before = c;
  {
    DonorRom donor;
    // A tile is 33 bytes, a palette byte and 32 bytes of pixels; this spoils the palette byte of
    // tile 5. Only slot 0 uses it, so slot 1 still extracts.
    donor.put8(donor.tiles[0] + 33 * 5, 0x13);
    EXPECT_EQ(extract(donor, 0, &c), kBad);
    EXPECT_EQ(extract(donor, 1, &c), "");
  }
  {
    DonorRom donor(255);
    EXPECT_EQ(extract(donor, 0, &c), kBad);
  }
  {
    DonorRom donor(254);
    EXPECT_EQ(extract(donor, 0, &c), "");
    // 254 points are the most accepted, with 253 as the last index; 255 are refused above.
    EXPECT_EQ(c.checkpoint_last, 253);
  }
  {
    // 256 detached records and no end.
    DonorRom donor;
    const uint32_t list = donor.alloc(9 * 256);
    for (int r = 0; r < 256; r++) {
      memcpy(donor.at(list + 9 * r), donor.at(donor.paths[0]), 9);
      donor.put8(list + 9 * r, 255);
      donor.put8(list + 9 * r + 4, 0);
    }
    memcpy(donor.at(list + 9 * 255 + 1), donor.at(donor.paths[0] + 1), 2);
    const size_t at = donor.layout.find("paths=") + 6;
    // The path table's address is read back from the manifest text, six hex digits after the key,
    // and its first entry, slot 0, is pointed at the new list.
    const uint32_t table = (uint32_t)std::stoul(donor.layout.substr(at, 6), nullptr, 16);
    donor.put24(table, list);
    EXPECT_EQ(extract(donor, 0, &c), kBad);
  }
  {
    DonorRom donor;
    // The layout still names addresses beyond the shortened image, so the size passed in must stop
    // the reads.
    donor.image.resize(0x10000);
    EXPECT_EQ(extract(donor, 0, &c), kBad);
  }
  // Filled again because the successful extractions above wrote to c; a slot outside the manifest
  // must leave the record as it was.
  memset(&c, 0x5A, sizeof c);
  DonorRom donor;
  EXPECT_EQ(extract(donor, 2, &c), "Course index outside extraction manifest");
  EXPECT_EQ(memcmp(&c, &before, sizeof c), 0);
}

TEST(CourseRuntime, PaletteRunsRotateByOneColour) {
  SorvexCourse c{};
  c.palette_cycle_count = 2;
  c.palette_cycles[0] = 0;
  // Entries are byte offsets into 16-bit colours, so 32 means colour 16. The eight colours from
  // there move up by one and the last becomes the first.
  c.palette_cycles[1] = 32;
  uint16_t palette[112];
  for (int i = 0; i < 112; i++) palette[i] = (uint16_t)i;
  SorvexCourseCyclePalette(&c, palette);
  const uint16_t first[8] = {7, 0, 1, 2, 3, 4, 5, 6};
  const uint16_t third[8] = {23, 16, 17, 18, 19, 20, 21, 22};
  EXPECT_EQ(memcmp(palette, first, sizeof first), 0);
  EXPECT_EQ(memcmp(palette + 16, third, sizeof third), 0);
  EXPECT_EQ(palette[8], 8);
}

TEST(CourseRuntime, HorizonFogFollowsTheCoursesFeature) {
  // 290767 is 0x46FCF, just past the three bytes at 0x46FCC: the smallest image that holds both
  // places. One byte less is refused at the end.
  std::vector<uint8_t> image(290767, 0);
  SorvexCourse c{};
  c.features = SORVEX_FEATURE_SOFT_HORIZON_FOG;
  ASSERT_TRUE(SorvexCourseApplyHorizonFog(&c, image.data(), image.size()));
  EXPECT_EQ(memcmp(&image[0x46F9F], "\x61\x63\x68", 3), 0);
  EXPECT_EQ(memcmp(&image[0x46FCC], "\xE1\xE4\xE8", 3), 0);
  // A null course writes the ordinary values back, so one course's fog does not stay for the next.
  ASSERT_TRUE(SorvexCourseApplyHorizonFog(nullptr, image.data(), image.size()));
  EXPECT_EQ(memcmp(&image[0x46F9F], "\x6A\x6C\x6E", 3), 0);
  EXPECT_EQ(memcmp(&image[0x46FCC], "\xE6\xE7\xE8", 3), 0);
  EXPECT_FALSE(SorvexCourseApplyHorizonFog(&c, image.data(), image.size() - 1));
}

}  // namespace
