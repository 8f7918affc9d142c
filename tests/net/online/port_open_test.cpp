// The host port opener against the fake router and the fake STUN server on
// 127.0.0.1: the UPnP, NAT-PMP and STUN steps in order, every deadline
// stepped through the test clock, bad router answers, probe answers, the
// mapping deletion at release, and the two environment switches.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "net/online/host_port.h"
#include "net/online/stun.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "tests/fakes/fake_router.h"
#include "tests/fakes/fake_stun.h"

// The two service types a description can offer for port mapping. The tests list them alone,
// together or not at all to show which one the opener picks.
static const char WAN_IP1[] = "urn:schemas-upnp-org:service:WANIPConnection:1";
static const char WAN_PPP1[] = "urn:schemas-upnp-org:service:WANPPPConnection:1";

// A UDP socket on 127.0.0.1 that sends to the game port and reads answers.
struct ProbeSender {
  hnet_socket_t sock = HNET_INVALID_SOCKET;
  // Binding to port 0 lets the system choose a free port, so a sender never competes with the
  // opener for a game port.
  ProbeSender() {
    sock = hnet_os_socket_create_dgram();
    hnet_sockaddr_in a = hnet_sockaddr_make(0x7F000001u, 0);
    hnet_os_bind(sock, &a);
    // Read is called inside PumpUntil conditions. A blocking receive there would stop the very
    // pump that has to produce the answer.
    hnet_os_set_nonblocking(sock);
  }
  ~ProbeSender() { hnet_os_socket_destroy(&sock); }
  void Send(uint16_t port, const std::string& text) {
    hnet_sockaddr_in to = hnet_sockaddr_make(0x7F000001u, port);
    hnet_os_sendto(sock, text.data(), (int32_t)text.size(), &to);
  }
  // Takes at most one datagram. An empty string means that nothing was waiting, the receive failed
  // or the datagram was empty; callers cannot tell these apart.
  std::string Read() {
    char buf[512];
    hnet_sockaddr_in from;
    int32_t wb = 0;
    int n = hnet_os_recvfrom(sock, buf, sizeof buf, &from, &wb);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
  }
};

// Two kinds of time run here. The opener's deadlines move only through Advance, while datagrams
// and HTTP replies travel in real time. A test therefore alternates between stepping the clock and
// pumping: it first pumps with the clock standing to show that nothing ends early, then steps the
// last millisecond.
class PortOpen : public ::testing::Test {
 protected:
  FakeRouter router;
  FakeStun stun;
  // Null while nothing is open. Open fills it, and release and unmap take its address.
  HNetHostPort* port = nullptr;
  // Seams and Open pass on only c_str() pointers, so the text lives in members that outlast those
  // calls. After changing one of the first two or description_url, call Seams again before the
  // next Open; stun_text is read by Open itself.
  std::string ssdp_target, gateway, stun_text, description_url;

  void SetUp() override {
    // The clock is faked before anything is opened, so every deadline the opener computes lies on
    // the test clock.
    platform_clock_fake_begin(5'000'000'000'000ull);
    ASSERT_EQ(fake_router_start(&router), 0);
    ASSERT_EQ(fake_stun_start(&stun), 0);
    router.description = fake_router_description({{WAN_IP1, "/ctl/IPConn"}}, "");
    // The addresses are read once both fakes have started, and Seams comes last because it hands
    // over the strings filled here.
    ssdp_target = fake_router_ssdp_target(&router);
    gateway = fake_router_gateway(&router);
    stun_text = "127.0.0.1:" + std::to_string(stun.port);
    Seams();
  }
  // The opener goes first, while its seams, its servers and the clock still exist. After a test
  // that called unmap the pointer is already null, so release has to accept that.
  void TearDown() override {
    hnet_host_port_release(&port);
    hnet_host_port_set_seams(nullptr);
    fake_stun_stop(&stun);
    fake_router_stop(&router);
    platform_clock_fake_end();
  }
  void Seams() {
    HNetHostPortSeams s = {ssdp_target.c_str(), description_url.c_str(), gateway.c_str()};
    hnet_host_port_set_seams(&s);
  }
  // Port 0 lets the opener choose from its own range. With router_allowed at 0 it skips UPnP and
  // NAT-PMP and starts with STUN.
  void Open(uint16_t game_port = 0, int router_allowed = 1) {
    ASSERT_EQ(hnet_host_port_open(&port, game_port, stun_text.c_str(), router_allowed), 0);
  }
  // Takes a fresh snapshot on each call, so a value kept from an earlier call does not follow
  // later pumps.
  HNetHostPortStatus Status() {
    HNetHostPortStatus s;
    hnet_host_port_status(port, &s);
    return s;
  }
  // Returns a std::string so that the text outlives the temporary status it was read from.
  std::string Step() { return Status().step; }
  // One millisecond is 1,000,000 ns, so Advance(800) moves the clock by 800,000,000 ns. It does
  // not pump; the caller does that next, so that the opener acts on the new time.
  static void Advance(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1'000'000ull); }
  // Pumps in real time (the test clock stands) until cond holds.
  template <class Cond>
  bool PumpUntil(Cond cond, int real_ms = 3000) {
    // The limit uses the real steady clock, because the faked one stands still and would make the
    // wait endless. It is a ceiling and not a delay: the loop returns on the first pump after
    // which cond holds.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
    while (std::chrono::steady_clock::now() < end) {
      hnet_host_port_pump(port);
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool PumpToStep(const char* step) {
    // The step is compared only after a whole pump, so one that starts and ends within a single
    // pump would be missed. Tests that wait for a step keep the server behind it silent or
    // unhelpful, which holds the opener there.
    return PumpUntil([&] { return Step() == step; });
  }
  // A short real-time pump that must not change the step.
  void PumpAWhile() { PumpUntil([] { return false; }, 60); }
  uint16_t GamePort() { return Status().game_port; }
};

TEST_F(PortOpen, UpnpMapsThroughWanIpListedAfterPppAndLeaveDeletesIt) {
  router.description = fake_router_description({{WAN_PPP1, "/ctl/PPPConn"}, {WAN_IP1, "/ctl/IPConn"}}, "");
  Open();
  // Nothing has been pumped yet, so this is the message that open itself leaves, already with the
  // chosen port.
  EXPECT_STREQ(Status().message, ("Opening UDP port " + std::to_string(GamePort()) + "...").c_str());
  ASSERT_TRUE(PumpUntil([&] { return Status().done != 0; }));
  uint16_t p = GamePort();
  HNetHostPortStatus s = Status();
  EXPECT_STREQ(s.method, "upnp");
  EXPECT_STREQ(s.step, "done");
  // The address comes from the router's GetExternalIPAddress answer. The port is the game port,
  // because UPnP asks for the same number outside and inside.
  EXPECT_EQ(std::string(s.public_endpoint), "203.0.113.7:" + std::to_string(p));
  EXPECT_EQ(std::string(s.message), "Your router forwards UDP port " + std::to_string(p) + " (UPnP).");
  EXPECT_EQ(fake_router_count(&router, "ssdp urn:schemas-upnp-org:device:InternetGatewayDevice:1"), 1);
  EXPECT_EQ(fake_router_count(&router, "ssdp urn:schemas-upnp-org:service:WANIPConnection:1"), 1);
  std::vector<std::string> calls;
  // The searches were counted above. Dropping them here, by the five characters of "ssdp ", leaves
  // the HTTP calls, whose exact order is checked next.
  for (const std::string& c : fake_router_calls(&router))
    if (c.compare(0, 5, "ssdp ") != 0) calls.push_back(c);
  // An ASSERT, because the lines below index three entries.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "GET /rootDesc.xml");
  EXPECT_EQ(calls[1], "AddPortMapping /ctl/IPConn");
  // The address is asked for only after the mapping has been made. A useless address therefore
  // leaves a mapping behind that still has to be deleted.
  EXPECT_EQ(calls[2], "GetExternalIPAddress /ctl/IPConn");
  {
    std::lock_guard<std::mutex> lock(router.mu);
    // The description is fetched with a GET, so the first SOAP body is the one of AddPortMapping.
    const std::string& add = router.soap_bodies[0];
    EXPECT_NE(add.find("<u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"),
              std::string::npos);
    std::string ps = std::to_string(p);
    // The external and internal port are both the game port, and the client is this machine's
    // address towards the router, here loopback. The lease is 7200 seconds, or two hours.
    EXPECT_NE(add.find("<NewRemoteHost></NewRemoteHost><NewExternalPort>" + ps +
                       "</NewExternalPort><NewProtocol>UDP</NewProtocol><NewInternalPort>" + ps +
                       "</NewInternalPort><NewInternalClient>127.0.0.1</NewInternalClient><NewEnabled>1</NewEnabled>"
                       "<NewPortMappingDescription>Nuvox netplay host</NewPortMappingDescription>"
                       "<NewLeaseDuration>7200</NewLeaseDuration>"),
              std::string::npos);
  }
  EXPECT_EQ(fake_router_count(&router, "natpmp"), 0);
  // Unmap deletes the mapping and clears the pointer. No pump follows, so the SOAP call must have
  // reached the router by the time it returns.
  hnet_host_port_unmap(&port);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(fake_router_count(&router, "DeletePortMapping /ctl/IPConn"), 1);
  std::lock_guard<std::mutex> lock(router.mu);
  // The deletion has to name the same external port and protocol as the request that made the
  // mapping.
  EXPECT_NE(router.soap_bodies.back().find("<NewRemoteHost></NewRemoteHost><NewExternalPort>" + std::to_string(p) +
                                           "</NewExternalPort><NewProtocol>UDP</NewProtocol>"),
            std::string::npos);
}

// The description lies at /igd/rootDesc.xml, so a relative "ctl/IPConn" becomes /igd/ctl/IPConn,
// while a leading slash starts again at the root. A URLBase replaces the description's URL as the
// base, and an absolute control URL is used as it is.
TEST_F(PortOpen, ControlUrlResolvesAgainstDescriptionOrUrlBase) {
  struct Case {
    const char* control;
    const char* base;  // URLBase ("@BASE@" is the router's http://host:port)
    const char* posted;
  } cases[] = {
      {"ctl/IPConn", "", "/igd/ctl/IPConn"},
      {"/ctl/IPConn", "", "/ctl/IPConn"},
      {"ctl/IPConn", "@BASE@/base/", "/base/ctl/IPConn"},
      {"@BASE@/abs/IPConn", "", "/abs/IPConn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    {
      std::lock_guard<std::mutex> lock(router.mu);
      // The same router serves each case, so the log is emptied first; otherwise the counts of 1
      // below would add up from case to case.
      router.calls.clear();
      router.description = fake_router_description({{WAN_IP1, c.control}}, c.base);
    }
    description_url = fake_router_base(&router) + "/igd/rootDesc.xml";
    // The new description_url reaches the opener only through a new call of Seams, made before
    // Open.
    Seams();
    Open();
    ASSERT_TRUE(PumpUntil([&] { return Status().done != 0; }));
    EXPECT_STREQ(Status().method, "upnp");
    EXPECT_EQ(fake_router_count(&router, "ssdp"), 0);  // the seam's URL needs no search
    EXPECT_EQ(fake_router_count(&router, "GET /igd/rootDesc.xml"), 1);
    EXPECT_EQ(fake_router_count(&router, std::string("AddPortMapping ") + c.posted), 1);
    hnet_host_port_release(&port);
  }
}

TEST_F(PortOpen, ChunkedRepliesWithCommentsAndPrefixedServicesMap) {
  // Every reply in 7-byte chunks; the description hides a service in a
  // comment and lists the real one under a namespace prefix, with an entity
  // in its control URL.
  const std::string ip1 = WAN_IP1;
  {
    std::lock_guard<std::mutex> lock(router.mu);
    router.chunked = 7;
    router.description =
        "<?xml version=\"1.0\"?><d:root xmlns:d=\"urn:schemas-upnp-org:device-1-0\"><d:device><d:serviceList>"
        "<!-- <service><serviceType>" + ip1 + "</serviceType><controlURL>/ctl/Commented</controlURL></service> -->"
        "<d:service><d:serviceType>" + ip1 + "</d:serviceType><d:controlURL>/ctl/IP?a=1&amp;b=2</d:controlURL>"
        "</d:service></d:serviceList></d:device></d:root>";
  }
  Open();
  ASSERT_TRUE(PumpUntil([&] { return Status().done != 0; }));
  HNetHostPortStatus s = Status();
  EXPECT_STREQ(s.method, "upnp");
  EXPECT_EQ(std::string(s.public_endpoint), "203.0.113.7:" + std::to_string(GamePort()));
  // The &amp; of the description must be decoded before the URL is used: the request goes to
  // "?a=1&b=2".
  EXPECT_EQ(fake_router_count(&router, "AddPortMapping /ctl/IP?a=1&b=2"), 1);
  EXPECT_EQ(fake_router_count(&router, "AddPortMapping /ctl/Commented"), 0);
}

TEST_F(PortOpen, OnlyTheHostThatAnsweredIsAskedToMap) {
  // "localhost" reaches the same fake, so only the host check keeps the
  // opener from mapping there.
  const std::string other = "http://localhost:" + std::to_string(router.http_port);
  struct Case {
    const char* name;
    std::string location_host, control;
  } cases[] = {
      {"a description named on another host", "localhost", "/ctl/IPConn"},
      {"a control URL on another host", "", other + "/ctl/IPConn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(router.mu);
      router.calls.clear();
      router.location_host = c.location_host;
      router.description = fake_router_description({{WAN_IP1, c.control}}, "");
    }
    Open();
    // Pumping before the jump lets replies already under way be handled while the clock still
    // stands.
    PumpAWhile();
    Advance(2500);  // the search's deadline, for an answer that was not taken
    ASSERT_TRUE(PumpUntil([&] { return Status().done != 0; }));
    // Refusing the other host fails the UPnP step only. The opener goes on to NAT-PMP and still
    // finds an address there.
    EXPECT_STREQ(Status().method, "nat-pmp");
    EXPECT_EQ(fake_router_count(&router, "AddPortMapping"), 0);
    hnet_host_port_release(&port);
  }
}

TEST_F(PortOpen, ZeroExternalAddressFallsBackAndTheUpnpMappingIsStillDeleted) {
  // The router accepts the mapping but reports no usable address, so UPnP fails after it has
  // already changed the router.
  router.external_ip = "0.0.0.0";
  router.natpmp_address = FAKE_NATPMP_SILENT;
  Open();
  ASSERT_TRUE(PumpToStep("nat-pmp"));
  EXPECT_EQ(fake_router_count(&router, "GetExternalIPAddress"), 1);
  // NAT-PMP gets 800 ms for its answer: at 799 the step must still stand, and one more millisecond
  // ends it.
  Advance(799);
  PumpAWhile();
  EXPECT_EQ(Step(), "nat-pmp");
  Advance(1);
  ASSERT_TRUE(PumpUntil([&] { return Status().done != 0; }));
  uint16_t p = GamePort();
  HNetHostPortStatus s = Status();
  EXPECT_STREQ(s.method, "stun");
  EXPECT_EQ(std::string(s.public_endpoint), "127.0.0.1:" + std::to_string(p));
  EXPECT_EQ(std::string(s.message), "No UPnP or NAT-PMP router answered. Players reach you only if UDP port " +
                                        std::to_string(p) +
                                        " is forwarded to this machine; otherwise the lobby server relays the match.");
  // The method is now "stun", yet the UPnP mapping is deleted: what counts is what was mapped, not
  // which step gave the endpoint.
  hnet_host_port_unmap(&port);
  EXPECT_EQ(fake_router_count(&router, "DeletePortMapping"), 1);
}

TEST_F(PortOpen, NatPmpMapsWithTheLeaseAndLeaveSendsTheDeletion) {
  router.ssdp_answers = 0;
  Open();
  // With no answer to the search, UPnP ends at 2500 ms: 2499 leaves it running and one more ends
  // it.
  Advance(2499);
  PumpAWhile();
  EXPECT_EQ(Step(), "upnp");
  Advance(1);
  ASSERT_TRUE(PumpUntil([&] { return Status().done != 0; }));
  uint16_t p = GamePort();
  HNetHostPortStatus s = Status();
  EXPECT_STREQ(s.method, "nat-pmp");
  // The fake grants a port 1000 above the requested one, so 7777 would become 8777. The endpoint
  // and the message must carry the granted port, not the requested one.
  EXPECT_EQ(std::string(s.public_endpoint), "198.51.100.4:" + std::to_string(p + 1000));
  EXPECT_EQ(std::string(s.message), "Your router forwards UDP port " + std::to_string(p + 1000) + " (NAT-PMP).");
  std::string ps = std::to_string(p);
  EXPECT_EQ(fake_router_count(&router, "natpmp-address"), 1);
  EXPECT_EQ(fake_router_count(&router, "natpmp-map " + ps + " " + ps + " 7200"), 1);
  hnet_host_port_unmap(&port);
  // The deletion is a datagram, so its arrival has to be waited for. The pointer is null by now;
  // PumpUntil serves only as a timer, and pump must accept null. The request names the internal
  // port, with external port and lease 0.
  ASSERT_TRUE(PumpUntil([&] { return fake_router_count(&router, "natpmp-map " + ps + " 0 0") == 1; }));
  EXPECT_EQ(fake_router_count(&router, "DeletePortMapping"), 0);
}

TEST_F(PortOpen, NatPmpResultCodeTwoGoesToStunAtOnce) {
  router.ssdp_answers = 0;
  router.natpmp_mapping = FAKE_NATPMP_RESULT;
  router.result_code = 2;
  // A silent STUN server keeps the opener in the "stun" step long enough to be seen there.
  const FakeStunMode silent = FAKE_STUN_SILENT;
  fake_stun_script(&stun, &silent, 1);
  Open();
  Advance(2500);
  ASSERT_TRUE(PumpToStep("stun"));  // no further clock step: the answer ends NAT-PMP
  EXPECT_EQ(fake_router_count(&router, "natpmp-map"), 1);
  hnet_host_port_unmap(&port);  // nothing was mapped: nothing to delete
  // Gives a wrongly sent deletion time to arrive before the count, which still holds just the one
  // refused request.
  PumpAWhile();
  EXPECT_EQ(fake_router_count(&router, "natpmp-map"), 1);
}

// Counted from the start of the STUN step, requests leave at 0, 500 and 1000 ms, and the opener
// gives up at 1500.
TEST_F(PortOpen, StunRepeatsEvery500MsAndGivesUpAfterThree) {
  router.ssdp_answers = 0;
  router.natpmp_address = FAKE_NATPMP_SILENT;
  const FakeStunMode silent = FAKE_STUN_SILENT;
  fake_stun_script(&stun, &silent, 1);
  Open();
  Advance(2500);
  ASSERT_TRUE(PumpToStep("nat-pmp"));
  Advance(800);
  // The first request needs no further clock step: it leaves as soon as NAT-PMP has timed out.
  ASSERT_TRUE(PumpUntil([&] { return stun.requests.load() == 1; }));
  for (int sent = 2; sent <= 3; sent++) {
    Advance(499);
    PumpAWhile();
    EXPECT_EQ(stun.requests.load(), sent - 1);
    Advance(1);
    ASSERT_TRUE(PumpUntil([&] { return stun.requests.load() == sent; }));
  }
  Advance(499);
  PumpAWhile();
  EXPECT_EQ(Status().done, 0);
  Advance(1);
  // One pump is enough, because giving up depends on the clock alone and waits for no datagram.
  hnet_host_port_pump(port);
  HNetHostPortStatus s = Status();
  EXPECT_EQ(s.done, 1);
  EXPECT_STREQ(s.public_endpoint, "");
  EXPECT_STREQ(s.method, "");
  EXPECT_STREQ(s.message, "Could not find a public address for this machine: the lobby server will relay the match.");
}

TEST_F(PortOpen, DefaultStunServerIsTheSetting) {
  hnet_stun_set_default_server("127.0.0.1", stun.port);
  ASSERT_EQ(hnet_host_port_open(&port, 0, nullptr, 0), 0);
  // The result is kept, not asserted, so that the default server is reset before a failure can
  // leave the test.
  bool done = PumpUntil([&] { return Status().done != 0; });
  hnet_stun_set_default_server(nullptr, 0);
  ASSERT_TRUE(done);
  EXPECT_STREQ(Status().method, "stun");
  EXPECT_TRUE(fake_router_calls(&router).empty());  // no router permission: straight to STUN
}

TEST_F(PortOpen, BadRouterAnswersFailTheirStepAndMoveOn) {
  struct Case {
    const char* name;
    // The lambdas capture nothing and so convert to plain function pointers. Each one spoils a
    // router whose settings the loop has just restored.
    void (*arrange)(FakeRouter*);
  } cases[] = {
      {"description over 65535 bytes",
       [](FakeRouter* r) {
         // The valid service comes after 70000 spaces, beyond the limit. An opener that read the
         // whole text would map through UPnP and fail the case.
         r->description = "<root>" + std::string(70000, ' ') +
                          fake_router_description({{WAN_IP1, "/ctl/IPConn"}}, "") + "</root>";
       }},
      {"no wanted service",
       [](FakeRouter* r) {
         r->description = fake_router_description({{"urn:schemas-upnp-org:service:Layer3Forwarding:1", "/l3"}}, "");
       }},
      {"no NewExternalIPAddress", [](FakeRouter* r) { r->external_ip = ""; }},
      {"AddPortMapping refused", [](FakeRouter* r) { r->add_status = 500; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(router.mu);
      router.calls.clear();
      router.description = fake_router_description({{WAN_IP1, "/ctl/IPConn"}}, "");
      router.external_ip = "203.0.113.7";
      router.add_status = 200;
      c.arrange(&router);
    }
    Open();
    // The clock is not moved here: a bad answer has to end the step by itself, without the 2500 ms
    // deadline.
    ASSERT_TRUE(PumpUntil([&] { return Status().done != 0; }));
    EXPECT_STREQ(Status().method, "nat-pmp");
    EXPECT_EQ(fake_router_count(&router, "natpmp-address"), 1);
    hnet_host_port_release(&port);
  }
}

TEST_F(PortOpen, ShortNatPmpAnswersFailTheStep) {
  router.ssdp_answers = 0;
  router.natpmp_address = FAKE_NATPMP_SHORT;
  Open();
  Advance(2500);
  ASSERT_TRUE(PumpUntil([&] { return fake_router_count(&router, "natpmp-address") == 1; }));
  // A short address answer is ignored and the step keeps waiting for its deadline. A short mapping
  // answer, in the second half of the test, ends the step at once.
  PumpAWhile();
  EXPECT_EQ(Step(), "nat-pmp");  // an 11-byte answer is no address
  Advance(800);
  ASSERT_TRUE(PumpUntil([&] { return Status().done != 0; }));
  EXPECT_STREQ(Status().method, "stun");
  EXPECT_EQ(fake_router_count(&router, "natpmp-map"), 0);

  hnet_host_port_release(&port);
  router.natpmp_address = FAKE_NATPMP_OK;
  router.natpmp_mapping = FAKE_NATPMP_SHORT;
  Open();
  Advance(2500);
  ASSERT_TRUE(PumpUntil([&] { return Status().done != 0; }));  // a short mapping answer: STUN at once
  EXPECT_STREQ(Status().method, "stun");
}

TEST_F(PortOpen, ProbesAreAnsweredInEveryStepButNotSeventeenBytes) {
  // With the search, NAT-PMP and STUN all unanswered, each step lasts until the clock is moved,
  // which leaves time to probe in it.
  router.ssdp_answers = 0;
  router.natpmp_address = FAKE_NATPMP_SILENT;
  const FakeStunMode silent = FAKE_STUN_SILENT;
  fake_stun_script(&stun, &silent, 1);
  Open();
  ProbeSender guest;
  int answered = 0;
  auto probe = [&](const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Step(), step);
    guest.Send(GamePort(), "NUVOX_HOSTPROBE1 12345");
    std::string answer;
    // Read removes the datagram from the socket, so the condition has to keep the answer it finds.
    EXPECT_TRUE(PumpUntil([&] { return !(answer = guest.Read()).empty(); }));
    EXPECT_EQ(answer, "NUVOX_HOSTPROBE1_ACK 12345");
    // The counter runs on across the steps: it reads 1 after "upnp" and 4 after "done".
    EXPECT_EQ(Status().probes_answered, ++answered);
    // The 17 bytes are the prefix with its space and nothing behind it to send back, so it gets no
    // answer and is not counted.
    guest.Send(GamePort(), "NUVOX_HOSTPROBE1 ");  // exactly 17 bytes
    PumpAWhile();
    EXPECT_EQ(guest.Read(), "");
    EXPECT_EQ(Status().probes_answered, answered);
  };
  probe("upnp");
  Advance(2500);
  ASSERT_TRUE(PumpToStep("nat-pmp"));
  probe("nat-pmp");
  Advance(800);
  ASSERT_TRUE(PumpToStep("stun"));
  probe("stun");
  // The first two rounds send the second and third request, and the third round gives up.
  for (int i = 0; i < 3; i++) {
    Advance(500);
    hnet_host_port_pump(port);
  }
  ASSERT_TRUE(PumpToStep("done"));
  probe("done");
  // The answer's prefix is four characters longer than the probe's, 21 instead of 17, so 240
  // digits would make an answer of 261 bytes.
  guest.Send(GamePort(), "NUVOX_HOSTPROBE1 " + std::string(240, '9'));  // the answer would reach 256 bytes
  PumpAWhile();
  EXPECT_EQ(guest.Read(), "");
}

TEST_F(PortOpen, PortZeroTakesTheFirstFreeOf7777To7808) {
  HNetHostPort* first = nullptr;
  ASSERT_EQ(hnet_host_port_open(&first, 0, stun_text.c_str(), 0), 0);
  HNetHostPortStatus s;
  hnet_host_port_status(first, &s);
  EXPECT_GE(s.game_port, 7777);
  EXPECT_LE(s.game_port, 7808);
  // The first opener still holds its port, so the search through the 32 ports has to pass over it.
  Open(0, 0);
  // Other processes may take and free ports of the range meanwhile, so only
  // "another free one of the range" holds for the second.
  EXPECT_NE(GamePort(), s.game_port);
  EXPECT_GE(GamePort(), 7777);
  EXPECT_LE(GamePort(), 7808);
  HNetHostPort* again = nullptr;
  // A port asked for by number is not replaced by another one: if it is busy, open fails with -2
  // and leaves the pointer null.
  EXPECT_EQ(hnet_host_port_open(&again, s.game_port, stun_text.c_str(), 0), -2);  // that port is busy
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(hnet_host_port_open(nullptr, 0, nullptr, 0), -1);
  hnet_host_port_release(&first);
  HNetHostPortStatus none;
  // A null handle still gives a filled status, so callers need no check of their own before
  // reading it.
  hnet_host_port_status(nullptr, &none);
  EXPECT_EQ(none.done, 0);
  EXPECT_EQ(none.game_port, 0);
}

// Run as their own processes with the switch set (see tests/CMakeLists.txt).
TEST_F(PortOpen, EnvEndpointEndsAtOnceAndSendsNothing) {
  const char* endpoint = getenv("HNET_HOST_RELAY_ENDPOINT");
  // An empty variable counts as unset, and the test is then skipped.
  if (!endpoint || !endpoint[0]) GTEST_SKIP() << "needs HNET_HOST_RELAY_ENDPOINT";
  Open();
  // Read without a pump: the endpoint from the environment has to end the opening inside open
  // itself.
  HNetHostPortStatus s = Status();
  EXPECT_EQ(s.done, 1);
  EXPECT_STREQ(s.public_endpoint, endpoint);
  EXPECT_STREQ(s.method, "env");
  EXPECT_STREQ(s.message, "Advertising HNET_HOST_RELAY_ENDPOINT (test override).");
  PumpAWhile();
  EXPECT_TRUE(fake_router_calls(&router).empty());
  EXPECT_EQ(stun.requests.load(), 0);
}

TEST_F(PortOpen, EnvNoRouterSendsStunFromTheGamePortFirst) {
  const char* no_router = getenv("HNET_HOST_RELAY_NO_ROUTER");
  if (!no_router || no_router[0] != '1') GTEST_SKIP() << "needs HNET_HOST_RELAY_NO_ROUTER=1";
  ProbeSender server;  // a silent STUN server that sees where requests come from
  PlatformSockAddrIn bound;
  // The socket was bound to port 0, so its real port has to be read back before stun_text can name
  // it.
  ASSERT_EQ(platform_socket_local_addr(server.sock, &bound), 0);
  stun_text = "127.0.0.1:" + std::to_string(hnet_sockaddr_port(&bound));
  Open();
  // Open passes router_allowed as 1, and the switch overrides it: the opener is in the STUN step
  // before the first pump.
  EXPECT_EQ(Step(), "stun");
  int seen = 0;
  for (int sent = 1; sent <= 3; sent++) {
    hnet_host_port_pump(port);
    char buf[64];
    hnet_sockaddr_in from;
    int32_t wb = 0;
    // The request travels in real time, so the test waits up to a second for it on the socket
    // while the test clock stands.
    ASSERT_TRUE(platform_socket_poll_readable(server.sock, 1000) == 1);
    int n = hnet_os_recvfrom(server.sock, buf, sizeof buf, &from, &wb);
    // A STUN Binding Request without attributes is just the 20-byte header, and its type 0x0001
    // fills the first two bytes.
    EXPECT_EQ(n, 20);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 1);
    // The request has to leave from the game port, because a NAT's mapping belongs to the sending
    // port. The address learned from another port would not lead to the game.
    EXPECT_EQ(hnet_sockaddr_port(&from), GamePort());
    seen++;
    // The step after the third request brings the total to 1500 ms, so the pump after the loop
    // gives up.
    Advance(500);
  }
  EXPECT_EQ(seen, 3);
  hnet_host_port_pump(port);
  EXPECT_EQ(Status().done, 1);
  EXPECT_STREQ(Status().method, "");
  EXPECT_STREQ(Status().message,
               "Could not find a public address for this machine: the lobby server will relay the match.");
  EXPECT_TRUE(fake_router_calls(&router).empty());
}
