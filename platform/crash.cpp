// Fatal-signal handlers on an alternate stack and the process facts a crash
// report needs, from Linux sources (/proc, dl_iterate_phdr, uname, sysinfo,
// CPUID).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "platform/crash.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/files.h"

// Catches fatal signals, collects the facts of the fault and hands them to the installed callback,
// then ends the process with 128 plus the signal number. A real fault is reported inside the
// handler, while a signal from another process is passed through a pipe to a waiting thread. Both
// routes run under one alarm, and they share the static state below because a handler receives no
// user pointer. The remaining functions stand alone and gather modules, threads, symbols and
// system facts for the report.
static PlatformFaultFn s_fault_fn = nullptr;
// Set by the first signal handled and never cleared, so one process makes at most one report.
static std::atomic<int> s_in_fault{0};
// Big enough for the report writer's formatted output and stdio buffers.
static constexpr size_t kAltStackBytes = 512 * 1024;
static void* s_alt_stack = nullptr;
// A report written from a handler can block on a lock the interrupted code
// holds (malloc's, stdio's): past this many seconds the process ends anyway.
static constexpr unsigned kReportSeconds = 5;
static std::atomic<int> s_report_sig{0};
// A signal another process sent is reported by a thread of its own, in
// ordinary context, once the interrupted thread has gone on with its locks.
static int s_sent_pipe[2] = {-1, -1};
static PlatformFaultInfo s_sent_info;

// Zeroing first means that whatever does not apply to this signal reads as 0, apart from access,
// which starts at -1.
static void fill_fault(PlatformFaultInfo* f, int sig, const siginfo_t* si, const void* uctx) {
  memset(f, 0, sizeof *f);
  f->signo = sig;
  f->code = si ? si->si_code : 0;
  f->access = -1;
  // si_code <= 0 (SI_USER, SI_QUEUE, SI_TKILL): sent by kill or raise, not
  // raised by a fault, and si_addr then overlays the sender's pid.
  const bool sent = si && si->si_code <= 0;
  // A signal the process sent to itself, as abort does, leaves sender_pid at 0 and so stays on the
  // in-place path of on_signal.
  if (sent && si->si_pid != getpid()) f->sender_pid = si->si_pid;
  if (si && !sent && (sig == SIGSEGV || sig == SIGBUS)) {
    f->fault_addr = reinterpret_cast<uint64_t>(si->si_addr);
    f->has_fault_addr = 1;
  }
#if defined(__x86_64__)
  if (uctx) {
    const mcontext_t& mc = static_cast<const ucontext_t*>(uctx)->uc_mcontext;
    f->rip = static_cast<uint64_t>(mc.gregs[REG_RIP]);
    f->rsp = static_cast<uint64_t>(mc.gregs[REG_RSP]);
    f->rbp = static_cast<uint64_t>(mc.gregs[REG_RBP]);
    f->address = f->rip;
    if (sig == SIGSEGV) {
      // Page-fault error code: bit 1 write, bit 4 instruction fetch.
      const uint64_t err = static_cast<uint64_t>(mc.gregs[REG_ERR]);
      // The fetch bit is tested first. An error code of 0x14 gives 8, 0x6 gives 1 and 0x4 gives 0.
      f->access = (err & 0x10) ? 8 : (err & 0x2) ? 1 : 0;
    }
  }
#else
  (void)uctx;
#endif
}

static void on_report_timeout(int) {
  static const char kLine[] = "[crash] the report did not finish; ending without it\n";
  const ssize_t n = write(2, kLine, sizeof kLine - 1);
  (void)n;
  // _exit runs no atexit handlers and flushes no stdio buffers, either of which could block on the
  // same lock that stalled the report.
  _exit(128 + s_report_sig.load());
}

// Async-signal-safe: only sigaction, pthread_sigmask and alarm.
static void arm_report_timeout(int sig) {
  // Stored before the alarm starts, since on_report_timeout builds the exit status from it.
  s_report_sig.store(sig);
  struct sigaction sa{};
  sa.sa_handler = on_report_timeout;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  sigset_t alrm;
  sigemptyset(&alrm);
  sigaddset(&alrm, SIGALRM);
  // The interrupted thread may have SIGALRM blocked, and the time limit could then go undelivered.
  pthread_sigmask(SIG_UNBLOCK, &alrm, nullptr);
  alarm(kReportSeconds);
}

static void on_signal(int sig, siginfo_t* si, void* uctx) {
  // A second fault while reporting (or on another thread) ends the process.
  if (s_in_fault.exchange(1)) _exit(128 + sig);
  arm_report_timeout(sig);
  PlatformFaultInfo f;
  fill_fault(&f, sig, si, uctx);
  if (f.sender_pid > 0 && s_sent_pipe[1] >= 0) {
    // The facts must be complete before the byte is written: the byte is what wakes the reporter
    // thread to read them.
    s_sent_info = f;
    const char byte = 1;
    // Returning lets the interrupted code run on and release its locks. The alarm stays armed, so
    // the reporter thread has the same time limit. If the write fails, the report is made here
    // instead.
    if (write(s_sent_pipe[1], &byte, 1) == 1) return;
  }
  if (s_fault_fn) {
    if (f.sender_pid > 0) s_fault_fn("signal", &f);
    else s_fault_fn(sig == SIGABRT ? "signal" : "seh", sig == SIGABRT ? nullptr : &f);
  }
  // For SIGSEGV, number 11, the status is 139, the value a shell shows for a process killed by
  // that signal.
  _exit(128 + sig);
}

// Sleeps in read until on_signal writes its byte, so it costs nothing in normal running. After the
// report it ends the whole process, not just itself.
static void* sent_signal_reporter(void*) {
  platform_thread_set_name("crash-report");
  char byte = 0;
  for (;;) {
    const ssize_t n = read(s_sent_pipe[0], &byte, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return nullptr;  // the pipe is gone: the handler reports in place
  }
  if (s_fault_fn) s_fault_fn("signal", &s_sent_info);
  _exit(128 + s_sent_info.signo);
}

static void start_sent_signal_reporter() {
  // A second install keeps the existing pipe and thread.
  if (s_sent_pipe[0] >= 0) return;
  if (pipe2(s_sent_pipe, O_CLOEXEC) != 0) {
    s_sent_pipe[0] = s_sent_pipe[1] = -1;
    return;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (pthread_create(&thread, &attr, sent_signal_reporter, nullptr) != 0) {
    // Without a reader the pipe must not look usable, or on_signal would write its byte and return
    // with nobody to report. Setting both ends to -1 sends it to the in-place path.
    close(s_sent_pipe[0]);
    close(s_sent_pipe[1]);
    s_sent_pipe[0] = s_sent_pipe[1] = -1;
  }
  pthread_attr_destroy(&attr);
}

int platform_crash_install(PlatformFaultFn fn) {
  s_fault_fn = fn;
  // backtrace() loads its unwinder on first use: do that now, not in a handler.
  void* warm[2];
  backtrace(warm, 2);
  // Allocated once and kept for the process, since a handler may run on it at any time. If the
  // allocation fails, the handlers are still installed and run on the ordinary stack.
  if (!s_alt_stack) s_alt_stack = malloc(kAltStackBytes);
  if (s_alt_stack) {
    stack_t ss{};
    ss.ss_sp = s_alt_stack;
    ss.ss_size = kAltStackBytes;
    if (sigaltstack(&ss, nullptr) != 0) return -1;
  }
  struct sigaction sa{};
  sa.sa_sigaction = on_signal;
  // SA_SIGINFO selects the three-argument handler that fill_fault depends on; SA_ONSTACK moves it
  // to the alternate stack, without which a stack overflow would leave it no room to run.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  const int sigs[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  for (int sig : sigs)
    if (sigaction(sig, &sa, nullptr) != 0) return -1;
  // Failure here does not fail the install, because on_signal can report sent signals in place.
  start_sent_signal_reporter();
  return 0;
}

// Carries the output array, its capacity and the count so far through the untyped callback
// pointer.
struct ModuleWalk {
  PlatformModule* out;
  int max, n;
};

// Takes a module's extent from its lowest to its highest PT_LOAD address, gaps included. Loaded at
// 0x1000 with segments at 0 (0x500 long) and 0x2000 (0x300 long), it gets base 0x1000 and size
// 0x2300. A non-zero return stops the walk.
static int module_cb(struct dl_phdr_info* info, size_t, void* data) {
  ModuleWalk* w = static_cast<ModuleWalk*>(data);
  if (w->n >= w->max) return 1;
  uint64_t lo = UINT64_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uint64_t a = info->dlpi_addr + ph.p_vaddr;
    if (a < lo) lo = a;
    if (a + ph.p_memsz > hi) hi = a + ph.p_memsz;
  }
  // An object with no loadable segment leaves lo above hi and uses no slot.
  if (hi <= lo) return 0;
  PlatformModule& m = w->out[w->n++];
  m.base = lo;
  m.size = hi - lo;
  m.path[0] = 0;
  if (info->dlpi_name && info->dlpi_name[0]) snprintf(m.path, sizeof m.path, "%s", info->dlpi_name);
  else if (w->n == 1) platform_exe_path(m.path, sizeof m.path);
  return 0;
}

int platform_modules_list(PlatformModule* out, int max) {
  if (!out || max <= 0) return 0;
  ModuleWalk w{out, max, 0};
  dl_iterate_phdr(module_cb, &w);
  return w.n;
}

int platform_threads_list(PlatformThread* out, int max) {
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  int n = 0;
  while (struct dirent* e = readdir(d)) {
    // Skips "." and "..", and entries beyond the caller's capacity.
    if (e->d_name[0] < '0' || e->d_name[0] > '9' || n >= max) continue;
    PlatformThread& t = out[n++];
    t.tid = atoi(e->d_name);
    // A thread can end between the listing and the open; it then stays in the list with an empty
    // name.
    t.name[0] = 0;
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/comm", t.tid);
    if (FILE* f = fopen(path, "r")) {
      if (fgets(t.name, sizeof t.name, f)) t.name[strcspn(t.name, "\n")] = 0;
      fclose(f);
    }
  }
  closedir(d);
  return n;
}

int platform_thread_self_id() { return static_cast<int>(syscall(SYS_gettid)); }
int platform_process_id() { return static_cast<int>(getpid()); }

void platform_thread_set_name(const char* name) {
  char cut[16];
  // Cut to 15 characters and a terminator beforehand, because pthread_setname_np rejects a longer
  // name instead of shortening it.
  snprintf(cut, sizeof cut, "%s", name ? name : "");
  pthread_setname_np(pthread_self(), cut);
}

int platform_backtrace(void** frames, int max) { return max > 0 ? backtrace(frames, max) : 0; }

bool platform_symbol_name(const void* address, char* out, size_t cap) {
  Dl_info info;
  if (!out || cap == 0) return false;
  out[0] = 0;
  if (!dladdr(address, &info)) return false;
  if (info.dli_sname) {
    snprintf(out, cap, "%s", info.dli_sname);
    return true;
  }
  if (info.dli_fname) {
    // The offset from the load base stays the same when the module loads elsewhere: 0x7f0000001234
    // in a module based at 0x7f0000000000 prints as +0x1234.
    const uintptr_t off = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    snprintf(out, cap, "%s+0x%lx", info.dli_fname, static_cast<unsigned long>(off));
    return true;
  }
  return false;
}

static unsigned arch_code(const char* machine) {
  if (strcmp(machine, "x86_64") == 0) return 9;
  if (strcmp(machine, "aarch64") == 0) return 12;
  return 0;
}

void platform_system_info(PlatformSystemInfo* out) {
  memset(out, 0, sizeof *out);
  struct utsname u;
  if (uname(&u) == 0) {
    // Parsing stops at the first thing that is not a number: "6.1.0-13" gives 6, 1, 0. Parts not
    // found stay 0 from the memset.
    sscanf(u.release, "%u.%u.%u", &out->version[0], &out->version[1], &out->version[2]);
    out->arch = arch_code(u.machine);
  }
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  out->cpus = cpus > 0 ? static_cast<unsigned>(cpus) : 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // The first call answers the highest extended leaf; the brand text needs 0x80000002 to
  // 0x80000004. Three leaves of four 4-byte registers make the 48 bytes copied below.
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
    unsigned words[12];
    for (unsigned leaf = 0; leaf < 3; leaf++)
      __get_cpuid(0x80000002u + leaf, &words[leaf * 4], &words[leaf * 4 + 1], &words[leaf * 4 + 2],
                  &words[leaf * 4 + 3]);
    memcpy(out->cpu_brand, words, 48);
    out->cpu_brand[48] = 0;
  }
#endif
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    // Counts are in units of mem_unit bytes, widened before multiplying. 2097152 units of 4096
    // bytes give 8192 MiB.
    out->ram_total_mb = (static_cast<uint64_t>(si.totalram) * si.mem_unit) >> 20;
    out->ram_avail_mb = (static_cast<uint64_t>(si.freeram + si.bufferram) * si.mem_unit) >> 20;
  }
}

uint64_t platform_exe_build_stamp() {
  char path[1024];
  struct stat st;
  if (platform_exe_path(path, sizeof path) < 0 || stat(path, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_mtime);
}

size_t platform_memory_map(char* out, size_t cap) {
  if (!out || cap == 0) return 0;
  FILE* f = fopen("/proc/self/maps", "r");
  if (!f) {
    out[0] = 0;
    return 0;
  }
  // One byte is held back for the terminator, so a map longer than the buffer is cut at cap - 1
  // bytes.
  const size_t n = fread(out, 1, cap - 1, f);
  fclose(f);
  out[n] = 0;
  return n;
}
