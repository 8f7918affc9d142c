// Netplay OS layer: endpoint texts, resolution shortcuts, address ranking,
// the default-route probe, port helpers and socket basics on 127.0.0.1.
#include "net/os.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The last colon separates the port, so "a:b:7777" keeps "a:b" as host. An empty host becomes
// 0.0.0.0. Port 0 is accepted here, although hnet_endpoint_set_port refuses it.
TEST(HnetOs, ParseHostport) {
  struct Case {
    const char* text;
    int rc;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"host:", -1, "", 0},          {"host:abc", -1, "", 0},     {":7777", 0, "0.0.0.0", 7777},
      {"a:b:7777", 0, "a:b", 7777}, {"x:65536", -1, "", 0},      {"x:0", 0, "x", 0},
      {"10.0.0.5:65535", 0, "10.0.0.5", 65535}, {"nocolon", -1, "", 0}, {"x:+1", -1, "", 0},
      {"x:99999999999", -1, "", 0},
  };
  for (const Case& c : cases) {
    // Both outputs start with values that no row expects, so an accepted row passes only if the
    // parser wrote them.
    char host[64] = "unchanged";
    uint16_t port = 12345;
    EXPECT_EQ(hnet_os_parse_hostport(c.text, host, sizeof host, &port), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_STREQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
  uint16_t port;
  // Room for four characters and the terminator: "abcd" fits and "abcde" does not.
  char small[5];
  EXPECT_EQ(hnet_os_parse_hostport("abcde:1", small, sizeof small, &port), -1);  // length 5 == size
  EXPECT_EQ(hnet_os_parse_hostport("abcd:1", small, sizeof small, &port), 0);
  EXPECT_STREQ(small, "abcd");
  // The limit applies to the substituted host as well, which has 7 characters although the input
  // had none.
  EXPECT_EQ(hnet_os_parse_hostport(":1", small, sizeof small, &port), -1);  // "0.0.0.0" would not fit
  EXPECT_EQ(hnet_os_parse_hostport("a-very-long-host-name:80", nullptr, 0, &port), 0);  // no buffer: any length
  EXPECT_EQ(port, 80);
  EXPECT_EQ(hnet_os_parse_hostport(nullptr, nullptr, 0, &port), -1);
  // The host buffer is optional, but the port output is required.
  EXPECT_EQ(hnet_os_parse_hostport("x:1", nullptr, 0, nullptr), -1);
}

TEST(HnetOs, ResolveShortcutsNeedNoLookup) {
  hnet_sockaddr_in a;
  for (const char* h : {"", "0.0.0.0"}) {
    ASSERT_EQ(hnet_os_resolve_sockaddr(h, 7000, &a), 0) << h;
    EXPECT_EQ(hnet_sockaddr_addr(&a), 0u);
    EXPECT_EQ(hnet_sockaddr_port(&a), 7000);
    EXPECT_EQ(a.family, PLATFORM_AF_INET);
  }
  ASSERT_EQ(hnet_os_resolve_sockaddr(nullptr, 1, &a), 0);
  ASSERT_EQ(hnet_os_resolve_sockaddr("127.0.0.1", 7001, &a), 0);
  EXPECT_EQ(hnet_sockaddr_addr(&a), 0x7F000001u);
  EXPECT_EQ(hnet_os_resolve_sockaddr("127.0.0.1", 1, nullptr), -1);
  // The .invalid domain is reserved and never resolves, so the failure does not depend on the
  // network the test runs in.
  EXPECT_EQ(hnet_os_resolve_sockaddr("name.invalid", 1, &a), -1);
}

hnet_ipv4_candidate cand(uint32_t a, const char* name) {
  hnet_ipv4_candidate c;
  c.addr = a;
  snprintf(c.name, sizeof c.name, "%s", name);
  return c;
}
// Packs four octets with the first on top: ip(192, 168, 1, 20) gives 0xC0A80114. The cast on a
// matters because shifting 192 by 24 bits would overflow a signed int.
constexpr uint32_t ip(int a, int b, int c, int d) { return (uint32_t)a << 24 | b << 16 | c << 8 | d; }

TEST(HnetOs, RankingPrefersTheDefaultRouteThenClass) {
  hnet_ipv4_row rows[8];
  // The candidates are listed in the reverse of the expected order, so a ranking that merely kept
  // the input order would fail.
  std::vector<hnet_ipv4_candidate> c = {cand(ip(127, 0, 0, 1), "lo"), cand(ip(100, 64, 3, 4), "vpn0"),
                                        cand(ip(192, 168, 1, 20), "eth0")};
  ASSERT_EQ(hnet_ipv4_rank(c.data(), c.size(), ip(192, 168, 1, 20), rows, 8), 3);
  EXPECT_STREQ(rows[0].address, "192.168.1.20");
  EXPECT_STREQ(rows[1].address, "100.64.3.4");
  EXPECT_STREQ(rows[2].address, "127.0.0.1");
  EXPECT_STREQ(rows[2].name, "lo");

  // The same candidates with another default route: the VPN address now comes before the private
  // one, because the route outranks the address class.
  ASSERT_EQ(hnet_ipv4_rank(c.data(), c.size(), ip(100, 64, 3, 4), rows, 8), 3);
  EXPECT_STREQ(rows[0].address, "100.64.3.4");
  EXPECT_STREQ(rows[1].address, "192.168.1.20");

  // No default route: class order private, shared, public, link-local, loopback.
  std::vector<hnet_ipv4_candidate> all = {
      cand(ip(127, 0, 0, 1), "lo"),      cand(ip(169, 254, 1, 1), "ll"), cand(ip(8, 8, 4, 4), "pub"),
      cand(ip(100, 100, 0, 1), "cgn"),   cand(ip(172, 20, 0, 1), "p3"),  cand(ip(10, 1, 1, 1), "p1"),
      cand(ip(0, 1, 2, 3), "zero"),      cand(ip(224, 0, 0, 1), "mc"),   cand(ip(255, 255, 255, 255), "bc"),
      cand(ip(172, 32, 0, 1), "notpriv")};
  ASSERT_EQ(hnet_ipv4_rank(all.data(), all.size(), 0, rows, 8), 7);
  const char* want[] = {"10.1.1.1", "172.20.0.1", "100.100.0.1", "8.8.4.4", "172.32.0.1", "169.254.1.1", "127.0.0.1"};
  for (int i = 0; i < 7; i++) EXPECT_STREQ(rows[i].address, want[i]) << i;
}

TEST(HnetOs, RankingDeduplicatesAndCountsPastCapacity) {
  std::vector<hnet_ipv4_candidate> c = {cand(ip(10, 0, 0, 2), "wlan0"), cand(ip(10, 0, 0, 2), "br0"),
                                        cand(ip(10, 0, 0, 3), "eth1")};
  hnet_ipv4_row rows[4];
  // Three candidates become two rows, because an address that appears under two interface names
  // counts once.
  ASSERT_EQ(hnet_ipv4_rank(c.data(), c.size(), 0, rows, 4), 2);
  EXPECT_STREQ(rows[0].name, "br0");  // the name that sorts first wins
  hnet_ipv4_row one[1];
  // The result is the number of distinct addresses, not of rows written. A caller can pass no rows
  // and capacity 0 to learn the size, and a result above its capacity means the list was cut.
  EXPECT_EQ(hnet_ipv4_rank(c.data(), c.size(), 0, one, 1), 2);
  EXPECT_STREQ(one[0].address, "10.0.0.2");
  EXPECT_EQ(hnet_ipv4_rank(c.data(), c.size(), 0, nullptr, 0), 2);
}

TEST(HnetOs, DefaultRouteSourceProbe) {
  // The connect sends nothing; the local address is the route's source.
  hnet_sockaddr_in lo = hnet_sockaddr_make(ip(127, 0, 0, 1), 53);
  EXPECT_EQ(hnet_ipv4_default_route_source(&lo), ip(127, 0, 0, 1));
  // No usable route (here: broadcast without permission, as offline gives
  // "network unreachable"): no address, no failure.
  hnet_sockaddr_in none = hnet_sockaddr_make(0xFFFFFFFFu, 53);
  // 0 stands for "no address", which the ranking in turn reads as "no default route".
  EXPECT_EQ(hnet_ipv4_default_route_source(&none), 0u);
  EXPECT_EQ(hnet_ipv4_default_route_source(nullptr), 0u);
}

TEST(HnetOs, EnumerateThisMachine) {
  // The count depends on the machine, and 0 is valid on one without a network. The test therefore
  // only compares calls with each other.
  int n = hnet_ipv4_enumerate(nullptr, 0);
  ASSERT_GE(n, 0);
  hnet_ipv4_row rows[16];
  EXPECT_EQ(hnet_ipv4_enumerate(rows, 16), n);
  // A null array is allowed only with capacity 0. With a capacity above that it is an error, not a
  // count query.
  EXPECT_EQ(hnet_ipv4_enumerate(nullptr, 1), -1);
  hnet_ipv4_row one[1];
  EXPECT_EQ(hnet_ipv4_enumerate(one, 1), n);
}

TEST(HnetOs, RandomBytes) {
  EXPECT_EQ(hnet_os_random_bytes(nullptr, 0), 0);
  EXPECT_EQ(hnet_os_random_bytes(nullptr, 4), -1);
  uint8_t a[32] = {}, z[32] = {};
  ASSERT_EQ(hnet_os_random_bytes(a, sizeof a), 0);
  // 32 random bytes are all zero with a chance of 1 in 2^256, so equality means that the buffer
  // was not filled.
  EXPECT_NE(memcmp(a, z, sizeof a), 0);
}

// The old port is replaced without being checked: "host:abc" becomes "host:7800". A missing port
// is added, and an empty host becomes 0.0.0.0.
TEST(HnetOs, EndpointSetPort) {
  struct Case {
    const char* in;
    // Wider than a port, so that 65536 reaches the range check instead of wrapping to 0.
    uint32_t port;
    int rc;
    const char* out;
  } cases[] = {
      {"10.0.0.5:7777", 7800, 0, "10.0.0.5:7800"}, {"10.0.0.5", 7800, 0, "10.0.0.5:7800"},
      {":7777", 7800, 0, "0.0.0.0:7800"},          {"", 7800, 0, "0.0.0.0:7800"},
      {"host:abc", 7800, 0, "host:7800"},          {"x:1", 0, -1, nullptr},
      {"x:1", 65536, -1, nullptr},
  };
  for (const Case& c : cases) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_EQ(hnet_endpoint_set_port(buf, sizeof buf, c.port), c.rc) << c.in;
    if (c.out) {
      EXPECT_STREQ(buf, c.out) << c.in;
    }
  }
  char tiny[8] = "1.2.3.4";
  EXPECT_EQ(hnet_endpoint_set_port(tiny, sizeof tiny, 7800), -1);  // truncated
  EXPECT_EQ(hnet_endpoint_set_port(tiny, 3, 7800), -1);
}

TEST(HnetOs, PortHelpers) {
  EXPECT_EQ(hnet_udp_port_available(0), 0);
  EXPECT_EQ(hnet_udp_port_available(65536), 0);
  // Occupy 65530-65535 on loopback: a search from 65530 with span 32 tries
  // those six ports only and finds none.
  hnet_socket_t held[6];
  // Another process may already hold one of these ports. The test then skips the search check
  // instead of failing for a reason outside the code.
  bool all = true;
  for (int i = 0; i < 6; i++) {
    held[i] = hnet_os_socket_create_dgram();
    hnet_sockaddr_in a = hnet_sockaddr_make(0x7F000001, (uint16_t)(65530 + i));
    if (hnet_os_bind(held[i], &a) != 0) all = false;
  }
  if (all) {
    EXPECT_EQ(hnet_udp_find_free_port(65530, 32), -1);
  }
  // Destroying takes a pointer so that it can reset the handle to HNET_INVALID_SOCKET. This runs
  // whether or not the bind succeeded.
  for (auto& s : held) hnet_os_socket_destroy(&s);
  EXPECT_EQ(held[0], HNET_INVALID_SOCKET);
  hnet_os_socket_destroy(nullptr);
}

TEST(HnetOs, SocketBasicsOnLoopback) {
  EXPECT_EQ(hnet_os_poll_recv(HNET_INVALID_SOCKET, 0), -1);
  EXPECT_EQ(hnet_os_socket_valid(HNET_INVALID_SOCKET), 0);
  hnet_socket_t a = hnet_os_socket_create_dgram(), b = hnet_os_socket_create_dgram();
  ASSERT_TRUE(hnet_os_socket_valid(a) && hnet_os_socket_valid(b));
  // Port 0 lets the system choose, so parallel runs do not collide. The chosen ports are read back
  // below.
  hnet_sockaddr_in la = hnet_sockaddr_make(0x7F000001, 0);
  ASSERT_EQ(hnet_os_bind(a, &la), 0);
  ASSERT_EQ(hnet_os_bind(b, &la), 0);
  // Only a needs this: it is read below while empty, and a blocking socket would hang the test
  // there.
  ASSERT_EQ(hnet_os_set_nonblocking(a), 0);
  hnet_sockaddr_in addr_a, addr_b;
  ASSERT_EQ(platform_socket_local_addr(a, &addr_a), 0);
  ASSERT_EQ(platform_socket_local_addr(b, &addr_b), 0);

  uint8_t buf[64];
  // 7 is neither of the two flag values, so the check for 1 passes only if the call wrote it.
  int32_t wb = 7;
  EXPECT_EQ(hnet_os_recvfrom(a, buf, sizeof buf, nullptr, &wb), -1);
  EXPECT_EQ(wb, 1);  // nothing pending, not an error
  EXPECT_EQ(hnet_os_poll_recv(a, 0), 0);

  ASSERT_EQ(hnet_os_sendto(b, "ping", 4, &addr_a), 4);
  // Waiting before the read gives the datagram time to arrive, since an immediate non-blocking
  // read could still find nothing.
  ASSERT_EQ(hnet_os_poll_recv(a, 2000), 1);
  hnet_sockaddr_in from;
  ASSERT_EQ(hnet_os_recvfrom(a, buf, sizeof buf, &from, &wb), 4);
  EXPECT_EQ(wb, 0);
  // The sender must be b's bound address, which is how a receiver tells its peers apart.
  EXPECT_TRUE(hnet_sockaddr_equal(&from, &addr_b));
  EXPECT_EQ(memcmp(buf, "ping", 4), 0);
  hnet_os_socket_destroy(&a);
  hnet_os_socket_destroy(&b);
}

}  // namespace
