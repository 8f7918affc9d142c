// Screen colour table: an optional transform of finished frames that imitates
// a television screen's colour response by mapping every 15-bit console colour
// through 32,768 ready-made 32-bit colours, built from the screen's phosphor
// chromaticities, gamma, black lift and gain and re-encoded for sRGB.
#pragma once
#include <cstddef>
#include <cstdint>

enum { kScreenRaw = 0, kScreenCrt = 1, kScreenComposite = 2, kScreenTrinitron = 3 };

// Selects the kind named by SNESHALCYN_SCREEN (read once per process): 1 when a
// table was built, 0 when the variable is unset, "raw" or unknown.
int snes_color_lut_setup();
// 1 built and active, 0 for raw, -1 for an unknown kind or a failed build; the table is inactive otherwise.
int snes_color_lut_setup_kind(int kind);
bool snes_color_lut_kind_from_name(const char* name, int* kind);
const char* snes_color_lut_kind_name(int kind);
int snes_color_lut_active();
// 0xAARRGGBB pixels through the table (alpha kept); a plain copy while inactive. src may equal dst.
void snes_color_lut_map(const uint32_t* src, uint32_t* dst, size_t count);
