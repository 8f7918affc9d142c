// Race camera of the native versus race: per player and simulated frame the
// Mode 7 values the cartridge would have written for that player's machine
// (one perspective matrix row per road scanline, road centre and scroll,
// the panorama scrolls above the horizon, the view angle), plus the per-view
// course palette cycling, the flash colours, the coasting pose of a finished
// machine and the drop offset of the arrival animation. ROM data is read
// through the reader; nothing is cached.
#pragma once
#include <cstdint>

#include "game/versus/race/sorvex_machine.h"

struct SorvexMachineState;

constexpr int kSorvexCameraFirstLine = 48;
constexpr int kSorvexCameraRows = 176;  // scanlines 48..223

struct SorvexCamera {
  int16_t rows[kSorvexCameraRows][4];  // A, B, C, D
  uint16_t centre_x, centre_y, offset_x, offset_y;
  uint16_t bg1_hofs, bg1_vofs, bg2_hofs, bg2_vofs;
  uint8_t angle;  // 0..191
};

// The eight values in Mode 7 register order (M7A..M7VOFS).
struct SorvexCameraLine {
  int16_t a, b, c, d;
  uint16_t centre_x, centre_y, offset_x, offset_y;
};

int SorvexCameraBuild(SorvexCamera* camera, const SorvexMachineState* state, const SorvexRomReader* reader);
bool SorvexCameraAtLine(const SorvexCamera* camera, int scanline, SorvexCameraLine* out);
uint16_t SorvexCameraFlashColor(uint16_t color, uint32_t step, bool dim);
// out[i] = in[map[i]] for the map after `frame` cycling steps; returns out + 256.
uint8_t* SorvexCameraCoursePalette(uint8_t* out, const uint8_t* in, uint32_t kind, uint32_t phase, uint32_t frame,
                                   int group_count, const uint8_t* group_bases);
int SorvexCameraArrivalOffset(int frames);
int SorvexCameraFinishPose(SorvexMachineState* out, const SorvexMachineState* state, const SorvexRomReader* reader,
                           uint32_t frames);
