// Course hooks (see course_hooks.h). Each callback either does its work and
// lets the hooked instruction run, or does the work of a stretch of guest code
// itself, leaving work RAM, VRAM and the registers as that stretch would, and
// continues past it with a redirect. Work RAM is the CpuState's; VRAM and the
// ROM image are the running console's.
#include "game/features/course_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "content/course.h"
#include "content/course_extract.h"
#include "content/title_art.h"
#include "game/features/course_library.h"
#include "game/features/feature_layer.h"
#include "game/features/library_menu.h"
#include "generated/xlat_rt.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp_bridge.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/ws_shadow.h"

namespace {

// Puts imported course records in place of stock course data while the guest program runs.
// SorvexTracksInstallHooks registers course_hook and title_hook at fixed guest addresses.
// course_hook first serves the addresses that need no course record, then hands the current course
// to course_record_hook, whose nonzero result becomes a redirect and whose zero lets the hooked
// instruction run. VRAM changes pass through tracks_vram_put, so the change count and the shadow
// hear of each word. SorvexTracksIntroFrame works apart from the hooks, as a before and after pair
// sharing s_intro.
constexpr uint32_t kBank7F = 0x10000;
constexpr uint32_t kContinueAfterLoad = 0x009FBD;
constexpr uint32_t kCommonExit = 0x008E28;

Ppu* console_ppu() { return g_snes ? g_snes->ppu : nullptr; }

uint16_t word_at(const uint8_t* ram, uint32_t a) { return static_cast<uint16_t>(ram[a] | ram[a + 1] << 8); }
void put_word(uint8_t* ram, uint32_t a, uint16_t v) {
  ram[a] = static_cast<uint8_t>(v);
  ram[a + 1] = static_cast<uint8_t>(v >> 8);
}

// ---- Register operations, as the replaced guest instructions leave them ---
void load_a(CpuState* c, uint16_t v) {
  // With M set the accumulator is 8 bits wide: the low byte is replaced, the high byte is kept,
  // and N comes from bit 7 instead of bit 15.
  if (c->M) {
    c->A = static_cast<uint16_t>((c->A & 0xFF00) | (v & 0xFF));
    c->N = v >> 7 & 1;
  } else {
    c->A = v;
    c->N = v >> 15 & 1;
  }
  c->Z = v == 0;
}

// Sets the flags of an 8-bit compare and leaves A alone. With A = 4 and n = 5, C and Z are 0 and N
// is 1, because 4 - 5 wraps to 0xFF.
void compare_a(CpuState* c, uint32_t n) {
  const uint8_t b = c->A & 0xFF;
  c->C = b >= n;
  c->Z = b == (n & 0xFF);
  c->N = static_cast<uint8_t>((b - n) >> 7 & 1);
}

// REP #$30 as the guest runs it.
void width16(CpuState* c) { xlat_rep(c, 0x30); }

// ---- Course-record work -----------------------------------------------------
void course_load(CpuState* cpu, const SorvexCourse* k) {
  uint8_t* ram = cpu->ram;
  memcpy(ram + kBank7F, k->pool, sizeof k->pool);
  // The chunk map and the row pointers follow each other in the record.
  const size_t chunk = std::min<size_t>(k->chunk_bytes, sizeof k->chunk_map + sizeof k->row_pointers);
  // A count larger than chunk_map runs on into row_pointers, so the two members must stay
  // adjacent; the minimum stops the read at the end of both.
  memcpy(ram + kBank7F + 0x4E00, k->chunk_map, chunk);
  memcpy(ram + kBank7F + 0x7000, k->rows, std::min<size_t>(k->row_bytes, sizeof k->rows));
  put_word(ram, 0x00B0, 0x4E00);
  ram[0x0ADE] = k->settings;
  // The low nibble goes to two addresses, the high nibble less 12 to a third: settings 0xD3 gives
  // 3, 3 and 1. A high nibble below 12 wraps, so 0xB0 gives 0xFF.
  ram[0x0CF5] = ram[0x0AD8] = k->settings & 15;
  ram[0x0CFF] = static_cast<uint8_t>((k->settings >> 4) - 12);
  fprintf(stderr, "[track-library] load %s ordinal=%u setting=%02x\n", SorvexTracksActiveId(), ram[0x53], k->settings);
}

// An imported course may only widen the stock thresholds, never lower them.
void floor_word(uint16_t* w, uint16_t limit, uint16_t value) {
  // With limit 0x7F and value 0x80, a word of 0x40 becomes 0x80 while 0x0100 stays.
  if (*w <= limit) *w = value;
}

// Looks up terrain byte t in four 256-byte tables laid end to end in k->terrain. The fourth gives
// flag byte f, which together with h, the high byte left in the same word earlier, decides the new
// state and threshold.
void terrain_step(CpuState* cpu, const SorvexCourse* k) {
  uint8_t* ram = cpu->ram;
  const uint32_t x = cpu->X & 0xFF;
  const uint8_t t = ram[0x0CD0 + x];
  ram[0x0D70 + x] = k->terrain[t];
  ram[0x0D50 + x] = k->terrain[256 + t];
  if (x == 0) ram[0x00C7] = k->terrain[512 + t];
  const uint8_t f = k->terrain[768 + t];
  ram[0x0CC0 + x] = f;
  const uint8_t h = ram[0x0CC1 + x];
  uint16_t w = word_at(ram, 0x0B20 + x);
  bool mirror = true;
  // The highest flag wins: f = 0xC0 takes this branch and its 0x40 bit is ignored.
  if (f & 0x80) {
    put_word(ram, 0x0CC0 + x, 0xFF80);
    floor_word(&w, 0xFF, 0x0100);
  } else if (f & 0x40) {
    put_word(ram, 0x0CC0 + x, 0x0340);
    floor_word(&w, 0x7F, 0x0080);
  } else if (f & 0x20) {
    // Under flag 0x20, h counts the steps: 0 becomes 1, 1 becomes 2, 2 becomes 3 through the word
    // 0x0340, and 3 stays.
    if (h >= 0x80) {
      floor_word(&w, 0xFF, 0x0100);
    } else if (h == 0) {
      put_word(ram, 0x0CC0 + x, 0x0120);
      floor_word(&w, 0x7F, 0x0080);
    } else if (h == 2) {
      put_word(ram, 0x0CC0 + x, 0x0340);
      floor_word(&w, 0x7F, 0x0080);
    } else if (h == 3) {
      floor_word(&w, 0x7F, 0x0080);
    } else {
      ram[0x0CC1 + x] = static_cast<uint8_t>(h + 1);
      mirror = false;
    }
  } else {
    // Without any of the three flags the count starts over from 0.
    ram[0x0CC1 + x] = 0;
  }
  put_word(ram, 0x0B20 + x, w);
  // Skipped on a step that just counts up, so 0x0C00 then keeps the word of an earlier step.
  if (mirror) put_word(ram, 0x0C00 + x, word_at(ram, 0x0CC0 + x));
}

void checkpoint_setup(CpuState* cpu, const SorvexCourse* k) {
  uint8_t* ram = cpu->ram;
  memcpy(ram + 0x11FE, k->checkpoints, sizeof k->checkpoints);
  ram[0x106C] = 0;
  ram[0x1075] = 0;
  ram[0x00AD] = k->checkpoint_last;
  ram[0x10D8] = k->detached_start;
  ram[0x10D6] = k->flagged_checkpoint;
  ram[0x10DA] = k->has_flagged_checkpoint ? 0xFF : 0;
  // The table is indexed by a guest byte, so values above 2 are held to the third entry.
  ram[0x1066] = k->opponents[std::min<uint8_t>(ram[0x0057], 2)];
}

// The record is four little-endian words: left, top, right, bottom. Right and bottom are
// exclusive, so a span of 10 to 20 holds 19 but not 20, and an empty span holds nothing.
bool in_area(const uint8_t* r, uint16_t px, uint16_t py) {
  const uint16_t left = word_at(r, 0), top = word_at(r, 2), right = word_at(r, 4), bottom = word_at(r, 6);
  return px >= left && px < right && py >= top && py < bottom;
}

// True on a hit, with Y the record's result.
bool shortcut_search(CpuState* cpu, const SorvexCourse* k) {
  const uint8_t* ram = cpu->ram;
  const uint16_t a = word_at(ram, 0x106D), b = word_at(ram, 0x106F), c = word_at(ram, 0x1071), d = word_at(ram, 0x1073);
  // Each 17-byte record is two 8-byte areas and a result byte. Both points must lie in their
  // areas, the first match wins, and bit 15 of the first word ends a list shorter than 16. Y is
  // untouched on a miss.
  for (int i = 0; i < 16; ++i) {
    const uint8_t* r = k->shortcuts + 17 * i;
    if (word_at(r, 0) & 0x8000) break;
    if (in_area(r, a, b) && in_area(r + 8, c, d)) {
      cpu->Y = r[16];
      return true;
    }
  }
  return false;
}

void minimap_load(CpuState* cpu, const SorvexCourse* k) {
  memcpy(cpu->ram + 0x0AD9, k->map_position, 4);
  Ppu* ppu = console_ppu();
  for (uint16_t i = 0; i < 32; ++i) tracks_vram_expanded_tile(ppu, static_cast<uint16_t>(0x5E00 + 16 * i), k->minimap + 16 * i);
}

// Tiles are 16 words each, counted from word 0x5000: tile 0x10 starts at 0x5100.
uint16_t intro_tile_word(uint32_t tile) { return static_cast<uint16_t>((0x500 + tile) * 16); }

void intro_glyphs_in(const SorvexCourse* k) {
  Ppu* ppu = console_ppu();
  // A glyph record is a tile number and two 16-byte halves; the second half goes 16 tiles further
  // on. The bound of 28 matches the slots in IntroSwap.
  for (unsigned s = 0; s < k->intro_glyph_count && s < 28; ++s) {
    const uint8_t* g = k->intro_glyphs[s];
    tracks_vram_expanded_tile(ppu, intro_tile_word(g[0]), g + 1);
    tracks_vram_expanded_tile(ppu, intro_tile_word(g[0] + 16u), g + 17);
  }
}

void intro_glyphs_restore(const SorvexCourse* k) {
  Ppu* ppu = console_ppu();
  if (!g_snes || !g_snes->cart) return;
  for (unsigned s = 0; s < k->intro_glyph_count && s < 28; ++s) {
    for (uint32_t t : {uint32_t{k->intro_glyphs[s][0]}, k->intro_glyphs[s][0] + 16u}) {
      const uint8_t* stock = tracks_rom_tile(g_snes->cart->rom, g_snes->cart->romSize, t);
      // A tile the ROM table does not hold keeps the pixels it has in VRAM.
      if (stock) tracks_vram_expanded_tile(ppu, intro_tile_word(t), stock);
    }
  }
}

void mode7_graphics(const SorvexCourse* k) {
  Ppu* ppu = console_ppu();
  // VRAM is read here before it is written, so the null check in tracks_vram_put would come too
  // late.
  if (!ppu) return;
  // Mode 7 keeps its tile map in the low bytes and its pixels in the high bytes of the same words,
  // so the low byte must be carried over.
  for (uint16_t i = 0; i < 16384; ++i)
    tracks_vram_put(ppu, i, static_cast<uint16_t>((ppu->vram[i] & 0x00FF) | k->graphics[i] << 8));
}

void sky_graphics(const SorvexCourse* k) {
  Ppu* ppu = console_ppu();
  for (uint16_t i = 0; i < 4096; ++i)
    tracks_vram_put(ppu, static_cast<uint16_t>(0x6000 + i),
                    static_cast<uint16_t>(k->sky_graphics[2 * i] | k->sky_graphics[2 * i + 1] << 8));
}

void palette_cycle(CpuState* cpu, const SorvexCourse* k) {
  // A run may start at any byte offset up to 255: keep the copy wide enough.
  uint16_t palette[136];
  for (int i = 0; i < 136; ++i) palette[i] = word_at(cpu->ram, 0x0520 + 2 * i);
  SorvexCourseCyclePalette(k, palette);
  for (int i = 0; i < 136; ++i) put_word(cpu->ram, 0x0520 + 2 * i, palette[i]);
}

// The work of the table rows; returns the continue address, or 0 to let the
// hooked instruction run.
uint32_t course_record_hook(CpuState* cpu, uint32_t pc, const SorvexCourse* k) {
  uint8_t* ram = cpu->ram;
  // Both pc and the returned addresses are without the mirror bit, which course_hook puts back.
  switch (pc) {
    case 0x008895:
      minimap_load(cpu, k);
      return 0x0088BF;
    case 0x0088D3:
      if (k->intro_glyph_count) intro_glyphs_in(k);
      return 0;
    case 0x008BB4:
      if (k->intro_glyph_count) intro_glyphs_restore(k);
      return 0;
    case 0x008E36:
      terrain_step(cpu, k);
      width8(cpu);
      return kCommonExit;
    case 0x009C9A: {
      const uint8_t v = ram[0x0C00];
      cpu->Y = v;
      cpu->C = ram[0x0D51] & 1;
      load_a(cpu, v);
      // Bit 7 decides alone, while bit 5 counts only with carry clear: v = 0x20 goes to 0x009CAF
      // with C = 0 and to 0x009CC1 with C = 1.
      return (v & 0x80) || (!cpu->C && (v & 0x20)) ? 0x009CAF : 0x009CC1;
    }
    case 0x009F1B:
    case 0x009F28:
      load_a(cpu, k->settings);
      return pc + 4;
    case 0x009F4C:
      course_load(cpu, k);
      return kContinueAfterLoad;
    case 0x00A0B0:
      mode7_graphics(k);
      width8(cpu);
      return kCommonExit;
    case 0x00A10D:
      // Does the work of the next two cases in one go and ends where the second does, also
      // clearing 0x0ADD and setting 16-bit registers.
      ram[0x009C] = k->gradient;
      memcpy(ram + 0x0520, k->palettes, sizeof k->palettes);
      ram[0x0ADD] = 0;
      width16(cpu);
      return 0x00A133;
    case 0x00A11D:
      ram[0x009C] = k->gradient;
      return 0x00A122;
    case 0x00A127:
      memcpy(ram + 0x0520, k->palettes, sizeof k->palettes);
      return 0x00A133;
    case 0x00A30D:
      width16(cpu);
      return 0x00A349;
    case 0x00A4AB:
      sky_graphics(k);
      return 0x00A4B1;
    case 0x00A4D1:
      // sky_back and sky_front use the same buffer, so the later copy replaces the earlier one.
      memcpy(ram + kBank7F + 0x3000, k->sky_back, sizeof k->sky_back);
      return 0;
    case 0x00A51F:
      memcpy(ram + kBank7F + 0x3000, k->sky_front, sizeof k->sky_front);
      return 0;
    case 0x00ABD3:
      memcpy(ram + 0x0480 + (cpu->X & 0xFF), k->name, sizeof k->name);
      width8(cpu);
      return 0x00ABE9;
    case 0x00ABCB:
      if (!SorvexZephaneActive()) return 0;
      memcpy(ram + 0x0480, k->name, sizeof k->name);
      width8(cpu);
      return 0x00AC0B;
    case 0x00C1CF:
      if (!k->has_palette_cycles) return 0;
      palette_cycle(cpu, k);
      width8(cpu);
      return 0x00C231;
    case 0x00D609:
      checkpoint_setup(cpu, k);
      width8(cpu);
      return kCommonExit;
    case 0x00DA04:
      // Both results redirect, so the guest's own search is passed over whenever a course is
      // current.
      return shortcut_search(cpu, k) ? 0x00DA8D : 0x00DA0A;
    case 0x00EB90: {
      const uint8_t v = ram[0x0C01];
      load_a(cpu, v);
      return v & 0x80 ? 0x00EB97 : 0x00EBAD;
    }
    case 0x00F7E6:
      if (!k->has_music) return 0;
      load_a(cpu, k->music);
      return 0x00F7F1;
    case 0x1EA7FA:
      // Unlike 0x009F4C, this load skips nothing: the hooked instruction still runs.
      if (SorvexZephaneActive()) course_load(cpu, k);
      return 0;
    default:
      return 0;
  }
}

// Intro glyph backup: 28 slots of two halves of 16 VRAM words.
struct IntroSwap {
  uint16_t backup[28][2][16];
  // Null means no glyphs were swapped in, so the closing call has nothing to put back.
  const SorvexCourse* course;
};
IntroSwap s_intro;

}  // namespace

void width8(CpuState* c) { xlat_sep(c, 0x30); }

void tracks_vram_put(Ppu* ppu, uint16_t word, uint16_t value) {
  if (!ppu) return;
  // Word addresses wrap at 32K words: 0x8005 writes word 5.
  word &= 0x7FFF;
  ppu->vram[word] = value;
  ppu->vram_changes++;
  WsShadowOnVramWrite(word, value);
}

void tracks_vram_expanded_tile(Ppu* ppu, uint16_t w, const uint8_t* src16) {
  for (uint16_t i = 0; i < 8; ++i)
    tracks_vram_put(ppu, static_cast<uint16_t>(w + i), static_cast<uint16_t>(src16[2 * i] | src16[2 * i + 1] << 8));
  // The source has two bit planes and the VRAM tile four; the zeroed upper planes limit pixels to
  // values 0 to 3.
  for (uint16_t i = 8; i < 16; ++i) tracks_vram_put(ppu, static_cast<uint16_t>(w + i), 0);
}

// Walks blocks of a two-byte header and a tile body. Header 0x84, 0x20 means 4 tiles of kind 2
// from tile 0x20, so t = 0x22 is found 32 bytes into the body. Only kind 2 has the 16-byte tiles
// callers expand. A zero count, a range past 256 or a block beyond the image ends the walk with
// null.
const uint8_t* tracks_rom_tile(const uint8_t* rom, size_t size, uint32_t t) {
  static const uint32_t kTileBytes[4] = {32, 8, 16, 24};
  if (!rom) return nullptr;
  size_t at = kRomTileTable;
  for (;;) {
    if (at + 2 > size) return nullptr;
    const uint32_t count = rom[at] & 0x3F, kind = rom[at] >> 6, first = rom[at + 1];
    if (count == 0 || count + first > 256) return nullptr;
    const size_t body = at + 2, end = body + static_cast<size_t>(count) * kTileBytes[kind];
    if (end > size) return nullptr;
    if (kind == 2 && t >= first && t < first + count) return rom + body + 16 * (t - first);
    at = end;
  }
}

void course_hook(CpuState* cpu, uint32_t pc24) {
  if (!cpu || !cpu->ram) return;
  // The hook also fires in the FastROM mirror banks: dispatch on the bank
  // below $80 and continue in the bank the guest runs in.
  const uint32_t pc = pc24 & 0x7FFFFF, mirror = pc24 & 0x800000;
  if (pc == 0x1EBBF7) {
    load_a(cpu, static_cast<uint16_t>(SorvexTracksPracticeInput()));
    interp_bridge_pre_opcode_redirect(mirror | 0x1EBCEB);
    return;
  }
  // Comes before the course lookup, so it runs even when no course is current.
  if (pc == 0x009F08) {
    SorvexTracksRefreshCourse();
    return;
  }
  if (pc == 0x00CBA5 || pc == 0x009A6B || pc == 0x00B4A9 || pc == 0x1EBA88) {
    const uint32_t c = SorvexTracksCurrentCupSize();
    if (c == 0) return;
    // Does the compare in place of the guest's two-byte instruction, then continues behind it. For
    // a cup of 5, 0x00CBA5 compares with 5 and the other three with 4; a size of 0 leaves the
    // stock compare to run.
    compare_a(cpu, pc == 0x00CBA5 ? c : c - 1);
    interp_bridge_pre_opcode_redirect(mirror | (pc + 2));
    return;
  }
  const SorvexCourse* k = SorvexTracksCurrentCourse();
  if (!k) return;
  const uint32_t next = course_record_hook(cpu, pc, k);
  if (next) interp_bridge_pre_opcode_redirect(mirror | next);
}

void title_hook(CpuState* cpu, uint32_t) {
  Ppu* ppu = console_ppu();
  if (!cpu || !cpu->ram || !ppu) return;
  // The artwork loader writes VRAM directly: pass on the words it changed.
  static uint16_t before[32768];
  // The static buffer keeps 64 KiB off the stack, so this hook must not run on two threads at
  // once.
  memcpy(before, ppu->vram, sizeof before);
  SorvexTitleLoad(ppu->vram, cpu->ram + 0x0600);
  for (uint16_t i = 0; i < 32768; ++i)
    if (ppu->vram[i] != before[i]) tracks_vram_put(ppu, i, ppu->vram[i]);
}

void SorvexTracksInstallHooks() {
  // Title artwork does not depend on imported courses, so its hook goes in before the early
  // return.
  if (SorvexTitleHash()) interp_bridge_set_pre_opcode_hook(kTitleHookPc, title_hook);
  if (!SorvexTracksActive()) return;
  for (uint32_t pc : kCourseHookPcs) interp_bridge_set_pre_opcode_hook(pc, course_hook);
  if (SorvexZephaneActive())
    for (uint32_t pc : kCourseHookSatellitePcs) interp_bridge_set_pre_opcode_hook(pc, course_hook);
}

void SorvexTracksIntroFrame(Ppu* ppu, const uint8_t* ram, int before) {
  if (before) {
    const SorvexCourse* k = SorvexTracksCurrentCourse();
    s_intro.course = k;
    if (!k || !ppu || !ram || ram[0x54] != 2 || ram[0x55] > 2 || !k->intro_glyph_count) {
      s_intro.course = nullptr;
      return;
    }
    for (unsigned s = 0; s < k->intro_glyph_count && s < 28; ++s)
      for (unsigned half = 0; half < 2; ++half) {
        const uint16_t w = intro_tile_word(k->intro_glyphs[s][0] + 16u * half);
        // The backup must be taken before the tile below is written, or it would hold the imported
        // pixels.
        for (unsigned i = 0; i < 16; ++i) s_intro.backup[s][half][i] = ppu->vram[(w + i) & 0x7FFF];
        tracks_vram_expanded_tile(ppu, w, k->intro_glyphs[s] + 1 + 16 * half);
      }
    return;
  }
  // Uses the course noted by the opening call, so the tiles restored are those saved even if the
  // current course has changed. Clearing the pointer makes a repeated closing call harmless.
  const SorvexCourse* k = s_intro.course;
  s_intro.course = nullptr;
  if (!k || !ppu) return;
  for (unsigned s = 0; s < k->intro_glyph_count && s < 28; ++s)
    for (unsigned half = 0; half < 2; ++half) {
      const uint16_t w = intro_tile_word(k->intro_glyphs[s][0] + 16u * half);
      for (uint16_t i = 0; i < 16; ++i) tracks_vram_put(ppu, static_cast<uint16_t>(w + i), s_intro.backup[s][half][i]);
    }
}
