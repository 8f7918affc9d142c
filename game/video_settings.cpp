// Video settings: the stock profile, aspect names, the HD scale check and the
// game viewport. (The settings file and the remaining presentation helpers
// live with the rest of this unit.)
#include "game/video_settings.h"

#include <cmath>
#include <cstring>

void SorvexVideoStock(SorvexVideoSettings* s) {
  if (!s) return;
  // Zeroing leaves EnhancedRenderer and Aspect at 0, so the stock profile gives the native
  // 256-wide viewport.
  memset(s, 0, sizeof *s);
  s->VIZTuning = 2;
  s->VIZBoost = 2;
  s->VIZExhaust = 2;
  s->Mode7Scale = 2;
  s->Mode7Supersample = 1;
  s->LocalPlayers = 2;
}

// The position is the Aspect value that SorvexCalculateViewport switches on, so reordering the
// names changes what they select.
static const char* const kAspectNames[] = {"4:3", "16:9", "21:9", "32:9", "Fit"};

// The match is exact, including case. On failure *out keeps its value; a null out just tests the
// name.
int SorvexParseAspect(const char* text, int* out) {
  if (!text) return 0;
  for (int i = 0; i < 5; i++) {
    if (strcmp(text, kAspectNames[i]) == 0) {
      if (out) *out = i;
      return 1;
    }
  }
  return 0;
}

bool SorvexValidHdScale(unsigned scale) { return scale >= 1 && scale <= 10; }

static void viewport_native(SorvexViewport* out) {
  out->frame_width = 256;
  out->left_extension = 0;
  out->aspect = 4.0 / 3.0;
  out->widened = 0;
}

static void viewport_fixed(SorvexViewport* out, int width, double aspect) {
  out->frame_width = width;
  out->left_extension = (width - 256) / 2;
  out->aspect = aspect;
  out->widened = 1;
}

void SorvexCalculateViewport(SorvexViewport* out, const SorvexVideoSettings* s, int window_w, int window_h) {
  if (!out) return;
  // Filled in first so that each early return below leaves a complete viewport.
  viewport_native(out);
  if (!s || !s->EnhancedRenderer) return;
  switch (s->Aspect) {
    case 1: viewport_fixed(out, 342, 16.0 / 9.0); return;
    case 2: viewport_fixed(out, 448, 7.0 / 3.0); return;
    case 3: viewport_fixed(out, 682, 32.0 / 9.0); return;
    case 4: {
      if (window_w <= 0 || window_h <= 0) return;
      double r = static_cast<double>(window_w) / window_h;
      if (r < 4.0 / 3.0) r = 4.0 / 3.0;
      if (r > 32.0 / 9.0) r = 32.0 / 9.0;
      // Rounds to an even width so both sides extend equally. A 1920x1080 window gives 1.778 * 96
      // = 170.67, rounded to 171 and doubled to 342, the same as the fixed 16:9 case.
      const int even = 2 * static_cast<int>(std::floor(r * 192 * 0.5 + 0.5));
      int width = even < 256 ? 256 : even > 684 ? 684 : even;
      out->frame_width = width;
      out->left_extension = width / 2 - 128;
      out->aspect = r;
      // A window at 4:3 or narrower comes out at exactly 256 and does not count as widened.
      out->widened = even > 256;
      return;
    }
    default: return;
  }
}
