// Diagnostic writers for comparing runs outside the program: the presenter
// that copies a finished frame and drops BMP files on request, the per-frame
// dump series (pixels, work RAM with its CRC-32, VRAM, CGRAM, PPU registers)
// and the one-shot state bundle of a single frame. All are switched by
// SNESHALCYN_FRAME_BMP* and SNESHALCYN_FRAMEDUMP_* and by their callers.
#pragma once
#include <cstdint>
#include <cstdio>

struct Ppu;

// BMP files with the 54-byte header. The 32-bit form is top-down with the
// pixels as held (B, G, R, fourth byte); the 24-bit form is bottom-up, 256
// wide, with each pixel's first three bytes. false when the file cannot be
// written in full.
bool dump_write_bmp32(const char* path, const uint32_t* pixels, uint32_t pitch_bytes, int width, int height);
bool dump_write_bmp24(const char* path, const uint32_t* pixels, uint32_t pitch_bytes, int height);

// Copies height rows of width packed pixels to dst, then serves the BMP switches.
void RtlWidescreenPresent(uint32_t* dst, uint32_t dst_pitch_bytes, const uint32_t* pixels, int width, int height);

void FrameDump_Init(const char* folder);
void framedump_callback(int32_t frame, const uint8_t* ram);
void FrameDump_Present(uint32_t frame, const uint32_t* pixels, uint32_t pitch_bytes, int width, int height);
void FrameDump_Ppu(uint32_t frame, const Ppu* ppu);

// The state bundle "<folder>/<prefix><suffix>": 0 when every raw data file
// and the audio-port table were written in full, -1 otherwise.
int snes_state_dump(const char* folder, const char* prefix, const uint32_t* pixels, uint32_t pitch_bytes,
                    int first_column, int height, uint32_t frame);
