// The titles of the program's two windows as X clients read them, through
// the program on a private X server, with LANG unset, C.UTF-8 and
// en_US.UTF-8 (installed or not): WM_NAME and _NET_WM_NAME both hold the
// title as UTF-8 text (typed UTF8_STRING), the launcher's em dash whole.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/common/run_program.h"
#include "tests/display/program_window.h"
#include "tests/display/xvfb_display.h"

namespace {

struct TextProperty {
  std::string type, text;
};

TextProperty read_property(Window window, const char* name) {
  TextProperty out;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return out;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 4096, False, AnyPropertyType, &type, &format,
                         &n, &after, &data) == Success &&
      type != None) {
    char* type_name = XGetAtomName(dpy, type);
    out.type = type_name ? type_name : "";
    if (type_name) XFree(type_name);
    if (data && format == 8) out.text.assign(reinterpret_cast<const char*>(data), n);
  }
  if (data) XFree(data);
  XCloseDisplay(dpy);
  return out;
}

struct ProgramTitle : SharedXvfbTest<ProgramTitle> {
  TempDir dir;
  std::string exe;
  void SetUp() override {
    SharedXvfbTest::SetUp();
    if (IsSkipped()) return;
    exe = place_program(SORVEX_TEST_PROGRAM, dir);
    ASSERT_FALSE(exe.empty());
  }
  // Opens the program with the arguments under the LANG value (null:
  // unset), checks both properties of its window and closes it.
  void expect_title(const std::vector<std::string>& args, const char* lang, const std::string& title) {
    const std::string where = std::string("LANG ") + (lang ? lang : "unset") + ", " + (args.empty() ? "launcher" : "game");
    LiveProgram program;
    ASSERT_TRUE(program.Start(exe, args, dir.path,
                              {{"SDL_AUDIODRIVER", "dummy"}, {"LANG", lang}, {"LC_ALL", nullptr}, {"LC_CTYPE", nullptr},
                               {"LNG_SCRIPT", nullptr}, {"SORVEX_BENCHMARK", nullptr}}));
    ProgramWindow window;
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(window.Find(program.pid(), 60000, false)) << where << "\n" << program.Err();
    for (const char* name : {"WM_NAME", "_NET_WM_NAME"}) {
      const TextProperty p = read_property(window.id(), name);
      EXPECT_EQ(p.type, "UTF8_STRING") << name << ", " << where;
      EXPECT_EQ(p.text, title) << name << ", " << where;
    }
    window.Close();
    EXPECT_EQ(program.Wait(60000), 0) << where << "\n" << program.Err();
  }
};

}  // namespace

TEST_F(ProgramTitle, BothWindowsCarryTheirTitlesAsUtf8InEveryLocale) {
  for (const char* lang : {(const char*)nullptr, "C.UTF-8", "en_US.UTF-8"}) {
    expect_title({}, lang, "Sorvex Veloria \xE2\x80\x94 Launcher");
    expect_title({SORVEX_TEST_ROM_DIR "/shell_program.sfc"}, lang, "Sorvex Veloria");
  }
}
