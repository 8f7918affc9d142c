// The shell's process-wide flags (see shell_flags.h).
#include "game/shell_flags.h"

int g_selftest_failed = 0;
bool g_reset_presentation_clock = false;
bool g_compare_mode7 = false;
bool g_compare_pause_after_frame = false;
