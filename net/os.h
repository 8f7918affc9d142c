// Netplay OS layer: UDP sockets and their options, non-blocking receive and
// send, readiness polling, the netplay clocks and sleep, random bytes,
// host:port texts and their resolution, and the machine's own IPv4
// addresses ranked for the user. Thin over platform/sockets; nothing here
// prints. Results: 0 success, -1 failure unless a function says otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/sockets.h"

typedef PlatformSocket hnet_socket_t;
constexpr hnet_socket_t HNET_INVALID_SOCKET = PLATFORM_INVALID_SOCKET;
typedef PlatformSockAddrIn hnet_sockaddr_in;

struct hnet_ipv4_row {
  char address[16];
  char name[128];
};
static_assert(sizeof(hnet_ipv4_row) == 144, "address row is 144 bytes");

int hnet_os_startup();
int hnet_os_socket_valid(hnet_socket_t s);
hnet_socket_t hnet_os_socket_create_dgram();
void hnet_os_socket_destroy(hnet_socket_t* s);
int hnet_os_setsockopt_reuseaddr(hnet_socket_t s, int flag);
int hnet_os_setsockopt_broadcast(hnet_socket_t s, int flag);
int hnet_os_setsockopt_recvbuf(hnet_socket_t s, int32_t bytes);
int hnet_os_bind(hnet_socket_t s, const hnet_sockaddr_in* addr);
int hnet_os_set_nonblocking(hnet_socket_t s);
int hnet_os_recvfrom(hnet_socket_t s, void* buf, int32_t size, hnet_sockaddr_in* from, int32_t* would_block);
// Microseconds since the system received the datagram last read; -1 unknown.
int64_t hnet_os_last_receive_age_us(hnet_socket_t s);
int hnet_os_sendto(hnet_socket_t s, const void* data, int32_t length, const hnet_sockaddr_in* to);
int hnet_os_poll_recv(hnet_socket_t s, int32_t timeout_ms);
int hnet_os_last_error();
uint64_t hnet_os_monotonic_ms();
int64_t hnet_os_wall_ms();
void hnet_os_sleep_micros(uint32_t micros);
int hnet_os_random_bytes(void* buf, uint64_t length);
int hnet_os_parse_hostport(const char* text, char* host, size_t host_size, uint16_t* port);
int hnet_os_resolve_sockaddr(const char* host, uint16_t port, hnet_sockaddr_in* out);

// Ranked distinct local IPv4 addresses: the count found (may exceed cap;
// only cap rows are written), or -1.
int hnet_ipv4_enumerate(hnet_ipv4_row* rows, uint64_t cap);
int hnet_udp_find_free_port(int32_t start, int32_t span);
int hnet_udp_port_available(uint32_t port);
int hnet_endpoint_set_port(char* text, uint64_t size, uint32_t port);

// Address helpers (host-order address and port in, socket address out).
hnet_sockaddr_in hnet_sockaddr_make(uint32_t addr_host, uint16_t port);
uint16_t hnet_sockaddr_port(const hnet_sockaddr_in* a);
uint32_t hnet_sockaddr_addr(const hnet_sockaddr_in* a);
// Family, port and address equal (the padding is not compared).
int hnet_sockaddr_equal(const hnet_sockaddr_in* a, const hnet_sockaddr_in* b);

// The ranking behind hnet_ipv4_enumerate, fed by it with the system's
// interfaces and by tests with their own.
struct hnet_ipv4_candidate {
  uint32_t addr;  // host order
  char name[128];
};
// Source address (host order) the system picks to reach target: a UDP
// socket is connected to it, which sends nothing, and its local address
// read. 0 when there is no route or any step fails. hnet_ipv4_enumerate
// asks with a public resolver's port 53, so policy-routed VPNs count too.
uint32_t hnet_ipv4_default_route_source(const hnet_sockaddr_in* target);
constexpr uint32_t HNET_DEFAULT_ROUTE_PROBE = 0x08080808u;  // 8.8.8.8, port 53
// Filters, ranks and deduplicates; writes up to cap rows; returns the count.
// The array is reordered in place.
int hnet_ipv4_rank(hnet_ipv4_candidate* cands, size_t n, uint32_t default_addr, hnet_ipv4_row* rows, uint64_t cap);
