// The main loop's outside services (see loop_services.h).
#include "game/loop_services.h"

SorvexLoopServices g_sorvex_loop_services;

void SorvexLoopEvent(const char* name, int detail) {
  if (g_sorvex_loop_services.diagnostics_event) g_sorvex_loop_services.diagnostics_event(name, detail);
}
