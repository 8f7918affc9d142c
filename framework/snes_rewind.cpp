// Rewind ring and filmstrip. Slot buffers are allocated lazily, one per slot,
// sized from the first snapshot (+1/8 + 4 KiB), and kept until shutdown.
#include "framework/snes_rewind.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/snes_overlay_draw.h"
#include "nethost/snes_netplay_probe.h"
#include "runtime/rtl_snapshot.h"

namespace {

// Records emulator snapshots in a ring and lets the player step back through them and resume from
// one. snes_rewind_configure must run first, as it allocates the ring. From then on
// snes_rewind_note_framebuffer keeps the latest picture and snes_rewind_note_frame stores it
// beside a snapshot once per interval. Opening the filmstrip stops both, so the history stands
// still while snes_rewind_step moves the selection and snes_rewind_overlay_image draws it.
// snes_rewind_commit loads the chosen snapshot and drops the newer ones.
struct SnesRewindSlot {
  uint8_t* buffer;
  uint64_t length;
  uint64_t capacity;
  uint32_t thumb[kThumbW * kThumbH];
  int32_t thumb_present;
  int32_t valid;
};

constexpr int kStripW = 512, kStripH = 176;
constexpr uint64_t kProbeBytes = 2u << 20;

struct RewindState {
  // These survive snes_rewind_shutdown; a depth or interval of 0 means the host gave none.
  int host_set, host_enabled, host_depth, host_interval;
  int enabled = 1;
  int depth = 60;
  int interval = 6;
  SnesRewindSlot* ring;
  // head is the next slot to write, so the newest snapshot sits just before it. Once count reaches
  // depth, head is also the oldest.
  int head, count, frame_tick;
  uint64_t blob_size;
  int configured;
  // sel counts back from the newest snapshot, which is 0.
  int open, sel;
  uint32_t live_thumb[kThumbW * kThumbH];
  int have_live_thumb;
  uint32_t strip[kStripW * kStripH];
};

RewindState s;

bool recording() { return s.enabled && s.ring && !s.open && !snes_netplay_active(); }
// Adding the depth before the second remainder keeps the index from going negative: with depth 60,
// head 2 and k 3, -2 becomes 58.
int slot_back(int k) { return ((s.head - 1 - k) % s.depth + s.depth) % s.depth; }

// A decimal setting; false when unset or empty, and when the text is not a
// whole decimal number, which is refused with a line (the default stays).
bool env_int(const char* name, long* out) {
  const char* v = getenv(name);
  if (!v || !v[0]) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so a stale value would get a good number
  // refused.
  errno = 0;
  const long n = strtol(v, &end, 10);
  if (end == v || *end || errno) {
    fprintf(stderr, "[snes_rewind] %s=\"%s\" is not a decimal number; ignored\n", name, v);
    return false;
  }
  *out = n;
  return true;
}

}  // namespace

int snes_rewind_set_defaults(int enabled, int depth, int interval) {
  s.host_set = 1;
  s.host_enabled = enabled ? 1 : 0;
  if (depth > 0) s.host_depth = depth;
  if (interval > 0) s.host_interval = interval;
  return s.host_enabled;
}

void snes_rewind_configure() {
  if (s.configured) return;
  s.configured = 1;
  const char* off = getenv("SNESHALCYN_REWIND");
  // The variable can only switch rewind off; it cannot turn it on against the host.
  if ((s.host_set && !s.host_enabled) || (off && off[0] == '0')) {
    s.enabled = 0;
    return;
  }
  long v;
  // The environment comes first, then the host's value, then 60. From the environment, 1000
  // becomes 240 and 2 becomes 4.
  if (env_int("SNESHALCYN_REWIND_DEPTH", &v)) s.depth = static_cast<int>(v < 4 ? 4 : v > 240 ? 240 : v);
  else s.depth = s.host_depth > 0 ? s.host_depth : 60;
  if (env_int("SNESHALCYN_REWIND_INTERVAL", &v)) s.interval = static_cast<int>(v <= 0 ? 1 : v > 60 ? 60 : v);
  else s.interval = s.host_interval > 0 ? s.host_interval : 6;
  // Zeroed slots have null buffers, which is how snes_rewind_note_frame knows to allocate one on
  // first use.
  s.ring = static_cast<SnesRewindSlot*>(calloc(static_cast<size_t>(s.depth), sizeof(SnesRewindSlot)));
  if (!s.ring) {
    fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", s.depth);
    s.enabled = 0;
    return;
  }
  fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", s.depth, s.interval,
          s.depth * s.interval / 60.0);
}

void snes_rewind_shutdown() {
  if (s.ring)
    for (int i = 0; i < s.depth; i++) free(s.ring[i].buffer);
  free(s.ring);
  const int host_set = s.host_set, host_enabled = s.host_enabled, host_depth = s.host_depth,
            host_interval = s.host_interval;
  // Clears configured too, so snes_rewind_configure can build a new ring.
  s = RewindState{};
  s.host_set = host_set, s.host_enabled = host_enabled, s.host_depth = host_depth, s.host_interval = host_interval;
}

int snes_rewind_enabled() { return s.enabled && s.ring ? 1 : 0; }
int snes_rewind_count() { return s.count; }
int snes_rewind_depth() { return s.depth; }
int snes_rewind_interval() { return s.interval; }

void snes_rewind_note_frame() {
  if (!recording()) return;
  if (++s.frame_tick < s.interval) return;
  // Reset before the steps that can fail, so a failed snapshot is retried one interval later, not
  // on the next frame.
  s.frame_tick = 0;
  if (s.blob_size == 0) {
    uint8_t* probe = static_cast<uint8_t*>(malloc(kProbeBytes));
    const uint64_t n = probe ? RtlSaveSnapshotToMemory(probe, kProbeBytes) : 0;
    free(probe);
    if (n == 0) return;
    s.blob_size = n;
    fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", static_cast<size_t>(n),
            static_cast<double>(s.depth) * static_cast<double>(n) / (1 << 20));
  }
  SnesRewindSlot& slot = s.ring[s.head];
  if (!slot.buffer) {
    // The margin leaves room for later snapshots to grow: 400000 bytes gives a capacity of 454096.
    const uint64_t cap = s.blob_size + s.blob_size / 8 + 4096;
    slot.buffer = static_cast<uint8_t*>(malloc(cap));
    slot.capacity = slot.buffer ? cap : 0;
    if (!slot.buffer) return;
  }
  const uint64_t n = RtlSaveSnapshotToMemory(slot.buffer, slot.capacity);
  if (n == 0) {
    // head stays put, so this slot is tried again. In a full ring it is also the oldest counted
    // one, and the cleared flag makes snes_rewind_commit refuse it.
    slot.valid = 0;
    return;
  }
  slot.length = n;
  slot.valid = 1;
  slot.thumb_present = s.have_live_thumb;
  if (s.have_live_thumb) memcpy(slot.thumb, s.live_thumb, sizeof slot.thumb);
  s.head = (s.head + 1) % s.depth;
  if (s.count < s.depth) s.count++;
}

void snes_rewind_note_framebuffer(const uint32_t* pixels, int width, int height) {
  if (!s.enabled || !s.ring || !pixels || width <= 0 || height <= 0 || s.open) return;
  snes_ovl_thumbnail(s.live_thumb, pixels, width, height);
  s.have_live_thumb = 1;
}

int snes_rewind_open() {
  if (!s.enabled || !s.ring || snes_netplay_active() || s.count < 2) return 0;
  s.open = 1;
  s.sel = 0;
  return 1;
}

int snes_rewind_is_open() { return s.open; }

void snes_rewind_step(int direction) {
  if (!s.open) return;
  // Negative moves to older snapshots, anything else to newer; both stop at the ends.
  if (direction < 0) {
    if (s.sel < s.count - 1) s.sel++;
  } else if (s.sel > 0) {
    s.sel--;
  }
}

float snes_rewind_selected_seconds() { return static_cast<float>(s.sel) * static_cast<float>(s.interval) / 60.0f; }

void snes_rewind_close() {
  s.open = 0;
  s.sel = 0;
}

void snes_rewind_commit() {
  if (s.sel < 0 || s.sel >= s.count) {
    snes_rewind_close();
    return;
  }
  if (!s.open) return;
  s.open = 0;
  const SnesRewindSlot& slot = s.ring[slot_back(s.sel)];
  if (!slot.valid) return;
  if (!RtlLoadSnapshotFromMemory(slot.buffer, slot.length)) {
    fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", s.sel);
    return;
  }
  // The loaded snapshot becomes the newest. With head 10, count 30 and sel 4, slot 5 was loaded,
  // count becomes 26 and head 6, so recording overwrites the abandoned future.
  s.count -= s.sel;
  s.head = ((s.head - s.sel) % s.depth + s.depth) % s.depth;
  s.sel = 0;
  s.frame_tick = 0;
}

int snes_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  if (!s.open) return 0;
  uint32_t* px = s.strip;
  const int W = kStripW, H = kStripH;
  snes_ovl_fill_rect(px, W, H, 0, 0, W, H, 0xE0101014);
  snes_ovl_draw_text(px, W, H, 12, 10, "REWIND", 0xFFFFD24D, 2);
  const float t = static_cast<float>(s.sel) * static_cast<float>(s.interval) / 60.0f;
  int whole = static_cast<int>(t);
  int tenths = static_cast<int>((t - static_cast<float>(whole)) * 10.0f + 0.5f);
  // Rounding can reach ten tenths: 1.97 seconds gives 1 and 10, shown as 2.0.
  if (tenths >= 10) tenths = 0, whole++;
  char back[32];
  const int len = snprintf(back, sizeof back, "-%d.%dS", whole, tenths);
  snes_ovl_draw_text(px, W, H, 500 - 16 * len, 10, back, 0xFFE2E5EB, 2);
  snes_ovl_fill_rect(px, W, H, 12, 30, 488, 4, 0xFF303030);
  if (s.count > 1) {
    const int p = s.sel * 488 / (s.count - 1);
    // The bar is full at the newest snapshot and shrinks to 2 pixels at the oldest.
    const int right = 499 - p > 13 ? 499 - p : 13;
    snes_ovl_fill_rect(px, W, H, 12, 30, right - 12 + 1, 4, 0xFFE0E0E0);
  }
  int w0 = s.sel - 3 > 0 ? s.sel - 3 : 0;
  // Keeps six tiles filled near the old end: with count 10 and sel 9, w0 drops from 6 to 4 and the
  // tiles show 9 to 4, newest on the right.
  if (w0 + 6 > s.count) w0 = s.count - 6 > 0 ? s.count - 6 : 0;
  for (int tile = 0; tile < 6; tile++) {
    const int back_n = w0 + 5 - tile;
    if (back_n >= s.count) continue;
    const int x0 = 11 + 78 * tile;
    const SnesRewindSlot& slot = s.ring[slot_back(back_n)];
    if (slot.thumb_present) snes_ovl_draw_thumbnail(px, W, H, x0 + 1, 42, 72, 63, slot.thumb);
    else snes_ovl_fill_rect(px, W, H, x0 + 1, 42, 72, 63, 0xFF202028);
    if (back_n == s.sel) {
      snes_ovl_stroke_rect(px, W, H, x0, 41, 74, 65, 0xFFFFFFFF);
      snes_ovl_stroke_rect(px, W, H, x0 + 1, 42, 72, 63, 0xFFFFFFFF);
    } else {
      snes_ovl_stroke_rect(px, W, H, x0, 41, 74, 65, 0xFF404048);
    }
  }
  snes_ovl_fill_rect(px, W, H, 0, 132, W, 44, 0xFF171B25);
  snes_ovl_draw_button(px, W, H, 12, 145, 'A', 0xFF6BE06B);
  snes_ovl_draw_text(px, W, H, 36, 150, "SELECT", 0xFFE2E5EB, 1);
  snes_ovl_draw_button(px, W, H, 120, 145, 'B', 0xFFFF6B6B);
  snes_ovl_draw_text(px, W, H, 144, 150, "BACK", 0xFFE2E5EB, 1);
  if (pixels) *pixels = px;
  if (width) *width = W;
  if (height) *height = H;
  return 1;
}
