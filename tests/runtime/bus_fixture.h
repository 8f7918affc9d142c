// A machine with a cartridge built in the test (pattern ROM, optional save
// RAM), wired into the runtime's globals the way start-up does it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "tests/runtime/process_state.h"
#include "snes/cart.h"
#include "snes/snes.h"

inline uint8_t test_rom_byte(uint32_t i) { return static_cast<uint8_t>((i * 7) ^ (i >> 8) ^ (i >> 16)); }

struct BusTest : ::testing::Test {
  Snes* s = nullptr;
  CpuState* c = &g_cpu;

  // A test may build again over SetUp's machine: the old one goes first.
  void Build(uint8_t type, uint32_t romSize, uint32_t sramSize) {
    if (s) snes_free(s);
    s = nullptr;
    runtime_reset_process_state();
    std::vector<uint8_t> rom(romSize);
    for (uint32_t i = 0; i < romSize; i++) rom[i] = test_rom_byte(i);
    memset(g_ram, 0, sizeof g_ram);
    s = snes_init(g_ram);
    ASSERT_NE(s, nullptr);
    char err[128] = "";
    ASSERT_TRUE(cart_load(s->cart, type, rom.data(), romSize, sramSize, err, sizeof err)) << err;
    g_snes = s;
    g_snes_cpu = s->cpu;
    g_dma = s->dma;
    cpu_state_init(&g_cpu, g_ram);
    snes_reset(s, true);
    g_rom = s->cart->rom;
    g_sram = s->cart->sram;
    g_sram_size = static_cast<int32_t>(s->cart->sramSize);
    g_memsel = 0;
    g_fail = 0;
  }
  void SetUp() override { Build(CART_LOROM, 0x10000, 0x2000); }
  void TearDown() override {
    g_snes = nullptr;
    g_snes_cpu = nullptr;
    g_dma = nullptr;
    g_rom = nullptr;
    g_sram = nullptr;
    g_sram_size = 0;
    g_memsel = 0;
    g_fail = 0;
    snes_free(s);
    s = nullptr;
    runtime_reset_process_state();
  }
};
