// A machine over a private work RAM, reset hard, registered as g_snes so the
// picture unit's counter latch sees its beam. Beam HDMA stays on.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/common_rtl.h"
#include "snes/snes.h"

struct MachineTest : ::testing::Test {
  uint8_t ram[0x20000];
  Snes* s = nullptr;

  void SetUp() override {
    memset(ram, 0, sizeof ram);
    s = snes_init(ram);
    ASSERT_NE(s, nullptr);
    snes_reset(s, true);
    g_snes = s;
    g_dma = s->dma;
    g_snes_cpu = s->cpu;
  }
  void TearDown() override {
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    snes_set_rdnmi_beam_enabled(true);
    snes_set_raster_irq_beam_enabled(true);
    snes_beam_hold(0);
    g_snes = nullptr;
    g_dma = nullptr;
    g_snes_cpu = nullptr;
    snes_free(s);
  }
  // Beam position as clocks into the frame.
  uint32_t beam() const { return s->vPos * kClocksPerLine + s->hPos; }
};
