// What the crash-replay capture costs a running game: frames per second of
// the busy test cartridge (work RAM and video RAM written every frame), run
// by the shell's own game record with drawing, with capture off and on in
// the same run. A capture batch is one whole segment (1,800 frames), so it
// carries the segment's own start (snapshot, residue, records) once, as a
// long run does. The writer thread's hashing runs beside the game; the
// writer is drained between batches, outside the timing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_args.h"
#include "game/capture.h"
#include "game/draw_frame.h"
#include "game/game_info.h"
#include "game/presentation_state.h"
#include "game/video_settings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_frame.h"
#include "runtime/util.h"
#include "snes/snes.h"

static const SorvexViewport kViewport = {256, 0, 4.0 / 3.0, 0};

static double run_batch(int frames, bool capture) {
  uint32_t input = 0x40000000u;
  const uint64_t t0 = platform_clock_now_ns();
  for (int i = 0; i < frames; i++) {
    if (capture) SorvexCaptureBefore(input, &kViewport);
    RtlRunFrame(input);
    SorvexDrawPpuFrame();
    if (capture) SorvexCaptureAfter();
    input = 0x40000000u | ((input + 1) & 0xFFF);
  }
  const double secs = static_cast<double>(platform_clock_now_ns() - t0) / 1e9;
  return secs > 0 ? frames / secs : 0;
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
      bench_arg_count(argc, argv, "bench_capture [frames per batch, default 1800]", 1800, 1000000));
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

  double best_off = 0, best_on = 0;
  bool failed = false;
  for (int round = 0; round < 3; round++) {
    const double off = run_batch(frames, false);
    if (off > best_off) best_off = off;
    if (!SorvexCaptureStart(true, dir, &video)) {
      fprintf(stderr, "bench_capture: cannot start the capture in %s\n", dir);
      return 1;
    }
    const double on = run_batch(frames, true);
    failed |= capture_failed();
    SorvexCaptureStop();
    if (on > best_on) best_on = on;
  }
  if (failed) printf("unexpected: the capture stopped during a batch (its writer fell behind)\n");
  printf("capture_off_fps: %.0f frames/s\n", best_off);
  printf("capture_on_fps: %.0f frames/s\n", best_on);
  printf("capture_cost_pct: %.2f %%\n", best_off > 0 ? (best_off - best_on) * 100.0 / best_off : 0.0);
  snes_free(g_snes);
  g_snes = nullptr;
  free(rom);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
