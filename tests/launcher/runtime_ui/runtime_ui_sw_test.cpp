// The runtime menu's software renderer on synthetic 32-bit frames: layout
// probes at unit 1 and unit 2, blending, scrolling, text and the toast.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/runtime_ui/runtime_ui_sw.h"
#include "tests/launcher/runtime_ui/runtime_ui_host.h"

namespace {

using namespace runtime_ui_test;

// Draws menus into frames held in memory and probes single pixels. A Fixture opens a menu, a Frame
// starts out filled with this grey and is rendered over, and the expected colours come from the
// palette through Solid or are blended by Mix. Positions are written in layout units times the
// scale, so one set of probes serves both sizes. Rendering also uses up one status tick per frame,
// so the number of render calls matters once a status or prompt is showing.
constexpr uint32_t kGame = 0xFF808080u;

// Rows are packed without gaps, so the pitch is four bytes times the width. at checks no bounds;
// probes must lie inside the frame.
struct Frame {
  int w, h;
  std::vector<uint32_t> px;
  Frame(int width, int height) : w(width), h(height), px(size_t(width) * height, kGame) {}
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
  void render(HalcynRuntimeUi* m) { halcyn_runtime_ui_render_argb8888(m, px.data(), w, h, w * 4); }
};

// Blends each colour channel with whole-number division, which rounds down, and sets alpha to FF.
// Black over 0x80 at alpha 130 gives 128 * 125 / 255 = 62, so the result is 0xFF3E3E3E.
uint32_t Mix(uint32_t src, uint32_t dst, uint32_t a) {
  uint32_t out = 0xFF000000u;
  for (int sh = 0; sh <= 16; sh += 8) out |= ((((src >> sh) & 0xFF) * a + ((dst >> sh) & 0xFF) * (255 - a)) / 255) << sh;
  return out;
}

// Palette colours carry no alpha while frame pixels do, so it is added before comparing.
uint32_t Solid(uint32_t rgb) { return 0xFF000000u | rgb; }

// The menu is declared last and so destroyed first, while the host and the items it points to
// still exist. count must be at least 1, because the first label is set without a check.
struct Fixture {
  Host host;
  std::vector<HalcynRuntimeUiItem> items;
  Menu menu;
  explicit Fixture(size_t count, const char* subtitle = nullptr) {
    for (size_t i = 0; i < count; i++) {
      items.push_back(Item("v", "Video", kHalcynUiRange, 0, 9));
      items.back().label = "_";
    }
    items[0].label = "A";
    // Taken only after the last push_back, since a growing vector could move its storage and leave
    // the config with an old pointer.
    auto cfg = host.Config(items);
    cfg.subtitle = subtitle;
    menu.reset(halcyn_runtime_ui_create(&cfg));
    halcyn_runtime_ui_open(menu.get());
  }
  // Changes the label inside the array the menu was given, so it works after the menu has been
  // created.
  void label(size_t i, const char* text) { items[i].label = text; }
};

TEST(RuntimeMenuSoftware, PanelGeometryScalesByTheUnit) {
  // The fixture names no theme, so the expected colours are those for a null tag.
  const RuntimeUiPalette pal = runtime_ui_palette(nullptr);
  struct Case {
    int w, h, s;
  };
  // The third case keeps unit 1 but lowers the height to 200, which shows that the panel follows
  // the frame's height: 200 - 12 = 188.
  for (Case c : {Case{256, 224, 1}, Case{512, 448, 2}, Case{256, 200, 1}}) {
    Fixture f(1);
    Frame fr(c.w, c.h);
    fr.render(f.menu.get());
    // At 512 by 448 the unit is 2, so the panel starts at 12, is 488 wide and 448 - 24 = 424 high.
    const int x0 = 6 * c.s, y0 = 6 * c.s, pw = 244 * c.s, ph = c.h - 12 * c.s;
    const uint32_t dark = Mix(0, kGame, 130);
    // The panel is blended over the darkened game and not over the original pixels, so the order
    // of the two Mix calls matters.
    const uint32_t panel = Mix(pal.panel, dark, 238);
    SCOPED_TRACE(c.w);
    EXPECT_EQ(fr.at(x0 - 1, y0 - 1), dark) << "the backdrop darkens with alpha 130";
    for (auto [x, y] : {std::pair{x0, y0}, {x0 + pw - 1, y0}, {x0, y0 + ph - 1}, {x0 + pw - 1, y0 + ph - 1}})
      EXPECT_EQ(fr.at(x, y), Solid(pal.accent)) << x << "," << y;
    EXPECT_EQ(fr.at(x0 + c.s - 1, y0 + c.s - 1), Solid(pal.accent)) << "outline s thick";
    EXPECT_EQ(fr.at(x0 + c.s, y0 + c.s), panel);
    EXPECT_EQ(fr.at(x0 + pw, y0 + ph), dark);
    // The section list's first row: the selection bar 3 units above it.
    EXPECT_EQ(fr.at(x0 + 5 * c.s, 35 * c.s), Solid(pal.selection));
    EXPECT_EQ(fr.at(x0 + 5 * c.s, 35 * c.s - 1), panel);
    // The header rule at 30 units.
    EXPECT_EQ(fr.at(x0 + 8 * c.s, 30 * c.s), Solid(pal.separator));
  }
}

TEST(RuntimeMenuSoftware, BadFramesDrawNothing) {
  Fixture f(1);
  Frame fr(64, 224);
  // One byte short of 64 pixels at four bytes each, so a row would not fit in the pitch.
  halcyn_runtime_ui_render_argb8888(f.menu.get(), fr.px.data(), 64, 224, 64 * 4 - 1);
  halcyn_runtime_ui_render_argb8888(f.menu.get(), fr.px.data(), 0, 224, 256);
  halcyn_runtime_ui_render_argb8888(f.menu.get(), fr.px.data(), 64, 0, 256);
  halcyn_runtime_ui_render_argb8888(f.menu.get(), nullptr, 64, 224, 256);
  halcyn_runtime_ui_render_argb8888(nullptr, fr.px.data(), 64, 224, 256);
  for (uint32_t p : fr.px) ASSERT_EQ(p, kGame);
  // A frame narrower than the margins still draws within bounds.
  Frame tiny(8, 224);
  // The margins alone take 12 units and the frame has 8 pixels, so the point is just that the call
  // returns normally.
  tiny.render(f.menu.get());
}

TEST(RuntimeMenuSoftware, BackdropAndOpacity) {
  const RuntimeUiPalette pal = runtime_ui_palette(nullptr);
  Fixture f(1);
  halcyn_runtime_ui_set_backdrop(f.menu.get(), 1.0f, 0.5f);
  Frame fr(256, 224);
  fr.render(f.menu.get());
  // A full backdrop has alpha 221. The default factor of 150/255 scales that to 130, the value in
  // the geometry test.
  const uint32_t dark = Mix(0, kGame, 221);
  EXPECT_EQ(fr.at(2, 2), dark);
  // Half opacity halves the panel's alpha from 238 to 119 and leaves the backdrop alone.
  EXPECT_EQ(fr.at(8, 8), Mix(pal.panel, dark, 119));
}

TEST(RuntimeMenuSoftware, LongSubtitleTakesASecondLine) {
  const RuntimeUiPalette pal = runtime_ui_palette(nullptr);
  // At 6 units a character these 41 characters need 246 units, more than the whole 244-unit panel.
  Fixture f(1, "A SUBTITLE FAR TOO LONG TO SHARE THE LINE");
  Frame fr(256, 224);
  fr.render(f.menu.get());
  EXPECT_NE(fr.at(11, 35), Solid(pal.selection));
  // The second line moves everything below it down by 10 units: the bar from 35 to 45 and the rule
  // from 30 to 40.
  EXPECT_EQ(fr.at(11, 45), Solid(pal.selection)) << "first row at 48 units";
  EXPECT_EQ(fr.at(14, 40), Solid(pal.separator)) << "rule at 40 units";
  Fixture shorter(1, "SHORT");
  Frame fr2(512, 448);
  fr2.render(shorter.menu.get());
  // At unit 2 this is the normal bar position, 11 and 35 units doubled.
  EXPECT_EQ(fr2.at(22, 70), Solid(pal.selection)) << "a short subtitle stays on the title line";
}

TEST(RuntimeMenuSoftware, ElevenItemsShowTenRowsAndScroll) {
  const RuntimeUiPalette pal = runtime_ui_palette(nullptr);
  Fixture f(11);
  f.label(10, "A");
  halcyn_runtime_ui_enter_section(f.menu.get(), 0);
  // "A" has its top row at columns 1..3; "_" only its bottom row.
  const int text_x = 6 + 8 + 1;
  Frame first(256, 224);
  first.render(f.menu.get());
  EXPECT_EQ(first.at(text_x, 38), Solid(pal.bright_text)) << "the selected first row";
  // Rows are 15 units apart, so an eleventh would have its text at 38 + 150 = 188.
  EXPECT_NE(first.at(text_x, 38 + 10 * 15), Solid(pal.dim_text)) << "no eleventh row";
  // The cursor is set directly, and the next render has to scroll by one row to keep it in view.
  f.menu->cursor = 10;
  Frame scrolled(256, 224);
  scrolled.render(f.menu.get());
  // The second item's label is "_", which has no pixel in the top row, so a lit pixel here would
  // mean that the list had not moved.
  EXPECT_NE(scrolled.at(text_x, 38), Solid(pal.dim_text)) << "row 0 now shows the second item";
  EXPECT_EQ(scrolled.at(text_x, 38 + 9 * 15), Solid(pal.bright_text)) << "the eleventh item on the last row";
}

TEST(RuntimeMenuSoftware, FontCapitalsAndHighBytes) {
  EXPECT_EQ(runtime_ui_glyph(' '), 0u);
  EXPECT_EQ(runtime_ui_glyph('a'), runtime_ui_glyph('A'));
  // A glyph packs seven rows of five bits with the top row lowest, so row n starts at bit 5 * n.
  // That makes 35 bits, which is why the last row is widened to 64 bits before the shift.
  EXPECT_EQ(runtime_ui_glyph('A'), 0x0Eu | 0x11u << 5 | 0x11u << 10 | 0x1Fu << 15 | 0x11u << 20 | 0x11u << 25 |
                                       uint64_t(0x11) << 30);
  EXPECT_EQ(runtime_ui_glyph('_'), uint64_t(0x1F) << 30);
  const uint64_t q = runtime_ui_glyph('?');
  // Characters without a shape of their own share the question mark.
  for (unsigned char c : {'"', '$', '&', '*', ';', '@', '\\', '^', '`', '{', '~', char(127)})
    EXPECT_EQ(runtime_ui_glyph(c), q) << int(c);
  // Row 5, at bit 25, is left out: that is the gap above the dot.
  EXPECT_EQ(runtime_ui_glyph('!'), 0x04u | 0x04u << 5 | 0x04u << 10 | 0x04u << 15 | 0x04u << 20 | uint64_t(0x04) << 30);
  // The same row drawn from "move" and from "MO\xC3\xA9VE" is identical.
  Fixture lower(1), upper(1);
  lower.label(0, "move");
  // The two bytes above 127 are skipped without leaving a space. The escape ends before V because
  // V is not a hex digit.
  upper.label(0, "MO\xC3\xA9VE");
  for (Fixture* f : {&lower, &upper}) halcyn_runtime_ui_enter_section(f->menu.get(), 0);
  Frame a(256, 224), b(256, 224);
  a.render(lower.menu.get());
  b.render(upper.menu.get());
  EXPECT_EQ(a.px, b.px);
}

TEST(RuntimeMenuSoftware, ToastLinesAndBox) {
  const RuntimeUiPalette pal = runtime_ui_palette(nullptr);
  for (int s : {1, 2}) {
    Fixture f(1);
    halcyn_runtime_ui_close(f.menu.get());
    // The blank line in the body still takes a row, so title and body make four lines.
    halcyn_runtime_ui_set_toast(f.menu.get(), "Saved", "ONE\n\nTWO");
    Frame fr(256 * s, 224 * s);
    fr.render(f.menu.get());
    SCOPED_TRACE(s);
    // Four lines: 9 units each plus 6, from y = 4 units; 8 + 4 = 12 units wide
    // past the widest line ("SAVED", 30 units).
    const int bw = 30 * s + 8 * s, bx = (fr.w - bw) / 2, by = 4 * s, bh = 9 * s * 4 + 6 * s;
    EXPECT_EQ(fr.at(bx, by), Solid(pal.accent));
    EXPECT_EQ(fr.at(bx + bw - 1, by + bh - 1), Solid(pal.accent));
    EXPECT_EQ(fr.at(bx - 1, by), kGame) << "a closed menu has no backdrop";
    EXPECT_EQ(fr.at(bx, by + bh), kGame);
    auto count = [&](int line, uint32_t colour) {
      int n = 0;
      for (int y = 8 * s + 9 * s * line; y < 8 * s + 9 * s * line + 7 * s; y++)
        for (int x = bx; x < bx + bw; x++) n += fr.at(x, y) == Solid(colour);
      return n;
    };
    EXPECT_GT(count(0, pal.accent), 0) << "the title in accent";
    EXPECT_GT(count(1, pal.bright_text), 0);
    EXPECT_EQ(count(2, pal.bright_text), 0) << "the empty line";
    EXPECT_GT(count(3, pal.bright_text), 0);
  }
}

TEST(RuntimeMenuSoftware, EachFrameCountsOneStatusTick) {
  Fixture f(1);
  Frame fr(256, 224);
  halcyn_runtime_ui_set_status(f.menu.get(), "Hello");
  // Stops one frame short, so the exact tick on which the counter reaches zero can be checked.
  for (int i = 0; i < kHalcynUiStatusLong - 1; i++) fr.render(f.menu.get());
  EXPECT_EQ(f.menu->status_frames, 1);
  fr.render(f.menu.get());
  EXPECT_EQ(f.menu->status_frames, 0);
  // A prompt that has run out arms again.
  EXPECT_EQ(halcyn_runtime_ui_confirm(f.menu.get(), &f.items[0], nullptr), 0);
  // Renders until the prompt has run out, so the next confirm arms it again. The one after that
  // has no frame in between and succeeds.
  for (int i = 0; i < kHalcynUiStatusLong; i++) fr.render(f.menu.get());
  EXPECT_EQ(halcyn_runtime_ui_confirm(f.menu.get(), &f.items[0], nullptr), 0);
  EXPECT_EQ(halcyn_runtime_ui_confirm(f.menu.get(), &f.items[0], nullptr), 1);
}

TEST(RuntimeMenuSoftware, PaletteFollowsTheThemeTags) {
  struct Row {
    const char* tag;
    RuntimeUiPalette pal;
  };
  // "GB" is the start of "GBA" and "gbc", yet each has its own row, so the whole tag has to be
  // compared. A null tag gives the same colours as SNES.
  const Row rows[] = {
      {"ps2", {0x121725, 0x2D7CFF, 0x283147, 0x202C45, 0x7D89A2, 0xE8EBF5}},
      {"GBA", {0x17152A, 0x766CF0, 0x342F52, 0x292545, 0x8582A4, 0xEBEAF4}},
      {"gbc", {0x1A121D, 0x9A5CFF, 0x3B2943, 0x2D1F34, 0x97899E, 0xEEEAF0}},
      {"GB", {0x141A0F, 0x9A5CFF, 0x2D381F, 0x232C18, 0x8A9279, 0xE9ECDF}},
      {"GE", {0x111725, 0x16A1E6, 0x25344B, 0x1F2C43, 0x7E8AA3, 0xE9ECF5}},
      {"NDS", {0x13151A, 0x5392EC, 0x343B44, 0x212A30, 0x8E97A2, 0xEBEFF4}},
      {"N64", {0x181A1D, 0x3473DF, 0x34363B, 0x2C2E34, 0x898E97, 0xECEDF0}},
      {"NES", {0x181B1E, 0xE43127, 0x33373C, 0x2C2F36, 0x898E95, 0xEBEBED}},
      {"SNES", {0x131A28, 0x9A5CFF, 0x2B3550, 0x242F46, 0x8690A8, 0xEBEDF6}},
      {nullptr, {0x131A28, 0x9A5CFF, 0x2B3550, 0x242F46, 0x8690A8, 0xEBEDF6}},
  };
  for (const Row& r : rows) {
    RuntimeUiPalette p = runtime_ui_palette(r.tag);
    SCOPED_TRACE(r.tag ? r.tag : "null");
    EXPECT_EQ(p.panel, r.pal.panel);
    EXPECT_EQ(p.accent, r.pal.accent);
    EXPECT_EQ(p.separator, r.pal.separator);
    EXPECT_EQ(p.selection, r.pal.selection);
    EXPECT_EQ(p.dim_text, r.pal.dim_text);
    EXPECT_EQ(p.bright_text, r.pal.bright_text);
  }
}

}  // namespace
