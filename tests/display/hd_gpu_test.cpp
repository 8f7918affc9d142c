// The GPU HD renderer under a private X server with Mesa's software GL: its
// limits at creation, the read-back target against the CPU region renderer
// on synthetic frames of every line kind, caching, refusals, the error
// fallback, the GL state it must leave alone, its log line and timers.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/hd_gpu.h"
#include "render/hd_gpu_fit.h"
#include "render/hd_gpu_programs.h"
#include "xvfb_display.h"

namespace {

struct HdGpuTest : DisplayTest {
  SnesHdGpu* gpu = nullptr;
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    // Written before Make, which creates the window and its context.
    g_video.Mode7Enabled = 1;  // the 4.0 core context
    Make(Config(1));
    ASSERT_TRUE(devices.uses_gl);
    gpu = Create(SnesHdGpuTestSeams{});
    ASSERT_NE(gpu, nullptr);
  }
  void TearDown() override {
    // A test that stops at a failed assertion can leave its seams set, so they are cleared here
    // before the next test creates a renderer.
    SnesHdGpuSetTestSeams(nullptr);
    // gpu is still null after a skip, which the destroy call accepts. It runs before the base
    // TearDown because the renderer's GL objects need their context.
    SnesHdGpuDestroy(gpu);
    DisplayTest::TearDown();
  }
  // The seams apply during creation alone and are cleared before returning; a test that wants to
  // disturb a later render sets them itself. A field left at zero keeps the real limit. stderr is
  // captured here, so no capture may be open around the call.
  static SnesHdGpu* Create(const SnesHdGpuTestSeams& seams, std::string* err = nullptr) {
    SnesHdGpuSetTestSeams(&seams);
    testing::internal::CaptureStderr();
    SnesHdGpu* g = SnesHdGpuCreate();
    const std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    SnesHdGpuSetTestSeams(nullptr);
    return g;
  }
};

// A random picture whose tile map uses tiles 0..31 and whose pixels are all colours.
std::vector<uint8_t> RandomPicture(std::mt19937& rng) {
  std::vector<uint8_t> p(kHdPictureBytes);
  // Tile map and pixel data are interleaved: even bytes hold tile numbers, kept to 0..31, and odd
  // bytes hold colour indices.
  for (size_t i = 0; i < p.size(); i += 2) {
    p[i] = static_cast<uint8_t>(rng() & 31);
    p[i + 1] = static_cast<uint8_t>(rng());
  }
  return p;
}

// One line of the kind with random plane, window, colour-math and overlay data.
void RandomLine(std::mt19937& rng, SnesHdLine* l, int kind, int width, int y, int tilemaps) {
  *l = SnesHdLine{};
  // Gives 0 to n - 1. n must not be 0, as it is the divisor.
  auto r = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  l->kind = static_cast<uint8_t>(kind);
  // One line in four is fully dark; the others get 10 to 15, so most of the picture stays bright
  // enough for a wrong colour to show.
  l->brightness = static_cast<uint8_t>(r(4) == 0 ? 0 : 15 - r(6));
  for (int x = 0; x < width; x++) {
    l->native[x] = rng() & 0xFFFFFF;
    // One pixel in eight is opaque. Of the others a third get a random alpha and the rest are
    // transparent, so the two ends and the blended range all occur.
    const uint32_t a = r(8) == 0 ? 255 : (r(3) == 0 ? r(256) : 0);
    // The colours are multiplied by alpha beforehand, so no channel exceeds it: 200 at alpha 128
    // is stored as 200 * 128 / 255 = 100.
    l->overlay[x] = a << 24 | ((r(256) * a / 255) << 16) | ((r(256) * a / 255) << 8) | (r(256) * a / 255);
    l->layerPixel[x] = static_cast<uint16_t>(r(2) ? rng() & 0xFFFF : 0);
    l->directColor[x] = static_cast<uint16_t>(rng() & 0x7FFF);
    l->windowFlags[x] = static_cast<uint8_t>(rng() & 0x7F);
    l->nativeWins[x] = r(16) == 0;
  }
  for (uint16_t& c : l->palette) c = static_cast<uint16_t>(rng() & 0x7FFF);
  l->firstColumn = static_cast<int16_t>(r(8));
  l->visibleStart = static_cast<int16_t>(r(6));
  // Lies between width + 3 and width + 8, while visibleStart lies between 0 and 5, so the limits
  // change from line to line.
  l->visibleEnd = static_cast<int16_t>(width + 8 - r(6));
  l->fixedColor = static_cast<uint16_t>(rng() & 0x7FFF);
  static const uint8_t kPlane[] = {0x00, 0x80, 0xC0};
  // The three values choose what shows outside the plane: 0x00 wraps around, 0x80 is transparent
  // and 0xC0 repeats tile 0.
  l->planeFlags = kPlane[r(3)];
  l->colorWindowSelect = static_cast<uint8_t>(rng() & 0xF2);
  l->colorMath = static_cast<uint8_t>(rng());
  l->modeFlags = static_cast<uint8_t>(r(4));
  l->lineNumber = static_cast<uint16_t>(y + 1);
  // tilemaps is tested first, so r is not called with 0. Indices count from 1, and a line that
  // skips this block keeps the 0 from the reset above.
  if (tilemaps && r(2)) {
    l->tilemapIndex = static_cast<uint16_t>(1 + r(tilemaps));
    l->tilemapScrollX = static_cast<int32_t>(r(2048)) - 1024;
    l->tilemapScrollY = static_cast<int32_t>(r(2048)) - 1024;
  }
  // Coordinates that leave the 1024 x 1024 plane now and then.
  const double sx = (static_cast<double>(r(1024)) - 512) * (r(2) ? 1.0 : 1.0 / 3), sy = static_cast<double>(r(1024)) - 512;
  // Origins run from 80 texels before the plane to almost 1120, in units of 1/256 texel, so both
  // edges are crossed.
  const double ox = static_cast<double>(r(1200 * 256)) - 80 * 256, oy = static_cast<double>(r(1200 * 256)) - 80 * 256;
  if (kind == kHdKindFixed) {
    // The order is origin x and y, then the step per column, then the step per row, as in
    // DrawPlaneCase. The row steps stay within one texel.
    const int32_t v[6] = {static_cast<int32_t>(ox), static_cast<int32_t>(oy), static_cast<int32_t>(sx),
                          static_cast<int32_t>(sy), static_cast<int32_t>(r(512)) - 256, static_cast<int32_t>(r(512)) - 256};
    memcpy(l->affineFixed, v, sizeof v);
  } else if (kind == kHdKindDouble) {
    // One line in eight has a horizontal step of exactly 0, an edge case for the interpolated kind
    // as well.
    const double start[4] = {ox, oy, r(8) == 0 ? 0.0 : sx, sy}, delta[4] = {sy, -sx, 0.0, r(3) * 0.5};
    memcpy(l->planeStart, start, sizeof start);
    memcpy(l->planeDelta, delta, sizeof delta);
  } else if (kind == kHdKindCamera) {
    const double cam[8] = {256.0 + y * 8, 40.0, -40.0, 256.0 + y * 8, 512, 600, static_cast<double>(r(64)), 300};
    memcpy(l->camera, cam, sizeof cam);
  }
}

struct FrameSpec {
  int width, lines, sampling;
  // An entry of 0 is replaced by the first kind, so the first one has to be set.
  int kinds[4];  // line kinds in turn
  int pictures, tilemaps;
};

// The seed fixes the whole frame, so a failing case comes back on the next run. The caller
// destroys the frame; null means that a building step was refused.
SnesHdFrame* MakeFrame(const FrameSpec& spec, uint32_t seed) {
  std::mt19937 rng(seed);
  SnesHdFrame* f = SnesHdFrameCreate(spec.width, spec.lines);
  if (!f || !SnesHdFrameSetSampling(f, spec.sampling)) return nullptr;
  // Pictures and tilemaps are added before the lines, because the lines carry indices into them
  // and take the tilemap count from the frame.
  for (int i = 0; i < spec.pictures; i++) SnesHdFrameAddPicture(f, RandomPicture(rng).data());
  for (int i = 0; i < spec.tilemaps; i++) {
    std::vector<uint8_t> cells(32 * 16);
    for (uint8_t& c : cells) c = static_cast<uint8_t>(rng() & 31);
    SnesHdFrameAddTilemap(f, cells.data(), 32, 16);
  }
  auto line = std::make_unique<SnesHdLine>();
  for (int y = 0; y < spec.lines; y++) {
    const int kind = spec.kinds[y % 4] ? spec.kinds[y % 4] : spec.kinds[0];
    RandomLine(rng, line.get(), kind, spec.width, y, static_cast<int>(f->tilemapCount));
    // Lines take the pictures in turn, so a frame with at least as many lines as pictures uses
    // every one. The inner test avoids a division by zero for frames without pictures.
    line->pictureIndex = static_cast<uint16_t>(y % (spec.pictures ? spec.pictures : 1));
    if (!SnesHdFrameSetLine(f, y, line.get())) return nullptr;
  }
  // Sealing comes last, after the final line is set; a frame that cannot be sealed is not handed
  // out.
  return SnesHdFrameSeal(f) ? f : nullptr;
}

std::vector<uint32_t> ReadTexture(uint32_t texture, uint32_t w, uint32_t h) {
  // glGetTexImage writes the whole level, so w and h must be the texture's real size or the buffer
  // would be too small. The caller's 2D binding is put back; the pack alignment stays at 4.
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return px;
}

// Renders full-target and compares every pixel with the CPU reference; the
// first few mismatches are printed with their position and both values.
int CompareWithReference(SnesHdGpu* gpu, const SnesHdFrame* f, uint32_t scale, std::string* report) {
  // Returns 0 for a match, -1 when nothing could be compared, otherwise a positive count. report
  // must be empty on entry, since text already in it counts as a mismatch. The capture ends before
  // the first return, so none is left open.
  SnesHdGpuResult res{};
  testing::internal::CaptureStderr();
  const bool ok = SnesHdGpuRender(gpu, f, scale, 0, 0, false, 1ull << 30, 0, 0, nullptr, nullptr, &res);
  testing::internal::GetCapturedStderr();
  if (!ok) {
    *report = "render refused";
    return -1;
  }
  if (res.width != f->width * scale || res.height != f->lineCount * scale) {
    *report = "not the full raster";
    return -1;
  }
  const std::vector<uint32_t> gpu_px = ReadTexture(res.texture, res.width, res.height);
  std::vector<uint32_t> cpu_px(gpu_px.size());
  // The last argument is the row pitch in bytes, hence four times the width.
  if (!SnesHdFrameRenderRegion(f, static_cast<int>(scale), 0, 0, static_cast<int>(res.width),
                               static_cast<int>(res.height), cpu_px.data(), res.width * 4)) {
    *report = "reference refused";
    return -1;
  }
  // A frame that drew only black or one colour would prove nothing.
  std::vector<uint32_t> distinct(cpu_px);
  std::sort(distinct.begin(), distinct.end());
  // Fewer than 16 distinct colours fill the report, which makes the count below start at 1 and
  // fails the caller even when both pictures agree.
  if (std::unique(distinct.begin(), distinct.end()) - distinct.begin() < 16) *report = "too few colours\n";
  int mismatches = report->empty() ? 0 : 1;
  for (size_t i = 0; i < gpu_px.size(); i++) {
    // The XOR leaves just the differing bits, and the mask drops alpha, so two pixels that differ
    // in alpha alone still match.
    if (((gpu_px[i] ^ cpu_px[i]) & 0xFFFFFF) == 0) continue;
    if (mismatches++ < 5) {
      char text[96];
      snprintf(text, sizeof text, "(%zu, %zu): gpu %06x cpu %06x\n", i % res.width, i / res.width,
               gpu_px[i] & 0xFFFFFF, cpu_px[i] & 0xFFFFFF);
      *report += text;
    }
  }
  return mismatches;
}

TEST_F(HdGpuTest, CreationChecksLimitsAndReportsTheRenderer) {
  std::string err;
  SnesHdGpu* g = Create(SnesHdGpuTestSeams{}, &err);
  ASSERT_NE(g, nullptr);
  GLint layers = 0, limit = 0;
  glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &layers);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  // The renderer takes as many array layers as GL offers but stops at 256, so the expected line
  // and byte count follow the driver this runs on.
  const uint32_t expect_layers = layers < 256 ? static_cast<uint32_t>(layers) : 256u;
  char line[256];
  snprintf(line, sizeof line, ", max texture%d, source layers%u\n", limit, expect_layers);
  EXPECT_EQ(err.rfind("SNES HD GPU available: ", 0), 0u) << err;
  EXPECT_NE(err.find(line), std::string::npos) << err;
  SnesHdGpuStats st{};
  ASSERT_TRUE(SnesHdGpuReadStats(g, 0, &st));
  // Each layer takes 65536 bytes, and 128 more of that size are counted besides the picture
  // layers. With 256 layers the sum is 384 * 65536 = 25165824.
  EXPECT_EQ(st.source_bytes, (expect_layers + 128ull) * 65536);
  EXPECT_EQ(st.timers_available, 1u);
  EXPECT_TRUE(SnesHdGpuSupportsAffine(g));
  SnesHdGpuDestroy(g);

  // Each entry is one below a least limit and leaves the others real: texture size 1023, 15
  // layers, 8 units. A refusal prints nothing. The values 1024, 16 and 9 are accepted further
  // down.
  const SnesHdGpuTestSeams refused[] = {
      {1023, 0, 0, false, false, 0}, {0, 15, 0, false, false, 0}, {0, 0, 8, false, false, 0}};
  for (const SnesHdGpuTestSeams& s : refused) {
    EXPECT_EQ(Create(s, &err), nullptr) << s.max_texture << " " << s.array_layers << " " << s.texture_units;
    EXPECT_EQ(err, "");
  }
  SnesHdGpuTestSeams old_gl{};
  old_gl.gl_version = 32;
  EXPECT_EQ(Create(old_gl, &err), nullptr) << "GL 3.2";
  SnesHdGpuTestSeams no_doubles{};
  // Version 33 is enough for the renderer itself and turns off just the affine program, whereas 32
  // refuses creation altogether.
  no_doubles.gl_version = 33;
  g = Create(no_doubles, &err);
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(SnesHdGpuSupportsAffine(g)) << "the affine program needs 4.0";
  SnesHdGpuDestroy(g);
  g = Create(SnesHdGpuTestSeams{1024, 16, 9, false, false, 0}, &err);
  ASSERT_NE(g, nullptr) << "the least limits are enough";
  EXPECT_NE(err.find("max texture1024, source layers16\n"), std::string::npos) << err;
  SnesHdGpuDestroy(g);
  EXPECT_FALSE(SnesHdGpuReadStats(nullptr, 0, &st));
  SnesHdGpuDestroy(nullptr);
}

TEST_F(HdGpuTest, ProgramBuildFailuresPrintTheirLog) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(hd_shader(GL_FRAGMENT_SHADER, "not glsl", 0), 0u);
  EXPECT_EQ(hd_program_source("void other() {}\n", 0), 0u) << "compiles, but has no main to link";
  const std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix, so the compile message must be the first thing
  // printed; the link message may follow anywhere.
  EXPECT_EQ(err.rfind("SNES HD GPU shader: ", 0), 0u) << err;
  EXPECT_NE(err.find("SNES HD GPU register program link: "), std::string::npos) << err;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(HdGpuTest, EveryLineKindMatchesTheCpuRendererPixelForPixel) {
  const FrameSpec specs[] = {
      {32, 8, 1, {1, 2, 1, 2}, 1, 0},    // native and register lines
      {48, 12, 1, {2, 2, 2, 2}, 2, 2},   // register lines with tilemaps
      {40, 10, 1, {3, 3, 2, 3}, 2, 1},   // interpolated perspective lines
      {64, 16, 1, {4, 4, 4, 4}, 1, 0},   // camera lines
      {36, 9, 2, {2, 3, 4, 1}, 2, 1},    // every kind, supersampled
  };
  uint32_t seed = 1;
  // Five specs at three scales make fifteen frames, seeded 1 to 15, so no picture is tested twice.
  for (const FrameSpec& spec : specs)
    for (uint32_t scale = 1; scale <= 3; scale++) {
      SnesHdFrame* f = MakeFrame(spec, seed++);
      ASSERT_NE(f, nullptr);
      std::string report;
      EXPECT_EQ(CompareWithReference(gpu, f, scale, &report), 0)
          << spec.width << "x" << spec.lines << " kinds " << spec.kinds[0] << spec.kinds[1] << spec.kinds[2]
          << spec.kinds[3] << " sampling " << spec.sampling << " scale " << scale << "\n"
          << report;
      SnesHdFrameDestroy(f);
    }
}

// One-line register frames over a picture whose tile map is all tile 1 and
// whose tiles 0 and 1 hold indices y * 8 + x + 1 and + 65; palette entry i
// is red i % 31. Returns the GPU's pixels of the line at the scale.
struct PlaneCase {
  uint8_t plane_flags, brightness;
  // Origin and step are in 1/256 texel: 256 moves one texel per column, 512 two. row_step is the
  // vertical step between rows in the same unit.
  int32_t origin_x, step_x, row_step;
  int sampling;
  uint32_t overlay3;  // overlay of column 3
};

// Draws one line of eight columns and drops alpha from the result, so callers can compare plain
// RGB. The vector is empty when the render is refused.
std::vector<uint32_t> DrawPlaneCase(SnesHdGpu* gpu, const PlaneCase& c, uint32_t scale) {
  std::vector<uint8_t> pic(kHdPictureBytes, 0);
  for (int i = 0; i < 128 * 128; i++) pic[2 * i] = 1;
  for (int tile = 0; tile < 2; tile++)
    for (int p = 0; p < 64; p++) pic[2 * (tile * 64 + p) + 1] = static_cast<uint8_t>(p + 1 + 64 * tile);
  SnesHdFrame* f = SnesHdFrameCreate(8, 1);
  SnesHdFrameSetSampling(f, c.sampling);
  SnesHdFrameAddPicture(f, pic.data());
  auto l = std::make_unique<SnesHdLine>();
  l->kind = kHdKindFixed;
  l->brightness = c.brightness;
  l->planeFlags = c.plane_flags;
  l->visibleEnd = 8;
  for (int x = 0; x < 8; x++) l->windowFlags[x] = kHdWinMain;
  // Red sits in the low five bits of a palette entry. Index 0 is black, so a transparent pixel
  // that shows the backdrop differs from texel index 1.
  for (int i = 0; i < 256; i++) l->palette[i] = static_cast<uint16_t>(i % 31);
  l->overlay[3] = c.overlay3;
  // The vertical origin and both cross terms are 0, so columns move along x and rows along y, and
  // the expected texels can be worked out by hand.
  const int32_t fixed[6] = {c.origin_x, 0, c.step_x, 0, 0, c.row_step};
  memcpy(l->affineFixed, fixed, sizeof fixed);
  SnesHdFrameSetLine(f, 0, l.get());
  SnesHdFrameSeal(f);
  SnesHdGpuResult res{};
  testing::internal::CaptureStderr();
  const bool ok = SnesHdGpuRender(gpu, f, scale, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res);
  testing::internal::GetCapturedStderr();
  std::vector<uint32_t> px;
  if (ok)
    for (uint32_t v : ReadTexture(res.texture, res.width, res.height)) px.push_back(v & 0xFFFFFF);
  SnesHdFrameDestroy(f);
  return px;
}

// Widens five bits to eight by repeating the top bits at the bottom: 12 becomes 96 + 3 = 99, and
// 31 becomes 255.
uint32_t Red(unsigned c5) { return ((c5 << 3) | (c5 >> 2)) << 16; }

TEST_F(HdGpuTest, PlaneRulesOutsideTheAreaBrightnessOverlayStepAndResolve) {
  const int32_t outside = -16 * 256;  // 16 texels left of the plane
  // Outside with $80: transparent, the backdrop (palette 0) shows.
  for (uint32_t px : DrawPlaneCase(gpu, {0x80, 15, outside, 0, 0, 1, 0}, 2)) EXPECT_EQ(px, 0u);
  // $C0 repeats tile 0: texel (0, 0) of tile 0 is index 1.
  for (uint32_t px : DrawPlaneCase(gpu, {0xC0, 15, outside, 0, 0, 1, 0}, 2)) EXPECT_EQ(px, Red(1));
  // $00 wraps to x = 1008, tile 1 of the map: index 65, red 3.
  for (uint32_t px : DrawPlaneCase(gpu, {0x00, 15, outside, 0, 0, 1, 0}, 2)) EXPECT_EQ(px, Red(65 % 31));
  // Brightness 0 is black where the overlay is transparent; an opaque overlay pixel shows.
  const std::vector<uint32_t> dark = DrawPlaneCase(gpu, {0x00, 0, 0, 256, 0, 1, 0xFF112233}, 2);
  // Eight columns by one line at scale 2 make 16 x 2 = 32 pixels. Checking the size first keeps
  // the indexing below in range.
  ASSERT_EQ(dark.size(), 32u);
  for (int x = 0; x < 16; x++) {
    // Column 3 covers output pixels 6 and 7 at scale 2. The second row must repeat the first.
    EXPECT_EQ(dark[x], x / 2 == 3 ? 0x112233u : 0u) << x;
    EXPECT_EQ(dark[16 + x], dark[x]);
  }
  // An x step of 0: every pixel samples the one column at the origin (x = 5,
  // tile 1: index 70).
  for (uint32_t px : DrawPlaneCase(gpu, {0x00, 15, 5 * 256, 0, 0, 1, 0}, 3)) EXPECT_EQ(px, Red(70 % 31));
  // Sampling 2 at scale 1: two texels across (step 2) and two rows down per
  // pixel; pixel 0 averages indices 65, 66, 73 and 74: red 24, 33, 90, 99 -> 62.
  const std::vector<uint32_t> mean = DrawPlaneCase(gpu, {0x00, 15, 0, 512, 512, 2, 0}, 1);
  ASSERT_EQ(mean.size(), 8u);
  // The sum is 246, and 246 / 4 = 61.5 rounds up to 62. The mean is taken after widening to eight
  // bits; averaging the five-bit reds first would give 57 or 66.
  EXPECT_EQ(mean[0], 62u << 16);
}

TEST_F(HdGpuTest, CachedPicturesAreNotUploadedAgainAndTooManyAreRefused) {
  SnesHdFrame* f = MakeFrame({32, 8, 1, {2, 2, 2, 2}, 3, 2}, 7);
  ASSERT_NE(f, nullptr);
  const uint32_t scale = 2, out_h = 8 * scale;
  const uint64_t planes = hd_gpu_plane_upload_bytes(32, 8, out_h);
  SnesHdGpuStats st{};
  SnesHdGpuResult res{};
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SnesHdGpuRender(gpu, f, scale, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res));
  SnesHdGpuReadStats(gpu, 0, &st);
  // The first render sends the line data, three pictures of 65536 bytes and two tilemaps of 512
  // bytes: 197632 bytes on top of the planes. The second sends the planes alone.
  EXPECT_EQ(st.upload_bytes, planes + 3 * 65536ull + 2 * 32 * 16);
  ASSERT_TRUE(SnesHdGpuRender(gpu, f, scale, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res));
  SnesHdGpuReadStats(gpu, 0, &st);
  EXPECT_EQ(st.upload_bytes, planes) << "every picture and tilemap was drawn before";
  SnesHdGpuReset(gpu);
  ASSERT_TRUE(SnesHdGpuRender(gpu, f, scale, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res));
  SnesHdGpuReadStats(gpu, 0, &st);
  EXPECT_EQ(st.upload_bytes, planes + 3 * 65536ull + 2 * 32 * 16) << "a reset forgets the caches";
  testing::internal::GetCapturedStderr();
  SnesHdFrameDestroy(f);

  SnesHdGpu* small = Create(SnesHdGpuTestSeams{0, 16, 0, false, false, 0});
  ASSERT_NE(small, nullptr);
  SnesHdFrame* many = MakeFrame({32, 17, 1, {2, 2, 2, 2}, 17, 0}, 8);
  SnesHdFrame* fits = MakeFrame({32, 16, 1, {2, 2, 2, 2}, 16, 0}, 9);
  ASSERT_NE(many, nullptr);
  // Seventeen pictures for sixteen layers, one too many. The count is checked first, because the
  // refusal below proves nothing if the frame holds fewer.
  ASSERT_EQ(many->pictureCount, 17u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SnesHdGpuRender(small, many, 1, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res));
  // Drawn after the refusal on purpose: having too many pictures rejects that frame but, unlike a
  // GL error, does not turn the renderer off.
  EXPECT_TRUE(SnesHdGpuRender(small, fits, 2, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res));
  testing::internal::GetCapturedStderr();
  std::string report;
  EXPECT_EQ(CompareWithReference(small, fits, 2, &report), 0) << "all sixteen layers in use\n" << report;
  SnesHdFrameDestroy(many);
  SnesHdFrameDestroy(fits);
  SnesHdGpuDestroy(small);
}

TEST_F(HdGpuTest, WithoutTheAffineBuildPerspectiveFramesAreRefused) {
  SnesHdGpu* g = Create(SnesHdGpuTestSeams{0, 0, 0, true, false, 0});
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(SnesHdGpuSupportsAffine(g));
  SnesHdGpuResult res{};
  testing::internal::CaptureStderr();
  // One perspective or camera line in four is enough to refuse the frame as a whole; it is not
  // drawn in part.
  for (int kind : {3, 4}) {
    SnesHdFrame* f = MakeFrame({32, 8, 1, {2, 2, kind, 2}, 1, 0}, 10);
    EXPECT_FALSE(SnesHdGpuRender(g, f, 2, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res)) << kind;
    SnesHdFrameDestroy(f);
  }
  testing::internal::GetCapturedStderr();
  SnesHdFrame* f = MakeFrame({32, 8, 1, {1, 2, 1, 2}, 1, 0}, 11);
  std::string report;
  // Native and register lines need no affine program and must still match the CPU exactly.
  EXPECT_EQ(CompareWithReference(g, f, 2, &report), 0) << report;
  SnesHdFrameDestroy(f);
  SnesHdGpuDestroy(g);
}

TEST_F(HdGpuTest, AGlErrorTurnsTheRendererOffForGood) {
  SnesHdFrame* f = MakeFrame({32, 8, 1, {2, 2, 2, 2}, 1, 0}, 12);
  SnesHdGpuResult res{};
  SnesHdGpuTestSeams seams{};
  seams.inject_error = true;
  SnesHdGpuSetTestSeams(&seams);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SnesHdGpuRender(gpu, f, 1, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res));
  // With the seam cleared, the next refusals can come only from the renderer remembering the
  // error, which holds for SnesHdGpuDraw too.
  SnesHdGpuSetTestSeams(nullptr);
  EXPECT_FALSE(SnesHdGpuRender(gpu, f, 1, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res));
  EXPECT_FALSE(SnesHdGpuDraw(gpu, f, 1, 32, 8));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("SNES HD GPU error0x500; native fallback\n"), std::string::npos) << err;
  // The renderer must fetch the error it met, here GL_INVALID_ENUM; left pending, it would be
  // blamed on the next caller that asks.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the error was taken";
  SnesHdFrameDestroy(f);
}

struct GlState {
  GLint program, vertex_array, active, viewport[4], scissor[4], unpack_alignment, unpack_row_length, unpack_buffer,
      draw_fb;
  GLboolean mask[4], blend, depth, cull, scissor_test, srgb;
  GLint tex2d[9], tex_array[9];
  // Compares raw bytes, padding included: nine GLboolean bytes are followed by three unused ones.
  // This works because ReadState clears the whole struct with memset before filling it.
  bool operator==(const GlState& o) const { return memcmp(this, &o, sizeof *this) == 0; }
};

GlState ReadState() {
  GlState s;
  memset(&s, 0, sizeof s);
  glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertex_array);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
  glGetIntegerv(GL_VIEWPORT, s.viewport);
  glGetIntegerv(GL_SCISSOR_BOX, s.scissor);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpack_alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s.unpack_row_length);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.unpack_buffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_fb);
  glGetBooleanv(GL_COLOR_WRITEMASK, s.mask);
  s.blend = glIsEnabled(GL_BLEND);
  s.depth = glIsEnabled(GL_DEPTH_TEST);
  s.cull = glIsEnabled(GL_CULL_FACE);
  s.scissor_test = glIsEnabled(GL_SCISSOR_TEST);
  s.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  // Walks nine units, the least number the renderer accepts, reading both kinds of binding, then
  // makes the caller's unit active again.
  for (int i = 0; i < 9; i++) {
    glActiveTexture(GL_TEXTURE0 + i);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex2d[i]);
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &s.tex_array[i]);
  }
  glActiveTexture(static_cast<GLenum>(s.active));
  return s;
}

TEST_F(HdGpuTest, DrawingLeavesTheCallersGlStateAlone) {
  GLuint tex[3], vao = 0, fb = 0, unpack = 0, prog = glCreateProgram();
  glGenTextures(3, tex);
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The draw target is 64 x 32, the size passed to SnesHdGpuDraw below, which draws into the bound
  // framebuffer.
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex[0], 0);
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &unpack);
  // The buffer has no storage, so an upload made while it is bound would fail with a GL error. The
  // renderer has to unbind it and bind it again afterwards.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack);
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D_ARRAY, tex[1]);
  glActiveTexture(GL_TEXTURE6);
  glBindTexture(GL_TEXTURE_2D, tex[2]);
  glViewport(3, 4, 5, 6);
  glScissor(1, 2, 3, 4);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 5);
  for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB}) glEnable(cap);
  const GlState before = ReadState();

  // All four line kinds, supersampling and a tilemap in one frame, so the state is checked after a
  // draw that uses each of them.
  SnesHdFrame* f = MakeFrame({32, 8, 2, {2, 3, 4, 1}, 1, 1}, 13);
  SnesHdGpuResult res{};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(SnesHdGpuRender(gpu, f, 2, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res));
  EXPECT_TRUE(SnesHdGpuDraw(gpu, f, 1, 64, 32));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ReadState() == before);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Back to GL's defaults before the objects are deleted, so the fixture's own teardown does not
  // run with masked colours or the scissor on.
  for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB}) glDisable(cap);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBindVertexArray(0);
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  glActiveTexture(GL_TEXTURE6);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(3, tex);
  glDeleteFramebuffers(1, &fb);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &unpack);
  glDeleteProgram(prog);
  SnesHdFrameDestroy(f);
}

TEST_F(HdGpuTest, SizeLineOnChangesVisibleSamplesAndReplacementRows) {
  SnesHdFrame* f = MakeFrame({32, 8, 1, {1, 1, 1, 1}, 0, 0}, 14);
  SnesHdGpuResult res{};
  testing::internal::CaptureStderr();
  // The line is printed when the mode or size changes, so the second, identical render adds
  // nothing and four successful renders give three lines. Bytes are width * height * 4: 64 * 16 *
  // 4 = 4096.
  EXPECT_TRUE(SnesHdGpuRender(gpu, f, 2, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res));
  EXPECT_TRUE(SnesHdGpuRender(gpu, f, 2, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res));
  EXPECT_TRUE(SnesHdGpuRender(gpu, f, 3, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res));
  EXPECT_TRUE(SnesHdGpuRender(gpu, f, 3, 96, 24, true, 1 << 30, 0, 0, nullptr, nullptr, &res));
  EXPECT_FALSE(SnesHdGpuRender(gpu, f, 3, 20000, 24, true, 1ull << 40, 0, 0, nullptr, nullptr, &res))
      << "above the texture limit: refused, not shrunk";
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[snes-hd] mode=full-target requested=2x raster=64x16 target=64x16 bytes=4096\n"
            "[snes-hd] mode=full-target requested=3x raster=96x24 target=96x24 bytes=9216\n"
            "[snes-hd] mode=visible-samples requested=3x raster=96x24 target=96x24 bytes=9216\n");
  EXPECT_TRUE(res.visible_samples);

  // Replacement rows stand in for the native ones.
  std::vector<uint32_t> rows(40 * 8, 0x123456);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SnesHdGpuRender(gpu, f, 1, 0, 0, false, 1 << 30, 40 * 4, 0, rows.data(), nullptr, &res));
  EXPECT_FALSE(SnesHdGpuRender(gpu, f, 1, 0, 0, false, 1 << 30, 31 * 4, 0, rows.data(), nullptr, &res))
      << "a pitch below width x 4";
  testing::internal::GetCapturedStderr();
  // Drawn once more after the refused call, so that res describes a finished render when its
  // texture is read.
  ASSERT_TRUE(SnesHdGpuRender(gpu, f, 1, 0, 0, false, 1 << 30, 40 * 4, 0, rows.data(), nullptr, &res));
  for (uint32_t px : ReadTexture(res.texture, res.width, res.height)) ASSERT_EQ(px & 0xFFFFFF, 0x123456u);
  SnesHdFrameDestroy(f);
}

TEST_F(HdGpuTest, TimersAreReadLateOrWhenWaitedFor) {
  SnesHdFrame* f = MakeFrame({32, 8, 1, {2, 2, 2, 2}, 1, 0}, 15);
  SnesHdGpuResult res{};
  SnesHdGpuStats st{};
  testing::internal::CaptureStderr();
  for (int i = 1; i <= 6; i++) {
    ASSERT_TRUE(SnesHdGpuRender(gpu, f, 2, 0, 0, false, 1 << 30, 0, 0, nullptr, nullptr, &res));
    SnesHdGpuReadStats(gpu, 0, &st);
    // The timed frame may lag behind the last one drawn but cannot be ahead of it; without
    // waiting, no exact number can be expected.
    EXPECT_LE(st.timed_frame, static_cast<uint64_t>(i));
  }
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(SnesHdGpuReadStats(gpu, 1, &st));
  EXPECT_EQ(st.frames, 6u);
  EXPECT_EQ(st.timed_frame, 6u) << "waiting reads the last frame's timers";
  // At scale 2 the 32 x 8 frame becomes 64 x 16, which takes 4096 bytes at four per pixel.
  EXPECT_EQ(st.width, 64u);
  EXPECT_EQ(st.requested_height, 16u);
  EXPECT_EQ(st.target_bytes, 64u * 16 * 4);
  SnesHdFrameDestroy(f);
}

}  // namespace
