// What the frame blend and the flash guard share: the checks of a frame
// handed in by a host, the stored copy of the previous frame and the row
// walks over a frame whose stride may exceed its width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The largest frame side either filter takes: larger sizes are refused
// before any size product is formed.
constexpr int kHalcynFrameMaxSide = 16384;

// A frame the filters can work on: pixels present, both sides 1..16,384 and
// rows at least 4 x width bytes apart.
inline bool halcyn_frame_ok(const void* pixels, int width, int height, int stride) {
  return pixels && width > 0 && height > 0 && width <= kHalcynFrameMaxSide && height <= kHalcynFrameMaxSide &&
         static_cast<int64_t>(stride) >= 4 * static_cast<int64_t>(width);
}

// Makes room for width x height pixels (sizes multiplied in 64 bits); false
// when memory cannot be had, with the old buffer kept.
bool halcyn_frame_history_fit(uint32_t** history, size_t* capacity, int width, int height);

inline uint8_t* halcyn_frame_row(void* pixels, int stride, int y) {
  return static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(stride) * y;
}

// Copies the frame's rows back to back into the history.
inline void halcyn_frame_store(uint32_t* history, void* pixels, int width, int height, int stride) {
  for (int y = 0; y < height; y++)
    memcpy(history + static_cast<size_t>(y) * width, halcyn_frame_row(pixels, stride, y),
           static_cast<size_t>(width) * 4);
}
