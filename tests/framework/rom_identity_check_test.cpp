// ROM identity check: SHA-1 vectors, digests after a copier header, the
// revision table rules, archives, the header score and description, every
// message style, and the file check's limits.
#include "framework/rom_identity_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "tests/common/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string sha1_hex(const std::string& s) {
  uint8_t d[20];
  snes_sha1_compute(s.data(), s.size(), d);
  char out[41];
  // Each round writes two digits and a terminator, and the next round overwrites that terminator.
  // The last one, i = 19, writes out[38] to out[40], which ends exactly at the 41-byte buffer's
  // edge.
  for (int i = 0; i < 20; i++) snprintf(out + 2 * i, 3, "%02x", d[i]);
  return out;
}

// Digests computed directly from the bytes, outside the identity check, serve as the expected
// values below.
std::string sha256_of(const uint8_t* d, size_t n) {
  uint8_t digest[32];
  sha256_compute(d, n, digest);
  char out[65];
  sha256_hex(digest, out);
  return out;
}

TEST(RomIdentitySha1, Fips180Vectors) {
  EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // These 56 bytes plus the 0x80 marker and the 8-byte length come to 65, so the padding spills
  // into a second 64-byte block.
  EXPECT_EQ(sha1_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // A million bytes make exactly 15,625 blocks, so the padding takes a block of its own.
  EXPECT_EQ(sha1_hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// A LoROM image with a header that scores 9 at 0x7FC0.
Bytes lorom(const char* title, uint8_t region, bool good_checksum) {
  Bytes d(0x80000, 0);
  // The low byte of i * 13 runs through all 256 values before it repeats. Header bytes that are
  // not set below keep this filler.
  for (size_t i = 0; i < d.size(); i++) d[i] = (uint8_t)(i * 13);
  uint8_t* h = &d[0x7FC0];
  // The title field is 21 bytes padded with spaces. The copy brings no terminator, and a title
  // must have 21 characters or fewer to stay inside the field.
  memset(h, ' ', 21);
  memcpy(h, title, strlen(title));
  // Map mode 0x20 is LoROM, version 2 reads as "v1.2", and the last two bytes are the reset vector
  // 0x8000, low byte first.
  h[21] = 0x20;
  h[25] = region;
  h[27] = 2;
  h[60] = 0x00;
  h[61] = 0x80;
  // The checksum and its complement always add 0xFF + 0xFF to the sum.
  uint32_t sum = 0x1FE;
  // The four checksum bytes at 0x7FDC to 0x7FDF count as 0 because the starting 0x1FE already
  // stands for them. The other header bytes are part of the sum, so they must be written before
  // this loop.
  for (size_t i = 0; i < d.size(); i++) sum += i >= 0x7FDC && i < 0x7FE0 ? 0 : d[i];
  const uint16_t chk = (uint16_t)sum;
  h[30] = (uint8_t)chk, h[31] = (uint8_t)(chk >> 8);
  h[28] = (uint8_t)~chk, h[29] = (uint8_t)(~chk >> 8);
  // d[5] goes from 0x41 to 0x01, so the image sum drops by 64. The stored checksum and complement
  // still pair up; it is the comparison with the sum that fails.
  if (!good_checksum) d[5] ^= 0x40;
  return d;
}

TEST(RomIdentityHeader, DescribesTheBestCandidate) {
  // Quotes in the title come out as spaces: the opening one leaves two spaces before VELORIA, and
  // the closing one goes away with the padding.
  Bytes d = lorom("SORVEX \"VELORIA\"", 1, true);
  char out[256];
  ASSERT_EQ(snes_rom_describe_header(d.data(), d.size(), out, sizeof out), 1);
  EXPECT_STREQ(out, "Its header reads \"SORVEX  VELORIA\" v1.2 (North America).");
  // Region 40 has no name, so the text drops the parentheses instead of printing a number.
  Bytes bad = lorom("SORVEX", 40, false);
  ASSERT_EQ(snes_rom_describe_header(bad.data(), bad.size(), out, sizeof out), 1);
  EXPECT_STREQ(out,
               "Its header reads \"SORVEX\" v1.2, but its checksum no longer matches, so it has been patched or is a "
               "bad dump.");
  // A blank image has no header worth describing: the call returns 0 and empties the buffer, which
  // still held the previous text.
  Bytes zeros(0x80000, 0);
  EXPECT_EQ(snes_rom_describe_header(zeros.data(), zeros.size(), out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

TEST(RomIdentityHeader, RegionNames) {
  const char* names[18] = {"Japan",   "North America", "Europe",      "Sweden", "Finland",       "Denmark",
                           "France",  "Netherlands",   "Spain",       "Germany", "Italy",        "China",
                           "Indonesia", "South Korea", "International", "Canada", "Brazil",      "Australia"};
  char out[256];
  // Runs one past the last name: code 18 must give a sentence without a region.
  for (int code = 0; code <= 18; code++) {
    Bytes d = lorom("SORVEX", (uint8_t)code, true);
    ASSERT_EQ(snes_rom_describe_header(d.data(), d.size(), out, sizeof out), 1);
    const std::string want = code < 18 ? std::string(" (") + names[code] + ")." : ".";
    EXPECT_EQ(std::string(out), "Its header reads \"SORVEX\" v1.2" + want) << code;
  }
}

TEST(RomIdentityHeader, ChecksumOfAnImageThatIsNoPowerOfTwo) {
  // 1.5 MiB: the first 1 MiB, then the last 0.5 MiB twice.
  Bytes d(0x180000, 0);
  for (size_t i = 0x100000; i < d.size(); i++) d[i] = 1;
  // 0xFFC0 is where a HiROM header sits, and map mode 0x21 below agrees with that place.
  uint8_t* h = &d[0xFFC0];
  memset(h, 'A', 21);
  h[21] = 0x21;
  h[61] = 0x80;
  uint32_t sum = 0x80000 * 2 + 'A' * 21 + 0x21 + 0x80;  // the header bytes count as they stand
  // checksum + complement bytes always add 0xFF + 0xFF to the sum.
  sum += 0x1FE;
  // The sum is 0x1007F4 and its low 16 bits are stored: 0x07F4 as F4 07, and the complement 0xF80B
  // as 0B F8.
  const uint16_t chk = (uint16_t)sum;
  h[30] = (uint8_t)chk, h[31] = (uint8_t)(chk >> 8);
  h[28] = (uint8_t)~chk, h[29] = (uint8_t)(~chk >> 8);
  char out[256];
  ASSERT_EQ(snes_rom_describe_header(d.data(), d.size(), out, sizeof out), 1);
  // The mismatch sentence contains the word "checksum", so its absence shows that the stored value
  // matched.
  EXPECT_EQ(std::string(out).find("checksum"), std::string::npos) << out;
}

// Each check() overwrites r and msg, so a test must read or copy them before the next call. digest
// is initialised from rom, so rom has to stay declared before it.
struct IdentityTest : ::testing::Test {
  Bytes rom = lorom("SORVEX", 1, true);
  std::string digest = sha256_of(rom.data(), rom.size());
  char msg[1536];
  SnesRomIdentityResult r;
  int check(const Bytes& image, const SnesRomRevision* table, int rows, const char* expected, const char* game,
            const char* advice = nullptr) {
    return snes_rom_identity_check_image(image.data(), image.size(), table, rows, expected, game, advice, &r, msg,
                                         sizeof msg);
  }
};

TEST_F(IdentityTest, AcceptsTheExpectedDigestAfterACopierHeader) {
  Bytes copier(512, 0xEE);
  // The file is 524,800 bytes, 512 over a multiple of 1024, which is the sign of a copier header.
  // The digest in r covers the 524,288 bytes after it.
  copier.insert(copier.end(), rom.begin(), rom.end());
  EXPECT_EQ(check(copier, nullptr, 0, digest.c_str(), "This game"), 0);
  EXPECT_EQ(std::string(r.sha256), digest);
  EXPECT_STREQ(msg, "");
  Bytes odd = rom;
  odd.push_back(0);  // 524,289 bytes: digested whole
  // The size leaves a remainder of 1, not 512, so no header is skipped. The extra byte changes the
  // digest, and the result is 2, an unknown dump.
  EXPECT_EQ(check(odd, nullptr, 0, digest.c_str(), nullptr), 2);
}

TEST_F(IdentityTest, RevisionTableAndMessages) {
  Bytes other = rom;
  other[100] ^= 1;
  const std::string other_digest = sha256_of(other.data(), other.size());
  // An empty expected digest accepts the image, so this call serves to fill r with its SHA-1 and
  // CRC-32. They are copied out because the next check overwrites r.
  check(other, nullptr, 0, "", nullptr);
  const std::string other_sha1 = r.sha1, other_crc = r.crc32;
  // The rows hold pointers into the strings above, which must outlive the table. Row 0 knows the
  // image by SHA-256 and row 2 by SHA-1 and CRC-32; both match, and the first gives the index.
  SnesRomRevision table[3] = {
      {"Japan 1.0", other_digest.c_str(), nullptr, nullptr, "Japanese copies differ."},
      {"USA", digest.c_str(), nullptr, nullptr, nullptr},
      {"", nullptr, other_sha1.c_str(), other_crc.c_str(), nullptr},
  };
  // Result 1 means a known dump that is not the wanted one. The name "USA" comes from the row with
  // the expected digest; row 0's note and the caller's advice end the text.
  EXPECT_EQ(check(other, table, 3, digest.c_str(), "Sorvex", "Ask a friend."), 1);
  EXPECT_EQ(r.revision, 0);
  EXPECT_STREQ(msg, ("This is Japan 1.0. Sorvex needs USA (SHA-256 " + digest +
                     "). Japanese copies differ. Ask a friend.")
                        .c_str());
  // A null game name selects the short style, which leaves out the row's note.
  EXPECT_EQ(check(other, table, 3, digest.c_str(), nullptr), 1);
  EXPECT_STREQ(msg, ("Wrong ROM: this is Japan 1.0. Select USA (SHA-256 " + digest + ").").c_str());
  // A later row with the expected SHA-256 and the same digests wins the index.
  SnesRomRevision twice[2] = {{"first", nullptr, other_sha1.c_str(), nullptr, nullptr},
                              {"second", other_digest.c_str(), other_sha1.c_str(), nullptr, nullptr}};
  // Row 0 matches too, by SHA-1 alone, so a plain first-match search would answer 0.
  EXPECT_EQ(check(other, twice, 2, other_digest.c_str(), nullptr), 0);
  EXPECT_EQ(r.revision, 1);
  // Not a known dump: with and without a header part.
  Bytes zeros(0x80000, 0);
  const std::string zd = sha256_of(zeros.data(), zeros.size());
  EXPECT_EQ(check(zeros, nullptr, 0, digest.c_str(), nullptr), 2);
  EXPECT_STREQ(msg, ("Not a known dump. Select the original ROM (SHA-256 " + digest + ").").c_str());
  EXPECT_EQ(check(zeros, nullptr, 0, digest.c_str(), "Sorvex"), 2);
  EXPECT_STREQ(msg, ("This file does not match any known dump (its SHA-256 is " + zd +
                     "). It may be another revision or region, a hack, a translation or a bad dump. Sorvex needs the "
                     "original ROM (SHA-256 " + digest + ").")
                        .c_str());
  // The header is still recognised, so the short text gains a part with title, version, region and
  // checksum state.
  Bytes patched = lorom("SORVEX", 1, false);
  EXPECT_EQ(check(patched, nullptr, 0, digest.c_str(), nullptr), 2);
  EXPECT_STREQ(msg, ("Not a known dump (header \"SORVEX\" v1.2, North America, checksum mismatch). Select the original "
                     "ROM (SHA-256 " + digest + ").")
                        .c_str());
  // No expected digest: accepted, digests and revision still filled.
  const std::string text = "just a text file";
  EXPECT_EQ(check(other, table, 3, nullptr, "Sorvex"), 0);
  EXPECT_EQ(r.revision, 0);
  EXPECT_EQ(check(Bytes(text.begin(), text.end()), nullptr, 0, "", "Sorvex"), 0);
  EXPECT_EQ(check(Bytes(), nullptr, 0, digest.c_str(), "Sorvex"), 4);
  EXPECT_STREQ(msg, "This file is empty.");
  EXPECT_EQ(check(Bytes(), nullptr, 0, digest.c_str(), nullptr), 4);
  EXPECT_STREQ(msg, "Cannot read this file (it is empty).");
}

TEST_F(IdentityTest, Archives) {
  // A ZIP starts with a local file record (3, 4) or, when it has no entries, with the end record
  // (5, 6), so both are listed.
  struct Case {
    Bytes head;
    const char* kind;
  } cases[] = {{{0x50, 0x4B, 3, 4}, "ZIP"},
               {{0x50, 0x4B, 5, 6}, "ZIP"},
               {{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, "7-Zip"},
               {{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07}, "RAR"},
               {{0x1F, 0x8B}, "gzip"}};
  for (const Case& c : cases) {
    Bytes file = c.head;
    // The signature has to be looked for at the very start: skipping 512 bytes as a copier header
    // first would leave nothing but zeros.
    file.resize(1024 + 512, 0);  // a ZIP is an archive even at size mod 1024 = 512
    ASSERT_EQ(check(file, nullptr, 0, digest.c_str(), "Sorvex"), 3) << c.kind;
    EXPECT_STREQ(r.archive, c.kind);
    EXPECT_EQ(std::string(msg), std::string("This is a ") + c.kind +
                                    " archive, not a ROM. Extract it first, then select the .sfc or .smc file that "
                                    "was inside.");
  }
  check(Bytes{0x1F, 0x8B, 0}, nullptr, 0, digest.c_str(), nullptr);
  EXPECT_STREQ(msg, "This is a gzip archive: extract the ROM from it first.");
}

TEST_F(IdentityTest, FileCheck) {
  TempDir tmp;
  const std::string path = tmp.file("rom.sfc");
  // The string is built from a range, so zero bytes in the image do not end it early.
  write_text(path, std::string(rom.begin(), rom.end()));
  EXPECT_EQ(snes_rom_identity_check_file(path.c_str(), nullptr, 0, digest.c_str(), "Sorvex", nullptr, &r, msg,
                                         sizeof msg),
            0);
  // Without an expected digest nothing is read: even a missing file passes.
  EXPECT_EQ(snes_rom_identity_check_file(tmp.file("missing").c_str(), nullptr, 0, "", "Sorvex", nullptr, &r, msg,
                                         sizeof msg),
            0);
  // An earlier call left a digest in r, so these lines show that the result is reset even though
  // no file is read.
  EXPECT_EQ(r.revision, -1);
  EXPECT_STREQ(r.sha256, "");
  EXPECT_EQ(snes_rom_identity_check_file(tmp.file("missing").c_str(), nullptr, 0, digest.c_str(), "Sorvex", nullptr,
                                         &r, msg, sizeof msg),
            4);
  EXPECT_STREQ(msg, "This file could not be read. It may have been moved or deleted.");
  EXPECT_EQ(snes_rom_identity_check_file(tmp.file("missing").c_str(), nullptr, 0, digest.c_str(), nullptr, nullptr,
                                         &r, msg, sizeof msg),
            4);
  EXPECT_STREQ(msg, "Cannot read this file.");
  // Larger than a ROM with its copier header: refused unread.
  const std::string big = tmp.file("big.sfc");
  FILE* f = fopen(big.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Seeking past the end and writing one byte gives a file of SNES_ROM_FILE_MAX + 1 bytes without
  // filling it by hand.
  ASSERT_EQ(fseek(f, SNES_ROM_FILE_MAX, SEEK_SET), 0);
  fputc(0, f);
  // Closing flushes the byte; until then the file could still look empty to the check.
  fclose(f);
  EXPECT_EQ(snes_rom_identity_check_file(big.c_str(), nullptr, 0, digest.c_str(), "Sorvex", nullptr, &r, msg,
                                         sizeof msg),
            4);
  // Messages are cut to the buffer.
  char tiny[8];
  check(Bytes(), nullptr, 0, digest.c_str(), "Sorvex");
  // A null image of size 0 and a null result are both accepted. Eight bytes hold seven characters
  // of "This file is empty." and the terminator.
  snes_rom_identity_check_image(nullptr, 0, nullptr, 0, digest.c_str(), "Sorvex", nullptr, nullptr, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "This fi");
}

TEST(RomIdentityRevision, Matching) {
  // Digests compare without regard to case, and a null field in the row is not compared, so
  // "anything" passes as the SHA-1.
  SnesRomRevision row = {"x", "AB", nullptr, "cd", nullptr};
  EXPECT_EQ(snes_rom_revision_matches(&row, "ab", "anything", "CD"), 1);
  // The row names a CRC-32 and the caller has none, so the equal SHA-256 is not enough.
  EXPECT_EQ(snes_rom_revision_matches(&row, "ab", nullptr, nullptr), 0);
  // Null and empty both mean no digest. A row without digests matches nothing; otherwise it would
  // claim every file.
  SnesRomRevision none = {"x", nullptr, "", nullptr, nullptr};
  EXPECT_EQ(snes_rom_revision_matches(&none, "ab", "cd", "ef"), 0);
  EXPECT_EQ(snes_rom_revision_matches(nullptr, "ab", "cd", "ef"), 0);
  SnesRomRevision table[2] = {{"a", "11", nullptr, nullptr, nullptr}, {"b", "22", nullptr, nullptr, nullptr}};
  EXPECT_EQ(snes_rom_revision_find_sha256(table, 2, "22"), 1);
  EXPECT_EQ(snes_rom_revision_find_sha256(table, 2, "33"), -1);
  EXPECT_EQ(snes_rom_revision_find_sha256(nullptr, 2, "22"), -1);
}

}  // namespace
