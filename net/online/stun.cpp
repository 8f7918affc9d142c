// STUN binding client and answer parser (IPv4 only). The parser reads
// only within the datagram: every attribute's announced and padded length
// is checked against what is left before it is read.
#include "net/online/stun.h"

#include <cstdio>
#include <cstring>

#include "net/os.h"

#ifndef SORVEX_STUN_DEFAULT_HOST
#define SORVEX_STUN_DEFAULT_HOST "stun.l.google.com"
#endif

// The default server is a deployment setting; tests point it at their fake.
static char s_default_host[128] = SORVEX_STUN_DEFAULT_HOST;
static uint16_t s_default_port = HNET_STUN_DEFAULT_PORT;

const char* hnet_stun_default_host() { return s_default_host; }

void hnet_stun_set_default_server(const char* host, uint16_t port) {
  snprintf(s_default_host, sizeof s_default_host, "%s", host && *host ? host : SORVEX_STUN_DEFAULT_HOST);
  s_default_port = host && *host && port ? port : HNET_STUN_DEFAULT_PORT;
}

static uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
static uint32_t rd32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

void hnet_stun_build_request(uint8_t out[HNET_STUN_REQUEST_SIZE], const uint8_t txid[12]) {
  out[0] = 0x00;
  out[1] = 0x01;  // binding request
  out[2] = out[3] = 0;
  out[4] = (uint8_t)(HNET_STUN_COOKIE >> 24);
  out[5] = (uint8_t)(HNET_STUN_COOKIE >> 16);
  out[6] = (uint8_t)(HNET_STUN_COOKIE >> 8);
  out[7] = (uint8_t)HNET_STUN_COOKIE;
  memcpy(out + 8, txid, 12);
}

// A MAPPED-ADDRESS or XOR-MAPPED-ADDRESS value: 0 with address and port, -1
// when it breaks the rules (length, family, first octet, zero port).
static int stun_read_address(const uint8_t* v, uint16_t len, int xored, uint32_t* addr, uint16_t* port) {
  if (len != 8 || v[0] != 0 || v[1] != 1) return -1;
  uint16_t p = rd16(v + 2);
  uint32_t a = rd32(v + 4);
  if (xored) {
    p ^= (uint16_t)(HNET_STUN_COOKIE >> 16);
    a ^= HNET_STUN_COOKIE;
  }
  uint32_t first = a >> 24;
  if (p == 0 || first < 1 || first > 223) return -1;
  *addr = a;
  *port = p;
  return 0;
}

int hnet_stun_parse_binding_response_ex(const void* data, size_t length, const uint8_t txid[12], uint32_t* addr,
                                        uint16_t* port) {
  const uint8_t* d = (const uint8_t*)data;
  if (!d || !txid || !addr || length < 20 || rd16(d) != 0x0101 || rd32(d + 4) != HNET_STUN_COOKIE) return -1;
  if (memcmp(d + 8, txid, 12) != 0) return 1;
  size_t mlen = rd16(d + 2);
  if (mlen == 0 || mlen % 4 != 0 || mlen != length - 20) return -1;
  int have_xor = 0, have_plain = 0;
  uint32_t xa = 0, pa = 0;
  uint16_t xp = 0, pp = 0;
  size_t off = 20;
  while (off < length) {
    if (length - off < 4) return -1;
    uint16_t type = rd16(d + off);
    uint16_t alen = rd16(d + off + 2);
    size_t padded = ((size_t)alen + 3) & ~(size_t)3;
    if (padded > length - off - 4) return -1;
    const uint8_t* v = d + off + 4;
    if (type == 0x0020) {
      if (stun_read_address(v, alen, 1, &xa, &xp) != 0) return -1;
      have_xor = 1;
    } else if (type == 0x0001) {
      if (stun_read_address(v, alen, 0, &pa, &pp) != 0) return -1;
      have_plain = 1;
    }
    off += 4 + padded;
  }
  if (!have_xor && !have_plain) return -1;
  *addr = have_xor ? xa : pa;
  if (port) *port = have_xor ? xp : pp;
  return 0;
}

int hnet_stun_parse_binding_response(const void* data, size_t length, const uint8_t txid[12], uint32_t* addr) {
  return hnet_stun_parse_binding_response_ex(data, length, txid, addr, nullptr);
}

void hnet_external_ipv4_config_init(HNetStunConfig* config) {
  if (!config) return;
  config->host = hnet_stun_default_host();
  config->port = s_default_port;
  config->timeout = 750;
}

int32_t hnet_stun_timeout_ms(int32_t timeout) { return timeout <= 0 ? 750 : timeout > 1000 ? 1000 : timeout; }

int32_t hnet_stun_next_step_ms(int32_t step_ms, int32_t timeout_ms) {
  return step_ms * 2 >= timeout_ms ? timeout_ms : step_ms * 2;
}

// One discovery from the given local bind (host may be empty: any), the
// mapped address and port out.
static int stun_discover(const HNetStunConfig* config, const char* bind_host, uint16_t bind_port, uint32_t* addr,
                         uint16_t* port) {
  HNetStunConfig c;
  hnet_external_ipv4_config_init(&c);
  if (config) {
    if (config->host && config->host[0]) c.host = config->host;
    if (config->port) c.port = config->port;
    c.timeout = config->timeout;
  }
  int32_t timeout = hnet_stun_timeout_ms(c.timeout);
  hnet_os_startup();
  hnet_sockaddr_in server, local;
  if (hnet_os_resolve_sockaddr(c.host, c.port, &server) != 0) return -2;
  if (hnet_os_resolve_sockaddr(bind_host, bind_port, &local) != 0) return -2;
  uint8_t txid[12];
  if (hnet_os_random_bytes(txid, sizeof txid) != 0) return -6;
  uint8_t request[HNET_STUN_REQUEST_SIZE];
  hnet_stun_build_request(request, txid);

  hnet_socket_t s = hnet_os_socket_create_dgram();
  if (!hnet_os_socket_valid(s)) return -3;
  int result = -4;
  if (hnet_os_set_nonblocking(s) != 0) {
    result = -3;
    goto done;
  }
  hnet_os_setsockopt_reuseaddr(s, 1);
  if (hnet_os_bind(s, &local) != 0) {
    result = -7;
    goto done;
  }
  {
    uint64_t start = hnet_os_monotonic_ms();
    int32_t step = 250;
    for (;;) {
      uint64_t now = hnet_os_monotonic_ms();
      if (now - start >= (uint64_t)timeout) break;
      if (hnet_os_sendto(s, request, (int32_t)sizeof request, &server) < 0) {
        result = -3;
        goto done;
      }
      uint64_t step_end = now + (uint64_t)step;
      if (step_end > start + (uint64_t)timeout) step_end = start + (uint64_t)timeout;
      for (;;) {
        now = hnet_os_monotonic_ms();
        if (now >= step_end) break;
        int ready = hnet_os_poll_recv(s, (int32_t)(step_end - now));
        if (ready < 0) {
          result = -3;
          goto done;
        }
        if (ready == 0) continue;
        uint8_t buf[1500];
        hnet_sockaddr_in from;
        int32_t would_block = 0;
        int n = hnet_os_recvfrom(s, buf, (int32_t)sizeof buf, &from, &would_block);
        if (n < 0) {
          if (would_block) continue;
          result = -3;
          goto done;
        }
        if (!hnet_sockaddr_equal(&from, &server)) continue;
        int r = hnet_stun_parse_binding_response_ex(buf, (size_t)n, txid, addr, port);
        if (r == 0) {
          result = 0;
          goto done;
        }
        if (r < 0) result = -5;  // noted; the wait goes on
      }
      step = hnet_stun_next_step_ms(step, timeout);
    }
  }
done:
  hnet_os_socket_destroy(&s);
  return result;
}

static void stun_format_ipv4(uint32_t a, char* out, size_t size) {
  snprintf(out, size, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
}

int hnet_external_ipv4_discover(const HNetStunConfig* config, char* out, size_t out_size) {
  if (!out || !out_size) return -1;
  out[0] = 0;
  uint32_t addr = 0;
  uint16_t port = 0;
  int r = stun_discover(config, "", 0, &addr, &port);
  if (r != 0) return r;
  char text[16];
  stun_format_ipv4(addr, text, sizeof text);
  if (strlen(text) + 1 > out_size) return -1;
  memcpy(out, text, strlen(text) + 1);
  return 0;
}

int hnet_external_udp_endpoint_discover(const HNetStunConfig* config, const char* bind, char* out, size_t out_size) {
  if (!out || !out_size) return -1;
  out[0] = 0;
  if (!bind || !bind[0]) return -1;
  char host[128];
  uint16_t bind_port = 0;
  if (hnet_os_parse_hostport(bind, host, sizeof host, &bind_port) != 0 || bind_port == 0) return -1;
  uint32_t addr = 0;
  uint16_t port = 0;
  int r = stun_discover(config, host, bind_port, &addr, &port);
  if (r != 0) return r;
  char ip[16], text[24];
  stun_format_ipv4(addr, ip, sizeof ip);
  snprintf(text, sizeof text, "%s:%u", ip, port);
  if (strlen(text) + 1 > out_size) return -1;
  memcpy(out, text, strlen(text) + 1);
  return 0;
}
