// Breadcrumb ring of the crash report. The crash writer reads it through
// host_report_breadcrumbs_copy; breadcrumbs may come from any thread.
#include "framework/host_report.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/clock.h"

static std::mutex s_mutex;
static HostBreadcrumb s_ring[kHostBreadcrumbCount];
static uint64_t s_written;  // breadcrumbs ever left; slot = count % ring size
static char s_fatal[kHostFatalChars + 1];

// Stamps count from the first use so the echo reads as uptime.
static uint64_t uptime_ms() {
  static const uint64_t start = platform_clock_now_ms();
  const uint64_t now = platform_clock_now_ms();
  return now > start ? now - start : 0;  // a test clock may start below the first reading
}

void host_report_breadcrumb(const char* format, ...) {
  if (!format) return;
  char line[kHostBreadcrumbChars + 1];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  const uint64_t ms = uptime_ms();
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    HostBreadcrumb& slot = s_ring[s_written % kHostBreadcrumbCount];
    slot.ms = ms;
    snprintf(slot.text, sizeof slot.text, "%s", line);
    s_written++;
  }
  fprintf(stderr, "[host +%u.%03us] %s\n", static_cast<unsigned>(ms / 1000),
          static_cast<unsigned>(ms % 1000), line);
}

int host_report_breadcrumbs_copy(HostBreadcrumb* dst, int max) {
  if (!dst || max <= 0) return 0;
  std::lock_guard<std::mutex> lock(s_mutex);
  const uint64_t held = s_written < kHostBreadcrumbCount ? s_written : kHostBreadcrumbCount;
  const int n = static_cast<int>(held < static_cast<uint64_t>(max) ? held : max);
  // Skip the oldest when the caller has less room than the ring holds.
  const uint64_t first = s_written - held + (held - n);
  for (int i = 0; i < n; i++) dst[i] = s_ring[(first + i) % kHostBreadcrumbCount];
  return n;
}

void host_report_note_fatal(const char* message) {
  std::lock_guard<std::mutex> lock(s_mutex);
  snprintf(s_fatal, sizeof s_fatal, "%s", message ? message : "unknown error");
}

const char* host_report_fatal_message() { return s_fatal; }
