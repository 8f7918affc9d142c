// The game viewport the renderer draws into: the widened frame's width and
// margins and the window's aspect. The shell's video settings fill it.
#pragma once

#include <cstdint>

struct SorvexViewport {
  int frame_width;     // 256..684
  int left_extension;  // (frame_width - 256) / 2
  double aspect;
  uint8_t widened;
};
