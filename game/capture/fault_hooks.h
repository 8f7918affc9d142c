// Fault hooks of the game program: every run leaves last_run_report.json
// saying how it ended ("seh" for a fatal signal with its facts, "signal" for
// an abort, "atexit" for an exit that bypassed the normal shutdown,
// "normal_exit" for the normal shutdown).
#pragma once

// Installs the capture's report section, the fatal-signal handlers and the
// exit handler. Called right after the host report is initialised.
void SorvexFaultInstall();
// The normal shutdown's report; the exit handler writes nothing afterwards.
void SorvexFaultFinish();
