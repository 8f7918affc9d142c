// Audio output stream (see audio_stream.h).
#include "game/audio_stream.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "runtime/rtl_host.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_audio.h"
#include "platform/files.h"

// Plays 16-bit stereo sound through an SDL device by way of a byte queue. SDL calls device_pull
// when it wants data; a shortfall goes to audio_stream_callback, which renders into the scratch
// buffer, scales it and appends it to the queue, and SorvexAudioStreamDrain then hands the bytes
// to SDL. The callback reads the globals below while the device runs, so the order of steps
// matters at both ends: SorvexAudioOpen sets up dump and stream before it starts the device, and
// SorvexAudioClose stops the device before it frees the buffers.
int g_audio_volume = 100;
FILE* g_test_audio_output = nullptr;
uint8_t* g_audio_scratch = nullptr;
size_t g_audio_scratch_size = 0;
SorvexAudioStream* g_audio_stream = nullptr;

static SorvexAudioStream s_stream;

int SorvexAudioRate(int setting) {
  return setting >= 8000 && setting <= 96000 ? setting : kSorvexDefaultAudioRate;
}

int SorvexAudioVolume(int setting) { return setting > 100 ? 100 : setting; }

void SorvexAudioScale(int16_t* samples, size_t count, int volume) {
  if (volume >= 100 || !samples) return;
  if (volume < 0) volume = 0;
  // The product is formed as int, so 32767 * 99 cannot overflow, and the division drops the
  // fraction toward zero: at volume 50 a sample of -5 becomes -2.
  for (size_t i = 0; i < count; i++) samples[i] = static_cast<int16_t>(samples[i] * volume / 100);
}

int SorvexAudioStreamQueued(const SorvexAudioStream* stream) { return stream ? stream->queued : 0; }

bool SorvexAudioStreamPut(SorvexAudioStream* stream, const void* data, int bytes) {
  // Nothing to append counts as success on an existing stream; a null stream reports failure
  // whatever the size.
  if (!stream || bytes <= 0) return stream != nullptr;
  if (stream->queued + bytes > stream->capacity) {
    const int want = stream->queued + bytes;
    // On failure realloc leaves the old block alone, so the bytes already queued stay playable.
    auto* grown = static_cast<uint8_t*>(realloc(stream->queue, static_cast<size_t>(want)));
    if (!grown) return false;
    stream->queue = grown;
    stream->capacity = want;
  }
  memcpy(stream->queue + stream->queued, data, static_cast<size_t>(bytes));
  stream->queued += bytes;
  return true;
}

void SorvexAudioStreamDrain(SorvexAudioStream* stream, uint8_t* out, int bytes) {
  if (bytes <= 0) return;
  // With 100 bytes queued and 400 wanted, n is 100 and the last 300 bytes become zeros; a null
  // stream gives n = 0 and pure silence.
  const int n = stream && stream->queued < bytes ? stream->queued : (stream ? bytes : 0);
  if (n > 0) {
    memcpy(out, stream->queue, static_cast<size_t>(n));
    memmove(stream->queue, stream->queue + n, static_cast<size_t>(stream->queued - n));
    stream->queued -= n;
  }
  if (n < bytes) memset(out + n, 0, static_cast<size_t>(bytes - n));
}

void audio_stream_callback(void*, SorvexAudioStream* stream, int additional_bytes, int) {
  if (additional_bytes <= 0) return;
  // By the amount rule a request for 512 bytes on an empty queue makes 4096, and the 3584 left
  // over serve later pulls without rendering.
  const int amount = rtl_audio_stream_amount(additional_bytes, SorvexAudioStreamQueued(stream));
  if (g_audio_scratch_size < static_cast<size_t>(amount)) {
    auto* grown = static_cast<uint8_t*>(realloc(g_audio_scratch, static_cast<size_t>(amount)));
    if (!grown) return;  // the old buffer stays; the next request tries again
    g_audio_scratch = grown;
    g_audio_scratch_size = static_cast<size_t>(amount);
  }
  auto* samples = reinterpret_cast<int16_t*>(g_audio_scratch);
  if (!g_snes) {
    memset(g_audio_scratch, 0, static_cast<size_t>(amount));
  } else {
    // A frame is two 16-bit samples, 4 bytes: an amount of 4096 renders 1024 frames, which are
    // 2048 samples for the scaling below.
    RtlRenderAudio(samples, amount / 4, 2);
    // The dump records the game's own level, before the volume.
    if (g_test_audio_output && ftell(g_test_audio_output) <= kSorvexAudioDumpLimit)
      fwrite(g_audio_scratch, 1, static_cast<size_t>(amount), g_test_audio_output);
    SorvexAudioScale(samples, static_cast<size_t>(amount) / 2, g_audio_volume);
  }
  SorvexAudioStreamPut(stream, g_audio_scratch, amount);
}

// SDL's pull: whatever the queue cannot cover is asked of the callback.
static void device_pull(void* userdata, Uint8* out, int len) {
  auto* stream = static_cast<SorvexAudioStream*>(userdata);
  const int queued = SorvexAudioStreamQueued(stream);
  if (queued < len) audio_stream_callback(nullptr, stream, len - queued, len);
  SorvexAudioStreamDrain(stream, out, len);
}

void SorvexAudioOpen(int rate, bool enable) {
  const char* dump = getenv("SORVEX_TEST_AUDIO_OUTPUT");
  if (dump && *dump) {
    g_test_audio_output = platform_file_open_write(dump, "wb");
    if (!g_test_audio_output) Die("Cannot open test audio output");
  }
  // Reset before the device opens, because SDL is given a pointer to this stream for its callback.
  s_stream = SorvexAudioStream{};
  s_stream.rate = rate;
  s_stream.enabled = enable;
  s_stream.underruns_at_open = RtlAudioUnderruns();
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = device_pull;
  want.userdata = &s_stream;
  SDL_AudioSpec have{};
  // The format is fixed: SDL converts to whatever the device plays.
  s_stream.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (s_stream.device == 0) Die("Unable to open the audio device");
  g_audio_stream = &s_stream;
  SDL_PauseAudioDevice(s_stream.device, enable ? 0 : 1);
}

void SorvexAudioSetPaused(bool paused) {
  // Only resuming depends on the enabled flag; pausing goes through on any open device.
  if (!g_audio_stream || !g_audio_stream->device || (!paused && !g_audio_stream->enabled)) return;
  SDL_PauseAudioDevice(g_audio_stream->device, paused ? 1 : 0);
}

uint64_t SorvexAudioUnderruns() {
  return g_audio_stream ? RtlAudioUnderruns() - g_audio_stream->underruns_at_open : 0;
}

void SorvexAudioCreateMutex() {
  if (!RtlApuMutexCreate()) Die("Unable to create the audio mutex");
}

void SorvexAudioClose() {
  if (g_audio_stream) {
    SDL_PauseAudioDevice(g_audio_stream->device, 1);
    // The queue and scratch buffer may be freed only after this, since a running callback still
    // uses them.
    SDL_CloseAudioDevice(g_audio_stream->device);  // waits for a running callback
    free(g_audio_stream->queue);
    *g_audio_stream = SorvexAudioStream{};
    g_audio_stream = nullptr;
  }
  free(g_audio_scratch);
  g_audio_scratch = nullptr;
  g_audio_scratch_size = 0;
  if (g_test_audio_output) {
    fclose(g_test_audio_output);
    g_test_audio_output = nullptr;
  }
}
