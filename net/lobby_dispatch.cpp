// Dispatcher of the lobby server's messages. Messages are parsed whole and
// read by their top-level members only, so that a value elsewhere (a
// player's name that happens to read like a key) can never stand in for
// one; the op is cut to 31 characters and compared in the server table's
// order. Ops whose handlers belong to rooms, lists, automatch, chat, mods
// and seats are recognised and left to those units.
#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>

#include "net/lobby_internal.h"
#include "net/lobby_read.h"
#include "net/match_caps.h"

namespace {

typedef rapidjson::Document Doc;
typedef rapidjson::Value Val;

void get_str(const Val& obj, const char* key, char* out, size_t size) { lobby_read_str(obj, key, out, size); }
int get_int(const Val& obj, const char* key, int def) { return lobby_read_int(obj, key, def); }

void on_welcome(const Val& m) {
  HNetLobbyState* s = lobby_state();
  get_str(m, "player_id", s->player_id, sizeof s->player_id);
  lobby_send_hello();
  const char* game = hnet_lobby_game_name();
  fprintf(stderr, "hnet_lobby: hello as \"%s\" for game \"%s\"\n", hnet_lobby_display_name(),
          game[0] ? game : "(none)");
  hnet_lobby_request_list();
  if (hnet_lobby_connected()) hnet_lobby_request_turn_credentials();
}

void on_signal(const Val& m) {
  int type = get_int(m, "type", 0);
  int flag = get_int(m, "flag", 0);
  char text[2048], from[40];
  get_str(m, "text", text, sizeof text);
  get_str(m, "from_player_id", from, sizeof from);
  // Room pings (100-102), host ICE hub (131-136) and mod links (110-111,
  // 121-126) need a room and its members; until then they go nowhere.
  if ((type >= 100 && type <= 102) || (type >= 110 && type <= 111) || (type >= 121 && type <= 126) ||
      (type >= 131 && type <= 136))
    return;
  lobby_push_signal(type, flag, text);
}

void on_error(const Val& m) {
  char detail[32];
  get_str(m, "detail", detail, sizeof detail);
  if (strcmp(detail, "probe_signal") == 0) return;  // the server has no list probes
  HNetLobbyState* s = lobby_state();
  get_str(m, "code", s->last_error, sizeof s->last_error);
}

void on_pong(const Val&) { lobby_on_pong(hnet_os_monotonic_ms()); }

void ignored(const Val&) {}

struct OpRow {
  const char* op;
  void (*handle)(const Val& message);
};

// In the order the server table compares them.
const OpRow OPS[] = {
    {"welcome", on_welcome},
    {"turn_credentials", ignored},
    {"lobby_list", ignored},
    {"created", ignored},
    {"joined", ignored},
    {"lobby_update", ignored},
    {"launch", ignored},
    {"seat_swap_ask", ignored},
    {"seat_swap_result", ignored},
    {"server_chat", ignored},
    {"chat", ignored},
    {"probe_signal", ignored},
    {"signal", on_signal},
    {"need_mods", ignored},
    {"automatch_rulesets_ok", ignored},
    {"automatch_queued", ignored},
    {"automatch_status", ignored},
    {"automatch_found", ignored},
    {"automatch_accept_ok", ignored},
    {"automatch_requeue", ignored},
    {"automatch_cancelled", ignored},
    {"automatch_rtt_ok", ignored},
    {"pong", on_pong},
    {"error", on_error},
    {"lobby_closed", ignored},
    {"left", ignored},
    {"kicked", ignored},
};

}  // namespace

void lobby_handle_server_json(const char* text, size_t length) {
  Doc doc;
  doc.Parse<rapidjson::kParseStopWhenDoneFlag>(text, length);
  if (doc.HasParseError() || !doc.IsObject()) return;
  char op[32];
  get_str(doc, "op", op, sizeof op);
  for (const OpRow& row : OPS) {
    if (strcmp(op, row.op) == 0) {
      row.handle(doc);
      return;
    }
  }
}
