// HD frame record: the hand-over between whoever draws a console frame and
// whoever presents it at a higher resolution. One record per screen line holds
// the finished native pixels, an overlay row and, on rotated/scaled plane
// lines, what it takes to resample the plane: a deduplicated 64 KiB video
// memory picture, an optional tile map, palette, per-pixel layer and window
// information, colour-math settings and the plane's transform. A sealed frame
// is read-only and may be read by several threads at once.
// Region rendering lives in hd_region.cpp; the PPU's own capture in hd_capture.*.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr int kHdMaxWidth = 1024;
constexpr int kHdMaxLines = 512;
constexpr int kHdMaxPictures = 512;
constexpr int kHdMaxTilemaps = 16;
constexpr int kHdPictureBytes = 65536;

enum : uint8_t { kHdKindUnset = 0, kHdKindNative = 1, kHdKindFixed = 2, kHdKindDouble = 3, kHdKindCamera = 4 };

struct SnesHdLine {
  uint32_t native[kHdMaxWidth];   // 0xAARRGGBB, first `width` used
  uint32_t overlay[kHdMaxWidth];  // premultiplied, alpha in the top byte (0 = none)
  uint16_t layerPixel[kHdMaxWidth];  // competing layer record: index 0-7, id 8-11, priority 12-15
  uint16_t directColor[kHdMaxWidth];  // BGR555 for layer ids 4 and 6
  uint16_t palette[256];
  uint8_t windowFlags[kHdMaxWidth];  // see kHdWin*
  uint8_t nativeWins[kHdMaxWidth];   // non-zero: the column shows `native` unchanged
  int32_t affineFixed[6];  // kind 2: origin X, Y, X/Y step per pixel, X/Y step per line (1/256 texel)
  int16_t firstColumn;
  int16_t visibleStart, visibleEnd;
  uint16_t pictureIndex;
  uint16_t fixedColor;
  uint8_t kind;
  uint8_t planeFlags;  // bit 0 h flip, bit 1 v flip, bit 6 outside fills with tile 0, bit 7 outside not wrapped
  uint8_t brightness;  // 0-15
  uint8_t colorWindowSelect;  // bits 4-5 prevent math, 6-7 clip to black, bit 1 add the sub screen
  uint8_t colorMath;  // bits 0-5 enable per layer id, bit 6 half, bit 7 subtract
  uint8_t reserved0;
  double planeStart[4];  // kind 3: origin X, origin Y, X step, Y step at sub-line 0
  double planeDelta[4];  // kind 3: change over one line
  double camera[8];      // kind 4: A, B, C, D, centre X, centre Y, H scroll, V scroll
  double fitIntercept[4], fitSlope[4];  // written by the seal: 1 / camera[k] = intercept + slope x line
  uint16_t lineNumber;
  uint16_t runKey;
  uint8_t fitMask;
  uint8_t modeFlags;  // bit 0 direct colour, bit 1 EXTBG
  uint8_t reserved1[2];
  int32_t tilemapScrollX, tilemapScrollY;
  uint16_t tilemapIndex;  // tile map + 1; 0 = the picture's own
  uint8_t reserved2[6];
};
static_assert(sizeof(SnesHdLine) == 15104 && std::is_trivially_copyable_v<SnesHdLine>);
static_assert(offsetof(SnesHdLine, planeStart) == 14888 && offsetof(SnesHdLine, lineNumber) == 15080);

enum : uint8_t {
  kHdWinMain = 1,       // plane on the main screen
  kHdWinSub = 2,        // plane on the sub screen
  kHdWinCmpMain = 4,    // compare main with layerPixel
  kHdWinCmpSub = 8,     // compare sub with layerPixel
  kHdWinColor = 16,     // inside the colour window
  kHdWinExtMain = 32,   // EXTBG form on main
  kHdWinExtSub = 64,    // EXTBG form on sub
};

struct SnesHdPicture {
  uint64_t hash;
  uint8_t bytes[kHdPictureBytes];  // 32,768 little-endian words, Mode 7 layout
};

// Tile-map block header; width x height tile numbers follow it, rows in order.
struct SnesHdTilemap {
  uint64_t hash;
  uint32_t width, height;
};
static_assert(sizeof(SnesHdTilemap) == 16);
inline const uint8_t* SnesHdTilemapCells(const SnesHdTilemap* t) { return reinterpret_cast<const uint8_t*>(t + 1); }

struct SnesHdFrame {
  uint32_t width;
  uint32_t lineCount;
  uint32_t pictureCount;
  uint32_t sampling;
  uint8_t sealed;
  uint8_t failed;
  SnesHdLine* lines;
  SnesHdPicture* pictures[kHdMaxPictures];
  uint32_t tilemapCount;
  SnesHdTilemap* tilemaps[kHdMaxTilemaps];
  const void* captureSource;  // capture cache: video memory of the capture's last picture
  uint32_t captureKey;        // that memory's change counter
  uint32_t capturePicture;    // and the picture index it got
};
static_assert(sizeof(SnesHdFrame) == 4280);

struct SnesHdView {
  uint32_t width, lineCount, pictureCount;
  const SnesHdLine* lines;
  const SnesHdPicture* const* pictures;
  uint64_t byteEstimate;
  uint32_t tilemapCount;
  const SnesHdTilemap* const* tilemaps;
  uint32_t sampling;
};

SnesHdFrame* SnesHdFrameCreate(int width, int lines);
bool SnesHdFrameSetSampling(SnesHdFrame* frame, int n);
void SnesHdFrameDestroy(SnesHdFrame* frame);
int SnesHdFrameAddPicture(SnesHdFrame* frame, const void* image);
int SnesHdFrameAddTilemap(SnesHdFrame* frame, const uint8_t* cells, int width, int height);
bool SnesHdFrameSetLine(SnesHdFrame* frame, int index, const SnesHdLine* line);
bool SnesHdFrameSeal(SnesHdFrame* frame);
bool SnesHdFrameTransform(const SnesHdFrame* frame, int line, double x, double out[4]);
bool SnesHdFrameView(const SnesHdFrame* frame, SnesHdView* view);
bool SnesHdFrameCopyRows(SnesHdFrame* dest, int firstRow, const SnesHdFrame* src);
bool SnesHdFrameCopyLine(SnesHdFrame* dest, int destLine, const SnesHdFrame* src, int srcLine, int column);
bool SnesHdFrameSetOverlay(SnesHdFrame* frame, const uint32_t* rows, size_t stride);
bool SnesHdFrameSetNative(SnesHdFrame* frame, const uint32_t* rows, size_t stride, const uint8_t* mask,
                          size_t maskStride);
bool SnesHdFrameRenderRegion(const SnesHdFrame* frame, int scale, int x0, int y0, int w, int h, uint32_t* pixels,
                             size_t stride);

// FNV-1a 64 of a picture, one 16-bit word per step.
uint64_t SnesHdPictureHash(const void* image);
// Consecutive lines a then b belong to one camera run.
bool hd_same_camera(const SnesHdLine* a, const SnesHdLine* b);
