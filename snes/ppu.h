// Picture unit: the Ppu record (register mirrors, port latches, VRAM/CGRAM/OAM,
// drawing target, line buffers, widescreen settings) and its public calls:
// life cycle, register ports, state stream, and the line composer with its
// layer renderers. The record's layout is read directly by the game shell,
// the HD renderer, the game layer and versus mode, so it is a format.
// Units: ppu.cpp (record, registers, state), ppu_window.cpp (window spans,
// margin policy), ppu_bg.cpp (BG renderers), ppu_sprites.cpp (sprite stage),
// ppu_modes.cpp (per-mode drawing, Mode 7, capture, overlay lines),
// ppu_compose.cpp (line jobs and the composer).
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct Ppu;
struct SaveLoadHandler;
struct SnesHdFrame;
struct SnesHdCapture;

// Line buffers cover screen columns -272 .. 527; column x sits at x + 272.
constexpr int kPpuLineLen = 800;
constexpr int kPpuLineOrigin = 272;
constexpr int kPpuMaxExtra = 272;
constexpr uint16_t kPpuBackdrop = 0x0500;

// One column-to-column segment of an elastic margin band.
struct PpuElasticSegment {
  int16_t src_x0, src_x1, dst_x0, dst_x1;
};
static_assert(sizeof(PpuElasticSegment) == 8);

// Overlay capture rectangle (columns x0..x1-1, 0-based lines y0..y1-1).
struct PpuOverlayCapture {
  int16_t x0, x1, y0, y1;
  uint8_t flag;       // bit 0: exclusive (the layer leaves the screen inside the rectangle)
  uint8_t oam_first;  // capture 4 only: OAM range of the captured sprites
  uint8_t oam_count;
  uint8_t spare;
};
static_assert(sizeof(PpuOverlayCapture) == 12);

// Host-drawn sprite merged into the sprite line (read only here).
struct PpuExtraObject {
  int32_t x;           // left column
  int32_t first_line;  // 0-based (drawn line - 1)
  uint16_t width;
  uint16_t lines;
  uint16_t stride;  // pixels per row, at least width
  uint8_t priority;  // 0-3
  uint8_t color_math;
  int8_t depth;  // 0-127; negative: ignored
  uint8_t spare[3];
  uint32_t order;          // 0: ignored; smaller draws in front within one depth
  const int16_t* pixels;   // bit 15 set: opaque, bits 0-14 BGR555
};
static_assert(sizeof(PpuExtraObject) == 32);

// Span list of one layer on one line: span i covers edges[i] .. edges[i+1]-1.
struct PpuWindows {
  int16_t edges[8];
  uint8_t count;  // 1..7
  uint8_t mask;   // bit i: span i masked out
};

typedef void (*PpuLineEnhancer)(Ppu* ppu, int line, int screen, void* ctx);
typedef void (*PpuVramWriteHook)(uint32_t byte_address, uint8_t value, uint8_t value_again, Ppu* ppu);

struct Ppu {
  // ---- Register head (64 bytes, stored as one block; offsets are a format) ----
  uint8_t inidisp;
  uint8_t obsel;
  uint8_t oamaddl;
  uint8_t oamaddh;
  uint8_t bgmode;
  uint8_t mosaic;
  uint8_t bg_sc[4];
  uint8_t bg12nba;
  uint8_t bg34nba;
  uint8_t m7sel;
  uint8_t setini;
  uint16_t bg_hofs[4];
  uint16_t bg_vofs[4];
  int16_t m7_matrix[4];
  uint16_t m7x, m7y, m7hofs, m7vofs;
  uint16_t fixed_color;
  uint8_t w12sel, w34sel, wobjsel;
  uint8_t head_spare;
  uint8_t wh[4];
  uint8_t wbglog, wobjlog;
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgadsub;
  uint8_t cgwsel;

  // ---- Port latches and status (carried by PpuRbResidue) ----
  uint16_t vram_addr;
  uint8_t vram_inc_on_high;
  uint8_t vram_remap;
  uint8_t vram_inc;
  uint8_t latch_spare0;
  uint16_t vram_read_buffer;
  uint8_t cgram_addr, cgram_second, cgram_latch;
  uint8_t oam_addr, oam_in_high, oam_second, oam_latch;
  uint8_t time_over, range_over;
  uint8_t scroll_latch, hscroll_latch;
  uint8_t mosaic_start_line;
  uint8_t m7_latch;
  uint8_t latch_spare1[3];
  int32_t m7_start_x, m7_start_y;
  uint8_t field_parity;
  uint8_t overscan;
  uint8_t interlace;
  uint8_t latch_spare2;
  uint16_t latched_h, latched_v;
  uint8_t h_read_second, v_read_second;
  uint8_t counters_latched;
  uint8_t latch_spare3;

  // ---- Widescreen settings (setters live with the widescreen settings unit) ----
  uint16_t extra_left, extra_right, extra_space;
  uint8_t ws_spare0;
  uint8_t hud_split;  // bits 0-6 HUD line count, bit 7 always visible
  uint8_t hud_oam_left_edge, hud_oam_right_edge;
  uint8_t hud_oam_shift_first, hud_oam_shift_count;
  uint8_t hud_oam_band_line;
  uint8_t hud_oam_shift2_first, hud_oam_shift2_count;
  uint8_t ws_bg3_widen;
  uint8_t ws_layer_mask;
  uint8_t mode2_capture_layer;  // 0 off, 1 BG1, 2 BG2
  uint8_t mode2_capture[224][256];
  uint8_t mode2_bg1_palette[224][256];
  uint8_t ws_layer_clamp, ws_layer_mirror, ws_layer_repeat;
  uint8_t ws_clamp_start[4], ws_clamp_end[4];
  uint8_t ws_repeat_start[4], ws_repeat_end[4];
  uint8_t ws_stretch_start[4], ws_stretch_end[4];
  uint8_t ws_anchor_start[8], ws_anchor_end[8], ws_anchor_x0[8], ws_anchor_x1[8];  // [slot*4+layer]
  uint8_t ws_gap_left[4], ws_gap_right[4];
  uint8_t ws_wmirror_start[8], ws_wmirror_end[8];
  uint8_t ws_spare1;
  uint16_t ws_wmirror_x0[8], ws_wmirror_x1[8];
  uint8_t ws_elastic_start[24], ws_elastic_end[24], ws_elastic_count[24];  // [slot*4+layer], slots 0-5
  PpuElasticSegment ws_elastic_seg[24][8];
  uint8_t ws_inset_left[4], ws_inset_right[4];
  uint8_t ws_window_expansion;       // layers 0-5
  uint8_t ws_window_expansion_mode;  // bit 0 window 1, bit 1 window 2
  uint8_t ws_oam_history_on;
  uint8_t ws_oam_left_hints_on;
  uint8_t ws_oam_left_hints[16];
  uint8_t ws_oam_right_hints_on;
  uint8_t ws_oam_right_hints[16];

  // ---- Sprite-position history (carried by PpuRbResidue) ----
  int16_t oam_hist_line;
  int16_t oam_hist_x[128];
  uint8_t hist_spare[2];
  uint32_t oam_hist_sig[128];
  uint8_t oam_hist_known[16];
  uint8_t oam_hist_motion[128];

  // ---- Composer state ----
  uint8_t mosaic_key;
  uint8_t brightness_key;
  uint8_t line_has_objects;
  uint8_t comp_spare0;
  uint32_t render_flags;  // bit 0 fast composer, bit 3 no sprite limits
  uint8_t comp_spare1[4];
  uint16_t main_line[kPpuLineLen];
  uint16_t sub_line[kPpuLineLen];
  uint16_t obj_line[kPpuLineLen];
  const PpuExtraObject* extra_objects;
  uint64_t extra_object_count;
  uint16_t extra_obj_color[kPpuLineLen];
  uint64_t extra_obj_key[kPpuLineLen];
  uint16_t layer_lines[4][kPpuLineLen];
  uint16_t overlay_obj_line[kPpuLineLen];  // addressed as layer_lines[4]
  PpuOverlayCapture overlay_captures[5];

  // ---- Drawing target and hooks ----
  uint32_t pitch;
  uint32_t target_spare;
  uint32_t* pixels;
  SnesHdFrame* hd_frame;
  SnesHdCapture* hd_capture;
  const uint16_t* vram_source;
  uint32_t overlay_pitch[5];
  uint32_t overlay_spare;
  uint32_t* overlay_surface[5];

  // ---- Lookup tables ----
  uint8_t brightness_table[63];
  uint8_t half_table[64];
  uint8_t mosaic_table[256];
  uint8_t table_spare;

  // ---- Hooks and counters ----
  PpuLineEnhancer line_enhancer;
  void* line_enhancer_ctx;
  uint32_t vram_changes;
  uint32_t oam_changes;

  // ---- Video memories (the last 66,592 bytes, stored as one block) ----
  uint16_t cgram[256];
  uint16_t oam[256];
  uint8_t oam_high[32];
  uint16_t vram[32768];
};

constexpr size_t kPpuHeadSize = 64;
constexpr size_t kPpuMemSize = 66592;
static_assert(std::is_standard_layout_v<Ppu> && std::is_trivially_copyable_v<Ppu>);
static_assert(offsetof(Ppu, inidisp) == 0 && offsetof(Ppu, bg_sc) == 6 && offsetof(Ppu, bg12nba) == 10);
static_assert(offsetof(Ppu, m7sel) == 12 && offsetof(Ppu, setini) == 13 && offsetof(Ppu, bg_hofs) == 14);
static_assert(offsetof(Ppu, bg_vofs) == 22 && offsetof(Ppu, m7_matrix) == 30 && offsetof(Ppu, m7x) == 38);
static_assert(offsetof(Ppu, m7y) == 40 && offsetof(Ppu, m7hofs) == 42 && offsetof(Ppu, m7vofs) == 44);
static_assert(offsetof(Ppu, fixed_color) == 46 && offsetof(Ppu, w12sel) == 48 && offsetof(Ppu, wh) == 52);
static_assert(offsetof(Ppu, wbglog) == 56 && offsetof(Ppu, tm) == 58 && offsetof(Ppu, tsw) == 61);
static_assert(offsetof(Ppu, cgadsub) == 62 && offsetof(Ppu, cgwsel) == 63 && offsetof(Ppu, vram_addr) == kPpuHeadSize);
static_assert(offsetof(Ppu, overlay_obj_line) == offsetof(Ppu, layer_lines) + sizeof(uint16_t) * 4 * kPpuLineLen);
static_assert(sizeof(Ppu) - offsetof(Ppu, cgram) == kPpuMemSize, "video memories close the record");
static_assert(offsetof(Ppu, oam) == offsetof(Ppu, cgram) + 512 && offsetof(Ppu, vram) == offsetof(Ppu, cgram) + 1056);
// The "PPU0" state block: tag and size (8), head, memories; the size field counts what follows it.
static_assert(kPpuHeadSize + kPpuMemSize == 66656 && offsetof(Ppu, oam_high) == offsetof(Ppu, cgram) + 1024);

// Latches and sprite history carried by the rollback residue (956 bytes, spares 0).
struct PpuRbResidue {
  uint16_t vram_addr;
  uint16_t vram_read_buffer;
  uint8_t vram_inc_on_high, vram_remap, vram_inc;
  uint8_t cgram_addr, cgram_second, cgram_latch;
  uint8_t scroll_latch, hscroll_latch, m7_latch, mosaic_start_line;
  uint8_t spare0[2];
  int32_t m7_start_x, m7_start_y;
  uint16_t latched_h, latched_v;
  uint8_t h_read_second, v_read_second, counters_latched, time_over, range_over, field_parity, overscan,
      interlace;
  uint8_t oam_addr, oam_in_high, oam_second, oam_latch;
  int16_t oam_hist_line;
  int16_t oam_hist_x[128];
  uint8_t spare1[2];
  uint32_t oam_hist_sig[128];
  uint8_t oam_hist_known[16];
  uint8_t oam_hist_motion[128];
};
static_assert(sizeof(PpuRbResidue) == 956);
static_assert(offsetof(PpuRbResidue, m7_start_x) == 16 && offsetof(PpuRbResidue, latched_h) == 24);
static_assert(offsetof(PpuRbResidue, h_read_second) == 28 && offsetof(PpuRbResidue, oam_addr) == 36);
static_assert(offsetof(PpuRbResidue, oam_hist_line) == 40 && offsetof(PpuRbResidue, oam_hist_sig) == 300);
static_assert(offsetof(PpuRbResidue, oam_hist_known) == 812 && offsetof(PpuRbResidue, oam_hist_motion) == 828);

extern Ppu* g_ppu;
extern uint8_t g_snes_ppu_dbg_layer_mask;  // ANDed with the layer enables (bit 4: sprites)

// ---- Record, registers, state ----
Ppu* ppu_init();
void ppu_free(Ppu* ppu);
void ppu_reset(Ppu* ppu);
void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value);
uint8_t ppu_read(Ppu* ppu, uint8_t reg);
void ppu_checkOverscan(Ppu* ppu);
void ppu_handleVblank(Ppu* ppu);
void PpuBeginDrawing(Ppu* ppu, uint32_t* pixels, uint32_t pitch, uint32_t render_flags);
void ppu_saveload(Ppu* ppu, SaveLoadHandler* h);
void ppu_rb_residue_get(const Ppu* ppu, PpuRbResidue* residue);
void ppu_rb_residue_set(Ppu* ppu, const PpuRbResidue* residue);
void PpuResetWidescreenOamHistory(Ppu* ppu);
void ppu_set_vram_write_log_hook(PpuVramWriteHook hook);

// ---- Line jobs and composer ----
void ppu_runLine(Ppu* ppu, int line);
void ppu_runLineState(Ppu* ppu, int line);
void ppu_drawCapturedLine(Ppu* ppu, int line, int draw);
void PpuRunLineJob(Ppu* ppu, int line, int draw, int live);
void PpuDrawVisibleLine(Ppu* ppu, int line, int draw, int live);
void PpuDrawDetachedLine(Ppu* ppu, int line);
void PpuSetExtraObjects(Ppu* ppu, const PpuExtraObject* records, int count);
int PpuComposeExtraObjects(const PpuExtraObject* records, size_t count, int line, int x_origin, int buffer_len,
                           int rotation_base, uint16_t* obj_line, uint16_t* colors, uint64_t* keys);

// ---- Window spans and margin policy ----
void PpuWindows_Clear(PpuWindows* w, const Ppu* ppu, int layer, int y);
void PpuWindows_CalcWithExtra(PpuWindows* w, const Ppu* ppu, int layer, int y, int left_extra, int right_extra);
void PpuWindowsSplit(PpuWindows* w, int16_t* adjust, int column);
void PpuApplyMarginGap(const Ppu* ppu, int layer, PpuWindows* w, int16_t* adjust);
void PpuDrawBackground_4bpp_policy(Ppu* ppu, uint16_t* target, int y, int screen, int layer, uint16_t hi_key,
                                   uint16_t lo_key, int mosaic);
void PpuDrawBackground_2bpp_policy(Ppu* ppu, uint16_t* target, int y, int screen, int layer, uint16_t hi_key,
                                   uint16_t lo_key, int mosaic);
void PpuMergePaddedBackground(const Ppu* ppu, uint16_t* target, const uint16_t* src, int repeat, int full_width);
void PpuMergeWorldMirroredBackground(const Ppu* ppu, uint16_t* target, const uint16_t* src, int x0, int x1,
                                     int scroll);
void PpuMergeElasticBackground(const Ppu* ppu, uint16_t* target, const uint16_t* src, const PpuElasticSegment* seg,
                               int count);

// ---- Background layer renderers ----
void PpuDrawBackground_2bpp(Ppu* ppu, uint16_t* buf, int y, int screen, int layer, uint16_t hi_key, uint16_t lo_key);
void PpuDrawBackground_2bpp_mosaic(Ppu* ppu, uint16_t* buf, int y, int screen, int layer, uint16_t hi_key,
                                   uint16_t lo_key);
void PpuDrawBackground_4bpp(Ppu* ppu, uint16_t* buf, int y, int screen, int layer, uint16_t hi_key, uint16_t lo_key);
void PpuDrawBackground_4bpp_mosaic(Ppu* ppu, uint16_t* buf, int y, int screen, int layer, uint16_t hi_key,
                                   uint16_t lo_key);
void PpuDrawBackgroundBig(Ppu* ppu, uint16_t* buf, int y, int screen, int layer, int depth, uint16_t hi_key,
                          uint16_t lo_key, int mosaic);
void PpuDrawBackground_4bpp_opt(Ppu* ppu, int y, int screen, int layer, uint16_t hi_key, uint16_t lo_key);

// ---- Sprites ----
void PpuEvaluateSprites(Ppu* ppu, int y);  // the composer's sprite stage
void PpuDrawSprites(Ppu* ppu, int y, int screen, int copy);

// ---- Per-mode drawing, capture, overlay lines ----
void PpuDrawBackgrounds(Ppu* ppu, int y, int screen);
void PpuCaptureBackground_4bpp(Ppu* ppu, int y, int screen, int layer);
void PpuWriteOverlayRenderLine(Ppu* ppu, int index, int y);

// ---- Widescreen and overlay settings (ppu_ws.cpp) ----
// Extra widescreen columns per side (0 for the native 256 columns, at most
// 272); clears the margin band settings.
void PpuSetExtraSpace(Ppu* ppu, int columns);
void PpuSetExtraSpaceCentered(Ppu* ppu, int columns);
void PpuSetExtraSideSpace(Ppu* ppu, int left, int right);
int PpuWsExtraOverride();  // SNESHALCYN_WS_EXTRA capped at 272, -1 when unset; read once per process
void PpuSetWidescreenHudSplit(Ppu* ppu, uint8_t lines, uint8_t left_edge, uint8_t right_edge);
void PpuSetWidescreenHudAlwaysVisible(Ppu* ppu, uint8_t on);
void PpuSetWsHudOamBand(Ppu* ppu, uint8_t band_line, uint8_t left_edge, uint8_t right_edge);
void PpuSetWsHudOamShift(Ppu* ppu, int count);
void PpuSetWsHudOamShiftRange(Ppu* ppu, int first, int count);
void PpuSetWsHudOamShiftRange2(Ppu* ppu, int first, int count);
void PpuWsSetOamLeftHints(Ppu* ppu, const uint8_t* bits16);
void PpuWsSetOamRightHints(Ppu* ppu, const uint8_t* bits16);
void PpuSetWidescreenBg3Widen(Ppu* ppu, uint8_t line);
void PpuSetWidescreenLayerMask(Ppu* ppu, uint8_t mask);
void PpuSetWidescreenLayerClamp(Ppu* ppu, uint8_t mask);
void PpuSetWidescreenLayerMirror(Ppu* ppu, uint8_t mask);
void PpuSetWidescreenLayerRepeat(Ppu* ppu, uint8_t mask);
void PpuSetWidescreenLayerClampBand(Ppu* ppu, int layer, uint8_t start, uint8_t end);
void PpuSetWidescreenLayerRepeatBand(Ppu* ppu, int layer, uint8_t start, uint8_t end);
void PpuSetWidescreenLayerStretchBand(Ppu* ppu, int layer, uint8_t start, uint8_t end);
void PpuSetWidescreenLayerMarginGap(Ppu* ppu, int layer, uint8_t left, uint8_t right);
void PpuSetWidescreenLayerViewportInset(Ppu* ppu, int layer, uint8_t left, uint8_t right);
void PpuSetWidescreenLayerAnchorBand(Ppu* ppu, int layer, uint8_t start, uint8_t end, uint8_t x0, uint8_t x1);
void PpuSetWidescreenLayerAnchorBandSlot(Ppu* ppu, int slot, int layer, uint8_t start, uint8_t end, uint8_t x0,
                                         uint8_t x1);
void PpuSetWidescreenLayerWorldMirrorBand(Ppu* ppu, int layer, uint8_t start, uint8_t end, uint16_t x0, uint16_t x1);
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu* ppu, int slot, int layer, uint8_t start, uint8_t end, uint16_t x0,
                                              uint16_t x1);
int PpuSetWidescreenLayerElasticBand(Ppu* ppu, int layer, uint8_t start, uint8_t end, const PpuElasticSegment* segments,
                                     int count);
int PpuSetWidescreenLayerElasticBandSlot(Ppu* ppu, int slot, int layer, uint8_t start, uint8_t end,
                                         const PpuElasticSegment* segments, int count);
int PpuSetWidescreenLayerElasticSplitBandSlot(Ppu* ppu, int slot, int layer, uint8_t start, uint8_t end, uint16_t a,
                                              uint16_t b, uint16_t c, uint16_t d);
void PpuSetWidescreenWindowExpansion(Ppu* ppu, uint8_t amount, uint8_t mode);
int PpuSetMode2LayerCapture(Ppu* ppu, int layer);
const uint8_t* PpuGetMode2LayerCapture(const Ppu* ppu);  // 224 rows of 256, or null while off
const uint8_t* PpuGetMode2Bg1Palette(const Ppu* ppu);
void PpuSetWidescreenLineEnhancer(Ppu* ppu, PpuLineEnhancer callback, void* context);
int PpuBindOverlaySurface(Ppu* ppu, int index, uint32_t* surface, uint32_t pitch);
bool PpuSetOverlayCapture(Ppu* ppu, int index, int x, int y, int width, int height, uint8_t flag);
bool PpuSetOverlayOamRange(Ppu* ppu, int first, int count);
void PpuClearOverlayCaptures(Ppu* ppu);
void PpuClearOverlayBindings(Ppu* ppu);
