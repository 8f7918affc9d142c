// The end of a session, in one order for every way the loop ends: report,
// optional dumps, what must survive (course records, save RAM), then every
// service taken down, the audio stream before the console it reads.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "framework/snes_rewind.h"
#include "game/audio_stream.h"
#include "game/capture/capture.h"
#include "game/capture/diagnostics.h"
#include "game/capture/fault_hooks.h"
#include "game/features/feature_layer.h"
#include "game/main_loop.h"
#include "game/present/presentation_state.h"
#include "runtime/rtl_host.h"
#include "game/startup.h"
#include "game/versus/versus_controls.h"
#include "game/versus/versus_shell.h"
#include "game/capture/window_dump.h"
#include "render/frame_capture.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_saves.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"
#include "platform/files.h"

namespace {

// Ends a session: the last sample and the report come first, then the dumps requested through
// environment variables, the saves and the teardown. The dumps read live state (frame pixels,
// g_ram, DSP registers), so they must run before the renderer, devices and console go. An unset or
// empty variable skips its dump. A failed dump never stops the shutdown, and only the DSP one
// changes the exit code, through g_selftest_failed.
const char* env_path(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : nullptr;
}

void dump_frame(const SorvexLoop* loop) {
  const char* path = env_path("SNESHALCYN_FRAME_BMP");
  if (!path) return;
  // The HD frame is larger by its scale in both directions: a 256-pixel frame width at scale 4 is
  // written as 1024. The plain frame uses scale 1.
  const int scale = SorvexHdFrame() ? SorvexHdScale() : 1;
  const uint32_t* pixels = SorvexHdFrame() ? SorvexHdFrame() : loop->devices->frame_pixels;
  if (!write_frame_bmp(path, pixels, SorvexFrameWidth() * scale, SorvexFrameHeight() * scale))
    fprintf(stderr, "Unable to write frame dump: %s\n", path);
}

void dump_wram() {
  const char* path = env_path("SNESHALCYN_WRAM_DUMP");
  if (!path) return;
  FILE* f = platform_file_open_write(path, "wb");
  const bool ok = f && fwrite(g_ram, 1, sizeof g_ram, f) == sizeof g_ram;
  if (f) fclose(f);
  if (!ok) fprintf(stderr, "Unable to write WRAM capture\n");
}

void dump_dsp(const SorvexSession& s) {
  const char* path = env_path("SORVEX_TEST_DSP_DUMP");
  if (!path) return;
  uint8_t regs[128] = {0};
  // The audio stream is still open at this point, so the registers are read under the APU lock.
  // The file is written after the unlock, which keeps disk time out of the lock.
  RtlApuLock();
  Dsp* dsp = s.console && s.console->apu ? s.console->apu->dsp : nullptr;
  // With no console or DSP the loop does not run and the file holds 128 zero bytes.
  for (int r = 0; dsp && r < 128; r++) regs[r] = dsp_read(dsp, (uint8_t)r);
  RtlApuUnlock();
  FILE* f = platform_file_open_write(path, "wb");
  bool ok = f && fwrite(regs, 1, sizeof regs, f) == sizeof regs;
  // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed write.
  if (f && fclose(f) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "Unable to write DSP capture\n");
    g_selftest_failed = true;
  }
}

void final_sample(SorvexLoop* loop) {
  if (!loop->session->diagnostics) return;
  SorvexSampleInput in = {};
  SorvexLoopSampleCounters(loop, &in);
  SorvexDiagnosticsSample(&in, true);
  SorvexDiagnosticsStop();
}

}  // namespace

int SorvexShutdown(SorvexLoop* loop) {
  SorvexSession& s = *loop->session;
  final_sample(loop);
  const uint64_t missed = SorvexLoopMissed(loop);
  fprintf(stderr,
          "[sorvex-presentation] simulation=%ld presentations=%llu missed=%llu target_hz=%.3f audio_underruns=%llu\n",
          loop->frame_counter, (unsigned long long)loop->presentations, (unsigned long long)missed, loop->target_hz,
          (unsigned long long)SorvexAudioUnderruns());
  if (s.benchmark) {
    const double seconds = SorvexClockNow() - loop->start_time;
    printf("SNESHALCYN_BENCHMARK {\"game\":\"Sorvex Veloria\",\"frames\":%ld,\"seconds\":%.9f,\"fps\":%.3f,"
           "\"presentations\":%llu}\n",
           loop->frame_counter, seconds, seconds > 0 ? loop->frame_counter / seconds : 0.0,
           (unsigned long long)loop->presentations);
    fflush(stdout);
  }
  dump_frame(loop);
  dump_wram();
  dump_dsp(s);
  SorvexFaultFinish();
  SorvexTracksSavesFinish();
  // An online session stops netplay here and does not write save RAM.
  if (s.online) SorvexNetplayStop();
  else RtlWriteSram();
  SorvexSetMode7Hd(0, nullptr, 0);
  SorvexSetGpuHd(false);
  SorvexRendererShutdown();
  SorvexLocalControlsDestroy(static_cast<SorvexLocalControls*>(loop->state.controls));
  loop->state.controls = nullptr;
  SorvexLocalShutdown();
  SorvexLocalModeShutdown();
  SorvexAudioClose();
  SorvexCalloutsShutdown();
  snes_rewind_shutdown();
  SorvexDevicesDestroy(loop->devices);
  // The mutex goes after SorvexAudioClose and after dump_dsp, which locks it.
  RtlApuMutexDestroy();
  SDL_Quit();
  if (s.console) RtlFreeConsole(s.console);
  s.console = nullptr;
  // The next session overwrites these pointers without freeing them, so the console and the ROM
  // image must be released here.
  SorvexSessionRelease(&s);
  // A result of 4 also keeps main from starting another session, since it repeats only on 0.
  return g_selftest_failed ? 4 : 0;
}
