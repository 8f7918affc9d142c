// Host report state and its JSON members. Breadcrumbs may come from any
// thread (under one recursive lock); the rest is main-thread state. Times
// come from the platform clock seam, UTC names from the wall-clock seam.
#include "framework/host_report.h"

#include <SDL.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

#include <unistd.h>

#include "base/utf8.h"
#include "runtime/rtl_host.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/files.h"

// Gathers what a crash report needs while the program runs and turns it into JSON members or small
// files when asked. Breadcrumbs and the fatal message are stored in fixed buffers under
// hr_mutex(), and the dump later reads them back under the same lock. The minidump and crash-copy
// writers each build a stamped path in a static buffer of their own and return a pointer to it, so
// a later call overwrites the earlier text. The output folder has to be set before either writer
// runs, or the file lands in the current directory.
static char g_output_directory[512] = ".";
static char g_game_name[64] = "unknown";
static char g_build_version[64] = "dev";
static HostReportBreadcrumb g_bc_ring[kHostBreadcrumbCount];
// Counts every breadcrumb stored rather than holding a slot number; the slot is this value modulo
// the ring size, so breadcrumb 165 (counting from 0) goes into slot 5.
static uint32_t g_bc_write_idx = 0;
static uint64_t s_base_ms = 0;
static bool s_base_set = false;
static int g_has_fatal = 0;
static char g_fatal_msg[512];
static char s_minidump_path[768];
static char s_crash_copy_path[768];
enum DrillState { kDrillUnread, kDrillOff, kDrillArmed };
static DrillState s_drill = kDrillUnread;
static int s_drill_ticks = 0;
static char s_drill_text[64];

// Recursive, so a thread that is interrupted while holding the lock can still add a breadcrumb or
// dump the report without blocking on itself.
static std::recursive_mutex& hr_mutex() {
  static std::recursive_mutex m;  // made once, before first use (C++ guarantees it)
  return m;
}

static void copy_cut(char* dst, size_t cap, const char* src) { utf8_copy_text(dst, cap, src); }

// A null or empty folder keeps the one already set, so the path never starts with an empty folder
// name.
void host_report_set_output_directory(const char* folder) {
  if (folder && folder[0]) copy_cut(g_output_directory, sizeof g_output_directory, folder);
}

// A null argument keeps the earlier value. The closing breadcrumb also fixes time zero if none was
// logged before.
void host_report_init(const char* game_name, const char* version) {
  if (game_name) copy_cut(g_game_name, sizeof g_game_name, game_name);
  if (version) copy_cut(g_build_version, sizeof g_build_version, version);
  host_report_breadcrumb("host_report: %s %s", g_game_name, g_build_version);
}

// Formats into a local buffer before taking the lock, so the lock covers only the clock reading
// and the ring update. Text beyond 191 bytes is cut.
void host_report_breadcrumb(const char* format, ...) {
  if (!format) return;
  char text[kHostBreadcrumbChars];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  uint32_t t;
  {
    std::lock_guard<std::recursive_mutex> lock(hr_mutex());
    // Counter ticks become milliseconds: at a frequency of 1,000,000,000 the counter is divided by
    // 1,000,000.
    const uint64_t now = platform_perf_counter() / (platform_perf_frequency() / 1000);
    // Time zero is chosen under the lock, so two threads logging their first breadcrumb at once
    // still share one base.
    if (!s_base_set) {
      s_base_set = true;
      s_base_ms = now;
    }
    t = static_cast<uint32_t>(now - s_base_ms);
    HostReportBreadcrumb& slot = g_bc_ring[g_bc_write_idx % kHostBreadcrumbCount];
    slot.ms = t;
    memcpy(slot.text, text, sizeof text);
    g_bc_write_idx++;
  }
  // Printed after the lock is released, so lines from several threads can appear in another order
  // than in the ring. A time of 12345 ms prints as +12.345s.
  fprintf(stderr, "[host +%u.%03us] %s\n", t / 1000, t % 1000, text);
  fflush(stdout);
  fflush(stderr);
}

// Keeps up to 511 bytes of the message, while its breadcrumb copy is cut sooner. A later call
// replaces the text, and the flag is never cleared.
void host_report_fatal(const char* message) {
  const char* m = message ? message : "(null)";
  {
    std::lock_guard<std::recursive_mutex> lock(hr_mutex());
    copy_cut(g_fatal_msg, sizeof g_fatal_msg, m);
    g_has_fatal = 1;
  }
  host_report_breadcrumb("FATAL: %s", m);
}

int host_report_has_fatal() { return g_has_fatal; }

// Each pass needs seven free bytes, even for a plain character, so with a cap of 64 copying ends
// once 58 bytes are written. A cap of 6 or less gives an empty string, as does null input.
void hr_json_escape(const char* in, char* out, size_t cap) {
  if (!out || cap == 0) return;
  size_t n = 0;
  for (size_t i = 0; in && in[i]; i++) {
    // Room for the longest escape (\u00XX) and the terminator.
    if (n + 6 >= cap) break;
    // Unsigned, because a negative char from 0x80 up would otherwise fall into the
    // control-character branch below.
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '\\' || c == '"') {
      out[n++] = '\\';
      out[n++] = static_cast<char>(c);
    } else if (c == '\n') {
      out[n++] = '\\', out[n++] = 'n';
    } else if (c == '\r') {
      out[n++] = '\\', out[n++] = 'r';
    } else if (c == '\t') {
      out[n++] = '\\', out[n++] = 't';
    } else if (c < 0x20) {
      // Adds six bytes to n; the terminator snprintf puts after them is overwritten by the next
      // character or by the final one.
      n += static_cast<size_t>(snprintf(out + n, cap - n, "\\u%04x", c));
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  out[n] = 0;
}

static void dump_build(FILE* f) {
  char game[128], version[128];
  hr_json_escape(g_game_name, game, sizeof game);
  hr_json_escape(g_build_version, version, sizeof version);
  fprintf(f, "  \"build\": {\"game\": \"%s\", \"version\": \"%s\", \"pe_timestamp\": %llu},\n", game, version,
          static_cast<unsigned long long>(platform_exe_build_stamp()));
}

static void dump_os(FILE* f) {
  PlatformSystemInfo si;
  platform_system_info(&si);
  char brand[128];
  hr_json_escape(si.cpu_brand, brand, sizeof brand);
  fprintf(f,
          "  \"os\": {\"platform\": \"linux\", \"version\": \"%u.%u.%u\", \"arch\": %u, \"cpus\": %u, "
          "\"cpu_brand\": \"%s\", \"ram_total_mb\": %llu, \"ram_avail_mb\": %llu},\n",
          si.version[0], si.version[1], si.version[2], si.arch, si.cpus, brand,
          static_cast<unsigned long long>(si.ram_total_mb), static_cast<unsigned long long>(si.ram_avail_mb));
}

// The compiled version comes from the headers and the linked one from the library actually loaded,
// so a swapped shared library shows up as a difference. SDL returns a null driver name while that
// subsystem is not initialised.
static void dump_sdl(FILE* f) {
  SDL_version compiled, linked;
  SDL_VERSION(&compiled);
  SDL_GetVersion(&linked);
  const char* vd = SDL_GetCurrentVideoDriver();
  const char* ad = SDL_GetCurrentAudioDriver();
  char video[64], audio[64];
  hr_json_escape(vd ? vd : "(none)", video, sizeof video);
  hr_json_escape(ad ? ad : "(none)", audio, sizeof audio);
  fprintf(f,
          "  \"sdl\": {\"compiled\": \"%u.%u.%u\", \"linked\": \"%u.%u.%u\", \"video_driver\": \"%s\", "
          "\"audio_driver\": \"%s\"},\n",
          compiled.major, compiled.minor, compiled.patch, linked.major, linked.minor, linked.patch, video, audio);
}

static void dump_modules(FILE* f) {
  static PlatformModule mods[256];  // static: the report may run on a small signal stack
  // At most 256 modules are listed. None, or a failure, still yields an empty array, which keeps
  // the JSON well formed.
  const int n = platform_modules_list(mods, 256);
  if (n <= 0) {
    fprintf(f, "  \"modules\": [\n  ],\n");
    return;
  }
  fprintf(f, "  \"modules\": [\n");
  for (int i = 0; i < n; i++) {
    char path[1024];
    hr_json_escape(mods[i].path, path, sizeof path);
    fprintf(f, "    {\"base\": %llu, \"size\": %llu, \"path\": \"%s\"}%s\n",
            static_cast<unsigned long long>(mods[i].base), static_cast<unsigned long long>(mods[i].size), path,
            i + 1 < n ? "," : "");
  }
  fprintf(f, "  ],\n");
}

static void dump_breadcrumbs_and_fatal(FILE* f) {
  std::lock_guard<std::recursive_mutex> lock(hr_mutex());
  fprintf(f, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [\n", g_bc_write_idx);
  // Until the ring has filled, only the slots written so far are valid.
  const uint32_t held = g_bc_write_idx < kHostBreadcrumbCount ? g_bc_write_idx : kHostBreadcrumbCount;
  for (uint32_t i = 0; i < held; i++) {
    // Walks from oldest to newest. With a write index of 165, held is 160, so i = 0 reads slot 5
    // and i = 159 reads slot 4.
    const HostReportBreadcrumb& b = g_bc_ring[(g_bc_write_idx - held + i) % kHostBreadcrumbCount];
    char msg[384];
    hr_json_escape(b.text, msg, sizeof msg);
    fprintf(f, "    {\"t_ms\": %u, \"msg\": \"%s\"}%s\n", b.ms, msg, i + 1 < held ? "," : "");
  }
  fprintf(f, "  ]},\n");
  if (g_has_fatal) {
    char msg[1024];
    hr_json_escape(g_fatal_msg, msg, sizeof msg);
    fprintf(f, "  \"fatal\": \"%s\",\n", msg);
  }
}

// The caller supplies the opening brace and at least one member afterwards, since JSON allows no
// comma before the closing brace.
void host_report_dump_json(FILE* f) {
  if (!f) return;
  dump_build(f);
  dump_os(f);
  dump_sdl(f);
  dump_modules(f);
  dump_breadcrumbs_and_fatal(f);
}

// "<report folder>/<prefix><UTC time or 'unknown'><suffix>"; false when it does not fit.
static bool stamped_report_path(char* out, size_t cap, const char* prefix, const char* suffix) {
  // The stamp has a resolution of one second, so two files of one kind made within the same second
  // get the same name. When the time cannot be formatted the result is, for example,
  // "./crash_report_unknown.json".
  char stamp[32];
  if (!platform_utc_format(platform_wall_clock_ms(), "%Y%m%d_%H%M%S", stamp, sizeof stamp))
    snprintf(stamp, sizeof stamp, "unknown");
  const int n = snprintf(out, cap, "%s/%s%s%s", g_output_directory, prefix, stamp, suffix);
  return n > 0 && static_cast<size_t>(n) < cap;
}

// A null fault only leaves out the register line. Success is carried along in ok, so the first
// failed write skips the later ones.
const char* host_report_write_minidump(const PlatformFaultInfo* fault) {
  if (!stamped_report_path(s_minidump_path, sizeof s_minidump_path, "crash_minidump_", ".dmp")) return nullptr;
  FILE* f = platform_file_open_write(s_minidump_path, "wb");
  if (!f) return nullptr;
  bool ok = fprintf(f, "sorvex-minidump 1\npid %d\nthread %d\n", static_cast<int>(getpid()),
                    platform_thread_self_id()) > 0;
  if (fault)
    ok = ok && fprintf(f, "signal %d code %d address %llu fault_addr %llu rip %llu rsp %llu rbp %llu\n", fault->signo,
                       fault->code, static_cast<unsigned long long>(fault->address),
                       static_cast<unsigned long long>(fault->fault_addr), static_cast<unsigned long long>(fault->rip),
                       static_cast<unsigned long long>(fault->rsp),
                       static_cast<unsigned long long>(fault->rbp)) > 0;
  // Static because 256 KiB would overrun a small signal stack.
  static char maps[256 * 1024];
  const size_t n = platform_memory_map(maps, sizeof maps);
  ok = ok && fputs("maps\n", f) >= 0 && fwrite(maps, 1, n, f) == n;
  // fclose comes first in the expression so that the file is closed even after a failed write; it
  // also reports errors from flushing buffered data.
  ok = (fclose(f) == 0) && ok;
  if (!ok) {
    remove(s_minidump_path);
    return nullptr;
  }
  // A JSON dump made after this call therefore names the minidump among its breadcrumbs.
  host_report_breadcrumb("minidump written: %s", s_minidump_path);
  return s_minidump_path;
}

const char* host_report_preserve_crash_copy(const char* report_path_in) {
  if (!report_path_in) return nullptr;
  if (!stamped_report_path(s_crash_copy_path, sizeof s_crash_copy_path, "crash_report_", ".json")) return nullptr;
  // The source is opened before the target, so a missing report leaves no empty copy behind.
  FILE* in = platform_file_open_regular(report_path_in);
  if (!in) return nullptr;
  FILE* out = platform_file_open_write(s_crash_copy_path, "wb");
  if (!out) {
    fclose(in);
    return nullptr;
  }
  // A copy that is not whole is removed rather than handed back as if it were.
  bool ok = platform_file_copy_stream(in, out);
  fclose(in);
  ok = (fclose(out) == 0) && ok;
  if (!ok) {
    remove(s_crash_copy_path);
    return nullptr;
  }
  return s_crash_copy_path;
}

// Reads the environment variable on the first call only; unset or empty turns the drill off for
// the rest of the run. While armed, calls 1 to 119 just count and call 120 fires once.
int host_report_crash_test_tick() {
  if (s_drill == kDrillUnread) {
    const char* v = getenv("SNESHALCYN_CRASH_TEST");
    s_drill = (v && v[0]) ? kDrillArmed : kDrillOff;
    if (v) copy_cut(s_drill_text, sizeof s_drill_text, v);
  }
  if (s_drill != kDrillArmed) return 0;
  if (++s_drill_ticks < 120) return s_drill_ticks;
  if (s_drill_ticks == 120) {
    host_report_breadcrumb("SNESHALCYN_CRASH_TEST firing (mode=%s)", s_drill_text);
    if (strcmp(s_drill_text, "die") == 0) Die("SNESHALCYN_CRASH_TEST=die drill");
  }
  // Other drill texts only leave the breadcrumb; the count goes on.
  return s_drill_ticks;
}
