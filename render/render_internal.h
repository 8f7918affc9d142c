// What the HD line renderer's units share inside render/: the draw context
// of one frame draw (built by renderer.cpp, read by the object line buffer
// and the line compositor) and the course map rule.
#pragma once
#include <cstdint>

#include "render/frame_capture.h"
#include "render/mode7_math.h"

struct SnesHdFrame;

constexpr int kSorvexMaxWidth = 684;

struct SorvexDrawContext {
  const SorvexFrameCapture* cur;
  const SorvexFrameCapture* prev;  // the other slot, whatever its ready flag
  uint32_t* out;
  uint32_t* out2;  // optional copy of every row
  SorvexRegisterBlock* regs;  // the staged line
  int w, e;
  bool widened;
  // Course map ($7F bank image of the current capture).
  const uint8_t* bank;
  uint32_t base;
  bool course_active;
  double pos_x, pos_y;
  double f;  // presentation fraction
  // Scene flags.
  bool mode7_scene, fixed_overlay, course_view, race_view, hud_anchor, continuity;
  bool pane;
  SnesHdFrame* hd;
  int picture, tilemap;
  int result;
};

// What the compositor needs of one enhanced line beyond the context.
struct SorvexLineInput {
  int i;  // line index 0..223
  SorvexMode7Row row;
  int32_t ox, oy;  // course offsets
  const uint16_t* objects;  // object line buffer, w words, or null when not built
};

// Course tile number of plane pixel (x, y), x 0..8191, y 0..4095. When
// `mask` is given, every bank byte read is marked in it.
uint8_t SorvexCourseTile(const uint8_t* bank, uint32_t base, uint32_t x, uint32_t y, uint8_t* mask);

// Object line buffer of line i into `buffer` (w words).
void SorvexObjectLine(const SorvexDrawContext* ctx, int i, uint16_t* buffer);

// Per-column outputs of an enhanced line for its HD record.
struct SorvexLineColumns {
  uint8_t flags[kSorvexMaxWidth];  // bit 0/1 BG1 main/sub, 2/3 objects main/sub, 4 colour window
};
// Composes the enhanced line into `row` (w pixels) and finishes it.
void SorvexComposeLine(const SorvexDrawContext* ctx, const SorvexLineInput* in, uint32_t* row,
                       SorvexLineColumns* columns);
// The backdrop-only row of a line that is not re-composed.
void SorvexBackdropLine(const SorvexDrawContext* ctx, int i, uint32_t* row);
// One composed colour: main/sub priority words, colour window state.
uint32_t SorvexColorMath(const SorvexRegisterBlock* r, const uint16_t* cgram, uint16_t main, uint16_t sub,
                         bool in_color_window);

inline uint16_t sorvex_rd16(const uint8_t* p, uint32_t a) { return static_cast<uint16_t>(p[a] | (p[a + 1] << 8)); }
