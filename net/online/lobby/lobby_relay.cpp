// The lobby client's side of the host relay: the request it hands the relay
// manager each pump (from the room, its caps and the local bind address),
// the status the launcher reads, and the port release at launch.
#include <cstdlib>
#include <cstring>

#include "net/online/host_relay.h"
#include "net/online/lobby/lobby_internal.h"

// The decimal after the last ':' of the room's local bind address, or 0.
static uint16_t bind_port(const char* bind) {
  const char* colon = strrchr(bind, ':');
  if (!colon || !colon[1]) return 0;
  char* end = nullptr;
  long v = strtol(colon + 1, &end, 10);
  return end && !*end && v >= 1 && v <= 65535 ? (uint16_t)v : 0;
}

void lobby_pump_host_relay(HNetLobbyState* s) {
  if (!s->relay) s->relay = hnet_host_relay_create();
  if (!s->relay) return;
  HNetHostRelayUpdate u;
  memset(&u, 0, sizeof u);
  u.is_host = s->is_host;
  u.game_port = bind_port(s->local_bind);
  u.active = hnet_lobby_connected() && s->in_room && s->caps.valid && s->caps.relay_host && !s->launch_pending &&
             !s->info.local_is_spectator && !s->caps.relay_via_ice && (!s->is_host || u.game_port);
  u.probe_target = s->info.host_endpoint;
  u.stun_server = nullptr;  // the default STUN server setting
  u.send_lobby_text = lobby_host_relay_send;
  hnet_host_relay_update(s->relay, &u);
}

int hnet_lobby_host_relay_status(HNetHostRelayStatus* out) {
  if (!out) return 0;
  hnet_host_relay_status(lobby_state()->relay, out);
  return out->mode != 0;
}

void hnet_lobby_host_relay_release_port() { hnet_host_relay_release_port(lobby_state()->relay); }
