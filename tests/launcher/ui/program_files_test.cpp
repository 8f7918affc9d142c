// The user's files through the program itself, on a private X server: hand-
// written settings files (comments, commented-out keys, blank lines, unknown
// keys, a key or a section written twice, CR LF, a BOM, no last line end)
// come out of an open of every launcher page and a quit, and of a game run,
// byte for byte as they went in; and everything those runs leave in the
// program's folder is named in the README's list of files written.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/common/readme_files.h"
#include "tests/common/run_program.h"
#include "tests/display/xvfb_display.h"

namespace {

namespace fs = std::filesystem;

// Each file the program reads, as a user might have left it.
const std::map<std::string, std::string> kUserFiles = {
    // Values in every form a reader takes: switches as words in any case, a
    // number with blanks in it, a rewind depth and interval off the
    // launcher's lists, dead zones under the older [GamepadMap] keys (the
    // launcher shows player 2's as player 1's) and in the game's own rule.
    {"config.ini",
     "\xEF\xBB\xBF; my settings\r\n[Graphics]\r\n#Shader = /home/me/crt.glslp\r\nWindowScale = 2\r\n"
     "LinearFiltering = true\r\nIgnoreAspectRatio = OFF\r\nFullscreen =  0 \r\n\r\n"
     "[Rewind]\r\n# Enabled = 0 was my old choice\r\nMine = yes\r\nEnabled = false\r\nDepth = 120\r\nInterval = 10\r\n"
     "[General]\r\nSkipLauncher = No\r\n[GamepadMap]\r\nDeadzone = 40\r\nDeadzoneP2 = 35\r\n"
     "[Controller]\r\nSourceP3 = 1\r\nDeadzoneP3 = 33 x\r\n[Graphics]\r\nWindowScale = 4\r\n"
     "[Sound]\r\nMsu1Enabled = On\r\nEnableAudio = YES\r\nAudioFreq = 48 000\r\nVolume=80 ; loud\r\nVolume=20"},
    {"sorvex-video.ini", "# my video\n[SorvexVideo]\nAspect=16:9\n;EnhancedRenderer=0\nUnknown=7\n\nAspect=4:3\n"},
    {"keybinds.ini", "; pads\r\n[player1]\r\na = Q\r\n# b = W\r\n[player1]\r\na = E\r\n"},
    {"launcher-window.ini", "# window\nlogical_width=1100\nlogical_height=880\nlogical_width=900"},
    {"mods/track-packs/loader.cfg", "enabled=1 ; comment\n# mine\ntitle=original\nenabled=0\n"},
    {"moderation.ini",
     "# mine\r\n[ignored]\r\nacct-1 = Alice ; troll\r\nacct-1 = Alicia\r\n[blocked]\r\nacct-2 = Bo\r\n[blocked]\r\n"
     "[other]\r\nz = 1"},
    {"saves/netplay/network settings", "# net\npreferred_port = 7000 ; mine\n# lobby_url = ws://old\nsome = thing\n"},
    {"rom.cfg", "/nowhere/rom.sfc\r\n# remembered\r\n"},
};

// Every page the script driver can open, each drawn for a few frames.
std::string every_page_script() {
  std::string script;
  for (const char* page : {"dashboard", "settings", "controller", "netplay", "netplay_mode", "netplay_lan",
                           "netplay_online", "lobby", "mods", "custom_content", "assist_tools", "credits"})
    script += std::string("view:") + page + ";wait:3;";
  return script + "quit";
}

// Counts the opens of each file in a folder while it lives, by the kernel's
// own notice of them (no tracer needed): a program's reads are counted
// however it makes them.
struct OpenCounter {
  int fd = -1;
  explicit OpenCounter(const std::string& folder) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_OPEN) < 0) close(fd), fd = -1;
  }
  ~OpenCounter() {
    if (fd >= 0) close(fd);
  }
  // Opens of `name` since the last call (the program has ended, so every
  // notice is queued).
  int take(const std::string& name) {
    int count = 0;
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len && name == e->name) count++;
        p += sizeof(inotify_event) + e->len;
      }
    return count;
  }
};

// Every SORVEX_ variable the README's table of environment switches names.
std::vector<std::string> readme_switches(const std::string& readme) {
  const std::string text = read_text(readme);
  const size_t begin = text.find("\n## Environment switches");
  const size_t end = begin == std::string::npos ? begin : text.find("\n## ", begin + 1);
  std::set<std::string> names;
  if (begin == std::string::npos) return {};
  const std::string table = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  size_t at = 0;
  while ((at = table.find("\n| `", at)) != std::string::npos) {
    const size_t cell_end = table.find(" | ", at + 1);
    const std::string cell = table.substr(at, cell_end - at);
    static const std::regex kName("`(SORVEX_[A-Z0-9_]+)`");
    for (std::sregex_iterator i(cell.begin(), cell.end(), kName), e; i != e; ++i) names.insert((*i)[1]);
    at = cell_end;
  }
  return {names.begin(), names.end()};
}

// A value for each switch that reads it as set; "1" for the rest. Paths
// name the program's own defaults, so that a switch naming a file points at
// the user's.
const std::map<std::string, std::string> kSwitchValues = {
    {"SORVEX_ASPECT", "16:9"},
    {"SORVEX_SHADER", "/nowhere/crt.glslp"},
    {"SORVEX_PACK_LOADER", "1"},  // the user's loader.cfg has it off
    {"SORVEX_NET_ASPECT", "2"},
    {"SORVEX_TRACK_PACKS", "mods/track-packs"},
    {"SORVEX_VIDEO_CONFIG", "sorvex-video.ini"},
    {"SORVEX_PACKS_DIR", "mods/packs"},
    {"SORVEX_DIAGNOSTICS_DIR", "diagnostics"},
    {"SORVEX_CAPTURE_SEGMENTS", "4"},
    {"SORVEX_TEST_LOBBY", "host"},
    {"SORVEX_TEST_PASS_DELAY_MS", "1"},
    {"SORVEX_TEST_LOBBY_PLAYERS", "2"},
};

struct ProgramFiles : SharedXvfbTest<ProgramFiles> {
  TempDir dir;
  std::string exe;
  void SetUp() override {
    SharedXvfbTest::SetUp();
    if (IsSkipped()) return;
    exe = fill(dir);
    ASSERT_FALSE(exe.empty());
  }
  // The program and the user's files in a folder; the program's path there.
  static std::string fill(const TempDir& folder) {
    for (const auto& [name, text] : kUserFiles) {
      fs::create_directories(fs::path(folder.file(name)).parent_path());
      write_text(folder.file(name), text);
    }
    return place_program(SORVEX_TEST_PROGRAM, folder);
  }
  static ProgramRun run_in(const TempDir& folder, const std::string& program, const std::vector<std::string>& args,
                           std::vector<std::pair<std::string, const char*>> env) {
    env.insert(env.begin(), {{"SDL_AUDIODRIVER", "dummy"},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SORVEX_DIAGNOSTICS_DIR", nullptr},
                             {"SORVEX_VIDEO_CONFIG", nullptr},
                             {"SORVEX_TRACK_PACKS", nullptr},
                             {"SORVEX_SHADER", nullptr},
                             {"SORVEX_PACK_LOADER", nullptr}});
    return run_program(program, args, folder.path, env);
  }
  ProgramRun run(const std::vector<std::string>& args, std::vector<std::pair<std::string, const char*>> env) {
    return run_in(dir, exe, args, std::move(env));
  }
  static void expect_files_kept_in(const TempDir& folder, const std::string& after) {
    for (const auto& [name, text] : kUserFiles)
      EXPECT_EQ(read_text(folder.file(name)), text) << name << " after " << after;
  }
  void expect_files_kept(const char* after) { expect_files_kept_in(dir, after); }
};

}  // namespace

// Every reader of config.ini (the launcher's settings, binds and name, the
// game's keys, controls and budgets) takes it from one read of the file.
TEST_F(ProgramFiles, AnOpenOfEveryPageAndAGameRunChangeNoByteOfTheUsersFiles) {
  OpenCounter opens(dir.path);
  ASSERT_GE(opens.fd, 0);
  const ProgramRun launcher = run({}, {{"LNG_SCRIPT", every_page_script().c_str()}});
  ASSERT_EQ(launcher.status, 0) << launcher.err;
  ASSERT_NE(launcher.err.find("[dbg] script: 25 commands"), std::string::npos) << launcher.err;
  EXPECT_EQ(opens.take("config.ini"), 1) << "opens of config.ini by a launcher open and quit";
  expect_files_kept("the launcher");
  opens.take("config.ini");  // the test's own reads

  const ProgramRun game = run({SORVEX_TEST_ROM_DIR "/shell_program.sfc"},
                              {{"SNESHALCYN_AUTOCLOSE_FRAMES", "30"}, {"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"}});
  ASSERT_EQ(game.status, 0) << game.err;
  EXPECT_EQ(opens.take("config.ini"), 1) << "opens of config.ini by a game run";
  expect_files_kept("a game run");

  const std::vector<std::string> unlisted = readme_unlisted(readme_path(), dir.path, {"SorvexSNESHalcyn"});
  EXPECT_TRUE(unlisted.empty()) << "written but not in the README's list: " << testing::PrintToString(unlisted);
}

// A switch given for one run changes no file: each of the README's SORVEX_
// switches through a launcher open and quit.
TEST_F(ProgramFiles, NoSwitchOfTheReadmeChangesAFile) {
  const std::vector<std::string> switches = readme_switches(readme_path());
  ASSERT_GT(switches.size(), 20u) << "the README's switch table was not found";
  // A few runs at a time, each in a folder of its own.
  constexpr size_t kAtOnce = 4;
  for (size_t first = 0; first < switches.size(); first += kAtOnce) {
    std::vector<std::unique_ptr<TempDir>> folders;
    std::vector<std::string> values;
    std::vector<std::future<ProgramRun>> runs;
    for (size_t i = first; i < switches.size() && i < first + kAtOnce; i++) {
      const auto known = kSwitchValues.find(switches[i]);
      values.push_back(known == kSwitchValues.end() ? "1" : known->second);
      folders.push_back(std::make_unique<TempDir>());
      const std::string program = fill(*folders.back());
      ASSERT_FALSE(program.empty());
      runs.push_back(std::async(std::launch::async, [&, i, program, folder = folders.back().get(),
                                                      value = values.back()] {
        return run_in(*folder, program, {},
                      {{"LNG_SCRIPT", "view:settings;wait:3;view:mods;wait:3;quit"}, {switches[i], value.c_str()}});
      }));
    }
    for (size_t k = 0; k < runs.size(); k++) {
      const ProgramRun r = runs[k].get();
      const std::string given = switches[first + k] + "=" + values[k];
      EXPECT_EQ(r.err.find("[run_program] still running"), std::string::npos) << given << "\n" << r.err;
      expect_files_kept_in(*folders[k], given);
    }
  }
}
