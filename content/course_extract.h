// Course extraction from a donor ROM: the ".layout" manifest that names the
// donor's course tables, the extraction of one source slot into a course
// record (every pointer and size checked against the image first), and two
// small operations the game uses while a custom course runs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "content/course.h"

struct SorvexIntroGlyphSource {
  uint32_t code;
  uint32_t upper;  // donor address of the upper 2bpp tile
  uint32_t lower;
};

struct SorvexCourseLayout {
  uint32_t count;  // course slots, 1..128
  uint32_t pools, settings, palettes, maps, graphics, paths, names, sky_graphics, sky_back, sky_front, minimaps,
      map_positions, terrain, gradients, opponents, shortcuts;
  uint32_t palette_cycles;  // 0 = none
  uint32_t music;           // 0 = none
  uint8_t require_all;
  uint8_t require[128];
  uint8_t spc[128];  // 0 none, else 1 + song number
  uint32_t intro_glyph_count;
  SorvexIntroGlyphSource intro_glyphs[28];
  char msu_source[96];
  uint8_t msu[128];
};

bool SorvexCourseLayoutRead(const char* path, SorvexCourseLayout* layout, char* msg, size_t msg_size);
// out is written only on success.
bool SorvexCourseExtract(const uint8_t* image, size_t image_len, const SorvexCourseLayout* layout, uint32_t slot,
                         SorvexCourse* out, char* msg, size_t msg_size);
// One palette cycle step: each listed 8-colour run rotates by one colour.
void SorvexCourseCyclePalette(const SorvexCourse* course, uint16_t* palette);
// Writes the horizon fog parameters the course asks for into the ROM image.
bool SorvexCourseApplyHorizonFog(const SorvexCourse* course, uint8_t* image, size_t image_len);
