// The host relay manager and the guest's reachability probe: advertising
// the host's endpoint once per change, the guest's probe timing (2.4 s to
// "fail", 20 s and 45 s to the next probe) on the test clock, answers that
// must be ignored, mode switches and the mapping they keep or delete.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/online/host_relay.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "tests/fakes/fake_router.h"
#include "tests/fakes/fake_stun.h"

// A loopback UDP socket standing for the host's game port.
struct FakeHostPort {
  hnet_socket_t sock = HNET_INVALID_SOCKET;
  uint16_t port = 0;
  FakeHostPort() {
    // Binding to port 0 lets the system choose a free port, so the number is known only by reading
    // the socket's local address after the bind. 0x7F000001 is 127.0.0.1.
    sock = hnet_os_socket_create_dgram();
    hnet_sockaddr_in a = hnet_sockaddr_make(0x7F000001u, 0);
    hnet_os_bind(sock, &a);
    hnet_os_set_nonblocking(sock);
    PlatformSockAddrIn bound;
    platform_socket_local_addr(sock, &bound);
    port = hnet_sockaddr_port(&bound);
  }
  ~FakeHostPort() { hnet_os_socket_destroy(&sock); }
  std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port); }
  // The next probe that arrives (waiting up to a second), with its sender.
  std::string Receive(hnet_sockaddr_in* from) {
    // Waits in real time, not on the test clock. A timeout gives an empty string, which makes the
    // prefix check in RunProbe fail instead of leaving the test hanging.
    if (platform_socket_poll_readable(sock, 1000) != 1) return "";
    char buf[300];
    int32_t wb = 0;
    int n = hnet_os_recvfrom(sock, buf, sizeof buf, from, &wb);
    return n > 0 ? std::string(buf, (size_t)n) : "";
  }
  void Reply(const hnet_sockaddr_in* to, const std::string& text) {
    hnet_os_sendto(sock, text.data(), (int32_t)text.size(), to);
  }
};

class HostRelay : public ::testing::Test {
 protected:
  FakeRouter router;
  FakeStun stun;
  HNetHostRelay* relay = nullptr;
  std::string ssdp, gateway, stun_text, target;
  std::vector<std::string> sent;
  int send_result = 0;
  uint16_t game_port = 0;

  void SetUp() override {
    // The driven clock starts before the relay exists, so every time the relay takes is on that
    // clock and moves only through Advance.
    platform_clock_fake_begin(9'000'000'000'000ull);
    ASSERT_EQ(fake_router_start(&router), 0);
    ASSERT_EQ(fake_stun_start(&stun), 0);
    router.description = fake_router_description({{"urn:schemas-upnp-org:service:WANIPConnection:1", "/ctl"}}, "");
    ssdp = fake_router_ssdp_target(&router);
    gateway = fake_router_gateway(&router);
    stun_text = "127.0.0.1:" + std::to_string(stun.port);
    // The seams hold raw pointers into ssdp and gateway. Both strings are fixture members, so they
    // outlive the relay, and TearDown resets the seams before they go.
    HNetHostPortSeams s = {ssdp.c_str(), nullptr, gateway.c_str()};
    hnet_host_port_set_seams(&s);
    relay = hnet_host_relay_create();
    ASSERT_NE(relay, nullptr);
  }
  void TearDown() override {
    // The relay goes first, while the fake router, the STUN server and the driven clock it works
    // with are still there.
    hnet_host_relay_destroy(&relay);
    hnet_host_port_set_seams(nullptr);
    fake_stun_stop(&stun);
    fake_router_stop(&router);
    platform_clock_fake_end();
  }
  static int Send(const char* text, void* user) {
    HostRelay* t = (HostRelay*)user;
    // The message is recorded before the result is returned, so Count includes sends that the
    // relay was told had failed.
    t->sent.push_back(text);
    return t->send_result;
  }
  void Update(int active, int is_host) {
    HNetHostRelayUpdate u = {active, is_host, game_port, target.c_str(), stun_text.c_str(), Send, this};
    hnet_host_relay_update(relay, &u);
  }
  HNetHostRelayStatus Status() {
    HNetHostRelayStatus s;
    hnet_host_relay_status(relay, &s);
    return s;
  }
  static void Advance(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1'000'000ull); }
  template <class Cond>
  bool UpdateUntil(int is_host, Cond cond) {
    // The limit is three seconds of real time, because the fakes answer over real sockets. The
    // test clock stands still here, so no relay timer can run out while the loop waits.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
      Update(1, is_host);
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  int Count(const std::string& op) {
    int n = 0;
    // The closing quote is part of the search text, so an op matches only by its full name. Each
    // message adds 0 or 1.
    for (const std::string& s : sent) n += s.find("\"op\":\"" + op + "\"") != std::string::npos;
    return n;
  }
  // Runs a guest's probe against host until it ends; the host answers the
  // probe numbered answer_at (1-based; 0 never) with reply(probe).
  void RunProbe(FakeHostPort* host, int answer_at, std::string (*reply)(const std::string&)) {
    Update(1, 0);  // opens the probe, sends nothing yet
    ASSERT_EQ(Status().probing, 1);
    // One probe is expected per 400 ms step. Five steps of 400 and one of 399 reach 2399 ms with
    // the probe still running; the last Advance(1) makes it 2400.
    for (int n = 1; n <= 6 && Status().probing; n++) {
      Update(1, 0);
      hnet_sockaddr_in from;
      std::string probe = host->Receive(&from);
      ASSERT_EQ(probe.compare(0, 17, "NUVOX_HOSTPROBE1 "), 0) << n;
      if (n == answer_at) {
        host->Reply(&from, reply(probe));
        // Up to 100 rounds of 2 ms give the reply real time to arrive. The test clock does not
        // move, so only an accepted answer can end the probe here; after an ignored one the steps
        // simply go on.
        for (int round = 0; round < 100 && Status().probing; round++) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          Update(1, 0);
        }
        // Returns without moving the clock, so a caller can measure the wait for the next probe
        // from the moment the answer was taken.
        if (!Status().probing) return;
      }
      Advance(n < 6 ? 400 : 399);
      Update(1, 0);
      EXPECT_EQ(Status().probing, 1);
    }
    Advance(1);
    Update(1, 0);
  }
};

// The first 17 characters are the probe's prefix with its space; what follows is the number, which
// the answer must repeat exactly.
static std::string ack(const std::string& probe) { return "NUVOX_HOSTPROBE1_ACK " + probe.substr(17); }

TEST_F(HostRelay, HostWithoutEndpointNeverAdvertises) {
  // All three sources of a public address are silenced: SSDP discovery, NAT-PMP and STUN. The
  // opener can then only finish with an empty endpoint.
  router.ssdp_answers = 0;
  router.natpmp_address = FAKE_NATPMP_SILENT;
  const FakeStunMode silent = FAKE_STUN_SILENT;
  fake_stun_script(&stun, &silent, 1);
  Update(1, 1);
  EXPECT_EQ(Status().mode, 1);
  // Each step moves the test clock, then sleeps briefly between two updates, so that work
  // depending on real time can also progress. The steps add up to 4800 ms.
  for (uint64_t step : {2500, 800, 0, 500, 500, 500}) {
    Advance(step);
    Update(1, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Update(1, 1);
  }
  HNetHostRelayStatus s = Status();
  EXPECT_EQ(s.port.done, 1);
  EXPECT_STREQ(s.port.public_endpoint, "");
  EXPECT_STREQ(s.port.message,
               "Could not find a public address for this machine: the lobby server will relay the match.");
  Update(1, 1);
  EXPECT_TRUE(sent.empty());
  EXPECT_STREQ(s.advertised, "");
}

TEST_F(HostRelay, HostAdvertisesOnceAndAgainOnlyOnChange) {
  send_result = -1;  // the first send fails and is retried next update
  ASSERT_TRUE(UpdateUntil(1, [&] { return Count("set_host_endpoint") == 1; }));
  uint16_t p = Status().port.game_port;
  std::string text = "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"203.0.113.7:" + std::to_string(p) + "\"}";
  EXPECT_EQ(sent[0], text);
  // The attempt was recorded but returned -1, so the endpoint does not count as advertised. That
  // is what makes the next update send it again.
  EXPECT_STREQ(Status().advertised, "");
  send_result = 0;
  Update(1, 1);
  EXPECT_EQ(Count("set_host_endpoint"), 2);
  EXPECT_EQ(std::string(Status().advertised), "203.0.113.7:" + std::to_string(p));
  for (int i = 0; i < 5; i++) Update(1, 1);
  EXPECT_EQ(Count("set_host_endpoint"), 2);

  // A new opener that finds the same endpoint says nothing; another does.
  game_port = p;
  // An inactive update drops the opener but not the memory of what was advertised, which is why
  // the same endpoint found again leaves the count at 2.
  Update(0, 1);
  ASSERT_TRUE(UpdateUntil(1, [&] { return Status().port.done == 1; }));
  EXPECT_EQ(Count("set_host_endpoint"), 2);
  Update(0, 1);
  router.external_ip = "203.0.113.8";
  ASSERT_TRUE(UpdateUntil(1, [&] { return Count("set_host_endpoint") == 3; }));
  EXPECT_NE(sent.back().find("203.0.113.8:" + std::to_string(p)), std::string::npos);
}

TEST_F(HostRelay, SilentHostGivesFailAfter2400MsAndANewProbe20sLater) {
  FakeHostPort host;
  target = host.Endpoint();
  RunProbe(&host, 0, nullptr);
  HNetHostRelayStatus s = Status();
  EXPECT_EQ(s.probing, 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "{\"op\":\"path_report\",\"path\":\"fail\"}");
  EXPECT_STREQ(s.last_path, "fail");
  EXPECT_EQ(s.path_reports, 1);
  EXPECT_EQ(std::string(s.probe_target), target);
  // RunProbe's last update came at the very moment of failure, so the 20 s run from there: 19999
  // ms is still too early and one more is enough.
  Advance(19999);
  Update(1, 0);
  EXPECT_EQ(Status().probing, 0);
  Advance(1);
  Update(1, 0);
  EXPECT_EQ(Status().probing, 1);
}

TEST_F(HostRelay, AnsweringHostGivesDirectAndTheNextProbe45sLater) {
  FakeHostPort host;
  target = host.Endpoint();
  // The second probe is answered, 400 ms into the run. RunProbe returns at once, so the 45 s below
  // start at that answer.
  RunProbe(&host, 2, ack);
  EXPECT_EQ(sent.back(), "{\"op\":\"path_report\",\"path\":\"direct\"}");
  EXPECT_STREQ(Status().last_path, "direct");
  Advance(44999);
  Update(1, 0);
  EXPECT_EQ(Status().probing, 0);
  Advance(1);
  Update(1, 0);
  EXPECT_EQ(Status().probing, 1);
}

TEST_F(HostRelay, WrongNumberOrExtraBytesAreIgnored) {
  // Each reply differs from the valid one in one way. For a number 123 the first sends 9123, the
  // second adds a trailing space, and the third lacks the ACK prefix.
  struct Case {
    const char* name;
    std::string (*reply)(const std::string&);
  } cases[] = {
      {"other number", [](const std::string& p) { return "NUVOX_HOSTPROBE1_ACK 9" + p.substr(17); }},
      {"extra bytes", [](const std::string& p) { return ack(p) + " "; }},
      {"the probe itself", [](const std::string& p) { return p; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    FakeHostPort host;
    target = host.Endpoint();
    RunProbe(&host, 1, c.reply);  // the answer arrives, yet the probe fails
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "{\"op\":\"path_report\",\"path\":\"fail\"}");
    // Going inactive returns the relay to idle, as RunProbe needs a new probe to open on its first
    // update although no time has passed since the failure.
    Update(0, 0);
  }
}

TEST_F(HostRelay, RealHostOpenerAnswersTheGuestProbe) {
  HNetHostRelay* host = hnet_host_relay_create();
  // This relay plays the host but shares the guest's Send and its list, so sent may also hold an
  // endpoint message. The wait below therefore counts path reports only.
  HNetHostRelayUpdate hu = {1, 1, 0, nullptr, stun_text.c_str(), Send, this};
  hnet_host_relay_update(host, &hu);
  uint16_t p = 0;
  {
    HNetHostRelayStatus hs;
    hnet_host_relay_status(host, &hs);
    p = hs.port.game_port;
  }
  target = "127.0.0.1:" + std::to_string(p);
  bool reported = UpdateUntil(0, [&] {
    // The host relay must be updated in the same loop, since its opener can answer the guest's
    // probe only while it is being driven.
    hnet_host_relay_update(host, &hu);
    return Count("path_report") == 1;
  });
  // Destroyed before the assertion, because a failing ASSERT returns from the test and would leave
  // the host relay open.
  hnet_host_relay_destroy(&host);
  ASSERT_TRUE(reported);
  EXPECT_STREQ(Status().last_path, "direct");
}

TEST_F(HostRelay, HostToGuestKeepsTheMappingAndLeaveDeletesIt) {
  {
    // A port of the system's choosing: the range's first free port is the
    // one every test process opens, so another could take it once it is free.
    FakeHostPort spare;
    game_port = spare.port;
  }
  ASSERT_TRUE(UpdateUntil(1, [&] { return Status().port.done == 1; }));
  uint16_t p = Status().port.game_port;
  EXPECT_STREQ(Status().port.method, "upnp");
  target = "";
  // Switching to guest closes the opener and frees the local port, yet sends the router no delete
  // request, so the mapping outlives the opener.
  Update(1, 0);
  EXPECT_EQ(Status().mode, 2);
  EXPECT_EQ(relay->port, nullptr);
  EXPECT_EQ(fake_router_count(&router, "DeletePortMapping"), 0);
  EXPECT_EQ(hnet_udp_port_available(p), 1);  // the game port is free again

  ASSERT_TRUE(UpdateUntil(1, [&] { return Status().port.done == 1; }));
  hnet_host_relay_release_port(relay);  // launch: keeps the mapping
  EXPECT_EQ(relay->port, nullptr);
  EXPECT_EQ(fake_router_count(&router, "DeletePortMapping"), 0);

  ASSERT_TRUE(UpdateUntil(1, [&] { return Status().port.done == 1; }));
  // Only leaving deletes the mapping. The count goes from 0 to 1 here, after two earlier closings
  // of the opener that left it alone.
  hnet_host_relay_leave(relay);
  EXPECT_EQ(fake_router_count(&router, "DeletePortMapping"), 1);
  HNetHostRelayStatus s = Status();
  EXPECT_EQ(s.mode, 0);
  EXPECT_EQ(s.port.done, 0);
  EXPECT_EQ(relay->port, nullptr);
}

TEST_F(HostRelay, PortZeroOpensTheFirstFreeOfTheRangeAndABusyPortRetries) {
  Update(1, 1);
  HNetHostRelayStatus s = Status();
  EXPECT_GE(s.port.game_port, 7777);
  EXPECT_LE(s.port.game_port, 7808);
  hnet_host_relay_leave(relay);

  FakeHostPort busy;  // holds 127.0.0.1:<port>, so 0.0.0.0:<port> cannot bind
  game_port = busy.port;
  Update(1, 1);
  EXPECT_EQ(std::string(Status().port.message), "UDP port " + std::to_string(busy.port) + " is in use; retrying.");
  EXPECT_EQ(relay->port, nullptr);
  // Freeing the port does not trigger a retry by itself: the relay waits until 5000 ms after the
  // failed bind, so 4999 ms still shows no opener.
  hnet_os_socket_destroy(&busy.sock);
  Advance(4999);
  Update(1, 1);
  EXPECT_EQ(relay->port, nullptr);
  Advance(1);
  Update(1, 1);
  EXPECT_NE(relay->port, nullptr);
}

TEST_F(HostRelay, ClearedPathProbesAgainAtOnce) {
  FakeHostPort host;
  target = host.Endpoint();
  RunProbe(&host, 0, nullptr);
  ASSERT_STREQ(Status().last_path, "fail");
  // Forgetting the "fail" result also cancels the 20 s wait, so the next update opens a probe
  // without any Advance.
  hnet_host_relay_path_cleared(relay);
  EXPECT_STREQ(Status().last_path, "");
  Update(1, 0);
  EXPECT_EQ(Status().probing, 1);
  hnet_host_relay_path_cleared(relay);  // a probe runs: nothing to forget
  EXPECT_EQ(Status().probing, 1);
}

TEST(HostProbe, OpenRefusesBadTargets) {
  HNetHostProbe* p = nullptr;
  // Covers an empty target, a missing port, port 0 and a name that cannot resolve, as .invalid is
  // reserved. In each case the handle stays null.
  for (const char* bad : {"", "127.0.0.1", "127.0.0.1:0", "no-such-host.invalid:7777"}) {
    EXPECT_EQ(hnet_host_probe_open(&p, bad, 0), -1) << bad;
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(hnet_host_probe_open(&p, nullptr, 0), -1);
  EXPECT_EQ(hnet_host_probe_pump(nullptr), -1);
  // Opening needs no listener on the port, since UDP has no connection to set up. The limit of 6
  // is the number of probes RunProbe steps through.
  ASSERT_EQ(hnet_host_probe_open(&p, "127.0.0.1:9", 0), 0);
  EXPECT_EQ(p->limit, 6);
  EXPECT_EQ(std::string(p->expected).substr(0, 21), "NUVOX_HOSTPROBE1_ACK ");
  EXPECT_EQ(std::string(p->expected).substr(21), std::string(p->probe).substr(17));
  hnet_host_probe_close(&p);
  EXPECT_EQ(p, nullptr);
}
