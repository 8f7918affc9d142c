// Interim facade: keeps the root and reports success until the course-pack
// loader is part of the build.
#include "content/tracks.h"

#include <cstdio>

static char s_root[1024];

bool SorvexTracksInit(const char* root, bool) {
  snprintf(s_root, sizeof s_root, "%s", root ? root : "");
  return true;
}
const char* SorvexTracksError() { return ""; }
const char* SorvexTracksRoot() { return s_root; }
bool SorvexTracksSave() { return true; }
