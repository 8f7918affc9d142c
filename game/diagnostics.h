// Performance diagnostics as the presentation pipeline uses them: stage
// timings and named events of the performance log.
#pragma once
#include <cstdint>

// Counter value at the start of a timed stage; 0 while the log is closed.
uint64_t SorvexDiagnosticsBegin();
// Ends a stage begun at `start` (stages 3 "upload", 4 "draw_submit", 5 "present").
void SorvexDiagnosticsEnd(int stage, uint64_t start);
void SorvexDiagnosticsEvent(const char* name, int32_t detail);
