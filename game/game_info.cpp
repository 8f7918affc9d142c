// Game-info records and the session reset (see game_info.h).
#include "game/game_info.h"

#include <cstdlib>
#include <cstring>

#include "content/title_art.h"
#include "game/present/draw_frame.h"
#include "game/features/feature_layer.h"
#include "game/online_frame.h"
#include "game/present/presentation_state.h"
#include "game/run_frame.h"
#include "game/state/state_guard.h"
#include "game/state/state_trailer.h"
#include "game/versus/versus.h"
#include "render/renderer.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/rtl_game.h"

// Supplies the runtime with the game's records and carries out the session reset. SorvexGameInfo
// picks one record: versus comes first, then a variant for the course library, satellite edition
// or MSU-1, else the constant stock record. The variant and versus records start as a full copy of
// the stock one and then change a few slots, so a callback added here reaches all of them.
// session_reset fills both the init and the session_reset slot, so its steps must also work before
// any session has run.
static RtlGameInfo stock_record() {
  RtlGameInfo r{};
  r.title = "sorvex";
  r.init = session_reset;
  r.run_frame = run_one_frame;
  r.draw_frame = SorvexDrawPpuFrame;
  r.save_prefix = "sorvex";
  r.save_extra = sorvex_state_save_extra;
  r.load_extra = sorvex_state_load_extra;
  r.state_loaded = sorvex_on_state_loaded;
  r.session_reset = session_reset;
  return r;
}

// Filled by a function call, which the language need not run at compile time, so a static
// initialiser in another source file must not count on its slots being set.
const RtlGameInfo kSorvexGameInfo = stock_record();

static RtlGameInfo s_variant_info;
static RtlGameInfo s_versus_info;

// Steps 1 and 2 of filling a static record: the slots every record shares.
static void fill_common(RtlGameInfo* r) { *r = stock_record(); }

// The common fill comes first and overwrites the whole record, so nothing stays behind from the
// profile it described last.
static void fill_variant(RtlGameInfo* r) {
  fill_common(r);
  // The course library wins over the other two profiles: the early return keeps their names and
  // save prefixes out of the record.
  if (SorvexTracksActive() || SorvexTitleHash()) {
    r->title = SorvexTracksActiveId();
    r->save_prefix = "sorvex-library";
    return;
  }
  // Kept in a local because MSU-1 replaces both names below and has to choose between the combined
  // and the plain pair.
  const bool satellite = SorvexZephaneActive();
  if (satellite) {
    r->title = "bs_sorvex_zephane";
    r->save_prefix = "sorvex-bs-zephane";
  }
  if (SorvexMsuActive()) {
    r->title = satellite ? "bs_sorvex_zephane_msu1" : "sorvex_msu1";
    r->save_prefix = satellite ? "sorvex-bs-zephane-msu1" : "sorvex-msu1";
  }
}

const RtlGameInfo* SorvexLocalGameInfo() {
  RtlGameInfo* r = &s_versus_info;
  fill_common(r);
  r->title = "sorvex_local_2p";
  r->save_prefix = "sorvex-local-2p";
  r->snapshot_identity = sorvex_snapshot_identity;
  r->snapshot_preflight = sorvex_snapshot_preflight;
  r->frame_begin = online_frame_begin;
  return r;
}

const RtlGameInfo* SorvexGameInfo() {
  if (SorvexLocalEnabled()) return SorvexLocalGameInfo();
  if (SorvexTracksActive() || SorvexTitleHash() || SorvexZephaneActive() || SorvexMsuActive()) {
    fill_variant(&s_variant_info);
    return &s_variant_info;
  }
  return &kSorvexGameInfo;
}

// The viewport until the presentation sets one: stock settings, with the
// aspect of SORVEX_ASPECT (which switches the enhanced renderer on), for a
// 1920 x 1080 window.
static void stock_viewport(SorvexViewport* out) {
  SorvexVideoSettings s;
  SorvexVideoStock(&s);
  int aspect = 0;
  const char* text = getenv("SORVEX_ASPECT");
  // Text that does not parse leaves both the stock aspect and the stock renderer choice alone.
  if (text && SorvexParseAspect(text, &aspect)) {
    s.Aspect = aspect;
    s.EnhancedRenderer = 1;
  }
  SorvexCalculateViewport(out, &s, 1920, 1080);
}

void session_reset() {
  SorvexLocalShutdown();
  SorvexRendererReset();
  SorvexTracksMenuReset();
  g_sorvex_present.widened_accepts = 0;
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  // Set after the call with the null hook and before the feature installs; keep this order, since
  // a later install may depend on what is already in place.
  interp_bridge_set_pre_opcode_hook(kSorvexWidenedHookPc, widened_projection);
  SorvexTracksInstallHooks();
  SorvexGameplayInstallHooks();
  SorvexVehiclesInstallHooks();
  SorvexRecordsInstallHooks();
  stock_viewport(&g_sorvex_present.viewport);
  SorvexFrameStateClear();
  interp_bridge_set_master_deadline(0);
}
