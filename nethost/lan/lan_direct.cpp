// Direct-IP two-seat room over "HNETDJ1" text datagrams. Numbers that do not
// parse fall back to defaults and unknown verbs are ignored, so nothing a
// sender writes fails a pump. A joining guest believes JOIN_OK and JOIN_NAK
// only from the address its JOIN_REQ went to: another machine on the LAN
// cannot take the seat's traffic.
#include "nethost/lan/lan_direct.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "base/utf8.h"

namespace {

// Receive buffers hold one byte more than this, so a read of 2048 bytes shows itself as oversized
// and is skipped instead of being parsed with its end cut off.
constexpr size_t kMaxDatagram = 2047;
// Spaces the repeats of JOIN_REQ and also caps each sleep of the blocking join, so that its loop
// wakes in time to send the next one.
constexpr uint64_t kJoinRepeatMs = 400;
constexpr uint64_t kRttCapMs = 60000;
constexpr int kDefaultWaitMs = 2000;
// A flood must not hold the caller's frame: the rest waits for the next pump.
constexpr int kPumpBudget = 4096;

// A datagram being built: the magic, the verb, then one line per field.
struct Text {
  // Not terminated: len alone says how much of buf is valid, and send_text sends exactly that
  // much.
  char buf[kMaxDatagram + 1];
  size_t len = 0;
  // Sticky: once one field did not fit, later fields are refused as well, so a datagram with a gap
  // in the middle cannot be sent.
  bool ok = true;

  // Needed for the join_request member of the guest, which exists before its verb is assigned in
  // join_begin.
  Text() = default;
  explicit Text(const char* verb) {
    line("HNETDJ1");
    line(verb);
  }
  // A field; CR and LF inside it would split it, so they travel as blanks.
  Text& line(const char* text) {
    // A null field still takes up a line, as an empty one. The receiver finds fields by position,
    // so leaving it out would shift those after it.
    if (!text) text = "";
    size_t n = strlen(text);
    // The newline is part of the count. After "HNETDJ1" and "JOIN_OK" len is 8 + 8 = 16, which
    // leaves 2031 bytes for fields with their newlines. A field that fails here writes nothing.
    if (!ok || len + n + 1 > kMaxDatagram) {
      ok = false;
      return *this;
    }
    for (size_t i = 0; i < n; i++) buf[len + i] = text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    len += n;
    buf[len++] = '\n';
    return *this;
  }
  Text& number(long long v) {
    // The longest long long is 20 characters with its sign, so 24 bytes hold it and the
    // terminator.
    char t[24];
    snprintf(t, sizeof t, "%lld", v);
    return line(t);
  }
};

// Results follow the module's codes: -7 when the text outgrew the datagram (nothing is sent), -1
// when the socket did not take all of it, 0 when it did.
int send_text(hnet_socket_t sock, const hnet_sockaddr_in* to, const Text& t) {
  if (!t.ok) return -7;
  return hnet_os_sendto(sock, t.buf, (int32_t)t.len, to) == (int)t.len ? 0 : -1;
}

// Null means the sender left the field out, "" that it sent an empty line; several callers treat
// the two differently. Index 2 is the first field after magic and verb.
const char* field(const hnet_dj_message& m, int i) { return i < m.count ? m.lines[i] : nullptr; }
// Reads lines[1] unchecked, so it may be used only after hnet_lan_direct_parse returned 0.
bool verb_is(const hnet_dj_message& m, const char* verb) { return !strcmp(m.lines[1], verb); }

// A non-empty run of decimal digits and nothing else; huge values saturate.
bool whole(const char* text, long long* out) {
  if (!text || !*text) return false;
  long long v = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    // Growth stops once v has 13 digits, so v cannot overflow however long the text is. The loop
    // still runs to the end, so a letter behind many digits is refused.
    if (v < 1000000000000LL) v = v * 10 + (*p - '0');
  }
  *out = v;
  // On failure *out was not written, so callers must not read their variable unless this returned
  // true.
  return true;
}

// The comparison is made in long long before narrowing, so a saturated 13-digit value becomes hi
// instead of wrapping in the cast to int.
int clampi(long long v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : (int)v; }
// Below 2 counts as unset and becomes 4, not the nearest bound: 0 and 1 give 4, 2 stays 2, 40
// gives 16.
int sent_prediction(int p) { return p < 2 ? 4 : p > 16 ? 16 : p; }

// "7" gives 7 and "50" gives 20; a missing field, "" or "-3" is no whole number and gives 2.
int delay_from(const char* text) {
  long long v;
  return whole(text, &v) ? clampi(v, 2, 20) : 2;
}

// The sender's clock as a token, and the round trip it gives on return.
bool rtt_from(const char* token, int32_t* rtt) {
  // The token is this machine's own clock echoed back, so the two clocks need not agree: token
  // 5000 read at 5042 gives 42 ms.
  long long t;
  const uint64_t now = hnet_os_monotonic_ms();
  // A token ahead of the clock is refused because the unsigned difference below would wrap to a
  // huge value.
  if (!rtt || !whole(token, &t) || (uint64_t)t > now) return false;
  uint64_t d = now - (uint64_t)t;
  *rtt = (int32_t)(d < kRttCapMs ? d : kRttCapMs);
  return true;
}

// The token goes back unchanged, because it has meaning only on the clock of the machine that sent
// it. A ping without a token is answered with "0".
void answer_ping(hnet_socket_t sock, const hnet_dj_message& m, const hnet_sockaddr_in* from) {
  const char* token = field(m, 2);
  send_text(sock, from, Text("PONG").line(token ? token : "0"));
}

// Receives one datagram: its length (>= 0), or -1 with *empty set when
// nothing was waiting.
int receive(hnet_socket_t sock, char* buf, size_t cap, hnet_sockaddr_in* from, bool* empty) {
  int32_t would_block = 0;
  int n = hnet_os_recvfrom(sock, buf, (int32_t)cap, from, &would_block);
  *empty = n < 0 && would_block;
  // A negative result with *empty false is a real receive error. The guest pump reports that as
  // -1; the loops of the host pump and the join poll end on either.
  return n;
}

}  // namespace

// Splits in place: lines[] point into m->text, so they live as long as m, and a plain copy of the
// struct would still point into the original. "HNETDJ1\nPING\n5000\n" gives count 3 with lines[2]
// "5000".
int hnet_lan_direct_parse(const char* data, size_t length, hnet_dj_message* m) {
  m->count = 0;
  if (!data) return -1;
  if (length > sizeof m->text - 1) length = sizeof m->text - 1;
  memcpy(m->text, data, length);
  m->text[length] = '\0';
  char* p = m->text;
  char* end = m->text + length;
  // A final newline adds no empty line, but an empty line between others is kept as "", so field
  // positions hold. Lines past the sixteenth are ignored; the longest message built here, JOIN_OK,
  // has 14.
  while (p < end && m->count < 16) {
    // Searched by length, not as a C string, so a zero byte inside the datagram ends that one
    // field early but does not hide the lines after it.
    char* nl = (char*)memchr(p, '\n', (size_t)(end - p));
    char* stop = nl ? nl : end;
    // Carriage returns before the newline are stripped, so a sender that ends its lines with
    // "\r\n" is understood too.
    char* e = stop;
    while (e > p && (e[-1] == '\r' || e[-1] == '\n')) e--;
    *e = '\0';
    m->lines[m->count++] = p;
    if (!nl) break;
    p = nl + 1;
  }
  // lines[1] is looked at only after the count shows that it exists. An empty verb is refused
  // here, so the pumps can compare verbs without further checks.
  if (m->count < 2 || strcmp(m->lines[0], "HNETDJ1") || !m->lines[1][0]) return -1;
  return 0;
}

void hnet_lan_direct_clean_chat(const char* text, char* out, size_t size) {
  if (!out || size == 0) return;
  // With size 64, up to 64 cleaned bytes are gathered and at most 63 are kept; a size above 256 is
  // treated as 256.
  const size_t cap = size < 256 ? size : 256;
  // Cleaned one byte past the field, so the cut can fall before a
  // character that does not fit whole.
  char clean[256];
  size_t n = 0;
  // Read as unsigned, because the bytes of a multi-byte UTF-8 character are 128 or more; as signed
  // char they could be negative and would be dropped as control bytes.
  for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p && n < cap; p++) {
    if (*p == '\r' || *p == '\n') clean[n++] = ' ';
    else if (*p >= 32) clean[n++] = (char)*p;
  }
  utf8_copy_text(out, cap, std::string_view(clean, n));
}

// ---- host -------------------------------------------------------------

struct HNetDirectHost {
  hnet_socket_t sock;
  // Has meaning only while joined is set; it is the address that marks a datagram as the guest's.
  hnet_sockaddr_in guest;
  // Whether datagrams go to a guest. Separate from guest_name in the caller's room record, which
  // is what marks the seat as taken when somebody asks to join.
  int joined;
  char local_endpoint[64];
  hnet_lan_chat_ring chat;
  // A latch: several SWAPREQ before the caller looks count as one request.
  int swap_requested;
};

int hnet_lan_direct_host_open(HNetDirectHost** out, const char* local_endpoint) {
  if (!out) return -7;
  *out = nullptr;
  // Port 0 is refused along with unparsable text, so the host listens on the port the caller named
  // and not on one picked by the system.
  char host[128];
  uint16_t port = 0;
  if (!local_endpoint || !*local_endpoint || hnet_os_parse_hostport(local_endpoint, host, sizeof host, &port) != 0 ||
      port == 0)
    return -7;
  hnet_sockaddr_in addr;
  if (hnet_os_resolve_sockaddr(host, port, &addr) != 0) return -1;
  // The trailing parentheses zero the whole object, so joined, the swap latch and the chat ring
  // start out empty.
  HNetDirectHost* h = new (std::nothrow) HNetDirectHost();
  if (!h) return -1;
  h->sock = hnet_lan_udp_open(&addr, 1, 0);
  if (!hnet_os_socket_valid(h->sock)) {
    delete h;
    return -1;
  }
  hnet_lan_copy(h->local_endpoint, sizeof h->local_endpoint, local_endpoint);
  *out = h;
  return 0;
}

// Sends nothing. A seated guest learns of the end only if hnet_lan_direct_host_notify_close ran
// before this.
void hnet_lan_direct_host_close(HNetDirectHost** host) {
  if (!host || !*host) return;
  hnet_os_socket_destroy(&(*host)->sock);
  delete *host;
  *host = nullptr;
}

int hnet_lan_direct_host_port(const HNetDirectHost* h) { return h ? hnet_lan_udp_port(h->sock) : -1; }

// Twelve fields whose order is the contract with fill_from_join_ok, which reads them by position.
// A new field belongs after caps, or the guest would read the later ones shifted.
static Text join_ok(const HNetLanLobbyRoom* r) {
  Text t("JOIN_OK");
  t.line(r->endpoint).line(r->host_name).line(r->guest_name).line(r->host_slot == 1 ? "1" : "0");
  t.line(r->room_name).line(r->game).line(r->version).number(clampi(r->input_delay, 2, 20));
  t.line(r->rollback ? "1" : "0").number(sent_prediction(r->prediction)).number(r->variant).line(r->caps);
  return t;
}

// A JOIN_REQ: a repeat from the seated guest is answered again; otherwise
// the first failing check refuses, or the guest is seated (returns 1).
static int host_join(HNetDirectHost* h, HNetLanLobbyRoom* room, const hnet_dj_message& m, const hnet_sockaddr_in* from) {
  // The request's fields in the order join_begin writes them: game, version, password, name. A
  // missing password compares as an empty one.
  const char* game = field(m, 2);
  const char* version = field(m, 3);
  const char* password = field(m, 4) ? field(m, 4) : "";
  const char* name = field(m, 5) && *field(m, 5) ? field(m, 5) : "Player";
  // A known address alone is not enough: the seat must still be named in the room record, which
  // the caller can clear on its own.
  const bool from_guest = h->joined && room->guest_name[0] && hnet_sockaddr_equal(from, &h->guest);
  // The guest repeats its request until an answer arrives, so a lost JOIN_OK leads here. The
  // result is 0 because the guest was already reported as joined.
  if (from_guest && !strcmp(password, room->password) && !room->started) {
    send_text(h->sock, from, join_ok(room));
    return 0;
  }
  const char* reason = nullptr;
  // The order decides what a guest hears when several things are wrong: with both a different
  // version and a bad password it gets "identity", which nak_code turns into -4.
  if (!game || !version || strcmp(game, room->game) || strcmp(version, room->version)) reason = "identity";
  else if (strcmp(password, room->password)) reason = "password";
  else if (room->started) reason = "started";
  else if (room->guest_name[0]) reason = "full";
  if (reason) {
    send_text(h->sock, from, Text("JOIN_NAK").line(reason));
    return 0;
  }
  // The name also marks the seat as taken, which is why an empty one was replaced by "Player"
  // above. It must be stored before join_ok builds the answer, which carries it.
  hnet_lan_copy(room->guest_name, sizeof room->guest_name, name);
  room->started = 0;
  h->joined = 1;
  h->guest = *from;
  send_text(h->sock, from, join_ok(room));
  return 1;
}

// Drains the socket until nothing waits, an error occurs or the budget is spent. *rtt_ms is
// written only when a valid PONG arrives, so the caller must give it a starting value.
int hnet_lan_direct_host_pump(HNetDirectHost* h, HNetLanLobbyRoom* room, int32_t* rtt_ms) {
  if (!h || !room || !hnet_os_socket_valid(h->sock)) return 0;
  int changed = 0;
  for (int i = 0; i < kPumpBudget; i++) {
    char buf[kMaxDatagram + 1];
    hnet_sockaddr_in from;
    bool empty = false;
    int n = receive(h->sock, buf, sizeof buf, &from, &empty);
    if (n < 0) break;
    hnet_dj_message m;
    // An empty, oversized or foreign datagram is passed over, not treated as the end, so it cannot
    // hide valid ones queued behind it.
    if (n == 0 || (size_t)n > kMaxDatagram || hnet_lan_direct_parse(buf, (size_t)n, &m) != 0) continue;
    const bool from_guest = h->joined && hnet_sockaddr_equal(&from, &h->guest);
    if (verb_is(m, "PING")) {
      answer_ping(h->sock, m, &from);
    } else if (verb_is(m, "PONG")) {
      rtt_from(field(m, 2), rtt_ms);
    } else if (verb_is(m, "SWAPREQ")) {
      if (from_guest) h->swap_requested = 1;
    } else if (verb_is(m, "CHATREQ")) {
      // The request has the sender key in field 2 and the text in field 3. The name shown comes
      // from the room record, not from the datagram.
      if (!from_guest) continue;
      char text[256];
      hnet_lan_direct_clean_chat(field(m, 3), text, sizeof text);
      if (!text[0]) continue;
      const char* key = field(m, 2) ? field(m, 2) : "";
      const char* name = room->guest_name[0] ? room->guest_name : "Player";
      // The line goes into the host's ring and back to the guest as CHAT. The guest does not store
      // what it sends, so this echo is how it sees its own line.
      hnet_lan_chat_push(&h->chat, key, name, text);
      send_text(h->sock, &h->guest, Text("CHAT").line(key).line(name).line(text));
    } else if (verb_is(m, "LEAVE")) {
      // Needs both the guest's address and a named seat, so a repeated LEAVE is not reported as a
      // second change.
      if (!from_guest || !room->guest_name[0]) continue;
      room->guest_name[0] = '\0';
      room->started = 0;
      h->joined = 0;
      changed = 1;
    } else if (verb_is(m, "JOIN_REQ")) {
      // Joined by OR, so a refused or repeated request later in the same pump does not erase a
      // change already seen.
      changed |= host_join(h, room, m, &from);
    }
  }
  return changed;
}

int hnet_lan_direct_host_ping(HNetDirectHost* h) {
  if (!h || !h->joined) return -1;
  return send_text(h->sock, &h->guest, Text("PING").number((long long)hnet_os_monotonic_ms()));
}

int hnet_lan_direct_host_notify_room(HNetDirectHost* h, const HNetLanLobbyRoom* room) {
  if (!h || !room) return -7;
  // Without a guest there is nobody to tell and that counts as success, whereas the caps, start,
  // kick and ping calls return -1 then.
  if (!h->joined) return 0;
  Text t("ROOM");
  t.line(room->host_slot == 1 ? "1" : "0").line(room->host_name).line(room->guest_name).line(room->started ? "1" : "0");
  return send_text(h->sock, &h->guest, t);
}

// The match settings of CAPS and START, with the defaults of a null room.
static void settings(Text& t, const HNetLanLobbyRoom* room, bool with_session) {
  t.number(room ? clampi(room->input_delay, 2, 20) : 2).line(room && room->rollback ? "1" : "0");
  t.number(room ? sent_prediction(room->prediction) : 4);
  if (with_session) t.number(room ? room->session_id : 0);
  t.number(room ? room->variant : 0).line(room ? room->caps : "");
}

int hnet_lan_direct_host_notify_caps(HNetDirectHost* h, const HNetLanLobbyRoom* room) {
  if (!h || !h->joined) return -1;
  Text t("CAPS");
  settings(t, room, false);
  return send_text(h->sock, &h->guest, t);
}

int hnet_lan_direct_host_notify_start(HNetDirectHost* h, const HNetLanLobbyRoom* room) {
  if (!h || !h->joined) return -1;
  Text t("START");
  settings(t, room, true);
  return send_text(h->sock, &h->guest, t);
}

int hnet_lan_direct_host_notify_kick(HNetDirectHost* h) {
  if (!h || !h->joined) return -1;
  // The guest is forgotten whether or not the send worked. The room record is not passed in, so
  // the caller must clear guest_name itself; while it is set, host_join answers newcomers with
  // "full".
  send_text(h->sock, &h->guest, Text("KICK"));
  h->joined = 0;
  return 0;
}

int hnet_lan_direct_host_notify_close(HNetDirectHost* h) {
  if (!h) return -7;
  // Sent once and its result ignored; with no guest the call still succeeds, so it can be made
  // before every close.
  if (h->joined) send_text(h->sock, &h->guest, Text("CLOSE"));
  h->joined = 0;
  return 0;
}

int hnet_lan_direct_host_send_chat(HNetDirectHost* h, const char* key, const char* name, const char* text) {
  char clean[256];
  hnet_lan_direct_clean_chat(text, clean, sizeof clean);
  // Text that is empty after cleaning, such as one of control bytes alone, is refused with -7 like
  // a null host.
  if (!h || !clean[0]) return -7;
  // Stored before the check for a guest, so the host sees its own lines in an empty room too. A
  // later -1 means that the send failed, not that the line was lost locally.
  hnet_lan_chat_push(&h->chat, key, name, clean);
  if (!h->joined) return 0;
  return send_text(h->sock, &h->guest, Text("CHAT").line(key).line(name).line(clean));
}

int hnet_lan_direct_host_take_chat(HNetDirectHost* h, HNetLanChatLine* out) {
  return h ? hnet_lan_chat_take(&h->chat, out) : 0;
}

// Hands the request over once. The pump changes no seats: the caller decides, answers with
// send_swap_result and makes the new host_slot known with notify_room.
int hnet_lan_direct_host_take_swap_request(HNetDirectHost* h) {
  if (!h || !h->swap_requested) return 0;
  h->swap_requested = 0;
  return 1;
}

int hnet_lan_direct_host_send_swap_result(HNetDirectHost* h, int accepted) {
  if (!h) return -7;
  if (!h->joined) return 0;
  return send_text(h->sock, &h->guest, Text("SWAPRES").line(accepted ? "1" : "0"));
}

// ---- guest ------------------------------------------------------------

struct HNetDirectGuest {
  hnet_socket_t sock;
  // Where requests go, and also the address against which the sender of an answer is checked.
  hnet_sockaddr_in host;
  char host_endpoint[64];
  hnet_lan_chat_ring chat;
  // Set by SWAPRES and cleared when the result is taken; swap_accepted has meaning only while this
  // is set.
  int swap_available;
  int swap_accepted;
  // 1 from the first request until JOIN_OK. A refusal leaves it set, so the calls for a joined
  // guest stay shut.
  int joining;
  // 0, or the negative code of the refusal that ended the join.
  int refusal;
  uint64_t last_request_ms;
  Text join_request;  // built at open, kept for the repeats
  // Game, version and name stand in for fields that the host's JOIN_OK leaves out.
  char game[64];
  char version[32];
  char name[64];
};

// Tells the host nothing; a joined guest calls hnet_lan_direct_guest_leave first.
void hnet_lan_direct_guest_close(HNetDirectGuest** guest) {
  if (!guest || !*guest) return;
  hnet_os_socket_destroy(&(*guest)->sock);
  delete *guest;
  *guest = nullptr;
}

int hnet_lan_direct_guest_join_begin(const char* host_endpoint, const char* game, const char* version,
                                     const char* password, const char* name, const char* local_endpoint,
                                     HNetDirectGuest** out) {
  if (!out) return -7;
  *out = nullptr;
  char host[128];
  uint16_t port = 0;
  // A leading colon means an empty host, which stands for any address: good for binding, but no
  // destination for a request.
  if (!host_endpoint || !*host_endpoint || !game || !*game || host_endpoint[0] == ':' ||
      hnet_os_parse_hostport(host_endpoint, host, sizeof host, &port) != 0 || port == 0)
    return -7;
  HNetDirectGuest* g = new (std::nothrow) HNetDirectGuest();
  if (!g) return -1;
  // Set before anything can fail, because the shared cleanup destroys this socket. The zero left
  // by the allocation can be a real descriptor on POSIX systems.
  g->sock = HNET_INVALID_SOCKET;
  g->join_request = Text("JOIN_REQ");
  // Port 0 lets the system choose one. This stays in force when the local endpoint is absent, does
  // not parse or has port 0; one that parses but does not resolve is an error.
  hnet_sockaddr_in local = hnet_sockaddr_make(0, 0);
  char local_host[128];
  uint16_t local_port = 0;
  int rc = 0;
  if (hnet_os_resolve_sockaddr(host, port, &g->host) != 0) rc = -1;
  if (rc == 0 && local_endpoint && *local_endpoint &&
      hnet_os_parse_hostport(local_endpoint, local_host, sizeof local_host, &local_port) == 0 && local_port != 0 &&
      hnet_os_resolve_sockaddr(local_host, local_port, &local) != 0)
    rc = -1;
  if (rc == 0) {
    g->sock = hnet_lan_udp_open(&local, 1, 0);
    if (!hnet_os_socket_valid(g->sock)) rc = -1;
  }
  if (rc == 0) {
    hnet_lan_copy(g->host_endpoint, sizeof g->host_endpoint, host_endpoint);
    hnet_lan_copy(g->game, sizeof g->game, game);
    hnet_lan_copy(g->version, sizeof g->version, version);
    hnet_lan_copy(g->name, sizeof g->name, name);
    // The order is the one host_join reads. A text that does not fit clears ok, and the join then
    // ends with -7 before anything is sent.
    g->join_request.line(game).line(version).line(password).line(name && *name ? name : "Player");
    rc = g->join_request.ok ? 0 : -7;
  }
  if (rc == 0) {
    // The result is ignored because the poll repeats the request anyway. *out is set only on this
    // path, so after any failure the caller holds null.
    send_text(g->sock, &g->host, g->join_request);
    g->joining = 1;
    g->last_request_ms = hnet_os_monotonic_ms();
    *out = g;
    return 0;
  }
  hnet_lan_direct_guest_close(&g);
  return rc;
}

// Every result is negative, so it can be kept in refusal, where 0 means no refusal yet. An unknown
// or missing reason becomes -1.
static int nak_code(const char* reason) {
  if (!reason) return -1;
  if (!strcmp(reason, "password")) return -3;
  if (!strcmp(reason, "full")) return -2;
  if (!strcmp(reason, "identity")) return -4;
  if (!strcmp(reason, "started")) return -5;
  return -1;
}

static void fill_from_join_ok(const HNetDirectGuest* g, const hnet_dj_message& m, HNetLanLobbyRoom* r) {
  memset(r, 0, sizeof *r);
  const char* f[13] = {};
  // f[i] is the i-th field of join_ok: f[1] is lines[2], the endpoint, and f[12] is lines[13], the
  // caps. Fields that were not sent stay null.
  for (int i = 1; i <= 12; i++) f[i] = field(m, i + 1);
  hnet_lan_copy(r->caps, sizeof r->caps, f[12]);
  hnet_lan_copy(r->endpoint, sizeof r->endpoint, f[1] && *f[1] ? f[1] : g->host_endpoint);
  // An empty host or guest name is kept as sent and only a missing one is replaced, unlike
  // endpoint, room name, game and version, where an empty text also takes the fallback.
  hnet_lan_copy(r->host_name, sizeof r->host_name, f[2] ? f[2] : "Host");
  hnet_lan_copy(r->guest_name, sizeof r->guest_name, f[3] ? f[3] : g->name[0] ? g->name : "Player");
  r->host_slot = f[4] && !strcmp(f[4], "1");
  hnet_lan_copy(r->room_name, sizeof r->room_name, f[5] && *f[5] ? f[5] : "LAN Lobby");
  hnet_lan_copy(r->game, sizeof r->game, f[6] && *f[6] ? f[6] : g->game);
  hnet_lan_copy(r->version, sizeof r->version, f[7] && *f[7] ? f[7] : g->version);
  long long v;
  r->input_delay = delay_from(f[8]);
  r->rollback = whole(f[9], &v) && v != 0;
  // A value that was sent is clamped, so "1" gives 2; only a missing or malformed one gives 4.
  r->prediction = whole(f[10], &v) ? clampi(v, 2, 16) : 4;
  // Read with strtol because a variant may be negative and whole() refuses a sign.
  r->variant = f[11] ? (int32_t)strtol(f[11], nullptr, 10) : 0;
}

int hnet_lan_direct_guest_join_poll(HNetDirectGuest* g, HNetLanLobbyRoom* room) {
  if (!g || !room) return -7;
  if (!g->joining) return 0;
  // A refusal is final for this handle: later polls return the same code without reading or
  // sending.
  if (g->refusal) return g->refusal;
  if (!hnet_os_socket_valid(g->sock)) return -1;
  for (int i = 0; i < kPumpBudget; i++) {
    char buf[kMaxDatagram + 1];
    hnet_sockaddr_in from;
    bool empty = false;
    int n = receive(g->sock, buf, sizeof buf, &from, &empty);
    if (n < 0) break;
    hnet_dj_message m;
    if (n == 0 || (size_t)n > kMaxDatagram || hnet_lan_direct_parse(buf, (size_t)n, &m) != 0) continue;
    // Only the address the request went to may answer it.
    if (!hnet_sockaddr_equal(&from, &g->host)) continue;
    if (verb_is(m, "JOIN_NAK")) {
      g->refusal = nak_code(field(m, 2));
      return g->refusal;
    }
    if (verb_is(m, "JOIN_OK")) {
      fill_from_join_ok(g, m, room);
      g->joining = 0;
      // Leaves at once, so whatever the host sent after JOIN_OK stays in the socket for
      // hnet_lan_direct_guest_pump.
      return 0;
    }
  }
  const uint64_t now = hnet_os_monotonic_ms();
  // Checked after the socket was drained, so no repeat goes out when the answer had already
  // arrived.
  if (now - g->last_request_ms >= kJoinRepeatMs) {
    send_text(g->sock, &g->host, g->join_request);
    g->last_request_ms = now;
  }
  // 1 means still waiting; guest_join loops on exactly this value.
  return 1;
}

int hnet_lan_direct_guest_join(const char* host_endpoint, const char* game, const char* version, const char* password,
                               const char* name, const char* local_endpoint, int timeout_ms, HNetLanLobbyRoom* room,
                               HNetDirectGuest** out) {
  if (!room || !out) return -7;
  memset(room, 0, sizeof *room);
  int rc = hnet_lan_direct_guest_join_begin(host_endpoint, game, version, password, name, local_endpoint, out);
  if (rc != 0) return rc;
  const uint64_t limit = (uint64_t)(timeout_ms > 0 ? timeout_ms : kDefaultWaitMs);
  const uint64_t start = hnet_os_monotonic_ms();
  for (;;) {
    rc = hnet_lan_direct_guest_join_poll(*out, room);
    // Both success (0) and every failure end the loop. The time limit is tested after the poll, so
    // an answer that came in during the last sleep still counts.
    if (rc != 1) break;
    const uint64_t waited = hnet_os_monotonic_ms() - start;
    if (waited >= limit) {
      rc = -6;
      break;
    }
    uint64_t wait = limit - waited;
    // Returns early when a datagram arrives. With the default 2000 ms limit and 1700 already
    // waited it sleeps at most 300 ms, otherwise at most 400.
    hnet_os_poll_recv((*out)->sock, (int32_t)(wait < kJoinRepeatMs ? wait : kJoinRepeatMs));
  }
  if (rc != 0) {
    hnet_lan_direct_guest_close(out);
    memset(room, 0, sizeof *room);
  }
  return rc;
}

// A whole number for a field that keeps its old value when it does not parse.
static void keep_or(const char* text, int32_t* value, int lo, int hi) {
  long long v;
  if (whole(text, &v)) *value = clampi(v, lo, hi);
  else *value = clampi(*value, lo, hi);
}

static void apply_settings(const hnet_dj_message& m, HNetLanLobbyRoom* room, bool start) {
  const int base = 2;  // the first field after the verb
  // CAPS has variant at index 5 and caps at 6; in START the session at index 5 moves them to 6 and
  // 7.
  const int caps_at = base + (start ? 5 : 4);
  hnet_lan_copy(room->caps, sizeof room->caps, field(m, caps_at));
  room->variant = field(m, caps_at - 1) ? (int32_t)strtol(field(m, caps_at - 1), nullptr, 10) : 0;
  // Unlike rollback and prediction below, a delay that does not parse falls back to 2 instead of
  // keeping the room's value.
  room->input_delay = delay_from(field(m, base));
  keep_or(field(m, base + 1), &room->rollback, 0, 1);
  keep_or(field(m, base + 2), &room->prediction, 2, 16);
  if (start) {
    room->started = 1;
    const char* session = field(m, base + 3);
    room->session_id = session && *session ? (uint32_t)strtoul(session, nullptr, 10) : 0;
  }
}

// Handles at most one datagram per call, because its result can report one event only. 0 stands
// for nothing waiting as well as for a message handled, so it does not prove the socket is empty.
int hnet_lan_direct_guest_pump(HNetDirectGuest* g, HNetLanLobbyRoom* room, int32_t* rtt_ms) {
  if (!g || !hnet_os_socket_valid(g->sock)) return -1;
  // Leaves the socket unread during the join: the answers belong to join_poll, and reading one
  // here would lose it.
  if (g->joining) return 0;
  char buf[kMaxDatagram + 1];
  hnet_sockaddr_in from;
  bool empty = false;
  int n = receive(g->sock, buf, sizeof buf, &from, &empty);
  if (n < 0) return empty ? 0 : -1;
  hnet_dj_message m;
  if (n == 0 || (size_t)n > kMaxDatagram || hnet_lan_direct_parse(buf, (size_t)n, &m) != 0) return 0;
  if (verb_is(m, "PING")) {
    answer_ping(g->sock, m, &from);
    return 0;
  }
  // 3 only when a time was stored; a null rtt_ms or a bad token gives 0.
  if (verb_is(m, "PONG")) return rtt_from(field(m, 2), rtt_ms) ? 3 : 0;
  // Everything below changes the room or ends the session, so it is accepted from the host's
  // address alone.
  if (!hnet_sockaddr_equal(&from, &g->host)) return 0;
  if (verb_is(m, "ROOM")) {
    if (!room) return 0;
    room->host_slot = field(m, 2) && field(m, 2)[0] == '1';
    // A missing name keeps the one already known, while an empty one is stored; an empty
    // guest_name is how an open seat arrives.
    if (field(m, 3)) hnet_lan_copy(room->host_name, sizeof room->host_name, field(m, 3));
    if (field(m, 4)) hnet_lan_copy(room->guest_name, sizeof room->guest_name, field(m, 4));
    room->started = field(m, 5) && field(m, 5)[0] == '1';
  } else if (verb_is(m, "SWAPRES")) {
    g->swap_available = 1;
    g->swap_accepted = field(m, 2) && field(m, 2)[0] == '1';
  } else if (verb_is(m, "CHAT")) {
    char text[256];
    hnet_lan_direct_clean_chat(field(m, 4), text, sizeof text);
    if (text[0]) hnet_lan_chat_push(&g->chat, field(m, 2), field(m, 3), text);
  } else if (verb_is(m, "CAPS")) {
    if (room) apply_settings(m, room, false);
  } else if (verb_is(m, "START")) {
    if (room) apply_settings(m, room, true);
    // Reported even when the caller passed no room, though the settings are then dropped.
    return 1;
  } else if (verb_is(m, "KICK") || verb_is(m, "CLOSE")) {
    // The guest keeps its state and its socket; closing the handle is left to the caller.
    return 2;
  }
  return 0;
}

int hnet_lan_direct_guest_ping(HNetDirectGuest* g) {
  if (!g || !hnet_os_socket_valid(g->sock) || g->joining) return -1;
  return send_text(g->sock, &g->host, Text("PING").number((long long)hnet_os_monotonic_ms()));
}

int hnet_lan_direct_guest_send_chat(HNetDirectGuest* g, const char* key, const char* text) {
  char clean[256];
  hnet_lan_direct_clean_chat(text, clean, sizeof clean);
  if (!g || !clean[0]) return -7;
  if (g->joining) return -1;
  // The line is not put into the guest's own ring. It appears there when the host sends it back as
  // CHAT.
  return send_text(g->sock, &g->host, Text("CHATREQ").line(key).line(clean));
}

int hnet_lan_direct_guest_send_swap_request(HNetDirectGuest* g) {
  if (!g) return -7;
  if (g->joining) return -1;
  return send_text(g->sock, &g->host, Text("SWAPREQ"));
}

// Each result is handed out once; accepted may be null when the caller only wants to clear it.
int hnet_lan_direct_guest_take_swap_result(HNetDirectGuest* g, int* accepted) {
  if (!g || !g->swap_available) return 0;
  g->swap_available = 0;
  if (accepted) *accepted = g->swap_accepted;
  return 1;
}

int hnet_lan_direct_guest_take_chat(HNetDirectGuest* g, HNetLanChatLine* out) {
  return g ? hnet_lan_chat_take(&g->chat, out) : 0;
}

// Sent once without an answer, and the handle stays open until it is closed. During a join there
// is no seat to give up, so nothing is sent.
int hnet_lan_direct_guest_leave(HNetDirectGuest* g) {
  if (!g || !hnet_os_socket_valid(g->sock)) return -1;
  if (g->joining) return 0;
  return send_text(g->sock, &g->host, Text("LEAVE"));
}
