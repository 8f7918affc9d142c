// The program's online drills run whole: two versus test programs meet over
// 127.0.0.1 from the SNES_NET_ variables, each under an Xvfb of its own with
// the drill's pad attached. The source drill presses its pad on the machine
// pages; only the client whose configured source is the gamepad may follow
// it. The menu drill opens the shared save-state browser from its key, saves
// from the pad and cancels with Escape; the browser opens only once the
// race is over, so a first match races to its results (the teleport QA
// fixture drives) and saves there, and a second match loads that save
// before the drill's frame. Each case is a ctest process of its own
// (OnlineDrillEnv.*, label selftest).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/game/netplay_program_fixture.h"

namespace {

// Down on frames 40, 60 and 80 walks the title's rows to VS MODE; Start on
// frame 100 chooses it, and the machine pages open.
constexpr char kToVsMode[] = "40:0x20,60:0x20,80:0x20,100-101:0x8";
// From there on: machine (the guest confirms its own at 130), league and
// course confirmed; the race starts.
constexpr char kToRace[] = "40:0x20,60:0x20,80:0x20,100-101:0x8,130-131:0x8,160-161:0x8,190-191:0x8";
constexpr char kGuestConfirms[] = "130-131:0x8";

constexpr char kSourcePass[] =
    "online-source-test: one controller moves/confirms only its configured client PASS (phase=1 ready=1 cars=2,1)\n";
constexpr char kMenuPass[] = "online-menu-test: actual keyboard open/cancel and SDL pad save PASS\n";

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

struct OnlineDrills : NetplayVersusProgram {
  XvfbDisplay guest_display;  // the host's is the fixture's own
  std::string host_bind, guest_bind;

  void SetUp() override {
    if (!getenv("ONLINE_DRILLS")) GTEST_SKIP() << "runs as the ctest processes OnlineDrillEnv.*";
    NetplayVersusProgram::SetUp();
    if (IsSkipped()) return;
    std::string why;
    if (!guest_display.Start(&why)) GTEST_SKIP() << why;
    host_bind = "127.0.0.1:" + std::to_string(free_udp_port());
    guest_bind = "127.0.0.1:" + std::to_string(free_udp_port());
    ASSERT_NE(host_bind, guest_bind);
  }
  void TearDown() override {
    guest_display.Stop();  // the displays put the environment back in reverse order
    NetplayVersusProgram::TearDown();
  }
  // The two peers' folders, player 1's input source written into each
  // ([Controller] SourceP1: 1 keyboard, 2 gamepad).
  void make_peers(int host_source, int guest_source) {
    for (int source : {host_source, guest_source}) {
      Peer* p = add_peer();
      ASSERT_NE(p, nullptr);
      write_text(p->dir.file("config.ini"), "[Controller]\nSourceP1=" + std::to_string(source) + "\n");
    }
  }
  // Both started on their own displays and waited for.
  void run_match(Env host, Env guest) {
    const Env common = {{"SNES_NET_ENABLE", "1"},
                        {"SNES_NET_MODE", nullptr},
                        {"SORVEX_TEST_LOBBY", nullptr},
                        {"SNESHALCYN_INPUT_SCRIPT", nullptr},
                        {"SORVEX_TEST_ONLINE_MENU", nullptr},
                        {"SORVEX_TEST_ONLINE_SOURCE", nullptr}};
    host.insert(host.begin(), common.begin(), common.end());
    guest.insert(guest.begin(), common.begin(), common.end());
    host.insert(host.end(), {{"SNES_NET_SLOT", "0"},
                             {"SNES_NET_BIND", host_bind.c_str()},
                             {"SNES_NET_PEER", guest_bind.c_str()},
                             {"DISPLAY", x.name().c_str()}});
    guest.insert(guest.end(), {{"SNES_NET_SLOT", "1"},
                               {"SNES_NET_BIND", guest_bind.c_str()},
                               {"SNES_NET_PEER", host_bind.c_str()},
                               {"DISPLAY", guest_display.name().c_str()}});
    launch(peers[0].get(), host);
    launch(peers[1].get(), guest);
    wait_all();
  }
  static int exit_code(const Peer& p) { return WIFEXITED(p.status) ? WEXITSTATUS(p.status) : 128 + WTERMSIG(p.status); }
};

// The source drill: each peer presses Down and Start on its own pad; a peer
// follows it only when its player 1 plays from the gamepad. The line comes
// once, after frame 599, and only once the machine pages are up.
struct SourceCase {
  const char* name;
  int host_source, guest_source;
  const char* host_script;
  const char* line;  // on both peers; "" none
  int exit_code;
};

struct OnlineSourceDrill : OnlineDrills, testing::WithParamInterface<SourceCase> {};

TEST_P(OnlineSourceDrill, ReportsWhatThePadsMoved) {
  const SourceCase& c = GetParam();
  make_peers(c.host_source, c.guest_source);
  const Env drill = {{"SORVEX_TEST_ONLINE_SOURCE", "1"}, {"SNESHALCYN_AUTOCLOSE_FRAMES", "700"}};
  Env host = drill, guest = drill;
  host.push_back({"SNESHALCYN_INPUT_SCRIPT", c.host_script});
  run_match(host, guest);
  for (const auto& p : peers) {
    const std::string err = p->err();
    EXPECT_EQ(exit_code(*p), c.exit_code) << err;
    EXPECT_NE(err.find("[sorvex-overlay-selftest] virtual gamepad attached\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" desync=0\n"), std::string::npos) << err;
    EXPECT_EQ(count_of(err, "online-source-test: "), *c.line ? 1u : 0u) << err;
    if (*c.line) {
      EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnlineSourceDrill,
    testing::Values(SourceCase{"OnlyTheConfiguredClient", 2, 1, kToVsMode, kSourcePass, 0},
                    // Both clients take their pads: both seats move and confirm,
                    // and the pages go on to the league.
                    SourceCase{"BothClientsTakeThePad", 2, 2, kToVsMode,
                               "online-source-test: one controller moves/confirms only its configured client FAIL "
                               "(phase=2 ready=3 cars=2,3)\n",
                               4},
                    // Without the boot script the title stays up: no report.
                    SourceCase{"MachinePagesNeverOpen", 2, 1, nullptr, "", 0}),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// The menu drill on both peers: the host's opens the shared browser with the
// SaveStateMenu key, saves slot 1 from the pad's X on every peer and closes
// with Escape; the guest's stays at its second stage, since only the host's
// shared menu ever becomes idle.
TEST_F(OnlineDrills, MenuDrillSavesFromThePadAndCancelsFromTheKeyboard) {
  make_peers(2, 2);
  // The first match races to its results and saves slot 1 there.
  run_match({{"SORVEX_TEST_ONLINE_FIXTURE", "teleport"}, {"SNESHALCYN_INPUT_SCRIPT", kToRace},
             {"SORVEX_STATE_SAVE_AT", "920:0"}, {"SNESHALCYN_AUTOCLOSE_FRAMES", "1040"}},
            {{"SORVEX_TEST_ONLINE_FIXTURE", "teleport"}, {"SNESHALCYN_INPUT_SCRIPT", kGuestConfirms},
             {"SNESHALCYN_AUTOCLOSE_FRAMES", "1040"}});
  for (const auto& p : peers) {
    ASSERT_EQ(exit_code(*p), 0) << p->err();
    ASSERT_TRUE(fs::exists(p->dir.file("saves/netplay/sorvex/sorvex-local-2p0.sav"))) << p->err();
  }
  EXPECT_NE(peers[0]->err().find("snes_netplay: host saved; async sync slot=0"), std::string::npos)
      << peers[0]->err();
  // The second loads it on frame 300, so the race is over when the drill
  // presses the key after frame 599.
  const Env drill = {{"SORVEX_TEST_ONLINE_MENU", "1"}, {"SNESHALCYN_AUTOCLOSE_FRAMES", "760"}};
  Env host = drill;
  host.push_back({"SORVEX_STATE_LOAD_AT", "300:0"});
  run_match(host, drill);
  const std::string h = peers[0]->err(), g = peers[1]->err();
  EXPECT_EQ(exit_code(*peers[0]), 0) << h;
  EXPECT_EQ(exit_code(*peers[1]), 0) << g;
  EXPECT_NE(h.find("snes_netplay: load sync committed"), std::string::npos) << h;
  EXPECT_EQ(count_of(h, kMenuPass), 1u) << h;
  // The pad's save went round every peer before Escape closed the browser.
  const size_t saved = h.find("snes_netplay: menu save slot=0 verify peers match");
  const size_t resumed = h.find("snes_netplay: menu resumed");
  ASSERT_NE(saved, std::string::npos) << h;
  ASSERT_NE(resumed, std::string::npos) << h;
  EXPECT_LT(saved, resumed);
  EXPECT_LT(resumed, h.find(kMenuPass));
  EXPECT_NE(g.find("snes_netplay: menu save slot=0 verify match"), std::string::npos) << g;
  EXPECT_EQ(g.find("online-menu-test"), std::string::npos) << g;
  for (const auto& p : peers) EXPECT_NE(p->err().find(" desync=0\n"), std::string::npos) << p->err();
}

}  // namespace
