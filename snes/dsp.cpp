// S-DSP: register decoding, the per-frame voice loop (BRR decode, gaussian
// interpolation, envelopes, pitch modulation, noise), the FIR echo, the output
// ring and the state block. Works per output frame, integer arithmetic only.
// The side mix lives in audio_shadow.cpp, the float shadow mixer in
// dsp_shadow.cpp.
#include "snes/dsp.h"

#include <cstdlib>
#include <cstring>

#include "framework/audio_trace.h"
#include "base/saveload.h"
#include "snes/audio_shadow.h"
#include "snes/dsp_shadow.h"

// Makes one stereo frame per dsp_cycle call. dsp_write decodes register bytes into fields as they
// arrive; run_voices then turns them into a dry sum, decoding sample blocks as the voices use them
// up, and master volume, shadow mixer, side mix and echo follow in that order. The frame enters a
// ring that dsp_getSamples, dsp_peek and dsp_advance read. Sample directory, sample data and echo
// buffer share one RAM addressed with 16 wrapping bits, so it must hold 65,536 bytes.
static inline uint16_t ram_word(const uint8_t* ram, uint16_t addr) {
  return (uint16_t)(ram[addr] | (ram[(uint16_t)(addr + 1)] << 8));
}

// The RAM is borrowed, and dsp_free does not release it. The record starts zeroed, so dsp_reset
// must run before the first frame to give the noise seed and the echo counters usable values.
Dsp* dsp_init(uint8_t* apu_ram) {
  Dsp* dsp = static_cast<Dsp*>(calloc(1, sizeof(Dsp)));
  if (!dsp) return nullptr;
  dsp->ram = apu_ram;
  dsp->shadow = dsp_shadow_create();
  return dsp;
}

void dsp_free(Dsp* dsp) {
  if (!dsp) return;
  dsp_shadow_free(dsp->shadow);
  free(dsp->side);
  free(dsp);
}

void dsp_reset(Dsp* dsp) {
  if (!dsp) return;
  dsp->output_suppressed = 0;
  if (dsp->side) dsp_side_clear(dsp->side);
  // Clears the leading bytes that dsp_saveload stores. Pointers set by dsp_init must lie beyond
  // them, since nothing sets them again here.
  memset(dsp, 0, DSP_STATE_SIZE);
  dsp->regs[0x7C] = 0xFF;
  dsp->mute = 1;
  dsp->soft_reset = 1;
  // The seed must not be 0: step_noise shifts and XORs the value, and from 0 it would give 0
  // forever.
  dsp->noise = -16384;
  dsp->echo_length = 1;
  // dsp_handleEcho decrements before it tests for 0, so the count has to start at 1 or more.
  dsp->echo_left = 1;
}

uint8_t dsp_read(Dsp* dsp, uint8_t reg) { return dsp->regs[reg & 0x7F]; }

static void write_voice_reg(DspVoice* v, int lo, uint8_t value) {
  switch (lo) {
    case 0x0: v->vol_l = (int8_t)value; break;
    case 0x1: v->vol_r = (int8_t)value; break;
    case 0x2: v->pitch = (uint16_t)((v->pitch & 0x3F00) | value); break;
    case 0x3: v->pitch = (uint16_t)((v->pitch & 0x00FF) | ((value & 0x3F) << 8)); break;
    case 0x4: v->srcn = value; break;
    case 0x5:
      // Attack takes the odd entries 1-31 and decay the even entries 16-30: value $8F selects
      // entry 31 for attack and entry 16 for decay.
      v->periods[0] = rateValues[(value & 15) * 2 + 1];
      v->periods[1] = rateValues[((value >> 4) & 7) * 2 + 16];
      v->gain_mode = (value & 0x80) ? 0 : 1;
      break;
    case 0x6:
      v->periods[2] = rateValues[value & 31];
      // Levels run from 256 to 2048. The top one lies above the highest envelope level, 2047, so
      // decay ends at its first step.
      v->sustain_level = (uint16_t)(((value >> 5) + 1) * 256);
      break;
    case 0x7:
      // With bit 7 clear the low seven bits set the level outright, at most 127 * 16 = 2032; with
      // it set they choose a curve and a rate.
      v->direct_gain = (value & 0x80) ? 0 : 1;
      if (value & 0x80) {
        v->gain_curve = (value >> 5) & 3;
        v->periods[3] = rateValues[value & 31];
      } else {
        v->direct_value = (uint16_t)(value * 16);
      }
      break;
    default: break;  // $x8/$x9 are overwritten every frame
  }
}

void dsp_write(Dsp* dsp, uint8_t reg, uint8_t value) {
  reg &= 0x7F;
  audio_trace_on_reg_write(reg, value);
  int lo = reg & 15, x = reg >> 4;
  if (lo < 10) {
    write_voice_reg(&dsp->voice[x], lo, value);
  } else if (lo == 0xF) {
    dsp->fir[x] = (int8_t)value;
  } else if (lo == 0xC) {
    switch (x) {
      case 0: dsp->mvol_l = (int8_t)value; break;
      case 1: dsp->mvol_r = (int8_t)value; break;
      case 2: dsp->evol_l = (int8_t)value; break;
      case 3: dsp->evol_r = (int8_t)value; break;
      case 4:
        // The key bits are just stored here; run_voices acts on them in even frames. It clears
        // key_on once used, while key_off stays until it is written again.
        for (int i = 0; i < 8; i++) dsp->voice[i].key_on = (value >> i) & 1;
        break;
      case 5:
        for (int i = 0; i < 8; i++) dsp->voice[i].key_off = (value >> i) & 1;
        break;
      case 6:
        dsp->soft_reset = (value >> 7) & 1;
        dsp->mute = (value >> 6) & 1;
        dsp->echo_writes = (value & 0x20) ? 0 : 1;
        dsp->noise_period = rateValues[value & 31];
        break;
      case 7: dsp->regs[0x7C] = 0; return;  // ENDX: any write clears it
    }
  } else if (lo == 0xD) {
    switch (x) {
      case 0: dsp->feedback = (int8_t)value; break;
      case 2:
        for (int i = 0; i < 8; i++) dsp->voice[i].pitch_mod = (value >> i) & 1;
        break;
      case 3:
        for (int i = 0; i < 8; i++) dsp->voice[i].noise_on = (value >> i) & 1;
        break;
      case 4:
        for (int i = 0; i < 8; i++) dsp->voice[i].echo_on = (value >> i) & 1;
        break;
      case 5: dsp->dir = (uint16_t)(value << 8); break;
      case 6: dsp->echo_start = (uint16_t)(value << 8); break;
      // The length is in frames of 4 bytes: value 5 gives 2560 frames, or 10,240 bytes, and 0
      // gives a single frame. dsp_handleEcho takes it up when the current pass ends.
      case 7: dsp->echo_length = (value & 15) ? (uint16_t)((value & 15) * 512) : 1; break;
      default: break;
    }
  }
  dsp->regs[reg] = value;
}

// A block's 16 samples into decode-buffer entries 3-18, one loop per filter.
// The address and the two previous samples stay in locals: the buffer's
// 16-bit stores could otherwise alias them.
template <int kFilter>
static void decode_samples(const uint8_t* ram, DspVoice* v, int shift) {
  uint16_t addr = v->next_addr;
  int old = v->old, older = v->older;
  for (int k = 0; k < 16; k++) {
    uint8_t byte = ram[addr];
    int nib = (k & 1) ? (byte & 15) : (byte >> 4);
    if (k & 1) addr++;
    // Sign-extends four bits: 15 becomes 7 - 8 = -1, and 7 becomes 15 - 8 = 7.
    int s = (nib ^ 8) - 8;
    // Shifts above 12 keep nothing but the sign, as -2048 or 0.
    if (shift <= 12)
      s = (s << shift) >> 1;
    else
      s = s < 0 ? -2048 : 0;
    // Negating before the shift decides the rounding: with old = 8, -8 >> 4 is -1 and the result
    // 7, where 8 - (8 >> 4) would stay 8. The error would feed into later samples, so the forms
    // must be kept exactly.
    if constexpr (kFilter == 1) s += old + ((-old) >> 4);
    if constexpr (kFilter == 2) s += 2 * old + ((-3 * old) >> 5) - older + (older >> 4);
    if constexpr (kFilter == 3) s += 2 * old + ((-13 * old) >> 6) - older + ((3 * older) >> 4);
    s = dsp_clamp16(s);
    // After the clamp the sample wraps to 15 bits: 20000 doubles to 40000, becomes -25536 as 16
    // bits and ends as -12768.
    s = (int16_t)(s * 2) >> 1;
    v->buf[3 + k] = (int16_t)s;
    older = old;
    old = s;
  }
  v->next_addr = addr;
  v->old = (int16_t)old;
  v->older = (int16_t)older;
}

// Decodes the voice's next 9-byte BRR block into decode-buffer entries 3-18.
static void decode_brr(Dsp* dsp, int vi) {
  DspVoice* v = &dsp->voice[vi];
  const uint8_t* ram = dsp->ram;
  // The last three samples move to the front, so the four-point interpolation can reach across the
  // block border.
  v->buf[0] = v->buf[16];
  v->buf[1] = v->buf[17];
  v->buf[2] = v->buf[18];
  // These flags belong to the block just finished. Bit 0 marks an end: play goes on at the loop
  // address, the directory entry's second word, and the voice's ENDX bit is set. Without bit 1 the
  // voice is silenced too, though decoding continues.
  if (v->block_flags & 1) {
    v->next_addr = ram_word(ram, (uint16_t)(dsp->dir + 4 * v->srcn + 2));
    dsp->regs[0x7C] |= (uint8_t)(1 << vi);
    if (v->block_flags == 1) {
      v->env_state = DSP_ENV_RELEASE;
      v->level = 0;
    }
  }
  // The header holds shift, filter and flags: $B6 means shift 11, filter 1 and flags 2.
  uint8_t header = ram[v->next_addr];
  v->next_addr++;
  v->block_flags = header & 3;
  const int shift = header >> 4;
  switch ((header >> 2) & 3) {
    case 0: decode_samples<0>(ram, v, shift); break;
    case 1: decode_samples<1>(ram, v, shift); break;
    case 2: decode_samples<2>(ram, v, shift); break;
    default: decode_samples<3>(ram, v, shift); break;
  }
}

static inline int gauss_sample(const DspVoice* v) {
  // The top four bits of the counter pick the sample and the next eight the fraction: $3A50 gives
  // i = 3 and f = 165. The highest i, 15, reads up to entry 18, the buffer's last.
  int i = v->counter >> 12, f = (v->counter >> 4) & 255;
  const int16_t* g = gaussValues;
  const int16_t* b = v->buf + i;
  int t = ((g[255 - f] * b[0]) >> 10) + ((g[511 - f] * b[1]) >> 10) + ((g[256 + f] * b[2]) >> 10);
  // The first three products wrap to 16 bits and the fourth is added with a clamp, so the terms
  // can't be reordered.
  t = (int16_t)t;
  t += (g[f] * b[3]) >> 10;
  return dsp_clamp16(t) >> 1;
}

// The exponential decrease of decay, sustain and gain curve 1; never below 0.
static inline int exp_decreased(int level) {
  // Falls faster at high levels: 2047 loses 8, 1 loses 1, and 0 stays 0 because -1 >> 8 is -1.
  level -= ((level - 1) >> 8) + 1;
  return level < 0 ? 0 : level;
}

// Counts the rate counter; true when the envelope steps this frame.
static inline bool rate_tick(DspVoice* v, uint16_t period) {
  // Period 0 means the envelope stands still. The counter is not restarted when the phase changes,
  // and a period shorter than the count reached takes effect on the next call.
  if (period == 0) return false;
  if (++v->rate_counter < period) return false;
  v->rate_counter = 0;
  return true;
}

static void run_envelope(DspVoice* v) {
  // Release ignores the envelope registers and falls by 8 a frame, so full level takes 256 frames
  // to reach 0.
  if (v->env_state == DSP_ENV_RELEASE) {
    v->level = v->level >= 8 ? (uint16_t)(v->level - 8) : 0;
    return;
  }
  if (v->gain_mode == 0) {
    int idx = v->env_state >= DSP_ENV_SUSTAIN ? 2 : v->env_state;
    if (!rate_tick(v, v->periods[idx])) return;
    if (v->env_state == DSP_ENV_ATTACK) {
      // The fastest attack reaches 2047 in two steps; the others take 63 steps of 32 to reach
      // 2016, where decay begins.
      int level = v->level + (v->periods[0] == 1 ? 1024 : 32);
      v->level = (uint16_t)(level > 2047 ? 2047 : level);
      if (v->level >= 2016) v->env_state = DSP_ENV_DECAY;
    } else if (v->env_state == DSP_ENV_DECAY) {
      v->level = (uint16_t)exp_decreased(v->level);
      if (v->level < v->sustain_level) v->env_state = DSP_ENV_SUSTAIN;
    } else {
      v->level = (uint16_t)exp_decreased(v->level);
    }
    return;
  }
  if (v->direct_gain) {
    v->level = v->direct_value;
    return;
  }
  if (!rate_tick(v, v->periods[3])) return;
  int level = v->level;
  switch (v->gain_curve & 3) {
    case 0: level = level >= 32 ? level - 32 : 0; break;
    case 1: level = exp_decreased(level); break;
    case 2: level += 32; break;
    case 3: level += level < 0x600 ? 32 : 8; break;
  }
  v->level = (uint16_t)(level > 2047 ? 2047 : level);
  // The phase moves on in gain mode too, so a later switch to the other mode continues from a
  // phase that fits the level.
  if (v->env_state == DSP_ENV_ATTACK && v->level >= 2016)
    v->env_state = DSP_ENV_DECAY;
  else if (v->env_state == DSP_ENV_DECAY && v->level < v->sustain_level)
    v->env_state = DSP_ENV_SUSTAIN;
}

// Runs all eight voices and accumulates the clamped dry sums. The frame's
// flags and the previous voice's output are kept in locals: the byte stores
// to the registers would otherwise make the compiler reload them per voice.
static void run_voices(Dsp* dsp, int* left, int* right) {
  const bool even = dsp->even != 0, softReset = dsp->soft_reset != 0;
  uint8_t* const regs = dsp->regs;
  int l = 0, r = 0;
  int prevOut = 0;  // voice vi - 1's output of this frame (pitch modulation)
  for (int vi = 0; vi < 8; vi++) {
    DspVoice* v = &dsp->voice[vi];
    unsigned pitch = v->pitch;
    if (v->pitch_mod && vi > 0) {
      // 1024 stands for unchanged pitch: a previous output of 8192 adds 512, so pitch $1000
      // becomes $1800. Voice 0 has no earlier voice and ignores the flag.
      int factor = (int16_t)((prevOut >> 4) + 1024);
      pitch = (uint16_t)((factor * (int)pitch) >> 10);
      if (pitch > 0x3FFF) pitch = 0x3FFF;
    }
    // Pitch $1000 moves one sample a frame, and passing $FFFF means 16 samples are used up. The
    // $3FFF pitch limit keeps that to one block a frame. Decoding comes before the silent
    // shortcut, so silent voices still advance and set ENDX bits.
    const unsigned counter = v->counter + pitch;
    if (counter > 0xFFFF) [[unlikely]] decode_brr(dsp, vi);
    v->counter = (uint16_t)counter;
    if (v->level == 0 && v->env_state == DSP_ENV_RELEASE && !(even && v->key_on && !v->key_off)) {
      // Released and silent with no key-on due: the envelope stays at 0 (a
      // soft reset changes nothing), so the output is 0 and adds nothing to
      // sums that are already in range. The sample is not needed.
      v->out = 0;
      prevOut = 0;
      regs[vi * 16 + 8] = 0;
      regs[vi * 16 + 9] = 0;
      continue;
    }
    // Taken before the key handling, which may clear the buffer. Noise replaces the sample, while
    // decoding goes on underneath.
    int sample = v->noise_on ? dsp->noise : gauss_sample(v);
    if (even) {
      // Key-off wins over key-on, which then stays stored until an even frame finds key-off
      // cleared.
      if (v->key_off) {
        v->env_state = DSP_ENV_RELEASE;
      } else if (v->key_on) {
        v->key_on = 0;
        // Cleared so that decode_brr starts at the address set next instead of jumping to the loop
        // address. Until the counter next overflows, the zeroed buffer plays silence.
        v->block_flags = 0;
        v->next_addr = ram_word(dsp->ram, (uint16_t)(dsp->dir + 4 * v->srcn));
        memset(v->buf, 0, sizeof v->buf);
        v->level = 0;
        v->env_state = DSP_ENV_ATTACK;
      }
    }
    // Comes after the key handling, so a soft reset also cancels a key-on from the same frame.
    if (softReset) {
      v->env_state = DSP_ENV_RELEASE;
      v->level = 0;
    }
    run_envelope(v);
    int o = (int16_t)((sample * v->level) >> 11);
    v->out = (int16_t)o;
    prevOut = o;
    regs[vi * 16 + 8] = (uint8_t)(v->level >> 4);
    regs[vi * 16 + 9] = (uint8_t)(o >> 7);
    dsp_mix_voice(&l, &r, o, v->vol_l, v->vol_r);
  }
  *left = l;
  *right = r;
}

void dsp_handleEcho(Dsp* dsp, int* left, int* right) {
  uint8_t* ram = dsp->ram;
  // Each echo frame holds left and right, low byte first. The slot is read before it is rewritten
  // below, which makes the delay one full pass of the buffer.
  uint16_t a = (uint16_t)(dsp->echo_start + 4 * dsp->echo_pos);
  int idx = dsp->fir_index & 7;
  dsp->fir_hist_l[idx] = (int16_t)((int16_t)ram_word(ram, a) >> 1);
  dsp->fir_hist_r[idx] = (int16_t)((int16_t)ram_word(ram, (uint16_t)(a + 2)) >> 1);
  int echo[2] = {0, 0};
  uint64_t taps;
  memcpy(&taps, dsp->fir, sizeof taps);
  if (taps) {  // all taps zero: the filter gives 0
    // Both sides in one pass over the taps, oldest sample first.
    const int16_t* hl = dsp->fir_hist_l;
    const int16_t* hr = dsp->fir_hist_r;
    int sl = 0, sr = 0;
    for (int k = 0; k < 7; k++) {
      // idx holds the newest sample and idx + 1 the oldest, so tap 0 meets the oldest. Tap 7 is
      // left for after the loop, since the first seven wrap to 16 bits and the last is added with
      // a clamp.
      const int tap = dsp->fir[k], j = (idx + k + 1) & 7;
      sl += (tap * hl[j]) >> 6;
      sr += (tap * hr[j]) >> 6;
    }
    sl = (int16_t)sl + (int16_t)((dsp->fir[7] * hl[idx]) >> 6);
    sr = (int16_t)sr + (int16_t)((dsp->fir[7] * hr[idx]) >> 6);
    echo[0] = dsp_clamp16(sl) & ~1;
    echo[1] = dsp_clamp16(sr) & ~1;
  }
  *left = dsp_clamp16(*left + ((dsp->evol_l * echo[0]) >> 7));
  *right = dsp_clamp16(*right + ((dsp->evol_r * echo[1]) >> 7));
  if (dsp->echo_writes) {
    int in_l = 0, in_r = 0;
    for (int vi = 0; vi < 8; vi++) {
      const DspVoice* v = &dsp->voice[vi];
      if (!v->echo_on) continue;
      // Uses the outputs that run_voices stored, so the voices must have run for this frame.
      dsp_mix_voice(&in_l, &in_r, v->out, v->vol_l, v->vol_r);
    }
    int wl = dsp_clamp16(in_l + ((echo[0] * dsp->feedback) >> 7)) & ~1;
    int wr = dsp_clamp16(in_r + ((echo[1] * dsp->feedback) >> 7)) & ~1;
    ram[a] = (uint8_t)wl;
    ram[(uint16_t)(a + 1)] = (uint8_t)(wl >> 8);
    ram[(uint16_t)(a + 2)] = (uint8_t)wr;
    ram[(uint16_t)(a + 3)] = (uint8_t)(wr >> 8);
  }
  dsp->echo_pos++;
  dsp->fir_index = (uint8_t)((idx + 1) & 7);
  if (--dsp->echo_left == 0) {
    dsp->echo_left = dsp->echo_length;
    dsp->echo_pos = 0;
  }
}

static void step_noise(Dsp* dsp) {
  if (dsp->noise_period == 0) return;
  if (++dsp->noise_counter < dsp->noise_period) return;
  dsp->noise_counter = 0;
  int n = dsp->noise;
  int next = (((n ^ (n >> 1)) & 1) << 14) | ((n >> 1) & 0x3FFF);
  dsp->noise = (int16_t)((next ^ 0x4000) - 0x4000);  // sign-extend from bit 14
}

void dsp_cycle(Dsp* dsp) {
  int left, right;
  run_voices(dsp, &left, &right);
  int L = dsp_master_out(left, dsp->mvol_l), R = dsp_master_out(right, dsp->mvol_r);
  if (dsp->shadow) dsp_shadow_process(dsp->shadow, dsp, L, R, &L, &R);
  bool side = dsp_side_active(dsp);
  int sl = 0, sr = 0;
  if (side) dsp_side_mix(dsp, &sl, &sr);
  // Runs even when the side mix replaces its result, because it also writes the echo buffer and
  // moves the echo position.
  dsp_handleEcho(dsp, &L, &R);
  if (side) {
    L = sl;
    R = sr;
  }
  // Muting comes last, so voices and echo go on changing underneath.
  if (dsp->mute) L = R = 0;
  step_noise(dsp);
  if (!dsp->output_suppressed) {
    // The counters run freely, and their unsigned difference stays right when they wrap. A full
    // ring drops the new frame and keeps the old ones.
    uint32_t fill = dsp->ring_write - dsp->ring_read;
    int dropped = 1;
    if (fill <= DSP_RING_FRAMES - 1) {
      int16_t* slot = dsp->ring[dsp->ring_write & (DSP_RING_FRAMES - 1)];
      slot[0] = (int16_t)L;
      slot[1] = (int16_t)R;
      dsp->ring_write++;
      dropped = 0;
    }
    audio_trace_on_sample((int16_t)L, (int16_t)R, dropped, dsp->ring_write - dsp->ring_read);
  }
  dsp->even ^= 1;
}

void dsp_saveload(Dsp* dsp, SaveLoadHandler* h) {
  // Loading writes straight into the live record, which is why a refused state must still be
  // clamped below.
  saveload_bytes(h, dsp, DSP_STATE_SIZE);
  // Indexes into 8- and 4-entry tables: a state that holds anything else is
  // refused, and clamped so the live record can never index out of bounds.
  bool bad = dsp->fir_index > 7;
  for (int i = 0; i < 8; i++) bad |= dsp->voice[i].gain_curve > 3;
  if (bad) {
    RtlStateStreamFail(h);
    dsp->fir_index &= 7;
    for (int i = 0; i < 8; i++) dsp->voice[i].gain_curve &= 3;
  }
}

uint32_t dsp_available(const Dsp* dsp) { return dsp ? dsp->ring_write - dsp->ring_read : 0; }

// Makes no check of its own: offset must be below dsp_available, or the slot holds no waiting
// frame.
void dsp_peek(const Dsp* dsp, uint32_t offset, int16_t* left, int16_t* right) {
  const int16_t* slot = dsp->ring[(dsp->ring_read + offset) & (DSP_RING_FRAMES - 1)];
  *left = slot[0];
  *right = slot[1];
}

void dsp_advance(Dsp* dsp, uint32_t n) {
  uint32_t fill = dsp->ring_write - dsp->ring_read;
  // Limited to the fill, so the read counter can't pass the write counter.
  uint32_t k = n < fill ? n : fill;
  if (k == 0) return;
  uint32_t before = dsp->ring_read;
  dsp->ring_read += k;
  audio_trace_on_consume(before, k, fill - k);
}

// n counts stereo frames, so out needs room for 2 * n values. Returns how many frames were copied.
int dsp_getSamples(Dsp* dsp, int16_t* out, int n) {
  if (n <= 0) return 0;
  uint32_t fill = dsp->ring_write - dsp->ring_read;
  uint32_t k = (uint32_t)n < fill ? (uint32_t)n : fill;
  for (uint32_t i = 0; i < k; i++) dsp_peek(dsp, i, &out[2 * i], &out[2 * i + 1]);
  dsp_advance(dsp, k);
  return (int)k;
}

uint32_t dsp_trimSamples(Dsp* dsp, uint32_t keep) {
  uint32_t fill = dsp->ring_write - dsp->ring_read;
  if (fill <= keep) return 0;
  // Drops the oldest frames and leaves the newest keep of them.
  dsp->ring_read = dsp->ring_write - keep;
  return fill - keep;
}

uint32_t dsp_output_ring_write(const Dsp* dsp) { return dsp ? dsp->ring_write : 0; }

void dsp_output_ring_set_write(Dsp* dsp, uint32_t counter) {
  if (!dsp) return;
  // The signed difference finds a counter behind the reader, even across a wrap: with read at 100,
  // 90 gives -10, and the ring becomes empty at 100.
  dsp->ring_write = (int32_t)(counter - dsp->ring_read) < 0 ? dsp->ring_read : counter;
}

void dsp_output_ring_save(const Dsp* dsp, DspOutputRingState* out) {
  if (!dsp || !out) return;
  memcpy(out->ring, dsp->ring, sizeof out->ring);
  out->write = dsp->ring_write;
  out->read = dsp->ring_read;
}

void dsp_output_ring_restore(Dsp* dsp, const DspOutputRingState* in) {
  if (!dsp || !in) return;
  memcpy(dsp->ring, in->ring, sizeof dsp->ring);
  dsp->ring_write = in->write;
  dsp->ring_read = in->read;
}

// While suppressed, frames are still computed and state moves on, but nothing enters the ring or
// the sample trace.
void dsp_set_output_suppressed(Dsp* dsp, bool suppressed) {
  if (dsp) dsp->output_suppressed = suppressed ? 1 : 0;
}
