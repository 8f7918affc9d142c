// HD frame records: one presented frame described line by line for the HD
// renderers. Only their life cycle exists so far: the renderers that fill
// and seal them are not built, so a record here carries its size alone.
#pragma once
#include <cstdint>

struct SnesHdFrame {
  int width;
  int lines;
  uint8_t sealed;
};

// A new, empty record of that size; null for a size outside 1..1024 x 1..512
// or when memory runs out.
SnesHdFrame* SnesHdFrameCreate(int width, int lines);
// Frees a record; null is accepted and ignored.
void SnesHdFrameDestroy(SnesHdFrame* frame);
