// Image dumps of the game window and of frames: the presented window as PPM
// (read back from GL or the SDL renderer), PPM and BMP writers of 32-bit
// 0x00RRGGBB pixels.
#pragma once
#include <cstdint>

struct SorvexPresenter;

// Writes the presented window as PPM; nothing for an empty window or when
// memory, the read-back or the file cannot be had.
void dump_presenter(SorvexPresenter* presenter, const char* path);
// P6 image; rows from the last when bottom_up; pitch in bytes.
void write_ppm(const char* path, const uint32_t* pixels, int width, int height, bool bottom_up, int pitch);
// 32-bit top-down BMP; true when fully written and closed.
bool write_frame_bmp(const char* path, const uint32_t* pixels, int width, int height);
