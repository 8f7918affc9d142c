// Fault reporting support from the OS: handlers for the fatal signals on an
// alternate stack (so a stack overflow can still be reported), the facts of
// a fault, the process's loaded modules and threads, a backtrace of the
// calling thread, and the system facts a crash report lists.
#pragma once
#include <cstddef>
#include <cstdint>

// What the signal handler learned of a fault.
struct PlatformFaultInfo {
  int signo;
  int code;               // si_code
  uint64_t address;       // instruction pointer at the fault
  uint64_t fault_addr;    // si_addr
  int has_fault_addr;     // SIGSEGV and SIGBUS carry a faulting data address
  int access;             // 0 read, 1 write, 8 execute, -1 unknown
  uint64_t rip, rsp, rbp;
  int sender_pid;         // a signal another process sent (kill): its pid, else 0
};

// Called on the faulting thread, on the alternate stack; the process ends
// with status 128 + the signal number once it returns, or after 5 seconds
// when the report blocks. A signal sent by another process is reported on
// a thread of its own instead, after the interrupted thread has gone on.
typedef void (*PlatformFaultFn)(const char* reason, const PlatformFaultInfo* info);

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL (reason "seh", with
// the fault's facts) and SIGABRT (reason "signal", info null), and an
// alternate signal stack for the calling thread. Any of them sent by a
// process (kill, raise) is reason "signal" with info holding only the signal
// and the sender: it is no fault of this process. 0, or -1.
int platform_crash_install(PlatformFaultFn fn);

// One loaded module.
struct PlatformModule {
  uint64_t base;
  uint64_t size;
  char path[512];
};
// Fills up to max modules (the executable first); answers how many.
int platform_modules_list(PlatformModule* out, int max);

// Thread ids of this process with their names, up to max; -1 when the list
// cannot be read.
struct PlatformThread {
  int tid;
  char name[128];
};
int platform_threads_list(PlatformThread* out, int max);
int platform_thread_self_id();
int platform_process_id();
// Names the calling thread (cut to what the system keeps, 15 bytes).
void platform_thread_set_name(const char* name);

// Return addresses of the calling thread, innermost first.
int platform_backtrace(void** frames, int max);
// Symbol and module of an address; false when none is known.
bool platform_symbol_name(const void* address, char* out, size_t cap);

// System facts.
struct PlatformSystemInfo {
  unsigned version[3];  // kernel release numbers
  unsigned arch;        // the processor architecture code (9 x86-64, 12 arm64, 0 other)
  unsigned cpus;
  char cpu_brand[49];
  uint64_t ram_total_mb, ram_avail_mb;
};
void platform_system_info(PlatformSystemInfo* out);
// A build stamp of the running executable: its modification time in Unix
// seconds, or 0.
uint64_t platform_exe_build_stamp();
// The memory map text of this process (/proc/self/maps) into out; its length.
size_t platform_memory_map(char* out, size_t cap);
