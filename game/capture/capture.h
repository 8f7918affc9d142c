// Crash-replay capture and replay. While capture is on, the capture folder
// "<diagnostics>/replay-<UTC time>-<pid>-<n>" holds the run's settings and
// session description and, per segment of at most 1,800 frames, the
// segment's starting state (snapshot, execution residue, course records),
// one input line per frame with fingerprints of the state before it, and
// one "H" line per frame with digests of four state blocks after it (hashed
// and written by the background replay writer). Old segments are deleted so
// that at most the retained number stay. A status text is kept ready for the
// post-mortem report at all times. A later run replays one segment, driven
// by SORVEX_REPLAY_* variables, and stops at the first difference.
// Main thread only, except SorvexCaptureReport.
#pragma once
#include <cstdint>
#include <cstdio>

#include "game/present/video_settings.h"

struct SorvexHostInfo;

constexpr uint64_t kSorvexSegmentFrames = 1800;
constexpr uint32_t kSorvexRetainedSegments = 120;
constexpr size_t kSorvexCaptureFolderMax = 1100;  // bytes of the diagnostics folder text
constexpr size_t kSorvexCaptureStatusBytes = 4096;

// True when capture was not wanted or has started.
bool SorvexCaptureStart(bool enable, const char* diagnostics_folder, const SorvexVideoSettings* settings);
void SorvexCaptureStop();
// Writes host.json while recording (failures are ignored).
void SorvexCaptureHost(const SorvexHostInfo* host, int output_width, int output_height, int aspect_index);
// Around every simulated frame: before RtlRunFrame with its input word and
// viewport, after the frame is drawn.
void SorvexCaptureBefore(uint32_t input, const SorvexViewport* viewport);
void SorvexCaptureAfter();
SorvexViewport SorvexCaptureViewport();
// The current (or last) capture folder; empty before the first start.
const char* SorvexCaptureDirectory();
// The post-mortem report's game section; safe on a faulting thread.
void SorvexCaptureReport(FILE* f);

// Replay: false only when a requested replay cannot be set up.
bool SorvexCaptureReplayLoad();
// 1 a row was accepted (its word and viewport given back), 0 the end of the
// inputs, -1 stop (a malformed row or a divergence).
int SorvexCaptureReplayNext(uint32_t* input, SorvexViewport* viewport);
bool SorvexCaptureReplayActive();
bool SorvexCaptureReplayFailed();
