// The GPU HD renderer's GLSL programs: the plane program (one Mode 7 scanline
// composed per output pixel, the same rules as the CPU region renderer in
// snes/hd_region.cpp), its double-precision affine build, the coordinate
// program that computes exact plane coordinates at native column boundaries
// for it, and the supersample resolve. Texture units and metadata layout are
// the renderer's (hd_gpu.cpp).
#include "render/hd_gpu_programs.h"

#include <epoxy/gl.h>

#include <cstdio>

// Three vertices cover the viewport; no vertex buffer is needed.
static const char kVertexSource[] = R"(#version 330 core
void main() {
  int i = gl_VertexID;
  vec2 p = vec2(float((i << 1) & 2), float(i & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Shared by the plane and coordinate programs: output coordinate to requested
// sample, so each sampling block maps its centre to a requested block.
#define HD_GLSL_MAP                                                         \
  "uint hd_map(uint X, uint R, uint O, uint f) {\n"                         \
  "  return ((2u * (X / f) + 1u) * (R / f)) / (2u * (O / f)) * f + X % f;\n" \
  "}\n"

// Floor division by a positive divisor, with non-negative operands only
// (integer division of negative values is not defined everywhere).
#define HD_GLSL_FDIV                               \
  "int hd_fdiv(int n, int d) {\n"                  \
  "  return n >= 0 ? n / d : -((-n + d - 1) / d);\n" \
  "}\n"

// Snaps to the nearest integer within rounding noise, as the CPU renderer
// does, so exact grid positions do not fall a texel short.
#define HD_GLSL_CANONICAL                                               \
  "#ifdef HD_AFFINE\n"                                                  \
  "double hd_canonical(double v) {\n"                                   \
  "  double n = floor(v + 0.5LF);\n"                                    \
  "  double tol = max(1048576.0LF, abs(v)) * 1.7763568394002505e-15LF;\n" \
  "  return abs(v - n) <= tol ? n : v;\n"                               \
  "}\n"                                                                 \
  "double hd_double(uvec2 w) { return packDouble2x32(w); }\n"           \
  "#endif\n"

// Scale 1, m0.x equal to 1 or a non-zero obj.w returns the native pixel as it is. Register lines
// stay in integers, taking the whole part b out of q before multiplying by the scale, which keeps
// the products small. Double-precision lines interpolate the coordinate plane; within 2/65536 of a
// texel edge, where truncated fractions cannot decide, they recompute from doubles unless bit 1 of
// m4.w accepts the result. Colour candidates are words and the larger wins, so 0x5000 | index
// beats the 0x0500 default, while bits 8 to 11 carry the layer that selects colour maths.
// Brightness comes before the overlay blend.
static const char kPlaneSource[] = HD_GLSL_MAP HD_GLSL_FDIV HD_GLSL_CANONICAL R"(
uniform usampler2D native_plane;
uniform usampler2D object_plane;
uniform usampler2D palette_plane;
uniform isampler2D metadata;
uniform usampler2DArray picture;
uniform usampler2DArray tilemaps;
uniform usampler2D affine_plane;
uniform usampler2D overlay_plane;
uniform isampler2D coordinate_plane;
uniform uvec2 requested;
uniform uvec2 output_size;
uniform uint scale;
uniform uint sampling;
out vec4 frag;

vec4 hd_rgb(uint v) {
  return vec4(float((v >> 16) & 255u), float((v >> 8) & 255u), float(v & 255u), 255.0) / 255.0;
}

uint hd_picture_word(int layer, uint a) {
  return texelFetch(picture, ivec3(int(a & 255u), int((a >> 8) & 127u), layer), 0).r;
}

// Register coordinates of one axis, all in 1/256 texel units.
int hd_register_axis(int o, int s, int r, int x, int sx, int sy, int a) {
  int q = o + x * s;
  int b = hd_fdiv(q, 256);
  return b + hd_fdiv((q - 256 * b) * a + sx * s + sy * r, 256 * a);
}

uint hd_direct(uint i) {
  return ((i & 7u) << 2) | (((i >> 3) & 7u) << 7) | (((i >> 6) & 3u) << 13);
}

uint hd_word_colour(uint word, uint flags, uint object_colour, int line) {
  uint layer = (word >> 8) & 15u;
  if (layer == 4u || layer == 6u) return object_colour & 0x7FFFu;
  if (layer == 0u && (flags & 1u) != 0u) return hd_direct(word & 255u);
  return texelFetch(palette_plane, ivec2(int(word & 255u), line), 0).r & 0x7FFFu;
}

bool hd_region(uint m, bool inside) {
  return m == 3u || (m == 1u && !inside) || (m == 2u && inside);
}

#ifdef HD_AFFINE
// One axis from the coordinate plane: interpolated in fixed point between the
// column's two boundaries, uncertain when close to a texel edge.
int hd_fixed_axis(int lo_whole, int lo_frac, int hi_whole, int hi_frac, int sx, int a, out bool certain) {
  if ((lo_frac & 65536) != 0) {
    certain = true;
    return lo_whole;
  }
  int frac = lo_frac & 65535;
  int delta = (hi_whole - lo_whole) * 65536 + (hi_frac & 65535) - frac;
  int numerator = frac * a + sx * delta;
  int den = a * 65536;
  int q = hd_fdiv(numerator, den);
  int rem = numerator - q * den;
  certain = !(rem <= 2 * a || rem >= den - 2 * a);
  return lo_whole + q;
}
#endif

void main() {
  uvec2 X = uvec2(gl_FragCoord.xy);
  uint Px = hd_map(X.x, requested.x, output_size.x, sampling);
  uint Py = hd_map(X.y, requested.y, output_size.y, sampling);
  ivec2 n = ivec2(int(Px / scale), int(Py / scale));
  int sx = int(Px % scale), sy = int(Py % scale), a = int(scale);
  uvec4 obj = texelFetch(object_plane, n, 0);
  ivec4 m0 = texelFetch(metadata, ivec2(0, n.y), 0);
  if (scale == 1u || m0.x == 1 || obj.w != 0u) {
    frag = hd_rgb(texelFetch(native_plane, n, 0).r);
    return;
  }
  ivec4 m1 = texelFetch(metadata, ivec2(1, n.y), 0);
  ivec4 m2 = texelFetch(metadata, ivec2(2, n.y), 0);
  ivec4 m3 = texelFetch(metadata, ivec2(3, n.y), 0);
  int x = m2.z + n.x;
  if (x < m2.w || x >= m3.x) {
    frag = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  uint mask = obj.z, ctrl = uint(m0.z);
  ivec4 m4 = texelFetch(metadata, ivec2(4, n.y), 0);
  ivec4 m5 = texelFetch(metadata, ivec2(5, n.y), 0);
  uint flags = uint(m5.z);
  uint index = 0u;
  if ((mask & 0x63u) != 0u) {
    ivec2 t;
#ifdef HD_AFFINE
    if (m0.x >= 3) {
      bool cx = false, cy = false;
      if ((m4.w & 1) != 0) {
        ivec4 lo = texelFetch(coordinate_plane, ivec2(n.x, int(X.y)), 0);
        ivec4 hi = texelFetch(coordinate_plane, ivec2(n.x + 1, int(X.y)), 0);
        t.x = hd_fixed_axis(lo.x, lo.z, hi.x, hi.z, sx, a, cx);
        t.y = hd_fixed_axis(lo.y, lo.w, hi.y, hi.w, sx, a, cy);
        if ((m4.w & 2) != 0) cx = cy = true;
      }
      if (!cx || !cy) {
        uvec4 r0 = texelFetch(affine_plane, ivec2(0, int(X.y)), 0);
        uvec4 r1 = texelFetch(affine_plane, ivec2(1, int(X.y)), 0);
        precise double px = double(x) + double(sx) / double(a);
        precise double tx = (hd_double(r0.xy) + px * hd_double(r1.xy)) / 256.0LF;
        precise double ty = (hd_double(r0.zw) + px * hd_double(r1.zw)) / 256.0LF;
        if (!cx) t.x = int(floor(hd_canonical(tx)));
        if (!cy) t.y = int(floor(hd_canonical(ty)));
      }
    } else
#endif
    {
      t.x = hd_register_axis(m1.x, m1.z, m2.x, x, sx, sy, a);
      t.y = hd_register_axis(m1.y, m1.w, m2.y, x, sx, sy, a);
    }
    bool outside = t.x < 0 || t.y < 0 || t.x >= 1024 || t.y >= 1024;
    bool fill = outside && (ctrl & 0x80u) != 0u;
    if (!(fill && (ctrl & 0x40u) == 0u)) {
      ivec2 p = t & 1023;
      uint tile;
      if (fill) {
        tile = 0u;
      } else if (m4.x > 0) {
        ivec2 cell = ((t + m5.xy) >> 3) & (m4.yz - 1);
        tile = texelFetch(tilemaps, ivec3(cell, m4.x - 1), 0).r;
      } else {
        tile = hd_picture_word(m0.y, uint((p.y >> 3) * 128 + (p.x >> 3))) & 255u;
      }
      index = hd_picture_word(m0.y, tile * 64u + uint((p.y & 7) * 8 + (p.x & 7))) >> 8;
    }
  }
  uint w = index != 0u ? (0x5000u | index) : 0x0500u;
  uint main_w = (mask & 1u) != 0u ? w : 0x0500u;
  uint sub_w = (mask & 2u) != 0u ? w : 0x0500u;
  if ((flags & 2u) != 0u && (index & 127u) != 0u) {
    uint o = ((index & 128u) != 0u ? 0x9100u : 0x1100u) | (index & 127u);
    if ((mask & 32u) != 0u && o > main_w) main_w = o;
    if ((mask & 64u) != 0u && o > sub_w) sub_w = o;
  }
  if ((mask & 4u) != 0u && obj.x > main_w) main_w = obj.x;
  if ((mask & 8u) != 0u && obj.x > sub_w) sub_w = obj.x;

  bool inside = (mask & 16u) != 0u;
  uint cws = uint(m3.z), math_byte = uint(m3.w);
  bool clip = hd_region((cws >> 6) & 3u, inside);
  uint layer = (main_w >> 8) & 15u;
  bool math = layer < 6u && !hd_region((cws >> 4) & 3u, inside) && ((math_byte >> layer) & 1u) != 0u;
  uint v = hd_word_colour(main_w, flags, obj.y, n.y);
  uint other = uint(m3.y) & 0x7FFFu;
  bool halve = math && (math_byte & 64u) != 0u && !clip;
  if (math && (cws & 2u) != 0u) {
    if ((sub_w & 255u) != 0u) other = hd_word_colour(sub_w, flags, obj.y, n.y);
    else halve = false;
  }
  uint brightness = uint(m0.w);
  uint rgb = 0u;
  for (int ch = 0; ch < 3; ch++) {
    int c = clip ? 0 : int((v >> (5 * ch)) & 31u);
    if (math) {
      int o = int((other >> (5 * ch)) & 31u);
      c = (math_byte & 128u) != 0u ? max(0, c - o) : c + o;
    }
    if (halve) c >>= 1;
    uint u = uint(min(c, 31));
    uint e = ((u << 3) | (u >> 2)) * brightness / 15u;
    rgb |= e << (16 - 8 * ch);
  }
  uint ov = texelFetch(overlay_plane, n, 0).r;
  uint alpha = ov >> 24;
  if (alpha != 0u) {
    uint blended = 0u;
    for (int sh = 0; sh <= 16; sh += 8) {
      uint c = (((rgb >> sh) & 255u) * (255u - alpha) + ((ov >> sh) & 255u) * 255u + 127u) / 255u;
      blended |= min(c, 255u) << sh;
    }
    rgb = blended;
  }
  frag = hd_rgb(rgb);
}
)";

// Writes one texel per native column boundary and output row: whole coordinates in x and y, 16-bit
// fractions in z and w. A coordinate of -1.25 becomes whole -2 and fraction 49152, so fractions
// are never negative. Bit 16 beside a fraction marks a zero step, which tells hd_fixed_axis to
// take the whole part without interpolating; the target therefore needs signed integer channels
// wider than 16 bits. Snapping comes before floor, or a value a rounding error below 5 would land
// in texel 4. Rows pass through the same hd_map as in the plane program, so both pick the same
// native line.
static const char kCoordinateSource[] = HD_GLSL_MAP HD_GLSL_CANONICAL R"(
uniform usampler2D affine_plane;
uniform isampler2D metadata;
uniform uint requested_height;
uniform uint output_height;
uniform uint scale;
uniform uint sampling;
out ivec4 coordinate;

void main() {
  ivec2 X = ivec2(gl_FragCoord.xy);
  uint py = hd_map(uint(X.y), requested_height, output_height, sampling);
  int line = int(py / scale);
  int x = texelFetch(metadata, ivec2(2, line), 0).z + X.x;
  uvec4 r0 = texelFetch(affine_plane, ivec2(0, X.y), 0);
  uvec4 r1 = texelFetch(affine_plane, ivec2(1, X.y), 0);
  double step_x = hd_double(r1.xy), step_y = hd_double(r1.zw);
  precise double tx = hd_canonical((hd_double(r0.xy) + double(x) * step_x) / 256.0LF);
  precise double ty = hd_canonical((hd_double(r0.zw) + double(x) * step_y) / 256.0LF);
  double wx = floor(tx), wy = floor(ty);
  int fx = int(floor((tx - wx) * 65536.0LF)), fy = int(floor((ty - wy) * 65536.0LF));
  if (step_x == 0.0LF) fx |= 65536;
  if (step_y == 0.0LF) fy |= 65536;
  coordinate = ivec4(int(wx), int(wy), fx, fy);
}
)";

// Averages the samples x samples block belonging to each target pixel. The normalised texels are
// turned back into 0 to 255 integers first, so the sum is exact, and adding half the count rounds
// to nearest: with samples 2, the values 10, 10, 11 and 11 give (42 + 2) / 4 = 11, while 10, 10,
// 10 and 11 give (41 + 2) / 4 = 10. Alpha is not averaged but written as 1.
static const char kResolveSource[] = R"(
uniform sampler2D plane;
uniform int samples;
out vec4 frag;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) * samples;
  uvec3 sum = uvec3(0u);
  for (int j = 0; j < samples; j++)
    for (int i = 0; i < samples; i++) sum += uvec3(round(texelFetch(plane, p + ivec2(i, j), 0).rgb * 255.0));
  uint count = uint(samples * samples);
  frag = vec4(vec3((sum + count / 2u) / count) / 255.0, 1.0);
}
)";

// The fragment sources carry no #version line, so they must go through hd_shader, which puts one
// in front. This one builds either way: without HD_AFFINE the double-precision branch drops out
// and lines take the register path.
const char* hd_plane_source() { return kPlaneSource; }
// Needs a non-zero affine argument when built: its main calls hd_double and hd_canonical, which
// exist only under HD_AFFINE, and uses doubles, which the 330 header does not offer.
const char* hd_coordinate_source() { return kCoordinateSource; }
const char* hd_resolve_source() { return kResolveSource; }

// Compiles one stage and returns its GL name, or 0 after printing the driver's log. On success the
// caller owns the shader and has to delete it; on failure nothing is left behind. Needs a current
// GL context, and affine has no effect on a vertex shader.
uint32_t hd_shader(uint32_t type, const char* source, int affine) {
  const GLuint shader = glCreateShader(type);
  if (!shader) return 0;
  // GLSL wants #version ahead of everything but comments and white space, so the header has to be
  // the first part. The vertex source already starts with its own version line and must not get a
  // second one.
  const char* header =
      type == GL_VERTEX_SHADER ? "" : (affine ? "#version 400 core\n#define HD_AFFINE 1\n" : "#version 330 core\n");
  const char* parts[2] = {header, source};
  // Null lengths mean both parts are NUL-terminated. GL copies the text during this call, so the
  // local array need not outlive it.
  glShaderSource(shader, 2, parts, nullptr);
  glCompileShader(shader);
  // Starting from 0 makes a status query that writes nothing count as a failed compile.
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    // Longer logs are cut to the buffer and still terminated; the zero fill leaves a printable
    // empty string if the driver writes nothing.
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    fprintf(stderr, "SNES HD GPU shader: %s\n", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Links a fragment source with the shared vertex shader and returns a program the caller owns, or
// 0 on failure. The vertex stage passes no varyings, and the fragment sources find their place
// through gl_FragCoord, so the same 330 vertex shader serves both builds. affine picks the
// fragment header and the word in the link message.
uint32_t hd_program_source(const char* fragment, int affine) {
  const GLuint vs = hd_shader(GL_VERTEX_SHADER, kVertexSource, 0);
  const GLuint fs = vs ? hd_shader(GL_FRAGMENT_SHADER, fragment, affine) : 0;
  // fs is also 0 when the vertex shader failed, so this one test covers both cases; the vertex
  // shader is released only if it was made.
  if (!fs) {
    if (vs) glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // Attached shaders are only marked for deletion here and go away with the program, so deleting
  // the program later frees everything. Doing this before the status check spares the failure path
  // from cleaning them up.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    fprintf(stderr, "SNES HD GPU %s program link: %s\n", affine ? "affine" : "register", log);
    // Also releases the two shaders still attached to it.
    glDeleteProgram(program);
    return 0;
  }
  // The program is linked but not made current, and its uniforms still hold GL's default of 0.
  // Samplers of different types may not share a texture unit when drawing, so the plane program
  // needs its units assigned before its first draw.
  return program;
}
