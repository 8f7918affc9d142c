// Translated code against the interpreter on the same routines: the test
// suite's generated routine mix (every routine of the randomised cartridge,
// each from its own fixed state), run by the translated entries and by the
// interpreter's run core, the one the frame loop uses (a plain scheduler
// run, an interrupt run for the handlers), over the same guest bus.
// Guest instructions per second on one core; each routine's instruction
// count is the run core's (both run the same instructions; the translated
// runs hand some of them to it). The state restore between runs is timed
// apart and left out. Each run starts as the frame loop calls a routine:
// with the clock running and the refresh charged up to it (not a state
// loaded behind the last run's charge).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_args.h"
#include "random_blocks/routines_v2.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/shadow_stack.h"
#include "runtime/watchdog.h"
#include "snes/cart.h"
#include "snes/snes.h"

namespace {

struct Start {
  CpuState cpu;
  uint32_t pc;
  CpuDispatchFn fn;
  uint64_t insns;   // the run core's steps for the routine
  uint64_t handed;  // of them, those the translated run handed over
};

std::vector<uint8_t> s_low;  // low work RAM every run starts from

// Past its leaves bank $04 holds the interrupt handlers; the leaves' RTL
// twins ($xx:8100-$81FF) are JSL callees.
bool is_handler(uint32_t pc) { return (pc >> 16) == 4 && (pc & 0xFFFF) >= 0x8200; }
bool is_jsl_callee(uint32_t pc) { return (pc & 0xFF00) == 0x8100; }

// The start state with its frame: an interrupt frame to $00:FFF0 for the
// handlers, a JSL frame to $00:FFF0 for the RTL leaves, else a JSR frame to
// $xx:FFF0.
void restore(const Start& s) {
  memcpy(g_ram, s_low.data(), s_low.size());
  g_cpu = s.cpu;
  snes_refresh_state_set(0, s.cpu.master_clock);
  if (is_handler(s.pc)) {
    g_ram[g_cpu.S--] = 0x00;
    g_ram[g_cpu.S--] = 0xFF;
    g_ram[g_cpu.S--] = 0xF0;
    g_ram[g_cpu.S--] = g_cpu.P;
    g_cpu.host_return_valid = 0;
    return;
  }
  const bool jsl = is_jsl_callee(s.pc);
  if (jsl) g_ram[g_cpu.S--] = 0x00;
  g_ram[g_cpu.S--] = 0xFF;
  g_ram[g_cpu.S--] = 0xEF;
  g_cpu.host_return_valid = jsl ? 3 : 2;
}

// The run core from the routine's first instruction to its return.
void interpret(const Start& s) {
  g_cpu.PB = (uint8_t)(s.pc >> 16);
  if (is_handler(s.pc)) interp_bridge_run_interrupt(&g_cpu, s.pc);
  else interp_bridge_run(&g_cpu, s.pc);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Timing {
  double insns, interp_s, translated_s;
};

// Both runs of the starts (only those the translated code runs to their end
// when `whole_only`), many passes each, the restores timed apart.
Timing time_both(const std::vector<Start>& all, bool whole_only) {
  std::vector<Start> starts;
  for (const Start& s : all)
    if (!whole_only || s.handed == 0) starts.push_back(s);
  const int passes = 600;
  Timing t{0, 0, 0};
  for (const Start& s : starts) t.insns += (double)s.insns * passes;
  auto t0 = std::chrono::steady_clock::now();
  for (int p = 0; p < passes; p++)
    for (const Start& s : starts) restore(s);
  const double restore_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  for (int p = 0; p < passes; p++)
    for (const Start& s : starts) {
      restore(s);
      interpret(s);
    }
  t.interp_s = seconds_since(t0) - restore_s;
  t0 = std::chrono::steady_clock::now();
  for (int p = 0; p < passes; p++)
    for (const Start& s : starts) {
      restore(s);
      s.fn(&g_cpu);
      halcyn_stack_reset();
    }
  t.translated_s = seconds_since(t0) - restore_s;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_translate");
  FILE* f = fopen(SORVEX_TEST_ROM_DIR "/random_blocks.sfc", "rb");
  if (!f) {
    fprintf(stderr, "bench_translate: cannot open %s\n", SORVEX_TEST_ROM_DIR "/random_blocks.sfc");
    return 1;
  }
  std::vector<uint8_t> rom(0x80000);
  const size_t got = fread(rom.data(), 1, rom.size(), f);
  fclose(f);
  Snes* snes = snes_init(g_ram);
  char err[128] = "";
  if (got != rom.size() || !snes || !cart_load(snes->cart, CART_LOROM, rom.data(), 0x80000, 0x2000, err, sizeof err)) {
    fprintf(stderr, "bench_translate: cannot load the cartridge %s\n", err);
    return 1;
  }
  g_snes = snes;
  g_snes_cpu = snes->cpu;
  g_dma = snes->dma;
  cpu_state_init(&g_cpu, g_ram);
  snes_reset(snes, true);
  g_rom = snes->cart->rom;
  g_sram = snes->cart->sram;
  g_sram_size = (int32_t)snes->cart->sramSize;

  std::mt19937 rng(7);
  s_low.resize(0x2000);
  for (uint8_t& b : s_low) b = (uint8_t)rng();
  for (uint32_t v = 0; v < 4; v++) {  // the JMP (abs) pointers: the leaf of each width pair
    s_low[0x1F00 + 2 * v] = (uint8_t)(v * 0x20);
    s_low[0x1F01 + 2 * v] = 0x80;
  }
  std::vector<Start> starts;
  for (uint32_t r = 0; r < rnd_g_dispatch_table_count; r++) {
    const CpuDispatchEntry& row = rnd_g_dispatch_table[r];
    for (int v = 0; v < 4; v++) {
      if (!row.entries[v]) continue;
      Start s{};
      cpu_state_init(&s.cpu, g_ram);
      s.cpu.E = 0;
      s.cpu.M = (uint8_t)(v >> 1);
      s.cpu.Xf = (uint8_t)(v & 1);
      s.cpu.P = (uint8_t)(s.cpu.M << 5 | s.cpu.Xf << 4);
      s.cpu.S = 0x1FF0;
      s.cpu.master_clock = 1u << 20;
      s.cpu.D = 0x0100;
      s.cpu.DB = 0x7E;
      s.cpu.PB = (uint8_t)(row.pc >> 16);
      s.cpu.A = (uint16_t)rng();
      s.cpu.X = s.cpu.Xf ? (uint16_t)(rng() & 0xFF) : (uint16_t)rng();
      s.cpu.Y = s.cpu.Xf ? (uint16_t)(rng() & 0xFF) : (uint16_t)(rng() & 0x1FFF);
      for (uint32_t k = 0; k < 10; k++) {  // the direct-page pointers the routines use
        s_low[0x01E0 + 3 * k] = (uint8_t)rng();
        s_low[0x01E1 + 3 * k] = (uint8_t)(0x20 + rng() % 0xC0);
        s_low[0x01E2 + 3 * k] = 0x7E;
      }
      s.pc = row.pc;
      s.fn = row.entries[v];
      starts.push_back(s);
    }
  }
  uint64_t per_pass = 0;
  for (Start& s : starts) {
    restore(s);
    const uint64_t before = g_interp_bridge_steps;
    interpret(s);
    s.insns = g_interp_bridge_steps - before;
    per_pass += s.insns;
  }
  // The share of the translated runs the run core takes over (hand-overs).
  uint64_t handed = 0;
  for (Start& s : starts) {
    restore(s);
    const uint64_t before = g_interp_bridge_steps;
    s.fn(&g_cpu);
    halcyn_stack_reset();
    s.handed = g_interp_bridge_steps - before;
    handed += s.handed;
  }
  const Timing all = time_both(starts, false);
  const Timing whole = time_both(starts, true);
  printf("routines: %zu routines\n", starts.size());
  printf("guest_instructions_per_pass: %llu instructions\n", (unsigned long long)per_pass);
  printf("translated_mips: %.1f M/s\n", all.insns / all.translated_s / 1e6);
  printf("interp_mips_same_code: %.1f M/s\n", all.insns / all.interp_s / 1e6);
  printf("handed_over_instructions: %.1f %%\n", 100.0 * (double)handed / (double)per_pass);
  // The routines that run translated to their end, apart.
  printf("translated_speedup_without_hand_overs: %.2f x\n", whole.interp_s / whole.translated_s);
  printf("translated_speedup: %.2f x\n", all.interp_s / all.translated_s);
  g_snes = nullptr;
  snes_free(snes);
  return 0;
}
