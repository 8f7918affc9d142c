// The local versus set-up pages: device binding through the keyboard words,
// the player-count, machine, league and course pages, the pause and results
// menus of a race, the scrolling course name and the pages as drawn.
#include <SDL.h>

#include <memory>

#include "game/versus/versus_controls.h"
#include "tests/game/versus/local_session_fixture.h"

namespace {

// Each button is its own bit, so one word can hold several at once: A | Right is 0x180.
constexpr uint16_t B = 0x001, Start = 0x008, Up = 0x010, Down = 0x020, Right = 0x080, A = 0x100,
                   X = 0x200;

struct ControlsDeleter {
  void operator()(SorvexLocalControls* c) const { SorvexLocalControlsDestroy(c); }
};
using ControlsPtr = std::unique_ptr<SorvexLocalControls, ControlsDeleter>;

// The words stay as set between updates, so a button counts as held until release() zeroes them.
// The tests use this to tell a fresh press from a held one.
struct Controls : LocalSessionTest {
  ControlsPtr c;
  uint16_t words[4] = {};
  // Can be called again within a test; the reset destroys the previous controls first. The ASSERT
  // returns from this helper alone, so the calling test still runs on after a failed create.
  void make(SorvexVersusKey k, bool keyboards = true) {
    c.reset(SorvexLocalControlsCreate(k, false));
    ASSERT_NE(c, nullptr);
    if (!keyboards) return;
    // Kind 1 asks for a keyboard. All four seats are passed whatever the key's count is; seats
    // beyond the count stay at device -2.
    const int32_t kinds[4] = {1, 1, 1, 1};
    const char names[160] = {};
    SorvexLocalControlsAssignPlayers(c.get(), kinds, names, 4);
    // Clears words left over from earlier controls and runs one update with every button up, so
    // the first press of a test is a new one.
    release();
  }
  uint32_t update() { return SorvexLocalControlsUpdateKeyboards(c.get(), words); }
  void release() {
    memset(words, 0, sizeof words);
    update();
  }
  // Player p (0-based) presses and releases; the result of the press.
  uint32_t press(uint32_t p, uint16_t bits) {
    // Replaces player p's whole word. The other players' words go into the same update as they
    // stand, and release() then clears those too.
    words[p] = bits;
    // A press costs two updates, this one and the one in release(), whose result is dropped. Tests
    // that count updates depend on this.
    const uint32_t r = update();
    release();
    return r;
  }
  void confirm_all() {
    // Bits 48-55 of the key hold the player count. The last confirmation is the one that turns the
    // page.
    for (uint32_t p = 0; p < ((c->key >> 48) & 0xFF); p++) press(p, A);
  }
};

TEST_F(Controls, CreateNormalisesTheCountAndRefusesOthers) {
  EXPECT_EQ(SorvexLocalControlsCreate(key(0, 0, 1, 1), false), nullptr);
  EXPECT_EQ(SorvexLocalControlsCreate(key(0, 0, 1, 5), false), nullptr);
  // A course number past the first league's courses must select league 1, and a count of 0 is
  // accepted and becomes 2, whereas 1 and 5 give null.
  make(key(SorvexLocalCourseCount(0) + 1, 0, 1, 0), false);
  EXPECT_EQ((SorvexLocalControlsConfig(c.get()) >> 48) & 0xFF, 2u);
  EXPECT_EQ(c->league, 1u) << "the league of the key's course";
  EXPECT_TRUE(SorvexLocalControlsSetup(c.get()));
  for (int p = 0; p < 4; p++) EXPECT_EQ(c->device[p], -2);
  ControlsPtr resumed(SorvexLocalControlsCreate(key(0, 0, 1), true));
  EXPECT_FALSE(SorvexLocalControlsSetup(resumed.get()));
  const int32_t kinds[2] = {1, 1};
  SorvexLocalControlsAssignPlayers(resumed.get(), kinds, "", 2);
  EXPECT_EQ(resumed->assigned, 0) << "a resume record ignores the launcher";
  EXPECT_FALSE(SorvexLocalControlsSetup(nullptr));
  EXPECT_EQ(SorvexLocalControlsPage(nullptr), 0u);
}

TEST_F(Controls, AssignedKeyboardsReadTheirOwnWordsAndTheClaimLatches) {
  make(key(0, 0, 1));
  EXPECT_EQ(c->device[0], -1);
  EXPECT_EQ(c->device[1], -1);
  EXPECT_EQ(c->device[2], -2) << "beyond the count";
  words[0] = Right;
  words[1] = 0;
  update();
  uint16_t in[4];
  SorvexLocalControlsInputs(c.get(), in);
  EXPECT_EQ(in[0], Right);
  EXPECT_EQ(in[1], 0);
  release();
  // No launcher assignment: Start claims the keyboard once, and the claiming
  // press does not confirm.
  make(key(0, 0, 1), false);
  words[0] = Start;
  update();
  EXPECT_EQ(c->device[0], -1);
  EXPECT_EQ(c->confirmed[0], 0);
  // The words are unchanged since the claim, so this update sees Start held, not pressed again.
  update();
  EXPECT_EQ(c->confirmed[0], 0) << "held: the latch keeps it 0";
  release();
  // After a release the same Start is a new press from a seat that already has its device, so it
  // confirms instead of claiming.
  words[0] = Start;
  update();
  EXPECT_EQ(c->device[1], -2) << "a second keyboard claim is refused";
  EXPECT_EQ(c->confirmed[0], 1);
}

// Two players on one keyboard: each claims a seat with the Start of their
// own layout, in either order, and the claim does not confirm.
TEST_F(Controls, EachKeyboardLayoutsStartClaimsItsOwnSeat) {
  for (const bool second_first : {false, true}) {
    SCOPED_TRACE(second_first);
    // New controls for each order, so seats claimed in the first pass do not carry over into the
    // second.
    make(key(0, 0, 1, 3), false);
    const uint32_t order[2] = {second_first ? 1u : 0u, second_first ? 0u : 1u};
    for (uint32_t p : order) {
      words[p] = Start;
      update();
      EXPECT_EQ(c->device[p], -1) << p;
      EXPECT_EQ(c->confirmed[p], 0) << p;
      release();
    }
    EXPECT_EQ(c->device[2], -2) << "player 3 pressed nothing";
    words[1] = Right;
    update();
    uint16_t in[4];
    SorvexLocalControlsInputs(c.get(), in);
    EXPECT_EQ(in[1], Right) << "player 2 reads its own layout";
    EXPECT_EQ(in[0], 0);
    release();
  }
}

// The launcher's defaults put player 2 on a gamepad; with none connected
// player 2 plays on the keyboard instead.
TEST_F(Controls, PlayerTwoWithoutAGamepadTakesTheKeyboard) {
  // With a count of three, seat 2 is in play, so its -2 below comes from having no keyboard to
  // fall back on and not from being beyond the count.
  make(key(0, 0, 1, 3), false);
  const int32_t kinds[4] = {1, 2, 2, 2};
  const char names[160] = {};
  SorvexLocalControlsAssignPlayers(c.get(), kinds, names, 4);
  release();
  EXPECT_EQ(c->device[0], -1);
  EXPECT_EQ(c->device[1], -1);
  EXPECT_EQ(c->device[2], -2) << "only player 2 has a keyboard layout by default";
}

TEST_F(Controls, PlayerCountPageWrapsAndFreesSeats) {
  make(key(0, 0, 1, 4));
  // Player 2 confirms first so that the clearing after the count change has something to clear.
  press(1, A);
  EXPECT_EQ(press(0, X), 0u);
  ASSERT_EQ(SorvexLocalControlsPage(c.get()), 3u);
  press(0, Down);  // 4 -> 2
  EXPECT_EQ((c->key >> 48) & 0xFF, 2u);
  EXPECT_EQ(c->device[2], -2);
  EXPECT_EQ(c->device[3], -2);
  EXPECT_EQ(c->confirmed[1], 0) << "a change clears the confirmations";
  press(0, Up);  // 2 -> 4
  EXPECT_EQ((c->key >> 48) & 0xFF, 4u);
  EXPECT_EQ(c->device[0], -1) << "the wrap keeps the devices";
  press(0, A);
  EXPECT_EQ(SorvexLocalControlsPage(c.get()), 0u);
}

TEST_F(Controls, MachinePageMovesLocksAndLeaves) {
  make(key(0, 0, 1));
  const uint32_t before = (c->key >> 16) & 0xFF;
  press(0, Right);
  const uint32_t moved = (c->key >> 16) & 0xFF;
  EXPECT_NE(moved, before);
  // The lock count below only means something if the move is still running here, two updates after
  // it began.
  ASSERT_NE(c->move_direction[0], 0);
  // The move's own release is update 1 and five presses of two updates each are 2-11, all ignored.
  // The sixth press lands on update 12 and confirms.
  for (int i = 0; i < 5; i++) press(0, A);  // updates 2-11 after the move
  EXPECT_EQ(c->confirmed[0], 0) << "locked for 11 updates after a move";
  press(0, A);
  EXPECT_EQ(c->confirmed[0], 1);
  EXPECT_EQ(SorvexLocalControlsPage(c.get()), 0u) << "player 2 has not confirmed";
  press(1, A);
  EXPECT_EQ(SorvexLocalControlsPage(c.get()), 1u) << "everyone confirmed with a device";
  SorvexLocalControlsBack(c.get());
  // Stepping back from the league page returns 0, not the leave result, and drops the
  // confirmations so that the machines can be chosen again.
  EXPECT_EQ(update(), 0u);
  EXPECT_EQ(SorvexLocalControlsPage(c.get()), 0u);
  EXPECT_EQ(c->confirmed[0], 0);
  release();
  EXPECT_EQ(press(1, B), kSorvexLocalLeave) << "unconfirmed B leaves versus";
}

TEST_F(Controls, LeagueConfirmPicksItsFirstCourseAndCourseConfirmStarts) {
  // Starting on the third course shows that a league change goes to course 0 of the new league and
  // does not keep position 2.
  make(key(2, 0, 1));  // the first league's third course
  confirm_all();
  ASSERT_EQ(SorvexLocalControlsPage(c.get()), 1u);
  press(0, Down);
  EXPECT_EQ(c->league, 1u);
  // Player 2 confirms the league that player 1 moved to, so one player's confirmation is enough on
  // this page.
  EXPECT_EQ(press(1, A), 0u);
  ASSERT_EQ(SorvexLocalControlsPage(c.get()), 2u);
  EXPECT_EQ(c->key & 0xFFFF, SorvexLocalCourseId(1, 0)) << "another league: its first course";
  press(0, Down);
  EXPECT_EQ(c->key & 0xFFFF, SorvexLocalCourseId(1, 1));
  // From course 1 the first Up reaches course 0 and the second wraps to the league's last course.
  press(0, Up);
  press(0, Up);
  EXPECT_EQ(c->key & 0xFFFF, SorvexLocalCourseId(1, SorvexLocalCourseCount(1) - 1)) << "wraps";
  SorvexLocalControlsBack(c.get());
  update();
  release();
  EXPECT_EQ(press(0, A), 0u) << "same league: the course stays";
  EXPECT_EQ(c->key & 0xFFFF, SorvexLocalCourseId(1, SorvexLocalCourseCount(1) - 1));
  EXPECT_EQ(press(1, Start), kSorvexLocalStart);
  EXPECT_FALSE(SorvexLocalControlsSetup(c.get()));
}

TEST_F(Controls, PauseBelongsToItsOpenerAndResultsToEveryone) {
  ASSERT_EQ(SorvexLocalConfigure(key(0, 0, 1)), 1);
  SorvexVersusSession* w = adopt_world(key(0, 0, 1));
  ASSERT_NE(w, nullptr);
  make(key(0, 0, 1));
  SorvexLocalControlsLoaded(c.get());
  release();
  words[0] = Right;
  words[1] = Start;
  update();
  // The owner is the player number counted from 1, with 0 for no open menu, so player 2 reads as
  // 2.
  EXPECT_EQ(SorvexLocalMenuOwner(), 2u);
  uint16_t in[4];
  SorvexLocalControlsInputs(c.get(), in);
  EXPECT_EQ(in[0], Right) << "player 1 keeps racing";
  EXPECT_EQ(in[1], 0);
  release();
  EXPECT_EQ(press(0, A), 0u);
  EXPECT_EQ(SorvexLocalMenuOwner(), 2u) << "only the owner drives the pause menu";
  words[1] = A;
  EXPECT_EQ(update(), 0u) << "CONTINUE";
  EXPECT_EQ(SorvexLocalMenuOwner(), 0u);
  // A is still held from CONTINUE. The newly added Right is suppressed with it, because the latch
  // blanks the player's whole word until everything is released.
  words[1] = A | Right;
  update();
  SorvexLocalControlsInputs(c.get(), in);
  EXPECT_EQ(in[1], 0) << "latched until released";
  release();
  words[1] = Right;
  update();
  SorvexLocalControlsInputs(c.get(), in);
  EXPECT_EQ(in[1], Right);
  release();
  SorvexVersusEndRace(w);
  // The results menu takes input after a minimum display time; a large tick count skips the wait.
  g_local.result_ticks = 100000;  // shown long enough
  update();
  ASSERT_TRUE(SorvexLocalMenuReady());
  // Player 2 moves the selection down and player 1 moves it back up, so the results menu has no
  // single owner.
  press(1, Down);
  EXPECT_EQ(SorvexLocalMenuSelection(), 1u);
  press(0, Up);
  EXPECT_EQ(press(0, B), 0u) << "B confirms RACE AGAIN";
  EXPECT_EQ(SorvexLocalSession()->race_state, kSorvexRaceCountdown) << "every player ready";
  EXPECT_EQ(SorvexLocalMenuSelection(), 0u);
}

TEST_F(Controls, PagesDrawNothingTooSmallAndMatchTheirGoldens) {
  ASSERT_EQ(SorvexLocalConfigure(key(0, 0, 1)), 1);
  make(key(0, 0, 1));
  std::vector<uint32_t> frame(256 * 448, 0x12345678u);
  // One row short of 448 must leave the marker colour in place.
  SorvexLocalControlsDraw(c.get(), frame.data(), 256, 447);
  EXPECT_EQ(frame[0], 0x12345678u);
  SorvexLocalControlsDraw(c.get(), frame.data(), 256, 448);
  EXPECT_EQ(frame[0], 0u) << "the machine panes are copied whole from their cleared scratch";
  const auto crc = [&] {
    uint32_t h = 2166136261u;
    // FNV-1a folded over whole 32-bit pixels instead of bytes, so the values differ from a
    // bytewise hash of the same frame. Pixel order matters.
    for (uint32_t v : frame) h = (h ^ v) * 16777619u;
    return h;
  };
  const uint32_t machines = crc();
  press(0, X);
  SorvexLocalControlsDraw(c.get(), frame.data(), 256, 448);
  const uint32_t count_page = crc();
  EXPECT_EQ(frame[0], 0xFF000000u);
  EXPECT_NE(count_page, machines);
  // Closes the count page first; the confirmations that follow belong to the machine page.
  press(0, A);
  confirm_all();
  ASSERT_EQ(SorvexLocalControlsPage(c.get()), 1u);
  SorvexLocalControlsDraw(c.get(), frame.data(), 256, 448);
  const uint32_t league_page = crc();
  EXPECT_NE(league_page, machines);
  EXPECT_NE(league_page, count_page);
  press(0, A);
  ASSERT_EQ(SorvexLocalControlsPage(c.get()), 2u);
  SorvexLocalControlsDraw(c.get(), frame.data(), 256, 448);
  const uint32_t course_page = crc();
  EXPECT_NE(course_page, league_page);
  // Goldens of the four pages over the art ROM (FNV-1a of the pixels).
  EXPECT_EQ(machines, 2099778891u);
  // The inequalities above show only that the pages differ; these values pin the exact pixels, so
  // an intended change to the drawing or to the art ROM data needs new ones.
  EXPECT_EQ(count_page, 343161133u);
  EXPECT_EQ(league_page, 1812273100u);
  EXPECT_EQ(course_page, 2607605837u);
}

}  // namespace
