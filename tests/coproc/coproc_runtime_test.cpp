// Coprocessor cartridges through the runtime: each synthetic cartridge is
// built by SnesInit and run by RtlRunFrame with the test game record, its
// result checked in work RAM; a snapshot whose coprocessor block is damaged
// is refused and leaves the machine byte for byte as it was. (Restored states
// running on to the straight run's state are the determinism table's.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/rtl_snapshot.h"
#include "base/saveload.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "tests/coproc/dsp1_fixture.h"
#include "tests/runtime/process_state.h"
#include "tests/runtime/test_game.h"

namespace {

struct WramBytes {
  uint32_t at;
  std::vector<uint8_t> bytes;
};

struct CoprocCart {
  const char* rom;
  int frames;
  std::vector<WramBytes> results;
  uint32_t damage_at;  // offset inside the coprocessor's part of the cartridge block
  uint8_t damage;      // a value the block's checks refuse
  bool dsp1_firmware = false;  // the synthetic DSP-1 firmware through SNESHALCYN_DSP1_ROM
};
void PrintTo(const CoprocCart& c, std::ostream* os) { *os << c.rom; }

// Stream offset at which the cartridge block starts: header, CPU, APU, DMA, PPU.
uint64_t cart_block_offset() {
  SaveLoadHandler h = saveload_memory_save(nullptr, 0);
  h.pos = kSnapshotHeaderSize;
  cpu_saveload(g_snes->cpu, &h);
  apu_saveload(g_snes->apu, &h);
  dma_saveload(g_snes->dma, &h);
  ppu_saveload(g_snes->ppu, &h);
  return h.pos;
}

std::vector<uint8_t> snapshot() {
  std::vector<uint8_t> b(RtlSaveSnapshotToMemory(nullptr, 0));
  b.resize(RtlSaveSnapshotToMemory(b.data(), b.size()));
  return b;
}

struct CoprocRuntime : ::testing::TestWithParam<CoprocCart> {
  DspFirmwareEnv firmware;

  void SetUp() override {
    runtime_reset_process_state();
    test_game_reset_state();
  }
  void TearDown() override {
    test_game_shutdown();
    runtime_reset_process_state();
  }
};

TEST_P(CoprocRuntime, RunsItsJobAndRefusesADamagedBlock) {
  const CoprocCart& c = GetParam();
  std::vector<uint8_t> rom = test_game_read_rom((std::string(SORVEX_TEST_ROM_DIR "/") + c.rom + ".sfc").c_str());
  ASSERT_FALSE(rom.empty());
  if (c.dsp1_firmware) {
    ASSERT_NO_FATAL_FAILURE(firmware.install(dsp_plus_one_firmware()));
  }
  RtlRegisterGame(&g_test_game_info);
  ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  if (c.dsp1_firmware) {
    EXPECT_EQ(dsp1_firmware_loaded(g_snes->cart->dsp1), 1);
  }
  for (int i = 0; i < c.frames; i++) RtlRunFrame(0);
  for (const WramBytes& r : c.results)
    EXPECT_EQ(std::vector<uint8_t>(g_ram + r.at, g_ram + r.at + r.bytes.size()), r.bytes) << "at $" << r.at;

  const std::vector<uint8_t> before = snapshot();
  std::vector<uint8_t> bad = before;
  const uint64_t at = cart_block_offset() + g_snes->cart->sramSize + c.damage_at;
  ASSERT_LT(at, bad.size());
  bad[at] = c.damage;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(bad.data(), bad.size()), 0);
  EXPECT_TRUE(snapshot() == before) << "a refused load leaves the machine as it was";
  EXPECT_EQ(RtlLoadSnapshotFromMemory(before.data(), before.size()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cartridges, CoprocRuntime,
    ::testing::Values(
        // 1234 x 5678 = 7,006,652 from the SA-1's multiplier, then the done flag.
        // Damage: the character conversion's colour depth code (cpuBus word first).
        CoprocCart{"sa1_compute", 3, {{0x0000, {0xBC, 0xE9, 0x6A, 0x00, 0x01}}}, 4 + 28 + 58, 3},
        // $4801 after the armed transfer, the two decompressed bytes, the two
        // plain ones. Damage: channel 0's active flag.
        CoprocCart{"sdd1_dma", 2, {{0x0000, {0x00}}, {0x0100, {0xAA, 0x00}}, {0x0200, {0x08, 0x00}}}, 6, 2},
        // The byte the CX4 stored in its data RAM, then its status: idle, with
        // the IRQ flag of its halt.
        // Damage: a flag of the register record (data RAM and the cache first).
        CoprocCart{"cx4_compute", 2, {{0x0000, {0x5A, 0x02}}}, 1024 + 3072 + 4, 2},
        // R1 and the game-RAM byte the GSU stored.
        // Damage: the RAM bank register.
        CoprocCart{"superfx_compute", 2, {{0x0001, {0x2A, 0x5A}}}, 68, 2},
        // The firmware's answer $1235, the status with RQM up again (the
        // firmware has started over and asks for the next word), the done flag.
        // Damage: the stack pointer past the chip's stack.
        CoprocCart{"dsp1_compute", 2, {{0x0010, {0x35, 0x12, 0x80, 0x01}}}, 512 + 38, 16, true}),
    [](const ::testing::TestParamInfo<CoprocCart>& info) {
      return std::string(info.param.rom);
    });

}  // namespace
