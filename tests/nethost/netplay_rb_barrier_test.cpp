// The admission barrier in rollback mode against a second rollback peer in
// the test process: the console (the process-wide adapter on a running
// console) plays a peer made of a bare session, a rollback driver of its
// own and the rollback tests' toy host. A peer that drains before leaving
// makes the console's driver quiesce and the barrier leave with
// "quiesced"; a peer that starts from another state makes the console's
// driver refuse the match, and the barrier leaves with the driver's text.
// A draining peer that falls silent still ends the match as drained.
#include <gtest/gtest.h>

#include "net/rollback/rb_driver.h"
#include "net/rollback/rb_sched.h"
#include "tests/net/rollback/rb_toy_host.h"
#include "tests/nethost/netplay_fixture.h"
#include "tests/runtime/running_console.h"

namespace np_test {
namespace {

uint16_t sample_pad(void*) { return 0; }

struct NetBarrierRollback : NetplayTest {
  void SetUp() override {
    NetplayTest::SetUp();
    ASSERT_TRUE(console.start());
    s_console = &console;
    snes_netplay_rb_set_replay_frame(replay_frame);
    opts.sample = sample_pad;
    opts.user = this;
  }
  void TearDown() override {
    NetplayTest::TearDown();  // shuts netplay down while the console still runs
    hnet_rb_driver_destroy(driver);
    rbe_snap_ring_destroy(toy.ring);
    hnet_sched_make_current(nullptr);
    s_console = nullptr;
    console.stop();
  }
  static void replay_frame(uint32_t word) { s_console->frame(static_cast<uint16_t>(word & 0xFFF)); }

  // The console as rollback guest of the remote host, and the remote's
  // driver started once both sessions run.
  bool connect() {
    if (!remote.host()) return false;
    snes_netplay_config c = lan_config(1, endpoint_of(remote.s));
    c.rollback = 1;
    if (start_with(c) != 0 || !snes_netplay_rollback_active()) return false;
    g_np.sram_done = 1;  // the bare remote host has no save RAM to send
    if (!run_until(remote, [] { return snes_netplay_is_running() != 0; })) return false;
    toy.ring = rbe_snap_ring_create(40);
    toy.own_seat = 0;
    cfg = rb_test::toy_config(&remote.s, &remote_seat, &remote_seats, &remote_delay);
    table = rb_test::toy_host_table(&toy);
    driver = hnet_rb_driver_create();
    return driver && hnet_rb_driver_start(driver, &cfg, &table) == 1;
  }
  // One frame of the remote's loop (its ticks run only when `play`) and one
  // of the console's; true when the console ran a tick.
  bool frame(bool play) {
    hnet_session_pump(remote.s);
    if (hnet_rb_driver_poll_admit(driver) && play) {
      rb_test::toy_step(&toy.state, toy.published, toy.published_seats);
      hnet_rb_driver_finish_frame(driver);
    }
    return console_frame();
  }
  bool console_frame() {
    const bool ran = snes_host_barrier_admit(0, &run, &opts) == 1;
    if (ran) {
      console.frame(static_cast<uint16_t>(snes_netplay_published_inputs() & 0xFFF));
      snes_netplay_finish_frame();
    }
    advance_ms(2);
    return ran;
  }
  // Frames until the barrier has ended the match (or the bound); the
  // console's lines on standard error.
  std::string play_until_left(bool play, int limit = 3000) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < limit && run; i++) frame(play);
    return testing::internal::GetCapturedStderr();
  }

  RunningConsole console;
  static inline RunningConsole* s_console;
  RemotePeer remote;
  rb_test::ToyHost toy;
  hnet_rb_driver* driver = nullptr;
  hnet_rb_driver_config cfg = {};
  hnet_rb_host table = {};
  uint32_t remote_seat = 0;
  int32_t remote_seats = 2, remote_delay = 2;
  snes_host_barrier_opts opts = {};
  int run = 1;
};

TEST_F(NetBarrierRollback, APeerThatDrainsMakesTheConsoleQuiesceAndLeave) {
  ASSERT_TRUE(connect());
  hnet_rb_driver_request_quiesce(driver, "test leaves");
  ASSERT_EQ(hnet_rb_driver_quiesce_state(driver), 1);
  bool drained = false;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3000 && run; i++) {
    frame(false);
    drained = drained || snes_netplay_draining();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(run, 0);
  EXPECT_TRUE(drained) << "the console drains before it is quiesced";
  EXPECT_NE(err.find("RB quiesce requested at sim=0 (the peer is draining)"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: rollback drained — exiting\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("match refused"), std::string::npos) << err;
  EXPECT_FALSE(snes_netplay_active());
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);  // not launched from the lobby
  EXPECT_GE(hnet_rb_driver_quiesce_state(driver), 2) << "the remote quiesced with it";
}

// The peer sends its first marker and falls silent: once it has been gone
// for the budget, the console's driver is given one poll to notice, ends
// its drain there, and the match ends as drained rather than as lost.
TEST_F(NetBarrierRollback, APeerThatDrainsAndFallsSilentEndsQuiescedNotDisconnected) {
  ASSERT_TRUE(connect());
  hnet_rb_driver_request_quiesce(driver, "test leaves");
  hnet_session_pump(remote.s);
  hnet_rb_driver_poll_admit(driver);  // its marker goes out; nothing more from it
  testing::internal::CaptureStderr();
  for (int i = 0; i < 100 && run && !snes_netplay_draining(); i++) console_frame();
  ASSERT_TRUE(snes_netplay_draining());
  EXPECT_EQ(snes_netplay_quiesced(), 0) << "the peer has not acknowledged the console's marker";
  advance_ms(1600);  // past the 1,500 ms budget and the drain's grace
  EXPECT_EQ(snes_host_barrier_admit(0, &run, &opts), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(run, 0);
  EXPECT_NE(err.find("snes_netplay: rollback drained — exiting\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("peer_disconnect_detail"), std::string::npos) << err;
  EXPECT_FALSE(snes_netplay_active());
}

TEST_F(NetBarrierRollback, APeerFromAnotherStartIsRefusedWithTheDriversReason) {
  ASSERT_TRUE(connect());
  // The toy machine's tick-0 digest is not the console's.
  const std::string err = play_until_left(true);
  EXPECT_EQ(run, 0);
  EXPECT_NE(err.find("RB BOOT DIGEST MISMATCH"), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: match refused (boot_digest_mismatch) at sim=1 — leaving the match\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("rollback drained"), std::string::npos) << err;
  EXPECT_FALSE(snes_netplay_active());
  EXPECT_EQ(toy.returns_to_lobby, 1u) << "the remote refuses the same match";
}

}  // namespace
}  // namespace np_test
