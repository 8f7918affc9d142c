// SuperFX record and the helpers its three source files share: the core
// (superfx.cpp: timing, buses, caches, register window, state block), the
// instruction set with plotting (superfx_ops.cpp) and the host extensions
// (superfx_host.cpp). Nothing outside coproc/ includes this header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "coproc/superfx.h"

// SFR bits.
enum : uint16_t {
  SFR_Z = 1 << 1,
  SFR_CY = 1 << 2,
  SFR_S = 1 << 3,
  SFR_OV = 1 << 4,
  SFR_GO = 1 << 5,
  SFR_R = 1 << 6,
  SFR_ALT1 = 1 << 8,
  SFR_ALT2 = 1 << 9,
  SFR_B = 1 << 12,
  SFR_IRQ = 1 << 15,
};

constexpr uint32_t kSfxHookNone = 0xFFFFFFFFu;
constexpr uint32_t kSfxMaxSyncSteps = 2000000;
constexpr uint32_t kSfxMaxReplaySteps = 20000000;
constexpr int kSfxWideMaxWidth = 800;
constexpr int kSfxWideMaxExtra = 288;
constexpr int kSfxWideMaxHeight = 192;
constexpr size_t kSfxPlaneBytes = (size_t)kSfxWideMaxWidth * kSfxWideMaxHeight;

#pragma pack(push, 1)
struct SfxReg {
  uint16_t v;
  uint8_t written;
  uint8_t reserved;
};

struct SfxPixelCache {
  int16_t tag;  // (y << 5) | ((x >> 3) & 31); -1 when empty
  uint8_t mask;  // pending pixels, bit k for bit position k
  uint8_t colour[8];  // by bit position
  uint8_t reserved;
};

// The 696-byte state block: the save/load format, little-endian.
struct SuperFxState {
  SfxReg r[16];
  uint16_t sfr;
  uint8_t pbr, rombr, rambr, reserved69;
  uint16_t cbr;
  uint8_t scbr, scmr, colr, por, bramr, vcr, cfgr, clsr;
  uint8_t pipe, reserved81;
  uint16_t ramAddr;  // last RAM address, for SBK
  uint8_t sreg, dreg;
  uint8_t reserved86[2];
  uint32_t romCount;
  uint8_t romByte;
  uint8_t reserved93[3];
  uint32_t ramCount;
  uint16_t ramBufAddr;
  uint8_t ramBufByte;
  uint8_t cache[512];
  uint8_t cacheValid[32];
  uint8_t reserved647;
  SfxPixelCache pix[2];  // primary, secondary
  uint64_t lastClock;
  int64_t budget;
  uint8_t irqLine;
  uint8_t reserved689[7];
};
#pragma pack(pop)
static_assert(sizeof(SuperFxState) == 696, "SuperFX state block");
static_assert(offsetof(SuperFxState, cache) == 103 && offsetof(SuperFxState, pix) == 648 &&
                  offsetof(SuperFxState, lastClock) == 672 && offsetof(SuperFxState, irqLine) == 688,
              "SuperFX state block layout");
static_assert(std::is_trivially_copyable_v<SuperFxState>);

struct SuperFxReplay;

struct SuperFxWide {
  uint8_t* colour;
  uint8_t* coverage;
  uint8_t* latchedColour;
  uint8_t* latchedCoverage;
  SuperFx* shadow;
  uint8_t* ramCopy;
  uint16_t width;  // wide width, at most 800
  uint16_t extra;  // extra columns, 0-288
  uint8_t height;  // at most 192
  uint8_t armed, renderRequested, capture, latched, rendered;
  uint16_t zeroWords[8];
  uint8_t zeroCount;
  uint8_t trigBank;
  uint16_t trigAddr;
  uint16_t leftAddr, rightAddr;
  uint16_t leftValue, rightValue;
};

struct SuperFx {
  uint8_t* rom;
  uint32_t romSize, romMask;
  uint8_t* ram;
  uint32_t ramSize, ramMask;
  SuperFxState s;
  // Host extensions.
  uint32_t hookAddr;
  SuperFxHook* hooks;
  uint16_t hookCount, hookCap;
  uint8_t redirect;
  uint16_t redirectAddr;
  uint8_t mode;  // 0 off, 1 widescreen, 2 presentation replay
  SuperFxWide wide;
  SuperFxReplay* replay;
};

struct SuperFxReplay {
  SuperFx copy;
  uint8_t* ram;
  uint8_t trigBank;
  uint16_t trigAddr;
  uint8_t armed, pending;
  SuperFxReplayBeginFn begin;
  SuperFxReplayDoneFn done;
  void* user;
};

// ---- Core helpers (superfx.cpp) ---------------------------------------------

inline uint32_t sfx_bus_time(const SuperFx* c) { return c->s.clsr ? 5 : 6; }
inline uint32_t sfx_cache_time(const SuperFx* c) { return c->s.clsr ? 1 : 2; }
void sfx_step_clocks(SuperFx* c, uint32_t n);
uint8_t sfx_bus_read(const SuperFx* c, uint32_t a);
void sfx_bus_write(SuperFx* c, uint32_t a, uint8_t v);
uint8_t sfx_read_opcode(SuperFx* c, uint16_t pc);
void sfx_invalidate_cache(SuperFx* c);
void sfx_start_rom_fetch(SuperFx* c);
// Runs one step; the loop that calls it owns the budget.
void sfx_run_one(SuperFx* c);
// Steps a replay or re-render record until GO clears; true when it stopped.
bool sfx_run_to_stop(SuperFx* c, uint32_t maxSteps);

// ---- Instructions (superfx_ops.cpp) --------------------------------------------

void sfx_execute(SuperFx* c, uint8_t op);
void sfx_flush_pixel(SuperFx* c, SfxPixelCache* p);
uint32_t sfx_pixel_address(const SuperFx* c, uint8_t x, uint8_t y);
// The colour at (x, y) read from RAM the way RPIX reads it, without timing.
uint8_t sfx_read_pixel_untimed(const SuperFx* c, uint8_t x, uint8_t y);

// ---- Host extensions (superfx_host.cpp) --------------------------------------

// True when a hook redirected the step (the step then ends).
bool sfx_run_hooks(SuperFx* c);
// The CPU started the chip through $301F.
void sfx_host_on_start(SuperFx* c);
// STOP executed.
void sfx_host_on_stop(SuperFx* c);
// After each step of a sync: the replay and the widescreen re-render.
void sfx_host_after_step(SuperFx* c);
inline bool sfx_host_pending(const SuperFx* c);
// Reset and destroy of the extension state.
void sfx_host_reset(SuperFx* c);
void sfx_host_free(SuperFx* c);
// Makes a copy of a record a plain chip: no replay, mode 0, no hooks and no
// widescreen buffers or flags of its own.
void sfx_make_plain(SuperFx* c, uint8_t* ram);

inline bool sfx_host_pending(const SuperFx* c) {
  return c->wide.renderRequested || (c->replay && c->replay->pending);
}
