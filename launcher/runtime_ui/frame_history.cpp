// The filters' stored frame (see frame_history.h).
#include "launcher/runtime_ui/frame_history.h"

#include <cstdlib>

// Reuses the caller's buffer while its capacity, counted in pixels and not bytes, suffices;
// otherwise reallocates it at 4 bytes per pixel, never shrinking it.
bool halcyn_frame_history_fit(uint32_t** history, size_t* capacity, int width, int height) {
  const uint64_t need = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (*history && *capacity >= need) return true;
  auto* grown = static_cast<uint32_t*>(realloc(*history, need * 4));
  if (!grown) return false;
  *history = grown;
  *capacity = need;
  return true;
}
