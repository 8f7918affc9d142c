// The presenter's BMP switches and the per-frame dump series.
#include "runtime/frame_dump.h"

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "base/crc32.h"
#include "runtime/rtl_frame.h"
#include "snes/ppu.h"

// Writes frames and machine state to disk through two independent paths, each with its own
// switches. The presenter copies the image to its destination first and then writes BMP files,
// reading its environment switches once on first use. The dump series is set up by its init call,
// which stores the folder and frame range that every later dump checks. Until a folder is set, the
// series writes nothing.
static void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
static void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// Fills the 14-byte file header and the 40-byte info header; fields not set here stay zero. A 256
// by 224 image at 32 bits has 229,376 image bytes, giving a file size of 229,430.
static void bmp_header(uint8_t* h, int32_t width, int32_t height, uint16_t bits, uint32_t image_size) {
  memset(h, 0, 54);
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, 54 + image_size);
  put32(h + 10, 54);
  put32(h + 14, 40);
  // Width and height are signed in the format; the cast keeps the bit pattern, so a negative
  // height survives.
  put32(h + 18, static_cast<uint32_t>(width));
  put32(h + 22, static_cast<uint32_t>(height));
  put16(h + 26, 1);
  put16(h + 28, bits);
  put32(h + 34, image_size);
}

// Closes the file even after a failed write. The close result counts because buffered bytes may
// reach the disk only then, and a full disk can show up that late.
static bool finish(FILE* f, bool ok) {
  const bool closed = fclose(f) == 0;
  return ok && closed;
}

bool dump_write_bmp32(const char* path, const uint32_t* pixels, uint32_t pitch_bytes, int width, int height) {
  FILE* f = platform_file_open_write(path, "wb");
  if (!f) return false;
  const uint32_t row = static_cast<uint32_t>(width) * 4;
  uint8_t h[54];
  // A negative height tells BMP readers that the first row stored is the top one, so rows can be
  // written in memory order.
  bmp_header(h, width, -height, 32, row * static_cast<uint32_t>(height));
  bool ok = fwrite(h, 1, 54, f) == 54;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(pixels);
  // Rows are found by pitch but written by width, so padding at the end of a source row never
  // reaches the file.
  for (int y = 0; ok && y < height; y++) ok = fwrite(src + static_cast<size_t>(y) * pitch_bytes, 1, row, f) == row;
  return finish(f, ok);
}

bool dump_write_bmp24(const char* path, const uint32_t* pixels, uint32_t pitch_bytes, int height) {
  FILE* f = platform_file_open_write(path, "wb");
  if (!f) return false;
  enum : uint32_t { kRow = 256 * 3 };  // already a multiple of four
  uint8_t h[54];
  bmp_header(h, 256, height, 24, kRow * static_cast<uint32_t>(height));
  bool ok = fwrite(h, 1, 54, f) == 54;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(pixels);
  uint8_t out[kRow];
  // The height is positive here, which means bottom row first, so the source is walked backwards.
  for (int y = height - 1; ok && y >= 0; y--) {
    const uint8_t* in = src + static_cast<size_t>(y) * pitch_bytes;
    // Drops the fourth byte: pixel 2 moves from source bytes 8 to 10 to output bytes 6 to 8.
    for (int x = 0; x < 256; x++) memcpy(out + x * 3, in + x * 4, 3);
    ok = fwrite(out, 1, kRow, f) == kRow;
  }
  return finish(f, ok);
}

// ---- Presenter ----------------------------------------------------------------

struct PresentSwitches {
  const char* single;
  int single_frame;
  const char* dir;
  int start, end, step;
};

// The environment is read on the first call only; later changes to the variables have no effect.
// An empty variable counts as unset.
static const PresentSwitches& present_switches() {
  static PresentSwitches s;
  static bool read = false;
  if (!read) {
    read = true;
    const char* v;
    s.single = (v = getenv("SNESHALCYN_FRAME_BMP")) && *v ? v : nullptr;
    // The value -1 selects the periodic mode, which rewrites the file as presents go by.
    s.single_frame = (v = getenv("SNESHALCYN_FRAME_BMP_FRAME")) && *v ? atoi(v) : -1;
    s.dir = (v = getenv("SNESHALCYN_FRAME_BMP_DIR")) && *v ? v : nullptr;
    s.start = (v = getenv("SNESHALCYN_FRAME_BMP_START")) && *v ? atoi(v) : 0;
    s.end = (v = getenv("SNESHALCYN_FRAME_BMP_END")) && *v ? atoi(v) : 2147483647;
    s.step = (v = getenv("SNESHALCYN_FRAME_BMP_STEP")) && *v ? atoi(v) : 60;
    // A step below 1 would keep the series loop in the presenter from ever advancing.
    if (s.step < 1) s.step = 60;
  }
  return s;
}

void RtlWidescreenPresent(uint32_t* dst, uint32_t dst_pitch_bytes, const uint32_t* pixels, int width, int height) {
  if (!dst || !pixels || width <= 0 || height <= 0) return;
  // The source rows are packed while the destination has its own pitch, so the rows are copied one
  // at a time.
  for (int y = 0; y < height; y++)
    memcpy(reinterpret_cast<uint8_t*>(dst) + static_cast<size_t>(y) * dst_pitch_bytes,
           pixels + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
  const PresentSwitches& s = present_switches();
  const uint32_t pitch = static_cast<uint32_t>(width) * 4;
  if (s.single) {
    static uint32_t presents = 0;
    static bool written_once = false;
    if (s.single_frame < 0) {
      // Presents 60, 120, 180 and so on overwrite the same file, so it holds the latest of them.
      if (++presents % 60 == 0) dump_write_bmp32(s.single, pixels, pitch, width, height);
    } else if (!written_once && snes_frame_counter >= s.single_frame) {
      // Set before the write, so a failed write is not tried again.
      written_once = true;
      dump_write_bmp32(s.single, pixels, pitch, width, height);
    }
  }
  if (s.dir) {
    // A present after several due numbers writes all of them with this image.
    static int64_t next = -1;
    if (next < 0) next = s.start;
    char path[1024];
    // With start 100, step 60 and end 220, the due numbers are 100, 160 and 220.
    while (next <= s.end && next <= snes_frame_counter) {
      snprintf(path, sizeof path, "%s/frame_%06d.bmp", s.dir, static_cast<int>(next));
      dump_write_bmp32(path, pixels, pitch, width, height);
      next += s.step;
    }
  }
}

// ---- Frame dump series --------------------------------------------------------

static char s_folder[512] = "";
static bool s_pixels = false, s_video = false;
static uint32_t s_first = 0, s_last = 4294967295u;

// Both ends of the range are included.
static bool in_range(uint32_t frame) { return s_folder[0] && frame >= s_first && frame <= s_last; }

static uint32_t env_number(const char* name, uint32_t fallback) {
  const char* v = getenv(name);
  // Base 0 accepts decimal, hex with 0x and octal with a leading zero, so 0x10 gives 16 and 010
  // gives 8.
  return v && *v ? static_cast<uint32_t>(strtoul(v, nullptr, 0)) : fallback;
}

static bool env_is_1(const char* name) {
  // Only the exact text "1" switches a flag on; "true" or "01" leaves it off.
  const char* v = getenv(name);
  return v && strcmp(v, "1") == 0;
}

void FrameDump_Init(const char* folder) {
  s_pixels = env_is_1("SNESHALCYN_FRAMEDUMP_PIXELS");
  s_video = env_is_1("SNESHALCYN_FRAMEDUMP_VIDEO");
  s_first = env_number("SNESHALCYN_FRAMEDUMP_START", 0);
  s_last = env_number("SNESHALCYN_FRAMEDUMP_END", 4294967295u);
  snprintf(s_folder, sizeof s_folder, "%s", folder ? folder : "");
  if (s_folder[0]) platform_make_dir(s_folder);
  // Installed even with an empty folder; the callback then returns at its range check.
  g_framedump_callback = framedump_callback;
  fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", s_folder, s_first, s_last);
}

static void write_raw(const char* path, const void* data, size_t size) {
  if (FILE* f = platform_file_open_write(path, "wb")) {
    fwrite(data, 1, size, f);
    fclose(f);
  }
}

void framedump_callback(int32_t frame_in, const uint8_t* ram) {
  const uint32_t frame = static_cast<uint32_t>(frame_in);
  // The buffer must hold the full 131,072 bytes, since the checksum and the raw file both read
  // that much.
  if (!ram || !in_range(frame)) return;
  char path[1024];
  snprintf(path, sizeof path, "%s/frame_%06u.json", s_folder, frame);
  if (FILE* f = platform_file_open_write(path, "w")) {
    fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame, 131072u,
            crc32_compute(ram, 131072));
    fclose(f);
  }
  snprintf(path, sizeof path, "%s/frame_%06u_wram.bin", s_folder, frame);
  write_raw(path, ram, 131072);
}

void FrameDump_Present(uint32_t frame, const uint32_t* pixels, uint32_t pitch_bytes, int width, int height) {
  // The limits keep the size sums within 32 bits: 16,384 squared times 4 is 1,073,741,824 bytes.
  if (!s_pixels || !pixels || width < 1 || width > 16384 || height < 1 || height > 16384) return;
  if (pitch_bytes < static_cast<uint32_t>(width) * 4 || !in_range(frame)) return;
  char path[1024];
  snprintf(path, sizeof path, "%s/frame_%06u.bmp", s_folder, frame);
  dump_write_bmp32(path, pixels, pitch_bytes, width, height);
}

void FrameDump_Ppu(uint32_t frame, const Ppu* p) {
  // Needs both the pixel and the video switch; the video switch alone writes nothing.
  if (!s_pixels || !s_video || !p || !in_range(frame)) return;
  char path[1024];
  snprintf(path, sizeof path, "%s/frame_%06u_vram.bin", s_folder, frame);
  write_raw(path, p->vram, 65536);
  snprintf(path, sizeof path, "%s/frame_%06u_cgram.bin", s_folder, frame);
  write_raw(path, p->cgram, 512);
  snprintf(path, sizeof path, "%s/frame_%06u_ppu.json", s_folder, frame);
  FILE* f = platform_file_open_write(path, "w");
  if (!f) return;
  // Paired registers are joined into one number, the first in the low byte: window selects $12,
  // $34 and $05 give $053412, printed in decimal.
  fprintf(f,
          "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],\"hscroll\":[%u,%u,%u,%u],"
          "\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],\"screen_windowed\":[%u,%u],\"cgadsub\":%u,"
          "\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,\"window_positions\":[%u,%u,%u,%u]}\n",
          frame, p->bgmode, p->bg12nba | p->bg34nba << 8u, p->bg_sc[0], p->bg_sc[1], p->bg_sc[2], p->bg_sc[3],
          p->bg_hofs[0], p->bg_hofs[1], p->bg_hofs[2], p->bg_hofs[3], p->bg_vofs[0], p->bg_vofs[1], p->bg_vofs[2],
          p->bg_vofs[3], p->tm, p->ts, p->tmw, p->tsw, p->cgadsub, p->cgwsel, p->fixed_color,
          p->w12sel | p->w34sel << 8u | static_cast<uint32_t>(p->wobjsel) << 16u, p->wh[0], p->wh[1], p->wh[2],
          p->wh[3]);
  fclose(f);
}
