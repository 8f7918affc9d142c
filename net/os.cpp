// Netplay OS layer over platform/sockets, platform/clock and
// platform/random, and the ranking of local addresses.
#include "net/os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/random.h"

// Forwards UDP socket, clock, sleep and random calls to the platform layer, converts between host
// values and network-order socket addresses, and lists and ranks local IPv4 addresses. Listing
// runs in a fixed order: collect_candidate fills a CandidateList, a connected UDP socket reveals
// the preferred source address, and hnet_ipv4_rank filters, sorts and writes the rows. The port
// tests bind a temporary socket and close it again. No state is kept here between calls, and
// whoever creates a socket must destroy it.
int hnet_os_startup() { return 0; }  // nothing to start on POSIX

int hnet_os_socket_valid(hnet_socket_t s) { return s != HNET_INVALID_SOCKET ? 1 : 0; }

hnet_socket_t hnet_os_socket_create_dgram() {
  hnet_os_startup();
  return platform_udp_socket();
}

// Takes a pointer so that the caller's handle becomes invalid after the close; a second call then
// does nothing.
void hnet_os_socket_destroy(hnet_socket_t* s) {
  if (!s || *s == HNET_INVALID_SOCKET) return;
  platform_socket_close(*s);
  *s = HNET_INVALID_SOCKET;
}

int hnet_os_setsockopt_reuseaddr(hnet_socket_t s, int flag) { return platform_socket_set_reuseaddr(s, flag); }
int hnet_os_setsockopt_broadcast(hnet_socket_t s, int flag) { return platform_socket_set_broadcast(s, flag); }
int hnet_os_setsockopt_recvbuf(hnet_socket_t s, int32_t bytes) { return platform_socket_set_recvbuf(s, bytes); }
int hnet_os_bind(hnet_socket_t s, const hnet_sockaddr_in* addr) { return platform_socket_bind(s, addr); }
int hnet_os_set_nonblocking(hnet_socket_t s) { return platform_socket_set_nonblocking(s); }

int64_t hnet_os_last_receive_age_us(hnet_socket_t s) { return platform_socket_last_receive_age_us(s); }

int hnet_os_recvfrom(hnet_socket_t s, void* buf, int32_t size, hnet_sockaddr_in* from, int32_t* would_block) {
  int wb = 0;
  int n = platform_socket_recvfrom(s, buf, size, from, &wb);
  if (would_block) *would_block = wb;
  return n;
}

int hnet_os_sendto(hnet_socket_t s, const void* data, int32_t length, const hnet_sockaddr_in* to) {
  return platform_socket_sendto(s, data, length, to);
}

int hnet_os_poll_recv(hnet_socket_t s, int32_t timeout_ms) {
  if (s == HNET_INVALID_SOCKET) return -1;
  return platform_socket_poll_readable(s, timeout_ms < 0 ? 0 : timeout_ms);
}

int hnet_os_last_error() { return platform_socket_last_error(); }
uint64_t hnet_os_monotonic_ms() { return platform_clock_now_ms(); }
int64_t hnet_os_wall_ms() { return platform_wall_clock_ms(); }
void hnet_os_sleep_micros(uint32_t micros) { platform_sleep_micros(micros); }

int hnet_os_random_bytes(void* buf, uint64_t length) {
  if (length == 0) return 0;
  if (!buf) return -1;
  uint8_t* p = (uint8_t*)buf;
  while (length) {
    // One platform call asks for at most 0xFFFFFFFF bytes: a length of 0x100000001 goes as
    // 0xFFFFFFFF bytes, then 2.
    size_t piece = length > 0xFFFFFFFFull ? 0xFFFFFFFFu : (size_t)length;
    // A later piece can fail after earlier ones were written, so the buffer must not be used on
    // -1.
    if (platform_random_bytes(p, piece) != 0) return -1;
    p += piece;
    length -= piece;
  }
  return 0;
}

// Splits at the last colon; host may be null when only the port is wanted. port is written only on
// success, but host may already be filled when the port part is refused.
int hnet_os_parse_hostport(const char* text, char* host, size_t host_size, uint16_t* port) {
  if (!text || !port) return -1;
  const char* colon = strrchr(text, ':');
  if (!colon) return -1;
  size_t host_len = (size_t)(colon - text);
  if (host && host_size) {
    if (host_len >= host_size) return -1;
    // ":7777" names no host and becomes the any address, 8 bytes with its terminator.
    if (host_len == 0) {
      if (host_size < 8) return -1;
      memcpy(host, "0.0.0.0", 8);
    } else {
      memcpy(host, text, host_len);
      host[host_len] = 0;
    }
  }
  const char* p = colon + 1;
  if (!*p) return -1;
  uint32_t value = 0;
  for (; *p; p++) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (uint32_t)(*p - '0');
    // Testing after each digit keeps value from wrapping: it is at most 65535 * 10 + 9 = 655359
    // here. Port 0 passes.
    if (value > 65535) return -1;
  }
  *port = (uint16_t)value;
  return 0;
}

hnet_sockaddr_in hnet_sockaddr_make(uint32_t addr_host, uint16_t port) {
  hnet_sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.family = PLATFORM_AF_INET;
  // Bytes are stored high first whatever the machine's byte order: port 7777 is 0x1E61 and is
  // stored as 1E 61.
  uint8_t* pb = (uint8_t*)&a.port_be;
  pb[0] = (uint8_t)(port >> 8);
  pb[1] = (uint8_t)port;
  uint8_t* ab = (uint8_t*)&a.addr_be;
  ab[0] = (uint8_t)(addr_host >> 24);
  ab[1] = (uint8_t)(addr_host >> 16);
  ab[2] = (uint8_t)(addr_host >> 8);
  ab[3] = (uint8_t)addr_host;
  return a;
}

uint16_t hnet_sockaddr_port(const hnet_sockaddr_in* a) {
  const uint8_t* pb = (const uint8_t*)&a->port_be;
  return (uint16_t)(pb[0] << 8 | pb[1]);
}

uint32_t hnet_sockaddr_addr(const hnet_sockaddr_in* a) {
  const uint8_t* ab = (const uint8_t*)&a->addr_be;
  return (uint32_t)ab[0] << 24 | (uint32_t)ab[1] << 16 | (uint32_t)ab[2] << 8 | ab[3];
}

int hnet_sockaddr_equal(const hnet_sockaddr_in* a, const hnet_sockaddr_in* b) {
  return a->family == b->family && a->port_be == b->port_be && a->addr_be == b->addr_be;
}

int hnet_os_resolve_sockaddr(const char* host, uint16_t port, hnet_sockaddr_in* out) {
  if (!out) return -1;
  *out = hnet_sockaddr_make(0, port);
  if (!host || !*host || !strcmp(host, "0.0.0.0")) return 0;
  uint32_t be;
  // Text that parses as an IPv4 address skips the resolver; family and port are already set in
  // out, so only the address is replaced.
  if (platform_ipv4_parse(host, &be) == 0) {
    out->addr_be = be;
    return 0;
  }
  hnet_os_startup();
  hnet_sockaddr_in r;
  if (platform_ipv4_resolve(host, port, &r) != 0) return -1;
  *out = r;
  return 0;
}

// ---- local addresses ------------------------------------------------------

struct RankedCandidate {
  uint32_t addr;
  // Points into the candidate array, so that array must outlive the ranking.
  const char* name;
  int is_default;
  int cls;
};

static int addr_class(uint32_t a) {
  // Private ranges, the best class. The 172 test compares the top 12 bits with 0xAC1, so 172.16 to
  // 172.31 match and 172.32 does not.
  if ((a >> 24) == 10 || (a >> 20) == (172u << 4 | 1) || (a >> 16) == (192u << 8 | 168)) return 0;
  if ((a >> 22) == ((100u << 2) | 1)) return 1;  // 100.64.0.0/10
  if ((a >> 16) == (169u << 8 | 254)) return 3;
  if ((a >> 24) == 127) return 4;
  return 2;
}

// Equal addresses share their default flag and class, so they end up next to each other, which the
// duplicate test in hnet_ipv4_rank needs. The name decides last, so the row kept does not depend
// on the input order.
static int ranked_candidate_compare(const void* pa, const void* pb) {
  const RankedCandidate* a = (const RankedCandidate*)pa;
  const RankedCandidate* b = (const RankedCandidate*)pb;
  if (a->is_default != b->is_default) return a->is_default ? -1 : 1;
  if (a->cls != b->cls) return a->cls < b->cls ? -1 : 1;
  if (a->addr != b->addr) return a->addr < b->addr ? -1 : 1;
  return strcmp(a->name, b->name);
}

// Sorts a separate array that points into cands; cands itself keeps its order, and only the last
// byte of its names may change.
int hnet_ipv4_rank(hnet_ipv4_candidate* cands, size_t n, uint32_t default_addr, hnet_ipv4_row* rows, uint64_t cap) {
  // At least one element is requested because malloc(0) may return null, which would look like a
  // failure.
  RankedCandidate* r = (RankedCandidate*)malloc((n ? n : 1) * sizeof(RankedCandidate));
  if (!r) return -1;
  size_t kept = 0;
  for (size_t i = 0; i < n; i++) {
    uint32_t a = cands[i].addr;
    uint32_t first = a >> 24;
    // Drops 0.x.x.x and everything from 224 up: multicast, reserved and broadcast.
    if (first == 0 || first >= 224) continue;
    cands[i].name[sizeof cands[i].name - 1] = 0;
    r[kept].addr = a;
    r[kept].name = cands[i].name;
    r[kept].is_default = (default_addr != 0 && a == default_addr) ? 1 : 0;
    r[kept].cls = addr_class(a);
    kept++;
  }
  qsort(r, kept, sizeof *r, ranked_candidate_compare);
  uint64_t count = 0;
  for (size_t i = 0; i < kept; i++) {
    if (i > 0 && r[i].addr == r[i - 1].addr) continue;
    if (count < cap) {
      uint32_t a = r[i].addr;
      snprintf(rows[count].address, sizeof rows[count].address, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255,
               (a >> 8) & 255, a & 255);
      snprintf(rows[count].name, sizeof rows[count].name, "%s", r[i].name);
    }
    count++;
  }
  free(r);
  return count > 0x7FFFFFFF ? -1 : (int)count;
}

uint32_t hnet_ipv4_default_route_source(const hnet_sockaddr_in* target) {
  if (!target) return 0;
  hnet_socket_t s = hnet_os_socket_create_dgram();
  if (!hnet_os_socket_valid(s)) return 0;
  hnet_sockaddr_in local;
  uint32_t addr = 0;
  // The system chooses the local address during connect, so it can only be read afterwards.
  if (platform_socket_connect(s, target) == 0 && platform_socket_local_addr(s, &local) == 0)
    addr = hnet_sockaddr_addr(&local);
  hnet_os_socket_destroy(&s);
  return addr;
}

struct CandidateList {
  hnet_ipv4_candidate* items;
  size_t count;
  size_t cap;
  // Set when growth fails and not cleared again, since the callback returns nothing; later
  // interfaces are then skipped.
  int failed;
};

static void collect_candidate(void* user, uint32_t addr_host, const char* ifname) {
  CandidateList* l = (CandidateList*)user;
  if (l->failed) return;
  if (l->count == l->cap) {
    size_t cap = l->cap ? l->cap * 2 : 16;
    // The old block stays in items if realloc fails, so hnet_ipv4_enumerate can still free it.
    hnet_ipv4_candidate* p = (hnet_ipv4_candidate*)realloc(l->items, cap * sizeof *p);
    if (!p) {
      l->failed = 1;
      return;
    }
    l->items = p;
    l->cap = cap;
  }
  hnet_ipv4_candidate* c = &l->items[l->count++];
  c->addr = addr_host;
  snprintf(c->name, sizeof c->name, "%s", (ifname && *ifname) ? ifname : "Unnamed interface");
}

int hnet_ipv4_enumerate(hnet_ipv4_row* rows, uint64_t cap) {
  if (!rows && cap) return -1;
  CandidateList l = {nullptr, 0, 0, 0};
  if (platform_ipv4_interfaces(collect_candidate, &l) != 0 || l.failed) {
    free(l.items);
    return -1;
  }
  hnet_sockaddr_in probe = hnet_sockaddr_make(HNET_DEFAULT_ROUTE_PROBE, 53);
  uint32_t def = hnet_ipv4_default_route_source(&probe);
  int n = hnet_ipv4_rank(l.items, l.count, def, rows, cap);
  free(l.items);
  return n;
}

// The search stops at 65535: start 65530 with span 32 tries at most six ports. The port returned
// is not held open, so the caller must still bind it.
int hnet_udp_find_free_port(int32_t start, int32_t span) {
  if (start < 1 || start > 65535) start = 7777;
  if (span <= 0) span = 32;
  for (int32_t i = 0; i < span && start + i <= 65535; i++) {
    int32_t port = start + i;
    hnet_socket_t s = hnet_os_socket_create_dgram();
    if (!hnet_os_socket_valid(s)) continue;
    hnet_sockaddr_in a = hnet_sockaddr_make(0, (uint16_t)port);
    int ok = hnet_os_bind(s, &a) == 0;
    hnet_os_socket_destroy(&s);
    if (ok) return port;
  }
  return -1;
}

int hnet_udp_port_available(uint32_t port) {
  if (port < 1 || port > 65535) return 0;
  hnet_socket_t s = hnet_os_socket_create_dgram();
  if (!hnet_os_socket_valid(s)) return 0;
  hnet_sockaddr_in a = hnet_sockaddr_make(0, (uint16_t)port);
  int ok = hnet_os_bind(s, &a) == 0;
  hnet_os_socket_destroy(&s);
  return ok ? 1 : 0;
}

int hnet_endpoint_set_port(char* text, uint64_t size, uint32_t port) {
  if (!text || size < 4 || port < 1 || port > 65535) return -1;
  char host[64];
  uint16_t old_port;
  char parsed[64];
  if (hnet_os_parse_hostport(text, parsed, sizeof parsed, &old_port) == 0 && parsed[0]) {
    snprintf(host, sizeof host, "%s", parsed);
  } else if (text[0] && text[0] != ':') {
    // A host without a valid port: "myhost" and "myhost:abc" both keep "myhost", cut to 63
    // characters.
    const char* colon = strrchr(text, ':');
    size_t n = colon ? (size_t)(colon - text) : strlen(text);
    if (n > 63) n = 63;
    memcpy(host, text, n);
    host[n] = 0;
  } else {
    host[0] = 0;
  }
  if (!host[0]) snprintf(host, sizeof host, "0.0.0.0");
  int w = snprintf(text, (size_t)size, "%s:%d", host, (int)port);
  return (w > 0 && (uint64_t)w < size) ? 0 : -1;
}
