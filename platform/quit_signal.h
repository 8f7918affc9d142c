// The ending signals (SIGTERM, SIGINT) remembered for the whole process. The
// windowing library turns them into a quit event only while it is up, and
// only at its next event pump: one that comes as a run ends, or between two
// runs, would otherwise be lost and the program would go on.
#pragma once

// Puts a handler of ours in front of the one now installed for SIGTERM and
// SIGINT (the windowing library's), which it still calls. Nothing is put in
// front of the default action: with no handler the signal ends the process
// itself. Safe to call again (after each start of the library).
void platform_quit_signal_watch();
// 1 once SIGTERM or SIGINT came while the watch stood.
int platform_quit_signal_seen();
// Forgets a signal seen (tests that raise one put the process back).
void platform_quit_signal_forget_for_test();
