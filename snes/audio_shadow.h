// S-DSP voice-subset side mix: a second output mix inside the S-DSP that lets
// only a chosen subset of voices reach the output ring, with an echo computed
// from those voices alone in private memory. The emulated chip is untouched;
// only the frame written to the ring changes. Owned by the Dsp; not saved.
#pragma once
#include <cstdint>

#include "snes/dsp.h"

struct DspSideMixer {
  Dsp dsp;                 // shadow copy of the chip; ram points at `ram` below
  uint8_t ram[65536];      // echo buffer of the side mix only
  uint8_t mask;            // bit v: voice v reaches the output; $FF = off
  uint8_t suspended;
};

// Selects the voices that reach the output ring. False for a null Dsp or when
// the side mixer cannot be allocated (output unchanged).
bool dsp_set_output_voices(Dsp* dsp, uint8_t mask);
// While set, the full mix reaches the ring (rollback re-simulation).
void dsp_suspend_output_filter(Dsp* dsp, bool suspended);

// Internal to the S-DSP.
bool dsp_side_active(const Dsp* dsp);
// Computes the side frame from the main record's state of this frame.
void dsp_side_mix(Dsp* dsp, int* left, int* right);
// Clears the side record and its memory, keeping mask and suspended flag.
void dsp_side_clear(DspSideMixer* side);
