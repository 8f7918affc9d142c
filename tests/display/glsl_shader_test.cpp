// Shader presets on GL under a private X server: a two-pass preset read
// back, the history ring, the last pass's filter, parameter clamping and
// lookup images (a grey image widened to RGBA, a missing one reported).
#include <epoxy/gl.h>
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include "render/glsl_preset.h"
#include "tests/common/temp_dir.h"
#include "xvfb_display.h"

namespace {

// Pass text in the preset format's usual form: both stages in one file.
std::string PassSource(const std::string& fragment_body, const std::string& uniforms = "") {
  // The loader compiles the same text once with VERTEX and once with FRAGMENT defined. The extra
  // uniforms go ahead of main, because GLSL needs a declaration before its use, and the body lands
  // inside main, where uv and Texture are already known.
  return "#if defined(VERTEX)\n"
         "in vec4 VertexCoord;\nin vec4 TexCoord;\nout vec2 uv;\nuniform mat4 MVPMatrix;\n"
         "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
         "#elif defined(FRAGMENT)\n"
         "in vec2 uv;\nout vec4 FragColor;\nuniform sampler2D Texture;\n" +
         uniforms + "void main() {\n" + fragment_body + "}\n#endif\n";
}

struct GlslShaderTest : DisplayTest {
  TempDir dir;
  // These stay 0 when SetUp stops early, and TearDown relies on that to know whether there is
  // anything to delete.
  GLuint fb = 0, target = 0, input = 0;
  // Small enough for the input's ramps to fit a byte: the last column has red 15 * 16 = 240 and
  // the last row green 7 * 32 = 224.
  static constexpr int kW = 16, kH = 8;
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    g_video.Mode7Enabled = 1;
    Make(Config(1));
    ASSERT_TRUE(devices.uses_gl);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
    // The fixture draws into a texture of its own instead of the window, which gives the passes an
    // exact 16 x 8 target whatever size the window has.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // Input: column x has red x * 16, row y has green y * 32 (row 0 on top).
    std::vector<uint32_t> px(kW * kH);
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) px[y * kW + x] = 0xFF000000u | (x * 16u) << 16 | (y * 32u) << 8;
    glGenTextures(1, &input);
    glBindTexture(GL_TEXTURE_2D, input);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  void TearDown() override {
    // After a skip there may be no GL context, so no GL call is made unless the framebuffer
    // exists. The names are deleted before the base TearDown ends the display.
    if (fb) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fb);
      glDeleteTextures(1, &target);
      glDeleteTextures(1, &input);
    }
    DisplayTest::TearDown();
  }
  // The caller destroys the shader; null means the load failed. err is overwritten with whatever
  // was printed, even if that is nothing. GoogleTest allows one stderr capture at a time, so do
  // not call this inside another.
  GlslShader* Load(const std::string& name, std::string* err = nullptr) {
    testing::internal::CaptureStderr();
    GlslShader* s = GlslShader_CreateFromFile(dir.file(name).c_str());
    const std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return s;
  }
  // The target as the window would show it: row 0 at the top.
  std::vector<uint32_t> ReadTop() {
    std::vector<uint32_t> px(kW * kH), top(kW * kH);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    // GL returns the bottom row first, so top row 0 is taken from row 7 of what was read. Only the
    // read binding is touched, and it ends at 0; the draw framebuffer of the caller stays bound.
    // Alpha is masked off.
    glReadPixels(0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) top[y * kW + x] = px[(kH - 1 - y) * kW + x] & 0xFFFFFF;
    return top;
  }
};

TEST_F(GlslShaderTest, TwoPassPresetRendersIntoTheViewport) {
  write_text(dir.file("invert.glsl"), PassSource("FragColor = vec4(1.0 - texture(Texture, uv).rgb, 1.0);\n"));
  write_text(dir.file("copy.glsl"), PassSource("FragColor = vec4(texture(Texture, uv).rgb, 1.0);\n"));
  write_text(dir.file("two.glslp"),
             "shaders = 2\nshader0 = invert.glsl\nscale_type0 = source\nshader1 = copy.glsl\n");
  std::string err;
  GlslShader* s = Load("two.glslp", &err);
  ASSERT_NE(s, nullptr) << err;
  // The last pass draws into whatever framebuffer is bound on entry, and ReadTop reads this one.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
  glViewport(0, 0, kW, kH);
  SorvexTextureRef frame{input, kW, kH};
  GlslShader_Render(s, &frame, 0, 0, kW, kH);
  EXPECT_EQ(frame.name, input) << "no history: the record stays";
  GLint bound = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), fb) << "the entry framebuffer is bound again";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<uint32_t> top = ReadTop();
  // Inverting once and then copying leaves the complement. Pixel (3, 2) was red 48, green 64, blue
  // 0 and becomes red 207, green 191, blue 255. A picture turned upside down would fail in the
  // green ramp.
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++)
      ASSERT_EQ(top[y * kW + x], (255u - x * 16) << 16 | (255u - y * 32) << 8 | 255u) << x << "," << y;
  EXPECT_EQ(s->passes[1].width, kW) << "source scale";
  GlslShader_Destroy(s);
}

TEST_F(GlslShaderTest, HistoryUniformsMakeARingThatHandsBackOtherTextures) {
  write_text(dir.file("prev.glsl"),
             PassSource("FragColor = texture(Texture, uv) + texture(PrevTexture, uv) + texture(Prev2Texture, uv);\n",
                        "uniform sampler2D PrevTexture;\nuniform sampler2D Prev2Texture;\n"));
  std::string err;
  GlslShader* s = Load("prev.glsl", &err);
  ASSERT_NE(s, nullptr) << err;
  EXPECT_EQ(s->history_count, 3);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
  SorvexTextureRef frame{input, kW, kH};
  // seen[0] is the input and seen[i + 1] the texture handed back by render i, so seen[4] below is
  // the result of the fourth render.
  std::vector<uint32_t> seen{input};
  for (int i = 0; i < 10; i++) {
    GlslShader_Render(s, &frame, 0, 0, kW, kH);
    EXPECT_NE(frame.name, seen.back()) << "render " << i;
    seen.push_back(frame.name);
    // The caller fills what it got, as the presenter does.
    if (frame.width == 0) {
      // A width of 0 marks a record whose texture has no storage yet. Its contents are left
      // undefined, because this test compares names and not pixels.
      glBindTexture(GL_TEXTURE_2D, frame.name);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glBindTexture(GL_TEXTURE_2D, 0);
      frame.width = kW;
      frame.height = kH;
    }
  }
  EXPECT_EQ(seen[4], input) << "the first frame comes back after the history count of renders";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  GlslShader_Destroy(s);
}

TEST_F(GlslShaderTest, LastPassFilterFollowsTheSettingAndParametersAreClamped) {
  write_text(dir.file("gain.glsl"), "#pragma parameter GAIN \"Gain\" 0.5 0.0 2.0\n" +
                                        PassSource("FragColor = texture(Texture, uv) * GAIN;\n",
                                                   "uniform float GAIN;\n"));
  write_text(dir.file("p.glslp"),
             "shaders = 2\nshader0 = gain.glsl\nshader1 = gain.glsl\nparameters = GAIN\nGAIN = 3.5\n");
  std::string err;
  GlslShader* s = Load("p.glslp", &err);
  ASSERT_NE(s, nullptr) << err;
  ASSERT_EQ(s->parameter_count, 1);
  EXPECT_FLOAT_EQ(s->parameters[0].value, 2.0f);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
  // Linear comes first, so the second round also shows that the setting can be taken back on a
  // shader that has already rendered.
  for (bool linear : {true, false}) {
    GlslShader_SetLinearFiltering(s, linear);
    SorvexTextureRef frame{input, kW, kH};
    GlslShader_Render(s, &frame, 0, 0, kW, kH);
    GLint first = 0, last = 0;
    // Filters belong to the texture being sampled. The first pass samples the input and the last
    // one samples passes[1].texture, so these two show what each pass reads with.
    glBindTexture(GL_TEXTURE_2D, input);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &first);
    glBindTexture(GL_TEXTURE_2D, s->passes[1].texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &last);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(first, GL_NEAREST) << "an earlier pass without filter_linear";
    EXPECT_EQ(last, linear ? GL_LINEAR : GL_NEAREST);
  }
  GlslShader_Destroy(s);
}

TEST_F(GlslShaderTest, LookupImagesGreyIsWidenedAndAMissingOneIsReported) {
  const unsigned char grey[4] = {200, 200, 200, 200};
  ASSERT_TRUE(stbi_write_png(dir.file("grey.png").c_str(), 2, 2, 1, grey, 2));
  write_text(dir.file("lut.glsl"),
             PassSource("FragColor = vec4(texture(LUT, uv).rgb, 1.0);\n", "uniform sampler2D LUT;\n"));
  write_text(dir.file("p.glslp"),
             "shaders = 1\nshader0 = lut.glsl\ntextures = LUT;GONE\nLUT = grey.png\nLUT_wrap_mode = clamp\n"
             "GONE = gone.png\n");
  std::string err;
  GlslShader* s = Load("p.glslp", &err);
  // The image that cannot be read is reported on stderr, but the preset still loads and the pass
  // that uses the other image still draws.
  ASSERT_NE(s, nullptr) << err;
  EXPECT_NE(err.find("Unable to read PNG '" + dir.file("gone.png") + "'\n"), std::string::npos) << err;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "no luminance format, no GL_CLAMP";
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
  SorvexTextureRef frame{input, kW, kH};
  GlslShader_Render(s, &frame, 0, 0, kW, kH);
  // 200 is 0xC8 and must appear in all three channels. A one-channel texture sampled as it is
  // would give red alone, 0xC80000.
  for (uint32_t px : ReadTop()) ASSERT_EQ(px, 0xC8C8C8u);
  GlslShader_Destroy(s);

  write_text(dir.file("bad.glsl"), PassSource("FragColor = undefined_name;\n"));
  // A pass that does not compile fails the whole load, so there is no shader to destroy; the
  // message must name the file.
  EXPECT_EQ(Load("bad.glsl", &err), nullptr);
  EXPECT_NE(err.find("Error compiling fragment shader in file '" + dir.file("bad.glsl") + "':\n"), std::string::npos)
      << err;
}

}  // namespace
