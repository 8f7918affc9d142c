// The shell's process-wide flags that several of its units set and read.
#pragma once

// Set by any failed self-check; turns a normal exit into exit code 4.
extern int g_selftest_failed;
// Any unit may ask for the frame clock to restart at the next loop pass.
extern bool g_reset_presentation_clock;
// Mode 7 comparison view (--compare-mode7) and its pause after a state load.
extern bool g_compare_mode7;
extern bool g_compare_pause_after_frame;
