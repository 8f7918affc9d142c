// Crash-report breadcrumbs: a ring of the last 160 one-line notes with their
// time stamps, echoed to stderr as they are left; and the message of the
// fatal error that ended the program (kept by Die for the crash report).
#pragma once
#include <cstdint>

constexpr int kHostBreadcrumbCount = 160;
constexpr int kHostBreadcrumbChars = 192;

struct HostBreadcrumb {
  uint64_t ms;  // milliseconds since the process's first breadcrumb clock read
  char text[kHostBreadcrumbChars + 1];
};

void host_report_breadcrumb(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies up to max breadcrumbs, oldest first; answers how many were copied.
int host_report_breadcrumbs_copy(HostBreadcrumb* dst, int max);

constexpr int kHostFatalChars = 512;
// Keeps the fatal-error message (null reads "unknown error"; longer texts are cut).
void host_report_note_fatal(const char* message);
// The kept message, or "" when no fatal error happened.
const char* host_report_fatal_message();
