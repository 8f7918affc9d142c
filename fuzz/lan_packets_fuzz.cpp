// libFuzzer target over what LAN peers and other programs on the machine
// can hand us: room packets (header, every payload reader, the room
// record's rule), beacon announcements, direct-IP texts, and the room file
// in both record forms (the four-seat one also as the lobby list's row).
// Each input is refused or read whole, never past its buffer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nethost/host/halcyn_netplay_room4.h"
#include "nethost/lan/lan_beacon.h"
#include "nethost/lan/lan_direct.h"
#include "nethost/lan/lan_room_file.h"
#include "nethost/lan/lan_room_proto.h"
#include "net/proto.h"

static HNetLanBeacon* listener() {
  static HNetLanBeacon* b = nullptr;
  if (!b) {
    // A port that was free a moment ago, so no fixed port is taken.
    hnet_sockaddr_in any = hnet_sockaddr_make(0x7F000001u, 0);
    hnet_socket_t probe = hnet_lan_udp_open(&any, 0, 0);
    int port = hnet_lan_udp_port(probe);
    hnet_os_socket_destroy(&probe);
    if (hnet_lan_beacon_listen_open(&b, (uint16_t)(port > 0 ? port : 0)) != 0) abort();
  }
  return b;
}

static void room_packet(const uint8_t* d, size_t size) {
  hnet_lr_header h;
  hnet_lr_reader r;
  if (hnet_lr_open(d, size, &h, &r) != 0) return;
  hnet_lr_reader r2 = r, r3 = r;
  HNetLanRoomState s;
  hnet_lr_get_room(&r, &h, &s);
  if (hnet_lr_ends_exactly(&r) && hnet_lr_valid_room(&s)) {
    for (const HNetLanRoomMember& m : s.members)
      if (strnlen(m.name, sizeof m.name) == sizeof m.name) abort();
  }
  hnet_lr_join j;
  if (hnet_lr_get_join(&r2, &j) == 0 && strnlen(j.password, sizeof j.password) == sizeof j.password) abort();
  char text[256];
  hnet_lr_get_u32(&r3);
  hnet_lr_get_str(&r3, text, sizeof text);
  if (r3.pos > r3.len) abort();
}

static void room_file(const uint8_t* d, size_t size) {
  static char path[64];
  if (!path[0]) snprintf(path, sizeof path, "/tmp/sorvex-fuzz-%d-room.txt", (int)getpid());
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fwrite(d, 1, size, f);
  fclose(f);
  HNetLanLobbyRoom room;
  if (hnet_lan_lobby_read(path, nullptr, nullptr, &room) == 0 &&
      (strnlen(room.caps, sizeof room.caps) == sizeof room.caps || room.input_delay < 2 || room.input_delay > 20))
    abort();
  HNetLanRoom4Record four;
  hnet_lan_room4_read(path, "sorvex", "1.0", &four);
  HalcynLauncherCNetplayLobbyEntry row;
  if (hnh_room4_index(path, "sorvex", "1.0", &row) &&
      (row.players < 1 || row.players > row.max_players || row.max_players > 4 || strncmp(row.id, "lr4:", 4) != 0 ||
       strnlen(row.name, sizeof row.name) == sizeof row.name))
    abort();
  unlink(path);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so reads past it are caught.
  uint8_t* d = (uint8_t*)calloc(size ? size : 1, 1);
  if (size) memcpy(d, data, size);
  room_packet(d, size);
  if (size >= 36) {
    // The same bytes with a correct checksum, to reach the payload readers.
    memset(d + 32, 0, 4);
    uint32_t sum = hnet_proto_checksum(d, size);
    memcpy(d + 32, &sum, 4);
    room_packet(d, size);
    memcpy(d, data, size);
  }
  hnet_lan_beacon_listen_inject(listener(), (const char*)d, size);
  hnet_dj_message m;
  if (hnet_lan_direct_parse((const char*)d, size, &m) == 0 && (m.count < 2 || m.count > 16)) abort();
  // Chat texts arrive as terminated fields.
  char* text = (char*)malloc(size + 1);
  memcpy(text, data, size);
  text[size] = '\0';
  char chat[256];
  hnet_lan_direct_clean_chat(text, chat, sizeof chat);
  if (strlen(chat) > 255) abort();
  free(text);
  room_file(d, size);
  free(d);
  return 0;
}
