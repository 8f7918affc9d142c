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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/halcyn_launcher.h"
#include "platform/files.h"
#include "launcher/launcher_theme.h"
#include "base/sha256.h"
#include "tests/common/ini_cases.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"
#include "tests/fakes/fake_content_provider.h"
#include "tests/fakes/fake_mods_provider.h"
#include "tests/game/wav_file.h"
#include "tests/display/program_window.h"
#include "tests/launcher/ui/launcher_window_fixture.h"

namespace {

bool near(const unsigned char* p, const LauncherColor& c, int tol) {
  const int want[3] = {(int)(c.r * 255 + 0.5f), (int)(c.g * 255 + 0.5f), (int)(c.b * 255 + 0.5f)};
  for (int i = 0; i < 3; i++)
    if (abs(p[i] - want[i]) > tol) return false;
  return true;
}

}  // namespace

static int count_near(const Png& png, const LauncherColor& c, int x0, int y0, int x1, int y1);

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
  // Keys in any case, as the writer finds them; a key missing or unreadable
  // takes its default and leaves the other's value in force.
  const struct {
    const char* text;
    int w, h;
  } keys[] = {{"Logical_Width = 1000\nLOGICAL_HEIGHT=700\n", 1000, 700},
              {"logical_width=1000\n", 1000, 880},
              {"logical_width=1000\nlogical_height=tall\n", 1000, 880},
              {"logical_height=700\n", 1100, 700},
              {"logical_width=12\nlogical_height=700\n", 1100, 700}};
  for (const auto& k : keys) {
    write_text(dir.file("launcher-window.ini"), k.text);
    int w = 0, h = 0;
    launcher_window_file_read(dir.file("launcher-window.ini").c_str(), &w, &h);
    EXPECT_EQ(w, k.w) << k.text;
    EXPECT_EQ(h, k.h) << k.text;
  }
  write_text(dir.file("launcher-window.ini"), "logical_height = 700\nlogical_width = 900\n");
  EXPECT_EQ(run("shot:s.png;quit"), kHalcynLauncherQuit);
  EXPECT_NE(err.find("[dbg] shot -> s.png (900x700)\n"), std::string::npos) << err;
}

// config.ini a FIFO: the controller page, which reads the bindings every
// frame, opens it once per change of the file, not once per frame (as many
// opens over 60 frames as over 10), and names it once.
namespace {
std::atomic<int> s_config_opens{0};
int count_config_opens(const char* path) {
  const size_t n = strlen(path);
  if (n >= 10 && strcmp(path + n - 10, "config.ini") == 0) s_config_opens++;
  return 0;
}
}  // namespace

TEST_F(LauncherWindow, AFifoConfigIsOpenedOncePerChangeNotPerFrame) {
  int opens[2] = {0, 0};
  const char* scripts[2] = {"view:controller;wait:10;quit", "view:controller;wait:60;quit"};
  platform_file_set_open_seam(count_config_opens);
  for (int i = 0; i < 2; i++) {
    std::filesystem::remove(ini);
    ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);  // a new FIFO: a change of the file
    s_config_opens = 0;
    EXPECT_EQ(run(scripts[i]), kHalcynLauncherQuit) << err;
    opens[i] = s_config_opens;
    const std::string said = "[binds] bindings not read: " + ini + " is not a regular file";
    EXPECT_EQ(LiveProgram::Count(err, said), 1u) << err;
  }
  platform_file_set_open_seam(nullptr);
  EXPECT_EQ(opens[0], opens[1]) << "opens grew with the frames drawn";
  EXPECT_LE(opens[1], 3) << "the settings, the bindings and the hotkeys read it once each at most";
  EXPECT_TRUE(std::filesystem::is_fifo(ini));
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
  // A file of the user's own is edited in place: only the two values change.
  write_text(dir.file("launcher-window.ini"), "; mine\r\nlogical_width = 900 ; wide\r\nodd=1\r\nlogical_height=700\r\n");
  EXPECT_EQ(run("size:1000x720;quit"), kHalcynLauncherQuit);
  EXPECT_EQ(read_text(dir.file("launcher-window.ini")),
            "; mine\r\nlogical_width = 1000 ; wide\r\nodd=1\r\nlogical_height=720\r\n");
}

// An unreadable value takes its default and leaves the other in force.
TEST_F(LauncherWindow, JunkSizesAndBrokenPicturesFallBack) {
  const struct {
    const char* text;
    int w, h;
  } cases[] = {{"logical_width=99999\nlogical_height=700\n", 1100, 700},
               {"logical_width=abc\nlogical_height=1\n", 1100, 880}};
  for (const auto& c : cases) {
    const char* junk = c.text;
    write_text(dir.file("launcher-window.ini"), junk);
    ASSERT_EQ(system("mkdir -p assets/img"), 0);
    write_text(dir.file("assets/img/brand_mark.tga"), "not a picture");
    write_text(dir.file("assets/img/boxart.tga"), std::string("\0\0\2\0\0\0\0\0", 8));
    EXPECT_EQ(run("shot:c.png;quit"), kHalcynLauncherQuit);
    Png png(dir.file("c.png"));
    ASSERT_NE(png.px, nullptr) << err;
    EXPECT_EQ(png.w, c.w) << junk;
    EXPECT_EQ(png.h, c.h) << junk;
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
  // Bounded: a window that is stuck (a dialog nobody answers, a hang; see
  // ChildBound) is killed, and its standard error says so.
  int status = 0;
  ChildBound bound(pid, 240);
  for (pid_t got = 0; got != pid;) {
    got = waitpid(pid, &status, WNOHANG);
    if (got < 0 && errno != EINTR) return -1;
    if (got == pid) break;
    if (const std::string stuck = bound.Stuck(); !stuck.empty()) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (FILE* f = fopen(err_path.c_str(), "a")) {
        fprintf(f, "\n[run_program] %s: killed\n", stuck.c_str());
        fclose(f);
      }
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
  const std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("HOME", dir.path.c_str(), 1);  // the browser starts there
  setenv("PATH", "/nonexistent", 1);    // no zenity or kdialog
  char out[1024] = "";
  // Browse, type the name into the focused field, use it, shoot, PLAY.
  setenv("LNG_SCRIPT", "wait:3;click:224,615;wait:2;text:game.sfc;wait:2;click:303,725;wait:2;shot:v.png;click:970,818;wait:5",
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
    for (int y = 490; y < 540; y++) green += near(png.at(x, y), th.ok, 40);
  EXPECT_GT(green, 20) << "ROM verified";
  EXPECT_EQ(read_text(remembered_rom), dir.file("game.sfc") + "\n") << "remembered beside the executable";
}

#ifdef SORVEX_TEST_PROGRAM
// FIFOs with no writer, links to a device and folders where the program's
// files go: config.ini, rom.cfg, the video, key and window settings, the
// moderation list beside the program (a link to /dev/zero, which a plain
// read would stream for ever), the network settings read when the LAN /
// Direct IP browser opens, an MSU-1 track and menu music beside the ROM,
// the ROM given on the command line, last_run_report.json, and the
// launcher's pictures and font under assets/ (box art, pad picture, flag
// sheet, the Japanese font). Each open is refused at once with one line per
// fault and file (not one per frame of the controller page, nor one per
// reader of rom.cfg; the report says why it was not written), and a refused
// picture is not opened again, so the window is up within 2 s (of the time
// it takes here with nothing planted), the browser opens and SIGTERM ends
// the program; after the run every FIFO is still a FIFO and every link
// still a link. A blocking open would hang here until the watchdog kills
// the program.
TEST_F(LauncherWindow, ProgramOpensTheLauncherWhenItsFilesAreFifos) {
  std::filesystem::create_directories(dir.file("saves/netplay"));
  std::filesystem::create_directories(dir.file("assets/img"));
  std::filesystem::create_directories(dir.file("assets/fonts"));
  const char* const pictures[] = {"assets/img/boxart.tga", "assets/img/pad.tga", "assets/img/flags.png",
                                  "assets/fonts/NotoSansJP-Subset.ttf"};
  for (const char* name : {"config.ini", "rom.cfg", "sorvex-video.ini", "keybinds.ini", "game.sfc",
                           "saves/netplay/network settings", "game-1.pcm", "menu-title.pcm", "last_run_report.json"})
    ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0) << name;
  for (const char* name : pictures) ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0) << name;
  std::filesystem::create_symlink("/dev/zero", dir.file("moderation.ini"));
  std::filesystem::create_symlink("/dev/zero", dir.file("launcher-window.ini"));
  std::filesystem::create_directory(dir.file("game.msu"));
  // Runs the program with a script whose first command shoots `first`: its
  // wait status, and when the shot appeared (the window up), in seconds.
  // With `term_on` the program is sent SIGTERM once that file appears, and
  // `ended` is how long it took to end after it.
  const auto launch = [](const std::string& exe, const std::string& err, const std::string& first,
                         const std::string& script, std::vector<const char*> args, double* window_up,
                         const std::string& term_on = "", double* ended = nullptr) {
    setenv("LNG_SCRIPT", ("shot:" + first + ";" + script).c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<pid_t> child{0};
    std::atomic<bool> done{false};
    std::atomic<double> up{-1};
    std::chrono::steady_clock::time_point termed{};
    std::thread watchdog([&] {
      for (int i = 0; i < 6000 && !done; i++) {
        if (up < 0 && std::filesystem::exists(first))
          up = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!term_on.empty() && termed == std::chrono::steady_clock::time_point{} && child > 0 &&
            std::filesystem::exists(term_on)) {
          termed = std::chrono::steady_clock::now();
          kill(child, SIGTERM);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!done && child > 0) kill(child, SIGKILL);
    });
    const int status = run_program(exe, err, args, &child);
    const auto end = std::chrono::steady_clock::now();
    done = true;
    watchdog.join();
    *window_up = up;
    if (ended)
      *ended = termed == std::chrono::steady_clock::time_point{} ? -1
                                                                 : std::chrono::duration<double>(end - termed).count();
    return status;
  };
  // The same program beside nothing planted: how long start-up takes on
  // this machine now, so that a loaded machine does not read as a block.
  TempDir clean;
  double baseline = -1;
  launch(placed_program(clean), clean.file("stderr.txt"), clean.file("f.png"), "quit", {"--launcher"}, &baseline);
  const std::string first = dir.file("f.png"), last = dir.file("n.png");
  const std::string exe = placed_program(dir), rom = dir.file("game.sfc");
  double window_up = -1, ended = -1;
  // The script ends on the controller page after 60 frames of it, with the
  // window left open: SIGTERM, not the script, ends the run.
  const std::string browser = dir.file("n.png");
  const int status = launch(exe, dir.file("stderr.txt"), first,
                            "view:netplay;wait:3;shot:" + browser + ";view:controller;wait:60;shot:" + last + ";stay",
                            {"--launcher", rom.c_str()}, &window_up, last, &ended);
  const std::string log = read_text(dir.file("stderr.txt"));
  if (getenv("SORVEX_SHOW_LOG")) printf("%s\n", log.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "killed: an open blocked or SIGTERM did not end it\n" << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_NE(log.find("[dbg] shot -> " + first), std::string::npos) << log;
  EXPECT_NE(log.find("[dbg] shot -> " + browser), std::string::npos) << "the browser opened\n" << log;
  EXPECT_NE(log.find("[dbg] shot -> " + last), std::string::npos) << "the controller page drew\n" << log;
  EXPECT_GE(ended, 0.0) << "ended by SIGTERM, after the browser's shot\n" << log;
  const std::string not_regular = " is not a regular file (a FIFO, device or socket)\n";
  // One line per fault and file, however many frames the controller page
  // draws over config.ini and however many readers open rom.cfg.
  for (const std::string& line : {"[hui] settings not read: " + dir.file("config.ini") + not_regular,
                                  "[binds] bindings not read: " + dir.file("config.ini") + not_regular,
                                  "[launcher] moderation list not read: " + dir.file("moderation.ini") + not_regular,
                                  "[netplay] network settings not read: saves/netplay/network settings" + not_regular,
                                  std::string("[post_mortem] not saved: last_run_report.json is not a regular file\n")})
    EXPECT_EQ(LiveProgram::Count(log, line), 1u) << line << "\n" << log;
  // A picture or font is refused once: never a second look at the same FIFO.
  for (const char* name : pictures)
    EXPECT_EQ(LiveProgram::Count(log, "[hui] not read: " + dir.file(name) + not_regular), 1u) << name << "\n" << log;
  // Without a ROM named, the program and its launcher both look for the
  // remembered one: one line for rom.cfg between them.
  double up_again = -1;
  const int again = launch(exe, dir.file("stderr2.txt"), dir.file("f2.png"), "quit", {"--launcher"}, &up_again);
  const std::string log2 = read_text(dir.file("stderr2.txt"));
  ASSERT_TRUE(WIFEXITED(again)) << log2;
  EXPECT_EQ(LiveProgram::Count(log2, "rom.cfg" + not_regular), 1u) << log2;
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("sorvex-video.ini"))) << "left as it is";
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("config.ini")));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("saves/netplay/network settings")));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("last_run_report.json")));
  for (const char* name : pictures) EXPECT_TRUE(std::filesystem::is_fifo(dir.file(name))) << name;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("launcher-window.ini"))) << "left as it is";
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("moderation.ini")));
  EXPECT_GE(window_up, 0.0) << log;
  EXPECT_GE(baseline, 0.0);
  EXPECT_LT(window_up, baseline + 2.0) << "the window is up within 2 s of a start-up with nothing planted";
  printf("launcher window up %.2f s after start-up with FIFOs and device links planted (%.2f s with nothing "
         "planted); ended %.2f s after SIGTERM\n",
         window_up, baseline, ended);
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

// A pack named in kana and kanji on the Mods page's list of installed
// packages: with no font of the launcher's own in assets/fonts/, the
// system's Japanese font draws every character as its glyph (a missing
// glyph would be drawn, and read back, as "?").
TEST_F(LauncherWindow, PackNameInKanjiIsDrawnAsItsGlyphs) {
  FakeModsProvider mods;
  mods.script.packages = {fake_mod_package("sv", "P\u00edst\u00e4_\u8def\u7dda \u30ec\u30fc\u30b9")};
  host.mod_provider = &mods.table;
  ASSERT_EQ(run("view:mods;wait:2;texts:mods;quit"), kHalcynLauncherQuit) << err;
  std::vector<DrawnRun> runs = drawn_runs(err, "mods");
  const DrawnRun* packages = drawn_find(runs, "Installed packages");
  ASSERT_NE(packages, nullptr) << err;
  const std::string script =
      "view:mods;wait:2;click:" + std::to_string(packages->x) + "," + std::to_string(packages->y) + ";wait:2;texts:mods;quit";
  ASSERT_EQ(run(script.c_str()), kHalcynLauncherQuit) << err;
  runs = drawn_runs(err, "mods");
  const std::string name = "P\u00edst\u00e4_\u8def\u7dda \u30ec\u30fc\u30b9";
  EXPECT_NE(drawn_joined(runs).find(name), std::string::npos) << err;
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

// PLAY without a verified ROM is drawn as a plain control, not in the
// accent, and the reason stands under it; with the verified ROM it is the
// accent button and no reason is drawn. The game panel gives the verdict's
// reason for a file of the wrong size.
TEST_F(LauncherWindow, DisabledPlayLooksDisabledAndSaysWhy) {
  const std::string image(65536, '\x5a');
  write_text(dir.file("game.sfc"), image);
  write_text(dir.file("short.sfc"), std::string(1000, '\x5a'));
  uint8_t digest[1][32];
  sha256_compute(image.data(), image.size(), digest[0]);
  host.sha256_digests = digest;
  host.sha256_count = 1;
  host.rom_expected_size = 65536;
  host.rom_expected_name = "Test (USA)";
  host.rom_named_by_user = 1;
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  struct Case {
    std::string rom;
    bool enabled;
  } const cases[] = {{dir.file("short.sfc"), false}, {dir.file("game.sfc"), true}};
  for (const Case& c : cases) {
    setenv("LNG_SCRIPT", "wait:2;shot:play.png;quit", 1);
    char out[1024] = "";
    testing::internal::CaptureStderr();
    const int r = halcyn_launcher_run_window("Launcher test", &settings, &host, ".", c.rom.c_str(), out, sizeof out);
    err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, kHalcynLauncherQuit) << err;
    Png png(dir.file("play.png"));
    ASSERT_NE(png.px, nullptr) << err;
    // PLAY spans about 865..1075 x 795..841 at the default 1100 x 880.
    const int accent = count_near(png, th.accent, 865, 795, 1075, 841) + count_near(png, th.accent_deep, 865, 795, 1075, 841);
    const int reason = count_near(png, th.text, 700, 843, 1080, 875);
    if (c.enabled) {
      EXPECT_GT(accent, 2000) << "an enabled PLAY in the accent";
      EXPECT_EQ(reason, 0) << "no reason line under an enabled PLAY";
    } else {
      EXPECT_LT(accent, 50) << "a disabled PLAY without the accent";
      EXPECT_GT(reason, 20) << "the reason line under PLAY";
      // The verdict's reason in `warn` in the game column.
      EXPECT_GT(count_near(png, th.warn, 24, 400, 424, 620), 40) << "the wrong-size reason in the game panel";
    }
    std::filesystem::remove(dir.file("play.png"));
  }
}

// What the game panel and PLAY say, read back from the drawn dashboard: no
// region before a ROM is chosen (nor for one that is not the game), and one
// word, "verified", for the check in every state.
TEST_F(LauncherWindow, GamePanelShowsRegionOnlyForAVerifiedRomAndOneWordForTheCheck) {
  const std::string image(65536, '\x5a');
  write_text(dir.file("game.sfc"), image);
  write_text(dir.file("other.sfc"), std::string(65536, '\x33'));
  uint8_t digest[1][32];
  sha256_compute(image.data(), image.size(), digest[0]);
  host.sha256_digests = digest;
  host.sha256_count = 1;
  host.region = "USA";
  const struct {
    std::string rom;  // "" none chosen
    const char* verdict;
    bool region;
    const char* play_reason;  // "" PLAY enabled
  } cases[] = {
      {"", "No ROM loaded", false, "Select a verified ROM first"},
      {dir.file("other.sfc"), "ROM not verified", false, "Select a verified ROM first"},
      {dir.file("game.sfc"), "ROM verified", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verdict);
    setenv("LNG_SCRIPT", "wait:2;texts:page;quit", 1);
    char out[1024] = "";
    testing::internal::CaptureStderr();
    const int r = halcyn_launcher_run_window("Launcher test", &settings, &host, ".", c.rom.empty() ? nullptr : c.rom.c_str(),
                                             out, sizeof out);
    err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, kHalcynLauncherQuit) << err;
    const std::vector<DrawnRun> runs = drawn_runs(err, "page");
    EXPECT_NE(drawn_find(runs, c.verdict), nullptr) << err;
    const DrawnRun* usa = drawn_find(runs, "USA");
    EXPECT_EQ(usa != nullptr, c.region) << err;
    if (usa) {
      EXPECT_EQ(drawn_left_of(runs, *usa), "Region");
    }
    EXPECT_EQ(drawn_find(runs, "Region") != nullptr, c.region) << err;
    if (c.play_reason[0]) {
      EXPECT_NE(drawn_find(runs, c.play_reason), nullptr) << err;
    }
    const std::string shown = drawn_joined(runs);
    for (const char* other : {"recogni", "valid "}) EXPECT_EQ(shown.find(other), std::string::npos) << other << "\n" << shown;
  }
}

#if defined(SORVEX_TEST_PROGRAM) && defined(SORVEX_TEST_ROM_DIR)
// `--launcher PATH` with a missing or wrong file opens the launcher on that
// file's verdict (the reason in `warn`, no "ROM verified" green), never on
// the verified ROM the program remembers.
TEST_F(LauncherWindow, ProgramOpensOnTheNamedRomsVerdict) {
  const std::string good = dir.file("good.sfc");
  std::filesystem::copy_file(std::string(SORVEX_TEST_ROM_DIR) + "/shell_program.sfc", good);
  write_text(dir.file("short.sfc"), std::string(1000, 'x'));
  const std::string exe = placed_program(dir);
  write_text(dir.file("rom.cfg"), good + "\n");
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  for (const std::string& named : {dir.file("missing.sfc"), dir.file("short.sfc"), good}) {
    const std::string shot = dir.file("named.png");
    std::filesystem::remove(shot);
    setenv("LNG_SCRIPT", ("wait:2;shot:" + shot + ";quit").c_str(), 1);
    const int status = run_program(exe, dir.file("stderr.txt"), {"--launcher", named.c_str()});
    const std::string log = read_text(dir.file("stderr.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << log;
    Png png(shot);
    ASSERT_NE(png.px, nullptr) << log;
    const int green = count_near(png, th.ok, 24, 380, 424, 560), warn = count_near(png, th.warn, 24, 380, 424, 560);
    if (named == good) {
      EXPECT_GT(green, 20) << "the named good ROM verifies";
    } else {
      EXPECT_EQ(green, 0) << named << ": not the remembered ROM";
      EXPECT_GT(warn, 40) << named << ": its verdict and reason";
    }
  }
  EXPECT_EQ(read_text(dir.file("rom.cfg")), good + "\n") << "the remembered ROM is kept";
}
#endif

// Every page at the smallest window size, 820 x 636: no control reaches
// past the pane or window that clips it where that cannot scroll. The Mods
// page has a feature with a choice option open in its detail pane.
TEST_F(LauncherWindow, NoControlIsCutAtTheSmallestSize) {
  write_text(dir.file("launcher-window.ini"), "logical_width=820\nlogical_height=636\n");
  FakeModsProvider mods;
  mods.script.packages = {fake_mod_package("sv", "Sorvex")};
  FakeModFeature ghost = fake_mod_feature("sv", "ghost", "GHOST RACER REPLAYS", "Racing", 1);
  ghost.options = {fake_mod_option("style", 1, "translucent")};
  ghost.options[0].choice_count = 2;
  ghost.record.option_count = 1;
  snprintf(ghost.options[0].label, sizeof ghost.options[0].label, "%s", "Ghost style");
  ghost.choices = {{}};
  for (const char* v : {"translucent", "solid outline with a long label"}) {
    HalcynLauncherCModChoice choice{};
    snprintf(choice.value, sizeof choice.value, "%s", v);
    snprintf(choice.label, sizeof choice.label, "%s", v);
    ghost.choices[0].push_back(choice);
  }
  mods.script.features = {ghost};
  FakeContentProvider content(kFakeContentGame);
  HalcynLauncherCCustomContentType type{};
  snprintf(type.id, sizeof type.id, "file");
  content.script.types = {type};
  host.mod_provider = &mods.table;
  host.content_provider = &content.table;
  host.players = 4;
  host.offers_shaders = 1;
  host.offers_msu1 = 1;
  host.offers_rewind = 1;
  host.aspect_labels = nullptr;
  std::string script = "wait:3";
  for (const char* view : {"dashboard", "settings", "controller", "mods", "assist_tools", "credits", "custom_content"})
    script += std::string(";view:") + view + ";wait:3;cuts:" + view;
  script += ";quit";
  ASSERT_EQ(run(script.c_str()), kHalcynLauncherQuit) << err;
  for (const char* view : {"dashboard", "settings", "controller", "mods", "assist_tools", "credits", "custom_content"})
    EXPECT_NE(err.find(std::string("[dbg] cuts: ") + view + ": 0\n"), std::string::npos) << view;
  EXPECT_EQ(err.find("[dbg] cut: "), std::string::npos) << err;
}

#ifdef SORVEX_TEST_PROGRAM
// The same walk through the program with the game's own providers, rows and
// options at 820 x 636.
TEST_F(LauncherWindow, ProgramCutsNoControlAtTheSmallestSize) {
  write_text(dir.file("launcher-window.ini"), "logical_width=820\nlogical_height=636\n");
  std::string script = "wait:3";
  const char* const views[] = {"dashboard", "settings", "controller", "mods", "assist_tools", "credits",
                               "custom_content"};
  for (const char* view : views) script += std::string(";view:") + view + ";wait:3;cuts:" + view;
  script += ";quit";
  setenv("LNG_SCRIPT", script.c_str(), 1);
  const int status = run_program(placed_program(dir), dir.file("stderr.txt"), {});
  const std::string log = read_text(dir.file("stderr.txt"));
  ASSERT_TRUE(WIFEXITED(status)) << log;
  for (const char* view : views)
    EXPECT_NE(log.find(std::string("[dbg] cuts: ") + view + ": 0\n"), std::string::npos) << view;
  EXPECT_EQ(log.find("[dbg] cut: "), std::string::npos) << log;
}
#endif

#if defined(SORVEX_TEST_PROGRAM) && defined(SORVEX_TEST_ROM_DIR)
// The program's Mods page with sorvex-video.ini naming a good recording
// for the boost and a FIFO for the final lap: 60 frames of the page neither
// block on the FIFO nor open it, and its refusal is named once, not once a
// frame.
TEST_F(LauncherWindow, ProgramModsPageNamesARefusedRecordingOnce) {
  const std::string rom = dir.file("game.sfc");
  std::filesystem::copy_file(std::string(SORVEX_TEST_ROM_DIR) + "/shell_program.sfc", rom);
  const std::string exe = placed_program(dir), boost = dir.file("boost.wav"), pipe = dir.file("final.wav");
  write_text(boost, wav(2, 44100, 4410));
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  write_text(dir.file("sorvex-video.ini"), "[SorvexVideo]\nLapBoostWav=" + boost + "\nFinalLapWav=" + pipe + "\n");
  setenv("LNG_SCRIPT", "wait:3;view:mods;wait:60;quit", 1);
  const int status = run_program(exe, dir.file("stderr.txt"), {"--launcher", rom.c_str()});
  unsetenv("LNG_SCRIPT");
  const std::string log = read_text(dir.file("stderr.txt"));
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_EQ(LiveProgram::Count(log, "[lap-callouts] recording not used: " + pipe +
                                         " is not a regular file (a FIFO, device or socket)\n"),
            1u) << log;
  EXPECT_EQ(LiveProgram::Count(log, "[lap-callouts]"), 1u) << "the good recording is not refused\n" << log;
}
#endif

#if defined(SORVEX_TEST_PROGRAM) && defined(SORVEX_TEST_ROM_DIR)
// The Aspect ratio row through the program. With the Widescreen mod off its
// button cycles the stock aspect (16:9 to 21:9), which is kept when the
// user quits without playing. With the mod on the row is one line: its
// place holds no button, a click there changes nothing, and the mod's own
// aspect is left as it was.
TEST_F(LauncherWindow, ProgramAspectRowIsKeptOnQuitOrGivesWayToTheWidescreenMod) {
  const std::string rom = dir.file("game.sfc");
  std::filesystem::copy_file(std::string(SORVEX_TEST_ROM_DIR) + "/shell_program.sfc", rom);
  const std::string exe = placed_program(dir), video = dir.file("sorvex-video.ini");
  const LauncherTheme th = launcher_theme_at(kThemeDefault);
  struct Case {
    const char* video;
    const char* kept;
    bool button;
  } const cases[] = {{"EnhancedRenderer=0\nAspect=16:9\n", "\nAspect=21:9\n", true},
                     {"EnhancedRenderer=1\nAspect=16:9\n", "\nAspect=16:9\n", false}};
  for (const Case& c : cases) {
    write_text(video, std::string("[SorvexVideo]\n") + c.video);
    const std::string shot = dir.file("aspect.png");
    std::filesystem::remove(shot);
    // The row's button sits at the display panel's right, 330..510 x 255..287
    // (under the page's status line place).
    setenv("LNG_SCRIPT", ("wait:3;view:settings;wait:3;shot:" + shot + ";click:420,271;wait:3;quit").c_str(), 1);
    const int status = run_program(exe, dir.file("stderr.txt"), {"--launcher", rom.c_str()});
    const std::string log = read_text(dir.file("stderr.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_NE(read_text(video).find(c.kept), std::string::npos) << c.video << "\n" << read_text(video);
    Png png(shot);
    ASSERT_NE(png.px, nullptr) << log;
    const int fill = png.count(th.control, 3, 334, 258, 506, 284);
    if (c.button)
      EXPECT_GT(fill, 1500) << "the row's button";
    else
      EXPECT_LT(fill, 100) << "one line in place of the button";
  }
}
#endif

#if defined(SORVEX_TEST_PROGRAM) && defined(SORVEX_TEST_ROM_DIR)
// Settings changed on the launcher's pages reach the game: window scale 2x
// from its combo, linear filtering on, volume one step down, player 1's A
// key bound to Q; PLAY, and the game's own log names them (and the 2x
// output size). A second run that only presses PLAY plays with the same
// values, read back from the files the first run wrote.
TEST_F(LauncherWindow, ProgramPlaysWithTheSettingsChangedInTheLauncher) {
  const std::string rom = dir.file("game.sfc");
  std::filesystem::copy_file(std::string(SORVEX_TEST_ROM_DIR) + "/shell_program.sfc", rom);
  const std::string exe = placed_program(dir);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("SNESHALCYN_AUTOCLOSE_FRAMES", "30", 1);
  const char* const scripts[] = {
      "wait:3;view:settings;wait:3;click:435,187;wait:3;click:385,263;wait:3;click:493,315;wait:3;"
      "click:905,229;wait:3;player:0;capbtn:4;wait:2;key:q;wait:3;click:970,818;wait:5",
      "wait:3;click:970,818;wait:5"};
  for (const char* script : scripts) {
    setenv("LNG_SCRIPT", script, 1);
    const int status = run_program(exe, dir.file("stderr.txt"), {"--launcher", rom.c_str()});
    const std::string log = read_text(dir.file("stderr.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_NE(log.find("[sorvex] settings: window_scale=2 linear_filtering=1 volume=95 p1_keys=a=Q,"),
              std::string::npos)
        << script << "\n" << log;
    EXPECT_NE(log.find(" output=512x384 "), std::string::npos) << script << "\n" << log;
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SNESHALCYN_AUTOCLOSE_FRAMES");
}
#endif

#ifdef SORVEX_TEST_PROGRAM
// The settings page lays its columns out over its first frames. Opened by
// a click on the dashboard's "Settings" (no script runs, so only the loop's
// own pacing draws), the page is presented only in its final layout: every
// picture read from the window between the click and rest that is not the
// dashboard's (it differs in over 5 % of its pixels) is the picture at
// rest, and that is the same picture as after a key press makes it draw
// again. A loop that presents each frame of the page's first layouts shows
// them for tens of ms each; one that stops after a fixed few frames shows
// the first layout until its rest timer wakes it.
TEST_F(LauncherWindow, ProgramShowsTheSettingsPageOnlyInItsFinalLayout) {
  const std::string exe = placed_program(dir);
  const struct {
    int w, h;
  } sizes[] = {{820, 636}, {1024, 700}, {1600, 900}};  // at 820 x 636 the page takes five frames to settle
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    write_text(dir.file("launcher-window.ini"),
               "logical_width=" + std::to_string(size.w) + "\nlogical_height=" + std::to_string(size.h) + "\n");
    // Where the dashboard draws "Settings".
    setenv("LNG_SCRIPT", "wait:3;texts:dash;quit", 1);
    ASSERT_EQ(run_program(exe, dir.file("stderr.txt"), {"--launcher"}), 0) << read_text(dir.file("stderr.txt"));
    unsetenv("LNG_SCRIPT");
    const std::vector<DrawnRun> dash = drawn_runs(read_text(dir.file("stderr.txt")), "dash");
    const DrawnRun* settings_button = nullptr;
    for (const DrawnRun& r : dash)
      if (r.text == "Settings") settings_button = &r;
    ASSERT_NE(settings_button, nullptr) << read_text(dir.file("stderr.txt"));

    LiveProgram program;
    ASSERT_TRUE(program.Start(exe, {"--launcher"}, dir.path, {{"SDL_AUDIODRIVER", "dummy"}}));
    ProgramWindow window;
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(window.Find(program.pid())) << program.Err();
    // At rest: nothing presented for half a second, well inside the loop's
    // 2.5 s rest wait. `seen` gathers the pictures read meanwhile.
    std::vector<std::vector<uint32_t>> seen;
    const auto at_rest = [&] {
      return LiveProgram::Poll(30000, [&] {
        const uint64_t before = window.Presents();
        const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < quiet) {
          std::vector<uint32_t> px = window.Screen();
          if (!px.empty() && (seen.empty() || px != seen.back())) seen.push_back(std::move(px));
        }
        return window.Presents() == before;
      });
    };
    // The dashboard drawn (a window still starting presents nothing for
    // a while, which is no rest), then at rest.
    ASSERT_TRUE(window.WaitScreen([](const std::vector<uint32_t>& px) {
      return std::any_of(px.begin(), px.end(), [&](uint32_t c) { return c != px[0]; });
    })) << program.Err();
    ASSERT_TRUE(at_rest());
    const std::vector<uint32_t> dashboard = window.Screen();
    seen.clear();
    window.Click(settings_button->x, settings_button->y);
    ASSERT_TRUE(at_rest());
    const std::vector<uint32_t> first = window.Screen();
    ASSERT_FALSE(first.empty()) << program.Err();
    int pages = 0, unsettled = 0;
    std::string how;  // where each unsettled picture differs from the final one
    const int w = window.Width();
    for (const std::vector<uint32_t>& px : seen) {
      size_t differ = 0;
      for (size_t k = 0; k < px.size() && px.size() == dashboard.size(); k++) differ += px[k] != dashboard[k];
      if (px.size() == dashboard.size() && differ * 20 < px.size()) continue;  // the dashboard, its button pressed
      pages++;
      if (px == first) continue;
      unsettled++;
      int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
      size_t n = 0;
      for (size_t k = 0; k < px.size() && px.size() == first.size() && w > 0; k++)
        if (px[k] != first[k]) {
          const int x = (int)(k % w), y = (int)(k / w);
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
          n++;
        }
      how += std::to_string(n) + " pixels in " + std::to_string(x0) + "," + std::to_string(y0) + ".." +
             std::to_string(x1) + "," + std::to_string(y1) + "\n";
    }
    EXPECT_GT(pages, 0) << "the page was never read";
    EXPECT_EQ(unsettled, 0) << "pictures of the page before its final layout:\n" << how << program.Err();
    window.Key(XK_Shift_L);
    ASSERT_TRUE(at_rest());
    const std::vector<uint32_t> again = window.Screen();
    EXPECT_TRUE(first == again) << "the page moved when drawn again\n" << program.Err();
    program.Signal(SIGTERM);
    program.Wait(10000);
  }
}
#endif
