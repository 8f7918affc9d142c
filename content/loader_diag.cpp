// Pack-loader diagnostics list: 64 fixed entries in static storage.
#include "content/loader_diag.h"

#include <cstdio>
#include <cstring>

// Reports fill the table in arrival order, and the count alone decides which entries readers can
// see and where the next report goes.
static char g_diagnostics[SORVEX_DIAGNOSTICS_MAX][SORVEX_DIAGNOSTIC_BYTES];
static uint32_t g_diagnostic_count;

void SorvexTracksReport(const char* text) {
  if (!text) text = "";
  if (g_diagnostic_count < SORVEX_DIAGNOSTICS_MAX) {
    snprintf(g_diagnostics[g_diagnostic_count], SORVEX_DIAGNOSTIC_BYTES, "%s", text);
    g_diagnostic_count++;
  }
  fprintf(stderr, "[pack-loader] %s\n", text);
}

uint32_t SorvexTracksDiagnosticCount() { return g_diagnostic_count; }

const char* SorvexTracksDiagnostic(uint32_t index) {
  return index < g_diagnostic_count ? g_diagnostics[index] : "";
}

// The old bytes stay in place; later reports overwrite them from entry 0.
void SorvexTracksDiagnosticsClear() { g_diagnostic_count = 0; }
