// The least of versus mode (see versus.h).
#include "game/versus/versus.h"

#include <cstring>

#include "game/video_settings.h"
#include "runtime/common_cpu_infra.h"

SorvexVersusStandIn g_sorvex_versus_stand_in;

// No online screens exist yet.
void SorvexOnlineDraw(uint32_t*, const SorvexViewport*, int) {}

// No online session exists yet, so no shared aspect is forced.
void SorvexNetplayViewport(SorvexViewport* out, const SorvexVideoSettings* video, int width, int height) {
  SorvexCalculateViewport(out, video, width, height);
}
