// The game window's set-up under a private X server: which presentation
// path each configuration gets, the fallbacks, the HD Mode 7 buffer and the
// texture scale steps.
#include <epoxy/gl.h>

#include <string>

#include "game/present/presentation_state.h"
#include "render/hd_gpu.h"
#include "xvfb_display.h"

namespace {

using DeviceWindow = DisplayTest;

// Builds the game window and its presentation devices under a private X server and checks which
// path results: the SDL renderer, desktop GL, or HD Mode 7 on either. A test sets g_video and a
// SorvexDeviceConfig, calls Make and reads the devices it filled. Notices go to stderr, so the
// capture has to start before Make. Tests that build several times destroy the devices between
// rounds, and the fatal case runs in a child process because it ends in exit.
TEST_F(DeviceWindow, DefaultSettingsGiveTheSdlRendererAt768x576) {
  g_video.Mode7Enabled = 0;
  SorvexDeviceConfig c = Config(0);  // out of range: scale 3
  Make(c);
  EXPECT_FALSE(devices.uses_gl);
  EXPECT_NE(devices.presenter.renderer, nullptr);
  EXPECT_NE(devices.presenter.texture, nullptr);
  int w = 0, h = 0;
  SDL_GetWindowSize(devices.window, &w, &h);
  EXPECT_EQ(w, 768);
  EXPECT_EQ(h, 576);
  EXPECT_EQ(devices.hd_buffer, nullptr);
  EXPECT_EQ(SorvexHdScale(), 1);
  EXPECT_EQ(devices.presenter.viewport.frame_width, 256);
  EXPECT_EQ(g_sorvex_present.output_pixels, devices.frame_pixels);
  EXPECT_TRUE(g_sorvex_present.deferred_presentation);
}

TEST_F(DeviceWindow, Mode7WantsTheGl4ContextAndReportsTheScaleItCannotHave) {
  g_video.Mode7Enabled = 1;
  g_video.Mode7Scale = 4;
  testing::internal::CaptureStderr();
  Make(Config());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(devices.uses_gl) << err;
  EXPECT_GE(epoxy_gl_version(), 40);
  EXPECT_EQ(devices.presenter.gl, &devices.gl);
  EXPECT_EQ(devices.presenter.renderer, nullptr);
  // llvmpipe offers 4.5 with double precision: the GPU renderer stays on
  // with its affine program, so no notice about a missing renderer.
  EXPECT_TRUE(devices.hd_gpu_active);
  ASSERT_NE(devices.gl.hd_gpu, nullptr);
  EXPECT_TRUE(SnesHdGpuSupportsAffine(devices.gl.hd_gpu));
  EXPECT_NE(err.find("SNES HD GPU available: "), std::string::npos) << err;
  EXPECT_EQ(err.find("could not create the"), std::string::npos) << err;
  EXPECT_EQ(err.find("No GPU HD Mode 7 renderer"), std::string::npos) << err;
}

TEST_F(DeviceWindow, Gl4ContextRefusedKeepsGlThroughA33Context) {
  g_video.Mode7Enabled = 1;
  g_video.Mode7Scale = 1;
  // The second argument makes the GL 4 context fail, so Make has to settle for 3.3.
  sorvex_window_set_test_faults(0, true);
  testing::internal::CaptureStderr();
  Make(Config());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(devices.uses_gl) << err;
  EXPECT_NE(devices.gl.context, nullptr);
  // epoxy gives the version as ten times the major number plus the minor, so 33 is GL 3.3.
  EXPECT_GE(epoxy_gl_version(), 33);
  EXPECT_EQ(err.find("Desktop GL unavailable"), std::string::npos) << err;
}

TEST_F(DeviceWindow, ShaderWantsA33ContextAndAPresetThatCannotLoadOnlyReports) {
  g_video.Mode7Enabled = 0;
  SorvexDeviceConfig c = Config();
  // A shader preset is enough to ask for GL even with Mode 7 off. If the preset does not load, GL
  // stays and the picture goes out unfiltered.
  snprintf(c.shader, sizeof c.shader, "assets/shaders/none.glslp");
  testing::internal::CaptureStderr();
  Make(c);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(devices.uses_gl);
  EXPECT_EQ(devices.gl.preset, nullptr);
  EXPECT_NE(err.find("[sorvex-gl] Unable to load shader preset: assets/shaders/none.glslp; using unfiltered output\n"),
            std::string::npos)
      << err;
}

// Shaders that fail to compile or to link leave the GL path for the SDL renderer.
TEST_F(DeviceWindow, BrokenShadersFallBackToTheSdlRenderer) {
  // The first source fails to compile. The second compiles but defines no main, so it gets as far
  // as the link step and fails there.
  struct {
    const char* fragment;
    const char* report;
  } cases[] = {
      {"#version 330 core\nvoid main() { this is not glsl }\n", "[sorvex-gl] fragment shader compile failed:\n"},
      {"#version 330 core\nout vec4 c;\nvoid no_main() { c = vec4(1.0); }\n", "[sorvex-gl] program link failed:\n"},
  };
  g_video.Mode7Enabled = 1;
  for (const auto& k : cases) {
    sorvex_gl_set_test_sources(nullptr, k.fragment);
    testing::internal::CaptureStderr();
    Make(Config());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(devices.uses_gl);
    EXPECT_NE(devices.presenter.renderer, nullptr);
    EXPECT_EQ(devices.gl.context, nullptr) << "the failed presenter is destroyed";
    EXPECT_NE(err.find(k.report), std::string::npos) << "[" << err << "]";
    EXPECT_NE(err.find("[sorvex-hd] Desktop GL unavailable; using native SDL presentation\n"), std::string::npos)
        << err;
    // Each round needs fresh devices, so they are destroyed here and made is cleared to match.
    SorvexDevicesDestroy(&devices);
    made = false;
  }
}

TEST_F(DeviceWindow, CpuHdOnTheSdlRendererWhenTheGpuIsSwitchedOff) {
  SavedEnv env("SORVEX_HD_GPU");
  setenv("SORVEX_HD_GPU", "0", 1);
  g_video.Mode7Enabled = 1;
  g_video.Mode7Scale = 4;
  Make(Config());
  // The variable is put back before the checks, because the ASSERT below can leave the test early.
  env.Restore();
  EXPECT_FALSE(devices.uses_gl);
  EXPECT_NE(devices.presenter.renderer, nullptr);
  EXPECT_EQ(devices.hd_scale, 4);
  // Scale 4 enlarges both directions, hence the factor 16: 1368 * 224 * 16 = 4,902,912 pixels,
  // held in a texture of 5472 by 896.
  EXPECT_EQ(devices.hd_pixels, 1368u * 224 * 16);
  ASSERT_NE(devices.hd_buffer, nullptr);
  EXPECT_EQ(g_sorvex_present.hd_scale, 4);
  EXPECT_EQ(g_sorvex_present.hd_buffer, devices.hd_buffer);
  int tw = 0, th = 0;
  SDL_QueryTexture(devices.presenter.texture, nullptr, nullptr, &tw, &th);
  EXPECT_EQ(tw, 1368 * 4);
  EXPECT_EQ(th, 224 * 4);
}

TEST_F(DeviceWindow, TextureThatCannotBeMadeStepsDown) {
  SavedEnv env("SORVEX_HD_GPU");
  setenv("SORVEX_HD_GPU", "0", 1);
  g_video.Mode7Enabled = 1;
  g_video.Mode7Scale = 10;
  // The limit is the largest scale whose texture may succeed, used the scale that results. A limit
  // of 3 ends at 2, as 3 is not among the steps tried. The notice names the 10x asked for as well
  // as the scale in use.
  struct { int limit, used; } cases[] = {{4, 4}, {3, 2}, {1, 1}};
  for (const auto& k : cases) {
    sorvex_window_set_test_faults(k.limit, false);
    testing::internal::CaptureStderr();
    Make(Config());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(devices.hd_scale, k.used);
    const std::string line = "[sorvex-hd] This renderer could not create the 10x HD Mode 7 texture. Using " +
                             std::to_string(k.used) + "x for this session.";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    SorvexDevicesDestroy(&devices);
    made = false;
  }
  env.Restore();
}

}  // namespace

namespace {

// Without the GPU renderer's double-precision program (switched off here,
// as a driver without double precision would) the comparison view cannot
// run. The child process gets a server of its own that ends with it.
TEST(DeviceWindowFatal, ComparisonModeRequiresGl4HdRendering) {
  // In this style gtest starts the test program anew for the child, so it does not inherit threads
  // or a display connection from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both the exit code and the message have to match. A server that does not start exits with 3,
  // so it cannot pass for the expected 1.
  EXPECT_EXIT(
      {
        XvfbDisplay x;
        std::string why;
        if (!x.Start(&why, true)) exit(3);
        setenv("SORVEX_TEST_LOCAL_UI_HIDDEN", "1", 1);  // no error box on the test server
        SorvexVideoDefaults(&g_video);
        g_compare_mode7 = true;
        SnesHdGpuTestSeams seams{};
        seams.no_affine = true;
        SnesHdGpuSetTestSeams(&seams);
        SorvexDeviceConfig c{};
        c.window_scale = 1;
        SorvexDevices d{};
        SorvexDevicesCreateWindow(&d, &c);
      },
      testing::ExitedWithCode(1), "fatal: Mode 7 comparison requires OpenGL 4 HD rendering");
}

}  // namespace
