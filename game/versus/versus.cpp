// The least of versus mode (see versus.h).
#include "game/versus/versus.h"

#include <cstring>

SorvexVersusStandIn g_sorvex_versus_stand_in;

static SorvexVersusKey s_key;
static bool s_enabled;
static uint32_t s_setup_frame;
static uint64_t s_epoch;
static int s_online_view = -1;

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

// Without a native world the block is the header alone: magic and key.
uint64_t SorvexLocalSaveSize() { return 80; }

bool SorvexLocalSave(uint8_t* block, uint64_t size) {
  if (!block || size < 80) return false;
  memset(block, 0, size);
  memcpy(block, "SVLOCAL2", 8);
  memcpy(block + 8, &s_key, 8);
  return true;
}

const SorvexVersusSession* SorvexVersusCompleted(const SorvexVersusSession* world) { return world; }
uint64_t SorvexVersusHash(const SorvexVersusSession*) { return 0; }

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

void SorvexOnlineSave(uint8_t block[kSorvexOnlineBlockSize]) {
  const uint8_t* r = g_sorvex_versus_stand_in.online_record;
  memset(block, 0, kSorvexOnlineBlockSize);
  memcpy(block, "SVONLINE", 8);
  block[8] = 4;
  memcpy(block + 12, r, 16);      // tick, failed tick
  memcpy(block + 28, r + 0x30, 2);  // course
  block[38] = r[0x42];            // phase
  block[39] = r[0x43];            // ready
  block[40] = r[kSorvexOnlineAspectAt];
  block[63] = r[0x36];            // seat count
}

uint16_t SorvexVsMenuInput(uint16_t pad, uint8_t*) { return pad; }
void SorvexVsMenuTick(uint8_t*) {}
bool SorvexVsMenuPending() { return g_sorvex_versus_stand_in.vs_menu_request; }

bool SorvexVsMenuRequested() {
  const bool was = g_sorvex_versus_stand_in.vs_menu_request;
  g_sorvex_versus_stand_in.vs_menu_request = false;
  return was;
}

void SorvexVsMenuRestore(int) { g_sorvex_versus_stand_in.vs_menu_request = false; }
