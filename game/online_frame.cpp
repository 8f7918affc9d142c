// Online course load, frame begin and QA fixtures (see online_frame.h).
#include "game/online_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/present/draw_frame.h"
#include "game/game_info.h"
#include "game/present/presentation_state.h"
#include "game/run_frame.h"
#include "game/versus/race/sorvex_actor.h"
#include "game/versus/sorvex_versus.h"
#include "game/versus/versus.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_frame.h"
#include "snes/snes.h"

int SorvexOnlineLoadCourse(uint64_t key) {
  const SorvexViewport kept = g_sorvex_present.viewport;
  RtlReset(1);
  session_reset();
  const int result = SorvexLocalConfigure(key);
  // The session reset computed the stock viewport; the shared aspect stays.
  SorvexSetViewport(&kept);
  return result;
}

// ---- Frame begin ------------------------------------------------------------------

static bool title_state() { return g_ram[0x54] == 0 && g_ram[0x55] == 1 && g_ram[0x5D] == 15 && g_ram[0xC3] == 0; }
static bool race_missing() { return SorvexLocalSession() == nullptr; }
static bool not_at_title() { return !title_state(); }

// Guest frames while `more` holds and the guest runs cleanly, at most the
// bound; true when they stopped because `more` no longer held.
static bool run_inner(bool (*more)(), bool menu) {
  SorvexFrameState& f = g_sorvex_frame;
  f.online_bootstrap = 1;
  f.online_menu_bootstrap = menu ? 1 : 0;
  for (int i = 0; i < kSorvexOnlineInnerFrames && f.last_lle_result && !g_fail && more(); i++) {
    RtlRunFrame(0);
    SorvexDrawPpuFrame();
  }
  f.online_bootstrap = 0;
  f.online_menu_bootstrap = 0;
  return f.last_lle_result && !g_fail && !more();
}

static bool bootstrap_failed() {
  g_sorvex_frame.last_lle_result = 0;
  return false;
}

bool online_frame_begin(uint32_t*) {
  if (!SorvexOnlineEnabled() || g_sorvex_frame.online_bootstrap) return true;
  const uint8_t* record = SorvexOnlineCompleted();
  const uint8_t phase = record[0x42];
  if (phase == 4) return run_inner(race_missing, false) || bootstrap_failed();
  if (phase < 1 || phase > 3) return true;
  if ((g_ram[0x46] & 7) == 5) return true;  // the course was loaded before
  uint64_t key;
  memcpy(&key, record + 0x30, sizeof key);
  if (!SorvexOnlineLoadCourse(key)) return false;  // the next frame tries again
  if (!run_inner(not_at_title, true)) return bootstrap_failed();
  g_ram[0x46] = 5;
  snes_writeBBus(g_snes, 0x40, 5);
  return true;
}

// ---- QA fixtures --------------------------------------------------------------------

namespace {

enum Fixture { kNone, kTeleport, kCrash };

// Read once per process, as every environment switch.
Fixture fixture() {
  static const Fixture f = [] {
    const char* v = getenv("SORVEX_TEST_ONLINE_FIXTURE");
    if (!v) return kNone;
    return strcmp(v, "teleport") == 0 ? kTeleport : strcmp(v, "crash") == 0 ? kCrash : kNone;
  }();
  return f;
}

bool lap_cues() {
  static const bool on = getenv("SORVEX_TEST_LAP_CUES") != nullptr;
  return on;
}

void stop_motion(SorvexMachineState* m) {
  m->speed = m->speed_fraction = 0;
  memset(m->velocity, 0, sizeof m->velocity);
  m->vertical_speed = m->turn_rate = m->spin = 0;
}

// Every machine still racing stands still; the first of them in seat order
// is put on its current checkpoint, so the race advances one checkpoint a
// frame without any driving.
void teleport(SorvexVersusSession* w) {
  const uint32_t count = SorvexVersusPlayers(w);
  SorvexVersusMachine* first = nullptr;
  uint32_t player = 0;
  for (uint32_t p = 0; p < count && p < 4; p++) {
    SorvexVersusMachine& m = w->machines[p];
    if (m.finish_state != kSorvexFinishRacing) continue;
    stop_motion(&m.state);
    if (!first) first = &m, player = p + 1;
  }
  if (!first) return;
  SorvexMachineState& s = first->state;
  // With lap cues under test, a lap just recorded keeps its machine long enough to be heard.
  if (!lap_cues() || w->frame - first->lap_start_tick >= 180) {
    s.x = s.checkpoint_x;
    s.y = s.checkpoint_y;
    s.x_fraction = s.y_fraction = 0;
  }
  if (w->frame % 1000 != 0) return;
  const uint8_t* wram = SorvexVersusWorld(w);
  fprintf(stderr,
          "qa-teleport: course=%u player=%u lap=%u started=%u gates=%d cp=%u side=%02x next=%u,%u position=%u,%u "
          "count=%u crossing=%llu tick=%llu\n",
          static_cast<unsigned>(w->key[0] | w->key[1] << 8), player, first->laps, first->armed, first->balance,
          s.checkpoint, s.finish_half, s.checkpoint_x, s.checkpoint_y, s.x, s.y, wram[0x00AD] + 1u,
          static_cast<unsigned long long>(first->pending_tick), static_cast<unsigned long long>(w->frame));
}

// At race tick 30 player 1's machine lands at rest on the first void point
// of the course map (imported courses mark void with bit 7, native ones
// with attributes above $CF).
void crash(SorvexVersusSession* w) {
  if (w->race_tick != 30) return;
  const uint8_t* wram = SorvexVersusWorld(w);
  const bool imported = wram[0x2000] != 0;
  for (uint32_t y = 0; y < 4096; y += 16) {
    for (uint32_t x = 0; x < 8192; x += 16) {
      const uint8_t a = SorvexActorSampleSurface(wram, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
      if (imported ? !(a & 0x80) : a <= 0xCF) continue;
      SorvexMachineState& s = w->machines[0].state;
      stop_motion(&s);
      s.x = static_cast<uint16_t>(x);
      s.y = static_cast<uint16_t>(y);
      s.x_fraction = s.y_fraction = 0;
      fprintf(stderr, "online-crash-test: healthy landing on %s void surface %02x at %u,%u\n",
              imported ? "imported" : "native", a, x, y);
      return;
    }
  }
}

}  // namespace

void SorvexOnlineFixtureFrame() {
  if (!SorvexOnlineEnabled() || fixture() == kNone) return;
  SorvexVersusSession* w = SorvexLocalSession();
  if (!w || w->race_state != kSorvexRaceRunning || w->suspended) return;
  if (fixture() == kTeleport) teleport(w);
  else crash(w);
}
