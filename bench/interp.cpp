// Interpreter throughput: guest instructions per second on a mixed synthetic
// program (loads/stores in several modes, branches, 16-bit arithmetic, a
// subroutine call per loop pass, a width switch per outer pass) over a flat
// 16 MiB bus: mapped in place and run in batches (interp_mips), through the
// byte callbacks one step a call, and with the word hooks. Counters are the
// always-on ones; the sampling switches are off unless their variables are set.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "runtime/interp/interp816.h"
#include "bench/bench_args.h"

static uint8_t* s_mem;

static uint8_t flat_read(void*, uint32_t a) { return s_mem[a & 0xFFFFFF]; }
static void flat_write(void*, uint32_t a, uint8_t v) { s_mem[a & 0xFFFFFF] = v; }
static bool flat_read_word(void*, uint32_t lo, uint32_t hi, uint16_t* out) {
  *out = (uint16_t)(s_mem[lo & 0xFFFFFF] | s_mem[hi & 0xFFFFFF] << 8);
  return true;
}
static bool flat_write_word(void*, uint32_t lo, uint32_t hi, uint16_t v, uint8_t) {
  s_mem[lo & 0xFFFFFF] = (uint8_t)v;
  s_mem[hi & 0xFFFFFF] = (uint8_t)(v >> 8);
  return true;
}

// Bank 0 program; see the listing beside each line.
static const uint8_t kMain[] = {
    0x18,              // 8000 CLC
    0xFB,              // 8001 XCE            native mode
    0xC2, 0x30,        // 8002 REP #$30       16-bit A and index
    0xA0, 0x00, 0x00,  // 8004 LDY #$0000
    0xA2, 0x00, 0x00,  // 8007 outer: LDX #$0000
    0xBD, 0x00, 0x10,  // 800A loop: LDA $1000,X
    0x18,              // 800D CLC
    0x69, 0x34, 0x12,  // 800E ADC #$1234
    0x9D, 0x00, 0x20,  // 8011 STA $2000,X
    0xA5, 0x10,        // 8014 LDA $10
    0x65, 0x12,        // 8016 ADC $12
    0x85, 0x14,        // 8018 STA $14
    0x20, 0x40, 0x80,  // 801A JSR $8040
    0xE8,              // 801D INX
    0xE8,              // 801E INX
    0xE0, 0x00, 0x01,  // 801F CPX #$0100
    0xD0, 0xE6,        // 8022 BNE loop
    0xE2, 0x20,        // 8024 SEP #$20
    0xA9, 0x01,        // 8026 LDA #$01
    0x85, 0x16,        // 8028 STA $16
    0xC2, 0x20,        // 802A REP #$20
    0x80, 0xD9,        // 802C BRA outer
};
static const uint8_t kSub[] = {
    0xB7, 0x20,        // 8040 LDA [$20],Y
    0x38,              // 8042 SEC
    0xE9, 0x01, 0x00,  // 8043 SBC #$0001
    0x91, 0x24,        // 8046 STA ($24),Y
    0x48,              // 8048 PHA
    0x68,              // 8049 PLA
    0x60,              // 804A RTS
};

enum BusKind { kMapped, kByteCallbacks, kWordHooks };

static double run(BusKind kind, uint64_t steps, uint64_t* cycles_out) {
  Interp816State* s = interp816_init(nullptr, flat_read, flat_write);
  if (!s) return 0;
  s->brkReport = 0;
  static const uint8_t* read_pages[65536];
  static uint8_t* write_pages[65536];
  if (kind == kMapped) {
    for (uint32_t pg = 0; pg < 65536; pg++) read_pages[pg] = write_pages[pg] = s_mem + (pg << 8);
    s->readPages = read_pages;
    s->writePages = write_pages;
  }
  if (kind == kWordHooks) {
    s->readWordHook = flat_read_word;
    s->writeWordHook = flat_write_word;
  }
  interp816_reset(s);
  uint64_t cycles = 0;
  uint64_t t0 = platform_clock_now_ns();
  if (kind == kMapped) {
    for (uint64_t done = 0; done < steps; done += 4096) cycles += interp816_runN(s, steps - done < 4096 ? steps - done : 4096);
  } else {
    for (uint64_t i = 0; i < steps; i++) cycles += (uint64_t)interp816_runOpcode(s);
  }
  uint64_t t1 = platform_clock_now_ns();
  interp816_free(s);
  *cycles_out = cycles;
  double secs = (double)(t1 - t0) / 1e9;
  return secs > 0 ? (double)steps / secs / 1e6 : 0;
}

int main(int argc, char** argv) {
  const uint64_t steps = bench_arg_count(argc, argv, "bench_interp [STEPS]  (guest instructions per run, 1..10^12)",
                                         30000000ull, 1000000000000ull);
  s_mem = (uint8_t*)calloc(1, 1u << 24);
  if (!s_mem) return 1;
  memcpy(s_mem + 0x8000, kMain, sizeof kMain);
  memcpy(s_mem + 0x8040, kSub, sizeof kSub);
  s_mem[0xFFFC] = 0x00;
  s_mem[0xFFFD] = 0x80;
  s_mem[0x20] = 0x00;  // [$20] -> $7E:3000
  s_mem[0x21] = 0x30;
  s_mem[0x22] = 0x7E;
  s_mem[0x24] = 0x00;  // ($24) -> $4000
  s_mem[0x25] = 0x40;

  // Best of several runs: the figure is what one core can do, not what a
  // busy host happens to leave over.
  uint64_t c[3] = {0, 0, 0};
  double best[3] = {0, 0, 0};
  for (int rep = 0; rep < 7; rep++) {
    for (int k = 0; k < 3; k++) {
      const double m = run((BusKind)k, steps, &c[k]);
      if (m > best[k]) best[k] = m;
    }
  }
  printf("interp_steps: %llu instructions\n", (unsigned long long)steps);
  printf("interp_cycles_per_insn: %.2f cycles\n", (double)c[0] / (double)steps);
  printf("interp_mips: %.1f M/s\n", best[kMapped]);
  printf("interp_mips_byte_callbacks: %.1f M/s\n", best[kByteCallbacks]);
  printf("interp_mips_word_hooks: %.1f M/s\n", best[kWordHooks]);
  free(s_mem);
  if (c[1] != c[0] || c[2] != c[0]) {  // every bus must run the same program
    fprintf(stderr, "bench_interp: the buses ran different cycle counts (%llu, %llu, %llu)\n",
            (unsigned long long)c[0], (unsigned long long)c[1], (unsigned long long)c[2]);
    return 1;
  }
  return 0;
}
