// S-DSP: the APU's sound generator. Eight BRR voices with gaussian
// interpolation, ADSR/gain envelopes, pitch modulation, noise and the 8-tap
// FIR echo (buffer in audio RAM), computed once per output frame. Owns the
// 8,192-frame output ring the audio output path drains, the optional float
// shadow mixer (dsp_shadow.h) and the optional voice-subset side mixer
// (audio_shadow.h). The audio RAM belongs to the Apu.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct SaveLoadHandler;
struct DspShadowMixer;
struct DspSideMixer;

enum { DSP_RING_FRAMES = 8192, DSP_STATE_SIZE = 33664 };

enum DspEnvState : uint8_t { DSP_ENV_ATTACK = 0, DSP_ENV_DECAY = 1, DSP_ENV_SUSTAIN = 2, DSP_ENV_RELEASE = 4 };

// One voice; 86 bytes, saved as part of the state block. Pads stay zero.
struct DspVoice {
  uint16_t pitch;          // 14 bits used
  uint16_t counter;        // 15-12: sample in block, 11-4: interpolation position
  uint8_t pitch_mod;
  uint8_t pad0;
  int16_t buf[19];         // 0-2: tail of the previous block, 3-18: current block
  uint8_t srcn;
  uint8_t pad1;
  uint16_t next_addr;      // next BRR block
  uint8_t block_flags;     // header & 3 of the last decoded block
  uint8_t pad2;
  int16_t old;
  int16_t older;
  uint8_t noise_on;
  uint8_t pad3;
  uint16_t periods[4];     // attack, decay, sustain, gain
  uint16_t rate_counter;
  uint8_t env_state;       // DspEnvState
  uint8_t pad4;
  uint16_t sustain_level;
  uint8_t gain_mode;       // ADSR1 bit 7 clear
  uint8_t gain_curve;      // 0-3
  uint8_t direct_gain;     // GAIN bit 7 clear
  uint8_t pad5;
  uint16_t direct_value;
  uint16_t level;          // 0-2047
  uint8_t key_on;          // pending
  uint8_t key_off;
  int16_t out;             // last output sample
  int8_t vol_l;
  int8_t vol_r;
  uint8_t echo_on;
  uint8_t pad6;
};
static_assert(sizeof(DspVoice) == 86, "voice record layout");

// The record. Everything up to `ram` is the 33,664-byte state block, in its
// saved layout (little-endian host).
struct Dsp {
  uint8_t regs[128];
  DspVoice voice[8];
  uint16_t dir;            // DIR * 256
  uint8_t even;            // even-sample toggle
  uint8_t mute;
  uint8_t soft_reset;
  int8_t mvol_l;
  int8_t mvol_r;
  uint8_t pad0;
  int16_t noise;           // 15-bit value sign-extended
  uint16_t noise_period;
  uint16_t noise_counter;
  uint8_t echo_writes;     // FLG bit 5 clear
  int8_t evol_l;
  int8_t evol_r;
  int8_t feedback;
  uint16_t echo_start;     // ESA * 256
  uint16_t echo_length;    // 4-byte frames
  uint16_t echo_left;      // frames before the position wraps
  uint16_t echo_pos;       // frame index
  uint8_t fir_index;       // 0-7
  int8_t fir[8];
  uint8_t pad1;
  int16_t fir_hist_l[8];
  int16_t fir_hist_r[8];
  int16_t ring[DSP_RING_FRAMES][2];
  uint32_t ring_write;     // free-running
  uint32_t ring_read;
  uint8_t pad2[4];
  // Host-only, not saved.
  uint8_t* ram;            // audio RAM, not owned
  uint8_t output_suppressed;
  DspShadowMixer* shadow;  // owned; null unless armed
  DspSideMixer* side;      // owned; null until first requested
};
static_assert(offsetof(Dsp, dir) == 816, "state block layout");
static_assert(offsetof(Dsp, noise) == 824, "state block layout");
static_assert(offsetof(Dsp, fir_index) == 842, "state block layout");
static_assert(offsetof(Dsp, fir_hist_l) == 852, "state block layout");
static_assert(offsetof(Dsp, ring) == 884, "state block layout");
static_assert(offsetof(Dsp, ring_write) == 33652, "state block layout");
static_assert(offsetof(Dsp, ram) == DSP_STATE_SIZE, "state block layout");
static_assert(std::is_trivially_copyable_v<Dsp>, "the state block is copied as bytes");

// Ring image for run-ahead and rollback: ring bytes, then the two counters.
struct DspOutputRingState {
  int16_t ring[DSP_RING_FRAMES][2];
  uint32_t write;
  uint32_t read;
};
static_assert(sizeof(DspOutputRingState) == 32776, "ring image layout");

Dsp* dsp_init(uint8_t* apu_ram);
void dsp_free(Dsp* dsp);
void dsp_reset(Dsp* dsp);
void dsp_cycle(Dsp* dsp);
uint8_t dsp_read(Dsp* dsp, uint8_t reg);
void dsp_write(Dsp* dsp, uint8_t reg, uint8_t value);
void dsp_saveload(Dsp* dsp, SaveLoadHandler* h);

// Output ring (audio thread and snapshots; caller holds the audio mutex).
uint32_t dsp_available(const Dsp* dsp);
void dsp_peek(const Dsp* dsp, uint32_t offset, int16_t* left, int16_t* right);
void dsp_advance(Dsp* dsp, uint32_t n);
int dsp_getSamples(Dsp* dsp, int16_t* out, int n);  // interleaved stereo
uint32_t dsp_trimSamples(Dsp* dsp, uint32_t keep);
uint32_t dsp_output_ring_write(const Dsp* dsp);
void dsp_output_ring_set_write(Dsp* dsp, uint32_t counter);
void dsp_output_ring_save(const Dsp* dsp, DspOutputRingState* out);
void dsp_output_ring_restore(Dsp* dsp, const DspOutputRingState* in);
void dsp_set_output_suppressed(Dsp* dsp, bool suppressed);

// Internal to the S-DSP, its side mix and its shadow mixer.
void dsp_handleEcho(Dsp* dsp, int* left, int* right);
inline int dsp_clamp16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
// One voice's output added at its volumes to running sums clamped after every
// voice, as the chip's mixer does (main mix, echo input and side mix alike).
inline void dsp_mix_voice(int* left, int* right, int out, int8_t vol_l, int8_t vol_r) {
  *left = dsp_clamp16(*left + ((out * vol_l) >> 6));
  *right = dsp_clamp16(*right + ((out * vol_r) >> 6));
}
// A voice sum through a master volume; the product cannot fall below -32,768.
inline int dsp_master_out(int sum, int8_t mvol) {
  int v = (sum * mvol) >> 7;
  return v > 32767 ? 32767 : v;
}
extern const int16_t gaussValues[512];
extern const uint16_t rateValues[32];
