// A failed online course load through the netplay glue on the versus
// cartridge: the main loop's online frame (admission, the published pads to
// the frame, the finish) over a recording console session drives the real
// phases to the course page, the course load is refused, and the glue waits
// in the failed phase until every peer has confirmed the failure tick (or
// the peer has been silent 10,000 ms) before its admission ends the match.
#include <memory>

#include "framework/snes_osd.h"
#include "game/versus/versus_netplay_internal.h"
#include "game/versus/versus_shell.h"
#include "launcher/halcyn_launcher.h"
#include "tests/fakes/fake_console_netplay.h"
#include "tests/game/online_shell.h"

namespace {

struct NetplayFailedLoad : OnlineShell {
  FakeConsoleNetplay console;
  std::vector<std::unique_ptr<cpt::ScopedEnv>> env;
  int running = 1;

  void SetUp() override {
    OnlineShell::SetUp();
    for (const char* n : {"SNES_NET_MODE", "SORVEX_NET_ASPECT", "SORVEX_TEST_ONLINE_FIXTURE", "SNES_NETPLAY",
                          "SNES_NET_TRANSPORT", "SORVEX_TEST_NET_TRACE"})
      env.push_back(std::make_unique<cpt::ScopedEnv>(n, nullptr));
    env.push_back(std::make_unique<cpt::ScopedEnv>("SNES_NET_SLOTS", "2"));
    env.push_back(std::make_unique<cpt::ScopedEnv>("SNES_NET_SLOT", "0"));
  }
  void TearDown() override {
    testing::internal::CaptureStderr();
    SorvexNetplayStop();
    testing::internal::GetCapturedStderr();
    RtlSetQuickSaveRoot(nullptr);
    SorvexNetplayForgetLossForTest();  // a silent peer's match would leave the process playing alone
    snes_osd_reset_for_test();
    env.clear();
    OnlineShell::TearDown();
  }
  // The shell's session: the cartridge under the versus record, the glue's
  // start, and VS MODE confirmed on the title.
  void StartMatch() {
    BootOnline();
    HalcynLauncherCSettings settings = {};
    testing::internal::CaptureStderr();
    const bool started = SorvexNetplayStart(&settings);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started) << err;
    SorvexOnlineEnterVs();
  }
  // One online frame of the main loop with these published seat words;
  // false when the admission refused it (the frame then does not run).
  bool Step(std::vector<uint16_t> pads = {}) {
    console.pads.resize(console.tick);
    console.pads.push_back(pads);
    if (!SorvexNetplayAdmit(0, &running)) return false;
    Frame(console.published);
    SorvexNetplayFinish();
    return true;
  }
  // A press of seat 1 (and seat 2) after a frame of release.
  void Press(uint16_t seat1, uint16_t seat2 = 0) {
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step({seat1, seat2}));
  }
  static SorvexOnlineState Record() {
    SorvexOnlineState s;
    memcpy(&s, SorvexOnlineCompleted(), sizeof s);
    return s;
  }
  // Machine select and league confirmed, then the course with the session's
  // tables gone, so the phases' course load is refused.
  void FailTheCourseLoad() {
    ASSERT_NO_FATAL_FAILURE(StartMatch());
    ASSERT_TRUE(Step());  // the title bootstrap with the first course; every seat releases
    ASSERT_EQ(g_ram[0x46] & 7, 5);
    ASSERT_NO_FATAL_FAILURE(Press(kA, kA));
    ASSERT_NO_FATAL_FAILURE(Press(kA));
    ASSERT_EQ(Phase(), 3);
    SorvexLocalFreeTables();
    ASSERT_NO_FATAL_FAILURE(Press(kStart));
    const SorvexOnlineState s = Record();
    ASSERT_EQ(s.phase, 6);
    ASSERT_EQ(s.load_failed, 1);
    ASSERT_EQ(s.failed_tick, s.tick);
  }
};

TEST_F(NetplayFailedLoad, TheMatchEndsOnlyOnceEveryPeerConfirmedTheFailure) {
  console.unconfirmed = 1000;  // a peer far behind
  ASSERT_NO_FATAL_FAILURE(FailTheCourseLoad());
  EXPECT_TRUE(console.silence_asked.empty()) << "before the failure the barrier alone judges the peer";
  const uint64_t failed = Record().failed_tick;
  for (int i = 0; i < 20; i++) ASSERT_TRUE(Step()) << "frame " << i << " after the failure";
  EXPECT_FALSE(SorvexNetplayExitReady());
  EXPECT_EQ(Record().phase, 6);
  EXPECT_EQ(Record().tick, failed + 20);
  EXPECT_EQ(running, 1);

  // The peer catches up: 2 unconfirmed ticks are fewer than the 21 since the failure.
  console.unconfirmed = 2;
  ASSERT_TRUE(Step());
  EXPECT_TRUE(SorvexNetplayExitReady());
  const size_t asked = console.admissions.size();
  EXPECT_FALSE(Step());
  EXPECT_EQ(running, 0) << "the admission ends the match";
  EXPECT_EQ(console.admissions.size(), asked) << "without asking the barrier";

  testing::internal::CaptureStderr();
  SorvexNetplayStop();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(SorvexNetplayExitReady()) << "the stopped match leaves nothing to refuse the next one's frames";
}

TEST_F(NetplayFailedLoad, UnconfirmedTicksAtOrAboveTheDistanceKeepTheMatchWaiting) {
  console.unconfirmed = 3;
  ASSERT_NO_FATAL_FAILURE(FailTheCourseLoad());
  // The failing frame's finish had distance 0; 3 unconfirmed ticks are
  // fewer than the distance only from the fourth frame after it.
  for (int d = 1; d <= 3; d++) {
    ASSERT_TRUE(Step());
    EXPECT_FALSE(SorvexNetplayExitReady()) << "distance " << d;
  }
  ASSERT_TRUE(Step());
  EXPECT_TRUE(SorvexNetplayExitReady());
}

TEST_F(NetplayFailedLoad, APeerSilentTenSecondsEndsTheWait) {
  console.unconfirmed = 1000;
  console.silent_ms = 10000;  // silence alone ends nothing before the failure
  ASSERT_NO_FATAL_FAILURE(FailTheCourseLoad());
  console.silent_ms = 9999;
  ASSERT_TRUE(Step());
  EXPECT_EQ(running, 1);
  console.silent_ms = 10000;
  const size_t asked = console.admissions.size();
  EXPECT_FALSE(Step());
  EXPECT_EQ(running, 0);
  EXPECT_EQ(console.admissions.size(), asked) << "the barrier is not asked";
  ASSERT_FALSE(console.silence_asked.empty());
  EXPECT_EQ(console.silence_asked.back(), 10000u);
  EXPECT_FALSE(SorvexNetplayExitReady()) << "nobody confirmed the failure";
}

}  // namespace
