// What the console netplay session asks of the lobby client at a start and
// every frame: the room, TURN credentials, match signals and the ICE agents
// the launch handed over. A test may install a pretend room instead, which
// answers the connection, room and credential questions.
#include <cstring>

#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_room.h"
#include "nethost/snes_netplay_internal.h"

// Routes the session's lobby questions to the hnet lobby client or, while s_room is set, to the
// pretend room it points at. With a room installed, signals, lobby id and ICE agents read as
// absent and sending a signal fails, so the default URL is the one answer that still comes from
// the client. The room is borrowed, not copied: it must stay alive until another room or null is
// installed, and its counters rise as the wrappers are called.
static NpLobbyTestRoom* s_room;

void np_lobby_set_test_room(NpLobbyTestRoom* room) { s_room = room; }

int np_lobby_connected() { return s_room ? s_room->connected : hnet_lobby_connected(); }
int np_lobby_in_lobby() { return s_room ? s_room->in_lobby : hnet_lobby_in_lobby(); }

void np_lobby_pump() {
  if (s_room) s_room->pumps++;
  else hnet_lobby_pump();
}

void np_lobby_request_turn_credentials() {
  if (s_room) s_room->turn_requests++;
  else hnet_lobby_request_turn_credentials();
}

int np_lobby_poll_signal(int* type, int* flag, char* text, size_t size) {
  return s_room ? 0 : hnet_lobby_poll_signal(type, flag, text, size);
}

int np_lobby_turn_credentials(NpTurnCredentials* out) {
  if (!out) return 0;
  memset(out, 0, sizeof *out);
  if (s_room) {
    s_room->credential_polls++;
    // The poll was counted just above, so with credentials_after at 3 the first two polls fail and
    // the third succeeds.
    if (!s_room->credentials_after || s_room->credential_polls < s_room->credentials_after) return 0;
    *out = s_room->credentials;
    out->valid = 1;
    return 1;
  }
  const HNetTurnCredentials* c = hnet_lobby_turn_credentials();
  if (!c || !c->valid) return 0;
  out->valid = 1;
  // The copies here take the destination's size, so the client's fields must be at least that
  // large.
  memcpy(out->stun_host, c->stun_host, sizeof out->stun_host);
  out->stun_port = c->stun_port;
  memcpy(out->turn_host, c->turn_host, sizeof out->turn_host);
  out->turn_port = c->turn_port;
  memcpy(out->user, c->username, sizeof out->user);
  memcpy(out->pass, c->password, sizeof out->pass);
  return 1;
}

int np_lobby_send_signal(int type, int flag, const char* text) {
  return s_room ? -1 : hnet_lobby_send_signal(type, flag, text);
}

int np_lobby_is_host() { return s_room ? s_room->is_host : hnet_lobby_is_host(); }

const char* np_lobby_id() {
  const HNetLobbyJoinInfo* j = s_room ? nullptr : hnet_lobby_join_info();
  return j && j->valid ? j->lobby_id : "";
}

const char* np_lobby_default_url() { return hnet_lobby_default_url(); }
hnet_ice_agent* np_lobby_take_guest_agent() { return s_room ? nullptr : hnet_lobby_ice_take_guest_agent(); }

int np_lobby_take_hub(NpLobbyIceSeat* rows, int capacity) {
  if (s_room || !rows || capacity <= 0) return 0;
  HNetLobbyIceSeat seats[HNET_LOBBY_ICE_SEATS];
  // Taking the smaller of both capacities keeps the local array and the caller's rows within
  // bounds. A negative n skips the loop and is returned as 0.
  const int n = hnet_lobby_ice_take_hub(seats, capacity < HNET_LOBBY_ICE_SEATS ? capacity : HNET_LOBBY_ICE_SEATS);
  for (int i = 0; i < n; i++) rows[i] = {static_cast<uint32_t>(seats[i].seat), seats[i].agent};
  return n < 0 ? 0 : n;
}

const char* np_lobby_launch_error() { return s_room ? "" : hnet_lobby_ice_launch_error(); }
