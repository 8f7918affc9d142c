// Frame capture and render views. While the PPU renders a simulated frame
// the shell copies, line by line, what decides the picture into a capture
// slot: each visible line's register block, palette and object table, then
// the frame's video RAM, the native picture and the guest work RAM. A render
// view keeps two slots (current and previous frame, for interpolation) with
// its drawing scratch: the main renderer owns one static view, each versus
// pane one more, built from the main capture with that player's camera.
// The layouts below are also the frame dump file format.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct Ppu;
struct SnesRenderWorkers;
struct SorvexCamera;
struct SorvexMachineState;

static_assert(std::endian::native == std::endian::little, "capture records are stored as little-endian bytes");

// The PPU record's 64-byte register block (same layout, see snes/ppu.h).
struct SorvexRegisterBlock {
  uint8_t inidisp, obsel, oamaddl, oamaddh, bgmode, mosaic;
  uint8_t bg_sc[4];
  uint8_t bg12nba, bg34nba, m7sel, setini;
  uint16_t bg_hofs[4], bg_vofs[4];
  int16_t m7_matrix[4];
  uint16_t m7x, m7y, m7hofs, m7vofs;
  uint16_t fixed_color;
  uint8_t w12sel, w34sel, wobjsel, reserved;
  uint8_t wh[4];
  uint8_t wbglog, wobjlog, tm, ts, tmw, tsw, cgadsub, cgwsel;
};
static_assert(sizeof(SorvexRegisterBlock) == 64 && std::is_trivially_copyable_v<SorvexRegisterBlock>);
static_assert(offsetof(SorvexRegisterBlock, m7sel) == 12 && offsetof(SorvexRegisterBlock, bg_hofs) == 14);
static_assert(offsetof(SorvexRegisterBlock, m7_matrix) == 30 && offsetof(SorvexRegisterBlock, fixed_color) == 46);
static_assert(offsetof(SorvexRegisterBlock, wh) == 52 && offsetof(SorvexRegisterBlock, tm) == 58);
static_assert(offsetof(SorvexRegisterBlock, cgadsub) == 62 && offsetof(SorvexRegisterBlock, cgwsel) == 63);

struct SorvexLineCapture {
  SorvexRegisterBlock regs;
  uint16_t cgram[256];
  uint8_t oam[512];
  uint8_t oam_high[32];
};
static_assert(sizeof(SorvexLineCapture) == 1120 && offsetof(SorvexLineCapture, cgram) == 64);
static_assert(offsetof(SorvexLineCapture, oam) == 576 && offsetof(SorvexLineCapture, oam_high) == 1088);

constexpr int kSorvexCaptureLines = 224;
constexpr uint32_t kSorvexCaptureWram = 0x20000;

struct SorvexFrameCapture {
  SorvexLineCapture lines[kSorvexCaptureLines];  // screen lines 1..224
  uint16_t vram[32768];
  uint32_t native[256 * 224];  // 0x00RRGGBB, rows of 1024 bytes
  uint8_t wram[kSorvexCaptureWram];  // $7E:0000-$7F:FFFF
  uint32_t frame;
  uint8_t ready;
  uint8_t zero[3];
};
static_assert(sizeof(SorvexFrameCapture) == 676872 && std::is_trivially_copyable_v<SorvexFrameCapture>);
static_assert(offsetof(SorvexFrameCapture, vram) == 250880 && offsetof(SorvexFrameCapture, native) == 316416);
static_assert(offsetof(SorvexFrameCapture, wram) == 545792 && offsetof(SorvexFrameCapture, frame) == 676864);
static_assert(offsetof(SorvexFrameCapture, ready) == 676868);

struct SorvexRenderView {
  SorvexFrameCapture slots[2];
  uint32_t current;  // 0 or 1
  uint8_t pane[2];   // slot built by SorvexRenderViewCaptureRace
  SorvexRegisterBlock scratch;  // lines are staged here
  SnesRenderWorkers* pool;
  uint8_t pool_tried;
  SorvexRegisterBlock* worker_scratch;  // one per pool worker, with the pool
  uint8_t* tilemap;       // 1024 x 512 course tile numbers
  uint8_t* tilemap_bank;  // the bank $7F image it was built from
  uint8_t* tilemap_mask;  // bank bytes that were read
  uint32_t tilemap_base;
  uint32_t tilemap_rebuilds;  // counted for the cache checks
};

// ---- Render views (a null view: every operation is a no-op giving 0/null) ----
SorvexRenderView* SorvexRenderViewCreate();
void SorvexRenderViewDestroy(SorvexRenderView* view);
void SorvexRenderViewBeginFrame(SorvexRenderView* view, const uint8_t* wram, uint32_t frame);
Ppu* SorvexRenderViewCaptureLine(SorvexRenderView* view, Ppu* ppu, int line);
void SorvexRenderViewEndFrame(SorvexRenderView* view, const Ppu* ppu, const uint32_t* native);
bool SorvexRenderViewHasFrame(const SorvexRenderView* view);
void SorvexRenderViewReset(SorvexRenderView* view);
int SorvexRenderViewLoadCapture(SorvexRenderView* view, const char* path);
const uint32_t* SorvexRenderViewStockFrame(const SorvexRenderView* view);
uint32_t SorvexRenderViewWorkerCount(const SorvexRenderView* view);
// One player's pane from the main view's capture (null: the main renderer's).
int SorvexRenderViewCaptureRace(SorvexRenderView* view, const SorvexRenderView* main, const uint8_t* wram,
                                const SorvexMachineState* machine, const SorvexCamera* camera, uint32_t frame);
// The current slot, whatever its ready flag.
const SorvexFrameCapture* SorvexRenderViewCurrent(const SorvexRenderView* view);
// Frees the pool, the per-worker scratch and the tilemap cache.
void SorvexRenderViewRelease(SorvexRenderView* view);

// ---- Main renderer (the static view) ----
SorvexRenderView* SorvexRendererView();
int SorvexRendererSetSupersample(int n);
int SorvexRendererSupersample();
void SorvexRendererBeginFrame(const uint8_t* wram, uint32_t frame);
Ppu* SorvexRendererCaptureLine(Ppu* ppu, int line);
void SorvexRendererEndFrame(const Ppu* ppu, const uint32_t* native);
bool SorvexRendererHasFrame();
void SorvexRendererReset();
int SorvexRendererLoadCapture(const char* path);
const uint32_t* SorvexRendererStockFrame();
uint32_t SorvexRendererWorkerCount();
void SorvexRendererShutdown();

// Allocation seam of the renderer's buffers (tests make it fail); null
// restores calloc.
void SorvexRendererSetAllocator(void* (*allocate)(size_t count, size_t size));
void* SorvexRendererAllocate(size_t count, size_t size);
