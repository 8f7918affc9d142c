// Lobby connection against the fake lobby server: URLs and refusals, plain
// and TLS connects, the pre-handshake slots, hello and welcome, the send
// backlog, the server round-trip time and the flat JSON helpers.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_internal.h"
#include "platform/clock.h"
#include "tests/fakes/fake_ice_agent.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/net/online/lobby/lobby_wait.h"

namespace {

// Both wrappers return whether the condition came true. Several tests pass a condition that is
// never true on purpose, to give a stray message its full chance to arrive before they check that
// nothing changed.
template <class Cond>
bool pump_until(Cond cond) {
  return lobby_pump_until(cond);
}
template <class Cond>
bool wait_until(Cond cond) {
  return lobby_wait_until(cond);
}

// The client under test is a set of free functions over state shared by the whole process, so the
// fixture cleans it on both sides of a test. The fake server belongs to the fixture object and is
// new for each test, as are its settings and counters.
class LobbyConn : public ::testing::Test {
 protected:
  // Disconnecting comes first, so that the configuration and the cleared round-trip time are not
  // laid over a connection left by an earlier test.
  void SetUp() override {
    hnet_lobby_disconnect();
    hnet_lobby_rtt_reset();
    lobby_test_configure();
  }
  // The client disconnects before the fake stops. The resolver, extra CA, request hook and agent
  // factory outlive a connection, so each is put back here even if a failed ASSERT ended the test
  // early.
  void TearDown() override {
    hnet_lobby_disconnect();
    hnet_lobby_set_resolver(nullptr);
    hnet_lobby_set_tls_extra_ca(nullptr);
    hnet_lobby_set_before_request_hook(nullptr);
    hnet_ice_set_agent_factory(nullptr);
    hnet_lobby_rtt_reset();
    platform_clock_fake_end();
    if (started) fake_lobby_stop(&fake);
  }
  // Settings that shape the handshake (upgrade, cert_names, answer_ping) are set on the fake
  // before this call. If the start fails, the ASSERT leaves this helper with started still false,
  // and TearDown does not stop a server that never ran.
  void start(int tls = 0) {
    fake.tls = tls;
    ASSERT_EQ(fake_lobby_start(&fake), 0);
    started = true;
  }
  // Takes the port from the fake, so it is meant to be called after start().
  std::string url(const char* scheme = "ws", const char* host = "127.0.0.1", const char* path = "") {
    return std::string(scheme) + "://" + host + ":" + std::to_string(fake.port) + path;
  }
  // Connects and returns once the fake has the credentials request, the last of the messages the
  // client sends on being welcomed. A test can then read the received list without racing those
  // messages. The ASSERTs leave just this helper; the calling test goes on.
  void connect_ready(const std::string& u) {
    // The fake's counts run on over reconnects, so the wait below compares with the count from
    // before this connect. Waiting for a count of 1 would pass at once on a second connect.
    int before = fake_lobby_count_op(&fake, "get_turn_credentials");
    ASSERT_EQ(hnet_lobby_connect(u.c_str()), 0);
    ASSERT_TRUE(pump_until([] { return hnet_lobby_ready() != 0; }));
    ASSERT_TRUE(wait_until([&] { return fake_lobby_count_op(&fake, "get_turn_credentials") > before; }));
  }
  FakeLobby fake;
  bool started = false;
};

TEST_F(LobbyConn, UrlsGiveHostPortAndPath) {
  // The rows fix the defaults: a bare host means no TLS, port 8765 and path "/". A port that is
  // not a number still parses, with return value 0 and port 0, so a caller cannot take success to
  // mean a usable port.
  struct {
    const char* url;
    int tls;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {HNET_LOBBY_DEFAULT_URL, 1, "lobby.sorvex-veloria.net", 8765, "/"},
      {"ws://127.0.0.1:9000/lobby", 0, "127.0.0.1", 9000, "/lobby"},
      {"127.0.0.1", 0, "127.0.0.1", 8765, "/"},
      {"ws://host:x/p", 0, "host", 0, "/p"},
  };
  for (auto& c : cases) {
    HNetLobbyUrl u;
    ASSERT_EQ(hnet_lobby_parse_url(c.url, &u), 0) << c.url;
    EXPECT_EQ(u.tls, c.tls) << c.url;
    EXPECT_STREQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_STREQ(u.path, c.path) << c.url;
  }
  EXPECT_EQ(hnet_lobby_parse_url("", nullptr), -1);
}

// A counter at namespace scope, because the resolver is a plain function with no argument through
// which a test could pass its own. The test that uses it sets it to zero first.
int resolver_calls;
int failing_resolver(const char*, uint16_t, hnet_sockaddr_in*, int) {
  resolver_calls++;
  return -1;
}
// Succeeds with no addresses. Connect reports this as HNET_LOBBY_NO_CONNECT, while the -1 of
// failing_resolver gives HNET_LOBBY_NO_RESOLVE.
int empty_resolver(const char*, uint16_t, hnet_sockaddr_in*, int) { return 0; }

TEST_F(LobbyConn, RefusalsAndFailuresBeforeAnyMessage) {
  resolver_calls = 0;
  hnet_lobby_set_resolver(failing_resolver);
  // A plain ws URL to this address is refused, although the same scheme to the loopback address
  // connects in the tests below. The wss URL that follows gets as far as the resolver.
  EXPECT_EQ(hnet_lobby_connect("ws://192.0.2.1"), HNET_LOBBY_REFUSED_URL);
  EXPECT_EQ(resolver_calls, 0);  // refused before a look-up or a socket
  EXPECT_FALSE(hnet_lobby_connected());
  EXPECT_EQ(hnet_lobby_connect("wss://lobby.example.test/"), HNET_LOBBY_NO_RESOLVE);
  EXPECT_EQ(resolver_calls, 1);
  hnet_lobby_set_resolver(empty_resolver);
  EXPECT_EQ(hnet_lobby_connect("wss://lobby.example.test/"), HNET_LOBBY_NO_CONNECT);
  hnet_lobby_set_resolver(nullptr);
  // A port nobody listens on.
  start();
  std::string closed = url();
  // Starting and stopping the fake yields a port that was just in use and is now closed. Clearing
  // started afterwards keeps TearDown from stopping it a second time.
  fake_lobby_stop(&fake);
  started = false;
  EXPECT_EQ(hnet_lobby_connect(closed.c_str()), HNET_LOBBY_NO_CONNECT);
  EXPECT_FALSE(hnet_lobby_connected());
  EXPECT_STREQ(hnet_lobby_url(), "");
}

TEST_F(LobbyConn, AnUpgradeRequestThatCannotBeSentGivesMinusFour) {
  start();
  // The stream is up, but its sending side is shut before the request.
  hnet_lobby_set_before_request_hook([](hnet_socket_t sock) { shutdown(sock, SHUT_WR); });
  EXPECT_EQ(hnet_lobby_connect(url().c_str()), HNET_LOBBY_NO_REQUEST);
  // The hook would shut the sending side of the next connection as well, so it goes before the
  // ordinary connect at the end.
  hnet_lobby_set_before_request_hook(nullptr);
  EXPECT_FALSE(hnet_lobby_connected());
  EXPECT_EQ(fake.handshakes.load(), 0);
  // The next connect is an ordinary one.
  connect_ready(url());
}

TEST_F(LobbyConn, PlainClientIsWelcomedAndReconnectKeepsItsIdentity) {
  start();
  connect_ready(url("ws", "127.0.0.1", "/lobby"));
  EXPECT_STREQ(hnet_lobby_player_id(), "player-1");
  EXPECT_EQ(hnet_lobby_url(), url("ws", "127.0.0.1", "/lobby"));
  auto got = fake_lobby_received(&fake);
  ASSERT_GE(got.size(), 4u);
  // The ping is first because the pump asks for it while the handshake is still open, so it waits
  // in a pre-handshake slot. The hello, list and credentials requests follow the welcome, which
  // cannot come before the handshake is done.
  EXPECT_EQ(got[0], "{\"op\":\"ping\"}");
  EXPECT_EQ(got[1], "{\"op\":\"hello\",\"display_name\":\"Rin\",\"game_name\":\"Veloria\"}");
  EXPECT_EQ(got[2], "{\"op\":\"list\",\"game_name\":\"Veloria\",\"game_version\":\"1.0\"}");
  EXPECT_EQ(got[3], "{\"op\":\"get_turn_credentials\"}");
  {
    // The list is read directly rather than through a helper that returns a copy, so the fake's
    // mutex is held. The block ends the lock before the reconnect below, when the fake has another
    // path to record.
    std::lock_guard<std::mutex> lock(fake.mu);
    EXPECT_EQ(fake.upgrade_paths, std::vector<std::string>{"/lobby"});
  }
  // The server's pong gave a round trip.
  EXPECT_TRUE(pump_until([] { return hnet_lobby_server_rtt_ms() >= 0; }));
  hnet_lobby_disconnect();
  // A disconnect forgets what the server gave (round trip and player id) but keeps what the game
  // configured. The display name and version checked after the reconnect were not set again.
  EXPECT_EQ(hnet_lobby_server_rtt_ms(), -1);
  EXPECT_STREQ(hnet_lobby_player_id(), "");
  connect_ready(url());
  EXPECT_STREQ(hnet_lobby_player_id(), "player-2");
  EXPECT_STREQ(hnet_lobby_display_name(), "Rin");
  EXPECT_STREQ(hnet_lobby_game_version(), "1.0");
  EXPECT_EQ(fake_lobby_count_op(&fake, "hello"), 2);
}

TEST_F(LobbyConn, TlsClientChecksTheCertificateAndItsName) {
  start(1);
  // Not trusted: only the system store.
  EXPECT_EQ(hnet_lobby_connect(url("wss").c_str()), HNET_LOBBY_NO_CONNECT);
  EXPECT_FALSE(hnet_lobby_connected());
  hnet_lobby_set_tls_extra_ca(fake.cert_path.c_str());
  // Trusted, but issued for 127.0.0.1 only.
  EXPECT_EQ(hnet_lobby_connect(url("wss", "localhost").c_str()), HNET_LOBBY_NO_CONNECT);
  connect_ready(url("wss"));
  // The fake numbers the connections it accepts, not the hellos: the two attempts that failed on
  // the certificate used up 1 and 2, so the first welcomed client is player-3 while the hello
  // count is 1.
  EXPECT_STREQ(hnet_lobby_player_id(), "player-3");
  EXPECT_EQ(fake_lobby_count_op(&fake, "hello"), 1);
  hnet_lobby_disconnect();
  connect_ready(url("wss"));
  EXPECT_EQ(fake_lobby_count_op(&fake, "hello"), 2);
}

TEST_F(LobbyConn, TlsCertificateForAnotherAddressIsRefusedAtADottedUrl) {
  // Trusted and valid, but issued for another address (and a name that
  // reads like this one): the address itself must be in it.
  fake.cert_names = "IP:127.0.0.2,DNS:127.0.0.1";
  start(1);
  // With the certificate trusted, the name check is the one thing left to refuse it; without this
  // line the test would pass for the wrong reason.
  hnet_lobby_set_tls_extra_ca(fake.cert_path.c_str());
  EXPECT_EQ(hnet_lobby_connect(url("wss").c_str()), HNET_LOBBY_NO_CONNECT);
  EXPECT_FALSE(hnet_lobby_connected());
  EXPECT_EQ(fake_lobby_count_op(&fake, "hello"), 0);
}

TEST_F(LobbyConn, UpgradeRefusedOrWrongAcceptDisconnects) {
  for (FakeLobbyUpgrade how : {FAKE_LOBBY_UPGRADE_REFUSE, FAKE_LOBBY_UPGRADE_WRONG_KEY}) {
    FakeLobby f;
    f.upgrade = how;
    ASSERT_EQ(fake_lobby_start(&f), 0);
    std::string u = "ws://127.0.0.1:" + std::to_string(f.port);
    // Connect returns 0 once the upgrade request is out. The server's answer is read later by the
    // pump, so a refused upgrade shows up as a lost connection and not as an error code here.
    ASSERT_EQ(hnet_lobby_connect(u.c_str()), 0);
    EXPECT_TRUE(pump_until([] { return !hnet_lobby_connected(); })) << how;
    EXPECT_TRUE(fake_lobby_received(&f).empty()) << how;  // nothing went out
    fake_lobby_stop(&f);
  }
}

TEST_F(LobbyConn, SplitReplyCompletesAndTheWelcomeInItsReadIsDispatched) {
  fake.upgrade = FAKE_LOBBY_UPGRADE_SPLIT;
  start();
  connect_ready(url());
  EXPECT_STREQ(hnet_lobby_player_id(), "player-1");
}

TEST_F(LobbyConn, PreHandshakeSlotsKeepEightInOrder) {
  // Before any connection: the slot limit and the message size limit.
  std::string at_limit(12287, 'x'), over(12288, 'x');
  // 12,287 characters are the longest text taken, which makes 12,288 bytes with the terminator.
  // One more is refused with -1 and uses no slot, whereas a text that fits is held and returns 0
  // even with no connection.
  EXPECT_EQ(hnet_lobby_send_text(over.c_str()), -1);
  EXPECT_EQ(hnet_lobby_pre_handshake_count(), 0);
  EXPECT_EQ(hnet_lobby_send_text(at_limit.c_str()), 0);
  EXPECT_EQ(hnet_lobby_pre_handshake_count(), 1);
  // Disconnecting empties the slots. Otherwise the long text would take the first one and shift
  // the order checked at the end.
  hnet_lobby_disconnect();
  start();
  ASSERT_EQ(hnet_lobby_connect(url().c_str()), 0);
  testing::internal::CaptureStderr();
  // All nine go out between connect and the first pump, while the handshake is still unread;
  // connect_ready would pump too early. Numbers 1 to 8 fill the slots, 9 is dropped, and so is the
  // ping of the next pump, which makes two drops.
  for (int i = 1; i <= 9; i++) hnet_lobby_send_text(("{\"op\":\"m\",\"n\":" + std::to_string(i) + "}").c_str());
  hnet_lobby_pump();  // the pump's ping is the tenth
  ASSERT_TRUE(pump_until([] { return hnet_lobby_ready() != 0; }));
  std::string log = testing::internal::GetCapturedStderr();
  size_t drops = 0;
  for (size_t at = log.find("send queue full before the handshake"); at != std::string::npos;
       at = log.find("send queue full before the handshake", at + 1))
    drops++;
  EXPECT_EQ(drops, 2u);
  EXPECT_NE(log.find("dropping {\"op\":\"m\",\"n\":9}"), std::string::npos);
  EXPECT_NE(log.find("dropping {\"op\":\"ping\"}"), std::string::npos);
  // The hello is the ninth message, so waiting for it makes sure that got[0] to got[8] exist
  // before they are indexed.
  ASSERT_TRUE(wait_until([&] { return fake_lobby_count_op(&fake, "hello") == 1; }));
  auto got = fake_lobby_received(&fake);
  for (int i = 1; i <= 8; i++) EXPECT_EQ(got[(size_t)i - 1], "{\"op\":\"m\",\"n\":" + std::to_string(i) + "}");
  EXPECT_EQ(got[8].find("{\"op\":\"hello\""), 0u);
}

TEST_F(LobbyConn, NewDisplayNameResendsHello) {
  start();
  connect_ready(url());
  // The configured name is already "Rin", so this sends nothing. With the hello from connecting,
  // the change to "Kaede" makes the count 2, not 3.
  hnet_lobby_set_display_name("Rin");
  hnet_lobby_set_display_name("Kaede");
  ASSERT_TRUE(wait_until([&] { return fake_lobby_count_op(&fake, "hello") == 2; }));
  auto got = fake_lobby_received(&fake);
  EXPECT_EQ(got.back(), "{\"op\":\"hello\",\"display_name\":\"Kaede\",\"game_name\":\"Veloria\"}");
  hnet_lobby_set_display_name("Kaede");
  // Texts arrive in the order they were sent. Once the marker is counted, a hello sent before it
  // would be counted too, so the check needs no timed wait.
  hnet_lobby_send_text("{\"op\":\"marker\"}");
  ASSERT_TRUE(wait_until([&] { return fake_lobby_count_op(&fake, "marker") == 1; }));
  EXPECT_EQ(fake_lobby_count_op(&fake, "hello"), 2);
  // The display name outlives a disconnect, so it is put back.
  hnet_lobby_set_display_name("Rin");
}

// Picks the round-trip reports out of what the fake has received, in order of arrival.
std::vector<std::string> rtt_reports(FakeLobby* f) {
  std::vector<std::string> out;
  for (auto& m : fake_lobby_received(f))
    if (m.find("automatch_rtt") != std::string::npos) out.push_back(m);
  return out;
}

TEST_F(LobbyConn, PongSmoothingReportsOnlyChangesOverFive) {
  fake.answer_ping = 0;
  start();
  // The fake clock starts before the connect, so that the first ping is stamped with fake time.
  // With answer_ping off, no pong arrives except those the test sends.
  platform_clock_fake_begin(1000ull * 1000000);
  connect_ready(url());
  // Moves the clock first and then sends the pong, so the sample is exactly ms. Success is seen as
  // a change of the value, so a pong that smooths to the same number would make this return false.
  auto pong_after = [&](uint64_t ms) {
    platform_clock_fake_advance_ns(ms * 1000000);
    fake_lobby_send_text(&fake, "{\"op\":\"pong\"}");
    int rtt = hnet_lobby_server_rtt_ms();
    return pump_until([&] { return hnet_lobby_server_rtt_ms() != rtt; });
  };
  ASSERT_TRUE(pong_after(80));
  // The first sample is taken as it is, since there is nothing yet to smooth it with.
  EXPECT_EQ(hnet_lobby_server_rtt_ms(), 80);
  hnet_lobby_pump();  // the welcome's list request wanted another ping
  ASSERT_TRUE(pong_after(40));
  // Later samples weigh one quarter, rounded: (3 * 80 + 40 + 2) / 4 = 282 / 4 = 70. That is a move
  // of 10, over the threshold, so it is reported.
  EXPECT_EQ(hnet_lobby_server_rtt_ms(), 70);
  // A pong with no ping outstanding changes nothing.
  fake_lobby_send_text(&fake, "{\"op\":\"pong\"}");
  pump_until([] { return false; });
  EXPECT_EQ(hnet_lobby_server_rtt_ms(), 70);
  hnet_lobby_request_list();  // wants a ping
  hnet_lobby_pump();
  ASSERT_TRUE(pong_after(66));  // (210 + 66 + 2) / 4 = 69: moved by 1, not reported
  EXPECT_EQ(hnet_lobby_server_rtt_ms(), 69);
  // A ping unanswered for over 10 s is forgotten; its late pong does nothing.
  hnet_lobby_request_list();
  hnet_lobby_pump();
  platform_clock_fake_advance_ns(10001ull * 1000000);
  // This pump sees the ping at 10,001 ms and drops it before the pong is sent. Were the pong
  // counted, the value would leave 69.
  hnet_lobby_pump();
  fake_lobby_send_text(&fake, "{\"op\":\"pong\"}");
  pump_until([] { return false; });
  EXPECT_EQ(hnet_lobby_server_rtt_ms(), 69);
  // Waits for two reports, then compares the whole list, so a report for the small move from 70 to
  // 69 would show up as a third entry.
  ASSERT_TRUE(wait_until([&] { return rtt_reports(&fake).size() >= 2; }));
  EXPECT_EQ(rtt_reports(&fake), (std::vector<std::string>{"{\"op\":\"automatch_rtt\",\"rtt_ms\":80}",
                                                           "{\"op\":\"automatch_rtt\",\"rtt_ms\":70}"}));
}

TEST_F(LobbyConn, SlowPongIsCappedAtTwoSeconds) {
  fake.answer_ping = 0;
  start();
  platform_clock_fake_begin(5000ull * 1000000);
  connect_ready(url());
  // 5,000 ms is below the 10 s after which a ping is forgotten, so the pong still counts, and as
  // the first sample it is stored unsmoothed. The 2,000 therefore comes from the cap alone.
  platform_clock_fake_advance_ns(5000ull * 1000000);
  fake_lobby_send_text(&fake, "{\"op\":\"pong\"}");
  ASSERT_TRUE(pump_until([] { return hnet_lobby_server_rtt_ms() >= 0; }));
  EXPECT_EQ(hnet_lobby_server_rtt_ms(), 2000);
}

TEST_F(LobbyConn, BacklogOverItsCapMarksTheConnectionLost) {
  start();
  connect_ready(url());
  fake.stop_reading = 1;
  // 12,022 bytes in all, under the 12,287 limit for one message, so what ends the loop is the
  // backlog and not the size check.
  std::string big = "{\"op\":\"bulk\",\"pad\":\"" + std::string(12000, 'p') + "\"}";
  testing::internal::CaptureStderr();
  int sends = 0;
  // The bound ends the loop if the connection is never marked lost: 4,000 sends are about 48 MB.
  // The ASSERT after the loop then fails instead of the test hanging.
  while (!hnet_lobby_lost() && sends < 4000) {
    hnet_lobby_send_text(big.c_str());
    sends++;
  }
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(hnet_lobby_lost());
  EXPECT_NE(log.find("lobby connection lost on send: outbound backlog over its cap (server not reading)"),
            std::string::npos);
  // Losing the connection takes two steps. The failed send just marks it: further sends give -1,
  // yet it still counts as connected. The next pump does the disconnect, so a caller's state does
  // not vanish inside a send.
  EXPECT_EQ(hnet_lobby_send_text("{\"op\":\"late\"}"), -1);
  EXPECT_TRUE(hnet_lobby_connected());
  hnet_lobby_pump();
  EXPECT_FALSE(hnet_lobby_connected());
}

TEST_F(LobbyConn, ServerClosingEndsTheConnection) {
  start();
  connect_ready(url());
  fake.close_now = 1;
  EXPECT_TRUE(pump_until([] { return !hnet_lobby_connected(); }));
}

TEST_F(LobbyConn, ServerFramesThatCannotBeTrustedEndTheConnection) {
  start();
  // The explicit lengths keep zero bytes that would otherwise end the string. The literals are
  // split because a hex escape takes in all hex digits after it: "\x82" "abcd" written as one
  // literal would read a, b, c and d as part of the escape.
  struct {
    std::string bytes;
    const char* why;
  } cases[] = {
      {std::string("\x81\x82" "abcdxy", 8), "masked"},
      {std::string("\x81\x7f\0\0\0\0\0\0\0\x02" "hi", 12), "64-bit length"},
      {std::string("\x01\x02" "hi", 4), "fragment"},
      {std::string("\x80\x02" "hi", 4), "continuation"},
      {std::string("\x81\x7e\x13\x88", 4) + std::string(5000, 'x'), "5,000 bytes"},
      {std::string("\x88\x00", 2), "close"},
  };
  for (auto& c : cases) {
    // A fresh connection for each row, because the frame before it ended the last one.
    connect_ready(url());
    fake_lobby_send_raw(&fake, c.bytes);
    EXPECT_TRUE(pump_until([] { return !hnet_lobby_connected(); })) << c.why;
  }
}

// What RFC 6455 says must fail the connection does, with the close code it
// names sent to the server and one line in the log.
TEST_F(LobbyConn, ProtocolErrorsFailTheConnectionWithTheRfcCloseCode) {
  start();
  // Most rows sit just past a rule. \x00\x7e is a length of 126, one over the limit for control
  // frames; \xC3 must be followed by a continuation byte, which \x28 is not; \x03\xED is code
  // 1005, which RFC 6455 reserves and forbids in a close frame.
  struct {
    std::string bytes;
    int code;
    const char* line;
  } cases[] = {
      {std::string("\xC1\x02" "hi", 4), 1002, "a frame with reserved bits set (no extension was agreed)"},
      {std::string("\x91\x02" "hi", 4), 1002, "a frame with reserved bits set (no extension was agreed)"},
      {std::string("\x83\x02" "hi", 4), 1002, "a frame with a reserved opcode"},
      {std::string("\x8B\x00", 2), 1002, "a frame with a reserved opcode"},
      {std::string("\x89\x7e\x00\x7e", 4) + std::string(126, 'p'), 1002, "a control frame over 125 bytes"},
      {std::string("\x09\x01p", 3), 1002, "a fragmented control frame"},
      {std::string("\x81\x02\xC3\x28", 4), 1007, "a text frame that is not valid UTF-8"},
      {std::string("\x81\x03\xED\xA0\x80", 5), 1007, "a text frame that is not valid UTF-8"},
      {std::string("\x88\x04\x03\xE8\xFF\xFE", 6), 1007, "a close reason that is not valid UTF-8"},
      {std::string("\x88\x01\x03", 3), 1002, "a close frame with a one-byte body"},
      {std::string("\x88\x02\x03\xED", 4), 1002, "a close frame with a code no peer may send"},
  };
  for (auto& c : cases) {
    {
      // Codes from earlier rows are cleared, as the last check wants exactly one code in the list.
      std::lock_guard<std::mutex> lock(fake.mu);
      fake.close_codes.clear();
    }
    connect_ready(url());
    testing::internal::CaptureStderr();
    fake_lobby_send_raw(&fake, c.bytes);
    const bool ended = pump_until([] { return !hnet_lobby_connected(); });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended) << c.line;
    EXPECT_NE(log.find(std::string("hnet_lobby: ") + c.line + " from the server; closing with code " +
                       std::to_string(c.code) + "\n"),
              std::string::npos)
        << log;
    // The client is disconnected before the fake has necessarily read the close frame, so its
    // arrival is awaited separately. The lock is taken anew on each try, which lets the fake add
    // the code in between.
    EXPECT_TRUE(wait_until([&] {
      std::lock_guard<std::mutex> lock(fake.mu);
      return !fake.close_codes.empty();
    })) << c.line;
    std::lock_guard<std::mutex> lock(fake.mu);
    EXPECT_EQ(fake.close_codes, std::vector<int>{c.code}) << c.line;
  }
}

TEST_F(LobbyConn, PingIsNotAnsweredAndTextsAroundItLand) {
  start();
  connect_ready(url());
  // A UTF-8 text and a 200-byte text around a ping: both dispatched.
  fake_lobby_send_raw(&fake, std::string("\x89\x01p", 3));
  fake_lobby_send_text(&fake, "{\"op\":\"signal\",\"type\":7,\"text\":\"h\xc3\xa9llo\",\"from_player_id\":\"x\"}");
  // The 150 filler characters take the frame over 125 bytes, so its length comes in the two-byte
  // extended form, unlike that of the short text before it.
  fake_lobby_send_text(&fake, "{\"op\":\"signal\",\"type\":8,\"text\":\"" + std::string(150, 'z') + "\"}");
  char text[256];
  int type = 0;
  ASSERT_TRUE(pump_until([&] { return hnet_lobby_poll_signal(&type, nullptr, text, sizeof text) == 1; }));
  EXPECT_EQ(type, 7);
  EXPECT_STREQ(text, "h\xc3\xa9llo");
  ASSERT_TRUE(pump_until([&] { return hnet_lobby_poll_signal(&type, nullptr, text, sizeof text) == 1; }));
  EXPECT_EQ(strlen(text), 150u);
  // The marker goes out after the ping has been read. Once the fake has it, an answer to the ping
  // would have arrived as well, so zero control frames means none was sent.
  hnet_lobby_send_text("{\"op\":\"marker\"}");
  ASSERT_TRUE(wait_until([&] { return fake_lobby_count_op(&fake, "marker") == 1; }));
  EXPECT_EQ(fake.control_frames.load(), 0);
  EXPECT_TRUE(hnet_lobby_connected());
}

TEST_F(LobbyConn, PumpDrivesTheHostIceHubWithTheRoom) {
  start();
  connect_ready(url());
  // The room is written straight into the client's state instead of being set up through server
  // messages. The first row needs the player id from the welcome, hence the connect beforehand.
  HNetLobbyState* s = lobby_state();
  s->in_room = 1;
  s->is_host = 1;
  snprintf(s->info.lobby_id, sizeof s->info.lobby_id, "room-1");
  HNetLobbyMember rows[3] = {};
  rows[1].slot = 1;
  snprintf(rows[1].player_id, sizeof rows[1].player_id, "guest");
  rows[2].slot = 64;
  rows[2].spectator = 1;
  snprintf(rows[2].player_id, sizeof rows[2].player_id, "watcher");
  snprintf(rows[0].player_id, sizeof rows[0].player_id, "%s", hnet_lobby_player_id());
  memcpy(s->members, rows, sizeof rows);
  s->member_count = 3;
  hnet_ice_set_agent_factory(fake_ice_agent_create);  // agents over in-memory queues
  HNetHostIceStatus st;
  hnet_lobby_pump();
  hnet_host_ice_status(s->hub, &st);
  EXPECT_EQ(st.mode, HNET_HOST_ICE_OFF);  // caps without relay-via-ICE
  // The hub follows the state at each pump: once the caps allow relay-via-ICE it runs as host, and
  // it is off again when the host's own row becomes a spectator. Nothing here starts or stops it
  // directly.
  s->caps.valid = 1;
  s->caps.relay_via_ice = 1;
  hnet_lobby_pump();
  hnet_host_ice_status(s->hub, &st);
  EXPECT_EQ(st.mode, HNET_HOST_ICE_HOST);
  ASSERT_EQ(st.peers, 1);  // the seated guest; not the host itself, not the watcher
  EXPECT_STREQ(st.peer[0].player_id, "guest");
  EXPECT_EQ(st.peer[0].seat, 1);
  s->members[0].spectator = 1;  // a watching host runs no hub
  hnet_lobby_pump();
  hnet_host_ice_status(s->hub, &st);
  EXPECT_EQ(st.mode, HNET_HOST_ICE_OFF);
  hnet_lobby_disconnect();
  EXPECT_EQ(lobby_state()->hub, nullptr);
}

TEST_F(LobbyConn, ConfigureClamps) {
  // Zero and negative counts mean the default of 4, while other values are clamped to 2 through 8:
  // 1 becomes 2 and 9 becomes 8. The fixed automatch seat count of 1 is raised to 2 in the same
  // way.
  struct {
    int given, max_players;
  } cases[] = {{0, 4}, {-3, 4}, {1, 2}, {2, 2}, {8, 8}, {9, 8}};
  for (auto& c : cases) {
    HNetLobbyConfig cfg = {nullptr, nullptr, nullptr, c.given, 1, nullptr};
    hnet_lobby_configure(&cfg);
    EXPECT_EQ(hnet_lobby_max_online_players(), c.max_players) << c.given;
    EXPECT_EQ(hnet_lobby_automatch_seats(), 2);
    EXPECT_STREQ(hnet_lobby_platform(), "unknown");
  }
  EXPECT_STREQ(hnet_lobby_game_name(), "Veloria");  // identity kept without names
}

TEST(LobbyJson, FlatHelpers) {
  // The old content shows that a failed look-up empties the buffer as well as returning null.
  char buf[16] = "old";
  EXPECT_EQ(hnet_lobby_json_get_str("{\"a\": 5}", "a", buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "");
  EXPECT_STREQ(hnet_lobby_json_get_str("{\"a\": \"x\\ty\\\"z\"}", "a", buf, sizeof buf), "x\ty\"z");
  // The size includes the terminator, so 8 bytes keep 7 characters.
  EXPECT_STREQ(hnet_lobby_json_get_str("{\"a\":\"0123456789abcdefXYZ\"}", "a", buf, 8), "0123456");
  // Digits are read up to the first other character, so "-42x" gives -42. The fallback of 7 is for
  // a key that is not there.
  EXPECT_EQ(hnet_lobby_json_get_int("{\"n\": -42x}", "n", 7), -42);
  EXPECT_EQ(hnet_lobby_json_get_int("{\"m\": 1}", "n", 7), 7);
  EXPECT_EQ(hnet_lobby_json_get_bool("{\"b\": true}", "b", 0), 1);
  EXPECT_EQ(hnet_lobby_json_get_bool("{\"b\": 1}", "b", 5), 5);
  char out[32];
  // a, \t, b, c and \" take 1 + 2 + 1 + 1 + 2 = 7 bytes; the \x01 is left out rather than escaped.
  EXPECT_EQ(hnet_lobby_json_escape("a\tb\x01" "c\"", out, sizeof out), 7u);
  EXPECT_STREQ(out, "a\\tbc\\\"");
  // The output stays within size - 2 bytes and never splits a pair.
  EXPECT_EQ(hnet_lobby_json_escape("ab\"", out, 5), 2u);
  // A size of 5 leaves room for 3 bytes. After "ab" the escaped quote needs 2 more, making 4, so
  // it is dropped whole and no lone backslash remains.
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(hnet_lobby_json_escape(nullptr, out, 5), 0u);
}

}  // namespace

namespace {

// Run as their own processes with the variables set (tests/CMakeLists.txt);
// in the ordinary run they see no variables and check nothing.
TEST(LobbyConnEnv, DisagreeingUrlsUseTheGenericOneWithOneLine) {
  if (!getenv("HNET_LOBBY_URL")) GTEST_SKIP() << "needs HNET_LOBBY_URL";
  HNetLobbyConfig c = {nullptr, nullptr, "snes", 4, 2, "SNES_NET_"};
  testing::internal::CaptureStderr();
  hnet_lobby_configure(&c);
  EXPECT_STREQ(hnet_lobby_default_url(), getenv("HNET_LOBBY_URL"));
  // Asked a second time on purpose: the warning must not be logged again, which the count of 1
  // below checks.
  EXPECT_STREQ(hnet_lobby_default_url(), getenv("HNET_LOBBY_URL"));
  hnet_lobby_set_game_identity("Veloria", "1.0");
  // The version from the environment wins even over an identity set after configuring.
  EXPECT_STREQ(hnet_lobby_game_version(), "2.0");
  std::string log = testing::internal::GetCapturedStderr();
  size_t n = 0;
  for (size_t at = log.find("disagree; using"); at != std::string::npos; at = log.find("disagree; using", at + 1)) n++;
  EXPECT_EQ(n, 1u);  // the version variables disagree too
  EXPECT_NE(log.find("HNET_LOBBY_URL=\"ws://127.0.0.1:1/generic\" and SNES_NET_LOBBY_URL=\"ws://127.0.0.1:2/host\" "
                     "disagree; using HNET_LOBBY_URL"),
            std::string::npos);
}

TEST(LobbyConnEnv, ForcedGameVersion) {
  if (!getenv("HNET_LOBBY_GAME_VERSION")) GTEST_SKIP() << "needs HNET_LOBBY_GAME_VERSION";
  HNetLobbyConfig c = {"Veloria", "1.0", "snes", 4, 2, "SNES_NET_"};
  testing::internal::CaptureStderr();
  hnet_lobby_configure(&c);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(hnet_lobby_game_version(), "9.9-test");
  EXPECT_NE(log.find("game_version FORCED to \"9.9-test\" by HNET_LOBBY_GAME_VERSION / SNES_NET_GAME_VERSION "
                     "(this build is really \"1.0\")"),
            std::string::npos);
  // Forcing a version also turns the strict version filter off.
  EXPECT_EQ(hnet_lobby_version_filter_strict(), 0);
}

}  // namespace
