// The local versus session's one record, shared by the session's units
// (versus_local.cpp: reader, course list, configure, set-up, capture, native
// frame, drawing; versus_local_save.cpp: the "SVLOCAL2" block). Nothing
// outside game/versus/ includes this.
#pragma once
#include <cstdint>

#include "game/versus/race/sorvex_sound.h"
#include "game/versus/sorvex_ui.h"
#include "game/versus/versus.h"

struct SorvexVersusVideo;

constexpr uint32_t kLocalStockSize = 0x80000;

struct LocalSession {
  uint8_t enabled;
  SorvexVersusSession* session;
  SorvexVersusVideo* video;
  SorvexVersusKey config;
  uint64_t epoch;
  uint32_t setup_frame;
  uint8_t fast_setup;
  uint8_t setup_started;
  uint32_t menu_owner;
  uint32_t menu_selection;
  uint32_t result_ticks;
  SorvexSoundState sound;
  SorvexNativeUi ui;
  uint8_t ui_failed;  // the atlas could not be decoded from these tables: not retried every frame
  uint8_t stock_tables[kLocalStockSize];
  uint8_t have_stock_tables;
  uint8_t stock_only;  // no vehicle pack installed: the cartridge's four machines on their own tables
  uint8_t* machine_tables[3];
};
extern LocalSession g_local;

SorvexRomReader local_reader();
uint32_t local_players(SorvexVersusKey key);  // byte 6, 0 read as 2
// Scheduler policy 0 and the course hook at $00:9F08.
void local_install_hook();
void local_drop_world();
