// The online phases with a native world: loading becomes the race once the
// world exists, the pause menu belongs to the first seat that presses Start
// and only its owner drives it, and the results menu follows seat 1 alone,
// B confirming as well.
#include "tests/game/local_versus_seam.h"
#include "tests/game/versus/local_session_fixture.h"

namespace {

constexpr uint16_t B = 0x001, Start = 0x008, Up = 0x010, Down = 0x020, A = 0x100;

struct OnlineRace : LocalSessionTest {
  void TearDown() override {
    SorvexOnlineEnd();
    LocalSessionTest::TearDown();
  }
  static SorvexOnlineState State() {
    SorvexOnlineState s;
    memcpy(&s, SorvexOnlineCompleted(), sizeof s);
    return s;
  }
  // One frame as the shell runs it: the phases, then the native race when
  // the frame is not a menu frame. The words as the phases left them.
  static std::vector<uint16_t> Frame(std::vector<uint16_t> pads, bool* menu = nullptr) {
    pads.resize(4);
    const bool m = SorvexOnlineTickInputs(pads.data());
    if (!m) SorvexLocalTickInputs(pads.data());
    if (menu) *menu = m;
    return pads;
  }
  static std::vector<uint16_t> Press(std::vector<uint16_t> pads, bool* menu = nullptr) {
    Frame({});
    return Frame(std::move(pads), menu);
  }
  // Three seats in the race on a world adopted as the capture leaves it.
  SorvexVersusSession* Race() {
    SorvexOnlineBeginPlayers(1, 2, 3);
    uint8_t block[kSorvexOnlineBlockSize];
    SorvexOnlineSave(block);
    block[38] = 4;
    EXPECT_EQ(SorvexOnlineRestore(block), 1);
    bool menu = true;
    Frame({A, A, A}, &menu);
    EXPECT_FALSE(menu);
    EXPECT_EQ(State().phase, 4) << "no world yet";
    SorvexVersusSession* w = adopt_world(State().key);
    Frame({A, A, A}, &menu);
    EXPECT_FALSE(menu) << "loading is no menu frame";
    const SorvexOnlineState s = State();
    EXPECT_EQ(s.phase, 5) << "the world exists";
    for (int i = 0; i < 4; i++) EXPECT_EQ(s.pad[i], 0x0FFF) << "held: the next press needs a release";
    return w;
  }
};

TEST_F(OnlineRace, ThePauseMenuBelongsToTheFirstSeatAndOnlyItsOwnerDrivesIt) {
  SorvexVersusSession* w = Race();
  ASSERT_NE(w, nullptr);
  std::vector<uint16_t> out = Press({0, Start, Start});
  EXPECT_EQ(SorvexLocalMenuOwner(), 2u) << "seats 2 and 3 together: seat 2";
  EXPECT_EQ(out[1], 0) << "the owner's input does not reach the race";
  Press({Down, 0, Down});
  EXPECT_EQ(SorvexLocalMenuSelection(), 0u) << "other seats do not move the menu";
  Press({0, Up});
  EXPECT_EQ(SorvexLocalMenuSelection(), 3u) << "MAIN MENU, wrapping";
  Press({0, Down});
  Press({0, Down});
  EXPECT_EQ(SorvexLocalMenuSelection(), 1u) << "RESTART RACE";
  bool menu = true;
  out = Press({0, A, Start}, &menu);
  EXPECT_FALSE(menu) << "still racing";
  EXPECT_EQ(SorvexLocalMenuOwner(), 0u);
  EXPECT_EQ(SorvexLocalMenuSelection(), 0u);
  EXPECT_EQ(w->race_state, kSorvexRaceCountdown) << "restarted, every seat ready";
  SorvexOnlineState s = State();
  EXPECT_EQ(s.release_mask, 7);
  EXPECT_EQ(out, std::vector<uint16_t>(4, 0));
  // B closes the menu; Start confirms like A.
  Press({0, 0, Start});
  EXPECT_EQ(SorvexLocalMenuOwner(), 3u);
  Press({0, 0, B}, &menu);
  EXPECT_FALSE(menu);
  EXPECT_EQ(SorvexLocalMenuOwner(), 0u);
  Press({Start});
  Press({Up});
  Press({Start}, &menu);
  EXPECT_TRUE(menu) << "MAIN MENU leaves the race";
  s = State();
  EXPECT_EQ(s.phase, 0);
  EXPECT_EQ(s.ready, 0);
  EXPECT_EQ(s.release_mask, 7);
}

TEST_F(OnlineRace, ResultsFollowSeat1AndBConfirms) {
  SorvexVersusSession* w = Race();
  ASSERT_NE(w, nullptr);
  Press({0, Start});
  SorvexVersusEndRace(w);
  ASSERT_EQ(w->race_state, kSorvexRaceFinished);
  Frame({});
  EXPECT_EQ(SorvexLocalMenuOwner(), 0u) << "the finish clears the owner";
  for (int i = 0; i < 2000 && !SorvexLocalMenuReady(); i++) Frame({});
  ASSERT_TRUE(SorvexLocalMenuReady());
  Press({0, A, A});
  EXPECT_EQ(w->race_state, kSorvexRaceFinished) << "only seat 1 drives the results";
  Press({Up});
  EXPECT_EQ(SorvexLocalMenuSelection(), 1u) << "CHANGE RACE, wrapping over two rows";
  bool menu = false;
  Press({B}, &menu);
  EXPECT_TRUE(menu);
  const SorvexOnlineState s = State();
  EXPECT_EQ(s.phase, 1) << "machine select";
  EXPECT_EQ(s.ready, 0);
  EXPECT_EQ(s.release_mask, 7);
}

}  // namespace
