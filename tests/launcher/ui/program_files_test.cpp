// The user's files through the program itself, on a private X server: hand-
// written settings files (comments, commented-out keys, blank lines, unknown
// keys, a key or a section written twice, CR LF, a BOM, no last line end)
// come out of an open of every launcher page and a quit, and of a game run,
// byte for byte as they went in; and everything those runs leave in the
// program's folder is named in the README's list of files written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/common/readme_files.h"
#include "tests/common/run_program.h"
#include "tests/display/xvfb_display.h"

namespace {

namespace fs = std::filesystem;

// Each file the program reads, as a user might have left it.
const std::map<std::string, std::string> kUserFiles = {
    {"config.ini",
     "\xEF\xBB\xBF; my settings\r\n[Graphics]\r\n#Shader = /home/me/crt.glslp\r\nWindowScale = 2\r\n\r\n"
     "[Rewind]\r\n# Enabled = 0 was my old choice\r\nMine = yes\r\n[Graphics]\r\nWindowScale = 4\r\n"
     "[Sound]\r\nVolume=80 ; loud\r\nVolume=20"},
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

struct ProgramFiles : SharedXvfbTest<ProgramFiles> {
  TempDir dir;
  std::string exe;
  void SetUp() override {
    SharedXvfbTest::SetUp();
    if (IsSkipped()) return;
    exe = place_program(SORVEX_TEST_PROGRAM, dir);
    ASSERT_FALSE(exe.empty());
    for (const auto& [name, text] : kUserFiles) {
      fs::create_directories(fs::path(dir.file(name)).parent_path());
      write_text(dir.file(name), text);
    }
  }
  ProgramRun run(const std::vector<std::string>& args, std::vector<std::pair<std::string, const char*>> env) {
    env.insert(env.begin(), {{"SDL_AUDIODRIVER", "dummy"},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SORVEX_DIAGNOSTICS_DIR", nullptr},
                             {"SORVEX_VIDEO_CONFIG", nullptr},
                             {"SORVEX_TRACK_PACKS", nullptr},
                             {"SORVEX_SHADER", nullptr},
                             {"SORVEX_PACK_LOADER", nullptr}});
    return run_program(exe, args, dir.path, env);
  }
  void expect_files_kept(const char* after) {
    for (const auto& [name, text] : kUserFiles) EXPECT_EQ(read_text(dir.file(name)), text) << name << " after " << after;
  }
};

}  // namespace

TEST_F(ProgramFiles, AnOpenOfEveryPageAndAGameRunChangeNoByteOfTheUsersFiles) {
  const ProgramRun launcher = run({}, {{"LNG_SCRIPT", every_page_script().c_str()}});
  ASSERT_EQ(launcher.status, 0) << launcher.err;
  ASSERT_NE(launcher.err.find("[dbg] script: 25 commands"), std::string::npos) << launcher.err;
  expect_files_kept("the launcher");

  const ProgramRun game = run({SORVEX_TEST_ROM_DIR "/shell_program.sfc"},
                              {{"SNESHALCYN_AUTOCLOSE_FRAMES", "30"}, {"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"}});
  ASSERT_EQ(game.status, 0) << game.err;
  expect_files_kept("a game run");

  const std::vector<std::string> unlisted = readme_unlisted(readme_path(), dir.path, {"SorvexSNESHalcyn"});
  EXPECT_TRUE(unlisted.empty()) << "written but not in the README's list: " << testing::PrintToString(unlisted);
}
