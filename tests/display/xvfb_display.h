// A private X server for window tests: Xvfb started on a free display number
// with Mesa's software OpenGL, SDL's video (X11) and audio (dummy) drivers
// pointed at it, and every environment variable put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <spawn.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

struct SavedEnv {
  std::string name, value;
  bool had = false;
  explicit SavedEnv(const char* n) : name(n) {
    if (const char* v = getenv(n)) {
      had = true;
      value = v;
    }
  }
  void Restore() const {
    if (had) setenv(name.c_str(), value.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

class XvfbDisplay {
 public:
  // The screen as Xvfb's -screen takes it ("WxHxD"): a large one by
  // default, a laptop's for the tests of a window on a small screen.
  explicit XvfbDisplay(std::string screen = "2048x1536x24") : screen_(std::move(screen)) {}
  // A test that returns early (or forgets) still stops the server and puts
  // SDL and the environment back, so no later test in the process talks to
  // a server that is gone.
  ~XvfbDisplay() { Stop(); }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // Starts the server and SDL's video and audio; false with a reason. With
  // last_client the server ends when its last client goes (for a process
  // that ends without stopping it, as a fatal exit does).
  bool Start(std::string* why, bool last_client = false) {
    for (const char* n : {"DISPLAY", "LIBGL_ALWAYS_SOFTWARE", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"})
      saved_.emplace_back(n);
    // The server picks a free display number itself and writes it to the
    // pipe once it accepts clients: no race with servers of other tests.
    int fds[2];
    if (pipe(fds) != 0) {
      *why = "no pipe for Xvfb";
      return false;
    }
    // Otherwise -noreset: a test whose window run ends SDL (the launcher's
    // does) leaves the server without clients, and a reset then refuses the
    // next run's connection for as long as it takes on a loaded machine.
    std::vector<const char*> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen_.c_str(), "-nolisten", "tcp",
                                     last_client ? "-terminate" : "-noreset"};
    // SORVEX_TEST_XVFB_FONT_PATH, when set, is the server's font path
    // (Xvfb's -fp: folders with a fonts.dir, comma-separated, holding the
    // "fixed" font; add ",built-ins" to keep the server's own). "built-ins"
    // leaves out the core fonts scripts/setup installs, as on a machine
    // without xfonts-base: SDL then shows its message boxes through zenity
    // (the MessageBoxEnv ctest entries run so).
    const char* font_path = getenv("SORVEX_TEST_XVFB_FONT_PATH");
    if (font_path && *font_path) {
      argv.push_back("-fp");
      argv.push_back(font_path);
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addclosefrom_np(&fa, 4);  // no pipe of ours outlives us in the server
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      *why = "Xvfb cannot be started (scripts/setup installs it)";
      return false;
    }
    std::string number;
    for (;;) {
      pollfd pfd{fds[0], POLLIN, 0};
      if (poll(&pfd, 1, 60000) <= 0) break;  // a loaded machine may take a while, not forever
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      *why = "Xvfb did not report a display";
      return false;
    }
    pid_ = pid;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
      *why = std::string("SDL video: ") + SDL_GetError();
      Stop();
      return false;
    }
    sdl_ = true;
    // Mesa's libraries stay loaded after SDL lets them go, so the leak
    // checker can still name what they keep for the process.
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    return true;
  }

  void Stop() {
    if (sdl_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_AUDIO);
    sdl_ = false;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    for (const SavedEnv& e : saved_) e.Restore();
    saved_.clear();
  }

  const std::string& name() const { return display_; }

  // A started server for a test suite, or null with the reason in why.
  static XvfbDisplay* StartShared(std::string* why) {
    XvfbDisplay* x = new XvfbDisplay();
    if (x->Start(why)) return x;
    delete x;
    return nullptr;
  }

 private:
  std::string screen_;
  pid_t pid_ = -1;
  bool sdl_ = false;
  std::string display_;
  std::vector<SavedEnv> saved_;
};

// A suite whose tests share one server, started with the suite (one a test
// costs seconds on a loaded machine); where none starts, its tests skip and
// say why. Suite is the deriving fixture, so each suite has a server of its
// own. A fixture's own SetUp calls this one first and returns if skipped.
template <class Suite>
class SharedXvfbTest : public testing::Test {
 protected:
  static inline XvfbDisplay* s_x = nullptr;
  static inline std::string s_why;
  static void SetUpTestSuite() { s_x = XvfbDisplay::StartShared(&s_why); }
  static void TearDownTestSuite() {
    delete s_x;
    s_x = nullptr;
  }
  void SetUp() override {
    if (!s_x) GTEST_SKIP() << "no Xvfb: " << s_why;
  }
};

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "framework/snes_osd.h"
#include "game/present/gl_presenter.h"
#include "game/present/presentation_state.h"
#include "game/shell_flags.h"
#include "game/present/video_settings.h"
#include "game/present/window_setup.h"

// One X server per test suite; every test starts from the shell's start-up
// switches and puts them back.
struct DisplayTest : ::testing::Test {
  static XvfbDisplay* server;
  static std::string why;
  SorvexVideoSettings saved_video{};
  SorvexDevices devices{};
  bool made = false;

  static void SetUpTestSuite() {
    server = new XvfbDisplay();
    if (!server->Start(&why)) {
      delete server;
      server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    if (server) server->Stop();
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << why;
    saved_video = g_video;
    SorvexVideoDefaults(&g_video);
    Reset();
  }
  void TearDown() override {
    if (made) SorvexDevicesDestroy(&devices);
    made = false;
    if (!server) return;
    Reset();
    g_video = saved_video;
  }
  static void Reset() {
    g_compare_mode7 = false;
    g_selftest_failed = 0;
    sorvex_window_set_test_faults(0, false);
    sorvex_gl_set_test_sources(nullptr, nullptr);
    sorvex_gl_checks_reset_for_test();
    SorvexPresentationInit();
    snes_osd_reset_for_test();
  }
  static SorvexDeviceConfig Config(int window_scale = 3) {
    SorvexDeviceConfig c{};
    c.window_scale = window_scale;
    c.audio_freq = 32040;
    c.volume = 100;
    c.enable_audio = 0;
    c.source_p1 = 1;
    c.deadzone_p1 = 25;
    return c;
  }
  void Make(const SorvexDeviceConfig& c) {
    SorvexDevicesCreateWindow(&devices, &c);
    made = true;
    ASSERT_TRUE(WaitViewable(devices.window)) << "the window was never mapped";
  }
  static bool WaitViewable(SDL_Window* window);
};

inline XvfbDisplay* DisplayTest::server = nullptr;
inline std::string DisplayTest::why;

// The window's pixels as the X server holds them (0xRRGGBB).
inline std::vector<uint32_t> XScreenPixels(SDL_Window* window, int* width, int* height) {
  std::vector<uint32_t> out;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return out;
  XSync(info.info.x11.display, False);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return out;
  XWindowAttributes attr;
  XGetWindowAttributes(dpy, info.info.x11.window, &attr);
  XImage* img = XGetImage(dpy, info.info.x11.window, 0, 0, static_cast<unsigned>(attr.width),
                          static_cast<unsigned>(attr.height), AllPlanes, ZPixmap);
  if (img) {
    *width = attr.width;
    *height = attr.height;
    out.resize(static_cast<size_t>(attr.width) * attr.height);
    for (int y = 0; y < attr.height; y++)
      for (int x = 0; x < attr.width; x++)
        out[static_cast<size_t>(y) * attr.width + x] = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
    XDestroyImage(img);
  }
  XCloseDisplay(dpy);
  return out;
}

// Waits (up to 60 s, a loaded machine maps slowly) until the server shows
// the window, so that what is presented next lands on the screen.
inline bool DisplayTest::WaitViewable(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  const uint32_t start = SDL_GetTicks();
  while (SDL_GetTicks() - start < 60000) {
    SDL_PumpEvents();
    XSync(info.info.x11.display, False);
    XWindowAttributes attr;
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attr) && attr.map_state == IsViewable)
      return true;
    SDL_Delay(10);
  }
  return false;
}

inline uint64_t PixelHash(const std::vector<uint32_t>& px) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t p : px) {
    for (int i = 0; i < 3; i++) {
      h ^= (p >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  return h;
}

#include <memory>

#include "snes/hd_frame.h"

// A sealed HD frame of native lines whose pixel (x, y) is colour(x, y).
template <typename Colour>
SnesHdFrame* MakeNativeFrame(int width, int lines, Colour colour) {
  SnesHdFrame* f = SnesHdFrameCreate(width, lines);
  if (!f) return nullptr;
  auto line = std::make_unique<SnesHdLine>();
  for (int y = 0; y < lines; y++) {
    *line = SnesHdLine{};
    line->kind = kHdKindNative;
    line->brightness = 15;
    for (int x = 0; x < width; x++) line->native[x] = colour(x, y);
    if (!SnesHdFrameSetLine(f, y, line.get())) {
      SnesHdFrameDestroy(f);
      return nullptr;
    }
  }
  if (!SnesHdFrameSeal(f)) {
    SnesHdFrameDestroy(f);
    return nullptr;
  }
  return f;
}
