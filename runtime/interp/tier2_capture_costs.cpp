// Coverage capture's instruction cost table (one slot per processor,
// address, entry mode and emulation bit, open addressing over a fixed table)
// and its schedule: the journal flush once per wall-clock second and the
// manifest checkpoint every 5 seconds, from the frame tick and from the
// scheduler's check inside long interpreted stretches.
#include <cstdlib>

#include "platform/clock.h"
#include "runtime/interp/tier2_capture.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_frame.h"

static Tier2CostSample* s_costs = nullptr;
static uint64_t s_dropped_costs = 0;

static int s_tick_started = 0;
static int64_t s_last_flush_sec = -1, s_last_checkpoint_sec = 0;

void tier2_capture_free_costs() {
  free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
}

void tier2_capture_reset_schedule() {
  s_tick_started = 0;
  s_last_flush_sec = -1;
  s_last_checkpoint_sec = 0;
}

void tier2_capture_cpu_instruction(int32_t processor, uint32_t address, uint8_t entry_mode, uint8_t emulation,
                                   uint32_t cycles) {
  if (!g_tier2_capture_active) return;
  if (!s_costs) {
    s_costs = static_cast<Tier2CostSample*>(calloc(kTier2CostSlots, sizeof(Tier2CostSample)));
    if (!s_costs) {
      s_dropped_costs++;
      return;
    }
  }
  uint32_t slot = (97u * processor + emulation + 17u * entry_mode + address * 0x9E3779B1u) & (kTier2CostSlots - 1);
  for (uint32_t probe = 0; probe < kTier2CostProbes; probe++, slot = (slot + 1) & (kTier2CostSlots - 1)) {
    Tier2CostSample& s = s_costs[slot];
    if (!s.used) {
      s.used = 1;
      s.address = address;
      s.entry_mode = entry_mode;
      s.emulation = emulation;
      s.processor = processor;
    } else if (s.address != address || s.entry_mode != entry_mode || s.emulation != emulation ||
               s.processor != processor) {
      continue;
    }
    s.instructions++;
    s.guest_cycles += cycles;
    return;
  }
  s_dropped_costs++;
}

void tier2_capture_instruction(uint32_t address, uint8_t entry_mode, uint8_t emulation, uint32_t cycles) {
  tier2_capture_cpu_instruction(0, address, entry_mode, emulation, cycles);
}

uint64_t tier2_capture_dropped_costs() { return s_dropped_costs; }
const Tier2CostSample* tier2_capture_cost_table() { return s_costs; }

// ---- Schedule -----------------------------------------------------------------

static bool verbose() {
  static int v = -1;
  if (v < 0) {
    const char* e = getenv("SNESHALCYN_TIER2_VERBOSE");
    v = e && *e && *e != '0' ? 1 : 0;
  }
  return v != 0;
}

// The manifest for the game's title, with the verbose line.
static void write_run_manifest(const char* title) {
  const char* path = tier2_capture_manifest_path(title);
  Tier2CoverageWriteManifest(path, title);
  if (verbose()) fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}

static int64_t now_sec() { return platform_wall_clock_ms() / 1000; }

static void flush_if_new_second(int64_t now) {
  if (now == s_last_flush_sec) return;
  tier2_capture_flush();
  s_last_flush_sec = now;
}

void Tier2CoverageTick() {
  if (!g_tier2_capture_active) return;
  const int64_t now = now_sec();
  if (!s_tick_started) {
    s_tick_started = 1;
    s_last_checkpoint_sec = now;
    flush_if_new_second(now);
    return;
  }
  flush_if_new_second(now);
  if (now - s_last_checkpoint_sec >= 5) {
    if (tier2_capture_has_identity()) write_run_manifest(rtl_game_title());
    s_last_checkpoint_sec = now;
  }
}

// In whole seconds "more than 4 since the checkpoint" is the tick's "at least 5".
void tier2_capture_periodic_check() { Tier2CoverageTick(); }

void Tier2CoverageReset() {
  if (g_tier2_capture_active && tier2_capture_has_identity()) write_run_manifest(rtl_game_title());
  tier2_cov_clear();
}

void Tier2CoverageWriteDefaultManifest(const char* title) {
  if (!g_tier2_capture_active || !tier2_capture_has_identity()) return;
  write_run_manifest(title);
}
