// Lobby chat (see the header). The rings live in the client state, so a
// disconnect empties them with everything else; the room ring is also
// emptied when a room begins or ends, its sequence counter never is.
#include "net/online/lobby/lobby_chat.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>

#include "base/utf8.h"
#include "net/online/chat_filter.h"
#include "net/online/lobby/lobby_internal.h"
#include "net/online/lobby/lobby_read.h"

namespace {

// Keeps received chat lines in two fixed rings, one for the room and one for the server, and turns
// outgoing chat, block lists and reports into JSON messages. A received message passes through
// on_line, which claims the next ring slot and fills it in place; the public getters copy lines
// out by age. The senders check the connection state, escape their texts and hand the result to
// hnet_lobby_send_text. The rings sit in the shared client state without a lock.
HNetLobbyChatRing* ring_of(int server) {
  HNetLobbyState* s = lobby_state();
  return server ? &s->server_chat : &s->room_chat;
}

// The index counts from head, the oldest line, and wraps: with head 5 and 64 lines, index 60 reads
// slot 65 % 64 = 1.
int ring_get(const HNetLobbyChatRing* r, int index, HNetLobbyChatLine* out) {
  if (!out || index < 0 || index >= r->count) return 0;
  *out = r->lines[(r->head + index) % HNET_LOBBY_CHAT_RING];
  return 1;
}

// Claims the slot after the newest line. A full ring first gives up its oldest: head 0 and count
// 64 become head 1 and count 63, so the new line lands in slot (1 + 63) % 64 = 0.
HNetLobbyChatLine* ring_next(HNetLobbyChatRing* r) {
  if (r->count == HNET_LOBBY_CHAT_RING) {
    r->head = (r->head + 1) % HNET_LOBBY_CHAT_RING;
    r->count--;
  }
  HNetLobbyChatLine* line = &r->lines[(r->head + r->count) % HNET_LOBBY_CHAT_RING];
  r->count++;
  // A reused slot still holds an older line, and a system line leaves mid and own unset, so both
  // must start at zero.
  memset(line, 0, sizeof *line);
  line->seq = ++r->seq;
  return line;
}

void on_line(const rapidjson::Value& m, int server) {
  // Read into a local first, so that a line with empty text takes neither a ring slot nor a
  // sequence number.
  char text[256];
  lobby_read_str(m, "text", text, sizeof text);
  if (!text[0]) return;
  HNetLobbyChatLine* line = ring_next(ring_of(server));
  memcpy(line->text, text, sizeof text);
  lobby_read_str(m, "from_player_id", line->from_player_id, sizeof line->from_player_id);
  lobby_read_str(m, "from_account", line->from_account, sizeof line->from_account);
  lobby_read_str(m, "from", line->from, sizeof line->from);
  // Only room chat honours the flag. A system line returns before the filter, so its text is
  // stored as received.
  int system = !server && lobby_read_bool(m, "system", 0);
  if (system) {
    line->system = 1;
    return;
  }
  lobby_read_str(m, "mid", line->mid, sizeof line->mid);
  hnet_chat_filter_apply(line->text, sizeof line->text);
  const char* own = lobby_state()->player_id;
  // Without the own[0] test, a line with no sender id would count as ours while our own id is
  // still empty.
  line->own = own[0] && strcmp(line->from_player_id, own) == 0;
}

// The report's escaping into out (size bytes with the terminator), cut at
// the last whole character that fits.
size_t report_escape(const char* text, char* out, size_t size) {
  size_t o = 0;
  if (!size) return 0;
  const unsigned char* p = (const unsigned char*)(text ? text : "");
  while (*p) {
    char piece[8];
    size_t n = 0;
    unsigned char c = *p;
    if (c == '"' || c == '\\') {
      piece[0] = '\\', piece[1] = (char)c, n = 2;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      piece[0] = '\\', piece[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't', n = 2;
    } else if (c < 32) {
      n = (size_t)snprintf(piece, sizeof piece, "\\u%04x", c);
    } else {
      // A whole UTF-8 character at a time.
      n = 1;
      // Gathers a lead byte and its continuation bytes, four at most, so the size check keeps or
      // drops the character as one piece.
      if (c >= 0xC0) {
        while (p[n] && (p[n] & 0xC0) == 0x80 && n < 4) n++;
      }
      if (o + n + 1 > size) break;
      memcpy(out + o, p, n);
      o += n;
      p += n;
      continue;
    }
    // The extra 1 reserves the terminator: with size 4, the text ab" stops after ab, because the
    // escaped quote would need 2 + 2 + 1 = 5.
    if (o + n + 1 > size) break;
    memcpy(out + o, piece, n);
    o += n;
    p++;
  }
  out[o] = 0;
  return o;
}

// Appends text; 0, or -1 when it does not fit with the terminator.
int put(char* out, size_t size, size_t* at, const char* text) {
  size_t n = strlen(text);
  if (*at + n + 1 > size) return -1;
  // Copies the terminator but does not count it, so the next piece overwrites it and out stays a
  // valid string throughout.
  memcpy(out + *at, text, n + 1);
  *at += n;
  return 0;
}

// Ends with a comma, so another member must follow the last field. A value is cut at 1023 escaped
// bytes, while a field that does not fit in out fails with -1.
int put_field(char* out, size_t size, size_t* at, const char* key, const char* value) {
  char esc[1024];
  report_escape(value, esc, sizeof esc);
  return put(out, size, at, "\"") || put(out, size, at, key) || put(out, size, at, "\":\"") ||
                 put(out, size, at, esc) || put(out, size, at, "\",")
             ? -1
             : 0;
}

}  // namespace

void lobby_on_chat(const rapidjson::Value& m) { on_line(m, 0); }
void lobby_on_server_chat(const rapidjson::Value& m) { on_line(m, 1); }

int hnet_lobby_send_chat(const char* text) {
  HNetLobbyState* s = lobby_state();
  if (!hnet_lobby_connected() || !s->handshake || !s->in_room || !text || !text[0]) return -1;
  char esc[520], message[560];
  hnet_lobby_json_escape(text, esc, sizeof esc);
  snprintf(message, sizeof message, "{\"op\":\"chat\",\"text\":\"%s\"}", esc);
  return hnet_lobby_send_text(message);
}

int hnet_lobby_send_server_chat(const char* text) {
  HNetLobbyState* s = lobby_state();
  if (!hnet_lobby_connected() || !s->handshake || !text || !text[0]) return -1;
  char game[136], esc[520], message[720];
  hnet_lobby_json_escape(hnet_lobby_game_name(), game, sizeof game);
  hnet_lobby_json_escape(text, esc, sizeof esc);
  snprintf(message, sizeof message, "{\"op\":\"server_chat\",\"game_name\":\"%s\",\"text\":\"%s\"}", game, esc);
  return hnet_lobby_send_text(message);
}

int hnet_lobby_chat_count() { return ring_of(0)->count; }
int hnet_lobby_chat_get(int index, HNetLobbyChatLine* out) { return ring_get(ring_of(0), index, out); }
int hnet_lobby_server_chat_count() { return ring_of(1)->count; }
int hnet_lobby_server_chat_get(int index, HNetLobbyChatLine* out) { return ring_get(ring_of(1), index, out); }

// The old lines stay in memory but are out of reach at count 0. Leaving seq alone keeps later
// lines from repeating earlier numbers.
void hnet_lobby_chat_clear() {
  HNetLobbyChatRing* r = ring_of(0);
  r->count = 0;
  r->head = 0;
}

int hnet_lobby_set_blocks(const char* list) {
  if (!hnet_lobby_connected()) return -1;
  static char array[10496];
  static char message[10560];
  size_t at = 0;
  array[0] = 0;
  const char* p = list ? list : "";
  while (*p) {
    const char* end = strchr(p, ';');
    size_t n = end ? (size_t)(end - p) : strlen(p);
    // An id must fit id[40] with its terminator; empty and longer entries are skipped, so "a;;b"
    // gives "a","b".
    if (n >= 1 && n <= 39) {
      char id[40], esc[96];
      memcpy(id, p, n);
      id[n] = 0;
      hnet_lobby_json_escape(id, esc, sizeof esc);
      char piece[104];
      snprintf(piece, sizeof piece, "%s\"%s\"", at ? "," : "", esc);
      size_t k = strlen(piece);
      // An id that does not fit is left out whole, comma included, which keeps the array valid
      // JSON.
      if (at + k <= sizeof array - 1) {
        memcpy(array + at, piece, k + 1);
        at += k;
      }
    }
    if (!end) break;
    p = end + 1;
  }
  snprintf(message, sizeof message, "{\"op\":\"set_blocks\",\"accounts\":[%s]}", array);
  hnet_lobby_send_text(message);
  return 0;
}

size_t hnet_chat_report_build(char* out, size_t size, const char* const* mids, int count, const char* reason,
                              const char* note, const HNetChatReportContext* context) {
  if (!out || size < 64 || !mids || count <= 0) return 0;
  if (count > 16) count = 16;
  int any = 0;
  // Looks for a usable id before anything is written. Only the first 16 entries count, as count is
  // already capped.
  for (int i = 0; i < count; i++) any |= mids[i] && mids[i][0];
  if (!any) return 0;
  char cut_note[501];
  utf8_copy_text(cut_note, note ? note : "");  // 500 bytes, cut on a character
  HNetChatReportContext empty = {};
  const HNetChatReportContext* c = context ? context : &empty;
  const char* values[6] = {c->game, c->game_version, c->platform, c->server, c->lobby, c->scope};
  static const char* const keys[6] = {"game", "game_version", "platform", "server", "lobby", "scope"};
  size_t at = 0;
  out[0] = 0;
  if (put(out, size, &at, "{\"op\":\"chat_report\",\"v\":1,") ||
      put_field(out, size, &at, "reason", reason && reason[0] ? reason : "other") ||
      put_field(out, size, &at, "note", cut_note))
    return 0;
  for (int i = 0; i < 6; i++)
    if (put_field(out, size, &at, keys[i], values[i])) return 0;
  if (put(out, size, &at, "\"mids\":[")) return 0;
  int written = 0;
  for (int i = 0; i < count; i++) {
    if (!mids[i] || !mids[i][0]) continue;
    char esc[96];
    report_escape(mids[i], esc, sizeof esc);
    // The comma depends on the ids written, not on i, so a skipped first entry leaves no leading
    // comma.
    if ((written && put(out, size, &at, ",")) || put(out, size, &at, "\"") || put(out, size, &at, esc) ||
        put(out, size, &at, "\""))
      return 0;
    written++;
  }
  if (put(out, size, &at, "]}")) return 0;
  return at;
}

int hnet_lobby_report_chat(const char* const* mids, int count, const char* reason, const char* note) {
  HNetLobbyState* s = lobby_state();
  if (!hnet_lobby_connected() || !s->handshake) return -1;
  const char* version = hnet_lobby_game_version();
  // Outside a room the lobby id is empty and the scope is "server". The context only borrows these
  // pointers, which is enough because the report is built before this call returns.
  HNetChatReportContext c = {hnet_lobby_game_name(), version[0] ? version : "dev", hnet_lobby_platform(),
                             hnet_lobby_url(),       s->in_room ? s->info.lobby_id : "",
                             s->in_room ? "lobby" : "server"};
  char report[2048];
  if (hnet_chat_report_build(report, sizeof report, mids, count, reason, note, &c) == 0) return -1;
  return hnet_lobby_send_text(report) == 0 ? 0 : -1;
}
