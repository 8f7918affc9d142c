// INTERIM performance diagnostics: the performance log is not built yet, so
// it is always closed: stages are not timed and events go nowhere.
#include "game/diagnostics.h"

uint64_t SorvexDiagnosticsBegin() { return 0; }
void SorvexDiagnosticsEnd(int, uint64_t) {}
void SorvexDiagnosticsEvent(const char*, int32_t) {}
