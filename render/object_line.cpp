// Object line buffer: the SNES objects of one re-composed line drawn as
// priority words at the widened width. Machine objects move to the copy of
// their position nearest the machine's real screen X (so machines beside the
// native 256 columns show in the side bands) and are interpolated between
// frames; HUD objects are pinned to the picture's edges. No per-line limit.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/render_internal.h"

namespace {

const uint8_t kSizes[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {16, 32}, {16, 32}};

struct Obj {
  int x;  // 9-bit
  int y;
  uint16_t word;  // tile | attributes << 8
  int large;
};

Obj obj_read(const SorvexLineCapture& l, int n) {
  Obj o;
  const uint8_t* p = l.oam + 4 * n;
  const int high = (l.oam_high[n >> 2] >> (2 * (n & 3))) & 3;
  o.x = p[0] | ((high & 1) << 8);
  o.y = p[1];
  o.word = static_cast<uint16_t>(p[2] | (p[3] << 8));
  o.large = (high >> 1) & 1;
  return o;
}

int round_away(double v) { return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

int16_t s16(const uint8_t* wram, uint32_t a) { return static_cast<int16_t>(sorvex_rd16(wram, a)); }

// Owner machine of object n (-1 none) in a work RAM image.
int obj_owner(const uint8_t* wram, int n) {
  if (wram[0x50] == 0 || n < 68) return -1;
  int k;
  if (n <= 115) {
    const uint16_t word = sorvex_rd16(wram, 0x0AC0 + 2 * ((n - 68) >> 3));
    if (word < 768 || word > 928 || (word & 31)) return -1;
    k = word / 32 - 24;
  } else {
    k = 2 * (n >> 2) - 56 - (wram[0x51] & 1);
    if (k == 6) return -1;
  }
  const uint8_t status = wram[0x0B00 + 2 * k];
  return (status & 0x88) == 0x88 ? k : -1;
}

// Anchored X of a machine object: the copy of X modulo 512 nearest the machine.
int obj_anchor(const uint8_t* wram, int x, int k) {
  const int s = s16(wram, 0x0C50 + 2 * k);
  return x + 512 * round_away((s - x) / 512.0);
}

// The previous frame's copy of object n of machine k, or -1.
int obj_previous(const uint8_t* prev_wram, int n, int k) {
  if (n >= 116) return n;
  if (n < 68) return -1;
  const int place = (n - 68) & 7;
  for (int g = 68; g <= 108; g += 8)
    if (obj_owner(prev_wram, g) == k) return g + place;
  return -1;
}

void obj_draw(const SorvexDrawContext* c, const SorvexLineCapture& l, const Obj& o, int x, int y, int size, int i,
              uint16_t* buf) {
  int r = (i - y) & 255;
  if (r >= size) return;
  if (o.word & 0x8000) r = size - 1 - r;
  const uint8_t obsel = l.regs.obsel;
  uint32_t base = (obsel & 7) * 8192u;
  if (o.word & 0x100) base += (((obsel >> 3) & 3) + 1) * 4096u;
  const uint16_t* vram = c->cur->vram;
  const uint32_t pal = (o.word >> 9) & 7, prio = (o.word >> 12) & 3;
  const uint16_t head = static_cast<uint16_t>(((4 * prio + 2) << 12) | ((pal >= 4 ? 4 : 6) << 8));
  const uint32_t t = o.word & 0xFF;
  for (int j = 0; j < size; j++) {
    const int col = x + c->e + j;
    if (col < 0 || col >= c->w) continue;
    const int sx = (o.word & 0x4000) ? size - 1 - j : j;
    // Sub-tiles advance and wrap within the 16-tile rows of the name table.
    const uint32_t tile = (((t & 0xF0) + ((r >> 3) << 4)) & 0xF0) | ((t + (sx >> 3)) & 0x0F);
    const uint32_t a = (base + tile * 16 + (r & 7)) & 0x7FFF;
    const uint16_t w0 = vram[a], w1 = vram[(a + 8) & 0x7FFF];
    const int b = 7 - (sx & 7);
    const uint32_t px = ((w0 >> b) & 1) | (((w0 >> (8 + b)) & 1) << 1) | (((w1 >> b) & 1) << 2) |
                        (((w1 >> (8 + b)) & 1) << 3);
    if (px) buf[col] = static_cast<uint16_t>(head | (128 + 16 * pal + px));
  }
}

}  // namespace

void SorvexObjectLine(const SorvexDrawContext* c, int i, uint16_t* buf) {
  memset(buf, 0, sizeof(uint16_t) * c->w);
  const SorvexLineCapture& l = c->cur->lines[i];
  const uint8_t* wram = c->cur->wram;
  const bool interp = c->continuity && c->prev && c->f < 1;
  const SorvexLineCapture* pl = interp ? &c->prev->lines[i] : nullptr;
  const uint8_t* pwram = interp ? c->prev->wram : nullptr;
  bool hud = c->hud_anchor;
  if (wram[0x54] == 2 && wram[0xC3] == 17 && wram[0x0975] != 0) hud = false;
  const bool edge = c->hud_anchor || wram[0x58] != 0;
  const int e = c->e;
  const int size_row = (l.regs.obsel >> 5) & 7;

  for (int n = 127; n >= 0; n--) {
    const Obj o = obj_read(l, n);
    if (o.x == 0x180 && o.y == 128) continue;
    const int size = kSizes[size_row][o.large];
    const int native_x = o.x < 256 ? o.x : o.x - 512;
    int x = native_x, y = o.y;
    if (n >= 126 && !edge && (c->fixed_overlay || wram[0x55] < 3)) {
      if (c->widened && o.x >= 256) continue;
      x = native_x + e;
    } else if (c->fixed_overlay) {
      if (c->widened && o.x >= 256) continue;
    } else {
      const int k = obj_owner(wram, n);
      if (c->widened) {
        if ((o.x >= 256 && k < 1) || (k == 0 && o.word == 0)) continue;
        if (k >= 1 && n >= 68 && n <= 115 && ((n - 68) & 7) >= wram[0x11D0 + 2 * k]) continue;
        if (k >= 0) x = obj_anchor(wram, o.x, k);
      }
      if (pl && k != -1 && sorvex_rd16(wram, 0x0B00 + 2 * k) == sorvex_rd16(pwram, 0x0B00 + 2 * k)) {
        const int pn = obj_previous(pwram, n, k);
        if (pn >= 0) {
          const Obj p = obj_read(*pl, pn);
          if (obj_owner(pwram, pn) == k && p.word == o.word && p.large == o.large) {
            const int px = c->widened ? obj_anchor(pwram, p.x, k) : (p.x < 256 ? p.x : p.x - 512);
            if (std::abs(x - px) <= 32 && std::abs(y - p.y) <= 24) {
              x = round_away(px + c->f * (x - px));
              y = round_away(p.y + c->f * (y - p.y));
            }
          }
        }
      }
    }
    if (hud && n <= 125) {
      const uint32_t tile = o.word & 0x1FF;
      if (n >= 48 && n <= 51 && (tile >> 5) == 0xC && (tile & 15) < 10) {
        if (x < 0 || x > 255) continue;
        x -= e;
      } else if (n >= 20 && n <= 46) {
        if (x < 0 || x > 255) continue;
        x += (n <= 21 || (n >= 24 && n <= 31)) ? -e : e;
      }
    }
    obj_draw(c, l, o, x, y, size, i, buf);
  }
}
