// Run-ahead over the runtime's rollback snapshots. The machine's
// `resimulating` byte marks every speculative frame but the last, so only
// the last one draws.
#include "framework/snes_runahead.h"

#include <cstdio>
#include <cstdlib>

#include "nethost/snes_netplay_probe.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_audio.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_game.h"
#include "runtime/rtl_rollback.h"
#include "snes/snes.h"

// Runs each real frame, then up to four more with the same input so the host can show a later
// picture, and puts the machine back where the real frame left it. snes_runahead_run_frame keeps a
// fixed order: save, speculate, let the host capture, rewind the audio, load. It returns 0 when it
// ran nothing and 1 when the frame has been run.
SpcPlayer* g_spc_player = nullptr;

static int s_frames = 0;
static SnesRunaheadCaptureFn s_capture = nullptr;
static void* s_capture_ctx = nullptr;
static int s_unrewindable = 0;
static int s_warned = 0;
static uint8_t* s_blob = nullptr;
static uint64_t s_cap = 0;

void snes_runahead_reset_for_test() {
  snes_runahead_shutdown();
  s_frames = 0;
  s_capture = nullptr;
  s_capture_ctx = nullptr;
  s_unrewindable = 0;
  s_warned = 0;
}

void snes_runahead_set_frames(int count) {
  const int clamped = count < 0 ? 0 : count > 4 ? 4 : count;
  if (clamped == s_frames) return;
  s_frames = clamped;
  fprintf(stderr, "[runahead] %d frame(s)%s\n", clamped, count <= 0 ? " (off)" : "");
}

int snes_runahead_frames() { return s_frames; }

void snes_runahead_set_capture(SnesRunaheadCaptureFn fn, void* context) {
  s_capture = fn;
  s_capture_ctx = context;
}

void snes_runahead_configure() {
  const char* v = getenv("SNESHALCYN_RUNAHEAD");
  // Text that does not start with a number reads as 0 and turns run-ahead off; an unset or empty
  // variable keeps the current count.
  if (v && v[0]) snes_runahead_set_frames(static_cast<int>(strtol(v, nullptr, 10)));
}

bool snes_runahead_active() { return s_frames > 0 && g_snes && !snes_netplay_active(); }

void snes_runahead_shutdown() {
  free(s_blob);
  s_blob = nullptr;
  // Zero capacity makes the next run allocate again; the frame count and capture callback stay.
  s_cap = 0;
}

static void capture(int on) {
  if (s_capture) s_capture(s_capture_ctx, on);
}

static void warn_once(const char* line) {
  if (s_warned) return;
  s_warned = 1;
  fputs(line, stderr);
}

int snes_runahead_run_frame(unsigned input) {
  if (s_frames == 0 || !g_snes || snes_netplay_active()) return 0;
  if (!s_capture) {
    warn_once("[runahead] host provided no frame capture; disabling run-ahead\n");
    s_frames = 0;
    return 0;
  }
  RtlRunFrame(input);
  if (g_rtl_game_info && g_rtl_game_info->rollback_bound && g_rtl_game_info->rollback_bound() == 0) {
    // Counts frames in a row, since a non-zero bound resets it.
    if (++s_unrewindable == 120) {
      fprintf(stderr, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
      s_frames = 0;
    }
    capture(1);
    return 1;
  }
  s_unrewindable = 0;
  const uint64_t bound = RtlRollbackSnapshotBound();
  if (bound > s_cap) {
    uint8_t* grown = static_cast<uint8_t*>(realloc(s_blob, bound));
    // A failed realloc leaves the old block valid, so pointer and capacity stay paired and the
    // check below falls back to a normal frame.
    if (grown) {
      s_blob = grown;
      s_cap = bound;
      fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", static_cast<size_t>(bound));
    }
  }
  if (bound == 0 || s_cap < bound) {
    warn_once("[runahead] no snapshot buffer; running normally\n");
    capture(1);
    return 1;
  }
  capture(0);
  const uint64_t len = RtlRollbackSaveToMemory(s_blob, s_cap);
  if (len == 0) {
    capture(1);
    return 1;
  }
  const uint8_t flag = g_snes->resimulating;
  const int32_t frame = snes_frame_counter;
  const uint32_t cursor = RtlAudioProducerCursor();
  RtlSetSpeculativeFrame(true);
  const int frames = s_frames;
  for (int i = 1; i <= frames; i++) {
    // With three frames, the first two run with 1 and the third with 0.
    g_snes->resimulating = i < frames ? 1 : 0;
    RtlRunFrame(input);
  }
  g_snes->resimulating = flag;
  // Must come before the load, while the machine still stands at the last speculative frame.
  capture(1);
  RtlAudioRewindProducer(cursor);
  if (!RtlRollbackLoadFromMemory(s_blob, len)) {
    fprintf(stderr, "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
            frames);
    s_frames = 0;
  }
  snes_frame_counter = frame;
  // Set again so the value from before the loop holds whatever the load wrote.
  g_snes->resimulating = flag;
  RtlSetSpeculativeFrame(false);
  return 1;
}
