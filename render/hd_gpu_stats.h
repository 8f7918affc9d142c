// The GPU HD renderer's running figures, as the performance log reports
// them. The renderer itself fills the record; a build without it leaves the
// record zero.
#pragma once
#include <cstdint>

struct SnesHdGpuStats {
  uint64_t frames;        // frames rendered
  uint64_t upload_bytes;  // bytes of the last frame's uploads
  uint64_t upload_ns;     // of the timed frame
  uint64_t draw_ns;
  uint32_t requested_width, requested_height;  // pixels asked for (divided back by the sampling)
  uint32_t width, height;                      // pixels drawn
  uint64_t source_bytes;  // resident picture and tilemap textures
  uint64_t target_bytes;  // the output texture's size
  uint64_t timers_available;  // 1 when GL timer queries time the frames
  uint64_t timed_frame;   // the frame number the times belong to
};
