// Lap callouts: three voice clips (boost power, final lap, finish fanfare)
// decoded once from the user's WAV files into 16-bit stereo 44.1 kHz,
// registered with the mod audio voices, and started from a per-frame
// comparison of the observed race with the previous frame's. Owns the clip
// ids, the playing voice and the previous observation; all of it changes
// under the audio mutex because the mixer plays those voices.
#pragma once
#include <cstdint>

// The observed race, filled by the shell each simulated frame.
struct SorvexCalloutsObservation {
  uint64_t state_generation;  // changes on every reset and state load
  uint64_t epoch;             // race identity
  uint64_t tick;              // rises strictly while the race runs
  uint32_t laps;              // laps of the observed player
  uint32_t laps_others[3];    // players 2, 3 and 4 (0 when absent)
  uint32_t laps_per_race;
  uint8_t racing;
  uint8_t paused;  // callouts stay silent while set
  uint8_t finished;
  uint8_t zero;
};
static_assert(sizeof(SorvexCalloutsObservation) == 48, "observation layout");

// Loads the clips (boost and final lap required, finish when named); false
// when one fails, with nothing registered.
bool SorvexCalloutsConfigure(bool on, const char* lap_boost_wav, const char* final_lap_wav, bool second_lap_only,
                             const char* finish_wav);
// 0 none, 1 boost power, 2 final lap, 3 finish fanfare (the clip is played).
int SorvexCalloutsObserve(const SorvexCalloutsObservation* observation);
// Stops the voice and unregisters the clips.
void SorvexCalloutsShutdown();
// Whether the file would load as a clip.
bool SorvexCalloutsValid(const char* path);

// ---- Within the unit --------------------------------------------------------
// A decoded clip: s16 stereo frames at 44,100 Hz (malloc'd; free() it).
struct SorvexCalloutClip {
  int16_t* samples;
  uint32_t frames;
};
bool callouts_load_clip(const char* path, SorvexCalloutClip* clip);
