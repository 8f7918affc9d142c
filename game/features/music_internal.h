// The MSU-1 music unit's module record, shared by its set-up, resolver and
// versus sources (music.cpp, music_resolve.cpp, music_versus.cpp).
#pragma once
#include <cstdint>

#include "content/packs.h"

// What the resolver last used (or must use while a state is restored).
struct MsuRoute {
  char source[96];
  char key[96];  // course music key (pack id)
  uint16_t key_value;
  uint8_t supported;  // a source was given
  uint8_t race;
  uint8_t key_present;
  uint8_t pad[3];
};
static_assert(sizeof(MsuRoute) == 200);

struct MsuMusic {
  char selected_source[96];
  uint8_t selected_supported;
  uint8_t selected_race;
  MsuRoute loaded_route;
  const MsuRoute* restoring_route;
  char resolved_directory[1024];
  bool directory_loaded;
  bool directory_valid;
  SorvexMusicSources music_sources;
  char legacy_pack[1024];
  char source_rom[1024];
  uint8_t active;
  char error[256];
  // Versus playback.
  bool versus_music;
  int versus_command;  // -1 none
  int versus_course;   // -1 none
  uint64_t versus_generation;
  uint64_t versus_master;
  bool versus_pcm;
  bool versus_loop;
  uint64_t versus_seek;  // sample frames
  bool versus_seek_pending;
  bool versus_restored;
};
extern MsuMusic g_msu_music;

// Routes S-DSP voices (0xFF all, 0xC0 the two sound-effect voices) under the
// audio mutex; false without a console or when the side mix cannot be had.
bool msu_route_voices(uint8_t mask);
// The versus music command (0-7) and the full command byte for its flags.
int msu_versus_command(uint8_t* byte);
// Clears the versus playback state (commands and courses -1).
void msu_versus_reset();
