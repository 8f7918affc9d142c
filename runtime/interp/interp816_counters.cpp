// Interpreter statistics: the counters every step updates, the two sampling
// histograms behind environment switches, their stderr reports, the host
// nanosecond timer and the execution-share figures. The per-step counting
// itself is inline in interp816.cpp; this file owns the variables and reports.
#include "runtime/interp/interp816_counters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp816_counters_internal.h"
#include "runtime/rtl_frame.h"
#include "base/util.h"

// Interpreter steps add to these shared variables, and the functions below read them back as
// totals, rankings and percentages. The instruction, cycle and page totals are never reset here,
// whereas each histogram's dump clears its own tables, so those reports cover the time since the
// previous dump. The two switches and the timer scale start negative, meaning unread, and are
// settled on first use. The execution share combines the interpreter totals with the clocks held
// in g_cpu.
uint64_t s_interp816_opcodes_run;
uint64_t s_interp816_insns;
uint64_t s_interp816_cycles;
uint64_t s_interp_page_insns[65536];
uint64_t s_interp_page_cycles[65536];

int s_phase_ms = -1;
uint32_t s_pc_sample_skip;
uint32_t s_pc_buckets[4096];
// Holds the latest address sampled into each bucket, which is what the report prints for it.
uint32_t s_pc24[4096];
uint32_t s_pc_bucket_total;

int s_oh_on = -1;
uint32_t s_oh_sample;
uint32_t s_oh_count[256];
uint32_t s_oh_tot[256];

double s_scale = -1.0;

uint64_t interp816_insns_total() { return s_interp816_insns; }
uint64_t interp816_cycles_total() { return s_interp816_cycles; }

uint64_t interp816_page_insns(uint32_t page) { return page > 0xFFFF ? 0 : s_interp_page_insns[page]; }
uint64_t interp816_page_cycles(uint32_t page) { return page > 0xFFFF ? 0 : s_interp_page_cycles[page]; }
uint32_t interp816_page_count() { return 65536; }

// Any presence switches sampling on, even "" or "0": the frame driver reads
// the same variable for its phase timing and treats it that way.
int interp816_phase_switch_value(const char* env) { return env != nullptr ? 1 : 0; }

int interp816_opcode_hist_switch_value(const char* env) {
  return SwitchTextOn(env) ? 1 : 0;
}

// Only a negative switch consults the environment, so a value of 0 or 1 set beforehand is kept.
void interp816_counters_read_switches() {
  if (s_phase_ms < 0) s_phase_ms = interp816_phase_switch_value(getenv("SNESHALCYN_PHASE_MS"));
  if (s_oh_on < 0) s_oh_on = interp816_opcode_hist_switch_value(getenv("SNESHALCYN_INTERP_OPCODE_HIST"));
}

// Seven calls return early and the eighth is recorded. The multiplication wraps at 32 bits and its
// top 12 bits choose one of 4096 buckets. Addresses that collide share a count, reported under
// whichever was sampled last.
void interp816_counters_pc_step(uint32_t pc24) {
  if (++s_pc_sample_skip <= 7) return;
  s_pc_sample_skip = 0;
  uint32_t bucket = (uint32_t)(pc24 * 0x9E3779B1u) >> 20;
  s_pc_buckets[bucket]++;
  s_pc24[bucket] = pc24;
  s_pc_bucket_total++;
}

uint64_t sneshalcyn_host_now_ns() {
  if (s_scale < 0.0) {
    uint64_t freq = platform_perf_frequency();
    // A 10 MHz counter gives 100 ns per tick. A zero frequency stores 0.0, which is no longer
    // negative, so the failure is remembered and later calls return 0 without asking again.
    s_scale = freq > 0 ? 1e9 / (double)freq : 0.0;
  }
  if (s_scale == 0.0) return 0;
  uint64_t ticks = platform_perf_counter();
  return (uint64_t)((double)ticks * s_scale);
}

void interp816_perf_dump() {
  // Being static, this keeps 8 KiB off the stack but makes the function non-reentrant.
  static uint16_t order[4096];
  for (int i = 0; i < 4096; i++) order[i] = (uint16_t)i;
  // Ties break by index: the order a stable sort gives, without the
  // temporary buffer std::stable_sort allocates.
  std::sort(order, order + 4096, [](uint16_t a, uint16_t b) {
    return s_pc_buckets[a] != s_pc_buckets[b] ? s_pc_buckets[a] > s_pc_buckets[b] : a < b;
  });
  fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_pc_bucket_total);
  for (int i = 0; i < 16; i++) {
    uint32_t count = s_pc_buckets[order[i]];
    // Counts are in descending order, so the first zero ends the list; with no samples it also
    // stops before the division by the total.
    if (count == 0) break;
    fprintf(stderr, "  $%06X  %u (%.1f%%)\n", s_pc24[order[i]], count,
            (double)count * 100.0 / (double)s_pc_bucket_total);
  }
  memset(s_pc_buckets, 0, sizeof s_pc_buckets);
  memset(s_pc24, 0, sizeof s_pc24);
  s_pc_bucket_total = 0;
}

void interp816_opcode_hist_dump() {
  uint8_t order[256];
  uint32_t samples = 0;
  uint64_t grand = 0;
  for (int i = 0; i < 256; i++) {
    order[i] = (uint8_t)i;
    samples += s_oh_count[i];
    // The sum is 64-bit because 256 totals of 32 bits can exceed a 32-bit range.
    grand += s_oh_tot[i];
  }
  std::sort(order, order + 256,
            [](uint8_t a, uint8_t b) { return s_oh_tot[a] != s_oh_tot[b] ? s_oh_tot[a] > s_oh_tot[b] : a < b; });
  fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", (int)samples, (unsigned long long)grand);
  for (int i = 0; i < 24; i++) {
    uint8_t op = order[i];
    uint32_t cnt = s_oh_count[op];
    // Ranking is by time, not count; this check also protects the division by cnt below.
    if (cnt == 0) break;
    uint32_t tot = s_oh_tot[op];
    double pct = grand != 0 ? (double)tot * 100.0 / (double)grand : (double)tot * 100.0;
    fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", op, cnt, tot,
            (unsigned long long)(tot / cnt), pct);
  }
  memset(s_oh_count, 0, sizeof s_oh_count);
  memset(s_oh_tot, 0, sizeof s_oh_tot);
}

void InterpExecutionShareGet(InterpExecutionShare* out) {
  out->interp_insns = s_interp816_insns;
  out->interp_cycles = s_interp816_cycles;
  out->cpu_cycles = g_cpu.cycles;
  out->master_cycles = g_cpu.master_clock;
  out->frame = (uint32_t)snes_frame_counter;
  // Without guest cycles both shares are 0, so they do not add up to 100 here.
  if (out->cpu_cycles == 0) {
    out->interp_cycle_pct = 0.0;
    out->aot_cycle_pct = 0.0;
    return;
  }
  // The cap keeps the other share from going negative: 30 of 120 cycles gives 25 and 75, while 150
  // of 100 gives 100 and 0.
  out->interp_cycle_pct = std::min(100.0, (double)out->interp_cycles * 100.0 / (double)out->cpu_cycles);
  out->aot_cycle_pct = 100.0 - out->interp_cycle_pct;
}

void InterpExecutionShareDumpJson(FILE* f) {
  InterpExecutionShare sh;
  InterpExecutionShareGet(&sh);
  // The text ends with a comma, so the caller must write another member after it.
  fprintf(f,
          "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": %llu, "
          "\"cpu_cycles\": %llu, \"master_cycles\": %llu, \"interp_cycle_pct\": %.4f, \"aot_cycle_pct\": %.4f},\n",
          (int)sh.frame, (unsigned long long)sh.interp_insns, (unsigned long long)sh.interp_cycles,
          (unsigned long long)sh.cpu_cycles, (unsigned long long)sh.master_cycles, sh.interp_cycle_pct,
          sh.aot_cycle_pct);
}
