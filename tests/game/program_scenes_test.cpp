// The scenes test build (SorvexSNESHalcynTestScenes) on the scene-walking
// cartridge shell_scenes.sfc, with a folder pack installed beside it: Start
// pressed in the window walks the cartridge through the library cup menu,
// the class row, a race on the pack's cup, the records list and detail,
// practice and the records list again. Each scene is checked by the log
// lines the program prints there and by the CRC-32 of the presented
// picture read back from the window once it holds still (goldens below;
// RUN_DIGEST_RECORD=1 prints fresh rows in place of checking, after a
// deliberate change of the picture). Two runs share one folder, so the
// records.bin the first run writes is what the second one reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "base/crc32.h"
#include "tests/content/course_pack_util.h"
#include "tests/display/program_window.h"
#include "tests/display/xvfb_display.h"

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/shell_scenes.sfc";

// Golden CRC-32 of each named picture.
const std::map<std::string, uint32_t> kGolden = {
#include "program_scenes_golden.inc"
};

bool recording() {
  const char* v = getenv("RUN_DIGEST_RECORD");
  return v && *v == '1';
}

// Scene codes as the menu trace prints them: $54 | $55 << 8 | $56 << 16.
constexpr const char* kLibrary = "000501";
constexpr const char* kClass = "000601";
constexpr const char* kRace = "000302";
constexpr const char* kList = "000300";
constexpr const char* kDetail = "000500";
constexpr const char* kPractice = "030101";

struct ScenesFixture : testing::Test {
  XvfbDisplay x;
  TempDir dir;
  std::string exe;

  void SetUp() override {
    std::string why;
    if (!x.Start(&why)) GTEST_SKIP() << why;
    exe = dir.file("SorvexSNESHalcyn");
    if (link(SORVEX_SCENES_PROGRAM, exe.c_str()) != 0) std::filesystem::copy_file(SORVEX_SCENES_PROGRAM, exe);
    const std::filesystem::path pack = std::filesystem::path(dir.path) / "mods/packs/alpha";
    std::filesystem::create_directories(pack);
    cpt::write_course(pack / "c1.svc");
    cpt::folder_pack(pack, "alpha", cpt::index("alpha", cpt::one_course("c1.svc")));
    video("");
  }
  void TearDown() override { x.Stop(); }

  void video(const std::string& extra) { write_text(dir.file("sorvex-video.ini"), "Mode7Enabled=0\n" + extra); }

  // The one records.bin under the save root, or empty.
  std::string records_file() const {
    std::string found;
    const std::filesystem::path saves = std::filesystem::path(dir.path) / "saves";
    if (!std::filesystem::exists(saves)) return found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(saves))
      if (e.path().filename() == "records.bin") {
        if (!found.empty()) return "more than one: " + found + " and " + e.path().string();
        found = e.path().string();
      }
    return found;
  }
};

// One run of the program in the fixture's folder.
class SceneRun {
 public:
  explicit SceneRun(const ScenesFixture& f) : f_(f) {}

  bool Start() {
    saves_ = f_.dir.file("saves");
    if (!program_.Start(f_.exe, {kRom}, f_.dir.path,
                        {{"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
                         {"SNESHALCYN_AUTOCLOSE_FRAMES", nullptr},
                         {"SORVEX_BENCHMARK", nullptr},
                         {"SORVEX_PACKS_DIR", nullptr},
                         {"SORVEX_PACK_LOADER", nullptr},
                         {"SORVEX_TRACE_LIBRARY", nullptr},
                         {"SORVEX_TEST_COURSE", nullptr},
                         {"SDL_AUDIODRIVER", "dummy"},
                         {"SNESHALCYN_MSU1", "off"},
                         {"SORVEX_TRACE_MENUS", "1"},
                         {"SNESHALCYN_SAVE_ROOT", saves_.c_str()}}))
      return false;
    return window_.Find(program_.pid()) && program_.WaitErr("[sorvex] boot RESET=");
  }

  // Presses Start until the program has entered the scene `count` times.
  bool Enter(const std::string& code, size_t count = 1) {
    const std::string line = std::string("-> ") + code + " ";
    return window_.KeyUntil(XK_Return, {}, true, [&] { return LiveProgram::Count(Err(), line) >= count; });
  }

  // A pad key, held until the program's frames have read it.
  void Pad(KeySym key) { window_.Hold(key); }
  bool PadUntil(KeySym key, const std::string& text) {
    return window_.KeyUntil(key, {}, true, [&] { return Err().find(text) != std::string::npos; });
  }

  // The CRC-32 of the presented picture once it holds still; 0 when it
  // never does. Recording prints the row for the golden table.
  uint32_t Shot(const std::string& name) {
    window_.WaitPresents(4);
    std::vector<uint32_t> px;
    const bool still = LiveProgram::Poll(30000, [&] {
      px = window_.Screen();
      window_.WaitPresents(8);
      return !px.empty() && px == window_.Screen();
    });
    if (!still) return 0;
    const uint32_t crc = crc32_compute(px.data(), px.size() * 4);
    shots_[name] = crc;
    if (recording()) printf("    {\"%s\", 0x%08xu},\n", name.c_str(), crc);
    return crc;
  }

  // Checks the shot against its golden (nothing while recording).
  void ExpectGolden(const std::string& name) {
    if (recording()) return;
    const auto it = kGolden.find(name);
    ASSERT_NE(it, kGolden.end()) << "no golden for " << name;
    EXPECT_EQ(shots_[name], it->second) << name << ": got 0x" << std::hex << shots_[name];
  }

  int Quit() {
    window_.Key(XK_Escape);
    return program_.Wait(60000);
  }

  std::string Err() const { return program_.Err(); }

 private:
  const ScenesFixture& f_;
  std::string saves_;
  LiveProgram program_;
  ProgramWindow window_;
  std::map<std::string, uint32_t> shots_;
};

// The first time of the first course in a records.bin (key, save RAM, mirror).
std::string first_time(const std::string& path) {
  const std::string bin = read_text(path);
  if (bin.size() != 32 + 8192 + 512) return "size " + std::to_string(bin.size());
  char text[16];
  snprintf(text, sizeof text, "%02x %02x %02x", static_cast<uint8_t>(bin[37]), static_cast<uint8_t>(bin[38]),
           static_cast<uint8_t>(bin[39]));
  return text;
}

}  // namespace

// Both runs walk every scene. The first has no records yet: its race puts
// 1:23.45 into the pack cup's set, which is written when the game leaves
// the race, so its records list already shows it; the second run's race
// reads that set back and adds a second (the cartridge's rule), so its
// lists show 1:24.45 and the file holds it.
TEST_F(ScenesFixture, EveryScenePresentsAndTheRecordsOfOneRunAreReadByTheNext) {
  const char* const seconds[2] = {"23", "24"};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    SceneRun r(*this);
    ASSERT_TRUE(r.Start()) << "no window\n" << r.Err();

    ASSERT_TRUE(r.Enter(kLibrary)) << r.Err();
    // Up from the first stock cup wraps to the last runtime cup: the pack's.
    ASSERT_TRUE(r.PadUntil(XK_Up, "[track-library] menu 4/4: ")) << r.Err();
    r.Shot("library-pack-cup");
    EXPECT_NE(r.Err().find("[track-library] in-game menu overlay "), std::string::npos) << r.Err();

    ASSERT_TRUE(r.Enter(kClass)) << r.Err();
    r.Shot("class-row");
    ASSERT_TRUE(r.Enter(kRace)) << r.Err();
    r.Shot("race");
    EXPECT_NE(r.Err().find("[track-library] load sorvex_library ordinal=0 setting="), std::string::npos) << r.Err();

    ASSERT_TRUE(r.Enter(kList)) << r.Err();
    r.Shot(std::string("records-list-") + seconds[run]);
    // The browser opens on the page of the active cup (runtime cup 3).
    EXPECT_NE(r.Err().find("[records-browser] page=1 vehicle=ALL CARS selected=0\n"), std::string::npos) << r.Err();
    ASSERT_TRUE(r.Enter(kDetail)) << r.Err();
    r.Shot("records-detail");

    ASSERT_TRUE(r.Enter(kPractice)) << r.Err();
    EXPECT_NE(r.Err().find("-> 030101 fade=00,00,00,00 practice=1 "), std::string::npos) << r.Err();
    r.Shot("practice-menu");
    ASSERT_TRUE(r.Enter(kRace, 2)) << r.Err();
    r.Shot("practice-race");
    // Practice starts from the first runtime cup, so the next records list
    // opens on page 0.
    ASSERT_TRUE(r.Enter(kList, 2)) << r.Err();
    r.Shot("records-list-stock");
    EXPECT_NE(r.Err().find("[records-browser] page=0 vehicle=ALL CARS selected=0\n"), std::string::npos) << r.Err();
    EXPECT_NE(r.Err().find("[viz-rules] enabled=00000200 "), std::string::npos) << "Legend is on by default\n"
                                                                              << r.Err();
    EXPECT_EQ(r.Quit(), 0) << r.Err();

    // The other scenes show nothing of the time.
    for (const char* name : {"library-pack-cup", "class-row", "race", "records-detail", "practice-menu",
                             "practice-race", "records-list-stock"})
      r.ExpectGolden(name);
    r.ExpectGolden(std::string("records-list-") + seconds[run]);
    const std::string file = records_file();
    ASSERT_FALSE(file.empty()) << "no records.bin under " << dir.file("saves");
    EXPECT_EQ(first_time(file), std::string("01 ") + seconds[run] + " 45") << file;
  }
}

// The Legend rule's class-menu filter takes Up, Down and Select on the class
// row and steps the class up to the fifth one, LEGEND, where the cartridge's
// own menu stops at MASTER; its class set-up hook then gives the race 7 -
// class opponents ($59), where the cartridge's own code leaves 1.
TEST_F(ScenesFixture, TheLegendRuleAddsTheFifthClassOnTheClassRow) {
  std::map<std::string, uint32_t> got;
  for (int legend = 1; legend >= 0; --legend) {
    SCOPED_TRACE(legend ? "Legend on" : "Legend off");
    video(legend ? "" : "VIZRules=0\n");
    SceneRun r(*this);
    ASSERT_TRUE(r.Start()) << "no window\n" << r.Err();
    ASSERT_TRUE(r.Enter(kLibrary)) << r.Err();
    ASSERT_TRUE(r.Enter(kClass)) << r.Err();
    const std::string pre = legend ? "legend-" : "stock-";
    for (int i = 0; i < 5; ++i) r.Pad(XK_Down);
    got[pre + "class"] = r.Shot(pre + "class");
    ASSERT_TRUE(r.Enter(kRace)) << r.Err();
    got[pre + "race"] = r.Shot(pre + "race");
    EXPECT_EQ(r.Err().find("[viz-rules] enabled=") != std::string::npos, legend == 1) << r.Err();
    EXPECT_EQ(r.Quit(), 0) << r.Err();
    r.ExpectGolden(pre + "class");
    r.ExpectGolden(pre + "race");
  }
  EXPECT_NE(got["legend-class"], got["stock-class"]) << "the class row shows LEGEND only with the rule";
  EXPECT_NE(got["legend-race"], got["stock-race"]) << "the class set-up hook runs only with the rule";
}
