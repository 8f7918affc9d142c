// Netplay diagnostics on a LAN match against a second session in the test
// process, time driven through the clock fake: the file's summary and rows
// at each interval setting, its truncation per session and its escaping,
// the slow pump and operation reports with their rate limit, and the
// peer-disconnect detail line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/nethost/netplay_fixture.h"

namespace np_test {
namespace {

// The diagnostics keep state for the whole process, so it is reset on both sides of a test.
struct NetDiag : NetplayTest {
  void SetUp() override {
    NetplayTest::SetUp();
    snes_netplay_diag_reset_process_state_for_test();
  }
  void TearDown() override {
    // The base goes first because it shuts the session down; the diagnostics are reset once no
    // session is left.
    NetplayTest::TearDown();
    snes_netplay_diag_reset_process_state_for_test();
  }
  // A console guest running against the remote host.
  bool connect() {
    // The remote must be listening before the console starts: it binds to port 0, and endpoint_of
    // can read the port the system chose only after that.
    if (!remote.host()) return false;
    if (start_with(lan_config(1, endpoint_of(remote.s))) != 0) return false;
    return run_until(remote, [] { return snes_netplay_is_running() != 0; });
  }
  // The path is relative and so lies in the scratch folder that the base fixture made current. A
  // missing file gives an empty list, not an error.
  static std::vector<std::string> file_lines() {
    std::ifstream in("saves/netplay/net_diag.jsonl");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  static long t_ms(const std::string& line) {
    const size_t at = line.find("\"t_ms\":");
    // The key with its quotes and colon is 7 characters long, so the number starts 7 past the
    // match. In {"t_ms":500 the match is at 1 and the digits begin at 8. A line without the key
    // gives -1.
    return at == std::string::npos ? -1 : strtol(line.c_str() + at + 7, nullptr, 10);
  }
  RemotePeer remote;
};

TEST_F(NetDiag, RowsFollowTheIntervalSetting) {
  // A setting of 4 gives 1000 / 4 = 250 ms. The ends are held: 0 behaves as one row a second, and
  // 100 gets 33 ms, the whole part of 1000 / 30, not 10.
  struct Case {
    const char* hz;
    long interval;
  } cases[] = {{nullptr, 500}, {"0", 1000}, {"100", 33}, {"4", 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz ? c.hz : "(unset)");
    EnvGuard on("SNES_NET_DIAG", "1");
    EnvGuard hz("SNES_NET_DIAG_HZ", c.hz);
    // The reset follows the two guards and precedes the start, so the session meets the new
    // settings with no state from the pass before.
    snes_netplay_diag_reset_process_state_for_test();
    RemotePeer r;
    ASSERT_TRUE(r.host());
    ASSERT_EQ(start_with(lan_config(1, endpoint_of(r.s))), 0);
    testing::internal::CaptureStderr();
    // One pump per millisecond lets a row fall exactly on its interval; a coarser step would make
    // the differences below uneven.
    for (int ms = 0; ms < 2100; ms++) {
      r.step();
      snes_netplay_pump();
      advance_ms(1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::vector<std::string> lines = file_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("{\"type\":\"summary\",", 0), 0u) << lines[0];
    EXPECT_EQ(t_ms(lines[0]), t_ms(lines[1])) << "the summary and the first row are one step";
    for (size_t i = 2; i < lines.size(); i++) EXPECT_EQ(t_ms(lines[i]) - t_ms(lines[i - 1]), c.interval) << lines[i];
    // Time advances after the pump, so the last pump is at 2099 ms, not 2100. With the first row
    // at 0, an interval of 500 gives 1 + 4 = 5 rows and 33 gives 1 + 63 = 64. The subtracted line
    // is the summary.
    EXPECT_EQ(static_cast<long>(lines.size()) - 1, 1 + 2099 / c.interval);
    EXPECT_NE(err.find("snes_netplay: diag writing saves/netplay/net_diag.jsonl (SNES_NET_DIAG_HZ interval " +
                       std::to_string(c.interval) + "ms)\n"),
              std::string::npos)
        << err;
    snes_netplay_shutdown();
  }
}

TEST_F(NetDiag, LanSummaryIsTheGoldenLineAndEachSessionTruncatesTheFile) {
  EnvGuard on("SNES_NET_DIAG", "yes");
  EnvGuard hz("SNES_NET_DIAG_HZ", nullptr);
  ASSERT_TRUE(connect());
  // The session is still running here, so the lines must have reached the file without waiting for
  // shutdown.
  const std::vector<std::string> first = file_lines();
  ASSERT_GE(first.size(), 2u);
  const long t = t_ms(first[0]);
  // The time stamp is taken from the line itself and the session's own values from g_np; the key
  // order and all other text must match exactly.
  const std::string golden =
      "{\"type\":\"summary\",\"t_ms\":" + std::to_string(t) +
      ",\"match\":\"direct_ip\",\"lobby_server\":\"\",\"lobby_id\":\"\",\"is_host\":0,\"slot\":1,\"session_id\":" +
      std::to_string(g_np.session_id) + ",\"input_delay\":" + std::to_string(g_np.delay) +
      ",\"force_input_relay\":0,\"transport\":\"lan\",\"bind\":\"" + g_np.bind + "\",\"peer\":\"" + g_np.peer +
      "\",\"turn_configured\":0,\"stun_host\":\"" + g_np.stun_host + "\",\"stun_port\":" + std::to_string(g_np.stun_port) +
      ",\"turn_host\":\"" + g_np.turn_host + "\",\"turn_port\":" + std::to_string(g_np.turn_port) +
      ",\"ice_state\":\"idle\",\"ice_path\":\"lan\",\"ice_nat\":\"lan\",\"ice_local\":\"\",\"ice_remote\":\"\"}";
  EXPECT_EQ(first[0], golden);
  EXPECT_EQ(first[1].rfind("{\"t_ms\":" + std::to_string(t) + ",\"slot\":1,\"transport\":\"lan\",\"ice_state\":\"idle\","
                           "\"ice_path\":\"lan\",\"ice_nat\":\"lan\",\"turn\":0,",
                           0),
            0u)
      << first[1];
  EXPECT_NE(first[1].find(",\"input_sends\":"), std::string::npos) << first[1];

  // A new session starts the file again with its own summary.
  snes_netplay_shutdown();
  // A new peer is needed because host() on the old one would overwrite its session pointer without
  // destroying that session.
  RemotePeer second;
  ASSERT_TRUE(second.host());
  ASSERT_EQ(start_with(lan_config(1, endpoint_of(second.s))), 0);
  advance_ms(10);
  snes_netplay_pump();
  const std::vector<std::string> again = file_lines();
  // One pump writes the summary and one row. Had the file been appended to, the two or more lines
  // of the first session would still be counted.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].rfind("{\"type\":\"summary\",", 0), 0u) << again[0];
  EXPECT_GT(t_ms(again[0]), t);
}

TEST_F(NetDiag, SwitchOffWritesNothing) {
  // "0yes" is off although "yes" is on, so a leading 0 decides. The cast gives the null the same
  // type as the texts, which the braced list needs.
  for (const char* v : {"", "0", "0yes", static_cast<const char*>(nullptr)}) {
    EnvGuard on("SNES_NET_DIAG", v);
    snes_netplay_diag_reset_process_state_for_test();
    RemotePeer r;
    ASSERT_TRUE(r.host());
    ASSERT_EQ(start_with(lan_config(1, endpoint_of(r.s))), 0);
    // These passes cover 1000 ms, while an enabled file gets its first lines on the first pump, so
    // its absence is not a matter of waiting longer.
    for (int i = 0; i < 20; i++) {
      r.step();
      snes_netplay_pump();
      advance_ms(50);
    }
    EXPECT_FALSE(std::filesystem::exists("saves/netplay/net_diag.jsonl")) << (v ? v : "(unset)");
    snes_netplay_shutdown();
  }
}

TEST(NetDiagEscape, ControlBytesDropQuotesAndBackslashesEscapeAndTheCutKeepsEscapesWhole) {
  struct Case {
    // The limit counts bytes of output, not input: after "abc" an escaped quote needs two more,
    // which makes 5 against a limit of 4.
    const char* in;
    size_t limit;
    const char* out;
  } cases[] = {
      {"a\x01" "b\tc\n", 78, "abc"},
      {"say \"hi\" \\o/", 78, "say \\\"hi\\\" \\\\o/"},
      {"abcdef", 4, "abcd"},
      {"abc\"", 4, "abc"},  // the escape would pass the cut, so it stops before it
      {"", 78, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    np_diag_json_escape(c.in, c.limit, out, sizeof out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  // Here the buffer is the tighter bound: 4 bytes hold three characters and the terminator,
  // although the limit would let all six through.
  char small[4];
  np_diag_json_escape("abcdef", 78, small, sizeof small);
  EXPECT_STREQ(small, "abc");
}

TEST_F(NetDiag, SlowPumpGapsAndDurationsAreReportedFrom250MsAndRateLimited) {
  ASSERT_TRUE(remote.host());
  ASSERT_EQ(start_with(lan_config(1, endpoint_of(remote.s))), 0);
  auto lines_of = [](const std::string& err, const char* kind) {
    int n = 0;
    // The space after the kind stops a match on a longer name, and the step past each hit keeps
    // the search from finding it again.
    for (size_t at = 0; (at = err.find(std::string("local_slow kind=") + kind + " ", at)) != std::string::npos; at++) n++;
    return n;
  };
  testing::internal::CaptureStderr();
  // The begin and end hooks are called directly so that the fake clock alone sets each gap and
  // duration. This first pair gives the next gap its starting point.
  np_diag_pump_begin();
  np_diag_pump_end();
  advance_ms(249);
  np_diag_pump_begin();
  EXPECT_EQ(g_np.pump_gap_ms, 249u);
  np_diag_pump_end();
  advance_ms(250);
  np_diag_pump_begin();
  np_diag_pump_end();
  advance_ms(3000 - 250);  // the second slow gap comes 3 s after the first
  advance_ms(250);
  np_diag_pump_begin();
  np_diag_pump_end();
  std::string err = testing::internal::GetCapturedStderr();
  // Of the gaps of 249, 250 and 3000 ms, the first is under the threshold and the last falls
  // inside the rate limit, yet it still updates the last and largest values.
  EXPECT_EQ(lines_of(err, "pump_gap"), 1) << err;
  EXPECT_NE(err.find("kind=pump_gap operation=between_pumps elapsed_ms=250 "), std::string::npos) << err;
  EXPECT_EQ(g_np.last_slow_pump_gap_ms, 3000u);
  EXPECT_EQ(g_np.pump_gap_max_ms, 3000u);

  testing::internal::CaptureStderr();
  advance_ms(2100);  // 5,100 ms after the first report: the next one may go out
  np_diag_pump_begin();
  advance_ms(250);
  np_diag_pump_end();
  advance_ms(10);
  np_diag_pump_begin();
  advance_ms(249);
  np_diag_pump_end();
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines_of(err, "pump_gap"), 1) << err;
  // The duration is reported 250 ms after a gap report, so the two kinds do not share one rate
  // limit.
  EXPECT_EQ(lines_of(err, "pump_duration"), 1) << err;
  EXPECT_NE(err.find("kind=pump_duration operation=session_pump elapsed_ms=250 "), std::string::npos) << err;
  EXPECT_NE(err.find("pump_gap_max_ms=3000 pump_duration_max_ms=250\n"), std::string::npos) << err;

  testing::internal::CaptureStderr();
  snes_netplay_note_slow_operation("quick", 249);
  snes_netplay_note_slow_operation("load_slot", 400);
  snes_netplay_note_slow_operation(nullptr, 300);  // within 5 s: recorded, not reported
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines_of(err, "operation"), 1) << err;
  EXPECT_NE(err.find("kind=operation operation=load_slot elapsed_ms=400 "), std::string::npos) << err;
  // A null name is recorded as "unknown". The latest operation and the longest are kept apart, so
  // 300 ms replaces the first and leaves load_slot's 400 as the maximum.
  EXPECT_STREQ(g_np.slow_operation, "unknown");
  EXPECT_EQ(g_np.slow_operation_ms, 300u);
  EXPECT_STREQ(g_np.slow_operation_max, "load_slot");
  EXPECT_EQ(g_np.slow_operation_max_ms, 400u);
}

TEST_F(NetDiag, NothingReceivedWithinTheBudgetIsTheInitialLinkBudgetOncePerSession) {
  ASSERT_TRUE(remote.host());
  remote.hold = true;  // never answers
  ASSERT_EQ(start_with(lan_config(1, endpoint_of(remote.s))), 0);
  snes_netplay_pump();
  advance_ms(89'000);
  testing::internal::CaptureStderr();
  snes_netplay_log_peer_disconnect(1000);  // silent for 1,000 ms, but never heard: the longer budget holds
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The total is now 90,001 ms, just past the 90,000 ms budget that applies until something has
  // been received.
  advance_ms(1'001);
  testing::internal::CaptureStderr();
  snes_netplay_log_peer_disconnect(1000);
  snes_netplay_log_peer_disconnect(1000);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string head = "snes_netplay: peer_disconnect_detail reason=initial_link_budget timeout_ms=1000 effective_budget_ms=90000 ";
  ASSERT_NE(err.find(head), std::string::npos) << err;
  EXPECT_EQ(err.find(head, err.find(head) + 1), std::string::npos) << "written once per session";
  EXPECT_NE(err.find(" slot=1 transport=lan "), std::string::npos) << err;
  // No slow operation was noted in this session, so the names read "none", not the "unknown" of a
  // null name.
  EXPECT_NE(err.find(" slow_operation=none slow_operation_ms=0 slow_operation_max_ms=0 slow_operation_max_name=none\n"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace np_test
