// The online versus phases over the built-in course catalog: the state
// record, the "SVONLINE" block's rules, and the menu phases stepped from
// scripted pads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/versus/versus.h"
#include "tests/game/local_versus_seam.h"

namespace {

constexpr uint16_t B = 0x001, Start = 0x008, Up = 0x010, Down = 0x020, Right = 0x080, A = 0x100;

struct OnlinePhases : testing::Test {
  ScopedStockCourses courses;
  void TearDown() override {
    SorvexOnlineEnd();
    SorvexLocalDisable();
  }
  // Copies the record out, so a snapshot such as `moved` keeps its tick and key while later frames
  // step the phases.
  static SorvexOnlineState state() {
    SorvexOnlineState s;
    memcpy(&s, SorvexOnlineCompleted(), sizeof s);
    return s;
  }
  // One frame with these pads (seats past the list read 0); the words as the
  // phases left them.
  static std::vector<uint16_t> frame(std::vector<uint16_t> pads, bool* menu = nullptr) {
    // The tick call gets a pointer to four words, so a shorter list is filled with zeros;
    // `frame({})` therefore releases every seat.
    pads.resize(4);
    const bool m = SorvexOnlineTickInputs(pads.data());
    if (menu) *menu = m;
    return pads;
  }
  // Presses `word` on seat `seat` after a frame of release.
  static void press(unsigned seat, uint16_t word, unsigned seats = 4) {
    // Buttons act when newly pressed, so the release makes `word` count even if the seat held it
    // before. Each press thus costs two ticks.
    frame({});
    std::vector<uint16_t> pads(seats);
    pads[seat] = word;
    frame(pads);
  }
  static void machine_select(unsigned seats) {
    SorvexOnlineBeginPlayers(1, 0, seats);
    SorvexOnlineEnterVs();
    frame({});  // every seat releases
  }
};

TEST_F(OnlinePhases, BeginFillsTheRecordOrSwitchesOff) {
  SorvexOnlineBeginPlayers(2, 2, 3);
  ASSERT_TRUE(SorvexOnlineEnabled());
  EXPECT_EQ(SorvexOnlineView(), 2);
  const uint8_t* r = SorvexOnlineCompleted();
  // Key bytes, lowest first: course in bytes 0 and 1, machines of seats 1 to 4 in bytes 2 to 5,
  // seat count in byte 6. The fourth machine is filled in though three seats play.
  const uint8_t key[8] = {0, 0, 0, 1, 2, 3, 3, 0};
  EXPECT_EQ(memcmp(r + 0x30, key, 8), 0) << "course 0, machines 0-3, three seats";
  EXPECT_EQ(r[0x44], 2);
  EXPECT_EQ(r[0x42], 0);
  const struct {
    unsigned aspect, seat, seats;
  } refused[] = {{3, 0, 2}, {1, 2, 2}, {1, 0, 1}, {1, 0, 5}};
  for (const auto& c : refused) {
    // Starting a good session first proves that the refused call switches it off; otherwise the
    // state left by the previous row would pass the checks.
    SorvexOnlineBeginPlayers(1, 0, 2);
    SorvexOnlineBeginPlayers(c.aspect, c.seat, c.seats);
    EXPECT_FALSE(SorvexOnlineEnabled()) << c.aspect << " " << c.seat << " " << c.seats;
    EXPECT_EQ(SorvexOnlineView(), -1);
    const uint8_t zero[kSorvexOnlineRecordSize] = {};
    EXPECT_EQ(memcmp(SorvexOnlineCompleted(), zero, sizeof zero), 0);
  }
  bool menu = true;
  frame({Start}, &menu);
  EXPECT_FALSE(menu) << "off: the guest runs";
}

TEST_F(OnlinePhases, BlockRoundTripsAndEachRuleRefusesItsMutation) {
  machine_select(4);
  press(1, Right);  // a move: seat tick, direction, machine
  press(0, A);
  uint8_t block[kSorvexOnlineBlockSize], again[kSorvexOnlineBlockSize];
  SorvexOnlineSave(block);
  EXPECT_EQ(memcmp(block, "SVONLINE\4\0\0\0", 12), 0);
  EXPECT_EQ(block[38], 1);
  EXPECT_EQ(block[39], 1) << "seat 1 ready";
  EXPECT_EQ(block[63], 4);
  EXPECT_EQ(block[62], 2) << "seat 2 stepped right";
  ASSERT_EQ(SorvexOnlineValidate(block), 1);
  press(2, Right);  // the live state moves on
  // Without the change above, a restore that did nothing would still pass the comparison.
  ASSERT_EQ(SorvexOnlineRestore(block), 1);
  SorvexOnlineSave(again);
  EXPECT_EQ(memcmp(block, again, sizeof block), 0) << "save, restore, save";

  // Each value falls outside its field's rule. Pads are stored low byte first, so 0x10 at offset
  // 33 sets bit 12, past the twelve buttons; 0x10 in the ready byte at 39 is bit 4, a fifth seat.
  const struct {
    const char* what;
    int at;
    uint8_t value;
  } mutations[] = {{"magic", 0, 'X'},           {"version", 8, 3},          {"version high", 11, 1},
                   {"course past the end", 29, 0xFF}, {"machine 1", 30, 12},  {"machine 2", 31, 12},
                   {"pad 1", 33, 0x10},         {"pad 2", 35, 0x10},        {"league", 36, 0xFF},
                   {"phase", 38, 7},            {"ready", 39, 0x10},        {"aspect", 40, 3},
                   {"byte 41", 41, 1},          {"byte 42", 42, 1},         {"load failed", 43, 2},
                   {"failed tick", 27, 1},      {"seat tick 1", 51, 1},     {"seat tick 2", 59, 1},
                   {"release mask", 60, 0x10},  {"move 1", 61, 3},          {"move 2", 62, 3},
                   {"seat count 1", 63, 1},     {"seat count 5", 63, 5},    {"machine 3", 64, 12},
                   {"pad 3", 66, 0x10},         {"seat tick 3", 74, 1},     {"move 3", 75, 3},
                   {"machine 4", 76, 12},       {"pad 4", 78, 0x10},        {"seat tick 4", 86, 1},
                   {"move 4", 87, 3},           {"byte 88", 88, 1},         {"byte 127", 127, 1}};
  for (const auto& m : mutations) {
    uint8_t bad[kSorvexOnlineBlockSize];
    memcpy(bad, block, sizeof bad);
    bad[m.at] = m.value;
    EXPECT_EQ(SorvexOnlineValidate(bad), 0) << m.what;
    EXPECT_EQ(SorvexOnlineRestore(bad), 0) << m.what;
  }
  EXPECT_EQ(SorvexOnlineValidate(nullptr), 0);

  // The block itself is still valid; restore also compares it with the running session, so seat
  // count and aspect must match and a session must be on.
  SorvexOnlineBeginPlayers(1, 0, 2);
  EXPECT_EQ(SorvexOnlineRestore(block), 0) << "a 4-seat block in a 2-seat session";
  SorvexOnlineBeginPlayers(2, 0, 4);
  EXPECT_EQ(SorvexOnlineRestore(block), 0) << "another aspect";
  SorvexOnlineEnd();
  EXPECT_EQ(SorvexOnlineRestore(block), 0) << "off";
}

TEST_F(OnlinePhases, EnteringMachineSelectHoldsEveryPadAndSeat1sBackReturnsToTheTitle) {
  SorvexOnlineBeginPlayers(1, 1, 2);
  frame({A, A});
  SorvexOnlineEnterVs();
  SorvexOnlineState s = state();
  EXPECT_EQ(s.phase, 1);
  // Entry marks all twelve buttons as held, even for the two seats this session lacks, so a button
  // kept down is no new press on the next frame.
  for (int i = 0; i < 4; i++) EXPECT_EQ(s.pad[i], 0x0FFF) << i;
  EXPECT_EQ(s.seat_tick[0], s.tick);
  // Both seats keep holding A from the title: nobody becomes ready.
  bool menu = false;
  const std::vector<uint16_t> out = frame({A, A}, &menu);
  EXPECT_TRUE(menu);
  EXPECT_EQ(out[0], 0) << "the release mask reads held words as 0";
  EXPECT_EQ(state().ready, 0);
  press(1, B, 2);
  EXPECT_EQ(state().phase, 1) << "seat 2's B while not ready does nothing";
  press(1, A, 2);
  // `ready` holds one bit per seat, so seat index 1 alone gives 2.
  EXPECT_EQ(state().ready, 2);
  press(1, B, 2);
  EXPECT_EQ(state().ready, 0) << "B takes the confirm back";
  press(0, B, 2);
  s = state();
  EXPECT_EQ(s.phase, 0) << "seat 1's B returns all to the title";
  EXPECT_EQ(s.release_mask, 3);
}

TEST_F(OnlinePhases, ThreeSeatsReachTheLeagueOnTheThirdConfirm) {
  machine_select(3);
  press(0, A, 3);
  press(2, Start, 3);
  EXPECT_EQ(state().phase, 1);
  frame({});
  bool menu = false;
  frame({0, A, 0}, &menu);
  EXPECT_TRUE(menu);
  EXPECT_EQ(state().phase, 2);
}

TEST_F(OnlinePhases, AMoveLocksItsSeatForElevenTicks) {
  machine_select(2);
  press(0, Right, 2);
  const SorvexOnlineState moved = state();
  EXPECT_EQ(moved.move_direction[0], 2);
  EXPECT_NE((moved.key >> 16) & 0xFF, 0u);
  EXPECT_EQ(moved.seat_tick[0], moved.tick);
  // Ticks 1-11 after the move: a fresh confirm each other tick is ignored.
  for (int t = 1; t <= 11; t++) frame({t % 2 ? (uint16_t)A : (uint16_t)0});
  EXPECT_EQ(state().tick, moved.tick + 11);
  EXPECT_EQ(state().ready, 0) << "locked, confirm included";
  frame({A});  // tick 12
  EXPECT_EQ(state().ready, 0) << "A was already held";
  frame({});
  frame({A});
  EXPECT_EQ(state().ready, 1);
}

TEST_F(OnlinePhases, LeagueAndCourseFollowSeat1AndARefusedLoadFails) {
  ASSERT_GT(SorvexLocalCupCount(), 1u);
  machine_select(2);
  press(0, A, 2);
  press(1, A, 2);
  ASSERT_EQ(state().phase, 2);
  press(1, Down, 2);
  EXPECT_EQ(state().league, 0) << "seat 2 does not drive the league page";
  press(0, Down, 2);
  EXPECT_EQ(state().league, 1);
  press(0, Up, 2);
  press(0, Up, 2);
  EXPECT_EQ(state().league, SorvexLocalCupCount() - 1) << "wraps";
  press(0, Down, 2);
  press(0, Down, 2);
  press(0, A, 2);
  SorvexOnlineState s = state();
  EXPECT_EQ(s.phase, 3);
  EXPECT_EQ(s.key & 0xFFFF, SorvexLocalCourseId(1, 0)) << "the league's first course";
  press(0, Down, 2);
  EXPECT_EQ(state().key & 0xFFFF, SorvexLocalCourseId(1, 1));
  press(0, B, 2);
  EXPECT_EQ(state().phase, 2);
  // Confirming the league again must keep its second course; a reset would show course index 0.
  press(0, A, 2);
  EXPECT_EQ(state().key & 0xFFFF, SorvexLocalCourseId(1, 1)) << "a course of the league stays";
  press(0, Start, 2);  // no stock tables here: the course load is refused
  s = state();
  EXPECT_EQ(s.phase, 6);
  EXPECT_EQ(s.load_failed, 1);
  EXPECT_EQ(s.failed_tick, s.tick);
  bool menu = false;
  frame({}, &menu);
  EXPECT_TRUE(menu) << "the failed phase is a menu frame";
}

TEST_F(OnlinePhases, LoadingWaitsForTheWorldAndTickPacksTheWords) {
  SorvexOnlineBeginPlayers(1, 0, 2);
  // Seat 1 sits in bits 0 to 11 and seat 2 in bits 12 to 23, making 0x456123. The tick sets the
  // top two bits, so the title passes on 0xC0456123.
  uint32_t packed = 0x123 | 0x456 << 12;
  EXPECT_FALSE(SorvexOnlineTick(&packed)) << "the title runs the guest";
  EXPECT_EQ(packed, 0xC0000000u | 0x123 | 0x456 << 12);
  // Entering sets the release mask, so the same held words now come back empty apart from the top
  // two bits.
  SorvexOnlineEnterVs();
  packed = 0x123 | 0x456 << 12;
  EXPECT_TRUE(SorvexOnlineTick(&packed));
  EXPECT_EQ(packed, 0xC0000000u) << "released seats read 0";
  // The session is put straight into phase 4, since walking there by pads ends in phase 6 when the
  // course load is refused.
  ASSERT_EQ(online_restore_phase(4), 1);
  bool menu = true;
  // Phase 4 hands the frame to the guest and does not react to Start while it waits.
  frame({Start, Start}, &menu);
  EXPECT_FALSE(menu);
  EXPECT_EQ(state().phase, 4) << "no world yet";
}

}  // namespace
