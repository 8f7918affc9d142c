// State digests on a running console: the S-DSP output ring is left out of the
// apu word, the game hook reaches only wram and master, the runtime's CPU
// record (master clock, registers) reaches cpu and master, and the handler's
// skip range holds for blocks that straddle it.
#include "nethost/snes_state_digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/crc32.h"
#include "base/saveload.h"
#include "runtime/cpu_state.h"
#include "snes/dsp.h"
#include "tests/runtime/running_console.h"

namespace {

struct StateDigest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(c.start());
    for (int f = 0; f < 5; f++) c.frame(static_cast<uint16_t>(0x1111 * f));
  }
  void TearDown() override {
    snes_state_digest_set_extra(nullptr);
    c.stop();
  }
  RunningConsole c;
};

TEST_F(StateDigest, OutputRingChangesNothingButOtherDspBytesDo) {
  SnesStateDigest a, b;
  snes_state_digest_parts(&a);
  EXPECT_NE(a.master, 0u);
  EXPECT_EQ(snes_digest_dsp_ring_bytes(), 32780u);
  Dsp* dsp = g_snes->apu->dsp;
  dsp->ring[0][0] ^= 0x5A5A;
  dsp->ring[DSP_RING_FRAMES - 1][1] ^= 0x1234;
  dsp->ring_write += 77;
  dsp->ring_read += 3;
  snes_state_digest_parts(&b);
  EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
  dsp->noise ^= 1;  // a DSP field before the ring is game state
  snes_state_digest_parts(&b);
  EXPECT_NE(a.apu, b.apu);
  EXPECT_NE(a.master, b.master);
  EXPECT_EQ(snes_state_digest_first_diff(&a, &b), 3);
  EXPECT_EQ(b.apu, snes_state_digest_apu_of(g_snes->apu));
}

// The apu word is the CRC of the APU stream with exactly the ring's range cut
// out, whichever way the serializer splits its blocks around the range.
TEST_F(StateDigest, ApuWordIsTheStreamWithoutTheRingRange) {
  SaveLoadHandler m = saveload_memory_save(nullptr, 0);
  apu_saveload(g_snes->apu, &m);
  std::vector<uint8_t> stream(m.pos);
  m = saveload_memory_save(stream.data(), stream.size());
  apu_saveload(g_snes->apu, &m);
  ASSERT_GT(stream.size(), 99240u);
  uint32_t crc = crc32_update(0xFFFFFFFFu, stream.data(), 66460);
  crc = ~crc32_update(crc, stream.data() + 99240, stream.size() - 99240);
  EXPECT_EQ(snes_state_digest_apu_of(g_snes->apu), crc);
}

// Two consoles equal in RAM and beam but apart in the runtime's clock (a
// load that missed it, a replay that charged it twice) must not look alike;
// the RAM pointer is host memory and changes nothing.
TEST_F(StateDigest, RuntimeClockAndRegistersSplitConsolesEqualInRamAndBeam) {
  SnesStateDigest a, b;
  snes_state_digest_parts(&a);
  const CpuState keep = g_cpu;
  const uint16_t h = g_snes->hPos, v = g_snes->vPos;
  struct Case {
    const char* name;
    void (*apart)(CpuState*);
  } cases[] = {
      {"master clock", [](CpuState* c) { c->master_clock += 1; }},
      {"instruction clock", [](CpuState* c) { c->insn_master_clock += 6; }},
      {"cycle count", [](CpuState* c) { c->cycles += 1; }},
      {"accumulator", [](CpuState* c) { c->A ^= 0x0100; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.apart(&g_cpu);
    snes_state_digest_parts(&b);
    g_cpu = keep;
    EXPECT_EQ(g_snes->hPos, h);
    EXPECT_EQ(g_snes->vPos, v);
    EXPECT_EQ(a.wram, b.wram);
    EXPECT_EQ(a.ppu, b.ppu);
    EXPECT_NE(a.cpu, b.cpu);
    EXPECT_NE(a.master, b.master);
    EXPECT_EQ(snes_state_digest_first_diff(&a, &b), 1);
  }
  uint8_t other_ram[16];
  g_cpu.ram = other_ram;
  snes_state_digest_parts(&b);
  g_cpu = keep;
  EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
}

uint32_t hook_value = 1;
uint32_t game_hook() { return hook_value; }

TEST_F(StateDigest, HookChangesOnlyWramAndMaster) {
  SnesStateDigest a, b;
  snes_state_digest_set_extra(game_hook);
  snes_state_digest_parts(&a);
  hook_value = 2;
  snes_state_digest_parts(&b);
  hook_value = 1;
  EXPECT_NE(a.wram, b.wram);
  EXPECT_NE(a.master, b.master);
  EXPECT_EQ(a.cpu, b.cpu);
  EXPECT_EQ(a.apu, b.apu);
  EXPECT_EQ(a.ppu, b.ppu);
  EXPECT_EQ(a.dma, b.dma);
  EXPECT_EQ(a.cart, b.cart);
  EXPECT_EQ(snes_state_digest_first_diff(&a, &b), 2);
}

TEST_F(StateDigest, SinglePartitionsMatchTheRecordAndMasterIsTheCrcOfTheWords) {
  SnesStateDigest r;
  snes_state_digest_parts(&r);
  const uint32_t words[6] = {r.cpu, r.wram, r.apu, r.ppu, r.dma, r.cart};
  for (int p = 1; p <= 6; p++) EXPECT_EQ(snes_state_digest(p), words[p - 1]) << p;
  EXPECT_EQ(snes_state_digest(0), r.master);
  EXPECT_EQ(r.master, crc32_compute(words, sizeof words));  // little-endian host
  EXPECT_EQ(snes_state_digest(7), 0u);
  EXPECT_EQ(snes_state_digest(-1), 0u);
  EXPECT_EQ(snes_state_digest_first_diff(&r, &r), 7);
  EXPECT_EQ(snes_state_digest_first_diff(&r, nullptr), 7);
  SnesStateDigest m = r;
  m.master ^= 1;  // the master word is not compared
  EXPECT_EQ(snes_state_digest_first_diff(&r, &m), 7);
}

TEST(StateDigestNames, TableAndOutOfRange) {
  const char* const names[] = {"master", "cpu", "wram", "apu", "ppu", "dma", "cart", "?"};
  for (int p = 0; p < 8; p++) EXPECT_STREQ(snes_state_digest_part_name(p), names[p]);
  EXPECT_STREQ(snes_state_digest_part_name(9), "?");
  EXPECT_STREQ(snes_state_digest_part_name(-1), "?");
}

TEST(StateDigestNoMachine, AllZero) {
  Snes* keep = g_snes;
  g_snes = nullptr;
  SnesStateDigest r;
  memset(&r, 0xFF, sizeof r);
  snes_state_digest_parts(&r);
  const SnesStateDigest zero{};
  EXPECT_EQ(memcmp(&r, &zero, sizeof r), 0);
  EXPECT_EQ(snes_state_digest(0), 0u);
  EXPECT_EQ(snes_state_digest_apu_of(nullptr), 0u);
  snes_state_digest_parts(nullptr);
  g_snes = keep;
}

}  // namespace
