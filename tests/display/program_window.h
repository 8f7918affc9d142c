// The game program driven as a player drives it: started as a child process
// on the test's X server, its window found by the process id SDL puts on it,
// real key events sent through XTest, and the screen read back from the
// server. Every wait is bounded, with limits that hold on a loaded machine
// (they cost time only when what is waited for never comes); a program still
// running at the end is killed.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/run_program.h"

class LiveProgram {
 public:
  LiveProgram() = default;
  LiveProgram(const LiveProgram&) = delete;
  LiveProgram& operator=(const LiveProgram&) = delete;
  ~LiveProgram() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Starts exe in cwd with variables added (or, with a null value, removed).
  bool Start(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
             const std::vector<std::pair<std::string, const char*>>& env) {
    out_path_ = scratch_.file("stdout");
    err_path_ = scratch_.file("stderr");
    pid_ = spawn_program(exe, args, cwd, env, out_path_, err_path_);
    return pid_ > 0;
  }

  pid_t pid() const { return pid_; }
  std::string Err() const { return read_text(err_path_); }
  std::string Out() const { return read_text(out_path_); }

  // Waits until standard error holds `text` at least `count` times; false
  // at once when the program ends without it, or once it is stuck (see
  // PollRunning).
  bool WaitErr(const std::string& text, size_t count = 1, int timeout_ms = 60000) {
    PollRunning(timeout_ms, [&] { return Count(Err(), text) >= count; });
    return Count(Err(), text) >= count;
  }

  // The exit status (128 + signal for a signal), or -1 while still running
  // once it is stuck (see PollRunning); at once with 0.
  int Wait(int timeout_ms) {
    if (timeout_ms <= 0) Reap();
    else PollRunning(timeout_ms, [] { return false; });
    return status_;
  }

  // Polls done() until it holds or the program ends. A loaded machine only
  // slows the program, so the bound is its progress, not the clock: it is
  // stuck once it used no processor time for the limit (a hang in a wait, a
  // box) or used the limit of it (a busy loop).
  template <typename Done>
  bool PollRunning(int limit_ms, Done done) {
    ChildBound bound(pid_, (limit_ms + 999) / 1000);
    if (pid_ <= 0) return done();
    for (;;) {
      if (done()) return true;
      if (Reap()) return done();
      if (!bound.Stuck().empty()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void Signal(int sig) const {
    if (pid_ > 0 && status_ < 0) kill(pid_, sig);
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
  }

  template <typename Done>
  static bool Poll(int timeout_ms, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  bool Reap() {
    if (status_ >= 0) return true;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return true;
  }

  TempDir scratch_;
  std::string out_path_, err_path_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// One connection to the test's X server: the program's window, key events
// and the window's pixels.
class ProgramWindow {
 public:
  // A window that went away with its program is no reason to end the test.
  // The server's key auto-repeat is off (the server is the test's own): a
  // key held until the program has seen it must stay one press. A display
  // name picks one of several servers (DISPLAY otherwise).
  explicit ProgramWindow(const char* display = nullptr) : dpy_(XOpenDisplay(display)) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (!dpy_) return;
    XAutoRepeatOff(dpy_);
    int error_base = 0;
    if (!XDamageQueryExtension(dpy_, &damage_event_, &error_base)) damage_event_ = -1;
  }
  ~ProgramWindow() {
    if (!dpy_) return;
    if (damage_) XDamageDestroy(dpy_, damage_);
    XCloseDisplay(dpy_);
  }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  // Waits for a mapped top-level window of the process, then gives it the
  // keyboard focus and the pointer (unless take_focus is false: a test of
  // what the window shows with no input).
  bool Find(pid_t pid, int timeout_ms = 60000, bool take_focus = true) {
    if (!dpy_) return false;
    pid_ = pid;
    pid_atom_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    const bool found = LiveProgram::Poll(timeout_ms, [&] {
      win_ = Search(XDefaultRootWindow(dpy_), pid_atom_, pid);
      return win_ != 0;
    });
    if (found && take_focus) Focus();
    else if (found) Track();
    return found;
  }

  // Asks for the window's size as a user's drag does (a window manager may
  // refuse it).
  void Resize(int width, int height) const {
    XResizeWindow(dpy_, win_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(dpy_, False);
  }

  // Asks the window to close as a window manager does (WM_DELETE_WINDOW).
  void Close() const {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = win_;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, win_, False, NoEventMask, &e);
    XSync(dpy_, False);
  }

  // Presses and releases a key, holding the modifiers around it and the key
  // for hold_ms: for the program's hotkeys, which it takes from its event
  // queue, so that a press is never lost once sent to its window (the
  // browser reads held keys every few milliseconds). The focus is given in
  // Find and again only when SDL replaced its window: a focus change makes
  // SDL re-read the keyboard, and a key it finds down then counts as a
  // repeat.
  void Key(KeySym key, std::vector<KeySym> modifiers = {}, int hold_ms = 60) {
    Follow();
    Down(key, modifiers);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    Up(key, modifiers);
    // SDL takes a release followed within 2 ms by a press of the same key
    // for the keyboard's auto-repeat.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Presses a key the game reads as a pad button: the program samples the
  // keyboard once a frame, so a press and release that reach it between two
  // frames would be lost. The key is held until the program has presented
  // kSeenFrames frames since the press, and after the release the same
  // again, so that the next press of the key is a new one. A window that
  // presents nothing (a paused game) holds it for at most limit_ms.
  void Hold(KeySym key, std::vector<KeySym> modifiers = {}, int limit_ms = 10000) {
    Follow();
    Down(key, modifiers);
    WaitPresents(kSeenFrames, limit_ms);
    Up(key, modifiers);
    WaitPresents(kSeenFrames, limit_ms);
  }

  // Moves the pointer to (x, y) in the window and clicks the left button,
  // held for hold_ms: a press and release that reach the program between
  // two of its frames would not count as a click.
  void Click(int x, int y, int hold_ms = 60) {
    Follow();
    XWarpPointer(dpy_, None, win_, 0, 0, 0, 0, x, y);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XSync(dpy_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
  }

  // A pad key held down from Press to Release (a machine's throttle).
  void Press(KeySym key) {
    Follow();
    Down(key, {});
  }
  void Release(KeySym key) { Up(key, {}); }

  // Sends a key (Hold for a pad key, else Key) until the program shows that
  // it arrived: a key sent before the window takes input is lost, so it is
  // sent again once the program has presented `frames` frames (or, showing
  // none, a second has passed) without showing it. Only for keys whose
  // repeat does no harm once the first one arrived unseen. False when the
  // program never showed it within timeout_ms.
  template <typename Shown>
  bool KeyUntil(KeySym key, std::vector<KeySym> modifiers, bool pad, Shown shown, int frames = 60,
                int timeout_ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (pad) Hold(key, modifiers);
      else Key(key, modifiers);
      const uint64_t from = Presents();
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      const bool seen = LiveProgram::Poll(timeout_ms, [&] {
        if (shown()) return true;
        const auto now = std::chrono::steady_clock::now();
        const uint64_t n = Presents();
        return now >= end || n >= from + frames || (n == from && now >= give_up);
      });
      if (seen && shown()) return true;
    }
    return shown();
  }

  // The frames the program has presented to its window since Find, as the
  // server's damage reports count them: a report comes only once the last
  // one was taken, so each count is a drawing after the one before (the
  // first after a call may be of a drawing just before it). Without the
  // damage extension it stays 0 and the waits on it run to their limits.
  uint64_t Presents() {
    while (damage_) {
      bool any = false;
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == damage_event_ + XDamageNotify) any = true;
      }
      if (!any) break;
      presents_++;
      XDamageSubtract(dpy_, damage_, None, None);
      XSync(dpy_, False);
    }
    return presents_;
  }

  // Waits until the program has presented `frames` more frames; false when
  // it did not within timeout_ms.
  bool WaitPresents(int frames, int timeout_ms = 10000) {
    const uint64_t target = Presents() + static_cast<uint64_t>(frames);
    return LiveProgram::Poll(timeout_ms, [&] { return Presents() >= target; });
  }

  // The window's pixels (0xRRGGBB), empty when they cannot be read.
  std::vector<uint32_t> Screen() const {
    std::vector<uint32_t> out;
    XWindowAttributes a;
    if (!Viewable(&a) && !(Refind() && Viewable(&a))) return out;
    XImage* img = XGetImage(dpy_, win_, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
    if (!img) return out;
    out.resize(static_cast<size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; y++)
      for (int x = 0; x < a.width; x++)
        out[static_cast<size_t>(y) * a.width + x] = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
    XDestroyImage(img);
    return out;
  }

  // The window's width in pixels (0 when it cannot be read).
  int Width() const {
    XWindowAttributes a;
    return win_ && XGetWindowAttributes(dpy_, win_, &a) ? a.width : 0;
  }

  // Waits until the screen satisfies `test`.
  template <typename Test>
  bool WaitScreen(Test test, int timeout_ms = 30000) const {
    return LiveProgram::Poll(timeout_ms, [&] {
      const std::vector<uint32_t> px = Screen();
      return !px.empty() && test(px);
    });
  }

  // Waits until two reads 100 ms apart differ (the picture moves); false
  // when it stays still for the whole time.
  bool Moving(int timeout_ms = 30000) const {
    return LiveProgram::Poll(timeout_ms, [&] {
      const std::vector<uint32_t> a = Screen();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::vector<uint32_t> b = Screen();
      return !a.empty() && a.size() == b.size() && a != b;
    });
  }

  // Waits until the picture has changed `changes` times: for a cartridge
  // that draws every frame differently (shell_program.sfc), at least that
  // many frames have run. False when it did not within timeout_ms.
  bool WaitPictures(int changes, int timeout_ms = 60000) const {
    std::vector<uint32_t> last = Screen();
    int seen = 0;
    return LiveProgram::Poll(timeout_ms, [&] {
      std::vector<uint32_t> now = Screen();
      if (!now.empty() && now != last) {
        seen++;
        last = std::move(now);
      }
      return seen >= changes;
    });
  }

  // True when the picture stays the same over the whole span.
  bool Still(int span_ms = 600) const {
    const std::vector<uint32_t> a = Screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(span_ms));
    return !a.empty() && a == Screen();
  }

  bool ok() const { return dpy_ != nullptr; }
  Window id() const { return win_; }

 private:
  bool Viewable(XWindowAttributes* a) const {
    return win_ && XGetWindowAttributes(dpy_, win_, a) && a->map_state == IsViewable;
  }

  // SDL may replace the window it first mapped (a renderer that needs
  // other visual flags makes it again): the process's window of now then
  // takes the focus and the pointer.
  bool Refind() const {
    if (!pid_) return false;
    const Window now = Search(XDefaultRootWindow(dpy_), pid_atom_, pid_);
    if (!now || now == win_) return false;
    win_ = now;
    Focus();
    return true;
  }

  // Before a key: the window keys go to is the one the program shows now.
  void Follow() {
    XWindowAttributes a;
    if (!Viewable(&a)) Refind();
  }

  void Down(KeySym key, const std::vector<KeySym>& modifiers) {
    for (KeySym m : modifiers) Fake(m, true);
    Fake(key, true);
    XSync(dpy_, False);
  }
  void Up(KeySym key, const std::vector<KeySym>& modifiers) {
    Fake(key, false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) Fake(*m, false);
    XSync(dpy_, False);
  }

  // Damage reports on the window keys and pixels come from: one report
  // whenever it was drawn since the last one was taken.
  void Track() const {
    if (damage_event_ < 0) return;
    if (damage_) XDamageDestroy(dpy_, damage_);
    damage_ = XDamageCreate(dpy_, win_, XDamageReportNonEmpty);
    XSync(dpy_, False);
  }

  void Focus() const {
    Track();
    XRaiseWindow(dpy_, win_);
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, win_, &a);
    XWarpPointer(dpy_, None, win_, 0, 0, 0, 0, a.width / 2, a.height / 2);
    XSync(dpy_, False);
  }

  void Fake(KeySym key, bool down) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, key), down ? True : False, CurrentTime);
  }

  Window Search(Window w, Atom pid_atom, pid_t pid) const {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
      const bool match = n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
      XFree(data);
      XWindowAttributes a;
      if (match && XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned count = 0;
    Window hit = 0;
    if (XQueryTree(dpy_, w, &root, &parent, &kids, &count)) {
      for (unsigned i = 0; i < count && !hit; i++) hit = Search(kids[i], pid_atom, pid);
      if (kids) XFree(kids);
    }
    return hit;
  }

  // Frames the program must present while a pad key is down for one of its
  // frames to have sampled it: the first count may be of a drawing before
  // the press, the next of a pass whose events were read before it, and a
  // presentation may show no new frame.
  static constexpr int kSeenFrames = 4;

  Display* dpy_;
  mutable Window win_ = 0;
  pid_t pid_ = 0;
  Atom pid_atom_ = 0;
  int damage_event_ = -1;
  mutable Damage damage_ = 0;
  uint64_t presents_ = 0;
};

// Pixels of the cartridge shell_program.sfc: its backdrop colour comes from
// the low byte of the frame count, so it never has any blue. A pixel with
// blue is something the program drew over the game.
inline size_t ProgramOverlayPixels(const std::vector<uint32_t>& px) {
  size_t n = 0;
  for (uint32_t p : px) n += (p & 0xFF) != 0;
  return n;
}
