// Counter variables shared by the interpreter's step (interp816.cpp) and the
// reports (interp816_counters.cpp). Only this folder and its tests use them.
#pragma once
#include <cstdint>

extern uint64_t s_interp816_opcodes_run;  // every interp816_runOpcode call
extern uint64_t s_interp816_insns;        // executed instructions
extern uint64_t s_interp816_cycles;       // their cycles
extern uint64_t s_interp_page_insns[65536];
extern uint64_t s_interp_page_cycles[65536];

extern int s_phase_ms;  // PC sampling switch, -1 until read
extern uint32_t s_pc_sample_skip;
extern uint32_t s_pc_buckets[4096];
extern uint32_t s_pc24[4096];
extern uint32_t s_pc_bucket_total;

extern int s_oh_on;  // opcode histogram switch, -1 until read
extern uint32_t s_oh_sample;
extern uint32_t s_oh_count[256];
extern uint32_t s_oh_tot[256];

extern double s_scale;  // ns per performance-counter tick, negative until read

// Reads SNESHALCYN_PHASE_MS and SNESHALCYN_INTERP_OPCODE_HIST once.
void interp816_counters_read_switches();
// The rules by which the two switches read their variables (null = unset).
int interp816_phase_switch_value(const char* env);
int interp816_opcode_hist_switch_value(const char* env);
// PC sampling at the start of a step (switch already known to be on).
void interp816_counters_pc_step(uint32_t pc24);
