// The launcher as it opens on a laptop's screen, through the program on a
// private X server of that size, with a window manager (openbox) and
// without one: its first picture, read back from the X window with no input
// once it has stopped presenting, is whole (no edge band left undrawn) and
// the same as after a click on an empty spot; and launcher-window.ini comes
// out of an open and quit byte for byte although the screen cut the size
// or the window manager maximised the window, and takes a size the user
// gives the window.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/run_program.h"
#include "tests/display/program_window.h"
#include "tests/display/screen_at_rest.h"
#include "tests/display/xvfb_display.h"

namespace {

const char* const kWindowFile = "# my window\nlogical_width = 1100\nlogical_height=880\n";

struct ProgramScreen : testing::Test {
  TempDir dir;
  std::string exe;
  std::vector<std::pair<std::string, const char*>> env = {{"SDL_AUDIODRIVER", "dummy"},
                                                          {"SORVEX_BENCHMARK", nullptr},
                                                          {"SORVEX_DIAGNOSTICS_DIR", nullptr},
                                                          {"LNG_SCRIPT", nullptr},
                                                          {"LNG_FORCE_USABLE_BOUNDS", nullptr},
                                                          {"LNG_FORCE_SCALE", nullptr}};
  void SetUp() override {
    exe = place_program(SORVEX_TEST_PROGRAM, dir);
    ASSERT_FALSE(exe.empty());
    write_text(dir.file("launcher-window.ini"), kWindowFile);
  }

  // One open of the launcher on the screen: the picture at rest against the
  // one after a click on an empty spot, then a resize by the user when
  // resize_to is given, and a close.
  void open_and_quit(int screen_w, int screen_h, int resize_w = 0, int resize_h = 0) {
    park_pointer(screen_w - 1, screen_h - 1);
    LiveProgram program;
    ASSERT_TRUE(program.Start(exe, {}, dir.path, env));
    ProgramWindow window;
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(window.Find(program.pid(), 60000, false)) << program.Err();
    ASSERT_TRUE(wait_at_rest(window)) << "the launcher never came to rest";
    const std::vector<uint32_t> first = window.Screen();
    const int w = window.Width();
    ASSERT_GT(w, 0);
    ASSERT_FALSE(first.empty());
    const int h = (int)(first.size() / w);
    EXPECT_LE(w, screen_w);
    EXPECT_LE(h, screen_h);
    EXPECT_EQ(flat_edge(first, w, h), "") << "an edge of the " << w << "x" << h << " window was never drawn";

    window.Click(w * 72 / 100, h * 70 / 100);  // below the player card, beside the cartridge panel
    ASSERT_TRUE(wait_at_rest(window));
    const std::vector<uint32_t> clicked = window.Screen();
    EXPECT_TRUE(first == clicked) << "the first picture differs from the one after a click";

    if (resize_w > 0) {
      window.Resize(resize_w, resize_h);
      ASSERT_TRUE(window.WaitScreen([&](const std::vector<uint32_t>& px) {
        return window.Width() == resize_w && (int)px.size() == resize_w * resize_h;
      })) << "the window never took the user's size";
      ASSERT_TRUE(wait_at_rest(window));
    }
    window.Close();
    EXPECT_EQ(program.Wait(60000), 0) << program.Err();
  }
};

}  // namespace

TEST_F(ProgramScreen, On1280x800WithoutAWindowManagerTheFirstPictureIsWholeAndTheSizeFileKept) {
  XvfbDisplay x("1280x800x24");
  std::string why;
  ASSERT_TRUE(x.Start(&why)) << why;
  open_and_quit(1280, 800);
  EXPECT_EQ(read_text(dir.file("launcher-window.ini")), kWindowFile) << "the screen's cut is not the user's size";

  // A size the user gives the window is the one kept, in the user's lines.
  open_and_quit(1280, 800, 1000, 700);
  EXPECT_EQ(read_text(dir.file("launcher-window.ini")), "# my window\nlogical_width = 1000\nlogical_height=700\n");
}

TEST_F(ProgramScreen, On1366x768UnderOpenboxTheFirstPictureIsWholeAndTheSizeFileKept) {
  XvfbDisplay x("1366x768x24");
  std::string why;
  ASSERT_TRUE(x.Start(&why)) << why;
  WindowManager wm;
  if (!wm.Start(&why)) {
    if (window_manager_required()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  open_and_quit(1366, 768);
  EXPECT_EQ(read_text(dir.file("launcher-window.ini")), kWindowFile) << "the maximised size is not the user's";
}
