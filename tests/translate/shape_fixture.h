// Fixtures of the shape-cartridge tests: the machine with one shape
// cartridge loaded, random memory, and a scheduler bounce with a deadline
// as the runtime has it while translated code runs inside a scheduler run.
#pragma once
#include <random>

#include "runtime/interp/interp_bridge_internal.h"
#include "tests/translate/xlat_harness.h"

struct ZephaneShape : XlatTest {
  void SetUp() override {
    XlatTest::SetUp();
    Load("shape_zephane.sfc", 0x2000);
  }
  // Random low work RAM, bank $7F's $4C00 page and save RAM, with the
  // direct-page pointers at $20 and $22 aimed into work RAM.
  void Scramble(uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < 0x1000; i++) g_ram[i] = (uint8_t)rng();
    for (uint32_t i = 0x1000; i < 0x1E00; i++) g_ram[i] = 0;
    for (uint32_t i = 0x14C00; i < 0x14D00; i++) g_ram[i] = (uint8_t)rng();
    for (int i = 0; i < 0x400 && i < g_sram_size; i++) g_sram[i] = (uint8_t)rng();
    g_ram[0x20] = (uint8_t)rng();
    g_ram[0x21] = 0x0E;
    g_ram[0x22] = (uint8_t)rng();
    g_ram[0x23] = 0x0C;
    g_ram[0x24] = 0x7E;
  }
  // Translated code inside a scheduler bounce, with the deadline given.
  void Bounce(uint64_t deadline) {
    s_lle_sched_depth = 1;
    s_interp_bounce_owner_depth = 1;
    s_lle_master_deadline = deadline;
  }
  void EndBounce() {
    s_lle_sched_depth = 0;
    s_interp_bounce_owner_depth = 0;
    s_lle_master_deadline = 0;
    s_lle_unwind_active = 0;
    s_lle_unwind_pc24 = 0;
    s_lle_next_unwind_is_deadline = 0;
  }
};

struct MainShape : ZephaneShape {
  void SetUp() override {
    XlatTest::SetUp();
    Load("shape_main.sfc", 0x2000);
  }
};
