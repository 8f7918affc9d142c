// The game program's message boxes as a test meets them on its own X server,
// answered as a user answers them, whichever way SDL shows them there.
// SDL 2.26 draws its own box when the server has a core font it can use (a
// 12-point medium roman font of normal width: xfonts-base has them, Xvfb's
// built-ins only a semicondensed "fixed"): a top-level dialog window named
// by the box's title, drawn by a child the program forks, with no
// _NET_WM_PID, so its owner is read from the X-Resource extension. Without
// such a font SDL runs zenity, the first on PATH: here a stand-in that
// records its arguments and answers at once, or, held, stays up until it is
// killed (a minute at most). Every wait is bounded.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/temp_dir.h"

enum class BoxKind { kNone, kSdl, kStandIn };

inline const char* box_kind_name(BoxKind k) {
  return k == BoxKind::kSdl ? "SDL's own box" : k == BoxKind::kStandIn ? "the zenity stand-in" : "no box";
}

class ProgramBox {
 public:
  // The stand-in goes into folder/box-bin; its records beside it.
  explicit ProgramBox(const std::string& folder, bool hold = false)
      : bin_(folder + "/box-bin"), args_(folder + "/box-args"), pid_file_(folder + "/box-pid") {
    std::filesystem::create_directories(bin_);
    // Arguments, then the pid, each written whole before it shows: once the
    // pid file is there both can be read.
    write_text(bin_ + "/zenity", "#!/bin/sh\n[ \"$1\" = --version ] && { echo 3.44.0; exit 0; }\nprintf '%s\\n' \"$@\" > " +
                                     args_ + ".tmp && mv " + args_ + ".tmp " + args_ + "\necho $$ $PPID > " + pid_file_ +
                                     ".tmp && mv " + pid_file_ + ".tmp " + pid_file_ + "\n" +
                                     (hold ? "exec sleep 60\n" : "exit 0\n"));
    std::filesystem::permissions(bin_ + "/zenity", std::filesystem::perms::owner_all);
    dpy_ = XOpenDisplay(nullptr);
    // A window that goes as it is read (the box answered) is no reason to
    // end the test.
    old_handler_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~ProgramBox() {
    if (dpy_) XCloseDisplay(dpy_);
    XSetErrorHandler(old_handler_);
  }
  ProgramBox(const ProgramBox&) = delete;
  ProgramBox& operator=(const ProgramBox&) = delete;

  // Forgets the box seen, for the next run of the program.
  void Forget() {
    unlink(args_.c_str());
    unlink(pid_file_.c_str());
    win_ = 0;
  }

  // PATH for the program: the stand-in first.
  std::string Path() const { return bin_ + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"); }

  // The box SDL shows on this server: its own where the server has the
  // font it asks for, else zenity.
  BoxKind Expected() const {
    if (!dpy_) return BoxKind::kNone;
    int n = 0;
    char** names = XListFonts(dpy_, "-*-*-medium-r-normal--*-120-*-*-*-*-*-*", 1, &n);
    if (names) XFreeFontNames(names);
    return n > 0 ? BoxKind::kSdl : BoxKind::kStandIn;
  }

  // Waits until a box of `program` is up (SDL's: a top-level dialog window
  // of the program or a child of it; the stand-in: started), or until
  // ended() says the program is gone: the kind seen, kNone for none within
  // timeout_ms. Its title and text are the caller's to check.
  template <typename Ended>
  BoxKind Wait(pid_t program, Ended ended, int timeout_ms = 60000) {
    program_ = program;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (StandInPid() > 0) return BoxKind::kStandIn;
      if ((win_ = FindDialog())) return BoxKind::kSdl;
      if (ended() || std::chrono::steady_clock::now() >= end) return BoxKind::kNone;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // SDL's box found by Wait: its name, and the process that draws it.
  std::string Title() const { return win_ ? Name(win_) : ""; }
  pid_t Drawer() const { return win_ ? ClientPid(win_) : -1; }
  // Whether that window is still on the screen.
  bool Shown() const {
    XWindowAttributes a;
    return dpy_ && win_ && XGetWindowAttributes(dpy_, win_, &a) && a.map_state == IsViewable;
  }
  // Answers SDL's box as a user does: Return in it (its one button is the
  // default), again every two seconds while it stays up; false when it is
  // still up after timeout_ms.
  bool Answer(int timeout_ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Shown() && std::chrono::steady_clock::now() < end) {
      XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
      const KeyCode key = XKeysymToKeycode(dpy_, XK_Return);
      XTestFakeKeyEvent(dpy_, key, True, CurrentTime);
      XTestFakeKeyEvent(dpy_, key, False, CurrentTime);
      XSync(dpy_, False);
      const auto resend = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (Shown() && std::chrono::steady_clock::now() < resend)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !Shown();
  }

  // The stand-in's pid once it has started (else -1), the process that
  // started it, and the value of one of its options (--title, --text, one
  // line each here), as SDL passed them.
  pid_t StandInPid() const { return StandIn(0); }
  pid_t StandInParent() const { return StandIn(1); }
  std::string Option(const std::string& name) const {
    const std::vector<std::string> args = read_lines(args_);
    for (size_t i = 0; i + 1 < args.size(); i++)
      if (args[i] == name) return args[i + 1];
    return "";
  }

  // The box's whole text: the stand-in records each of its lines as a line,
  // so it runs to the next option.
  std::string Text() const {
    const std::vector<std::string> args = read_lines(args_);
    std::string text;
    size_t i = 0;
    while (i < args.size() && args[i] != "--text") i++;
    for (size_t line = i + 1; line < args.size() && args[line].rfind("--", 0) != 0; line++)
      text += (line > i + 1 ? "\n" : "") + args[line];
    return text;
  }

  // The parent of a process (-1 when it is gone).
  static pid_t ParentOf(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 4 >= stat.size()) return -1;
    return static_cast<pid_t>(atoi(stat.c_str() + name_end + 4));  // ") S ppid"
  }
  // Whether pid is the program or a process it started.
  bool OfProgram(pid_t pid) const { return pid > 0 && (pid == program_ || ParentOf(pid) == program_); }

 private:
  Window FindDialog() const {
    if (!dpy_) return 0;
    const Atom type = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    Window root, parent, *kids = nullptr;
    unsigned count = 0;
    Window hit = 0;
    if (!XQueryTree(dpy_, XDefaultRootWindow(dpy_), &root, &parent, &kids, &count)) return 0;
    for (unsigned i = 0; i < count && !hit; i++) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy_, kids[i], &a) || a.map_state != IsViewable) continue;
      Atom got;
      int format;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      const bool is_dialog = XGetWindowProperty(dpy_, kids[i], type, 0, 1, False, XA_ATOM, &got, &format, &n, &after,
                                                &data) == Success &&
                             data && n == 1 && *reinterpret_cast<Atom*>(data) == dialog;
      if (data) XFree(data);
      if (is_dialog && OfProgram(ClientPid(kids[i]))) hit = kids[i];
    }
    if (kids) XFree(kids);
    return hit;
  }

  // The window's name, _NET_WM_NAME before WM_NAME, as its bytes (SDL
  // writes UTF-8, which XFetchName does not read).
  std::string Name(Window w) const {
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
      Atom got;
      int format;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      std::string text;
      if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, property, False), 0, 256, False, AnyPropertyType, &got, &format,
                             &n, &after, &data) == Success &&
          data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), n);
      if (data) XFree(data);
      if (!text.empty()) return text;
    }
    return "";
  }

  // The pid of the X client that made the window (-1 when unknown).
  pid_t ClientPid(Window w) const {
    XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    pid_t pid = -1;
    if (XResQueryClientIds(dpy_, 1, &spec, &count, &ids) == Success)
      for (long i = 0; i < count && pid < 0; i++) pid = XResGetClientPid(&ids[i]);
    XResClientIdsDestroy(count, ids);
    return pid;
  }

  pid_t StandIn(int field) const {
    int ids[2] = {-1, -1};
    if (sscanf(read_text(pid_file_).c_str(), "%d %d", &ids[0], &ids[1]) < 1) return -1;
    return ids[field] > 0 ? ids[field] : -1;
  }

  std::string bin_, args_, pid_file_;
  Display* dpy_ = nullptr;
  Window win_ = 0;
  pid_t program_ = -1;
  XErrorHandler old_handler_ = nullptr;
};
