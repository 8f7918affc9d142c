// Mod audio voices: up to 64 registered signed 16-bit PCM samples and 8
// voices that play them one-shot or looped, with per-voice gain (percent)
// and pitch (1/1024 units), mixed additively over the console's output by
// the runtime's audio render. Owns the sample copies and the voice records.
// Every call but the mixer takes the audio lock; the mixer runs under the
// caller's hold, allocates nothing and uses integer arithmetic only.
#pragma once
#include <cstdint>

constexpr int kModAudioSamples = 64;
constexpr int kModAudioVoices = 8;
constexpr uint64_t kModAudioBudgetBytes = 16u << 20;  // in total and per sample

// Copies the samples; the handle 1..64, or 0 when refused.
int snes_mod_audio_register_pcm_s16(const int16_t* samples, uint32_t frames, uint32_t rate, uint32_t channels);
// Stops the voices playing the handle, then frees its copy.
void snes_mod_audio_unregister(int handle);
// One-shot voice: 1 when started.
int snes_mod_audio_play(int handle, int gain);
// One-shot voice: its id, or 0.
int snes_mod_audio_play_voice(int handle, int gain);
// Looped voice over [loop_start, loop_end) (end 0 or past the sample: its
// end): its id, or 0.
int snes_mod_audio_play_loop(int handle, int gain, uint32_t loop_start, uint32_t loop_end);
int snes_mod_audio_set_voice_gain(int voice_id, int gain);
int snes_mod_audio_set_voice_pitch(int voice_id, int pitch);
void snes_mod_audio_stop_voice(int voice_id);
int snes_mod_audio_voice_active(int voice_id);
void snes_mod_audio_stop_all();
// Counts stop_all calls, so a client notices voices stopped by a reset.
uint32_t snes_mod_audio_reset_generation();
// Adds every active voice into the interleaved buffer (caller holds the lock).
void snes_mod_audio_mix(int16_t* interleaved, int frames, int rate_hz, int channels);
