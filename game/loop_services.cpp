// The main loop's outside services (see loop_services.h).
#include "game/loop_services.h"

#include <cstdio>

#include "game/capture/diagnostics.h"
#include "game/present/present_output.h"
#include "game/capture/selftest.h"
#include "game/versus/versus.h"
#include "game/versus/versus_controls.h"
#include "nethost/snes_netplay_menu.h"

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

// The host's slot keys go to every peer; without a running match no peer
// could take the request.
void netplay_refused(const char* what, int slot) {
  fprintf(stderr, "[sorvex-netplay] %s of slot %d refused: no netplay session\n", what, slot + 1);
}
void netplay_save(int slot) {
  if (!snes_netplay_request_save(slot)) netplay_refused("Save", slot);
}
void netplay_load(int slot) {
  if (!snes_netplay_request_load(slot)) netplay_refused("Load", slot);
}

// The loop holds the set-up pages' record as an untyped pointer.
SorvexLocalControls* controls_of(void* c) { return static_cast<SorvexLocalControls*>(c); }
void controls_event(void* c, const SDL_Event* e) { SorvexLocalControlsEvent(controls_of(c), e); }
void controls_back(void* c) { SorvexLocalControlsBack(controls_of(c)); }
void controls_destroy(void* c) { SorvexLocalControlsDestroy(controls_of(c)); }
uint64_t controls_config(void* c) { return SorvexLocalControlsConfig(controls_of(c)); }
void controls_reopen(void* c) { SorvexLocalControlsReopen(controls_of(c)); }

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
  s.local_controls_back = controls_back;
  s.local_controls_destroy = controls_destroy;
  s.local_controls_config = controls_config;
  s.local_controls_reopen = controls_reopen;
}
