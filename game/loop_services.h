// The main loop's services that live in units not written yet (frame output,
// presentation sync, the performance log, the UI self-test pump, netplay
// requests and the local versus set-up pages), reached through one record
// the program fills at start-up (SorvexLoopServicesInstall). A null entry is
// skipped, so the loop steps run headless in unit tests with none of them.
#pragma once
#include <cstdint>

struct SorvexPresenter;
union SDL_Event;

struct SorvexLoopServices {
  // browser non-zero: the overlay is the save-state browser, else the filmstrip.
  void (*present_frame)(SorvexPresenter* presenter, const uint32_t* overlay, int width, int height, int browser);
  void (*set_presentation_sync)();
  void (*diagnostics_event)(const char* name, int detail);
  void (*selftest_pump_tick)(uint32_t pumps);
  void (*netplay_request_save)(int slot);
  void (*netplay_request_load)(int slot);
  void (*local_controls_event)(void* controls, const SDL_Event* event);
  void (*local_controls_back)(void* controls);
  void (*local_controls_destroy)(void* controls);
  uint64_t (*local_controls_config)(void* controls);
  void (*local_controls_reopen)(void* controls);
};

extern SorvexLoopServices g_sorvex_loop_services;

void SorvexLoopEvent(const char* name, int detail);

// The program's services: frame output and presentation sync on the
// presenter's path, events to the performance log, the overlay self-test's
// pump, and the least form of the netplay save-state requests (refused with
// a line); the local versus set-up pages' record is reached through the
// five controls entries.
void SorvexLoopServicesInstall(SorvexPresenter* presenter);
