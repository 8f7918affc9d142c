// The opt-in performance log: one JSON object per line in
// "<folder>/performance-<UTC time>-<pid>-<n>.jsonl" with a session record
// (build, renderer, machine), event records, a sample record at most every
// two seconds (rates, presentation-interval percentiles, per-stage timings,
// the GPU HD renderer's figures) and a final record. Every entry point is
// cheap and silent while the log is closed, so callers time and report
// unconditionally. Main thread only.
#pragma once
#include <cstdint>

#include "game/present/video_settings.h"
#include "render/hd_gpu_stats.h"

// The shell's description of its host, filled once the window exists; also
// written into the capture's host file.
struct SorvexHostInfo {
  const char* version;
  const char* revision;
  const char* framework_revision;
  const char* ui_revision;
  const char* build_type;
  const char* compiler;
  const char* backend;
  const char* gpu;
  const char* gpu_vendor;
  const char* graphics_driver;
  const char* shader_path;  // null: none
  bool shader_loaded;
  bool linear_filter;
  bool audio_enabled;
  bool rewind_enabled;
  int32_t vsync;  // swap interval or renderer vsync, -99 unknown
  uint32_t allocated_scale;
};

// What the main loop knows at a sample.
struct SorvexSampleInput {
  uint64_t simulated_frames;
  uint64_t presentations;
  uint64_t missed_presentations;
  SorvexVideoSettings settings;
  SorvexViewport viewport;
  int32_t output_width, output_height;  // window pixels
  uint32_t effective_scale;
  uint32_t render_workers;
  double target_hz;
  double display_hz;
  bool fullscreen;
  bool suspended;
  uint32_t scene, subscene;  // work RAM $0054, $0055
  int32_t controller_instance, left_x, left_y;
  uint32_t controller_buttons;
  bool controller_attached;
  int32_t source_height;  // 0 reads 224
  SnesHdGpuStats hd_gpu;
};

enum SorvexDiagnosticsStage {
  kStageSimulation = 0,
  kStagePpu = 1,
  kStageComposition = 2,
  kStageUpload = 3,
  kStageDrawSubmit = 4,
  kStagePresent = 5,
  kStagePacingWait = 6,
  kStagePaused = 7,
};
constexpr int kSorvexDiagnosticsStages = 8;
constexpr int kSorvexIntervalBuckets = 513;  // 0.25 ms each; the last holds 128 ms and up

// True when enable is false or the log is open. An open log is closed first.
bool SorvexDiagnosticsStart(bool enable, const char* folder, const SorvexHostInfo* host);
// Counter value to hand to End; 0 while the log is closed.
uint64_t SorvexDiagnosticsBegin();
void SorvexDiagnosticsEnd(int stage, uint64_t begin);
// Once per presented frame.
void SorvexDiagnosticsPresented();
// An event record; the interval across it is not counted.
void SorvexDiagnosticsEvent(const char* name, int detail);
// Once per loop pass (final at shutdown).
void SorvexDiagnosticsSample(const SorvexSampleInput* input, bool final);
void SorvexDiagnosticsStop();
