// The launcher window's theme: the colours, spacings, radii, font size and
// scan-line switch every launcher draw function receives, and the choice of
// one of the nine console themes by a host's console tag.
#pragma once
#include <cstdint>

struct LauncherColor {
  float r, g, b, a;
};

struct LauncherTheme {
  LauncherColor bg;
  LauncherColor bg_mid;
  LauncherColor surface;
  LauncherColor surface_raised;
  LauncherColor control;
  LauncherColor control_hover;
  LauncherColor border;
  LauncherColor accent;
  LauncherColor accent_deep;
  LauncherColor on_accent;
  LauncherColor highlight;
  LauncherColor text;
  LauncherColor text_muted;
  LauncherColor ok;
  LauncherColor warn;
  LauncherColor focus;
  LauncherColor scanline;
  float space_xs;
  float space_s;
  float space_m;
  float space_l;
  float radius_s;
  float radius_l;
  float row_h;
  float font_px;
  float size_large;  // carried for other hosts; the launcher window reads neither size
  float size_small;
  float focus_w;
  int32_t scanlines;
};

// Theme indexes in table order.
enum {
  kThemeDefault = 0,
  kThemePs,
  kThemeGba,
  kThemeGbc,
  kThemeGb,
  kThemeGe,
  kThemeN64,
  kThemeNds,
  kThemeNes,
  kThemeCount,
};

// The theme index a console tag selects (null or empty: the default). Only
// the first three characters count; letters in any case.
int launcher_theme_index_for_tag(const char* tag);
// The whole theme of an index (outside 0..8: the default).
LauncherTheme launcher_theme_at(int index);
LauncherTheme launcher_theme_for_tag(const char* tag);
