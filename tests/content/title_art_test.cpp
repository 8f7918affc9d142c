// Title-screen catalog: the title list file, registration, preparing the
// artwork from a raw file or a patch, and its transfer to video memory.
#include <gtest/gtest.h>

#include <cstring>

#include "content/title_art.h"
#include "course_pack_util.h"
#include "base/sha256.h"

namespace {

namespace fs = std::filesystem;

// The tests drive one process-wide title catalog, which the fixture resets before and after each
// test. Entries come from a list file or from SorvexTitleRegister; separately, SorvexTitlePrepare
// turns an artwork file into the image that SorvexTitleHash and SorvexTitleLoad then use. The list
// path is relative, so tests switch to their own directory before SorvexTitleCatalogInit reads it.
const char kList[] = "assets/track-packs/presentation/screens.txt";
// Tests compare the whole of stderr with this line, so a second report would fail them too.
const char kInvalid[] = "[title-screen] Invalid artwork registry entry\n";

// IPS stores its numbers high byte first: 0x66C00 becomes 06 6C 00.
void put24(std::string& s, uint32_t v) {
  s.push_back((char)(v >> 16));
  s.push_back((char)(v >> 8));
  s.push_back((char)v);
}

// An IPS patch writing tiles and palette and cutting the image to length.
std::string title_patch(uint32_t length, uint8_t fill) {
  std::string p = "PATCH";
  // A record is a 3-byte offset, a 2-byte size and the data, which counts up from value and wraps
  // at 256. Size must be 1 to 65535, since zero marks a run-length record in IPS.
  auto record = [&](uint32_t offset, uint32_t size, uint8_t value) {
    put24(p, offset);
    p.push_back((char)(size >> 8));
    p.push_back((char)size);
    for (uint32_t i = 0; i < size; i++) p.push_back((char)(value + i));
  };
  record(0x66C00, 5120, fill);
  // This record ends at 508640 + 128 = 508768, so that is the shortest image length that keeps the
  // whole palette.
  record(0x7C2E0, 128, (uint8_t)(fill + 1));
  p += "EOF";
  put24(p, length);
  return p;
}

class TitleTest : public cpt::PackTest {
 protected:
  std::vector<uint8_t> rom = std::vector<uint8_t>(4096, 0x55);
  char msg[256] = "";
  void SetUp() override {
    cpt::PackTest::SetUp();
    SorvexTitleReset();
  }
  void TearDown() override {
    SorvexTitleReset();
    cpt::PackTest::TearDown();
  }
  // Reads the list file from a working folder of this test; returns stderr.
  std::string load_list(const std::string& text) {
    dpt::write_file(dir / kList, text);
    cpt::ScopedCwd cwd(dir);
    testing::internal::CaptureStderr();
    SorvexTitleCatalogInit();
    return testing::internal::GetCapturedStderr();
  }
  // msg keeps its text between calls, so clear it before checking it after a success.
  bool prepare(const std::string& bytes) {
    dpt::write_file(dir / "art.bin", bytes);
    return SorvexTitlePrepare(rom.data(), rom.size(), (dir / "art.bin").c_str(), msg, sizeof msg);
  }
};

TEST_F(TitleTest, WithoutAListOnlyTheOriginalExists) {
  cpt::ScopedCwd cwd(dir);
  SorvexTitleCatalogInit();
  EXPECT_EQ(SorvexTitleChoiceCount(), 1u);
  ASSERT_NE(SorvexTitleChoice(0), nullptr);
  EXPECT_STREQ(SorvexTitleChoice(0)->id, "original");
  EXPECT_STREQ(SorvexTitleChoice(0)->name, "Original");
  EXPECT_EQ(SorvexTitleChoice(1), nullptr);
  EXPECT_EQ(SorvexTitleFind(nullptr), nullptr);
}

TEST_F(TitleTest, OnlyHiddenLinesRegisterAndBadLinesAreReported) {
  const struct {
    std::string line, err;
    bool registered;
  } cases[] = {
      {"night|Night|visible", "", false},
      {"night|Night|hidden", "", true},
      {"# night|Night|hidden", "", false},
      {"Night|Night|hidden", kInvalid, false},
      {"night|Night|shown", kInvalid, false},
      {"night||hidden", kInvalid, false},
      {"night|Night", kInvalid, false},
      {"night|Night|hidden\r", "", true},
  };
  // Nothing resets the catalog between rows, so the third row passes only if
  // SorvexTitleCatalogInit drops the entry that the second one registered.
  for (const auto& c : cases) {
    EXPECT_EQ(load_list(c.line + "\n\n"), c.err) << c.line;
    const SorvexTitleScreen* s = SorvexTitleFind("night");
    EXPECT_EQ(s != nullptr, c.registered) << c.line;
    if (!s) continue;
    EXPECT_EQ(s->hidden, 1);
    EXPECT_STREQ(s->path, "assets/track-packs/presentation/night.ips");
    // The hidden entry can be found by id but adds no choice beside the built-in original.
    EXPECT_EQ(SorvexTitleChoiceCount(), 1u);
  }
}

TEST_F(TitleTest, DuplicatesAndTheThirtyThirdEntryAreRefused) {
  EXPECT_EQ(load_list("a|A|hidden\na|Again|hidden\n"), kInvalid);
  std::string many;
  // The original takes a place as well, so t0 to t30 bring the total to 32 and t31 is the one
  // refused, with a single report.
  for (int i = 0; i < 32; i++) many += "t" + std::to_string(i) + "|T|hidden\n";
  EXPECT_EQ(load_list(many), kInvalid);
  EXPECT_NE(SorvexTitleFind("t30"), nullptr);
  EXPECT_EQ(SorvexTitleFind("t31"), nullptr);
  EXPECT_FALSE(SorvexTitleRegister("x", "X", "", 0));
}

TEST_F(TitleTest, RegisteredTitlesAreChoicesUnlessHidden) {
  EXPECT_TRUE(SorvexTitleRegister("pack_title", "P", "/p.svt", 0));
  EXPECT_TRUE(SorvexTitleRegister("secret", "S", "/s.svt", 1));
  EXPECT_FALSE(SorvexTitleRegister("pack_title", "Q", "/q.svt", 0));
  EXPECT_FALSE(SorvexTitleRegister(std::string(48, 'a').c_str(), "Q", "/q.svt", 0));
  EXPECT_FALSE(SorvexTitleRegister("q", std::string(96, 'n').c_str(), "/q.svt", 0));
  EXPECT_FALSE(SorvexTitleRegister("q", "Q", nullptr, 0));
  EXPECT_EQ(SorvexTitleChoiceCount(), 2u);
  EXPECT_STREQ(SorvexTitleChoice(1)->id, "pack_title");
}

TEST_F(TitleTest, RawArtworkFilesArePreparedWithTheirDigest) {
  const std::string file = cpt::title_file(9);
  ASSERT_TRUE(prepare(file)) << msg;
  uint8_t expected[32];
  // The digest covers only the 5120 tile bytes and 128 palette bytes after the 9-byte header.
  sha256_compute(file.data() + 9, 5248, expected);
  ASSERT_NE(SorvexTitleHash(), nullptr);
  EXPECT_EQ(memcmp(SorvexTitleHash(), expected, 32), 0);
  SorvexTitleReset();
  EXPECT_EQ(SorvexTitleHash(), nullptr);
}

TEST_F(TitleTest, PatchesAndTheirFailures) {
  std::string ninth_one = cpt::title_file();
  // With its last header byte changed, the file no longer counts as raw artwork and fails as a
  // patch instead.
  ninth_one[8] = 1;
  const struct {
    std::string bytes, expected;
  } cases[] = {
      {ninth_one, "Invalid IPS/BPS patch, CRC, size or copy range"},
      {std::string(65536, 'x'), "Cannot read title artwork patch (64 KiB limit)"},
      {std::string(65535, 'x'), "Invalid IPS/BPS patch, CRC, size or copy range"},
      {title_patch(508767, 3), "Incomplete title artwork"},
      {title_patch(508768, 3), ""},
  };
  for (const auto& c : cases) {
    // Valid artwork is prepared first, so a null hash afterwards shows that a failed call discards
    // the earlier image.
    ASSERT_TRUE(prepare(cpt::title_file()));
    msg[0] = 0;
    EXPECT_EQ(prepare(c.bytes), c.expected.empty()) << c.expected;
    EXPECT_EQ(msg, c.expected);
    EXPECT_EQ(SorvexTitleHash() != nullptr, c.expected.empty()) << c.expected;
  }
  EXPECT_FALSE(SorvexTitlePrepare(rom.data(), rom.size(), (dir / "none").c_str(), msg, sizeof msg));
  EXPECT_STREQ(msg, "Missing title artwork patch");
  EXPECT_EQ(rom, std::vector<uint8_t>(4096, 0x55));
}

TEST_F(TitleTest, LoadWritesEveryTileByteOnceAndThePalette) {
  std::string file("SVTITLE\x01\x00", 9);
  // The i >> 8 term makes 256-byte blocks differ: byte 0 is 0 and byte 256 is 1. Without it the
  // pattern would repeat and hide a misplaced block.
  for (int i = 0; i < 5248; i++) file.push_back((char)((i * 7 + (i >> 8)) & 0xFF));
  ASSERT_TRUE(prepare(file));
  std::vector<uint16_t> vram(65536, 0xBEEF);
  uint8_t palette[128] = {0};
  SorvexTitleLoad(vram.data(), palette);
  const uint8_t* art = reinterpret_cast<const uint8_t*>(file.data()) + 9;
  auto word = [&](int offset) { return (uint16_t)(art[offset] | (art[offset + 1] << 8)); };
  EXPECT_EQ(vram[0x4000], word(0));
  // Tiles are not copied in one straight run: byte 384 would then land at word 0x40C0, not 0x4600.
  EXPECT_EQ(vram[0x4600], word(384));
  EXPECT_EQ(vram[0x4640 + 63], word(1408 + 126));
  EXPECT_EQ(vram[0x5200], word(3072));
  EXPECT_EQ(vram[0x5160 + 95], word(4928 + 190));
  size_t written = 0;
  for (uint16_t w : vram) written += w != 0xBEEF;
  // 5120 tile bytes make 2560 words. No artwork word can equal the 0xBEEF marker, because each
  // high byte is its low byte plus 7, and 0xEF + 7 is 0xF6.
  EXPECT_EQ(written, 2560u);
  EXPECT_EQ(memcmp(palette, art + 5120, 128), 0);
  SorvexTitleReset();
  std::vector<uint16_t> untouched(65536, 1);
  SorvexTitleLoad(untouched.data(), palette);
  EXPECT_EQ(untouched, std::vector<uint16_t>(65536, 1));
}

}  // namespace
