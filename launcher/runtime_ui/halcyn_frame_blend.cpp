// The frame blend (see halcyn_frame_blend.h).
#include "launcher/runtime_ui/halcyn_frame_blend.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "launcher/runtime_ui/frame_history.h"

namespace {

// The rounded-down average of each byte, without carries between bytes.
inline uint32_t byte_average(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

// Gives the same result as byte_average, so a pixel does not depend on its column. For 3 and 4 the
// rounded-up average is 4, the low bits differ, and 4 - 1 = 3; for 4 and 6 nothing is taken off.
inline __m128i byte_average4(__m128i a, __m128i b) {
  // The rounded-up average less the bit it rounded up by.
  const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
  return _mm_sub_epi8(_mm_avg_epu8(a, b), odd);
}

// One row: out = avg(row, held); with keep, the incoming row goes to held.
void blend_row(uint8_t* row, uint32_t* held, int width, bool keep) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    // Both inputs are loaded before either buffer is written, because the output replaces the row
    // that s came from.
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * 4));
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x * 4), byte_average4(s, h));
    // The source pixels are kept, not the blended ones; otherwise older frames would trail on
    // through each later average.
    if (keep) _mm_storeu_si128(reinterpret_cast<__m128i*>(held + x), s);
  }
  // The one to three pixels left over: at width 10 the loop above covers 0 to 7 and this one 8 and
  // 9.
  for (; x < width; x++) {
    uint32_t s;
    memcpy(&s, row + x * 4, 4);
    const uint32_t out = byte_average(s, held[x]);
    memcpy(row + x * 4, &out, 4);
    if (keep) held[x] = s;
  }
}

void blend_frame(HalcynFrameBlend* b, uint32_t* pixels, int stride, bool keep) {
  // The stride counts bytes and may include padding, while history is packed at exactly width
  // pixels a row.
  for (int y = 0; y < b->height; y++)
    blend_row(halcyn_frame_row(pixels, stride, y), b->history + static_cast<size_t>(y) * b->width, b->width, keep);
}

bool same_size(const HalcynFrameBlend* b, int width, int height) {
  return b->history && b->width == width && b->height == height;
}

// A new size: room for it, nothing valid yet.
bool resize(HalcynFrameBlend* b, int width, int height) {
  if (!halcyn_frame_history_fit(&b->history, &b->capacity, width, height)) return false;
  b->width = width;
  b->height = height;
  // Stored rows were laid out for the old width, so they must not be blended at the new one.
  b->valid = 0;
  return true;
}

}  // namespace

HalcynFrameBlend* halcyn_frame_blend_create() {
  // Zeroed memory means no history and valid 0, so the first apply takes the storing path.
  return static_cast<HalcynFrameBlend*>(calloc(1, sizeof(HalcynFrameBlend)));
}

void halcyn_frame_blend_destroy(HalcynFrameBlend* blend) {
  if (!blend) return;
  free(blend->history);
  free(blend);
}

void halcyn_frame_blend_reset(HalcynFrameBlend* blend) {
  if (blend) blend->valid = 0;
}

int halcyn_frame_blend_apply(HalcynFrameBlend* blend, uint32_t* pixels, int width, int height, int stride) {
  if (!blend || !halcyn_frame_ok(pixels, width, height, stride)) return 0;
  if (same_size(blend, width, height) && blend->valid) {
    blend_frame(blend, pixels, stride, true);
    return 1;
  }
  if (!same_size(blend, width, height) && !resize(blend, width, height)) return 0;
  halcyn_frame_store(blend->history, pixels, width, height, stride);
  blend->valid = 1;
  return 0;
}

int halcyn_frame_blend_apply_holding(HalcynFrameBlend* blend, uint32_t* pixels, int width, int height, int stride) {
  if (!blend || !halcyn_frame_ok(pixels, width, height, stride)) return 0;
  if (!same_size(blend, width, height)) {
    // The result can be ignored: either way there is no frame to blend until
    // halcyn_frame_blend_apply stores one.
    resize(blend, width, height);
    return 0;
  }
  if (!blend->valid) return 0;
  blend_frame(blend, pixels, stride, false);
  return 1;
}
