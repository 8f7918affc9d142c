// The flash guard: a post-filter a host may run on each finished 32-bit
// frame to soften full-screen flashes. It follows the average colour of the
// frames; a large jump is eased over two frames, and while the average keeps
// jumping back and forth (and for 44 frames after the last reversal) every
// frame is blended toward the one shown before, so the shown average moves
// by at most `limit` levels a frame. Bytes 0-2 of a pixel are the measured
// and blended channels; byte 3 passes through.
#pragma once

#include <cstddef>
#include <cstdint>

struct HalcynFlashGuard {
  uint32_t* history;  // the frame last shown (after limiting), rows back to back
  size_t capacity;
  int32_t width, height;
  int32_t primed;
  int32_t limit;  // 0..255; 0 is off
  int32_t shown_avg[3];
  int32_t source_avg[3];
  int32_t eased_run;       // consecutive limited frames
  int32_t last_direction;  // +1 brighter, -1 darker, 0 none
  int32_t hold;            // frames left in the flash episode
  uint64_t frames, limited, episodes;
  int32_t peak;  // largest frame-to-frame channel change seen
};

struct HalcynFlashGuardStats {
  uint64_t frames, limited, episodes;
  uint32_t peak;
  uint32_t active;  // 1 while an episode runs
};
static_assert(sizeof(HalcynFlashGuardStats) == 32, "the stats record is 32 bytes");

HalcynFlashGuard* halcyn_flash_guard_create();  // limit 12
void halcyn_flash_guard_destroy(HalcynFlashGuard* guard);
void halcyn_flash_guard_set_limit(HalcynFlashGuard* guard, int limit);  // clamped to 0..255
int halcyn_flash_guard_get_limit(const HalcynFlashGuard* guard);
// Forgets the previous frame and any episode; the counters stay.
void halcyn_flash_guard_reset(HalcynFlashGuard* guard);
// Analyses the frame and limits it in place; 1 when the frame was changed.
// Sides above 16,384 or a stride below 4 x width answer 0 and change nothing.
int halcyn_flash_guard_apply(HalcynFlashGuard* guard, uint32_t* pixels, int width, int height, int stride);
void halcyn_flash_guard_get_stats(const HalcynFlashGuard* guard, HalcynFlashGuardStats* out);
