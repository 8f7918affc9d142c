// The line renderer against the per-pixel walk it replaced: seeded random
// scenes (video memory, registers, sprite line, margins and their anchor
// bands) per kind of line the whole-line renderer draws, compared pixel for
// pixel over the whole row, margins included. A failure names the kind, the
// scene and the first column that differs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "snes/ppu.h"
#include "snes/ppu_legacy.h"

namespace {

struct Rng {
  uint64_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (uint32_t)(s >> 11);
  }
  uint32_t below(uint32_t n) { return next() % n; }
  bool chance(uint32_t percent) { return below(100) < percent; }
};

enum Kind { kMode4, kMode5, kMode6, kMode7ExtBg, kHiRes, kInterlace, kWindows, kColourMath, kKindCount };
const char* const kKindNames[kKindCount] = {"mode 4",    "mode 5",   "mode 6",  "mode 7 EXTBG",
                                            "hi-res",    "interlace", "windows", "colour math"};

constexpr int kScenes = 2000;
constexpr int kExtra = 96;  // drawing margin on each side

// Any register state the record can hold; the kind then pins what it is about.
void random_registers(Ppu* p, Rng& r, Kind kind) {
  p->inidisp = (uint8_t)(r.chance(4) ? 0x80 | r.below(16) : r.below(16));
  p->bgmode = (uint8_t)(r.next() & 0xF8);
  p->mosaic = (uint8_t)(r.chance(30) ? r.next() : r.next() & 0x0F);
  p->mosaic_start_line = (uint8_t)r.below(225);
  for (int i = 0; i < 4; i++) {
    p->bg_sc[i] = (uint8_t)r.next();
    p->bg_hofs[i] = (uint16_t)(r.next() & 0x3FF);
    p->bg_vofs[i] = (uint16_t)(r.next() & 0x3FF);
    p->m7_matrix[i] = (int16_t)(r.chance(50) ? (int)r.below(0x300) - 0x180 : (int16_t)r.next());
  }
  p->bg12nba = (uint8_t)r.next();
  p->bg34nba = (uint8_t)r.next();
  p->m7sel = (uint8_t)(r.next() & 0xC3);
  p->setini = (uint8_t)(r.next() & 0x09);
  p->m7x = (uint16_t)(r.next() & 0x1FFF);
  p->m7y = (uint16_t)(r.next() & 0x1FFF);
  p->m7hofs = (uint16_t)(r.next() & 0x1FFF);
  p->m7vofs = (uint16_t)(r.next() & 0x1FFF);
  p->fixed_color = (uint16_t)(r.next() & 0x7FFF);
  const bool windows = kind == kWindows || r.chance(30);
  p->w12sel = windows ? (uint8_t)r.next() : 0;
  p->w34sel = windows ? (uint8_t)r.next() : 0;
  p->wobjsel = windows ? (uint8_t)r.next() : 0;
  for (int i = 0; i < 4; i++) p->wh[i] = (uint8_t)r.next();
  p->wbglog = (uint8_t)r.next();
  p->wobjlog = (uint8_t)(r.next() & 0x0F);
  p->tm = (uint8_t)(r.next() & 0x1F);
  p->ts = (uint8_t)(r.next() & 0x1F);
  p->tmw = windows ? (uint8_t)(r.next() & 0x1F) : 0;
  p->tsw = windows ? (uint8_t)(r.next() & 0x1F) : 0;
  const bool math = kind == kColourMath || r.chance(40);
  p->cgadsub = math ? (uint8_t)r.next() : 0;
  p->cgwsel = (uint8_t)(r.next() & 0xF3);
  p->field_parity = (uint8_t)(r.next() & 1);

  switch (kind) {
    case kMode4: p->bgmode = (uint8_t)((p->bgmode & 0xF0) | 4); break;
    case kMode5: p->bgmode = (uint8_t)((p->bgmode & 0xF0) | 5); break;
    case kMode6: p->bgmode = (uint8_t)((p->bgmode & 0xF0) | 6); break;
    case kMode7ExtBg:
      p->bgmode = (uint8_t)((p->bgmode & 0xF0) | 7);
      p->setini |= 0x40;
      break;
    case kHiRes:  // true hi-res modes and pseudo hi-res over any mode
      p->bgmode = (uint8_t)((p->bgmode & 0xF8) | (r.chance(50) ? 5 + r.below(2) : r.below(8)));
      if ((p->bgmode & 7) < 5 || r.chance(50)) p->setini |= 0x08;
      break;
    case kInterlace:
      p->bgmode = (uint8_t)((p->bgmode & 0xF0) | (5 + r.below(2)));
      p->setini |= 0x01;
      break;
    default:  // every mode, mode 7 with and without EXTBG
      p->bgmode = (uint8_t)((p->bgmode & 0xF8) | r.below(8));
      if (r.chance(30)) p->setini |= 0x40;
      break;
  }
}

// Margins, and now and then an anchor band per layer.
void random_margins(Ppu* p, Rng& r) {
  p->extra_space = kExtra;
  p->extra_left = p->extra_right = 0;
  memset(p->ws_anchor_start, 0, sizeof p->ws_anchor_start);
  memset(p->ws_anchor_end, 0, sizeof p->ws_anchor_end);
  if (!r.chance(30)) return;
  p->extra_left = (uint16_t)r.below(kExtra + 1);
  p->extra_right = (uint16_t)r.below(kExtra + 1);
  for (int i = 0; i < 8; i++) {
    if (!r.chance(40)) continue;
    p->ws_anchor_start[i] = (uint8_t)r.below(120);
    p->ws_anchor_end[i] = (uint8_t)(p->ws_anchor_start[i] + r.below(120));
    p->ws_anchor_x0[i] = (uint8_t)r.below(200);
    p->ws_anchor_x1[i] = (uint8_t)(p->ws_anchor_x0[i] + r.below(56));
  }
}

// Backdrop, sprite words of either colour-math class, and stray words; or
// backdrop only.
void random_sprite_line(Ppu* p, Rng& r) {
  const bool none = r.chance(20);  // a line without sprite pixels
  for (int i = 0; i < kPpuLineLen; i++) {
    if (none) {
      p->obj_line[i] = kPpuBackdrop;
      continue;
    }
    const uint32_t k = r.below(8);
    if (k < 4)
      p->obj_line[i] = kPpuBackdrop;
    else if (k < 7)
      p->obj_line[i] = (uint16_t)((4 * r.below(4) + 2) << 12 | (r.chance(50) ? 4 : 6) << 8 | (r.next() & 0xFF));
    else
      p->obj_line[i] = (uint16_t)r.next();
  }
}

TEST(LegacyLineRenderer, MatchesThePerPixelWalkOnRandomScenes) {
  Ppu* p = ppu_init();
  ASSERT_NE(p, nullptr);
  const int width = 256 + 2 * kExtra;
  std::vector<uint32_t> line_px(width * 224), pixel_px(width * 224);
  for (int kind = 0; kind < kKindCount; kind++) {
    Rng r{0x9E3779B97F4A7C15ull * (uint64_t)(kind + 1)};
    ppu_reset(p);
    for (uint16_t& v : p->vram) v = (uint16_t)r.next();
    int mismatched = 0;
    for (int scene = 0; scene < kScenes && mismatched < 3; scene++) {
      // Sparse video memory now and then, so transparent pixels and colour 0
      // turn up in runs; and a fresh patch of it every scene.
      if (scene % 50 == 0)
        for (uint16_t& v : p->vram) v = r.chance(30) ? 0 : (uint16_t)r.next();
      for (int i = 0; i < 512; i++) p->vram[r.below(32768)] = (uint16_t)r.next();
      for (uint16_t& c : p->cgram) c = (uint16_t)r.next();
      random_registers(p, r, (Kind)kind);
      random_margins(p, r);
      random_sprite_line(p, r);
      const int y = 1 + (int)r.below(224);
      PpuBeginDrawing(p, line_px.data(), width * 4, 0);
      ppu_draw_whole_line_legacy(p, y);
      const int32_t line_m7x = p->m7_start_x, line_m7y = p->m7_start_y;
      PpuBeginDrawing(p, pixel_px.data(), width * 4, 0);
      ppu_draw_whole_line_per_pixel(p, y);
      EXPECT_EQ(line_m7x, p->m7_start_x);
      EXPECT_EQ(line_m7y, p->m7_start_y);
      const size_t row = (size_t)(y - 1) * width;
      for (int x = 0; x < width; x++) {
        if (line_px[row + x] == pixel_px[row + x]) continue;
        ADD_FAILURE() << kKindNames[kind] << " scene " << scene << " line " << y << " column " << x - kExtra
                      << ": " << std::hex << line_px[row + x] << " against " << pixel_px[row + x]
                      << " (bgmode " << (int)p->bgmode << ", setini " << (int)p->setini << ")";
        mismatched++;
        break;
      }
    }
  }
  ppu_free(p);
}

}  // namespace
