// On-screen display state (one instance) and its images. Times are the
// millisecond tick count modulo 2^32 compared as signed differences; the
// frame rate comes from the performance counter. Both go through the
// platform clock seam.
#include "framework/snes_osd.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "framework/snes_overlay_draw.h"
#include "platform/clock.h"

namespace {

// Keeps a short message, a status line and a volume bar in one static state and turns them into
// ARGB images on demand. Setters only store text or numbers and mark an image dirty; the image is
// redrawn when it is next fetched or drawn. Nothing runs on a timer: expiry is noticed when a
// query or draw call looks at the clock. When something disappears, needs_clear asks for one more
// present so that its old pixels can be wiped, and drawing or snes_osd_present_done drops that
// request.
constexpr int kTextChars = 63;
constexpr int kImgW = 1032, kImgH = 42;
constexpr int kVolW = 60, kVolH = 160;

struct OsdState {
  char msg[kTextChars + 1];
  int msg_active;
  uint32_t expire_ms;
  char status[kTextChars + 1];
  int status_active;
  int fps_visible, turbo;
  // The last 64 frame-rate samples. fps_average is their sum divided by 64 even while slots are
  // still empty.
  float fps_history[64];
  int fps_pos, fps_filled;
  float fps_average;
  uint64_t fps_last_tick;
  // Rows are packed at the current img_w, not at kImgW, so any reader has to use the reported
  // width as its stride.
  uint32_t img[kImgW * kImgH];
  int img_w, img_h, img_dirty;
  int needs_clear;
  int vol_percent, vol_dirty, vol_active;
  uint32_t vol_expire_ms;
  uint32_t vol_img[kVolW * kVolH];
  SDL_Texture* tex;
  int tw, th;
  SDL_Renderer* ren;
};

OsdState s;

void reset_state() {
  memset(&s, 0, sizeof s);
  s.img_dirty = 1;
  // No real percentage is -1, so the first volume note marks the bar dirty, even at 0.
  s.vol_percent = -1;
}

struct Init {
  Init() { reset_state(); }
} s_init;

uint32_t now_ms() { return static_cast<uint32_t>(platform_tick_count_ms()); }
// The signed difference survives the counter's wrap: at 0xFFFFFF00 a deadline of 0x00000100 is 512
// ms ahead and gives a negative value. It holds for spans below 2^31 ms, about 24 days.
bool reached(uint32_t t) { return static_cast<int32_t>(now_ms() - t) >= 0; }

void copy_text(char* dst, const char* src) { snprintf(dst, kTextChars + 1, "%s", src); }

// 16x16 characters: each glyph bit doubled both ways, clipped to the image.
void draw_big_text(uint32_t* px, int w, int h, int x, int y, const char* text, uint32_t colour) {
  for (int i = 0; text[i] && i < 64; i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The font starts at the space, so 'A' (65) is glyph 33; characters outside 32 to 126 show as
    // '?'. Bit 0 of a row is its leftmost pixel.
    const uint8_t* g = FONT8X8[(c >= 32 && c <= 126 ? c : '?') - 32];
    for (int r = 0; r < 8; r++)
      for (int col = 0; col < 8; col++)
        if (g[r] >> col & 1) snes_ovl_fill_rect(px, w, h, x + i * 16 + col * 2, y + r * 2, 2, 2, colour);
  }
}

void drop_expired_message() {
  if (s.msg_active && reached(s.expire_ms)) {
    s.msg_active = 0;
    s.msg[0] = 0;
    s.needs_clear = 1;
    // A status line may remain, and the image then has to shrink from two lines to one.
    s.img_dirty = 1;
  }
}

// Decides and rebuilds the text image; false when nothing is shown.
bool build_image() {
  // Expiry comes before the dirty test because dropping the message is what marks the image dirty.
  drop_expired_message();
  if (!s.msg_active && !s.status_active) return false;
  if (!s.img_dirty) return true;
  const char* lines[2];
  int n = 0;
  if (s.status_active) lines[n++] = s.status;
  if (s.msg_active) lines[n++] = s.msg;
  int longest = 0;
  for (int i = 0; i < n; i++) {
    const int len = static_cast<int>(strlen(lines[i]));
    if (len > longest) longest = len;
  }
  // "Slot 1 saved" has 12 characters and gives a width of 200.
  s.img_w = 16 * longest + 8;
  s.img_h = n == 1 ? 24 : 42;
  snes_ovl_fill_rect(s.img, s.img_w, s.img_h, 0, 0, s.img_w, s.img_h, 0xFF202020);
  for (int i = 0; i < n; i++) draw_big_text(s.img, s.img_w, s.img_h, 4, 4 + 18 * i, lines[i], 0xFFFFFFFF);
  s.img_dirty = 0;
  return true;
}

int refresh_status() {
  char text[kTextChars + 1];
  const int fps = static_cast<int>(snes_osd_fps() + 0.5f);
  if (s.fps_visible) snprintf(text, sizeof text, s.turbo ? "%d FPS  TURBO" : "%d FPS", fps);
  else snprintf(text, sizeof text, "%s", s.turbo ? "TURBO" : "");
  // Unchanged text returns 0 even while a status is showing, and saves a redraw. A nonzero result
  // means the line changed and is visible.
  if (strcmp(text, s.status) == 0) return 0;
  const int was = s.status_active;
  copy_text(s.status, text);
  s.status_active = text[0] != 0;
  if (was && !s.status_active) s.needs_clear = 1;
  s.img_dirty = 1;
  return s.status_active;
}

void reset_fps_ring() {
  memset(s.fps_history, 0, sizeof s.fps_history);
  s.fps_pos = s.fps_filled = 0;
  s.fps_average = 0;
  s.fps_last_tick = 0;
}

}  // namespace

void snes_osd_reset_for_test() {
  // The texture has to go first, as reset_state wipes the only pointer to it.
  if (s.tex) SDL_DestroyTexture(s.tex);
  reset_state();
}

void snes_osd_push(const char* text, int duration_ms) {
  if (!text || !text[0]) return;
  copy_text(s.msg, text);
  s.msg_active = 1;
  // A zero or negative duration means 2000 ms. A new message replaces the current one; there is no
  // queue.
  s.expire_ms = now_ms() + static_cast<uint32_t>(duration_ms > 0 ? duration_ms : 2000);
  s.needs_clear = 0;
  s.img_dirty = 1;
}

static void push_slot(const char* format, int slot) {
  char text[kTextChars + 1];
  // Slots count from 0 inside and from 1 on screen.
  snprintf(text, sizeof text, format, slot + 1);
  snes_osd_push(text, 2000);
}

void snes_osd_push_slot_saved(int slot) { push_slot("Slot %d saved", slot); }
void snes_osd_push_slot_loaded(int slot) { push_slot("Slot %d loaded", slot); }
void snes_osd_push_slot_empty(int slot) { push_slot("Slot %d empty", slot); }

int snes_osd_image(const uint32_t** pixels, int* width, int* height) {
  const bool shown = build_image();
  // The pointer leads into the static state, so the pixels change with the next rebuild and the
  // caller must not free them.
  if (pixels) *pixels = shown ? s.img : nullptr;
  if (width) *width = shown ? s.img_w : 0;
  if (height) *height = shown ? s.img_h : 0;
  return shown ? 1 : 0;
}

void snes_osd_present_done() { s.needs_clear = 0; }

int snes_osd_needs_present() {
  drop_expired_message();
  if (s.msg_active || s.status_active) return 1;
  if (s.vol_active) {
    // The bar keeps asking for presents until its time is up, then once more through needs_clear.
    if (!reached(s.vol_expire_ms)) return 1;
    s.vol_active = 0;
    s.needs_clear = 1;
  }
  return s.needs_clear;
}

void snes_osd_draw_sdl(SDL_Renderer* renderer) {
  if (!renderer) return;
  if (!build_image() || s.img_w <= 0 || s.img_h <= 0) {
    s.needs_clear = 0;
    return;
  }
  // A texture has a fixed size and belongs to one renderer, so a change in either calls for a new
  // one. If creation fails, tex is null and the next draw tries again.
  if (!s.tex || s.tw != s.img_w || s.th != s.img_h || s.ren != renderer) {
    if (s.tex) SDL_DestroyTexture(s.tex);
    s.tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, s.img_w, s.img_h);
    if (!s.tex) return;
    SDL_SetTextureBlendMode(s.tex, SDL_BLENDMODE_BLEND);
    s.tw = s.img_w, s.th = s.img_h, s.ren = renderer;
  }
  SDL_UpdateTexture(s.tex, nullptr, s.img, 4 * s.img_w);
  const SDL_Rect dst{8, 8, s.img_w, s.img_h};
  SDL_RenderCopy(renderer, s.tex, nullptr, &dst);
  s.needs_clear = 0;
}

int snes_osd_toggle_fps() {
  s.fps_visible = !s.fps_visible;
  // Samples from before the counter was hidden would distort the new average.
  if (s.fps_visible) reset_fps_ring();
  return refresh_status();
}

int snes_osd_set_fps_visible(int visible) {
  visible = visible ? 1 : 0;
  if (visible == s.fps_visible) return visible;
  s.fps_visible = visible;
  if (visible) {
    reset_fps_ring();
    copy_text(s.status, s.turbo ? "0 FPS  TURBO" : "0 FPS");
    s.status_active = 1;
    s.img_dirty = 1;
  }
  return refresh_status();
}

int snes_osd_fps_visible() { return s.fps_visible; }

int snes_osd_set_turbo(int on) {
  on = on ? 1 : 0;
  if (on == s.turbo) return on;
  s.turbo = on;
  return refresh_status();
}

int snes_osd_turbo() { return s.turbo; }

void snes_osd_note_frame() {
  const uint64_t now = platform_perf_counter();
  const uint64_t freq = platform_perf_frequency();
  // The first frame after a reset only records its tick, as there is no interval yet. Equal ticks
  // are skipped to avoid dividing by zero.
  if (freq != 0 && s.fps_last_tick != 0 && now != s.fps_last_tick) {
    const float sample = static_cast<float>(static_cast<double>(freq) / static_cast<double>(now - s.fps_last_tick));
    // The new sample replaces the oldest one in the average, so the ring is never summed again.
    s.fps_average += (sample - s.fps_history[s.fps_pos]) / 64.0f;
    s.fps_history[s.fps_pos] = sample;
    s.fps_pos = (s.fps_pos + 1) % 64;
    if (s.fps_pos == 0) s.fps_filled = 1;
    if (s.fps_visible) refresh_status();
  }
  s.fps_last_tick = now;
}

float snes_osd_fps() {
  if (s.fps_filled) return s.fps_average;
  if (s.fps_pos == 0) return 0;
  // Before the ring fills, the average is scaled up: 16 samples of 60 give 15, and 64 * 15 / 16 is
  // 60 again.
  return 64.0f * s.fps_average / static_cast<float>(s.fps_pos);
}

void snes_osd_note_volume(int percent) {
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  if (percent != s.vol_percent) s.vol_dirty = 1;
  s.vol_percent = percent;
  s.vol_active = 1;
  // Every call renews the 1500 ms, but only a changed percentage redraws the bar.
  s.vol_expire_ms = now_ms() + 1500;
}

int snes_osd_volume_image(const uint32_t** pixels, int* width, int* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  if (!s.vol_active) return 0;
  if (reached(s.vol_expire_ms)) {
    s.vol_active = 0;
    s.needs_clear = 1;
    return 0;
  }
  if (s.vol_dirty) {
    uint32_t* v = s.vol_img;
    snes_ovl_fill_rect(v, kVolW, kVolH, 0, 0, kVolW, kVolH, 0xC0202020);
    snes_ovl_fill_rect(v, kVolW, kVolH, 22, 4, 16, 128, 0xFF505050);
    const int p = s.vol_percent;
    if (p > 0) {
      // Height in steps of two pixels, rounded: 50 gives 32, so the fill covers rows 68 to 131 of
      // the 128-pixel track.
      const int q = (64 * p + 50) / 100;
      snes_ovl_fill_rect(v, kVolW, kVolH, 22, 132 - 2 * q, 16, 2 * q, 0xFFFFFFFF);
    }
    // Marks beside the track at 75, 50 and 25 percent.
    for (int row : {36, 68, 100}) {
      snes_ovl_fill_rect(v, kVolW, kVolH, 20, row, 2, 2, 0xFFC0C0C0);
      snes_ovl_fill_rect(v, kVolW, kVolH, 38, row, 2, 2, 0xFFC0C0C0);
    }
    char label[8];
    const int n = snprintf(label, sizeof label, "%d%%", p);
    // Centres the label in two-pixel units: "50%" starts at x 6. "100%" is 64 pixels wide, so it
    // starts at -2 and loses two pixels on each side.
    const int half = (30 - 8 * n) >= 0 ? (30 - 8 * n) / 2 : -((8 * n - 30 + 1) / 2);
    draw_big_text(v, kVolW, kVolH, 2 * half, 138, label, 0xFFFFFFFF);
    s.vol_dirty = 0;
  }
  if (pixels) *pixels = s.vol_img;
  if (width) *width = kVolW;
  if (height) *height = kVolH;
  return 1;
}
