// Records overlay: the library's cup and course names, selection and vehicle
// filter drawn over the guest's records list, and the course title panel
// (sky preview of imported courses, satellite per-time vehicle icons) over
// its detail screen, while the records browser is open. Also the canvas and
// text routines the course library overlay draws with: logical pixels of a
// 224-line frame, each an s x s block, faded by the display brightness.
#pragma once
#include <cstddef>
#include <cstdint>

struct Ppu;

struct OverlayCanvas {
  uint32_t* px;
  int width, height;
  uint32_t pitch_words;
  int scale;
  int origin;           // logical x of the canvas' column 0
  unsigned brightness;  // 0..15, 0 in forced blank
  const uint8_t* rom;   // the letter font's cartridge image, or null
  size_t rom_size;
};

// The canvas over a frame, or false when the frame breaks the size rule
// (height a non-zero multiple of 224, logical width at least 256). The
// PPU record gives the brightness and must be present.
bool overlay_canvas(OverlayCanvas* c, uint32_t* pixels, int width, int height, uint32_t pitch, const Ppu* ppu);
uint32_t overlay_fade(const OverlayCanvas& c, uint32_t colour);
// One logical pixel in a colour as given (already faded).
void overlay_put(const OverlayCanvas& c, int x, int y, uint32_t colour);
// An inclusive logical rectangle, not faded.
void overlay_fill(const OverlayCanvas& c, int x0, int y0, int x1, int y1, uint32_t colour);
// A glyph of 8 rows; bit 7 leftmost when msb_left, else bit 0.
void overlay_glyph(const OverlayCanvas& c, int x, int y, const uint8_t* rows, int count, bool msb_left,
                   uint32_t colour);
// One character: A-Z from the cartridge's letter font, others from font8x8.
void records_text(const OverlayCanvas& c, int x, int y, char ch, uint32_t colour);
void records_string(const OverlayCanvas& c, int x, int y, const char* s, size_t count, uint32_t colour);
// The cursor ">" in yellow.
void records_cursor(const OverlayCanvas& c, int x, int y);
// Up to 14 characters from x = 144 in light blue.
void records_record_text(const OverlayCanvas& c, int y, const char* s);
// The first shown character of a scrolling name of n characters with `shown`
// drawn at a time: a step every 20 frames of the counter over `period`
// steps, held for the first 6 and at the end.
size_t overlay_marquee(size_t n, size_t shown, uint32_t counter, size_t period);

// SorvexRecordsOverlay over an explicit PPU record and cartridge image.
void records_overlay_draw(uint32_t* pixels, int width, int height, uint32_t pitch, const uint8_t* ram,
                          const Ppu* ppu, const uint8_t* rom, size_t rom_size);
void SorvexRecordsOverlay(uint32_t* pixels, int width, int height, uint32_t pitch, const uint8_t* ram);
