// A console booted from the sched_frames cartridge through the test game
// record, with helpers to run the scheduler directly at the cartridge's
// fixed test routines.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/interp/interp_bridge_internal.h"
#include "snes/cart.h"
#include "test_game.h"
#include "tests/runtime/process_state.h"

struct SchedTest : ::testing::Test {
  std::vector<uint8_t> rom;
  void SetUp() override {
    runtime_reset_process_state();
    test_game_reset_state();
    rom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/sched_frames.sfc");
    ASSERT_EQ(rom.size(), 524288u);
    RtlRegisterGame(&g_test_game_info);
    ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
    // Native mode, 8-bit A and index, interrupts masked, stack at $1FF0.
    g_cpu.E = 0;
    g_cpu.M = g_cpu.Xf = 1;
    g_cpu.I = 1;
    g_cpu.S = 0x1FF0;
    g_cpu.DB = 0;
    g_cpu.D = 0;
    interp_bridge_set_master_deadline(0);
  }
  void TearDown() override {
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    interp_bridge_clear_idle_polls();
    interp_bridge_set_master_deadline(0);
    test_game_shutdown();
    runtime_reset_process_state();
  }
  // Pushes a return address so that an RTS lands at `pc`.
  void PushReturn(uint16_t pc) {
    const uint16_t r = static_cast<uint16_t>(pc - 1);
    g_ram[g_cpu.S] = static_cast<uint8_t>(r >> 8);
    g_ram[static_cast<uint16_t>(g_cpu.S - 1)] = static_cast<uint8_t>(r);
    g_cpu.S = static_cast<uint16_t>(g_cpu.S - 2);
  }
  InterpResumeEntry LastResume() {
    InterpResumeEntry e{};
    interp_bridge_resume_get(interp_bridge_resume_total() - 1, &e);
    return e;
  }
  void PutWram(uint32_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) g_ram[at++ & 0x1FFFF] = b;
  }
};
