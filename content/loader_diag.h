// Pack-loader diagnostics: the short list of non-fatal problems found while
// the course-pack catalog is built (and later by the course library), shown
// by the launcher. Each report is also printed to stderr. Main thread only.
#pragma once
#include <cstdint>

enum : uint32_t {
  SORVEX_DIAGNOSTICS_MAX = 64,
  SORVEX_DIAGNOSTIC_BYTES = 256,  // per entry, with the NUL
};

// Keeps the text (first 255 bytes) while fewer than 64 are kept; always prints it.
void SorvexTracksReport(const char* text);
uint32_t SorvexTracksDiagnosticCount();
// The kept text, or "" when index is not below the count.
const char* SorvexTracksDiagnostic(uint32_t index);
// Empties the list; the catalog load calls it first.
void SorvexTracksDiagnosticsClear();
