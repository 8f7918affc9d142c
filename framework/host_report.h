// The host report: facts a crash report needs, kept while the program runs
// (game name and version, a ring of the last 160 time-stamped breadcrumbs,
// the fatal message), written out as JSON members on request together with
// the machine, SDL and module facts; the minidump file, the time-stamped
// crash copy of a finished report, and the "die" drill.
#pragma once
#include <cstdint>
#include <cstdio>

struct PlatformFaultInfo;

constexpr int kHostBreadcrumbCount = 160;
constexpr int kHostBreadcrumbChars = 192;  // text with its terminator

struct HostReportBreadcrumb {
  uint32_t ms;  // since the run's first breadcrumb
  char text[kHostBreadcrumbChars];
};
static_assert(sizeof(HostReportBreadcrumb) == 196, "u32 time and a 192-byte text");

void host_report_set_output_directory(const char* folder);
void host_report_init(const char* game_name, const char* version);
void host_report_breadcrumb(const char* format, ...) __attribute__((format(printf, 1, 2)));
void host_report_fatal(const char* message);
int host_report_has_fatal();
// Writes the members "build", "os", "sdl", "modules", "breadcrumbs" and, with
// a fatal message, "fatal", each on its own line ending with a comma.
void host_report_dump_json(FILE* f);
// Our own small dump (fault registers and the memory map) in the report
// folder; its path, or null.
const char* host_report_write_minidump(const PlatformFaultInfo* fault);
// Copies a finished report to crash_report_<UTC time>.json in the report
// folder; its path, or null (a partial copy is removed).
const char* host_report_preserve_crash_copy(const char* report_path);
// One tick of the SNESHALCYN_CRASH_TEST drill: ticks so far while armed, else 0.
int host_report_crash_test_tick();

// Escapes a string into a bounded JSON text (no quotes added). Bytes from 0x80
// up are copied unchanged; an escape sequence is never cut.
void hr_json_escape(const char* in, char* out, size_t cap);
