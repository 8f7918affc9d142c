// Lobby rooms: the room record and member list that every room message
// refreshes, the room commands (create, join, leave, kick, move, ready,
// start), the launch with the match addresses it derives, the hand-over of
// the host ICE hub's agents to the match session, the TURN credentials the
// server lends, the match signals relayed through the lobby, and the
// latency between members. Seats, swaps, spectators, relay preferences and
// the desync report are in net/online/lobby/lobby_seats.h. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/online/host_ice.h"
#include "net/online/host_relay.h"
#include "net/online/lobby/match_caps.h"

constexpr int HNET_LOBBY_MAX_MEMBERS = 12;
constexpr int HNET_LOBBY_ICE_SEATS = 8;
constexpr uint64_t HNET_LOBBY_ICE_HANDOVER_MS = 60000;
constexpr uint64_t HNET_LOBBY_ROOM_PING_MS = 1000;

// The room record; the launch is a copy of it.
struct HNetLobbyJoinInfo {
  int32_t valid;
  char lobby_id[40];
  int32_t session_id;
  int32_t local_slot;
  char host_endpoint[64];
  char guest_endpoint[64];
  char match_bind[64];
  char match_peer[64];
  int32_t player_count;
  int32_t max_slots;
  int32_t local_is_spectator;
  int32_t allow_spectators;
  int32_t max_spectators;
  int32_t spectator_count;
  int32_t spectator_slot_base;
  int32_t spectator_relay_base;
  int32_t server_input_relay;
  int32_t transport_host;
  int32_t host_ice;
  int32_t host_spectates;
  char last_error[64];
};
typedef HNetLobbyJoinInfo HNetLobbyLaunch;

struct HNetLobbyMember {
  int32_t slot;
  char player_id[40];
  char display_name[64];
  int32_t ready;
  int32_t spectator;
  char country[4];
  char path[8];
  int32_t path_fresh;
};

struct HNetTurnCredentials {
  int32_t valid;
  char stun_host[128];
  int32_t stun_port;
  char turn_host[128];
  int32_t turn_port;
  char username[192];
  char password[128];  // a run-time secret: never logged
  int32_t ttl_secs;
  int64_t received;  // wall-clock seconds, 0 when none
  int32_t request_pending;
};

struct HNetLobbyIceSeat {
  int32_t seat;
  char player_id[40];
  hnet_ice_agent* agent;
};

// Room commands: 0 when the message was queued or sent, -1 otherwise.
int hnet_lobby_create(const char* name, const char* game_name, const char* game_version, const char* password,
                      const char* host_bind, const HNetMatchCaps* caps, int max_slots);
int hnet_lobby_join(const char* lobby_id, const char* password, const char* guest_bind);
void hnet_lobby_leave();
int hnet_lobby_kick(int seat);
int hnet_lobby_move(int from_seat, int to_seat);
int hnet_lobby_seat_valid(int seat);
int hnet_lobby_set_ready(int ready);
int hnet_lobby_request_start(const HNetMatchCaps* caps);

// Room getters.
int hnet_lobby_in_lobby();
int hnet_lobby_is_host();
const char* hnet_lobby_host_player_id();
const HNetLobbyJoinInfo* hnet_lobby_join_info();
int hnet_lobby_member_count();
int hnet_lobby_member_get(int i, HNetLobbyMember* out);
int hnet_lobby_member_is_host(const HNetLobbyMember* m);
int hnet_lobby_local_ready();
int hnet_lobby_all_ready();
int hnet_lobby_local_wire_slot();

// Launch and the ICE hand-over.
int hnet_lobby_launch_pending();
void hnet_lobby_clear_launch_pending();
int hnet_lobby_try_fill_launch(HNetLobbyLaunch* out);
int hnet_lobby_ice_take_hub(HNetLobbyIceSeat* out, int capacity);
hnet_ice_agent* hnet_lobby_ice_take_guest_agent();
const char* hnet_lobby_ice_launch_error();
void hnet_lobby_ice_discard();

const HNetTurnCredentials* hnet_lobby_turn_credentials();

// Match signals through the lobby (an empty recipient is the room's host).
int hnet_lobby_send_signal(int type, int flag, const char* text);
int hnet_lobby_send_signal_to(const char* to_player_id, int type, int flag, const char* text);
int host_ice_send_signal(const char* to_player_id, int type, int flag, const char* text);

int hnet_lobby_member_latency_ms(int seat);
int hnet_lobby_host_ice_status(HNetHostIceStatus* out);
// The host relay's status: 1 when its mode is not off. The release frees
// the game port for the match and keeps the router's mapping.
int hnet_lobby_host_relay_status(HNetHostRelayStatus* out);
void hnet_lobby_host_relay_release_port();

// Launch gate: a peer without a bootable game image is never ready.
void hnet_lobby_set_launch_blocked(int blocked);
int hnet_lobby_launch_blocked();
