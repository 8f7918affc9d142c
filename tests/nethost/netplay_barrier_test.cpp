// Admission barrier and frame pacing against a second session in the test
// process: the ways a match ends (each with its reason), the delay-mode
// starvation latch with its settings, the poll that admits a tick once, the
// finish that needs an admission, the connect wait and the profile time-out,
// all on the clock fake.
#include <gtest/gtest.h>

#include <functional>

#include "tests/nethost/netplay_fixture.h"

namespace np_test {
namespace {

// Plays the console side of a match through snes_host_barrier_admit while a RemotePeer in the same
// process plays the other seat. The barrier gets a BarrierInput back through opts.user, so a test
// steers pad words and exit events by assigning to it between calls. Each frame steps the remote,
// asks for admission, finishes the tick if it was admitted, then moves the clock. Tests connect
// first, play to a known tick, disturb one thing (a held remote, an event, a clock jump) and then
// read run, the starvation latch and the captured stderr.
struct BarrierInput {
  uint16_t pad = 0x0A5;
  // Stays set until the test changes it: poll reports the same value on each call, so a test that
  // plays another match must put it back to 0 first.
  int event = 0;
  int timeouts = 0;
  static uint16_t sample(void* u) { return static_cast<BarrierInput*>(u)->pad; }
  static void poll(void* u, int* e) { *e = static_cast<BarrierInput*>(u)->event; }
  static void timed_out(void* u) { static_cast<BarrierInput*>(u)->timeouts++; }
};

struct NetBarrier : NetplayTest {
  void SetUp() override {
    NetplayTest::SetUp();
    opts.sample = BarrierInput::sample;
    opts.poll_event = BarrierInput::poll;
    opts.user = &in;
    opts.on_connect_timeout = BarrierInput::timed_out;
  }
  // A console guest with a remote host; true once both run.
  bool connect() { return connect_to(remote); }
  // The remote must host first, because its endpoint goes into the console's config. Stops at the
  // first step that fails, and takes the peer as a parameter so that one test can play several
  // matches, each against a fresh one.
  bool connect_to(RemotePeer& r) {
    if (!r.host()) return false;
    if (start_with(lan_config(1, endpoint_of(r.s))) != 0) return false;
    return run_until(r, [] { return snes_netplay_is_running() != 0; });
  }
  // One frame of both peers; true when the console ran its tick.
  bool frame() {
    // The remote goes first, so what it sends for this frame can already be waiting when the
    // console asks for admission. The clock moves on refused frames too, which lets time-outs run
    // while the match stalls.
    remote.step();
    const bool ran = snes_host_barrier_admit(0, &run, &opts) == 1;
    if (ran) snes_netplay_finish_frame();
    advance_ms(2);
    return ran;
  }
  // limit counts attempts, not ticks, since a refused frame leaves the tick where it was: 4000
  // attempts are 8 seconds of test time. The loop also stops once run drops to 0, and the result
  // is read from the tick itself.
  bool play_to(uint32_t tick, int limit = 4000) {
    for (int i = 0; i < limit && snes_netplay_sim_tick() < tick && run; i++) frame();
    return snes_netplay_sim_tick() >= tick;
  }
  // Returns what arrange writes to stderr. GoogleTest allows one stderr capture at a time, so
  // arrange must not start its own or call this again.
  std::string leave_reason(const std::function<void()>& arrange) {
    testing::internal::CaptureStderr();
    arrange();
    return testing::internal::GetCapturedStderr();
  }
  RemotePeer remote;
  BarrierInput in;
  snes_host_barrier_opts opts = {};
  // The barrier writes 0 here when it ends the match; a refusal that only means "wait" leaves it
  // at 1. A test that goes on to another match sets it back to 1.
  int run = 1;
};

TEST_F(NetBarrier, InactiveNetplayRefusesAndClearsTheLatch) {
  EXPECT_EQ(snes_host_barrier_admit(0, &run, &opts), 0);
  EXPECT_EQ(run, 1);
  // With no match the two entry points differ: the barrier answers 0, the poll answers 1.
  EXPECT_EQ(snes_netplay_poll_admit(), 1);
  const snes_starvation_latch l = snes_netplay_starvation();
  // The OR is 0 only if each of the five fields is 0.
  EXPECT_EQ(l.latched | l.enter_count | l.exit_count | l.burst_frames | l.cleared_pending, 0);
  EXPECT_EQ(snes_host_catchup_budget(), 0);
}

TEST_F(NetBarrier, AMatchRunsWithTheSampledPadOnBothSides) {
  ASSERT_TRUE(connect());
  remote.pad = 0x301;
  ASSERT_TRUE(play_to(90));
  EXPECT_EQ(run, 1);
  EXPECT_EQ(snes_netplay_frames_finished(), 90u);
  // The far side may trail the console by some ticks, so 80 is asked for here although the console
  // finished 90; index 70 is then present.
  ASSERT_GE(remote.published.size(), 80u);
  EXPECT_EQ(remote.published[70][1], 0x0A5);  // the console's sampled word on the far side
  // Two 12-bit words are packed together, player 0 lowest: 0x301 from the remote and 0x0A5 from
  // the console give 0xA5301.
  EXPECT_EQ(snes_netplay_published_inputs() & 0xFFF, 0x301u);
  EXPECT_EQ(snes_netplay_published_inputs() >> 12, 0x0A5u);
}

TEST_F(NetBarrier, PollAdmitsATickOnceAndFinishNeedsAnAdmission) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(play_to(3));
  snes_netplay_finish_frame();  // nothing admitted: nothing advances
  EXPECT_EQ(snes_netplay_sim_tick(), 3u);
  // Stops at the first admitted tick without finishing it, which leaves the admission open for the
  // checks below.
  for (int i = 0; i < 200 && !snes_netplay_poll_admit(); i++) {
    remote.step();
    advance_ms(2);
  }
  ASSERT_EQ(g_np.admitted, 1);
  hnet_session_stats before, after;
  hnet_session_get_stats(g_np.session, &before);
  EXPECT_EQ(snes_netplay_poll_admit(), 1);
  hnet_session_get_stats(g_np.session, &after);
  EXPECT_EQ(after.admitted, before.admitted);  // the session was not asked again
  snes_netplay_finish_frame();
  EXPECT_EQ(snes_netplay_sim_tick(), 4u);
  EXPECT_EQ(g_np.admitted, 0);
}

TEST_F(NetBarrier, PeerGoneWithTheDefaultBudgetLeavesWithPeerDisconnect) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(play_to(10));
  remote.hold = true;
  opts.peer_gone_ms = 0;  // 1500
  // 1400 ms of silence is still within the 1500 ms budget, so the call refuses but keeps the
  // match. The 200 ms added next make 1600 and end it.
  advance_ms(1400);
  EXPECT_EQ(snes_host_barrier_admit(0, &run, &opts), 0);
  EXPECT_EQ(run, 1);
  advance_ms(200);
  const std::string err = leave_reason([&] { EXPECT_EQ(snes_host_barrier_admit(0, &run, &opts), 0); });
  EXPECT_EQ(run, 0);
  EXPECT_FALSE(snes_netplay_active());
  EXPECT_NE(err.find("snes_netplay: peer_disconnect_detail reason=packet_silence timeout_ms=1500"), std::string::npos) << err;
}

// The request outlives the match's shutdown (the game reads it there), but
// the next match from the same room starts without it and runs.
TEST_F(NetBarrier, LaunchedFromTheLobbyASoftExitAsksToReturnAndTheNextMatchRuns) {
  ASSERT_TRUE(connect());
  in.event = 1;
  const std::string err = leave_reason([&] { EXPECT_EQ(snes_host_barrier_admit(1, &run, &opts), 0); });
  EXPECT_EQ(run, 0);
  EXPECT_NE(err.find("snes_netplay: ended (escape) — returning to lobby\n"), std::string::npos) << err;
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
  EXPECT_FALSE(snes_netplay_active());
  in.event = 0;
  run = 1;
  RemotePeer next;
  ASSERT_TRUE(connect_to(next));
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
  const std::string second = leave_reason([&] {
    // play_to would not do here: it steps the fixture's own remote and passes 0 as the barrier's
    // first argument.
    for (int i = 0; i < 4000 && snes_netplay_sim_tick() < 30 && run; i++) {
      next.step();
      if (snes_host_barrier_admit(1, &run, &opts) == 1) snes_netplay_finish_frame();
      advance_ms(2);
    }
  });
  EXPECT_EQ(run, 1) << second;
  EXPECT_EQ(snes_netplay_sim_tick(), 30u) << second;
  EXPECT_EQ(second.find("match refused"), std::string::npos) << second;
}

TEST_F(NetBarrier, QuitEventsLeaveWithTheirReasons) {
  for (int event : {2, 1}) {
    RemotePeer fresh;
    ASSERT_TRUE(connect_to(fresh));
    in.event = event;
    run = 1;
    const std::string err = leave_reason([&] { EXPECT_EQ(snes_host_barrier_admit(1, &run, &opts), 0); });
    EXPECT_EQ(run, 0);
    EXPECT_NE(err.find(event == 2 ? "ended (sdl_quit)" : "ended (escape)"), std::string::npos) << err;
    in.event = 0;
  }
}

TEST_F(NetBarrier, ConnectTimeoutFiresOnceTheLimitHasPassed) {
  ASSERT_EQ(start_with(lan_config(1, "127.0.0.1:9")), 0);
  opts.connect_timeout_ms = 30000;
  opts.peer_gone_ms = 200000;  // the link budget is not what ends it
  const std::string err = leave_reason([&] {
    EXPECT_EQ(snes_host_barrier_admit(0, &run, &opts), 0);
    // At 29999 ms the match is still waiting; one more millisecond makes 30000 and ends it, so
    // reaching the limit is enough.
    advance_ms(29999);
    EXPECT_EQ(snes_host_barrier_admit(0, &run, &opts), 0);
    EXPECT_EQ(run, 1);
    advance_ms(1);
    EXPECT_EQ(snes_host_barrier_admit(0, &run, &opts), 0);
  });
  EXPECT_EQ(run, 0);
  EXPECT_EQ(in.timeouts, 1);
  EXPECT_NE(err.find("snes_netplay: waiting for peer transport=lan timeout=30000ms\n"), std::string::npos) << err;
  // The second search starts one character past the first hit, so npos means the three calls
  // logged the line once.
  EXPECT_EQ(err.find("waiting for peer", err.find("waiting for peer") + 1), std::string::npos) << "logged once";
  EXPECT_STREQ(snes_host_connect_timeout_error_code(1), "connect_timeout_ice");
  EXPECT_STREQ(snes_host_connect_timeout_error_code(0), "connect_timeout_lan");
  // rfind with position 0 can match only at the start of the string, so this tests a prefix.
  EXPECT_EQ(std::string(snes_host_connect_timeout_message(1)).rfind("Could not establish an online connection", 0), 0u);
  EXPECT_EQ(std::string(snes_host_connect_timeout_message(0)).rfind("Could not establish a direct connection", 0), 0u);
}

TEST_F(NetBarrier, ProfileExchangeTimesOutAndTheBarrierLeavesWithItsReason) {
  // The caps must be set before the start, which then leaves the profile exchange pending.
  snes_netplay_set_profile_caps(3, 1, 2, 1, 4, nullptr);
  ASSERT_TRUE(remote.host());
  ASSERT_EQ(start_with(lan_config(1, endpoint_of(remote.s))), 0);
  EXPECT_EQ(g_profile_run.pending, 1);
  for (int i = 0; i < 50; i++) EXPECT_EQ(frame(), false);  // the remote never offers a profile
  advance_ms(30001);
  remote.step();
  EXPECT_EQ(snes_netplay_poll_admit(), 0);
  // The poll only records the refusal; the barrier call that follows ends the match and clears
  // run.
  EXPECT_STREQ(snes_netplay_refusal(), "execution_profile_timeout");
  const std::string err = leave_reason([&] { EXPECT_EQ(snes_host_barrier_admit(1, &run, &opts), 0); });
  EXPECT_EQ(run, 0);
  EXPECT_NE(err.find("snes_netplay: match refused (execution_profile_timeout) at sim=0 — leaving the match; returning "
                     "both players to the lobby\n"),
            std::string::npos)
      << err;
  EXPECT_STREQ(snes_host_lobby_runtime_error(), "execution_profile_timeout");
}

// The settled callback takes no user pointer, so its count and answer live at file scope and each
// case sets them again.
int s_settled_calls, s_settled_answer;
int on_settled(uint32_t, uint32_t) {
  s_settled_calls++;
  return s_settled_answer;
}

// The console's profile against the remote's offer of the same mode
// (settles, the match then runs), of another mode (the barrier refuses),
// or of the same mode that the game then refuses (its own refusal is the
// last word: no rollback driver starts and no frame is admitted; the game
// ends the match).
TEST_F(NetBarrier, ProfileExchangeSettlesOrIsRefused) {
  // Only the last case asks for rollback, so the check that no driver runs there tests the game's
  // refusal and not a setting that was off.
  const struct {
    uint32_t remote_mode;
    int game_accepts;
    int rollback;
  } cases[] = {{3, 1, 0}, {9, 1, 0}, {3, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.remote_mode << " accepted " << c.game_accepts);
    s_settled_calls = 0;
    s_settled_answer = c.game_accepts;
    snes_netplay_set_profile_caps(3, 1, 2, 1, 4, on_settled);
    RemotePeer r;
    // Opened by hand because the profile offer has to be made before the session starts.
    ASSERT_TRUE(r.open(2, 0, 2));
    const hnet_profile offer = {{1, 2, 1, 4}};
    ASSERT_EQ(hnet_session_profiles_begin(r.s, c.remote_mode, &offer), 0);
    ASSERT_EQ(hnet_session_start_lan(r.s, "127.0.0.1:0", nullptr), 0);
    snes_netplay_config cfg = lan_config(1, endpoint_of(r.s));
    cfg.rollback = c.rollback;
    ASSERT_EQ(start_with(cfg), 0);
    run = 1;
    testing::internal::CaptureStderr();
    int admitted = 0;
    // A refused match is played well past the settling, within the stall watch.
    for (int i = 0; i < 1500 && run && snes_netplay_sim_tick() < 5 && (c.game_accepts || i < 300); i++) {
      r.step();
      if (snes_host_barrier_admit(1, &run, &opts)) {
        admitted++;
        snes_netplay_finish_frame();
      }
      advance_ms(2);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t settled = err.find("snes_netplay: execution profile=");
    if (c.remote_mode == 9) {
      EXPECT_EQ(s_settled_calls, 0);
      EXPECT_EQ(run, 0);
      EXPECT_NE(err.find("snes_netplay: match refused (execution_profile_refused) at sim=0"), std::string::npos) << err;
    } else if (c.game_accepts) {
      EXPECT_EQ(s_settled_calls, 1);
      EXPECT_EQ(snes_netplay_sim_tick(), 5u);
      EXPECT_NE(settled, std::string::npos) << err;
      EXPECT_NE(err.find("qualification=00000003"), std::string::npos) << err;
    } else {
      EXPECT_EQ(s_settled_calls, 1);
      EXPECT_EQ(admitted, 0);
      EXPECT_EQ(snes_netplay_rollback_active(), 0);
      EXPECT_EQ(run, 1) << "the game, which refused, ends the match";
      ASSERT_NE(settled, std::string::npos) << err;
      // The first newline after the settling line must be the last character captured.
      EXPECT_EQ(err.find('\n', settled) + 1, err.size()) << "nothing after the settling\n" << err;
    }
    clear_latch();
  }
}

TEST_F(NetBarrier, StarvationLatchesAfterFourRefusalsAndResumesOneToOne) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(play_to(60));
  remote.hold = true;
  std::string err = leave_reason([&] {
    // Three refusals leave the latch open and the fourth closes it, matching enter=4 in the log.
    for (int i = 0; i < 3; i++) EXPECT_FALSE(frame());
    EXPECT_EQ(snes_netplay_starvation().latched, 0);
    EXPECT_FALSE(frame());
  });
  EXPECT_EQ(snes_netplay_starvation().latched, 1);
  EXPECT_NE(err.find("snes_netplay: delay_sync_starvation latched sim=60"), std::string::npos) << err;
  EXPECT_NE(err.find("(enter=4)"), std::string::npos) << err;
  remote.hold = false;
  err = leave_reason([&] {
    for (int i = 0; i < 400 && snes_netplay_starvation().latched; i++) frame();
    // The latch may open on a frame that runs no tick, so a few more frames are allowed for tick
    // 61.
    for (int i = 0; i < 50 && snes_netplay_sim_tick() == 60; i++) frame();
  });
  EXPECT_EQ(snes_netplay_starvation().latched, 0);
  EXPECT_GT(snes_netplay_sim_tick(), 60u);
  EXPECT_NE(err.find("— resume 1:1 (rebuild input buffer)\n"), std::string::npos) << err;
  EXPECT_EQ(snes_netplay_starvation().burst_frames, 0);
}

TEST_F(NetBarrier, RecoveryBurstLastsUntilTheNextBarrierCall) {
  EnvGuard burst("SNES_NET_STARVATION_RECOVERY_BURST", "5");
  EnvGuard enter("SNES_NET_STARVATION_ENTER_FRAMES", "0");
  EnvGuard exit("SNES_NET_STARVATION_EXIT_FRAMES", "0");
  ASSERT_TRUE(connect());
  ASSERT_TRUE(play_to(60));
  remote.hold = true;
  EXPECT_FALSE(frame());
  EXPECT_EQ(snes_netplay_starvation().latched, 1);  // enter 0 latches at once
  remote.hold = false;
  const std::string err = leave_reason([&] {
    // Ends on the frame that starts the burst, before another barrier call can clear it.
    for (int i = 0; i < 400 && !snes_netplay_starvation().burst_active; i++) frame();
  });
  EXPECT_NE(err.find("— recovery burst 5\n"), std::string::npos) << err;
  EXPECT_EQ(snes_netplay_starvation().burst_frames, 5);
  {
    EnvGuard cap("SNES_NET_CATCHUP_CAP", "3");
    // The burst of 5 is cut to the cap of 3.
    EXPECT_EQ(snes_host_catchup_budget(), 3);
  }
  frame();
  EXPECT_EQ(snes_netplay_starvation().burst_frames, 0);
  EXPECT_EQ(snes_netplay_starvation().burst_active, 0);
}

TEST_F(NetBarrier, InvalidEnterSettingsFallBackToFour) {
  for (const char* v : {"65", "4x", ""}) {
    EnvGuard enter("SNES_NET_STARVATION_ENTER_FRAMES", v);
    RemotePeer fresh;
    ASSERT_TRUE(connect_to(fresh));
    for (int i = 0; i < 4000 && snes_netplay_sim_tick() < 60; i++) {
      fresh.step();
      if (snes_host_barrier_admit(0, &run, &opts)) snes_netplay_finish_frame();
      advance_ms(2);
    }
    fresh.hold = true;
    int refused = 0;
    // The bound of 10 ends the loop with a wrong count if 65 were taken as the setting. The clock
    // stands still here, so the latch counts calls and not time.
    while (!snes_netplay_starvation().latched && refused < 10) {
      testing::internal::CaptureStderr();
      snes_host_barrier_admit(0, &run, &opts);
      testing::internal::GetCapturedStderr();
      refused++;
    }
    EXPECT_EQ(refused, 4) << "'" << v << "'";
    // The latch is cleared so that the next value starts counting from zero.
    clear_latch();
  }
}

TEST_F(NetBarrier, NothingLatchesBelowTickSixty) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(play_to(20));
  remote.hold = true;
  // Twenty refusals are five times the default of four, yet at tick 20 they are not even counted.
  // They take 40 ms, far below the peer-gone budget.
  for (int i = 0; i < 20; i++) EXPECT_FALSE(frame());
  EXPECT_EQ(snes_netplay_starvation().latched, 0);
  EXPECT_EQ(snes_netplay_starvation().enter_count, 0);
}

}  // namespace
}  // namespace np_test
