// Float shadow mixer and mix verifier: an optional floating-point remix of the
// S-DSP's eight voices (cubic interpolation, no per-voice clamping) that
// replaces the chip's dry mix only while a level-envelope verifier finds the
// two mixes in agreement. Armed by SNESHALCYN_AUDIO_SHADOW; owned by the Dsp;
// its state is neither saved nor reset.
#pragma once
#include <cstdint>

struct Dsp;

constexpr int SHADOW_HISTORY = 1024, SHADOW_MESSAGE = 160;

struct ShadowVerifier {
  float hw_l, hw_r, sh_l, sh_r;        // level followers
  float hw_hist[SHADOW_HISTORY][2];
  float sh_hist[SHADOW_HISTORY][2];
  uint32_t hist_count;                 // 0-1024
  uint32_t decimate;                   // 0-63
  uint32_t strikes;
  float gain;                          // scales the shadow mix
  uint8_t calibrated;
  float cal_ratio[3];
  uint32_t cal_count;
  uint8_t enabled;                     // shadow output in use
  uint32_t required_good;
  uint32_t good;
  char message[SHADOW_MESSAGE];        // pending report; empty when none
};

struct DspShadowMixer {
  ShadowVerifier v;
};

// Null unless SNESHALCYN_AUDIO_SHADOW is set to something other than "0".
DspShadowMixer* dsp_shadow_create();
void dsp_shadow_free(DspShadowMixer* m);
// One frame: the outputs get the hardware frame, or the shadow frame while the
// verifier has enabled it.
void dsp_shadow_process(DspShadowMixer* m, const Dsp* dsp, int hw_left, int hw_right, int* out_left,
                        int* out_right);

void shadow_verifier_init(ShadowVerifier* v);
void shadow_verifier_judge(ShadowVerifier* v, float hw_left, float hw_right, float sh_left, float sh_right);

void dsp_shadow_verify_brr();
void dsp_shadow_verify_echo();
