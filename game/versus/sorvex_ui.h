// The native HUD of versus mode: the atlas decoded from the player's own ROM
// (fonts, HUD tiles, sprite tiles, palettes, sprite layouts, machine
// pictures and texts as 8-bit indexed pixels and 32-bit colours), the
// drawing target, the primitives and text, the race HUD elements and the
// machine-select column. Decoding reads the ROM one byte at a time through
// the reader; drawing only reads the atlas (and ROM bytes through its copy of
// the reader), so it can never change a world.
#pragma once
#include <cstdint>

#include "game/versus/race/sorvex_machine.h"

struct SorvexMachineState;

// 32-bit 0xAARRGGBB pixels, rows back to back; scale 1..10 native pixel blocks.
struct SorvexUiTarget {
  uint32_t* pixels;
  int32_t width, height;
  int32_t scale;
};

struct SorvexUiPart {
  int32_t x, y, tile, attribute;
};

struct SorvexUiString {
  uint8_t bytes[32];
  uint32_t length;
  uint32_t start;  // texts 0 and 1: their x start byte
};

constexpr uint32_t kSorvexUiFontTiles = 256, kSorvexUiHudTiles = 56;
constexpr uint32_t kSorvexUiBackground = 4096, kSorvexUiPortraitTiles = 44;
constexpr uint32_t kSorvexPackBlock = 1414;  // per slot at $10:8008 + 1414 slot

struct SorvexNativeUi {
  uint8_t tiles[kSorvexUiFontTiles + kSorvexUiHudTiles][64];  // small font 0..255, HUD tiles 256..311
  uint8_t badges[kSorvexMachineCount][16 * 24];
  uint8_t pictures[kSorvexMachineCount][24 * 40];
  uint8_t big_letters[26][128];
  uint8_t big_digits[10][128];
  uint8_t sprites[256][64];
  uint16_t hud_map[128];
  uint32_t hud_palettes[4][4];
  uint32_t sprite_palettes[15][16];
  uint8_t bytes[16];  // $0F:C220..$0F:C22F: energy tints
  uint8_t bytes_aa[4];
  uint32_t low_energy_colour;
  SorvexUiPart effect_frames[14][3];
  uint8_t pit_tables_a[32], pit_tables_b[32], pit_tables_c[48];
  SorvexUiPart layouts[10][64];
  uint32_t layout_counts[10];
  int32_t layout_steps[20], layout_durations[20];
  uint8_t title[26][128];  // tall title letters 'A'..'Z' (only some are in the ROM)
  uint8_t title_v[16][9];  // the 9-column 'V'
  uint32_t extra_palettes[4][16];  // A, B, C, D
  SorvexUiString crash_text;
  SorvexUiString lap_texts[2];
  SorvexUiPart positions[8];
  uint32_t ui_palettes[4][8];
  uint32_t machine_palettes[2][kSorvexMachineCount * 16];  // A, B
  uint16_t background[kSorvexUiBackground];
  uint32_t name_palettes[kSorvexMachineCount][8];
  uint8_t portraits[kSorvexMachineCount][kSorvexUiPortraitTiles][64];
  uint16_t loaded_mask;
  SorvexRomReader reader;
  uint8_t ready;  // set last
  uint8_t background_complete;
  uint8_t pack_hud;
};

// ---- Decoding ---------------------------------------------------------------
int SorvexNativeUiInit(SorvexNativeUi* atlas, const SorvexRomReader& reader);
int SorvexNativeUiLoadMachines(SorvexNativeUi* atlas, const SorvexRomReader& reader);

// ---- Primitives and text ------------------------------------------------------
void SorvexUiRect(SorvexUiTarget target, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void SorvexUiTile(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, uint32_t glyph,
                  uint32_t palette, bool flip_x, bool flip_y);
void SorvexUiHudTile(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, uint32_t tile,
                     uint32_t palette, bool flip_y);
void SorvexUiText(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, const char* text,
                  int32_t style, uint32_t palette);
void SorvexUiCenter(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t y, const char* text, int32_t style,
                    uint32_t palette);
// One row of a set-up list: the name cut to 24 characters at (cx - 88,
// y - 4), highlighted with the cursor at (cx - 104, y); a longer highlighted
// name scrolls with the counter.
void SorvexUiListRow(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t cx, int32_t y, const char* name,
                     bool lit, uint64_t counter);
const char* SorvexUiCourseName(uint32_t course);
const char* SorvexUiMachineName(uint32_t machine);

// ---- Race HUD elements ----------------------------------------------------------
void SorvexUiFrame(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, int32_t w, int32_t h);
void SorvexUiMachine(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, uint32_t machine,
                     uint32_t palette_set);
void SorvexUiMenuMachine(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, uint32_t machine,
                         uint32_t palette_set);
void SorvexUiRearWarning(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t marker_x, uint32_t distance2,
                         uint32_t frame);
void SorvexUiPit(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x_origin,
                 const SorvexMachineState* state);
void SorvexUiExplosion(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, uint32_t size_step,
                       uint32_t frames);
void SorvexUiCrashOut(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t y);
void SorvexUiLapNotice(const SorvexNativeUi* atlas, SorvexUiTarget target, uint32_t laps, uint32_t frames,
                       bool boost_notice);
void SorvexUiSpark(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, uint32_t size_step,
                   uint8_t spark);
void SorvexUiContact(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, uint32_t size_step,
                     uint8_t contact);
void SorvexUiExhaust(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y,
                     const SorvexMachineState* state);
void SorvexUiPlayerTag(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, uint32_t player,
                       uint32_t palette);
void SorvexUiRaceClock(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, const char* text);
void SorvexUiRaceInstruments(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y,
                             uint16_t energy, uint32_t speed, uint32_t flags);
void SorvexUiBoosts(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, uint32_t held,
                    bool pending);
void SorvexUiTitleText(const SorvexNativeUi* atlas, SorvexUiTarget target, int32_t x, int32_t y, const char* text,
                       uint32_t palette);

// ---- Machine-select column ---------------------------------------------------------
void SorvexUiMachineSelectScroll(const SorvexNativeUi* atlas, SorvexUiTarget target, uint32_t machine,
                                 uint32_t frames, uint32_t player, bool joined, bool confirmed, int32_t direction);
void SorvexUiMachineSelect(const SorvexNativeUi* atlas, SorvexUiTarget target, uint32_t machine, uint32_t frames,
                           uint32_t player, bool joined, bool confirmed);
// The slide offset of the column's groups (0 from frame 12 on).
int32_t SorvexUiSelectSlide(int32_t direction, uint32_t frames);
