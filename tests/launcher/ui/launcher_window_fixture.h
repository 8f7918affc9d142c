// The launcher window tests' bench: one private X server per suite (Mesa
// software GL), a scratch folder as working directory with a pretend
// executable in its "bin" folder (the launcher reads and writes rom.cfg
// beside the executable), the SNES host descriptor, a run of the window
// entry with a script, and decoded shots.
#pragma once

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/halcyn_launcher.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "tests/common/temp_dir.h"
#include "tests/display/xvfb_display.h"

// A PNG shot read back as RGB.
struct Png {
  int w = 0, h = 0, channels = 0;
  unsigned char* px = nullptr;
  explicit Png(const std::string& path) { px = stbi_load(path.c_str(), &w, &h, &channels, 3); }
  ~Png() {
    if (px) stbi_image_free(px);
  }
  const unsigned char* at(int x, int y) const { return px + ((size_t)y * w + x) * 3; }
  // Pixels within `tol` of the colour inside [x0, x1) x [y0, y1).
  int count(const LauncherColor& c, int tol, int x0, int y0, int x1, int y1) const {
    const int want[3] = {(int)(c.r * 255 + 0.5f), (int)(c.g * 255 + 0.5f), (int)(c.b * 255 + 0.5f)};
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        const unsigned char* p = at(x, y);
        n += abs(p[0] - want[0]) <= tol && abs(p[1] - want[1]) <= tol && abs(p[2] - want[2]) <= tol;
      }
    return n;
  }
};

// One run of text that a "texts:LABEL" step of the script read back from
// the frame the window drew, with the centre of its box.
struct DrawnRun {
  int x = 0, y = 0;
  std::string text;
};

inline std::vector<DrawnRun> drawn_runs(const std::string& err, const std::string& label) {
  std::vector<DrawnRun> out;
  const std::string head = "[dbg] text: " + label + ": ";
  for (size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1)) {
    const size_t end = err.find('\n', at);
    const std::string rest = err.substr(at + head.size(), end == std::string::npos ? std::string::npos : end - at - head.size());
    DrawnRun r;
    int used = 0;
    if (sscanf(rest.c_str(), "%d,%d: %n", &r.x, &r.y, &used) < 2 || used == 0) continue;
    r.text = rest.substr(used);
    out.push_back(r);
  }
  return out;
}

// The first run that holds the text (null when none does).
inline const DrawnRun* drawn_find(const std::vector<DrawnRun>& runs, const std::string& text) {
  for (const DrawnRun& r : runs)
    if (r.text.find(text) != std::string::npos) return &r;
  return nullptr;
}
// The runs must outlive the pointer: keep them in a variable.
const DrawnRun* drawn_find(std::vector<DrawnRun>&& runs, const std::string& text) = delete;

// Every run's text in the order drawn, one blank apart: a wrapped text
// reads as it was written.
inline std::string drawn_joined(const std::vector<DrawnRun>& runs) {
  std::string out;
  for (const DrawnRun& r : runs) out += (out.empty() ? "" : " ") + r.text;
  return out;
}

// The run drawn on the same line just left of `r` (its row's name), or "".
inline std::string drawn_left_of(const std::vector<DrawnRun>& runs, const DrawnRun& r) {
  const DrawnRun* best = nullptr;
  for (const DrawnRun& o : runs)
    if (abs(o.y - r.y) <= 3 && o.x < r.x && (!best || o.x > best->x)) best = &o;
  return best ? best->text : "";
}

struct LauncherWindow : SharedXvfbTest<LauncherWindow> {
  TempDir dir;
  char old_cwd[PATH_MAX] = {0};
  HalcynLauncherCHost host{};
  HalcynLauncherCSettings settings{};
  std::string ini = dir.file("config.ini");
  std::string exe = dir.file("bin/SorvexSNESHalcyn"), remembered_rom = dir.file("bin/rom.cfg");
  std::string err;
  void SetUp() override {
    SharedXvfbTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    std::filesystem::create_directories(dir.file("bin"));
    launcher_set_exe_path_for_test(exe.c_str());
    host.title = "Sorvex Veloria";
    host.system_name = "SUPER NINTENDO";
    host.ini_path = ini.c_str();
  }
  void TearDown() override {
    unsetenv("LNG_SCRIPT");
    unsetenv("LNG_SMOKE_FRAMES");
    launcher_set_exe_path_for_test(nullptr);
    if (old_cwd[0]) {
      EXPECT_EQ(chdir(old_cwd), 0);
    }
  }
  int run(const char* script) {
    if (script) setenv("LNG_SCRIPT", script, 1);
    char out[1024] = "";
    testing::internal::CaptureStderr();
    const int r = halcyn_launcher_run_window("Launcher test", &settings, &host, ".", nullptr, out, sizeof out);
    err = testing::internal::GetCapturedStderr();
    return r;
  }
};
