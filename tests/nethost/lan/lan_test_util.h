// Helpers of the LAN tests: a raw UDP peer on 127.0.0.1 that sends crafted
// datagrams and reads what it is sent, a fixture that drives the platform
// clock so every time-out runs on test time, and the texts that cross a
// field's limit with a character of two, three or four bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nethost/lan/lan_common.h"
#include "platform/clock.h"
#include "tests/common/watchdog.h"

struct LanClockTest : ::testing::Test {
  TestWatchdog watchdog{"a LAN socket"};
  void SetUp() override { platform_clock_fake_begin(1'000'000'000'000ull); }
  void TearDown() override { platform_clock_fake_end(); }
  static void advance_ms(uint64_t ms) { platform_clock_fake_advance_ns(ms * 1'000'000ull); }
};

struct RawPeer {
  hnet_socket_t sock = HNET_INVALID_SOCKET;
  int port = -1;

  RawPeer() {
    hnet_sockaddr_in a = hnet_sockaddr_make(0x7F000001u, 0);
    sock = hnet_lan_udp_open(&a, 0, 0);
    port = hnet_lan_udp_port(sock);
  }
  ~RawPeer() { hnet_os_socket_destroy(&sock); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  void send_to(int to_port, const void* data, size_t len) const {
    hnet_sockaddr_in to = hnet_sockaddr_make(0x7F000001u, (uint16_t)to_port);
    hnet_os_sendto(sock, data, (int32_t)len, &to);
  }
  void send_text(int to_port, const std::string& text) const { send_to(to_port, text.data(), text.size()); }
  // One waiting datagram (loopback delivers at once), or -1 when none.
  int recv(uint8_t* buf, size_t cap, int* from_port = nullptr) const {
    hnet_sockaddr_in from;
    int32_t wb = 0;
    int n = hnet_os_recvfrom(sock, buf, (int32_t)cap, &from, &wb);
    if (n >= 0 && from_port) *from_port = hnet_sockaddr_port(&from);
    return n;
  }
  std::string recv_text() const {
    uint8_t buf[4096];
    int n = recv(buf, sizeof buf);
    return n < 0 ? std::string() : std::string((const char*)buf, (size_t)n);
  }
  int drain() const {
    uint8_t buf[4096];
    int n = 0;
    while (recv(buf, sizeof buf) >= 0) n++;
    return n;
  }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port); }
};

// A text for a field of size bytes (size - 1 of text) and what the field
// keeps of it.
struct LanCut {
  std::string text, kept;
};

// For a 2-, 3- and 4-byte character: the text it ends exactly at the
// limit (kept whole), and every text where it starts before the limit and
// ends past it, with more after (kept up to the character, none of it).
inline std::vector<LanCut> lan_cuts(size_t size) {
  static const char* const kChars[] = {"\u00E9", "\u20AC", "\U0001F600"};
  std::vector<LanCut> out;
  for (const char* ch : kChars) {
    const size_t width = strlen(ch);
    const std::string fits = std::string(size - 1 - width, 'n') + ch;
    out.push_back({fits, fits});
    for (size_t at = size - width; at + 1 < size; at++) {
      const std::string before(at, 'n');
      out.push_back({before + ch + "zz", before});
    }
  }
  return out;
}
