// Rules of the device set-up and the output path that need no window: which
// presentation path a configuration wants, the HD scale steps, window and HD
// frame sizes, the overlay and display rectangles.
#include <gtest/gtest.h>

#include <string>

#include "game/present/present_output.h"
#include "game/versus/versus.h"
#include "game/present/window_setup.h"
#include "tests/game/local_versus_seam.h"

namespace {

// The three values of each expected path are the GL version, whether GPU HD is wanted and whether
// CPU HD runs; version 0 goes with the SDL renderer. With comparison off, a shader preset raises
// that version to 33 on the paths that leave the GPU unused.
TEST(WindowRules, PathTable) {
  struct {
    bool compare, mode7;
    const char* env;
    bool shader;
    SorvexWindowPath path;
  } cases[] = {
      {true, true, "0", true, {40, true, false}},     // comparison first, whatever else holds
      {false, true, "0", true, {33, false, true}},    // CPU HD through a preset
      {false, true, "0", false, {0, false, true}},    // CPU HD on the SDL renderer
      {false, true, "00", false, {40, true, false}},  // only exactly "0" turns the GPU off
      {false, true, nullptr, true, {40, true, false}},
      {false, false, "0", true, {33, false, false}},
      {false, false, nullptr, false, {0, false, false}},
  };
  for (const auto& c : cases) {
    const SorvexWindowPath p = sorvex_window_path(c.compare, c.mode7, c.env, c.shader);
    EXPECT_EQ(p.gl_version, c.path.gl_version) << c.compare << c.mode7 << (c.env ? c.env : "-") << c.shader;
    EXPECT_EQ(p.hd_gpu_wanted, c.path.hd_gpu_wanted);
    EXPECT_EQ(p.cpu_hd, c.path.cpu_hd);
  }
  // The first flag turns a configured 3 into 16, the second lets the configured 6 through, and
  // with neither set the scale is 1.
  EXPECT_EQ(sorvex_requested_hd_scale(true, false, 3), 16);
  EXPECT_EQ(sorvex_requested_hd_scale(false, true, 6), 6);
  EXPECT_EQ(sorvex_requested_hd_scale(false, false, 6), 1);
}

TEST(WindowRules, ScaleStepsDown) {
  // The steps are 10, 4, 2 and 1. A scale between two steps drops to the next lower one, so 5
  // gives 4 and 3 gives 2, and 1 is the floor.
  struct { int from, to; } steps[] = {{10, 4}, {5, 4}, {4, 2}, {3, 2}, {2, 1}, {1, 1}};
  for (const auto& s : steps) EXPECT_EQ(sorvex_scale_step_down(s.from), s.to) << s.from;
  // 684 x scale must fit the GL texture limit.
  struct { int scale, limit, result; } gl[] = {
      {10, 8192, 10}, {10, 6840, 10}, {10, 6839, 4}, {10, 2736, 4}, {10, 2735, 2}, {8, 2735, 2},
      {4, 2735, 2},   {3, 2051, 2},   {2, 1367, 1},  {10, 0, 10},   {10, -1, 10}, {1, 100, 1},
  };
  // At scale 10 the width is 6840, so a limit of 6840 keeps it and 6839 steps down to 4, which
  // needs 2736. A limit of 2735 forces another step, to 2. A limit of 0 or -1 leaves the scale
  // alone, and scale 1 stays even where 684 exceeds the limit.
  for (const auto& c : gl) EXPECT_EQ(sorvex_gl_cpu_hd_scale(c.scale, c.limit), c.result) << c.scale << " " << c.limit;
}

// The base is 256 x 192 times the scale, and scales 0 and 9 fall back to 3. Comparison doubles the
// width, 768 to 1536. A non-zero aspect sets the width from the height: 576 x 16 / 9 = 1024.
TEST(WindowRules, WindowSize) {
  struct { int scale; bool compare; double aspect; int w, h; } cases[] = {
      {3, false, 0, 768, 576}, {0, false, 0, 768, 576}, {9, false, 0, 768, 576}, {1, false, 0, 256, 192},
      {8, false, 0, 2048, 1536}, {3, true, 0, 1536, 576}, {3, false, 16.0 / 9.0, 1024, 576},
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    sorvex_window_size(c.scale, c.compare, c.aspect, &w, &h);
    EXPECT_EQ(w, c.w) << c.scale;
    EXPECT_EQ(h, c.h) << c.scale;
  }
}

TEST(WindowRules, HdFramePixels) {
  // The frame height follows versus state that is set by separate calls, not by an argument, so it
  // is cleared before the 224-line sizes are checked and again at the end for later tests.
  SorvexLocalDisable();
  EXPECT_EQ(sorvex_hd_frame_pixels(true, 1), 612864u);
  EXPECT_EQ(sorvex_hd_frame_pixels(false, 1), 1368u * 224);
  // The scale multiplies both sides, so the pixel count grows with its square: 16 times at scale
  // 4.
  EXPECT_EQ(sorvex_hd_frame_pixels(false, 4), 1368u * 224 * 16);
  ASSERT_EQ(shell_local_versus(0x0002000000000000ull), 1);
  EXPECT_EQ(sorvex_hd_frame_pixels(false, 2), 1368u * 448 * 4) << "the versus frame is 448 lines";
  SorvexLocalDisable();
}

TEST(OutputRules, FilmstripAndDisplayScale) {
  struct { SorvexRect in, out; } strips[] = {
      {{10, 20, 300, 90}, {10, 80, 300, 30}},
      {{0, 0, 100, 2}, {0, 1, 100, 1}},  // one pixel high at the bottom row
      {{0, 0, 100, 1}, {0, 0, 100, 1}},
      {{0, 5, 100, 3}, {0, 7, 100, 1}},
  };
  for (const auto& s : strips) {
    // The strip is the bottom third of the input, never less than one pixel high. For y 20 and
    // height 90 it is 30 high and starts at 20 + 90 - 30 = 80; a height of 2 divides to 0 and is
    // raised to 1.
    const SorvexRect r = present_filmstrip_rect(s.in);
    EXPECT_EQ(r.x, s.out.x);
    EXPECT_EQ(r.y, s.out.y) << s.in.height;
    EXPECT_EQ(r.width, s.out.width);
    EXPECT_EQ(r.height, s.out.height) << s.in.height;
  }
  struct { int h, k; } scales[] = {{900, 2}, {896, 2}, {895, 1}, {448, 1}, {447, 1}, {0, 1}, {1344, 3}};
  // One step per whole 448 lines, with a minimum of 1: 895 still gives 1, 896 gives 2 and 1344
  // gives 3.
  for (const auto& s : scales) EXPECT_EQ(present_osd_scale(s.h), s.k) << s.h;
}

TEST(OutputRules, FourPlayerDestinationIsEven) {
  const SorvexViewport vp{256, 0, 4.0 / 3.0, 0};
  SorvexRect r;
  SorvexLocalDisable();
  present_destination(&r, &vp, 801, 601);
  EXPECT_EQ(r.width, 801);
  ASSERT_EQ(shell_local_versus(0x0004000000000000ull), 1);
  // The same 801 x 601 window that kept its odd width with versus off must now give even sides.
  // Only the parity is checked, not the exact size.
  present_destination(&r, &vp, 801, 601);
  EXPECT_EQ(r.width % 2, 0);
  EXPECT_EQ(r.height % 2, 0);
  present_destination(&r, &vp, 0, 0);
  EXPECT_EQ(r.width, 0) << "an empty window gives an empty destination";
  SorvexLocalDisable();
}

}  // namespace

namespace {

TEST(DeviceInputs, OfflineBothDrivePlayerOneOnlineTheSourcePicksOne) {
  struct { bool online; int source; bool keyboard, gamepad; const char* line; } cases[] = {
      {false, 0, true, true, nullptr},
      {true, 1, true, false, "[sorvex-input] online source=keyboard\n"},
      {true, 2, false, true, "[sorvex-input] online source=gamepad\n"},
      {true, 0, false, false, "[sorvex-input] online source=none\n"},
  };
  for (const auto& c : cases) {
    SorvexDeviceConfig config{};
    config.online = c.online;
    config.source_p1 = c.source;
    config.deadzone_p1 = 25;
    SorvexDevices d{};
    // The capture has to start before the inputs are opened, because the source line is written to
    // stderr during that call.
    testing::internal::CaptureStderr();
    SorvexDevicesOpenInputs(&d, &config);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.keyboard_p1, c.keyboard) << c.source;
    EXPECT_EQ(d.gamepad_p1, c.gamepad) << c.source;
    // The offline case has no expected line, so there the tag itself must be absent from the
    // output.
    if (c.line) EXPECT_NE(err.find(c.line), std::string::npos) << err;
    else EXPECT_EQ(err.find("[sorvex-input]"), std::string::npos) << err;
  }
}

}  // namespace
