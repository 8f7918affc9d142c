// The GPU HD renderer and shader presets through the program: the test build
// on shell_program.sfc in a window on the suite's own Xvfb. The comparison
// view opens on the GPU renderer; a preset beside the executable filters the
// screen (the cartridge never draws blue, its inverse does), with a FIFO
// as its lookup image refused; a preset that is missing is reported and the
// game is presented without one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/display/program_window.h"
#include "tests/display/xvfb_display.h"

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/shell_program.sfc";

struct ProgramHd : DisplayTest {
  TempDir dir;
  std::string exe;
  LiveProgram program;
  ProgramWindow window;

  std::string rom = kRom;

  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    UseProgram(SORVEX_TEST_PROGRAM, kRom);
  }
  // Each test build accepts one cartridge: the program and its image go together.
  void UseProgram(const char* program, const std::string& image) {
    exe = dir.file("SorvexSNESHalcyn");
    std::filesystem::remove(exe);
    if (link(program, exe.c_str()) != 0) std::filesystem::copy_file(program, exe);
    rom = image;
  }
  void Start(std::vector<std::string> args, std::vector<std::pair<std::string, const char*>> env = {}) {
    const std::string saves = dir.file("saves");
    env.insert(env.begin(), {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", nullptr},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SNESHALCYN_SAVE_ROOT", saves.c_str()}});
    args.push_back(rom);
    ASSERT_TRUE(program.Start(exe, args, dir.path, env));
    ASSERT_TRUE(window.Find(program.pid())) << "no window\n" << program.Err();
    ASSERT_TRUE(window.Moving()) << "the game does not run\n" << program.Err();
  }
  void Quit() {
    window.Key(XK_Escape);
    EXPECT_EQ(program.Wait(60000), 0) << program.Err();
  }
};

TEST_F(ProgramHd, ComparisonViewOpensOnTheGpuRenderer) {
  Start({"--compare-mode7"}, {{"SORVEX_TEST_HD_PARITY", "1"}});
  // The first GPU frame presented is checked against the CPU renderer at
  // once, and every parity line must find no mismatch.
  EXPECT_TRUE(program.WaitErr("[sorvex-hd-parity] scale=")) << program.Err();
  const std::string err = program.Err();
  EXPECT_NE(err.find("SNES HD GPU available: "), std::string::npos) << err;
  EXPECT_EQ(err.find("Mode 7 comparison requires"), std::string::npos) << err;
  for (size_t at = err.find("[sorvex-hd-parity]"); at != std::string::npos; at = err.find("[sorvex-hd-parity]", at + 1))
    EXPECT_EQ(err.compare(err.find("mismatches=", at), 13, "mismatches=0 "), 0) << err.substr(at, 160);
  Quit();
}

// On a Mode 7 race view the game's renderer hands the GPU camera lines with
// a course tilemap; the parity check of those frames finds no mismatch.
TEST_F(ProgramHd, TheParityLineOfAMode7RaceViewFindsNoMismatch) {
  UseProgram(SORVEX_TEST_PROGRAM_MODE7, SORVEX_TEST_ROM_DIR "/shell_mode7.sfc");
  Start({"--compare-mode7"}, {{"SORVEX_TEST_HD_PARITY", "1"}});
  // The first check may come before the cartridge has set up its view; a
  // later one (every 90th GPU frame) sees every line a camera line.
  EXPECT_TRUE(program.WaitErr("[sorvex-hd-parity-lines] pane=4 camera=224 of 224\n")) << program.Err();
  const std::string err = program.Err();
  size_t lines = 0;
  for (size_t at = err.find("[sorvex-hd-parity]"); at != std::string::npos; at = err.find("[sorvex-hd-parity]", at + 1)) {
    lines++;
    EXPECT_EQ(err.compare(err.find("mismatches=", at), 13, "mismatches=0 "), 0) << err.substr(at, 160);
  }
  EXPECT_GT(lines, 1u);
  Quit();
}

// A figure of a self-test line: the number after "key=".
long Figure(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key + "=");
  return at == std::string::npos ? -1 : std::atol(line.c_str() + at + key.size() + 2);
}

// The first complete line after `from` that starts with `tag`, or "".
std::string LineAfter(const std::string& err, const std::string& tag, size_t from = 0) {
  const size_t at = err.find(tag, from);
  if (at == std::string::npos) return "";
  const size_t end = err.find('\n', at);
  return end == std::string::npos ? "" : err.substr(at, end - at);
}

// The Mode 7 cartridge turns its plane by 30 degrees under a perspective
// scale. On the CPU path the renderer's scale-1 picture and the HD record
// rasterised at scale 1 (pixel centres, origin less half a step) are the
// console's pixel for pixel; at scale 4 the plane's edges are resampled.
TEST_F(ProgramHd, TheMode7PlaneIsTheConsolesAtScaleOneAndResampledAtFourOnTheCpu) {
  UseProgram(SORVEX_TEST_PROGRAM_MODE7, SORVEX_TEST_ROM_DIR "/shell_mode7.sfc");
  Start({}, {{"SORVEX_HD_GPU", "0"}, {"SORVEX_TEST_HD_CONSOLE", "1"}});
  EXPECT_TRUE(program.WaitErr("cpu_scale=4 mixed=")) << program.Err();
  EXPECT_TRUE(LiveProgram::Poll(10000, [&] { return !LineAfter(program.Err(), "[sorvex-hd-console]").empty(); }));
  const std::string line = LineAfter(program.Err(), "[sorvex-hd-console]");
  ASSERT_FALSE(line.empty()) << program.Err();
  EXPECT_EQ(Figure(line, "compositor_differ"), 0) << line;
  EXPECT_EQ(Figure(line, "hd1_differ"), 0) << line;
  const long mixed = Figure(line, "mixed"), blocks = Figure(line, "blocks");
  ASSERT_EQ(blocks, 256 * 224) << line;
  EXPECT_GT(mixed, blocks / 10) << "the rotated edges are resampled\n" << line;
  Quit();
}

// The same plane through the GPU renderer, which draws the window's pixels
// (768 x 576 here, three times the console's width): the parity check finds
// no mismatch with the CPU's HD picture, and the plane's edges are resampled.
TEST_F(ProgramHd, TheMode7PlaneIsResampledOnTheGpu) {
  UseProgram(SORVEX_TEST_PROGRAM_MODE7, SORVEX_TEST_ROM_DIR "/shell_mode7.sfc");
  Start({"--compare-mode7"}, {{"SORVEX_TEST_HD_PARITY", "1"}});
  ASSERT_TRUE(program.WaitErr("[sorvex-hd-parity-lines] pane=4 camera=224 of 224\n")) << program.Err();
  const std::string err = program.Err();
  const size_t view = err.find("[sorvex-hd-parity-lines] pane=4 camera=224 of 224\n");
  const size_t start = err.rfind("[sorvex-hd-parity] ", view);
  const std::string parity = LineAfter(err, "[sorvex-hd-parity] ", start);
  const std::string resample = LineAfter(err, "[sorvex-hd-resample] pane=4 path=gpu ", start);
  ASSERT_FALSE(resample.empty()) << err;
  EXPECT_EQ(Figure(parity, "mismatches"), 0) << parity;
  const long mixed = Figure(resample, "mixed"), blocks = Figure(resample, "blocks");
  EXPECT_GT(blocks, 0) << resample;
  EXPECT_GT(mixed, blocks / 10) << "the rotated edges are resampled\n" << resample;
  Quit();
}

// The performance log's samples carry the GPU renderer's figures: frames
// drawn, the resident source bytes and its output size, and the GPU's scale.
TEST_F(ProgramHd, PerformanceSamplesCarryTheGpuFigures) {
  Start({"--profile-mode7"});
  std::string sample;
  const bool found = LiveProgram::Poll(60000, [&] {
    if (!std::filesystem::exists(dir.file("diagnostics"))) return false;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("diagnostics"))) {
      if (e.path().filename().string().rfind("performance-", 0) != 0) continue;
      const std::string text = read_text(e.path().string());
      const size_t at = text.find("{\"kind\":\"sample\"");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos)
        sample = text.substr(at, text.find('\n', at) - at);
    }
    return !sample.empty();
  });
  Quit();
  ASSERT_TRUE(found) << "no sample record\n" << program.Err();
  const auto number = [&](const std::string& key) {
    const size_t at = sample.find("\"" + key + "\":", sample.find("\"hd_gpu\":{"));
    return at == std::string::npos ? -1ll : std::atoll(sample.c_str() + at + key.size() + 3);
  };
  EXPECT_GT(number("frames"), 0) << sample;
  EXPECT_GT(number("source_bytes"), 0) << sample;
  EXPECT_GT(number("width"), 0) << sample;
  EXPECT_GT(number("height"), 0) << sample;
  EXPECT_EQ(sample.find("\"effective_scale\":1,"), std::string::npos) << "the GPU's scale, not the native one\n"
                                                                        << sample;
}

// GPU HD on (the default path) over a race view: the GPU's scale is the
// effective one, so the first seconds carry no "HD unavailable" line and
// the performance log's effective scale is the set scale.
TEST_F(ProgramHd, GpuHdOnARaceViewIsNotReportedUnavailable) {
  UseProgram(SORVEX_TEST_PROGRAM_MODE7, SORVEX_TEST_ROM_DIR "/shell_mode7.sfc");
  write_text(dir.file("sorvex-video.ini"), "Mode7Enabled=1\nMode7Scale=3\n");
  Start({"--profile-mode7"});
  std::string sample;
  const bool found = LiveProgram::Poll(20000, [&] {
    if (!std::filesystem::exists(dir.file("diagnostics"))) return false;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("diagnostics"))) {
      if (e.path().filename().string().rfind("performance-", 0) != 0) continue;
      const std::string text = read_text(e.path().string());
      // A sample taken once the GPU has presented (the first may come before).
      for (size_t at = text.find("{\"kind\":\"sample\""); at != std::string::npos;
           at = text.find("{\"kind\":\"sample\"", at + 1)) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        const std::string line = text.substr(at, end - at);
        if (line.find("\"hd_gpu\":{\"frames\":0,") == std::string::npos) sample = line;
      }
    }
    return !sample.empty();
  });
  ASSERT_TRUE(found) << "no sample record\n" << program.Err();
  EXPECT_NE(sample.find("\"effective_scale\":3,"), std::string::npos) << sample;
  // Three more seconds of the race view.
  LiveProgram::Poll(3000, [] { return false; });
  Quit();
  const std::string err = program.Err();
  EXPECT_NE(err.find("SNES HD GPU available: "), std::string::npos) << err;
  EXPECT_EQ(err.find("HD unavailable"), std::string::npos) << err;
  EXPECT_EQ(err.find("HD detail limited"), std::string::npos) << err;
}

TEST_F(ProgramHd, PresetBesideTheExecutableFiltersTheScreen) {
  std::filesystem::create_directories(dir.path + "/assets/shaders");
  write_text(dir.path + "/assets/shaders/invert.glsl",
             "#if defined(VERTEX)\n"
             "in vec4 VertexCoord;\nin vec4 TexCoord;\nout vec2 uv;\nuniform mat4 MVPMatrix;\n"
             "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
             "#elif defined(FRAGMENT)\n"
             "in vec2 uv;\nout vec4 FragColor;\nuniform sampler2D Texture;\n"
             "void main() { FragColor = vec4(1.0 - texture(Texture, uv).rgb, 1.0); }\n"
             "#endif\n");
  // The lookup image it names is a FIFO: refused at once with its line (a
  // blocking open would keep the window from ever showing a frame), and
  // the preset filters all the same.
  const std::string lut = dir.path + "/assets/shaders/lut.png";
  ASSERT_EQ(mkfifo(lut.c_str(), 0600), 0);
  write_text(dir.path + "/assets/shaders/invert.glslp",
             "shaders = 1\nshader0 = invert.glsl\ntextures = LUT\nLUT = lut.png\n");
  Start({}, {{"SORVEX_SHADER", "assets/shaders/invert.glslp"}});
  EXPECT_TRUE(window.WaitScreen([](const auto& px) { return ProgramOverlayPixels(px) > px.size() / 2; }))
      << "the inverted picture is mostly blue\n"
      << program.Err();
  EXPECT_EQ(program.Err().find("Unable to load shader preset"), std::string::npos) << program.Err();
  EXPECT_NE(program.Err().find("Unable to read PNG '" + lut + "': " + lut +
                               " is not a regular file (a FIFO, device or socket)\n"),
            std::string::npos)
      << program.Err();
  Quit();
  EXPECT_TRUE(std::filesystem::is_fifo(lut)) << "left as it is";
}

TEST_F(ProgramHd, MissingPresetIsReportedAndTheGameShowsUnfiltered) {
  Start({}, {{"SORVEX_SHADER", "assets/shaders/gone.glslp"}});
  const std::string err = program.Err();
  EXPECT_NE(err.find("Unable to read file 'assets/shaders/gone.glslp'\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Unable to load shader preset: assets/shaders/gone.glslp; using unfiltered output"),
            std::string::npos)
      << err;
  EXPECT_TRUE(window.WaitScreen([](const auto& px) { return ProgramOverlayPixels(px) == 0; }))
      << "no blue: nothing inverted the picture";
  Quit();
}

}  // namespace
