// Text utilities: tokenisers, ParseBool, packed-block lookups and BPS
// patches.
#include "base/util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/crc32.h"

namespace {

// The tokeniser cuts the text in place, so it needs a writable array. The cursor turns null along
// with the last line, and a call with a null cursor returns null, which ends a loop.
TEST(UtilText, NextLineStripsCommentsAndBlanks) {
  char text[] = "  key = v # comment\r\nsecond\nlast";
  char* cur = text;
  EXPECT_STREQ(NextLineStripComments(&cur), "key = v");
  EXPECT_STREQ(NextLineStripComments(&cur), "second");
  EXPECT_STREQ(NextLineStripComments(&cur), "last");
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(NextLineStripComments(&cur), nullptr);
}

TEST(UtilText, NextDelimSplitsAndEnds) {
  char text[] = "  a, b,c";
  char* cur = text;
  EXPECT_STREQ(NextDelim(&cur, ','), "a");
  EXPECT_STREQ(NextDelim(&cur, ','), "b");
  EXPECT_STREQ(NextDelim(&cur, ','), "c");
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(NextDelim(&cur, ','), nullptr);
}

// After a quoted or plain word the cursor skips on to the next word. At the end of the text the
// result is an empty string and the cursor stays put, so a loop here has to test for empty; a null
// cursor gives null.
TEST(UtilText, QuotedStringKeepsSpacesAndMovesToNextWord) {
  char text[] = "  \"my shader file.glsl\"   next word";
  char* cur = text;
  EXPECT_STREQ(NextPossiblyQuotedString(&cur), "my shader file.glsl");
  EXPECT_STREQ(cur, "next word");
  EXPECT_STREQ(NextPossiblyQuotedString(&cur), "next");
  EXPECT_STREQ(NextPossiblyQuotedString(&cur), "word");
  char* end = cur;
  EXPECT_STREQ(NextPossiblyQuotedString(&cur), "");
  EXPECT_EQ(cur, end);

  char line[] = "shader0 = \"unterminated name";
  cur = line;
  EXPECT_STREQ(NextDelim(&cur, '='), "shader0 ");
  EXPECT_STREQ(NextPossiblyQuotedString(&cur), "unterminated name") << "runs to the end without a closing quote";
  EXPECT_STREQ(NextPossiblyQuotedString(&cur), "");
  cur = line;
  NextDelim(&cur, '#');  // no '#': the cursor runs off the end
  ASSERT_EQ(cur, nullptr);
  EXPECT_EQ(NextPossiblyQuotedString(&cur), nullptr) << "no text left";
}

// The key is ended in place with the spaces before '=' dropped. The value loses its leading spaces
// but keeps trailing ones; without '=' the text is left unchanged.
TEST(UtilText, SplitKeyValue) {
  char a[] = "name=";
  char* v = SplitKeyValue(a);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(a, "name");
  EXPECT_STREQ(v, "");

  char b[] = "scale_x0  =   2.0  ";
  v = SplitKeyValue(b);
  EXPECT_STREQ(b, "scale_x0");
  EXPECT_STREQ(v, "2.0  ");

  char c[] = "no equals here";
  EXPECT_EQ(SplitKeyValue(c), nullptr);
  EXPECT_STREQ(c, "no equals here");
}

TEST(UtilText, PrefixesAndCase) {
  EXPECT_STREQ(SkipPrefix("shader0", "shader"), "0");
  EXPECT_EQ(SkipPrefix("Shader0", "shader"), nullptr);
  EXPECT_STREQ(StringStartsWithNoCase("Shader0", "SHADER"), "0");
  const char* t = "abc";
  EXPECT_EQ(StringStartsWithNoCase(t, ""), t);
  EXPECT_EQ(StringStartsWithNoCase("ab", "abc"), nullptr);
  EXPECT_EQ(StringEqualsNoCase("Linear", "LINEAR"), 1);
  EXPECT_EQ(StringEqualsNoCase("Linear", "Line"), 0);
}

TEST(UtilText, ParseBool) {
  struct Case {
    const char* text;
    bool recognised;
    bool value;
  } cases[] = {
      {"ON", true, true},   {"Yes", true, true}, {"0", true, false},  {"1", true, true},
      {"false", true, false}, {"oFF", true, false}, {"no", true, false}, {"TRUE", true, true},
      {"2", false, false},  {"onx", false, false}, {"10", false, false}, {"", false, false},
      {" on", false, false},
  };
  for (const Case& c : cases) {
    bool out = true;
    bool sentinel_kept = !c.recognised;
    EXPECT_EQ(ParseBool(c.text, &out), c.recognised) << c.text;
    if (c.recognised) {
      EXPECT_EQ(out, c.value) << c.text;
    }
    if (sentinel_kept) {
      EXPECT_TRUE(out) << c.text;  // left alone
    }
    // With a null out the return value is the parsed value itself, not whether the text was
    // recognised: "0" gives true with an out and false without.
    EXPECT_EQ(ParseBool(c.text, nullptr), c.recognised && c.value) << c.text;
  }
}

TEST(UtilText, ReplaceFilename) {
  struct Case {
    const char* path;
    const char* name;
    const char* want;
  } cases[] = {
      {"shaders/crt.glslp", "pass0.glsl", "shaders/pass0.glsl"},
      {"C:\\presets\\a.glslp", "b.glsl", "C:\\presets\\b.glsl"},
      {"a/b\\c.glslp", "d", "a/b\\d"},
      {"plain.glslp", "x.glsl", "x.glsl"},
  };
  for (const Case& c : cases) {
    // Cuts after the last separator of either kind, so in "a/b\c.glslp" the part up to the
    // backslash stays. The result is heap memory the caller frees.
    char* r = ReplaceFilenameWithNewPath(c.path, c.name);
    EXPECT_STREQ(r, c.want);
    free(r);
  }
}

// ---- packed blocks ---------------------------------------------------------

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back((uint8_t)x);
  v.push_back((uint8_t)(x >> 8));
}
void put24(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x);
  v.push_back((uint8_t)(x >> 16));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x);
  put16(v, x >> 16);
}
void append(std::vector<uint8_t>& v, const char* s) { v.insert(v.end(), s, s + strlen(s)); }
std::string str(MemBlk b) { return b.ptr ? std::string((const char*)b.ptr, b.size) : "<null>"; }

TEST(UtilMemblk, IndexBlockPlainAndRemapped) {
  // Two 16-bit offsets, three entries.
  std::vector<uint8_t> plain;
  // Each offset is where an entry ends, counted from the start of the data after the table; the
  // last entry runs to the end of the data. With 2, 5 and nine data bytes the entries are 0-2, 2-5
  // and 5-9.
  put16(plain, 2);
  put16(plain, 5);
  append(plain, "aabbbcccc");
  // The trailing word holds the number of offsets, one fewer than the entries; bit 0x8000 marks
  // 16-bit offsets, and the wide block below leaves it clear.
  put16(plain, 0x8000 | 2);
  MemBlk b = {plain.data(), plain.size()};
  EXPECT_EQ(str(FindIndexInMemblk(b, 0)), "aa");
  EXPECT_EQ(str(FindIndexInMemblk(b, 1)), "bbb");
  EXPECT_EQ(str(FindIndexInMemblk(b, 2)), "cccc");
  EXPECT_EQ(str(FindIndexInMemblk(b, 3)), "<null>");
  EXPECT_EQ(str(FindIndexInMemblk(b, -1)), "<null>");

  // The same entries with 32-bit offsets.
  std::vector<uint8_t> wide;
  put32(wide, 2);
  put32(wide, 5);
  append(wide, "aabbbcccc");
  put16(wide, 2);
  EXPECT_EQ(str(FindIndexInMemblk({wide.data(), wide.size()}, 1)), "bbb");

  // Remapped: requested 0 -> entry 2, 1 -> entry 0.
  std::vector<uint8_t> remap;
  put16(remap, 2);
  put16(remap, 5);
  append(remap, "aabbbcccc");
  // Map bytes, one per request, stand between the data and the offset count; bit 0x4000 in the
  // last word announces them. Request 2 has no map byte and is refused although entry 2 exists.
  remap.push_back(2);
  remap.push_back(0);
  put16(remap, 2);
  put16(remap, 0xC000 | 1);
  MemBlk r = {remap.data(), remap.size()};
  EXPECT_EQ(str(FindIndexInMemblk(r, 0)), "cccc");
  EXPECT_EQ(str(FindIndexInMemblk(r, 1)), "aa");
  EXPECT_EQ(str(FindIndexInMemblk(r, 2)), "<null>");

  // No offsets: entry 0 is the whole data area.
  std::vector<uint8_t> one;
  append(one, "xyz");
  put16(one, 0x8000);
  EXPECT_EQ(str(FindIndexInMemblk({one.data(), one.size()}, 0)), "xyz");

  // Broken tables are refused, not read past.
  std::vector<uint8_t> bad = plain;
  bad[0] = 9;  // entry 0 ends after entry 1 starts... and entry 1 runs backwards
  EXPECT_EQ(str(FindIndexInMemblk({bad.data(), bad.size()}, 1)), "<null>");
  std::vector<uint8_t> past = plain;
  past[2] = 200;
  EXPECT_EQ(str(FindIndexInMemblk({past.data(), past.size()}, 1)), "<null>");
  std::vector<uint8_t> huge;
  put16(huge, 0x0FFF);  // claims 4095 offsets in a 2-byte block
  EXPECT_EQ(str(FindIndexInMemblk({huge.data(), huge.size()}, 0)), "<null>");
  uint8_t tiny[1] = {0};
  EXPECT_EQ(str(FindIndexInMemblk({tiny, 1}, 0)), "<null>");
}

// Layout: a 16-bit count N, N 24-bit start addresses, then N 24-bit offsets from the start of the
// block, so data begins at 2 + 6N = 14. An address maps to its range's offset plus the distance
// from the range's start: 0x018002 gives 20 + 2 = 22. 0x018000 + 100 would give 120, past the
// 30-byte block.
TEST(UtilMemblk, AddressMap) {
  std::vector<uint8_t> m;
  put16(m, 2);
  put24(m, 0x008000);
  put24(m, 0x018000);
  put24(m, 14);
  put24(m, 20);
  append(m, "0123456789abcdef");
  MemBlk b = {m.data(), m.size()};
  EXPECT_EQ(FindAddrInMemblk(b, 0x008000), m.data() + 14);
  EXPECT_EQ(FindAddrInMemblk(b, 0x008003), m.data() + 17);
  EXPECT_EQ(FindAddrInMemblk(b, 0x018002), m.data() + 22);
  EXPECT_EQ(FindAddrInMemblk(b, 0x007FFF), nullptr);
  EXPECT_EQ(FindAddrInMemblk(b, 0x018000 + 100), nullptr);
  EXPECT_EQ(FindAddrInMemblk({m.data(), 13}, 0x008000), nullptr);  // shorter than 6N + 2
}

// ---- BPS -------------------------------------------------------------------

void bps_num(std::vector<uint8_t>& o, uint64_t d) {
  // Seven bits per byte, low group first, with the high bit on the last byte. The d-- after each
  // continued byte gives each number a single encoding: 127 is FF, and 128 is 00 80.
  for (;;) {
    uint8_t x = d & 0x7F;
    d >>= 7;
    if (!d) {
      o.push_back(0x80 | x);
      return;
    }
    o.push_back(x);
    d--;
  }
}

// Source "ABCDEFGHIJ" -> "ABCxyzHIJJJJ" through all four actions, with metadata.
std::vector<uint8_t> make_patch(const std::string& src, const std::string& dst) {
  // The action list is fixed and spells out one pair of texts; src and dst supply just the sizes
  // and checksums.
  std::vector<uint8_t> p;
  append(p, "BPS1");
  bps_num(p, src.size());
  bps_num(p, dst.size());
  bps_num(p, 5);
  append(p, "meta!");
  bps_num(p, ((3 - 1) << 2) | 0);  // source read "ABC"
  bps_num(p, ((3 - 1) << 2) | 1);  // target read
  append(p, "xyz");
  bps_num(p, ((3 - 1) << 2) | 2);  // source copy from 7: "HIJ"
  // Copy offsets are relative to a cursor that starts at 0, shifted left by one with the sign in
  // the low bit.
  bps_num(p, 7 << 1);
  bps_num(p, ((3 - 1) << 2) | 3);  // target copy from 8, overlapping: "JJJ"
  // Nine bytes exist when this copy starts at index 8, so it reads J and then the bytes it has
  // just written; the copy has to go byte by byte.
  bps_num(p, 8 << 1);
  put32(p, crc32_compute(src.data(), src.size()));
  put32(p, crc32_compute(dst.data(), dst.size()));
  // Has to come last, since it covers the bytes before it, the other two checksums included.
  put32(p, crc32_compute(p.data(), p.size()));
  return p;
}

// Rewrites the patch's own checksum (its last 4 bytes, little-endian).
void refresh_patch_crc(std::vector<uint8_t>& p) {
  const size_t body = p.size() - 4;
  const uint32_t crc = crc32_compute(p.data(), body);
  for (size_t i = 0; i < 4; i++) p[body + i] = static_cast<uint8_t>(crc >> (8 * i));
}

TEST(UtilBps, AppliesAllActionsWithMetadata) {
  std::string src = "ABCDEFGHIJ", dst = "ABCxyzHIJJJJ";
  std::vector<uint8_t> p = make_patch(src, dst);
  size_t n = 0;
  uint8_t* t = ApplyBps((const uint8_t*)src.data(), src.size(), p.data(), p.size(), &n);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string((char*)t, n), dst);
  free(t);
}

TEST(UtilBps, RefusesBadPatches) {
  std::string src = "ABCDEFGHIJ", dst = "ABCxyzHIJJJJ";
  std::vector<uint8_t> good = make_patch(src, dst);
  size_t n = 77;
  const uint8_t* s = (const uint8_t*)src.data();

  std::string other = "ABCDEFGHIK";
  EXPECT_EQ(ApplyBps((const uint8_t*)other.data(), other.size(), good.data(), good.size(), &n), nullptr);
  EXPECT_EQ(n, 77u);  // refused before the header is read

  std::vector<uint8_t> p = good;
  p[0] = 'X';
  EXPECT_EQ(ApplyBps(s, src.size(), p.data(), p.size(), &n), nullptr);

  p = good;
  p[12] ^= 1;  // patch checksum no longer matches
  EXPECT_EQ(ApplyBps(s, src.size(), p.data(), p.size(), &n), nullptr);

  p = good;
  p.at(good.size() - 8) ^= 1;  // wrong target checksum
  // Makes the patch checksum match again, so the target checksum is what refuses it.
  refresh_patch_crc(p);
  EXPECT_EQ(ApplyBps(s, src.size(), p.data(), p.size(), &n), nullptr);

  // One byte short of the smallest patch: 4 of magic, three one-byte numbers and 12 of checksums
  // make 19.
  EXPECT_EQ(ApplyBps(s, src.size(), good.data(), 18, &n), nullptr);

  // A source copy reaching before the start of the source.
  std::vector<uint8_t> q;
  append(q, "BPS1");
  bps_num(q, src.size());
  bps_num(q, 3);
  bps_num(q, 0);
  bps_num(q, ((3 - 1) << 2) | 2);
  // The low bit set means backwards, so the copy would start 5 before the source. The source and
  // patch checksums are correct and do not refuse it first.
  bps_num(q, (5 << 1) | 1);
  put32(q, crc32_compute(src.data(), src.size()));
  put32(q, crc32_compute("ABC", 3));
  put32(q, crc32_compute(q.data(), q.size()));
  EXPECT_EQ(ApplyBps(s, src.size(), q.data(), q.size(), &n), nullptr);
}

}  // namespace
