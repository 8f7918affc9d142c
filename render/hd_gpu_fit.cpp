// Size rules of the GPU HD renderer (see hd_gpu_fit.h).
#include "render/hd_gpu_fit.h"

// The coordinate plane holds width + 1 texels a row at 16 bytes each, counted here as four RGBA8
// pixels; its width does not grow with scale.
static uint64_t admit_bytes(uint64_t rw, uint64_t rh, uint32_t width) { return (rw + 4ull * (width + 1)) * rh * 4; }

bool hd_gpu_admit_size(uint32_t width, uint32_t lines, uint32_t scale, uint64_t budget, uint32_t limit,
                       uint32_t* out_width, uint32_t* out_height) {
  if (width < 1 || width > 1024 || lines < 1 || lines > 512 || scale < 1 || scale > 64 || budget < 4) return false;
  uint64_t rw = static_cast<uint64_t>(width) * scale, rh = static_cast<uint64_t>(lines) * scale;
  // 256 x 224 at scale 4 needs 7,354,368 bytes; under a budget of 4,000,000 one halving gives 512
  // x 448 and 2,759,680.
  for (;;) {
    if (rw <= limit && rh <= limit && budget >= admit_bytes(rw, rh, width)) break;
    if (rw == 1 && rh == 1) return false;
    if (rw > 1) rw >>= 1;
    if (rh > 1) rh >>= 1;
  }
  if (out_width) *out_width = static_cast<uint32_t>(rw);
  if (out_height) *out_height = static_cast<uint32_t>(rh);
  return true;
}

// Without supersampling there is no intermediate, so the rule is admission's.
uint64_t hd_gpu_fit_bytes(uint64_t w, uint64_t h, uint32_t frame_width, uint32_t sampling) {
  const uint64_t s = sampling;
  if (s <= 1) return admit_bytes(w, h, frame_width);
  return (w * h * (s * s + 1) + (frame_width + 1ull) * s * h * 4) * 4;
}

bool hd_gpu_fit_target(uint32_t frame_width, uint32_t sampling, uint32_t limit, uint64_t budget, uint32_t* w,
                       uint32_t* h) {
  if (!w || !h || *w == 0 || *h == 0 || sampling < 1) return false;
  // A limit below sampling makes this 0, so the loop runs down to 1 x 1 and returns false with
  // that size written back.
  const uint32_t m = limit / sampling;
  for (;;) {
    if (*w <= m && *h <= m && budget >= hd_gpu_fit_bytes(*w, *h, frame_width, sampling)) return true;
    if (*w == 1 && *h == 1) return false;
    if (*w > 1) *w >>= 1;
    if (*h > 1) *h >>= 1;
  }
}

uint32_t hd_gpu_requested_coord(uint32_t x, uint32_t r, uint32_t o, uint32_t f) {
  if (f == 0 || o < f) return 0;
  // With r 1024, o 512 and f 2, x 5 lies in block 2: 5 * 512 / 512 = 5, then 5 * 2 + 1 = 11.
  return (2u * (x / f) + 1u) * (r / f) / (2u * (o / f)) * f + x % f;
}

uint64_t hd_gpu_plane_upload_bytes(uint32_t width, uint32_t lines, uint32_t output_height) {
  // The last term is the affine plane's two texels, four doubles, per output row.
  return static_cast<uint64_t>(lines) * width * 16 + static_cast<uint64_t>(lines) * 608 +
         static_cast<uint64_t>(output_height) * 32;
}
