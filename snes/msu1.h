// MSU-1 enhancement chip: the eight guest registers at $2000-$2007, the
// byte-addressable data file "<base>.msu", and 44.1 kHz 16-bit stereo PCM
// tracks resampled to the output rate and mixed over the S-DSP output. One
// per process; switched on by SNESHALCYN_MSU1. Owns its open files and the
// mix buffer; the track resolver belongs to the game layer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Maps a track number to the PCM file to play: writes a non-empty,
// NUL-terminated path into out (capacity cap) and returns true.
typedef bool (*Msu1TrackResolver)(void* context, const char* base, uint16_t track, char* out, size_t cap);

// Playback record embedded in save states (32 bytes, little-endian).
struct Msu1PlaybackState {
  char tag[4];          // "MSUP"
  uint8_t version;      // 1
  uint8_t flags;        // bit 0 loaded, 1 playing, 2 repeat, 3 missing
  uint8_t volume;
  uint8_t pending_low;  // pending track-number low byte
  uint16_t track;
  uint8_t zero[6];
  uint64_t consumed;    // source frames consumed since the track was loaded
  double phase;         // resampling phase, [0, 1)
};
static_assert(sizeof(Msu1PlaybackState) == 32, "playback record layout");
static_assert(std::is_trivially_copyable_v<Msu1PlaybackState>, "embedded in save states as bytes");

enum {
  MSU1_FLAG_LOADED = 1,
  MSU1_FLAG_PLAYING = 2,
  MSU1_FLAG_REPEAT = 4,
  MSU1_FLAG_MISSING = 8,
  MSU1_PATH_MAX = 1023,        // base path characters
  MSU1_RESOLVER_CAPACITY = 1056,
};

// Closes files, clears all state (volume 255; resolver and mix buffer kept)
// and reads SNESHALCYN_MSU1. Never fails; returns true.
bool msu1_init();
// Keyword form of the switch: derives the base from the ROM path.
void msu1_set_rom_path(const char* path);
// Enabled and the base path is known.
bool msu1_enabled();
// Installs the resolver (null: "<base>-<n>.pcm") under the audio mutex.
void msu1_set_track_resolver(Msu1TrackResolver resolver, void* context);

uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);

// Adds the playing track into n interleaved stereo frames; caller holds the
// audio mutex.
void msu1_mix(int16_t* frames, int n);

void msu1_capture_playback(Msu1PlaybackState* out);
bool msu1_playback_state_valid(const Msu1PlaybackState* st);
bool msu1_restore_playback(const Msu1PlaybackState* st);
bool msu1_seek_playback(uint64_t frame);
