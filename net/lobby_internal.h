// What only the lobby client's own files share: the client state, the
// stream under the websocket (plain or TLS) and the internal senders.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/lobby.h"
#include "net/host_ice.h"
#include "net/match_caps.h"
#include "net/ws.h"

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

struct HNetLobbySignal {
  int32_t type;
  int32_t flag;
  char text[2048];
};

// What the dispatcher needs of a room member: who, which seat, whether
// they watch. The room messages fill these rows.
struct HNetLobbyMemberView {
  char player_id[40];
  int32_t seat;
  int32_t spectator;
};
constexpr int HNET_LOBBY_MEMBER_ROWS = 12;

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
  char last_error[64];
  int32_t turn_request_pending;
  int32_t in_room;  // set by the room messages
  int32_t is_host;
  int32_t room_valid;
  int32_t launch_pending;
  char lobby_id[40];
  char local_bind[64];
  HNetLobbyMemberView members[HNET_LOBBY_MEMBER_ROWS];
  int32_t member_count;
  int32_t spectator_slot_base;
  int32_t latency[HNET_LOBBY_MEMBER_ROWS];  // by seat: players 0-7, spectators 8-11
  HNetMatchCaps caps;
  HNetModPackage need_mods[HNET_MOD_PLAN_MAX];
  int32_t need_mod_count;
  int32_t need_can_transfer;
  char need_lobby_id[40];
  char need_host_player_id[40];
  HNetSigHold xfer_hold;  // mod transfer signals before their link opens
  HNetHostIce* hub;
  HNetLobbySignal signals[HNET_LOBBY_SIGNAL_RING];
  int32_t signal_head;
  int32_t signal_count;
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
// The member row of a player id, or null.
const HNetLobbyMemberView* lobby_member(const char* player_id);
// The latency slot of a member row (0-11), or -1 when it has no seat.
int lobby_member_latency_slot(const HNetLobbyMemberView* m);
// Automatch as the dispatcher sees it: 1 while a request is outstanding or
// the player is queued, offered or accepted; failing it stores the text.
int lobby_automatch_active();
void lobby_automatch_fail(const char* text);

// The dispatcher of one server message (net/lobby_dispatch.cpp).
void lobby_handle_server_json(const char* text, size_t length);

// First-occurrence readers without the public null checks; str leaves the
// buffer as it was when the value is not a string.
int lobby_json_int(const char* text, const char* key, int def);
int lobby_json_bool(const char* text, const char* key, int def);
char* lobby_json_str(const char* text, const char* key, char* out, size_t size);
int lobby_json_extract_object(const char* text, const char* key, char* out, size_t size);
