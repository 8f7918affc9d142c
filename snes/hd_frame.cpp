// HD frame record life cycle (see hd_frame.h).
#include "snes/hd_frame.h"

#include <new>

SnesHdFrame* SnesHdFrameCreate(int width, int lines) {
  if (width < 1 || width > 1024 || lines < 1 || lines > 512) return nullptr;
  SnesHdFrame* f = new (std::nothrow) SnesHdFrame{};
  if (f) {
    f->width = width;
    f->lines = lines;
  }
  return f;
}

void SnesHdFrameDestroy(SnesHdFrame* frame) { delete frame; }
