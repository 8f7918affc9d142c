// The game window on a synthetic cartridge's frames, read back from the X
// server (not from our buffers) and compared by hash with the native frame
// scaled 7 x 6 into the 1792 x 1344 window (4:3, exact on both axes), once
// on the GL path and once on the SDL renderer path.
#include <string>
#include <vector>

#include "../game/shell_console.h"
#include "game/present/draw_frame.h"
#include "game/present/presentation.h"
#include "xvfb_display.h"

namespace {

struct ScreenReadback : DisplayTest, ::testing::WithParamInterface<bool> {
  std::vector<uint8_t> rom;
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped()) return;
    shell_reset_switches();
  }
  void TearDown() override {
    if (g_snes) snes_free(g_snes);
    g_snes = nullptr;
    g_snes_cpu = nullptr;
    g_dma = nullptr;
    g_ppu = nullptr;
    RtlRegisterGame(nullptr);
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    interp_bridge_set_master_deadline(0);
    shell_reset_switches();
    DisplayTest::TearDown();
  }
};

TEST_P(ScreenReadback, WindowShowsTheCartridgeFrame) {
  const bool gl = GetParam();
  g_video.Mode7Enabled = gl ? 1 : 0;
  g_video.Mode7Scale = 1;
  g_video.Aspect = 0;
  Make(Config(7));
  ASSERT_EQ(devices.uses_gl, gl);
  ASSERT_EQ(devices.window_width, 1792);
  ASSERT_EQ(devices.window_height, 1344);

  rom = shell_read_rom("shell_picture.sfc");
  ASSERT_FALSE(rom.empty());
  RtlRegisterGame(SorvexGameInfo());
  ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  SorvexDevicesUpdateViewport(&devices);  // the new console draws into the window's frame
  for (int i = 0; i < 4; i++) {
    RtlRunFrame(0);
    SorvexDrawPpuFrame();
    SorvexPresent(1.0);
    present_frame(&devices.presenter, nullptr, 0, 0, 0);
  }

  std::vector<uint32_t> expected(1792u * 1344u);
  uint32_t first = devices.frame_pixels[0] & 0xFFFFFF;
  bool varied = false;
  for (int y = 0; y < 1344; y++)
    for (int x = 0; x < 1792; x++) {
      const uint32_t px = devices.frame_pixels[(y / 6) * 256 + x / 7] & 0xFFFFFF;
      expected[static_cast<size_t>(y) * 1792 + x] = px;
      varied |= px != first;
    }
  ASSERT_TRUE(varied) << "the cartridge drew a picture";

  int w = 0, h = 0;
  const std::vector<uint32_t> screen = XScreenPixels(devices.window, &w, &h);
  ASSERT_EQ(w, 1792);
  ASSERT_EQ(h, 1344);
  size_t mismatches = 0;
  for (size_t i = 0; i < screen.size(); i++) mismatches += screen[i] != expected[i];
  EXPECT_EQ(PixelHash(screen), PixelHash(expected)) << mismatches << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Paths, ScreenReadback, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Gl" : "SdlRenderer"; });

}  // namespace
