// What the LAN units share: one chat line and the 16-line ring that the
// direct-IP room and the LAN room keep of them (when full, a new line
// replaces the oldest), bounded text copies, and opening their UDP sockets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/os.h"

struct HNetLanChatLine {
  char sender_key[40];
  char sender_name[64];
  char text[256];
  uint32_t reserved;  // 0
};

constexpr int HNET_LAN_CHAT_RING = 16;

struct hnet_lan_chat_ring {
  HNetLanChatLine lines[HNET_LAN_CHAT_RING];
  int head;   // oldest line
  int count;
};

// Texts are cut to their fields; null texts count as empty.
void hnet_lan_chat_push(hnet_lan_chat_ring* ring, const char* key, const char* name, const char* text);
// Copies the oldest line out and removes it: 1, or 0 when empty or out is null.
int hnet_lan_chat_take(hnet_lan_chat_ring* ring, HNetLanChatLine* out);

// Copies text into out[size], always terminated; a text longer than size-1
// bytes is cut before the character that does not fit whole.
void hnet_lan_copy(char* out, size_t size, const char* text);

// "host:port" to a socket address (an empty host means any address): 0, or
// -1 when the text does not split or the host does not resolve.
int hnet_lan_endpoint_addr(const char* text, hnet_sockaddr_in* out);
// A non-blocking UDP socket bound to addr, with address reuse and broadcast
// permission as asked (their results ignored); HNET_INVALID_SOCKET on failure.
hnet_socket_t hnet_lan_udp_open(const hnet_sockaddr_in* addr, int reuse, int broadcast);
// The port a socket is bound to, or -1.
int hnet_lan_udp_port(hnet_socket_t s);
