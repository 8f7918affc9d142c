// Lobby client connection: configuration and identity, the environment's
// URL and version overrides, connect and disconnect, the outgoing message
// path (pre-handshake slots, then the websocket send queue), the pump and
// the server round-trip time.
#include "net/online/lobby/lobby.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/utf8.h"
#include "net/online/account.h"
#include "net/online/lobby/lobby_internal.h"
#include "net/online/lobby/lobby_mods.h"

const char* const HNET_LOBBY_DEFAULT_URL = "wss://lobby.sorvex-veloria.net:8765/";

static const char LOST_BACKLOG[] = "outbound backlog over its cap (server not reading)";
static const char LOST_SOCKET[] = "socket error";

struct LobbyConfigState {
  char platform[16];
  int32_t max_players;
  int32_t automatch_seats;
  char env_prefix[24];
  char display_name[64];
  char game_name[64];
  char game_version[32];
};

// Survives disconnects; the round-trip state too.
static LobbyConfigState g_config = {"unknown", 4, 2, "", "", "", "dev"};
static HNetLobbyState* g_state;
static struct {
  int32_t ping_wanted = 1;
  // 0 means no ping is in flight. In the two fields below, -1 means no sample yet and nothing
  // reported yet.
  uint64_t ping_sent_ms = 0;
  int32_t rtt_ms = -1;
  int32_t reported_rtt = -1;
} g_rtt;
static int g_env_warned;
static HNetLobbyResolveFn g_resolver;
static char g_extra_ca[512];
static int g_connect_timeout_ms = 5000;
static HNetLobbyStreamHook g_before_request;

// Null text gives an empty out, and size 0 leaves out untouched. At most size bytes of text are
// looked at, so a long text is not scanned to its end.
void lobby_copy_cut(char* out, size_t size, const char* text) {
  if (!size) return;
  // Never inside a character: a cut name would reach the server malformed.
  utf8_copy_text(out, size, std::string_view(text ? text : "", text ? strnlen(text, size) : 0));
}
#define copy_cut lobby_copy_cut

static void reset_latency(HNetLobbyState* s) {
  for (int i = 0; i < HNET_LOBBY_MEMBER_ROWS; i++) s->latency[i] = -1;
  s->info.spectator_slot_base = 64;
}

// Made on first use and kept for the process. Disconnect clears it in place, so a pointer from
// here stays valid although its contents do not survive.
HNetLobbyState* lobby_state() {
  if (!g_state) {
    g_state = (HNetLobbyState*)calloc(1, sizeof(HNetLobbyState));
    if (!g_state) abort();
    // calloc's 0 could be a real descriptor; the invalid value is what marks having no connection.
    g_state->stream.sock = HNET_INVALID_SOCKET;
    g_state->caps.input_delay = 6;
    reset_latency(g_state);
  }
  return g_state;
}

// The generic variable, else the prefixed one; one warning per process
// when both are set and differ.
static const char* lobby_env(const char* generic, const char* suffix) {
  const char* a = getenv(generic);
  // A variable set to the empty text counts as unset, so it does not hide the prefixed one.
  if (a && !a[0]) a = nullptr;
  const char* b = nullptr;
  char name[64] = "";
  if (g_config.env_prefix[0]) {
    // With prefix "ABC_" and suffix "LOBBY_URL" this looks up ABC_LOBBY_URL.
    snprintf(name, sizeof name, "%s%s", g_config.env_prefix, suffix);
    b = getenv(name);
    if (b && !b[0]) b = nullptr;
  }
  if (a && b && strcmp(a, b) != 0 && !g_env_warned) {
    g_env_warned = 1;
    fprintf(stderr, "hnet_lobby: %s=\"%s\" and %s=\"%s\" disagree; using %s\n", generic, a, name, b, generic);
  }
  return a ? a : b;
}

// A version from the environment beats the given one. It is looked up at each call, with the
// prefix that g_config holds at that time.
void hnet_lobby_set_game_identity(const char* game_name, const char* game_version) {
  copy_cut(g_config.game_name, sizeof g_config.game_name, game_name);
  const char* given = game_version && game_version[0] ? game_version : "dev";
  const char* forced = lobby_env("HNET_LOBBY_GAME_VERSION", "GAME_VERSION");
  if (forced) {
    copy_cut(g_config.game_version, sizeof g_config.game_version, forced);
    int prefixed = g_config.env_prefix[0] != 0;
    fprintf(stderr,
            "hnet_lobby: game_version FORCED to \"%s\" by HNET_LOBBY_GAME_VERSION%s%s%s (this build is really "
            "\"%s\"). Testing override -- both peers must be the same build.\n",
            g_config.game_version, prefixed ? " / " : "", prefixed ? g_config.env_prefix : "",
            prefixed ? "GAME_VERSION" : "", given);
  } else {
    copy_cut(g_config.game_version, sizeof g_config.game_version, given);
  }
}

void hnet_lobby_configure(const HNetLobbyConfig* c) {
  if (!c) return;
  copy_cut(g_config.platform, sizeof g_config.platform, c->platform && c->platform[0] ? c->platform : "unknown");
  int m = c->max_players;
  // 0 or less becomes 4, 1 becomes 2 and 12 becomes 8; 2 to 8 stay as they are.
  g_config.max_players = m <= 0 ? 4 : m == 1 ? 2 : m > 8 ? 8 : m;
  g_config.automatch_seats = c->automatch_seats < 2 ? 2 : c->automatch_seats;
  // The prefix must be stored before the identity is set, since that looks up the prefixed version
  // variable.
  copy_cut(g_config.env_prefix, sizeof g_config.env_prefix, c->env_prefix);
  if (c->game_name) hnet_lobby_set_game_identity(c->game_name, c->game_version);
  else if (c->game_version) hnet_lobby_set_game_identity(g_config.game_name, c->game_version);
}

const char* hnet_lobby_game_version() { return g_config.game_version[0] ? g_config.game_version : "dev"; }
const char* hnet_lobby_game_name() { return g_config.game_name; }
const char* hnet_lobby_platform() { return g_config.platform; }
int hnet_lobby_max_online_players() { return g_config.max_players; }
int hnet_lobby_automatch_seats() { return g_config.automatch_seats; }

// 0 when the override is in force or the version has a '+': "1.4+abc" gives 0, "1.4" gives 1.
int hnet_lobby_version_filter_strict() {
  if (lobby_env("HNET_LOBBY_GAME_VERSION", "GAME_VERSION")) return 0;
  return strchr(g_config.game_version, '+') ? 0 : 1;
}

const char* hnet_lobby_display_name() { return g_config.display_name; }
const char* hnet_lobby_player_id() { return lobby_state()->player_id; }

void hnet_lobby_set_display_name(const char* name) {
  if (!name) return;
  char before[64];
  // Saved before the overwrite, so that an open connection gets a new hello only when the stored
  // name really changed.
  copy_cut(before, sizeof before, g_config.display_name);
  copy_cut(g_config.display_name, sizeof g_config.display_name, name);
  HNetLobbyState* s = lobby_state();
  if (s->stream.sock != HNET_INVALID_SOCKET && strcmp(before, g_config.display_name) != 0) lobby_send_hello();
}

const char* hnet_lobby_default_url() {
  const char* env = lobby_env("HNET_LOBBY_URL", "LOBBY_URL");
  return env ? env : HNET_LOBBY_DEFAULT_URL;
}

// Splits a URL into tls, host, port and path. Without a scheme tls stays 0, so connect takes such
// a URL for a loopback host only. "box:9000/room" gives box, 9000 and /room; with no slash the
// path is "/".
int hnet_lobby_parse_url(const char* url, HNetLobbyUrl* out) {
  if (!url || !url[0] || !out) return -1;
  memset(out, 0, sizeof *out);
  if (strncmp(url, "wss://", 6) == 0) {
    out->tls = 1;
    url += 6;
  } else if (strncmp(url, "ws://", 5) == 0) {
    url += 5;
  }
  const char* slash = strchr(url, '/');
  char authority[192];
  size_t alen = slash ? (size_t)(slash - url) : strlen(url);
  if (alen >= sizeof authority) alen = sizeof authority - 1;
  memcpy(authority, url, alen);
  authority[alen] = 0;
  copy_cut(out->path, sizeof out->path, slash ? slash : "/");
  char* colon = strrchr(authority, ':');
  out->port = HNET_LOBBY_DEFAULT_PORT;
  if (colon && !strchr(authority, ']')) {
    *colon = 0;
    int port = 0;
    // The loop ends once the value passes 65535, so port cannot overflow. 99999 stays 99999 and a
    // colon without digits gives 0; this still returns 0 for both, and connect turns them down by
    // range.
    for (const char* p = colon + 1; *p >= '0' && *p <= '9' && port <= 65535; p++) port = port * 10 + (*p - '0');
    out->port = port;
  }
  copy_cut(out->host, sizeof out->host, authority);
  return 0;
}

// Plain websockets carry the identity in the clear: loopback only.
int lobby_host_is_loopback(const char* host) {
  uint32_t be = 0;
  if (strcmp(host, "localhost") == 0) return 1;
  // The parsed value is in network order, so its first byte in memory is the first part of the
  // address. Comparing that byte alone covers the whole 127 range.
  return platform_ipv4_parse(host, &be) == 0 && (((const uint8_t*)&be)[0] == 127);
}

static int default_resolve(const char* host, uint16_t port, hnet_sockaddr_in* out, int cap) {
  return platform_tcp_resolve(host, port, out, cap);
}

// Null brings default_resolve back. Connect reads a negative result as a failed lookup and
// otherwise takes it as the count of addresses written.
void hnet_lobby_set_resolver(HNetLobbyResolveFn fn) { g_resolver = fn; }
void hnet_lobby_set_tls_extra_ca(const char* path) { copy_cut(g_extra_ca, sizeof g_extra_ca, path); }
const char* lobby_tls_extra_ca() { return g_extra_ca; }
void hnet_lobby_set_connect_timeout_ms(int ms) { g_connect_timeout_ms = ms > 0 ? ms : 5000; }
void hnet_lobby_set_before_request_hook(HNetLobbyStreamHook fn) { g_before_request = fn; }

// Resolves, connects and sends the upgrade request, then leaves the reply to the pump.
// HNET_LOBBY_OK thus means only that the request went out; messages wait in the pre-handshake
// slots until pump_handshake accepts the reply.
int hnet_lobby_connect(const char* url) {
  fprintf(stderr, "hnet_lobby: this build presents game_version=\"%s\"\n", hnet_lobby_game_version());
  // Drops an earlier connection along with messages still in the slots, so anything meant for the
  // new one must be queued after connect returns.
  hnet_lobby_disconnect();
  hnet_os_startup();
  const char* chosen = url && url[0] ? url : hnet_lobby_default_url();
  HNetLobbyUrl u;
  if (hnet_lobby_parse_url(chosen, &u) != 0) return HNET_LOBBY_REFUSED_URL;
  if (!u.tls && !lobby_host_is_loopback(u.host)) {
    fprintf(stderr, "hnet_lobby: refusing plain ws:// to %s (only loopback may go unencrypted; use wss://)\n", u.host);
    return HNET_LOBBY_REFUSED_URL;
  }
  // Tested before the cast below, which would wrap 65537 to 1.
  if (u.port < 1 || u.port > 65535) return HNET_LOBBY_NO_CONNECT;
  hnet_sockaddr_in addrs[16];
  int n = (g_resolver ? g_resolver : default_resolve)(u.host, (uint16_t)u.port, addrs, 16);
  if (n < 0) return HNET_LOBBY_NO_RESOLVE;
  HNetLobbyState* s = lobby_state();
  int rc = HNET_LOBBY_NO_CONNECT;
  for (int i = 0; i < n && rc != 0; i++) {
    rc = lobby_stream_open(&s->stream, &addrs[i], u.host, u.tls, g_connect_timeout_ms, g_extra_ca);
    // A failed TLS check is no reason to try the name's other addresses.
    if (rc != 0 && u.tls && s->stream.sock == HNET_INVALID_SOCKET && i + 1 < n) continue;
  }
  if (rc != 0) return HNET_LOBBY_NO_CONNECT;
  copy_cut(s->host, sizeof s->host, u.host);
  s->port = u.port;
  copy_cut(s->path, sizeof s->path, u.path);
  copy_cut(s->url, sizeof s->url, chosen);
  char request[512];
  if (g_before_request) g_before_request(s->stream.sock);
  // The key stays in the state because pump_handshake checks the server's reply against it.
  if (hnet_ws_make_key(s->ws_key) != 0 ||
      hnet_ws_upgrade_request(s->path, s->host, s->port, s->ws_key, request, sizeof request) < 0 ||
      lobby_stream_send_all(&s->stream, request, (int)strlen(request)) != 0) {
    lobby_stream_close(&s->stream);
    return HNET_LOBBY_NO_REQUEST;
  }
  lobby_stream_set_nonblocking(&s->stream);
  s->connected = 1;
  s->handshake = 0;
  s->hs_fill = 0;
  return HNET_LOBBY_OK;
}

// Releases what the state owns before zeroing it, as the memset would lose the pointers. The
// waiting messages, player_id, unread signals, last_error and the lost flag go too, so read them
// first; g_config and g_rtt stay.
void hnet_lobby_disconnect() {
  HNetLobbyState* s = lobby_state();
  hnet_host_relay_destroy(&s->relay);  // deletes the mapping; the pump makes a new one
  lobby_stream_close(&s->stream);
  hnet_ws_tx_free(&s->tx);
  lobby_mod_xfer_disconnect();
  hnet_sig_hold_clear(&s->xfer_hold);
  lobby_ice_discard(s);
  hnet_host_ice_destroy(&s->hub);
  // The queue struct is carried over the memset as hnet_ws_tx_free left it.
  HNetWsTxQueue tx = s->tx;
  memset(s, 0, sizeof *s);
  s->tx = tx;
  s->stream.sock = HNET_INVALID_SOCKET;
  s->caps.input_delay = 6;
  reset_latency(s);
  if (!g_config.game_version[0]) copy_cut(g_config.game_version, sizeof g_config.game_version, "dev");
}

int hnet_lobby_connected() {
  HNetLobbyState* s = lobby_state();
  return s->connected && s->stream.sock != HNET_INVALID_SOCKET;
}

// Needs a player_id as well; a finished upgrade alone does not make the lobby ready.
int hnet_lobby_ready() {
  HNetLobbyState* s = lobby_state();
  return hnet_lobby_connected() && s->handshake && s->player_id[0];
}

const char* hnet_lobby_url() { return hnet_lobby_connected() ? lobby_state()->url : ""; }
int hnet_lobby_server_rtt_ms() { return hnet_lobby_connected() ? g_rtt.rtt_ms : -1; }
const char* hnet_lobby_last_error() { return lobby_state()->info.last_error; }
void hnet_lobby_clear_last_error() { lobby_state()->info.last_error[0] = 0; }
uint64_t hnet_lobby_tx_pending() { return hnet_ws_tx_pending(&lobby_state()->tx); }
int hnet_lobby_pre_handshake_count() { return lobby_state()->pre_count; }
int hnet_lobby_lost() { return lobby_state()->lost; }

void hnet_lobby_rtt_reset() {
  g_rtt.ping_wanted = 1;
  g_rtt.ping_sent_ms = 0;
  g_rtt.rtt_ms = -1;
  g_rtt.reported_rtt = -1;
}

// Only marks the loss. Closing is left to the pump, because a caller such as lobby_flush_pending
// may still be walking s->pre, which disconnect would zero.
static void set_lost(HNetLobbyState* s, const char* reason) {
  s->lost = 1;
  copy_cut(s->lost_reason, sizeof s->lost_reason, reason);
  fprintf(stderr,
          "hnet_lobby: lobby connection lost on send: %s (backlog %zu bytes, %llu would-blocks, %llu mid-frame); "
          "disconnecting\n",
          reason, (size_t)hnet_ws_tx_pending(&s->tx), (unsigned long long)s->tx.would_blocks,
          (unsigned long long)s->tx.mid_frame_stalls);
}

// Frames one text into the send queue and flushes: 0, or -1 (lost or dropped).
static int ws_send(const char* text) {
  HNetLobbyState* s = lobby_state();
  if (s->lost) return -1;
  int q = hnet_ws_tx_queue_text(&s->tx, text, 1);
  if (q == -2) {
    set_lost(s, LOST_BACKLOG);
    return -1;
  }
  // A message that cannot be framed is dropped alone; the connection goes on.
  if (q != 0) {
    fprintf(stderr, "hnet_lobby: cannot frame a %zu-byte message: %.40s...\n", strlen(text), text);
    return -1;
  }
  if (hnet_ws_tx_flush_to(&s->tx, lobby_stream_send, &s->stream) < 0) {
    set_lost(s, LOST_SOCKET);
    return -1;
  }
  return 0;
}

// 0 means accepted, not delivered: after the handshake the text goes to ws_send, before it into a
// slot. -1 means the text was null, too long or without a free slot, or that ws_send failed.
int lobby_queue_send(const char* text) {
  if (!text) return -1;
  size_t len = strlen(text);
  if (len > HNET_LOBBY_MAX_MESSAGE) {
    fprintf(stderr, "hnet_lobby: refusing to send a %zu-byte frame (limit %zu): %.40s...\n", len,
            HNET_LOBBY_MAX_MESSAGE, text);
    return -1;
  }
  HNetLobbyState* s = lobby_state();
  if (s->handshake && s->stream.sock != HNET_INVALID_SOCKET) return ws_send(text);
  if (s->pre_count >= HNET_LOBBY_PRE_SLOTS) {
    fprintf(stderr, "hnet_lobby: send queue full before the handshake; dropping %.40s...\n", text);
    return -1;
  }
  // The length test above is what keeps this copy inside a slot, so a slot must hold
  // HNET_LOBBY_MAX_MESSAGE + 1 bytes.
  memcpy(s->pre[s->pre_count++], text, len + 1);
  return 0;
}

int hnet_lobby_send_text(const char* json) {
  int rc = lobby_queue_send(json);
  if (rc == 0 && lobby_state()->handshake) lobby_flush_pending();
  return rc;
}

// Call only once the handshake is done, as ws_send frames the text without checking that. The
// slots count as empty from the start, so with no socket their messages are gone.
void lobby_flush_pending() {
  HNetLobbyState* s = lobby_state();
  int count = s->pre_count;
  s->pre_count = 0;
  if (s->stream.sock == HNET_INVALID_SOCKET) return;
  int failed = 0;
  for (int i = 0; i < count && !failed && !s->lost; i++) {
    // A message that could not be framed does not stop the rest; a lost connection does.
    failed = ws_send(s->pre[i]) != 0 && s->lost;
  }
  // Pushes on bytes that an earlier flush left in tx, even when the slots held nothing.
  if (!s->lost && hnet_ws_tx_flush_to(&s->tx, lobby_stream_send, &s->stream) < 0) set_lost(s, LOST_SOCKET);
}

// Before the handshake the hello waits in a slot like other messages. With a session, at most 2047
// + 135 + 135 escaped bytes, 60 fixed ones and the NUL make 2378, which fits the 2432 of text.
void lobby_send_hello() {
  char name[136], game[136], text[2432];
  hnet_lobby_json_escape(g_config.display_name, name, sizeof name);
  hnet_lobby_json_escape(g_config.game_name, game, sizeof game);
  const char* session = hnet_account_session();
  if (session && session[0]) {
    char token[2048];
    hnet_lobby_json_escape(session, token, sizeof token);
    snprintf(text, sizeof text, "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\",\"session\":\"%s\"}",
             name, game, token);
  } else {
    snprintf(text, sizeof text, "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\"}", name, game);
  }
  lobby_queue_send(text);
  if (lobby_state()->handshake) lobby_flush_pending();
}

int hnet_lobby_request_list() {
  char game[136], version[72], text[384];
  hnet_lobby_json_escape(g_config.game_name, game, sizeof game);
  hnet_lobby_json_escape(hnet_lobby_game_version(), version, sizeof version);
  // With a forced version or no game name, the request carries no version, so the server is given
  // none to filter by.
  if (lobby_env("HNET_LOBBY_GAME_VERSION", "GAME_VERSION") || !game[0])
    snprintf(text, sizeof text, game[0] ? "{\"op\":\"list\",\"game_name\":\"%s\"}" : "{\"op\":\"list\"}", game);
  else
    snprintf(text, sizeof text, "{\"op\":\"list\",\"game_name\":\"%s\",\"game_version\":\"%s\"}", game, version);
  // Each list request also asks for a fresh round-trip sample, taken by the pump when no ping is
  // in flight.
  g_rtt.ping_wanted = 1;
  lobby_list_arm();
  return hnet_lobby_send_text(text);
}


void lobby_on_pong(uint64_t now_ms) {
  // Skips a pong without a ping in flight, and a time before the ping, where the subtraction would
  // wrap.
  if (!g_rtt.ping_sent_ms || g_rtt.ping_sent_ms > now_ms) return;
  uint64_t sample = now_ms - g_rtt.ping_sent_ms;
  if (sample > (uint64_t)HNET_LOBBY_RTT_SAMPLE_CAP_MS) sample = HNET_LOBBY_RTT_SAMPLE_CAP_MS;
  // The first sample counts in full, later ones a quarter, and the 2 rounds to nearest: an old 40
  // and a sample of 80 give (120 + 80 + 2) / 4 = 50.
  g_rtt.rtt_ms = g_rtt.rtt_ms < 0 ? (int)sample : (3 * g_rtt.rtt_ms + (int)sample + 2) / 4;
  g_rtt.ping_sent_ms = 0;
  int diff = g_rtt.rtt_ms - g_rtt.reported_rtt;
  // The first value is reported, then only a change of more than 5 ms: after a reported 40, 45
  // stays quiet and 46 is sent.
  if (g_rtt.reported_rtt < 0 || diff > 5 || diff < -5) {
    char text[64];
    snprintf(text, sizeof text, "{\"op\":\"automatch_rtt\",\"rtt_ms\":%d}", g_rtt.rtt_ms);
    g_rtt.reported_rtt = g_rtt.rtt_ms;
    hnet_lobby_send_text(text);
  }
}

// Appends to a ring whose oldest entry is at signal_head. When it is full the oldest is dropped
// for the new one, so polling too rarely loses the earliest signals.
void lobby_push_signal(int type, int flag, const char* text) {
  HNetLobbyState* s = lobby_state();
  if (s->signal_count == HNET_LOBBY_SIGNAL_RING) {
    s->signal_head = (s->signal_head + 1) % HNET_LOBBY_SIGNAL_RING;
    s->signal_count--;
  }
  HNetLobbySignal* e = &s->signals[(s->signal_head + s->signal_count) % HNET_LOBBY_SIGNAL_RING];
  e->type = type;
  e->flag = flag;
  copy_cut(e->text, sizeof e->text, text);
  s->signal_count++;
}

// Removes the oldest signal whatever the outputs took: null outputs are skipped, and a long text
// is cut to text_size with the rest lost.
int hnet_lobby_poll_signal(int* type, int* flag, char* text, size_t text_size) {
  HNetLobbyState* s = lobby_state();
  if (s->signal_count == 0) return 0;
  const HNetLobbySignal* e = &s->signals[s->signal_head];
  if (type) *type = e->type;
  if (flag) *flag = e->flag;
  if (text && text_size) copy_cut(text, text_size, e->text);
  s->signal_head = (s->signal_head + 1) % HNET_LOBBY_SIGNAL_RING;
  s->signal_count--;
  return 1;
}

// Before the handshake, 0 means the message is in a slot; after it, that the connection also
// outlived the flush. A message too long for the buffer is refused, as cut JSON would not parse.
int lobby_send_signal(const char* to_player_id, int type, int flag, const char* text) {
  HNetLobbyState* s = lobby_state();
  if (!hnet_lobby_connected() || !s->in_room) return -1;
  char lobby[88], to[88], body[4096], message[4608];
  hnet_lobby_json_escape(s->info.lobby_id, lobby, sizeof lobby);
  hnet_lobby_json_escape(to_player_id ? to_player_id : "", to, sizeof to);
  hnet_lobby_json_escape(text ? text : "", body, sizeof body);
  int n = snprintf(message, sizeof message,
                   "{\"op\":\"signal\",\"lobby_id\":\"%s\",\"to_player_id\":\"%s\",\"type\":%d,\"flag\":%d,\"text\":\"%s\"}",
                   lobby, to, type, flag, body);
  if (n < 0 || (size_t)n >= sizeof message) return -1;
  if (!s->handshake) return lobby_queue_send(message);
  if (lobby_queue_send(message) != 0) return -1;
  lobby_flush_pending();
  return s->lost ? -1 : 0;
}

int lobby_host_relay_send(const char* text, void*) {
  HNetLobbyState* s = lobby_state();
  // Unlike lobby_send_signal this needs the handshake, so relay texts never wait in the slots.
  if (!hnet_lobby_connected() || !s->handshake || !s->in_room) return -1;
  if (lobby_queue_send(text) != 0) return -1;
  lobby_flush_pending();
  return 0;
}

static void hub_send_signal(const char* player_id, int type, int flag, const char* text, void*) {
  lobby_send_signal(player_id, type, flag, text);
}

const HNetLobbyMember* lobby_member(const char* player_id) {
  HNetLobbyState* s = lobby_state();
  if (!player_id || !player_id[0]) return nullptr;
  for (int i = 0; i < s->member_count && i < HNET_LOBBY_MEMBER_ROWS; i++)
    if (strcmp(s->members[i].player_id, player_id) == 0) return &s->members[i];
  return nullptr;
}

int lobby_spectator_base() {
  int base = lobby_state()->info.spectator_slot_base;
  return base > 0 ? base : 64;
}

// Seats 0 to 7 keep their number and four spectator slots follow. With base 64, slot 64 gives 8
// and 67 gives 11, while 8 to 63 and 68 give -1.
int lobby_rtt_index_for_slot(int seat) {
  if (seat >= 0 && seat < 8) return seat;
  int64_t k = (int64_t)seat - lobby_spectator_base();  // server numbers: no overflow
  return k >= 0 && k < 4 ? 8 + (int)k : -1;
}

int lobby_member_latency_slot(const HNetLobbyMember* m) { return m ? lobby_rtt_index_for_slot(m->slot) : -1; }

// The host ICE hub's view of the room, each pump.
static void pump_host_ice(HNetLobbyState* s) {
  // Disconnect destroys the hub, so the next pump makes it again here.
  if (!s->hub) s->hub = hnet_host_ice_create();
  if (!s->hub) return;
  const HNetLobbyMember* own = lobby_member(s->player_id);
  HNetHostIceSeat seats[8];
  int count = 0;
  const HNetLobbyMember* host_row = nullptr;
  for (int i = 0; i < s->member_count && i < HNET_LOBBY_MEMBER_ROWS; i++) {
    const HNetLobbyMember* m = &s->members[i];
    if (m->spectator || m->slot < 0) continue;
    // The host is found by its id when that is known, else taken to be the player in slot 0.
    if (s->host_player_id[0] ? strcmp(m->player_id, s->host_player_id) == 0 : m->slot == 0) host_row = m;
    // A host lists the other seated players, up to 8; a guest lists the host alone, added after
    // the loop.
    if (s->is_host && strcmp(m->player_id, s->player_id) != 0 && m->player_id[0] && count < 8)
      seats[count++] = {m->player_id, m->slot};
  }
  if (!s->is_host && host_row) seats[count++] = {host_row->player_id, host_row->slot};
  HNetHostIceUpdate u;
  memset(&u, 0, sizeof u);
  // Active needs the room, a row of our own that is no spectator, no launch pending, valid caps
  // with relay_via_ice and, for a guest, a known host. When one is missing the hub is still
  // updated, with active 0.
  u.active = hnet_lobby_connected() && s->in_room && own && !s->launch_pending && !own->spectator && s->caps.valid &&
             s->caps.relay_via_ice && (s->is_host || host_row);
  u.is_host = s->is_host;
  u.local_seat = own && !own->spectator ? own->slot : -1;
  u.stun_host = lobby_turn_stun(&u.stun_port);
  // The array lives in this frame and its ids point into s->members, so both hold for this call
  // only.
  u.seats = seats;
  u.seat_count = count;
  u.bind_address = nullptr;  // the match port is no ICE bind address; HNET_HOST_ICE_BIND may name one
  u.send_signal = hub_send_signal;
  u.send_lobby_text = lobby_host_relay_send;
  hnet_host_ice_update(s->hub, &u);
}

static int dispatch_text(void*, const char* text, size_t length) {
  lobby_handle_server_json(text, length);
  // The handler may have disconnected, which zeroes the buffer the frames are read from; 1 reports
  // that.
  return hnet_lobby_connected() ? 0 : 1;
}

// Best effort: a close frame with the code, unless a frame is half sent
// (the close would land inside it).
static void lobby_send_close(int code) {
  HNetLobbyState* s = lobby_state();
  // Two header bytes, a 4-byte mask and the 2-byte code make 8.
  uint8_t frame[8];
  const int n = hnet_ws_frame_close(code, 1, frame, sizeof frame);
  if (n <= 0 || s->lost || hnet_ws_tx_pending(&s->tx) != 0) return;
  int would_block = 0;
  lobby_stream_send(&s->stream, frame, n, &would_block);
}

// Decodes what the receive buffer holds: 0 to go on, -1 when the
// connection ended.
static int decode_frames(HNetLobbyState* s) {
  HNetWsFault fault;
  int rc = hnet_ws_read_frames_checked(s->rx_buf, &s->rx_fill, dispatch_text, nullptr, &fault);
  // Tested before rc: when a handler has already disconnected, the state is cleared and rc no
  // longer matters.
  if (!hnet_lobby_connected()) return -1;
  if (rc == HNET_WS_READ_CLOSE || rc == HNET_WS_READ_BROKEN) {
    if (rc == HNET_WS_READ_BROKEN) {
      // Failing the connection (RFC 6455 7.1.7): the close code, then the end.
      fprintf(stderr, "hnet_lobby: %s from the server; closing with code %d\n", fault.why, fault.code);
      lobby_send_close(fault.code);
    }
    hnet_lobby_disconnect();
    return -1;
  }
  return 0;
}

static void pump_frames(HNetLobbyState* s) {
  lobby_flush_pending();
  if (s->lost) {
    hnet_lobby_disconnect();
    return;
  }
  if (decode_frames(s) != 0) return;
  for (;;) {
    // A full buffer that still yields no whole frame can never complete one, so the connection
    // ends.
    if (s->rx_fill >= sizeof s->rx_buf) {
      hnet_lobby_disconnect();
      return;
    }
    int would_block = 0;
    int n = lobby_stream_recv(&s->stream, s->rx_buf + s->rx_fill, (int)(sizeof s->rx_buf - s->rx_fill), &would_block);
    if (n < 0 && would_block) return;
    if (n <= 0) {
      hnet_lobby_disconnect();
      return;
    }
    s->rx_fill += (size_t)n;
    if (decode_frames(s) != 0) return;
  }
}

// Collects the upgrade reply over as many pumps as it takes. rc is 0 while the reply is incomplete
// and negative when it is refused; otherwise head tells where the reply ends.
static void pump_handshake(HNetLobbyState* s) {
  char chunk[HNET_WS_RX_SIZE];
  for (;;) {
    int would_block = 0;
    int n = lobby_stream_recv(&s->stream, chunk, sizeof chunk, &would_block);
    if (n < 0 && would_block) return;
    // The >= keeps one byte free for the NUL written below.
    if (n <= 0 || s->hs_fill + (size_t)n >= sizeof s->hs_buf) {
      hnet_lobby_disconnect();
      return;
    }
    memcpy(s->hs_buf + s->hs_fill, chunk, (size_t)n);
    s->hs_fill += (size_t)n;
    s->hs_buf[s->hs_fill] = 0;
    size_t head = 0;
    int rc = hnet_ws_reply_check(s->hs_buf, s->hs_fill, s->ws_key, &head);
    if (rc == 0) continue;
    if (rc < 0) {
      fprintf(stderr, "hnet_lobby: the server refused the websocket upgrade; disconnecting\n");
      hnet_lobby_disconnect();
      return;
    }
    s->handshake = 1;
    // Frames may arrive in the same read as the reply: with 200 bytes collected and head 150, the
    // last 50 become the start of rx_buf.
    size_t rest = s->hs_fill - head;
    if (rest <= sizeof s->rx_buf - 1) {
      memcpy(s->rx_buf, s->hs_buf + head, rest);
      s->rx_fill = rest;
    }
    s->hs_fill = 0;
    // Waiting messages go out before the first frames are handled, so they precede any answers
    // those frames cause.
    lobby_flush_pending();
    if (s->lost) {
      hnet_lobby_disconnect();
      return;
    }
    decode_frames(s);
    return;
  }
}

// One step of the lobby's work, to be called regularly whether connected or not: the relay, mod
// transfer, host ICE and automatch steps run offline too, while the frame, room and list steps
// need a connection.
void hnet_lobby_pump() {
  HNetLobbyState* s = lobby_state();
  lobby_pump_host_relay(s);
  hnet_lobby_mod_xfer_pump();
  pump_host_ice(s);
  lobby_automatch_pump(hnet_os_monotonic_ms());
  if (hnet_lobby_connected()) {
    uint64_t now = hnet_os_monotonic_ms();
    // A ping without a pong is given up. ping_wanted is not set here, so another ping waits until
    // something asks for it, such as a list request.
    if (g_rtt.ping_sent_ms && now - g_rtt.ping_sent_ms > HNET_LOBBY_PING_LOST_MS) g_rtt.ping_sent_ms = 0;
    if (!g_rtt.ping_sent_ms && g_rtt.ping_wanted) {
      lobby_queue_send("{\"op\":\"ping\"}");
      if (s->handshake) lobby_flush_pending();
      // 0 would read as no ping in flight, hence 1 when the clock is at zero.
      g_rtt.ping_sent_ms = now ? now : 1;
      g_rtt.ping_wanted = 0;
    }
    // A loss that set_lost marked earlier leads to the disconnect here.
    if (s->lost) {
      hnet_lobby_disconnect();
    } else if (s->handshake) {
      pump_frames(s);
    } else {
      pump_handshake(s);
    }
    if (hnet_lobby_connected()) {
      lobby_pump_room(hnet_os_monotonic_ms());
      lobby_list_pump(hnet_os_monotonic_ms());
    }
  }
  if (!hnet_lobby_connected()) {
    // Lets the next connection ping at once and report its first result. rtt_ms stays, so that
    // first sample is averaged with the old value unless hnet_lobby_rtt_reset is called. This runs
    // on each pump while offline.
    g_rtt.ping_sent_ms = 0;
    g_rtt.ping_wanted = 1;
    g_rtt.reported_rtt = -1;
    lobby_list_disconnected();
  }
}
