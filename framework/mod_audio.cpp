// Mod audio voices (see mod_audio.h). Positions are 32.32 fixed point in
// sample frames; a voice id carries its voice number in the low four bits
// and the low 27 bits of its start generation above them, so an id stays
// tied to the one start that made it even after the voice is stolen.
#include "framework/mod_audio.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/rtl_host.h"

namespace {

// Plays registered PCM clips through a small set of voices and adds them to an audio buffer. All
// state sits in s_mod; the public calls take RtlApuScope and then use the helpers here, which
// expect the lock to be held already. Starting a voice checks the clip and loop, picks a voice and
// returns an id, which later calls resolve through current_voice. The mixer works out one step per
// voice, then for each output frame reads, scales and advances every voice. A voice is stopped by
// setting its handle to 0, which must happen before its clip is freed.
struct ModSample {
  int16_t* samples;  // owned; null when the entry is free
  uint32_t frames;
  uint32_t rate;
  uint32_t channels;
};

struct ModVoice {
  int32_t handle;  // 0 idle
  // The upper 32 bits are the frame index and the lower 32 the fraction, so frame 1.5 is
  // 0x180000000.
  uint64_t position;
  int32_t gain;
  int32_t pitch;
  int32_t looping;
  uint32_t loop_start;
  uint32_t loop_end;
  uint32_t generation;
};

struct ModAudio {
  ModSample samples[kModAudioSamples];
  ModVoice voices[kModAudioVoices];
  // Sum of the sizes of the copies now held, checked against the budget on registration.
  uint64_t clip_bytes;
  uint32_t voice_generation;
  // Voice index, 0 to 7, where the search for a voice to steal begins.
  uint32_t replace_cursor;
  uint32_t reset_generation;
};

ModAudio s_mod;

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Handles are the entry index plus one, which leaves 0 free to mean "no sample".
const ModSample* sample_of(int handle) {
  if (handle < 1 || handle > kModAudioSamples) return nullptr;
  const ModSample* s = &s_mod.samples[handle - 1];
  return s->samples ? s : nullptr;
}

// The voice an id names while that start is still the voice's, else null.
ModVoice* current_voice(int id) {
  if (id <= 0) return nullptr;
  const int number = id & 0xF;
  if (number < 1 || number > kModAudioVoices) return nullptr;
  ModVoice* v = &s_mod.voices[number - 1];
  // An idle voice, or one started again since the id was made, fails here, so an old id cannot
  // touch the newer sound.
  if (!v->handle || (v->generation & 0x7FFFFFFu) != static_cast<uint32_t>(id) >> 4) return nullptr;
  return v;
}

int voice_id(int index) {
  // Generation 5 on index 2 gives 80 | 3 = 83; current_voice gets voice 3 and generation 5 back
  // from it. The mask keeps the id positive, and the index plus one keeps it from being 0, the
  // failure value.
  return static_cast<int>((s_mod.voices[index].generation * 16u) & 0x7FFFFFF0u) | (index + 1);
}

// Prefers an idle voice, then steals the first one-shot from the cursor on, and takes a looping
// voice only when all of them loop. With the cursor at 6, voices 6 and 7 looping and 0 a one-shot,
// it takes 0 and moves the cursor to 1.
int choose_voice() {
  for (int i = 0; i < kModAudioVoices; i++)
    if (!s_mod.voices[i].handle) return i;
  for (int k = 0; k < kModAudioVoices; k++) {
    const int i = static_cast<int>((s_mod.replace_cursor + k) % kModAudioVoices);
    if (!s_mod.voices[i].looping) {
      s_mod.replace_cursor = (i + 1) % kModAudioVoices;
      return i;
    }
  }
  const int i = static_cast<int>(s_mod.replace_cursor);
  s_mod.replace_cursor = (s_mod.replace_cursor + 1) % kModAudioVoices;
  return i;
}

// Every refusal comes before choose_voice, so a failed start never cuts off a playing voice.
int start_voice(int handle, int gain, bool looping, uint32_t loop_start, uint32_t loop_end) {
  const ModSample* s = sample_of(handle);
  if (!s) return 0;
  gain = clamp(gain, 0, 200);
  if (looping) {
    const uint32_t end = loop_end && loop_end < s->frames ? loop_end : s->frames;
    // A start at or past the end falls back to looping from frame 0: start 500 with end 300 loops
    // 0 to 300. Loops of a single frame are refused.
    if (loop_start >= end) {
      if (end < 2) return 0;
      loop_start = 0;
    }
    if (end - loop_start == 1) return 0;
    loop_end = end;
  } else {
    loop_start = loop_end = 0;
  }
  const int index = choose_voice();
  ModVoice& v = s_mod.voices[index];
  v.handle = handle;
  // Looped voices begin at frame 0 too, so the frames before loop_start are heard once as a
  // lead-in.
  v.position = 0;
  v.gain = gain;
  v.pitch = 1024;
  v.looping = looping ? 1 : 0;
  v.loop_start = loop_start;
  v.loop_end = loop_end;
  v.generation = ++s_mod.voice_generation;
  return voice_id(index);
}

// The sample's value at the voice's position for one channel, interpolated
// towards the next frame.
inline int read_channel(const ModSample& s, uint32_t i, uint32_t fraction, uint32_t channel) {
  const int16_t* frame = s.samples + static_cast<size_t>(i) * s.channels;
  const int a = frame[channel];
  // The last frame has no successor, and reading one would run past the copy.
  if (i + 1 >= s.frames) return a;
  const int b = frame[s.channels + channel];
  // The product needs 64 bits. From 100 towards 200 with a fraction of 0x40000000, a quarter, the
  // result is 125.
  return a + static_cast<int>((static_cast<int64_t>(b - a) * fraction) / (int64_t{1} << 32));
}

// Moves the voice on by one output frame; false when it went idle.
inline bool advance(ModVoice& v, const ModSample& s, uint64_t step) {
  const uint64_t next = v.position + step;
  // A position that wraps past 64 bits ends the voice, looping or not.
  if (next < v.position) return false;
  v.position = next;
  const uint64_t whole = next >> 32;
  if (!v.looping) return whole < s.frames;
  if (whole >= v.loop_end) {
    // Subtracting the loop length keeps the overshoot: in a loop from 100 to 300, position 300.5
    // becomes 100.5. If a step is so long that the result is still outside, the voice restarts at
    // loop_start.
    v.position -= static_cast<uint64_t>(v.loop_end - v.loop_start) << 32;
    const uint64_t w = v.position >> 32;
    if (w < v.loop_start || w >= v.loop_end) v.position = static_cast<uint64_t>(v.loop_start) << 32;
  }
  return true;
}

}  // namespace

int snes_mod_audio_register_pcm_s16(const int16_t* samples, uint32_t frames, uint32_t rate, uint32_t channels) {
  if (!samples || !frames || rate < 8000 || rate > 192000 || (channels != 1 && channels != 2)) return 0;
  // Widened to 64 bits before multiplying, so a huge frame count cannot wrap and slip under the
  // budget.
  const uint64_t bytes = static_cast<uint64_t>(frames) * channels * sizeof(int16_t);
  RtlApuScope lock;
  if (bytes > kModAudioBudgetBytes || s_mod.clip_bytes + bytes > kModAudioBudgetBytes) return 0;
  // The first free entry is reused, so a handle may name a different clip after its old one is
  // unregistered.
  for (int i = 0; i < kModAudioSamples; i++) {
    ModSample& s = s_mod.samples[i];
    if (s.samples) continue;
    auto* copy = static_cast<int16_t*>(malloc(bytes));
    if (!copy) return 0;
    memcpy(copy, samples, bytes);
    s = {copy, frames, rate, channels};
    s_mod.clip_bytes += bytes;
    return i + 1;
  }
  return 0;
}

void snes_mod_audio_unregister(int handle) {
  RtlApuScope lock;
  if (!sample_of(handle)) return;
  // Voices are silenced before the free, as the mixer would otherwise read released memory. The
  // byte count is lowered before the entry is cleared because it is computed from the entry's
  // fields.
  for (ModVoice& v : s_mod.voices)
    if (v.handle == handle) v.handle = 0;
  ModSample& s = s_mod.samples[handle - 1];
  s_mod.clip_bytes -= static_cast<uint64_t>(s.frames) * s.channels * sizeof(int16_t);
  free(s.samples);
  s = {};
}

int snes_mod_audio_play(int handle, int gain) { return snes_mod_audio_play_voice(handle, gain) ? 1 : 0; }

int snes_mod_audio_play_voice(int handle, int gain) {
  RtlApuScope lock;
  return start_voice(handle, gain, false, 0, 0);
}

int snes_mod_audio_play_loop(int handle, int gain, uint32_t loop_start, uint32_t loop_end) {
  RtlApuScope lock;
  return start_voice(handle, gain, true, loop_start, loop_end);
}

int snes_mod_audio_set_voice_gain(int voice_id, int gain) {
  RtlApuScope lock;
  ModVoice* v = current_voice(voice_id);
  if (!v) return 0;
  v->gain = clamp(gain, 0, 200);
  return 1;
}

int snes_mod_audio_set_voice_pitch(int voice_id, int pitch) {
  RtlApuScope lock;
  ModVoice* v = current_voice(voice_id);
  if (!v) return 0;
  // 1024 is normal speed, so the range runs from a quarter speed to four times.
  v->pitch = clamp(pitch, 256, 4096);
  return 1;
}

void snes_mod_audio_stop_voice(int voice_id) {
  RtlApuScope lock;
  if (ModVoice* v = current_voice(voice_id)) v->handle = 0;
}

int snes_mod_audio_voice_active(int voice_id) {
  RtlApuScope lock;
  return current_voice(voice_id) ? 1 : 0;
}

// Clips stay registered. voice_generation is left alone, so ids from before the stop do not match
// voices started right after it.
void snes_mod_audio_stop_all() {
  RtlApuScope lock;
  s_mod.reset_generation++;
  for (ModVoice& v : s_mod.voices) v.handle = 0;
  s_mod.replace_cursor = 0;
}

uint32_t snes_mod_audio_reset_generation() {
  RtlApuScope lock;
  return s_mod.reset_generation;
}

void snes_mod_audio_mix(int16_t* out, int frames, int rate_hz, int channels) {
  if (!out || frames <= 0 || rate_hz < 8000 || rate_hz > 192000 || (channels != 1 && channels != 2)) return;
  // Each voice's step for this call: its rate and pitch stay put during a mix.
  uint64_t steps[kModAudioVoices] = {};
  bool any = false;
  for (int k = 0; k < kModAudioVoices; k++) {
    const ModVoice& v = s_mod.voices[k];
    const ModSample* s = v.handle ? sample_of(v.handle) : nullptr;
    if (!s) continue;
    const uint64_t pitch = v.pitch > 0 ? static_cast<uint64_t>(v.pitch) : 1024;
    // A 22050 Hz clip in a 44100 Hz mix at pitch 1024 moves half a frame, 0x80000000, per output
    // frame; pitch 2048 makes that one whole frame.
    steps[k] = ((static_cast<uint64_t>(s->rate) << 32) / static_cast<uint64_t>(rate_hz)) * pitch / 1024;
    any = true;
  }
  // With nothing to play, the buffer is left exactly as it came in.
  if (!any) {
    for (ModVoice& v : s_mod.voices) v.handle = 0;
    return;
  }
  for (int f = 0; f < frames; f++) {
    int16_t* frame = out + static_cast<size_t>(f) * channels;
    // Sums start from the sound already in the buffer and are held in int, which has ample room
    // for eight voices at 200 percent.
    int left = frame[0];
    int right = channels == 2 ? frame[1] : 0;
    for (int k = 0; k < kModAudioVoices; k++) {
      ModVoice& v = s_mod.voices[k];
      if (!v.handle) continue;
      const ModSample* s = sample_of(v.handle);
      const uint32_t i = static_cast<uint32_t>(v.position >> 32);
      if (!s || (v.position >> 32) >= s->frames) {
        v.handle = 0;
        continue;
      }
      const uint32_t fraction = static_cast<uint32_t>(v.position);
      if (s->channels == 1) {
        const int value = read_channel(*s, i, fraction, 0) * v.gain / 100;
        left += value;
        right += value;
      } else if (channels == 2) {
        left += read_channel(*s, i, fraction, 0) * v.gain / 100;
        right += read_channel(*s, i, fraction, 1) * v.gain / 100;
      } else {
        // Stereo clips are averaged for mono output, so they come out no louder than one channel
        // could.
        const int mono = (read_channel(*s, i, fraction, 0) + read_channel(*s, i, fraction, 1)) / 2;
        left += mono * v.gain / 100;
      }
      if (!advance(v, *s, steps[k])) v.handle = 0;
    }
    // Clamped once after all voices are added, so opposite peaks can cancel first and an excess
    // saturates instead of wrapping.
    frame[0] = static_cast<int16_t>(clamp(left, -32768, 32767));
    if (channels == 2) frame[1] = static_cast<int16_t>(clamp(right, -32768, 32767));
  }
}
