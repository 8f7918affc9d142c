// The frame blend: a post-filter a host may run on each finished 32-bit
// frame, making every pixel the byte-wise average of this frame and the
// previous source frame (the library service behind the frame-blend
// setting).
#pragma once

#include <cstddef>
#include <cstdint>

struct HalcynFrameBlend {
  uint32_t* history;  // the previous source frame, rows back to back
  size_t capacity;    // pixels history can hold
  int32_t width, height;
  int32_t valid;  // history holds a whole frame of that size
};

HalcynFrameBlend* halcyn_frame_blend_create();
void halcyn_frame_blend_destroy(HalcynFrameBlend* blend);
// The next apply starts afresh.
void halcyn_frame_blend_reset(HalcynFrameBlend* blend);
// Blends the frame in place with the stored one and stores the incoming
// frame; 1 when it blended. The first frame of a size is only stored (0).
// Sides above 16,384 or a stride below 4 x width answer 0 and change nothing.
int halcyn_frame_blend_apply(HalcynFrameBlend* blend, uint32_t* pixels, int width, int height, int stride);
// Blends with the stored frame and leaves it as it is; never primes.
int halcyn_frame_blend_apply_holding(HalcynFrameBlend* blend, uint32_t* pixels, int width, int height, int stride);
