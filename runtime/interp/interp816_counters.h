// Process-wide statistics of every 65816 interpreter instance: instruction
// and cycle totals, per-page totals, the optional PC-sample and opcode-time
// histograms, the host nanosecond timer, and the execution share (interpreted
// cycles against all guest CPU cycles) for the post-mortem report.
// The counter variables themselves are in interp816_counters_internal.h.
#pragma once
#include <cstdint>
#include <cstdio>

struct InterpExecutionShare {
  uint64_t interp_insns;
  uint64_t interp_cycles;
  uint64_t cpu_cycles;     // g_cpu.cycles
  uint64_t master_cycles;  // g_cpu.master_clock
  uint32_t frame;          // snes_frame_counter
  double interp_cycle_pct;
  double aot_cycle_pct;
};

uint64_t interp816_insns_total();
uint64_t interp816_cycles_total();
// Per 256-byte page of the 24-bit space; 0 for an index above $FFFF.
uint64_t interp816_page_insns(uint32_t page);
uint64_t interp816_page_cycles(uint32_t page);
uint32_t interp816_page_count();

// Reports on stderr, then clear their own tables.
void interp816_perf_dump();
void interp816_opcode_hist_dump();

// Monotonic host time in nanoseconds; 0 when the host counter is unavailable.
uint64_t sneshalcyn_host_now_ns();

void InterpExecutionShareGet(InterpExecutionShare* out);
// One member line of the post-mortem report's JSON object.
void InterpExecutionShareDumpJson(FILE* f);
