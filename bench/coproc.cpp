// Coprocessor throughput: millions of GSU instructions a second on a plotting
// job (arithmetic, branches with delay slots, PLOT through the pixel caches,
// run from the instruction cache), and millions of CX4 instructions a second
// on an arithmetic loop with shifts, multiplies, data RAM and RDROM, driven
// through cx4_sync as the cartridge does.
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_args.h"
#include "coproc/cx4.h"
#include "coproc/cx4_internal.h"
#include "coproc/superfx.h"
#include "coproc/superfx_internal.h"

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

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_coproc");
  printf("superfx_mips: %.1f M/s\n", superfx_mips());
  printf("cx4_mips: %.1f M/s\n", cx4_mips());
  return 0;
}
