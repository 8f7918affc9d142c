// The one valid course record the fuzz seeds and the course-index target
// share: small, every structural rule met.
#pragma once
#include "content/course.h"

static void fuzz_fill_course(SorvexCourse* course) {
  *course = SorvexCourse{};
  course->chunk_bytes = 512 + 32 * 2;
  course->row_bytes = 18 * 4;
  for (unsigned c = 0; c < 512; c++) course->chunk_map[c] = (uint8_t)(c & 1);
  for (unsigned f = 0; f < 2; f++)
    for (unsigned r = 0; r < 16; r++) course->row_pointers[f][r] = (uint16_t)(0x7000 + 2 * r);
  course->rows[0] = 0xF0;
  course->rows[1] = 0x3F;
  course->shortcuts[17] = 0x00;
  course->shortcuts[18] = 0x80;
  course->intro_glyph_count = 2;
  course->intro_glyphs[0][0] = 100;
  course->intro_glyphs[1][0] = 160;
  course->has_palette_cycles = 1;
  course->palette_cycle_count = 1;
  course->palette_cycles[0] = 16;
}
