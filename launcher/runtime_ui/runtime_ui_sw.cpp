// The runtime menu's software renderer: rectangles, outlines and 5x7 text in
// a 0xAARRGGBB frame, laid out in multiples of the unit height / 224.
#include "launcher/runtime_ui/runtime_ui_sw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_theme.h"

namespace {

// Seven five-bit rows take 35 bits, so the result needs a 64-bit type. Each row value must stay
// below 32, or it would spill into the row above it in the word: r1 = 0x04 lands as 4 << 5 = 128.
constexpr uint64_t G(uint64_t r0, uint64_t r1, uint64_t r2, uint64_t r3, uint64_t r4, uint64_t r5, uint64_t r6) {
  return r0 | r1 << 5 | r2 << 10 | r3 << 15 | r4 << 20 | r5 << 25 | r6 << 30;
}

// Doubles as the filler for table slots without a drawing of their own and as the answer for
// characters outside the table.
constexpr uint64_t kQ = G(0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04);

// Characters 32 (space) to 95 ("_").
constexpr uint64_t kFont[64] = {
    0,                                        // space
    G(0x04, 0x04, 0x04, 0x04, 0x04, 0, 0x04),  // !
    kQ,                                       // "
    G(0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A),
    kQ,  // $
    G(0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03),
    kQ,  // &
    G(0x04, 0x04, 0x08, 0, 0, 0, 0),
    G(0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02),
    G(0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08),
    kQ,  // *
    G(0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0),
    G(0, 0, 0, 0, 0x0C, 0x04, 0x08),
    G(0, 0, 0, 0x1F, 0, 0, 0),
    G(0, 0, 0, 0, 0, 0x0C, 0x0C),
    G(0, 0x01, 0x02, 0x04, 0x08, 0x10, 0),
    G(0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E),  // 0
    G(0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E),
    G(0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F),
    G(0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E),
    G(0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02),
    G(0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E),
    G(0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E),
    G(0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08),
    G(0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E),
    G(0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C),  // 9
    G(0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0),           // :
    kQ,                                           // ;
    G(0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02),
    G(0, 0, 0x1F, 0, 0x1F, 0, 0),
    G(0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08),
    kQ,                                           // ?
    kQ,                                           // @
    G(0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11),  // A
    G(0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E),
    G(0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E),
    G(0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C),
    G(0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F),
    G(0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10),
    G(0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F),
    G(0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11),
    G(0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E),
    G(0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C),
    G(0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11),
    G(0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F),
    G(0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11),
    G(0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11),
    G(0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E),
    G(0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10),
    G(0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D),
    G(0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11),
    G(0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E),
    G(0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04),
    G(0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E),
    G(0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04),
    G(0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A),
    G(0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11),
    G(0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04),
    G(0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F),  // Z
    G(0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E),  // [
    kQ,                                           // backslash
    G(0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E),  // ]
    kQ,                                           // ^
    G(0, 0, 0, 0, 0, 0, 0x1F),                    // _
};

// A borrowed view of the host's frame. The stride counts bytes, not pixels, and may exceed width *
// 4 when rows carry padding.
struct Canvas {
  uint32_t* pixels;
  int width, height, stride;
  // The step goes through a byte pointer because the stride is in bytes, and the product is formed
  // in size_t so a tall frame can't overflow int. y must already be clipped to the frame.
  uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + size_t(y) * stride); }
};

// Clamps before the cast, since converting an out-of-range float to uint8_t is undefined.
// Fractions are cut off: 0.5 gives 127.5 and so 127.
uint8_t sw_channel(float v) {
  float c = v * 255.0f;
  return c <= 0.0f ? 0 : (c >= 255.0f ? 255 : uint8_t(c));
}

uint32_t sw_rgb(const LauncherColor& c) {
  return uint32_t(sw_channel(c.r)) << 16 | uint32_t(sw_channel(c.g)) << 8 | sw_channel(c.b);
}

// Blends each channel with whole numbers; dividing by 255 makes a = 0 return dst's colour and a =
// 255 return src exactly. With s = 200, d = 100 and a = 130 the sum is 38500, which gives 150. The
// result is opaque whatever alpha dst had.
uint32_t sw_mix(uint32_t src, uint32_t dst, uint32_t a) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= ((s * a + d * (255 - a)) / 255) << shift;
  }
  return out;
}

// All drawing ends up here, so this clipping is what keeps text, bars and outlines inside the
// frame. Callers may pass rectangles that hang over an edge, and an empty one draws nothing.
void sw_fill(const Canvas& c, int x, int y, int w, int h, uint32_t rgb, int alpha) {
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, c.width), y1 = std::min(y + h, c.height);
  if (x0 >= x1 || y0 >= y1 || alpha <= 0) return;
  uint32_t solid = 0xFF000000u | rgb;
  for (int yy = y0; yy < y1; yy++) {
    uint32_t* p = c.row(yy) + x0;
    // Full cover needs no read of the old pixels; only a translucent fill blends with them.
    if (alpha >= 255) {
      std::fill_n(p, x1 - x0, solid);
    } else {
      for (int i = 0; i < x1 - x0; i++) p[i] = sw_mix(rgb, p[i], uint32_t(alpha));
    }
  }
}

// The four bars lie inside the rectangle. They overlap at the corners, which does not show because
// they are opaque.
void sw_outline(const Canvas& c, int x, int y, int w, int h, int t, uint32_t rgb) {
  sw_fill(c, x, y, w, t, rgb, 255);
  sw_fill(c, x, y + h - t, w, t, rgb, 255);
  sw_fill(c, x, y, t, h, rgb, 255);
  sw_fill(c, x + w - t, y, t, h, rgb, 255);
}

// Must count the same bytes that sw_text draws, or right-aligned text would shift. Each character
// takes five columns and a gap, the last one included: "AB" at unit 2 is 24 wide.
int sw_text_width(const char* text, int unit) {
  int n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) n += *p < 128;
  return 6 * unit * n;
}

// limit is the exclusive right edge, and a glyph that would cross it ends the text, so characters
// are dropped whole. From x = 0 at unit 1 with limit 17, glyphs start at 0, 6 and 12, and a fourth
// is not drawn.
void sw_text(const Canvas& c, int x, int y, int unit, uint32_t rgb, const char* text, int limit) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    // Bytes of multi-byte UTF-8 characters are skipped without moving x, so they leave no gap.
    if (*p >= 128) continue;
    if (x + 5 * unit > limit) return;
    uint64_t g = runtime_ui_glyph(*p);
    // Column 0 is the highest bit of its row: row 2, column 0 reads bit 14. A lit bit becomes a
    // square of unit by unit pixels.
    for (int r = 0; r < 7; r++)
      for (int col = 0; col < 5; col++)
        if ((g >> (5 * r + 4 - col)) & 1) sw_fill(c, x + col * unit, y + r * unit, unit, unit, rgb, 255);
    x += 6 * unit;
  }
}

// Text too wide for the space starts at min_x and loses its tail at right, rather than running
// left over what stands there.
void sw_text_right(const Canvas& c, int right, int min_x, int y, int unit, uint32_t rgb, const char* text) {
  sw_text(c, std::max(right - sw_text_width(text, unit), min_x), y, unit, rgb, text, right);
}

// The toast lines: the title, then the body split at line feeds, at most 8.
int sw_toast_lines(const HalcynRuntimeUi* ui, const char* lines[8], size_t lens[8]) {
  int n = 0;
  if (ui->toast_title[0]) {
    lines[n] = ui->toast_title;
    lens[n++] = std::strlen(ui->toast_title);
  }
  const char* p = ui->toast_body;
  // An empty line between two feeds keeps its row with length 0, but a feed at the very end adds
  // none. A title uses up one of the eight slots, leaving seven for the body.
  while (*p && n < 8) {
    const char* lf = std::strchr(p, '\n');
    size_t len = lf ? size_t(lf - p) : std::strlen(p);
    lines[n] = p;
    lens[n++] = len;
    if (!lf) break;
    p = lf + 1;
  }
  return n;
}

void sw_toast(const HalcynRuntimeUi* ui, const Canvas& c, int s, const RuntimeUiPalette& pal) {
  const char* lines[8];
  size_t lens[8];
  // Body lines point into toast_body and end at a feed, not a NUL, so each is copied and
  // terminated for sw_text. A row as large as the whole body holds its longest line, and the
  // shorter title too.
  char text[8][kHalcynUiToastBodySize];
  int n = sw_toast_lines(ui, lines, lens);
  int widest = 0;
  for (int i = 0; i < n; i++) {
    std::memcpy(text[i], lines[i], lens[i]);
    text[i][lens[i]] = '\0';
    widest = std::max(widest, sw_text_width(text[i], s));
  }
  // The box follows its widest line but keeps a margin of one unit on both sides of the frame;
  // longer lines are then cut by the limit passed to sw_text.
  int bw = std::min(widest + 8 * s, c.width - 2 * s);
  int bx = (c.width - bw) / 2, by = 4 * s, bh = 9 * s * n + 6 * s;
  sw_fill(c, bx, by, bw, bh, pal.panel, int(230.0f * ui->opacity));
  // Half a unit would round to 0 at s = 1 and the border would vanish, hence the separate case.
  sw_outline(c, bx, by, bw, bh, s == 1 ? 1 : s / 2, pal.accent);
  bool titled = ui->toast_title[0] != '\0';
  for (int i = 0; i < n; i++)
    sw_text(c, bx + 4 * s, 8 * s + 9 * s * i, s, i == 0 && titled ? pal.accent : pal.bright_text, text[i],
            bx + bw - 4 * s);
}

// The value column of an item row.
void sw_value_text(const HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, char* out, size_t size) {
  // Actions are settled before the value is read, because they have none to ask the host for.
  if (item->kind == kHalcynUiAction) {
    std::snprintf(out, size, ">");
    return;
  }
  int32_t v = 0;
  if (!halcyn_runtime_ui_current_value(ui, item, &v)) {
    std::snprintf(out, size, "?");
    return;
  }
  if (item->kind == kHalcynUiToggle) {
    std::snprintf(out, size, "%s", v ? "On" : "Off");
    return;
  }
  // A choice without captions falls through and shows its plain number.
  if (item->kind == kHalcynUiChoice && item->choice_labels) {
    const char* label = runtime_ui_choice_label(item, v);
    std::snprintf(out, size, "%s", label ? label : "?");
    return;
  }
  std::snprintf(out, size, "%d", int(v));
}

// The s, X, P and R fields are set by the render function, while list_y and rows stay 0 until
// sw_header fills them in. The header must therefore be drawn before the list.
struct Layout {
  int s, X, P, R, list_y, rows;
};

void sw_header(const HalcynRuntimeUi* ui, const Canvas& c, Layout& l, const RuntimeUiPalette& pal) {
  int s = l.s;
  const char* title = ui->config.title ? ui->config.title : "Settings";
  sw_text(c, l.X + 8 * s, 14 * s, s, pal.accent, title, l.R);
  char crumb[256];
  const char* right = ui->config.subtitle ? ui->config.subtitle : "";
  // Inside a folder the path takes the subtitle's place; at the top of a section the subtitle
  // stays.
  if (ui->in_section && ui->folder[0]) {
    halcyn_runtime_ui_page_title(ui, crumb, sizeof crumb);
    right = crumb;
  }
  bool second = false;
  if (right[0]) {
    // The right-hand text moves to a line of its own when it can't share the title's. At s = 1 and
    // P = 244 there are 228 pixels: an 8-letter title and 30 letters need 48 + 4 + 180 = 232, so
    // it drops.
    second = sw_text_width(title, s) + 4 * s + sw_text_width(right, s) > l.P - 16 * s;
    sw_text_right(c, l.R, l.X + 8 * s, second ? 24 * s : 14 * s, s, pal.dim_text, right);
  }
  int drop = second ? 10 * s : 0;
  sw_fill(c, l.X + 8 * s, 30 * s + drop, l.P - 16 * s, s, pal.separator, 255);
  l.list_y = 38 * s + drop;
  // Keeps 34 units free for the footer. At height 224 the list starts at 38 and (224 - 34 - 38) /
  // 15 gives 10 rows, or 9 when the header has dropped. The minimum of 1 keeps the scroll sum in
  // sw_list valid on very flat frames.
  l.rows = std::max(1, (c.height - 34 * s - l.list_y) / (15 * s));
}

void sw_nav_row(const Canvas& c, const Layout& l, int y, const char* name, bool selected, const RuntimeUiPalette& pal) {
  int s = l.s;
  // The name ends 12 units before R so that it can't run into the arrow, which fills the last 5.
  sw_text(c, l.X + 8 * s, y, s, selected ? pal.bright_text : pal.dim_text, name, l.R - 12 * s);
  sw_text(c, l.R - 5 * s, y, s, selected ? pal.accent : pal.dim_text, ">", l.R);
}

void sw_item_row(const HalcynRuntimeUi* ui, const Canvas& c, const Layout& l, int y, const HalcynRuntimeUiItem* item,
                 bool selected, const RuntimeUiPalette& pal) {
  int s = l.s;
  char value[96];
  sw_value_text(ui, item, value, sizeof value);
  // A disabled item keeps its selection bar but is drawn in the dim colour.
  bool lit = selected && halcyn_runtime_ui_item_enabled(ui, item);
  // The value is measured first because its left edge decides where the label must stop.
  int vx = l.R - sw_text_width(value, s);
  sw_text(c, vx, y, s, lit ? pal.accent : pal.dim_text, value, l.R);
  sw_text(c, l.X + 8 * s, y, s, lit ? pal.bright_text : pal.dim_text, item->label ? item->label : "", vx - 8 * s);
}

// Draws the list and returns the footer hint for the selected row.
const char* sw_list(const HalcynRuntimeUi* ui, const Canvas& c, const Layout& l, const RuntimeUiPalette& pal) {
  constexpr const char* kNavHint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
  int s = l.s;
  size_t count = 0, selected = 0;
  // The top page moves through ui->section and an open section through ui->cursor. If the section
  // index is out of range, count stays 0 and no rows are drawn.
  if (!ui->in_section) {
    count = ui->section_count;
    selected = ui->section;
  } else if (ui->section < ui->section_count) {
    count = halcyn_runtime_ui_page_entry_count(ui);
    selected = ui->cursor;
  }
  size_t rows = size_t(l.rows);
  // Scrolls just far enough to make the selected row the last one visible: with 10 rows and entry
  // 12 selected, entries 3 to 12 are shown.
  size_t first = selected < rows ? 0 : selected - rows + 1;
  const char* hint = kNavHint;
  for (size_t i = first; i < count && i < first + rows; i++) {
    int y = l.list_y + int(i - first) * 15 * s;
    bool sel = i == selected;
    if (sel) sw_fill(c, l.X + 4 * s, y - 3 * s, l.P - 8 * s, 15 * s, pal.selection, 255);
    if (!ui->in_section) {
      sw_nav_row(c, l, y, ui->sections[i], sel, pal);
      continue;
    }
    // Holds a folder's name for this pass only. The returned hint never points here, only to a
    // literal or the item's own text, so it outlives the function.
    char name[kHalcynUiFolderSize];
    const HalcynRuntimeUiItem* item = halcyn_runtime_ui_page_entry(ui, i, name, sizeof name);
    if (!item) {
      sw_nav_row(c, l, y, name, sel, pal);
      if (sel) hint = "ENTER OPEN  ESC BACK";
      continue;
    }
    sw_item_row(ui, c, l, y, item, sel, pal);
    if (sel && item->hint && item->hint[0]) hint = item->hint;
  }
  return hint;
}

}  // namespace

RuntimeUiPalette runtime_ui_palette(const char* tag) {
  LauncherTheme t = launcher_theme_for_tag(tag);
  // The values are matched by position, so their order must follow the fields of RuntimeUiPalette.
  return {sw_rgb(t.surface), sw_rgb(t.highlight), sw_rgb(t.border), sw_rgb(t.control_hover), sw_rgb(t.text_muted),
          sw_rgb(t.text)};
}

uint64_t runtime_ui_glyph(unsigned char c) {
  // Folding to capitals has to come before the range test, since lower-case codes lie above 95 and
  // would otherwise get the fallback.
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (c < 32 || c > 95) return kQ;
  return kFont[c - 32];
}

void halcyn_runtime_ui_render_argb8888(HalcynRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride) {
  // The comparison is made in 64 bits so that width * 4 can't overflow for a huge width.
  if (!ui || !pixels || width <= 0 || height <= 0 || int64_t(stride) < int64_t(width) * 4) return;
  const Canvas c{pixels, width, height, stride};
  // Whole units keep the glyph squares even: 448 lines give 2, 1080 give 4, and anything under 448
  // gives 1.
  const int s = std::max(1, height / 224);
  const RuntimeUiPalette pal = runtime_ui_palette(ui->config.theme);
  const bool toast = halcyn_runtime_ui_toast_visible(ui);
  if (!ui->open) {
    if (toast) sw_toast(ui, c, s, pal);
    return;
  }
  Layout l{};
  l.s = s;
  // A 320-pixel frame at s = 1 gets the full 244, with X = 38 and R = 274; a narrower one shrinks
  // the panel to keep six units free at each side.
  l.P = std::min(244 * s, width - 12 * s);
  l.X = (width - l.P) / 2;
  l.R = l.X + l.P - 8 * s;
  const int panel_y = 6 * s, panel_h = height - 12 * s;
  // 150/255 is the initial backdrop and gives alpha 130.
  sw_fill(c, 0, 0, width, height, 0, std::min(255, int(130.0 * ui->backdrop / 0.5882353)));
  sw_fill(c, l.X, panel_y, l.P, panel_h, pal.panel, int(238.0f * ui->opacity));
  sw_outline(c, l.X, panel_y, l.P, panel_h, s, pal.accent);
  sw_header(ui, c, l, pal);
  const char* hint = sw_list(ui, c, l, pal);
  sw_fill(c, l.X + 8 * s, height - 38 * s, l.P - 16 * s, s, pal.separator, 255);
  sw_text(c, l.X + 8 * s, height - 31 * s, s, pal.dim_text, hint, l.R);
  // The text is drawn before the count drops, so a count of 1 still shows once. Time passes only
  // while the menu is open, as a closed menu has returned above.
  if (ui->status_frames > 0) {
    sw_text_right(c, l.R, l.X + 8 * s, height - 18 * s, s, pal.accent, ui->status_text);
    ui->status_frames--;
  }
  // Comes last because the toast overlaps the top of the panel and must cover it.
  if (toast) sw_toast(ui, c, s, pal);
}
