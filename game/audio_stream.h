// The game's audio output: the device stream (S16LE stereo at the chosen
// rate), the callback that pulls the console's mixed output into it, the
// output volume and the optional raw dump of what was rendered.
//
// SDL2 has no audio stream with an "asks for more" callback, so the device's
// pull callback drains a queue of our own; whenever that queue cannot cover
// a device request, audio_stream_callback is asked for the missing bytes and
// puts what it makes into the queue. The queue's fill level is the "queued"
// of the amount rule. Queue and scratch buffer belong to the audio thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SorvexAudioStream {
  uint32_t device;  // SDL audio device id, 0 while closed
  int rate;
  bool enabled;  // EnableAudio: a disabled device stays paused for the whole run
  uint8_t* queue;
  int queued;    // bytes waiting for the device
  int capacity;  // bytes allocated
  uint64_t underruns_at_open;  // the runtime's underrun count when the device opened
};

extern int g_audio_volume;  // percent; 100 at start
extern FILE* g_test_audio_output;
extern uint8_t* g_audio_scratch;
extern size_t g_audio_scratch_size;
extern SorvexAudioStream* g_audio_stream;  // null while no stream is open

constexpr int kSorvexDefaultAudioRate = 32040;
constexpr long kSorvexAudioDumpLimit = 16777215;  // dump grows while at most this long

// The output rate for a configured AudioFreq (8,000..96,000, else 32,040).
int SorvexAudioRate(int setting);
// The output volume for a configured Volume (above 100 plays at 100).
int SorvexAudioVolume(int setting);
// Scales samples toward 0 for a volume below 100 (negative plays silent);
// 100 and above leave them bit for bit.
void SorvexAudioScale(int16_t* samples, size_t count, int volume);

// Bytes queued in the stream.
int SorvexAudioStreamQueued(const SorvexAudioStream* stream);
// Appends bytes to the stream's queue; false when it cannot grow.
bool SorvexAudioStreamPut(SorvexAudioStream* stream, const void* data, int bytes);
// Moves up to `bytes` queued bytes into out and fills the rest with silence.
void SorvexAudioStreamDrain(SorvexAudioStream* stream, uint8_t* out, int bytes);

// Produces max(additional, 4096 - queued) bytes rounded up to whole frames:
// the console's output (silence while no console exists), dumped at full
// level, then scaled by the volume, then queued.
void audio_stream_callback(void* userdata, SorvexAudioStream* stream, int additional_bytes, int total_bytes);

// Creates the audio mutex right after SDL starts; failure ends the program
// ("Unable to create the audio mutex").
void SorvexAudioCreateMutex();

// Opens the dump named by SORVEX_TEST_AUDIO_OUTPUT (when set and not empty)
// and the default playback device at `rate`, resumed when enable is true,
// else paused. Failures end the program ("Cannot open test audio output",
// "Unable to open the audio device").
void SorvexAudioOpen(int rate, bool enable);
// Pauses or resumes the device (no-op while none is open); a device opened
// with audio disabled is never resumed.
void SorvexAudioSetPaused(bool paused);
// Pulls since the device opened that found the console's output short (0
// while no stream is open).
uint64_t SorvexAudioUnderruns();
// Shutdown: pauses and closes the device, frees queue and scratch buffer,
// closes the dump. The mutex goes later (RtlApuMutexDestroy, before SDL_Quit).
void SorvexAudioClose();
