// Coprocessor throughput: millions of GSU instructions a second on a plotting
// job (arithmetic, branches with delay slots, PLOT through the pixel caches,
// run from the instruction cache), millions of CX4 instructions a second on
// an arithmetic loop with shifts, multiplies, data RAM and RDROM, driven
// through cx4_sync as the cartridge does; millions of SA-1 instructions a
// second on a loop through I-RAM, the multiplier and BW-RAM while the main
// CPU runs a loop of I-RAM accesses on a whole console (each access syncs the
// SA-1); and millions of DSP-1 instructions a second on an ALU and
// multiplier loop driven through dsp1_sync.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_args.h"
#include "coproc/cx4.h"
#include "coproc/cx4_internal.h"
#include "coproc/dsp1.h"
#include "coproc/dsp1_internal.h"
#include "coproc/sa1.h"
#include "coproc/superfx.h"
#include "coproc/superfx_internal.h"
#include "runtime/interp/interp816.h"
#include "snes/cart.h"
#include "snes/snes.h"

static double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Draws a 64 x 64 square of colour x + y, then stops.
static const uint8_t kGsuJob[] = {
    0x02,                    // CACHE
    0xA2, 0x00, 0xA4, 0x40,  // IBT R2,#0; IBT R4,#64
    0xA1, 0x00, 0xA5, 0x40,  // outer: IBT R1,#0; IBT R5,#64
    0xB1, 0x52, 0x4E, 0x4C,  // inner: FROM R1; ADD R2; COLOR; PLOT
    0xE5, 0x08, 0xF9, 0x01,  // DEC R5; BNE inner; NOP
    0xD2, 0xE4, 0x08, 0xF0,  // INC R2; DEC R4; BNE outer
    0x01, 0x3D, 0x4C,        // NOP; RPIX (flush)
    0x00, 0x01,              // STOP
};

static double superfx_mips() {
  std::vector<uint8_t> rom(0x40000), ram(0x20000);
  for (size_t i = 0; i < sizeof kGsuJob; i++) rom[i] = kGsuJob[i];
  SuperFx* fx = superfx_create(rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size());
  if (!fx) return 0;
  superfx_cpu_write_io(fx, 0x303A, 0x19);  // 4 bits a pixel
  superfx_cpu_write_io(fx, 0x3039, 0x01);
  double steps = 0, elapsed = 0;
  const auto start = std::chrono::steady_clock::now();
  while (elapsed < 1.0) {
    for (int i = 0; i < 1000000; i++) {
      if (!superfx_is_running(fx)) {
        superfx_cpu_write_io(fx, 0x301E, 0x00);
        superfx_cpu_write_io(fx, 0x301F, 0x80);
      }
      sfx_run_one(fx);
    }
    steps += 1000000;
    elapsed = seconds_since(start);
  }
  superfx_destroy(fx);
  return steps / elapsed / 1e6;
}

// Page 0 at $00:8000: an endless loop of the usual CX4 arithmetic.
static const uint16_t kCx4Loop[] = {
    0x6405,  // A = 5
    0x8601,  // A = (A << 8) + 1
    0x9C07,  // MUL = A x 7
    0x6002,  // A = MUL low
    0xC403,  // A >>= 3
    0x7000,  // RDROM [A]
    0xE800,  // data RAM[A] = RAM data byte 0
    0x6800,  // RAM data byte 0 = data RAM[A]
    0xAC55,  // A ^= $55
    0x5410,  // compare A - $10
    0x0800,  // jump to 0
};

static double cx4_mips() {
  std::vector<uint8_t> rom(0x80000);
  for (size_t i = 0; i < sizeof kCx4Loop / sizeof kCx4Loop[0]; i++) {
    rom[2 * i] = (uint8_t)kCx4Loop[i];
    rom[2 * i + 1] = (uint8_t)(kCx4Loop[i] >> 8);
  }
  Cx4* c = cx4_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
  if (!c) return 0;
  cx4_synthesize_data_rom(c);
  const uint8_t base[3] = {0x00, 0x80, 0x00};
  for (int i = 0; i < 3; i++) cx4_write(c, (uint16_t)(0x7F49 + i), base[i]);
  cx4_write(c, 0x7F4F, 0x00);
  uint64_t clock = 0;
  const uint64_t first = cx4_instructions_executed(c);
  double elapsed = 0;
  const auto start = std::chrono::steady_clock::now();
  while (elapsed < 1.0) {
    for (int i = 0; i < 100; i++) {
      clock += 357913;  // one frame of master clocks
      cx4_sync(c, clock);
    }
    elapsed = seconds_since(start);
  }
  const double done = (double)(cx4_instructions_executed(c) - first);
  cx4_destroy(c);
  return done / elapsed / 1e6;
}

// Main CPU at $00:8000: start the SA-1 at $8100, then read and write I-RAM
// for ever.
static const uint8_t kSa1Main[] = {
    0x78, 0x18, 0xFB, 0xE2, 0x30,  // SEI; CLC; XCE; SEP #$30
    0xA9, 0x00, 0x8D, 0x03, 0x22,  // SA-1 reset vector $8100
    0xA9, 0x81, 0x8D, 0x04, 0x22,
    0x9C, 0x00, 0x22,                          // out of reset
    0xAD, 0x00, 0x30, 0x1A, 0x8D, 0x01, 0x30,  // loop: LDA $3000; INC A; STA $3001
    0x80, 0xF7,                                // BRA loop
};

// SA-1 at $8100: count in I-RAM, square the count in the multiplier, store
// the product's low byte along BW-RAM.
static const uint8_t kSa1Job[] = {
    0x18, 0xFB, 0xE2, 0x30,                    // CLC; XCE; SEP #$30
    0xA9, 0xFF, 0x8D, 0x2A, 0x22,              // I-RAM writes
    0xA9, 0x80, 0x8D, 0x27, 0x22,              // BW-RAM writes
    0x9C, 0x50, 0x22,                          // multiply mode
    0xA5, 0x00, 0x1A, 0x85, 0x00,              // loop: LDA $00; INC A; STA $00
    0x8D, 0x51, 0x22, 0x9C, 0x52, 0x22,        // A
    0x8D, 0x53, 0x22, 0x9C, 0x54, 0x22,        // B: multiplies
    0xAD, 0x06, 0x23, 0x9D, 0x00, 0x60, 0xE8,  // LDA $2306; STA $6000,X; INX
    0x80, 0xE6,                                // BRA loop
};

namespace {

// The main CPU's bus: 8 master clocks an access, the cartridge syncs first.
struct Machine {
  uint8_t ram[0x20000] = {};
  Snes* snes = nullptr;
  uint64_t clock = 0;
  static uint8_t read(void* u, uint32_t a) {
    Machine* m = (Machine*)u;
    m->clock += 8;
    return snes_read(m->snes, a);
  }
  static void write(void* u, uint32_t a, uint8_t v) {
    Machine* m = (Machine*)u;
    m->clock += 8;
    snes_write(m->snes, a, v);
  }
};

}  // namespace

static double sa1_mips() {
  std::vector<uint8_t> rom(0x80000);
  memcpy(rom.data(), kSa1Main, sizeof kSa1Main);
  memcpy(rom.data() + 0x100, kSa1Job, sizeof kSa1Job);
  rom[0x7FFC] = 0x00;
  rom[0x7FFD] = 0x80;
  Machine m;
  m.snes = snes_init(m.ram);
  if (!m.snes || !cart_load(m.snes->cart, CART_SA1, rom.data(), (uint32_t)rom.size(), 8192)) return 0;
  cart_set_master_clock_source(m.snes->cart, &m.clock);
  Interp816State* cpu = interp816_init(&m, Machine::read, Machine::write);
  interp816_reset(cpu);
  Sa1* sa1 = m.snes->cart->sa1;
  double elapsed = 0;
  const auto start = std::chrono::steady_clock::now();
  while (elapsed < 1.0) {
    for (int i = 0; i < 100000; i++) interp816_runOpcode(cpu);
    elapsed = seconds_since(start);
  }
  const double done = (double)sa1_instructions_executed(sa1);
  int stored = 0;
  for (uint32_t i = 0; i < 256; i++) stored += m.snes->cart->sram[i] != 0;
  if (stored < 128) printf("unexpected: the SA-1 stored only %d products\n", stored);
  interp816_free(cpu);
  snes_free(m.snes);
  return done / elapsed / 1e6;
}

static double dsp1_mips() {
  Dsp1* c = dsp1_create();
  if (!c) return 0;
  // K = $1234; A += M; L = A ^ RAM[DP], DP + 1; RAM[DP] = A; loop.
  c->program[0] = 3u << 22 | 0x1234u << 6 | 10;
  c->program[1] = 2u << 20 | 5u << 16 | 0;
  c->program[2] = 3u << 16 | 1u << 13 | 1u << 4 | 13;
  c->program[3] = 1u << 4 | 15;
  c->program[4] = 2u << 22 | 0x100u << 13 | 0u << 2;
  c->firmwareLoaded = 1;
  uint64_t clock = 0;
  double elapsed = 0;
  const auto start = std::chrono::steady_clock::now();
  while (elapsed < 1.0) {
    for (int i = 0; i < 100; i++) dsp1_sync(c, clock += 357368);  // one frame of master clocks
    elapsed = seconds_since(start);
  }
  const double done = (double)dsp1_instructions_executed(c);
  dsp1_destroy(c);
  return done / elapsed / 1e6;
}

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_coproc");
  printf("superfx_mips: %.1f M/s\n", superfx_mips());
  printf("cx4_mips: %.1f M/s\n", cx4_mips());
  printf("sa1_mips: %.1f M/s\n", sa1_mips());
  printf("dsp1_mips: %.1f M/s\n", dsp1_mips());
  return 0;
}
