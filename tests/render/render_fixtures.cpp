// Synthetic captures for the renderer tests (see render_fixtures.h).
#include "render_fixtures.h"

void FillSolidTiles(uint16_t* vram, uint32_t first, uint32_t words) {
  // A 4-bit tile is 16 words, planes 0 and 1 in the first eight and planes 2 and 3 in the rest.
  // 0x00FF sets plane 0 alone, which makes each pixel 1. Testing the absolute address keeps tiles
  // aligned whatever first is.
  for (uint32_t a = first; a < first + words; a++) vram[a & 0x7FFF] = (a & 15) < 8 ? 0x00FF : 0;
}

void SetObject(SorvexFrameCapture* s, int n, int x9, int y, uint8_t tile, uint8_t attr, bool large) {
  for (SorvexLineCapture& l : s->lines) {
    l.oam[4 * n] = static_cast<uint8_t>(x9);
    l.oam[4 * n + 1] = static_cast<uint8_t>(y);
    l.oam[4 * n + 2] = tile;
    l.oam[4 * n + 3] = attr;
    uint8_t& high = l.oam_high[n >> 2];
    const int shift = 2 * (n & 3);
    // Each byte serves four objects, two bits each: X bit 8, then size. Both are cleared first
    // because HideObjects sets bit 8; without that, an object placed later at X 116 would land at
    // 372.
    high = static_cast<uint8_t>((high & ~(3 << shift)) | (((x9 >> 8) & 1) << shift) | ((large ? 2 : 0) << shift));
  }
}

void HideObjects(SorvexFrameCapture* s) {
  // Zeroed OAM means 128 objects at X 0, Y 0, so a cleared capture needs this call, and before any
  // SetObject, whose work it would undo.
  for (int n = 0; n < 128; n++) SetObject(s, n, 0x180, 128, 0, 0);
}

void BuildRaceSlot(SorvexFrameCapture* s, uint32_t frame, int step, uint16_t base) {
  memset(s, 0, sizeof *s);
  s->frame = frame;
  s->ready = 1;
  uint8_t* w = s->wram;
  w[0x54] = 2;
  w[0x55] = 4;
  w[0x81] = 1;
  w[0xAC] = static_cast<uint8_t>(10 + step);
  SetWord(w, 0x00B0, base);
  SetWord(w, 0x0B70, static_cast<uint16_t>(2000 + 3 * step));
  SetWord(w, 0x0B90, static_cast<uint16_t>(1500 + 2 * step));
  // Course map: blocks, row pointers, cells and tile bytes in bank $7F.
  uint8_t* bank = w + 0x10000;
  // The base must keep these 512 bytes clear of the tables written next, from 0x5000 up, or they
  // would overwrite blocks.
  for (int by = 0; by < 16; by++)
    for (int bx = 0; bx < 32; bx++) bank[(bx + base + by * 32) & 0xFFFF] = static_cast<uint8_t>((bx + by) & 3);
  for (int b = 0; b < 4; b++)
    for (int r = 0; r < 16; r++) SetWord(bank, 0x5000 + 32 * b + 2 * r, static_cast<uint16_t>(0x6000 + b * 0x200 + r * 32));
  // For block 1, row 2, column 3, the row pointer at 0x5024 gives 0x6240, the cell at 0x6246 gives
  // 0x8000 + 21 * 4 = 0x8054, and its four tile bytes start there.
  for (int b = 0; b < 4; b++)
    for (int r = 0; r < 16; r++)
      for (int c = 0; c < 16; c++)
        SetWord(bank, 0x6000 + b * 0x200 + r * 32 + 2 * c, static_cast<uint16_t>(0x8000 + ((b * 16 + r + c) & 255) * 4));
  for (int q = 0; q < 1024; q++) bank[0x8000 + q] = static_cast<uint8_t>(1 + (q * 37) % 200);
  // Machine 1 is shown, at screen X 120; groups 68-75 draw it.
  w[0x50] = 1;
  w[0x0B02] = 0x88;
  SetWord(w, 0x0C52, 120);
  SetWord(w, 0x0AC0, 25 * 32);
  w[0x11D2] = 8;

  // Video RAM: Mode 7 tilemap (low bytes) and pictures (high bytes) of
  // 256 tiles; BG1 map at word 0x7000 and 4-bit characters at 0x6000.
  for (int cell = 0; cell < 16384; cell++) {
    const int cx = cell & 127, cy = cell >> 7;
    s->vram[cell] = static_cast<uint16_t>((cx * 3 + cy * 5) & 255);
  }
  for (int t = 0; t < 256; t++)
    for (int p = 0; p < 64; p++) {
      uint16_t& word = s->vram[t * 64 + p];
      // Only the high byte changes, to keep the map byte. The tilemap loop stores whole words, so
      // running it after this one would wipe the pictures.
      word = static_cast<uint16_t>((word & 0xFF) | (((t + p) % 15 + (p % 3 == 0 ? 0 : 16)) << 8));
    }
  for (int m = 0; m < 2048; m++) s->vram[0x7000 + m] = static_cast<uint16_t>((m % 7) | ((m % 3) << 10));
  FillSolidTiles(s->vram, 0x6000, 0x1000);

  for (int i = 0; i < kSorvexCaptureLines; i++) {
    SorvexLineCapture& l = s->lines[i];
    SorvexRegisterBlock& r = l.regs;
    r.inidisp = 0x0F;
    r.tm = 0x11;
    r.obsel = 0x00;
    // Adding i gives neighbouring lines different palettes, so drawing with the wrong line's
    // colours changes the picture.
    for (int n = 0; n < 256; n++) l.cgram[n] = static_cast<uint16_t>((n * 131 + i) & 0x7FFF);
    if (i < 48) {
      r.bgmode = 1;
      r.bg_sc[0] = 0x70;
      r.bg12nba = 0x06;
      r.bg_hofs[0] = static_cast<uint16_t>(step * 2);
      r.bg_vofs[0] = 4;
    } else {
      r.bgmode = 7;
      const int depth = i - 40;
      // The first road line is 48, where depth is 8, so the divisor stays positive. The scale
      // falls from 4096 / 8 + 40 = 552 there to 104 at depth 64; 256 is one plane pixel per
      // column.
      r.m7_matrix[0] = r.m7_matrix[3] = static_cast<int16_t>(4096 / depth + 40);
      r.m7_matrix[1] = static_cast<int16_t>(step * 3);
      r.m7_matrix[2] = static_cast<int16_t>(-step * 3);
      r.m7x = static_cast<uint16_t>(500 + step * 4);
      r.m7y = static_cast<uint16_t>(600 + step * 2);
      // Scroll moves with the centre: m7x - m7hofs stays 128 and m7y - m7vofs stays 176, so the
      // centre keeps its screen position from step to step.
      r.m7hofs = static_cast<uint16_t>(372 + step * 4);
      r.m7vofs = static_cast<uint16_t>(424 + step * 2);
      r.fixed_color = 0x0842;
    }
  }
  HideObjects(s);
  SetObject(s, 68, 116, 150 + step, 0x20, 0x30);  // a machine's object, priority 3
  SetObject(s, 24, 10, 20, 0x40, 0x00);           // a HUD object on the left
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) s->native[y * 256 + x] = static_cast<uint32_t>((x * 0x010203 + y * 0x030201) & 0xFFFFFF);
}

ViewPtr RaceView(uint16_t base) {
  ViewPtr v(SorvexRenderViewCreate());
  BuildRaceSlot(&v->slots[0], 10, 0, base);
  BuildRaceSlot(&v->slots[1], 11, 1, base);
  v->current = 1;
  return v;
}

LineFixture::LineFixture(int width) {
  memset(cur.get(), 0, sizeof *cur);
  memset(prev.get(), 0, sizeof *prev);
  HideObjects(cur.get());
  HideObjects(prev.get());
  cur->ready = 1;
  ctx.cur = cur.get();
  ctx.prev = prev.get();
  // The context points into this object, which is how Stage reaches it. A moved fixture would
  // still point at the old regs.
  ctx.regs = &regs;
  ctx.w = width;
  ctx.e = (width - 256) / 2;
  ctx.widened = width > 256;
  ctx.bank = cur->wram + 0x10000;
  ctx.f = 1;
  ctx.picture = ctx.tilemap = -1;
  ctx.result = 1;
}
