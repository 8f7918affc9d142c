// MSU-1 track resolver and save-state record (see music.h): maps the game's
// track numbers to installed menu, course and soundtrack music, keeps the
// soundtrack list of the music folder until the folder changes, and saves
// and restores the chip's playback with the route that chose its file.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "content/menu_music.h"
#include "content/pack_loader.h"
#include "content/packs.h"
#include "game/features/course_library.h"
#include "game/features/music.h"
#include "game/features/music_internal.h"
#include "game/features/rules.h"
#include "game/versus/versus.h"
#include "runtime/rtl_snapshot.h"
#include "snes/msu1.h"
#include "platform/files.h"

namespace {

// Byte offsets of the record laid out in music.h. Each string takes 96 bytes, so 32, 128, 224 and
// 320 follow on without gaps, and the playback record must fit in the first 32.
constexpr uint32_t kRouteSource = 128, kRouteKey = 224, kKeyValue = 320, kFlags = 322, kSelected = 32;
constexpr uint32_t kStringSize = 96;
constexpr int kMsuMusicRule = 17;  // "viz-msu"
// Frames per second, used to turn a race's frame count into a position in 44100 Hz sample frames.
constexpr double kConsoleHz = 60.098811862;

bool file_opens(const char* path) {
  FILE* f = platform_file_open_regular_note(path, "msu1");
  if (!f) return false;
  fclose(f);
  return true;
}

// Re-reads the soundtrack list when the base path's folder changed; false
// while the list of the current folder is invalid.
bool soundtracks_for(const char* base) {
  MsuMusic& m = g_msu_music;
  const char* a = strrchr(base, '/');
  const char* b = strrchr(base, '\\');
  const char* sep = a > b ? a : b;
  const size_t length = sep ? static_cast<size_t>(sep - base) : 0;
  if (length >= sizeof m.resolved_directory) return false;
  // Only the folder part is compared: going from "music/a" to "music/b" keeps the list. The length
  // test is needed because strncmp alone would accept a longer stored folder with the same start.
  if (!m.directory_loaded || strlen(m.resolved_directory) != length ||
      strncmp(m.resolved_directory, base, length) != 0) {
    memcpy(m.resolved_directory, base, length);
    m.resolved_directory[length] = 0;
    m.directory_loaded = true;
    // An invalid result is cached too, so the message appears once per folder and not on each
    // lookup.
    m.directory_valid = SorvexTracksReadMusicSources(&m.music_sources);
    if (!m.directory_valid) fprintf(stderr, "[sorvex-msu1] Invalid soundtrack metadata; using SNES audio.\n");
  }
  return m.directory_valid;
}

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

// Copies a 96-character field, always NUL-terminated (the record is zeroed).
void put_string(uint8_t* at, const char* text) { memcpy(at, text, strnlen(text, kStringSize - 1)); }

}  // namespace

namespace {

bool resolve_route(const char* base, uint16_t track, char* out, size_t cap);

// Paths already refused this run (by their hash): each is named once.
uint64_t s_refused[16];
uint32_t s_refused_count;

bool refused_before(const char* path) {
  uint64_t h = 1469598103934665603ull;
  for (const char* p = path; *p; p++) h = (h ^ static_cast<uint8_t>(*p)) * 1099511628211ull;
  // Only the first s_refused_count slots are valid, up to 16.
  for (uint32_t i = 0; i < s_refused_count && i < 16; i++)
    if (s_refused[i] == h) return true;
  // The table is a ring: the 17th path overwrites slot 0, so a path pushed out this way can be
  // named again.
  s_refused[s_refused_count++ % 16] = h;
  return false;
}

}  // namespace

// Old hashes may stay in the table, as lookups stop at the count.
void msu_refused_reset() { s_refused_count = 0; }

// Every route ends here: a file that is not an MSU-1 track (header, whole
// stereo samples, loop point inside) would play as noise, so it reads as
// missing and the game keeps its own audio for that track.
bool msu_resolve_track(void*, const char* base, uint16_t track, char* out, size_t cap) {
  // Emptied first, so the test below reads a defined string when no route writes a path.
  if (cap) out[0] = 0;
  const bool resolved = resolve_route(base, track, out, cap);
  // Only a file that opens is checked for its format. A path that does not open is handed back
  // with the route's own result.
  if (!cap || !out[0] || !memchr(out, 0, cap) || !file_opens(out)) return resolved;
  if (SorvexMenuMusicValid(out)) return resolved;
  if (!refused_before(out))
    fprintf(stderr, "[msu1] %s is not an MSU-1 track; keeping the SNES audio for track %u\n", out,
            static_cast<unsigned>(track));
  out[0] = 0;
  return false;
}

namespace {

// Race music is tried in order: the current course's own music, the soundtrack list beside the
// base path, then the installed packs. The route is written to loaded_route even when nothing is
// found, so a save state records what was last asked for.
bool resolve_route(const char* base, uint16_t track, char* out, size_t cap) {
  MsuMusic& m = g_msu_music;
  MsuRoute& route = m.loaded_route;
  if (m.restoring_route) {
    route = *m.restoring_route;
    // A restored key names the course music directly, so the file does not depend on which course
    // is current during the load. Without a key the saved route goes on below, skipping the
    // current course's music.
    if (route.key_present) return SorvexPacksCourseMusic(route.key, route.key_value, out, cap) != 0;
  } else {
    route = {};
    memcpy(route.source, m.selected_source, sizeof route.source);
    route.supported = m.selected_supported;
    route.race = m.selected_race;
    if (!route.race) return SorvexMenuMusicResolve(track, out, cap);
    if (SorvexTracksCurrentMusic(out, cap)) {
      uint32_t index = 0;
      if (SorvexTracksCurrentMusicKey(route.key, sizeof route.key, &index)) {
        route.key_value = static_cast<uint16_t>(index);
        route.key_present = 1;
      }
      return true;
    }
  }
  if (!route.race) return SorvexMenuMusicResolve(track, out, cap);
  if (!base || !soundtracks_for(base) || !route.supported) return false;
  // The soundtrack list may name a file that is not there; the open test then lets the packs have
  // their turn.
  if (SorvexMusicResolve(&m.music_sources, base, route.source, route.race, track, out, cap) && file_opens(out))
    return true;
  return SorvexPacksResolveMusic(route.source, track, out, cap) != 0;
}

}  // namespace

void SorvexMsuSaveAudio(SorvexMsuAudioState* record) {
  memset(record, 0, sizeof *record);
  // The record stays all zero for rollback saves, which validation accepts as no MSU-1 state and
  // restoring ignores.
  if (RtlIsRollbackSave()) return;
  const MsuMusic& m = g_msu_music;
  Msu1PlaybackState playback;
  msu1_capture_playback(&playback);
  uint8_t* b = record->bytes;
  memcpy(b, &playback, sizeof playback);
  // Selection and route are stored separately, because the selection can change after the last
  // file was resolved.
  put_string(b + kSelected, m.selected_source);
  put_string(b + kRouteSource, m.loaded_route.source);
  put_string(b + kRouteKey, m.loaded_route.key);
  b[kKeyValue] = static_cast<uint8_t>(m.loaded_route.key_value);
  b[kKeyValue + 1] = static_cast<uint8_t>(m.loaded_route.key_value >> 8);
  // All five bits together give 0x1F, the highest value SorvexMsuAudioStateValid accepts.
  b[kFlags] = static_cast<uint8_t>((m.selected_supported ? 1 : 0) | (m.selected_race ? 2 : 0) |
                                   (m.loaded_route.supported ? 4 : 0) | (m.loaded_route.race ? 8 : 0) |
                                   (m.loaded_route.key_present ? 16 : 0));
}

int SorvexMsuAudioStateValid(const SorvexMsuAudioState* record) {
  if (!record) return 0;
  const uint8_t* b = record->bytes;
  if (all_zero(b, sizeof record->bytes)) return 1;
  Msu1PlaybackState playback;
  memcpy(&playback, b, sizeof playback);
  if (!msu1_playback_state_valid(&playback)) return 0;
  const uint8_t flags = b[kFlags];
  if (flags > 0x1F) return 0;
  // Restoring reads the selected source as a C string straight from the record, so each field must
  // hold its terminator.
  for (uint32_t at : {kSelected, kRouteSource, kRouteKey})
    if (!memchr(b + at, 0, kStringSize)) return 0;
  if (!all_zero(b + kFlags + 1, kSorvexMsuAudioStateSize - kFlags - 1)) return 0;
  // Course music is race music with a named pack: flags 0x18 with a key pass, while 0x10 alone or
  // an empty key fails.
  if ((flags & 16) && (!(flags & 8) || !b[kRouteKey])) return 0;
  return 1;
}

void SorvexMsuRestoreAudio(uint8_t* ram, const SorvexMsuAudioState* record) {
  // An empty or invalid record leaves the current playback and selection as they are.
  if (!record || RtlIsRollbackLoad() || all_zero(record->bytes, sizeof record->bytes) ||
      !SorvexMsuAudioStateValid(record))
    return;
  MsuMusic& m = g_msu_music;
  const uint8_t* b = record->bytes;
  const uint8_t flags = b[kFlags];
  Msu1PlaybackState playback;
  memcpy(&playback, b, sizeof playback);
  MsuRoute route = {};
  memcpy(route.source, b + kRouteSource, kStringSize);
  memcpy(route.key, b + kRouteKey, kStringSize);
  route.key_value = static_cast<uint16_t>(b[kKeyValue] | b[kKeyValue + 1] << 8);
  route.supported = (flags & 4) != 0;
  route.race = (flags & 8) != 0;
  route.key_present = (flags & 16) != 0;
  // Points to a local, so it must be cleared before this function returns. It is set around the
  // chip's restore so that a track lookup made there uses the saved route.
  m.restoring_route = &route;
  SorvexMsuSelectTrackSource(route.supported ? route.source : nullptr, route.race);
  const bool restored = msu1_restore_playback(&playback);
  // Put back after the restore, so loaded_route matches the record whatever the lookup did; the
  // saved selection then replaces the route's source.
  m.loaded_route = route;
  m.restoring_route = nullptr;
  SorvexMsuSelectTrackSource((flags & 1) ? reinterpret_cast<const char*>(b + kSelected) : nullptr, (flags & 2) != 0);
  const bool loaded = (playback.flags & MSU1_FLAG_LOADED) != 0;
  const bool plays = restored && !(msu1_read(0x2000) & MSU1_FLAG_MISSING) && loaded;

  if (m.versus_music) {
    uint8_t byte = 0;
    const int command = msu_versus_command(&byte);
    m.versus_command = command;
    m.versus_course = static_cast<int>(SorvexLocalConfig() & 0xFFFF);
    m.versus_restored = true;
    m.versus_loop = (playback.flags & MSU1_FLAG_REPEAT) != 0;
    m.versus_pcm = command != 0 && plays;
    if (command != 0 && !loaded) {
      // The race's position: its frame count, or the countdown's frames so far.
      const SorvexVersusStandIn& world = g_sorvex_versus_stand_in;
      double frames = 0;
      if (world.world_present) {
        // In state 1 the countdown runs down from 248, so a value of 148 means 100 frames, or
        // 73379 samples. A countdown above 248 is held at zero.
        frames = world.world_state == 1 ? 248.0 - world.world_countdown : static_cast<double>(world.world_race_frames);
        if (frames < 0) frames = 0;
      }
      const double samples = frames * 44100.0 / kConsoleHz;
      // Converting a double beyond the 64-bit range would be undefined, so it is capped first.
      m.versus_seek = samples >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(samples);
      // Overrides the command stored above, so this must stay after that assignment.
      m.versus_command = -1;
      m.versus_seek_pending = true;
    }
    msu_route_voices(m.versus_pcm ? 0xC0 : 0xFF);
    return;
  }
  msu_route_voices(0xFF);
  // The state had a track loaded that cannot play now, for example because its file is gone, so
  // the music request is written back to RAM.
  if (ram && loaded && !plays && (SorvexRuleEnabled(kMsuMusicRule) || m.active)) {
    // The game asks for its music again on the next frame.
    ram[0x181] = 0x00;
    ram[0x182] = 0x01;
    // Only the low three bits are replaced: 0xAD with 6 in ram[0x180] becomes 0xAE.
    ram[0x46] = static_cast<uint8_t>((ram[0x46] & 0xF8) | (ram[0x180] & 7));
  }
}
