// The launcher loop's pacing through the program: the test build started
// with `--launcher` on the synthetic cartridge under the suite's Xvfb, led
// to a page by its script and left there ("stay"), after which it prints
// its counts of frames drawn and presented on each frame. Left alone it
// wakes only on its rest timer; a focused text field wakes it at the
// caret's blinks; a click or key sent through XTest is on the screen at
// once, not at the next timer wake.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/ui/launcher_pacing.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"
#include "tests/display/xvfb_display.h"
// After GoogleTest: X11 defines None.
#include "tests/display/program_window.h"

namespace {

// How long the window is watched at rest.
constexpr int kSpanMs = 3000;

// The counts of the last "[dbg] at rest" line.
struct RestCounts {
  int drawn = -1, presented = -1;
};

RestCounts rest_counts(const std::string& err) {
  RestCounts c;
  const std::string head = "[dbg] at rest: ";
  const size_t at = err.rfind(head);
  if (at != std::string::npos) sscanf(err.c_str() + at + head.size(), "%d drawn, %d presented", &c.drawn, &c.presented);
  return c;
}

// The process's user plus system time in seconds.
double cpu_seconds(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = stat.rfind(')');
  unsigned long utime = 0, stime = 0;
  if (name_end == std::string::npos ||
      sscanf(stat.c_str() + name_end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
    return -1;
  return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// The share of pixels that differ between two reads of the window.
double changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.empty() || a.size() != b.size()) return 1.0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
  return (double)n / (double)a.size();
}

struct LauncherPacingWindow : SharedXvfbTest<LauncherPacingWindow> {
  TempDir dir;
  LiveProgram program;
  ProgramWindow window;

  // Starts the program's launcher on the cartridge with the script (which
  // ends with "stay"), finds its window and lets it settle.
  void Start(const std::string& script) {
    const std::string exe = place_program(SORVEX_TEST_PROGRAM, dir);
    ASSERT_FALSE(exe.empty());
    const std::string rom = dir.file("game.sfc");
    std::filesystem::copy_file(std::string(SORVEX_TEST_ROM_DIR) + "/shell_program.sfc", rom);
    ASSERT_TRUE(program.Start(exe, {"--launcher", rom}, dir.path, {{"LNG_SCRIPT", script.c_str()}}));
    ASSERT_TRUE(program.WaitErr("[dbg] script ends; the window stays\n")) << program.Err();
    ASSERT_TRUE(window.Find(program.pid())) << program.Err();
    Settle();
  }
  RestCounts Counts() const { return rest_counts(program.Err()); }
  // Waits until the window has drawn nothing for 300 ms (what the last
  // input set going has settled), for at most 5 s: a window that never
  // settles is what the counts after it show.
  void Settle() {
    int last = -2;
    auto since = std::chrono::steady_clock::now();
    LiveProgram::Poll(5000, [&] {
      const int now = Counts().drawn;
      if (now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
      }
      return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(300);
    });
  }
  // The frames drawn and presented over kSpanMs with no input, with the
  // process's CPU share of one core printed.
  RestCounts Watch(const char* what) {
    const RestCounts a = Counts();
    const double cpu0 = cpu_seconds(program.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(kSpanMs));
    const RestCounts b = Counts();
    const double cpu = cpu_seconds(program.pid()) - cpu0;
    printf("%s: %d frames drawn, %d presented in %d ms, %.1f %% of a core\n", what, b.drawn - a.drawn,
           b.presented - a.presented, kSpanMs, cpu * 100000.0 / kSpanMs);
    return {b.drawn - a.drawn, b.presented - a.presented};
  }
  // Waits for the loop's next wake at rest (its timer's), so that a loop
  // that did not wake for input would answer only at the one after.
  bool NextWake() {
    const int from = Counts().drawn;
    return LiveProgram::Poll(2 * kPaceRestMs + 5000, [&] { return Counts().drawn > from; });
  }
  // Ms from now until the window's picture differs from `before` in at
  // least `share` of its pixels; -1 when it did not within 10 s.
  int ShownWithin(const std::vector<uint32_t>& before, double share, const std::chrono::steady_clock::time_point& sent) {
    if (!window.WaitScreen([&](const std::vector<uint32_t>& px) { return changed(before, px) >= share; }, 10000))
      return -1;
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
  }
};

// A page's answer to input must come long before the rest timer's next
// wake would bring it.
constexpr int kAnswerMs = kPaceRestMs / 2;

// The dashboard left alone wakes only on its rest timer and draws nothing
// new; a key (Down: the keyboard navigation's cursor appears) and a click
// on the Mods tab (the page changes) sent just after a timer wake are on
// the screen well before the next one.
TEST_F(LauncherPacingWindow, PageAtRestSleepsAndAnswersInputAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Start("wait:3;stay"));
  const RestCounts rest = Watch("dashboard at rest");
  EXPECT_LE(rest.drawn, kSpanMs / kPaceRestMs + 2) << "a window at rest draws on its rest timer only";
  // A quiet run presents none; one or two late frames of what settled
  // before the span are a loaded machine's; a loop that draws and presents
  // every frame shows about 180.
  EXPECT_LE(rest.presented, 2) << "a window at rest shows nothing new";

  ASSERT_TRUE(NextWake()) << program.Err();
  std::vector<uint32_t> before = window.Screen();
  auto sent = std::chrono::steady_clock::now();
  window.Key(XK_Down);
  const int key_ms = ShownWithin(before, 1e-6, sent);
  EXPECT_GE(key_ms, 0) << "the key changed nothing on the screen";
  EXPECT_LT(key_ms, kAnswerMs) << "the key was drawn late";

  Settle();
  ASSERT_TRUE(NextWake()) << program.Err();
  before = window.Screen();
  sent = std::chrono::steady_clock::now();
  window.Click(860, 48);
  // The Mods page redraws about a fifth of the window's pixels; the tab's
  // hover and press, well under 1 %.
  const int click_ms = ShownWithin(before, 0.05, sent);
  EXPECT_GE(click_ms, 0) << "the click did not open the Mods page";
  EXPECT_LT(click_ms, kAnswerMs) << "the click was drawn late";
  printf("key on screen after %d ms, click's page after %d ms\n", key_ms, click_ms);
}

// The Mods page's search field focused by a click and left alone: the loop
// wakes at the caret's blinks (on 0.8 s, off 0.4 s: about 1.7 a second),
// each one drawn, not on every frame.
TEST_F(LauncherPacingWindow, FocusedTextFieldWakesAtTheCaretsBlink) {
  ASSERT_NO_FATAL_FAILURE(Start("view:mods;wait:3;click:273,239;wait:3;stay"));
  const RestCounts caret = Watch("focused search field");
  EXPECT_LE(caret.drawn, 2 * kSpanMs / 1000 + 3) << "the caret's blinks, not every frame";
  EXPECT_GE(caret.presented, kSpanMs / 1000) << "the caret still blinks";
}

}  // namespace
