// Course record: identity, structural check, course file write/read.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/course.h"

namespace {

// The process id keeps test processes that run at the same time from sharing a file in the common
// temporary folder. Nothing is created here.
std::string temp_path(const char* name) {
  return testing::TempDir() + "sorvex_course_" + std::to_string(getpid()) + "_" + name;
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so a caller that
// must tell them apart uses exists().
std::vector<uint8_t> slurp(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  // An int, so that the byte 0xFF (255) stays distinct from EOF; a char could end the loop in the
  // middle of binary data.
  int c;
  while ((c = fgetc(f)) != EOF) out.push_back((uint8_t)c);
  fclose(f);
  return out;
}

// Replaces whatever the file held. A failed ASSERT returns from this helper but does not stop the
// calling test.
void spill(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // An empty vector may have a null data(), so fwrite is skipped; fopen with "wb" has already left
  // a file of zero bytes.
  if (!bytes.empty()) {
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  fclose(f);
}

// True for a folder as well as a file.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The record lives on the heap because it is large. The tests rely on its zero start: fields they
// do not set must compare equal and hash the same between two records.
std::unique_ptr<SorvexCourse> zero_course() { return std::make_unique<SorvexCourse>(SorvexCourse{}); }

// Smallest valid course: one chunk whose 16 rows all point at row 0.
std::unique_ptr<SorvexCourse> minimal_course() {
  auto c = zero_course();
  // 512 bytes of chunk map plus 32 bytes for the 16 two-byte row pointers of one chunk. The zeroed
  // map then refers to chunk 0 throughout.
  c->chunk_bytes = 544;
  // 18 two-byte tiles. A row pointer covers 16 of them (32 bytes), so 0x7000, the start of the
  // rows, leaves 4 spare bytes and 0x7004 is the last pointer that fits.
  c->row_bytes = 36;
  for (auto& p : c->row_pointers[0]) p = 0x7000;
  // The shortcut list ends at an entry whose second byte has its top bit set. Here that is the
  // first entry, so the list is empty. The identity is left uncomputed; callers that compare it
  // run SorvexCourseHash themselves.
  c->shortcuts[0] = 0xFF;
  c->shortcuts[1] = 0xFF;
  return c;
}

// A course with every section carrying data, as a producer would leave it.
std::unique_ptr<SorvexCourse> rich_course() {
  auto c = zero_course();
  // A fixed seed makes two calls return the same record, which ReaderComputesIdentityAfresh needs
  // when it compares a second rich course with the fixture's.
  uint32_t seed = 12345;
  auto next = [&seed] { return (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16); };
  for (auto& b : c->pool) b = next();
  // Four chunks: 512 + 4 * 32 = 640 bytes. The map below uses cell % 4, so it refers to chunks 0
  // to 3, and all four get row pointers.
  c->chunk_bytes = 512 + 32 * 4;
  c->row_bytes = 18 * 40;
  for (unsigned cell = 0; cell < 512; cell++) c->chunk_map[cell] = (uint8_t)(cell % 4);
  for (unsigned f = 0; f < 4; f++)
    for (unsigned r = 0; r < 16; r++) c->row_pointers[f][r] = (uint16_t)(0x7000 + 2 * ((f * 16 + r) % 300));
  for (unsigned i = 0; i < c->row_bytes / 2; i++) {
    // Every seventh tile comes from the special range 0x3FF0 to 0x3FFC, the others are multiples
    // of 4 up to the limit of 9212. Tile 7 becomes 0x3FF7 and tile 8 becomes 32. Anything between
    // the two ranges would fail validation.
    const uint16_t v = (i % 7 == 0) ? (uint16_t)(0x3FF0 + i % 13) : (uint16_t)(4 * (i % 2304));
    c->rows[2 * i] = (uint8_t)v;
    c->rows[2 * i + 1] = (uint8_t)(v >> 8);
  }
  for (auto& b : c->graphics) b = next();
  for (auto& w : c->palettes) w = (uint16_t)(next() | (next() << 8)) & 0x7FFF;
  for (auto& b : c->sky_graphics) b = next();
  for (auto& b : c->sky_back) b = next();
  for (auto& b : c->sky_front) b = next();
  for (auto& b : c->minimap) b = next();
  for (auto& b : c->terrain) b = next();
  // The name begins with the raw bytes 0x21, 0x22 and 0x23; the space ends the last hex escape,
  // which would otherwise go on through any hex digits that follow.
  strcpy(c->name, "\x21\x22\x23 TEST");
  for (auto& b : c->checkpoints) b = next();
  c->settings = 3;
  c->gradient = 7;
  c->map_position[0] = 1;
  c->map_position[3] = 9;
  c->checkpoint_last = 40;
  c->detached_start = 30;
  c->flagged_checkpoint = 12;
  c->has_flagged_checkpoint = 1;
  c->opponents[0] = 1;
  c->opponents[1] = 2;
  c->opponents[2] = 3;
  // Two shortcuts of 17 bytes. Their second bytes, at offsets 1 and 18, hold 2 and 19, both below
  // 0x80, so neither ends the list; the terminator follows at offset 34.
  for (unsigned i = 0; i < 2 * 17; i++) c->shortcuts[i] = (uint8_t)(i + 1);
  c->shortcuts[2 * 17] = 0x00;
  c->shortcuts[2 * 17 + 1] = 0x80;
  c->has_palette_cycles = 1;
  c->palette_cycle_count = 2;
  // Cycle values are multiples of 16 from 0 to 208, and a repeated value is refused. That leaves
  // 14 possible values, which is why a count of 15 fails.
  c->palette_cycles[0] = 32;
  c->palette_cycles[1] = 208;
  c->features = 0x01 | 0x08;
  c->has_music = 1;
  c->music = 27;
  c->intro_glyph_count = 3;
  // One code from each accepted range: 100 to 111, 138 to 143 and 160 to 169. The ranges hold 12 +
  // 6 + 10 = 28 codes, equal to the highest glyph count.
  const uint8_t codes[3] = {100, 143, 169};
  for (unsigned g = 0; g < 3; g++) {
    // A glyph slot is 33 bytes: the code, then 32 bytes of data.
    c->intro_glyphs[g][0] = codes[g];
    for (unsigned i = 1; i < 33; i++) c->intro_glyphs[g][i] = next();
  }
  strcpy(c->msu_source, "soundtrack-a");
  c->msu_track = 4;
  // Must stay last: the identity covers most of the fields set above, and the round-trip tests
  // compare it with the one the reader computes.
  SorvexCourseHash(c.get());
  return c;
}

// Turns the result into one string, so a test can compare success and the exact message in the
// same way. The text is copied out before msg goes out of scope.
std::string validate(const SorvexCourse* c) {
  char msg[128] = "";
  return SorvexCourseValidate(c, msg, sizeof msg) ? "ok" : msg;
}

// The index counts tiles from the start of the rows, stored low byte first. In the minimal course,
// tile 15 is the last one a row pointer reaches and tile 16 lies outside.
void set_row_tile(SorvexCourse* c, unsigned index, uint16_t v) {
  c->rows[2 * index] = (uint8_t)v;
  c->rows[2 * index + 1] = (uint8_t)(v >> 8);
}

// Splits a course file into its chunks (header + payload each).
std::vector<std::vector<uint8_t>> split_chunks(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> chunks;
  // Skips the eight magic bytes and the version byte.
  size_t pos = 9;
  while (pos + 4 <= file.size()) {
    // The payload length is in header bytes 2 and 3, low byte first, and leaves out the 4 header
    // bytes: 925 is stored as 0x9D, 0x03. The input must be a well-formed file, since a length is
    // not checked against the end.
    const size_t len = file[pos + 2] | (file[pos + 3] << 8);
    chunks.emplace_back(file.begin() + pos, file.begin() + pos + 4 + len);
    pos += 4 + len;
  }
  return chunks;
}

// Puts a fresh file header before the chunks and copies them as they are. Lengths are not
// recalculated, so a test that resizes a payload decides whether the chunk header still agrees
// with it.
std::vector<uint8_t> join_chunks(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> out = {'S', 'V', 'C', 'O', 'U', 'R', 'S', 'E', 1};
  for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// Starts each test with a rich course already written to path_. Tests then overwrite that file and
// read it back, or compare it with file_ to show that a refused write left it alone.
class CourseFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test's own name goes into the path, so tests of this fixture do not meet in one file.
    path_ = temp_path(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".svc";
    course_ = rich_course();
    char msg[128] = "";
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
    // starting file.
    ASSERT_TRUE(SorvexCourseFileWrite(path_.c_str(), course_.get(), msg, sizeof msg)) << msg;
    file_ = slurp(path_);
  }
  void TearDown() override { remove(path_.c_str()); }

  // Reads what is at path_ now, including anything a test spilled there, not the bytes kept in
  // file_.
  std::string read_back(SorvexCourse* dest) {
    char msg[128] = "";
    return SorvexCourseFileRead(path_.c_str(), dest, msg, sizeof msg) ? "ok" : msg;
  }

  std::string path_;
  std::unique_ptr<SorvexCourse> course_;
  // The file's bytes as SetUp wrote them; later writes to path_ do not change this copy.
  std::vector<uint8_t> file_;
};

}  // namespace

TEST(CourseRecord, ValidatorMessagesAtTheirBoundaries) {
  struct Case {
    const char* what;
    void (*change)(SorvexCourse*);
    const char* expect;
  };
  const char* bounds = "Invalid course resource bounds or metadata";
  // Each row changes one aspect of a valid minimal course, mostly in pairs on both sides of a
  // limit. Row bytes go in steps of 18 up to 36864 (2048 * 18), so 36882 is the first multiple too
  // large. Chunk bytes are 512 + 32 per chunk, up to 8704 for 256 chunks.
  const Case cases[] = {
      {"minimal", [](SorvexCourse*) {}, "ok"},
      {"row bytes 35", [](SorvexCourse* c) { c->row_bytes = 35; }, bounds},
      {"row bytes 37", [](SorvexCourse* c) { c->row_bytes = 37; }, bounds},
      {"row bytes 0", [](SorvexCourse* c) { c->row_bytes = 0; }, bounds},
      {"row bytes 36864", [](SorvexCourse* c) { c->row_bytes = 36864; }, "ok"},
      {"row bytes 36882", [](SorvexCourse* c) { c->row_bytes = 36882; }, bounds},
      {"chunk bytes 528", [](SorvexCourse* c) { c->chunk_bytes = 528; }, bounds},
      {"chunk bytes 552", [](SorvexCourse* c) { c->chunk_bytes = 552; }, bounds},
      {"chunk bytes 8704", [](SorvexCourse* c) { c->chunk_bytes = 8704; }, "ok"},
      {"chunk bytes 8720", [](SorvexCourse* c) { c->chunk_bytes = 8720; }, bounds},
      {"checkpoint last 253", [](SorvexCourse* c) { c->checkpoint_last = 253; }, "ok"},
      {"checkpoint last 254", [](SorvexCourse* c) { c->checkpoint_last = 254; }, bounds},
      {"detached start 255", [](SorvexCourse* c) { c->detached_start = 255; }, bounds},
      {"has flagged 2", [](SorvexCourse* c) { c->has_flagged_checkpoint = 2; }, bounds},
      {"flagged 255", [](SorvexCourse* c) { c->has_flagged_checkpoint = 1; c->flagged_checkpoint = 255; }, bounds},
      {"flagged 255 unset", [](SorvexCourse* c) { c->flagged_checkpoint = 255; }, "ok"},
      {"features 31", [](SorvexCourse* c) { c->features = 31; }, "ok"},
      {"features 32", [](SorvexCourse* c) { c->features = 32; }, bounds},
      {"cycle count without cycles", [](SorvexCourse* c) { c->palette_cycle_count = 1; }, bounds},
      {"cycle count 15", [](SorvexCourse* c) { c->has_palette_cycles = 1; c->palette_cycle_count = 15; }, bounds},
      {"has cycles 2", [](SorvexCourse* c) { c->has_palette_cycles = 2; }, bounds},
      {"glyph count 29", [](SorvexCourse* c) { c->intro_glyph_count = 29; }, bounds},
      {"music 81", [](SorvexCourse* c) { c->has_music = 1; c->music = 81; }, "ok"},
      {"music 90", [](SorvexCourse* c) { c->has_music = 1; c->music = 90; }, bounds},
      {"music 10", [](SorvexCourse* c) { c->has_music = 1; c->music = 10; }, bounds},
      {"music unused", [](SorvexCourse* c) { c->music = 10; }, "ok"},
      {"has music 2", [](SorvexCourse* c) { c->has_music = 2; }, bounds},
      {"name unterminated", [](SorvexCourse* c) { memset(c->name, 'A', 128); }, bounds},
      {"name 127", [](SorvexCourse* c) { memset(c->name, 'A', 127); }, "ok"},
      {"msu source unterminated", [](SorvexCourse* c) { memset(c->msu_source, 'a', 96); }, bounds},
      {"no terminator", [](SorvexCourse* c) { c->shortcuts[1] = 0x7F; }, "Unterminated shortcuts"},
      {"16 shortcuts, terminator slot",
       [](SorvexCourse* c) {
         // With 0x01 in every byte no entry ends the list, so the scan passes all 16 shortcuts and
         // reaches offset 16 * 17 = 272, where the terminator must stand.
         memset(c->shortcuts, 0x01, sizeof c->shortcuts);
         c->shortcuts[272] = 0x00;
         c->shortcuts[273] = 0x80;
       },
       "ok"},
      {"16 shortcuts, open terminator slot",
       [](SorvexCourse* c) { memset(c->shortcuts, 0x01, sizeof c->shortcuts); }, "Unterminated shortcuts"},
      {"glyph code 112",
       [](SorvexCourse* c) { c->intro_glyph_count = 1; c->intro_glyphs[0][0] = 112; }, "Unsupported intro glyph"},
      {"glyph codes at range ends",
       [](SorvexCourse* c) {
         // Both ends of each accepted range; 112 and 137 in the neighbouring rows lie just
         // outside.
         const uint8_t codes[6] = {100, 111, 138, 143, 160, 169};
         c->intro_glyph_count = 6;
         for (unsigned i = 0; i < 6; i++) c->intro_glyphs[i][0] = codes[i];
       },
       "ok"},
      {"glyph code 137",
       [](SorvexCourse* c) { c->intro_glyph_count = 1; c->intro_glyphs[0][0] = 137; }, "Unsupported intro glyph"},
      {"glyph uncounted bad code", [](SorvexCourse* c) { c->intro_glyphs[0][0] = 1; }, "ok"},
      {"duplicate glyph",
       [](SorvexCourse* c) {
         c->intro_glyph_count = 2;
         c->intro_glyphs[0][0] = 160;
         c->intro_glyphs[1][0] = 160;
       },
       "Duplicate intro glyph"},
      {"chunk 1 without pointers", [](SorvexCourse* c) { c->chunk_map[511] = 1; },
       "Chunk references missing row pointers"},
      {"chunk 1 with pointers",
       [](SorvexCourse* c) {
         // Room for a second chunk: 512 + 2 * 32. Its pointers must be set too, because the zeros
         // they start with lie below 0x7000.
         c->chunk_bytes = 576;
         c->chunk_map[511] = 1;
         for (auto& p : c->row_pointers[1]) p = 0x7000;
       },
       "ok"},
      {"row pointer below rows", [](SorvexCourse* c) { c->row_pointers[0][15] = 0x6FFF; },
       "Row pointer leaves course layout"},
      {"row pointer at end", [](SorvexCourse* c) { c->row_pointers[0][3] = 0x7004; }, "ok"},
      {"row pointer past end", [](SorvexCourse* c) { c->row_pointers[0][3] = 0x7005; },
       "Row pointer leaves course layout"},
      {"tile 9212", [](SorvexCourse* c) { set_row_tile(c, 15, 9212); }, "ok"},
      {"tile 9213", [](SorvexCourse* c) { set_row_tile(c, 15, 9213); }, "Map tile leaves course tile pool"},
      {"tile 0x3FF0", [](SorvexCourse* c) { set_row_tile(c, 0, 0x3FF0); }, "ok"},
      {"tile 0x3FFC", [](SorvexCourse* c) { set_row_tile(c, 0, 0x3FFC); }, "ok"},
      {"tile 0x3FFD", [](SorvexCourse* c) { set_row_tile(c, 0, 0x3FFD); }, "Map tile leaves course tile pool"},
      {"tile 0x3FEF", [](SorvexCourse* c) { set_row_tile(c, 0, 0x3FEF); }, "Map tile leaves course tile pool"},
      {"tile outside used rows", [](SorvexCourse* c) { set_row_tile(c, 16, 0xFFFF); }, "ok"},
      {"cycles 0 and 0",
       [](SorvexCourse* c) { c->has_palette_cycles = 1; c->palette_cycle_count = 2; }, "Invalid palette cycle"},
      {"cycle 224",
       [](SorvexCourse* c) {
         c->has_palette_cycles = 1;
         c->palette_cycle_count = 1;
         // One step of 16 past the highest value, 208.
         c->palette_cycles[0] = 224;
       },
       "Invalid palette cycle"},
      {"cycle 8",
       [](SorvexCourse* c) {
         c->has_palette_cycles = 1;
         c->palette_cycle_count = 1;
         // Within the range but not a multiple of 16.
         c->palette_cycles[0] = 8;
       },
       "Invalid palette cycle"},
      {"cycles 0 and 208",
       [](SorvexCourse* c) {
         c->has_palette_cycles = 1;
         c->palette_cycle_count = 2;
         // Entry 0 keeps its zero, which is a valid cycle value; the earlier pair of zeros fails
         // because the value repeats.
         c->palette_cycles[1] = 208;
       },
       "ok"},
  };
  for (const Case& k : cases) {
    // A fresh record for each row keeps one change from affecting the next row's result.
    auto c = minimal_course();
    k.change(c.get());
    EXPECT_EQ(validate(c.get()), k.expect) << k.what;
  }
}

TEST(CourseRecord, FirstFailingCheckDecidesMessage) {
  auto c = minimal_course();
  c->shortcuts[1] = 0;           // unterminated
  c->chunk_map[0] = 9;           // missing pointers
  EXPECT_EQ(validate(c.get()), "Unterminated shortcuts");
  // The two earlier errors stay in place, so this shows that the bounds check comes before the
  // shortcut check, which in turn comes before the chunk check.
  c->row_bytes = 35;
  EXPECT_EQ(validate(c.get()), "Invalid course resource bounds or metadata");
  // Room for seven characters and the terminator: the message is cut to fit the buffer and still
  // ends in a zero byte.
  char tiny[8];
  EXPECT_FALSE(SorvexCourseValidate(c.get(), tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "Invalid");
}

TEST(CourseRecord, IdentityCoversTheRightFields) {
  auto base = minimal_course();
  SorvexCourseHash(base.get());
  // Applies one change to a new minimal course and returns its identity, so each result differs
  // from h0 by that change alone.
  auto hash_of = [&](void (*change)(SorvexCourse*)) {
    auto c = minimal_course();
    change(c.get());
    SorvexCourseHash(c.get());
    return std::vector<uint8_t>(c->hash, c->hash + 32);
  };
  const std::vector<uint8_t> h0(base->hash, base->hash + 32);
  // Feature bit 0x08 stays out of the identity, alone or together with 0x01, while 0x01 counts.
  EXPECT_EQ(hash_of([](SorvexCourse* c) { c->features = 0x08; }), h0);
  EXPECT_NE(hash_of([](SorvexCourse* c) { c->features = 0x01; }), h0);
  EXPECT_EQ(hash_of([](SorvexCourse* c) { c->features = 0x09; }), hash_of([](SorvexCourse* c) { c->features = 0x01; }));
  // Music, intro glyphs and the MSU fields can change without making it a different course.
  EXPECT_EQ(hash_of([](SorvexCourse* c) {
              c->has_music = 1;
              c->music = 9;
              c->intro_glyph_count = 1;
              c->intro_glyphs[0][0] = 100;
              c->msu_track = 3;
              c->msu_source[0] = 'x';
            }),
            h0);
  EXPECT_NE(hash_of([](SorvexCourse* c) { c->has_palette_cycles = 1; }), h0);
  EXPECT_NE(hash_of([](SorvexCourse* c) { c->row_bytes = 54; }), h0);
  // Even the filler counts, so a producer has to leave it zero to get the same identity.
  EXPECT_NE(hash_of([](SorvexCourse* c) { c->filler0 = 1; }), h0);
  // An old identity in the record does not feed the new one.
  auto c = minimal_course();
  memset(c->hash, 0xAB, 32);
  SorvexCourseHash(c.get());
  EXPECT_EQ(std::vector<uint8_t>(c->hash, c->hash + 32), h0);
}

// Fixed answers catch a change that the relative checks above would miss, such as a different
// field order or width, which would give existing courses new identities.
TEST(CourseRecord, IdentityKnownAnswers) {
  auto hex = [](const uint8_t* h) {
    char out[65];
    // Each call writes two digits and a zero byte that the next call overwrites; the last zero
    // lands in out[64].
    for (int i = 0; i < 32; i++) snprintf(out + 2 * i, 3, "%02x", h[i]);
    return std::string(out);
  };
  auto c = minimal_course();
  SorvexCourseHash(c.get());
  EXPECT_EQ(hex(c->hash), "b44a9101971ab7d4a14287cca87404755f0e5374b23f8b973b399d484b31013d");
  // Goes on with the record already hashed above. Its stored identity does not matter, and neither
  // does the 0x08 bit set below.
  c->has_palette_cycles = 1;
  c->palette_cycle_count = 1;
  c->palette_cycles[0] = 16;
  c->features = 0x01 | 0x08;
  SorvexCourseHash(c.get());
  EXPECT_EQ(hex(c->hash), "ed67b1bfc9b86daa4f5aa2226a8fe62b15390e4407c245053cbeccc9363fc32c");
}

TEST_F(CourseFileTest, WriteThenReadIsByteIdentical) {
  EXPECT_EQ(file_.size(), 88357u);
  EXPECT_EQ(memcmp(file_.data(), "SVCOURSE\x01", 9), 0);
  auto back = zero_course();
  // Filling the record with 0x5A first exposes any byte the reader leaves unset; on a zeroed
  // record such a gap could pass unnoticed.
  memset(back.get(), 0x5A, sizeof(SorvexCourse));
  ASSERT_EQ(read_back(back.get()), "ok");
  EXPECT_EQ(memcmp(back.get(), course_.get(), sizeof(SorvexCourse)), 0);
  EXPECT_FALSE(exists(path_ + ".tmp"));
}

TEST_F(CourseFileTest, ChunksInAnotherOrderReadTheSame) {
  auto chunks = split_chunks(file_);
  ASSERT_EQ(chunks.size(), 18u);
  std::vector<std::vector<uint8_t>> shuffled(chunks.rbegin(), chunks.rend());
  // The swap makes the order neither forward nor exactly reversed.
  std::swap(shuffled[3], shuffled[11]);
  spill(path_, join_chunks(shuffled));
  auto back = zero_course();
  ASSERT_EQ(read_back(back.get()), "ok");
  EXPECT_EQ(memcmp(back.get(), course_.get(), sizeof(SorvexCourse)), 0);
}

TEST_F(CourseFileTest, MalformedFilesAreRefusedAndLeaveDestination) {
  const auto chunks = split_chunks(file_);
  // Edits a copy of the good chunks, so the cases stay independent. Index 4 in a chunk is its
  // first payload byte, index 0 its id and index 2 the low byte of its length.
  auto with = [&](void (*change)(std::vector<std::vector<uint8_t>>&)) {
    auto c = chunks;
    change(c);
    return join_chunks(c);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"repeated chunk", with([](auto& c) { c.push_back(c[4]); })},
      {"chunk id 0", with([](auto& c) { c[4][0] = 0; })},
      {"chunk id 19", with([](auto& c) { c[4][0] = 19; })},
      {"missing chunk", with([](auto& c) { c.erase(c.begin() + 7); })},
      {"chunk 17 of 19 bytes", with([](auto& c) { c[16][2] = 19; c[16].pop_back(); })},
      {"chunk 17 of 21 bytes", with([](auto& c) { c[16][2] = 21; c[16].push_back(0); })},
      {"short payload", with([](auto& c) { c[17].pop_back(); })},
      {"glyph count 29", with([](auto& c) { c[17][4] = 29; })},
      {"invalid record", with([](auto& c) { c[16][4 + 12] = 35; })},
      {"header only", std::vector<uint8_t>(file_.begin(), file_.begin() + 9)},
      {"empty", {}},
  };
  // One to three bytes are too few for a 4-byte chunk header, so the reader must refuse a leftover
  // tail and not just stop there.
  for (int stray = 1; stray <= 3; stray++) {
    auto b = file_;
    b.insert(b.end(), stray, 0x01);
    cases.push_back({"stray bytes", b});
  }
  auto v2 = file_;
  // Byte 8, right after the magic, is the version.
  v2[8] = 2;
  cases.push_back({"version 2", v2});
  auto magic = file_;
  magic[0] = 's';
  cases.push_back({"magic", magic});

  for (const Case& k : cases) {
    spill(path_, k.bytes);
    auto back = zero_course();
    memset(back.get(), 0x5A, sizeof(SorvexCourse));
    EXPECT_EQ(read_back(back.get()), "Invalid or unsupported course resource") << k.what;
    // The first pool byte and filler1 still hold the 0x5A pattern, a sample showing that the
    // reader does not store parts of a file it ends up refusing.
    EXPECT_EQ(back->pool[0], 0x5A) << k.what;
    EXPECT_EQ(back->filler1, 0x5A) << k.what;
  }
}

TEST_F(CourseFileTest, GlyphBytesAfterCountedSlotsComeBackZero) {
  auto chunks = split_chunks(file_);
  auto& glyphs = chunks[17];
  // The payload has a fixed size: one count byte and 28 slots of 33 bytes, 1 + 28 * 33 = 925.
  ASSERT_EQ(glyphs.size(), 4u + 925u);
  // Starts at 4 + 1 + 3 * 33 = 104, the first byte after the three counted glyphs. The reader must
  // clear this junk, or two files of the same course would give different records.
  for (size_t i = 4 + 1 + 3 * 33; i < glyphs.size(); i++) glyphs[i] = 0xEE;
  spill(path_, join_chunks(chunks));
  auto back = zero_course();
  ASSERT_EQ(read_back(back.get()), "ok");
  EXPECT_EQ(memcmp(back.get(), course_.get(), sizeof(SorvexCourse)), 0);
}

TEST_F(CourseFileTest, ReaderComputesIdentityAfresh) {
  auto c = rich_course();
  // The writer accepts a record without an identity, and the reader still returns the right one.
  memset(c->hash, 0, 32);
  // filler0 feeds the identity, so it has to match the zero in course_.
  c->filler0 = 0;
  char msg[128];
  ASSERT_TRUE(SorvexCourseFileWrite(path_.c_str(), c.get(), msg, sizeof msg));
  auto back = zero_course();
  ASSERT_EQ(read_back(back.get()), "ok");
  EXPECT_EQ(memcmp(back->hash, course_->hash, 32), 0);
}

TEST_F(CourseFileTest, MissingFileCannotBeOpened) {
  auto back = zero_course();
  char msg[128];
  EXPECT_FALSE(SorvexCourseFileRead((path_ + ".absent").c_str(), back.get(), msg, sizeof msg));
  // A file that cannot be opened has its own message, separate from the one for malformed content.
  EXPECT_STREQ(msg, "Cannot open course resource");
}

TEST_F(CourseFileTest, InvalidRecordIsNotWrittenAndOldFileStays) {
  auto bad = rich_course();
  // Not a multiple of 18. The writer passes on the validator's message, and the file from SetUp
  // must stay as it was.
  bad->row_bytes = 37;
  char msg[128];
  EXPECT_FALSE(SorvexCourseFileWrite(path_.c_str(), bad.get(), msg, sizeof msg));
  EXPECT_STREQ(msg, "Invalid course resource bounds or metadata");
  EXPECT_EQ(slurp(path_), file_);
  EXPECT_FALSE(exists(path_ + ".tmp"));
}

TEST_F(CourseFileTest, WriteReplacesOldCourse) {
  auto other = minimal_course();
  char msg[128];
  ASSERT_TRUE(SorvexCourseFileWrite(path_.c_str(), other.get(), msg, sizeof msg)) << msg;
  auto back = zero_course();
  ASSERT_EQ(read_back(back.get()), "ok");
  // minimal_course leaves the identity zero while the reader fills it in, so without this call the
  // comparison below would fail.
  SorvexCourseHash(other.get());
  EXPECT_EQ(memcmp(back.get(), other.get(), sizeof(SorvexCourse)), 0);
  EXPECT_FALSE(exists(path_ + ".tmp"));
}

TEST_F(CourseFileTest, FailedWriteKeepsWhatWasThere) {
  char msg[128];
  // The folder does not exist: nothing can be created.
  const std::string nowhere = temp_path("no_such_dir") + "/x.svc";
  EXPECT_FALSE(SorvexCourseFileWrite(nowhere.c_str(), course_.get(), msg, sizeof msg));
  EXPECT_STREQ(msg, "Cannot create course resource");

  // The disk fills up half way: the old course stays whole, no ".tmp" is left.
  {
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    // 40,000 bytes is less than half of the 88,357 the rich course takes. Lowering only the soft
    // limit lets the old value be restored without extra rights.
    small.rlim_cur = 40000;
    // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error the writer can report.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto other = minimal_course();
    const bool ok = SorvexCourseFileWrite(path_.c_str(), other.get(), msg, sizeof msg);
    // The limit holds for the whole process, so it is lifted before any check can print or return;
    // that is why the result is kept in ok.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(msg, "Cannot write course resource");
    EXPECT_EQ(slurp(path_), file_);
    EXPECT_FALSE(exists(path_ + ".tmp"));
  }

  // A folder stands at the target: it is not the program's to replace, so
  // nothing is written, the folder stays and no temporary file is left.
  const std::string dir = temp_path("dir_target.svc");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  // A file inside makes the folder non-empty and shows afterwards that its contents were not
  // touched.
  spill(dir + "/keep", {1, 2, 3});
  EXPECT_FALSE(SorvexCourseFileWrite(dir.c_str(), course_.get(), msg, sizeof msg));
  EXPECT_STREQ(msg, "Cannot create course resource");
  EXPECT_EQ(slurp(dir + "/keep"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(exists(dir + ".tmp"));
  // rmdir removes only an empty folder, and TearDown knows nothing of this path, so both are
  // removed here.
  remove((dir + "/keep").c_str());
  rmdir(dir.c_str());
}
