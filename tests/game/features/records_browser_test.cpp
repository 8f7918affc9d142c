// Records browser: the view opened over the stock cups and an imported pack
// of four cups (5, 3, 5 and 2 courses: seven runtime cups, three pages), the
// page build from a known base save RAM, the pad filter on the list and the
// detail screen, and each records hook on a fake CpuState through the
// bridge's hook runner, in the base game and the satellite edition.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/catalog.h"
#include "content/course.h"
#include "framework/snes_overlay_draw.h"
#include "game/features/course_library.h"
#include "game/features/course_saves.h"
#include "game/features/feature_layer.h"
#include "game/features/library_menu.h"
#include "game/features/records_browser.h"
#include "game/features/records_overlay.h"
#include "game/features/rules.h"
#include "game/features/vehicles.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/interp/interp_bridge.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "tests/game/hook_runner.h"
#include "tests/game/stock_catalog.h"
#include "tests/game/feature_data_fixture.h"

namespace {

// Offset in g_ram of the guest's copy of the first 512 bytes of save RAM. The tests compare just
// that span, so bytes from 512 up are checked in save RAM alone.
constexpr uint32_t kMirror = 0x14800;
// Courses of each pack cup, 15 in all. They sit in one flat array in cup order, so cup 1 starts at
// index 5 and its course 1 is courses[5 + 1].
constexpr int kPerCup[4] = {5, 3, 5, 2};

// Fixture that points the save RAM, SNES and RAM globals at state it controls. Because g_sram
// points into sram, a test reads a page build straight from that member, and a copy of sram taken
// before the view opens serves as the base records.
struct RecordsBrowser : FeatureFixture {
  StockCatalog catalog;
  TempDir dir;
  CpPack pack{};
  SorvexCourse* courses = nullptr;
  uint32_t stock = 0;
  Bytes sram = Bytes(2048);
  uint8_t* saved_sram = nullptr;
  int32_t saved_size = 0;
  Cart cart{};
  Snes snes{};
  Snes* saved_snes = nullptr;
  CpuState cpu{};

  void SetUp() override {
    FeatureFixture::SetUp();
    catalog.load();
    memset(g_ram, 0, sizeof g_ram);
    snprintf(pack.id, sizeof pack.id, "alpha");
    pack.cup_count = 4;
    for (int c = 0; c < 4; ++c) {
      snprintf(pack.cups[c].id, sizeof pack.cups[c].id, "cup%d", c);
      snprintf(pack.cups[c].name, sizeof pack.cups[c].name, "Cup %d", c);
      for (int k = 0; k < kPerCup[c]; ++k) {
        // course_count serves as the write index and grows with each course. A course is tied to
        // its cup by the id text in course.cup, and position is its place within that cup.
        CpCourse& course = pack.courses[pack.course_count++];
        snprintf(course.id, sizeof course.id, "c%d-%d", c, k);
        snprintf(course.name, sizeof course.name, "Course %d %d", c, k);
        snprintf(course.cup, sizeof course.cup, "cup%d", c);
        course.position = k;
      }
    }
    // Read before the pack is appended, so it counts the stock cups alone.
    stock = SorvexTracksRuntimeCount();
    // The pointer is kept after the append because the satellite detail test edits a course record
    // through it and expects the hooks to see the change.
    courses = static_cast<SorvexCourse*>(calloc(pack.course_count, sizeof(SorvexCourse)));
    ASSERT_TRUE(tracks_append(&pack, courses));
    saved_sram = g_sram;
    saved_size = g_sram_size;
    // Neighbouring bytes differ in this pattern, so a stray write outside the record blocks shows
    // up against a copy.
    for (size_t i = 0; i < sram.size(); ++i) sram[i] = static_cast<uint8_t>(i * 7 + 1);
    // Stock rows of real times, so the page build shows what it copied.
    for (const CourseSavesBlock& b : kCourseSavesBlocks)
      for (uint32_t t = 0; t + 3 <= b.length; t += 3) {
        // The second byte is the offset in the block and the third comes from the block's start,
        // so a row copied to the wrong place fails the compare. Row 1 begins at t = 33 and its
        // first time starts with the bytes 1 and 33.
        sram[b.start + t] = static_cast<uint8_t>(t % 8);
        sram[b.start + t + 1] = static_cast<uint8_t>(t);
        sram[b.start + t + 2] = static_cast<uint8_t>(b.start);
      }
    g_sram = sram.data();
    g_sram_size = static_cast<int32_t>(sram.size());
    // A different pattern from save RAM, so both the copy into the mirror and its later restore
    // can be seen.
    for (int i = 0; i < 512; ++i) g_ram[kMirror + i] = static_cast<uint8_t>(i ^ 0x5A);
    // The save root is set ahead of the saves init so that record files belong to this test's
    // temporary directory.
    RtlSetSaveRoot(dir.path.c_str());
    SorvexTracksSavesInit();
    saved_snes = g_snes;
    g_snes = &snes;
    snes.cart = &cart;
    cpu.ram = g_ram;
    // 8-bit accumulator and index registers, the state in which the hooks are entered.
    cpu.M = cpu.Xf = 1;
  }
  void TearDown() override {
    // Closing a view writes the kept bytes back to save RAM and the mirror, so it comes first,
    // while g_sram still points at the fixture's buffer.
    SorvexRecordsViewEnd();
    SorvexTracksSavesResetForTest();
    // Count 0 with no hook empties the hook table, so no hook stays installed for the next test.
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    tracks_clear();
    // The globals must stop pointing at cart, snes and sram before these members are destroyed
    // with the fixture.
    g_snes = saved_snes;
    g_sram = saved_sram;
    g_sram_size = saved_size;
    memset(g_ram, 0, sizeof g_ram);
    catalog.restore();
    FeatureFixture::TearDown();
  }

  // The base game's records list, with the view opened by one tick.
  std::string open_list(uint32_t menu_index) {
    // EXPECT rather than ASSERT, because a gtest ASSERT can't be used in a function that returns a
    // value. The tick may also leave the view closed, so callers check the view state themselves.
    EXPECT_TRUE(SorvexTracksRuntimeSelect(menu_index));
    g_ram[0x54] = 0;
    g_ram[0x55] = 3;
    testing::internal::CaptureStderr();
    SorvexRecordsTick();
    return testing::internal::GetCapturedStderr();
  }
  RecordsBrowserView view() const {
    // Returns a copy. A change to it takes effect only once it is copied back over
    // SorvexRecordsViewState(), which is how the tests place the selection or page.
    RecordsBrowserView v{};
    records_view(&v);
    return v;
  }
  // One pad word through the menu filter, as the shell passes it.
  uint16_t press(uint16_t pad) {
    testing::internal::CaptureStderr();
    // The returned word is what the guest gets to see. last_log holds the output of this one call,
    // so after tap() it covers the press and not the release.
    const uint16_t out = SorvexTracksMenuInput(pad, g_ram);
    last_log = testing::internal::GetCapturedStderr();
    return out;
  }
  // A fresh press: released first so the filter sees a new button.
  uint16_t tap(uint16_t pad) {
    press(0);
    return press(pad);
  }
  uint32_t run(uint32_t pc) {
    testing::internal::CaptureStderr();
    // A result of 0 lets the guest run its own instruction at pc. Any other value is the address
    // where it continues, so the code between is skipped.
    const uint32_t next = run_pre_opcode_hook(&cpu, pc, records_hook);
    last_log = testing::internal::GetCapturedStderr();
    return next;
  }
  // A row is 33 bytes: ten times and one lap of three bytes each. A block has five rows, so i must
  // stay below 5; row 2 starts 66 bytes into the block.
  const uint8_t* row(uint32_t block, uint32_t i) const { return sram.data() + kCourseSavesBlocks[block].start + i * 33; }
  // An unset time is stored as 09 59 99, not as zeros, and the lap in the last three bytes follows
  // the same rule.
  static bool row_empty(const uint8_t* r) {
    for (int t = 0; t < 11; ++t)
      if (r[t * 3] != 0x09 || r[t * 3 + 1] != 0x59 || r[t * 3 + 2] != 0x99) return false;
    return true;
  }
  std::string last_log;
};

TEST_F(RecordsBrowser, OpensOnTheMenuCupsPageAndBuildsThreeCupBlocks) {
  // The page numbers here rest on this count: 3 stock and 4 imported cups put menu cup 4 on page 4
  // / 3 = 1.
  ASSERT_EQ(stock, 3u) << "the built-in base pack has three stock cups";
  const Bytes base = sram;
  const std::string log = open_list(4);
  ASSERT_NE(SorvexRecordsViewState(), nullptr);
  const RecordsBrowserView v = view();
  EXPECT_EQ(v.page, 1);
  EXPECT_EQ(v.cup_cursor, 4);
  EXPECT_EQ(v.selected, 5) << "(4 mod 3) x 5";
  EXPECT_EQ(v.vehicle, 0) << "no custom vehicles: all vehicles is choice 0";
  EXPECT_NE(log.find("[records-browser] page=1 vehicle=ALL CARS selected=5\n"), std::string::npos) << log;
  // Page 1 is imported cups 0-2 (5, 3, 5 courses) with no records yet.
  for (uint32_t a = 0; a < 3; ++a)
    for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(row_empty(row(a, i))) << a << "," << i;
  for (uint32_t a = 0; a < 3; ++a) {
    const CourseSavesBlock& b = kCourseSavesBlocks[a];
    // The block's checksum is the plain sum of its bytes in 16 bits, stored low byte first. The
    // build must renew it along with the rows, since it covers all the bytes it rewrites.
    uint16_t sum = 0;
    for (uint32_t i = 0; i < b.length; ++i) sum = static_cast<uint16_t>(sum + sram[b.start + i]);
    EXPECT_EQ(sram[b.sum] | sram[b.sum + 1] << 8, sum) << a;
  }
  EXPECT_EQ(0, memcmp(g_ram + kMirror, sram.data(), 512)) << "the mirror follows save RAM";
  EXPECT_EQ(sram[700], base[700]) << "blocks past the page stay";

  // Page 0: the stock cups read the base records at row order x 5 + i.
  press(kPadL);
  EXPECT_EQ(view().page, 0);
  for (uint32_t a = 0; a < 3; ++a)
    for (uint32_t i = 0; i < 5; ++i)
      EXPECT_EQ(0, memcmp(row(a, i), base.data() + kCourseSavesBlocks[a].start + i * 33, 33)) << a << "," << i;
}

// Seven cups at three a page leave cup 6 alone on page 2, so blocks 1 and 2 have no cup behind
// them and must be filled with empty rows rather than keep those of the page before.
TEST_F(RecordsBrowser, PagesWrapAndTheLastPageShowsOneCup) {
  open_list(0);
  EXPECT_EQ(view().page, 0);
  tap(kPadR);
  tap(kPadR);
  EXPECT_EQ(view().page, 2);
  EXPECT_NE(last_log.find("page=2 "), std::string::npos) << last_log;
  // Page 2 holds imported cup 3 alone (2 courses).
  for (uint32_t i = 2; i < 5; ++i) EXPECT_TRUE(row_empty(row(0, i)));
  for (uint32_t a = 1; a < 3; ++a)
    for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(row_empty(row(a, i))) << a << "," << i;
  // Arguments are page and slot. Slot 1 is the cup's second and last course, slot 2 lies past it,
  // and slot 5 would be the first course of a cup that this page lacks.
  EXPECT_TRUE(records_slot_has_course(2, 1));
  EXPECT_FALSE(records_slot_has_course(2, 2));
  EXPECT_FALSE(records_slot_has_course(2, 5));
  tap(kPadR);
  EXPECT_EQ(view().page, 0) << "R on the last page wraps";
  tap(kPadL);
  EXPECT_EQ(view().page, 2);
}

// A slot is cup on the page x 5 + course, 0 to 14, and 15 means nothing is selected. Down and Up
// pass through 15 on the list, while Left and Right share one rule for the jump.
TEST_F(RecordsBrowser, ListSelectionMovesOverSlotsWithACourse) {
  open_list(3);  // page 1: imported cups of 5, 3 and 5 courses
  ASSERT_EQ(view().selected, 0);
  struct Case {
    uint8_t from;
    uint16_t pad;
    uint8_t to;
  } cases[] = {
      {4, kPadDown, 5},     // next cup's first course
      {7, kPadDown, 10},    // cup 1 has 3 courses: 8 and 9 are skipped
      {14, kPadDown, 15},   // last course of the page: none
      {15, kPadDown, 0},    // again: the first slot with a course
      {0, kPadUp, 15},
      {15, kPadUp, 14},
      {2, kPadRight, 12},   // s <= 9: s mod 5 + 10
      {8, kPadLeft, 13},
      {12, kPadLeft, 2},    // 10-14: s mod 5
      {15, kPadRight, 5},
  };
  for (const Case& k : cases) {
    // The whole view is read, one field changed and all of it copied back, so page and vehicle
    // filter keep their values between cases.
    RecordsBrowserView v = view();
    v.selected = k.from;
    memcpy(SorvexRecordsViewState(), &v, sizeof v);
    EXPECT_EQ(tap(k.pad), 0) << "the guest sees only A and Start";
    EXPECT_EQ(view().selected, k.to) << int{k.from} << " pad " << k.pad;
    EXPECT_EQ(g_ram[0xF2], k.to) << "the base game reads the slot at $F2";
  }
  // Left/Right onto a slot without a course selects none (page 2: two courses).
  RecordsBrowserView v = view();
  // From 15, Right aims at slot 5, as in the last case above. Here that slot is empty, so the
  // selection stays at none.
  v.page = 2;
  v.selected = 15;
  memcpy(SorvexRecordsViewState(), &v, sizeof v);
  tap(kPadRight);
  EXPECT_EQ(view().selected, 15) << "slot 5 holds no course on page 2";
  v.selected = 11;
  memcpy(SorvexRecordsViewState(), &v, sizeof v);
  tap(kPadLeft);
  EXPECT_EQ(view().selected, 1);
  // X is taken out of the word while A and Start pass. With B held, A is dropped too and the
  // selection is cleared, so the guest gets Start with slot 15 in $F2.
  EXPECT_EQ(tap(kPadA | kPadStart | kPadX), kPadA | kPadStart);
  EXPECT_EQ(tap(kPadB | kPadA), kPadStart) << "B sends Start alone";
  EXPECT_EQ(view().selected, 15);
  EXPECT_EQ(g_ram[0xF2], 15);
}

// The first cup on page 1 has five courses, so the four steps go from slot 0 to 4 and each one
// changes the selection. An empty slot on the way would not hide a step, but reaching an unchanged
// slot would.
TEST_F(RecordsBrowser, HeldDirectionsRepeatAtTheTwentyFourthFrameAndEverySixth) {
  open_list(3);
  std::string steps;
  uint8_t last = view().selected;
  for (int frame = 0; frame <= 36; ++frame) {
    // press() and not tap(): a release between frames would make each one a fresh press and the
    // repeat delay would never run.
    press(kPadDown);
    if (view().selected != last) steps += std::to_string(frame) + " ";
    last = view().selected;
  }
  EXPECT_EQ(steps, "0 24 30 36 ");
}

TEST_F(RecordsBrowser, DetailStepsToTheNextCourseAndReentersTheScene) {
  open_list(3);
  g_ram[0x55] = 5;  // the detail scene where the selection moves
  // The tick reads the scene from $55 and sets detail_mode, so it has to run before the pad filter
  // is tried in the detail screen.
  SorvexRecordsTick();
  ASSERT_TRUE(SorvexRecordsDetail());
  ASSERT_EQ(view().detail_mode, 1);
  RecordsBrowserView v = view();
  v.selected = 7;
  memcpy(SorvexRecordsViewState(), &v, sizeof v);
  EXPECT_EQ(tap(kPadRight | kPadA), kPadA);
  EXPECT_EQ(view().selected, 10) << "8 and 9 hold no course";
  EXPECT_EQ(g_ram[0xF2], 10);
  EXPECT_EQ(g_ram[0x60], 2);
  EXPECT_EQ(g_ram[0x55], 4);
  // Slot 10 on page 1 is block 2, row 0, hence runtime cup 1 x 3 + 2 = 5 and order 0. The current
  // course stays null until the presentation is refreshed.
  EXPECT_EQ(SorvexRecordsCup(), 5u);
  EXPECT_EQ(SorvexRecordsOrder(), 0u);
  EXPECT_EQ(SorvexTracksCurrentCourse(), nullptr);
  SorvexTracksRefreshPresentation();
  EXPECT_EQ(SorvexTracksCurrentCourse(), SorvexTracksCourseAt(5, 0)) << "the detail's course is current";
  // The step has moved $55 on to 4, so the test puts back the scene in which the selection moves.
  g_ram[0x55] = 5;
  v = view();
  v.selected = 0;
  memcpy(SorvexRecordsViewState(), &v, sizeof v);
  tap(kPadUp);
  // There is no "none" position in the detail screen: Up from slot 0 goes to 14, where the list
  // would go to 15.
  EXPECT_EQ(view().selected, 14) << "Up steps back over the 15 slots";
  EXPECT_EQ(tap(kPadB), kPadStart);
  // Elsewhere in the records scenes the guest gets nothing.
  g_ram[0x55] = 2;
  EXPECT_EQ(tap(kPadA | kPadStart), 0);
}

TEST_F(RecordsBrowser, LeavingTheRecordsScenesRestoresSaveRamAndMirror) {
  const Bytes base = sram;
  // Copied before the view opens, since opening overwrites the mirror as well as save RAM.
  const Bytes mirror(g_ram + kMirror, g_ram + kMirror + 512);
  open_list(3);
  // Without this check the restore below would pass even if the page build had written nothing.
  ASSERT_NE(sram, base);
  g_ram[0x55] = 6;
  SorvexRecordsTick();
  EXPECT_EQ(SorvexRecordsViewState(), nullptr);
  EXPECT_EQ(sram, base);
  EXPECT_EQ(Bytes(g_ram + kMirror, g_ram + kMirror + 512), mirror);
  EXPECT_EQ(SorvexRecordsCup(), 0u);
  EXPECT_FALSE(SorvexRecordsDetail());
}

// Goes through the menu's own tick instead of calling SorvexRecordsTick, to show that it opens the
// view, keeps it on a second tick in the same scene, and restores save RAM when $55 leaves it.
TEST_F(RecordsBrowser, TheMenuTickOpensTheViewOnTheRecordsScenesAndClosesItAfter) {
  const Bytes base = sram;
  ASSERT_TRUE(SorvexTracksRuntimeSelect(3));
  g_ram[0x54] = 0;
  g_ram[0x55] = 3;
  testing::internal::CaptureStderr();
  SorvexTracksMenuTick(g_ram, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(SorvexRecordsViewState(), nullptr) << log;
  EXPECT_NE(log.find("[records-browser] page=1 vehicle=ALL CARS selected=0\n"), std::string::npos) << log;
  SorvexTracksMenuTick(g_ram, 0x0300);
  EXPECT_NE(SorvexRecordsViewState(), nullptr) << "the open view keeps its page";
  EXPECT_NE(sram, base);
  g_ram[0x55] = 0;
  SorvexTracksMenuTick(g_ram, 0x0300);
  EXPECT_EQ(SorvexRecordsViewState(), nullptr);
  EXPECT_EQ(sram, base);
}

TEST_F(RecordsBrowser, AlwaysShowRecordsOpensOverStockCupsAlone) {
  tracks_clear();
  // The pack's cups are gone after the clear, so the pointer to their records is dropped with
  // them.
  courses = nullptr;
  open_list(0);
  EXPECT_EQ(SorvexRecordsViewState(), nullptr) << "no library, no flag: the guest's own screen";
  SorvexRuleProfile p{};
  p.always_records = 1;
  SorvexGameplayConfigure(&p, false, false);
  ASSERT_FALSE(SorvexTracksActive());
  // With the rule set, menu cup 1 opens on page 0 at slot 1 x 5 = 5, even though no library is
  // active.
  const std::string log = open_list(1);
  ASSERT_NE(SorvexRecordsViewState(), nullptr);
  EXPECT_NE(log.find("page=0 vehicle=ALL CARS selected=5"), std::string::npos) << log;
  tap(kPadR);
  EXPECT_EQ(view().page, 0) << "one page of stock cups";
  // These two hooks skip guest code by returning a later address. Whether they act depends on the
  // always_records rule, as the last check shows by removing the profile.
  EXPECT_EQ(run(0x0380FE), 0x03810Au);
  EXPECT_EQ(run(0x038151), 0x038154u);
  SorvexGameplayConfigure(nullptr, false, false);
  EXPECT_EQ(run(0x0380FE), 0u) << "without the flag the guest hides its entries";
}

TEST_F(RecordsBrowser, BaseHooksWriteTheSelectionAndInstallByProfile) {
  open_list(3);
  RecordsBrowserView v = view();
  v.selected = 12;
  memcpy(SorvexRecordsViewState(), &v, sizeof v);
  for (uint32_t pc : {0x03822Eu, 0x038271u}) {
    // Cleared before each address, so the second hook can't pass on the value the first one wrote.
    g_ram[0xF2] = 0;
    EXPECT_EQ(run(pc), 0u) << std::hex << pc;
    EXPECT_EQ(g_ram[0xF2], 12) << std::hex << pc;
  }
  // Installing adds to the table, so it is emptied before each count.
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  SorvexRecordsInstallHooks();
  EXPECT_EQ(s_pre_opcode_hook_count, 2) << "library: $03:822E and $03:8271";
  SorvexRuleProfile p{};
  p.always_records = 1;
  SorvexGameplayConfigure(&p, false, false);
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  SorvexRecordsInstallHooks();
  EXPECT_EQ(s_pre_opcode_hook_count, 4);
  // Adding a hook at an address already in the table succeeds without raising the count. That the
  // total stays at 4 shows the installed addresses are exactly those listed.
  for (uint32_t pc : kRecordsHookPcsBase)
    EXPECT_EQ(interp_bridge_add_pre_opcode_hook(static_cast<int32_t>(pc), records_hook), 1);
  EXPECT_EQ(s_pre_opcode_hook_count, 4);
  SorvexGameplayConfigure(nullptr, false, false);
  // With neither library nor rule, nothing may be installed at all.
  tracks_clear();
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  SorvexRecordsInstallHooks();
  EXPECT_EQ(s_pre_opcode_hook_count, 0);
}

// Runs the base fixture's setup first, then activates the satellite image and makes it the
// cartridge ROM, which the detail test patches with its own settings and tile tables.
struct SatelliteRecords : RecordsBrowser {
  SatelliteImage sat;
  void SetUp() override {
    RecordsBrowser::SetUp();
    ASSERT_TRUE(sat.activate({{36, {1}}}));
    cart.rom = sat.image;
    cart.romSize = sat.size;
  }
  // The imported cups follow the satellite edition's stock cups.
  uint32_t first_imported() const { return SorvexTracksRuntimeCount() - 4; }
  void open_satellite_list() {
    ASSERT_TRUE(SorvexTracksRuntimeSelect(first_imported()));
    g_ram[0x54] = 0;
    g_ram[0x55] = 3;
    // Within the records scene $56 picks the screen: 0 is the list and 2 the detail.
    g_ram[0x56] = 0;
    testing::internal::CaptureStderr();
    SorvexRecordsTick();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(SorvexRecordsViewState(), nullptr);
  }
  // Shows course n of runtime cup r selected; its slot.
  uint8_t show(uint32_t r, uint32_t n) {
    RecordsBrowserView v = view();
    // Cup 4, course 1 gives page 1 and slot 1 x 5 + 1 = 6; n must be below 5. Only the view state
    // changes here: the rows in save RAM remain those of the page last built.
    v.page = static_cast<uint16_t>(r / 3);
    v.selected = static_cast<uint8_t>(r % 3 * 5 + n);
    memcpy(SorvexRecordsViewState(), &v, sizeof v);
    return v.selected;
  }
  // Moves the selection on the current page; 15 stands for none.
  void select(uint8_t s) {
    RecordsBrowserView v = view();
    v.selected = s;
    memcpy(SorvexRecordsViewState(), &v, sizeof v);
  }
};

TEST_F(SatelliteRecords, WithoutAViewOnlyTheSlotQuestionActs) {
  g_ram[0x55] = 7;  // outside the records scenes
  struct Case {
    uint8_t a;
    uint32_t next;
  } cases[] = {{14, 0}, {15, 0x1EB80A}, {24, 0x1EB80A}, {25, 0}};
  for (const Case& k : cases) {
    cpu.A = k.a;
    // Z starts clear, so a set flag can only come from the hook.
    cpu.Z = 0;
    EXPECT_EQ(run(0x1EB805), k.next) << int{k.a};
    if (k.next) {
      EXPECT_EQ(cpu.Z, 1) << "slots 15-24 read as empty";
    }
  }
  // The other six satellite hooks need an open view and otherwise leave the guest's code alone.
  // With the slot question they make the seven counted below.
  for (uint32_t pc : {0x1EEF87u, 0x1EEFE7u, 0x1EF024u, 0x1EEB1Au, 0x1EEC0Bu, 0x1EE826u}) EXPECT_EQ(run(pc), 0u);
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  SorvexRecordsInstallHooks();
  EXPECT_EQ(s_pre_opcode_hook_count, 7);
  for (uint32_t pc : kRecordsHookPcsSatellite)
    EXPECT_EQ(interp_bridge_add_pre_opcode_hook(static_cast<int32_t>(pc), records_hook), 1);
}

TEST_F(SatelliteRecords, OpenViewHooksAnswerTheGuest) {
  open_satellite_list();
  const uint8_t cup1 = show(first_imported() + 1, 0);  // 3 courses
  const uint32_t page = view().page;
  select(3);
  // Selection writes.
  memset(g_ram + 0x14CF0, 0, 10);
  // The ten bytes and this cell start with values the hook must replace, so each write can be
  // seen.
  g_ram[0x14C88] = 7;
  EXPECT_EQ(run(0x1EEF87), 0u);
  EXPECT_EQ(g_ram[0x53], 3);
  EXPECT_EQ(g_ram[0x14C88], 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(g_ram[0x14CF0 + i], 0xFF);
  select(15);
  EXPECT_EQ(run(0x1EF024), 0u);
  // No selection is 15 in the view but 0xFF in the guest's $53.
  EXPECT_EQ(g_ram[0x53], 0xFF);
  // A non-zero high byte shows that the hook sets all 16 bits of A: 0xFFFF for none, and plain 6
  // for slot 6.
  cpu.A = 0x1234;
  EXPECT_EQ(run(0x1EEFE7), 0x1EEFEAu);
  EXPECT_EQ(cpu.A, 0xFFFF);
  select(6);
  EXPECT_EQ(run(0x1EEFE7), 0x1EEFEAu);
  EXPECT_EQ(cpu.A, 6);
  // Which slots hold a course, on the list.
  struct Case {
    uint8_t a;
    uint8_t z;
  } cases[] = {{0, 0}, {2, 0}, {3, 1}, {15, 1}};
  for (const Case& k : cases) {
    // The case numbers are courses of the three-course cup, added to its first slot, except 15,
    // which is passed as it is. Course 2 exists and clears Z; course 3 doesn't and sets it.
    cpu.A = k.a == 15 ? 15 : cup1 + k.a;
    EXPECT_EQ(run(0x1EB805), 0x1EB80Au) << int{k.a};
    EXPECT_EQ(cpu.Z, k.z) << int{k.a} << " page " << page;
  }
  g_ram[0x56] = 1;  // another page of the records scene: the guest decides
  EXPECT_EQ(run(0x1EB805), 0u);
}

TEST_F(SatelliteRecords, DetailSetUpMinimapAndPalettesComeFromTheCourse) {
  open_satellite_list();
  const uint8_t slot = show(first_imported() + 1, 1);  // imported cup 1, course 1
  SorvexCourse& k = courses[5 + 1];
  for (int i = 0; i < 512; ++i) k.minimap[i] = static_cast<uint8_t>(i + 1);
  for (int i = 0; i < 112; ++i) k.palettes[i] = static_cast<uint16_t>(0x100 + i);
  k.settings = 0x4B;
  // Stock settings: the third has the low nibble, the fifth matches exactly.
  ASSERT_GE(cart.romSize, 0xF2000u + 64 * 15);
  // The filler runs from 0x20 to 0x2E, so entry 11 is 0x2B and shares the low nibble of 0x4B.
  // Entry 2 has to win over it as the first match once the exact one is gone.
  for (int i = 0; i < 15; ++i) cart.rom[0x16129 + i] = static_cast<uint8_t>(0x20 + i);
  cart.rom[0x16129 + 2] = 0x3B;
  cart.rom[0x16129 + 4] = 0x4B;
  // Each entry is filled with 0x80 plus its index, so the first byte copied to RAM names the entry
  // chosen: 0x84 is entry 4.
  for (int i = 0; i < 64 * 15; ++i) cart.rom[0xF2000 + i] = static_cast<uint8_t>(i / 64 + 0x80);
  g_ram[0x56] = 2;  // detail
  ASSERT_TRUE(SorvexRecordsDetail());
  EXPECT_EQ(run(0x1EEB1A), 0u);
  EXPECT_EQ(g_ram[0x14C00], 0x84) << "the exact settings match picks entry 4";
  EXPECT_EQ(g_ram[0x14C26], 0xFF);
  EXPECT_EQ(g_ram[0x14C25], slot);
  EXPECT_EQ(g_ram[0x14C27], slot);
  EXPECT_EQ(g_ram[0x14C28], slot);
  EXPECT_EQ(g_ram[0x14C29], 0);
  EXPECT_NE(last_log.find("[records-browser] detail alpha/cup1 course=c1-1 slot=" + std::to_string(slot) + "\n"),
            std::string::npos)
      << last_log;
  cart.rom[0x16129 + 4] = 0x00;
  run(0x1EEB1A);
  EXPECT_EQ(g_ram[0x14C00], 0x82) << "else the first entry with the same low nibble";

  EXPECT_EQ(run(0x1EEC0B), 0x1EEC45u);
  // The 512 source bytes are spread over 32 steps of 32 bytes. Source byte 16, value 17, therefore
  // lands at offset 32 and not 16.
  EXPECT_EQ(g_ram[0x103C0], 1);
  EXPECT_EQ(g_ram[0x103C0 + 15], 16);
  EXPECT_EQ(g_ram[0x103C0 + 16], 0) << "16 data bytes, then 16 zero bytes";
  EXPECT_EQ(g_ram[0x103C0 + 32], 17);
  EXPECT_EQ(g_ram[0x103C0 + 31 * 32 + 15], static_cast<uint8_t>(512));
  EXPECT_EQ(run(0x1EE826), 0u);
  // The 64 bytes from $05C0 take palette words 80 to 111, low byte first.
  EXPECT_EQ(g_ram[0x05C0] | g_ram[0x05C1] << 8, 0x100 + 80);
  EXPECT_EQ(g_ram[0x05FE] | g_ram[0x05FF] << 8, 0x100 + 111);
  // A stock course: no course record, the guest keeps its own.
  show(0, 0);
  EXPECT_EQ(run(0x1EEC0B), 0u);
}

// Four custom vehicles (vehicle pack P3 with rebalance bit 1) over the
// stock cups: per-vehicle record sets written through the course saves.
struct VehicleRecords : RecordsBrowser {
  // Vehicle packs are looked up by a path relative to the working directory, so the test builds
  // that tree here and moves into it. saved_cwd brings the process back.
  TempDir work;
  std::string saved_cwd;
  Bytes stock_image = stock_rom();
  Bytes rule_data = rule_data_file();
  void SetUp() override {
    RecordsBrowser::SetUp();
    saved_cwd = std::filesystem::current_path();
    std::filesystem::create_directories(work.file("assets/vehicle-packs"));
    std::filesystem::current_path(work.path);
    const Bytes image = pack_image(stock_image, 3);
    write_text("assets/vehicle-packs/viz-p3.ini", manifest(3, stock_image, image));
    // The patch is the difference between the stock image and the image with the pack applied, so
    // loading it over stock_image gives the pack.
    const Bytes patch = ips(stock_image, image);
    write_text("assets/vehicle-packs/viz-p3.ips", std::string(patch.begin(), patch.end()));
    ASSERT_TRUE(SorvexRuleDataSetForTest(rule_data.data(), rule_data.size()));
    const SorvexRuleProfile p = {0, 2, 2, 2, 0, 2, 0, {}};
    SorvexGameplayConfigure(&p, false, false);
    char msg[256] = {};
    ASSERT_TRUE(SorvexVehiclesLoad(stock_image.data(), stock_image.size(), msg, sizeof msg)) << msg;
    ASSERT_EQ(SorvexVehicleCount(), 4u);
  }
  void TearDown() override {
    // The view goes before the vehicles it filters by, and the old working directory is back
    // before the temporary one is removed.
    SorvexRecordsViewEnd();
    SorvexVehiclesLoad(nullptr, 0, nullptr, 0);
    std::filesystem::current_path(saved_cwd);
    RecordsBrowser::TearDown();
  }
  // Stock cup 0, course 0 of vehicle v: these times and lap, the rest empty.
  void vehicle_row(uint32_t v, std::vector<uint32_t> times, uint32_t lap) {
    // The key joins the course with the vehicle's identity. Selecting it makes save RAM hold that
    // record set, the row is written there, and selecting null returns to the base records, so
    // several vehicles can be filled in turn.
    uint8_t key[32];
    ASSERT_TRUE(SorvexTracksRecordKey(0, SorvexVehicleRecordIdentity(v), key));
    ASSERT_TRUE(SorvexTracksRecordsSelect(key));
    put_row(g_sram + kCourseSavesBlocks[0].start, times, lap);
    ASSERT_TRUE(SorvexTracksRecordsSelect(nullptr));
  }
  static void put_time(uint8_t* at, uint32_t t) {
    // High byte first, two decimal digits to a byte: 0x012000 is stored as 01 20 00.
    at[0] = static_cast<uint8_t>(t >> 16);
    at[1] = static_cast<uint8_t>(t >> 8);
    at[2] = static_cast<uint8_t>(t);
  }
  static void put_row(uint8_t* row, const std::vector<uint32_t>& times, uint32_t lap) {
    // Missing places get the unset time. The times are written as given, so callers list them in
    // ascending order.
    for (int i = 0; i < 10; ++i) put_time(row + i * 3, i < static_cast<int>(times.size()) ? times[i] : 0x095999);
    put_time(row + 30, lap);
  }
  static uint32_t time_at(const uint8_t* row, int i) {
    // Index 0 to 9 is a time and 10 is the lap at byte 30.
    return static_cast<uint32_t>(row[i * 3]) << 16 | row[i * 3 + 1] << 8 | row[i * 3 + 2];
  }
};

TEST_F(VehicleRecords, AllVehiclesMergeEveryVehiclesTimesWithTheVehicleThatSetThem) {
  // Written straight to save RAM as base records, before the view opens and merges them.
  put_row(sram.data() + kCourseSavesBlocks[0].start, {0x010000, 0x012000}, 0x095999);
  vehicle_row(1, {0x005000, 0x011000}, 0x002000);
  vehicle_row(2, {0x011000, 0x011000}, 0x003000);  // the same time twice: kept once
  const std::string log = open_list(0);
  ASSERT_NE(SorvexRecordsViewState(), nullptr);
  EXPECT_EQ(view().vehicle, 4) << "all vehicles: the vehicle count";
  EXPECT_NE(log.find("vehicle=ALL CARS"), std::string::npos) << log;
  const uint8_t* r = row(0, 0);
  const uint8_t* who = SorvexRecordsRowVehicles(0);
  ASSERT_NE(who, nullptr);
  // The second number is the vehicle that set the time; 255 marks base records and unset places.
  // 0x011000 stays twice because two vehicles drove it, lower number first, while vehicle 2's own
  // repeat is dropped.
  const std::vector<std::pair<uint32_t, uint8_t>> want = {
      {0x005000, 1}, {0x010000, 255}, {0x011000, 1}, {0x011000, 2}, {0x012000, 255}, {0x095999, 255}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(time_at(r, static_cast<int>(i)), want[i].first) << i;
    EXPECT_EQ(who[i], want[i].second) << i;
  }
  EXPECT_EQ(time_at(r, 10), 0x002000u) << "the fastest lap";
  EXPECT_EQ(who[10], 1);
  EXPECT_EQ(SorvexRecordsRowVehicles(1)[0], 255) << "other rows keep the all-vehicles mark";

  // X steps to vehicle 0, Y from there back to all, Y again to vehicle 3.
  tap(kPadX);
  EXPECT_EQ(view().vehicle, 0);
  EXPECT_NE(last_log.find(std::string("vehicle=") + SorvexVehicleRecordName(0) + " "), std::string::npos) << last_log;
  tap(kPadX);
  EXPECT_EQ(view().vehicle, 1);
  // r points into save RAM, so it shows the rebuilt page after each change of filter.
  EXPECT_EQ(time_at(r, 0), 0x005000u);
  EXPECT_EQ(time_at(r, 1), 0x011000u);
  EXPECT_EQ(time_at(r, 2), 0x095999u) << "one vehicle's own records alone";
  EXPECT_EQ(SorvexRecordsRowVehicles(0)[5], 1);
  tap(kPadY);
  tap(kPadY);
  EXPECT_EQ(view().vehicle, 4);
  tap(kPadY);
  EXPECT_EQ(view().vehicle, 3) << "over count + 1 choices";

  // The overlay's footer names the filter (8x8 font: no cartridge font here).
  auto ppu = std::make_unique<Ppu>();
  memset(ppu.get(), 0, sizeof(Ppu));
  // Full brightness with the screen on; a zeroed register would mean a black picture.
  ppu->inidisp = 0x0F;
  std::vector<uint32_t> frame(256 * 224, 0);
  records_overlay_draw(frame.data(), 256, 224, 256 * 4, g_ram, ppu.get(), nullptr, 0);
  const auto glyph_at = [&](int x, int y, uint32_t colour) {
    bool same = true;
    // The font table starts at the space character, and the lowest bit of a row is its leftmost
    // pixel. The match is exact both ways: lit pixels must have the colour and the others must
    // not.
    const uint8_t* rows = FONT8X8['X' - 32];
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) same &= (frame[(y + r) * 256 + x + c] == colour) == ((rows[r] >> c & 1) != 0);
    return same;
  };
  EXPECT_TRUE(glyph_at(144, 204, 0xFFB8E8FFu)) << "X/Y CAR with custom vehicles";
  bool named = false;
  // Samples one scan line through the name's text row and accepts a single white pixel, so it
  // proves that something was drawn there, not which name.
  for (int x = 144; x < 256; ++x) named |= frame[(216 + 3) * 256 + x] == 0xFFFFFFFFu;
  EXPECT_TRUE(named) << SorvexVehicleRecordName(3);
}

}  // namespace
