// Course library overlay: the list of runtime cups drawn over the right half
// of the guest's league and practice menus, in the guest's own letter glyphs
// (read from VRAM) and palette (CGRAM), with the cup counter, the class or
// ghost-vehicle choice and a prompt. It follows the guest's menu only while
// the menu's caption is on one of the background layers. Coordinates are
// logical pixels of a 224-line frame, each drawn as an s x s block.
#include "game/features/library_overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "content/catalog.h"
#include "framework/snes_overlay_draw.h"
#include "game/features/course_library.h"
#include "game/features/feature_layer.h"
#include "game/features/library_menu.h"
#include "game/features/records_overlay.h"
#include "game/features/vehicles.h"
#include "game/features/zephane.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "snes/ppu.h"
#include "snes/snes.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kGhostPage = 0x10000 + 0x4C8A;

// Tile numbers of six neighbouring map entries, compared in order by caption_at. The satellite
// edition has two forms, and either one counts.
const uint16_t kCaptionBase[6] = {205, 198, 175, 200, 214, 198};
const uint16_t kCaptionSatellite[6] = {342, 328, 320, 332, 360, 328};
const uint16_t kCaptionSatelliteSmall[6] = {171, 164, 160, 166, 180, 164};
const char* const kClassNames[5] = {"BEGINNER", "STANDARD", "EXPERT", "MASTER", "LEGEND"};

// Keeps the overlay's log line to one until tracks_overlay_forget_log clears it.
bool s_logged;

struct Canvas {
  OverlayCanvas o;  // origin 0: coordinates here are around the centre column
  int cx;           // logical centre column
  const Ppu* ppu;
  bool satellite;
};

void put(const Canvas& c, int x, int y, uint32_t colour) { overlay_put(c.o, x, y, colour); }
void fill(const Canvas& c, int x0, int y0, int x1, int y1, uint32_t colour) { overlay_fill(c.o, x0, y0, x1, y1, colour); }

// Widens five-bit channels to eight so that the full range is reached: 31 becomes 248 + 7 = 255,
// and 16 becomes 128 + 4 = 132. Red sits in the low bits of a CGRAM word. The overlay's fade is
// applied last.
uint32_t guest_colour(const Canvas& c, unsigned index) {
  const uint16_t v = c.ppu->cgram[index & 0xFF];
  const uint32_t r = v & 31, g = v >> 5 & 31, b = v >> 10 & 31;
  return overlay_fade(c.o, 0xFF000000u | (r * 8 + r / 4) << 16 | (g * 8 + g / 4) << 8 | (b * 8 + b / 4));
}

// The guest's own glyph of an upper-case letter: its pixel values 0..15.
void guest_letter(const Canvas& c, char letter, uint8_t out[8][8]) {
  const uint16_t* vram = c.ppu->vram;
  if (c.satellite) {
    // Two bit planes per pixel, so values run only from 0 to 3. Each word is one row, with plane 0
    // in the low byte, plane 1 in the high byte and the leftmost pixel in each byte's top bit. 'A'
    // (0x41) starts at 0x25F0 + 0x410 = 0x2A00.
    const uint32_t base = 0x25F0 + 16u * static_cast<uint8_t>(letter);
    for (int row = 0; row < 8; ++row) {
      const uint16_t w = vram[(base + row) & 0x7FFF];
      for (int x = 0; x < 8; ++x) out[row][x] = static_cast<uint8_t>((w >> (7 - x) & 1) | (w >> (15 - x) & 1) << 1);
    }
    return;
  }
  // Four bit planes: planes 2 and 3 follow eight words after planes 0 and 1. The formula puts 'C'
  // at 0x3C40, but four letters lie elsewhere; M and N, for instance, sit in each other's computed
  // place.
  uint32_t base = 0x3810 + 16u * static_cast<uint8_t>(letter);
  if (letter == 'A') base = 0x3AF0;
  if (letter == 'B') base = 0x3BF0;
  if (letter == 'M') base = 0x3CF0;
  if (letter == 'N') base = 0x3CE0;
  for (int row = 0; row < 8; ++row) {
    const uint16_t lo = vram[(base + row) & 0x7FFF], hi = vram[(base + 8 + row) & 0x7FFF];
    for (int x = 0; x < 8; ++x)
      out[row][x] = static_cast<uint8_t>((lo >> (7 - x) & 1) | (lo >> (15 - x) & 1) << 1 | (hi >> (7 - x) & 1) << 2 |
                                         (hi >> (15 - x) & 1) << 3);
  }
}

// Letters come from the guest's VRAM, while digits and signs come from the built-in font, shaded
// by row to resemble them. Lower case is drawn as upper case, and a space draws nothing.
void guest_char(const Canvas& c, int x, int y, char ch, unsigned palette) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  if (ch == ' ') return;
  if (ch >= 'A' && ch <= 'Z') {
    uint8_t g[8][8];
    guest_letter(c, ch, g);
    // Pixel value 0 is transparent, so the background filled earlier shows through.
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        if (g[row][col]) put(c, x + col, y + row, guest_colour(c, palette + g[row][col]));
    return;
  }
  static const unsigned kRowShade[8] = {1, 1, 2, 2, 3, 3, 1, 1};
  const unsigned code = static_cast<unsigned char>(ch);
  // Codes outside 32 to 126 are drawn as '?', which keeps the font index in range.
  const uint8_t* glyph = FONT8X8[(code >= 32 && code <= 126 ? code : '?') - 32];
  for (int row = 0; row < 8; ++row) {
    const uint32_t colour = guest_colour(c, palette + kRowShade[row] + (c.satellite ? 0 : 1));
    // This font has its leftmost pixel in bit 0, the reverse of the guest's glyph rows.
    for (int col = 0; col < 8; ++col)
      if (glyph[row] >> col & 1) put(c, x + col, y + row, colour);
  }
}

void guest_text(const Canvas& c, int x, int y, const char* text, size_t count, unsigned palette) {
  // Stops at the terminator as well as at count, so a scrolled name with fewer than count
  // characters left is not read past its end.
  for (size_t i = 0; i < count && text[i]; ++i) guest_char(c, x + 8 * static_cast<int>(i), y, text[i], palette);
}
void guest_text(const Canvas& c, int x, int y, const char* text, unsigned palette) {
  guest_text(c, x, y, text, strlen(text), palette);
}

// First CGRAM index of the colours; a glyph's pixel value is added to it, so value 3 on the
// satellite edition takes colour 19.
unsigned highlight(const Canvas& c) { return c.satellite ? 16 : 32; }
unsigned normal(const Canvas& c) { return c.satellite ? 8 : 48; }

void cursor(const Canvas& c, int x, int y) { records_cursor(c.o, x, y); }

// The tile number of layer l's map entry under screen pixel (x, y).
uint16_t layer_tile(const Ppu* ppu, int l, int x, int y) {
  const uint8_t sc = ppu->bg_sc[l];
  const uint32_t base = (sc >> 2 & 0x3F) * 1024u;
  const uint32_t tx = ((x + ppu->bg_hofs[l]) & 0x3FF) / 8, ty = ((y + ppu->bg_vofs[l]) & 0x3FF) / 8;
  const uint32_t right = (sc & 1) ? (tx >> 5 & 1) : 0, below = (sc & 2) ? (ty >> 5 & 1) : 0;
  const uint32_t screen = right + below * ((sc & 1) ? 2 : 1);
  // The mask keeps the tile number and drops the palette, priority and flip bits, so a caption
  // matches whatever its colours.
  return ppu->vram[(base + screen * 1024 + (ty & 31) * 32 + (tx & 31)) & 0x7FFF] & 0x3FF;
}

bool caption_at(const Ppu* ppu, int l, int x, int y, const uint16_t caption[6]) {
  for (int i = 0; i < 6; ++i)
    if (layer_tile(ppu, l, x + 8 * i, y) != caption[i]) return false;
  return true;
}

}  // namespace

void tracks_overlay_forget_log() { s_logged = false; }

// Searches layers enabled on the main or sub screen. Steps of 8 pixels visit each tile once,
// giving 5 rows of 11 starting positions.
bool tracks_caption_found(const Ppu* ppu, bool satellite) {
  if (!ppu) return false;
  for (int l = 0; l < 3; ++l) {
    if (!((ppu->tm | ppu->ts) >> l & 1)) continue;
    for (int y = 40; y <= 72; y += 8)
      for (int x = 112; x <= 192; x += 8) {
        if (!satellite && caption_at(ppu, l, x, y, kCaptionBase)) return true;
        if (satellite && (caption_at(ppu, l, x, y, kCaptionSatellite) || caption_at(ppu, l, x, y, kCaptionSatelliteSmall)))
          return true;
      }
  }
  return false;
}

void SorvexTracksOverlay(uint32_t* pixels, int width, int height, uint32_t pitch, const uint8_t* ram) {
  SorvexRecordsOverlay(pixels, width, height, pitch, ram);
  const Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  tracks_overlay_draw(pixels, width, height, pitch, ram, ppu, static_cast<uint32_t>(snes_frame_counter));
}

void tracks_overlay_draw(uint32_t* pixels, int width, int height, uint32_t pitch, const uint8_t* ram, const Ppu* ppu,
                         uint32_t frame) {
  Canvas c{};
  if (!ram || !ppu || !overlay_canvas(&c.o, pixels, width, height, pitch, ppu)) return;
  if (!SorvexTracksMenuVisibleAt(ram)) return;
  const bool satellite = SorvexZephaneActive();
  if (!tracks_caption_found(ppu, satellite)) return;
  // The helper's own origin is cleared because all positions below are already taken from the
  // centre column; at width 512 and scale 2 that is 128.
  c.o.origin = 0;
  c.cx = (width / c.o.scale) / 2;
  c.ppu = ppu;
  c.satellite = satellite;
  const int cx = c.cx;
  const uint32_t m = SorvexTracksMenuIndex(), n = SorvexTracksRuntimeCount();
  const bool chosen = SorvexTracksClassSelectedAt(ram);

  // Blanks the guest's own menu first; the text drawn over it leaves gaps between its pixels.
  fill(c, cx - 18, 68, cx + 105, 149, kBlack);
  // Keeps the selected cup within the five rows: index 3 lists from 0, while index 6 lists cups 2
  // to 6 with the selection at the bottom.
  const uint32_t first = m > 4 ? m - 4 : 0;
  for (uint32_t k = 0; k < 5 && first + k < n; ++k) {
    const CpCup* cup = SorvexTracksRuntimeCup(first + k, nullptr);
    if (!cup) continue;
    const char* name = cup->name;
    const size_t len = strlen(name);
    const int y = 71 + 16 * static_cast<int>(k);
    if (first + k == m) {
      // Names of 14 or more characters scroll through a 13-character window when selected; the
      // other rows show just their first 13.
      const size_t start = len >= 14 ? overlay_marquee(len, 13, frame, len - 1) : 0;
      guest_text(c, cx, y, name + start, len >= 14 ? 13 : len, highlight(c));
      // Once the class choice has begun, the cursor moves from the cup list to the class row
      // below.
      if (!chosen) cursor(c, cx - 13, y + 1);
    } else {
      guest_text(c, cx, y, name, len >= 14 ? 13 : len, normal(c));
    }
  }

  fill(c, cx - 10, 55, cx + 105, 70, kBlack);
  guest_text(c, cx - 8, 55, "LEAGUE", highlight(c));
  char counter[24];
  if (n >= 100) snprintf(counter, sizeof counter, "%u", m + 1);
  else snprintf(counter, sizeof counter, "%u/%u", m + 1, n);
  // Right-aligned at cx + 107: "3/12" has four characters and starts at cx + 75.
  guest_text(c, cx + 107 - 8 * static_cast<int>(strlen(counter)), 56, counter, highlight(c));

  fill(c, cx - 16, 151, cx + 105, 179, kBlack);
  if (ram[0x58]) {
    if (ram[kGhostPage] == 0xFE) {
      guest_text(c, cx - 22, 151, "GHOST", highlight(c));
      const uint32_t g = SorvexVehicleGhostSource();
      // A source at or beyond the vehicle count is the automatic choice, the same rule by which
      // ghost_import picks its vehicle.
      const char* name = g < SorvexVehicleCount() ? SorvexVehicleRecordName(g) : "AUTOMATIC";
      guest_text(c, cx - 16, 167, name ? name : "AUTOMATIC", highlight(c));
      fill(c, cx - 22, 209, cx + 117, 216, kBlack);
      guest_text(c, cx - 20, 210, "L/R GHOST CAR", highlight(c));
    }
    fill(c, cx - 22, 197, cx + 117, 204, kBlack);
    guest_text(c, cx - 20, 198, "UP/DOWN TO SELECT", highlight(c));
  } else {
    guest_text(c, cx - 22, 152, "CLASS", highlight(c));
    const uint8_t index = !satellite && chosen ? ram[0x5A] : ram[0x57];
    // A class byte above 4 shows the first name, so the table is not read out of range.
    guest_text(c, cx, 168, kClassNames[index > 4 ? 0 : index], chosen ? highlight(c) : normal(c));
    if (chosen) cursor(c, cx - 13, 168);
    fill(c, cx - 22, 197, cx + 117, 204, kBlack);
    guest_text(c, cx - 20, 198, chosen ? "CHOOSE CLASS" : "UP/DOWN TO SELECT", highlight(c));
  }
  if (!s_logged) {
    s_logged = true;
    fprintf(stderr, "[track-library] in-game menu overlay %ux%u\n", width, height);
  }
}
