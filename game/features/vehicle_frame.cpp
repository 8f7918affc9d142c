// Vehicle frame patches: around the drawing of a frame, PPU memory shows the
// custom roster where the guest only knows four vehicles (the selected
// vehicle's life icon in a race, the practice-result sprites, the roster
// pane of the vehicle menu with its per-line palettes), and after the frame
// VRAM, CGRAM, OAM and the pane layer's scroll are put back as they were.
// VRAM goes through tracks_vram_put so that the HD capture counts the patch
// and its undo and the widescreen shadow ends the frame as it began.
#include <cstring>
#include <initializer_list>

#include "game/features/course_hooks.h"
#include "game/features/feature_layer.h"
#include "game/features/vehicle_runtime.h"
#include "snes/ppu.h"

namespace {

// Offset of bank 7F in the RAM array, which begins with the 64 KiB of bank 7E.
constexpr uint32_t kBank7F = 0x10000;
// Offsets into the bytes vehicle_source_bytes returns. The tile art repeats every 0x8000 bytes per
// vehicle slot, while the two colour tables repeat every 32 bytes, 16 colours of two bytes each.
constexpr uint32_t kIconTiles = 0x46AA0;
constexpr uint32_t kResultTiles = 0x46AA2;
constexpr uint32_t kSlotArt = 0x40000;
constexpr uint32_t kSlotPalettes = 0x7CD80;
constexpr uint32_t kSlotTables = 0x76180;
constexpr uint32_t kLifeTile = 0x1C8;
constexpr uint32_t kCardTilesWord = 0x4000;
// A card takes 15 tiles of 16 words, 240 words, so this range holds 12 cards (2880 words). Cards
// beyond that would be written outside what is backed up.
constexpr uint32_t kCardTilesWords = 0xB50;  // words 0x4000-0x4B4F
constexpr uint32_t kPaneObjTile = 0x1E0;
// 32 tiles, 0x1E0-0x1FF. pane_mask_sprites changes no tile outside this range, since nothing else
// of the object tiles is saved for the pane.
constexpr uint32_t kPaneObjWords = 512;
constexpr uint32_t kPaneLayer = 0;        // the menu draws its cards on BG1
constexpr int kPaneColumnTile = 4;        // tile column of the shown page's cards
constexpr int kPaneRowTile = 6;           // tile row of position 0 (line 48)
constexpr uint16_t kEmptyCardTile = 0x2B4;
constexpr uint32_t kResultPalette = 7;

// Carries one frame's work from SorvexVehiclesBeginFrame through the raster calls to
// SorvexVehiclesEndFrame. The fields of a patch mean something only while its active flag is set;
// saved covers the colours, OAM and scroll at the end.
struct FramePatch {
  bool life_icon_active;
  uint16_t life_icon_base;
  uint16_t life_icon_words[4];  // the four tiles' VRAM words, as OBSEL gave them
  uint16_t life_icon_backup[4][16];
  bool practice_results_active;
  uint32_t practice_results_count;
  uint8_t practice_results_sprites[6];
  uint16_t practice_results_attrs[6];  // the patched attribute words
  uint16_t practice_results_base[6];
  uint16_t practice_results_words[6][4];
  uint16_t practice_results_tiles[6][4][16];
  uint16_t practice_results_palette[16];  // the colours shown
  bool pane_active;
  int pane_scroll;
  uint16_t pane_map_base;
  uint16_t pane_obj_base;
  uint16_t pane_map_backup[1024];
  uint16_t pane_tiles_backup[kCardTilesWords];
  uint16_t pane_obj_backup[kPaneObjWords];
  // What the per-line work overwrites, as the frame began.
  bool saved;
  uint16_t cgram[256];
  uint16_t oam[256];
  uint8_t oam_high[32];
  uint16_t hofs;
};
FramePatch s_fp;

uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// VRAM word of 8x8 object tile t (9 bits) under OBSEL.
uint16_t obj_tile_word(const Ppu* ppu, uint32_t t) {
  // The base counts in steps of 8K words, and tiles from 256 on lie a further 4K to 16K words up.
  // With OBSEL 0x02, tile 0x1C8 is at 0x4000 + 0x1000 + 0xC80 = 0x5C80. The mask wraps the address
  // within the 32K words of VRAM.
  const uint32_t base = (ppu->obsel & 7u) << 13;
  const uint32_t gap = t >= 256 ? ((ppu->obsel >> 3 & 3u) + 1) << 12 : 0;
  return static_cast<uint16_t>((base + gap + 16 * (t & 0xFF)) & 0x7FFF);
}

// The four 8x8 tiles of a 16x16 sprite at tile t (columns wrap in the row).
uint32_t sprite_tile(uint32_t t, uint32_t q) {
  // Bit 0 of q picks the right half and bit 1 the lower half. For tile 0x1CF the right neighbour
  // is 0x1C0, not 0x1D0.
  const uint32_t col = (t + (q & 1)) & 0x0F, row = (t + 16 * (q >> 1)) & 0x1F0;
  return (t & 0x100) | row | col;
}

void backup_tiles(const Ppu* ppu, uint16_t base, uint16_t* out, uint32_t words) {
  for (uint32_t i = 0; i < words; i++) out[i] = ppu->vram[(base + i) & 0x7FFF];
}
void restore_tiles(Ppu* ppu, uint16_t base, const uint16_t* in, uint32_t words) {
  for (uint32_t i = 0; i < words; i++) tracks_vram_put(ppu, static_cast<uint16_t>(base + i), in[i]);
}
// Writes one tile of 16 colours: 32 source bytes, low byte first, as 16 words.
void put_tile(Ppu* ppu, uint16_t word, const uint8_t* src) {
  for (uint32_t i = 0; i < 16; i++) tracks_vram_put(ppu, static_cast<uint16_t>(word + i), word_at(src + 2 * i));
}

// The vertical position is the high byte of the first OAM word; 224 and above is taken as hidden.
bool sprite_visible(const Ppu* ppu, uint32_t e) { return (ppu->oam[2 * e] >> 8) <= 223; }
// The high table has two bits per sprite, the upper one being the size. Sprite 0x16 has its size
// in byte 5, bit 5.
bool sprite_large(const Ppu* ppu, uint32_t e) { return ppu->oam_high[e >> 2] >> (2 * (e & 3) + 1) & 1; }

// ---- Begin -----------------------------------------------------------------------

void begin_life_icon(Ppu* ppu, const uint8_t* ram) {
  if (ram[0x54] != 2 || ram[0x58] != 0) return;
  for (uint32_t e : {0x16u, 0x7Eu}) {
    // Either sprite is enough to trigger the patch. It is done once and the loop left, because a
    // second pass would back up tiles that are already replaced.
    if (!sprite_visible(ppu, e) || (ppu->oam[2 * e + 1] & 0x1FF) != kLifeTile) continue;
    const uint32_t id = SorvexVehicleSelected();
    const uint8_t* art = vehicle_source_bytes(id);
    if (!art) return;
    const uint8_t* icon = art + kIconTiles + 0x8000 * vehicle_slot(id);
    s_fp.life_icon_base = obj_tile_word(ppu, kLifeTile);
    for (uint32_t q = 0; q < 4; q++) {
      const uint16_t w = obj_tile_word(ppu, sprite_tile(kLifeTile, q));
      s_fp.life_icon_words[q] = w;
      // The backup has to come before the write to the same tile, or the guest's picture would be
      // lost.
      backup_tiles(ppu, w, s_fp.life_icon_backup[q], 16);
      put_tile(ppu, w, icon + 32 * q);
    }
    s_fp.life_icon_active = true;
    return;
  }
}

void begin_practice_results(Ppu* ppu, const uint8_t* ram) {
  const uint32_t id = SorvexVehicleSelected();
  // Only identities from 4 up are patched; the first four keep what the guest draws.
  if (SorvexVehicleCount() < 5 || id < 4 || ram[0x58] == 0 || ram[0x54] != 3 || ram[0x55] != 3 || ram[0x56] < 4 ||
      ram[0x56] > 6)
    return;
  const uint8_t* art = vehicle_source_bytes(id);
  if (!art) return;
  const uint8_t* tiles = art + kResultTiles + 0x8000 * vehicle_slot(id);
  const uint8_t* palette = art + kSlotPalettes + 32 * vehicle_slot(id);
  uint32_t n = 0;
  for (uint32_t e = 0; e < 128 && n < 6; e++) {
    const uint16_t attr = ppu->oam[2 * e + 1];
    // Accepts the even tiles 256, 258, 260 and 262, and only with the palette that equals their
    // low three bits, so tile 258 must use palette 2. This keeps other large sprites out.
    const uint32_t tile = attr & 0x1FF, pal = attr >> 9 & 7;
    if (!sprite_visible(ppu, e) || !sprite_large(ppu, e) || (tile & 1) || tile < 256 || tile > 262 || pal != (tile & 7))
      continue;
    s_fp.practice_results_sprites[n] = static_cast<uint8_t>(e);
    // Keeps tile, flip and priority and replaces the palette in bits 9-11. The word is only stored
    // here; SorvexVehiclesRaster writes it to OAM.
    s_fp.practice_results_attrs[n] = static_cast<uint16_t>((attr & ~0x0E00) | kResultPalette << 9);
    s_fp.practice_results_base[n] = obj_tile_word(ppu, tile);
    // Two sprites may use the same tile. The later backup then holds the earlier sprite's new art,
    // which is why the end of the frame restores them backwards. The fifth sprite (n = 4) starts
    // again at source tile 0.
    for (uint32_t q = 0; q < 4; q++) {
      const uint16_t w = obj_tile_word(ppu, sprite_tile(tile, q));
      s_fp.practice_results_words[n][q] = w;
      backup_tiles(ppu, w, s_fp.practice_results_tiles[n][q], 16);
      // The identity's 16 tiles, four per sprite in the order the sprites come.
      put_tile(ppu, w, tiles + 32 * ((4 * n + q) & 15));
    }
    n++;
  }
  if (!n) return;
  for (uint32_t c = 0; c < 16; c++) s_fp.practice_results_palette[c] = word_at(palette + 2 * c);
  s_fp.practice_results_count = n;
  s_fp.practice_results_active = true;
}

uint32_t shown_page(const uint8_t* ram) {
  // Rounds up, so 5 vehicles make 2 pages. Bit 2 of the cursor byte chooses which of two page
  // bytes applies, and a value beyond the last page falls back to page 0.
  const uint32_t pages = (SorvexVehicleCount() + 3) / 4;
  const uint8_t b = ram[kBank7F + 0x4CE1 + (ram[kBank7F + 0x4C84] >> 2 & 1)];
  return b < pages ? b : 0;
}

// The identity at position p of the page shown by pane column r, or none.
uint32_t pane_identity(const uint8_t* ram, int r, uint32_t p) {
  const int pages = static_cast<int>((SorvexVehicleCount() + 3) / 4);
  // The second remainder brings negative columns back into range: with 3 pages, page 0 and r = -1
  // it gives page 2. The roster must not be empty, which the count test in begin_pane ensures.
  const int page = ((static_cast<int>(shown_page(ram)) + r) % pages + pages) % pages;
  return SorvexVehicleRosterId(4 * static_cast<uint32_t>(page) + p);
}

int pane_scroll(const uint8_t* ram) {
  const int shift = (ram[kBank7F + 0x4C84] & 4) ? 48 : 0;
  // The guest's distance from its rest position, limited to 48, is scaled to the 56 pixels of one
  // pane column (7 tiles). A distance of 24 becomes 28, and the direction byte 255 makes it
  // negative.
  int s = static_cast<int>(ram[kBank7F + 0x4C86] | ram[kBank7F + 0x4C87] << 8) - shift;
  if (s < 0) s = -s;
  if (s > 48) s = 48;
  if (ram[kBank7F + 0x4CE7] == 255) s = -s;
  return s * 56 / 48;
}

bool column_visible(int r) {
  // Columns 0, 1 and 2 start at tiles 4, 11 and 18 and fit in the 32-tile map. Columns -1 and -2
  // would start left of it and are skipped, as writing them would hit cells of the row before.
  const int x = kPaneColumnTile + 7 * r;
  return x >= 0 && x + 5 <= 32;
}
// Gives the visible columns 0, 1 and 2 the palettes 4, 5 and 6, so cards side by side never share
// one. Adding 3 keeps the remainder positive for the negative columns.
uint16_t column_palette(int r) { return static_cast<uint16_t>(4 + (r + 3) % 3); }

void pane_map(Ppu* ppu, const uint8_t* ram) {
  const uint32_t cursor = ram[kBank7F + 0x4C84];
  for (int r = -2; r <= 2; r++) {
    if (!column_visible(r)) continue;
    for (uint32_t p = 0; p < 4; p++) {
      const uint32_t id = pane_identity(ram, r, p);
      // The chosen card is left out of the shown page's map; raster_pane puts the cursor block's
      // sprites at that position.
      const bool under_cursor = r == 0 && p == (cursor & 3);
      // Finds the roster index of the identity, since begin_pane loads the cards in roster order.
      // Index 2 gives tiles 542-556, which are the words from 0x41E0 when the layer's tiles start
      // at word 0x2000. This formula and the upload address there must change together.
      uint32_t first = 0;
      if (id < kVehicleIdentityCount)
        for (uint32_t i = 0; i < SorvexVehicleCount(); i++)
          if (SorvexVehicleRosterId(i) == id) first = 512 + 15 * i;
      for (uint32_t t = 0; t < 15; t++) {
        const int x = kPaneColumnTile + 7 * r + static_cast<int>(t % 5);
        const int y = kPaneRowTile + 5 * static_cast<int>(p) + static_cast<int>(t / 5);
        uint16_t cell;
        if (under_cursor) cell = static_cast<uint16_t>(kEmptyCardTile | 4 << 10);
        else if (id >= kVehicleIdentityCount) cell = static_cast<uint16_t>(kEmptyCardTile | column_palette(r) << 10);
        else cell = static_cast<uint16_t>((first + t) | column_palette(r) << 10);
        tracks_vram_put(ppu, static_cast<uint16_t>(s_fp.pane_map_base + 32 * y + x), cell);
      }
    }
  }
  const int y = kPaneRowTile + 5 * static_cast<int>(cursor & 3);
  // Draws the two-tile cursor mark one column left of the cards. Cursor value 6 means position 2
  // with bit 2 set: entries 2348 and 2349 in rows 16 and 17.
  const uint16_t cursor_tile = static_cast<uint16_t>(2336 + 8 * (cursor >> 2 & 1) + 2 * (cursor & 3));
  for (int i = 0; i < 2; i++)
    tracks_vram_put(ppu, static_cast<uint16_t>(s_fp.pane_map_base + 32 * (y + i) + kPaneColumnTile - 1),
                    static_cast<uint16_t>(cursor_tile + i));
}

// The cursor block's sprites 0-5 must not show right of the pane.
void pane_mask_sprites(Ppu* ppu) {
  const uint32_t lo = kPaneObjTile, hi = kPaneObjTile + kPaneObjWords / 16;
  for (uint32_t e = 0; e < 6; e++) {
    const uint16_t attr = ppu->oam[2 * e + 1];
    const bool flip = attr & 0x4000;
    const int x0 = s_fp.pane_scroll + 28 + 16 * static_cast<int>(e % 3);
    for (uint32_t q = 0; q < 4; q++) {
      const uint32_t t = sprite_tile(attr & 0x1FF, q);
      // Tiles outside the backed-up range are left alone, because they could not be put back.
      if (t < lo || t >= hi) continue;
      const uint16_t w = obj_tile_word(ppu, t);
      for (int px = 0; px < 8; px++) {
        const int col = 8 * static_cast<int>(q & 1) + px;
        // Pixels up to screen column 103 stay. A flipped sprite shows its tile columns in mirror
        // order, so the test uses the place where the pixel appears.
        if (x0 + (flip ? 15 - col : col) <= 103) continue;
        // A tile word holds two bit planes, one per byte, so a pixel is one bit in both. For px =
        // 3 the mask is 0xEFEF; clearing that bit in all 16 words gives colour 0, which is
        // transparent for sprites.
        const uint16_t keep = static_cast<uint16_t>(~(0x8080 >> px));
        for (uint32_t i = 0; i < 16; i++) {
          const uint16_t v = ppu->vram[(w + i) & 0x7FFF];
          if (v & ~keep) tracks_vram_put(ppu, static_cast<uint16_t>(w + i), v & keep);
        }
      }
    }
  }
}

void begin_pane(Ppu* ppu, const uint8_t* ram) {
  const uint32_t n = SorvexVehicleCount();
  const uint8_t sub_limit = ram[0x58] ? 1 : 2;
  if (n < 5 || ram[kBank7F + 0x4CE0] != 1 || ram[0x54] != 1 || (ram[0x55] != 1 && ram[0x55] != 7) ||
      ram[0x56] > sub_limit)
    return;
  // The upper six bits of the register count in steps of 1K words and the two size bits are
  // dropped, so 4 and 5 both give 0x400.
  s_fp.pane_map_base = static_cast<uint16_t>((ppu->bg_sc[kPaneLayer] >> 2) << 10 & 0x7FFF);
  s_fp.pane_obj_base = obj_tile_word(ppu, kPaneObjTile);
  // Must be set before pane_mask_sprites and the raster calls, which read the stored value. It
  // then stays the same for the whole frame, even if the guest's RAM changes.
  s_fp.pane_scroll = pane_scroll(ram);
  // The three backups are taken before the first write, so they hold the guest's data even if the
  // areas overlap.
  backup_tiles(ppu, s_fp.pane_map_base, s_fp.pane_map_backup, 1024);
  backup_tiles(ppu, kCardTilesWord, s_fp.pane_tiles_backup, kCardTilesWords);
  backup_tiles(ppu, s_fp.pane_obj_base, s_fp.pane_obj_backup, kPaneObjWords);
  for (uint32_t i = 0; i < 1024; i++) tracks_vram_put(ppu, static_cast<uint16_t>(s_fp.pane_map_base + i), 0);
  for (uint32_t k = 0; k < n; k++) {
    const uint32_t id = SorvexVehicleRosterId(k);
    const uint8_t* art = vehicle_source_bytes(id);
    // Without art the card keeps whatever tiles were there, but raster_pane sets its colours to 0,
    // so it shows black.
    if (!art) continue;
    const uint8_t* gfx = art + kSlotArt + 0x8000 * vehicle_slot(id);
    for (uint32_t t = 0; t < 15; t++)
      put_tile(ppu, static_cast<uint16_t>(kCardTilesWord + 240 * k + 16 * t), gfx + kVehicleTileSource[t]);
  }
  pane_map(ppu, ram);
  if (s_fp.pane_map_base == 0x400) pane_mask_sprites(ppu);
  s_fp.pane_active = true;
}

// ---- Raster ------------------------------------------------------------------------

void raster_pane(Ppu* ppu, const uint8_t* ram, int line) {
  const int s = s_fp.pane_scroll;
  // A larger scroll value moves the layer left, hence the minus sign: a scroll of 28 is stored as
  // 65508 and shifts the picture 28 pixels to the right.
  ppu->bg_hofs[kPaneLayer] = static_cast<uint16_t>(-s);
  if (s_fp.pane_map_base == 0x400) {
    const uint32_t slot = ram[kBank7F + 0x4C84] & 3;
    for (uint32_t e = 0; e < 8; e++) {
      const int x = s + 28 + 16 * static_cast<int>(e % 4);
      const int y = 44 + 40 * static_cast<int>(slot) + 16 * static_cast<int>(e / 4);
      ppu->oam[2 * e] = static_cast<uint16_t>((x & 0xFF) | (y & 0xFF) << 8);
      const uint32_t shift = 2 * (e & 3);
      // Bit 8 of the horizontal position lives in the high table, together with the large-size bit
      // set here. With a scroll of -56 the first sprite is at -28, stored as 228 with bit 8 set.
      const uint8_t bits = static_cast<uint8_t>((x >> 8 & 1) | 2);
      ppu->oam_high[e >> 2] = static_cast<uint8_t>((ppu->oam_high[e >> 2] & ~(3u << shift)) | bits << shift);
    }
    ppu->oam_changes++;
  }
  if (line < 48 || line > 207) return;
  const uint32_t p = static_cast<uint32_t>(line - 48) / 40;
  for (int r = -2; r <= 2; r++) {
    if (!column_visible(r)) continue;
    const uint32_t id = pane_identity(ram, r, p);
    const uint8_t* art = id < kVehicleIdentityCount ? vehicle_source_bytes(id) : nullptr;
    // Reloading the column's palette for the band in which the line lies lets three palettes
    // colour up to twelve cards.
    uint16_t* colours = ppu->cgram + 16 * column_palette(r);
    for (uint32_t c = 0; c < 16; c++)
      colours[c] = art ? word_at(art + kSlotTables + 32 * vehicle_slot(id) + 2 * c) : 0;
  }
}

}  // namespace

void SorvexVehiclesBeginFrame(Ppu* ppu, const uint8_t* ram) {
  // Cleared before the early return, so that a frame without a patch never restores backups of an
  // earlier one.
  s_fp.life_icon_active = s_fp.practice_results_active = s_fp.pane_active = s_fp.saved = false;
  if (!ppu || !ram || SorvexVehicleCount() == 0) return;
  memcpy(s_fp.cgram, ppu->cgram, sizeof s_fp.cgram);
  memcpy(s_fp.oam, ppu->oam, sizeof s_fp.oam);
  memcpy(s_fp.oam_high, ppu->oam_high, sizeof s_fp.oam_high);
  s_fp.hofs = ppu->bg_hofs[kPaneLayer];
  s_fp.saved = true;
  // The three patches require different values of ram[0x54] (2, 3 and 1), so at most one becomes
  // active in a frame and their order does not matter. The state above must be saved first, as the
  // raster calls overwrite it.
  begin_life_icon(ppu, ram);
  begin_practice_results(ppu, ram);
  begin_pane(ppu, ram);
}

void SorvexVehiclesRaster(Ppu* ppu, const uint8_t* ram, int line) {
  if (!ppu || !ram) return;
  if (s_fp.practice_results_active) {
    // Object palettes start at colour 128, so palette 7 is colours 240-255. Colours and attributes
    // are written anew on each call, which overrides changes made to them between lines.
    memcpy(ppu->cgram + 128 + 16 * kResultPalette, s_fp.practice_results_palette, sizeof s_fp.practice_results_palette);
    for (uint32_t i = 0; i < s_fp.practice_results_count; i++)
      ppu->oam[2 * s_fp.practice_results_sprites[i] + 1] = s_fp.practice_results_attrs[i];
    ppu->oam_changes++;
  }
  if (s_fp.pane_active) raster_pane(ppu, ram, line);
}

void SorvexVehiclesEndFrame(Ppu* ppu) {
  // Without a saved frame there is nothing to undo. The flags are cleared at the end, so a second
  // call in the same frame does nothing.
  if (!ppu || !s_fp.saved) return;
  // Backups are put back last-taken first: sprites may share tiles.
  if (s_fp.life_icon_active)
    for (uint32_t q = 4; q-- > 0;) restore_tiles(ppu, s_fp.life_icon_words[q], s_fp.life_icon_backup[q], 16);
  if (s_fp.practice_results_active)
    for (uint32_t n = s_fp.practice_results_count; n-- > 0;)
      for (uint32_t q = 4; q-- > 0;)
        restore_tiles(ppu, s_fp.practice_results_words[n][q], s_fp.practice_results_tiles[n][q], 16);
  if (s_fp.pane_active) {
    restore_tiles(ppu, s_fp.pane_obj_base, s_fp.pane_obj_backup, kPaneObjWords);
    restore_tiles(ppu, kCardTilesWord, s_fp.pane_tiles_backup, kCardTilesWords);
    restore_tiles(ppu, s_fp.pane_map_base, s_fp.pane_map_backup, 1024);
  }
  // Compared before the copy, because afterwards both would be equal. The change counter moves
  // only if OAM really differs from the start of the frame.
  if (memcmp(ppu->oam, s_fp.oam, sizeof s_fp.oam) || memcmp(ppu->oam_high, s_fp.oam_high, sizeof s_fp.oam_high))
    ppu->oam_changes++;
  // Colours, OAM and the layer's scroll are put back whole, so other writes to them since
  // SorvexVehiclesBeginFrame are discarded as well. In VRAM only the backed-up words are restored.
  memcpy(ppu->cgram, s_fp.cgram, sizeof s_fp.cgram);
  memcpy(ppu->oam, s_fp.oam, sizeof s_fp.oam);
  memcpy(ppu->oam_high, s_fp.oam_high, sizeof s_fp.oam_high);
  ppu->bg_hofs[kPaneLayer] = s_fp.hofs;
  s_fp.life_icon_active = s_fp.practice_results_active = s_fp.pane_active = s_fp.saved = false;
}
