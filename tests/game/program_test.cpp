// The game program run whole, as a user starts it: its test build accepts the
// synthetic cartridge shell_program.sfc. Each run gets a scratch folder with
// its own link to the program, since the program makes its own folder the
// current one and keeps config.ini, saves and diagnostics there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/common/run_program.h"
#include "tests/content/course_pack_util.h"
#include "tests/content/import/svedit_test_util.h"
#include "tests/display/program_box.h"
#include "tests/display/program_window.h"
#include "tests/display/xvfb_display.h"

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/shell_program.sfc";

struct ProgramFixture : testing::Test {
  TempDir dir;
  std::string exe;
  void SetUp() override {
    exe = dir.file("SorvexSNESHalcyn");
    if (link(SORVEX_TEST_PROGRAM, exe.c_str()) != 0)
      std::filesystem::copy_file(SORVEX_TEST_PROGRAM, exe);
  }
  ProgramRun run(const std::vector<std::string>& args, std::vector<std::pair<std::string, const char*>> env = {}) {
    env.insert(env.begin(), {{"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"},
                             {"SDL_AUDIODRIVER", "dummy"},
                             {"SNESHALCYN_AUTOCLOSE_FRAMES", nullptr},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SORVEX_BENCHMARK_PRESENT_EVERY", nullptr}});
    return run_program(exe, args, dir.path, env);
  }
};

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

}  // namespace

TEST_F(ProgramFixture, RefusesWhatItCannotPlayBeforeAnyWindow) {
  // Each refused option names what was wrong, then the usage line.
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } refused[] = {
      {{"--bogus"}, "SorvexSNESHalcyn: unknown option \"--bogus\"\n"},
      {{"--players", "5"}, "SorvexSNESHalcyn: --players takes 2, 3 or 4, not \"5\"\n"},
      {{"--course", "x"}, "Invalid local race selection: --course takes 0 to 65534, not \"x\"\n"},
  };
  ProgramRun r;
  for (const auto& c : refused) {
    r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.reason;
    EXPECT_EQ(r.err.rfind(std::string(c.reason) + "usage: SorvexSNESHalcyn [--launcher]", 0), 0u) << r.err;
  }

  write_text(dir.file("other.sfc"), std::string(524288, 'x'));
  r = run({dir.file("other.sfc")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("A verified Sorvex (USA) ROM is required: " + dir.file("other.sfc")), std::string::npos)
      << r.err;

  r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("[sorvex-launcher] opening\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("put sorvex.sfc in the working folder"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

namespace {

// Each way a named cartridge can be refused, as a user meets it: what is at
// the path and the cause the program must name (the launcher's sentence).
struct RefusedCartridge {
  const char* name;
  const char* reason;
};
const RefusedCartridge kRefusedCartridges[] = {
    {"missing.sfc", "file not found"},
    {"fifo.sfc", "not a regular file"},
    {"folder.sfc", "not a regular file"},
    {"empty.sfc", "wrong size: 0 bytes (the Sorvex (USA) ROM has 524,288, or 524,800 with a copier header)"},
    {"short.sfc", "wrong size: 1,000 bytes (the Sorvex (USA) ROM has 524,288, or 524,800 with a copier header)"},
    {"other.sfc", "a different ROM (its SHA-256 does not match)"},
    {"other-headered.sfc", "a different ROM (its SHA-256 does not match)"},
};

// Lays out the refused cartridges of the table in the folder.
void write_refused_cartridges(const TempDir& dir) {
  ASSERT_EQ(mkfifo(dir.file("fifo.sfc").c_str(), 0600), 0);  // nobody writes it: a read would never end
  std::filesystem::create_directories(dir.file("folder.sfc"));
  write_text(dir.file("empty.sfc"), "");
  write_text(dir.file("short.sfc"), std::string(1000, 'x'));
  write_text(dir.file("other.sfc"), std::string(524288, 'x'));
  std::string altered = read_text(kRom);  // the accepted image behind a copier header, its last byte changed
  altered.back() ^= 1;
  write_text(dir.file("other-headered.sfc"), std::string(512, 0) + altered);
}

std::string refusal_line(const std::string& path, const char* reason) {
  return "A verified Sorvex (USA) ROM is required: " + path + ": " + reason + "\n";
}

}  // namespace

// A cartridge named on the command line and refused says, in its one line,
// which cause it met; a FIFO is never read, so it cannot hang the start.
TEST_F(ProgramFixture, ARefusedCartridgeSaysWhyInOneLine) {
  write_refused_cartridges(dir);
  for (const RefusedCartridge& c : kRefusedCartridges) {
    const std::string path = dir.file(c.name);
    const ProgramRun r = run({path});
    EXPECT_EQ(r.status, 2) << c.name << "\n" << r.err;
    const std::string line = refusal_line(path, c.reason);
    EXPECT_EQ(count_of(r.err, "A verified Sorvex (USA) ROM is required"), 1u) << r.err;
    EXPECT_NE(r.err.find(line), std::string::npos) << "wanted " << line << r.err;
  }
}

// With a display the refusal shows its box, which names the same cause as the
// line; the program ends with status 2 once it is answered. SDL's own box
// (drawn where the server has core fonts) shows its title and is answered
// with Return; the zenity stand-in (without them) records the text.
TEST_F(ProgramFixture, ARefusedCartridgeSaysWhyInItsBox) {
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) GTEST_SKIP() << why;
  write_refused_cartridges(dir);
  ProgramBox box(dir.path);
  const std::string path_var = box.Path();
  for (const RefusedCartridge& c : kRefusedCartridges) {
    SCOPED_TRACE(c.name);
    box.Forget();
    const std::string path = dir.file(c.name);
    LiveProgram program;
    ASSERT_TRUE(program.Start(exe, {path}, dir.path,
                              {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                               {"SDL_AUDIODRIVER", "dummy"},
                               {"SNESHALCYN_AUTOCLOSE_FRAMES", nullptr},
                               {"SORVEX_BENCHMARK", nullptr},
                               {"PATH", path_var.c_str()}}));
    const BoxKind kind = box.Wait(program.pid(), [&] { return program.Wait(0) >= 0; });
    ASSERT_EQ(kind, box.Expected()) << box_kind_name(kind) << "\n" << program.Err();
    if (kind == BoxKind::kSdl) {
      EXPECT_EQ(box.Title(), "Sorvex Veloria");
      EXPECT_TRUE(box.Answer()) << "the box stays up";
    } else {
      EXPECT_EQ(box.Option("--title"), "Sorvex Veloria");
      EXPECT_EQ(box.Text(), path + ": " + c.reason +
                                "\n\nChoose an unmodified Sorvex (USA) ROM. Headered and headerless dumps are accepted.");
    }
    EXPECT_EQ(program.Wait(60000), 2) << program.Err();
    EXPECT_NE(program.Err().find(refusal_line(path, c.reason)), std::string::npos) << program.Err();
  }
}

// After the launcher hand-off (here: no launcher window) the shell writes
// back only the keys the launcher changed: with no change none, and every
// byte stays; a shader given by SORVEX_SHADER is for its run and is not
// written either.
TEST_F(ProgramFixture, LauncherHandOffWritesOnlyTheShellKeysThatChanged) {
  const std::string before = "; mine\n[Sound]\nVolume=40 ; quiet\nOther=1\n\n[KeyMap]\nPause=P\n#Shader = old\n";
  write_text(dir.file("config.ini"), before);
  ProgramRun r = run({}, {{"SORVEX_SHADER", nullptr}});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(read_text(dir.file("config.ini")), before);
  r = run({}, {{"SORVEX_SHADER", "/s/crt.glslp"}});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(read_text(dir.file("config.ini")), before) << "the run's switch is not saved";
}

TEST_F(ProgramFixture, BenchmarkRunPrintsOneLineAndDumps) {
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) GTEST_SKIP() << why;
  const std::string dsp = dir.file("no-such-folder/dsp.bin");
  const std::string wram = dir.file("missing/wram.bin");
  ProgramRun r = run({kRom}, {{"SNESHALCYN_AUTOCLOSE_FRAMES", "300"},
                              {"SORVEX_BENCHMARK", "1"},
                              {"SNESHALCYN_WRAM_DUMP", wram.c_str()},
                              {"SORVEX_TEST_DSP_DUMP", dsp.c_str()}});
  x.Stop();
  EXPECT_EQ(r.status, 4) << "a failed DSP dump fails the run\n" << r.err;
  EXPECT_EQ(count_of(r.out, "SNESHALCYN_BENCHMARK "), 1u) << r.out;
  EXPECT_NE(r.out.find("\"frames\":300,"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Unable to write WRAM capture\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Unable to write DSP capture\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[sorvex-presentation] simulation=300 "), std::string::npos) << r.err;
}

TEST_F(ProgramFixture, BenchmarkNeedsAFiniteLimit) {
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) GTEST_SKIP() << why;
  ProgramRun r = run({kRom}, {{"SORVEX_BENCHMARK", "1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("fatal: Desktop benchmarking requires a finite offline frame limit"), std::string::npos)
      << r.err;
  // "01" is not benchmark mode: the run is paced and ends at its limit.
  r = run({kRom}, {{"SORVEX_BENCHMARK", "01"}, {"SNESHALCYN_AUTOCLOSE_FRAMES", "30"}});
  x.Stop();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.out, "SNESHALCYN_BENCHMARK"), 0u) << r.out;
  EXPECT_NE(r.err.find("[sorvex-presentation] simulation=30 "), std::string::npos) << r.err;
}

// A benchmark run with a presentation step still runs every frame and
// presents after each multiple of the step (and the last frame); the step is
// refused outside 1-4 and outside a benchmark run.
TEST_F(ProgramFixture, BenchmarkPresentsEveryNthFrame) {
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) GTEST_SKIP() << why;
  const struct {
    const char* frames;
    const char* every;
    const char* summary;
  } good[] = {{"300", "4", "simulation=300 presentations=75 "},
              {"301", "4", "simulation=301 presentations=76 "},
              {"30", "3", "simulation=30 presentations=10 "},
              {"30", "1", "simulation=30 presentations=30 "}};
  for (const auto& c : good) {
    ProgramRun r = run({kRom}, {{"SNESHALCYN_AUTOCLOSE_FRAMES", c.frames},
                                {"SORVEX_BENCHMARK", "1"},
                                {"SORVEX_BENCHMARK_PRESENT_EVERY", c.every}});
    EXPECT_EQ(r.status, 0) << c.every << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string("[sorvex-presentation] ") + c.summary), std::string::npos) << c.every << "\n"
                                                                                                 << r.err;
    EXPECT_NE(r.out.find(std::string("\"frames\":") + c.frames + ","), std::string::npos) << r.out;
  }
  const struct {
    const char* every;
    const char* bench;
  } bad[] = {{"0", "1"}, {"5", "1"}, {"", "1"}, {"2x", "1"}, {"+2", "1"}, {"2", nullptr}};
  for (const auto& c : bad) {
    ProgramRun r = run({kRom}, {{"SNESHALCYN_AUTOCLOSE_FRAMES", "30"},
                                {"SORVEX_BENCHMARK", c.bench},
                                {"SORVEX_BENCHMARK_PRESENT_EVERY", c.every}});
    EXPECT_EQ(r.status, 1) << '"' << c.every << '"';
    EXPECT_NE(r.err.find("fatal: SORVEX_BENCHMARK_PRESENT_EVERY must be 1 to 4, with SORVEX_BENCHMARK=1"),
              std::string::npos)
        << '"' << c.every << "\"\n" << r.err;
  }
  x.Stop();
}

// The ZIP cache's cap comes from config.ini before the packs are scanned: a
// stale cached archive of 100 MiB (a sparse file) outlives start-up under
// the 2 GiB default and under a value out of range, and is pruned when a
// new extraction finds the cache above a cap of 64 MiB.
TEST_F(ProgramFixture, PackCacheCapIsReadFromConfigIniAtStartUp) {
  namespace fs = std::filesystem;
  const fs::path packs = fs::path(dir.path) / "mods/packs", cache = packs / ".cache";
  const std::string stale(64, 'a');
  const struct {
    const char* ini;
    bool kept;
  } cases[] = {{"", true}, {"[General]\nPackCacheMiB=63\n", true}, {"[General]\nPackCacheMiB=64\n", false}};
  for (const auto& c : cases) {
    fs::remove_all(packs);
    fs::create_directories(cache / stale);
    write_text((cache / stale / "big.bin").string(), "");
    fs::resize_file(cache / stale / "big.bin", 100u << 20);
    write_text((cache / (stale + ".ready")).string(), "1\n");
    cpt::zip_pack(packs / "tunes.zip", "tunes",
                  cpt::index("tunes", R"(,"soundtracks":[{"id":"ost","prefix":"ost","directory":"ost"}])"),
                  {{"ost/ost-1.pcm", "pcm"}});
    write_text(dir.file("config.ini"), c.ini);
    const ProgramRun r = run({}, {{"SORVEX_PACKS_DIR", nullptr}});  // no cartridge: the catalog loads, no game
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(fs::exists(cache / stale), c.kept) << c.ini;
  }
}

// A course source that is a FIFO is refused with the loader's line at
// start-up; opening it would wait for a writer forever.
TEST_F(ProgramFixture, AFifoCourseSourceDoesNotHangStartUp) {
  const std::filesystem::path pack = std::filesystem::path(dir.path) / "mods/packs/odd";
  std::filesystem::create_directories(pack);
  ASSERT_EQ(mkfifo((pack / "c1.svc").c_str(), 0600), 0);
  cpt::folder_pack(pack, "odd", cpt::index("odd", cpt::one_course("c1.svc")));
  const ProgramRun r = run({}, {{"SORVEX_PACKS_DIR", nullptr}});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("[pack-loader] odd: c1: Cannot open course resource\n"), std::string::npos) << r.err;
}

// An editor project that an installed pack names is compiled while the
// catalog loads at start-up, and cached in the packs folder; a project the
// compiler refuses gets the loader's line.
TEST_F(ProgramFixture, AnEditorProjectCourseCompilesAtStartUp) {
  namespace fs = std::filesystem;
  const fs::path pack = fs::path(dir.path) / "mods/packs/editor", cached = pack.parent_path() / ".cache/courses";
  for (const bool broken : {false, true}) {
    fs::remove_all(pack.parent_path());
    const fs::path project = svt::make_project(pack);
    if (broken) svt::write_file(project.parent_path() / "tiles.tsx", "<tileset><tile id=\"300\"/></tileset>");
    cpt::folder_pack(pack, "editor", cpt::index("editor", cpt::one_course("proj/course.svm")));
    const ProgramRun r = run({}, {{"SORVEX_PACKS_DIR", nullptr}});
    EXPECT_EQ(r.status, 2) << r.err;
    const size_t courses = fs::exists(cached) ? size_t(std::distance(fs::directory_iterator(cached), {})) : 0;
    if (broken) {
      EXPECT_NE(r.err.find("[pack-loader] editor: c1: proj/course.svm names TilesetTSX tiles.tsx, which cannot be used: "
                           "Numeric value out of range.\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(courses, 0u);
    } else {
      EXPECT_EQ(r.err.find("[pack-loader]"), std::string::npos) << r.err;
      EXPECT_EQ(courses, 1u);
    }
  }
}

// The default settings switch the Legend rule on, and the music adapter with
// the installed music; a build without rule data runs stock and says so once.
TEST_F(ProgramFixture, DefaultRulesRunStockWithoutRuleData) {
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) GTEST_SKIP() << why;
  ProgramRun r = run({kRom}, {{"SNESHALCYN_AUTOCLOSE_FRAMES", "10"}});
  x.Stop();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "[viz-rules] rule patch data is not part of this build; rules 00020200 off\n"), 1u)
      << r.err;
  EXPECT_EQ(count_of(r.err, "[viz-rules] enabled="), 0u) << r.err;
}

// The crash drill through the program: 120 simulated frames, then the fatal
// path with its line, report and status.
TEST_F(ProgramFixture, CrashDrillEndsThroughTheFatalPath) {
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) GTEST_SKIP() << why;
  ProgramRun r = run({kRom}, {{"SNESHALCYN_AUTOCLOSE_FRAMES", "300"}, {"SNESHALCYN_CRASH_TEST", "die"}});
  x.Stop();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("SNESHALCYN_CRASH_TEST firing (mode=die)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("fatal: SNESHALCYN_CRASH_TEST=die drill\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[sorvex-presentation] simulation=300"), std::string::npos) << "it ended before its limit";
  const std::string report = read_text(dir.file("last_run_report.json"));
  EXPECT_NE(report.find("\"reason\": \"atexit\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"fatal\": \"SNESHALCYN_CRASH_TEST=die drill\""), std::string::npos) << report;
}

// What a default start says and records: no GPU HD renderer is named as
// such (not as a texture limit), and the host record names the build's
// revision and the GL context's renderer.
TEST_F(ProgramFixture, DefaultStartKeepsTheGpuHdRendererAndNamesTheGraphicsStack) {
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) GTEST_SKIP() << why;
  ProgramRun r = run({"--profile-mode7", kRom}, {{"SNESHALCYN_AUTOCLOSE_FRAMES", "20"}, {"SORVEX_HD_GPU", nullptr}});
  x.Stop();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "SNES HD GPU available: llvmpipe"), 1u) << r.err;
  EXPECT_EQ(r.err.find("No GPU HD Mode 7 renderer is available"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("could not create the"), std::string::npos) << r.err;
  std::string host, log;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.file("diagnostics"))) {
    const std::string name = e.path().filename().string();
    if (name == "host.json") host = read_text(e.path().string());
    if (name.rfind("performance-", 0) == 0) log = read_text(e.path().string());
  }
  for (const std::string* text : {&host, &log}) {
    ASSERT_FALSE(text->empty());
    EXPECT_EQ(text->find("\"revision\":\"\""), std::string::npos) << *text;
    EXPECT_EQ(text->find("\"gpu\":\"\""), std::string::npos) << *text;
    EXPECT_NE(text->find("llvmpipe"), std::string::npos) << "Mesa's software renderer\n" << *text;
  }
}

// Settings files of random bytes: the program starts on defaults (or
// refuses with one line) and never writes over them.
TEST_F(ProgramFixture, RandomByteSettingsFilesAreNeverOverwritten) {
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) GTEST_SKIP() << why;
  std::string noise(4096, 0);
  uint32_t seed = 0x5eed1234;
  for (char& c : noise) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  // rom.cfg only counts without a ROM on the command line; the launcher
  // window then opens and its script quits it at once.
  const struct {
    const char* file;
    bool with_rom;
    int status;
  } cases[] = {{"sorvex-video.ini", true, 0}, {"keybinds.ini", true, 0}, {"config.ini", true, 0}, {"rom.cfg", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    for (const char* f : {"sorvex-video.ini", "keybinds.ini", "config.ini", "rom.cfg"}) unlink(dir.file(f).c_str());
    write_text(dir.file(c.file), noise);
    ProgramRun r = run(c.with_rom ? std::vector<std::string>{kRom} : std::vector<std::string>{},
                       {{"SNESHALCYN_AUTOCLOSE_FRAMES", "10"}, {"LNG_SCRIPT", c.with_rom ? nullptr : "quit"}});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(read_text(dir.file(c.file)), noise) << "the unreadable file is left as it was";
  }
}

namespace {

// The default settings ask for rebalanced vehicles whose packs are not
// installed: the run goes on with the stock vehicles, one line says the
// packs are missing (the versus line while VS MODE is offered, else the
// vehicles' own) and the content is prepared once.
TEST_F(ProgramFixture, DefaultStartPlaysWithTheStockVehiclesWhenNoPackIsInstalled) {
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) GTEST_SKIP() << why;
  const struct {
    const char* settings;
    const char* line;
  } cases[] = {
      {"[SorvexVideo]\nVIZStockRebalance=15\n",
       "[local-versus] no vehicle packs installed; versus offers the cartridge's four machines\n"},
      {"[SorvexVideo]\nVIZStockRebalance=15\nLocalTwoPlayer=0\n",
       "[vehicles] no vehicle packs installed; starting with the stock vehicles\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    write_text(dir.file("sorvex-video.ini"), c.settings);
    ProgramRun r = run({kRom}, {{"SNESHALCYN_AUTOCLOSE_FRAMES", "300"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, c.line), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "vehicle pack"), 1u) << "one line for the missing packs\n" << r.err;
    EXPECT_EQ(count_of(r.err, "Missing VIZ"), 0u) << r.err;
    EXPECT_EQ(read_text(dir.file("sorvex-video.ini")), c.settings) << "the player's choice is kept";
  }
  x.Stop();
}

// Bad input at start-up, one line each, and the game plays on: a broken
// vehicle pack (stock vehicles; VS MODE stays off), a music folder that is
// a file, a music folder that nothing in this build makes the game read.
TEST_F(ProgramFixture, BadPacksAndMusicFoldersAreNamedOnceAndTheGamePlaysOn) {
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) GTEST_SKIP() << why;
  std::filesystem::create_directories(dir.file("assets/vehicle-packs"));
  write_text(dir.file("assets/vehicle-packs/viz-p2.ini"), "format=2\n");
  write_text(dir.file("sorvex-video.ini"), "[SorvexVideo]\nVIZStockRebalance=15\n");
  ProgramRun r = run({kRom}, {{"SNESHALCYN_AUTOCLOSE_FRAMES", "120"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "[vehicles] Invalid VIZ P2 vehicle manifest assets/vehicle-packs/viz-p2.ini: line 1: "
                            "format must be sorvex-vehicles-2; starting with the stock vehicles\n"),
            1u)
      << r.err;
  EXPECT_EQ(count_of(r.err, "Invalid VIZ P2"), 1u) << "one line for the broken pack\n" << r.err;
  EXPECT_EQ(count_of(r.err, "[local-versus] VS MODE needs the three vehicle packs: Missing VIZ P1 vehicle manifest "
                            "assets/vehicle-packs/viz-p1.ini\n"),
            1u)
      << r.err;
  std::filesystem::remove_all(dir.file("assets/vehicle-packs"));

  std::filesystem::create_directories(dir.file("mods/packs"));
  write_text(dir.file("mods/packs/installed-music"), "not a folder");
  r = run({kRom}, {{"SNESHALCYN_AUTOCLOSE_FRAMES", "120"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "[sorvex-msu1] mods/packs/installed-music is a file, not a music folder; starting with "
                            "SNES music\n"),
            1u)
      << r.err;
  EXPECT_EQ(count_of(r.err, "[sorvex-msu1] "), 1u) << r.err;

  std::filesystem::remove(dir.file("mods/packs/installed-music"));
  std::filesystem::create_directories(dir.file("mods/packs/installed-music"));
  r = run({kRom}, {{"SNESHALCYN_AUTOCLOSE_FRAMES", "120"}});
  x.Stop();
  EXPECT_EQ(r.status, 0) << r.err;
  // VS MODE from the title keeps the machine it enters with, whose versus
  // music is off: nothing of this run reads the folder.
  EXPECT_EQ(count_of(r.err, "[sorvex-msu1] mods/packs/installed-music is not used: single-player races need the rule "
                            "data or the legacy MSU-1 patch, and this build has neither; VS MODE from the title plays "
                            "SNES music\n"),
            1u)
      << r.err;
  EXPECT_EQ(count_of(r.err, "[sorvex-msu1] "), 1u) << r.err;
}

}  // namespace
