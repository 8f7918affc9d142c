// The GPU HD renderer's running figures, as the performance log reports
// them. The renderer itself fills the record; a build without it leaves the
// record zero.
#pragma once
#include <cstdint>

struct SnesHdGpuStats {
  uint64_t frames;        // frames rendered
  uint64_t upload_bytes;  // bytes of the timed frame's uploads
  uint64_t upload_ns;
  uint64_t draw_ns;
  uint32_t requested_width, requested_height;  // pixels asked for
  uint32_t width, height;                      // pixels admitted
  uint64_t source_bytes;  // the frame record's size
  uint64_t target_bytes;  // the output texture's size
  uint64_t timed_frame;   // the frame number the times belong to
};
