// Datagram transport: the one path by which a session sends and receives,
// whatever carries it: a UDP socket aimed at one peer (mode 1), a UDP socket
// serving as a hub for guests (mode 1, hub), one ICE agent (mode 2), or a
// hub of up to seven ICE agents (mode 3). Learns a LAN peer from its first
// valid datagram, relays guests to each other in the hubs, and runs the
// optional link simulator under the receive side. Main thread only.
//
// Sender checks (the wire format is unchanged): the hubs relay and learn
// only from datagrams that decode with the session's magic, checksum and
// session id; each seat is bound to the link (address or agent) it joined
// from, and a datagram whose sender byte names another seat than its link's
// is dropped. START and DELAY_SYNC carry no sender byte and are the host's
// alone; the hub is the host, so the hubs drop (and count) every one a guest
// sends instead of relaying it. A single link carries relayed seats when it
// leads to a hub, so there the seat check applies once the session binds
// the link's seat.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/ice_agent.h"
#include "net/netsim.h"
#include "net/os.h"

typedef int (*hnet_transport_send_fn)(hnet_ice_agent* agent, const void* data, size_t length);
typedef int (*hnet_transport_recv_fn)(hnet_ice_agent* agent, void* buf, size_t size, uint64_t* length);

enum { HNET_TRANSPORT_NONE = 0, HNET_TRANSPORT_LAN = 1, HNET_TRANSPORT_ICE = 2, HNET_TRANSPORT_ICE_HUB = 3 };
constexpr int HNET_TRANSPORT_SEATS = 8;
constexpr int HNET_TRANSPORT_RECVBUF = 0x40000;

struct hnet_transport {
  int32_t mode;
  hnet_socket_t sock;
  hnet_sockaddr_in peer;
  hnet_sockaddr_in pending_peer;
  int32_t peer_set;
  int32_t pending_seen;
  int32_t learn_peer;
  int32_t hub;
  int32_t seat_known[HNET_TRANSPORT_SEATS];
  hnet_sockaddr_in seat_addr[HNET_TRANSPORT_SEATS];
  hnet_transport_send_fn send;
  hnet_transport_recv_fn recv;
  hnet_ice_agent* agent;
  hnet_ice_agent* hub_agents[HNET_TRANSPORT_SEATS];
  int32_t hub_cursor;
  hnet_netsim* sim;
  int32_t sim_tried;
  // Sender checks; kept across starts (init sets the defaults).
  uint32_t expect_magic;    // HNET_PROTO_MAGIC unless the session sets another
  uint32_t expect_session;  // 1 unless the session sets another
  int32_t link_seat;        // modes 1 (no hub) and 2: seat bound to the link, -1 none
  uint64_t refused;         // datagrams dropped by the sender checks
  uint64_t sent;            // LAN: datagrams the socket sent
  uint64_t taken;           // LAN: datagrams read from the socket, kept or not
};

void hnet_transport_init(hnet_transport* t);
void hnet_transport_shutdown(hnet_transport* t);
int hnet_transport_start_lan(hnet_transport* t, const char* bind_endpoint, const char* peer_endpoint);
int hnet_transport_start_lan_hub(hnet_transport* t, const char* bind_endpoint);
int hnet_transport_start_ice_hub(hnet_transport* t, hnet_transport_send_fn send, hnet_transport_recv_fn recv,
                                 hnet_ice_agent* const agents[HNET_TRANSPORT_SEATS]);
int hnet_transport_send(hnet_transport* t, const void* data, size_t length);
int hnet_transport_recv(hnet_transport* t, void* buf, size_t size);
void hnet_transport_accept_pending_peer(hnet_transport* t);

// The magic and session id the sender checks expect (the session's own).
void hnet_transport_set_session(hnet_transport* t, uint32_t magic, uint32_t session_id);
// Binds the single link (modes 1 without hub, and 2) to one seat: later
// datagrams naming another sender are dropped. -1 unbinds.
void hnet_transport_bind_link_seat(hnet_transport* t, int32_t seat);
