// IPv4 UDP and TCP sockets over BSD sockets: creation, options, bind,
// non-blocking receive and send, readiness polling, a stream connect with a
// time limit, a loopback listener for tests, name resolution and the
// machine's interface addresses (getifaddrs). Results: 0 or -1 unless a function says
// otherwise; the cause of a failure is platform_socket_last_error().
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint64_t PlatformSocket;
constexpr PlatformSocket PLATFORM_INVALID_SOCKET = ~0ull;

// Byte-compatible with the system's IPv4 socket address (16 bytes): family,
// port and address in network order, eight zero bytes.
struct PlatformSockAddrIn {
  uint16_t family;
  uint16_t port_be;
  uint32_t addr_be;
  uint8_t zero[8];
};
static_assert(sizeof(PlatformSockAddrIn) == 16, "IPv4 socket address is 16 bytes");
extern const uint16_t PLATFORM_AF_INET;

PlatformSocket platform_udp_socket();
int platform_socket_close(PlatformSocket s);
int platform_socket_set_reuseaddr(PlatformSocket s, int flag);
int platform_socket_set_broadcast(PlatformSocket s, int flag);
int platform_socket_set_recvbuf(PlatformSocket s, int bytes);
int platform_socket_bind(PlatformSocket s, const PlatformSockAddrIn* addr);
int platform_socket_connect(PlatformSocket s, const PlatformSockAddrIn* addr);
int platform_socket_local_addr(PlatformSocket s, PlatformSockAddrIn* out);
int platform_socket_set_nonblocking(PlatformSocket s);
// One datagram: its length, or -1 with *would_block 1 when nothing is pending.
int platform_socket_recvfrom(PlatformSocket s, void* buf, int size, PlatformSockAddrIn* from, int* would_block);
// How long ago (microseconds, 0 or more) the system received the datagram
// the last receive returned, by the system's own stamp: the time it then
// waited for the program to read it is not part of a measured round trip.
// -1 when the system keeps no stamp (the first call turns stamps on).
int64_t platform_socket_last_receive_age_us(PlatformSocket s);
int platform_socket_sendto(PlatformSocket s, const void* data, int length, const PlatformSockAddrIn* to);
// 1 readable (or hang-up/error), 0 timeout, -1 failure.
int platform_socket_poll_readable(PlatformSocket s, int timeout_ms);
int platform_socket_last_error();

// Dotted IPv4 text to a network-order address: 0 or -1 (no look-up).
int platform_ipv4_parse(const char* text, uint32_t* addr_be);
// Looks the name up (IPv4, UDP); fills out with the first IPv4 result.
int platform_ipv4_resolve(const char* host, uint16_t port, PlatformSockAddrIn* out);

// Calls fn for each IPv4 address of each interface that is up and running
// (host-order address, interface name). -1 when the list cannot be read.
typedef void (*PlatformIfAddrFunc)(void* user, uint32_t addr_host, const char* ifname);
int platform_ipv4_interfaces(PlatformIfAddrFunc fn, void* user);

// TCP streams. A stream socket is created blocking; connect gives up after
// timeout_ms (the socket is then closed and the invalid handle returned).
PlatformSocket platform_tcp_connect(const PlatformSockAddrIn* addr, int timeout_ms);
// A non-blocking stream whose connect has started (it may still be in
// progress), or the invalid handle; then the connect's state after waiting
// up to timeout_ms: 1 connected, 0 still going, -1 failed.
PlatformSocket platform_tcp_connect_begin(const PlatformSockAddrIn* addr);
int platform_tcp_connect_status(PlatformSocket s, int timeout_ms);
// Bytes sent (retrying an interrupted call), or -1 with *would_block 1 when
// the socket cannot take anything now. Never raises SIGPIPE.
int platform_tcp_send(PlatformSocket s, const void* data, int length, int* would_block);
// Bytes received, 0 on an orderly close, or -1 (*would_block 1: nothing yet).
int platform_tcp_recv(PlatformSocket s, void* buf, int size, int* would_block);
int platform_socket_set_blocking(PlatformSocket s);
// A listener on addr (port 0: ephemeral); the bound port is read back with
// platform_socket_local_addr. accept returns the invalid handle on failure.
PlatformSocket platform_tcp_listen(const PlatformSockAddrIn* addr, int backlog);
PlatformSocket platform_tcp_accept(PlatformSocket listener);
// Every IPv4 stream address of host:port, up to cap: the count found (0 for
// an empty answer), or -1 when the look-up fails.
int platform_tcp_resolve(const char* host, uint16_t port, PlatformSockAddrIn* out, int cap);
// 1 when the socket can take bytes, 0 on time-out, -1 on failure.
int platform_socket_poll_writable(PlatformSocket s, int timeout_ms);
// Shrinks the kernel's send buffer (tests of a peer that stops reading).
int platform_socket_set_sendbuf(PlatformSocket s, int bytes);
// Send and receive time limits of a blocking socket (0: none).
int platform_socket_set_io_timeout(PlatformSocket s, int timeout_ms);
