// The game viewport the renderer draws into (the widened frame's width and
// margins and the window's aspect) and the HD scales it renders at. The
// shell's video settings fill it.
#pragma once

#include <cstdint>

struct SorvexViewport {
  int frame_width;     // 256..684
  int left_extension;  // (frame_width - 256) / 2
  double aspect;
  uint8_t widened;
};

// The HD scales the renderer and the settings accept.
inline bool SorvexValidHdScale(unsigned scale) { return scale >= 1 && scale <= 10; }
