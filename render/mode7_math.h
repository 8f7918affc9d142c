// Mode 7 math: one scanline's Mode 7 registers as an affine mapping from
// screen columns to plane coordinates (exact to the PPU at integer columns),
// plane sampling from video RAM, and the blending of two mappings between
// the previous and the current simulated frame. Pure functions.
#pragma once
#include <cstdint>

struct SorvexMode7Row {
  double u0, v0;          // plane coordinates of column 0, 1/256 plane pixels
  double step_u, step_v;  // per screen column
  uint8_t flags;          // M7SEL: bit 0 h flip, 1 v flip, 6 outside tile 0, 7 no repeat
};

// regs: M7A, M7B, M7C, M7D (signed), M7X, M7Y, M7HOFS, M7VOFS (13-bit).
SorvexMode7Row* SorvexMode7Transform(SorvexMode7Row* out, const uint16_t regs[8], uint8_t m7sel, int line);
// Colour index at a (fractional) screen column; 0 is transparent.
uint8_t SorvexMode7Sample(const SorvexMode7Row* row, const uint8_t* vram, double x);
// Weight of the current frame in [0, 1].
double SorvexMode7Blend(const SorvexMode7Row* prev, const SorvexMode7Row* cur, double alpha);
SorvexMode7Row* SorvexMode7Interpolate(SorvexMode7Row* out, const SorvexMode7Row* prev, const SorvexMode7Row* cur,
                                       double alpha);
// Column where the line passes nearest the plane point, and that distance.
bool SorvexMode7Project(const SorvexMode7Row* row, double px, double py, double* column, double* distance);

// The 10-bit signed offset clip of H - X and V - Y.
int32_t SorvexMode7Clip(int32_t n);
// Sign extension of a 13-bit register value.
inline int32_t SorvexMode7Signed13(uint16_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 19) >> 19; }
// Pixel (u & 7, v & 7) of tile `tile` of the plane's character data.
inline uint8_t SorvexMode7TilePixel(const uint8_t* vram, uint32_t tile, int32_t u, int32_t v) {
  return vram[2 * ((tile & 255) * 64 + (v & 7) * 8 + (u & 7)) + 1];
}
