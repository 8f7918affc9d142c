// The UDP port probe: range rules and candidate order through the probe
// seam, and the real probe against a port this test holds on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "launcher/launcher_udp_port.h"
#include "tests/launcher/held_udp_port.h"

namespace {

// Tests the UDP port search with a fake probe that records ports in g_tried and lets one chosen
// port bind. ProbeSeam installs the fake and empties its record before a test, then passes nullptr
// to bring back the real probe, which the last test uses on a port it holds itself. The endpoint
// tests work on text alone.
std::vector<int> g_tried;
int g_free_port = -1;  // the one port the fake probe lets bind

int record_probe(int port) {
  g_tried.push_back(port);
  return port == g_free_port;
}

struct ProbeSeam : ::testing::Test {
  void SetUp() override {
    g_tried.clear();
    g_free_port = -1;
    launcher_udp_set_probe_for_test(record_probe);
  }
  void TearDown() override { launcher_udp_set_probe_for_test(nullptr); }
};

}  // namespace

TEST_F(ProbeSeam, PortsOutsideTheRangeAreUnavailableWithoutAProbe) {
  EXPECT_EQ(launcher_udp_port_available(0), 0);
  EXPECT_EQ(launcher_udp_port_available(65536), 0);
  EXPECT_TRUE(g_tried.empty());
  g_free_port = 65535;
  EXPECT_EQ(launcher_udp_port_available(65535), 1);
}

TEST_F(ProbeSeam, FindFreeStartsAt7777AndStopsAt65535) {
  g_free_port = 7779;
  EXPECT_EQ(launcher_udp_find_free_port(0, 0), 7779);
  EXPECT_EQ(g_tried, (std::vector<int>{7777, 7778, 7779}));
  g_tried.clear();
  // A span of 32 would reach 65561, so the search ends at 65535 after six tries.
  EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
  EXPECT_EQ(g_tried, (std::vector<int>{65530, 65531, 65532, 65533, 65534, 65535}));
  g_tried.clear();
  EXPECT_EQ(launcher_udp_find_free_port(100, -5), -1);
  EXPECT_EQ(g_tried.size(), 32u);  // span <= 0 is 32
}

TEST_F(ProbeSeam, GuestBindProbes7778To7809AndNeeds16Bytes) {
  char buf[32];
  g_free_port = 7790;
  // 15 bytes are refused although the text expected below needs just 13, so the limit does not
  // depend on the port found.
  EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, 15), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 32), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, 16), 0);
  EXPECT_STREQ(buf, "0.0.0.0:7790");
  EXPECT_EQ(g_tried.front(), 7778);
  g_free_port = -1;
  g_tried.clear();
  EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), -1);
  EXPECT_EQ(g_tried.size(), 32u);
  EXPECT_EQ(g_tried.back(), 7809);
}

TEST(LauncherEndpoint, PortOfAnEndpointText) {
  // The port follows the last colon and is read up to the first non-digit, so 123ab gives 123. No
  // digits, 0 and anything above 65535 fall back to 7777.
  struct Case {
    const char* text;
    int port;
  } cases[] = {
      {"host", 7777},          {"host:abc", 7777},     {"host:123ab", 123}, {"10.0.0.1:9000", 9000},
      {"a:b:4000", 4000},      {"host:0", 7777},       {"host:65536", 7777}, {"host:65535", 65535},
      {"", 7777},              {"host:", 7777},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << c.text;
  EXPECT_EQ(launcher_endpoint_port(nullptr), 7777);
}

TEST(LauncherEndpoint, SetPortRewritesTheHostPart) {
  char buf[96];
  strcpy(buf, ":7777");
  EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 7800), 0);
  EXPECT_STREQ(buf, "0.0.0.0:7800");
  strcpy(buf, "192.168.1.5:7777");
  EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 7790), 0);
  EXPECT_STREQ(buf, "192.168.1.5:7790");
  strcpy(buf, "justahost");
  EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 1), 0);
  EXPECT_STREQ(buf, "justahost:1");
  // The host part is cut to 63 characters, though buf has room for the full 80.
  std::string long_host(80, 'h');
  snprintf(buf, sizeof buf, "%s:1", long_host.c_str());
  EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 2), 0);
  EXPECT_EQ(std::string(buf), std::string(63, 'h') + ":2");
  // Bad input and a result that does not fit leave -1.
  EXPECT_EQ(launcher_endpoint_set_port(buf, 3, 2), -1);
  EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 0), -1);
  EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 65536), -1);
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 10, 5), -1);
  // host:12345 needs 11 bytes and is given 8; the old text must survive the failure.
  strcpy(buf, "host:1");
  EXPECT_EQ(launcher_endpoint_set_port(buf, 8, 12345), -1);
  EXPECT_STREQ(buf, "host:1");
}

TEST(LauncherUdpProbe, APortTheTestHoldsIsSkipped) {
  // held keeps the port bound until the test ends. Its neighbours may be taken by other programs,
  // so -1 is accepted and a found port must just lie higher.
  HeldUdpPort held;
  ASSERT_GT(held.port, 0);
  EXPECT_EQ(launcher_udp_port_available((unsigned)held.port), 0);
  const int found = launcher_udp_find_free_port(held.port, 4);
  EXPECT_NE(found, held.port);
  if (found != -1) {
    EXPECT_GT(found, held.port);
  }
}
