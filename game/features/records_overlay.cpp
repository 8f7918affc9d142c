// Records overlay (see records_overlay.h). The browser's view and the course
// library are read live; scene bytes and sprites come from the work RAM copy
// of the frame being drawn.
#include "game/features/records_overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "content/catalog.h"
#include "content/course.h"
#include "framework/snes_overlay_draw.h"
#include "game/features/course_hooks.h"
#include "game/features/course_library.h"
#include "game/features/course_saves.h"
#include "game/features/records_browser.h"
#include "game/features/vehicles.h"
#include "game/features/zephane.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"

namespace {

// Draws the records pages in guest coordinates of 256 by 224, which overlay_canvas and overlay_put
// map to the real pixel buffer. records_overlay_draw fetches the browser's view and chooses
// between the three-cup list and the detail page by detail_mode. Small text goes through
// records_text, which takes letters from the cartridge font and other characters from the built-in
// one. Colours other than plain black pass through overlay_fade, so the overlay dims with the
// console's screen brightness.
constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kGrey = 0xFF808080u, kGreen = 0xFF4AFF4Au;
constexpr uint32_t kCursor = 0xFFFFFF00u, kRecordText = 0xFFB8E8FFu;
constexpr uint32_t kColumn[3] = {0xFFB8FFF0u, 0xFFFFFFA0u, 0xFFFFC8E0u};
constexpr uint32_t kLetterFont = 0x75A91;
// The guest's character code of each large letter A-Z.
constexpr uint8_t kLargeLetter[26] = {0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x8E, 0x6C, 0x6E, 0x6F, 0x8A,
                                      0x8B, 0x8C, 0x8D, 0x6D, 0x8F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5, 0xA7};

// Panel origins of the page's three cups: name centre, list column, top.
struct CupPanel {
  int x0, y0, centre, column;
};
// Cups 0 and 1 are stacked on the left and cup 2 stands at the upper right, the layout that the
// browser's Left and Right moves assume.
constexpr CupPanel kPanels[3] = {{8, 20, 72, 16}, {8, 124, 72, 16}, {128, 20, 192, 136}};

// Adding a quarter stretches 5 bits to the full 8-bit range: 31 becomes 248 + 7 = 255 and 16
// becomes 132.
uint32_t bgr15(uint16_t v) {
  const uint32_t r = v & 31, g = v >> 5 & 31, b = v >> 10 & 31;
  return 0xFF000000u | (r * 8 + r / 4) << 16 | (g * 8 + g / 4) << 8 | (b * 8 + b / 4);
}

char upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; }

const uint8_t* font8x8(char ch) {
  const unsigned code = static_cast<unsigned char>(ch);
  return FONT8X8[(code >= 32 && code <= 126 ? code : '?') - 32];
}

// Letter c's 8 rows from the cartridge's font (every other byte), or null.
bool rom_letter(const OverlayCanvas& c, char ch, uint8_t rows[8]) {
  // The font is indexed by character code at 16 bytes each, so 'A' (65) starts 1040 bytes in. A
  // letter past the end of the cartridge returns false, and the caller uses the built-in font.
  const size_t at = kLetterFont + 16u * static_cast<unsigned char>(ch);
  if (!c.rom || at + 16 > c.rom_size) return false;
  for (int r = 0; r < 8; ++r) rows[r] = c.rom[at + 2 * r];
  return true;
}

// ---- List ------------------------------------------------------------------
// A name cut or scrolled to `shown` characters.
void name_text(const OverlayCanvas& c, int x, int y, const char* name, size_t shown, bool scroll, uint32_t idle,
               uint32_t colour) {
  const size_t n = strlen(name);
  const size_t start = scroll && n > shown ? overlay_marquee(n, shown, idle, n - 2) : 0;
  records_string(c, x, y, name + start, shown, colour);
}

void draw_cup(const OverlayCanvas& c, const RecordsBrowserView& v, uint32_t a) {
  const CupPanel& p = kPanels[a];
  const uint32_t r = v.page * 3u + a;
  const CpCup* cup = SorvexTracksRuntimeCup(r, nullptr);
  if (!cup) return;
  const uint32_t colour = overlay_fade(c, kColumn[a]);
  const bool here = v.selected < 15 && v.selected / 5 == a;
  const size_t n = strlen(cup->name);
  // At 8 pixels a character, 4 per character centre the name: 6 letters start 24 pixels left of
  // centre. Names over 14 count as 14 and scroll only in the selected cup.
  name_text(c, p.centre - 4 * static_cast<int>(std::min<size_t>(n, 14)), p.y0 + 4, cup->name, 14, here && n >= 15,
            v.idle, colour);
  const uint8_t* block = g_sram && g_sram_size >= 512 ? g_sram + kCourseSavesBlocks[a].start : nullptr;
  for (uint32_t j = 0; j < 5; ++j) {
    const CpCourse* track = SorvexTracksRuntimeTrack(r, j);
    if (!track) continue;
    const int y = p.y0 + 4 + 16 * static_cast<int>(j + 1);
    const bool selected = v.selected == a * 5 + j;
    char number[4];
    snprintf(number, sizeof number, "%u", j + 1);
    records_string(c, p.column, y, number, 3, colour);
    uint32_t name_colour = colour;
    if (selected) name_colour = overlay_fade(c, kWhite);
    else if (block && course_saves_time_empty(block + j * 33)) name_colour = overlay_fade(c, kGrey);
    const size_t len = strlen(track->name);
    name_text(c, p.column + 16, y, track->name, 12, selected && len >= 13, v.idle, name_colour);
    // The line sits 9 pixels below the row's top, clear of the 8-pixel glyphs, and spans number
    // and name: 16 + 12 * 8 = 112 pixels.
    for (int x = p.column; x <= p.column + 111; ++x) overlay_put(c, x, p.y0 + 29 + 16 * static_cast<int>(j), colour);
    if (selected) records_cursor(c, p.column - 8, y);
  }
}

void draw_list(const OverlayCanvas& c, const RecordsBrowserView& v) {
  for (const CupPanel& p : kPanels) overlay_fill(c, p.x0, p.y0, p.x0 + 127, p.y0 + 93, kBlack);
  overlay_fill(c, 128, 128, 255, 159, kBlack);
  overlay_fill(c, 128, 192, 255, 223, kBlack);
  for (uint32_t a = 0; a < 3; ++a) draw_cup(c, v, a);
  records_string(c, 144, 144, "EXIT", 4, overlay_fade(c, kWhite));
  if (v.selected >= 15) records_cursor(c, 136, 144);
  char line[32];
  snprintf(line, sizeof line, "L/R CUPS %u/%u", v.page + 1u, (SorvexTracksRuntimeCount() + 2) / 3);
  records_record_text(c, 192, line);
  const uint32_t count = SorvexVehicleCount();
  records_record_text(c, 204, count ? "X/Y CAR" : "SHARED TIMES");
  const char* name = v.vehicle >= count ? "ALL CARS" : SorvexVehicleRecordName(v.vehicle);
  records_string(c, 144, 216, name ? name : "ALL CARS", 14, overlay_fade(c, kWhite));
}

// ---- Detail ----------------------------------------------------------------
// A 4-bit pixel of a sky layer entry, or -1 where the layer is empty.
int sky_pixel(const SorvexCourse* k, const uint8_t* layer, int x, int y, int* rank, bool back) {
  const int i = (y / 8) * 32 + x / 8;
  const uint16_t e = static_cast<uint16_t>(layer[2 * i] | layer[2 * i + 1] << 8);
  // Only the low eight tile bits index sky_graphics, so entries with a higher tile number are
  // treated as empty.
  if (e & 0x0300) return -1;
  const int px = (e & 0x4000) ? 7 - x % 8 : x % 8, py = (e & 0x8000) ? 7 - y % 8 : y % 8;
  const uint8_t* t = k->sky_graphics + (e & 0xFF) * 32;
  const int bit = 7 - px;
  // SNES 4-bit tiles keep planes 0 and 1 interleaved in the first 16 bytes and planes 2 and 3 in
  // the next 16.
  const int v = (t[2 * py] >> bit & 1) | (t[2 * py + 1] >> bit & 1) << 1 | (t[16 + 2 * py] >> bit & 1) << 2 |
                (t[17 + 2 * py] >> bit & 1) << 3;
  if (!v) return -1;
  // The ranks interleave the layers: back with priority 4, front with priority 3, plain back 2,
  // plain front 1.
  const bool priority = (e & 0x2000) != 0;
  *rank = back ? (priority ? 4 : 2) : (priority ? 3 : 1);
  // Entry 0x2C05 with pixel value 9 uses palette 3, giving colour 3 * 16 + 9 = 57.
  return (e >> 10 & 7) * 16 + v;
}

void draw_sky(const OverlayCanvas& c, const SorvexCourse* k) {
  for (int y = 0; y < 56; ++y)
    for (int x = 0; x < 256; ++x) {
      int rb = 0, rf = 0;
      const int b = sky_pixel(k, k->sky_back, x, y, &rb, true), f = sky_pixel(k, k->sky_front, x, y, &rf, false);
      const int index = b >= 0 && (f < 0 || rb > rf) ? b : f;
      uint32_t colour = kBlack;
      // The course's palettes start at colour 16, so colour 57 reads entry 41; lower indices stay
      // black.
      if (index >= 16 && index < 128) colour = bgr15(k->palettes[index - 16]);
      overlay_put(c, x, y, overlay_fade(c, colour));
    }
}

void draw_icons(const OverlayCanvas& c, const uint8_t* ram, uint32_t slot) {
  const uint8_t* vehicles = SorvexRecordsRowVehicles(slot);
  if (!vehicles) return;
  uint32_t icon[256];
  for (int k = 0; k < 11; ++k) {
    const int x = ram[0x0200 + 4 * k], y = ram[0x0201 + 4 * k];
    // These limits keep the whole 16-pixel icon on the screen: 240 + 16 = 256 and 208 + 16 = 224.
    if (x >= 241 || y >= 209 || !SorvexVehicleRecordIcon(vehicles[k], icon)) continue;
    for (int dy = 0; dy < 16; ++dy)
      for (int dx = 0; dx < 16; ++dx) {
        const uint32_t p = icon[dy * 16 + dx];
        // Transparent icon pixels become opaque black, so the whole square hides what the guest
        // drew beneath it.
        overlay_put(c, x + dx, y + dy, overlay_fade(c, (p >> 24) ? p | 0xFF000000u : kBlack));
      }
  }
}

// The two 2-bit tiles (upper, lower) of a large glyph code, or false.
bool large_glyph(const OverlayCanvas& c, const SorvexCourse* k, uint8_t code, const uint8_t* tiles[2]) {
  // An intro glyph holds its code, then 16 bytes for the upper tile and 16 for the lower. The
  // course's own glyph is preferred over the cartridge's.
  if (k)
    for (unsigned s = 0; s < k->intro_glyph_count && s < 28; ++s)
      if (k->intro_glyphs[s][0] == code) {
        tiles[0] = k->intro_glyphs[s] + 1;
        tiles[1] = k->intro_glyphs[s] + 17;
        return true;
      }
  tiles[0] = tracks_rom_tile(c.rom, c.rom_size, code);
  // In a sheet 16 tiles wide, the tile 16 further on lies directly below.
  tiles[1] = tracks_rom_tile(c.rom, c.rom_size, code + 16u);
  return tiles[0] && tiles[1];
}

void draw_large_char(const OverlayCanvas& c, int x, char ch, const SorvexCourse* k) {
  const uint32_t green = overlay_fade(c, kGreen);
  int code = -1;
  if (ch >= 'A' && ch <= 'Z') code = kLargeLetter[ch - 'A'];
  else if (ch >= '0' && ch <= '9') code = ch - '0' + 80;
  const bool small_letter = !k && (ch == 'J' || ch == 'Q' || ch == 'X' || ch == 'Z');
  const uint8_t* tiles[2] = {nullptr, nullptr};
  if (code >= 0 && !small_letter && large_glyph(c, k, static_cast<uint8_t>(code), tiles)) {
    for (int half = 0; half < 2; ++half)
      for (int row = 0; row < 8; ++row) {
        // Either bit plane makes a pixel solid, because the glyph is drawn in one colour.
        const uint8_t lo = tiles[half][2 * row], hi = tiles[half][2 * row + 1];
        for (int col = 0; col < 8; ++col)
          if ((lo | hi) >> (7 - col) & 1) overlay_put(c, x + col, 79 + 8 * half + row, green);
      }
    return;
  }
  records_text(c, x, 84, ch, green);
}

void draw_detail(const OverlayCanvas& c, const RecordsBrowserView& v, const uint8_t* ram) {
  // previous_selected is the course the browser last settled on; selected may already point at the
  // next one while the screen is rebuilt.
  const uint32_t t = v.previous_selected, r = v.page * 3u + t / 5, n = t % 5;
  const SorvexCourse* k = t < 15 ? SorvexTracksCourseAt(r, n) : nullptr;
  if (k) draw_sky(c, k);
  if (SorvexZephaneActive() && t < 15) draw_icons(c, ram, t);
  const CpCup* cup = SorvexTracksRuntimeCup(r, nullptr);
  const CpCourse* track = t < 15 ? SorvexTracksRuntimeTrack(r, n) : nullptr;
  // Returning before the fill leaves the guest's own text in place when there is no course to
  // name.
  if (!cup || !track) return;
  overlay_fill(c, 8, 76, 127, 113, kBlack);
  const size_t len = strlen(track->name);
  const size_t start = len >= 15 ? overlay_marquee(len, 14, v.idle, len - 2) : 0;
  int drawn = 0;
  // Spaces count in drawn although nothing is painted, so the underline below runs under the whole
  // shown name.
  for (size_t i = start; i < len && drawn < 14; ++i, ++drawn) {
    const char ch = upper(track->name[i]);
    if (ch != ' ') draw_large_char(c, 16 + 8 * drawn, ch, k);
  }
  const uint32_t white = overlay_fade(c, kWhite);
  for (int x = 16; x < 16 + 8 * drawn; ++x) overlay_put(c, x, 98, white);
  const size_t cup_len = strlen(cup->name);
  name_text(c, 16, 102, cup->name, 14, cup_len >= 15, v.idle, white);
}

}  // namespace

// ---- Canvas and text ---------------------------------------------------------
bool overlay_canvas(OverlayCanvas* c, uint32_t* pixels, int width, int height, uint32_t pitch, const Ppu* ppu) {
  if (!pixels || height <= 0 || height % 224 != 0) return false;
  // A buffer of 796 by 448 gives scale 2 and 398 guest columns, so the 256-column screen is
  // centred with 71 columns on its left.
  const int s = height / 224;
  if (width / s < 256) return false;
  const uint8_t* rom = g_snes && g_snes->cart ? g_snes->cart->rom : nullptr;
  *c = {pixels,
        width,
        height,
        pitch / 4,
        s,
        (width / s) / 2 - 128,
        (ppu->inidisp & 0x80) ? 0u : ppu->inidisp & 0x0Fu,
        rom,
        rom ? g_snes->cart->romSize : 0};
  return true;
}

// Alpha is kept and each channel is scaled by brightness, 0 to 15: at 7, 255 becomes 119.
// overlay_canvas sets 0 under forced blank, which turns the overlay black.
uint32_t overlay_fade(const OverlayCanvas& c, uint32_t colour) {
  if (c.brightness >= 15) return colour;
  const uint32_t r = (colour >> 16 & 0xFF) * c.brightness / 15, g = (colour >> 8 & 0xFF) * c.brightness / 15,
                 b = (colour & 0xFF) * c.brightness / 15;
  return (colour & 0xFF000000u) | r << 16 | g << 8 | b;
}

// One guest pixel becomes a scale by scale block. With origin 71 and scale 2, x = 10 covers buffer
// columns 162 and 163. Clipping is per buffer pixel, so a negative x may reach the margin of a
// wide picture.
void overlay_put(const OverlayCanvas& c, int x, int y, uint32_t colour) {
  const int x0 = (x + c.origin) * c.scale, y0 = y * c.scale;
  for (int dy = 0; dy < c.scale; ++dy) {
    const int py = y0 + dy;
    if (py < 0 || py >= c.height) continue;
    uint32_t* row = c.px + static_cast<size_t>(py) * c.pitch_words;
    for (int dx = 0; dx < c.scale; ++dx) {
      const int px = x0 + dx;
      if (px >= 0 && px < c.width) row[px] = colour;
    }
  }
}

void overlay_fill(const OverlayCanvas& c, int x0, int y0, int x1, int y1, uint32_t colour) {
  const int px0 = std::max(0, (x0 + c.origin) * c.scale), px1 = std::min(c.width, (x1 + 1 + c.origin) * c.scale);
  const int py0 = std::max(0, y0 * c.scale), py1 = std::min(c.height, (y1 + 1) * c.scale);
  // std::fill needs an ordered range, so a box clipped away sideways must leave here; one clipped
  // away vertically just runs no rows.
  if (px1 <= px0) return;
  for (int y = py0; y < py1; ++y) {
    uint32_t* row = c.px + static_cast<size_t>(y) * c.pitch_words;
    std::fill(row + px0, row + px1, colour);
  }
}

// msb_left tells the two sources apart: cartridge tiles have their left pixel in bit 7, the
// built-in font in bit 0.
void overlay_glyph(const OverlayCanvas& c, int x, int y, const uint8_t* rows, int count, bool msb_left,
                   uint32_t colour) {
  for (int row = 0; row < count; ++row)
    for (int col = 0; col < 8; ++col)
      if (rows[row] >> (msb_left ? 7 - col : col) & 1) overlay_put(c, x + col, y + row, colour);
}

void records_text(const OverlayCanvas& c, int x, int y, char ch, uint32_t colour) {
  ch = upper(ch);
  uint8_t rows[8];
  if (ch >= 'A' && ch <= 'Z' && rom_letter(c, ch, rows)) {
    overlay_glyph(c, x, y, rows, 8, true, colour);
    return;
  }
  overlay_glyph(c, x, y, font8x8(ch), 8, false, colour);
}

void records_string(const OverlayCanvas& c, int x, int y, const char* s, size_t count, uint32_t colour) {
  for (size_t i = 0; i < count && s[i]; ++i)
    if (s[i] != ' ') records_text(c, x + 8 * static_cast<int>(i), y, s[i], colour);
}

void records_cursor(const OverlayCanvas& c, int x, int y) {
  overlay_glyph(c, x, y, font8x8('>'), 8, false, overlay_fade(c, kCursor));
}

void records_record_text(const OverlayCanvas& c, int y, const char* s) {
  records_string(c, 144, y, s, 14, overlay_fade(c, kRecordText));
}

// Moves one character every 20 counts after a rest at the start, then holds the end until the
// period wraps. For n = 20, shown = 14 and period = 18, steps 0 to 6 give 0, steps 7 to 12 give 1
// to 6, and steps 13 to 17 stay at 6.
size_t overlay_marquee(size_t n, size_t shown, uint32_t counter, size_t period) {
  if (n <= shown || period == 0) return 0;
  const long k = static_cast<long>((counter / 20) % period) - 6;
  return static_cast<size_t>(std::min<long>(std::max<long>(k, 0), static_cast<long>(n - shown)));
}

void records_overlay_draw(uint32_t* pixels, int width, int height, uint32_t pitch, const uint8_t* ram,
                          const Ppu* ppu, const uint8_t* rom, size_t rom_size) {
  RecordsBrowserView v{};
  OverlayCanvas c{};
  if (!ram || !ppu || !records_view(&v) || !overlay_canvas(&c, pixels, width, height, pitch, ppu)) return;
  if (ram[0x54] != 0 || ram[0x55] < 2 || ram[0x55] > (SorvexZephaneActive() ? 3 : 5)) return;
  // The caller's ROM replaces the live cartridge pointer that overlay_canvas filled in; a null ROM
  // gets size 0, so the two stay consistent.
  c.rom = rom;
  c.rom_size = rom ? rom_size : 0;
  // Scene 2 outside detail mode draws nothing, leaving the guest's picture visible.
  if (v.detail_mode == 1) draw_detail(c, v, ram);
  else if (ram[0x55] != 2) draw_list(c, v);
}

// A missing console or cartridge is passed on as null: without a PPU nothing is drawn, and without
// a ROM small text falls back to the built-in font.
void SorvexRecordsOverlay(uint32_t* pixels, int width, int height, uint32_t pitch, const uint8_t* ram) {
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  records_overlay_draw(pixels, width, height, pitch, ram, g_snes ? g_snes->ppu : nullptr, cart ? cart->rom : nullptr,
                       cart ? cart->romSize : 0);
}
