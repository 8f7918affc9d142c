// Composition half of the presentation pipeline: decides which picture
// stands for this presentation (online lobby screens, the versus set-up wait
// screen, the local versus panes or the single-player picture), has the
// renderers draw it for the interpolation fraction, at native resolution, at
// CPU HD scale or as GPU HD frame records, and draws the course-library and
// title-menu overlays on top. Main thread.
#pragma once
#include <cstdint>

void SorvexPresent(double alpha);
// Presentations composed since the process started.
uint64_t SorvexPresentCount();
