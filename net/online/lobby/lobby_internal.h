// What only the lobby client's own files share: the client state, the
// stream under the websocket (plain or TLS) and the internal senders.
#pragma once
#include <rapidjson/fwd.h>

#include <cstddef>
#include <cstdint>

#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_chat.h"
#include "net/online/lobby/lobby_list.h"
#include "net/online/lobby/lobby_room.h"
#include "net/online/host_ice.h"
#include "net/online/host_relay.h"
#include "net/online/lobby/match_caps.h"
#include "net/online/ws.h"

struct HNetLobbyStream {
  hnet_socket_t sock;
  void* ssl;  // SSL*, null for plain ws://
};

// Opens a TCP stream to addr within timeout_ms and, for tls, runs the TLS
// handshake with certificate and host-name checks (host is the name the
// certificate must carry). 0, or HNET_LOBBY_NO_CONNECT with a log line.
int lobby_stream_open(HNetLobbyStream* st, const hnet_sockaddr_in* addr, const char* host, int tls, int timeout_ms,
                      const char* extra_ca);
int lobby_stream_send(void* st, const void* data, int length, int* would_block);
int lobby_stream_recv(HNetLobbyStream* st, void* buf, int size, int* would_block);
int lobby_stream_send_all(HNetLobbyStream* st, const void* data, int length);
int lobby_stream_set_nonblocking(HNetLobbyStream* st);
void lobby_stream_close(HNetLobbyStream* st);
// 1 for "localhost" and 127.x.x.x: the only hosts plain ws:// and http:// reach.
int lobby_host_is_loopback(const char* host);
// The test's extra trusted certificate file ("" when none).
const char* lobby_tls_extra_ca();

struct HNetLobbySignal {
  int32_t type;
  int32_t flag;
  char text[2048];
};

constexpr int HNET_LOBBY_MEMBER_ROWS = HNET_LOBBY_MAX_MEMBERS;

// The ICE hand-over held after a launch over the host's hub.
struct HNetLobbyIceHandover {
  int32_t active;
  int32_t is_host;
  int32_t seat_count;
  HNetLobbyIceSeat seats[HNET_LOBBY_ICE_SEATS];
  hnet_ice_agent* guest_agent;
  uint64_t launch_ms;
  char error[200];
};

struct HNetLobbyChatRing {
  HNetLobbyChatLine lines[HNET_LOBBY_CHAT_RING];
  int32_t count;
  int32_t head;
  int32_t seq;
};

struct HNetLobbyState {
  HNetLobbyStream stream;
  int32_t connected;
  int32_t handshake;
  char player_id[40];
  char host[128];
  int32_t port;
  char path[128];
  char url[256];
  char ws_key[25];
  char pre[HNET_LOBBY_PRE_SLOTS][HNET_LOBBY_MAX_MESSAGE + 1];
  int32_t pre_count;
  HNetWsTxQueue tx;
  int32_t lost;
  char lost_reason[64];
  char hs_buf[HNET_WS_RX_SIZE];
  size_t hs_fill;
  uint8_t rx_buf[HNET_WS_RX_SIZE];
  size_t rx_fill;
  HNetLobbyJoinInfo info;  // the room record, with the last error code
  HNetTurnCredentials turn;
  int32_t in_room;  // set by the room messages
  int32_t is_host;
  int32_t launch_pending;
  int32_t local_ready;
  int32_t all_ready;
  int32_t launch_named_ice;
  char host_player_id[40];
  char local_bind[64];
  HNetLobbyMember members[HNET_LOBBY_MEMBER_ROWS];
  int32_t member_count;
  HNetModPackage member_offers[HNET_LOBBY_MEMBER_ROWS][HNET_MOD_PLAN_MAX];
  int32_t member_offer_count[HNET_LOBBY_MEMBER_ROWS];
  int32_t latency[HNET_LOBBY_MEMBER_ROWS];  // by rtt_index: players 0-7, spectators 8-11
  uint64_t next_room_ping_ms;
  HNetLobbyIceHandover ice;
  // Seat swaps: the ask waiting here, and this player's own request.
  int32_t swap_incoming;
  char swap_asker_id[40];
  char swap_asker_name[64];
  int32_t swap_asker_seat;
  int32_t swap_outgoing;
  HNetMatchCaps caps;
  HNetModPackage need_mods[HNET_MOD_PLAN_MAX];
  int32_t need_mod_count;
  int32_t need_can_transfer;
  char need_lobby_id[40];
  char need_host_player_id[40];
  HNetSigHold xfer_hold;  // mod transfer signals before their link opens
  HNetHostIce* hub;
  HNetHostRelay* relay;  // owned for the connection
  HNetLobbySignal signals[HNET_LOBBY_SIGNAL_RING];
  int32_t signal_head;
  int32_t signal_count;
  HNetLobbyChatRing room_chat;
  HNetLobbyChatRing server_chat;
  HNetLobbyListEntry list[HNET_LOBBY_LIST_ROWS];
  int32_t list_host_rtt[HNET_LOBBY_LIST_ROWS];
  int32_t list_count;
  HNetLobbyOnlineEntry online[HNET_LOBBY_ONLINE_ROWS];
  int32_t online_count;
};

HNetLobbyState* lobby_state();
int lobby_queue_send(const char* text);
void lobby_flush_pending();
void lobby_send_hello();
void lobby_on_pong(uint64_t now_ms);
void lobby_push_signal(int type, int flag, const char* text);
// A "signal" message to a room member (empty: the room's host): 0 or -1.
int lobby_send_signal(const char* to_player_id, int type, int flag, const char* text);
// The message function of the host relay and the host ICE hub.
int lobby_host_relay_send(const char* text, void* user);
// Hands the host relay its request for this pump (creating it first).
void lobby_pump_host_relay(HNetLobbyState* s);
// The member row of a player id, or null.
const HNetLobbyMember* lobby_member(const char* player_id);
// The latency index of a seat: players 0-7 as they are, the four spectator
// seats 8-11; -1 for every other seat.
int lobby_rtt_index_for_slot(int seat);
int lobby_member_latency_slot(const HNetLobbyMember* m);
// The room's spectator seat base (64 when not positive).
int lobby_spectator_base();

// Room message handlers (net/online/lobby/lobby_room.cpp, net/online/lobby/lobby_launch.cpp,
// net/online/lobby/lobby_seats.cpp), each on the parsed message.
void lobby_on_room_message(const rapidjson::Value& message, int kind);
void lobby_on_launch(const rapidjson::Value& message);
void lobby_on_room_end();
void lobby_on_turn_credentials(const rapidjson::Value& message);
void lobby_on_seat_swap_ask(const rapidjson::Value& message);
void lobby_on_seat_swap_result(const rapidjson::Value& message);
enum { LOBBY_ROOM_CREATED = 0, LOBBY_ROOM_JOINED = 1, LOBBY_ROOM_UPDATE = 2 };
// Room steps of the pump: the guest's room ping and the hand-over expiry.
void lobby_pump_room(uint64_t now_ms);
// Derives match_bind and match_peer from the room record (net/online/lobby/lobby_launch.cpp).
void lobby_fill_peer_bind(HNetLobbyState* s);
// Member rows of the message's "slots" and "spectators" arrays.
void lobby_parse_members(const rapidjson::Value& message);
// Destroys the held agents; the error text stays.
void lobby_ice_discard(HNetLobbyState* s);
// The STUN host the credentials name while they are valid, or null.
const char* lobby_turn_stun(uint16_t* port);
// set_ready with the launch gate applied: 0 or -1.
int lobby_send_set_ready(int ready);
void lobby_seats_clear(HNetLobbyState* s);
// A port of 1-65535 after the text's last ':'.
int lobby_endpoint_has_port(const char* text);
// text into out, cut on a character boundary to at most size - 1 bytes.
void lobby_copy_cut(char* out, size_t size, const char* text);
// Automatch as the dispatcher sees it: 1 while a request is outstanding or
// the player is queued, offered or accepted; failing it stores the text
// (state 4). Its server messages by op, the room's start and end, and the
// probe reply step of the pump (net/online/lobby/lobby_automatch.cpp).
int lobby_automatch_active();
void lobby_automatch_fail(const char* text);
void lobby_on_automatch(const rapidjson::Value& message, const char* op);
void lobby_automatch_on_joined();
void lobby_automatch_on_room_end();
void lobby_automatch_pump(uint64_t now_ms);
// Chat lines (net/online/lobby/lobby_chat.cpp).
void lobby_on_chat(const rapidjson::Value& message);
void lobby_on_server_chat(const rapidjson::Value& message);
// The lobby list and its probes (net/online/lobby/lobby_list.cpp): arming by a list
// request, the messages, the pump step while connected and the clean-up
// while not.
void lobby_list_arm();
void lobby_on_lobby_list(const rapidjson::Value& message);
void lobby_on_probe_signal(const rapidjson::Value& message);
void lobby_list_on_probe_error();
void lobby_list_pump(uint64_t now_ms);
void lobby_list_disconnected();

// The dispatcher of one server message (net/online/lobby/lobby_dispatch.cpp).
void lobby_handle_server_json(const char* text, size_t length);

// First-occurrence readers without the public null checks; str leaves the
// buffer as it was when the value is not a string.
int lobby_json_int(const char* text, const char* key, int def);
int lobby_json_bool(const char* text, const char* key, int def);
char* lobby_json_str(const char* text, const char* key, char* out, size_t size);
int lobby_json_extract_object(const char* text, const char* key, char* out, size_t size);
