// Menu music slots: the replacement music of six moments of the game
// (custom PCM files or an installed pack's menu music, kept in loader.cfg),
// the MSU-1 PCM validity check, and the naming of MSU-1 track files from
// the installed soundtracks. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "content/packs.h"

struct SorvexMenuCue {
  const char* id;
  const char* label;
  uint8_t event;  // the guest's music event
};
enum : uint32_t { SORVEX_MENU_CUES = 6 };
extern const SorvexMenuCue SorvexMenuCues[SORVEX_MENU_CUES];

void SorvexMenuMusicInit();
bool SorvexMenuMusicEnabled();
void SorvexMenuMusicEnable(bool on);
const char* SorvexMenuMusicPack();
bool SorvexMenuMusicSetPack(const char* id);
bool SorvexMenuMusicCustom(uint32_t slot);
bool SorvexMenuMusicPath(uint32_t slot, char* buf, size_t size);
bool SorvexMenuMusicSetPath(uint32_t slot, const char* path);
// "MSU1", a loop point inside the file, whole 4-byte samples.
bool SorvexMenuMusicValid(const char* path);
bool SorvexMenuMusicResolve(uint32_t event, char* buf, size_t size);
// One loader.cfg line (already cut at its line end).
void SorvexMenuMusicRead(const char* line);
bool SorvexMenuMusicWrite(FILE* f);

// Names the PCM file of MSU-1 track n for base path base (the MSU-1 base
// without its track ending) and the soundtrack id.
bool SorvexMusicResolve(const SorvexMusicSources* sources, const char* base, const char* soundtrack, int race_music,
                        uint32_t track, char* buf, size_t size);
