// UDP port probe over the platform's sockets (see launcher_udp_port.h).
#include "launcher/launcher_udp_port.h"

#include <cstdio>
#include <cstring>

#include "platform/sockets.h"

namespace {

// Tests ports by really binding them, and builds the port search and the guest's bind text on that
// single probe; the endpoint functions only parse and rewrite text and open no socket. A test
// probe, once set, replaces the socket work for all callers until it is set back to null.
bool s_net_started = false;
int (*s_probe_for_test)(int port) = nullptr;

constexpr int kDefaultPort = 7777;
constexpr int kGuestFirstPort = 7778;
constexpr int kProbeSpan = 32;

// A candidate for which no socket can be made counts as taken.
bool udp_probe(int port) {
  // Checked before the start-up call, so a test probe runs without any socket being made.
  if (s_probe_for_test) return s_probe_for_test(port) != 0;
  lng_net_startup();
  const PlatformSocket s = platform_udp_socket();
  if (s == PLATFORM_INVALID_SOCKET) return false;
  PlatformSockAddrIn addr{};
  addr.family = PLATFORM_AF_INET;
  // Swaps the two bytes to give network order on a little-endian host: 7777 is 0x1E61 and becomes
  // 0x611E, stored as 1E 61.
  addr.port_be = (uint16_t)(((unsigned)port >> 8) | (((unsigned)port & 0xff) << 8));
  addr.addr_be = 0;  // 0.0.0.0
  const bool bound = platform_socket_bind(s, &addr) == 0;
  platform_socket_close(s);
  return bound;
}

}  // namespace

int lng_net_startup() {
  // BSD sockets need no start-up; the flag keeps the call's contract.
  s_net_started = true;
  return 0;
}

int launcher_udp_port_available(unsigned port) {
  if (port < 1 || port > 65535) return 0;
  return udp_probe((int)port) ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int span) {
  const int first = start >= 1 && start <= 65535 ? start : kDefaultPort;
  const int count = span > 0 ? span : kProbeSpan;
  // The second condition ends the search at the last valid port: start 65530 with span 32 tries
  // six ports.
  for (int i = 0; i < count && first + i <= 65535; i++) {
    if (udp_probe(first + i)) return first + i;
  }
  return -1;
}

int launcher_udp_prepare_guest_bind(char* buffer, int capacity) {
  if (!buffer || capacity < 16) return -1;
  for (int port = kGuestFirstPort; port < kGuestFirstPort + kProbeSpan; port++) {
    if (!udp_probe(port)) continue;
    const int n = snprintf(buffer, (size_t)capacity, "0.0.0.0:%d", port);
    return n > 0 && n < capacity ? 0 : -1;
  }
  return -1;
}

int launcher_endpoint_port(const char* endpoint) {
  if (!endpoint || !endpoint[0]) return kDefaultPort;
  const char* colon = strrchr(endpoint, ':');
  if (!colon) return kDefaultPort;
  long value = 0;
  int digits = 0;
  for (const char* p = colon + 1; *p >= '0' && *p <= '9'; p++, digits++) {
    value = value * 10 + (*p - '0');
    // Checked after each digit, so a long run of digits cannot overflow `value`.
    if (value > 65535) return kDefaultPort;
  }
  return digits > 0 && value >= 1 ? (int)value : kDefaultPort;
}

int launcher_endpoint_set_port(char* buffer, int capacity, int port) {
  // Four bytes hold the shortest result, such as "h:1" and its terminator.
  if (!buffer || capacity < 4 || port < 1 || port > 65535) return -1;
  char host[64];
  const char* colon = strrchr(buffer, ':');
  size_t length = colon ? (size_t)(colon - buffer) : strlen(buffer);
  if (length > sizeof host - 1) length = sizeof host - 1;
  memcpy(host, buffer, length);
  host[length] = 0;
  if (!host[0]) snprintf(host, sizeof host, "%s", "0.0.0.0");
  char out[96];
  const int n = snprintf(out, sizeof out, "%s:%d", host, port);
  if (n < 1 || n > capacity - 1) return -1;
  // The text is built in `out` first, so a result that does not fit leaves the buffer unchanged.
  memcpy(buffer, out, (size_t)n + 1);
  return 0;
}

void launcher_udp_set_probe_for_test(int (*probe)(int port)) { s_probe_for_test = probe; }
