// The least of versus mode (see versus.h).
#include "game/versus/versus.h"

#include <cstring>

#include "game/video_settings.h"
#include "runtime/common_cpu_infra.h"

SorvexVersusStandIn g_sorvex_versus_stand_in;

static int s_online_view = -1;

bool SorvexOnlineEnabled() { return g_sorvex_versus_stand_in.online; }
const uint8_t* SorvexOnlineCompleted() { return g_sorvex_versus_stand_in.online_record; }

bool SorvexOnlineTickInputs(const uint16_t pads[4]) {
  return g_sorvex_versus_stand_in.online_tick && g_sorvex_versus_stand_in.online_tick(pads);
}

void SorvexOnlineEnterVs() { g_sorvex_versus_stand_in.enter_vs_calls++; }
int SorvexOnlineView() { return g_sorvex_versus_stand_in.online ? s_online_view : -1; }

void SorvexOnlineBeginPlayers(unsigned aspect, unsigned seat, unsigned players) {
  uint8_t* r = g_sorvex_versus_stand_in.online_record;
  memset(r, 0, kSorvexOnlineRecordSize);
  const bool ok = players >= 2 && players <= 4 && aspect <= 2 && seat < players;
  g_sorvex_versus_stand_in.online = ok;
  s_online_view = ok ? (int)seat : -1;
  if (!ok) return;
  const uint8_t key[8] = {0, 0, 0, 1, 2, 3, (uint8_t)players, 0};
  memcpy(r + 0x30, key, 8);
  r[kSorvexOnlineAspectAt] = (uint8_t)aspect;
}


// No online screens exist yet.
void SorvexOnlineDraw(uint32_t*, const SorvexViewport*, int) {}

// No online session exists yet, so no shared aspect is forced.
void SorvexNetplayViewport(SorvexViewport* out, const SorvexVideoSettings* video, int width, int height) {
  SorvexCalculateViewport(out, video, width, height);
}

void SorvexOnlineSave(uint8_t block[kSorvexOnlineBlockSize]) {
  const uint8_t* live = g_sorvex_versus_stand_in.online_record;
  memset(block, 0, kSorvexOnlineBlockSize);
  memcpy(block, "SVONLINE", 8);
  block[8] = 4;
  block[0x26] = live[0x42];
  block[0x28] = live[0x44];
  block[0x3f] = live[0x36];
}

int SorvexOnlineValidate(const uint8_t* block) {
  return block && memcmp(block, "SVONLINE", 8) == 0 && block[8] == 4 && !block[9] && !block[10] && !block[11];
}

int SorvexOnlineRestore(const uint8_t* block) {
  const uint8_t* live = g_sorvex_versus_stand_in.online_record;
  return SorvexOnlineValidate(block) && block[0x28] == live[0x44] && block[0x3f] == live[0x36];
}
