// Picture unit record: creation, reset, the B-bus register ports ($2100-$2133
// writes, $2134-$213F reads), VRAM/CGRAM/OAM data ports, the "PPU0" state block
// and the rollback residue. Drawing lives in the other ppu_* units.
#include "snes/ppu.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "runtime/common_rtl.h"
#include "base/saveload.h"
#include "snes/ppu_internal.h"
#include "snes/ppu_raster.h"
#include "snes/snes.h"
#include "snes/ws_shadow.h"

// Guest accesses arrive as a register offset and a byte; ppu_write and ppu_read turn them into
// changes of one Ppu record. The data ports work through address registers, byte toggles and
// latches kept in that record, some shared by reads and writes, so the order of accesses decides
// the result. State leaves the record by two routes: ppu_saveload streams the register head and
// the video memories, while the residue pair copies the port latches and sprite history lying
// between them. Restoring one does not restore the other.
Ppu* g_ppu = nullptr;
uint8_t g_snes_ppu_dbg_layer_mask = 0xFF;

// One hook serves every record in the process; the record written to is passed along as its last
// argument.
static PpuVramWriteHook s_vram_write_hook = nullptr;
// Scratch copies for the change counters of ppu_saveload (process-wide by design).
static uint16_t s_scratch_vram[32768];
// Low table in the first 512 bytes, high table in the last 32. Being static, both scratch arrays
// allow one ppu_saveload at a time.
static uint8_t s_scratch_oam[512 + 32];

// A zeroed record, apart from the two history fields that do not start at zero. Returns null when
// allocation fails; release the record with ppu_free.
Ppu* ppu_init() {
  Ppu* ppu = static_cast<Ppu*>(calloc(1, sizeof(Ppu)));
  if (!ppu) return nullptr;
  ppu->ws_oam_history_on = 1;
  ppu->oam_hist_line = -1;
  return ppu;
}

// The capture is told while the record is still valid, and g_ppu is cleared so that no later call
// reaches freed memory through it. Pixel and overlay surfaces are not freed here.
void ppu_free(Ppu* ppu) {
  if (!ppu) return;
  if (ppu->hd_capture) SnesHdCaptureOnPpuFree(ppu->hd_capture, ppu);
  if (g_ppu == ppu) g_ppu = nullptr;
  free(ppu);
}

// Clears the whole record but carries the drawing target, render flags, capture and overlay
// surfaces across in locals. Everything else the host has set, such as widescreen settings,
// overlay rectangles, extra objects and the line enhancer, is dropped and must be set again. The
// change counters restart at 0.
void ppu_reset(Ppu* ppu) {
  if (!ppu) return;
  if (ppu->hd_capture) SnesHdCaptureReset(ppu->hd_capture);
  uint32_t pitch = ppu->pitch;
  uint32_t* pixels = ppu->pixels;
  uint32_t flags = ppu->render_flags;
  SnesHdCapture* capture = ppu->hd_capture;
  uint32_t opitch[5];
  uint32_t* osurf[5];
  memcpy(opitch, ppu->overlay_pitch, sizeof opitch);
  memcpy(osurf, ppu->overlay_surface, sizeof osurf);
  memset(ppu, 0, sizeof(Ppu));
  ppu->pitch = pitch;
  ppu->pixels = pixels;
  ppu->render_flags = flags;
  ppu->hd_capture = capture;
  memcpy(ppu->overlay_pitch, opitch, sizeof opitch);
  memcpy(ppu->overlay_surface, osurf, sizeof osurf);
  // The step that a $2115 value of 0 would select; left at 0, the VRAM address would never
  // advance.
  ppu->vram_inc = 1;
  ppu->ws_oam_history_on = 1;
  ppu->oam_hist_line = -1;
}

// Rotates the low 8, 9 or 10 address bits left by three for modes 1 to 3. In mode 1, 0x1234 has
// low byte 0x34, which rotates to 0xA1, giving 0x12A1. The register itself is left alone, so
// stepping stays linear.
static uint16_t ppu_vram_effective(const Ppu* ppu) {
  uint32_t a = ppu->vram_addr;
  switch (ppu->vram_remap) {
    case 1: a = (a & 0xFF00) | ((a << 3) & 0xFF) | ((a >> 5) & 7); break;
    case 2: a = (a & 0xFE00) | ((a << 3) & 0x1F8) | ((a >> 6) & 7); break;
    case 3: a = (a & 0xFC00) | ((a << 3) & 0x3F8) | ((a >> 7) & 7); break;
    default: break;
  }
  // VRAM has 32768 words, so bit 15 is dropped and 0x8000 reaches word 0.
  return (uint16_t)(a & 0x7FFF);
}

static void ppu_vram_write(Ppu* ppu, int high, uint8_t value) {
  uint16_t ea = ppu_vram_effective(ppu);
  uint16_t& w = ppu->vram[ea];
  w = high ? (uint16_t)((w & 0x00FF) | (value << 8)) : (uint16_t)((w & 0xFF00) | value);
  ppu->vram_changes++;
  // The hook gets a byte address after remapping: the high half of word 0x12A1 is reported as
  // 0x2543.
  if (s_vram_write_hook) s_vram_write_hook((uint32_t)ea * 2 + (high ? 1 : 0), value, value, ppu);
  WsShadowOnVramWrite(ea, ppu->vram[ea]);
  // Only the half chosen by $2115 bit 7 advances the address. With the bit set, writing $2118 then
  // $2119 fills one word and steps once.
  if ((ppu->vram_inc_on_high != 0) == (high != 0)) ppu->vram_addr = (uint16_t)(ppu->vram_addr + ppu->vram_inc);
}

// Steps the OAM word address after a second byte; a wrap to 0 flips between the tables.
static void ppu_oam_step(Ppu* ppu) {
  ppu->oam_addr = (uint8_t)(ppu->oam_addr + 1);
  if (ppu->oam_addr == 0) ppu->oam_in_high = ppu->oam_in_high ? 0 : 1;
}

// In the low table the first byte only waits in oam_latch, and the second stores the whole word;
// an address reload in between leaves OAM unchanged. The high table takes each byte at once.
static void ppu_oam_write(Ppu* ppu, uint8_t value) {
  if (ppu->oam_in_high) {
    // The 32 bytes repeat every 16 addresses: address 0x11 with the second byte due gives (0x22 &
    // 0x1E) | 1, byte 3.
    ppu->oam_high[((ppu->oam_addr * 2) & 0x1E) | ppu->oam_second] = value;
    ppu->oam_changes++;
    if (ppu->oam_second) ppu_oam_step(ppu);
  } else if (!ppu->oam_second) {
    ppu->oam_latch = value;
  } else {
    ppu->oam[ppu->oam_addr] = (uint16_t)((value << 8) | ppu->oam_latch);
    ppu->oam_changes++;
    ppu_oam_step(ppu);
  }
  ppu->oam_second ^= 1;
}

// Uses the same address and byte toggle as ppu_oam_write, so a single read between two writes
// changes which half the next write fills.
static uint8_t ppu_oam_read(Ppu* ppu) {
  uint8_t v;
  if (ppu->oam_in_high) {
    v = ppu->oam_high[((ppu->oam_addr * 2) & 0x1E) | ppu->oam_second];
    if (ppu->oam_second) ppu_oam_step(ppu);
  } else {
    uint16_t w = ppu->oam[ppu->oam_addr];
    v = ppu->oam_second ? (uint8_t)(w >> 8) : (uint8_t)w;
    if (ppu->oam_second) ppu_oam_step(ppu);
  }
  ppu->oam_second ^= 1;
  return v;
}

// Bits 0-2 come from hscroll_latch, bits 3-7 from scroll_latch and bits 8-9 from the new byte.
// Writing 0x34 then 0x01 gives 0x100 | 0x30 | 4 = 0x134.
static void ppu_write_hofs(Ppu* ppu, int n, uint8_t value) {
  ppu->bg_hofs[n] =
      (uint16_t)(((value << 8) | (ppu->scroll_latch & ~7) | (ppu->hscroll_latch & 7)) & 0x3FF);
  ppu->scroll_latch = ppu->hscroll_latch = value;
}

// Takes its whole low byte from scroll_latch, which all layers share in both directions, and
// leaves hscroll_latch untouched.
static void ppu_write_vofs(Ppu* ppu, int n, uint8_t value) {
  ppu->bg_vofs[n] = (uint16_t)(((value << 8) | ppu->scroll_latch) & 0x3FF);
  ppu->scroll_latch = value;
}

void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value) {
  if (!ppu) return;
  // Log hooks first: the write log for plain registers, the raster log for the machine's own unit.
  if (reg <= 0x33 && reg != 0x04 && reg != 0x18 && reg != 0x19 && reg != 0x22)
    ppu_wlog_note_reg((uint16_t)(0x2100 + reg), value);
  // Only the record in g_ppu feeds the raster log; without a machine the line is given as 0.
  if (ppu == g_ppu) ppu_rasterRecord((uint16_t)(0x2100 + reg), g_snes ? g_snes->vPos : 0, value);

  switch (reg) {
    case 0x00: ppu->inidisp = value; break;
    case 0x01: ppu->obsel = value; break;
    case 0x02:
      // $2102 and $2103 each reload the full address from both stored bytes and start again at the
      // first byte of a word, so they may come in either order.
      ppu->oamaddl = value;
      ppu->oam_addr = value;
      ppu->oam_in_high = ppu->oamaddh & 1;
      ppu->oam_second = 0;
      break;
    case 0x03:
      ppu->oamaddh = value;
      ppu->oam_in_high = value & 1;
      ppu->oam_addr = ppu->oamaddl;
      ppu->oam_second = 0;
      break;
    case 0x04: ppu_oam_write(ppu, value); break;
    case 0x05: ppu->bgmode = value; break;
    case 0x06:
      ppu->mosaic = value;
      ppu->mosaic_start_line = 0;
      break;
    case 0x07: case 0x08: case 0x09: case 0x0A: ppu->bg_sc[reg - 0x07] = value; break;
    case 0x0B: ppu->bg12nba = value; break;
    case 0x0C: ppu->bg34nba = value; break;
    case 0x0D:
      // One write feeds two scroll values through separate latches. Bytes 0x34 then 0x12 make
      // m7hofs 0x1234 (13 bits) and bg_hofs[0] 0x234 (10 bits).
      ppu->m7hofs = (uint16_t)(((value << 8) | ppu->m7_latch) & 0x1FFF);
      ppu->m7_latch = value;
      ppu_write_hofs(ppu, 0, value);
      break;
    case 0x0E:
      ppu->m7vofs = (uint16_t)(((value << 8) | ppu->m7_latch) & 0x1FFF);
      ppu->m7_latch = value;
      ppu_write_vofs(ppu, 0, value);
      break;
    case 0x0F: case 0x11: case 0x13: ppu_write_hofs(ppu, (reg - 0x0D) >> 1, value); break;
    case 0x10: case 0x12: case 0x14: ppu_write_vofs(ppu, (reg - 0x0E) >> 1, value); break;
    case 0x15: {
      // A value of 0x81 selects a step of 32, no remapping and stepping after the high byte.
      static const uint8_t kInc[4] = {1, 32, 128, 128};
      ppu->vram_inc = kInc[value & 3];
      ppu->vram_remap = (value >> 2) & 3;
      ppu->vram_inc_on_high = value >> 7;
      break;
    }
    case 0x16:
    case 0x17:
      if (reg == 0x16)
        ppu->vram_addr = (uint16_t)((ppu->vram_addr & 0xFF00) | value);
      else
        ppu->vram_addr = (uint16_t)((ppu->vram_addr & 0x00FF) | (value << 8));
      // Setting either address half fills the read buffer at once, which is why the first
      // $2139/$213A read returns the word at the new address.
      ppu->vram_read_buffer = ppu->vram[ppu_vram_effective(ppu)];
      break;
    case 0x18: ppu_vram_write(ppu, 0, value); break;
    case 0x19: ppu_vram_write(ppu, 1, value); break;
    case 0x1A: ppu->m7sel = value; break;
    case 0x1B: case 0x1C: case 0x1D: case 0x1E:
      // The previous byte in m7_latch becomes the low half. That latch is shared with $210D,
      // $210E, $211F and $2120, so the two writes of a pair must not be split by one of those.
      ppu->m7_matrix[reg - 0x1B] = (int16_t)((value << 8) | ppu->m7_latch);
      ppu->m7_latch = value;
      break;
    case 0x1F:
    case 0x20: {
      uint16_t v = (uint16_t)(((value << 8) | ppu->m7_latch) & 0x1FFF);
      if (reg == 0x1F) ppu->m7x = v; else ppu->m7y = v;
      ppu->m7_latch = value;
      break;
    }
    case 0x21:
      ppu->cgram_addr = value;
      ppu->cgram_second = 0;
      break;
    case 0x22:
      // The colour changes only on the second byte, and the address then steps, wrapping from 255
      // to 0. Writing $2121 discards a waiting first byte.
      if (!ppu->cgram_second) {
        ppu->cgram_latch = value;
      } else {
        ppu->cgram[ppu->cgram_addr] = (uint16_t)((value << 8) | ppu->cgram_latch);
        ppu->cgram_addr = (uint8_t)(ppu->cgram_addr + 1);
      }
      ppu->cgram_second ^= 1;
      break;
    case 0x23: ppu->w12sel = value; break;
    case 0x24: ppu->w34sel = value; break;
    case 0x25: ppu->wobjsel = value; break;
    case 0x26: case 0x27: case 0x28: case 0x29: ppu->wh[reg - 0x26] = value; break;
    case 0x2A: ppu->wbglog = value; break;
    case 0x2B: ppu->wobjlog = value; break;
    case 0x2C: ppu->tm = value; break;
    case 0x2D: ppu->ts = value; break;
    case 0x2E: ppu->tmw = value; break;
    case 0x2F: ppu->tsw = value; break;
    case 0x30: ppu->cgwsel = value; break;
    case 0x31: ppu->cgadsub = value; break;
    case 0x32: {
      // Bits 5-7 choose which 5-bit components take the value, and the others keep theirs.
      // Starting from 0, 0x9F sets just bits 10-14, giving 0x7C00.
      uint16_t c = ppu->fixed_color;
      uint16_t v = value & 0x1F;
      if (value & 0x80) c = (uint16_t)((c & ~(0x1F << 10)) | (v << 10));
      if (value & 0x40) c = (uint16_t)((c & ~(0x1F << 5)) | (v << 5));
      if (value & 0x20) c = (uint16_t)((c & ~0x1F) | v);
      ppu->fixed_color = c;
      break;
    }
    case 0x33: ppu->setini = value; break;
    default: break;
  }
}

uint8_t ppu_read(Ppu* ppu, uint8_t reg) {
  if (!ppu) return 0;
  switch (reg) {
    case 0x34:
    case 0x35:
    case 0x36: {
      // Signed 16-bit by signed 8-bit multiply, read one byte per register. With 0x0100 and 0xFF00
      // the factors are 256 and -1, so the reads return 0x00, 0xFF and 0xFF.
      int32_t product = (int32_t)ppu->m7_matrix[0] * (int8_t)(ppu->m7_matrix[1] >> 8);
      return (uint8_t)((uint32_t)product >> (8 * (reg - 0x34)));
    }
    case 0x37:
      // Without a machine the old counter values stay, but the latch flag is still set and both
      // byte toggles still restart.
      if (g_snes) {
        ppu->latched_h = (uint16_t)(g_snes->hPos / 4);
        ppu->latched_v = g_snes->vPos;
      }
      ppu->h_read_second = ppu->v_read_second = 0;
      ppu->counters_latched = 1;
      return 0;
    case 0x38: return ppu_oam_read(ppu);
    case 0x39:
    case 0x3A: {
      int high = reg == 0x3A;
      uint8_t v = high ? (uint8_t)(ppu->vram_read_buffer >> 8) : (uint8_t)ppu->vram_read_buffer;
      if ((ppu->vram_inc_on_high != 0) == (high != 0)) {
        // The refill happens before the address steps, so the first word after setting an address
        // comes back twice: from 0x10, successive word reads return words 0x10, 0x10, 0x11.
        ppu->vram_read_buffer = ppu->vram[ppu_vram_effective(ppu)];
        ppu->vram_addr = (uint16_t)(ppu->vram_addr + ppu->vram_inc);
      }
      return v;
    }
    case 0x3B: {
      uint16_t w = ppu->cgram[ppu->cgram_addr];
      uint8_t v;
      if (!ppu->cgram_second) {
        v = (uint8_t)w;
      } else {
        // Bit 15 is stored as written but masked out here. The address and byte toggle are shared
        // with the $2122 write port.
        v = (uint8_t)((w >> 8) & 0x7F);
        ppu->cgram_addr = (uint8_t)(ppu->cgram_addr + 1);
      }
      ppu->cgram_second ^= 1;
      return v;
    }
    case 0x3C:
    case 0x3D: {
      uint8_t& second = reg == 0x3C ? ppu->h_read_second : ppu->v_read_second;
      uint16_t latched = reg == 0x3C ? ppu->latched_h : ppu->latched_v;
      // Low byte first, then bit 8 alone: a latched 0x105 reads as 0x05, then 0x01.
      uint8_t v = second ? (uint8_t)((latched >> 8) & 1) : (uint8_t)latched;
      second ^= 1;
      return v;
    }
    case 0x3E: return (uint8_t)((ppu->time_over << 7) | (ppu->range_over << 6) | 1);
    case 0x3F: {
      // The result is built before the flag is cleared, so this read still reports the latch and
      // the next one does not.
      uint8_t v = (uint8_t)((ppu->field_parity << 7) | (ppu->counters_latched << 6) | 3);
      ppu->counters_latched = 0;
      ppu->h_read_second = ppu->v_read_second = 0;
      return v;
    }
    default: return 0;
  }
}

// A $2133 write reaches overscan only when this is called; interlace follows likewise in
// ppu_handleVblank.
void ppu_checkOverscan(Ppu* ppu) {
  if (ppu) ppu->overscan = (ppu->setini >> 2) & 1;
}

void ppu_handleVblank(Ppu* ppu) {
  if (!ppu) return;
  // While inidisp bit 7 is set the OAM address is not reloaded and keeps its current position.
  if (!(ppu->inidisp & 0x80)) {
    ppu->oam_addr = ppu->oamaddl;
    ppu->oam_in_high = ppu->oamaddh & 1;
    ppu->oam_second = 0;
  }
  ppu->interlace = ppu->setini & 1;
}

// strtoul with base 0: decimal, 0x hexadecimal or leading-0 octal.
static void ppu_read_layer_mask_env() {
  const char* s = getenv("SNESHALCYN_LAYER_MASK");
  if (s && *s) g_snes_ppu_dbg_layer_mask = (uint8_t)strtoul(s, nullptr, 0);
}

// The layer mask variable is read on the first call only, even if that call passes a null record.
// The pixel pointer is kept, not copied, so the buffer must outlive the drawing.
void PpuBeginDrawing(Ppu* ppu, uint32_t* pixels, uint32_t pitch, uint32_t render_flags) {
  static bool env_read = false;
  if (!env_read) {
    env_read = true;
    ppu_read_layer_mask_env();
  }
  if (!ppu) return;
  ppu->pixels = pixels;
  ppu->pitch = pitch;
  ppu->render_flags = render_flags;
}

void ppu_saveload(Ppu* ppu, SaveLoadHandler* h) {
  uint8_t tag[8] = {'P', 'P', 'U', '0', 0, 0, 0, 0};
  const uint32_t size = 66656;
  memcpy(tag + 4, &size, 4);
  saveload_bytes(h, tag, sizeof tag);  // not checked on load
  saveload_bytes(h, ppu, kPpuHeadSize);
  // The handler may save or load. Comparing the memories with their earlier contents bumps a
  // counter only when a load really changed them; a save leaves both counters alone. CGRAM has no
  // counter.
  memcpy(s_scratch_vram, ppu->vram, sizeof s_scratch_vram);
  memcpy(s_scratch_oam, ppu->oam, 512);
  memcpy(s_scratch_oam + 512, ppu->oam_high, 32);
  // Starts at cgram and runs on through oam, oam_high and vram, relying on their being adjacent at
  // the end of the record.
  saveload_bytes(h, ppu->cgram, kPpuMemSize);
  if (memcmp(s_scratch_vram, ppu->vram, sizeof s_scratch_vram) != 0) ppu->vram_changes++;
  if (memcmp(s_scratch_oam, ppu->oam, 512) != 0 || memcmp(s_scratch_oam + 512, ppu->oam_high, 32) != 0)
    ppu->oam_changes++;
}

// Fields carried by the rollback residue: place in the record and in the
// residue, size, and whether the byte is a flag applied as 0 or 1.
struct PpuResidueField {
  // res_size serves only the compile-time width check; the copies use size.
  uint32_t ppu_off, res_off, size, res_size;
  bool flag;
};
// A field must have the same name in both structs to be listed here.
#define PPU_RF(f, is_flag) {offsetof(Ppu, f), offsetof(PpuRbResidue, f), sizeof(Ppu::f), sizeof(PpuRbResidue::f), is_flag}
static constexpr PpuResidueField kResidueFields[] = {
    PPU_RF(vram_addr, false),        PPU_RF(vram_read_buffer, false), PPU_RF(vram_inc_on_high, true),
    PPU_RF(vram_remap, false),       PPU_RF(vram_inc, false),         PPU_RF(cgram_addr, false),
    PPU_RF(cgram_second, true),      PPU_RF(cgram_latch, false),      PPU_RF(scroll_latch, false),
    PPU_RF(hscroll_latch, false),    PPU_RF(m7_latch, false),         PPU_RF(mosaic_start_line, false),
    PPU_RF(m7_start_x, false),       PPU_RF(m7_start_y, false),       PPU_RF(latched_h, false),
    PPU_RF(latched_v, false),        PPU_RF(h_read_second, true),     PPU_RF(v_read_second, true),
    PPU_RF(counters_latched, true),  PPU_RF(time_over, true),         PPU_RF(range_over, true),
    PPU_RF(field_parity, true),      PPU_RF(overscan, true),          PPU_RF(interlace, true),
    PPU_RF(oam_addr, false),         PPU_RF(oam_in_high, true),       PPU_RF(oam_second, true),
    PPU_RF(oam_latch, false),        PPU_RF(oam_hist_line, false),    PPU_RF(oam_hist_x, false),
    PPU_RF(oam_hist_sig, false),     PPU_RF(oam_hist_known, false),   PPU_RF(oam_hist_motion, false),
};
#undef PPU_RF

// Flags must be one byte wide because ppu_rb_residue_set writes a single byte for them. A field
// absent from the table is not detected.
static constexpr bool ppu_residue_sizes_match() {
  for (const PpuResidueField& f : kResidueFields)
    if (f.size != f.res_size || (f.flag && f.size != 1)) return false;
  return true;
}
static_assert(ppu_residue_sizes_match(), "residue fields mirror the record's widths");

void ppu_rb_residue_get(const Ppu* ppu, PpuRbResidue* r) {
  if (!ppu || !r) return;
  // Spare bytes become 0, so equal states give byte-identical residues.
  memset(r, 0, sizeof *r);
  for (const PpuResidueField& f : kResidueFields)
    memcpy(reinterpret_cast<uint8_t*>(r) + f.res_off, reinterpret_cast<const uint8_t*>(ppu) + f.ppu_off, f.size);
}

void ppu_rb_residue_set(Ppu* ppu, const PpuRbResidue* r) {
  if (!ppu || !r) return;
  for (const PpuResidueField& f : kResidueFields) {
    uint8_t* dst = reinterpret_cast<uint8_t*>(ppu) + f.ppu_off;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(r) + f.res_off;
    // Any non-zero byte becomes 1. Flags are shifted into status reads and ORed into the OAM
    // index, where a value such as 2 would disturb neighbouring bits.
    if (f.flag)
      *dst = *src ? 1 : 0;
    else
      memcpy(dst, src, f.size);
  }
}

// Forgets the sprite history and switches it on, leaving the edge hints and other widescreen
// settings as they are.
void PpuResetWidescreenOamHistory(Ppu* ppu) {
  if (!ppu) return;
  ppu->ws_oam_history_on = 1;
  ppu->oam_hist_line = -1;
  memset(ppu->oam_hist_x, 0, sizeof ppu->oam_hist_x);
  memset(ppu->oam_hist_sig, 0, sizeof ppu->oam_hist_sig);
  memset(ppu->oam_hist_known, 0, sizeof ppu->oam_hist_known);
  memset(ppu->oam_hist_motion, 0, sizeof ppu->oam_hist_motion);
}

// Null turns the hook off. It runs after each data port byte is stored and before the address
// steps; ppu_saveload does not call it.
void ppu_set_vram_write_log_hook(PpuVramWriteHook hook) { s_vram_write_hook = hook; }
