// PPU frame drawing (see draw_frame.h).
#include "game/present/draw_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/features/feature_layer.h"
#include "game/present/presentation.h"
#include "game/present/presentation_state.h"
#include "game/run_frame.h"
#include "game/versus/versus.h"
#include "render/hdma_line.h"
#include "render/renderer.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/simple_hdma.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/snes.h"

// Stock 256x224 picture of a captured pass, 4 bytes a pixel, so a row is 1024 bytes. It is drawn
// here first, then handed to the renderer and copied to the output buffer.
uint32_t s_stock_pixels[256 * 224];

constexpr size_t kWindowPos = 0x34;  // $2126-$2129 in the register block
constexpr size_t kDmaChannelBytes = sizeof(DmaChannel) * 8;

// Resolves a 24-bit address for HDMA table reads in order: work RAM, registers, save RAM, ROM. The
// caller's open-bus value comes back where none of them answers.
uint8_t hdma_read_bus(void*, uint32_t address, uint8_t open_bus) {
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t a = static_cast<uint16_t>(address);
  // Banks $7E and $7F are contiguous in g_ram: $7E0010 masks to 0x00010 and $7F0010 to 0x10010.
  if (bank == 0x7E || bank == 0x7F) return g_ram[address & 0x1FFFF];
  // Banks $00-$3F and $80-$BF carry the system area: the low 8 KB mirrors the start of work RAM
  // and $2000-$5FFF are registers. Higher addresses fall through to the cartridge.
  if (!(bank & 0x40)) {
    if (a < 0x2000) return g_ram[a];
    if (a < 0x6000) return ReadRegOpenBus(a, open_bus);
  }
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (!cart) return open_bus;
  // Each bank holds 32 KB of save RAM, so bank $71 starts at 0x8000. Masking with the size minus
  // one mirrors smaller chips and relies on a power-of-two size.
  if (cart_lorom_sram_window(bank, a) && cart->sram && cart->sramSize)
    return cart->sram[((static_cast<uint32_t>(bank) << 15 & 0x78000) | a) & (cart->sramSize - 1)];
  const uint8_t* p = cart_getRomPtr(cart, bank, a);
  return p ? *p : open_bus;
}

void hdma_write_bus(void*, uint8_t reg, uint8_t value) { ppu_write(g_ppu, reg, value); }

// ---- Raster trace -------------------------------------------------------------

static bool raster_trace_on() {
  // The environment is consulted on the first call only; changing the variable later has no
  // effect.
  static bool read = false, on = false;
  if (!read) {
    read = true;
    const char* v = getenv("SNESHALCYN_RASTER_TRACE");
    on = v && v[0] == '1';
  }
  return on;
}

static void raster_trace() {
  const SorvexFrameState& f = g_sorvex_frame;
  fprintf(stderr, "[sorvex-raster] frame=%u hdma=%02x events=%u", f.host_frames ? f.host_frames - 1 : 0,
          f.frame_hdmaen, f.irq_event_count);
  // The header prints the full event count, but only kSorvexMaxRasterEvents entries are stored, so
  // the listing stops there.
  for (int i = 0; i < f.irq_event_count && i < kSorvexMaxRasterEvents; i++) {
    const SorvexRasterEvent& e = f.irq_events[i];
    unsigned changed = 0;
    for (uint8_t c : e.changed) changed += c != 0;
    fprintf(stderr, " line%u=%u/%u/m%02x", i, e.scanline, changed, e.regs[4]);
  }
  fputc('\n', stderr);
  for (int ch = 0; ch < 8; ch++) {
    if (!(f.frame_hdmaen >> ch & 1)) continue;
    DmaChannel c;
    memcpy(&c, f.frame_dma_channels + sizeof c * ch, sizeof c);
    fprintf(stderr,
            "[sorvex-hdma] channel=%d reg=%02x bank=%02x address=%04x indirect=%d indbank=%02x mode=%d "
            "live_enable=%02x\n",
            ch, c.bAdr, c.aBank, c.aAdr, c.indirect, c.indBank, c.mode, g_sneshalcyn_last_hdmaen);
  }
}

// ---- Drawing pass -------------------------------------------------------------

struct EndOfFrame {
  uint8_t regs[kPpuHeadSize];
  uint16_t oam[256];
  uint8_t oam_high[32];
  uint16_t cgram[256];
  uint8_t cgram_addr, cgram_second, cgram_latch;
  uint8_t dma[kDmaChannelBytes];
  uint8_t hdma_pending_init;  // arming HDMA for the pass touches it too
};

static void keep_end_of_frame(EndOfFrame* s) {
  memcpy(s->regs, g_ppu, sizeof s->regs);
  memcpy(s->oam, g_ppu->oam, sizeof s->oam);
  memcpy(s->oam_high, g_ppu->oam_high, sizeof s->oam_high);
  memcpy(s->cgram, g_ppu->cgram, sizeof s->cgram);
  s->cgram_addr = g_ppu->cgram_addr;
  s->cgram_second = g_ppu->cgram_second;
  s->cgram_latch = g_ppu->cgram_latch;
  memcpy(s->dma, g_dma->channels, sizeof s->dma);
  s->hdma_pending_init = dma_hdma_pending_init_get(g_dma);
}

// Window shapes that only HDMA writes keep the drawing pass's last value:
// where the program left a window byte as it found it, the pass's value stands.
static void put_back_end_of_frame(const EndOfFrame* s) {
  uint8_t* regs = reinterpret_cast<uint8_t*>(g_ppu);
  // The window bytes left by the pass must be read before the register copy below overwrites them.
  uint8_t drawn[4];
  memcpy(drawn, regs + kWindowPos, sizeof drawn);
  memcpy(regs, s->regs, sizeof s->regs);
  for (int k = 0; k < 4; k++)
    if (s->regs[kWindowPos + k] == g_sorvex_frame.frame_ppu_start[kWindowPos + k]) regs[kWindowPos + k] = drawn[k];
  memcpy(g_ppu->oam, s->oam, sizeof s->oam);
  memcpy(g_ppu->oam_high, s->oam_high, sizeof s->oam_high);
  memcpy(g_ppu->cgram, s->cgram, sizeof s->cgram);
  g_ppu->cgram_addr = s->cgram_addr;
  g_ppu->cgram_second = s->cgram_second;
  g_ppu->cgram_latch = s->cgram_latch;
  memcpy(g_dma->channels, s->dma, sizeof s->dma);
  dma_hdma_pending_init_set(g_dma, s->hdma_pending_init);
}

static void load_sprites(const uint8_t* oam, const uint8_t* high) {
  memcpy(g_ppu->oam, oam, sizeof g_ppu->oam);
  memcpy(g_ppu->oam_high, high, sizeof g_ppu->oam_high);
}

// A handler that switched the display on (forced blank off) shows from the
// line after next; every other change from the next line.
static int trigger_line(const SorvexRasterEvent& e) {
  const bool display_on = e.changed[0] && !(e.regs[0] & 0x80);
  return e.scanline + (display_on ? 2 : 1);
}

static void apply_event(const SorvexRasterEvent& e, int index, int first_visible) {
  uint8_t* regs = reinterpret_cast<uint8_t*>(g_ppu);
  // The first event after the top of the frame installs its whole register snapshot, which also
  // brings in whatever changed during vertical blank.
  if (index == first_visible) {
    memcpy(regs, e.regs, sizeof e.regs);
    load_sprites(e.oam, e.high_oam);
    return;
  }
  // Later events copy only the bytes their handler changed, so values HDMA has written to other
  // registers during the pass survive.
  for (size_t i = 0; i < sizeof e.regs; i++)
    if (e.changed[i]) regs[i] = e.regs[i];
  // Events before the first visible one leave the sprites alone, because the pass preloads the
  // last vertical blank set. Without a wrap, every event loads its own.
  if (first_visible < 0 || index > first_visible) load_sprites(e.oam, e.high_oam);
}

// Per-channel HDMA progress for one pass. Only channels with their bit set in live are
// initialised, and only in the array that own selects.
struct HdmaPass {
  bool own;  // the game's own stepping, else the simplified walker
  uint8_t live;
  SorvexHdmaChannel own_state[8];
  SimpleHdma walker[8];
  SorvexHdmaBus bus;
};

// Must follow dma_startDma, since it picks channels by the active flag and copies their table
// addresses from the rewound DMA state.
static void hdma_prepare(HdmaPass* h) {
  h->own = SorvexZephaneActive() || SorvexTracksActive();
  h->live = 0;
  h->bus = SorvexHdmaBus{hdma_read_bus, hdma_write_bus, nullptr, 0};
  for (int ch = 0; ch < 8; ch++) {
    const DmaChannel& c = g_dma->channels[ch];
    if (!c.hdmaActive) continue;
    h->live |= static_cast<uint8_t>(1u << ch);
    if (h->own)
      h->own_state[ch] = SorvexHdmaChannel{c.aAdr, 0, c.aBank, c.indBank, static_cast<uint8_t>(c.mode & 7),
                                           c.bAdr, 0, c.indirect, 1};
    else
      SimpleHdma_Init(&h->walker[ch], &c);
  }
}

static void hdma_line(HdmaPass* h) {
  // Channels run in ascending order, so when two write the same register on a line the higher one
  // wins.
  for (int ch = 0; ch < 8; ch++) {
    if (!(h->live >> ch & 1)) continue;
    if (h->own) SorvexHdmaLine(&h->own_state[ch], &h->bus);
    else SimpleHdma_DoLine(&h->walker[ch]);
  }
}

static bool capture_requested_by_environment() {
  // Being set is enough, even to an empty value, and the answer is kept for the life of the
  // process.
  static const bool on = getenv("SORVEX_CAPTURE_FRAME") || getenv("SORVEX_CAPTURE_FRAMES");
  return on;
}

// Redraws the finished guest frame from its recorded start state, replaying raster events and HDMA
// line by line, then restores the end state so the guest continues undisturbed.
void SorvexDrawPpuFrame() {
  if (!g_ppu || !g_dma) return;
  SorvexPresentationState& p = g_sorvex_present;
  const SorvexFrameState& f = g_sorvex_frame;
  // A running local session presents its own picture, so the PPU is neither rewound nor drawn. A
  // deferred presentation is left to the caller.
  if (SorvexLocalSession() && !p.restoring_local_assets) {
    if (!p.deferred_presentation) SorvexPresent(1.0);
    return;
  }
  const bool capture = SorvexLocalEnabled() || p.viewport.widened || p.hd_scale != 0 || p.gpu_hd ||
                       capture_requested_by_environment();
  if (capture) {
    SorvexRendererBeginFrame(g_sorvex_published_ram, f.host_frames);
    PpuBeginDrawing(g_ppu, s_stock_pixels, 1024, 1);
  }

  static HdmaPass hdma;  // large; one pass at a time on the main thread
  static EndOfFrame end;
  // Has to come before the rewind below, which overwrites registers, sprites and DMA channels. The
  // palette is not rewound, but it is saved because HDMA can write it during the pass.
  keep_end_of_frame(&end);
  if (raster_trace_on()) raster_trace();

  memcpy(g_ppu, f.frame_ppu_start, kPpuHeadSize);
  load_sprites(f.frame_oam_start, f.frame_high_oam_start);
  memcpy(g_dma->channels, f.frame_dma_channels, kDmaChannelBytes);
  PpuSetExtraSpace(g_ppu, 0);

  // Events run in IRQ order from vertical blank on, so the scanline falls once
  // where the program reached the next frame's top.
  const int count = f.irq_event_count < kSorvexMaxRasterEvents ? f.irq_event_count : kSorvexMaxRasterEvents;
  // Scanlines 240, 20, 100 give index 1: event 0 belongs to vertical blank and 1 and 2 to the
  // picture. It stays -1 with fewer than two events or no fall.
  int first_visible = -1;
  for (int i = 1; i < count; i++) {
    if (f.irq_events[i].scanline < f.irq_events[i - 1].scanline) {
      first_visible = i;
      break;
    }
  }
  // The last vertical blank event holds the sprites the picture starts with; its own trigger line
  // normally lies past 224 and is never reached.
  if (first_visible > 0)
    load_sprites(f.irq_events[first_visible - 1].oam, f.irq_events[first_visible - 1].high_oam);

  // Arms the channels from the registers restored above, so the tables are walked from their start
  // again.
  dma_startDma(g_dma, f.frame_hdmaen, true);
  hdma_prepare(&hdma);
  SorvexVehiclesBeginFrame(g_ppu, g_sorvex_published_ram);
  SorvexTracksIntroFrame(g_ppu, g_sorvex_published_ram, 1);

  for (int line = 0; line <= 224; line++) {
    for (int i = 0; i < count; i++)
      if (trigger_line(f.irq_events[i]) == line) apply_event(f.irq_events[i], i, first_visible);
    SorvexVehiclesRaster(g_ppu, g_sorvex_published_ram, line);
    if (capture) SorvexRendererCaptureLine(g_ppu, line);
    ppu_runLine(g_ppu, line);
    hdma_line(&hdma);
  }
  ppu_checkOverscan(g_ppu);
  ppu_handleVblank(g_ppu);

  if (capture) {
    SorvexRendererEndFrame(g_ppu, s_stock_pixels);
    if ((p.viewport.widened || p.hd_scale != 0) && !p.deferred_presentation && !p.restoring_local_assets)
      SorvexPresent(1.0);
    if (p.output_pixels) {
      // The widened view is drawn by the HD renderer, not from the native frame.
      if (!p.restoring_local_assets && !p.viewport.widened) {
        // Copies row by row because the output pitch may differ from 1024; a narrower pitch cuts
        // the row.
        for (int y = 0; y < 224; y++)
          memcpy(reinterpret_cast<uint8_t*>(p.output_pixels) + static_cast<size_t>(y) * p.output_pitch,
                 s_stock_pixels + y * 256, p.output_pitch < 1024 ? p.output_pitch : 1024);
      }
      // Points the PPU back at the output buffer, as a later pass without capture sets no target
      // of its own.
      PpuBeginDrawing(g_ppu, p.output_pixels, p.output_pitch, 1);
    }
  }
  if (!p.restoring_local_assets && p.output_pixels && !p.viewport.widened)
    SorvexTracksOverlay(p.output_pixels, 256, 224, p.output_pitch, g_sorvex_published_ram);
  SorvexVehiclesEndFrame(g_ppu);
  SorvexTracksIntroFrame(g_ppu, g_sorvex_published_ram, 0);
  // Comes after the vehicle and track hooks have closed, so register, sprite and palette changes
  // they make are undone as well.
  put_back_end_of_frame(&end);
  SorvexLocalCapture();
}
