// The least of versus mode (see versus.h).
#include "game/versus/versus.h"

#include <cstring>

#include "game/video_settings.h"
#include "runtime/common_cpu_infra.h"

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
// No native world exists: the guest's own music byte.
uint8_t SorvexLocalMusicCommand() { return g_ram[0x46]; }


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


uint16_t SorvexVsMenuInput(uint16_t pad, uint8_t*) { return pad; }
void SorvexVsMenuTick(uint8_t*) {}
bool SorvexVsMenuPending() { return g_sorvex_versus_stand_in.vs_menu_request; }

bool SorvexVsMenuRequested() {
  const bool was = g_sorvex_versus_stand_in.vs_menu_request;
  g_sorvex_versus_stand_in.vs_menu_request = false;
  return was;
}

// No native race or online screens exist yet, so the session holds no HUD atlas.
void SorvexOnlineDraw(uint32_t*, const SorvexViewport*, int) {}
const SorvexNativeUi* SorvexLocalUi() { return nullptr; }
uint32_t SorvexLocalPrepareHdGrid(uint32_t*, const SorvexViewport*, double, SnesHdFrame*[4]) { return 0; }
SnesHdFrame* SorvexLocalPrepareHd(uint32_t*, const SorvexViewport*, double) { return nullptr; }
bool SorvexLocalDrawCombined(uint32_t*, uint32_t*, uint64_t, const SorvexViewport*, double, int) { return false; }
void SorvexLocalDraw(uint32_t*, int, const SorvexViewport*, double, int) {}
void SorvexVsMenuDraw(SorvexUiTarget*, int, const uint8_t*) {}

// No online session exists yet, so no shared aspect is forced.
void SorvexNetplayViewport(SorvexViewport* out, const SorvexVideoSettings* video, int width, int height) {
  SorvexCalculateViewport(out, video, width, height);
}

void SorvexVsMenuRestore(int highlighted) {
  g_sorvex_versus_stand_in.vs_menu_request = false;
  g_sorvex_versus_stand_in.vs_menu_previous = 0;
  g_sorvex_versus_stand_in.vs_menu_selected = highlighted != 0;
}
void SorvexVsMenuRestoreInput(uint16_t pad) { g_sorvex_versus_stand_in.vs_menu_previous = pad & 0xFFF; }
bool SorvexVsMenuSelected() { return g_sorvex_versus_stand_in.vs_menu_selected; }

// ---- Save blocks ------------------------------------------------------------

static void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
static uint64_t get_u64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

uint32_t SorvexLocalSaveSize() { return kSorvexLocalHeaderSize + 8; }

bool SorvexLocalSave(uint8_t* block, uint32_t size) {
  if (!block || size != SorvexLocalSaveSize()) return false;
  memset(block, 0, size);
  memcpy(block, "SVLOCAL2", 8);
  put_u64(block + 8, s_key);
  // The fields an online snapshot's preflight compares with the online block.
  if (SorvexOnlineEnabled()) {
    block[0x1d] = 1;
    block[0x25] = g_sorvex_versus_stand_in.online_record[0x36];
  }
  put_u64(block + kSorvexLocalHeaderSize, s_key);
  return true;
}

int SorvexLocalValidate(const uint8_t* block, uint32_t size) {
  return block && size == SorvexLocalSaveSize() && memcmp(block, "SVLOCAL2", 8) == 0 &&
         get_u64(block + 8) == get_u64(block + kSorvexLocalHeaderSize);
}

int SorvexLocalRestore(const uint8_t* block, uint32_t size) {
  return SorvexLocalValidate(block, size) && s_enabled && get_u64(block + 8) == s_key;
}

void SorvexLocalResetViews() { g_sorvex_versus_stand_in.reset_views_calls++; }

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
