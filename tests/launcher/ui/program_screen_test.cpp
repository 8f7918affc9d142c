// The launcher as it opens on a laptop's screen, through the program on a
// private X server of that size, with a window manager (openbox) and
// without one: its first picture, read back from the X window with no input
// once it has stopped presenting, is whole (no edge band left undrawn) and
// the same as after a click on an empty spot; and launcher-window.ini comes
// out of an open and quit byte for byte although the screen cut the size
// or the window manager maximised the window, and takes a size the user
// gives the window.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/common/run_program.h"
#include "tests/display/program_window.h"
#include "tests/display/xvfb_display.h"

namespace {

// openbox on the test's server, its files in a folder of its own; stopped
// with the test.
class WindowManager {
 public:
  ~WindowManager() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // False with the reason when openbox is not installed or never manages
  // the screen.
  bool Start(std::string* why) {
    const std::string exe = OnPath("openbox");
    if (exe.empty()) {
      *why = "openbox is not installed (scripts/setup installs it)";
      return false;
    }
    pid_ = spawn_program(exe, {"--sm-disable"}, home_.path,
                         {{"XDG_CONFIG_HOME", home_.path.c_str()}, {"XDG_CACHE_HOME", home_.path.c_str()}},
                         home_.file("out"), home_.file("err"));
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy || pid_ <= 0) {
      if (dpy) XCloseDisplay(dpy);
      *why = "openbox could not be started";
      return false;
    }
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const bool managing = LiveProgram::Poll(60000, [&] {
      Atom type;
      int format;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      const bool set = XGetWindowProperty(dpy, XDefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &n, &after, &data) == Success &&
                       n == 1;
      if (data) XFree(data);
      return set || waitpid(pid_, nullptr, WNOHANG) == pid_;
    });
    XCloseDisplay(dpy);
    if (!managing || waitpid(pid_, nullptr, WNOHANG) != 0) {
      *why = "openbox did not take the screen: " + read_text(home_.file("err"));
      pid_ = -1;
      return false;
    }
    return true;
  }

 private:
  static std::string OnPath(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
      const size_t end = dirs.find(':', at);
      const std::string candidate = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return "";
  }

  TempDir home_;
  pid_t pid_ = -1;
};

// The pointer parked in the screen's bottom right corner, off the window's
// controls, so that nothing hovers before the test clicks.
void park_pointer(int x, int y) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  XWarpPointer(dpy, None, XDefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

// Waits until the window has presented nothing for quiet_ms: at rest. The
// quiet outlasts the launcher's rest wake (2.5 s), at which a window frame
// that came late is fitted.
bool wait_at_rest(ProgramWindow& window, int quiet_ms = 3000, int timeout_ms = 60000) {
  uint64_t last = window.Presents();
  auto since = std::chrono::steady_clock::now();
  return LiveProgram::Poll(timeout_ms, [&] {
    const uint64_t now = window.Presents();
    if (now != last) last = now, since = std::chrono::steady_clock::now();
    return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(quiet_ms);
  });
}

// The edges of a picture the launcher drew hold its frame and backdrop; a
// band the GL never drew into is one flat colour. "" when every edge holds
// more than one, else the first flat edge's name.
std::string flat_edge(const std::vector<uint32_t>& px, int w, int h) {
  const int band = 16;
  const struct {
    const char* name;
    int x0, y0, x1, y1;
  } edges[] = {{"top", 0, 0, w, band},
               {"bottom", 0, h - band, w, h},
               {"left", 0, 0, band, h},
               {"right", w - band, 0, w, h}};
  for (const auto& e : edges) {
    std::set<uint32_t> colours;
    for (int y = e.y0; y < e.y1 && colours.size() < 2; y++)
      for (int x = e.x0; x < e.x1 && colours.size() < 2; x++) colours.insert(px[(size_t)y * w + x]);
    if (colours.size() < 2) return e.name;
  }
  return "";
}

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
    const char* ci = getenv("CI");
    if (ci && strcmp(ci, "true") == 0) FAIL() << why;
    GTEST_SKIP() << why;
  }
  open_and_quit(1366, 768);
  EXPECT_EQ(read_text(dir.file("launcher-window.ini")), kWindowFile) << "the maximised size is not the user's";
}
