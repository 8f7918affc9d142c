// Installed course packs, flat interface: discovery of the packs folder
// into the catalog and the module lists, the compiled course records, the
// check the content import runs on a candidate, and the music the packs
// bring. Nothing here throws; problems of discovery become pack-loader
// diagnostics (loader_diag.h). Main thread, except import validation.
#pragma once
#include <cstddef>
#include <cstdint>

#include "content/catalog.h"
#include "content/course.h"

// Adds every accepted pack with courses to the catalog (after what it
// already holds) and keeps every accepted pack for the calls below.
void SorvexPacksDiscover(CpCatalog* catalog, const char* packs_dir);
// 1 when a discovered pack (music-only ones included) has exactly this id.
int SorvexPacksContains(const char* id);
// Copies course entry index of pack id; 0 with "Course not found in installed pack".
int SorvexPacksLoadCourse(const char* id, uint32_t index, SorvexCourse* dest, char* msg, size_t msg_size);

// Applies discovery's rules to the one candidate in staging_dir without
// touching the discovered packs or rewriting any file: 1 with *dest filled,
// else 0 with the reasons (one per line) in msg.
int SorvexPacksValidateImport(const char* staging_dir, const char* cache_dir, CpPack* dest, char* msg,
                              size_t msg_size);

// Soundtracks handed to the MSU-1 track naming.
struct SorvexMusicSource {
  char id[64];
  char prefix[96];
};
struct SorvexMusicSources {
  char primary[64];
  uint32_t count;
  SorvexMusicSource entries[64];
};
static_assert(sizeof(SorvexMusicSources) == 10308);

// 1 with *dest filled; 0 (dest untouched) on a prefix claimed by two
// soundtracks, a primary id too long, or more than 64 entries.
int SorvexPacksMusicSources(SorvexMusicSources* dest);
// Id of the n-th discovered pack that has menu music, or null.
const char* SorvexPacksMenuMusicId(int32_t n);
// Title of the first pack with menu music and this id, or null.
const char* SorvexPacksMenuMusicName(const char* id);
// The pack's file for a menu cue; an empty id picks the primary
// soundtrack's pack, else the first one with menu music.
bool SorvexPacksMenuMusic(const char* id, const char* cue, char* buf, size_t size);
// music/<source name>.pcm of a course entry, when that file exists.
int SorvexPacksCourseMusic(const char* id, uint32_t index, char* buf, size_t size);
// 1 when any installed menu, course or soundtrack music file exists.
int SorvexPacksHasMusic();
// Track file of a soundtrack (empty id: the primary one): exactly one
// existing file across every declared soundtrack folder.
int SorvexPacksResolveMusic(const char* soundtrack, uint32_t track, char* buf, size_t size);
