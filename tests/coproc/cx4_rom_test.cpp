// CX4 data ROM: the closed-form entries, the cross-check against a user's
// file (equal, longer, too short, different), the search order including
// the environment variable and the ROM's folder, and the RDROM statistics
// with the warning for a table that is not ready.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "coproc/cx4.h"
#include "coproc/cx4_internal.h"
#include "tests/common/temp_dir.h"

namespace {

// Builds the expected table on a throwaway chip. The 1024 entries live inside the chip, so they
// are copied into the vector before cx4_destroy releases it.
std::vector<uint32_t> synthesized() {
  Cx4* c = cx4_create(nullptr, 0, nullptr, 0);
  cx4_synthesize_data_rom(c);
  std::vector<uint32_t> t(c->dataRom, c->dataRom + 1024);
  cx4_destroy(c);
  return t;
}

// Writes the table as the file format stores it, with `changed` entries
// replaced, cut or padded to `size` bytes.
void write_table(const std::string& path, std::vector<uint32_t> table, size_t size,
                 std::initializer_list<std::pair<int, uint32_t>> changed = {}) {
  for (auto [k, v] : changed) table[k] = v;
  // The buffer is never smaller than the 3072 bytes the packing loop fills (1024 entries of 3
  // bytes); `size` decides how much of it reaches the disk. Size 100 cuts the table short, and
  // size 4000 leaves 928 bytes of 0xEE after it.
  std::vector<uint8_t> bytes(std::max<size_t>(size, 3072), 0xEE);
  for (int k = 0; k < 1024; k++) {
    // Low byte first: 0x123456 is stored as 56 34 12. Bits above 23 have no place in the file.
    bytes[3 * k] = (uint8_t)table[k];
    bytes[3 * k + 1] = (uint8_t)(table[k] >> 8);
    bytes[3 * k + 2] = (uint8_t)(table[k] >> 16);
  }
  // A bare name such as equal.rom has an empty parent path, so the current folder stands in for
  // it; firmware/cx4.rom gets its folder created here.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
                                          ? std::filesystem::path(".")
                                          : std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)size);
}

// Runs in a fresh folder with SNESHALCYN_CX4_ROM unset; puts both back.
class Cx4RomFiles : public testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path);
    const char* env = getenv("SNESHALCYN_CX4_ROM");
    hadEnv_ = env != nullptr;
    // The text is copied before unsetenv, because the pointer from getenv need not stay valid once
    // the variable is removed.
    if (env) oldEnv_ = env;
    unsetenv("SNESHALCYN_CX4_ROM");
    chip_ = cx4_create(nullptr, 0, nullptr, 0);
  }
  void TearDown() override {
    cx4_destroy(chip_);
    // dir_ is destroyed after TearDown, so the process has to step out of that folder here, before
    // the TempDir goes.
    std::filesystem::current_path(old_);
    if (hadEnv_)
      setenv("SNESHALCYN_CX4_ROM", oldEnv_.c_str(), 1);
    else
      unsetenv("SNESHALCYN_CX4_ROM");
  }
  // Loads the firmware and answers what it printed.
  std::string load(const char* romPath = nullptr) {
    testing::internal::CaptureStderr();
    // A load succeeds with or without a file, since the table can be synthesized. The test calls
    // this repeatedly on one chip, and each load starts from a fresh table: marks left by an
    // earlier file must be gone.
    EXPECT_EQ(cx4_load_firmware(chip_, romPath), 1);
    return testing::internal::GetCapturedStderr();
  }
  TempDir dir_;
  std::filesystem::path old_;
  std::string oldEnv_;
  bool hadEnv_ = false;
  Cx4* chip_ = nullptr;
};

}  // namespace

TEST(Cx4DataRom, ClosedFormGoldens) {
  const std::vector<uint32_t> t = synthesized();
  // Worked entries: 1 to 255 are 0x800000 / k rounded down, so entry 2 is 0x400000 and entry 255
  // is 0x008080, while entry 0 is held at the 24-bit maximum. From 256 on come square roots scaled
  // by 0x100000: entry 257 is root 1 and entry 260 is root 4, 0x200000.
  const std::pair<int, uint32_t> goldens[] = {
      {0, 0xFFFFFF}, {1, 0x800000}, {2, 0x400000}, {255, 0x008080}, {256, 0},     {257, 0x100000},
      {832, 0x010000}, {896, 0xFFFFFF}, {512, 0},   {640, 0},        {768, 0},     {260, 0x200000},
  };
  for (auto [k, v] : goldens) EXPECT_EQ(t[k], v) << "entry " << k;
  // Every entry has to fit 24 bits, or the three-byte file format could not hold it and a
  // comparison with a file would fail.
  for (int k = 0; k < 1024; k++) ASSERT_LE(t[k], 0xFFFFFFu) << k;
  // Starting at 1 keeps both neighbours inside the same 128-entry block, 512 to 639 for the sine
  // and 896 to 1023 for the cosine. The strict comparison also rejects two equal neighbours.
  for (int i = 1; i < 128; i++) {
    ASSERT_GT(t[512 + i], t[511 + i]) << "sine rises";
    ASSERT_LT(t[896 + i], t[895 + i]) << "cosine falls";
  }
  EXPECT_EQ(cx4_load_firmware(nullptr, nullptr), 0);
  EXPECT_EQ(cx4_firmware_loaded(nullptr), 0);
}

TEST_F(Cx4RomFiles, FileEqualOrLongerIsVerifiedShortIsReported) {
  const std::vector<uint32_t> t = synthesized();
  // The check compares the file with the table already in the chip, so the synthesis has to come
  // first.
  cx4_synthesize_data_rom(chip_);
  write_table("equal.rom", t, 3072);
  write_table("long.rom", t, 4000);
  write_table("short.rom", t, 100);
  struct Case {
    const char* path;
    int result;
    const char* line;
  };
  const Case cases[] = {
      {"equal.rom", 1, "[cx4] data ROM synthesis VERIFIED bit-exact against equal.rom (1024/1024)\n"},
      {"long.rom", 1, "[cx4] data ROM synthesis VERIFIED bit-exact against long.rom (1024/1024)\n"},
      {"short.rom", 0, "[cx4] short.rom is 100 bytes, expected 3072 \xE2\x80\x94 ignoring\n"},
      {"missing.rom", 0, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_verify_against_file(chip_, c.path), c.result) << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST_F(Cx4RomFiles, MismatchTrustsTheFile) {
  cx4_synthesize_data_rom(chip_);
  write_table("odd.rom", synthesized(), 3072, {{3, 0x123456}, {900, 0}});
  testing::internal::CaptureStderr();
  // A mismatch also answers 1: the result says that a usable file was read, not that it agreed
  // with the synthesis.
  EXPECT_EQ(cx4_verify_against_file(chip_, "odd.rom"), 1);
  const std::string out = testing::internal::GetCapturedStderr();
  // rfind with position 0 can match only at the start of the text, so this tests what the output
  // begins with.
  EXPECT_EQ(out.rfind("\n[cx4] ***  SYNTHESIS MISMATCH  ***\n", 0), 0u) << out;
  EXPECT_NE(out.find("[cx4] 2 of 1024 synthesized entries differ from odd.rom (first at 3:\n"), std::string::npos);
  // The synthesized side is entry 3 of the reciprocals: 0x800000 / 3 rounded down is 0x2AAAAA.
  EXPECT_NE(out.find("[cx4] synth=0x2aaaaa file=0x123456). Trusting the FILE and continuing.\n"), std::string::npos);
  EXPECT_NE(out.find("[cx4] This means the closed-form model is wrong on this platform's\n"), std::string::npos);
  // Both changed entries must now hold the file's values. The unary plus makes a temporary value,
  // so the macro does not bind a reference to the member itself.
  EXPECT_EQ(+chip_->dataRom[3], 0x123456u);
  EXPECT_EQ(+chip_->dataRom[900], 0u);
  EXPECT_EQ(cx4_firmware_loaded(chip_), 1);
}

// Ranks the candidates by marker: a file sets one entry to that entry's own index, so the entry
// that changed after a load names the file that won. The order proved is the variable, cx4.rom,
// cx4.data.rom, firmware/cx4.rom, then the folder of the cartridge image.
TEST_F(Cx4RomFiles, SearchOrder) {
  const std::vector<uint32_t> t = synthesized();
  // Each candidate differs from the table at its own entry.
  write_table("env.rom", t, 3072, {{9, 9}});
  write_table("cx4.data.rom", t, 3072, {{5, 5}});
  write_table("firmware/cx4.rom", t, 3072, {{6, 6}});
  write_table("game/cx4.rom", t, 3072, {{11, 11}});

  setenv("SNESHALCYN_CX4_ROM", "env.rom", 1);
  load();
  EXPECT_EQ(+chip_->dataRom[9], 9u) << "the variable comes first";
  EXPECT_EQ(+chip_->dataRom[5], t[5]);

  setenv("SNESHALCYN_CX4_ROM", "nowhere.rom", 1);
  load();
  EXPECT_EQ(+chip_->dataRom[9], t[9]) << "a missing file is skipped";
  EXPECT_EQ(+chip_->dataRom[5], 5u) << "then cx4.data.rom (no cx4.rom here)";

  write_table("cx4.rom", t, 3072, {{7, 7}});
  setenv("SNESHALCYN_CX4_ROM", "", 1);
  load();
  EXPECT_EQ(+chip_->dataRom[7], 7u) << "cx4.rom before cx4.data.rom";
  EXPECT_EQ(+chip_->dataRom[5], t[5]);

  // Files of higher rank are removed so that the next candidate gets its turn; cx4.data.rom would
  // otherwise hide firmware/cx4.rom.
  std::filesystem::remove("cx4.rom");
  std::filesystem::remove("cx4.data.rom");
  load();
  EXPECT_EQ(+chip_->dataRom[6], 6u) << "then firmware/cx4.rom";

  std::filesystem::remove("firmware/cx4.rom");
  // No halcyn.sfc is ever written: just the folder part of the path matters. game/cx4.rom has
  // existed since the start, but no earlier load passed a path leading to it.
  load("game/halcyn.sfc");
  EXPECT_EQ(+chip_->dataRom[11], 11u) << "last, beside the cartridge image";

  const std::string out = load("elsewhere/halcyn.sfc");
  EXPECT_EQ(out,
            "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
            "required)\n");
  EXPECT_EQ(+chip_->dataRom[11], t[11]);
  EXPECT_EQ(cx4_firmware_loaded(chip_), 1);
}

// ---- RDROM statistics ------------------------------------------------------------------

namespace {

struct RdromChip {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000);
  Cx4* c;
  explicit RdromChip(bool ready) {
    // A = 5; RDROM A; RDROM #700; HALT, at $00:8000.
    const uint16_t words[] = {0x6405, 0x7000, 0x76BC, 0xFC00};
    for (int i = 0; i < 4; i++) {
      rom[2 * i] = (uint8_t)words[i];
      rom[2 * i + 1] = (uint8_t)(words[i] >> 8);
    }
    c = cx4_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
    if (ready) cx4_synthesize_data_rom(c);
  }
  // The destructor body runs before the members are destroyed, so the ROM buffer outlasts the chip
  // created over it.
  ~RdromChip() { cx4_destroy(c); }
  void run() {
    // The program base $00:8000 goes in low byte first, and the write to $7F4F starts the chip, so
    // it must come last. cx4_sync takes an absolute time, hence one run() per chip: a second call
    // would bring no new clocks.
    const uint8_t start[] = {0x00, 0x80, 0x00};
    for (int i = 0; i < 3; i++) cx4_write(c, (uint16_t)(0x7F49 + i), start[i]);
    cx4_write(c, 0x7F4F, 0);
    cx4_sync(c, 100000);
  }
};

}  // namespace

TEST(Cx4Rdrom, StatisticsCountEntriesAndQuarters) {
  RdromChip chip(true);
  int lo = -1, hi = -1;
  cx4_rdrom_index_range(chip.c, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  chip.run();
  cx4_rdrom_index_range(chip.c, &lo, &hi);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 700);
  cx4_rdrom_index_range(chip.c, nullptr, &hi);
  EXPECT_EQ(cx4_rdrom_distinct(chip.c), 2);
  EXPECT_EQ(cx4_rdrom_hits(chip.c), 2u);
  // A quarter is 256 entries: 5 / 256 = 0 and 700 / 256 = 2. Index 4 is past the last quarter and
  // answers 0.
  EXPECT_EQ(cx4_rdrom_block_hits(chip.c, 0), 1u);
  EXPECT_EQ(cx4_rdrom_block_hits(chip.c, 2), 1u);
  EXPECT_EQ(cx4_rdrom_block_hits(chip.c, 4), 0u);
  EXPECT_EQ(+chip.c->st.reg.romData, synthesized()[700]);
  cx4_reset(chip.c);
  EXPECT_EQ(cx4_rdrom_hits(chip.c), 2u) << "reset keeps the statistics";
  EXPECT_EQ(cx4_rdrom_hits(nullptr), 0u);
}

TEST(Cx4Rdrom, TableNotReadyWarnsOncePerChipAndReadsZero) {
  const std::string warning =
      "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
      "[cx4] every result derived from it will be wrong (reading zeros).\n"
      "[cx4] Call cx4_load_firmware() during cartridge initialization.\n";
  // The second chip must warn again, which shows that the once-only mark belongs to the chip and
  // not to the process.
  for (int chipNo = 0; chipNo < 2; chipNo++) {
    RdromChip chip(false);
    testing::internal::CaptureStderr();
    chip.run();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning) << "two reads, one warning";
    EXPECT_EQ(+chip.c->st.reg.romData, 0u);
  }
}
