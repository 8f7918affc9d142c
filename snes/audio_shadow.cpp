// S-DSP voice-subset side mix: keeps a private copy of the chip that follows
// the real one every frame, silences the voices outside the mask and runs the
// echo on its own memory, so the ring gets only the chosen voices and their
// echo. Nothing here touches the real chip's state or audio RAM.
#include "snes/audio_shadow.h"

#include <cstdlib>
#include <cstring>

// State-block bytes the side record takes from the chip each frame: registers,
// voices and every global up to the FIR coefficients; not the FIR histories.
enum { SIDE_COPY_BYTES = 852 };
static_assert(offsetof(Dsp, fir_hist_l) == SIDE_COPY_BYTES, "side copy stops before the FIR histories");

void dsp_side_clear(DspSideMixer* side) {
  memset(&side->dsp, 0, sizeof side->dsp);
  memset(side->ram, 0, sizeof side->ram);
  side->dsp.ram = side->ram;
}

bool dsp_set_output_voices(Dsp* dsp, uint8_t mask) {
  if (!dsp) return false;
  if (!dsp->side && mask == 0xFF) return true;
  if (!dsp->side) {
    DspSideMixer* side = static_cast<DspSideMixer*>(calloc(1, sizeof(DspSideMixer)));
    if (!side) return false;
    side->dsp.ram = side->ram;
    side->mask = 0xFF;
    dsp->side = side;
  }
  if (mask != dsp->side->mask) {
    dsp_side_clear(dsp->side);
    dsp->side->mask = mask;
  }
  return true;
}

void dsp_suspend_output_filter(Dsp* dsp, bool suspended) {
  if (dsp && dsp->side) dsp->side->suspended = suspended ? 1 : 0;
}

bool dsp_side_active(const Dsp* dsp) {
  return dsp->side && dsp->side->mask != 0xFF && !dsp->side->suspended;
}

void dsp_side_mix(Dsp* dsp, int* left, int* right) {
  Dsp* s = &dsp->side->dsp;
  uint8_t mask = dsp->side->mask;
  memcpy(s, dsp, SIDE_COPY_BYTES);
  int l = 0, r = 0;
  for (int vi = 0; vi < 8; vi++) {
    DspVoice* v = &s->voice[vi];
    if (!((mask >> vi) & 1)) v->out = 0;
    dsp_mix_voice(&l, &r, v->out, v->vol_l, v->vol_r);
  }
  int L = dsp_master_out(l, s->mvol_l), R = dsp_master_out(r, s->mvol_r);
  dsp_handleEcho(s, &L, &R);
  *left = L;
  *right = R;
}
