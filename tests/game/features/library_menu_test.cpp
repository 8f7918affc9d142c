// Library menu and practice: the pad filter with its repeat timing and
// league byte, practice stepping across cups, the menu tick, the menu state
// round trip and the menu visibility, over the built-in stock cups and an
// imported pack of four cups (two courses in the first, none in the last).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "content/catalog.h"
#include "content/course.h"
#include "content/pack_loader.h"
#include "game/features/course_library.h"
#include "game/features/feature_layer.h"
#include "game/features/library_menu.h"
#include "runtime/common_cpu_infra.h"
#include "tests/game/stock_catalog.h"

namespace {

// Places four imported cups behind the stock ones, so their indexes run from stock to stock + 3.
// Tests use these relative indexes and hold for whatever number of stock cups gets loaded.
struct LibraryMenu : testing::Test {
  StockCatalog catalog;
  CpPack pack{};
  uint32_t stock = 0;  // stock cups before the imported ones

  void SetUp() override {
    catalog.load();
    memset(g_ram, 0, sizeof g_ram);
    snprintf(pack.id, sizeof pack.id, "alpha");
    pack.cup_count = 4;
    // The uneven counts serve the stepping tests: crossing a cup boundary lands on different
    // course numbers, and the last cup has none at all.
    const int per_cup[4] = {2, 3, 1, 0};
    for (int c = 0; c < 4; ++c) {
      snprintf(pack.cups[c].id, sizeof pack.cups[c].id, "cup%d", c);
      snprintf(pack.cups[c].name, sizeof pack.cups[c].name, "Cup %d", c);
      pack.cups[c].order = 40 + c;
      for (int k = 0; k < per_cup[c]; ++k) {
        // Courses of all cups share one flat array; the cup name and the position within the cup
        // tie each one to its place.
        CpCourse& course = pack.courses[pack.course_count++];
        snprintf(course.id, sizeof course.id, "c%d-%d", c, k);
        snprintf(course.cup, sizeof course.cup, "cup%d", c);
        course.position = k;
      }
    }
    // Must be read before the append, as it is both the number of stock cups and the index of the
    // first imported one.
    stock = SorvexTracksRuntimeCount();
    ASSERT_TRUE(tracks_append(&pack, static_cast<SorvexCourse*>(calloc(pack.course_count, sizeof(SorvexCourse)))));
    ASSERT_TRUE(SorvexTracksRuntimeSelect(stock));
    SorvexTracksMenuReset();
  }
  void TearDown() override {
    SorvexTracksMenuReset();
    tracks_clear();
    memset(g_ram, 0, sizeof g_ram);
    catalog.restore();
  }
  // Mode 1, scene 5 and practice off: the state in which the menu takes the pad for itself.
  void base_cup_menu() {
    g_ram[0x54] = 1;
    g_ram[0x55] = 5;
    g_ram[0x58] = 0;
  }
  uint32_t count() const { return SorvexTracksRuntimeCount(); }
};

TEST_F(LibraryMenu, HoldingDownStepsAtThePressThenAtFrame24AndEverySixth) {
  base_cup_menu();
  testing::internal::CaptureStderr();
  std::string steps;
  uint32_t last = SorvexTracksMenuIndex();
  // One call per frame with Down held, frame 0 being the press. After frame 36 the next step would
  // be due at 42, beyond the loop.
  for (int frame = 0; frame <= 40; ++frame) {
    EXPECT_EQ(SorvexTracksMenuInput(kPadDown | 0x1, g_ram), 0x1) << "the guest never sees Down";
    if (SorvexTracksMenuIndex() != last) steps += std::to_string(frame) + " ";
    last = SorvexTracksMenuIndex();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(steps, "0 24 30 36 ");
  // The printed position counts from 1: the first step reaches index stock + 1 and prints stock +
  // 2.
  EXPECT_NE(err.find("[track-library] menu " + std::to_string(stock + 2) + "/" + std::to_string(count()) + ": Cup 1\n"),
            std::string::npos)
      << err;
  // Without this release the next call would count as a held button and wait for its repeat frame.
  SorvexTracksMenuInput(0, g_ram);  // released: the next press steps at once
  SorvexTracksMenuInput(kPadDown, g_ram);
  EXPECT_EQ(SorvexTracksMenuIndex(), last + 1);
}

TEST_F(LibraryMenu, UpOnTheFirstCupWrapsAndTheLeagueByteFollowsTheCup) {
  base_cup_menu();
  ASSERT_TRUE(SorvexTracksRuntimeSelect(0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(SorvexTracksMenuInput(kPadUp, g_ram), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(SorvexTracksMenuIndex(), count() - 1);
  // A stale value that neither kind of cup uses, so the 0 below must have been written by the
  // call. An empty pad word is enough for that.
  g_ram[0x5A] = 9;
  SorvexTracksMenuInput(0, g_ram);
  EXPECT_EQ(g_ram[0x5A], 0) << "an imported cup runs on league 0";
  // Skipped when no stock cups are loaded, since index 1 would then be an imported cup.
  if (stock) {
    ASSERT_TRUE(SorvexTracksRuntimeSelect(1));
    SorvexTracksMenuInput(0, g_ram);
    EXPECT_EQ(g_ram[0x5A], 1) << "a stock cup shows its own league";
  }
}

TEST_F(LibraryMenu, OutsideTheCupMenuOrWithoutALibraryThePadPasses) {
  g_ram[0x54] = 1;
  g_ram[0x55] = 4;  // another scene
  const uint32_t m = SorvexTracksMenuIndex();
  EXPECT_EQ(SorvexTracksMenuInput(kPadDown | kPadSelect, g_ram), kPadDown | kPadSelect);
  EXPECT_EQ(SorvexTracksMenuIndex(), m);
  base_cup_menu();
  g_ram[0x58] = 1;  // practice is not the base game's library menu
  EXPECT_EQ(SorvexTracksMenuInput(kPadDown, g_ram), kPadDown);
  // With the library cleared the pad passes even in the cup menu, where Down alone would otherwise
  // be taken.
  tracks_clear();
  g_ram[0x58] = 0;
  EXPECT_EQ(SorvexTracksMenuInput(kPadDown | kPadUp, g_ram), kPadDown | kPadUp) << "stock cups, no rules";
}

// Splits the pad word over two bytes, low byte first: 0x2100 puts 00 at 0x67 and 21 at 0x68.
void press(uint16_t joypad_bits) {
  g_ram[0x67] = static_cast<uint8_t>(joypad_bits);
  g_ram[0x68] = static_cast<uint8_t>(joypad_bits >> 8);
}

TEST_F(LibraryMenu, PracticeStepsAcrossCupBoundaries) {
  g_ram[0x54] = 1;
  g_ram[0x58] = 1;
  // Result 2 is a confirm, 1 a step and 0 no action. Stepping also wraps around the whole library:
  // next from the last cup's course 4 reaches cup 0, course 0, and previous from there leads back.
  struct Case {
    uint16_t buttons;
    uint32_t cup, course;     // before
    int result;
    uint32_t cup_after, course_after;
  } cases[] = {
      {0x8000, stock, 0, 2, stock, 0},                // B confirms
      {0x0080, stock, 0, 2, stock, 0},                // A confirms
      {0x0800, stock, 1, 1, stock, 0},                // Up: previous course
      {0x0400, stock, 0, 1, stock, 1},                // Down: next course
      {0x2000, stock, 1, 1, stock + 1, 0},            // Select alone: next, past the last course
      {0x2100, stock, 0, 0, stock, 0},                // Select with Right: nothing
      {0x0C00, stock, 0, 0, stock, 0},                // Up with Down: nothing
      {0x0800, stock + 1, 0, 1, stock, 1},            // previous from course 0: the last of the cup before
      {0x0800, 0, 0, 1, stock + 3, 4},                // the cup before lists no courses: course 4
      {0x0400, stock + 3, 4, 1, 0, 0},                // 5 courses assumed for a cup with none
  };
  for (const Case& c : cases) {
    // Each case sets its own cup, course and pad, so no case depends on where the one before
    // ended.
    ASSERT_TRUE(SorvexTracksRuntimeSelect(c.cup));
    g_ram[0x53] = static_cast<uint8_t>(c.course);
    // A nonzero marker; a step to another course has to clear this byte.
    g_ram[0x10000 + 0x4CFA] = 0x77;
    press(c.buttons);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SorvexTracksPracticeInput(), c.result) << std::hex << c.buttons;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(SorvexTracksMenuIndex(), c.cup_after) << std::hex << c.buttons << " from " << c.cup;
    EXPECT_EQ(g_ram[0x53], c.course_after) << std::hex << c.buttons << " from " << c.cup;
    if (c.result == 1) {
      EXPECT_EQ(g_ram[0x10000 + 0x4CFA], 0);
      // Cup and course both count from 1 in the trace, so course byte 0 prints as course=1.
      const std::string line = "[track-library] practice " + std::to_string(c.cup_after + 1) + "/" +
                               std::to_string(count()) + " course=" + std::to_string(c.course_after + 1) + "\n";
      EXPECT_NE(err.find(line), std::string::npos) << err;
    }
  }
}

TEST_F(LibraryMenu, TickSelectsCupZeroOnEnteringThePracticeCourseList) {
  ASSERT_TRUE(SorvexTracksRuntimeSelect(stock + 1));
  g_ram[0x54] = 1;
  g_ram[0x55] = 1;
  g_ram[0x56] = 3;
  g_ram[0x58] = 1;
  // The second argument is the previous scene, packed as page, scene and mode from high to low.
  // 0x030101 equals the bytes set above, so nothing was entered.
  SorvexTracksMenuTick(g_ram, 0x030101);  // already there: no change
  EXPECT_EQ(SorvexTracksMenuIndex(), stock + 1);
  // Coming from page 2 to page 3 counts as entering the list.
  SorvexTracksMenuTick(g_ram, 0x020101);
  EXPECT_EQ(SorvexTracksMenuIndex(), 0u);
}

TEST_F(LibraryMenu, CurrentCourseFollowsTheCupAndTheCourseByte) {
  ASSERT_TRUE(SorvexTracksRuntimeSelect(stock + 1));
  // The second imported cup has three courses, so 2 is its last valid number and 3, used further
  // down, the first invalid one.
  g_ram[0x53] = 2;
  SorvexTracksMenuTick(g_ram, 0);
  EXPECT_EQ(SorvexTracksCurrentCourse(), nullptr) << "game mode 0: no course";
  g_ram[0x54] = 1;
  SorvexTracksMenuTick(g_ram, 0);
  EXPECT_EQ(SorvexTracksCurrentCourse(), SorvexTracksCourseAt(stock + 1, 2));
  // Needed because the comparison above would also pass if both sides were null.
  EXPECT_NE(SorvexTracksCurrentCourse(), nullptr);
  g_ram[0x53] = 3;
  SorvexTracksMenuTick(g_ram, 0);
  EXPECT_EQ(SorvexTracksCurrentCourse(), nullptr) << "past the cup's courses";
}

TEST_F(LibraryMenu, MenuStateRoundTripSelectsTheSavedCup) {
  ASSERT_TRUE(SorvexTracksRuntimeSelect(stock + 2));
  uint8_t field[2] = {};
  SorvexTracksMenuState(field, 0);
  EXPECT_EQ(field[0] | field[1] << 8, static_cast<int>(stock + 2));
  // Moves away from the saved cup, so the load has to bring the selection back by itself.
  ASSERT_TRUE(SorvexTracksRuntimeSelect(0));
  SorvexTracksMenuState(field, 1);
  EXPECT_EQ(SorvexTracksMenuIndex(), stock + 2);
  // Low byte first this is 0x7FFF = 32,767, far more cups than are loaded.
  const uint8_t missing[2] = {0xFF, 0x7F};
  uint8_t copy[2] = {missing[0], missing[1]};
  SorvexTracksMenuState(copy, 1);
  EXPECT_EQ(SorvexTracksMenuIndex(), stock + 2) << "a cup that does not exist is not selected";
}

TEST_F(LibraryMenu, MenuVisibilityByScene) {
  struct Case {
    uint8_t mode, scene, page, practice;
    bool visible;
  } cases[] = {{1, 4, 0, 0, true}, {1, 7, 0, 0, true}, {1, 3, 0, 0, false},
               {1, 8, 0, 0, false}, {1, 5, 0, 1, false}, {0, 5, 0, 0, false}};
  // A separate memory image: the functions must answer from the pointer they are given, not from
  // g_ram. Being static it keeps its contents, hence the clearing below.
  static uint8_t ram[0x20000];
  memset(ram, 0, sizeof ram);
  for (const Case& c : cases) {
    ram[0x54] = c.mode;
    ram[0x55] = c.scene;
    ram[0x56] = c.page;
    ram[0x58] = c.practice;
    EXPECT_EQ(SorvexTracksMenuVisibleAt(ram), c.visible) << int{c.mode} << "," << int{c.scene};
  }
  ram[0x55] = 6;
  // The last case left the mode byte at 0, so scene 6 counts here even outside mode 1.
  EXPECT_TRUE(SorvexTracksClassSelectedAt(ram));
  ram[0x55] = 5;
  EXPECT_FALSE(SorvexTracksClassSelectedAt(ram));
  tracks_clear();
  // Mode 1 and scene 5 without practice lie within the visible scenes, so only the missing library
  // can hide the menu now.
  ram[0x54] = 1;
  EXPECT_FALSE(SorvexTracksMenuVisibleAt(ram)) << "no library";
}

}  // namespace

namespace {

// Runs as its own process with both trace switches set (tests/CMakeLists.txt).
TEST_F(LibraryMenu, TraceEnvLinesNameTheInputAndTheSceneChange) {
  // Skips instead of failing in an ordinary run, where the switches are not set and no trace lines
  // appear.
  if (!getenv("SORVEX_TRACE_LIBRARY") || !getenv("SORVEX_TRACE_MENUS")) GTEST_SKIP() << "needs the trace switches";
  base_cup_menu();
  testing::internal::CaptureStderr();
  SorvexTracksMenuInput(0, g_ram);  // an empty pad word is not traced
  SorvexTracksMenuInput(kPadDown, g_ram);
  // The previous scene is 4 and the current one 5, so this call reports the change. The next call
  // passes the current value and stays silent.
  SorvexTracksMenuTick(g_ram, 0x000401);
  SorvexTracksMenuTick(g_ram, 0x000501);  // unchanged: no line
  const std::string err = testing::internal::GetCapturedStderr();
  // The pad word is printed in decimal, and the index is the one before Down takes effect.
  const std::string input = "[library-input] 32 scene=1,5,0 active=1 zephane=0 index=" + std::to_string(stock) + "\n";
  EXPECT_NE(err.find(input), std::string::npos) << err;
  EXPECT_EQ(err.find("[library-input] 0 "), std::string::npos) << err;
  const std::string scene = "[menu-scene] 000401 -> 000501 fade=00,00,00,00 practice=0 class=0\n";
  EXPECT_NE(err.find(scene), std::string::npos) << err;
  // Searches on from just behind the first match, so a second scene line of whatever content would
  // be found.
  EXPECT_EQ(err.find("[menu-scene]", err.find(scene) + 1), std::string::npos) << err;
}

}  // namespace
