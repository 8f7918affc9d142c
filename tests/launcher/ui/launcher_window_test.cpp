// The launcher window on a private X server (Mesa software GL): the entry
// opens it, the scripted driver drives it and takes screenshots, and the
// window-size file is read and written around the run. Also the program as
// a user starts it without a cartridge.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/halcyn_launcher.h"
#include "launcher/launcher_theme.h"
#include "base/sha256.h"
#include "tests/common/ini_cases.h"
#include "tests/common/temp_dir.h"
#include "tests/fakes/fake_content_provider.h"
#include "tests/fakes/fake_mods_provider.h"
#include "tests/launcher/ui/launcher_window_fixture.h"

namespace {

bool near(const unsigned char* p, const LauncherColor& c, int tol) {
  const int want[3] = {(int)(c.r * 255 + 0.5f), (int)(c.g * 255 + 0.5f), (int)(c.b * 255 + 0.5f)};
  for (int i = 0; i < 3; i++)
    if (abs(p[i] - want[i]) > tol) return false;
  return true;
}

// Puts a file back as it was (absent, or with its old text): the launcher
// remembers the chosen ROM in rom.cfg beside the running program.
struct FileGuard {
  std::string path, old;
  bool had;
  explicit FileGuard(std::string p) : path(std::move(p)), had(std::filesystem::exists(path)) {
    if (had) old = read_text(path);
  }
  ~FileGuard() {
    if (had) write_text(path, old);
    else std::filesystem::remove(path);
  }
};

std::string beside_self(const char* name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/" + name;
}

}  // namespace

TEST_F(LauncherWindow, SmokeFramesQuitAndNoToolkitIniIsWritten) {
  setenv("LNG_SMOKE_FRAMES", "3", 1);
  EXPECT_EQ(run(nullptr), kHalcynLauncherQuit);
  EXPECT_NE(err.find("[launcher] SDL runtime 2."), std::string::npos) << err;
  EXPECT_EQ(access("imgui.ini", F_OK), -1) << "the toolkit keeps no settings file";
  EXPECT_EQ(read_text(dir.file("launcher-window.ini")),
            "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");
}

TEST_F(LauncherWindow, ScreenshotShowsTheFrameTopRowFirst) {
  write_text(dir.file("launcher-window.ini"), "logical_width=800\nlogical_height=600\n");
  EXPECT_EQ(run("view:settings;shot:a.png;quit"), kHalcynLauncherQuit);
  EXPECT_NE(err.find("[dbg] script: 3 commands\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] shot -> a.png (800x600)\n"), std::string::npos) << err;
  Png png(dir.file("a.png"));
  ASSERT_NE(png.px, nullptr);
  EXPECT_EQ(png.w, 800);
  EXPECT_EQ(png.h, 600);
  int channels = 0, w = 0, h = 0;
  ASSERT_TRUE(stbi_info(dir.file("a.png").c_str(), &w, &h, &channels));
  EXPECT_EQ(channels, 3) << "an RGB picture";
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  // The bottom edge is the backdrop's `bg` stop (rows off the scan lines).
  EXPECT_TRUE(near(png.at(400, 598), th.bg, 4)) << (int)png.at(400, 598)[0] << "," << (int)png.at(400, 598)[1];
  // The header rule in `highlight` lies in the top band, left part brightest;
  // the top of the file is the top of the window.
  int rule_row = -1;
  LauncherColor bright = th.highlight;
  for (int y = 0; y < 200 && rule_row < 0; y++)
    if (near(png.at(40, y), bright, 40)) rule_row = y;
  EXPECT_GT(rule_row, 40) << "below the title";
  EXPECT_LT(rule_row, 140);
}

// launcher-window.ini through its reader by the shared line rules; the
// window opens at the size read (one window: the rest is the reader's).
TEST_F(LauncherWindow, WindowFileLineRulesAreTheSharedOnes) {
  for (const IniRuleCase& c : ini_rule_cases("logical_height = 700\n", "logical_width", "900", "1300")) {
    write_text(dir.file("launcher-window.ini"), c.text);
    int w = 0, h = 0;
    launcher_window_file_read(dir.file("launcher-window.ini").c_str(), &w, &h);
    EXPECT_EQ(w, 900) << c.name;
    EXPECT_EQ(h, 700) << c.name;
  }
  EXPECT_EQ(run("shot:s.png;quit"), kHalcynLauncherQuit);
  EXPECT_NE(err.find("[dbg] shot -> s.png (900x700)\n"), std::string::npos) << err;
}

TEST_F(LauncherWindow, SizeCommandChangesTheShotAndFailedShotsGoOn) {
  EXPECT_EQ(run("size:900x700;shot:/no/such/dir/b.png;shot:b.png;quit"), kHalcynLauncherQuit);
  EXPECT_NE(err.find("[dbg] shot FAILED -> /no/such/dir/b.png\n"), std::string::npos) << err;
  Png png(dir.file("b.png"));
  ASSERT_NE(png.px, nullptr);
  EXPECT_EQ(png.w, 900);
  EXPECT_EQ(png.h, 700);
  EXPECT_EQ(read_text(dir.file("launcher-window.ini")),
            "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n");
}

TEST_F(LauncherWindow, JunkSizesAndBrokenPicturesFallBack) {
  for (const char* junk : {"logical_width=99999\nlogical_height=700\n", "logical_width=abc\nlogical_height=1\n"}) {
    write_text(dir.file("launcher-window.ini"), junk);
    ASSERT_EQ(system("mkdir -p assets/img"), 0);
    write_text(dir.file("assets/img/brand_mark.tga"), "not a picture");
    write_text(dir.file("assets/img/boxart.tga"), std::string("\0\0\2\0\0\0\0\0", 8));
    EXPECT_EQ(run("shot:c.png;quit"), kHalcynLauncherQuit);
    Png png(dir.file("c.png"));
    ASSERT_NE(png.px, nullptr) << err;
    EXPECT_EQ(png.w, 1100) << junk;
    EXPECT_EQ(png.h, 880) << junk;
  }
}

#ifdef SORVEX_TEST_PROGRAM
// Runs the test program with these arguments, standard error to
// stderr.txt; its wait status.
// The program linked (or copied) into the test's folder: it keeps rom.cfg
// and its other settings beside itself, so tests running at the same time
// never share them.
std::string placed_program(const TempDir& dir) {
  const std::string exe = dir.file("SorvexSNESHalcyn");
  if (link(SORVEX_TEST_PROGRAM, exe.c_str()) != 0) std::filesystem::copy_file(SORVEX_TEST_PROGRAM, exe);
  return exe;
}

int run_program(const std::string& exe, const std::string& err_path, std::vector<const char*> args,
                std::atomic<pid_t>* started = nullptr) {
  args.insert(args.begin(), exe.c_str());
  args.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, const_cast<char**>(args.data()), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  if (started) *started = pid;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

// The program as a user starts it: no cartridge anywhere, so the launcher
// opens; the script takes a shot and quits, and the program ends with 0.
TEST_F(LauncherWindow, ProgramWithoutACartridgeOpensTheLauncher) {
  // The program works in its own folder: the shot goes to an absolute path.
  const std::string shot = "shot:" + dir.file("p.png") + ";shot:" + dir.file("p.png") + ";quit";
  setenv("LNG_SCRIPT", shot.c_str(), 1);
  const int status = run_program(placed_program(dir), dir.file("stderr.txt"), {});
  const std::string log = read_text(dir.file("stderr.txt"));
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_NE(log.find("[dbg] shot -> " + dir.file("p.png")), std::string::npos) << log;
  Png png(dir.file("p.png"));
  EXPECT_NE(png.px, nullptr);
  EXPECT_EQ(log.find("no cartridge"), std::string::npos) << "the launcher's quit, not the no-launcher path";
  // The colour emoji back end is the installed font; no flag sheet ships.
  EXPECT_NE(log.find("[hui] color emoji backend: freetype; flags: provider\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[hui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n"),
            std::string::npos);
}
#endif

// A user's whole path through the window: the desktop has no dialog tool,
// so "Browse For ROM" opens the built-in browser; the ROM's name is typed,
// the verdict shows, and PLAY ends the run with the chosen path.
TEST_F(LauncherWindow, PicksARomThroughTheBuiltInBrowserAndPlays) {
  const std::string image(65536, '\x5a');
  write_text(dir.file("game.sfc"), image);
  uint8_t digest[1][32];
  sha256_compute(image.data(), image.size(), digest[0]);
  host.sha256_digests = digest;
  host.sha256_count = 1;
  FileGuard remembered(beside_self("rom.cfg"));
  const std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("HOME", dir.path.c_str(), 1);  // the browser starts there
  setenv("PATH", "/nonexistent", 1);    // no zenity or kdialog
  char out[1024] = "";
  // Browse, type the name into the focused field, use it, shoot, PLAY.
  setenv("LNG_SCRIPT", "click:224,587;wait:2;text:game.sfc;wait:2;click:303,725;wait:2;shot:v.png;click:970,818;wait:5",
         1);
  testing::internal::CaptureStderr();
  const int r = halcyn_launcher_run_window("Launcher test", &settings, &host, ".", nullptr, out, sizeof out);
  err = testing::internal::GetCapturedStderr();
  setenv("HOME", old_home.c_str(), 1);
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(r, kHalcynLauncherPlay) << err;
  EXPECT_EQ(std::string(out), dir.file("game.sfc"));
  // The verdict line reads in the theme's `ok` green under the art.
  Png png(dir.file("v.png"));
  ASSERT_NE(png.px, nullptr);
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  int green = 0;
  for (int x = 120; x < 330; x++)
    for (int y = 470; y < 500; y++) green += near(png.at(x, y), th.ok, 40);
  EXPECT_GT(green, 20) << "ROM verified";
}

#ifdef SORVEX_TEST_PROGRAM
// FIFOs with no writer as config.ini, rom.cfg, the video and key settings
// and as the ROM given on the command line: each open is refused at once,
// so the launcher opens, takes its shot and quits. A blocking open would
// hang here until the watchdog kills the program.
TEST_F(LauncherWindow, ProgramOpensTheLauncherWhenItsFilesAreFifos) {
  for (const char* name : {"config.ini", "rom.cfg", "sorvex-video.ini", "keybinds.ini", "launcher-window.ini", "game.sfc"})
    ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0) << name;
  const std::string shot = "shot:" + dir.file("f.png") + ";quit";
  setenv("LNG_SCRIPT", shot.c_str(), 1);
  const std::string exe = placed_program(dir), rom = dir.file("game.sfc");
  const auto start = std::chrono::steady_clock::now();
  std::atomic<pid_t> child{0};
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 1200 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!done && child > 0) kill(child, SIGKILL);
  });
  const int status = run_program(exe, dir.file("stderr.txt"), {"--launcher", rom.c_str()}, &child);
  done = true;
  watchdog.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string log = read_text(dir.file("stderr.txt"));
  ASSERT_TRUE(WIFEXITED(status)) << "killed: an open blocked\n" << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_NE(log.find("[dbg] shot -> " + dir.file("f.png")), std::string::npos) << log;
  EXPECT_NE(log.find("[hui] settings not read: " + dir.file("config.ini") +
                     " is not a regular file (a FIFO, device or socket)\n"),
            std::string::npos)
      << log;
  printf("launcher up and closed with FIFOs in %.2f s\n", seconds);
}
#endif

#if defined(SORVEX_TEST_PROGRAM) && defined(SORVEX_TEST_ROM_DIR)
// The program as a user runs it: `--launcher game.sfc`, a script that
// presses PLAY (by a click, or by the pad's Start moving the keyboard
// focus onto it), and the cartridge plays until the autoclose; rom.cfg beside
// the program then names the ROM. With only "quit" the verified ROM is
// remembered as well.
TEST_F(LauncherWindow, ProgramPlaysTheChosenCartridgeFromTheLauncher) {
  const std::string rom = dir.file("game.sfc");
  std::filesystem::copy_file(std::string(SORVEX_TEST_ROM_DIR) + "/shell_program.sfc", rom);
  const std::string exe = placed_program(dir), cfg = dir.file("rom.cfg");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("SNESHALCYN_AUTOCLOSE_FRAMES", "120", 1);
  struct Case {
    const char* script;
    const char* sign;
  } const cases[] = {{"wait:3;click:970,818;wait:5", "[sorvex-display]"},
                     // The pad's Start moves focus along the footer: NETPLAY
                     // (the game offers netplay), then PLAY; Space presses it.
                     {"wait:3;padbutton:6;wait:2;padbutton:6;wait:2;key:space;wait:5", "[sorvex-display]"},
                     {"quit", "[dbg] script: 1 commands"}};
  for (const Case& c : cases) {
    std::filesystem::remove(cfg);
    setenv("LNG_SCRIPT", c.script, 1);
    const int status = run_program(exe, dir.file("stderr.txt"), {"--launcher", rom.c_str()});
    const std::string log = read_text(dir.file("stderr.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_NE(log.find(c.sign), std::string::npos) << c.script << "\n" << log;
    EXPECT_EQ(read_text(cfg).substr(0, rom.size()), rom) << c.script;
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SNESHALCYN_AUTOCLOSE_FRAMES");
}
#endif

// The dashboard at 820 x 636 has two columns: the drawn cartridge (no box
// art ships) sits in the 400-pixel game column, PLAY's accent at the right.
TEST_F(LauncherWindow, DashboardShotAtTheTwoColumnWidth) {
  write_text(dir.file("launcher-window.ini"), "logical_width=820\nlogical_height=636\n");
  ASSERT_EQ(run("shot:dash.png;quit"), kHalcynLauncherQuit) << err;
  Png png(dir.file("dash.png"));
  ASSERT_NE(png.px, nullptr);
  ASSERT_EQ(png.w, 820);
  ASSERT_EQ(png.h, 636);
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  int plate_left = 0, plate_right = 0;
  for (int y = 90; y < 500; y++)
    for (int x = 0; x < 820; x++)
      if (near(png.at(x, y), th.accent_deep, 6)) (x < 24 + 400 ? plate_left : plate_right)++;
  EXPECT_GT(plate_left, 200) << "the cartridge plate in the game column";
  EXPECT_EQ(plate_right, 0) << "nothing of it beyond the column";
}

// Pixels near a theme colour inside a rectangle of a shot.
static int count_near(const Png& png, const LauncherColor& c, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1 && y < png.h; y++)
    for (int x = x0; x < x1 && x < png.w; x++) n += near(png.at(x, y), c, 40);
  return n;
}

// The Mods and Custom Content pages as the script opens them, with fake
// providers: the selected feature's name in `highlight` in the detail pane
// right of the 330-pixel list, the finished import in `ok`.
TEST_F(LauncherWindow, ModsAndCustomContentShotsWithFakeProviders) {
  FakeModsProvider mods;
  mods.script.packages = {fake_mod_package("sv", "Sorvex")};
  mods.script.features = {fake_mod_feature("sv", "ghost", "GHOST RACER REPLAYS", "Racing", 1)};
  FakeContentProvider content(kFakeContentGame);
  HalcynLauncherCCustomContentType type{};
  snprintf(type.id, sizeof type.id, "file");
  content.script.types = {type};
  content.script.status = fake_content_status(kContentComplete, -1, "IMPORT COMPLETE - 3 COURSES ADDED");
  host.mod_provider = &mods.table;
  host.content_provider = &content.table;
  ASSERT_EQ(run("view:mods;wait:2;shot:mods.png;view:custom_content;wait:2;shot:content.png;quit"),
            kHalcynLauncherQuit)
      << err;
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  Png shot(dir.file("mods.png"));
  ASSERT_NE(shot.px, nullptr) << err;
  EXPECT_GT(count_near(shot, th.highlight, 380, 160, 900, 320), 20) << "the feature's name in the detail pane";
  EXPECT_EQ(count_near(shot, th.highlight, 0, 700, 1100, 760), 0) << "nothing of it below the panes";
  Png page(dir.file("content.png"));
  ASSERT_NE(page.px, nullptr) << err;
  EXPECT_GT(count_near(page, th.ok, 0, 120, 1100, 400), 20) << "the finished import";
  EXPECT_EQ(count_near(shot, th.ok, 0, 120, 1100, 400), 0) << "the Mods page shows no import status";
  EXPECT_GT(content.log.count("status"), 0);
}

#ifdef SORVEX_TEST_PROGRAM
// The program with the game's own providers: the script opens the Mods page
// (on Features, the game's first feature in the detail pane) and the Custom
// Content page, takes a shot of each and quits; the program ends with 0.
TEST_F(LauncherWindow, ProgramDrawsTheGamesModsAndContentPages) {
  const std::string shots = "view:mods;wait:2;shot:" + dir.file("m.png") + ";view:custom_content;wait:2;shot:" +
                            dir.file("c.png") + ";quit";
  setenv("LNG_SCRIPT", shots.c_str(), 1);
  const int status = run_program(placed_program(dir), dir.file("stderr.txt"), {});
  const std::string log = read_text(dir.file("stderr.txt"));
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  Png mods(dir.file("m.png"));
  ASSERT_NE(mods.px, nullptr) << log;
  EXPECT_GT(count_near(mods, th.highlight, 380, 160, 1100, 320), 20) << "a feature's name in the detail pane";
  Png content(dir.file("c.png"));
  ASSERT_NE(content.px, nullptr) << log;
  EXPECT_GT(count_near(content, th.highlight, 0, 90, 400, 260), 20) << "the page's headings";
}
#endif
