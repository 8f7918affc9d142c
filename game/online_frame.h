// Online versus before each frame: the course load that resets the machine
// with the session's course configured, the frame-begin slot of the versus
// record that runs inner frames until the cartridge program reaches its
// title state (phases 1-3) or the native race exists (phase 4), and the QA
// fixtures SORVEX_TEST_ONLINE_FIXTURE names ("teleport", "crash"), which act
// on the racing world before each frame.
#pragma once
#include <cstdint>

// Inner frames one bootstrap may run.
constexpr int kSorvexOnlineInnerFrames = 2400;

// Resets the machine and the session, configures local versus with the key
// and keeps the viewport; the configure result (non-zero: accepted).
int SorvexOnlineLoadCourse(uint64_t key);
// 1 lets the outer frame run, 0 vetoes it (after a failed bootstrap with
// the frame's result set to 0). The input words are not used.
bool online_frame_begin(uint32_t* inputs);
// The QA fixture of this frame, online only (run_one_frame calls it).
void SorvexOnlineFixtureFrame();
