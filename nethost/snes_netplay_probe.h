// The rollback probe (SNESHALCYN_RB_PROBE): every N frames it checks on the
// live game that a rollback snapshot is symmetric, that restoring it gives
// the same digests, and that replaying the next frames from it gives the
// same digests as running them; then it puts the console back. The frame
// driver calls it at every frame's end; the APU pacing asks whether it is on.
#pragma once
#include <cstdint>

#include "nethost/snes_netplay.h"

bool snes_rb_probe_armed();
void snes_rb_probe_after_frame(uint32_t input_word);

// The setting's text as period and replay depth (period 0: off).
void snes_rb_probe_parse(const char* text, int* period, int* depth);
// Counters that live for the whole process, and the period and depth read
// from the setting (-1 period until it has been read).
struct SnesRbProbeStats {
  int32_t period, depth, runs, fails;
};
SnesRbProbeStats snes_rb_probe_stats();
// Test hook: called with the probe's snapshot A right after it was taken,
// so a test can plant a LOSSY or ASYMMETRIC finding; null removes it.
void snes_rb_probe_set_test_hook(void (*after_save)(uint8_t* snapshot, uint64_t size));
