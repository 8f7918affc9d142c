// What the crash-replay capture costs a running game: frames per second of
// the busy test cartridge (work RAM and video RAM written every frame), run
// by the shell's own game record with drawing, with capture off and on in
// the same run. Capture is on by default, so its whole cost counts: frames
// are timed on the process's CPU clock, which adds the replay writer
// thread's digests and writes to the game thread's own work, and an on
// batch ends only once the writer has taken every frame it was given.
// Other programs on a busy machine do not count. A capture batch runs
// after the capture's first frame (the writer and segment 0 are made once
// a run); the start of a later segment (snapshot, residue, records), paid
// once every 1,800 frames, is timed on its own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "bench_args.h"
#include "framework/replay_writer.h"
#include "game/capture/capture.h"
#include "game/capture/capture_internal.h"
#include "game/present/draw_frame.h"
#include "game/game_info.h"
#include "game/present/presentation_state.h"
#include "game/present/video_settings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_frame.h"
#include "platform/files.h"
#include "snes/snes.h"

static const SorvexViewport kViewport = {256, 0, 4.0 / 3.0, 0};

static uint64_t cpu_ns(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

struct BatchRate {
  double fps;         // frames per second of process CPU time: both threads
  double thread_fps;  // the game thread's alone
};

// The writer is idle again (it sleeps while idle, so the wait costs no CPU).
static void drain_writer() {
  while (sorvex_capture_queued_bytes() != 0) platform_sleep_micros(200);
}

static BatchRate run_batch(int frames, bool capture) {
  uint32_t input = 0x40000000u;
  const uint64_t p0 = cpu_ns(CLOCK_PROCESS_CPUTIME_ID), t0 = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
  for (int i = 0; i < frames; i++) {
    if (capture) SorvexCaptureBefore(input, &kViewport);
    RtlRunFrame(input);
    SorvexDrawPpuFrame();
    if (capture) SorvexCaptureAfter();
    input = 0x40000000u | ((input + 1) & 0xFFF);
  }
  const uint64_t t1 = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
  if (capture) drain_writer();
  const double secs = static_cast<double>(cpu_ns(CLOCK_PROCESS_CPUTIME_ID) - p0) / 1e9;
  const double thread_secs = static_cast<double>(t1 - t0) / 1e9;
  return {secs > 0 ? frames / secs : 0, thread_secs > 0 ? frames / thread_secs : 0};
}

static bool capture_failed() {
  char buf[8192] = {};
  FILE* f = tmpfile();
  if (!f) return true;
  SorvexCaptureReport(f);
  rewind(f);
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  return strstr(buf, "\"status\":\"recording\"") == nullptr;
}

int main(int argc, char** argv) {
  const int frames = static_cast<int>(
      bench_arg_count(argc, argv, "bench_capture [frames per batch, default 600]", 600, 1000000));
  const char* path = SORVEX_TEST_ROM_DIR "/frame_busy.sfc";
  size_t size = 0;
  uint8_t* rom = ReadWholeFile(path, &size);
  if (!rom || size != 524288) {
    fprintf(stderr, "bench_capture: cannot read %s (build the test cartridges)\n", path);
    return 1;
  }
  RtlRegisterGame(SorvexGameInfo());
  if (!SnesInit(rom, static_cast<uint32_t>(size))) {
    fprintf(stderr, "bench_capture: cannot build the machine\n");
    return 1;
  }
  char dir[] = "/tmp/sorvex-bench-capture-XXXXXX";
  if (platform_make_temp_dir(dir) != 0) {
    fprintf(stderr, "bench_capture: cannot make a scratch folder\n");
    return 1;
  }
  static uint32_t target[256 * 224];
  SorvexBeginDrawing(target, 1024);
  SorvexVideoSettings video;
  SorvexVideoDefaults(&video);
  run_batch(60, false);  // boot and the first second of guest time

  // Short off and on batches alternate and the cost is the median over the
  // pairs, so that the load of a shared machine drifting between batches
  // cancels out. After each on batch one frame starts a new segment (the
  // clock is nudged, which the capture takes for a discontinuity): that
  // frame's extra time is the segment start, which a long run pays once
  // every 1,800 frames.
  const int pairs = 15;
  std::vector<double> costs, thread_costs, frame_share, starts_ms;
  double best_off = 0, best_on = 0;
  bool failed = false;
  for (int pair = 0; pair < pairs; pair++) {
    const BatchRate off = run_batch(frames, false);
    if (!SorvexCaptureStart(true, dir, &video)) {
      fprintf(stderr, "bench_capture: cannot start the capture in %s\n", dir);
      return 1;
    }
    run_batch(1, true);  // the writer and segment 0, as at the start of a run
    const BatchRate on = run_batch(frames, true);
    g_cpu.master_clock += 8;
    const BatchRate start = run_batch(1, true);
    failed |= capture_failed();
    SorvexCaptureStop();
    best_off = std::max(best_off, off.fps);
    best_on = std::max(best_on, on.fps);
    costs.push_back(off.fps > 0 ? (off.fps - on.fps) * 100.0 / off.fps : 0.0);
    thread_costs.push_back(off.thread_fps > 0 ? (off.thread_fps - on.thread_fps) * 100.0 / off.thread_fps : 0.0);
    // The same extra CPU time against the console's own frame (60.0988 Hz).
    if (off.fps > 0 && on.fps > 0) frame_share.push_back((1.0 / on.fps - 1.0 / off.fps) * 60.0988 * 100.0);
    if (start.fps > 0 && on.fps > 0) starts_ms.push_back((1.0 / start.fps - 1.0 / on.fps) * 1000.0);
  }
  // The capture file's digest is FNV-1a 32, one serial multiply chain per
  // block; the writer overlaps the chains, so the 128 KiB work RAM chain
  // alone is the least any capture of this format can cost per frame.
  static uint8_t wram_copy[131072];
  std::vector<double> floor_us;
  for (int k = 0; k < 31; k++) {
    memcpy(wram_copy, g_snes->ram, sizeof wram_copy);
    const uint64_t d0 = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
    volatile uint32_t sink = replay_fnv1a32(wram_copy, sizeof wram_copy);
    (void)sink;
    floor_us.push_back(static_cast<double>(cpu_ns(CLOCK_THREAD_CPUTIME_ID) - d0) / 1000.0);
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  if (failed) printf("unexpected: the capture stopped during a batch (its writer fell behind)\n");
  printf("capture_off_fps: %.0f frames/s\n", best_off);
  printf("capture_on_fps: %.0f frames/s\n", best_on);
  printf("capture_cost_pct: %.2f %%\n", median(costs));
  printf("capture_game_thread_cost_pct: %.2f %%\n", median(thread_costs));
  printf("capture_cost_of_console_frame_pct: %.2f %%\n", median(frame_share));
  const double floor_med = median(floor_us);
  printf("capture_digest_floor_us: %.1f us\n", floor_med);
  if (best_off > 0) printf("capture_digest_floor_pct: %.2f %%\n", floor_med * best_off / 1e4);
  if (!starts_ms.empty()) printf("capture_segment_start: %.2f ms\n", median(starts_ms));
  snes_free(g_snes);
  g_snes = nullptr;
  free(rom);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
