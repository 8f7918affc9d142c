// Direct-IP two-seat room: one guest joins one host by its address and port
// over "HNETDJ1" text datagrams (lines ended by "\n": magic, verb, fields).
// The host admits one guest, sends the room and match settings, relays chat,
// answers a seat swap request and sends the start; the guest follows. The
// room record (HNetLanLobbyRoom of the room file) belongs to the caller and
// is passed in. Results: 0, -1 resource or send failure, -2 full,
// -3 password, -4 identity, -5 started, -6 time-out, -7 invalid or too long.
#pragma once
#include <cstdint>

#include "nethost/lan/lan_common.h"
#include "nethost/lan/lan_room_file.h"

struct HNetDirectHost;
struct HNetDirectGuest;

int hnet_lan_direct_host_open(HNetDirectHost** host, const char* local_endpoint);
void hnet_lan_direct_host_close(HNetDirectHost** host);
// 1 when a guest joined or left during this call, else 0.
int hnet_lan_direct_host_pump(HNetDirectHost* host, HNetLanLobbyRoom* room, int32_t* rtt_ms);
int hnet_lan_direct_host_ping(HNetDirectHost* host);
int hnet_lan_direct_host_notify_room(HNetDirectHost* host, const HNetLanLobbyRoom* room);
int hnet_lan_direct_host_notify_caps(HNetDirectHost* host, const HNetLanLobbyRoom* room);
int hnet_lan_direct_host_notify_start(HNetDirectHost* host, const HNetLanLobbyRoom* room);
int hnet_lan_direct_host_notify_kick(HNetDirectHost* host);
int hnet_lan_direct_host_notify_close(HNetDirectHost* host);
int hnet_lan_direct_host_send_chat(HNetDirectHost* host, const char* sender_key, const char* sender_name,
                                   const char* text);
int hnet_lan_direct_host_take_chat(HNetDirectHost* host, HNetLanChatLine* out);
int hnet_lan_direct_host_take_swap_request(HNetDirectHost* host);
int hnet_lan_direct_host_send_swap_result(HNetDirectHost* host, int accepted);
// The port the host listens on, or -1.
int hnet_lan_direct_host_port(const HNetDirectHost* host);

int hnet_lan_direct_guest_join_begin(const char* host_endpoint, const char* game, const char* version,
                                     const char* password, const char* name, const char* local_endpoint,
                                     HNetDirectGuest** out);
int hnet_lan_direct_guest_join_poll(HNetDirectGuest* guest, HNetLanLobbyRoom* room);
int hnet_lan_direct_guest_join(const char* host_endpoint, const char* game, const char* version, const char* password,
                               const char* name, const char* local_endpoint, int timeout_ms, HNetLanLobbyRoom* room,
                               HNetDirectGuest** out);
void hnet_lan_direct_guest_close(HNetDirectGuest** guest);
// 0 nothing or handled, 1 start, 2 kicked or closed, 3 a round trip measured,
// -1 failure.
int hnet_lan_direct_guest_pump(HNetDirectGuest* guest, HNetLanLobbyRoom* room, int32_t* rtt_ms);
int hnet_lan_direct_guest_ping(HNetDirectGuest* guest);
int hnet_lan_direct_guest_send_chat(HNetDirectGuest* guest, const char* sender_key, const char* text);
int hnet_lan_direct_guest_send_swap_request(HNetDirectGuest* guest);
int hnet_lan_direct_guest_take_swap_result(HNetDirectGuest* guest, int* accepted);
int hnet_lan_direct_guest_take_chat(HNetDirectGuest* guest, HNetLanChatLine* out);
int hnet_lan_direct_guest_leave(HNetDirectGuest* guest);

// The text datagram, split: lines[0] is the magic, lines[1] the verb.
struct hnet_dj_message {
  char text[2049];
  const char* lines[16];
  int count;
};
// 0 when the datagram is "HNETDJ1" with a verb, else -1.
int hnet_lan_direct_parse(const char* data, size_t length, hnet_dj_message* out);
// Chat text as it travels: CR and LF become blanks, other control bytes are
// dropped, at most 255 bytes (and size - 1) remain, cut before a character
// that does not fit whole.
void hnet_lan_direct_clean_chat(const char* text, char* out, size_t size);
