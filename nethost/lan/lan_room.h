// A LAN room of two to four seats over the "HNETLR4" packets: the host side
// admits guests, keeps the authoritative room state, applies requests,
// relays chat, measures round trips and runs the start handshake; the guest
// side joins, mirrors the state, sends requests and acknowledgements and
// learns when the match may launch. One handle type for both, pumped by the
// caller's thread; the caller owns the handle variable (close nulls it).
// Results: 0 or a negative room code (-1 resource, -2 full, -3 password,
// -4 mismatch, -5 started, -6 time-out, -7 invalid, -8 stale, -9 start
// refused, -10 kicked, -11 left or closed, -12 seat taken).
#pragma once
#include <cstdint>

#include "nethost/lan/lan_room_proto.h"

struct HNetLanRoom;

// The host seat's member name comes from state->members[host_slot].name.
int hnet_lan_room_host_open(HNetLanRoom** room, const char* local_endpoint, const HNetLanRoomState* state,
                            const char* password);
int hnet_lan_room_guest_open(HNetLanRoom** room, const char* local_endpoint, const char* host_endpoint,
                             const char* game, const char* version, const char* password, const char* name,
                             int most_seats);
// 0 active, 1 while a guest is still joining, or the room's final code.
int hnet_lan_room_pump(HNetLanRoom* room);
// Waiting form of a guest's join: pumps until the host seats it (0) or
// refuses it (the refusal's code), at most timeout_ms (then -6).
int hnet_lan_room_guest_wait(HNetLanRoom* room, int timeout_ms);
const HNetLanRoomState* hnet_lan_room_state(const HNetLanRoom* room);
int hnet_lan_room_local_slot(const HNetLanRoom* room);
int hnet_lan_room_is_host(const HNetLanRoom* room);
int hnet_lan_room_all_ready(const HNetLanRoom* room);
int hnet_lan_room_set_ready(HNetLanRoom* room, int ready);
int hnet_lan_room_move(HNetLanRoom* room, int from, int to);
int hnet_lan_room_kick(HNetLanRoom* room, int seat);
int hnet_lan_room_set_caps(HNetLanRoom* room, uint32_t input_delay, uint32_t rollback, uint32_t prediction,
                           int32_t variant, const char* caps);
int hnet_lan_room_start(HNetLanRoom* room);
int hnet_lan_room_launch_ready(const HNetLanRoom* room);
int hnet_lan_room_member_rtt(const HNetLanRoom* room, int seat);
int hnet_lan_room_send_chat(HNetLanRoom* room, const char* text);
int hnet_lan_room_take_chat(HNetLanRoom* room, HNetLanChatLine* out);
void hnet_lan_room_close(HNetLanRoom** room);
// The port the room's socket is bound to (its endpoint when opened on port
// 0), or -1.
int hnet_lan_room_local_port(const HNetLanRoom* room);
// The room's socket, for callers that wait on it (and tests that size its
// receive buffer).
hnet_socket_t hnet_lan_room_socket(const HNetLanRoom* room);
