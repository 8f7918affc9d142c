// A console over the runtime's globals with a small LoROM cartridge (pattern
// ROM, 8 KiB save RAM), wired the way start-up wires it, plus helpers to
// take and compare whole-machine images.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_game.h"
#include "runtime/rtl_snapshot.h"
#include "base/saveload.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/snes_state.h"
#include "tests/runtime/process_state.h"
#include "tests/runtime/running_console.h"

struct ConsoleTest : ::testing::Test {
  Snes* s = nullptr;

  void Build(uint8_t type = CART_LOROM, uint32_t romSize = 0x10000, uint32_t sramSize = 0x2000) {
    std::vector<uint8_t> rom(romSize);
    for (uint32_t i = 0; i < romSize; i++) rom[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    runtime_reset_process_state();
    s = snes_init(g_ram);
    ASSERT_NE(s, nullptr);
    char err[128] = "";
    ASSERT_TRUE(cart_load(s->cart, type, rom.data(), romSize, sramSize, err, sizeof err)) << err;
    test_console_wire(s);
  }
  void SetUp() override { Build(); }
  void TearDown() override {
    g_rtl_game_info = nullptr;
    snes_saveload_set_version(0);
    test_console_unwire();
    snes_free(s);
    runtime_reset_process_state();
  }

  // Some state in every kind of block, so that a lost or stray byte shows.
  void Scribble(uint8_t seed) {
    for (uint32_t i = 0; i < 0x20000; i += 97) g_ram[i] = static_cast<uint8_t>(seed + i);
    s->cpu->a = static_cast<uint16_t>(0x1200 + seed);
    s->cpu->pc = static_cast<uint16_t>(0x8000 + seed);
    s->hPos = static_cast<uint16_t>(100 + seed);
    s->vPos = static_cast<uint16_t>(50 + seed % 100);
    s->mulResult = static_cast<uint16_t>(0x4321 + seed);
    s->wramPort = 0x1000u + seed;
    s->joyLatched1 = static_cast<uint16_t>(0x8000 | seed);
    s->beamNmiFlag = seed & 1;
    s->cart->sram[5] = seed;
    s->ppu->vram[0x100] = static_cast<uint16_t>(0xAB00 | seed);
    s->ppu->cgram[3] = static_cast<uint16_t>(seed * 3);
    s->dma->channels[2].aAdr = static_cast<uint16_t>(0x2000 + seed);
    s->dma->channels[2].mode = seed & 7;
  }

  // The machine as the stream at `version` sees it (0: the current one);
  // the version in force and the Cpu record's e byte are kept.
  std::vector<uint8_t> Image(uint32_t version = 0) {
    const uint8_t e = s->cpu->e;
    const uint32_t v = snes_saveload_get_version();
    snes_saveload_set_version(version);
    SaveLoadHandler m = saveload_memory_save(nullptr, 0);
    snes_saveload(s, &m);
    std::vector<uint8_t> out(m.pos);
    SaveLoadHandler h = saveload_memory_save(out.data(), out.size());
    snes_saveload(s, &h);
    EXPECT_FALSE(h.failed);
    snes_saveload_set_version(v);
    s->cpu->e = e;
    return out;
  }

  std::vector<uint8_t> Snapshot() {
    const uint64_t n = RtlSaveSnapshotToMemory(nullptr, 0);
    std::vector<uint8_t> out(n);
    EXPECT_EQ(RtlSaveSnapshotToMemory(out.data(), out.size()), n);
    return out;
  }
};

inline void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
