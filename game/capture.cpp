// INTERIM diagnostic capture: no capture runs yet, so there is no status to
// report and nothing to stop.
#include "game/capture.h"

void SorvexCaptureReport(FILE*) {}
void SorvexCaptureStop() {}
