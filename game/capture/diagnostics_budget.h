// The disk budget of the diagnostics folder across runs. Every run may leave
// a capture folder ("replay-<UTC>-<pid>-<n>") and a performance log
// ("performance-<UTC>-<pid>-<n>.jsonl"); at start-up the program keeps the
// newest runs within a total size and a count and removes older ones, oldest
// first. A run is every entry of one process id. Entries whose owner still
// holds their lock (the capture folder's "run.lock", the log file itself) are
// never removed, nor is anything whose name or contents are not a run's own:
// foreign files in a capture folder, other names, and links are left alone.
#pragma once
#include <cstdint>

constexpr uint64_t kSorvexDiagnosticsKeepMiB = 512;
constexpr uint32_t kSorvexDiagnosticsKeepRuns = 16;
constexpr uint64_t kSorvexDiagnosticsKeepMiBMax = 1u << 20;  // 1 TiB
constexpr uint32_t kSorvexDiagnosticsKeepRunsMax = 10000;
// The lock a capture folder's owner holds while its run goes on.
constexpr const char* kSorvexCaptureLockName = "run.lock";

struct SorvexDiagnosticsBudget {
  uint64_t max_bytes;
  uint32_t max_runs;
};

struct SorvexDiagnosticsPruned {
  uint32_t removed;  // runs removed whole
  uint32_t failed;   // runs an entry of which could not be removed
  uint64_t freed_bytes;
};

// [Diagnostics] KeepMiB (1..1048576, default 512) and KeepRuns (1..10000,
// default 16) of config.ini; a value out of range or not a number keeps the
// default with one "[sorvex-diagnostics]" line naming the key.
SorvexDiagnosticsBudget SorvexDiagnosticsBudgetRead(const char* config_path);
// Removes the runs in `folder` beyond the budget, oldest first. Prints one
// line naming how many it removed (none when nothing was) and one line for
// each entry it could not remove; never fails the caller.
SorvexDiagnosticsPruned SorvexDiagnosticsPrune(const char* folder, const SorvexDiagnosticsBudget* budget);
