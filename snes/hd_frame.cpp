// HD frame record (see hd_frame.h): creation, deduplicated pictures and tile
// maps, line validation, sealing with fitted camera runs, the per-sub-line
// plane transform, views and the row/line copies between frames. Every
// operation reports failure by its result alone and changes nothing then,
// apart from the `failed` mark a refused picture leaves.
#include "snes/hd_frame.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

static constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
static constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Line arrays of destroyed records, kept for the next ones: a record's lines
// come to megabytes (the split-screen video makes four records a frame, on
// its workers), and memory given back to the system is faulted in again page
// by page on every frame. A few are kept; the rest are freed.
namespace {
constexpr int kHdSpareLineArrays = 6;
struct HdSpareLines {
  SnesHdLine* lines;
  uint32_t count;
};
// Guards s_spare and s_spare_count together; entries 0 to s_spare_count - 1 are the kept arrays,
// in no particular order.
std::mutex s_spare_lock;
HdSpareLines s_spare[kHdSpareLineArrays];
int s_spare_count = 0;
}  // namespace

// `count` zeroed lines, from a kept array when one is large enough.
static SnesHdLine* hd_lines_take(uint32_t count) {
  SnesHdLine* lines = nullptr;
  {
    // The lock covers only the search; the zeroing of up to megabytes below runs after it is
    // released, so other threads are not held up.
    std::lock_guard<std::mutex> lock(s_spare_lock);
    for (int i = 0; i < s_spare_count; i++) {
      if (s_spare[i].count < count) continue;
      lines = s_spare[i].lines;
      // The last entry fills the gap, which keeps the kept entries contiguous.
      s_spare[i] = s_spare[--s_spare_count];
      break;
    }
  }
  if (!lines) return static_cast<SnesHdLine*>(calloc(count, sizeof(SnesHdLine)));
  // A kept array still holds its former record's lines. They must read as kHdKindUnset (0) again,
  // or SnesHdFrameSeal could not tell which lines were never set.
  memset(lines, 0, (size_t)count * sizeof(SnesHdLine));
  return lines;
}

// Takes ownership of `lines`. `count` is the record's line count, which can be below the array's
// real size when a larger kept array was reused, so it is a lower bound on the capacity.
static void hd_lines_give(SnesHdLine* lines, uint32_t count) {
  if (!lines) return;
  {
    std::lock_guard<std::mutex> lock(s_spare_lock);
    if (s_spare_count < kHdSpareLineArrays) {
      s_spare[s_spare_count++] = HdSpareLines{lines, count};
      return;
    }
  }
  free(lines);
}

SnesHdFrame* SnesHdFrameCreate(int width, int lines) {
  if (width < 1 || width > kHdMaxWidth || lines < 1 || lines > kHdMaxLines) return nullptr;
  SnesHdFrame* f = static_cast<SnesHdFrame*>(calloc(1, sizeof(SnesHdFrame)));
  if (!f) return nullptr;
  f->lines = hd_lines_take((uint32_t)lines);
  if (!f->lines) {
    free(f);
    return nullptr;
  }
  f->width = (uint32_t)width;
  f->lineCount = (uint32_t)lines;
  f->sampling = 1;
  return f;
}

// A failed frame takes no more pictures, lines or copies and cannot be sealed, so one refused
// picture ends its use.
static bool hd_mutable(const SnesHdFrame* f) { return f && !f->sealed && !f->failed; }
static bool hd_readable(const SnesHdFrame* f) { return f && f->sealed && !f->failed; }

// The limit of 4 matters to the region renderer, whose per-column buffers hold 256 samples: scale
// 64 x sampling 4.
bool SnesHdFrameSetSampling(SnesHdFrame* f, int n) {
  if (!f || f->sealed || n < 1 || n > 4) return false;
  f->sampling = (uint32_t)n;
  return true;
}

void SnesHdFrameDestroy(SnesHdFrame* f) {
  if (!f) return;
  for (uint32_t i = 0; i < f->pictureCount; i++) free(f->pictures[i]);
  for (uint32_t i = 0; i < f->tilemapCount; i++) free(f->tilemaps[i]);
  hd_lines_give(f->lines, f->lineCount);
  free(f);
}

uint64_t SnesHdPictureHash(const void* image) {
  const uint8_t* b = static_cast<const uint8_t*>(image);
  uint64_t h = kFnvBasis;
  // Bytes are joined low byte first, so 0x34, 0x12 enters as 0x1234; the product wraps modulo
  // 2^64.
  for (int i = 0; i < kHdPictureBytes; i += 2) h = (h ^ (uint64_t)(b[i] | (b[i + 1] << 8))) * kFnvPrime;
  return h;
}

int SnesHdFrameAddPicture(SnesHdFrame* f, const void* image) {
  if (!hd_mutable(f) || !image) return -1;
  const uint64_t h = SnesHdPictureHash(image);
  // The hash only rules candidates out quickly; the byte comparison decides, so colliding hashes
  // cannot merge two pictures. An image already held succeeds even when the table is full.
  for (uint32_t i = 0; i < f->pictureCount; i++)
    if (f->pictures[i]->hash == h && memcmp(f->pictures[i]->bytes, image, kHdPictureBytes) == 0) return (int)i;
  SnesHdPicture* p = f->pictureCount < kHdMaxPictures ? static_cast<SnesHdPicture*>(malloc(sizeof *p)) : nullptr;
  if (!p) {
    f->failed = 1;
    return -1;
  }
  p->hash = h;
  memcpy(p->bytes, image, kHdPictureBytes);
  f->pictures[f->pictureCount] = p;
  return (int)f->pictureCount++;
}

// True for a power of two up to max: 64 & 63 is 0, while 96 & 95 is 64 and is refused. The
// renderer wraps tile positions with `width - 1` and `height - 1` as masks, which works only for
// such sizes.
static bool hd_pow2_in(int v, int max) { return v >= 1 && v <= max && (v & (v - 1)) == 0; }

int SnesHdFrameAddTilemap(SnesHdFrame* f, const uint8_t* cells, int width, int height) {
  if (!hd_mutable(f) || !cells || !hd_pow2_in(width, 1024) || !hd_pow2_in(height, 512)) return -1;
  const size_t n = (size_t)width * (size_t)height;
  // The size seeds the hash, so a 64 x 32 map and a 32 x 64 map with the same bytes start from
  // different values.
  uint64_t h = kFnvBasis ^ (((uint64_t)height << 32) | (uint64_t)width);
  for (size_t i = 0; i < n; i++) h = (h ^ cells[i]) * kFnvPrime;
  for (uint32_t i = 0; i < f->tilemapCount; i++) {
    const SnesHdTilemap* t = f->tilemaps[i];
    if (t->hash == h && t->width == (uint32_t)width && t->height == (uint32_t)height &&
        memcmp(SnesHdTilemapCells(t), cells, n) == 0)
      return (int)i;
  }
  // Unlike a refused picture, a refused tile map does not mark the frame failed; the caller can go
  // on without it.
  if (f->tilemapCount >= kHdMaxTilemaps) return -1;
  SnesHdTilemap* t = static_cast<SnesHdTilemap*>(malloc(sizeof(SnesHdTilemap) + n));
  if (!t) return -1;
  t->hash = h;
  t->width = (uint32_t)width;
  t->height = (uint32_t)height;
  // The cells sit directly behind the header in the same allocation, where SnesHdTilemapCells
  // looks for them; one free releases both.
  memcpy(t + 1, cells, n);
  f->tilemaps[f->tilemapCount] = t;
  return (int)f->tilemapCount++;
}

static bool hd_bounded(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

// Kind 3: the plane must stay in range at both ends of the row, at both sub-line ends.
static bool hd_plane_ends_ok(const SnesHdFrame* f, const SnesHdLine* l) {
  for (int i = 0; i < 4; i++)
    if (!hd_bounded(l->planeStart[i], 1e9) || !hd_bounded(l->planeDelta[i], 1e9)) return false;
  const double cols[2] = {(double)l->firstColumn, (double)l->firstColumn + f->width};
  for (int end = 0; end < 2; end++) {
    double s[4];
    for (int i = 0; i < 4; i++) s[i] = l->planeStart[i] + (end ? l->planeDelta[i] : 0.0);
    // The coordinate is linear in the column and in the sub-line position, so its extremes lie at
    // these four corners. In 1/256 texel units the limit is 1,000,000 texels, well within the
    // renderer's 32-bit texel coordinates.
    for (double c : cols)
      if (!hd_bounded(s[0] + s[2] * c, 2.56e8) || !hd_bounded(s[1] + s[3] * c, 2.56e8)) return false;
  }
  return true;
}

// Checks the whole line before storing any of it. Pictures and tile maps must be added first,
// because the line's indices are checked against the current counts.
bool SnesHdFrameSetLine(SnesHdFrame* f, int index, const SnesHdLine* l) {
  if (!hd_mutable(f) || !l || index < 0 || (uint32_t)index >= f->lineCount) return false;
  // tilemapIndex is the map's index plus one, so a value equal to tilemapCount is still valid.
  if (l->kind < kHdKindNative || l->kind > kHdKindCamera || l->tilemapIndex > f->tilemapCount || l->brightness > 15)
    return false;
  if (l->kind >= kHdKindFixed && l->pictureIndex >= f->pictureCount) return false;
  if (l->kind == kHdKindDouble && !hd_plane_ends_ok(f, l)) return false;
  if (l->kind == kHdKindCamera) {
    for (double v : l->camera)
      if (!hd_bounded(v, 32768.0)) return false;
    if (l->lineNumber > 512) return false;
  }
  f->lines[index] = *l;
  // Only the seal may set a fit; a mask brought in by the caller would make SnesHdFrameTransform
  // use unchecked coefficients.
  f->lines[index].fitMask = 0;
  return true;
}

bool hd_same_camera(const SnesHdLine* a, const SnesHdLine* b) {
  if (a->kind != kHdKindCamera || b->kind != kHdKindCamera) return false;
  for (int k = 0; k < 4; k++) {
    const double x = a->camera[k], y = b->camera[k];
    // Neighbouring matrix values may differ by half the larger magnitude, or by 64 if that is
    // more. 256 and 400 differ by 144, within 200, and stay together; 100 and -100 differ by 200,
    // above 64, and split the run.
    const double m = std::fmax(std::fabs(x), std::fabs(y));
    if (std::fabs(x - y) > std::fmax(0.5 * m, 64.0)) return false;
  }
  return a->runKey == b->runKey && a->planeFlags == b->planeFlags && a->modeFlags == b->modeFlags &&
         b->lineNumber == a->lineNumber + 1 && memcmp(&a->camera[4], &b->camera[4], 4 * sizeof(double)) == 0;
}

static bool hd_same_sign(double p, double v) { return p != 0.0 && v != 0.0 && ((p > 0) == (v > 0)); }

// The fit of component k must keep every line of the run on v's side of zero,
// half a line either way, and inside the core close to the camera value.
static bool hd_fit_holds(const SnesHdLine* L, int s, int e, int a, int b, int k, double ic, double sl) {
  const double kMinMag = 1.0 / 65536.0;
  for (int j = s; j < e; j++) {
    const double v = L[j].camera[k];
    // p is the fitted reciprocal, so it is compared with the camera value as 1 / p.
    const double p = ic + sl * L[j].lineNumber;
    if (!std::isfinite(p) || !hd_same_sign(p, v)) return false;
    // SnesHdFrameTransform evaluates the fit from half a line above to half a line below the line
    // number. Both ends must keep the sign and stay clear of zero, or the division there would
    // blow up.
    const double lo = p - sl / 2, hi = p + sl / 2;
    if (!hd_same_sign(lo, v) || !hd_same_sign(hi, v) || std::fabs(lo) < kMinMag || std::fabs(hi) < kMinMag)
      return false;
    // Core lines may miss by 2.5 % or by 2, whichever is more: 10 for a value of 400, 2 for a
    // value of 40. Lines outside the core need only pass the sign and size tests.
    if (j >= a && j < b && std::fabs(1.0 / p - v) > std::fmax(0.025 * std::fabs(v), 2.0)) return false;
  }
  return true;
}

// Bit k of mask is set when matrix value k varies over the core. For a constant value ic holds the
// value itself, not its reciprocal, and the transform reads camera[k] instead.
struct HdFit {
  double ic[4], sl[4];
  uint8_t mask;
};

// Two-point (least = false) or least-squares fit of the four matrix values over the core [a, b).
static bool hd_fit_run(const SnesHdLine* L, int s, int e, int a, int b, bool least, HdFit* fit) {
  memset(fit, 0, sizeof *fit);
  for (int k = 0; k < 4; k++) {
    double mn = L[a].camera[k], mx = mn;
    for (int j = a; j < b; j++) {
      mn = std::fmin(mn, L[j].camera[k]);
      mx = std::fmax(mx, L[j].camera[k]);
    }
    if (mn == mx) {
      fit->ic[k] = mn;
      continue;
    }
    fit->mask |= (uint8_t)(1u << k);
    // A reciprocal that is linear in the line number cannot follow a value through zero, so the
    // whole run goes without a fit.
    if (mn <= 0.0 && mx >= 0.0) return false;
    const double la = L[a].lineNumber, lb = L[b - 1].lineNumber;
    if (!least) {
      fit->sl[k] = (1.0 / L[b - 1].camera[k] - 1.0 / L[a].camera[k]) / (lb - la);
      fit->ic[k] = 1.0 / L[a].camera[k] - la * fit->sl[k];
    } else {
      // Run lines are numbered consecutively, so measuring from the middle makes the x values sum
      // to zero. The slope is then sxy / sxx, and the mean reciprocal is the fit's value at m.
      const double m = (la + lb) / 2;
      double sxy = 0, sxx = 0, sy = 0;
      for (int j = a; j < b; j++) {
        const double x = L[j].lineNumber - m, y = 1.0 / L[j].camera[k];
        sxy += x * y;
        sxx += x * x;
        sy += y;
      }
      fit->sl[k] = sxy / sxx;
      fit->ic[k] = sy / (b - a) - m * fit->sl[k];
    }
    if (!hd_fit_holds(L, s, e, a, b, k, fit->ic[k], fit->sl[k])) return false;
  }
  // With all four values constant there is nothing to fit, and the lines keep using their camera
  // values.
  return fit->mask != 0;
}

static void hd_seal_run(SnesHdLine* L, int s, int e) {
  // An eighth of the run is left out at each end: 40 lines give t = 5 and a core of 30. Runs under
  // 8 lines are not trimmed, and a core of 3 or fewer gets no fit.
  const int t = (e - s) / 8;
  const int a = s + t, b = e - t;
  if (b - a <= 3) return;
  HdFit fit;
  // Least squares is tried only when the two-point fit is refused. Each attempt clears `fit`
  // first, so nothing carries over.
  if (!hd_fit_run(L, s, e, a, b, false, &fit) && !hd_fit_run(L, s, e, a, b, true, &fit)) return;
  // The trimmed end lines get the core's fit too, so the whole run follows one curve.
  for (int j = s; j < e; j++) {
    memcpy(L[j].fitIntercept, fit.ic, sizeof fit.ic);
    memcpy(L[j].fitSlope, fit.sl, sizeof fit.sl);
    L[j].fitMask = fit.mask;
  }
}

bool SnesHdFrameSeal(SnesHdFrame* f) {
  if (!hd_mutable(f)) return false;
  const int n = (int)f->lineCount;
  for (int i = 0; i < n; i++)
    if (f->lines[i].kind == kHdKindUnset) return false;
  // Lines stored by the copy functions can carry a fit from their source frame, where their run
  // may have been longer; runs are found and fitted afresh here.
  for (int i = 0; i < n; i++) f->lines[i].fitMask = 0;
  for (int s = 0; s < n;) {
    int e = s + 1;
    while (e < n && hd_same_camera(&f->lines[e - 1], &f->lines[e])) e++;
    if (e - s > 1) hd_seal_run(f->lines, s, e);
    s = e;
  }
  f->sealed = 1;
  return true;
}

// The console's 10-bit wrap of scroll minus centre, sign taken from bit 13.
static double hd_wrap10(double d) {
  const double ip = std::trunc(d);
  const int32_t i = (int32_t)ip;
  // 1030 becomes 6, and -1030, with bit 13 set, becomes -6. The fraction is taken off before the
  // masking and added back after it.
  const int32_t w = (i & 0x2000) ? (i | ~0x3FF) : (i & 0x3FF);
  return (double)w + (d - ip);
}

// Gives the plane position at column 0 (out[0], out[1]) and the step per column (out[2], out[3])
// in 1/256 texel, for x from 0 up to but not including 1 down the line. Native and fixed lines
// return false; the renderer steps fixed lines from affineFixed itself.
bool SnesHdFrameTransform(const SnesHdFrame* f, int line, double x, double out[4]) {
  if (!f || !out || !f->sealed || line < 0 || (uint32_t)line >= f->lineCount) return false;
  if (!std::isfinite(x) || x < 0.0 || x >= 1.0) return false;
  const SnesHdLine* l = &f->lines[line];
  if (l->kind == kHdKindDouble) {
    for (int i = 0; i < 4; i++) out[i] = l->planeStart[i] + l->planeDelta[i] * x;
    return true;
  }
  if (l->kind != kHdKindCamera) return false;
  double c = l->lineNumber + x - 0.5;
  double g[4];
  if (l->fitMask) {
    for (int k = 0; k < 4; k++)
      g[k] = ((l->fitMask >> k) & 1) ? 1.0 / (l->fitSlope[k] * c + l->fitIntercept[k]) : l->camera[k];
  } else {
    const SnesHdLine* nb = nullptr;
    if (x < 0.5 && line > 0 && hd_same_camera(l - 1, l)) nb = l - 1;
    if (x >= 0.5 && (uint32_t)line + 1 < f->lineCount && hd_same_camera(l, l + 1)) nb = l + 1;
    // Without a fit, values blend towards the nearer neighbour of the same run and reach the
    // halfway point at the shared edge. With 256 here and 260 above, x = 0 gives 258, which the
    // line above also approaches at its bottom, so there is no jump.
    const double t = std::fabs(x - 0.5);
    for (int k = 0; k < 4; k++) g[k] = nb ? l->camera[k] + (nb->camera[k] - l->camera[k]) * t : l->camera[k];
  }
  const double hx = hd_wrap10(l->camera[6] - l->camera[4]);
  if (l->planeFlags & 2) c = 255.0 - c;
  const double vy = hd_wrap10(l->camera[7] - l->camera[5]) + c;
  double ox = 256.0 * l->camera[4] + hx * g[0] + vy * g[1];
  double oy = 256.0 * l->camera[5] + hx * g[2] + vy * g[3];
  double sx = g[0], sy = g[2];
  // Horizontal flip: start at column 255 and step backwards, so column u shows what column 255 - u
  // would have shown.
  if (l->planeFlags & 1) {
    ox += 255.0 * sx;
    oy += 255.0 * sy;
    sx = -sx;
    sy = -sy;
  }
  // The renderer samples a column from its left edge, while the origin so far belongs to its
  // middle. Half a step back, taken after the flip has set the step's sign, puts that value at u +
  // 0.5.
  out[0] = ox - sx / 2;
  out[1] = oy - sy / 2;
  out[2] = sx;
  out[3] = sy;
  return true;
}

// The view borrows the frame's arrays and is usable only while the frame exists.
bool SnesHdFrameView(const SnesHdFrame* f, SnesHdView* v) {
  if (!hd_readable(f) || !v) return false;
  v->width = f->width;
  v->lineCount = f->lineCount;
  v->pictureCount = f->pictureCount;
  v->lines = f->lines;
  v->pictures = f->pictures;
  // Each tile map is counted at its largest size, 1024 x 512 cells plus the 16-byte header, so
  // smaller maps are overestimated.
  v->byteEstimate = (uint64_t)f->lineCount * 15104u + (uint64_t)f->pictureCount * 65544u +
                    (uint64_t)f->tilemapCount * 524304u + 4280u;
  v->tilemapCount = f->tilemapCount;
  v->tilemaps = f->tilemaps;
  v->sampling = f->sampling;
  return true;
}

// Re-adds a source line's picture and tile map to dest and renumbers them in l.
static bool hd_readd_refs(SnesHdFrame* dest, const SnesHdFrame* src, SnesHdLine* l) {
  // SnesHdFrameSetLine does not check pictureIndex on native lines, so it must not be used to look
  // up a picture here.
  if (l->kind != kHdKindNative) {
    const int p = SnesHdFrameAddPicture(dest, src->pictures[l->pictureIndex]->bytes);
    if (p < 0) return false;
    l->pictureIndex = (uint16_t)p;
  }
  if (l->tilemapIndex) {
    const SnesHdTilemap* t = src->tilemaps[l->tilemapIndex - 1];
    const int m = SnesHdFrameAddTilemap(dest, SnesHdTilemapCells(t), (int)t->width, (int)t->height);
    if (m < 0) return false;
    l->tilemapIndex = (uint16_t)(m + 1);
  }
  return true;
}

bool SnesHdFrameCopyRows(SnesHdFrame* dest, int firstRow, const SnesHdFrame* src) {
  if (!hd_mutable(dest) || !hd_readable(src) || dest->width != src->width || firstRow < 0 ||
      (uint64_t)firstRow + src->lineCount > dest->lineCount)
    return false;
  // Source index to destination index. Both tables are filled before any row is written; if dest
  // already holds source picture 0 as its picture 3, pic[0] is 3.
  int pic[kHdMaxPictures], map[kHdMaxTilemaps];
  for (uint32_t i = 0; i < src->pictureCount; i++)
    if ((pic[i] = SnesHdFrameAddPicture(dest, src->pictures[i]->bytes)) < 0) return false;
  for (uint32_t i = 0; i < src->tilemapCount; i++) {
    const SnesHdTilemap* t = src->tilemaps[i];
    if ((map[i] = SnesHdFrameAddTilemap(dest, SnesHdTilemapCells(t), (int)t->width, (int)t->height)) < 0)
      return false;
  }
  for (uint32_t i = 0; i < src->lineCount; i++) {
    // Rows bypass SnesHdFrameSetLine: they were checked on entering the source, and the equal
    // widths keep the plane range check valid.
    SnesHdLine* d = &dest->lines[firstRow + i];
    *d = src->lines[i];
    if (d->kind != kHdKindNative) d->pictureIndex = (uint16_t)pic[d->pictureIndex];
    if (d->tilemapIndex) d->tilemapIndex = (uint16_t)(map[d->tilemapIndex - 1] + 1);
  }
  return true;
}

bool SnesHdFrameCopyLine(SnesHdFrame* dest, int destLine, const SnesHdFrame* src, int srcLine, int column) {
  if (!hd_mutable(dest) || !hd_readable(src) || destLine < 0 || (uint32_t)destLine >= dest->lineCount ||
      srcLine < 0 || (uint32_t)srcLine >= src->lineCount || column < 0 ||
      (uint64_t)column + dest->width > src->width)
    return false;
  const SnesHdLine& s = src->lines[srcLine];
  // A line is about 15 KB, so the scratch copy stays off the stack; being per thread, it lets
  // several workers copy at once.
  static thread_local SnesHdLine l;
  l = s;
  const size_t n = dest->width;
  // Clears the columns past the narrower width, which would otherwise keep the source's pixels.
  memset(l.native, 0, sizeof l.native);
  memset(l.overlay, 0, sizeof l.overlay);
  memset(l.layerPixel, 0, sizeof l.layerPixel);
  memset(l.directColor, 0, sizeof l.directColor);
  memset(l.windowFlags, 0, sizeof l.windowFlags);
  memset(l.nativeWins, 0, sizeof l.nativeWins);
  memcpy(l.native, s.native + column, n * 4);
  memcpy(l.overlay, s.overlay + column, n * 4);
  memcpy(l.layerPixel, s.layerPixel + column, n * 2);
  memcpy(l.directColor, s.directColor + column, n * 2);
  memcpy(l.windowFlags, s.windowFlags + column, n);
  memcpy(l.nativeWins, s.nativeWins + column, n);
  // Moves the plane along with the crop: with firstColumn 0 and column 100, new column 0 still
  // shows plane column 100. visibleStart and visibleEnd count plane columns and so stay as they
  // are.
  l.firstColumn = (int16_t)(l.firstColumn + column);
  if (!hd_readd_refs(dest, src, &l)) return false;
  dest->lines[destLine] = l;
  return true;
}

// Call after the lines are set, as SnesHdFrameSetLine replaces the whole line, overlay included.
// `stride` is in bytes.
bool SnesHdFrameSetOverlay(SnesHdFrame* f, const uint32_t* rows, size_t stride) {
  if (!hd_mutable(f) || !rows || stride < 4u * f->width) return false;
  for (uint32_t i = 0; i < f->lineCount; i++)
    memcpy(f->lines[i].overlay, reinterpret_cast<const uint8_t*>(rows) + i * stride, 4u * f->width);
  return true;
}

// Fills pixels only: each line still needs its kind from SnesHdFrameSetLine or a copy before
// sealing, and setting it later would overwrite these pixels. A null mask leaves nativeWins
// unchanged.
bool SnesHdFrameSetNative(SnesHdFrame* f, const uint32_t* rows, size_t stride, const uint8_t* mask,
                          size_t maskStride) {
  if (!hd_mutable(f) || !rows || stride < 4u * f->width || (mask && maskStride < f->width)) return false;
  for (uint32_t i = 0; i < f->lineCount; i++) {
    memcpy(f->lines[i].native, reinterpret_cast<const uint8_t*>(rows) + i * stride, 4u * f->width);
    if (mask) memcpy(f->lines[i].nativeWins, mask + i * maskStride, f->width);
  }
  return true;
}
