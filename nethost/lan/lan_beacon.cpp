// LAN discovery beacon: the announcement text, the private-endpoint rule,
// the publisher's once-a-second schedule and the listener's table of 32
// rooms. An entry is never emptied; one not heard for more than 5 s is
// simply no longer counted, listed or looked up.
#include "nethost/lan/lan_beacon.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "base/ipv4_text.h"
#include "base/utf8.h"
#include "nethost/lan/lan_common.h"

namespace {

// When all entries are in use, a new key replaces the one heard longest ago.
constexpr int kTable = 32;
constexpr uint64_t kIntervalMs = 1000;
// Five intervals long, so a room stays listed through a few lost broadcasts.
constexpr uint64_t kFreshMs = 5000;
// Buffers for a whole text are one byte larger, for the closing NUL.
constexpr size_t kMaxText = 511;
// A flood must not hold the caller's frame: the rest waits for the next pump.
constexpr int kPumpBudget = 4096;

struct Heard {
  HNetLanBeaconRoom room;
  uint64_t last_heard_ms;
  int used;
};

}  // namespace

// One struct serves both roles. The listener flag is fixed at opening, and the publish and listen
// functions each refuse a handle of the other role.
struct HNetLanBeacon {
  hnet_socket_t sock;
  int listener;
  // Publisher.
  hnet_sockaddr_in target;
  HNetLanBeaconRoom room;
  int has_room;
  // Set by a new room to send at the next tick without waiting for next_ms.
  int due_now;
  uint64_t next_ms;
  // Listener.
  Heard table[kTable];
};

// The used test matters because an empty entry has time 0 and would look fresh shortly after the
// clock starts. An age of exactly 5000 ms still counts, 5001 does not.
static bool fresh(const Heard& h, uint64_t now) { return h.used && now - h.last_heard_ms <= kFreshMs; }

int hnet_lan_beacon_endpoint_ok(const char* ep) {
  if (!ep || !*ep) return 0;
  const char* colon = strrchr(ep, ':');
  if (!colon || colon == ep || colon[1] == '\0') return 0;
  // Letting through just digits, dots and colons keeps out the signs and blanks that %d would
  // accept, such as a port of "+80". It also rules out line breaks.
  for (const char* p = ep; *p; p++)
    if (!(*p >= '0' && *p <= '9') && *p != '.' && *p != ':') return 0;
  // Room for the 15 characters of the longest dotted IPv4 text and the NUL. A longer host is
  // refused, not cut.
  char host[16];
  const size_t host_len = (size_t)(colon - ep);
  if (host_len >= sizeof host) return 0;
  memcpy(host, ep, host_len);
  host[host_len] = 0;
  int port;
  char extra;
  // The extra %c has to find nothing. A port of "80.5" passes the character check above but
  // converts two items, so it is refused.
  if (sscanf(colon + 1, "%d%c", &port, &extra) != 1 || port < 1 || port > 65535) return 0;
  return ipv4_text_private(host);
}

// Copies at most n bytes, with CR and LF turned into blanks.
static void copy_line_safe(char* out, size_t size, const char* text) {
  // The announcement is one field per line, so a line break inside a room name would shift the
  // fields after it.
  hnet_lan_copy(out, size, text);
  for (char* p = out; *p; p++)
    if (*p == '\r' || *p == '\n') *p = ' ';
}

int hnet_lan_beacon_format_announce(const HNetLanBeaconRoom* room, char* buffer, size_t size) {
  if (!room || !buffer || size < 32) return -1;
  char key[40], game[64], version[32], name[64], endpoint[64];
  copy_line_safe(key, sizeof key, room->key);
  copy_line_safe(game, sizeof game, room->game);
  copy_line_safe(version, sizeof version, room->version);
  copy_line_safe(name, sizeof name, room->room_name);
  // Needs no blanking of line breaks, since the endpoint check below refuses them. Checking the
  // copy means the text that is sent is the text that was tested.
  hnet_lan_copy(endpoint, sizeof endpoint, room->endpoint);
  if (!key[0] || !hnet_lan_beacon_endpoint_ok(endpoint)) return -1;
  int n = snprintf(buffer, size, "%s\nANNOUNCE\n%s\n%s\n%s\n%s\n%s\npw=%d players=%d max=%d started=%d\n", "HNETBC1",
                   key, endpoint, game, version, name, room->has_password ? 1 : 0, room->players,
                   room->max_players, room->started ? 1 : 0);
  // A text that did not fit is refused as a whole, because a cut one could lose its last fields.
  if (n < 0 || (size_t)n >= size) return -1;
  return n;
}

static int open_role(HNetLanBeacon** out, uint16_t port, int listener) {
  if (!out) return -1;
  *out = nullptr;
  hnet_os_startup();
  // The parentheses zero the whole struct, so the table starts unused and the publisher starts
  // without a room.
  HNetLanBeacon* b = new (std::nothrow) HNetLanBeacon();
  if (!b) return -1;
  if (port == 0) port = HNET_LAN_BEACON_PORT;
  // A listener binds the beacon port. A publisher binds port 0, letting the system choose, and
  // uses the beacon port just as its destination.
  hnet_sockaddr_in any = hnet_sockaddr_make(0, listener ? port : 0);
  b->sock = hnet_lan_udp_open(&any, listener, 1);
  if (!hnet_os_socket_valid(b->sock)) {
    delete b;
    return -1;
  }
  b->listener = listener;
  b->target = hnet_sockaddr_make(0xFFFFFFFFu, port);
  *out = b;
  return 0;
}

int hnet_lan_beacon_publish_open(HNetLanBeacon** beacon, uint16_t port) { return open_role(beacon, port, 0); }
int hnet_lan_beacon_listen_open(HNetLanBeacon** beacon, uint16_t port) { return open_role(beacon, port, 1); }

// Takes the address of the caller's handle to null it, so a second close does nothing.
void hnet_lan_beacon_close(HNetLanBeacon** beacon) {
  if (!beacon || !*beacon) return;
  hnet_os_socket_destroy(&(*beacon)->sock);
  delete *beacon;
  *beacon = nullptr;
}

int hnet_lan_beacon_publish_set_room(HNetLanBeacon* b, const HNetLanBeaconRoom* room) {
  if (!b || b->listener) return -1;
  // A null room lands in the refusal below, which makes it the way to stop announcing. It still
  // returns -1.
  if (room && room->key[0] && hnet_lan_beacon_endpoint_ok(room->endpoint)) {
    b->room = *room;
    b->has_room = 1;
    b->due_now = 1;
    return 0;
  }
  memset(&b->room, 0, sizeof b->room);
  b->has_room = 0;  // a refused room silences the publisher
  return -1;
}

int hnet_lan_beacon_publish_set(HNetLanBeacon* b, const char* key, const char* endpoint, const char* game) {
  HNetLanBeaconRoom room;
  // Version, room name and the counts stay empty or 0 in this short form.
  memset(&room, 0, sizeof room);
  hnet_lan_copy(room.key, sizeof room.key, key);
  hnet_lan_copy(room.endpoint, sizeof room.endpoint, endpoint);
  hnet_lan_copy(room.game, sizeof room.game, game);
  return hnet_lan_beacon_publish_set_room(b, &room);
}

int hnet_lan_beacon_publish_target(HNetLanBeacon* b, const char* endpoint) {
  if (!b || b->listener) return -1;
  return hnet_lan_endpoint_addr(endpoint, &b->target);
}

// Returns 0 both when it sent and when nothing was due; -1 means a failure. It must be called
// regularly, as nothing else sends.
int hnet_lan_beacon_publish_tick(HNetLanBeacon* b) {
  if (!b || b->listener || !hnet_os_socket_valid(b->sock)) return -1;
  const uint64_t now = hnet_os_monotonic_ms();
  if (!b->has_room || (!b->due_now && now < b->next_ms)) return 0;
  char text[kMaxText + 1];
  int n = hnet_lan_beacon_format_announce(&b->room, text, sizeof text);
  if (n < 0) return -1;
  if (hnet_os_sendto(b->sock, text, n, &b->target) != n) return -1;  // the schedule stays: try again
  b->due_now = 0;
  // Counted from this send, not from the planned time, so a late tick does not cause a burst. Sent
  // at 1000, the next is due at 2000, and a tick at 1999 does nothing.
  b->next_ms = now + kIntervalMs;
  return 0;
}

// The next line of text[pos..len) into out (cut to size-1, trailing CR and
// LF dropped); false when no line is left.
static bool next_line(const char* text, size_t len, size_t* pos, char* out, size_t size) {
  // An empty line still returns true with an empty out, so a blank field keeps its place and the
  // later fields do not move up.
  if (*pos >= len) return false;
  size_t start = *pos, end = start;
  while (end < len && text[end] != '\n') end++;
  *pos = end < len ? end + 1 : end;
  size_t n = end - start;
  while (n > 0 && (text[start + n - 1] == '\r' || text[start + n - 1] == '\n')) n--;
  // The cut is moved to a character boundary, so no UTF-8 sequence is split.
  if (n > size - 1) n = utf8_boundary(std::string_view(text + start, n), size - 1);
  memcpy(out, text + start, n);
  out[n] = '\0';
  return true;
}

// Takes one datagram's text and returns 1 when it was stored, 0 when it was ignored. The pump
// feeds it, and it can also be called directly without a socket.
int hnet_lan_beacon_listen_inject(HNetLanBeacon* b, const char* text, size_t length) {
  if (!b || !b->listener || !text) return 0;
  if (length > kMaxText) length = kMaxText;
  // A NUL inside ends the text, as it would for the string functions.
  length = strnlen(text, length);
  char lines[8][kMaxText + 1];
  int count = 0;
  size_t pos = 0;
  while (count < 8 && next_line(text, length, &pos, lines[count], sizeof lines[count])) count++;
  // The array is not initialized, and the code below reads all eight lines, so the missing ones
  // must become empty strings.
  for (int i = count; i < 8; i++) lines[i][0] = '\0';
  // Marker, verb, key and endpoint are required; the remaining lines may be missing.
  if (count < 4 || strcmp(lines[0], "HNETBC1") || strcmp(lines[1], "ANNOUNCE") || !lines[2][0] ||
      !hnet_lan_beacon_endpoint_ok(lines[3]))
    return 0;
  HNetLanBeaconRoom room;
  memset(&room, 0, sizeof room);
  hnet_lan_copy(room.key, sizeof room.key, lines[2]);
  hnet_lan_copy(room.endpoint, sizeof room.endpoint, lines[3]);
  hnet_lan_copy(room.game, sizeof room.game, lines[4]);
  hnet_lan_copy(room.version, sizeof room.version, lines[5]);
  hnet_lan_copy(room.room_name, sizeof room.room_name, lines[6]);
  int pw, players, max, started;
  // The counts are taken together or not at all: unless all four convert, they stay 0.
  if (sscanf(lines[7], "pw=%d players=%d max=%d started=%d", &pw, &players, &max, &started) == 4) {
    room.has_password = pw;
    room.players = players;
    room.max_players = max;
    room.started = started;
  }
  int slot = -1, empty = -1, oldest = 0;
  for (int i = 0; i < kTable; i++) {
    const Heard& h = b->table[i];
    // A known key reuses its entry even when it has gone stale, which keeps each key in the table
    // once.
    if (h.used && !strcmp(h.room.key, room.key)) {
      slot = i;
      break;
    }
    if (!h.used && empty < 0) empty = i;
    if (h.used && h.last_heard_ms < b->table[oldest].last_heard_ms) oldest = i;
  }
  // oldest matters just when no entry is empty, so every entry it was compared with is in use.
  // With times 900, 400 and 700 it would be entry 1.
  if (slot < 0) slot = empty >= 0 ? empty : oldest;
  b->table[slot].room = room;
  b->table[slot].used = 1;
  b->table[slot].last_heard_ms = hnet_os_monotonic_ms();
  return 1;
}

int hnet_lan_beacon_listen_pump(HNetLanBeacon* b) {
  if (!b || !b->listener || !hnet_os_socket_valid(b->sock)) return 0;
  int accepted = 0;
  for (int i = 0; i < kPumpBudget; i++) {
    // Not NUL-terminated, which is why the received length goes along.
    char buf[kMaxText];
    int32_t would_block = 0;
    int n = hnet_os_recvfrom(b->sock, buf, sizeof buf, nullptr, &would_block);
    // Ends the loop for an empty queue and for a socket error alike. An empty datagram gives 0, is
    // ignored by the parser, and the loop goes on.
    if (n < 0) break;
    accepted += hnet_lan_beacon_listen_inject(b, buf, (size_t)n);
  }
  return accepted;
}

int hnet_lan_beacon_count(const HNetLanBeacon* b) {
  if (!b) return 0;
  const uint64_t now = hnet_os_monotonic_ms();
  int n = 0;
  for (const Heard& h : b->table) n += fresh(h, now);
  return n;
}

// n counts fresh entries in table order. The time is read anew here, so a room can expire after
// hnet_lan_beacon_count and this returns 0 for the last index.
int hnet_lan_beacon_get(const HNetLanBeacon* b, int n, HNetLanBeaconRoom* out) {
  if (!b || !out || n < 0) return 0;
  const uint64_t now = hnet_os_monotonic_ms();
  for (const Heard& h : b->table) {
    if (!fresh(h, now)) continue;
    if (n-- == 0) {
      *out = h.room;
      return 1;
    }
  }
  return 0;
}

int hnet_lan_beacon_lookup(const HNetLanBeacon* b, const char* key, char* endpoint, size_t size) {
  if (!b || !key || !endpoint || size == 0) return 0;
  const uint64_t now = hnet_os_monotonic_ms();
  for (const Heard& h : b->table) {
    if (!h.used || strcmp(h.room.key, key)) continue;
    // The search can stop at a stale match, because the key has no second entry.
    if (!fresh(h, now)) return 0;
    hnet_lan_copy(endpoint, size, h.room.endpoint);
    return endpoint[0] ? 1 : 0;
  }
  return 0;
}
