// Datagram transport: LAN socket, LAN hub, single ICE agent and ICE hub,
// with the link simulator on the non-hub-of-agents receive path.
#include "net/transport.h"

#include <cstring>

#include "net/proto.h"

static void transport_clear(hnet_transport* t) {
  if (t->mode == HNET_TRANSPORT_LAN) hnet_os_socket_destroy(&t->sock);
  hnet_netsim_destroy(t->sim);
  uint32_t magic = t->expect_magic, session = t->expect_session;
  memset(t, 0, sizeof *t);
  t->sock = HNET_INVALID_SOCKET;
  t->expect_magic = magic;
  t->expect_session = session;
  t->link_seat = -1;
}

void hnet_transport_init(hnet_transport* t) {
  if (!t) return;
  memset(t, 0, sizeof *t);
  t->sock = HNET_INVALID_SOCKET;
  t->expect_magic = HNET_PROTO_MAGIC;
  t->expect_session = 1;
  t->link_seat = -1;
}

void hnet_transport_shutdown(hnet_transport* t) {
  if (!t) return;
  transport_clear(t);
}

void hnet_transport_set_session(hnet_transport* t, uint32_t magic, uint32_t session_id) {
  if (!t) return;
  t->expect_magic = magic;
  t->expect_session = session_id;
}

void hnet_transport_bind_link_seat(hnet_transport* t, int32_t seat) {
  if (!t) return;
  t->link_seat = (seat >= 0 && seat < 256) ? seat : -1;
}

static int transport_bind(hnet_transport* t, const char* bind_endpoint) {
  if (!t || !bind_endpoint) return -1;
  transport_clear(t);
  hnet_os_startup();
  char host[256];
  uint16_t port = 0;
  hnet_sockaddr_in addr;
  if (hnet_os_parse_hostport(bind_endpoint, host, sizeof host, &port) != 0) return -1;
  if (hnet_os_resolve_sockaddr(host, port, &addr) != 0) return -1;
  hnet_socket_t s = hnet_os_socket_create_dgram();
  if (!hnet_os_socket_valid(s)) return -1;
  hnet_os_setsockopt_reuseaddr(s, 1);
  hnet_os_setsockopt_recvbuf(s, HNET_TRANSPORT_RECVBUF);
  if (hnet_os_bind(s, &addr) != 0 || hnet_os_set_nonblocking(s) != 0) {
    hnet_os_socket_destroy(&s);
    return -1;
  }
  t->sock = s;
  t->mode = HNET_TRANSPORT_LAN;
  return 0;
}

int hnet_transport_start_lan(hnet_transport* t, const char* bind_endpoint, const char* peer_endpoint) {
  if (transport_bind(t, bind_endpoint) != 0) return -1;
  if (!peer_endpoint || !*peer_endpoint) {
    t->learn_peer = 1;
    return 0;
  }
  char host[256];
  uint16_t port = 0;
  if (hnet_os_parse_hostport(peer_endpoint, host, sizeof host, &port) != 0 || port == 0 ||
      hnet_os_resolve_sockaddr(host, port, &t->peer) != 0) {
    hnet_os_socket_destroy(&t->sock);
    t->mode = HNET_TRANSPORT_NONE;
    return -1;
  }
  t->peer_set = 1;
  return 0;
}

int hnet_transport_start_lan_hub(hnet_transport* t, const char* bind_endpoint) {
  if (transport_bind(t, bind_endpoint) != 0) return -1;
  t->peer_set = 0;
  t->learn_peer = 0;
  t->hub = 1;
  return 0;
}

int hnet_transport_start_ice_hub(hnet_transport* t, hnet_transport_send_fn send, hnet_transport_recv_fn recv,
                                 hnet_ice_agent* const agents[HNET_TRANSPORT_SEATS]) {
  if (!t || !send || !recv || !agents) return -1;
  transport_clear(t);
  int present = 0;
  for (int i = 1; i < HNET_TRANSPORT_SEATS; i++) {
    t->hub_agents[i] = agents[i];
    if (agents[i]) present++;
  }
  if (!present) return -1;
  t->mode = HNET_TRANSPORT_ICE_HUB;
  t->send = send;
  t->recv = recv;
  t->peer_set = 0;
  t->learn_peer = 0;
  t->hub = 1;
  return 0;
}

// Every datagram that leaves the socket is counted, so a driver of several
// peers in one process can tell whether one is still on its way.
static int transport_sendto(hnet_transport* t, const void* data, size_t length, const hnet_sockaddr_in* to) {
  int r = hnet_os_sendto(t->sock, data, (int32_t)length, to);
  if (r >= 0) t->sent++;
  return r;
}

int hnet_transport_send(hnet_transport* t, const void* data, size_t length) {
  if (!t || !data || !length) return -1;
  switch (t->mode) {
    case HNET_TRANSPORT_LAN:
      if (!t->hub) {
        if (!hnet_os_socket_valid(t->sock) || !t->peer_set) return -1;
        return transport_sendto(t, data, length, &t->peer);
      } else {
        int last = 0;
        for (int s = 1; s < HNET_TRANSPORT_SEATS; s++) {
          if (!t->seat_known[s]) continue;
          int r = transport_sendto(t, data, length, &t->seat_addr[s]);
          if (r >= 0) last = r;
        }
        return last;
      }
    case HNET_TRANSPORT_ICE:
      return t->send ? t->send(t->agent, data, length) : -1;
    case HNET_TRANSPORT_ICE_HUB: {
      if (!t->send) return -1;
      int last = 0;
      for (int s = 1; s < HNET_TRANSPORT_SEATS; s++) {
        if (!t->hub_agents[s]) continue;
        int r = t->send(t->hub_agents[s], data, length);
        if (r >= 0) last = r;
      }
      return last;
    }
    default:
      return -1;
  }
}

// Datagram of this session (magic, checksum, type, lengths and session id).
// *sender is its sender byte, -1 for the types that carry none.
static bool transport_valid(const hnet_transport* t, const uint8_t* d, size_t n, int* sender) {
  static thread_local hnet_msg msg;  // ~4 KiB; kept off the stack of every pump
  if (hnet_proto_decode(d, n, t->expect_magic, &msg) != 0) return false;
  if (msg.session_id != t->expect_session) return false;
  *sender = (msg.type == HNET_MSG_START || msg.type == HNET_MSG_DELAY_SYNC) ? -1 : msg.sender;
  return true;
}

// The single-link seat check (modes 1 without hub, and 2).
static bool transport_link_ok(hnet_transport* t, const uint8_t* d, size_t n) {
  if (t->link_seat < 0) return true;
  int sender;
  if (!transport_valid(t, d, n, &sender)) return true;  // the session refuses it anyway
  if (sender < 0 || sender == t->link_seat) return true;
  t->refused++;
  return false;
}

static int hub_seat_of(const hnet_transport* t, const hnet_sockaddr_in* a) {
  for (int s = 0; s < HNET_TRANSPORT_SEATS; s++)
    if (t->seat_known[s] && hnet_sockaddr_equal(&t->seat_addr[s], a)) return s;
  return -1;
}

// LAN hub: learn and relay only valid datagrams, one seat per address.
// true when the datagram may go on to the session.
static bool lan_hub_accept(hnet_transport* t, const uint8_t* d, size_t n, const hnet_sockaddr_in* from) {
  int sender;
  if (n <= 13 || !transport_valid(t, d, n, &sender)) {
    t->refused++;
    return false;
  }
  // Seat 0 is the hub itself; no guest may speak for it. START and
  // DELAY_SYNC (no sender byte, -1) are the host's alone, so one arriving
  // here from a guest is forged: neither relayed nor passed on.
  if (sender <= 0 || sender >= HNET_TRANSPORT_SEATS) {
    t->refused++;
    return false;
  }
  int bound = hub_seat_of(t, from);
  if (t->seat_known[sender]) {
    if (!hnet_sockaddr_equal(&t->seat_addr[sender], from)) {
      t->refused++;
      return false;
    }
  } else {
    if (bound >= 0) {  // this address already holds another seat
      t->refused++;
      return false;
    }
    t->seat_addr[sender] = *from;
    t->seat_known[sender] = 1;
    t->peer_set = 1;
  }
  for (int s = 0; s < HNET_TRANSPORT_SEATS; s++) {
    if (!t->seat_known[s] || hnet_sockaddr_equal(&t->seat_addr[s], from)) continue;
    transport_sendto(t, d, n, &t->seat_addr[s]);
  }
  return true;
}

static int transport_raw_recv(hnet_transport* t, uint8_t* buf, size_t size, hnet_sockaddr_in* from, int* has_from) {
  *has_from = 0;
  switch (t->mode) {
    case HNET_TRANSPORT_LAN: {
      if (!hnet_os_socket_valid(t->sock)) return -1;
      int32_t cap = size > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)size;
      for (;;) {
        int32_t would_block = 0;
        hnet_sockaddr_in src;
        int n = hnet_os_recvfrom(t->sock, buf, cap, &src, &would_block);
        if (n < 0) return would_block ? 0 : -1;
        t->taken++;
        if (!t->hub) {
          if (t->peer_set && !hnet_sockaddr_equal(&src, &t->peer)) continue;
          if (!transport_link_ok(t, buf, (size_t)n)) continue;
        } else if (!lan_hub_accept(t, buf, (size_t)n, &src)) {
          continue;
        }
        if (n == 0) continue;  // empty datagrams carry nothing
        *from = src;
        *has_from = 1;
        return n;
      }
    }
    case HNET_TRANSPORT_ICE: {
      if (!t->recv) return -1;
      for (;;) {
        uint64_t len = 0;
        if (t->recv(t->agent, buf, size, &len) != 0) return 0;
        if (len == 0 || !transport_link_ok(t, buf, (size_t)len)) continue;
        return (int)len;
      }
    }
    case HNET_TRANSPORT_ICE_HUB: {
      if (!t->recv) return -1;
      for (int i = 0; i < HNET_TRANSPORT_SEATS; i++) {
        int s = (t->hub_cursor + i) % HNET_TRANSPORT_SEATS;
        if (s == 0 || !t->hub_agents[s]) continue;
        for (;;) {
          uint64_t len = 0;
          if (t->recv(t->hub_agents[s], buf, size, &len) != 0) break;
          if (len <= 13) continue;  // runts never reach the session
          int sender;
          // Host-only types (no sender byte) never come from a guest's link.
          if (!transport_valid(t, buf, (size_t)len, &sender) || sender != s) {
            t->refused++;
            continue;
          }
          t->seat_known[s] = 1;
          t->peer_set = 1;
          for (int o = 1; o < HNET_TRANSPORT_SEATS; o++)
            if (o != s && t->hub_agents[o]) t->send(t->hub_agents[o], buf, (size_t)len);
          t->hub_cursor = (s + 1) % HNET_TRANSPORT_SEATS;
          return (int)len;
        }
      }
      return 0;
    }
    default:
      return 0;
  }
}

static void note_pending(hnet_transport* t, const hnet_sockaddr_in* from, int has_from) {
  if (has_from && !t->hub && t->learn_peer && !t->peer_set) {
    t->pending_peer = *from;
    t->pending_seen = 1;
  }
}

static int transport_sim_due(hnet_transport* t, void* buf, size_t size) {
  hnet_sockaddr_in from;
  memset(&from, 0, sizeof from);
  const int n = hnet_netsim_due(t->sim, buf, size, &from);
  if (n > 0) note_pending(t, &from, from.family != 0);
  return n;
}

int hnet_transport_recv(hnet_transport* t, void* buf, size_t size) {
  if (!t || !buf || !size) return -1;
  hnet_sockaddr_in from;
  int has_from = 0;
  if (t->mode == HNET_TRANSPORT_ICE_HUB) return transport_raw_recv(t, (uint8_t*)buf, size, &from, &has_from);
  if (t->mode == HNET_TRANSPORT_NONE) return 0;
  if (!t->sim_tried) {
    t->sim = hnet_netsim_create();
    t->sim_tried = 1;
  }
  if (!t->sim) {
    int n = transport_raw_recv(t, (uint8_t*)buf, size, &from, &has_from);
    if (n > 0) note_pending(t, &from, has_from);
    return n;
  }
  hnet_netsim_heartbeat(t->sim);
  // What is due goes out before the socket is read again: a reader that
  // falls behind (a process starved of the processor) then leaves the rest
  // in the socket, whose own buffer bounds it as it would without the
  // simulator, instead of piling it into the hold queue until it overflows.
  if (int n = transport_sim_due(t, buf, size); n > 0) return n;
  uint8_t local[HNET_MAX_DATAGRAM];
  int raw = 0;
  for (uint32_t read = 0; read < t->sim->read_burst; read++) {
    raw = transport_raw_recv(t, local, sizeof local, &from, &has_from);
    if (raw <= 0) break;
    if (hnet_netsim_hold(t->sim, local, (size_t)raw, has_from ? &from : nullptr)) continue;
    if ((size_t)raw <= size) {  // queue full: delivered undelayed
      memcpy(buf, local, (size_t)raw);
      note_pending(t, &from, has_from);
      return raw;
    }
    raw = 0;  // did not fit: lost
    break;
  }
  if (int n = transport_sim_due(t, buf, size); n > 0) return n;
  return raw < 0 ? -1 : 0;
}

void hnet_transport_accept_pending_peer(hnet_transport* t) {
  if (!t || t->hub || !t->learn_peer || t->peer_set || !t->pending_seen) return;
  t->peer = t->pending_peer;
  t->peer_set = 1;
  t->pending_seen = 0;
}
