// Title-screen catalog: the registry of title artworks (the built-in
// "original", hidden entries of the title list file, titles installed packs
// declare), the preparation of the chosen artwork from a raw artwork file or
// a patch against the player's ROM, and its hand-over to video memory.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct SorvexTitleScreen {
  char id[48];
  char name[96];
  char path[1024];
  uint8_t hidden;  // registered but not offered as a choice
};

enum : uint32_t {
  SORVEX_TITLE_MAX = 32,
  SORVEX_TITLE_FILE_BYTES = 5257,  // "SVTITLE", version 1, 0, artwork
  SORVEX_TITLE_ART_BYTES = 5248,   // 5,120 tile bytes, 128 palette bytes
};

// Resets the registry to "original" and reads the title list file.
void SorvexTitleCatalogInit();
bool SorvexTitleRegister(const char* id, const char* name, const char* path, int hidden);
const SorvexTitleScreen* SorvexTitleFind(const char* id);
// The n-th entry that is not hidden, or null.
const SorvexTitleScreen* SorvexTitleChoice(uint32_t n);
uint32_t SorvexTitleChoiceCount();

// Prepares the artwork of path against rom (never changed); a failed
// prepare leaves no artwork.
bool SorvexTitlePrepare(const uint8_t* rom, size_t rom_len, const char* path, char* msg, size_t msg_size);
void SorvexTitleReset();
// The 32-byte digest of the prepared artwork, or null when none.
const uint8_t* SorvexTitleHash();
// Copies the prepared tiles into vram (64 Ki words) and the 128-byte palette.
void SorvexTitleLoad(uint16_t* vram, uint8_t* palette);

// Stands in a digest without artwork, for the game layer's session tests;
// null forgets it.
void SorvexTitleHashSet(const uint8_t* digest32);
