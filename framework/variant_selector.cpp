// Variant selector: the group, the highlight and profile, the buttons it
// keeps from the guest until they are released, and the strip.
#include "framework/variant_selector.h"

#include <cstdio>
#include <cstring>

#include "framework/content_variants.h"
#include "framework/snes_overlay_draw.h"

namespace {

// Pad bits, in the system pad-mask order.
constexpr uint32_t kB = 1u << 0, kY = 1u << 1, kStart = 1u << 3, kUp = 1u << 4, kDown = 1u << 5, kLeft = 1u << 6,
                   kRight = 1u << 7, kA = 1u << 8, kX = 1u << 9;
// Everything but Select, L and R, kept from the guest while another
// variant is browsed.
constexpr uint32_t kBrowseMask = 0x3FB;

// Borrowed pointers, valid only below s_group_count. The highlight is an index into this list,
// which is rebuilt on every filter call.
SnesContentVariant* s_group[kSnesVariantCapacity];
int s_group_count = 0;
int s_visible = 0;
int s_highlight = 0;
int s_profile = 1;
// Buttons the selector has used. A bit stays hidden from the guest until a frame in which that
// button is up.
uint32_t s_guard = 0;
uint32_t s_prev = 0;
uint32_t s_frame = 0;
int s_switch_pending = 0;
SnesContentVariant* s_switch_variant = nullptr;
int s_switch_profile = 1;

// The active entry's group, sorted by order (stable).
void build_group() {
  s_group_count = 0;
  const SnesContentVariant* active = snes_variant_active();
  if (!active) return;
  for (int i = 0; i < snes_variant_count() && s_group_count < kSnesVariantCapacity; i++) {
    SnesContentVariant* v = snes_variant_at(i);
    if (strcmp(v->group, active->group)) continue;
    int at = s_group_count;
    // The strict comparison keeps equal orders in registry order: orders 2, 1, 2 become 1, 2, 2
    // with the earlier 2 still first.
    while (at > 0 && s_group[at - 1]->order > v->order) {
      s_group[at] = s_group[at - 1];
      at--;
    }
    s_group[at] = v;
    s_group_count++;
  }
}

int active_index() {
  const SnesContentVariant* active = snes_variant_active();
  for (int i = 0; i < s_group_count; i++)
    if (s_group[i] == active) return i;
  // Also the answer for an empty group, so check s_group_count before indexing with it.
  return 0;
}

// Changes ASCII letters only and cuts text to size - 1 characters. size must be at least 1, as the
// terminator is always written.
void upper(const char* text, char* out, size_t size) {
  size_t n = 0;
  for (; text[n] && n + 1 < size; n++) out[n] = text[n] >= 'a' && text[n] <= 'z' ? (char)(text[n] - 32) : text[n];
  out[n] = '\0';
}

}  // namespace

void snes_variant_selector_reset() {
  s_group_count = 0;
  s_visible = 0;
  s_highlight = 0;
  s_profile = 1;
  s_guard = s_prev = s_frame = 0;
  s_switch_pending = 0;
  s_switch_variant = nullptr;
  s_switch_profile = 1;
}

// Drops any browsing and pending request and points the highlight at the active variant. s_prev is
// kept, so a button still held from before does not count as a new press.
void snes_variant_selector_sync() {
  build_group();
  s_highlight = active_index();
  s_profile = snes_variant_active_profile();
  s_switch_pending = 0;
  s_switch_variant = nullptr;
  s_guard = 0;
}

uint32_t snes_variant_selector_filter_input(uint32_t pad, const uint8_t* wram) {
  s_frame++;
  build_group();
  s_guard &= pad;
  // Only newly pressed buttons act: with A held (0x100) and Right added (0x180), pressed is 0x080.
  const uint32_t pressed = pad & ~s_prev;
  s_prev = pad & 0xFFF;
  const SnesContentVariant* active = snes_variant_active();
  // The null and range checks come before the read of wram, whose last valid index is 0x1FFFF. A
  // group of one has nothing to switch to and stays hidden.
  s_visible = s_group_count > 1 && active && active->selector_allowed && wram && active->guard_address <= 0x1FFFF &&
              wram[active->guard_address] == active->guard_value;
  const int f = active_index();
  if (!s_visible) {
    s_highlight = f;
    // The guard still applies here, so a button used just before the strip vanished does not reach
    // the guest while held.
    return pad & ~s_guard;
  }
  if (s_highlight >= s_group_count) s_highlight = f;
  const uint32_t direction = pressed & (kLeft | kRight);
  if (direction) {
    // Adding the count before subtracting keeps the value from going negative: with three entries,
    // Left from 0 gives (0 + 3 - 1) % 3 = 2. Left wins if both are pressed.
    if (pressed & kLeft) s_highlight = (s_highlight + s_group_count - 1) % s_group_count;
    else s_highlight = (s_highlight + 1) % s_group_count;
    s_profile = s_highlight == f ? snes_variant_active_profile() : 1;
    s_guard |= direction;
  }
  if (s_highlight != f) {
    const SnesContentVariant* h = s_group[s_highlight];
    if (pressed & kUp) {
      s_profile = s_profile == 1 ? 3 : s_profile - 1;
      s_guard |= kUp;
    } else if (pressed & kDown) {
      s_profile = s_profile == 3 ? 1 : s_profile + 1;
      s_guard |= kDown;
    } else if (pressed & (kA | kStart)) {
      // An unavailable variant makes no request, but the press is still kept from the guest below.
      if (h->available) {
        s_switch_pending = 1;
        s_switch_variant = s_group[s_highlight];
        s_switch_profile = s_profile;
      }
      s_guard |= pressed & (kA | kStart);
    } else if (pressed & (kB | kY | kX)) {
      s_highlight = f;
      s_profile = snes_variant_active_profile();
      // With the highlight back on the active entry the browse mask no longer applies, so only the
      // guard hides this press.
      s_guard |= pressed & (kB | kY | kX);
    }
  }
  if (s_highlight != f) return pad & ~s_guard & ~kBrowseMask;
  return pad & ~s_guard;
}

int snes_variant_selector_take_switch(SnesContentVariant** variant, int* profile) {
  // Each request is handed out once; the flag is cleared even if the caller passes null for both
  // results.
  if (!s_switch_pending) return 0;
  s_switch_pending = 0;
  if (variant) *variant = s_switch_variant;
  if (profile) *profile = s_switch_profile;
  return 1;
}

int snes_variant_selector_visible() { return s_visible; }
int snes_variant_selector_highlight_index() { return s_highlight; }
int snes_variant_selector_highlight_profile() { return s_profile; }

void snes_variant_selector_draw(uint32_t* px, int pitch_bytes, int width, int height) {
  if (!s_visible || !px || width <= 0 || height <= 0 || s_highlight < 0 || s_highlight >= s_group_count) return;
  const int canvas = pitch_bytes / 4;
  const int u = width < 512 ? 1 : 2;
  const SnesContentVariant* h = s_group[s_highlight];
  const bool on_active = h == snes_variant_active();
  snes_ovl_fill_rect(px, canvas, height, 0, 4 * u, width, 26 * u, 0xC0101018);
  char title[96];
  upper(h->title, title, sizeof title);
  const int len = (int)strlen(title);
  const int x = (width - 8 * u * len) / 2;
  snes_ovl_draw_text(px, canvas, height, x, 7 * u, title, on_active ? 0xFF6BE06B : 0xFFF0F0F0, u);
  // On the active entry the arrows blink, 16 filter calls on and 16 off; while browsing they stay
  // lit.
  if (s_group_count > 1 && ((s_frame & 0x10) || !on_active)) {
    snes_ovl_draw_char(px, canvas, height, x - 16 * u, 7 * u, '<', 0xFFFFD24D, u);
    snes_ovl_draw_char(px, canvas, height, x + 8 * u + 8 * u * len, 7 * u, '>', 0xFFFFD24D, u);
  }
  char line[200];
  uint32_t colour;
  if (on_active) {
    snprintf(line, sizeof line, "PLAYING  PROFILE %d", snes_variant_active_profile());
    colour = 0xFF8A8A96;
  } else if (h->available) {
    snprintf(line, sizeof line, "PROFILE %d/%d  A: PLAY  B: BACK", s_profile, 3);
    colour = 0xFFF0F0F0;
  } else {
    upper(h->status, line, sizeof line);
    colour = 0xFFFF8A6B;
  }
  // Characters are 8 * u wide. At width 256 a 29-character line starts at (256 - 232) / 2 = 12,
  // while a 40-character status would give -32 and is moved to 0, losing its centring.
  int lx = (width - 8 * u * (int)strlen(line)) / 2;
  if (lx < 0) lx = 0;
  snes_ovl_draw_text(px, canvas, height, lx, 17 * u, line, colour, u);
  // Each marker takes a step of 6 * u, 4 * u of it filled: three at width 256 start at 119, 125
  // and 131.
  const int dots_x = (width - 6 * u * s_group_count) / 2;
  for (int i = 0; i < s_group_count; i++)
    snes_ovl_fill_rect(px, canvas, height, dots_x + 6 * u * i, 27 * u, 4 * u, 2 * u,
                       i == s_highlight ? 0xFFFFD24D : 0xFF8A8A96);
}
