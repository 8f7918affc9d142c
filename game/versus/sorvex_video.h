// Split-screen versus video: one render view per player, the last two
// captured frames of everything a pane shows (the world's leading part,
// the machine sprites as each view sees them, the finish poses and
// opacities), and the composition of panes into the presenter's outputs:
// a native or CPU-scaled picture (stacked pair or 2x2 grid), both at once,
// and HD frame records whose overlay rows carry the sprites and HUD. What
// is drawn over a pane lives in sorvex_video_overlay.cpp. Drawing only
// reads the captured record, never the live world.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/versus/race/sorvex_ship.h"
#include "game/versus/sorvex_ui.h"
#include "game/versus/sorvex_versus.h"

struct Ppu;
struct SnesHdFrame;
struct SnesRenderWorkers;
struct SorvexRenderView;
struct SorvexViewport;

// The world's leading part, field for field (key through the pair results).
struct SorvexVersusHead {
  uint8_t key[8];
  SorvexVersusMachine machines[4];
  SorvexMineRecord mines[4];
  SorvexTrafficMachine traffic_view[kSorvexTrafficMachines];
  uint64_t frame;
  uint64_t race_tick;
  uint32_t countdown;
  uint8_t race_state;
  uint8_t suspended;
  uint8_t ready;
  uint8_t contact_level;
  uint8_t winner;
  uint8_t pairs[6];
};
static_assert(offsetof(SorvexVersusHead, pairs) == offsetof(SorvexVersusSession, pairs));
static_assert(offsetof(SorvexVersusHead, traffic_view) == offsetof(SorvexVersusSession, traffic_view));
static_assert(sizeof(SorvexVersusHead) <= offsetof(SorvexVersusSession, spawn));

constexpr uint32_t kSorvexVideoSlots = 8;  // players 0-3, traffic 4-7

struct SorvexVersusVideo {
  SorvexRenderView* views[4];
  SorvexVersusHead head;
  SorvexVersusHead previous_head;
  SorvexMachineSprite sprites[4][kSorvexVideoSlots];
  SorvexMachineSprite previous_sprites[4][kSorvexVideoSlots];
  SorvexMachineState poses[4];
  uint32_t alphas[kSorvexVideoSlots];
  SorvexNativeUi ui;
  uint8_t valid;
  uint8_t interpolate;
  uint8_t grid;
  SnesRenderWorkers* workers;
  uint8_t workers_created;
  uint32_t menu_selection;
  uint32_t result_ticks;
  uint32_t menu_owner;
  uint32_t map[64][32];
  uint8_t marker[8][8];
  int32_t map_origin_x, map_origin_y;
  uint8_t map_built;
  // Host-only: a world whose leading part mirrors `head`, so the world's own
  // rank and rear-warning rules can be asked about the captured frame.
  SorvexVersusSession* rules;
};

SorvexVersusVideo* SorvexVersusVideoCreate();
void SorvexVersusVideoDestroy(SorvexVersusVideo* video);
void SorvexVersusVideoReset(SorvexVersusVideo* video);
int SorvexVersusVideoCapture(SorvexVersusVideo* video, const SorvexRenderView* source,
                             const SorvexVersusSession* world, const SorvexRomReader& reader);
int SorvexVersusVideoDrawPlayer(SorvexVersusVideo* video, uint32_t* out, uint64_t capacity,
                                const SorvexViewport* viewport, double alpha, int scale, int pane);
int SorvexVersusVideoDraw(SorvexVersusVideo* video, uint32_t* out, uint64_t capacity, const SorvexViewport* viewport,
                          double alpha, int scale);
int SorvexVersusVideoDrawCombined(SorvexVersusVideo* video, uint32_t* native, uint32_t* scaled, uint64_t capacity,
                                  const SorvexViewport* viewport, double alpha, int scale, int pane);
SnesHdFrame* SorvexVersusVideoPrepareHd(SorvexVersusVideo* video, uint32_t* native, const SorvexViewport* viewport,
                                        double alpha, int pane);
int SorvexVersusVideoPrepareHdGrid(SorvexVersusVideo* video, uint32_t* native, const SorvexViewport* viewport,
                                   double alpha, SnesHdFrame* frames[4]);
uint32_t SorvexVersusVideoWorkerCount(const SorvexVersusVideo* video);

// ---- Overlay, mini-map, menus and results ------------------------------------
void SorvexVersusVideoCourseHud(SorvexVersusVideo* video, const Ppu* ppu, const uint8_t* wram);
void SorvexVersusVideoLiveMenu(SorvexVersusVideo* video, uint32_t owner);
void SorvexVersusVideoMenu(SorvexVersusVideo* video, uint32_t selection, uint32_t result_ticks);
int SorvexVersusVideoResultsReady(const SorvexVersusSession* world, uint32_t result_ticks);

// Test seam: the nth allocation of the video from now (1 = the next: the
// record, a view, a scratch buffer) fails; 0 disarms.
void SorvexVersusVideoFailAllocation(unsigned nth);
// Test seam: the grid HD path's pool made now with `count` threads in total.
int SorvexVersusVideoUseWorkers(SorvexVersusVideo* video, uint32_t count);
