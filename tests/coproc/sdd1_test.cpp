// S-DD1: the bank registers and mapping, the LoROM window, the decoder on
// streams worked out by hand from the evolution and run-count tables, DMA
// and CPU-read decompression, and the state block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "coproc/sdd1.h"
#include "coproc/sdd1_internal.h"
#include "damaged_state.h"
#include "base/saveload.h"

namespace {

// Checks an S-DD1 model from its address mapping up to whole decompressing transfers and saved
// states. The wrapper owns both the ROM vector and the chip created on that vector's memory, which
// is why it cannot be copied. Tests place a compressed stream in the ROM, arm a channel in
// registers 0 and 1 ($4800 and $4801), start the DMA and pull bytes until the channel goes
// inactive. The same streams are also decoded directly and through CPU reads, and the results have
// to agree. Finishing a transfer clears the channel's bit in $4801, so it must be armed again
// before the next one.
struct Sdd1Chip {
  std::vector<uint8_t> rom;
  Sdd1* c = nullptr;
  explicit Sdd1Chip(uint32_t size = 0x80000) : rom(size, 0) {
    c = sdd1_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
  }
  Sdd1Chip(const Sdd1Chip&) = delete;
  Sdd1Chip& operator=(const Sdd1Chip&) = delete;
  ~Sdd1Chip() { sdd1_destroy(c); }
  // Channel 0 armed for decompression in both registers.
  void arm(uint8_t start = 0x01) {
    sdd1_write(c, 0, 0x01);
    sdd1_write(c, 1, start);
  }
};

// The buffer has exactly the size of the state block. A change of layout has to change this 118,
// the size check in the state test and the byte offsets of its damage cases together.
std::vector<uint8_t> saved(Sdd1* c) {
  std::vector<uint8_t> out(118);
  SaveLoadHandler h = saveload_memory_save(out.data(), out.size());
  sdd1_saveload(c, &h);
  return out;
}

// The hand-traced streams: header $C0 (whole bytes) or $00 (bitplane
// pairs), context bits 0, one leading codeword 1 of order 0 in the header
// byte's low nibble, zeros after.
const uint8_t kWholeBytes[] = {0xC8, 0x00, 0x00, 0x00};
// Differs from kWholeBytes only in the top two bits of the header, which choose the output shape;
// the codeword bits are the same.
const uint8_t kPairs[] = {0x08, 0x00, 0x00, 0x00};

// A stream of arbitrary bits after a header byte $10 (bitplane pairs,
// context bits 1), `size` bytes at ROM offset `at`.
void random_stream(std::vector<uint8_t>& rom, uint32_t at, uint32_t size, uint32_t seed) {
  rom[at] = 0x10;
  for (uint32_t i = 1; i < size; i++) {
    seed = seed * 1103515245u + 12345u;
    rom[at + i] = (uint8_t)(seed >> 16);
  }
}

}  // namespace

TEST(Sdd1Map, BankRegistersPickOneMegabyteBlocksOfBanksC0ToFF) {
  Sdd1Chip t(0x800000);
  EXPECT_EQ(sdd1_mmc_offset(t.c, 0xC12345), 0x012345u);
  // At reset the four bank registers hold blocks 0 to 3, so banks $F0-$FF show the fourth
  // megabyte.
  EXPECT_EQ(sdd1_mmc_offset(t.c, 0xF00000), 0x300000u);
  sdd1_write(t.c, 7, 0x85);
  EXPECT_EQ(sdd1_read(t.c, 7), 0x85);
  // Only the low four bits pick the block: 0x85 selects block 5, hence 0x500000. Bit 7 is stored
  // but plays no part in this mapping.
  EXPECT_EQ(sdd1_mmc_offset(t.c, 0xF00000), 0x500000u);
  sdd1_write(t.c, 4, 0xFF);
  EXPECT_EQ(sdd1_read(t.c, 4), 0x8F) << "stored as value & $8F";
  EXPECT_EQ(sdd1_mmc_offset(t.c, 0xC00000), 0xFFFFFFFFu) << "block 15 is past an 8 MiB ROM";
  EXPECT_EQ(sdd1_mmc_read(t.c, 0xC00000), 0);
  t.rom[0x512345] = 0x77;
  EXPECT_EQ(sdd1_mmc_read(t.c, 0xF12345), 0x77);
  EXPECT_EQ(sdd1_read(t.c, 2), 0);
  EXPECT_EQ(sdd1_read(t.c, 8), 0);
  EXPECT_EQ(sdd1_read(nullptr, 0), 0);
}

TEST(Sdd1Map, LoRomWindowFoldsBanks20To3FWhenBit7OfItsRegisterIsSet) {
  Sdd1Chip t(0x400000);
  // The plain offset is (bank & $7F) x $8000 plus the address less $8000: bank $20 at $8123 gives
  // 0x100000 + 0x123. Folding drops bank bit 5 as well, so $20 lands on bank 0's data and $3F on
  // that of $1F. Banks $00 and $80 have that bit clear and read the same either way.
  const struct {
    uint8_t bank;
    uint16_t address;
    uint32_t plain, folded;
  } cases[] = {
      {0x00, 0x8000, 0x000000, 0x000000}, {0x20, 0x8123, 0x100123, 0x000123}, {0x3F, 0xFFFF, 0x1FFFFF, 0x0FFFFF},
      {0xA0, 0x8000, 0x100000, 0x000000}, {0x80, 0x8000, 0x000000, 0x000000},
  };
  for (const auto& c : cases) EXPECT_EQ(sdd1_lorom_window_offset(t.c, c.bank, c.address), c.plain) << (int)c.bank;
  sdd1_write(t.c, 5, 0x81);  // below $80
  EXPECT_EQ(sdd1_lorom_window_offset(t.c, 0x20, 0x8123), 0x000123u);
  EXPECT_EQ(sdd1_lorom_window_offset(t.c, 0xA0, 0x8000), 0x100000u) << "$4807 governs banks $80 and up";
  sdd1_write(t.c, 7, 0x83);
  for (const auto& c : cases) EXPECT_EQ(sdd1_lorom_window_offset(t.c, c.bank, c.address), c.folded) << (int)c.bank;
  // The window exists only in the upper half of a bank and only in banks $00-$3F and $80-$BF;
  // elsewhere the result is the no-offset value.
  EXPECT_EQ(sdd1_lorom_window_offset(t.c, 0x00, 0x7FFF), 0xFFFFFFFFu);
  EXPECT_EQ(sdd1_lorom_window_offset(t.c, 0x40, 0x8000), 0xFFFFFFFFu);
}

TEST(Sdd1Decoder, HandTracedStreamsInBothOutputShapes) {
  uint8_t out[4];
  // The 0xEE fill shows which bytes were written. A decoded 0 differs from an untouched byte, and
  // a write past the requested length is caught.
  memset(out, 0xEE, sizeof out);
  sdd1_decompress(out, kWholeBytes, sizeof kWholeBytes, 2);
  EXPECT_EQ(out[0], 0x55) << "whole bytes come least significant bit first";
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0xEE);
  memset(out, 0xEE, sizeof out);
  sdd1_decompress(out, kPairs, sizeof kPairs, 2);
  EXPECT_EQ(out[0], 0xAA) << "the first of each pair of bits goes to the first byte, from bit 7 down";
  EXPECT_EQ(out[1], 0x00);
  memset(out, 0xEE, sizeof out);
  sdd1_decompress(out, kPairs, sizeof kPairs, 1);
  EXPECT_EQ(out[0], 0xAA) << "an odd length ends on the pair's first byte";
  EXPECT_EQ(out[1], 0xEE);
  // All-zero codewords are full MPS runs: every bit 0.
  const uint8_t zeros[8] = {0x40};
  memset(out, 0xEE, sizeof out);
  sdd1_decompress(out, zeros, sizeof zeros, 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(4, 0));
}

TEST(Sdd1Dma, OnlyAChannelArmedInBothRegistersDecompressesAndItsStartBitClearsAtTheEnd) {
  Sdd1Chip t;
  memcpy(&t.rom[0x10000], kPairs, sizeof kPairs);
  sdd1_write(t.c, 0, 0x01);
  sdd1_dma_init(t.c, 0, 0xC10000, 2);
  EXPECT_FALSE(sdd1_dma_active(t.c, 0)) << "$4801 clear: the DMA reads plain ROM";
  t.arm();
  // Channel 1 has its bit in neither register, so the bits set for channel 0 must not start it.
  sdd1_dma_init(t.c, 1, 0xC10000, 2);
  EXPECT_FALSE(sdd1_dma_active(t.c, 1));
  sdd1_dma_init(t.c, 0, 0xC10000, 2);
  ASSERT_TRUE(sdd1_dma_active(t.c, 0));
  EXPECT_EQ(sdd1_dma_src_addr(t.c, 0), 0xC10000u);
  EXPECT_EQ(sdd1_dma_get_byte(t.c, 0), 0xAA);
  EXPECT_EQ(sdd1_read(t.c, 1), 0x01);
  // This 0x00 is the stream's second byte. Delivering it completes the count of 2, which drops the
  // active flag and the start bit; the zeros read after that only mean there is no data.
  EXPECT_EQ(sdd1_dma_get_byte(t.c, 0), 0x00);
  EXPECT_FALSE(sdd1_dma_active(t.c, 0));
  EXPECT_EQ(sdd1_read(t.c, 1), 0x00);
  EXPECT_EQ(sdd1_dma_get_byte(t.c, 0), 0);
  EXPECT_EQ(sdd1_dma_get_byte(t.c, 9), 0);
}

TEST(Sdd1Dma, CountZeroDecodes65536BytesAndCpuReadsGiveTheSameBytes) {
  Sdd1Chip t;
  random_stream(t.rom, 0x20000, 0x20000, 12345);
  t.arm();
  sdd1_dma_init(t.c, 0, 0xC20000, 0);
  std::vector<uint8_t> dma;
  while (sdd1_dma_active(t.c, 0)) dma.push_back(sdd1_dma_get_byte(t.c, 0));
  EXPECT_EQ(dma.size(), 65536u);
  EXPECT_EQ(sdd1_read(t.c, 1), 0x00);

  // The direct decode is the reference for the other paths. It takes the address and count as
  // arguments, where count 0 again means 65,536, and so needs no armed channel.
  std::vector<uint8_t> direct(65536);
  EXPECT_EQ(sdd1_decompress_to_buf(t.c, 0xC20000, 0, direct.data(), (uint32_t)direct.size()), 65536u);
  EXPECT_EQ(dma, direct);
  std::vector<uint8_t> copied(65536);
  EXPECT_EQ(sdd1_test_decompress(t.c, 0xC20000, 0, copied.data(), (uint32_t)copied.size()), 65536u);
  EXPECT_EQ(copied, direct);

  // CPU reads: channel 0's source and count from its DMA registers.
  sdd1_dma_channel_write(t.c, 0x4302, 0x00);
  sdd1_dma_channel_write(t.c, 0x4303, 0x00);
  sdd1_dma_channel_write(t.c, 0x4304, 0xC2);
  sdd1_dma_channel_write(t.c, 0x4305, 0x00);
  sdd1_dma_channel_write(t.c, 0x4306, 0x00);
  // The DMA above cleared the start bit at its end, so CPU reads would find nothing armed without
  // this.
  t.arm();
  // Each read repeats the source address and gets the next decoded byte. The limit of 70,000 lies
  // above 65,536, so a channel that never finishes still ends the loop and then fails the
  // comparison instead of hanging.
  std::vector<uint8_t> cpu;
  uint8_t v;
  while (cpu.size() < 70000 && sdd1_cpu_read(t.c, 0xC20000, &v)) cpu.push_back(v);
  EXPECT_EQ(cpu, direct);
  EXPECT_EQ(sdd1_read(t.c, 1), 0x00) << "served to its end: the channel's bit clears";
}

TEST(Sdd1CpuRead, OtherAddressesReadMappedRomAndClearingTheBitReleasesTheBuffer) {
  Sdd1Chip t;
  memcpy(&t.rom[0x10000], kPairs, sizeof kPairs);
  sdd1_dma_channel_write(t.c, 0x4312, 0x00);  // channel 1
  sdd1_dma_channel_write(t.c, 0x4313, 0x00);
  sdd1_dma_channel_write(t.c, 0x4314, 0xC1);
  sdd1_dma_channel_write(t.c, 0x4315, 0x02);
  uint8_t v = 0;
  EXPECT_FALSE(sdd1_cpu_read(t.c, 0xC10000, &v)) << "nothing armed";
  sdd1_write(t.c, 0, 0x02);
  sdd1_write(t.c, 1, 0x02);
  // Only the exact source address is served from the decoder. One byte further on the call returns
  // false, even with the channel armed.
  EXPECT_FALSE(sdd1_cpu_read(t.c, 0xC10001, &v));
  ASSERT_TRUE(sdd1_cpu_read(t.c, 0xC10000, &v));
  EXPECT_EQ(v, 0xAA);
  EXPECT_NE(t.c->cpu[1].buffer, nullptr);
  sdd1_write(t.c, 1, 0x00);
  EXPECT_EQ(t.c->cpu[1].buffer, nullptr);
  EXPECT_EQ(t.c->cpu[1].armed, 0);
  // The second decoded byte is 0x00, so getting 0xAA again proves that decoding restarted and did
  // not go on from the old position.
  sdd1_write(t.c, 1, 0x02);
  ASSERT_TRUE(sdd1_cpu_read(t.c, 0xC10000, &v));
  EXPECT_EQ(v, 0xAA) << "a new decompression from the start";
}

TEST(Sdd1State, BlockIs118BytesRoundTripsAndRefusesDamage) {
  Sdd1Chip a;
  a.arm(0x01);
  sdd1_write(a.c, 6, 0x05);
  sdd1_dma_init(a.c, 0, 0xC10000, 300);
  const std::vector<uint8_t> good = saved(a.c);
  // With no buffer the save only advances its position, which measures the block.
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  sdd1_saveload(a.c, &m);
  EXPECT_EQ(m.pos, 118u);
  Sdd1Chip b;
  SaveLoadHandler h = saveload_memory_load(good.data(), good.size());
  sdd1_saveload(b.c, &h);
  ASSERT_FALSE(h.failed);
  EXPECT_EQ(saved(b.c), good);
  EXPECT_TRUE(sdd1_dma_active(b.c, 0));
  EXPECT_EQ(sdd1_read(b.c, 6), 0x05);

  // Offsets point into the block: 6 bytes of registers, then 14 bytes a channel, and 6 + 8 x 14 =
  // 118. The multi-byte fields are low byte first, so 0x02 in the count's third byte means at
  // least 0x20000, past the 65,536 limit, and 0x01 in an address's fourth byte sets bit 24.
  const std::vector<DamageCase> cases = {
      {"bank register bits 4-6", 4, 0x15},
      {"active flag", 6, 2},
      {"source past 24 bits", 6 + 4, 0x01},
      {"stream address past 24 bits", 6 + 8, 0x01},
      {"count past one transfer", 6 + 11, 0x02},
      {"ready flag", 6 + 13, 2},
  };
  struct Fresh {
    Sdd1Chip t;
  };
  expect_damaged_blocks_refused<Fresh>(
      good, cases, [](Fresh& f) { return saved(f.t.c); }, [](Fresh& f, SaveLoadHandler* hl) { sdd1_saveload(f.t.c, hl); });
}

// A state taken in the middle of a decompressing transfer: a fresh chip (no
// buffer) and the same chip after it ran on both give the bytes the straight
// transfer gives, once the DMA unit says how far the transfer got.
TEST(Sdd1State, AStateTakenMidTransferResumesWithTheSameBytes) {
  Sdd1Chip a;
  random_stream(a.rom, 0x10000, 0x1000, 777);
  a.arm();
  sdd1_dma_init(a.c, 0, 0xC10000, 300);
  std::vector<uint8_t> straight;
  while (sdd1_dma_active(a.c, 0)) straight.push_back(sdd1_dma_get_byte(a.c, 0));
  ASSERT_EQ(straight.size(), 300u);

  // The three cuts fall after the first byte, in the middle and with one byte left.
  for (uint32_t k : {1u, 100u, 299u}) {
    SCOPED_TRACE(k);
    a.arm();
    sdd1_dma_init(a.c, 0, 0xC10000, 300);
    for (uint32_t i = 0; i < k; i++) sdd1_dma_get_byte(a.c, 0);
    const std::vector<uint8_t> mid = saved(a.c);
    Sdd1Chip b;
    b.rom = a.rom;
    // Assigning the vector may replace its storage, so the chip is rebuilt on the pointer that is
    // valid now.
    sdd1_destroy(b.c);
    b.c = sdd1_create(b.rom.data(), (uint32_t)b.rom.size(), nullptr, 0);
    for (Sdd1* c : {b.c, a.c}) {
      // At k = 299 this extra byte finishes the transfer and clears the start bit, so the load has
      // to bring back an active channel as well as its position.
      if (c == a.c) sdd1_dma_get_byte(a.c, 0);  // the same chip ran on before the load
      SaveLoadHandler h = saveload_memory_load(mid.data(), mid.size());
      sdd1_saveload(c, &h);
      ASSERT_FALSE(h.failed);
      EXPECT_TRUE(sdd1_dma_wants_position(c, 0));
      // The loaded state reports that it lacks the position in the output. Without this call the
      // channel would not know to skip the k bytes already delivered.
      sdd1_dma_resume(c, 0, k);
      std::vector<uint8_t> rest;
      while (sdd1_dma_active(c, 0)) rest.push_back(sdd1_dma_get_byte(c, 0));
      EXPECT_EQ(rest, std::vector<uint8_t>(straight.begin() + k, straight.end()));
      EXPECT_EQ(sdd1_read(c, 1), 0x00);
    }
  }
}

// With SNESHALCYN_SDD1_DEBUG and SNESHALCYN_MMC_MAP set (their own process).
TEST(Sdd1DebugEnv, RegisterWritesDecodesAndMappedReadsAreTraced) {
  if (!getenv("SNESHALCYN_SDD1_DEBUG") || !getenv("SNESHALCYN_MMC_MAP")) GTEST_SKIP() << "runs with both switches";
  Sdd1Chip t;
  memcpy(&t.rom[0x20000], kPairs, sizeof kPairs);
  // Capture starts before arm(), since the two register writes are among the lines looked for.
  testing::internal::CaptureStderr();
  t.arm();
  sdd1_dma_channel_write(t.c, 0x4302, 0x34);
  uint8_t out[2];
  sdd1_test_decompress(t.c, 0xC20000, 1, out, 1);
  sdd1_dma_init(t.c, 0, 0xC20000, 1);
  sdd1_dma_get_byte(t.c, 0);
  const std::string lines = testing::internal::GetCapturedStderr();
  // Searching for substrings lets other trace lines stand in between and leaves their order open.
  for (const char* want : {"[SDD1_WRITE] $4800=$01 (raw=$0001)\n", "[SDD1_WRITE] $4801=$01 (raw=$0001)\n",
                           "[SDD1_CH_WRITE] ch0 $4302=$34\n", "[SDD1_DECOMP_TEST] len=1 first16: AA \n",
                           "[SDD1_DECOMP] ch0 src=C20000 size=1 decomp=1 first16: AA \n",
                           "[SDD1_CM] bitplane_type=00 contextBitsInfo=00 bit_number=0 currBitplane=0 currContext=0 -> bit=1\n",
                           "[MMC_MAP] addr24=C20000 off=020000 p4=00 p5=01 p6=02 p7=03\n", "[SDD1_MMC_READ] addr24=C20000"})
    EXPECT_NE(lines.find(want), std::string::npos) << want;
}
