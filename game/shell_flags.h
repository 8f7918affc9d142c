// Process-wide requests and latches the shell's units share with the main
// loop: a frame-clock reset, the Mode 7 comparison pause, the failed
// self-check flag, the pad bits held when a modal overlay closed and the
// quick actions held at the previous pass. Main thread only.
#pragma once
#include <cstdint>

// The game window's title.
constexpr char kWindowTitle[] = "Sorvex Veloria";

extern bool g_reset_presentation_clock;
extern bool g_compare_mode7;
extern bool g_compare_pause_after_frame;
extern bool g_selftest_failed;
// Player-1 pad bits that reach the guest only after they were released.
extern uint32_t g_overlay_release_mask;
// Bit 0 quick save, bit 1 quick load.
extern uint32_t g_previous_quick_actions;
