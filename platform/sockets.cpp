// IPv4 UDP and TCP sockets, resolution and interface lists over POSIX.
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// Wraps system descriptors in a 64-bit handle and hands PlatformSockAddrIn to the system calls by
// cast or memcpy, which is sound only while the layouts checked here agree. The timed TCP connect
// is built from smaller steps: begin starts it without blocking, status waits for writability and
// asks for the outcome, and the socket is then made blocking again. Both resolvers go through
// ipv4_lookup and differ in socket type and result limit.
static_assert(sizeof(sockaddr_in) == sizeof(PlatformSockAddrIn), "layout");
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(PlatformSockAddrIn, port_be), "layout");
static_assert(offsetof(sockaddr_in, sin_addr) == offsetof(PlatformSockAddrIn, addr_be), "layout");

const uint16_t PLATFORM_AF_INET = AF_INET;

// The invalid handle (all bits set) narrows to -1, which calls such as bind or send refuse with
// EBADF, so wrappers without a check of their own still report failure.
static int fd_of(PlatformSocket s) { return (int)s; }

PlatformSocket platform_udp_socket() {
  // SOCK_CLOEXEC closes the descriptor on exec, so a program started later does not inherit the
  // socket.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  return fd < 0 ? PLATFORM_INVALID_SOCKET : (PlatformSocket)fd;
}

int platform_socket_close(PlatformSocket s) {
  if (s == PLATFORM_INVALID_SOCKET) return -1;
  return close(fd_of(s)) == 0 ? 0 : -1;
}

static int set_int_opt(PlatformSocket s, int name, int value) {
  return setsockopt(fd_of(s), SOL_SOCKET, name, &value, sizeof value) == 0 ? 0 : -1;
}

int platform_socket_set_reuseaddr(PlatformSocket s, int flag) { return set_int_opt(s, SO_REUSEADDR, flag ? 1 : 0); }
int platform_socket_set_broadcast(PlatformSocket s, int flag) { return set_int_opt(s, SO_BROADCAST, flag ? 1 : 0); }
int platform_socket_set_recvbuf(PlatformSocket s, int bytes) { return set_int_opt(s, SO_RCVBUF, bytes); }

int platform_socket_bind(PlatformSocket s, const PlatformSockAddrIn* addr) {
  return bind(fd_of(s), (const sockaddr*)addr, sizeof(sockaddr_in)) == 0 ? 0 : -1;
}

int platform_socket_connect(PlatformSocket s, const PlatformSockAddrIn* addr) {
  return connect(fd_of(s), (const sockaddr*)addr, sizeof(sockaddr_in)) == 0 ? 0 : -1;
}

int platform_socket_local_addr(PlatformSocket s, PlatformSockAddrIn* out) {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  // The family is checked before the copy because out can only describe an IPv4 address.
  if (getsockname(fd_of(s), (sockaddr*)&sa, &len) != 0 || sa.sin_family != AF_INET) return -1;
  memcpy(out, &sa, sizeof sa);
  return 0;
}

int platform_socket_set_nonblocking(PlatformSocket s) {
  // The current flags are read first so that only O_NONBLOCK changes.
  int flags = fcntl(fd_of(s), F_GETFL, 0);
  if (flags < 0) return -1;
  return fcntl(fd_of(s), F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

int platform_socket_recvfrom(PlatformSocket s, void* buf, int size, PlatformSockAddrIn* from, int* would_block) {
  if (would_block) *would_block = 0;
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  memset(&sa, 0, sizeof sa);
  // A datagram longer than size is cut and its rest is lost. A result of 0 is an empty datagram,
  // not a close as it is for TCP.
  ssize_t n = recvfrom(fd_of(s), buf, size > 0 ? (size_t)size : 0, 0, (sockaddr*)&sa, &len);
  if (n < 0) {
    if (would_block && (errno == EAGAIN || errno == EWOULDBLOCK)) *would_block = 1;
    return -1;
  }
  if (from) memcpy(from, &sa, sizeof sa);
  return (int)n;
}

int64_t platform_socket_last_receive_age_us(PlatformSocket s) {
  timeval stamp = {};
  if (ioctl(fd_of(s), SIOCGSTAMP, &stamp) != 0) return -1;
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  // The microsecond part may be negative and is made up by the seconds: now 10 s 200 us against a
  // stamp of 9 s 999900 us gives 1000000 - 999700 = 300.
  const int64_t age = ((int64_t)now.tv_sec - stamp.tv_sec) * 1000000 + (now.tv_nsec / 1000 - stamp.tv_usec);
  // Both times are wall-clock times, so a clock set back in between could give a negative age; it
  // is reported as 0.
  return age > 0 ? age : 0;
}

int platform_socket_sendto(PlatformSocket s, const void* data, int length, const PlatformSockAddrIn* to) {
  ssize_t n = sendto(fd_of(s), data, length > 0 ? (size_t)length : 0, MSG_NOSIGNAL, (const sockaddr*)to,
                     sizeof(sockaddr_in));
  return n < 0 ? -1 : (int)n;
}

int platform_socket_poll_readable(PlatformSocket s, int timeout_ms) {
  // poll skips negative descriptors, so without this check an invalid handle would look like a
  // time-out instead of a failure.
  if (s == PLATFORM_INVALID_SOCKET) return -1;
  pollfd p = {fd_of(s), POLLIN, 0};
  // poll takes a negative time as "wait for ever"; here it becomes 0, an immediate look.
  int r = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
  if (r < 0) return -1;
  if (r == 0) return 0;
  // Errors and hang-ups count as readable so that the caller goes on to receive and meets the
  // condition there.
  return (p.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) ? 1 : 0;
}

int platform_socket_last_error() { return errno; }

int platform_ipv4_parse(const char* text, uint32_t* addr_be) {
  in_addr a;
  // inet_pton takes only the full four-part decimal form, so "10.1" is refused; *addr_be is then
  // left as it was.
  if (!text || inet_pton(AF_INET, text, &a) != 1) return -1;
  *addr_be = a.s_addr;
  return 0;
}

// Every IPv4 address of host:port for the given socket type, up to cap:
// the count found, or -1 when the look-up fails.
static int ipv4_lookup(const char* host, uint16_t port, int socktype, int protocol, PlatformSockAddrIn* out, int cap) {
  // The longest port text, "65535", needs six bytes with its terminator.
  char service[8];
  snprintf(service, sizeof service, "%u", (unsigned)port);
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type, which
  // would use up cap with duplicates.
  hints.ai_socktype = socktype;
  hints.ai_protocol = protocol;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, service, &hints, &res) != 0) return -1;
  int n = 0;
  for (addrinfo* ai = res; ai && n < cap; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) memcpy(&out[n++], ai->ai_addr, sizeof(sockaddr_in));
  }
  freeaddrinfo(res);
  return n;
}

int platform_ipv4_resolve(const char* host, uint16_t port, PlatformSockAddrIn* out) {
  // With a cap of 1 the count is 1, 0 or -1, so an empty answer also becomes a failure.
  return ipv4_lookup(host, port, SOCK_DGRAM, IPPROTO_UDP, out, 1) == 1 ? 0 : -1;
}

int platform_ipv4_interfaces(PlatformIfAddrFunc fn, void* user) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    // getifaddrs gives a null address for an interface that has none, so this test must come
    // before the family is read.
    if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET) continue;
    if (!(ifa->ifa_flags & IFF_UP) || !(ifa->ifa_flags & IFF_RUNNING)) continue;
    const sockaddr_in* sa = (const sockaddr_in*)ifa->ifa_addr;
    // The name belongs to the list freed below; a callback that keeps it must copy it.
    fn(user, ntohl(sa->sin_addr.s_addr), ifa->ifa_name ? ifa->ifa_name : "");
  }
  freeifaddrs(list);
  return 0;
}

int platform_socket_set_sendbuf(PlatformSocket s, int bytes) { return set_int_opt(s, SO_SNDBUF, bytes); }

int platform_socket_set_blocking(PlatformSocket s) {
  int flags = fcntl(fd_of(s), F_GETFL, 0);
  if (flags < 0) return -1;
  return fcntl(fd_of(s), F_SETFL, flags & ~O_NONBLOCK) == 0 ? 0 : -1;
}

int platform_socket_poll_writable(PlatformSocket s, int timeout_ms) {
  // As in the readable poll, a negative descriptor would be skipped and pass for a time-out.
  if (s == PLATFORM_INVALID_SOCKET) return -1;
  pollfd p = {fd_of(s), POLLOUT, 0};
  int r;
  do {
    r = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  // Any event counts, also an error or hang-up: platform_tcp_connect_status needs to wake for a
  // failed connect as well.
  return r == 0 ? 0 : 1;
}

PlatformSocket platform_tcp_connect_begin(const PlatformSockAddrIn* addr) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return PLATFORM_INVALID_SOCKET;
  PlatformSocket s = (PlatformSocket)fd;
  // The socket must be non-blocking before connect is called, or connect itself would wait.
  // EINPROGRESS is then the normal answer and not a failure.
  if (platform_socket_set_nonblocking(s) != 0 ||
      (connect(fd, (const sockaddr*)addr, sizeof(sockaddr_in)) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return PLATFORM_INVALID_SOCKET;
  }
  return s;
}

int platform_tcp_connect_status(PlatformSocket s, int timeout_ms) {
  int ready = platform_socket_poll_writable(s, timeout_ms);
  if (ready <= 0) return ready;
  int err = 0;
  socklen_t len = sizeof err;
  // Writability only says that the attempt is over. SO_ERROR holds its outcome, 0 for connected,
  // and reading it clears it.
  if (getsockopt(fd_of(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
  return 1;
}

PlatformSocket platform_tcp_connect(const PlatformSockAddrIn* addr, int timeout_ms) {
  // Non-blocking during the connect so that the time limit holds.
  PlatformSocket s = platform_tcp_connect_begin(addr);
  if (s == PLATFORM_INVALID_SOCKET) return s;
  // A status of 0 is final here, because the time is used up; a caller of
  // platform_tcp_connect_begin may instead ask again later.
  if (platform_tcp_connect_status(s, timeout_ms) != 1 || platform_socket_set_blocking(s) != 0) {
    platform_socket_close(s);
    return PLATFORM_INVALID_SOCKET;
  }
  return s;
}

int platform_tcp_send(PlatformSocket s, const void* data, int length, int* would_block) {
  if (would_block) *would_block = 0;
  ssize_t n;
  do {
    // The kernel may take only part of the data: if 300 of 1000 bytes are sent, the caller must
    // send the other 700 itself.
    n = send(fd_of(s), data, length > 0 ? (size_t)length : 0, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (would_block && (errno == EAGAIN || errno == EWOULDBLOCK)) *would_block = 1;
    return -1;
  }
  return (int)n;
}

int platform_tcp_recv(PlatformSocket s, void* buf, int size, int* would_block) {
  if (would_block) *would_block = 0;
  ssize_t n;
  do {
    // A size of 0 or less also returns 0, just like an orderly close, so callers should ask for at
    // least one byte.
    n = recv(fd_of(s), buf, size > 0 ? (size_t)size : 0, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (would_block && (errno == EAGAIN || errno == EWOULDBLOCK)) *would_block = 1;
    return -1;
  }
  return (int)n;
}

PlatformSocket platform_tcp_listen(const PlatformSockAddrIn* addr, int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return PLATFORM_INVALID_SOCKET;
  int one = 1;
  // Lets the listener bind a port whose earlier connections are still in TIME_WAIT. The result is
  // not checked; bind decides.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, (const sockaddr*)addr, sizeof(sockaddr_in)) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return PLATFORM_INVALID_SOCKET;
  }
  return (PlatformSocket)fd;
}

PlatformSocket platform_tcp_accept(PlatformSocket listener) {
  int fd;
  do {
    // On Linux the accepted socket does not inherit O_NONBLOCK, so it is blocking even when the
    // listener is not.
    fd = accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? PLATFORM_INVALID_SOCKET : (PlatformSocket)fd;
}

int platform_tcp_resolve(const char* host, uint16_t port, PlatformSockAddrIn* out, int cap) {
  return ipv4_lookup(host, port, SOCK_STREAM, IPPROTO_TCP, out, cap);
}

int platform_socket_set_io_timeout(PlatformSocket s, int timeout_ms) {
  timeval tv;
  // 1500 ms becomes 1 s and 500000 us. A zero timeval means no limit, which is also what a
  // negative value gives. When a limit expires, the call fails with EAGAIN, so platform_tcp_recv
  // and platform_tcp_send report it through *would_block.
  tv.tv_sec = timeout_ms > 0 ? timeout_ms / 1000 : 0;
  tv.tv_usec = timeout_ms > 0 ? (timeout_ms % 1000) * 1000 : 0;
  int a = setsockopt(fd_of(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int b = setsockopt(fd_of(s), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return a == 0 && b == 0 ? 0 : -1;
}
