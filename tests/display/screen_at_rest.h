// What a test of a window's picture on a laptop's screen needs: openbox on
// the test's server, the pointer parked off the window, a wait until the
// window has stopped presenting, and a check that no edge of its picture is
// one flat band the GL never drew into.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/common/run_program.h"
#include "tests/display/program_window.h"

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
inline void park_pointer(int x, int y, const char* display = nullptr) {
  Display* dpy = XOpenDisplay(display);
  if (!dpy) return;
  XWarpPointer(dpy, None, XDefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

// Waits until the window has presented nothing for quiet_ms: at rest. The
// quiet outlasts the launcher's rest wake (2.5 s), at which a window frame
// that came late is fitted.
inline bool wait_at_rest(ProgramWindow& window, int quiet_ms = 3000, int timeout_ms = 60000) {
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
inline std::string flat_edge(const std::vector<uint32_t>& px, int w, int h) {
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

// A test that needs openbox fails without it where CI=true (scripts/setup
// installs it there) and is skipped elsewhere.
inline bool window_manager_required() {
  const char* ci = getenv("CI");
  return ci && strcmp(ci, "true") == 0;
}
