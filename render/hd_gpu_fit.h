// Size rules of the GPU HD renderer as pure functions: admission of a
// requested raster against the texture limit and a byte budget, the fitting
// of a target with supersampling, the output-to-requested sample mapping of
// its programs and the bytes one frame uploads.
#pragma once
#include <cstdint>

// Admits width x scale by lines x scale, halving each side above 1 until the
// RGBA8 target and the coordinate plane fit; false for bad arguments or when
// even 1 x 1 does not fit.
bool hd_gpu_admit_size(uint32_t width, uint32_t lines, uint32_t scale, uint64_t budget, uint32_t limit,
                       uint32_t* out_width, uint32_t* out_height);
// Bytes of a target w x h for a frame width at sampling s: target,
// supersampled intermediate (s > 1) and coordinate plane.
uint64_t hd_gpu_fit_bytes(uint64_t w, uint64_t h, uint32_t frame_width, uint32_t sampling);
// Shrinks (*w, *h) by halving until it fits limit / sampling and the budget;
// false when 1 x 1 does not fit.
bool hd_gpu_fit_target(uint32_t frame_width, uint32_t sampling, uint32_t limit, uint64_t budget, uint32_t* w,
                       uint32_t* h);
// The requested sample of output coordinate x (requested size r, output size
// o, sampling f): each f x f block maps its centre, its members follow.
uint32_t hd_gpu_requested_coord(uint32_t x, uint32_t r, uint32_t o, uint32_t f);
// Bytes uploaded for a frame besides new pictures and tilemaps.
uint64_t hd_gpu_plane_upload_bytes(uint32_t width, uint32_t lines, uint32_t output_height);
