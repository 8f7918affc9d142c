// Lap callouts (see callouts.h). Clips go through SDL's WAV loader and audio
// stream converter; the decision compares lap counters with the previous
// frame and lets a higher callout interrupt a lower one, never the reverse.
#include "game/features/callouts.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "framework/mod_audio.h"
#include "platform/files.h"
#include "runtime/rtl_host.h"

namespace {

enum { kBoost = 1, kFinalLap = 2, kFinish = 3 };
constexpr uint64_t kClipFileMax = 0x1000000;
constexpr int kClipRate = 44100;
constexpr uint32_t kClipBytesMax = 30u * kClipRate * 4;  // 30 s of s16 stereo

struct Callouts {
  int clips[3];  // mixer handles: boost, final lap, finish (0 none)
  bool enabled;
  bool second_lap_only;
  bool observed;
  SorvexCalloutsObservation previous;
  bool boost_announced;
  int voice;
  int voice_kind;
};

Callouts s_callouts;

// Converts the decoded WAV to the clip format; false on any refusal.
bool convert(const SDL_AudioSpec& spec, const uint8_t* data, uint32_t length, SorvexCalloutClip* clip) {
  if (spec.channels < 1 || spec.channels > 8 || spec.freq < 8000 || spec.freq > 192000) return false;
  const uint32_t frame_size = spec.channels * (SDL_AUDIO_BITSIZE(spec.format) / 8);
  if (!frame_size || !length || length % frame_size) return false;
  if (length / frame_size > 30ull * static_cast<uint64_t>(spec.freq)) return false;
  // SDL's stream keeps the resampler's tail after a flush: feed silence
  // behind the clip and keep the clip's own length at the new rate.
  const uint64_t frames = static_cast<uint64_t>(length / frame_size) * kClipRate / static_cast<uint64_t>(spec.freq);
  const uint64_t bytes = frames * 4;
  if (bytes < 4 || bytes > kClipBytesMax) return false;
  SDL_AudioStream* stream = SDL_NewAudioStream(spec.format, spec.channels, spec.freq, AUDIO_S16LSB, 2, kClipRate);
  if (!stream) return false;
  const uint32_t pad_bytes = static_cast<uint32_t>(spec.freq / 4) * frame_size;
  auto* pad = static_cast<uint8_t*>(malloc(pad_bytes));
  bool ok = pad && SDL_AudioStreamPut(stream, data, static_cast<int>(length)) == 0;
  if (ok) {
    memset(pad, spec.format == AUDIO_U8 ? 0x80 : 0, pad_bytes);
    ok = SDL_AudioStreamPut(stream, pad, static_cast<int>(pad_bytes)) == 0 && SDL_AudioStreamFlush(stream) == 0;
  }
  free(pad);
  ok = ok && static_cast<uint64_t>(SDL_AudioStreamAvailable(stream)) >= bytes;
  auto* out = ok ? static_cast<int16_t*>(malloc(bytes)) : nullptr;
  ok = out && SDL_AudioStreamGet(stream, out, static_cast<int>(bytes)) == static_cast<int>(bytes);
  SDL_FreeAudioStream(stream);
  if (!ok) {
    free(out);
    return false;
  }
  clip->samples = out;
  clip->frames = static_cast<uint32_t>(frames);
  return true;
}

// Loads the clip; on a refusal `why` (may be null) says what is wrong with
// the file in a user's words.
bool load_clip(const char* path, SorvexCalloutClip* clip, char* why, size_t why_cap) {
  *clip = {};
  if (why && why_cap) why[0] = 0;
  if (!path || !*path) return false;
  // The regular-file open: a FIFO named as a clip must not block the game,
  // and the size is that of the file opened, not of a name looked up first.
  FILE* f = platform_file_open_regular_err(path, why, why_cap);
  if (!f) return false;
  bool ok = false;
  const long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  if (size >= 44 && static_cast<uint64_t>(size) <= kClipFileMax && fseek(f, 0, SEEK_SET) == 0) {
    if (SDL_RWops* file = SDL_RWFromFP(f, SDL_TRUE)) {
      f = nullptr;  // the stream closes it
      SDL_AudioSpec spec;
      uint8_t* data = nullptr;
      uint32_t length = 0;
      if (SDL_LoadWAV_RW(file, 1, &spec, &data, &length)) {
        ok = convert(spec, data, length, clip);
        SDL_FreeWAV(data);
      }
    }
  }
  if (f) fclose(f);
  if (!ok && why)
    snprintf(why, why_cap, "%s is not a WAV recording of 30 seconds or less at 8-192 kHz (or is over 16 MiB)", path);
  return ok;
}

// What the last checks of each clip path found, kept while the file's stamp
// (kind, inode, size, change times) holds: the Mods page asks every frame,
// and a clip is decoded to know.
struct ClipVerdict {
  char path[1024];
  PlatformFileStamp stamp;
  bool valid;
};
constexpr int kVerdicts = 8;
ClipVerdict s_verdicts[kVerdicts];
int s_verdict_next = 0;
std::mutex s_verdict_lock;

}  // namespace

bool callouts_load_clip(const char* path, SorvexCalloutClip* clip) { return load_clip(path, clip, nullptr, 0); }

namespace {

void stop_voice_locked() {
  if (s_callouts.voice) snes_mod_audio_stop_voice(s_callouts.voice);
  s_callouts.voice = 0;
  s_callouts.voice_kind = 0;
}

bool any_lap(const SorvexCalloutsObservation& o) {
  return o.laps || o.laps_others[0] || o.laps_others[1] || o.laps_others[2];
}

bool same_race(const SorvexCalloutsObservation& a, const SorvexCalloutsObservation& b) {
  return a.state_generation == b.state_generation && a.epoch == b.epoch && a.laps_per_race == b.laps_per_race &&
         (a.racing || a.finished) && (b.racing || b.finished);
}

// The callout one racer's lap counter change calls for (0 none).
int callout_for(uint32_t lap, uint32_t before, uint32_t laps) {
  if (lap <= before || lap > laps) return 0;
  if (lap == laps) return lap == before + 1 && s_callouts.clips[2] ? kFinish : 0;
  if (lap + 1 == laps) return kFinalLap;
  if (s_callouts.second_lap_only && (lap != 1 || s_callouts.boost_announced)) return 0;
  return kBoost;
}

}  // namespace

bool SorvexCalloutsValid(const char* path) {
  if (!path || !*path) return false;
  PlatformFileStamp stamp;
  platform_file_stamp(path, &stamp);
  const bool keep = strlen(path) < sizeof s_verdicts[0].path && stamp.kind != kFileCannotLook;
  std::lock_guard<std::mutex> hold(s_verdict_lock);
  for (const ClipVerdict& v : s_verdicts)
    if (keep && strcmp(v.path, path) == 0 && platform_file_stamp_same(&v.stamp, &stamp)) return v.valid;
  SorvexCalloutClip clip{};
  char why[1200];
  // A FIFO or device is not opened at all: its stamp already refuses it.
  bool valid = false;
  if (stamp.kind == kFileOther) snprintf(why, sizeof why, "%s is not a regular file (a FIFO, device or socket)", path);
  else valid = load_clip(path, &clip, why, sizeof why);
  free(clip.samples);
  // Said once for each state of the file, not on every frame that asks.
  if (!valid) fprintf(stderr, "[lap-callouts] recording not used: %s\n", why);
  if (keep) {
    ClipVerdict* slot = nullptr;
    for (ClipVerdict& v : s_verdicts)
      if (strcmp(v.path, path) == 0) slot = &v;
    if (!slot) slot = &s_verdicts[s_verdict_next++ % kVerdicts];
    snprintf(slot->path, sizeof slot->path, "%s", path);
    slot->stamp = stamp;
    slot->valid = valid;
  }
  return valid;
}

bool SorvexCalloutsConfigure(bool on, const char* lap_boost_wav, const char* final_lap_wav, bool second_lap_only,
                             const char* finish_wav) {
  SorvexCalloutsShutdown();
  s_callouts.second_lap_only = second_lap_only;
  if (!on) return true;
  SorvexCalloutClip clips[3] = {};
  bool ok = callouts_load_clip(lap_boost_wav, &clips[0]) && callouts_load_clip(final_lap_wav, &clips[1]);
  if (ok && finish_wav && *finish_wav) ok = callouts_load_clip(finish_wav, &clips[2]);
  if (ok) {
    RtlApuScope lock;
    for (int i = 0; i < 3; i++) {
      if (!clips[i].samples) continue;
      s_callouts.clips[i] = snes_mod_audio_register_pcm_s16(clips[i].samples, clips[i].frames, kClipRate, 2);
      ok = ok && s_callouts.clips[i] != 0;
    }
  }
  for (SorvexCalloutClip& c : clips) free(c.samples);
  if (!ok) {
    SorvexCalloutsShutdown();
    return false;
  }
  s_callouts.enabled = true;
  return true;
}

int SorvexCalloutsObserve(const SorvexCalloutsObservation* o) {
  if (!o) return 0;
  RtlApuScope lock;
  Callouts& c = s_callouts;
  if (!c.observed || !same_race(*o, c.previous)) {
    c.observed = true;
    c.previous = *o;
    c.boost_announced = any_lap(*o);
    stop_voice_locked();
    return 0;
  }
  if (o->tick <= c.previous.tick) return 0;
  const uint32_t laps[4] = {o->laps, o->laps_others[0], o->laps_others[1], o->laps_others[2]};
  uint32_t* before[4] = {&c.previous.laps, &c.previous.laps_others[0], &c.previous.laps_others[1],
                         &c.previous.laps_others[2]};
  int kind = 0;
  bool rose = false;
  for (int i = 0; i < 4; i++) {
    if (laps[i] > *before[i]) rose = true;
    if (c.enabled && !o->paused) {
      const int k = callout_for(laps[i], *before[i], o->laps_per_race);
      if (k > kind) kind = k;
    }
    *before[i] = laps[i];
  }
  if (rose) c.boost_announced = true;
  c.previous.tick = o->tick;
  c.previous.racing = o->racing;
  c.previous.paused = o->paused;
  c.previous.finished = o->finished;
  int started = 0;
  if (kind) {
    const bool playing = c.voice && snes_mod_audio_voice_active(c.voice);
    if (!playing || kind >= c.voice_kind) {
      stop_voice_locked();
      c.voice = snes_mod_audio_play_voice(c.clips[kind - 1], 100);
      if (c.voice) {
        c.voice_kind = kind;
        started = kind;
      }
    }
  }
  if (c.voice) snes_mod_audio_set_voice_gain(c.voice, o->paused ? 0 : 100);
  return started;
}

void SorvexCalloutsShutdown() {
  RtlApuScope lock;
  stop_voice_locked();
  s_callouts.boost_announced = false;
  s_callouts.observed = false;
  s_callouts.enabled = false;
  for (int& clip : s_callouts.clips) {
    if (clip) snes_mod_audio_unregister(clip);
    clip = 0;
  }
}
