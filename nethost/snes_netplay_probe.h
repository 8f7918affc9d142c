// What the frame driver and the register layer ask of netplay: whether a
// session runs, and the rollback probe (re-simulates recent frames to check
// determinism) driven by SNESHALCYN_RB_PROBE.
#pragma once
#include <cstdint>

bool snes_netplay_active();
bool snes_rb_probe_armed();
void snes_rb_probe_after_frame(uint32_t input_word);
