// Frame dumps (see frame_dump.h).
#include "render/frame_dump.h"
#include "platform/files.h"

#include <cstdlib>
#include <cstring>

// Decides whether a finished capture slot is written out, and writes it as a JSON summary and a
// raw copy. SorvexFrameDumpCheck gathers the environment selectors, sorvex_dump_stem asks
// sorvex_dump_matches about the frame and forms the file stem, and only then are files opened.
// Selector text is parsed by read_number, which moves the caller's pointer past the digits so that
// the list reader can go on from there. The slot is addressed as raw bytes at fixed offsets, so
// these numbers must change together with the capture layout.
static bool read_number(const char** text, unsigned long* out) {
  const char* s = *text;
  if (*s < '0' || *s > '9') return false;
  char* end = nullptr;
  *out = strtoul(s, &end, 10);
  *text = end;
  return true;
}

// Text after the digits is ignored, so "12abc" selects frame 12, while "-1" or a leading blank
// selects nothing.
static bool number_is(const char* text, uint32_t frame) {
  unsigned long v = 0;
  return text && read_number(&text, &v) && v == frame;
}

// "5,9,12": reading stops at the first place no number can be read or a
// number is followed by anything but a comma (that number still counts).
static bool listed(const char* text, uint32_t frame) {
  if (!text) return false;
  unsigned long v = 0;
  while (read_number(&text, &v)) {
    if (v == frame) return true;
    if (*text != ',') break;
    text++;
  }
  return false;
}

// Zero stands for no period, whether the text is unset, unreadable or "0".
static unsigned long every_of(const char* text) {
  unsigned long v = 0;
  return text && read_number(&text, &v) ? v : 0;
}

bool sorvex_dump_matches(const SorvexDumpSelect* s, uint32_t frame) {
  if (!s) return false;
  const unsigned long every = every_of(s->every);
  // The zero test must come before the modulo. Frame 0 matches every nonzero period.
  return number_is(s->frame, frame) || (every != 0 && frame % every == 0) || listed(s->frames, frame);
}

bool sorvex_dump_stem(const SorvexDumpSelect* s, uint32_t frame, char* out, size_t cap) {
  if (!s || !s->prefix || !out || !sorvex_dump_matches(s, frame)) return false;
  // The bare prefix only for a single selected frame; every list or period
  // gets the frame number so that files do not overwrite each other.
  const bool bare = number_is(s->frame, frame) && !s->frames && every_of(s->every) == 0;
  // Prefix "cap" and frame 42 give "cap" when bare, else "cap-000042".
  const int n = bare ? snprintf(out, cap, "%s", s->prefix) : snprintf(out, cap, "%s-%06u", s->prefix, frame);
  // snprintf returns the length it wanted, so n >= cap means the stem was cut off.
  return n >= 0 && n < 960 && static_cast<size_t>(n) < cap;
}

static unsigned u16(const uint8_t* p) { return static_cast<unsigned>(p[0] | p[1] << 8); }
static int s16(const uint8_t* p) { return static_cast<int16_t>(u16(p)); }

static void write_line(FILE* out, const uint8_t* l, int y) {
  fprintf(out, "{\"y\":%d,\"mode\":%u,\"brightness\":%u,\"main\":%u,\"sub\":%u,\"math\":%u,\"cgwsel\":%u,\"fixed\":%u,"
          "\"matrix\":[", y, l[4], l[0], l[58], l[59], l[62], l[63], u16(l + 46));
  // Eight signed words from offset 30: the four matrix entries, then m7x, m7y, m7hofs and m7vofs.
  for (int i = 0; i < 8; i++) fprintf(out, "%s%d", i ? "," : "", s16(l + 30 + 2 * i));
  fprintf(out, "],\"bgsc\":[%u,%u,%u,%u],\"tileadr\":%u,\"scroll\":[%u,%u,%u,%u,%u,%u,%u,%u]}", l[6], l[7], l[8], l[9],
          l[10] | l[11] << 8, u16(l + 14), u16(l + 22), u16(l + 16), u16(l + 24), u16(l + 18), u16(l + 26),
          u16(l + 20), u16(l + 28));
}

void sorvex_dump_write_json(FILE* out, const uint8_t* slot, uint32_t frame) {
  const uint8_t* ram = slot + kDumpWramOffset;
  fprintf(out, "{\"frame\":%u,\"state\":[%u,%u,%u],\"mode7\":%u,\"lines\":[", frame, ram[0x54], ram[0x55], ram[0x56],
          ram[0x81]);
  for (int y = 0; y < 224; y++) {
    if (y) fputc(',', out);
    write_line(out, slot + y * kDumpLineBytes, y);
  }
  fputs("],\"oam\":[", out);
  // The summary shows the object table of record 100 alone; changes on other lines appear just in
  // the raw file.
  const uint8_t* line = slot + 100 * kDumpLineBytes;
  const uint8_t *low = line + 576, *high = line + 1088;
  for (int i = 0; i < 128; i++) {
    // One high-table byte holds two bits for each of four sprites: sprite 5 uses bits 2 and 3 of
    // high[1]. The lower bit is bit 8 of x, the upper one the size.
    const unsigned bits = (high[i / 4] >> (2 * (i % 4))) & 3;
    fprintf(out, "%s[%d,%u,%u,%u,%u]", i ? "," : "", i, low[4 * i] | (bits & 1) << 8, low[4 * i + 1],
            low[4 * i + 2] | low[4 * i + 3] << 8, bits >> 1);
  }
  fputs("]}\n", out);
}

void SorvexFrameDumpCheck(const void* slot, uint32_t frame) {
  if (!slot) return;
  const SorvexDumpSelect s{getenv("SORVEX_CAPTURE_PREFIX"), getenv("SORVEX_CAPTURE_FRAME"),
                           getenv("SORVEX_CAPTURE_FRAMES"), getenv("SORVEX_CAPTURE_EVERY")};
  char stem[1024], name[1024];
  if (!sorvex_dump_stem(&s, frame, stem, sizeof stem)) return;
  if (snprintf(name, sizeof name, "%s.json", stem) >= static_cast<int>(sizeof name)) return;
  FILE* json = platform_file_open_write(name, "w");
  if (!json) return;
  sorvex_dump_write_json(json, static_cast<const uint8_t*>(slot), frame);
  fclose(json);
  if (snprintf(name, sizeof name, "%s.bin", stem) >= static_cast<int>(sizeof name)) return;
  FILE* bin = platform_file_open_write(name, "wb");
  if (!bin) return;
  fwrite(slot, 1, kDumpSlotBytes, bin);
  fclose(bin);
}
