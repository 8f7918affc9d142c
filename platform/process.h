// Outside programs started by the system: one program run from an argument
// vector (never through a shell) in a given working folder, with the null
// device as standard input and a log file as standard output and error, and
// a bounded wait. The child holds no descriptor of ours beyond those three.
// Nothing it starts outlives the run: when it ends or reaches the limit, or
// the caller dies (even killed with its process group), every descendant
// still running is killed, also one in a session of its own.
#pragma once
#include <cstdint>

enum PlatformProcessStatus : int {
  PLATFORM_PROCESS_FINISHED = 0,    // ran to its end, or was killed at the limit
  PLATFORM_PROCESS_NO_LOG = -1,     // the log file could not be created
  PLATFORM_PROCESS_NO_START = -2,   // the program could not be started
};

struct PlatformProcessResult {
  int exit_code;   // the exit status; 1 when killed, signalled or unreadable
  bool timed_out;  // still running at the limit: it and its descendants were killed
  bool stopped;    // the caller's stop asked for its end: it and its descendants were killed
};

// Creates (truncating) log_path, starts program with argv (argv[0] first,
// null-terminated) in workdir, and waits up to timeout_ms, polling through
// platform_delay_ms so a test's fake clock reaches the limit at once. When
// stop is given it is asked at every poll; a true answer ends the run as
// the limit does, without counting as a time-out.
int platform_process_run(const char* program, const char* const* argv, const char* workdir, const char* log_path,
                         uint32_t timeout_ms, PlatformProcessResult* result, bool (*stop)(void* user) = nullptr,
                         void* stop_user = nullptr);

// Starts program with argv (searched on PATH when it has no '/') and does
// not wait: standard input and output are the null device, standard error
// is kept. A reaper thread collects the child's exit so none is left a
// zombie. 0 started, -1 not.
int platform_process_spawn(const char* program, const char* const* argv);

enum PlatformStartStatus : int {
  PLATFORM_START_EXITED = 0,      // ended within the limit: exit_code holds its status
  PLATFORM_START_RUNNING = 1,     // still running at the limit: left running, reaped when it ends
  PLATFORM_START_NOT_FOUND = -1,  // not found on PATH, or could not be started
};

// Starts program with argv as platform_process_spawn does and waits up to
// timeout_ms for it to end, for callers that must know whether it did its
// job (a desktop opener's exit status). A program still running at the
// limit is not killed: it is what the caller started (a file manager that
// stays in the foreground). exit_code is 1 when it was signalled.
int platform_process_start_wait(const char* program, const char* const* argv, uint32_t timeout_ms, int* exit_code);

// From now on every process this one forks (a library's helper, such as
// SDL's message box, whose pid we never see) is killed when this one ends,
// so none is left behind holding a window. For a process about to end:
// it cannot be undone.
void platform_process_tie_forks_to_this_process();
