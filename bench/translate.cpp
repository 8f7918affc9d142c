// Translated code against the interpreter on the same routines: the test
// suite's generated routine mix (every routine of the randomised cartridge,
// each from its own fixed state), run by the translated entries and by the
// interpreter over the same guest bus. Guest instructions per second on one
// core; each routine's instruction count is the interpreter's (both run the
// same instructions). The state restore between runs is timed apart and
// left out.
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
#include "runtime/interp816.h"
#include "runtime/shadow_stack.h"
#include "snes/cart.h"
#include "snes/snes.h"

namespace {

struct Start {
  CpuState cpu;
  uint32_t pc;
  CpuDispatchFn fn;
  uint64_t insns;
};

std::vector<uint8_t> s_low;  // low work RAM every run starts from

uint8_t rd(void* u, uint32_t a) { return cpu_read8(static_cast<CpuState*>(u), (uint8_t)(a >> 16), (uint16_t)a); }
void wr(void* u, uint32_t a, uint8_t v) { cpu_write8(static_cast<CpuState*>(u), (uint8_t)(a >> 16), (uint16_t)a, v); }
bool rd16(void* u, uint32_t lo, uint32_t hi, uint16_t* out) {
  if ((lo & 0xFF0000) != (hi & 0xFF0000)) return false;
  *out = cpu_read16(static_cast<CpuState*>(u), (uint8_t)(lo >> 16), (uint16_t)lo);
  return true;
}
bool wr16(void* u, uint32_t lo, uint32_t hi, uint16_t v, uint8_t) {
  if ((lo & 0xFF0000) != (hi & 0xFF0000)) return false;
  cpu_write16(static_cast<CpuState*>(u), (uint8_t)(lo >> 16), (uint16_t)lo, v);
  return true;
}

// The start state with a JSR frame to $xx:FFF0 (JSL for the RTL leaves).
void restore(const Start& s) {
  memcpy(g_ram, s_low.data(), s_low.size());
  g_cpu = s.cpu;
  const bool jsl = (s.pc & 0xFF00) == 0x8100;
  if (jsl) g_ram[g_cpu.S--] = 0x00;
  g_ram[g_cpu.S--] = 0xFF;
  g_ram[g_cpu.S--] = 0xEF;
  g_cpu.host_return_valid = jsl ? 3 : 2;
}

uint64_t interpret(Interp816State* st, const Start& s) {
  st->regA = g_cpu.A, st->regX = g_cpu.X, st->regY = g_cpu.Y, st->regS = g_cpu.S, st->regD = g_cpu.D;
  st->regDB = g_cpu.DB, st->regPB = (uint8_t)(s.pc >> 16), st->regPC = (uint16_t)s.pc;
  st->flagC = g_cpu.C, st->flagZ = g_cpu.Z, st->flagV = g_cpu.V, st->flagN = g_cpu.N, st->flagI = g_cpu.I;
  st->flagD = g_cpu.Dflag, st->flagX = g_cpu.Xf, st->flagM = g_cpu.M, st->flagE = 0;
  const uint32_t stop = ((s.pc & 0xFF00) == 0x8100 ? 0 : s.pc & 0xFF0000) | 0xFFF0;
  uint64_t n = 0;
  while (((uint32_t)st->regPB << 16 | st->regPC) != stop && n < 1000000) {
    interp816_runOpcode(st);
    n++;
  }
  return n;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
  Interp816State* st = interp816_init(&g_cpu, rd, wr);
  st->readWordHook = rd16;
  st->writeWordHook = wr16;
  st->brkReport = 0;
  uint64_t per_pass = 0;
  for (Start& s : starts) {
    restore(s);
    s.insns = interpret(st, s);
    per_pass += s.insns;
  }
  const int passes = 600;
  auto t0 = std::chrono::steady_clock::now();
  for (int p = 0; p < passes; p++)
    for (const Start& s : starts) restore(s);
  const double restore_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  for (int p = 0; p < passes; p++)
    for (const Start& s : starts) {
      restore(s);
      interpret(st, s);
    }
  const double interp_s = seconds_since(t0) - restore_s;
  t0 = std::chrono::steady_clock::now();
  for (int p = 0; p < passes; p++)
    for (const Start& s : starts) {
      restore(s);
      s.fn(&g_cpu);
      halcyn_stack_reset();
    }
  const double translated_s = seconds_since(t0) - restore_s;
  const double total = (double)per_pass * passes;
  printf("routines: %zu routines\n", starts.size());
  printf("guest_instructions_per_pass: %llu instructions\n", (unsigned long long)per_pass);
  printf("translated_mips: %.1f M/s\n", total / translated_s / 1e6);
  printf("interp_mips_same_code: %.1f M/s\n", total / interp_s / 1e6);
  printf("translated_speedup: %.2f x\n", interp_s / translated_s);
  interp816_free(st);
  g_snes = nullptr;
  snes_free(snes);
  return 0;
}
