// The least of versus mode (see versus.h).
#include "game/versus/versus.h"

#include "game/video_settings.h"

SorvexVersusStandIn g_sorvex_versus_stand_in;

static SorvexVersusKey s_key;
static bool s_enabled;
static uint32_t s_setup_frame;
static uint64_t s_epoch;

static bool key_valid(SorvexVersusKey key) {
  for (int i = 0; i < 4; i++)
    if (((key >> (16 + 8 * i)) & 0xFF) >= 12) return false;
  const unsigned players = (key >> 48) & 0xFF;
  if (players != 0 && (players < 2 || players > 4)) return false;
  return (key >> 56) == 0;
}

int SorvexLocalConfigure(SorvexVersusKey key) {
  if (!key_valid(key)) return 0;
  s_key = key;
  s_enabled = true;
  s_epoch++;
  return 1;
}

SorvexVersusKey SorvexLocalConfig() { return s_key; }
bool SorvexLocalEnabled() { return s_enabled; }
SorvexVersusSession* SorvexLocalSession() { return nullptr; }
void SorvexLocalShutdown() {}

void SorvexLocalDisable() {
  s_enabled = false;
  s_key = 0;
  s_epoch++;
}

bool SorvexLocalTickInputs(const uint16_t pads[4]) {
  return g_sorvex_versus_stand_in.local_tick && g_sorvex_versus_stand_in.local_tick(pads);
}

void SorvexLocalPublish() { g_sorvex_versus_stand_in.publish_calls++; }
uint16_t SorvexLocalSetupInput() { return 0; }
void SorvexLocalSetupTick(uint32_t frame) { s_setup_frame = frame; }
void SorvexLocalCapture() {}
uint64_t SorvexLocalEpoch() { return s_epoch; }

bool SorvexOnlineEnabled() { return g_sorvex_versus_stand_in.online; }
const uint8_t* SorvexOnlineCompleted() { return g_sorvex_versus_stand_in.online_record; }

bool SorvexOnlineTickInputs(const uint16_t pads[4]) {
  return g_sorvex_versus_stand_in.online_tick && g_sorvex_versus_stand_in.online_tick(pads);
}

void SorvexOnlineEnterVs() { g_sorvex_versus_stand_in.enter_vs_calls++; }
int SorvexOnlineView() { return -1; }

uint16_t SorvexVsMenuInput(uint16_t pad, uint8_t*) { return pad; }
void SorvexVsMenuTick(uint8_t*) {}
bool SorvexVsMenuPending() { return g_sorvex_versus_stand_in.vs_menu_request; }

bool SorvexVsMenuRequested() {
  const bool was = g_sorvex_versus_stand_in.vs_menu_request;
  g_sorvex_versus_stand_in.vs_menu_request = false;
  return was;
}

void SorvexVsMenuRestore(int) { g_sorvex_versus_stand_in.vs_menu_request = false; }

// No native race, online screens or HUD atlas exist yet: nothing to draw.
void SorvexOnlineDraw(uint32_t*, const SorvexViewport*, int) {}
const SorvexUiAtlas* SorvexLocalUi() { return nullptr; }
const char* SorvexUiCourseName(uint32_t) { return ""; }
void SorvexUiCenter(const SorvexUiAtlas*, SorvexUiTarget*, int, const char*, int, int) {}
uint32_t SorvexLocalPrepareHdGrid(uint32_t*, const SorvexViewport*, double, SnesHdFrame*[4]) { return 0; }
SnesHdFrame* SorvexLocalPrepareHd(uint32_t*, const SorvexViewport*, double) { return nullptr; }
bool SorvexLocalDrawCombined(uint32_t*, uint32_t*, uint64_t, const SorvexViewport*, double, int) { return false; }
void SorvexLocalDraw(uint32_t*, int, const SorvexViewport*, double, int) {}
void SorvexVsMenuDraw(SorvexUiTarget*, int, const uint8_t*) {}

// No online session exists yet, so no shared aspect is forced.
void SorvexNetplayViewport(SorvexViewport* out, const SorvexVideoSettings* video, int width, int height) {
  SorvexCalculateViewport(out, video, width, height);
}
