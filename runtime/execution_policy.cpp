// The execution policy: which mode is in force and where it came from,
// printed once when first resolved, with the registered replacements and a
// capped count of fallbacks to the faithful floor.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/execution_policy.h"

// The first call to sneshalcyn_execution_mode settles the mode from its argument and the
// environment, and s_mode means nothing until s_resolved is set. Registrations and fallbacks only
// add to counters and messages here; they never change the mode.
static int s_mode = EXEC_MODE_OFF;
static int s_resolved = 0;
enum : uint32_t { kOptimizationSlots = 32 };
// Holds the callers' pointers, not copies, so a registered name must stay valid for as long as the
// summary may still print it.
static const char* s_optimizations[kOptimizationSlots];
static uint32_t s_optimization_count = 0;
static uint32_t s_fallbacks = 0;

struct ModeName {
  const char* name;
  int mode;
};
// "lle" and "hle" are aliases of off and on. The numbers must stay in step with
// SneshalcynExecutionMode.
static const ModeName kModeNames[] = {{"off", 0}, {"on", 1}, {"force", 2}, {"verify", 3},
                                      {"auto", 4}, {"lle", 0}, {"hle", 1}};

const char* sneshalcyn_execution_mode_name(int mode) {
  static const char* const kNames[5] = {"off", "on", "force", "verify", "auto"};
  return mode >= 0 && mode <= 4 ? kNames[mode] : "off";
}

bool sneshalcyn_execution_optimized_allowed(int mode) { return mode != EXEC_MODE_OFF; }
// Verify is the one mode that allows optimized code and still publishes the floor's result.
bool sneshalcyn_execution_publishes_floor(int mode) { return mode == EXEC_MODE_OFF || mode == EXEC_MODE_VERIFY; }
bool sneshalcyn_execution_fallback_is_failure(int mode) { return mode == EXEC_MODE_FORCE; }

int sneshalcyn_execution_mode(int default_mode) {
  if (s_resolved) return s_mode;
  s_resolved = 1;
  int mode = default_mode;
  const char* source = "build default";
  const char* env = getenv("SNESHALCYN_EXECUTION_MODE");
  if (env && *env) {
    bool known = false;
    for (const ModeName& m : kModeNames) {
      if (strcasecmp(env, m.name) == 0) {
        mode = m.mode;
        source = "SNESHALCYN_EXECUTION_MODE";
        known = true;
        break;
      }
    }
    // An unknown name leaves the default in force.
    if (!known)
      fprintf(stderr, "[execution_mode] ignoring SNESHALCYN_EXECUTION_MODE='%s' (expected off|on|force|verify|auto)\n",
              env);
  }
  // Checked last, so it overrides even a valid mode name. Only the first character counts: "1" or
  // "yes" forces the floor, while "0", "01" or an empty value does not.
  const char* floor = getenv("SNESHALCYN_FORCE_FLOOR");
  if (floor && *floor && *floor != '0') {
    mode = EXEC_MODE_OFF;
    source = "SNESHALCYN_FORCE_FLOOR";
  }
  s_mode = mode;
  fprintf(stderr, "[execution_mode] policy=%s (default %s, from %s) \xE2\x80\x94 optimized=%s publishes=%s registered=%u\n",
          sneshalcyn_execution_mode_name(mode), sneshalcyn_execution_mode_name(default_mode), source,
          mode == EXEC_MODE_OFF ? "blocked" : "allowed", sneshalcyn_execution_publishes_floor(mode) ? "floor" : "optimized",
          s_optimization_count);
  // The count can pass the array size: with 40 registrations the summary says registered=40 but
  // lists 32 names.
  const uint32_t listed = s_optimization_count < kOptimizationSlots ? s_optimization_count : kOptimizationSlots;
  for (uint32_t i = 0; i < listed; i++) fprintf(stderr, "[execution_mode]   optimization[%u]=%s\n", i, s_optimizations[i]);
  if (!s_optimization_count)
    fprintf(stderr,
            "[execution_mode] no optimized replacements are registered in this build \xE2\x80\x94 every policy runs "
            "the faithful floor.\n");
  return s_mode;
}

// Register before the mode is first resolved, or the name misses the one-time summary. Repeated
// names are counted again.
void sneshalcyn_execution_register_optimization(const char* name) {
  if (!name || !*name) return;
  if (s_optimization_count < kOptimizationSlots) s_optimizations[s_optimization_count] = name;
  s_optimization_count++;
  fprintf(stderr, "[execution_mode] registered optimization: %s\n", name);
}

uint32_t sneshalcyn_execution_optimization_count() { return s_optimization_count; }

uint32_t sneshalcyn_execution_note_fallback(const char* floor_name) {
  const uint32_t total = ++s_fallbacks;
  // Prints totals 1 to 8, then 256, 512 and so on.
  if (total <= 8 || total % 256 == 0)
    fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n", floor_name ? floor_name : "(unnamed)", total);
  return total;
}

uint32_t sneshalcyn_execution_fallback_count() { return s_fallbacks; }

// Old name pointers stay in the array, but the zero count hides them. The next mode call reads the
// environment and prints the summary again.
void sneshalcyn_execution_reset_state() {
  s_mode = EXEC_MODE_OFF;
  s_resolved = 0;
  s_optimization_count = 0;
  s_fallbacks = 0;
}
