// LAN chat ring, bounded text copy and socket opening shared by the LAN units.
#include "nethost/lan/lan_common.h"

#include <cstring>
#include <string_view>

#include "base/utf8.h"

void hnet_lan_copy(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  // One byte past the field shows whether the cut would split a character:
  // half a name would come back as a replacement sign, or not at all.
  utf8_copy_text(out, size, std::string_view(text ? text : "", text ? strnlen(text, size) : 0));
}

void hnet_lan_chat_push(hnet_lan_chat_ring* ring, const char* key, const char* name, const char* text) {
  if (!ring) return;
  int slot;
  if (ring->count < HNET_LAN_CHAT_RING) {
    slot = (ring->head + ring->count) % HNET_LAN_CHAT_RING;
    ring->count++;
  } else {
    slot = ring->head;  // full: the oldest line gives way
    ring->head = (ring->head + 1) % HNET_LAN_CHAT_RING;
  }
  HNetLanChatLine* l = &ring->lines[slot];
  memset(l, 0, sizeof *l);
  hnet_lan_copy(l->sender_key, sizeof l->sender_key, key);
  hnet_lan_copy(l->sender_name, sizeof l->sender_name, name);
  hnet_lan_copy(l->text, sizeof l->text, text);
}

int hnet_lan_chat_take(hnet_lan_chat_ring* ring, HNetLanChatLine* out) {
  if (!ring || !out || ring->count == 0) return 0;
  *out = ring->lines[ring->head];
  ring->head = (ring->head + 1) % HNET_LAN_CHAT_RING;
  ring->count--;
  return 1;
}

int hnet_lan_endpoint_addr(const char* text, hnet_sockaddr_in* out) {
  char host[128];
  uint16_t port = 0;
  if (!text || hnet_os_parse_hostport(text, host, sizeof host, &port) != 0) return -1;
  return hnet_os_resolve_sockaddr(host, port, out);
}

hnet_socket_t hnet_lan_udp_open(const hnet_sockaddr_in* addr, int reuse, int broadcast) {
  hnet_socket_t s = hnet_os_socket_create_dgram();
  if (!hnet_os_socket_valid(s)) return HNET_INVALID_SOCKET;
  if (reuse) hnet_os_setsockopt_reuseaddr(s, 1);
  if (broadcast) hnet_os_setsockopt_broadcast(s, 1);
  if (hnet_os_bind(s, addr) != 0 || hnet_os_set_nonblocking(s) != 0) hnet_os_socket_destroy(&s);
  return s;
}

int hnet_lan_udp_port(hnet_socket_t s) {
  hnet_sockaddr_in a;
  if (!hnet_os_socket_valid(s) || platform_socket_local_addr(s, &a) != 0) return -1;
  return hnet_sockaddr_port(&a);
}
