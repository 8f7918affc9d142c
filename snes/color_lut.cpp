// Screen colour table (see color_lut.h). The table is allocated on its first
// build and kept for the process; a later build of another kind rebuilds it in
// place.
#include "snes/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Turns 15-bit console colours into sRGB-encoded 0xRRGGBB values through a precomputed table. A
// set-up call chooses a row of kScreens, build_table fills the table from it, and g_active then
// decides whether snes_color_lut_map looks pixels up or copies them. Table and flag are shared by
// the whole process without a lock, so set-up and mapping must not overlap.
struct ScreenParams {
  double prim[3][2];  // red, green, blue chromaticities (x, y)
  double exponent, lift, gain;
};

constexpr double kWhite[2] = {0.3127, 0.329};  // D65
// Indexed by the kScreen values, in the same order as kNames. The raw row can stay empty because
// set-up returns before building it; its zero y values would divide by zero in rgb_to_xyz.
constexpr ScreenParams kScreens[4] = {
    {},
    {{{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}}, 2.4, 0.004, 0.92},
    {{{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}}, 2.5, 0.012, 0.9},
    {{{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}}, 2.35, 0.002, 0.95},
};
constexpr double kSrgb[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
const char* const kNames[4] = {"raw", "crt", "composite", "trinitron"};
const char* const kDisplayNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};

uint32_t* g_lut = nullptr;
int g_active = 0;

using Mat = double[3][3];

void mat_inverse(const Mat m, Mat out) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      // Rows come from c and columns from r, which transposes the cofactors, and the cyclic order
      // supplies their signs: out[0][1] is (m[2][1] * m[0][2] - m[2][2] * m[0][1]) / det.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
}

// RGB to XYZ: the primaries' XYZ columns scaled so that (1, 1, 1) gives the white point.
void rgb_to_xyz(const double prim[3][2], Mat out) {
  Mat p;
  for (int c = 0; c < 3; c++) {
    const double x = prim[c][0], y = prim[c][1];
    p[0][c] = x / y;
    p[1][c] = 1.0;
    p[2][c] = (1.0 - x - y) / y;
  }
  const double w[3] = {kWhite[0] / kWhite[1], 1.0, (1.0 - kWhite[0] - kWhite[1]) / kWhite[1]};
  Mat inv;
  mat_inverse(p, inv);
  double s[3];
  for (int r = 0; r < 3; r++) s[r] = inv[r][0] * w[0] + inv[r][1] * w[1] + inv[r][2] * w[2];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out[r][c] = p[r][c] * s[c];
}

uint8_t encode_channel(double v, double lift) {
  // Clamping first keeps out-of-gamut results in range, and black then lands on the lift: 0 with
  // lift 0.002 encodes as 12.92 * 0.002 * 255 + 0.5, which truncates to 7.
  v = std::fmin(1.0, std::fmax(v, 0.0)) * (1.0 - lift) + lift;
  if (v >= 1.0) v = 1.0;
  const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return (uint8_t)std::trunc(std::fmin(1.0, e) * 255.0 + 0.5);
}

bool build_table(int kind) {
  if (!g_lut) g_lut = static_cast<uint32_t*>(malloc(32768 * sizeof(uint32_t)));
  if (!g_lut) return false;
  const ScreenParams& sp = kScreens[kind];
  Mat to_xyz, srgb, from_xyz, m;
  rgb_to_xyz(sp.prim, to_xyz);
  rgb_to_xyz(kSrgb, srgb);
  mat_inverse(srgb, from_xyz);
  // Linear screen RGB goes to XYZ and on to linear sRGB. Both matrices share one white point, so
  // greys stay neutral.
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      m[r][c] = from_xyz[r][0] * to_xyz[0][c] + from_xyz[r][1] * to_xyz[1][c] + from_xyz[r][2] * to_xyz[2][c];
  double lin[32];
  for (int c = 0; c < 32; c++) lin[c] = std::fmin(1.0, sp.gain * std::pow(c / 31.0, sp.exponent));
  for (uint32_t i = 0; i < 32768; i++) {
    // Red sits in the low five bits of the index, and snes_color_lut_map must pack it the same
    // way.
    const double in[3] = {lin[i & 31], lin[(i >> 5) & 31], lin[(i >> 10) & 31]};
    uint32_t out = 0;
    for (int r = 0; r < 3; r++) {
      const double v = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2];
      out |= (uint32_t)encode_channel(v, sp.lift) << (16 - 8 * r);
    }
    g_lut[i] = out;
  }
  return true;
}

}  // namespace

int snes_color_lut_setup_kind(int kind) {
  // Cleared first, so raw, an unknown kind and a failed build leave mapping as a plain copy.
  g_active = 0;
  if (kind == kScreenRaw) return 0;
  if (kind < 0 || kind > kScreenTrinitron || !build_table(kind)) return -1;
  g_active = 1;
  return 1;
}

int snes_color_lut_setup() {
  // Read on every call, so a caller that changes the switch between set-ups sees it.
  const char* s = getenv("SNESHALCYN_SCREEN");
  int kind;
  if (!s || !*s || !snes_color_lut_kind_from_name(s, &kind) || kind == kScreenRaw) return 0;
  g_active = 0;
  g_active = build_table(kind) ? 1 : 0;
  return g_active;
}

bool snes_color_lut_kind_from_name(const char* name, int* kind) {
  if (!name || !kind) return false;
  for (int k = 0; k < 4; k++)
    if (strcmp(name, kNames[k]) == 0) {
      *kind = k;
      return true;
    }
  return false;
}

const char* snes_color_lut_kind_name(int kind) {
  return (kind >= 0 && kind <= kScreenTrinitron) ? kDisplayNames[kind] : kDisplayNames[0];
}

int snes_color_lut_active() { return g_active; }

void snes_color_lut_map(const uint32_t* src, uint32_t* dst, size_t count) {
  if (!src || !dst) return;
  if (!g_active || !g_lut) {
    if (src != dst) memmove(dst, src, count * sizeof(uint32_t));
    return;
  }
  for (size_t i = 0; i < count; i++) {
    const uint32_t s = src[i];
    // Keeps the top five bits of each channel: 0xFF8040 gives 31, 16 and 8, so the index is 31 +
    // 512 + 8192 = 8735.
    const uint32_t idx = ((s >> 19) & 0x1F) | (((s >> 11) & 0x1F) << 5) | (((s >> 3) & 0x1F) << 10);
    dst[i] = (s & 0xFF000000u) | g_lut[idx];
  }
}
