// The online QA fixtures on a racing world: "crash" lands player 1 at rest
// on the course map's first void point at race tick 30, "teleport" stills
// the racing machines and puts the first of them on its checkpoint, with its
// line every 1000th tick. SORVEX_TEST_ONLINE_FIXTURE is read once per
// process, so each fixture runs as its own ctest process.
#include <cstdlib>
#include <string>

#include "game/online_frame.h"
#include "tests/game/versus/local_session_fixture.h"

namespace {

struct OnlineFixtureEnv : LocalSessionTest {
  SorvexVersusSession* w = nullptr;
  void SetUp() override {
    LocalSessionTest::SetUp();
    w = adopt_world(key(0, 0, 1));
    ASSERT_NE(w, nullptr);
    SorvexOnlineBeginPlayers(1, 0, 2);
    w->race_state = kSorvexRaceRunning;
    for (SorvexVersusMachine& m : w->machines) m.state.speed = 700;
  }
  void TearDown() override {
    SorvexOnlineEnd();
    LocalSessionTest::TearDown();
  }
  static bool Named(const char* name) {
    const char* v = getenv("SORVEX_TEST_ONLINE_FIXTURE");
    return v && std::string(v) == name;
  }
  static std::string Run() {
    testing::internal::CaptureStderr();
    SorvexOnlineFixtureFrame();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(OnlineFixtureEnv, CrashLandsPlayer1OnTheFirstVoidPoint) {
  if (!Named("crash")) GTEST_SKIP() << "ctest runs it with SORVEX_TEST_ONLINE_FIXTURE=crash";
  // With an empty map every point reads bank $7F byte 0; the cell pointer of
  // x 16-31 is made to name a cell at $7F:0040.
  w->wram[kSorvexWramBank7F + 2] = 0x40;
  const struct {
    uint8_t imported, attribute;
    const char* line;
  } cases[] = {
      {0, 0xD0, "online-crash-test: healthy landing on native void surface d0 at 16,0\n"},
      {1, 0x80, "online-crash-test: healthy landing on imported void surface 80 at 16,0\n"},
      {0, 0x80, ""},  // a native course's void starts above $CF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    w->wram[0x2000] = c.imported;
    w->wram[kSorvexWramBank7F + 0x40] = c.attribute;
    w->machines[0].state.x = 900;
    w->machines[0].state.speed = 700;
    w->race_tick = 29;
    EXPECT_EQ(Run(), "");
    w->race_tick = 30;
    EXPECT_EQ(Run(), c.line);
    if (*c.line) {
      EXPECT_EQ(w->machines[0].state.x, 16);
      EXPECT_EQ(w->machines[0].state.y, 0);
      EXPECT_EQ(w->machines[0].state.speed, 0) << "at rest";
    }
  }
  w->suspended = 1;
  w->wram[kSorvexWramBank7F + 0x40] = 0xD0;
  EXPECT_EQ(Run(), "") << "not while paused";
}

TEST_F(OnlineFixtureEnv, TeleportPutsTheFirstRacingMachineOnItsCheckpoint) {
  if (!Named("teleport")) GTEST_SKIP() << "ctest runs it with SORVEX_TEST_ONLINE_FIXTURE=teleport";
  w->machines[0].finish_state = kSorvexFinishDone;  // finished machines are left alone
  SorvexMachineState& s = w->machines[1].state;
  s.checkpoint_x = 500;
  s.checkpoint_y = 600;
  s.checkpoint = 3;
  w->frame = 999;
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(s.x, 500);
  EXPECT_EQ(s.y, 600);
  EXPECT_EQ(s.speed, 0);
  EXPECT_EQ(w->machines[0].state.speed, 700);
  w->frame = 1000;
  const std::string line = Run();
  EXPECT_EQ(line,
            "qa-teleport: course=0 player=2 lap=0 started=0 gates=0 cp=3 side=00 next=500,600 position=500,600 "
            "count=1 crossing=0 tick=1000\n");
}

}  // namespace
