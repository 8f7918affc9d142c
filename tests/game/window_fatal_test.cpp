// Set-ups of the game window that end the program, on SDL's dummy video
// driver (no GL there: the GL path falls back to the SDL renderer).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "game/shell_flags.h"
#include "game/present/video_settings.h"
#include "game/present/window_setup.h"

namespace {

void InitDummyVideo() {
  setenv("SORVEX_TEST_LOCAL_UI_HIDDEN", "1", 1);  // the fatal exit shows no error box
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) abort();
}

TEST(WindowFatal, TextureThatCannotBeMadeAtScaleOne) {
  EXPECT_EXIT(
      {
        InitDummyVideo();
        SorvexVideoDefaults(&g_video);
        g_video.Mode7Enabled = 0;
        sorvex_window_set_test_faults(-1, false);
        SorvexDeviceConfig c{};
        c.window_scale = 1;
        SorvexDevices d{};
        SorvexDevicesCreateWindow(&d, &c);
      },
      testing::ExitedWithCode(1), "fatal: Unable to create the game texture");
}

}  // namespace
