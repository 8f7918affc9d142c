// The settings page and the controller view in a real window on a private
// X server, driven by the scripted driver: shots at 1100 x 880 with pixel
// probes, the text the window drew read back, the shader row's "Folder" and
// the Mods page's "Open folder" with and without a desktop opener on PATH,
// and the program itself binding a key and a hotkey by script, read back
// from keybinds.ini and config.ini as the game reads them.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/input_config.h"
#include "launcher/halcyn_launcher.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_settings_page.h"
#include "tests/common/temp_dir.h"
#include "tests/display/xvfb_display.h"
#include "tests/fakes/fake_mods_provider.h"
#include "tests/launcher/ui/launcher_window_fixture.h"

namespace {

XvfbDisplay* s_xs = nullptr;

struct Shot {
  int w = 0, h = 0, channels = 0;
  unsigned char* px = nullptr;
  explicit Shot(const std::string& path) { px = stbi_load(path.c_str(), &w, &h, &channels, 3); }
  ~Shot() {
    if (px) stbi_image_free(px);
  }
  const unsigned char* at(int x, int y) const { return px + ((size_t)y * w + x) * 3; }
  // Pixels within `tol` of the colour in the rectangle.
  int count(int x0, int y0, int x1, int y1, const LauncherColor& c, int tol) const {
    const int want[3] = {(int)(c.r * 255 + 0.5f), (int)(c.g * 255 + 0.5f), (int)(c.b * 255 + 0.5f)};
    int n = 0;
    for (int y = y0; y < y1 && y < h; y++)
      for (int x = x0; x < x1 && x < w; x++) {
        const unsigned char* p = at(x, y);
        if (abs(p[0] - want[0]) <= tol && abs(p[1] - want[1]) <= tol && abs(p[2] - want[2]) <= tol) n++;
      }
    return n;
  }
};

// The text under `key` of `[section]` in an INI text ("" when absent).
std::string ini_value(const std::string& text, const std::string& section, const std::string& key) {
  bool in = false;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == '[') {
      in = line == "[" + section + "]";
      continue;
    }
    if (in && line.rfind(key, 0) == 0) return line;
    if (end == text.size()) break;
  }
  return "";
}

}  // namespace

struct SettingsWindow : testing::Test {
  TempDir dir;
  char old_cwd[PATH_MAX] = {0};
  std::string err;
  static void SetUpTestSuite() {
    s_xs = new XvfbDisplay();
    std::string why;
    if (!s_xs->Start(&why)) {
      delete s_xs;
      s_xs = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete s_xs;
    s_xs = nullptr;
  }
  void SetUp() override {
    if (!s_xs) {
      GTEST_SKIP() << "no Xvfb";
    }
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
  }
  void TearDown() override {
    unsetenv("LNG_SCRIPT");
    if (old_cwd[0]) {
      EXPECT_EQ(chdir(old_cwd), 0);
    }
  }
  // The settings record the window opens with: the window scale as the game
  // opens it, so that the page sets no row on its own.
  HalcynLauncherCSettings start = [] {
    HalcynLauncherCSettings s{};
    s.window_scale = 3;
    return s;
  }();
  int run(const std::string& script) {
    HalcynLauncherCHost host{};
    HalcynLauncherCSettings settings = start;
    const std::string ini = dir.file("config.ini");
    host.title = "Sorvex Veloria";
    host.system_name = "SUPER NINTENDO";
    host.ini_path = ini.c_str();
    host.players = 4;
    host.offers_shaders = 1;
    host.offers_msu1 = 1;
    host.offers_rewind = 1;
    const char* names[2] = {"Quick Save", "Quick Load"};
    host.assist_labels = names;
    host.assist_count = 2;
    write_text(dir.file("launcher-window.ini"), "logical_width=1100\nlogical_height=880\n");
    setenv("LNG_SCRIPT", script.c_str(), 1);
    char out[1024] = "";
    testing::internal::CaptureStderr();
    const int r = halcyn_launcher_run_window("Launcher test", &settings, &host, ".", nullptr, out, sizeof out);
    err = testing::internal::GetCapturedStderr();
    return r;
  }
};

TEST_F(SettingsWindow, SettingsShotHasBothColumnsAndTheHotkeysBelow) {
  ASSERT_EQ(run("view:settings;wait:3;shot:set.png;quit"), kHalcynLauncherQuit) << err;
  Shot png(dir.file("set.png"));
  ASSERT_NE(png.px, nullptr) << err;
  ASSERT_EQ(png.w, 1100);
  ASSERT_EQ(png.h, 880);
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  // The controls of both columns (buttons and combos on `control`).
  EXPECT_GT(png.count(20, 100, 540, 500, th.control, 4), 2000) << "video column";
  EXPECT_GT(png.count(560, 100, 1080, 500, th.control, 4), 2000) << "audio column";
  // The hotkey table below spans the page: buttons in its left and right halves.
  EXPECT_GT(png.count(20, 480, 540, 780, th.control, 4), 1000);
  EXPECT_GT(png.count(560, 480, 1080, 780, th.control, 4), 1000);
}

TEST_F(SettingsWindow, ControllerShotShowsTheThreeColumnGrid) {
  ASSERT_EQ(run("view:controller;wait:3;shot:ctl.png;quit"), kHalcynLauncherQuit) << err;
  Shot png(dir.file("ctl.png"));
  ASSERT_NE(png.px, nullptr) << err;
  ASSERT_EQ(png.w, 1100);
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  // The title line in `highlight` and the grid's buttons in three columns.
  EXPECT_GT(png.count(20, 90, 600, 160, th.highlight, 30), 30) << "CONTROLLER - PLAYER 1";
  int cols[3] = {0, 0, 0};
  for (int c = 0; c < 3; c++) cols[c] = png.count(20 + c * 250, 200, 20 + (c + 1) * 250, 520, th.control, 4);
  for (int c = 0; c < 3; c++) EXPECT_GT(cols[c], 1500) << "grid column " << c;
}

#ifdef SORVEX_TEST_PROGRAM
namespace {

std::string placed(const TempDir& dir) {
  const std::string exe = dir.file("SorvexSNESHalcyn");
  if (link(SORVEX_TEST_PROGRAM, exe.c_str()) != 0) std::filesystem::copy_file(SORVEX_TEST_PROGRAM, exe);
  return exe;
}

int run_placed(const std::string& exe, const std::string& err_path) {
  const char* args[] = {exe.c_str(), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, const_cast<char**>(args), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

}  // namespace

// The program without a cartridge opens the launcher; scripts capture a
// player key and a hotkey, and the files the game reads hold them.
TEST_F(SettingsWindow, ProgramBindsAKeyAndAHotkeyByScript) {
  const std::string exe = placed(dir);
  setenv("LNG_SCRIPT", "player:0;capbtn:4;wait:2;key:q;wait:2;quit", 1);
  int status = run_placed(exe, dir.file("stderr.txt"));
  std::string log = read_text(dir.file("stderr.txt"));
  ASSERT_TRUE(WIFEXITED(status)) << log;
  ASSERT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_EQ(ini_value(read_text(dir.file("keybinds.ini")), "player1", "a "), "a       = Q");

  setenv("LNG_SCRIPT", "caphk:15;wait:2;key:F8;wait:2;quit", 1);
  status = run_placed(exe, dir.file("stderr.txt"));
  log = read_text(dir.file("stderr.txt"));
  ASSERT_TRUE(WIFEXITED(status)) << log;
  ASSERT_EQ(WEXITSTATUS(status), 0) << log;
  const std::string config = read_text(dir.file("config.ini"));
  EXPECT_EQ(ini_value(config, "KeyMap", "SaveStateMenu"), "SaveStateMenu = F8") << config;
  char saved[1024];
  snprintf(saved, sizeof saved, "%s", g_config_path);
  snprintf(g_config_path, sizeof g_config_path, "%s", dir.file("config.ini").c_str());
  ResolvedHotkey hk{};
  resolve_hotkey(&hk, "SaveStateMenu", "F7");
  snprintf(g_config_path, sizeof g_config_path, "%s", saved);
  EXPECT_TRUE(hk.bound);
  EXPECT_EQ(hk.key, SDLK_F8);
  EXPECT_EQ(hk.mods, 0);
}

// A rebind writes only the line it changes: the user's comments, blank
// lines, an unknown key, another section, a trailing comment on the line
// itself and CR LF line ends stay byte for byte, in keybinds.ini for a
// player's key and in config.ini for a hotkey, through the program with
// its close-time saves.
TEST_F(SettingsWindow, ARebindWritesOnlyTheLineItChanges) {
  const std::string exe = placed(dir);
  const struct {
    const char* file;
    const char* script;
    std::string before, after;
  } cases[] = {
      {"keybinds.ini", "player:0;capbtn:4;wait:2;key:q;wait:3;quit",
       "# my keys\r\n\r\n[player1]\r\na       = X   ; jump\r\nturbo = 1\r\n\r\n[extra]\r\nnote = keep\r\n",
       "# my keys\r\n\r\n[player1]\r\na       = Q   ; jump\r\nturbo = 1\r\n\r\n[extra]\r\nnote = keep\r\n"},
      {"config.ini", "view:settings;wait:2;caphk:15;wait:2;key:F8;wait:3;quit",
       "; mine\r\n[KeyMap]\r\nSaveStateMenu = F7 # menu\r\nMystery = 9\r\n\r\n[Other]\r\nx=1\r\n",
       "; mine\r\n[KeyMap]\r\nSaveStateMenu = F8 # menu\r\nMystery = 9\r\n\r\n[Other]\r\nx=1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_text(dir.file(c.file), c.before);
    setenv("LNG_SCRIPT", c.script, 1);
    const int status = run_placed(exe, dir.file("stderr.txt"));
    const std::string log = read_text(dir.file("stderr.txt"));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(read_text(dir.file(c.file)), c.after) << log;
  }
}
#endif

// A hotkey bound while config.ini cannot be replaced (its temporary file's
// place is taken by a folder, which stops root too): the window says
// "Could not save settings to PATH: REASON" in `warn` under the header (the
// ".tmp" named, as it is the file that failed),
// stderr says it once, and the file is as it was.
TEST_F(SettingsWindow, FailedSettingsWriteIsShownInTheWindow) {
  const std::string ini = dir.file("config.ini");
  write_text(ini, "[KeyMap]\nSaveStateMenu = F7\n");
  std::filesystem::create_directory(ini + ".tmp");
  ASSERT_EQ(run("view:settings;wait:2;caphk:15;wait:2;key:F8;wait:3;shot:fail.png;quit"), kHalcynLauncherQuit) << err;
  const std::string why = "Could not save settings to " + ini + ".tmp: it is a folder";
  EXPECT_NE(err.find("[launcher] " + why + "\n"), std::string::npos) << err;
  EXPECT_EQ(read_text(ini), "[KeyMap]\nSaveStateMenu = F7\n");
  Shot shot(dir.file("fail.png"));
  ASSERT_NE(shot.px, nullptr) << err;
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  EXPECT_GT(shot.count(24, 76, 1076, 120, th.warn, 40), 40) << "the reason under the header";
  launcher_ini_clear_error();
}

// The same for a key bound while keybinds.ini cannot be replaced.
TEST_F(SettingsWindow, FailedBindingWriteIsShownInTheWindow) {
  std::filesystem::create_directory(dir.file("keybinds.ini.tmp"));
  ASSERT_EQ(run("player:0;capbtn:4;wait:2;key:q;wait:3;shot:bind.png;quit"), kHalcynLauncherQuit) << err;
  EXPECT_NE(err.find("[launcher] Could not save settings to keybinds.ini.tmp: it is a folder\n"), std::string::npos)
      << err;
  Shot shot(dir.file("bind.png"));
  ASSERT_NE(shot.px, nullptr) << err;
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  EXPECT_GT(shot.count(24, 76, 1076, 120, th.warn, 40), 40) << "the reason under the header";
  launcher_ini_clear_error();
}

// A binding whose write failed says "Not saved" on the page the user sees,
// frames after the failure (the controller page refreshes its labels every
// frame), for a player key (keybinds.ini) and a hotkey (config.ini); the
// rows beside it keep their keys.
TEST_F(SettingsWindow, FailedBindingSaysNotSavedOnTheDrawnPage) {
  const struct {
    const char* what;
    const char* blocked;  // the temporary file whose place a folder takes
    const char* script;
    const char* row;      // the row's name drawn left of the label
  } cases[] = {
      {"player key", "keybinds.ini.tmp", "view:controller;wait:2;player:0;capbtn:4;wait:2;key:q;wait:6;texts:page;quit",
       "A"},
      {"hotkey", "config.ini.tmp", "view:settings;wait:2;caphk:15;wait:2;key:F8;wait:6;texts:page;quit",
       "Save states menu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.file("keybinds.ini.tmp"));
    std::filesystem::remove_all(dir.file("config.ini.tmp"));
    std::filesystem::create_directory(dir.file(c.blocked));
    ASSERT_EQ(run(c.script), kHalcynLauncherQuit) << err;
    const std::vector<DrawnRun> runs = drawn_runs(err, "page");
    ASSERT_FALSE(runs.empty()) << err;
    const DrawnRun* mark = drawn_find(runs, "Not saved");
    ASSERT_NE(mark, nullptr) << err;
    EXPECT_EQ(drawn_left_of(runs, *mark), c.row) << err;
    int marks = 0;
    for (const DrawnRun& r : runs) marks += r.text.find("Not saved") != std::string::npos;
    EXPECT_EQ(marks, 1) << "only the row that failed";
    launcher_ini_clear_error();
  }
}

// A settings change that cannot be written says so on the Settings page
// while the user still sees it: volume one step up with config.ini's
// temporary file's place taken by a folder, or with config.ini a link to
// nothing. "Not saved" stands beside the Volume row (and no other) frames
// after the change, the page's status line names the file and why, stderr
// says it once, and the file is as it was.
TEST_F(SettingsWindow, AFailedSettingsChangeIsMarkedOnItsRowAndInTheStatusLine) {
  const std::string ini = dir.file("config.ini");
  ASSERT_EQ(run("view:settings;wait:3;texts:page;quit"), kHalcynLauncherQuit) << err;
  std::vector<DrawnRun> page = drawn_runs(err, "page");
  const DrawnRun* volume = drawn_find(page, "Volume");
  ASSERT_NE(volume, nullptr) << err;
  const DrawnRun* plus = nullptr;
  for (const DrawnRun& r : page)
    if (r.text == "+" && abs(r.y - volume->y) <= 3) plus = &r;
  ASSERT_NE(plus, nullptr) << err;
  const std::string script =
      "view:settings;wait:3;click:" + std::to_string(plus->x) + "," + std::to_string(plus->y) + ";wait:8;texts:page;quit";
  const struct {
    const char* what;
    bool link;  // config.ini a link to nothing; else a folder in config.ini.tmp's place
    std::string why;
  } cases[] = {
      {"temporary file's place taken", false, "Could not save settings to " + ini + ".tmp: it is a folder"},
      {"link to nothing", true, "not saved: " + ini + " is a link to nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(ini + ".tmp");
    std::filesystem::remove(ini);
    if (c.link) {
      std::filesystem::create_symlink(dir.file("nowhere/config.ini"), ini);
    } else {
      write_text(ini, "# mine\n[Sound]\nVolume = 0\n");
      std::filesystem::create_directory(ini + ".tmp");
    }
    ASSERT_EQ(run(script), kHalcynLauncherQuit) << err;
    page = drawn_runs(err, "page");
    int marks = 0;
    for (const DrawnRun& r : page) marks += r.text.find("Not saved") != std::string::npos;
    EXPECT_EQ(marks, 1) << err;
    const DrawnRun* mark = drawn_find(page, "Not saved");
    ASSERT_NE(mark, nullptr) << err;
    EXPECT_EQ(mark->text, "Volume Not saved") << "the mark follows the row's label\n" << err;
    EXPECT_NE(drawn_joined(page).find(c.why), std::string::npos) << "the status line\n" << err;
    EXPECT_NE(drawn_find(page, "5%"), nullptr) << "the page shows the new value\n" << err;
    size_t said = 0;
    for (size_t at = err.find("[launcher] " + c.why + "\n"); at != std::string::npos; at = err.find("[launcher] " + c.why, at + 1))
      said++;
    EXPECT_EQ(said, 1u) << err;
    if (c.link) {
      EXPECT_TRUE(std::filesystem::is_symlink(ini));
    } else {
      EXPECT_EQ(read_text(ini), "# mine\n[Sound]\nVolume = 0\n");
    }
    launcher_ini_clear_error();
  }
  // With nothing in the way the change is written at once and unmarked.
  std::filesystem::remove_all(ini + ".tmp");
  std::filesystem::remove(ini);
  write_text(ini, "# mine\n[Sound]\nVolume = 0\n");
  ASSERT_EQ(run(script), kHalcynLauncherQuit) << err;
  const std::vector<DrawnRun> saved_page = drawn_runs(err, "page");
  EXPECT_EQ(drawn_find(saved_page, "Not saved"), nullptr) << err;
  EXPECT_EQ(read_text(ini), "# mine\n[Sound]\nVolume = 5\n");
}

// The page keeps a place for its status line: volume one step up while
// config.ini.tmp's place is taken (the write fails: the status line names
// the file, the row says "Not saved"), then one step down to the value the
// file holds (nothing is left unsaved: both go). Every row stays where it
// was drawn before the failure, in both frames, so a second click lands on
// the control it was aimed at.
TEST_F(SettingsWindow, RowsStayInPlaceWhenTheStatusLineAppearsAndClears) {
  const std::string ini = dir.file("config.ini");
  write_text(ini, "# mine\n[Sound]\nVolume = 0\n");
  ASSERT_EQ(run("view:settings;wait:3;texts:page;quit"), kHalcynLauncherQuit) << err;
  const std::vector<DrawnRun> page = drawn_runs(err, "page");
  const DrawnRun* volume = drawn_find(page, "Volume");
  ASSERT_NE(volume, nullptr) << err;
  const DrawnRun *plus = nullptr, *minus = nullptr;
  for (const DrawnRun& r : page) {
    if (abs(r.y - volume->y) > 3) continue;
    if (r.text == "+") plus = &r;
    if (r.text == "-") minus = &r;
  }
  ASSERT_NE(plus, nullptr) << err;
  ASSERT_NE(minus, nullptr) << err;
  std::filesystem::create_directory(ini + ".tmp");
  const auto at = [](const DrawnRun* r) { return std::to_string(r->x) + "," + std::to_string(r->y); };
  const std::string script = "view:settings;wait:3;texts:before;click:" + at(plus) + ";wait:8;texts:failed;click:" +
                             at(minus) + ";wait:8;texts:cleared;quit";
  ASSERT_EQ(run(script), kHalcynLauncherQuit) << err;
  launcher_ini_clear_error();
  const std::vector<DrawnRun> before = drawn_runs(err, "before"), failed = drawn_runs(err, "failed"),
                              cleared = drawn_runs(err, "cleared");
  const std::string why = "Could not save settings to " + ini + ".tmp: it is a folder";
  EXPECT_NE(drawn_joined(failed).find(why), std::string::npos) << "the status line\n" << err;
  EXPECT_NE(drawn_find(failed, "Volume Not saved"), nullptr) << err;
  EXPECT_EQ(drawn_joined(cleared).find("Could not save"), std::string::npos) << "the status line cleared\n" << err;
  EXPECT_EQ(drawn_find(cleared, "Not saved"), nullptr) << err;
  EXPECT_EQ(read_text(ini), "# mine\n[Sound]\nVolume = 0\n");
  // The n-th run of each text drawn before is where the n-th run of that
  // text is drawn later ("Volume" with its mark beside it); values that
  // changed ("5%") and the status line have no counterpart.
  const auto positions = [](const std::vector<DrawnRun>& runs) {
    std::map<std::string, std::vector<std::pair<int, int>>> at;
    for (const DrawnRun& r : runs) at[r.text == "Volume Not saved" ? "Volume" : r.text].push_back({r.x, r.y});
    return at;
  };
  const auto was = positions(before);
  for (const auto* later : {&failed, &cleared}) {
    int compared = 0;
    for (const auto& [text, now] : positions(*later)) {
      const auto then = was.find(text);
      if (then == was.end() || then->second.size() != now.size()) continue;
      for (size_t k = 0; k < now.size(); k++) EXPECT_EQ(now[k].second, then->second[k].second) << "'" << text << "' moved";
      compared++;
    }
    EXPECT_GT(compared, 20) << err;
  }
}

// The shader row's "Folder" with the desktop's real opener path: xdg-open
// looked up on PATH, started and waited for. With no opener on PATH the
// note names the folder and says none was found; a stand-in opener that
// takes the folder's URL and ends well gives "Opened"; one that finds no
// program for it (xdg-open's status 3) counts as none; any other failure
// says so. The stand-in records the argument it was given.
struct OpenerWindow : LauncherWindow {
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  std::string root = dir.file("shaders");
  void SetUp() override {
    LauncherWindow::SetUp();
    if (IsSkipped()) return;
    host.offers_shaders = 1;
    shader_presets_set_root_for_test(root.c_str());
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    shader_presets_set_root_for_test(nullptr);
    LauncherWindow::TearDown();
  }
  // A folder holding only an "xdg-open" script that records its argument
  // and ends with `status` (none at all when status < 0).
  std::string opener_folder(int status) {
    const std::string bin = dir.file("opener-" + std::to_string(status + 1));
    std::filesystem::create_directories(bin);
    if (status >= 0) {
      write_text(bin + "/xdg-open",
                 "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + dir.file("opened.txt") + "'\nexit " + std::to_string(status) + "\n");
      std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    }
    return bin;
  }
};

TEST_F(OpenerWindow, FolderSaysOpenedOnlyWhenAnOpenerRan) {
  // Where "Folder" is drawn on the settings page.
  ASSERT_EQ(run("view:settings;wait:3;texts:page;quit"), kHalcynLauncherQuit) << err;
  const std::vector<DrawnRun> page = drawn_runs(err, "page");
  const DrawnRun* folder = nullptr;
  for (const DrawnRun& r : page)
    if (r.text == "Folder") folder = &r;
  ASSERT_NE(folder, nullptr) << err;
  const std::string script =
      "view:settings;wait:3;click:" + std::to_string(folder->x) + "," + std::to_string(folder->y) + ";wait:3;texts:note;quit";
  const struct {
    int status;  // the stand-in's exit status; -1 for no opener on PATH
    std::string note;
    bool ran;
  } cases[] = {
      {-1, "No file manager found; the folder is " + root, false},
      {0, "Opened " + root + " in the file manager.", true},
      {3, "No file manager found; the folder is " + root, true},
      {4, "Could not open " + root + ": xdg-open failed (exit status 4). Add presets to that folder.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    std::filesystem::remove(dir.file("opened.txt"));
    setenv("PATH", opener_folder(c.status).c_str(), 1);
    ASSERT_EQ(run(script.c_str()), kHalcynLauncherQuit) << err;
    setenv("PATH", old_path.c_str(), 1);
    const std::string shown = drawn_joined(drawn_runs(err, "note"));
    EXPECT_NE(shown.find(c.note), std::string::npos) << err;
    EXPECT_EQ(shown.find("Opened") != std::string::npos, c.status == 0) << err;
    EXPECT_TRUE(std::filesystem::is_directory(root)) << "the folder is made first";
    if (c.ran) {
      EXPECT_EQ(read_text(dir.file("opened.txt")), launcher_directory_path_url(root.c_str()) + "\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.file("opened.txt")));
    }
  }
}

// The Mods page's "Open folder" for a folder resource goes the same way:
// with no opener on PATH its status line names the folder; with one that
// took it, "%s opened." with the resource's label.
TEST_F(OpenerWindow, ModsOpenFolderSaysOpenedOnlyWhenAnOpenerRan) {
  const std::string music = dir.file("My Music");
  std::filesystem::create_directories(music);
  FakeModsProvider mods;
  mods.script.packages = {fake_mod_package("sv", "Sorvex")};
  FakeModFeature f = fake_mod_feature("sv", "music", "MUSIC", "Sound", 1);
  f.resources = {fake_mod_resource("dir", "Music folder", 0, "folder")};
  snprintf(f.resources[0].path, sizeof f.resources[0].path, "%s", music.c_str());
  mods.script.features = {f};
  host.mod_provider = &mods.table;
  ASSERT_EQ(run("view:mods;wait:3;texts:page;quit"), kHalcynLauncherQuit) << err;
  const std::vector<DrawnRun> page = drawn_runs(err, "page");
  const DrawnRun* open = drawn_find(page, "Open folder");
  ASSERT_NE(open, nullptr) << err;
  const std::string script =
      "view:mods;wait:3;click:" + std::to_string(open->x) + "," + std::to_string(open->y) + ";wait:3;texts:status;quit";
  const struct {
    int status;  // the stand-in's exit status; -1 for no opener on PATH
    std::string line;
  } cases[] = {{-1, "No file manager found; the folder is " + music}, {0, "Music folder opened."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    std::filesystem::remove(dir.file("opened.txt"));
    setenv("PATH", opener_folder(c.status).c_str(), 1);
    ASSERT_EQ(run(script.c_str()), kHalcynLauncherQuit) << err;
    setenv("PATH", old_path.c_str(), 1);
    const std::string shown = drawn_joined(drawn_runs(err, "status"));
    EXPECT_NE(shown.find(c.line), std::string::npos) << shown;
    EXPECT_EQ(shown.find("opened.") != std::string::npos, c.status == 0) << shown;
    EXPECT_EQ(std::filesystem::exists(dir.file("opened.txt")), c.status == 0);
  }
}
