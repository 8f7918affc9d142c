// A console that runs: a hand-assembled LoROM program whose per-frame routine
// adds the frame's input into work RAM, writes the APU ports, the PPU and
// VRAM, then waits (WAI). A small driver steps the interpreter over the guest
// bus from the guest register record, moves the beam to each frame's end and
// runs the audio unit for the frame. No gtest here: the snapshot benchmark
// uses it too.
#pragma once
#include <cstring>
#include <vector>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "tests/runtime/process_state.h"

// Wires a machine whose cartridge is loaded into the runtime's globals the
// way start-up does, and resets it into native mode; unwiring clears them.
inline void test_console_wire(Snes* snes) {
  g_snes = snes;
  g_snes_cpu = snes->cpu;
  g_dma = snes->dma;
  g_ppu = snes->ppu;
  cpu_state_init(&g_cpu, g_ram);
  snes_reset(snes, true);
  snes->cpu->e = 0;  // native mode, as start-up leaves it
  g_rom = snes->cart->rom;
  g_sram = snes->cart->sram;
  g_sram_size = static_cast<int32_t>(snes->cart->sramSize);
}

inline void test_console_unwire() {
  g_snes = nullptr;
  g_snes_cpu = nullptr;
  g_dma = nullptr;
  g_ppu = nullptr;
  g_rom = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
}

struct RunningConsole {
  Snes* snes = nullptr;
  Interp816State* interp = nullptr;
  uint64_t frame_end = 0;

  static uint8_t bus_read(void*, uint32_t a) { return cpu_read8(&g_cpu, a >> 16, a & 0xFFFF); }
  static void bus_write(void*, uint32_t a, uint8_t v) { cpu_write8(&g_cpu, a >> 16, a & 0xFFFF, v); }

  static std::vector<uint8_t> rom() {
    std::vector<uint8_t> r(0x10000, 0);
    const uint8_t reset[] = {0x18, 0xFB, 0xC2, 0x30, 0xCB, 0x80, 0xFD};  // CLC XCE REP #$30; WAI; BRA
    memcpy(&r[0x0000], reset, sizeof reset);
    const uint8_t frame[] = {
        0xAD, 0x10, 0x00,        // LDA $0010 (this frame's input)
        0x18,                    // CLC
        0x6D, 0x02, 0x00,        // ADC $0002
        0x8D, 0x02, 0x00,        // STA $0002
        0xEE, 0x00, 0x00,        // INC $0000
        0xAD, 0x00, 0x00,        // LDA $0000
        0x8D, 0x40, 0x21,        // STA $2140 (ports 0 and 1)
        0x8F, 0x00, 0x10, 0x7E,  // STA $7E1000
        0x8D, 0x18, 0x21,        // STA $2118 (VRAM)
        0xE2, 0x20,              // SEP #$20
        0x8D, 0x00, 0x21,        // STA $2100
        0x8D, 0x22, 0x21,        // STA $2122 (CGRAM)
        0xC2, 0x20,              // REP #$20
        0xCB,                    // WAI
    };
    memcpy(&r[0x0010], frame, sizeof frame);
    const uint8_t spin[] = {0xEE, 0x04, 0x00, 0x80, 0xFB};  // $8060: INC $0004; BRA $8060 (never returns)
    memcpy(&r[0x0060], spin, sizeof spin);
    r[0x7FFC] = 0x00;
    r[0x7FFD] = 0x80;
    return r;
  }

  bool start() {
    runtime_reset_process_state();
    snes = snes_init(g_ram);
    if (!snes) return false;
    const std::vector<uint8_t> image = rom();
    if (!cart_load(snes->cart, CART_LOROM, image.data(), static_cast<uint32_t>(image.size()), 0x800)) return false;
    test_console_wire(snes);
    // The audio unit is paced by guest time only (no wall-clock credit), as
    // under netplay, so two runs of the same inputs match.
    g_interp_apu_driving = 1;
    g_cpu.S = 0x1FF;
    g_cpu.master_clock = snes->masterClock;
    frame_end = g_cpu.master_clock;
    interp = interp816_init(nullptr, bus_read, bus_write);
    return interp != nullptr;
  }

  void stop() {
    g_interp_apu_driving = 0;
    interp816_free(interp);
    interp = nullptr;
    test_console_unwire();
    snes_free(snes);
    snes = nullptr;
    runtime_reset_process_state();
  }

  // One frame: the routine at $00:8010 from the guest register record.
  void frame(uint16_t input) {
    g_ram[0x10] = static_cast<uint8_t>(input);
    g_ram[0x11] = static_cast<uint8_t>(input >> 8);
    Interp816State* s = interp;
    s->regA = g_cpu.A, s->regX = g_cpu.X, s->regY = g_cpu.Y, s->regS = g_cpu.S, s->regD = g_cpu.D;
    s->regDB = g_cpu.DB, s->regPB = 0, s->regPC = 0x8010;
    s->flagE = 0;
    interp816_setFlags(s, 0x04);  // native, 16-bit registers, I set
    s->waiting = 0;
    frame_end = g_cpu.master_clock + kClocksPerFrame;
    for (int steps = 0; steps < 64 && !s->waiting; steps++) {
      g_cpu.insn_master_clock = g_cpu.master_clock;
      g_cpu.master_clock += static_cast<uint64_t>(interp816_runOpcode(s)) * 8;
    }
    g_cpu.A = s->regA, g_cpu.X = s->regX, g_cpu.Y = s->regY, g_cpu.S = s->regS, g_cpu.D = s->regD;
    g_cpu.DB = s->regDB, g_cpu.PB = s->regPB;
    g_cpu.P = interp816_getFlags(s);
    g_cpu.M = s->flagM, g_cpu.Xf = s->flagX, g_cpu.E = s->flagE;
    g_cpu.N = s->flagN, g_cpu.V = s->flagV, g_cpu.Z = s->flagZ, g_cpu.C = s->flagC, g_cpu.I = s->flagI;
    g_cpu.Dflag = s->flagD;
    g_cpu.master_clock = frame_end;
    snes_sync_master_clock(snes, g_cpu.master_clock);
    apu_runCycles(snes->apu, 17088);
  }
};
