// The switch between the single-player game and local versus without a
// restart: the stock image kept at start-up, the snapshot of the
// single-player machine taken on entry and the one that marks the start of
// the versus set-up, the settings to give back on return, and the rebuild
// of the machine on the stock image when custom content was active. Main
// thread; the shell holds its audio mutex around Enter, Setup and Return.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "content/pack_loader.h"
#include "game/features/feature_layer.h"
#include "game/game_info.h"
#include "game/versus/versus_local_internal.h"
#include "game/versus/versus_shell.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_game.h"
#include "runtime/rtl_saves.h"
#include "runtime/rtl_snapshot.h"

namespace {

struct ModeSwitch {
  uint8_t* stock;
  uint8_t packs_ready;  // the three vehicle-pack images were built, or none is installed: VS MODE is offered
  char packs_refused[256];  // else why not: the pack file and what is wrong with it
  char rom_name[2048];
  char zephane_name[2048];
  char music_name[1024];
  uint8_t viz_music;
  char base_root[kRtlSaveRootCap];
  char sp_root[kRtlSaveRootCap];
  SorvexRuleProfile rules;
  uint8_t cars, tracks, loader, title;
  uint8_t cold;
  uint8_t* return_state;
  uint64_t return_size;
  uint8_t* setup_state;
  uint64_t setup_size;
};
ModeSwitch s_mode;

void copy_text(char* out, size_t cap, const char* text) { utf8_copy_text(out, cap, text ? text : ""); }

void free_snapshots() {
  free(s_mode.return_state);
  free(s_mode.setup_state);
  s_mode.return_state = s_mode.setup_state = nullptr;
  s_mode.return_size = s_mode.setup_size = 0;
}

// The machine as it stands, or false (nothing kept) when it cannot be taken whole.
bool take_snapshot(uint8_t** out, uint64_t* size) {
  const uint64_t need = RtlSaveSnapshotToMemory(nullptr, 0);
  uint8_t* buffer = need ? static_cast<uint8_t*>(malloc(need)) : nullptr;
  if (!buffer) return false;
  if (RtlSaveSnapshotToMemory(buffer, need) != need) {
    free(buffer);
    return false;
  }
  *out = buffer;
  *size = need;
  return true;
}

bool rebuild(bool versus) {
  size_t size = kLocalStockSize;
  uint8_t* image = static_cast<uint8_t*>(malloc(size));
  if (!image) return false;
  memcpy(image, s_mode.stock, size);
  SorvexTrackLoaderEnable(s_mode.loader != 0);
  bool ok;
  if (versus) {
    SorvexTracksEnableTitle(false);
    const SorvexRuleProfile none{};
    SorvexGameplayConfigure(&none, false, s_mode.tracks != 0);
    ok = SorvexMsuConfigureVersus(s_mode.music_name, s_mode.viz_music != 0, s_mode.rom_name) &&
         SorvexTracksPrepare(&image, &size, s_mode.zephane_name);
  } else {
    SorvexTracksEnableTitle(s_mode.title != 0);
    SorvexGameplayConfigure(&s_mode.rules, s_mode.cars != 0, s_mode.tracks != 0);
    ok = SorvexMsuConfigure(s_mode.music_name, s_mode.viz_music != 0, s_mode.rom_name) &&
         SorvexTracksPrepare(&image, &size, s_mode.zephane_name);
  }
  if (!ok) {
    free(image);
    return false;
  }
  if (g_snes) RtlFreeConsole(g_snes);
  g_snes = nullptr;
  RtlRegisterGame(versus ? SorvexLocalGameInfo() : SorvexGameInfo());
  SnesInit(image, static_cast<uint32_t>(size));
  free(image);
  return g_snes != nullptr;
}

}  // namespace

bool SorvexLocalModeInit(const uint8_t* image, size_t size, const char* rom_path, const char* satellite_data,
                         const char* music_folder, bool installed_music) {
  free(s_mode.stock);
  s_mode.stock = nullptr;
  free_snapshots();
  s_mode.packs_ready = 0;
  if (!image || size != kLocalStockSize) return false;
  s_mode.stock = static_cast<uint8_t*>(malloc(kLocalStockSize));
  if (!s_mode.stock) return false;
  memcpy(s_mode.stock, image, kLocalStockSize);
  // With no pack installed versus runs on the cartridge's four machines; a
  // pack that is installed but does not build keeps VS MODE off, while the
  // single-player game still starts.
  s_mode.packs_ready =
      SorvexLocalStockTables(image, size, s_mode.packs_refused, sizeof s_mode.packs_refused) ? 1 : 0;
  if (!s_mode.packs_ready)
    fprintf(stderr, "[local-versus] VS MODE needs the three vehicle packs: %s\n", s_mode.packs_refused);
  else if (SorvexLocalStockOnly())
    fprintf(stderr, "[local-versus] no vehicle packs installed; versus offers the cartridge's four machines\n");
  copy_text(s_mode.base_root, sizeof s_mode.base_root, RtlSaveRoot());
  copy_text(s_mode.rom_name, sizeof s_mode.rom_name, rom_path);
  copy_text(s_mode.zephane_name, sizeof s_mode.zephane_name, satellite_data);
  copy_text(s_mode.music_name, sizeof s_mode.music_name, music_folder);
  s_mode.viz_music = installed_music ? 1 : 0;
  return true;
}

bool SorvexLocalModeVersusReady() { return s_mode.stock && s_mode.packs_ready; }
const char* SorvexLocalModeVersusRefusal() { return s_mode.packs_ready ? "" : s_mode.packs_refused; }

// Entering versus from the single-player game rebuilds the machine (and
// with it the versus music) only when custom content, the satellite edition
// or the legacy music patch runs; otherwise the machine is kept as it is.
static bool entry_rebuilds() { return SorvexZephaneActive() || SorvexTracksActive() || SorvexMsuActive(); }

bool SorvexLocalModeVersusMusic(bool versus_start) {
  if (!SorvexLocalModeVersusReady() || !s_mode.music_name[0]) return false;
  return versus_start || entry_rebuilds();
}

bool SorvexLocalModeEnter(SorvexVersusKey key) {
  if (!s_mode.stock || SorvexLocalEnabled() || s_mode.return_state) return false;
  if (!take_snapshot(&s_mode.return_state, &s_mode.return_size)) return false;
  const SorvexRuleProfile* rules = SorvexGameplaySettingsCurrent();
  s_mode.rules = rules ? *rules : SorvexRuleProfile{};
  s_mode.cars = SorvexBsCars() ? 1 : 0;
  s_mode.tracks = SorvexBsTracks() ? 1 : 0;
  s_mode.loader = SorvexTrackLoaderEnabled() ? 1 : 0;
  s_mode.title = SorvexTracksTitleEnabled() ? 1 : 0;
  s_mode.cold = entry_rebuilds();
  copy_text(s_mode.sp_root, sizeof s_mode.sp_root, RtlSaveRoot());
  SorvexTracksSavesFinish();
  RtlWriteSram();
  if (s_mode.cold && !rebuild(true)) return false;
  RtlRegisterGame(SorvexLocalGameInfo());
  RtlSetSaveRoot(s_mode.base_root);
  if (!SorvexLocalSelectSaveRoot()) return false;
  RtlReadSram();
  SorvexVsMenuRestore(0);
  free(s_mode.setup_state);
  s_mode.setup_state = nullptr;
  s_mode.setup_size = 0;
  if (!take_snapshot(&s_mode.setup_state, &s_mode.setup_size)) return false;
  return SorvexLocalConfigure(key) != 0;
}

bool SorvexLocalModeSetup() {
  if (!s_mode.setup_state) return false;
  SorvexLocalShutdown();
  RtlRegisterGame(SorvexGameInfo());
  return RtlLoadSnapshotFromMemory(s_mode.setup_state, s_mode.setup_size) != 0;
}

bool SorvexLocalModeReturn() {
  if (!s_mode.return_state) {
    // Versus was started from the command line: reset into the single-player game.
    SorvexLocalShutdown();
    const RtlGameInfo* game = SorvexGameInfo();
    RtlRegisterGame(game);
    RtlSetSaveRoot(s_mode.base_root);
    RtlSetQuickSaveRoot(nullptr);
    RtlReset(1);
    if (game && game->session_reset) game->session_reset();
    RtlReadSram();
    return true;
  }
  RtlWriteSram();
  SorvexLocalShutdown();
  if (s_mode.cold && !rebuild(false)) return false;
  RtlRegisterGame(SorvexGameInfo());
  RtlSetSaveRoot(s_mode.sp_root);
  RtlSetQuickSaveRoot(SorvexTracksSaveBaseRoot());
  if (!RtlLoadSnapshotFromMemory(s_mode.return_state, s_mode.return_size)) return false;
  free_snapshots();
  SorvexVsMenuRestore(0);
  return true;
}

void SorvexLocalModeShutdown() {
  free(s_mode.stock);
  s_mode.stock = nullptr;
  free_snapshots();
  s_mode.packs_ready = 0;
}

bool SorvexLocalModeHasReturn() { return s_mode.return_state != nullptr; }
