// PPU HD line capture (see hd_capture.h): one drawn line into an HD frame
// record, and the capture object that starts a frame at the first Mode 7 line
// of a picture, fills the rest and seals it at the picture's last line.
#include "snes/hd_capture.h"

#include <cstdlib>
#include <cstring>

#include "snes/hd_frame.h"
#include "snes/ppu_internal.h"

// Turns drawn PPU lines into HD frame records: the finished pixels and, where hd_native_only
// permits, the Mode 7 transform, window flags, palette and object pixels. After SnesHdCaptureBind,
// SnesHdCaptureLine takes each line once it is drawn, in rising order, and SnesHdFrameCaptureLine
// chooses the form. The capture owns two frames, building and completed; the last line replaces
// completed, which SnesHdCaptureFrame hands out. A failure sticks until a new picture starts.
SnesHdCapture* SnesHdCaptureCreate() { return static_cast<SnesHdCapture*>(calloc(1, sizeof(SnesHdCapture))); }

static void hd_capture_drop_frames(SnesHdCapture* c) {
  SnesHdFrameDestroy(c->building);
  SnesHdFrameDestroy(c->completed);
  c->building = c->completed = nullptr;
}

// Keeps the binding, line count and sampling; only the frames and the progress go.
void SnesHdCaptureReset(SnesHdCapture* c) {
  if (!c) return;
  hd_capture_drop_frames(c);
  c->lastLine = 0;
  c->captureFailed = 0;
}

static void hd_capture_unlink(SnesHdCapture* c) {
  if (c->ppu && c->ppu->hd_capture == c) c->ppu->hd_capture = nullptr;
  c->ppu = nullptr;
}

void SnesHdCaptureDestroy(SnesHdCapture* c) {
  if (!c) return;
  hd_capture_unlink(c);
  hd_capture_drop_frames(c);
  free(c);
}

bool SnesHdCaptureSetSampling(SnesHdCapture* c, int n) {
  if (!c || n < 1 || n > 4) return false;
  // Applies from the next frame created; one being built keeps its own setting.
  c->sampling = (uint32_t)n;
  return true;
}

bool SnesHdCaptureBind(SnesHdCapture* c, Ppu* ppu, int lines) {
  if (!c) return false;
  if (!ppu) {
    hd_capture_unlink(c);
    SnesHdCaptureReset(c);
    return true;
  }
  if (lines < 1 || lines > 240 || (ppu->hd_capture && ppu->hd_capture != c)) return false;
  // Repeating the same binding keeps both frames. Any other drops them, since building was created
  // for the old line count.
  if (c->ppu == ppu && c->lineCount == (uint32_t)lines) {
    ppu->hd_capture = c;
    return true;
  }
  hd_capture_unlink(c);
  hd_capture_drop_frames(c);
  c->lastLine = 0;
  c->ppu = ppu;
  c->lineCount = (uint32_t)lines;
  ppu->hd_capture = c;
  return true;
}

// The capture keeps ownership. The frame is destroyed at the last line of the next picture, on
// reset, on a changed binding and with the capture, so fetch it anew for each picture.
SnesHdFrame* SnesHdCaptureFrame(SnesHdCapture* c) { return c ? c->completed : nullptr; }

void SnesHdCaptureOnPpuFree(SnesHdCapture* c, Ppu* ppu) {
  if (!c || c->ppu != ppu) return;
  hd_capture_unlink(c);
  SnesHdCaptureReset(c);
}

bool PpuSetHdFrameCapture(Ppu* ppu, SnesHdFrame* frame) {
  // Null is accepted and detaches the current frame. Sealed or failed frames are refused, as
  // SnesHdFrameCaptureLine would reject every line for them.
  if (!ppu || (frame && (frame->sealed || frame->failed))) return false;
  ppu->hd_frame = frame;
  return true;
}

static const uint32_t* hd_target_row(const Ppu* p, int line) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(p->pixels) + (size_t)(line - 1) * p->pitch);
}

// Sets `bit` for each frame pixel where the layer is on the screen and not masked by its window.
static void hd_layer_bits(const Ppu* p, int screen, int layer, int line, uint8_t bit, int first_x, int n,
                          uint8_t* flags) {
  if (!ppu_layer_on(p, screen, layer)) return;
  PpuWindows w;
  w.count = 0;
  if (((screen ? p->tsw : p->tmw) >> layer) & 1) PpuWindows_CalcWithExtra(&w, p, layer, line, p->extra_left, p->extra_right);
  // x only rises, so s walks the spans once. With edges 0, 50, 100 and mask bit 1 set, x 50 to 99
  // is masked. A count of zero, left when windowing is off for the layer, masks nothing.
  for (int i = 0, s = 0; i < n; i++) {
    const int x = first_x + i;
    while (s < w.count && x >= w.edges[s + 1]) s++;
    const bool masked = s < w.count && x >= w.edges[s] && ((w.mask >> s) & 1);
    if (!masked) flags[i] |= bit;
  }
}

static void hd_color_window_bits(const Ppu* p, int line, int first_x, int n, uint8_t* flags) {
  // The sense is opposite to hd_layer_bits: the flag marks pixels inside the masked spans.
  PpuWindows w;
  PpuWindows_CalcWithExtra(&w, p, 5, line, p->extra_left, p->extra_right);
  for (int i = 0, s = 0; i < n; i++) {
    const int x = first_x + i;
    while (s < w.count && x >= w.edges[s + 1]) s++;
    if (s < w.count && x >= w.edges[s] && ((w.mask >> s) & 1)) flags[i] |= kHdWinColor;
  }
}

// Moves bit 12 into the sign position and back, dropping the three bits above it: 0x1FFF becomes
// -1 and 0x1000 becomes -4096.
static int hd_sx13(uint16_t v) { return (int)(int16_t)(v << 3) >> 3; }
// For a difference of two 13-bit values, bit 13 is the sign. The result keeps ten bits plus that
// sign: 1030 gives 6 and -1030 gives -6.
static int hd_wrap10(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

// Lines the plane capture leaves as native pixels only: no plain Mode 7 plane
// on this line, or something else (enhancer, HUD, overlay captures) owns it.
static bool hd_native_only(const Ppu* p, int line, bool skip_second_window) {
  if ((p->bgmode & 7) != 7 || (p->inidisp & 0x80) || (p->setini & 0x09)) return true;
  if ((p->m7sel & 1) && (p->m7sel & 0xF0)) return true;
  if ((p->setini & 0x40) && (p->m7sel & 2) && (p->m7sel & 0xF0)) return true;
  if (p->line_enhancer || (p->hud_split & 0x80)) return true;
  // Overlays 1 and 4 do not block the plane when the second window is skipped.
  static const int kWithSkip[] = {0, 2, 3};
  static const int kAll[] = {0, 1, 2, 3, 4};
  const int* set = skip_second_window ? kWithSkip : kAll;
  const int count = skip_second_window ? 3 : 5;
  for (int k = 0; k < count; k++)
    if (ppu_overlay_active(p, set[k], line)) return true;
  return false;
}

static void hd_fill_plane(SnesHdLine* l, const Ppu* p, int line, int column, int width, int picture) {
  const int first_x = column - p->extra_space;
  for (int screen = 0; screen < 2; screen++) {
    hd_layer_bits(p, screen, 0, line, screen ? kHdWinSub : kHdWinMain, first_x, width, l->windowFlags);
    hd_layer_bits(p, screen, 4, line, screen ? kHdWinCmpSub : kHdWinCmpMain, first_x, width, l->windowFlags);
    if (p->setini & 0x40)
      hd_layer_bits(p, screen, 1, line, screen ? kHdWinExtSub : kHdWinExtMain, first_x, width, l->windowFlags);
  }
  hd_color_window_bits(p, line, first_x, width, l->windowFlags);

  const int A = p->m7_matrix[0], B = p->m7_matrix[1], C = p->m7_matrix[2], D = p->m7_matrix[3];
  const int cx = hd_sx13(p->m7x), cy = hd_sx13(p->m7y), hofs = hd_sx13(p->m7hofs), vofs = hd_sx13(p->m7vofs);
  const int h = hd_wrap10(hofs - cx);
  const int y = (p->m7sel & 2) ? 255 - line : line;
  const int v = hd_wrap10(vofs - cy) + y;
  int32_t ox = cx * 256 + A * h + B * v, oy = cy * 256 + C * h + D * v;
  int32_t sx = A, sy = C, lx = B, ly = D;
  if (p->m7sel & 2) {
    // y is mirrored, so one line down the screen moves v back by one.
    lx = -B;
    ly = -D;
  }
  if (p->m7sel & 1) {
    // Screen x 0 shows what x 255 would without the flip, and each step then runs backwards.
    ox += 255 * A;
    oy += 255 * C;
    sx = -A;
    sy = -C;
  }
  const int32_t af[6] = {ox, oy, sx, sy, lx, ly};
  memcpy(l->affineFixed, af, sizeof af);
  const double cam[8] = {(double)A, (double)B, (double)C, (double)D, (double)cx, (double)cy, (double)hofs, (double)vofs};
  memcpy(l->camera, cam, sizeof cam);
  l->firstColumn = (int16_t)first_x;
  l->visibleStart = (int16_t)-p->extra_left;
  l->visibleEnd = (int16_t)(256 + p->extra_right);
  l->pictureIndex = (uint16_t)picture;
  l->fixedColor = p->fixed_color;
  l->planeFlags = p->m7sel & 0xC3;
  l->brightness = p->inidisp & 15;
  l->colorWindowSelect = p->cgwsel;
  l->colorMath = p->cgadsub;
  // Each line carries its own palette because colour memory can be rewritten between lines.
  memcpy(l->palette, p->cgram, sizeof l->palette);
  const bool extra = p->extra_objects && p->extra_object_count;
  for (int i = 0; i < width; i++) {
    // Wide columns can fall outside the object line buffer; these read as backdrop.
    const int at = kPpuLineOrigin + first_x + i;
    const uint16_t obj = (at >= 0 && at < kPpuLineLen) ? p->obj_line[at] : kPpuBackdrop;
    l->layerPixel[i] = obj;
    const uint16_t ec = (at >= 0 && at < kPpuLineLen) ? p->extra_obj_color[at] : 0;
    // An extra object's own colour wins only for an object pixel (layer 4) whose colour has bit 15
    // set: 0x83E0 is stored as 0x03E0. Otherwise the palette entry is used.
    l->directColor[i] = (extra && ((obj >> 8) & 0xF) == 4 && (ec & 0x8000)) ? (uint16_t)(ec & 0x7FFF)
                                                                          : (uint16_t)(p->cgram[obj & 0xFF] & 0x7FFF);
  }
  l->lineNumber = (uint16_t)line;
  l->modeFlags = (uint8_t)((p->cgwsel & 1) | (((p->setini >> 6) & 1) << 1));
  l->kind = kHdKindCamera;
}

// The capture's picture: the unit's video memory, reused while it is unchanged.
static int hd_capture_picture(SnesHdFrame* f, const Ppu* p) {
  const uint16_t* src = ppu_vram_src(p);
  // The change counter stands in for comparing the memory itself, so code that alters video memory
  // must advance it or lines will refer to a stale picture.
  if (f->pictureCount > 0 && f->captureSource == src && f->captureKey == p->vram_changes &&
      f->capturePicture < f->pictureCount)
    return (int)f->capturePicture;
  const int idx = SnesHdFrameAddPicture(f, src);
  // The cache fields are still untouched here, so a failed add cannot leave them naming a picture
  // that was not stored.
  if (idx < 0) return -1;
  f->captureSource = src;
  f->captureKey = p->vram_changes;
  f->capturePicture = (uint32_t)idx;
  return idx;
}

bool SnesHdFrameCaptureLine(SnesHdFrame* f, int index, Ppu* p, int line, int column, bool skip_second_window) {
  if (!f || f->sealed || f->failed || !p || !p->pixels || index < 0 || (uint32_t)index >= f->lineCount || line < 1 ||
      line > 240 || column < 0)
    return false;
  // 64-bit sums keep column plus width from wrapping past the bounds check.
  const uint64_t target_cols = 256u + 2u * p->extra_space;
  if (column + (uint64_t)f->width > target_cols || p->pitch < 4 * target_cols) return false;
  static thread_local SnesHdLine l;
  // The record is static and keeps the previous line's data. Window flags are only ever ORed in,
  // so old bits would otherwise leak into this line.
  memset(&l, 0, sizeof l);
  memcpy(l.native, hd_target_row(p, line) + column, 4u * f->width);
  l.kind = kHdKindNative;
  if (!hd_native_only(p, line, skip_second_window)) {
    const int pic = hd_capture_picture(f, p);
    if (pic < 0) return false;
    hd_fill_plane(&l, p, line, column, (int)f->width, pic);
  }
  return SnesHdFrameSetLine(f, index, &l);
}

// Lines drawn before the picture's first Mode 7 line, as native pixels.
static bool hd_capture_backfill(SnesHdFrame* f, const Ppu* p, int upto) {
  // Relies on the earlier rows still being in the render target. Only the pixels differ between
  // these lines, so one clear is enough; with upto 1 nothing is stored.
  static thread_local SnesHdLine l;
  memset(&l, 0, sizeof l);
  l.kind = kHdKindNative;
  for (int line = 1; line < upto; line++) {
    memcpy(l.native, hd_target_row(p, line), 4u * f->width);
    if (!SnesHdFrameSetLine(f, line - 1, &l)) return false;
  }
  return true;
}

void SnesHdCaptureLine(SnesHdCapture* c, Ppu* p, int line) {
  if (!c || !p || p != c->ppu || line < 1 || (uint32_t)line > c->lineCount) return;
  const uint32_t width = 256u + 2u * p->extra_space;
  if (line == 1 || (uint32_t)line <= c->lastLine || width != c->frameWidth) {
    SnesHdFrameDestroy(c->building);
    c->building = nullptr;
    c->captureFailed = 0;
    c->frameWidth = width;
  }
  c->lastLine = (uint32_t)line;
  if (!p->pixels || width > (uint32_t)kHdMaxWidth || p->pitch < 4 * width) {
    c->captureFailed = 1;
  } else if (!c->captureFailed) {
    if (c->building) {
      if (!SnesHdFrameCaptureLine(c->building, line - 1, p, line, 0, false)) c->captureFailed = 1;
    } else if ((p->bgmode & 7) == 7) {
      // Frames are created only once Mode 7 appears. Sampling is still zero if it was never set,
      // and then counts as 1.
      c->building = SnesHdFrameCreate((int)width, (int)c->lineCount);
      const bool ok = c->building && SnesHdFrameSetSampling(c->building, c->sampling ? (int)c->sampling : 1) &&
                      hd_capture_backfill(c->building, p, line) &&
                      SnesHdFrameCaptureLine(c->building, line - 1, p, line, 0, false);
      if (!ok) c->captureFailed = 1;
    }
  }
  if ((uint32_t)line == c->lineCount) {
    // The old frame goes even when the new picture yields none, so readers get null instead of an
    // outdated picture.
    SnesHdFrameDestroy(c->completed);
    c->completed = nullptr;
    SnesHdFrame* f = c->building;
    // A frame whose lines all stayed native has no picture and is discarded.
    if (f && !f->failed && !c->captureFailed && f->pictureCount >= 1 && SnesHdFrameSeal(f)) {
      c->completed = f;
    } else {
      SnesHdFrameDestroy(f);
    }
    // The frame now belongs to completed or is destroyed; keeping the pointer would destroy it
    // twice.
    c->building = nullptr;
  }
}
