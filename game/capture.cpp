// INTERIM diagnostic capture: no capture runs yet, so there is no status to
// report and nothing to stop, a start reports that none was needed and there
// is no capture folder.
#include "game/capture.h"

void SorvexCaptureReport(FILE*) {}
void SorvexCaptureStop() {}
bool SorvexCaptureStart(bool, const char*, const SorvexVideoSettings*) { return true; }
const char* SorvexCaptureDirectory() { return ""; }
