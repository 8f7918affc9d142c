// Frame dumps: when SORVEX_CAPTURE_PREFIX and a frame selector
// (SORVEX_CAPTURE_FRAME, SORVEX_CAPTURE_FRAMES, SORVEX_CAPTURE_EVERY) pick
// a completed main-renderer capture, it is written as a one-line JSON
// summary ("%s.json") and as the raw capture slot ("%s.bin"), which the
// renderer loads back to reproduce a picture offline. The variables are
// read at every check; every failure skips the dump silently. Pane views
// never call it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Layout of a capture slot (the frame dump file): 224 line records of 1120
// bytes (register block, CGRAM, OAM low and high tables), video RAM, the
// native picture, work RAM, frame number and ready flag.
constexpr size_t kDumpLineBytes = 1120;
constexpr size_t kDumpVramOffset = 250880;
constexpr size_t kDumpWramOffset = 545792;
constexpr size_t kDumpSlotBytes = 676872;

// The selectors as read from the environment (null: unset).
struct SorvexDumpSelect {
  const char* prefix;
  const char* frame;
  const char* frames;
  const char* every;
};

// True when the selectors pick this frame number.
bool sorvex_dump_matches(const SorvexDumpSelect* select, uint32_t frame);
// The stem of the frame's files into out (capacity cap); false when nothing
// is to be written (no match, no prefix, a stem of 960 characters or more).
bool sorvex_dump_stem(const SorvexDumpSelect* select, uint32_t frame, char* out, size_t cap);
// The JSON summary of a slot (kDumpSlotBytes) for that frame number.
void sorvex_dump_write_json(FILE* out, const uint8_t* slot, uint32_t frame);
// The check at the end of a main-renderer capture: reads the variables and
// writes both files when they select the frame.
void SorvexFrameDumpCheck(const void* slot, uint32_t frame);
