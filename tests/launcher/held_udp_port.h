// A UDP port on 127.0.0.1 that a test holds for its lifetime (the port
// probe must find it taken).
#pragma once
#include <gtest/gtest.h>

#include "platform/sockets.h"

struct HeldUdpPort {
  PlatformSocket s = platform_udp_socket();
  int port = 0;
  HeldUdpPort() {
    PlatformSockAddrIn addr{};
    addr.family = PLATFORM_AF_INET;
    platform_ipv4_parse("127.0.0.1", &addr.addr_be);
    EXPECT_EQ(platform_socket_bind(s, &addr), 0);
    PlatformSockAddrIn bound{};
    platform_socket_local_addr(s, &bound);
    port = (bound.port_be >> 8) | ((bound.port_be & 0xff) << 8);
  }
  ~HeldUdpPort() { platform_socket_close(s); }
  HeldUdpPort(const HeldUdpPort&) = delete;
  HeldUdpPort& operator=(const HeldUdpPort&) = delete;
};
