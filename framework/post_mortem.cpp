// Post-mortem report writer. Reports are serialised by one recursive lock so
// a fault on one thread while another exits gives two whole reports in turn.
// After a fault this runs on the signal's alternate stack: its buffers are
// static, but it formats with stdio and takes locks, which is not strictly
// async-signal-safe; a second fault while reporting ends the process.
#include "framework/post_mortem.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "framework/host_report.h"
#include "framework/ppudma_trace.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/interp/interp816_counters.h"
#include "runtime/shadow_stack.h"
#include "platform/files.h"

// Each dump opens this same name, which is why crash reports are also preserved under a separate
// copy once the file is closed.
static const char kReportName[] = "last_run_report.json";
// Null means the report has no game section. The callback writes into the middle of the open JSON
// object, so whatever members it prints must each end with a comma.
static HalcynPostMortemSectionFn g_game_section_fn = nullptr;

// A function-local static is built on first use, so a dump requested during static initialisation
// still finds a constructed mutex. Because it is recursive, a thread that already holds it can
// enter again without deadlocking.
static std::recursive_mutex& dump_mutex() {
  static std::recursive_mutex m;
  return m;
}

void halcyn_post_mortem_set_game_section(HalcynPostMortemSectionFn fn) { g_game_section_fn = fn; }

// The "seh" key is written in both cases, as null when there is no fault, so a reader can rely on
// it being present.
static void write_fault(FILE* f, const PlatformFaultInfo* fault) {
  if (!fault) {
    fprintf(f, "  \"seh\": null,\n");
    return;
  }
  char last[256];
  hr_json_escape(g_last_halcyn_func ? g_last_halcyn_func : "(none)", last, sizeof last);
  fprintf(f, "  \"seh\": {\n    \"code\": %u,\n    \"address\": %llu,\n    \"last_halcyn_func\": \"%s\"",
          static_cast<unsigned>(fault->signo), static_cast<unsigned long long>(fault->address), last);
  // A data-address fault is the access violation of this platform.
  if (fault->has_fault_addr && fault->access >= 0)
    fprintf(f, ",\n    \"access\": \"%s\",\n    \"fault_addr\": %llu",
            fault->access == 0 ? "read" : fault->access == 1 ? "write" : "execute",
            static_cast<unsigned long long>(fault->fault_addr));
  // The object is closed here, after the optional access pair, so that pair brings its own leading
  // comma and nothing dangles when it is absent.
  fprintf(f, "\n  },\n");
}

// Folds the separately held flags into one status byte, N in bit 7 down to C in bit 0. With N, M
// and C set the result is 0x80 | 0x20 | 0x01 = 0xA1, which the report prints as 161.
static uint8_t packed_p(const CpuState& c) {
  return static_cast<uint8_t>((c.N ? 0x80 : 0) | (c.V ? 0x40 : 0) | (c.M ? 0x20 : 0) | (c.Xf ? 0x10 : 0) |
                              (c.Dflag ? 0x08 : 0) | (c.I ? 0x04 : 0) | (c.Z ? 0x02 : 0) | (c.C ? 0x01 : 0));
}

static void write_status_and_cpu(FILE* f) {
  fprintf(f, "  \"status\": {\n    \"frame\": %d,\n    \"main_cycles\": %llu,\n    \"trace_write_idx\": 0,\n"
             "    \"dbpb_write_idx\": 0\n  },\n",
          snes_frame_counter, static_cast<unsigned long long>(g_main_cpu_cycles_estimate));
  // Bound by reference, so the registers printed are those held while the line is formatted, not a
  // snapshot from when the dump began.
  const CpuState& c = g_cpu;
  fprintf(f,
          "  \"cpu\": {\n    \"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u,\n    \"DB\": %u, \"PB\": %u, "
          "\"P\": %u,\n    \"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u\n  },\n",
          c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, packed_p(c), c.M, c.Xf, c.E);
}

static void write_wram(FILE* f) {
  // Offsets index g_ram, not the guest's address space. Work RAM starts at guest address 0x7E0000,
  // so the probe named for 7F8000 sits at 0x7F8000 - 0x7E0000 = 0x18000.
  static const struct {
    const char* name;
    uint32_t offset, count;
  } kProbes[] = {
      {"GameMode_0100", 0x0100, 16},    {"DP_0080", 0x0080, 32},           {"DP_low_0000", 0x0000, 32},
      {"sprite_type_009E", 0x009E, 12}, {"sprite_status_14C8", 0x14C8, 12}, {"player_state_1925", 0x1925, 32},
      {"init_sig_7F8000", 0x18000, 4},
  };
  fprintf(f, "  \"wram\": {\n");
  const int n = static_cast<int>(sizeof kProbes / sizeof kProbes[0]);
  for (int i = 0; i < n; i++) {
    fprintf(f, "    \"%s\": [", kProbes[i].name);
    for (uint32_t b = 0; b < kProbes[i].count; b++) fprintf(f, "%s%u", b ? "," : "", g_ram[kProbes[i].offset + b]);
    fprintf(f, "]%s\n", i + 1 < n ? "," : "");
  }
  fprintf(f, "  },\n");
}

static void write_halcyn_stack(FILE* f) {
  char last[256];
  hr_json_escape(g_last_halcyn_func ? g_last_halcyn_func : "(none)", last, sizeof last);
  const int32_t top = g_halcyn_stack_top;
  // Clamps the depth to the 64 entries read here, while "top" keeps the raw value. A top of 70
  // prints entries 63 down to 0 and still reports 70; a negative top prints an empty list.
  const int32_t n = top < 0 ? 0 : top > 64 ? 64 : top;
  fprintf(f, "  \"halcyn_stack\": {\n    \"top\": %d,\n    \"last_func\": \"%s\",\n    \"frames\": [", top, last);
  for (int32_t i = n - 1; i >= 0; i--) {
    char name[256];
    hr_json_escape(g_halcyn_stack[i] ? g_halcyn_stack[i] : "?", name, sizeof name);
    // The loop counts down so the innermost call comes first, hence the first element, the one
    // without a comma, is i == n - 1.
    fprintf(f, "%s\"%s\"", i == n - 1 ? "" : ",", name);
  }
  fprintf(f, "]\n  },\n");
}

// Prints at most 24 frames even when handed more, and leaves off the trailing comma because the
// caller closes the surrounding object.
static void write_frames(FILE* f, void* const* frames, int n) {
  fprintf(f, "\"frames\":[");
  for (int i = 0; i < n && i < 24; i++) {
    char sym[256], name[256];
    if (!platform_symbol_name(frames[i], sym, sizeof sym)) snprintf(sym, sizeof sym, "?");
    hr_json_escape(sym, name, sizeof name);
    // No line tables are read here: file and line stay unknown.
    fprintf(f, "%s{\"i\":%d,\"pc\":%llu,\"name\":\"%s\",\"file\":\"?\",\"line\":0}", i ? "," : "", i,
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[i])), name);
  }
  fprintf(f, "]");
}

// Threads from /proc/self/task. Only the reporting thread's own stack can be
// walked from inside the process; the others are listed with their names.
static void write_threads(FILE* f, const PlatformFaultInfo* fault) {
  // Static to keep 256 records off the small signal stack. The dump lock held by the caller stops
  // two threads from filling it at once.
  static PlatformThread threads[256];
  const int n = platform_threads_list(threads, 256);
  if (n < 0) {
    fprintf(f, "  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
    return;
  }
  const int self = platform_thread_self_id();
  fprintf(f, "  \"threads\": [\n");
  for (int i = 0; i < n; i++) {
    char name[256];
    hr_json_escape(threads[i].name, name, sizeof name);
    uint64_t rip = 0, rsp = 0, rbp = 0;
    void* frames[64];
    int count = 0;
    if (threads[i].tid == self) {
      // Up to 64 frames are gathered although 24 are printed, since the leading ones may belong to
      // the handler. If the faulting instruction is frame 5 of 40, 35 remain and the first 24 of
      // those are shown. With no match the list stays untrimmed.
      count = platform_backtrace(frames, 64);
      if (fault) {
        rip = fault->rip, rsp = fault->rsp, rbp = fault->rbp;
        // Start the walk at the faulting instruction, past the handler's frames.
        for (int k = 0; k < count; k++)
          if (reinterpret_cast<uintptr_t>(frames[k]) == fault->rip) {
            memmove(frames, frames + k, sizeof(void*) * static_cast<size_t>(count - k));
            count -= k;
            break;
          }
      } else if (count > 0) {
        // Without a fault there are no saved registers, so the first return address and this
        // function's frame address stand in for them.
        rip = reinterpret_cast<uintptr_t>(frames[0]);
        rsp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        rbp = rsp;
      }
    }
    fprintf(f, "    {\"tid\":%d,\"name\":\"%s\",\"rip\":%llu,\"rsp\":%llu,\"rbp\":%llu,", threads[i].tid, name,
            static_cast<unsigned long long>(rip), static_cast<unsigned long long>(rsp),
            static_cast<unsigned long long>(rbp));
    write_frames(f, frames, count);
    fprintf(f, "}%s\n", i + 1 < n ? "," : "");
  }
  fprintf(f, "  ]\n");
}

void halcyn_post_mortem_dump(const char* reason, const PlatformFaultInfo* fault) {
  std::lock_guard<std::recursive_mutex> lock(dump_mutex());
  bool want_copy = false;
  // The minidump is attempted before the report is opened, so a report file that cannot be opened
  // does not prevent it.
  if (reason && (strcmp(reason, "seh") == 0 || strcmp(reason, "signal") == 0)) {
    host_report_write_minidump(fault);
    want_copy = true;
  }
  char err[600];
  FILE* f = platform_file_open_write(kReportName, "w", err, sizeof err);
  if (!f) {
    // In words: "not saved: ... is not a regular file" for a FIFO, device
    // or folder there, else the system's reason.
    fprintf(stderr, "[post_mortem] %s\n", err);
    return;
  }
  char why[128], stamp[32];
  hr_json_escape(reason ? reason : "unknown", why, sizeof why);
  if (!platform_utc_format(platform_wall_clock_ms(), "%Y-%m-%dT%H:%M:%SZ", stamp, sizeof stamp))
    snprintf(stamp, sizeof stamp, "?");
  // The sections that follow end their members with a comma, and write_threads ends without one. A
  // new section therefore belongs before write_threads, or the JSON breaks.
  fprintf(f, "{\n  \"reason\": \"%s\",\n  \"timestamp\": \"%s\",\n", why, stamp);
  host_report_dump_json(f);
  write_fault(f, fault);
  write_status_and_cpu(f);
  write_wram(f);
  write_halcyn_stack(f);
  if (g_game_section_fn) g_game_section_fn(f);
  HalcynStackBalDumpJson(f);
  CpuUnresolvedAbandonDumpJson(f);
  CpuDispatchLogDumpJson(f);
  ppudma_dump_json(f);
  InterpExecutionShareDumpJson(f);
  for (const char* name : {"trace_recent", "dbpb_recent", "scoped_tripwire", "px_tripwire"})
    fprintf(f, "  \"%s\": {\"disabled\": true},\n", name);
  write_threads(f, fault);
  fprintf(f, "}\n");
  // Closing first pushes the buffered text out, so the copy made by name below has the whole
  // report.
  fclose(f);
  if (want_copy || host_report_has_fatal()) {
    if (const char* copy = host_report_preserve_crash_copy(kReportName))
      fprintf(stderr, "[post_mortem] crash report preserved: %s\n", copy);
  }
}
