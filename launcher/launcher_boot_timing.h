// Start-up timing marks of the launcher ("[boot-timing]" lines), switched
// on by PSX_LAUNCHER_BOOT_TIMING or LNG_BOOT_TIMING, and the launcher's text
// pass-through (the hook for translations).
#pragma once

// Logs one mark when timing is on; the first call decides whether it is.
void launcher_boot_timing_mark(const char* label);
// Whether the first mark switched timing on (0 before any mark).
int launcher_boot_timing_on();
// Forgets the decision so that the next mark reads the environment again.
void launcher_boot_timing_reset_for_test();

const char* launcher_i18n_language();
// Every label, hint and message of the window passes through here.
const char* launcher_i18n_text(const char* text);
