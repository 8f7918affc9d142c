// The nine console themes as one colour table, and the tag rule that picks
// one. Sizes are the same in every theme; only colours and the scan-line
// switch differ.
#include "launcher/launcher_theme.h"

#include <cctype>

namespace {

// Turns a console tag into a complete theme, returned by value. The tag is reduced to an index,
// the index picks one constant row of colours, and that row is expanded into a LauncherTheme with
// alpha, the shared colours and the sizes added. No state is kept between calls, so their order
// does not matter. Unknown tags and indexes out of range both end on the default row, so a caller
// gets a filled theme for any input.
struct Rgb {
  float r, g, b;
};

// One row per theme; columns in the record's colour order, `ok`, `warn`,
// `focus` and `scanline` are shared and filled in by launcher_theme_at.
struct ThemeColours {
  // The rows of kThemes are positional, so the order of these fields is part of the table.
  // Swapping two colours here still compiles but exchanges them in all nine themes; a colour
  // inserted in the middle needs a value at the same place in each row.
  Rgb bg, bg_mid, surface, surface_raised, control, control_hover, border, accent, accent_deep, on_accent,
      highlight, text, text_muted;
  int32_t scanlines;
};

// The theme index is used directly as the subscript, so rows must stay in the order of the kTheme
// enum. A new enum entry without a row would still compile: the array takes its size from
// kThemeCount and the last row would be all zero, which is black text on black.
const ThemeColours kThemes[kThemeCount] = {
    // default
    {{0.039f, 0.051f, 0.086f}, {0.071f, 0.09f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
     {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.0f},
     {0.431f, 0.247f, 0.812f}, {1, 1, 1}, {0.604f, 0.361f, 1.0f}, {0.925f, 0.933f, 0.965f},
     {0.529f, 0.565f, 0.659f}, 1},
    // PS
    {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.11f, 0.153f, 0.251f},
     {0.086f, 0.114f, 0.18f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.18f, 0.49f, 1.0f},
     {0.102f, 0.353f, 0.839f}, {1, 1, 1}, {0.18f, 0.49f, 1.0f}, {0.91f, 0.925f, 0.961f}, {0.494f, 0.541f, 0.639f},
     0},
    // GBA
    {{0.047f, 0.043f, 0.09f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
     {0.118f, 0.11f, 0.2f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
     {0.325f, 0.29f, 0.741f}, {1, 1, 1}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
     {0.525f, 0.51f, 0.647f}, 0},
    // GBC
    {{0.055f, 0.039f, 0.063f}, {0.09f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
     {0.129f, 0.09f, 0.145f}, {0.18f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
     {0.643f, 0.157f, 0.451f}, {1, 1, 1}, {0.604f, 0.361f, 1.0f}, {0.937f, 0.918f, 0.945f},
     {0.596f, 0.541f, 0.62f}, 0},
    // GB
    {{0.043f, 0.055f, 0.031f}, {0.071f, 0.09f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
     {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.18f, 0.22f, 0.125f}, {0.545f, 0.675f, 0.059f},
     {0.376f, 0.51f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.0f}, {0.914f, 0.929f, 0.878f},
     {0.545f, 0.573f, 0.475f}, 0},
    // GE
    {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
     {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.09f, 0.635f, 0.902f},
     {0.055f, 0.451f, 0.702f}, {1, 1, 1}, {0.09f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
     {0.498f, 0.545f, 0.643f}, 1},
    // N64
    {{0.075f, 0.078f, 0.086f}, {0.106f, 0.11f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
     {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
     {0.686f, 0.145f, 0.114f}, {1, 1, 1}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
     {0.541f, 0.557f, 0.596f}, 0},
    // NDS
    {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
     {0.094f, 0.11f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
     {0.047f, 0.553f, 0.667f}, {0.02f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
     {0.557f, 0.596f, 0.639f}, 0},
    // NES
    {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.18f},
     {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.2f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
     {0.659f, 0.118f, 0.09f}, {1, 1, 1}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
     {0.541f, 0.557f, 0.588f}, 1},
};

// The table stores no alpha; this supplies 1.0 for the colours taken from a row.
LauncherColor opaque(Rgb c) { return {c.r, c.g, c.b, 1.0f}; }

}  // namespace

int launcher_theme_index_for_tag(const char* tag) {
  if (!tag || !tag[0]) return kThemeDefault;
  // The unsigned char cast matters: toupper is undefined for negative values other than EOF, which
  // a byte above 127 becomes where char is signed.
  const char a = (char)toupper((unsigned char)tag[0]);
  const char b = (char)toupper((unsigned char)tag[1]);
  // The third character is read only when the second is not the terminator, so a one-letter tag is
  // not read past its end.
  const char c = b ? (char)toupper((unsigned char)tag[2]) : '\0';
  switch (a) {
    case 'P':
      // Two letters decide here and the rest is ignored, so "ps" and "PS2" both give kThemePs.
      return b == 'S' ? kThemePs : kThemeDefault;
    case 'G':
      // "GB" with any third character other than A or C, or with none, stays kThemeGb: "gbc" gives
      // kThemeGbc, "GBX" gives kThemeGb. The N tags below are stricter and need all three
      // characters, so "NE" falls back to the default.
      if (b == 'B') return c == 'A' ? kThemeGba : c == 'C' ? kThemeGbc : kThemeGb;
      return b == 'E' ? kThemeGe : kThemeDefault;
    case 'N':
      if (b == 'D') return c == 'S' ? kThemeNds : kThemeDefault;
      if (b == '6') return c == '4' ? kThemeN64 : kThemeDefault;
      if (b == 'E') return c == 'S' ? kThemeNes : kThemeDefault;
      return kThemeDefault;
    default:
      return kThemeDefault;
  }
}

LauncherTheme launcher_theme_at(int index) {
  if (index < 0 || index >= kThemeCount) index = kThemeDefault;
  const ThemeColours& t = kThemes[index];
  // Value-initialised, so a field added to the record but not assigned below reads as zero instead
  // of garbage.
  LauncherTheme th{};
  th.bg = opaque(t.bg);
  th.bg_mid = opaque(t.bg_mid);
  th.surface = opaque(t.surface);
  th.surface_raised = opaque(t.surface_raised);
  th.control = opaque(t.control);
  th.control_hover = opaque(t.control_hover);
  th.border = opaque(t.border);
  th.accent = opaque(t.accent);
  th.accent_deep = opaque(t.accent_deep);
  th.on_accent = opaque(t.on_accent);
  th.highlight = opaque(t.highlight);
  th.text = opaque(t.text);
  th.text_muted = opaque(t.text_muted);
  th.ok = {0.275f, 0.89f, 0.608f, 1.0f};
  th.warn = {0.961f, 0.698f, 0.235f, 1.0f};
  th.focus = {0.22f, 0.882f, 0.902f, 1.0f};
  // The one translucent colour, black at 18 %. It is filled in for all themes, also those whose
  // `scanlines` switch is 0, so the switch and not this colour tells whether a theme has scan
  // lines.
  th.scanline = {0, 0, 0, 0.18f};
  th.space_xs = 4;
  th.space_s = 8;
  th.space_m = 16;
  th.space_l = 24;
  th.radius_s = 6;
  th.radius_l = 14;
  th.row_h = 44;
  th.font_px = 18;
  th.size_large = 34;
  th.size_small = 13;
  th.focus_w = 2.5f;
  th.scanlines = t.scanlines;
  return th;
}

LauncherTheme launcher_theme_for_tag(const char* tag) { return launcher_theme_at(launcher_theme_index_for_tag(tag)); }
