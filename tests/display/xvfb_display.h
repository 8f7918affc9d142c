// A private X server for window tests: Xvfb started on a free display number
// with Mesa's software OpenGL, SDL's video (X11) and audio (dummy) drivers
// pointed at it, and every environment variable put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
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
  // Starts the server and SDL's video and audio; false with a reason. With
  // last_client the server ends when its last client goes (for a process
  // that ends without stopping it, as a fatal exit does).
  bool Start(std::string* why, bool last_client = false) {
    for (const char* n : {"DISPLAY", "LIBGL_ALWAYS_SOFTWARE", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"})
      saved_.emplace_back(n);
    for (int n = 91; n < 400 && pid_ <= 0; n++) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      struct stat st;
      if (stat(lock.c_str(), &st) == 0 || stat(sock.c_str(), &st) == 0) continue;
      const std::string disp = ":" + std::to_string(n);
      const char* argv[] = {"Xvfb", disp.c_str(), "-screen", "0", "2048x1536x24", "-nolisten", "tcp",
                            last_client ? "-terminate" : nullptr, nullptr};
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addclosefrom_np(&fa, 3);  // no pipe of ours outlives us in the server
      pid_t pid = 0;
      const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
      posix_spawn_file_actions_destroy(&fa);
      if (rc != 0) {
        *why = "Xvfb cannot be started (scripts/setup installs it)";
        return false;
      }
      // Up to 10 s for the socket; a server that lost the race for the number exits.
      for (int i = 0; i < 200; i++) {
        if (stat(sock.c_str(), &st) == 0) {
          pid_ = pid;
          display_ = disp;
          break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        usleep(50000);
      }
      if (pid_ <= 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
    if (pid_ <= 0) {
      *why = "no free display number for Xvfb";
      return false;
    }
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

 private:
  pid_t pid_ = -1;
  bool sdl_ = false;
  std::string display_;
  std::vector<SavedEnv> saved_;
};

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "framework/snes_osd.h"
#include "game/gl_presenter.h"
#include "game/presentation_state.h"
#include "game/shell_flags.h"
#include "game/video_settings.h"
#include "game/window_setup.h"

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
    // Let the server map the window before anything is read back.
    for (int i = 0; i < 20; i++) {
      SDL_PumpEvents();
      SDL_Delay(5);
    }
  }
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
