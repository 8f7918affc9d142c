// Keys typed into another program's window through the X test extension,
// as a player would press them: the window is found by its title, given the
// keyboard focus, and each key is pressed and released with its modifiers.
// A key pressed again right after its release is held back until 20 ms
// have passed: SDL's X11 back end reads a release followed within 2 ms by a
// press of the same key as the keyboard's auto-repeat, and the program
// ignores repeated hotkeys, so that press would be lost.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

class XKeys {
 public:
  XKeys() = default;
  XKeys(const XKeys&) = delete;
  XKeys& operator=(const XKeys&) = delete;
  ~XKeys() {
    if (dpy_) XCloseDisplay(dpy_);
  }

  // Connects to $DISPLAY; false with a reason.
  bool Open(std::string* why) {
    dpy_ = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!dpy_) *why = "cannot open the X display";
    else if (!XTestQueryExtension(dpy_, &event, &error, &major, &minor)) *why = "the X server has no XTEST";
    return dpy_ && major > 0;
  }

  // Looks for a mapped top-level window whose title starts with the prefix.
  bool FindWindow(const char* title_prefix) {
    window_ = 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n)) return false;
    for (unsigned i = 0; i < n && !window_; i++) {
      char* name = nullptr;
      XWindowAttributes a;
      if (XFetchName(dpy_, children[i], &name) && name && strncmp(name, title_prefix, strlen(title_prefix)) == 0 &&
          XGetWindowAttributes(dpy_, children[i], &a) && a.map_state == IsViewable)
        window_ = children[i];
      if (name) XFree(name);
    }
    if (children) XFree(children);
    return window_ != 0;
  }

  // Presses and releases one key: "F1", "shift+F1", "ctrl+r", "Left",
  // "Return", "p" (X key names); false when the name or the window is wrong.
  bool Press(const std::string& chord) {
    if (!window_) return false;
    std::string key = chord;
    KeyCode mods[2];
    int nmods = 0;
    for (;;) {
      const size_t plus = key.find('+');
      if (plus == std::string::npos) break;
      const std::string mod = key.substr(0, plus);
      key = key.substr(plus + 1);
      const KeySym sym = mod == "shift" ? XK_Shift_L : mod == "ctrl" ? XK_Control_L : mod == "alt" ? XK_Alt_L : 0;
      if (!sym || nmods == 2) return false;
      mods[nmods++] = XKeysymToKeycode(dpy_, sym);
    }
    const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(key.c_str()));
    if (!code) return false;
    // A focus change makes SDL re-read the keyboard; it is given once per
    // window, never between a press and the next.
    if (window_ != focused_) {
      XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
      focused_ = window_;
    }
    std::this_thread::sleep_until(released_[code] + std::chrono::milliseconds(20));
    for (int i = 0; i < nmods; i++) XTestFakeKeyEvent(dpy_, mods[i], True, 0);
    XTestFakeKeyEvent(dpy_, code, True, 0);
    XSync(dpy_, False);
    usleep(30 * 1000);  // the program reads its events once a loop pass
    XTestFakeKeyEvent(dpy_, code, False, 0);
    for (int i = nmods - 1; i >= 0; i--) XTestFakeKeyEvent(dpy_, mods[i], False, 0);
    XSync(dpy_, False);  // the server has stamped the release by now
    released_[code] = std::chrono::steady_clock::now();
    return true;
  }

 private:
  Display* dpy_ = nullptr;
  Window window_ = 0, focused_ = 0;
  std::chrono::steady_clock::time_point released_[256] = {};  // by key code
};
