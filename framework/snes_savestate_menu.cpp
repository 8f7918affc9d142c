// Save-state browser state (one instance), its input handling, the slot
// thumbnail files and the panel image.
#include "framework/snes_savestate_menu.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/snes_osd.h"
#include "framework/snes_overlay_draw.h"
#include "nethost/snes_netplay_menu.h"
#include "nethost/snes_netplay_probe.h"
#include "runtime/rtl_rollback.h"
#include "runtime/rtl_saves.h"
#include "runtime/rtl_snapshot.h"
#include "platform/files.h"

namespace {

// Runs the save-state browser: it opens on a button chord, moves a cursor over the slots, saves or
// loads, and paints a panel for the host to show. snes_savestate_menu_poll_open and
// snes_savestate_menu_poll_nav turn pad samples into actions, and changes to the shared MenuState
// set its dirty flag so that snes_savestate_menu_overlay_image repaints only when needed. Offline,
// submit works on the slot files itself. In a netplay session it only passes requests on, and the
// snes_savestate_menu_netplay functions bring the shared menu's state back in.
constexpr uint32_t kB = 1u << 0, kSelect = 1u << 2, kUp = 1u << 4, kDown = 1u << 5, kA = 1u << 8, kX = 1u << 9,
                   kR = 1u << 11;
constexpr uint32_t kChord = kSelect | kR;
constexpr int kPanelW = 512, kPanelH = 448;
// Counted in pixels, not bytes; a 512x448 frame takes 229376 of them.
constexpr int kComposeCapacity = 262144;

struct MenuState {
  int open, mirror, selected;
  char status[48];
  int dirty = 1;
  // prev_inputs is the last pad sample, written by both poll functions. If both get the same
  // sample, the second sees no new press. input_guard holds buttons still hidden from the game
  // after closing.
  uint32_t prev_inputs, input_guard;
  int repeat_dir;
  uint32_t repeat_next;
  SnesSavestateComposeFn compose;
  uint32_t live_thumb[kThumbW * kThumbH];
  int have_live_thumb;
  uint32_t thumbs[kSavestateSlots][kThumbW * kThumbH];
  int have_thumb[kSavestateSlots];
  // Clearing this makes the next repaint read the thumbnail files again.
  int thumbs_scanned;
  uint32_t panel[kPanelW * kPanelH];
  uint32_t compose_buf[kComposeCapacity];
};

MenuState s;

bool session() { return snes_netplay_active(); }
// A session offers slots 0 to 11 only, the same range the netplay functions accept.
int slot_count() { return session() ? 12 : kSavestateSlots; }
// At 34 characters this fits the 48-byte status. It must, because the overlay recognises the
// banner by comparing the whole text, and a cut copy would never match.
constexpr char kPausing[] = "PAUSING EVERY PEER ON ONE FRAME...";

bool host_ready() { return snes_netplay_is_host() && snes_netplay_menu_ready(); }

void set_status(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_status(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(s.status, sizeof s.status, format, ap);
  va_end(ap);
  s.dirty = 1;
}

void local_close() {
  s.open = s.mirror = 0;
  s.repeat_dir = 0;
  // Buttons held at this moment, such as the one that closed the menu, stay hidden from the game
  // until released.
  s.input_guard = s.prev_inputs;
  s.status[0] = 0;
  s.dirty = 1;
}

bool slot_path(int slot, char* path, size_t cap) {
  const int n = RtlSaveSlotPath(slot, path, cap);
  // A length of cap or more means the path was cut, so it is refused rather than used to reach
  // some other file.
  return n > 0 && static_cast<size_t>(n) < cap;
}

// Size and modification time of the slot file; false when it is missing or empty.
bool slot_file(int slot, time_t* mtime) {
  char path[1024];
  struct stat st;
  if (!slot_path(slot, path, sizeof path) || stat(path, &st) != 0 || st.st_size <= 0) return false;
  if (mtime) *mtime = st.st_mtime;
  return true;
}

void put_u32(uint8_t* p, uint32_t v) {
  // Lowest byte first whatever the machine's own order, so 128 is stored as 80 00 00 00 in hex.
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The top byte is widened to unsigned first, as shifting it by 24 as an int could run into the
// sign bit.
uint32_t get_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Stores the live thumbnail beside the state file: a 12-byte header with tag, width and height,
// then 57344 bytes of pixels.
void write_thumb(int slot) {
  char path[1024], thumb[1040];
  if (!slot_path(slot, path, sizeof path)) return;
  snprintf(thumb, sizeof thumb, "%s.thumb", path);
  FILE* f = platform_file_open_write(thumb, "wb");
  if (!f) return;  // skipped without a message
  uint8_t head[12];
  memcpy(head, "STHB", 4);
  put_u32(head + 4, kThumbW);
  put_u32(head + 8, kThumbH);
  static uint8_t body[kThumbW * kThumbH * 4];
  for (int i = 0; i < kThumbW * kThumbH; i++) put_u32(body + 4 * i, s.live_thumb[i]);
  fwrite(head, 1, sizeof head, f);
  fwrite(body, 1, sizeof body, f);
  fclose(f);
}

bool read_thumb(int slot, uint32_t* out) {
  char path[1024], thumb[1040];
  if (!slot_path(slot, path, sizeof path)) return false;
  snprintf(thumb, sizeof thumb, "%s.thumb", path);
  FILE* f = platform_file_open_regular_note(thumb, "savestate");
  if (!f) return false;
  uint8_t head[12];
  static uint8_t body[kThumbW * kThumbH * 4];
  // The whole header and body must check out before out is touched, so a short file or one of
  // another size counts as no picture.
  const bool ok = fread(head, 1, sizeof head, f) == sizeof head && memcmp(head, "STHB", 4) == 0 &&
                  get_u32(head + 4) == kThumbW && get_u32(head + 8) == kThumbH &&
                  fread(body, 1, sizeof body, f) == sizeof body;
  fclose(f);
  if (!ok) return false;
  for (int i = 0; i < kThumbW * kThumbH; i++) out[i] = get_u32(body + 4 * i);
  return true;
}

void scan_thumbs() {
  for (int i = 0; i < kSavestateSlots; i++) s.have_thumb[i] = read_thumb(i, s.thumbs[i]);
  s.thumbs_scanned = 1;
  s.dirty = 1;
}

void refresh_thumbs(int slot) {
  int w = 0, h = 0;
  // When composing fails or reports an impossible size, the last picture from
  // snes_savestate_menu_note_frame is used instead.
  if (s.compose && s.compose(s.compose_buf, kComposeCapacity, &w, &h) && w > 0 && h > 0 &&
      static_cast<long>(w) * h <= kComposeCapacity) {
    snes_ovl_thumbnail(s.live_thumb, s.compose_buf, w, h);
    s.have_live_thumb = 1;
  }
  if (slot >= 0 && slot < kSavestateSlots && s.have_live_thumb) write_thumb(slot);
  // Runs after the write so the new picture is read back along with the others.
  scan_thumbs();
}

void select_slot(int slot) {
  s.selected = slot;
  s.status[0] = 0;
  s.dirty = 1;
  // Passes the move to the netplay menu. snes_savestate_menu_netplay_cursor, the incoming side,
  // does not call this, so a received move is not sent out again.
  snes_netplay_menu_cursor(slot);
}

// Offline, a save leaves the menu open to show its result, while a successful load closes it.
// Statuses count slots from 1, the code from 0.
void submit(bool save) {
  const int slot = s.selected;
  const bool quick = slot == kSavestateQuickSlot;
  if (session()) {
    // Only the host may act, and only once the netplay menu is ready; a press before that is
    // dropped.
    if (!host_ready()) return;
    if (save) {
      if (snes_netplay_menu_save(slot)) set_status("SAVING SLOT %02d ON EVERY PEER", slot + 1);
      else set_status("BUSY - TRY AGAIN: SLOT %02d", slot + 1);
    } else if (!slot_file(slot, nullptr)) {
      set_status("SLOT %02d IS EMPTY", slot + 1);
    } else if (snes_netplay_menu_load(slot)) {
      set_status("LOADING SLOT %02d ON EVERY PEER", slot + 1);
    } else {
      set_status("BUSY - TRY AGAIN: SLOT %02d", slot + 1);
    }
    return;
  }
  RtlEnsureSaveDir();
  char path[1024];
  const bool have_path = slot_path(slot, path, sizeof path);
  if (save) {
    if (have_path && RtlSaveSnapshot(path)) {
      refresh_thumbs(slot);
      if (quick) set_status("QUICK STATE SAVED"), snes_osd_push("Quick state saved", 0);
      else set_status("SAVED SLOT %02d", slot + 1), snes_osd_push_slot_saved(slot);
    } else if (quick) {
      set_status("QUICK SAVE FAILED");
    } else {
      set_status("SAVE FAILED: SLOT %02d", slot + 1);
    }
    return;
  }
  // Checked before loading so an empty slot is reported as empty and not as a failed load.
  if (!slot_file(slot, nullptr)) {
    if (quick) set_status("QUICK SLOT IS EMPTY"), snes_osd_push("Quick slot is empty", 0);
    else set_status("SLOT %02d IS EMPTY", slot + 1), snes_osd_push_slot_empty(slot);
    return;
  }
  if (have_path && RtlLoadSnapshot(path)) {
    if (quick) snes_osd_push("Quick state loaded", 0);
    else snes_osd_push_slot_loaded(slot);
    // The A press that asked for the load is in prev_inputs, so closing here also keeps it from
    // reaching the game.
    local_close();
  } else if (quick) {
    set_status("QUICK LOAD FAILED");
  } else {
    set_status("LOAD FAILED: SLOT %02d", slot + 1);
  }
}

void request_close() {
  // While the peers are paused the menu is shared: the host asks for it to close, a guest's
  // request is ignored, and the panel stays up until snes_savestate_menu_netplay_hide.
  if (session() && snes_netplay_menu_paused()) {
    if (snes_netplay_is_host()) snes_netplay_menu_close();
    return;
  }
  local_close();
}

void draw_entry(uint32_t* px, int k, int index) {
  const int W = kPanelW, H = kPanelH;
  // Rows start at 52, 164 and 276 and are 106 high, so the last ends at 382, above the footer at
  // 388.
  const int y = 52 + 112 * k;
  const bool sel = index == s.selected;
  snes_ovl_fill_rect(px, W, H, 20, y, 472, 106, sel ? 0xFF2B2830 : 0xFF191D27);
  snes_ovl_stroke_rect(px, W, H, 20, y, 472, 106, sel ? 0xFFFFD24D : 0xFF303746);
  char label[24];
  if (index == kSavestateQuickSlot) snprintf(label, sizeof label, "QUICK");
  else snprintf(label, sizeof label, "SLOT %02d", index + 1);
  snes_ovl_draw_text(px, W, H, 32, y + 14, label, sel ? 0xFFFFD24D : 0xFFE2E5EB, 1);
  time_t mtime = 0;
  const bool exists = slot_file(index, &mtime);
  if (s.have_thumb[index]) {
    snes_ovl_draw_thumbnail(px, W, H, 108, y + 3, 116, 100, s.thumbs[index]);
  } else {
    snes_ovl_fill_rect(px, W, H, 108, y + 3, 116, 100, 0xFF242A35);
    snes_ovl_draw_text(px, W, H, 142, y + 46, exists ? "SAVED" : "NEW", exists ? 0xFF9AA3B2 : 0xFF707887, 1);
  }
  snes_ovl_stroke_rect(px, W, H, 108, y + 3, 116, 100, 0xFF3A4352);
  char when[32] = "NEW SLOT";
  struct tm tm;
  // If the time cannot be converted, the text stays NEW SLOT.
  if (exists && localtime_r(&mtime, &tm)) strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
  snes_ovl_draw_text(px, W, H, 242, y + 42, when, sel ? 0xFFFFFFFF : 0xFFB2B8C2, 1);
  if (sel) snes_ovl_draw_text(px, W, H, 420, y + 84, "SELECT", 0xFFFFD24D, 1);
}

void draw_panel() {
  uint32_t* px = s.panel;
  const int W = kPanelW, H = kPanelH;
  snes_ovl_fill_rect(px, W, H, 0, 0, W, H, 0xFF0F1118);
  snes_ovl_fill_rect(px, W, H, 0, 0, 512, 40, 0xFF171B25);
  snes_ovl_draw_text(px, W, H, 20, 12, "SAVE STATES", 0xFFFFD24D, 2);
  snes_ovl_draw_text(px, W, H, 384, 16, "SELECT+R MENU", 0xFFB8BDC8, 1);
  if (!s.thumbs_scanned) scan_thumbs();
  const int count = slot_count();
  // Keeps the selection in the middle row except at the ends: of 12 slots, selecting index 11
  // gives first 9 and the range 10-12, and index 0 gives 01-03.
  int first = s.selected - 1;
  if (first > count - 3) first = count - 3;
  if (first < 0) first = 0;
  char range[32];
  snprintf(range, sizeof range, "%02d-%02d / %02d", first + 1, first + 3, count);
  snes_ovl_draw_text(px, W, H, 20, 42, range, 0xFF7F8796, 1);
  for (int k = 0; k < 3; k++) draw_entry(px, k, first + k);
  snes_ovl_fill_rect(px, W, H, 0, 388, 512, 60, 0xFF171B25);
  snes_ovl_draw_button(px, W, H, 20, 398, 'A', 0xFF6BE06B);
  snes_ovl_draw_text(px, W, H, 44, 402, "LOAD", 0xFFE2E5EB, 1);
  snes_ovl_draw_button(px, W, H, 116, 398, 'X', 0xFF5FA8FF);
  snes_ovl_draw_text(px, W, H, 140, 402, "SAVE", 0xFFE2E5EB, 1);
  snes_ovl_draw_button(px, W, H, 212, 398, 'B', 0xFFFF6B6B);
  snes_ovl_draw_text(px, W, H, 236, 402, "BACK", 0xFFE2E5EB, 1);
  snes_ovl_draw_text(px, W, H, 316, 402, "UP DOWN SLOT", 0xFF7F8796, 1);
  snes_ovl_draw_text(px, W, H, 20, 422,
                     s.mirror ? "NETPLAY: THE HOST CONTROLS THIS MENU"
                              : "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK",
                     0xFFB8BDC8, 1);
  if (s.status[0]) snes_ovl_draw_text(px, W, H, 20, 436, s.status, 0xFFFFD24D, 1);
  // Cleared last, because scan_thumbs sets it during the paint.
  s.dirty = 0;
}

}  // namespace

void snes_savestate_menu_reset_for_test() { s = MenuState{}; }
int snes_savestate_menu_is_open() { return s.open; }
int snes_savestate_menu_selected() { return s.selected; }
const char* snes_savestate_menu_status() { return s.status; }

int snes_savestate_menu_poll_open(uint32_t pad) {
  const uint32_t prev = s.prev_inputs;
  s.prev_inputs = pad;
  // Opens only on the sample that completes the chord, so holding it does not reopen the menu. If
  // the netplay menu refuses, the chord must be let go and pressed again.
  if (s.open || (pad & kChord) != kChord || (prev & kChord) == kChord) return 0;
  if (session()) {
    if (!snes_netplay_menu_open()) return 0;
    if (s.selected == kSavestateQuickSlot) s.selected = 0;
  }
  s.open = 1;
  s.mirror = 0;
  s.status[0] = 0;
  if (session()) set_status("%s", kPausing);
  s.thumbs_scanned = 0;
  s.repeat_dir = 0;
  s.dirty = 1;
  return 1;
}

void snes_savestate_menu_poll_nav(uint32_t pad, uint32_t now_ms) {
  if (!s.open || (session() && !host_ready())) {
    // Still recorded while input is refused, so a button already held does not count as a new
    // press once control arrives.
    s.prev_inputs = pad;
    return;
  }
  const uint32_t pressed = pad & ~s.prev_inputs;
  s.prev_inputs = pad;
  // Pressing the chord again closes the menu, as B does. Closing comes before load, load before
  // save and save before moving, with one action per sample.
  if (((pressed & (kSelect | kR)) && (pad & kChord) == kChord) || (pressed & kB)) {
    request_close();
    return;
  }
  if (pressed & kA) {
    submit(false);
    return;
  }
  if (pressed & kX) {
    submit(true);
    return;
  }
  const int dir = (pad & kDown) ? 1 : (pad & kUp) ? -1 : 0;
  if (dir == 0) {
    s.repeat_dir = 0;
    return;
  }
  if (dir == s.repeat_dir) {
    // The signed difference stays right when the millisecond counter wraps: now 0x10 against next
    // 0xFFFFFFF0 gives 32, so the repeat fires.
    if (static_cast<int32_t>(now_ms - s.repeat_next) < 0) return;
    s.repeat_next = now_ms + 90;
  } else {
    s.repeat_dir = dir;
    // A new direction moves at once, then waits longer before repeating: held from 1000 ms, it
    // moves at 1000, 1350 and 1440.
    s.repeat_next = now_ms + 350;
  }
  const int count = slot_count();
  // Wraps at both ends: with 12 slots, going up from 0 gives 11.
  select_slot(((s.selected + dir) % count + count) % count);
}

void snes_savestate_menu_handle_key(int key, int repeat) {
  if (repeat || !s.open || (session() && !host_ready())) return;
  // Escape and Backspace.
  if (key == 27 || key == 8) {
    request_close();
  } else if (key >= '1' && key <= '9') {
    select_slot(key - '1');
  } else if (key == '0') {
    select_slot(9);
  } else if (key == '-') {
    select_slot(10);
  } else if (key == '=') {
    select_slot(11);
  } else if (key == 'q' && !session()) {
    select_slot(kSavestateQuickSlot);
  }
}

void snes_savestate_menu_close() {
  // Follows the same rule as request_close, for callers outside the menu's own input.
  if (session() && snes_netplay_menu_paused()) {
    if (snes_netplay_is_host()) snes_netplay_menu_close();
    return;
  }
  local_close();
}

uint32_t snes_savestate_menu_filter_guest_input(uint32_t pad) {
  // A released button leaves the guard for good. With B (bit 0) guarded, pad 0x101 reaches the
  // game as 0x100; after one sample without B, its next press passes.
  s.input_guard &= pad;
  return pad & ~s.input_guard;
}

void snes_savestate_menu_note_frame(const uint32_t* pixels, int width, int height) {
  if (!pixels || width < 1 || height <= 0) return;
  // An open menu freezes the picture, so a save shows the game as it was. In a session frames are
  // still taken until the netplay menu is ready.
  if (s.open && !(session() && !snes_netplay_menu_ready())) return;
  snes_ovl_thumbnail(s.live_thumb, pixels, width, height);
  s.have_live_thumb = 1;
}

void snes_savestate_menu_note_slot_saved(int slot) {
  if (slot < 0 || slot > kSavestateQuickSlot) return;
  if (s.have_live_thumb) write_thumb(slot);
  scan_thumbs();
}

void snes_savestate_menu_set_compose(SnesSavestateComposeFn fn) { s.compose = fn; }

void snes_savestate_menu_viewport(int W, int H, int* x, int* y, int* w, int* h) {
  int rx = 0, ry = 0, rw = 0, rh = 0;
  if (W > 0 && H > 0) {
    // Fits a centred 4:3 box: 1920x1080 gives 1440x1080 at x 240, and 600x800 gives 600x450 at y
    // 175.
    if (3 * W > 4 * H) {
      rw = 4 * H / 3, rh = H, rx = (W - rw) / 2;
    } else {
      rw = W, rh = 3 * W / 4, ry = rh ? (H - rh) / 2 : 0;
    }
  }
  if (x) *x = rx;
  if (y) *y = ry;
  if (w) *w = rw;
  if (h) *h = rh;
}

int snes_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
  if (!s.open) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  // Once every peer has paused the banner gives way to the menu's own prompt.
  if (session() && snes_netplay_menu_ready() && strcmp(s.status, kPausing) == 0) {
    s.status[0] = 0;
    s.dirty = 1;
  }
  if (s.dirty) draw_panel();
  if (pixels) *pixels = s.panel;
  if (width) *width = kPanelW;
  if (height) *height = kPanelH;
  return 1;
}

void snes_savestate_menu_netplay_show() {
  // Also valid while the menu is open, when the current status stays. A session has no quick slot,
  // so the cursor falls back to the first.
  if (s.selected == kSavestateQuickSlot) s.selected = 0;
  if (!s.open) {
    s.open = 1;
    s.repeat_dir = 0;
    s.status[0] = 0;
  }
  s.thumbs_scanned = 0;
  s.dirty = 1;
  s.mirror = snes_netplay_is_host() ? 0 : 1;
  // The host announces its cursor so the session's menus start on its slot.
  if (!s.mirror) snes_netplay_menu_cursor(s.selected);
}

void snes_savestate_menu_netplay_hide() {
  if (s.open) local_close();
}

void snes_savestate_menu_netplay_cursor(int slot) {
  if (slot < 0 || slot > 11) return;
  s.selected = slot;
  s.status[0] = 0;
  s.dirty = 1;
}

int snes_savestate_menu_netplay_status(const char* format, int slot) {
  s.thumbs_scanned = 0;
  // format gets one int, the slot counted from 1; a null format clears the line. The return value
  // is the length actually kept, at most 47.
  const int n = format ? snprintf(s.status, sizeof s.status, format, slot + 1) : 0;
  if (!format) s.status[0] = 0;
  s.dirty = 1;
  return n < 0 ? 0 : n < static_cast<int>(sizeof s.status) ? n : static_cast<int>(sizeof s.status) - 1;
}

int snes_savestate_menu_netplay_write_slot(int slot) {
  if (slot < 0 || slot > 11) return 0;
  RtlEnsureSaveDir();
  char path[1024];
  if (!slot_path(slot, path, sizeof path)) return 0;
  const int ok = session() ? RtlSaveSnapshotRingBlanked(path) : RtlSaveSnapshot(path);
  if (!ok) return 0;
  // Runs only after the state was written, so a failed save leaves the old picture in place.
  refresh_thumbs(slot);
  return 1;
}
