// The main loop's outside services (see loop_services.h).
#include "game/loop_services.h"

#include <cstdio>

#include "game/diagnostics.h"
#include "game/present_output.h"
#include "game/selftest.h"
#include "game/versus/versus.h"

SorvexLoopServices g_sorvex_loop_services;

void SorvexLoopEvent(const char* name, int detail) {
  if (g_sorvex_loop_services.diagnostics_event) g_sorvex_loop_services.diagnostics_event(name, detail);
}

namespace {

// The presenter whose path set_presentation_sync follows.
SorvexPresenter* s_presenter = nullptr;

void sync_presenter() {
  if (s_presenter) set_presentation_sync(s_presenter->gl != nullptr, s_presenter->renderer);
}

// No online session can start yet, so no peer could take the request.
void netplay_refused(const char* what, int slot) {
  fprintf(stderr, "[sorvex-netplay] %s of slot %d refused: no netplay session\n", what, slot + 1);
}
void netplay_save(int slot) { netplay_refused("Save", slot); }
void netplay_load(int slot) { netplay_refused("Load", slot); }

// The local versus set-up pages are not built: no page is ever open.
void controls_event(void*, const SDL_Event*) {}
void controls_none(void*) {}
uint64_t controls_config(void*) { return SorvexLocalConfig(); }

}  // namespace

void SorvexLoopServicesInstall(SorvexPresenter* presenter) {
  s_presenter = presenter;
  SorvexLoopServices& s = g_sorvex_loop_services;
  s.present_frame = present_frame;
  s.set_presentation_sync = sync_presenter;
  s.diagnostics_event = SorvexDiagnosticsEvent;
  s.selftest_pump_tick = selftest_pump_tick;
  s.netplay_request_save = netplay_save;
  s.netplay_request_load = netplay_load;
  s.local_controls_event = controls_event;
  s.local_controls_back = controls_none;
  s.local_controls_destroy = controls_none;
  s.local_controls_config = controls_config;
  s.local_controls_reopen = controls_none;
}
