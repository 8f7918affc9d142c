// The local versus session: its ROM reader, course list, configure rules,
// set-up input and course hook, native frame, menu state and the
// "SVLOCAL2" block, over the art ROM as the stock cartridge, three vehicle
// packs made from it and the built-in course catalog.
#include "tests/game/versus/local_session_fixture.h"

namespace {

// A reader address holds an image number in its top byte, where 0 is the stock copy and 1 to 3 are
// the packs, with a bank and a 16-bit address below it. The position is the low seven bank bits
// times 32 KiB plus the low 15 address bits, so $0F:8000 becomes 0x78000, the last bank of the 512
// KiB copy. Positions past an image and unknown images read as 0.
TEST_F(LocalSessionTest, ReaderMapsLoRomPositionsOverTheCopyAndThePacks) {
  const SorvexRomReader r = local_reader();
  EXPECT_EQ(r.flags, 15);
  EXPECT_EQ(SorvexRomRead8(r, 0x00FA7A), 29) << "bank 0 $FA7A is position $7A7A";
  EXPECT_EQ(SorvexRomRead8(r, 0x80FA7B), 58) << "banks $80-$FF mirror $00-$7F";
  EXPECT_EQ(SorvexRomRead8(r, 0x0F0000 | 0x8000), stock[(0x0F << 15)]);
  EXPECT_EQ(SorvexRomRead8(r, 0x7FFFFF), 0) << "past the 512 KiB copy";
  const Bytes pack2 = pack_image(stock, 2);
  // Bank $10 at $8008 becomes position 0x80008, just past the stock size, so this byte can come
  // from the larger pack image alone.
  EXPECT_EQ(SorvexRomRead8(r, 0x02000000 | 0x108008), pack2[(0x10 << 15) + 0x0008]);
  EXPECT_EQ(SorvexRomRead8(r, 0x04000000 | 0x00FA7A), 0) << "no image 4";
}

// The size must match exactly: 512 bytes too many is refused just as a null pointer is. When one
// manifest is missing the call returns 0, yet the pack built before it stays readable while the
// failed pack reads as 0 and the atlas is withheld.
TEST_F(LocalSessionTest, StockTablesRefuseOtherSizesAndNameTheFirstFailedPack) {
  char why[256];
  EXPECT_EQ(SorvexLocalStockTables(stock.data(), 0x80000 + 512, why, sizeof why), 0);
  EXPECT_STREQ(why, "Invalid vehicle catalog input");
  EXPECT_EQ(SorvexLocalStockTables(nullptr, 0x80000), 0);
  std::filesystem::remove("assets/vehicle-packs/viz-p2.ini");
  // Capturing stderr shows that the reason comes back through the why buffer alone, so a caller
  // that prints it does not print it twice.
  testing::internal::CaptureStderr();
  EXPECT_EQ(SorvexLocalStockTables(stock.data(), stock.size(), why, sizeof why), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the caller says it, once";
  EXPECT_STREQ(why, "Missing VIZ P2 vehicle manifest assets/vehicle-packs/viz-p2.ini");
  EXPECT_EQ(SorvexRomRead8(local_reader(), 0x01108000), 'S') << "pack 1 stays built";
  EXPECT_EQ(SorvexRomRead8(local_reader(), 0x02000000 | 0x00FA7A), 0);
  EXPECT_EQ(SorvexLocalUi(), nullptr) << "pack machines unavailable: no atlas";
}

// With no pack file at all the session keeps the stock copy alone: the
// cartridge's machines read their own tables (flags 0), the pack machines
// read as unavailable, the atlas is built on one group of four and the
// selection walks the four stock rows.
TEST_F(LocalSessionTest, WithoutPackFilesTheCartridgesFourMachinesRace) {
  // Removing the whole directory differs from removing one manifest: here the call succeeds in
  // stock-only mode, while a single missing manifest makes it return 0.
  std::filesystem::remove_all("assets/vehicle-packs");
  ASSERT_EQ(SorvexLocalStockTables(stock.data(), stock.size()), 1);
  EXPECT_TRUE(SorvexLocalStockOnly());
  const SorvexRomReader r = local_reader();
  EXPECT_EQ(r.flags, 0);
  for (uint32_t m = 0; m < 12; m++) EXPECT_EQ(SorvexMachineAvailable(r, m), m < 4) << m;
  const SorvexNativeUi* ui = SorvexLocalUi();
  ASSERT_NE(ui, nullptr);
  // One bit per machine: 0x00F is machines 0 to 3, the same four that the loop above finds
  // available.
  EXPECT_EQ(ui->loaded_mask, 0x00F);
  EXPECT_EQ(SorvexLocalConfigure(key(0, 4, 1)), 0) << "a pack machine";
  EXPECT_EQ(SorvexLocalConfigure(key(0, 3, 2, 4, 1, 0)), 1);
  // Down walks the rows in the order 0, 2, 1, 3 and wraps back to 0, which is not numeric order.
  // Select acts as Down, and Left and Right keep the machine because there is no second group to
  // turn to. Machine 9 is not in the list and moves as row 0 does, giving 2.
  const struct {
    uint32_t from, pressed, to;
  } moves[] = {{0, kSorvexPadDown, 2}, {2, kSorvexPadDown, 1},   {1, kSorvexPadDown, 3},  {3, kSorvexPadDown, 0},
               {0, kSorvexPadUp, 3},   {0, kSorvexPadSelect, 2}, {1, kSorvexPadLeft, 1},  {3, kSorvexPadRight, 3},
               {9, kSorvexPadDown, 2}};
  for (const auto& m : moves) {
    // The 7 is a marker: the call must write 0 to direction even when the machine does not change.
    int32_t direction = 7;
    EXPECT_EQ(SorvexLocalMachineMove(m.from, m.pressed, &direction), m.to) << m.from << " " << m.pressed;
    EXPECT_EQ(direction, 0);
  }
  // Freeing the tables must also drop the stock-only state, or a later build with packs would
  // start from a stale answer.
  SorvexLocalFreeTables();
  EXPECT_FALSE(SorvexLocalStockOnly());
}

TEST_F(LocalSessionTest, CourseListWalksTheRuntimeCups) {
  ASSERT_GT(SorvexLocalCupCount(), 1u);
  const uint32_t first = SorvexLocalCourseCount(0);
  ASSERT_GT(first, 0u);
  // Course ids run on from one cup to the next, so course 2 of cup 1 is the size of cup 0 plus 2.
  // The location call below is the inverse and must give back the same pair.
  EXPECT_EQ(SorvexLocalCourseId(1, 2), first + 2);
  // Both start at 9 so that a call which left its outputs unwritten would fail the checks on 1 and
  // 2.
  uint32_t cup = 9, index = 9;
  ASSERT_EQ(SorvexLocalCourseLocation(first + 2, &cup, &index), 1);
  EXPECT_EQ(cup, 1u);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(SorvexLocalCourseLocation(total(), nullptr, nullptr), 0);
  // Indexes one past the end give 0 or an empty string and not a null pointer, so the names can be
  // passed on without a check.
  EXPECT_EQ(SorvexLocalCourseCount(SorvexLocalCupCount()), 0u);
  EXPECT_STREQ(SorvexLocalCupName(SorvexLocalCupCount()), "");
  EXPECT_STREQ(SorvexLocalCourseName(total()), "");
  EXPECT_STRNE(SorvexLocalCourseName(0), "");
}

TEST_F(LocalSessionTest, ConfigureRefusesBadKeysAndKeepsThePreviousSession) {
  ASSERT_EQ(SorvexLocalConfigure(key(total() - 1, 0, 5, 0)), 1) << "the last course";
  const SorvexVersusKey good = SorvexLocalConfig();
  // The player count sits in bits 48 to 55 of the key. Configure stores the normalised key, so the
  // comparisons with good below are against count 2 and not the 0 that was passed in.
  EXPECT_EQ((good >> 48) & 0xFF, 2u) << "count 0 reads as 2";
  const uint64_t epoch = SorvexLocalEpoch();
  // Each key breaks one rule: the first course past the end, a count on either side of 2 to 4, or
  // a machine number above 11 for player 2 or player 3.
  const struct {
    const char* what;
    SorvexVersusKey k;
  } refused[] = {{"course past the end", key(total(), 0, 1)}, {"one player", key(0, 0, 1, 1)},
                 {"five players", key(0, 0, 1, 5)},          {"machine 12", key(0, 0, 12)},
                 {"player 3's machine", key(0, 0, 1, 3, 14)}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SorvexLocalConfigure(c.k), 0);
    EXPECT_EQ(SorvexLocalConfig(), good);
    EXPECT_TRUE(SorvexLocalEnabled());
    // An unchanged epoch shows that the refusal came before any session state was replaced, so
    // code that watches the epoch sees no new session.
    EXPECT_EQ(SorvexLocalEpoch(), epoch);
  }
  // A pack machine whose pack did not build is unavailable.
  SorvexLocalFreeTables();
  std::filesystem::remove("assets/vehicle-packs/viz-p3.ini");
  SorvexLocalStockTables(stock.data(), stock.size());
  keep_row_offsets();
  EXPECT_EQ(SorvexLocalConfigure(key(0, 0, 11)), 0);
  EXPECT_EQ(SorvexLocalConfig(), good);
}

TEST_F(LocalSessionTest, FailedAtlasShutsLocalVersusDown) {
  ASSERT_EQ(SorvexLocalConfigure(key(0, 4, 5)), 1);
  // Pack 1's machines stay available; the atlas needs pack 3's too.
  g_local.machine_tables[2][0x7A7A] = 0;
  // Clearing the finished atlas makes the next Configure build it again from the damaged table.
  // With the old one in place the change above would go unnoticed.
  memset(&g_local.ui, 0, sizeof g_local.ui);
  ASSERT_TRUE(SorvexMachineAvailable(local_reader(), 4));
  // This failure differs from a refused key: the old session is already gone when the atlas fails,
  // so there is nothing to go back to and local versus ends up disabled.
  EXPECT_EQ(SorvexLocalConfigure(key(1, 4, 5)), 0);
  EXPECT_FALSE(SorvexLocalEnabled()) << "torn down after the old session";
}

TEST_F(LocalSessionTest, SetupInputFollowsTheFastAndSlowSchedules) {
  ASSERT_EQ(SorvexLocalConfigure(key(0, 0, 1)), 1);
  g_ram[0x54] = 0;
  // The fast schedule holds Start (8) for the first two frames of every eight: frames 8 and 9 give
  // 8, and frames 2 to 7 give 0. The gap matters because a button that is never released makes no
  // new press.
  for (uint32_t f : {0u, 1u, 8u, 9u, 16u, 17u}) {
    SorvexLocalSetupTick(f);
    EXPECT_EQ(SorvexLocalSetupInput(), 8) << f;
  }
  for (uint32_t f = 2; f <= 7; f++) {
    SorvexLocalSetupTick(f);
    EXPECT_EQ(SorvexLocalSetupInput(), 0) << f;
  }
  g_ram[0x54] = 1;
  SorvexLocalSetupTick(8);
  EXPECT_EQ(SorvexLocalSetupInput(), 8);
  // No tick comes between this write and the check, so the input looks at $54 when it is asked for
  // and goes quiet as soon as the guest reaches state 2.
  g_ram[0x54] = 2;
  EXPECT_EQ(SorvexLocalSetupInput(), 0);
  g_local.fast_setup = 0;  // as a restored block with flag bit 1 clear leaves it
  // $54 is still 2 here, yet frame 320 gives 8, so the slow schedule goes by the frame number and
  // not by the guest state. Its presses differ in length: 326 is still inside the first one, while
  // 1446, also six frames after its start, is already outside the second.
  const struct {
    uint32_t frame;
    uint16_t pad;
  } slow[] = {{319, 0}, {320, 8}, {326, 8}, {327, 0}, {1400, 0}, {1440, 8}, {1446, 0}};
  for (const auto& c : slow) {
    SorvexLocalSetupTick(c.frame);
    EXPECT_EQ(SorvexLocalSetupInput(), c.pad) << c.frame;
  }
  SorvexLocalShutdown();
  EXPECT_EQ(SorvexLocalSetupInput(), 0) << "off";
}

TEST_F(LocalSessionTest, CourseHookWritesTheRaceOncePerConfigure) {
  const uint32_t first = SorvexLocalCourseCount(0);
  ASSERT_EQ(SorvexLocalConfigure(key(first + 1, 6, 1)), 1);  // league 2's second course, machine 6
  // State 1 is too early: the hook must leave setup_started at 0 so that the call at state 2 still
  // does the work.
  g_ram[0x54] = 1;
  SorvexLocalPrepareCourse(g_ram);
  EXPECT_EQ(g_local.setup_started, 0) << "only at guest state 2";
  g_ram[0x54] = 2;
  SorvexLocalPrepareCourse(g_ram);
  EXPECT_EQ(g_local.setup_started, 1);
  EXPECT_EQ(g_ram[0x52], SorvexMachineSlot(6));
  // $D1 holds the machine slot doubled, so it must change together with $52.
  EXPECT_EQ(g_ram[0xD1], 2 * SorvexMachineSlot(6));
  EXPECT_EQ(g_ram[0x53], 1);
  const CpCup* cup = SorvexTracksRuntimeCup(1, nullptr);
  EXPECT_EQ(g_ram[0x90], static_cast<uint8_t>(cup->order));
  // The marker 0x77 replaces the values just written, so a hook that ran twice would be seen to
  // overwrite it. The setup_started flag set by the first arrival is what separates the two calls.
  g_ram[0x52] = g_ram[0x53] = g_ram[0x90] = 0x77;
  SorvexLocalPrepareCourse(g_ram);
  EXPECT_EQ(g_ram[0x52], 0x77) << "a second arrival changes nothing";
  EXPECT_EQ(g_ram[0x90], 0x77);
}

TEST_F(LocalSessionTest, CaptureWaitsForTheGuestAndAFrame) {
  ASSERT_EQ(SorvexLocalConfigure(key(0, 0, 1)), 1);
  g_ram[0x54] = 2;
  SorvexLocalPrepareCourse(g_ram);
  // The guest is in the race state with $C3 the one thing in the way, and clearing it then leaves
  // the missing frame as the remaining obstacle. Both refusals leave the session null, so capture
  // can be called again on a later frame.
  g_ram[0x55] = 3;
  g_ram[0xC3] = 1;
  SorvexLocalCapture();
  EXPECT_EQ(SorvexLocalSession(), nullptr) << "$C3 busy";
  g_ram[0xC3] = 0;
  SorvexLocalCapture();
  EXPECT_EQ(SorvexLocalSession(), nullptr) << "the renderer holds no complete frame";
}

TEST_F(LocalSessionTest, NativeFrameConvertsPadsCountsResultsAndFailsLoudly) {
  // The 12 pad bits are mirrored into the top of the word: bit n goes to bit 15 - n. Bit 0 becomes
  // 0x8000 and bit 11 becomes 0x0010, which leaves the low four bits clear.
  EXPECT_EQ(SorvexLocalJoypadWord(0xFFF), 0xFFF0);
  EXPECT_EQ(SorvexLocalJoypadWord(0x001), 0x8000) << "B";
  EXPECT_EQ(SorvexLocalJoypadWord(0x800), 0x0010) << "R";
  const uint16_t pads[4] = {};
  EXPECT_FALSE(SorvexLocalTickInputs(pads)) << "no world: the guest runs";
  ASSERT_EQ(SorvexLocalConfigure(key(0, 0, 1)), 1);
  SorvexVersusSession* w = adopt_world(key(0, 0, 1));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->race_state, kSorvexRaceCountdown);
  EXPECT_TRUE(SorvexLocalTickInputs(pads));
  EXPECT_EQ(g_local.result_ticks, 0u);
  EXPECT_EQ(g_fail, 0);
  SorvexLocalSetMenuOwner(2);
  EXPECT_EQ(SorvexLocalMenuOwner(), 2u);
  for (int i = 0; i < 20; i++) SorvexLocalTickInputs(pads);
  EXPECT_EQ(g_local.result_ticks, 0u) << "0 through the countdown";
  // Ending the race outside a tick makes the next tick see a world that is finished both before
  // and after it. That one tick has to clear the owner, count 1 and leave g_fail at 0.
  SorvexVersusEndRace(w);  // finished between two frames
  EXPECT_TRUE(SorvexLocalTickInputs(pads));
  EXPECT_EQ(SorvexLocalMenuOwner(), 0u) << "the finish clears the owner";
  EXPECT_EQ(g_local.result_ticks, 1u) << "finished before this frame and after it";
  EXPECT_EQ(g_fail, 0) << "a finished world that does not step is no failure";
  w->suspended = 1;
  SorvexLocalTickInputs(pads);
  EXPECT_EQ(g_local.result_ticks, 1u) << "suspended";
  w->suspended = 0;
  // Starting from the largest 32-bit value, one more count would wrap to 0 and make a
  // long-finished race look as if it had just ended.
  g_local.result_ticks = 0xFFFFFFFFu;
  SorvexLocalTickInputs(pads);
  EXPECT_EQ(g_local.result_ticks, 0xFFFFFFFFu) << "saturates";
}

TEST_F(LocalSessionTest, MenuOwnerFollowsThePlayerCount) {
  ASSERT_EQ(SorvexLocalConfigure(key(0, 0, 1)), 1);
  const uint64_t epoch = SorvexLocalEpoch();
  // Owners are seat numbers from 1, and 0 means no owner. Seat 3 does not exist in a two-player
  // session, so the call changes neither the owner nor the epoch.
  SorvexLocalSetMenuOwner(3);
  EXPECT_EQ(SorvexLocalMenuOwner(), 0u) << "two players";
  EXPECT_EQ(SorvexLocalEpoch(), epoch);
  ASSERT_EQ(SorvexLocalConfigure(key(0, 0, 1, 3, 2)), 1);
  SorvexLocalSetMenuSelection(2);
  // The epoch is read after the selection is set to 2, so the step of 1 below belongs to the owner
  // change alone, which also puts the selection back to row 0.
  const uint64_t e3 = SorvexLocalEpoch();
  SorvexLocalSetMenuOwner(3);
  EXPECT_EQ(SorvexLocalMenuOwner(), 3u);
  EXPECT_EQ(SorvexLocalMenuSelection(), 0u);
  EXPECT_EQ(SorvexLocalEpoch(), e3 + 1);
  SorvexLocalSetMenuSelection(4);
  EXPECT_EQ(SorvexLocalMenuSelection(), 0u) << "rows 0-3 only";
}

// ---- "SVLOCAL2" ----------------------------------------------------------------------

TEST_F(LocalSessionTest, BlockSizeAndSetupSaveRoundTrip) {
  EXPECT_EQ(SorvexLocalSaveSize(), 280616u);
  std::vector<uint8_t> block(SorvexLocalSaveSize());
  EXPECT_FALSE(SorvexLocalSave(block.data(), static_cast<uint32_t>(block.size()))) << "off";
  ASSERT_EQ(SorvexLocalConfigure(key(3, 0, 1)), 1);
  // 1234 is 0x04D2, so byte 20 holds 0xD2 and byte 21 holds 0x04: the counter is stored low byte
  // first.
  SorvexLocalSetupTick(1234);
  // 0xFF does not fit the four bits this sound has in byte 32, so the save writes 8 and the
  // restore turns 8 back into 0xFF. A change to one side needs the same change to the other.
  g_local.sound.bytes[2] = 0xFF;
  EXPECT_FALSE(SorvexLocalSave(block.data(), static_cast<uint32_t>(block.size() - 1)));
  ASSERT_TRUE(SorvexLocalSave(block.data(), static_cast<uint32_t>(block.size())));
  EXPECT_EQ(memcmp(block.data(), "SVLOCAL2", 8), 0);
  EXPECT_EQ(block[20] | block[21] << 8, 1234) << "the set-up frame counter";
  EXPECT_EQ(block[32] & 0x0F, 8) << "0xFF stored as 8";
  EXPECT_EQ(block[37], 2);
  // The world area starts after the 80-byte header and must be all zero while no race exists,
  // since validation refuses a stray byte there.
  for (size_t i = 80; i < block.size(); i++) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(SorvexLocalValidate(block.data(), static_cast<uint32_t>(block.size())), 1);
  // The live values are changed first, so the checks after the restore can pass only on what the
  // block held.
  g_local.sound.bytes[2] = 0;
  SorvexLocalSetupTick(0);
  ASSERT_EQ(SorvexLocalRestore(block.data(), static_cast<uint32_t>(block.size())), 1);
  EXPECT_EQ(g_local.sound.bytes[2], 0xFF);
  EXPECT_EQ(g_local.setup_frame, 1234u);
  EXPECT_EQ(SorvexLocalSession(), nullptr);
}

TEST_F(LocalSessionTest, ValidateRefusesEachBrokenRule) {
  ASSERT_EQ(SorvexLocalConfigure(key(0, 0, 1, 3, 2)), 1);
  std::vector<uint8_t> good(SorvexLocalSaveSize());
  ASSERT_TRUE(SorvexLocalSave(good.data(), static_cast<uint32_t>(good.size())));
  const uint32_t course_end = total();
  // Each case changes one field of a valid three-player block, and the number in its name is the
  // rule it breaks. Byte 33 shows two of them: owner 4 is past the count of 3, while owner 1 is a
  // real seat but no race is running. Byte 32 holds a sound in its low half and the selection in
  // its high half, so 0x40 is row 4.
  const struct {
    const char* rule;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"2 magic", 0, 'X'},           {"2 version", 8, 6},         {"2 machine count", 12, 11},
      {"2 stored size", 16, 0},      {"3 course", 24, static_cast<uint8_t>(course_end)},
      {"4 machine P2", 27, 12},      {"4 flags", 28, 4},          {"4 running without set-up", 29, 1},
      {"5 sound 0", 30, 0x10},       {"5 sound 1", 31, 13},       {"5 sound 2", 32, 9},
      {"5 selection", 32, 0x40},     {"6 identity", 50, 1},       {"7 count", 37, 5},
      {"7 machine P4", 39, 12},      {"7 sound 5", 40, 6},        {"8 owner past count", 33, 4},
      {"8 owner without race", 33, 1}, {"8 sound 7", 36, 109},    {"9 spare", 44, 1},
      {"10 world area", 200, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    std::vector<uint8_t> b = good;
    b[c.at] = c.value;
    // The course takes two bytes, low byte first. Patching byte 24 alone could give a valid course
    // once the catalog has more than 255 entries.
    if (c.at == 24) b[25] = static_cast<uint8_t>(course_end >> 8);
    EXPECT_EQ(SorvexLocalValidate(b.data(), static_cast<uint32_t>(b.size())), 0);
    EXPECT_EQ(SorvexLocalRestore(b.data(), static_cast<uint32_t>(b.size())), 0);
  }
  EXPECT_EQ(SorvexLocalValidate(good.data(), static_cast<uint32_t>(good.size() - 1)), 0) << "1 size";
  SorvexTracksSetIdentitySaltForTest("other");
  SorvexTracksSetActiveForTest(true);
  EXPECT_EQ(SorvexLocalValidate(good.data(), static_cast<uint32_t>(good.size())), 0) << "foreign identity";
  // The identity is put back before the last check, so that accepting the same block again shows
  // the refusal came from the identity and not from the bytes.
  SorvexTracksSetActiveForTest(false);
  SorvexTracksSetIdentitySaltForTest(nullptr);
  EXPECT_EQ(SorvexLocalValidate(good.data(), static_cast<uint32_t>(good.size())), 1);
}

TEST_F(LocalSessionTest, MidRaceSaveRestoreSaveIsByteIdentical) {
  ASSERT_EQ(SorvexLocalConfigure(key(0, 0, 1)), 1);
  SorvexVersusSession* w = adopt_world(key(0, 0, 1));
  ASSERT_NE(w, nullptr);
  // The world is adopted directly and the course hook has not run, so the flag is set by hand: a
  // block with a running race but no set-up fails validation.
  g_local.setup_started = 1;
  g_local.fast_setup = 1;
  const uint16_t pads[4] = {0x100, 0x180, 0, 0};
  for (int i = 0; i < 300; i++) SorvexLocalTickInputs(pads);
  SorvexLocalSetMenuOwner(1);
  std::vector<uint8_t> first(SorvexLocalSaveSize()), second(SorvexLocalSaveSize());
  ASSERT_TRUE(SorvexLocalSave(first.data(), static_cast<uint32_t>(first.size())));
  EXPECT_EQ(first[29], 1);
  ASSERT_EQ(SorvexLocalValidate(first.data(), static_cast<uint32_t>(first.size())), 1);
  const uint64_t digest = SorvexVersusHash(SorvexLocalSession());
  // These extra frames run after the digest was taken, so the match below has to come from the
  // restored block and not from a session left standing still.
  for (int i = 0; i < 30; i++) SorvexLocalTickInputs(pads);
  ASSERT_EQ(SorvexLocalRestore(first.data(), static_cast<uint32_t>(first.size())), 1);
  EXPECT_EQ(SorvexVersusHash(SorvexLocalSession()), digest);
  EXPECT_EQ(SorvexLocalMenuOwner(), 1u);
  ASSERT_TRUE(SorvexLocalSave(second.data(), static_cast<uint32_t>(second.size())));
  EXPECT_EQ(first, second);
}

// ---- Title VS MODE row ------------------------------------------------------------------

struct VsMenuRow : testing::Test {
  Bytes saved_ram;
  // The whole guest RAM is saved because these tests write to it directly. $54 = 0 with $55 = 1 is
  // the title menu, outside which the row lets the pad through.
  void SetUp() override {
    saved_ram.assign(g_ram, g_ram + sizeof g_ram);
    SorvexVsMenuConfigure(true);  // no cartridge: the row works, its atlas draws nothing
    g_ram[0x54] = 0, g_ram[0x55] = 1, g_ram[0xC3] = 0, g_ram[0xF2] = 0;
  }
  void TearDown() override {
    SorvexVsMenuConfigure(false);
    memcpy(g_ram, saved_ram.data(), sizeof g_ram);
  }
  // The row acts on new presses, so the empty pad that follows releases the button. Without it a
  // second press of the same button would count as held. The result is what is left of the first
  // pad for the guest, 0 when the row swallowed it.
  uint16_t press(uint16_t pad) {
    const uint16_t out = SorvexVsMenuInput(pad, g_ram);
    SorvexVsMenuInput(0, g_ram);
    return out;
  }
};

TEST_F(VsMenuRow, DownOnTheLastRowSelectsAndConfirmsWithBStartOrA) {
  for (uint8_t row : {0, 1}) {
    g_ram[0x5A] = row;
    EXPECT_EQ(press(0x020), 0x020) << "Down passes on row " << int(row);
    EXPECT_FALSE(SorvexVsMenuSelected());
  }
  for (uint16_t confirm : {0x001, 0x008, 0x100}) {
    g_ram[0x5A] = 2;
    EXPECT_EQ(press(0x020), 0);
    ASSERT_TRUE(SorvexVsMenuSelected());
    // The rows are 20 lines apart from 104, so guest row 2 is at 144 and VS MODE comes next at
    // 164.
    EXPECT_EQ(g_ram[0x02CD], 164);
    EXPECT_EQ(g_ram[0x02D1], 172);
    for (uint16_t swallowed : {0x040, 0x080, 0x004, 0x200, 0x002, 0x400, 0x800}) EXPECT_EQ(press(swallowed), 0);
    EXPECT_TRUE(SorvexVsMenuSelected());
    g_ram[0x65] = g_ram[0x69] = 9;
    EXPECT_EQ(press(confirm), 0);
    EXPECT_TRUE(SorvexVsMenuPending());
    EXPECT_EQ(g_ram[0x5A], 0);
    EXPECT_EQ(g_ram[0x65], 0);
    EXPECT_EQ(g_ram[0x69], 0);
    EXPECT_EQ(g_ram[0x02CD], 104);
    // Asking for the request also consumes it: pending is true before this call and false after
    // it, so one confirm starts one session.
    EXPECT_TRUE(SorvexVsMenuRequested());
    EXPECT_FALSE(SorvexVsMenuPending());
  }
}

TEST_F(VsMenuRow, UpDeselectsAndVariantFifteenFollowsTheRecordsFlag) {
  g_ram[0x5A] = 2;
  press(0x020);
  EXPECT_EQ(press(0x010), 0);
  EXPECT_FALSE(SorvexVsMenuSelected());
  EXPECT_EQ(g_ram[0x02CD], 144);
  SorvexRuleProfile rules{};
  rules.always_records = 1;
  SorvexGameplaySetCurrent(&rules);
  // With variant 15 and the records rule on, R is 1 and the last guest row is 1 + R = 2, so Down
  // on row 1 still belongs to the guest.
  g_ram[0xF2] = 15;
  g_ram[0x5A] = 1;
  EXPECT_EQ(press(0x020), 0x020) << "row 1 is not the last with R = 1";
  g_ram[0x5A] = 2;
  EXPECT_EQ(press(0x020), 0);
  EXPECT_EQ(g_ram[0x02CD], 164) << "20R + 144";
  EXPECT_EQ(g_ram[0x02D1], 172);
  SorvexGameplayConfigure(nullptr, false, false);
}

TEST_F(VsMenuRow, TickPlacesTheTitleSpritesAndAHeldButtonIsNoPress) {
  g_ram[0x5A] = 1;
  SorvexVsMenuTick(g_ram);
  EXPECT_EQ(g_ram[0x0261], 104);
  EXPECT_EQ(g_ram[0x0275], 124);
  EXPECT_EQ(g_ram[0x0291], 144);
  EXPECT_EQ(g_ram[0x02CD], 124) << "the cursor follows the guest row";
  g_ram[0x5A] = 2;
  press(0x020);
  // 0xF3 is 0xFF with bits 2 and 3 cleared. The palette is in bits 1 to 3 of the attribute byte,
  // which leaves 001, and the other bits must stay as the guest set them.
  g_ram[0x0263] = 0xFF;
  SorvexVsMenuTick(g_ram);
  EXPECT_EQ(g_ram[0x0263], 0xF3) << "palette 1 while VS MODE is selected";
  SorvexVsMenuRestore(0);
  // The restored pad stands in for the previous frame, so Down that is already held after a load
  // has no edge. With 0 here it would select VS MODE at once.
  SorvexVsMenuRestoreInput(0x020);
  EXPECT_EQ(SorvexVsMenuInput(0x020, g_ram), 0x020) << "held since the load: passes, selects nothing";
  EXPECT_FALSE(SorvexVsMenuSelected());
  g_ram[0x54] = 2;
  EXPECT_EQ(SorvexVsMenuInput(0x008, g_ram), 0x008) << "outside the title menu";
}

}  // namespace
