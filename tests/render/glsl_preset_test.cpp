// Shader preset reading without GL: the preset format's messages and keys,
// pass counts, lookup textures, parameters against "#pragma parameter",
// includes (with the self-include refused), the compile strings and the
// lookup beside the executable.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "framework/host_paths.h"
#include "render/glsl_preset.h"
#include "tests/common/temp_dir.h"

namespace {

// Writes presets and shader files into a temporary folder, parses them and checks the resulting
// records together with the text sent to standard error. Parse in the fixture does the writing and
// capturing, and leaves the messages in err for the test to compare. A parse may print a message
// and still succeed, so result and message are checked separately. Records that come back must be
// released with GlslShader_FreeRecords. The last tests cover the strings handed to the compiler
// and the search for shader files beside the executable.
const char kPass[] = "void main() {}\n";

struct GlslPresetTest : ::testing::Test {
  TempDir dir;
  std::string err;
  // Parses a preset of this text (with pass files a.glsl and b.glsl beside it).
  GlslShader* Parse(const std::string& text, const std::string& name = "p.glslp") {
    // Both pass files are rewritten on every call, so a test that needs its own shader text has to
    // use another file name.
    write_text(dir.file("a.glsl"), kPass);
    write_text(dir.file("b.glsl"), kPass);
    write_text(dir.file(name), text);
    // Capture surrounds the parse alone, so err holds the messages of this one call and replaces
    // those of the last.
    testing::internal::CaptureStderr();
    GlslShader* s = GlslShader_Parse(dir.file(name).c_str());
    err = testing::internal::GetCapturedStderr();
    return s;
  }
};

TEST_F(GlslPresetTest, MessagesAndRefusals) {
  const std::string p = dir.file("p.glslp");
  struct Case {
    const char* text;
    bool ok;
    std::string message;
  };
  const Case cases[] = {
      {"shaders = 1\njunk line\nshader0 = a.glsl\n", true, p + ":2: Expecting key=value\n"},
      {"# comment\nscale0 = 2\nshaders = 1\n", false, p + ":2: Expecting 'shaders'\nUnable to read file '" + p + "'\n"},
      {"shaders = 0\n", false, "Unable to read file '" + p + "'\n"},
      {"shaders = 21\n", false, "Unable to read file '" + p + "'\n"},
      {"shaders = 2\nshader0 = a.glsl\nshader1 = b.glsl\nscale_type3 = source\n", true,
       p + ":4: Unknown key 'scale_type3'\n"},
      {"shaders = 2\nshader0 = a.glsl\n", false, "shader1 attribute missing\n"},
      {"shaders = 1\nshader0 = missing.glsl\n", false, "Unable to read file '" + dir.file("missing.glsl") + "'\n"},
  };
  for (const Case& c : cases) {
    GlslShader* s = Parse(c.text);
    EXPECT_EQ(s != nullptr, c.ok) << c.text;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.text << "\n" << err;
    // Refused cases pass null here, so the release has to accept it.
    GlslShader_FreeRecords(s);
  }
  // An empty pass file is refused like a missing one, but with a message of its own.
  write_text(dir.file("empty.glsl"), "");
  GlslShader* s = Parse("shaders = 1\nshader0 = empty.glsl\n");
  EXPECT_EQ(s, nullptr);
  EXPECT_NE(err.find("Couldn't read shader in file '" + dir.file("empty.glsl") + "'\n"), std::string::npos) << err;
  EXPECT_EQ(GlslShader_Parse(dir.file("none.glslp").c_str()), nullptr);
}

TEST_F(GlslPresetTest, PassKeysSetTheirPassAndDefaults) {
  // The text mixes quoted values, a trailing comment, capitals in "Viewport" and "Repeat", and
  // four spellings of true: yes, on, true and 1.
  GlslShader* s = Parse(
      "shaders = \"2\"\n"
      "shader0 = a.glsl   # trailing comment\n"
      "shader1 = \"b.glsl\"\n"
      "scale_type0 = Viewport\n"
      "scale_type_y1 = absolute\n"
      "scale_x1 = 320\n"
      "scale_y1 = 2.5\n"
      "filter_linear0 = yes\n"
      "wrap_mode0 = Repeat\n"
      "wrap_mode1 = clamp\n"
      "mipmap_input1 = on\n"
      "frame_count_mod1 = 7\n"
      "float_framebuffer0 = true\n"
      "srgb_framebuffer1 = 1\n"
      "alias0 = first\n");
  ASSERT_NE(s, nullptr) << err;
  EXPECT_EQ(err, "");
  ASSERT_EQ(s->pass_count, 2);
  // Passes are stored from index 1, while preset keys count from 0: shader0 and the keys ending in
  // 0 describe passes[1].
  const GlslPass &p1 = s->passes[1], &p2 = s->passes[2];
  // scale_type0 sets both axes, whereas scale_type_y1 sets just the vertical one and leaves the
  // horizontal one of the second pass unset.
  EXPECT_EQ(p1.scale_type_x, kGlslScaleViewport);
  EXPECT_EQ(p1.scale_type_y, kGlslScaleViewport);
  EXPECT_EQ(p1.filter, static_cast<uint32_t>(GL_LINEAR));
  EXPECT_EQ(p1.wrap, static_cast<uint32_t>(GL_REPEAT));
  EXPECT_EQ(p1.float_framebuffer, 1);
  // No scale key names the first pass, so it keeps the default factor of 1.
  EXPECT_FLOAT_EQ(p1.scale_x, 1.0f);
  EXPECT_EQ(p2.scale_type_x, kGlslScaleUnset);
  EXPECT_EQ(p2.scale_type_y, kGlslScaleAbsolute);
  EXPECT_FLOAT_EQ(p2.scale_x, 320.0f);
  EXPECT_FLOAT_EQ(p2.scale_y, 2.5f);
  EXPECT_EQ(p2.filter, 0u) << "unset: the render decides";
  EXPECT_EQ(p2.wrap, static_cast<uint32_t>(GL_CLAMP_TO_EDGE)) << "clamp is valid in a core context";
  EXPECT_EQ(p2.mipmap_input, 1);
  EXPECT_EQ(p2.frame_count_mod, 7u);
  EXPECT_EQ(p2.srgb_framebuffer, 1);
  EXPECT_STREQ(p2.source, kPass);
  GlslShader_FreeRecords(s);
}

TEST_F(GlslPresetTest, LookupTexturesTakeTheFirstTenWithTheirKeys) {
  std::string names;
  // Twelve names, T0 to T11, are two more than the ten that are kept.
  for (int i = 0; i < 12; i++) {
    names += i ? ";T" : "T";
    names += std::to_string(i);
  }
  GlslShader* s = Parse("shaders = 1\nshader0 = a.glsl\ntextures = " + names +
                        "\ntextures = X\nT0 = img.png\nT0_wrap_mode = repeat\nT0_mipmap = true\nT0_linear = false\n"
                        "T11 = late.png\n");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->texture_count, 10);
  EXPECT_STREQ(s->textures[9].name, "T9");
  EXPECT_STREQ(s->textures[0].path, "img.png");
  EXPECT_EQ(s->textures[0].wrap, static_cast<uint32_t>(GL_REPEAT));
  EXPECT_TRUE(s->textures[0].mipmap);
  EXPECT_EQ(s->textures[0].filter, static_cast<uint32_t>(GL_NEAREST));
  // T1 has no keys of its own, so it shows the defaults: linear filtering and clamping to the
  // border.
  EXPECT_EQ(s->textures[1].filter, static_cast<uint32_t>(GL_LINEAR));
  EXPECT_EQ(s->textures[1].wrap, static_cast<uint32_t>(GL_CLAMP_TO_BORDER));
  EXPECT_NE(err.find("Unknown key 'textures'"), std::string::npos) << "a second list is not taken";
  // T11 fell beyond the tenth name, so its key belongs to no texture and is reported as unknown.
  EXPECT_NE(err.find("Unknown key 'T11'"), std::string::npos);
  GlslShader_FreeRecords(s);
}

TEST_F(GlslPresetTest, PresetValueSurvivesThePragmaDefaultButTakesItsRange) {
  write_text(dir.file("a.glsl"), "");
  // The second parameter line is indented, quotes its name and leaves out the step, and must still
  // be read.
  write_text(dir.file("p.glsl"),
             "#pragma parameter GAIN \"Gain\" 0.5 0.0 2.0 0.1\n"
             "  #pragma parameter \"BIAS\" \"Bias\" 0.25 0.0 1.0\n"
             "uniform float GAIN;\n");
  GlslShader* s = Parse("shaders = 1\nshader0 = p.glsl\nparameters = GAIN;OTHER\nGAIN = 3.5\n", "q.glslp");
  ASSERT_NE(s, nullptr) << err;
  ASSERT_EQ(s->parameter_count, 3);
  EXPECT_STREQ(s->parameters[0].name, "GAIN");
  EXPECT_TRUE(s->parameters[0].set_by_preset);
  EXPECT_FLOAT_EQ(s->parameters[0].value, 3.5f) << "clamped only when built";
  EXPECT_FLOAT_EQ(s->parameters[0].maximum, 2.0f);
  EXPECT_STREQ(s->parameters[2].name, "BIAS");
  EXPECT_FLOAT_EQ(s->parameters[2].value, 0.25f);
  EXPECT_STREQ(s->passes[1].source, "uniform float GAIN;\n") << "parameter lines are dropped";
  GlslShader_FreeRecords(s);
}

TEST_F(GlslPresetTest, IncludesAreReadInPlaceAndASelfIncludeIsRefused) {
  const std::string sub = dir.path + "/inc";
  std::filesystem::create_directories(sub);
  // deeper.h is named without a folder and lies in inc, so an include is looked up beside the file
  // that contains it, not beside the main shader.
  write_text(sub + "/common.h", "#include \"deeper.h\"\nint common;\n");
  write_text(sub + "/deeper.h", "int deeper;\n");
  write_text(dir.file("main.glsl"), "#version 330\n  #include \"inc/common.h\"\nvoid main() {}\n");
  GlslShader* s = Parse("shaders = 1\nshader0 = main.glsl\n");
  ASSERT_NE(s, nullptr) << err;
  // Each include line is replaced by the file's text in place, and the #version line stays first.
  EXPECT_STREQ(s->passes[1].source, "#version 330\nint deeper;\nint common;\nvoid main() {}\n");
  GlslShader_FreeRecords(s);

  write_text(dir.file("self.glsl"), "#include \"self.glsl\"\n");
  s = Parse("shaders = 1\nshader0 = self.glsl\n");
  EXPECT_EQ(s, nullptr);
  EXPECT_NE(err.find("Unable to read file '" + dir.file("self.glsl") + "'\n"), std::string::npos) << err;

  // A chain deeper than 16 files is refused too.
  for (int i = 0; i < 20; i++)
    write_text(dir.file("c" + std::to_string(i) + ".h"), "#include \"c" + std::to_string(i + 1) + ".h\"\n");
  // The chain c0 to c15 uses up the 16 files allowed, so the refusal names c16, although every
  // file up to c20 exists.
  write_text(dir.file("c20.h"), "int end;\n");
  s = Parse("shaders = 1\nshader0 = c0.h\n");
  EXPECT_EQ(s, nullptr);
  EXPECT_NE(err.find("Unable to read file '" + dir.file("c16.h") + "'\n"), std::string::npos) << err;
}

TEST_F(GlslPresetTest, CompileStringsAndSingleShaderFiles) {
  const char* parts[3];
  int lengths[3];
  // The source is handed over in three parts: the version line, the defines for the stage, and the
  // rest. The defines go between because #version has to come before other code in GLSL.
  GlslPass_SourceParts("#version 130\nbody\n", true, parts, lengths);
  // The first part is read by its length, not up to a terminating zero.
  EXPECT_EQ(std::string(parts[0], lengths[0]), "#version 130\n");
  EXPECT_STREQ(parts[1], "#define VERTEX\n#define PARAMETER_UNIFORM\n");
  EXPECT_STREQ(parts[2], "body\n");
  GlslPass_SourceParts("body\n", false, parts, lengths);
  // A source without a version line is given #version 330.
  EXPECT_STREQ(parts[0], "#version 330\n");
  EXPECT_STREQ(parts[1], "#define FRAGMENT\n#define PARAMETER_UNIFORM\n");
  EXPECT_STREQ(parts[2], "body\n");

  write_text(dir.file("one.glsl"), kPass);
  // A path to a shader instead of a preset yields one pass with default settings, again at index
  // 1.
  GlslShader* s = GlslShader_Parse(dir.file("one.glsl").c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pass_count, 1);
  EXPECT_EQ(s->passes[1].path, dir.file("one.glsl"));
  EXPECT_EQ(s->passes[1].wrap, static_cast<uint32_t>(GL_CLAMP_TO_BORDER));
  EXPECT_EQ(s->passes[1].scale_type_x, kGlslScaleUnset);
  GlslShader_FreeRecords(s);
}

TEST_F(GlslPresetTest, ShaderFolderIsLookedUpBesideTheExecutableFirst) {
  std::filesystem::create_directories(dir.path + "/assets/shaders");
  write_text(dir.path + "/assets/shaders/x.glsl", kPass);
  // The executable itself is never created; its folder is all the lookup needs.
  const std::string exe = dir.file("SorvexSNESHalcyn");
  sneshalcyn_set_exe_path_for_test(exe.c_str());
  char* found = GlslShader_ResolvePath("assets/shaders/x.glsl");
  char* missing = GlslShader_ResolvePath("assets/shaders/y.glsl");
  // The temporary folder has no "shaders" folder directly inside it, so this path also comes back
  // as given.
  char* other = GlslShader_ResolvePath("shaders/x.glsl");
  // The override outlasts the test, so it is cleared as soon as the lookups are done.
  sneshalcyn_set_exe_path_for_test(nullptr);
  EXPECT_STREQ(found, (dir.path + "/assets/shaders/x.glsl").c_str());
  EXPECT_STREQ(missing, "assets/shaders/y.glsl") << "falls back to the path as given";
  EXPECT_STREQ(other, "shaders/x.glsl");
  // The resolved paths belong to the caller, including those returned unchanged, and each one is
  // released with free.
  free(found);
  free(missing);
  free(other);
}

}  // namespace
