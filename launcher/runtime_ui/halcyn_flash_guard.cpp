// The flash guard (see halcyn_flash_guard.h).
#include "launcher/runtime_ui/halcyn_flash_guard.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "launcher/runtime_ui/frame_history.h"

namespace {

// Softens sudden jumps in a frame's average colour by blending the frame, in place, towards the
// one shown before. Each apply call measures the incoming averages, lets detect look for reversals
// of direction, then either passes the frame through or eases it. Two averages are kept apart:
// source_avg follows the input, so easing cannot hide a flicker from detect, while shown_avg
// describes the output. The history holds the last output frame and has to be updated together
// with shown_avg.
constexpr int kEpisodeFrames = 44;

// Channel averages over every second row and every fourth column.
void frame_averages(void* pixels, int width, int height, int stride, int32_t avg[3]) {
  // 64 bits are needed: at the largest frame size a channel can sum to about 8.5 billion.
  uint64_t sum[3] = {0, 0, 0};
  for (int y = 0; y < height; y += 2) {
    const uint8_t* row = halcyn_frame_row(pixels, stride, y);
    for (int x = 0; x < width; x += 4) {
      const uint8_t* p = row + x * 4;
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
    }
  }
  // Matches the loop counts with both sizes rounded up: 9 x 5 pixels give columns 0, 4, 8 and rows
  // 0, 2, 4, so 9 samples. It is at least 1 for a valid frame.
  const uint64_t samples = static_cast<uint64_t>((height + 1) / 2) * static_cast<uint64_t>((width - 1) / 4 + 1);
  for (int c = 0; c < 3; c++) avg[c] = static_cast<int32_t>(sum[c] / samples);
}

void count_down(HalcynFlashGuard* g) {
  if (g->hold > 0) g->hold--;
}

// Drops the comparison state but keeps the buffer, the limit and the statistics; the next applied
// frame becomes the new baseline.
void forget(HalcynFlashGuard* g) {
  g->primed = 0;
  g->eased_run = 0;
  g->last_direction = 0;
  g->hold = 0;
}

// Follows the incoming averages: a large change against the previous one in
// the opposite direction of the last large change starts or extends an
// episode.
void detect(HalcynFlashGuard* g, const int32_t a[3]) {
  int32_t change = 0, sum = 0;
  for (int c = 0; c < 3; c++) {
    const int32_t d = a[c] - g->source_avg[c];
    change = abs(d) > change ? abs(d) : change;
    sum += d;
  }
  if (change > g->peak) g->peak = change;
  // Changes that cancel out, such as red +30 and green -30, have no direction. Small changes leave
  // last_direction alone, so a reversal is still noticed when quiet frames lie between two
  // flashes.
  if (sum == 0 || change < g->limit) {
    count_down(g);
  } else {
    const int32_t direction = sum > 0 ? 1 : -1;
    if (g->last_direction != 0 && g->last_direction != direction) {
      // Counted only when no episode is running; further reversals just restart the hold.
      if (g->hold == 0) g->episodes++;
      g->hold = kEpisodeFrames;
    } else {
      count_down(g);
    }
    g->last_direction = direction;
  }
  memcpy(g->source_avg, a, sizeof g->source_avg);
}

// Channels 0-2 become h + ((s - h) * alpha >> 8) (arithmetic shift); byte 3
// is the incoming one.
inline uint32_t limit_pixel(uint32_t s, uint32_t h, int32_t alpha) {
  uint32_t out = s & 0xFF000000u;
  for (int c = 0; c < 3; c++) {
    const int32_t sc = static_cast<int32_t>((s >> (8 * c)) & 0xFF), hc = static_cast<int32_t>((h >> (8 * c)) & 0xFF);
    // With alpha 64, a step from 100 to 200 gives 125 and one from 200 to 100 gives 175. The shift
    // rounds down, so small steps upwards can stay at the held value.
    out |= static_cast<uint32_t>(hc + (((sc - hc) * alpha) >> 8)) << (8 * c);
  }
  return out;
}

// Four pixels at a time: (2d x 128 alpha) >> 16 is (d x alpha) >> 8 exactly,
// with both factors inside 16 signed bits.
inline __m128i limit_half(__m128i s, __m128i h, __m128i alpha128) {
  const __m128i d2 = _mm_slli_epi16(_mm_sub_epi16(s, h), 1);
  return _mm_add_epi16(h, _mm_mulhi_epi16(d2, alpha128));
}

void limit_row(uint8_t* row, uint32_t* held, int width, int32_t alpha) {
  // Alpha must not exceed 255: 255 * 128 is 32640, while 256 * 128 would wrap to a negative 16-bit
  // value.
  const __m128i zero = _mm_setzero_si128(), alpha128 = _mm_set1_epi16(static_cast<int16_t>(alpha * 128));
  const __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * 4));
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + x));
    const __m128i lo = limit_half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(h, zero), alpha128);
    const __m128i hi = limit_half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(h, zero), alpha128);
    const __m128i mixed = _mm_packus_epi16(lo, hi);
    const __m128i out = _mm_or_si128(_mm_andnot_si128(byte3, mixed), _mm_and_si128(byte3, s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x * 4), out);
    // The result also goes into the history, so the next frame is eased from what was shown and
    // not from the raw input.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(held + x), out);
  }
  for (; x < width; x++) {
    uint32_t s;
    memcpy(&s, row + x * 4, 4);
    const uint32_t out = limit_pixel(s, held[x], alpha);
    memcpy(row + x * 4, &out, 4);
    held[x] = out;
  }
}

}  // namespace

HalcynFlashGuard* halcyn_flash_guard_create() {
  auto* g = static_cast<HalcynFlashGuard*>(calloc(1, sizeof(HalcynFlashGuard)));
  if (g) g->limit = 12;
  return g;
}

void halcyn_flash_guard_destroy(HalcynFlashGuard* guard) {
  if (!guard) return;
  free(guard->history);
  free(guard);
}

void halcyn_flash_guard_set_limit(HalcynFlashGuard* guard, int limit) {
  if (guard) guard->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int halcyn_flash_guard_get_limit(const HalcynFlashGuard* guard) { return guard ? guard->limit : 0; }

void halcyn_flash_guard_reset(HalcynFlashGuard* guard) {
  if (guard) forget(guard);
}

int halcyn_flash_guard_apply(HalcynFlashGuard* g, uint32_t* pixels, int width, int height, int stride) {
  if (!g || g->limit == 0 || !halcyn_frame_ok(pixels, width, height, stride)) return 0;
  if (!g->history || g->width != width || g->height != height) {
    // On failure the stored size stays as it was, so the next call tries again.
    if (!halcyn_frame_history_fit(&g->history, &g->capacity, width, height)) return 0;
    g->width = width;
    g->height = height;
    // The stored pixels have the old row layout and cannot be compared with this frame.
    forget(g);
  }
  g->frames++;
  int32_t a[3];
  frame_averages(pixels, width, height, stride, a);
  if (!g->primed) {
    count_down(g);
    memcpy(g->source_avg, a, sizeof a);
    memcpy(g->shown_avg, a, sizeof a);
    halcyn_frame_store(g->history, pixels, width, height, stride);
    g->primed = 1;
    g->eased_run = 0;
    return 0;
  }
  detect(g, a);
  int32_t distance = 0;
  for (int c = 0; c < 3; c++) {
    const int32_t d = abs(a[c] - g->shown_avg[c]);
    distance = d > distance ? d : distance;
  }
  // Outside an episode at most two frames in a row are eased and the third passes whole, so a
  // plain scene cut settles quickly. While hold is above 0 the easing goes on for as long as the
  // distance exceeds the limit.
  if (distance <= g->limit || (g->eased_run >= 2 && g->hold == 0)) {
    g->eased_run = 0;
    halcyn_frame_store(g->history, pixels, width, height, stride);
    memcpy(g->shown_avg, a, sizeof a);
    return 0;
  }
  // The share of the step that keeps the average's move near the limit: limit 12 and distance 120
  // give 25, so about 25/256 of 120, or nearly 12.
  int32_t alpha = g->limit * 256 / distance;
  alpha = alpha < 1 ? 1 : alpha > 255 ? 255 : alpha;
  for (int y = 0; y < height; y++)
    limit_row(halcyn_frame_row(pixels, stride, y), g->history + static_cast<size_t>(y) * width, width, alpha);
  g->eased_run++;
  g->limited++;
  // Measured again from the blended pixels, because rounding makes the result differ slightly from
  // the calculated step.
  frame_averages(pixels, width, height, stride, g->shown_avg);
  return 1;
}

void halcyn_flash_guard_get_stats(const HalcynFlashGuard* guard, HalcynFlashGuardStats* out) {
  if (!out) return;
  // Cleared first, so a null guard reports all zeros.
  memset(out, 0, sizeof *out);
  if (!guard) return;
  out->frames = guard->frames;
  out->limited = guard->limited;
  out->episodes = guard->episodes;
  out->peak = static_cast<uint32_t>(guard->peak);
  out->active = guard->hold > 0 ? 1 : 0;
}
