// Host relay manager and the guest's reachability probe. The host side
// keeps one port opener and advertises what it finds; the guest side sends
// "NUVOX_HOSTPROBE1 <n>" to the host's endpoint every 400 ms, six times,
// and reports whether "NUVOX_HOSTPROBE1_ACK <n>" came back.
#include "net/online/host_relay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

enum : uint64_t {
  PORT_RETRY_MS = 5000,
  PROBE_REPEAT_MS = 400,
  PROBE_AFTER_DIRECT_MS = 45000,
  PROBE_AFTER_FAIL_MS = 20000,
};
static const int PROBE_LIMIT = 6;

// ---- probe ----

int hnet_host_probe_open(HNetHostProbe** out, const char* target, int limit) {
  if (!out) return -1;
  *out = nullptr;
  char host[128];
  uint16_t port = 0;
  hnet_sockaddr_in addr;
  if (!target || hnet_os_parse_hostport(target, host, sizeof host, &port) != 0 || port == 0 ||
      hnet_os_resolve_sockaddr(host, port, &addr) != 0)
    return -1;
  hnet_socket_t s = hnet_host_port_udp(0);
  if (s == HNET_INVALID_SOCKET) return -1;
  HNetHostProbe* p = (HNetHostProbe*)calloc(1, sizeof *p);
  if (!p) {
    hnet_os_socket_destroy(&s);
    return -1;
  }
  p->sock = s;
  p->target = addr;
  p->limit = limit > 0 ? limit : PROBE_LIMIT;
  uint32_t number = 0;
  hnet_os_random_bytes(&number, sizeof number);  // a failed draw still gives a usable text
  p->probe_length = (size_t)snprintf(p->probe, sizeof p->probe, "%s%u", "NUVOX_HOSTPROBE1 ", number);
  p->expected_length = (size_t)snprintf(p->expected, sizeof p->expected, "%s%u", "NUVOX_HOSTPROBE1_ACK ", number);
  *out = p;
  return 0;
}

int hnet_host_probe_pump(HNetHostProbe* p) {
  if (!p) return -1;
  for (;;) {
    char data[256];
    hnet_sockaddr_in from;
    int32_t would_block = 0;
    int n = hnet_os_recvfrom(p->sock, data, (int32_t)sizeof data, &from, &would_block);
    if (n < 0) break;
    if ((size_t)n == p->expected_length && memcmp(data, p->expected, (size_t)n) == 0) return 1;
  }
  uint64_t now = hnet_os_monotonic_ms();
  if (now < p->next_send_ms) return 0;
  if (p->sent >= p->limit) return -1;
  hnet_os_sendto(p->sock, p->probe, (int32_t)p->probe_length, &p->target);
  p->sent++;
  p->next_send_ms = now + PROBE_REPEAT_MS;
  return 0;
}

void hnet_host_probe_close(HNetHostProbe** handle) {
  if (!handle || !*handle) return;
  hnet_os_socket_destroy(&(*handle)->sock);
  free(*handle);
  *handle = nullptr;
}

// ---- manager ----

HNetHostRelay* hnet_host_relay_create() { return (HNetHostRelay*)calloc(1, sizeof(HNetHostRelay)); }

static void relay_close_probe(HNetHostRelay* r) {
  hnet_host_probe_close(&r->probe);
  r->probing = 0;
}

// Guest fields back to idle.
static void relay_clear_guest(HNetHostRelay* r) {
  relay_close_probe(r);
  r->probe_target[0] = 0;
  r->last_path[0] = 0;
  r->next_probe_ms = 0;
}

static void relay_open_probe(HNetHostRelay* r, uint64_t now) {
  if (hnet_host_probe_open(&r->probe, r->probe_target, PROBE_LIMIT) != 0)
    r->next_probe_ms = now + PROBE_AFTER_FAIL_MS;
  else
    r->probing = 1;
}

static void relay_update_host(HNetHostRelay* r, const HNetHostRelayUpdate* q, uint64_t now) {
  relay_close_probe(r);
  r->probe_target[0] = 0;
  if (!r->port) {
    if (now < r->next_open_ms) return;
    if (hnet_host_port_open(&r->port, q->game_port, q->stun_server, 1) != 0) {
      memset(&r->port_status, 0, sizeof r->port_status);
      snprintf(r->port_status.message, sizeof r->port_status.message, "UDP port %u is in use; retrying.",
               (unsigned)q->game_port);
      r->next_open_ms = now + PORT_RETRY_MS;
      return;
    }
  }
  hnet_host_port_pump(r->port);
  hnet_host_port_status(r->port, &r->port_status);
  const char* endpoint = r->port_status.public_endpoint;
  if (!r->port_status.done || !endpoint[0] || strcmp(endpoint, r->advertised) == 0 || !q->send_lobby_text) return;
  char message[160];
  snprintf(message, sizeof message, "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"%s\"}", endpoint);
  if (q->send_lobby_text(message, q->user) == 0) snprintf(r->advertised, sizeof r->advertised, "%s", endpoint);
}

static void relay_update_guest(HNetHostRelay* r, const HNetHostRelayUpdate* q, uint64_t now) {
  hnet_host_port_release(&r->port);
  r->advertised[0] = 0;
  if (!q->probe_target || !q->probe_target[0]) return relay_clear_guest(r);
  if (strncmp(q->probe_target, r->probe_target, sizeof r->probe_target - 1) != 0) {
    relay_close_probe(r);
    r->last_path[0] = 0;
    snprintf(r->probe_target, sizeof r->probe_target, "%s", q->probe_target);
    r->next_probe_ms = 0;
    return relay_open_probe(r, now);
  }
  if (!r->probe) {
    if (now >= r->next_probe_ms) relay_open_probe(r, now);
    return;
  }
  int rc = hnet_host_probe_pump(r->probe);
  if (rc == 0) return;
  relay_close_probe(r);
  const char* path = rc == 1 ? "direct" : "fail";
  char message[64];
  snprintf(message, sizeof message, "{\"op\":\"path_report\",\"path\":\"%s\"}", path);
  if (q->send_lobby_text && q->send_lobby_text(message, q->user) == 0) {
    snprintf(r->last_path, sizeof r->last_path, "%s", path);
    r->path_reports++;
  }
  r->next_probe_ms = now + (rc == 1 ? PROBE_AFTER_DIRECT_MS : PROBE_AFTER_FAIL_MS);
}

void hnet_host_relay_update(HNetHostRelay* r, const HNetHostRelayUpdate* q) {
  if (!r) return;
  uint64_t now = hnet_os_monotonic_ms();
  if (!q || !q->active) {
    hnet_host_port_release(&r->port);
    relay_clear_guest(r);
    r->mode = 0;
    return;
  }
  if (q->is_host) {
    r->mode = 1;
    relay_update_host(r, q, now);
  } else {
    r->mode = 2;
    relay_update_guest(r, q, now);
  }
}

void hnet_host_relay_status(const HNetHostRelay* r, HNetHostRelayStatus* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  if (!r) return;
  out->mode = r->mode;
  out->port = r->port_status;
  memcpy(out->advertised, r->advertised, sizeof out->advertised);
  out->probing = r->probing;
  memcpy(out->probe_target, r->probe_target, sizeof out->probe_target);
  memcpy(out->last_path, r->last_path, sizeof out->last_path);
  out->path_reports = r->path_reports;
}

void hnet_host_relay_release_port(HNetHostRelay* r) {
  if (!r) return;
  hnet_host_port_release(&r->port);
  relay_close_probe(r);
}

void hnet_host_relay_leave(HNetHostRelay* r) {
  if (!r) return;
  hnet_host_port_unmap_release(r);
  relay_clear_guest(r);
  r->next_open_ms = 0;
  r->mode = 0;
  memset(&r->port_status, 0, sizeof r->port_status);
  r->advertised[0] = 0;
}

void hnet_host_relay_destroy(HNetHostRelay** handle) {
  if (!handle || !*handle) return;
  hnet_host_relay_leave(*handle);
  free(*handle);
  *handle = nullptr;
}

void hnet_host_relay_path_cleared(HNetHostRelay* r) {
  if (!r || r->mode != 2 || r->probe || !r->last_path[0]) return;
  r->last_path[0] = 0;
  r->next_probe_ms = 0;
}
