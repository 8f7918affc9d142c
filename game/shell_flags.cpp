// The shell's process-wide requests and latches (see shell_flags.h).
#include "game/shell_flags.h"

bool g_reset_presentation_clock;
bool g_compare_mode7;
bool g_compare_pause_after_frame;
bool g_selftest_failed;
uint32_t g_overlay_release_mask;
uint32_t g_previous_quick_actions;
