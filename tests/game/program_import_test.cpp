// Imports through the program's window, as a user runs them: the launcher
// opens on the Custom Content page, "Import..." opens the built-in browser
// (the desktop has no picker), the file's name is typed, the import is
// confirmed, and the fake converter beside the program stands in for the
// outside one. The program's log gives the import's steps and every change
// of the status its window shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/readme_files.h"
#include "tests/content/course_pack_util.h"
#include "tests/content/import/svedit_test_util.h"
#include "tests/display/program_window.h"
#include "tests/display/xvfb_display.h"

namespace fs = std::filesystem;

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/shell_program.sfc";

// Custom Content, "Import...", the name typed into the browser, "Use
// selected file", then "Import" in the confirmation (at 1100 x 880).
std::string importScript(const std::string& name) {
  return "wait:3;view:custom_content;wait:3;click:93,171;wait:3;text:" + name +
         ";wait:3;click:303,725;wait:3;click:373,517;";
}
const char kCancelImport[] = "click:93,303;";

// Every path below root with its size (folders marked), sorted.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).generic_string();
    out.push_back(it->is_directory() ? rel + "/" : rel + " " + std::to_string(it->file_size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A process's state letter and parent from /proc (its name, in brackets,
// may hold spaces); state 0 once it is gone.
struct ProcStat {
  char state = 0;
  pid_t parent = -1;
};
ProcStat proc_stat(pid_t pid) {
  const std::string text = read_text("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = text.rfind(')');
  ProcStat st;
  if (close == std::string::npos || close + 4 >= text.size()) return st;
  st.state = text[close + 2];
  st.parent = static_cast<pid_t>(std::atol(text.c_str() + close + 4));
  return st;
}
pid_t parent_of(pid_t pid) { return proc_stat(pid).parent; }
// Gone, or dead and waiting for its reaper.
bool gone(pid_t pid) {
  const char state = proc_stat(pid).state;
  return state == 0 || state == 'Z' || state == 'X';
}

// The window's import status lines: state and progress in order.
struct Shown {
  int state, progress;
  std::string text;
};
std::vector<Shown> shown(const std::string& log) {
  std::vector<Shown> out;
  const std::regex line(R"(\[dbg\] import: state=(\d) progress=(-?\d+) ([^\n]*))");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    out.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), (*it)[3]});
  return out;
}

class ProgramImport : public SharedXvfbTest<ProgramImport> {
 protected:
  TempDir dir;
  std::string exe;
  fs::path mods, tmp;

  void SetUp() override {
    SharedXvfbTest::SetUp();
    if (IsSkipped()) return;
    exe = dir.file("SorvexSNESHalcyn");
    if (link(SORVEX_TEST_PROGRAM, exe.c_str()) != 0) fs::copy_file(SORVEX_TEST_PROGRAM, exe);
    // The fake reads its control file beside itself: a copy, not a link.
    fs::copy_file(SORVEX_FAKE_CONVERTER, dir.file("SorvexConvertContent"));
    fs::copy_file(kRom, dir.file("game.sfc"));
    mods = fs::path(dir.path) / "mods";
    tmp = fs::path(dir.path) / "tmp";
    fs::create_directories(tmp);
  }
  void control(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    write_text(dir.file("fake-converter.txt"), text);
  }
  // A valid one-course folder pack made at `at`.
  fs::path pack(const fs::path& at, const std::string& id) {
    cpt::write_course(at / "c1.svc");
    cpt::folder_pack(at, id, cpt::index(id, cpt::one_course("c1.svc")));
    return at;
  }
  // Starts the program on the game with this script; with own_group it
  // leads a session and process group of its own, as under a test runner.
  bool start(LiveProgram* program, const std::string& script, const char* timeout_ms = nullptr,
             bool own_group = false) {
    std::vector<std::string> args = {"--launcher", dir.file("game.sfc")};
    if (own_group) args.insert(args.begin(), exe);  // setsid keeps the pid: the program's is the group's
    return program->Start(own_group ? "/usr/bin/setsid" : exe, args, dir.path,
                          {{"LNG_SCRIPT", script.c_str()},
                           {"HOME", dir.path.c_str()},  // the browser starts there
                           {"PATH", "/nonexistent"},    // no zenity or kdialog
                           {"TMPDIR", tmp.c_str()},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"SORVEX_TEST_CONVERT_TIMEOUT_MS", timeout_ms}});
  }
  // Starts the program on the game with this script; `during` runs while
  // it is up. Its standard error once it has ended.
  std::string run(const std::string& script, const std::function<void(LiveProgram&)>& during = nullptr,
                  const char* timeout_ms = nullptr) {
    LiveProgram program;
    EXPECT_TRUE(start(&program, script, timeout_ms));
    if (during) during(program);
    EXPECT_EQ(program.Wait(120000), 0) << program.Err();
    return program.Err();
  }
};

// A ZIP pack imported through the window: the import names each step in
// order, the unpacked bytes reach the ZIP's total, the window's bar only
// moves forward and ends on the imported pack, which is installed.
TEST_F(ProgramImport, ProgressMovesThroughEveryStep) {
  const fs::path src = pack(fs::path(dir.path) / "src", "steps");
  write_text((src / "big.bin").string(), std::string(300000, 'b'));
  std::vector<dpt::ZipItem> items;
  uint64_t bytes = 0;
  for (auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file()) {
      items.push_back({e.path().lexically_relative(src).generic_string(), dpt::slurp(e.path())});
      bytes += e.file_size();
    }
  dpt::write_zip(dir.file("steps.zip"), items);
  const std::string log = run(importScript("steps.zip") + "await:import;wait:2;quit");

  std::string total = std::to_string(bytes);
  for (int at = int(total.size()) - 3; at > 0; at -= 3) total.insert(size_t(at), ",");
  const std::vector<std::string> steps = {"[content-import] Unpacking: 0 of " + total + " bytes\n",
                                          "[content-import] unpacked " + total + " of " + total + " bytes\n",
                                          "[content-import] Compiling the courses...\n",
                                          "[content-import] Validating the pack...\n",
                                          "[content-import] Installing...\n", "[content-import] installed steps\n"};
  size_t from = 0;
  for (const std::string& s : steps) {
    const size_t at = log.find(s, from);
    ASSERT_NE(at, std::string::npos) << s << log;
    from = at + s.size();
  }
  const std::vector<Shown> seen = shown(log);
  ASSERT_GE(seen.size(), 2u) << log;
  EXPECT_EQ(seen.front().state, 1);
  for (size_t i = 1; i < seen.size(); i++) EXPECT_GE(seen[i].progress, seen[i - 1].progress) << log;
  EXPECT_EQ(seen.back().state, 2) << log;
  EXPECT_EQ(seen.back().progress, 100);
  // The content name the confirmation proposed ("steps") titles the pack.
  EXPECT_EQ(seen.back().text.rfind("Imported steps (1 course).", 0), 0u) << seen.back().text;
  EXPECT_TRUE(fs::is_regular_file(mods / "packs" / "steps" / "pack.json"));
  EXPECT_TRUE(tree(tmp).empty()) << "the validation cache is gone";
  // An import writes only what the README's list of files names.
  EXPECT_EQ(readme_unlisted(readme_path(), dir.path,
                            {"SorvexSNESHalcyn", "SorvexConvertContent", "fake-converter.txt", "game.sfc", "src",
                             "steps.zip", "tmp"}),
            std::vector<std::string>{});
}

// Cancel while the converter works: the converter, which would never end
// by itself, is ended at once (the program would otherwise outlast the
// wait for its end), and the import ends before its next step with the
// cancel's sentence; mods/ is exactly as the program left it without an
// import, and no validation cache stays.
TEST_F(ProgramImport, CancelLeavesModsAsItWas) {
  run("wait:3;quit");
  const std::vector<std::string> before = tree(mods);
  ASSERT_FALSE(before.empty()) << "the program keeps its own files in mods/";
  control({"hang=1"});
  write_text(dir.file("hack.ips"), "PATCH");
  const std::string script = importScript("hack.ips") + "await:step:Converting;wait:2;" + kCancelImport +
                             "await:import;wait:2;quit";
  const std::string log = run(script);
  const std::vector<Shown> seen = shown(log);
  ASSERT_FALSE(seen.empty()) << log;
  EXPECT_EQ(seen.back().state, 0) << log;
  EXPECT_EQ(seen.back().text, "Import cancelled. No content was installed. | ") << log;
  EXPECT_NE(log.find("[content-import] cancelled\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("[content-import] Compiling"), std::string::npos) << "no step after the cancel\n" << log;
  EXPECT_EQ(tree(mods), before);
  EXPECT_TRUE(tree(tmp).empty());
}

// A converter that never ends is stopped at its limit (shortened here to
// 2 s), and the window's status says so.
TEST_F(ProgramImport, HungConverterTimesOut) {
  control({"hang=1"});
  write_text(dir.file("hack.ips"), "PATCH");
  const std::string log = run(importScript("hack.ips") + "await:import;wait:2;quit", nullptr, "2000");
  const std::vector<Shown> seen = shown(log);
  ASSERT_FALSE(seen.empty()) << log;
  EXPECT_EQ(seen.back().state, 3) << log;
  EXPECT_EQ(seen.back().text.rfind("This file could not be imported. | The conversion tool timed out after 2 s and "
                                   "was stopped. No courses were installed.",
                                   0),
            0u)
      << log;
  EXPECT_NE(log.find("[content-import] Converting with the conversion tool (it may take up to 2 s)...\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(mods / "packs")) << "nothing installed";
}

// A program killed with its process group mid-import (as a test runner
// kills a hung binary, or a terminal's Ctrl-C ends it) takes the converter
// and the converter's own child with it: the import's supervisor sits
// outside that group, sees its caller gone and ends them.
TEST_F(ProgramImport, AKilledImportLeavesNoConverterRunning) {
  const std::string ready = dir.file("converter-child.pid");
  control({"hang=1", "ready=" + ready});
  write_text(dir.file("hack.ips"), "PATCH");
  LiveProgram program;
  ASSERT_TRUE(start(&program, importScript("hack.ips") + "await:import;quit", nullptr, true));
  ASSERT_TRUE(LiveProgram::Poll(120000, [&] { return fs::exists(ready); }))
      << "the converter never started\n" << program.Err();
  const pid_t child = std::stoi(read_text(ready));
  const pid_t converter = parent_of(child), supervisor = parent_of(converter);
  ASSERT_EQ(parent_of(supervisor), program.pid()) << "the converter runs under the program's supervisor";
  ASSERT_EQ(kill(-program.pid(), SIGKILL), 0);
  EXPECT_EQ(program.Wait(60000), 128 + SIGKILL);
  const struct {
    const char* what;
    pid_t pid;
  } left[] = {{"the supervisor", supervisor}, {"the converter", converter}, {"the converter's child", child}};
  for (const auto& l : left)
    EXPECT_TRUE(LiveProgram::Poll(60000, [&] { return gone(l.pid); })) << l.what << " (pid " << l.pid << ") runs on";
  for (const auto& l : left)
    if (!gone(l.pid)) kill(l.pid, SIGKILL);
}

// Editor projects that cannot become a course, picked one after another
// in the window: each failed import ends its await with its state, and the
// window shows one sentence that names the user's file and what is wrong
// with it in the project's own terms, never a scratch copy under
// mods/.imports/ or an exception's text; nothing is installed or left in
// the workspace.
TEST_F(ProgramImport, BrokenProjectsAreRefusedInTheUsersTerms) {
  const fs::path home(dir.path);
  const fs::path made = svt::make_project(home / "made");
  for (const auto& e : fs::directory_iterator(made.parent_path())) fs::copy_file(e.path(), home / e.path().filename());
  const std::string full = svt::slurp(made);
  const size_t horizon = full.find("HorizonTileSetFile");
  std::string noise;
  for (uint32_t i = 0, x = 12345; i < 3000; i++) noise += char((x = x * 1103515245u + 12345u) >> 24);
  auto naming = [&](const std::string& file) {
    std::string text = full;
    return text.replace(text.find("palette.png"), 11, file);
  };
  fs::copy_file(home / "palette.png", home / "pal.pal");  // beside the project, but not a picture the import takes
  fs::create_directory(home / "palfolder.png");
  ASSERT_EQ(mkfifo((home / "palpipe.png").c_str(), 0600), 0);
  // Links: to the palette beside the project, to a device, and a folder
  // linked from elsewhere that holds the palette.
  fs::create_symlink("palette.png", home / "link.png");
  fs::create_symlink("/dev/zero", home / "zero.png");
  fs::create_directory(home / "elsewhere");
  fs::copy_file(home / "palette.png", home / "elsewhere" / "palette.png");
  fs::create_directory_symlink(home / "elsewhere", home / "art");
  // A broken track map: libxml2's own message, never its printout of the
  // scratch copy's path and raw bytes.
  const size_t track = full.find("track.tmx");
  std::string broken_track = full;
  broken_track.replace(track, 9, "broken.tmx");
  svt::write_file(home / "broken.tmx", "<map \xFF\xFE<layer></map>");
  const struct {
    const char* file;
    std::string bytes, sentence;
  } cases[] = {
      {"cut.svm", full.substr(0, horizon),
       "cut.svm has no HorizonTileSetFile, HorizonTileMapFile and 12 other required lines; it may be cut short: "
       "export the project again from SVEdit."},
      {"half.svm", full.substr(0, horizon + 10),
       "half.svm stops in the middle of line 5 (\"HorizonTil\"); it may be cut short: export the project again from "
       "SVEdit."},
      {"noise.svm", noise, "noise.svm is not an SVEdit project: it holds binary data, not KEY=VALUE lines."},
      {"gone.svm", naming("gone.png"), "gone.svm names PaletteFile gone.png, which does not exist in the project's folder."},
      {"pal.svm", naming("pal.pal"),
       "pal.svm names PaletteFile pal.pal, which is not a kind of file the import takes: save it as a .png, .gif or "
       ".bmp picture and name that in the project."},
      {"folder.svm", naming("palfolder.png"),
       "folder.svm names PaletteFile palfolder.png, which is a folder, not a file: name a .png, .gif or .bmp picture "
       "in the project."},
      {"pipe.svm", naming("palpipe.png"),
       "pipe.svm names PaletteFile palpipe.png, which is a FIFO (named pipe), not a file the import can read: remove "
       "it or name an ordinary file."},
      {"link.svm", naming("link.png"),
       "link.svm names PaletteFile link.png, which is a linked file: put the file itself in the project in place of "
       "the link."},
      {"zero.svm", naming("zero.png"),
       "zero.svm names PaletteFile zero.png, which is a linked file: put the file itself in the project in place of "
       "the link."},
      {"artlink.svm", naming("art/palette.png"),
       "artlink.svm names PaletteFile art/palette.png, which lies in art, a linked folder: put the folder itself in "
       "the project in place of the link."},
      // A byte-order mark before the first line is UTF-8 saying so: the
      // project is read past it (and found cut short, not keyless).
      {"bom.svm", "\xEF\xBB\xBF" + full.substr(0, horizon),
       "bom.svm has no HorizonTileSetFile, HorizonTileMapFile and 12 other required lines; it may be cut short: "
       "export the project again from SVEdit."},
      {"track.svm", broken_track,
       "track.svm names TrackFile broken.tmx, which cannot be used: Invalid Tiled XML (line 1: Extra content at the "
       "end of the document)."},
  };
  std::string script;
  for (const auto& c : cases) {
    svt::write_file(home / c.file, c.bytes);
    script += importScript(c.file) + "await:import;wait:2;texts:" + c.file + ";";
  }
  const std::string log = run(script + "quit");

  std::vector<std::string> ends;
  const std::regex end(R"(\[dbg\] await ends: ([^\n]*))");
  for (std::sregex_iterator it(log.begin(), log.end(), end), stop; it != stop; ++it) ends.push_back((*it)[1]);
  ASSERT_EQ(ends.size(), std::size(cases)) << "every await returns\n" << log;
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].file);
    EXPECT_EQ(ends[i], "state=3 This file could not be imported. | " + cases[i].sentence) << log;
    // What the window drew after it, its lines joined where they wrapped.
    std::string drawn;
    const std::regex run("\\[dbg\\] text: " + std::string(cases[i].file) + ": [0-9]+,[0-9]+: ([^\\n]*)");
    for (std::sregex_iterator it(log.begin(), log.end(), run), stop; it != stop; ++it) drawn += (*it)[1].str() + " ";
    EXPECT_NE(drawn.find(cases[i].sentence), std::string::npos) << drawn;
  }
  for (const Shown& s : shown(log)) {
    EXPECT_EQ(s.text.find(".imports"), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("error"), std::string::npos) << s.text;
  }
  // No library printed to the terminal: no scratch path, no raw byte.
  EXPECT_EQ(log.find(".imports/"), std::string::npos) << log;
  EXPECT_EQ(log.find("\xFF"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(mods / "packs")) << "nothing installed";
  EXPECT_TRUE(tree(mods / ".imports").empty());
  EXPECT_TRUE(tree(tmp).empty()) << "no validation cache stays";
}

}  // namespace
