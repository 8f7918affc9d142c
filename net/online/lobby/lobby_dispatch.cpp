// Dispatcher of the lobby server's messages. Messages are parsed whole and
// read by their top-level members only, so that a value elsewhere (a
// player's name that happens to read like a key) can never stand in for
// one; the op is cut to 31 characters and compared in the server table's
// order. Room and seat messages go to their units; ops whose handlers
// belong to lists, automatch and chat go to theirs; mod ops are recognised and left alone.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/online/lobby/lobby_internal.h"
#include "net/online/lobby/lobby_mods.h"
#include "net/online/lobby/lobby_read.h"
#include "net/online/lobby/match_caps.h"

namespace {

// Parses each server message into a JSON document, finds its op in a table and runs that row's
// handler. The handlers write to the shared client state or pass the message on to the room,
// automatch, chat and list code. Signals are sorted a second time by their type number, and those
// not claimed there go to the signal queue. The order of steps matters in several handlers,
// because the units they call share that state.
typedef rapidjson::Document Doc;
typedef rapidjson::Value Val;

void get_str(const Val& obj, const char* key, char* out, size_t size) { lobby_read_str(obj, key, out, size); }
int get_int(const Val& obj, const char* key, int def) { return lobby_read_int(obj, key, def); }

void on_welcome(const Val& m) {
  HNetLobbyState* s = lobby_state();
  // Stored before anything is sent; signals and chat lines are later compared with this id to
  // recognise the local player.
  get_str(m, "player_id", s->player_id, sizeof s->player_id);
  lobby_send_hello();
  const char* game = hnet_lobby_game_name();
  fprintf(stderr, "hnet_lobby: hello as \"%s\" for game \"%s\"\n", hnet_lobby_display_name(),
          game[0] ? game : "(none)");
  hnet_lobby_request_list();
  // Checked again after the hello and the list request, so credentials are asked for only while
  // the connection is still up.
  if (hnet_lobby_connected()) hnet_lobby_request_turn_credentials();
}

// Room pings, RTT reports, host ICE hub signals, mod transfer signals and
// the match's own signals, by type.
void on_signal(const Val& m) {
  // Types 100 to 102 measure latency: the host answers 100 with 101 and the same text, the
  // receiver of 101 works out the round trip from it, and 102 reports the result for the host to
  // store. Both member lookups can give null, so later branches test the rows before reading them.
  HNetLobbyState* s = lobby_state();
  int type = get_int(m, "type", 0);
  int flag = get_int(m, "flag", 0);
  char text[2048], from[40];
  get_str(m, "text", text, sizeof text);
  get_str(m, "from_player_id", from, sizeof from);
  const HNetLobbyMember* sender = lobby_member(from);
  const HNetLobbyMember* own = lobby_member(s->player_id);
  if (type == 100) {
    if (s->in_room && s->is_host) lobby_send_signal("", 101, 0, text);
    return;
  }
  if (type == 101) {
    char* end = nullptr;
    // strtoull would accept leading spaces and a sign, and "-1" would wrap to a huge number, so
    // the first character must be a digit.
    if (!text[0] || text[0] < '0' || text[0] > '9') return;
    unsigned long long sent = strtoull(text, &end, 10);
    uint64_t now = hnet_os_monotonic_ms();
    // Trailing characters make the stamp invalid, and one later than now would wrap the
    // subtraction below.
    if (*end || sent > now) return;
    uint64_t rtt = now - sent;
    // Sent at 5000 and back at 5042 gives 42. The cap matches the limit that the type 102 branch
    // accepts, so a very slow reply is still recorded, as 60000.
    if (rtt > 60000) rtt = 60000;
    int slot = lobby_member_latency_slot(own);
    if (slot >= 0) s->latency[slot] = (int)rtt;
    char value[16];
    snprintf(value, sizeof value, "%llu", (unsigned long long)rtt);
    lobby_send_signal("", 102, 0, value);
    return;
  }
  if (type == 102) {
    if (!s->in_room || !s->is_host) return;
    int slot = lobby_member_latency_slot(sender);
    char* end = nullptr;
    unsigned long long v = strtoull(text, &end, 10);
    // end equals text when no digits were read. The upper limit also keeps the value within int.
    if (slot >= 0 && end != text && v <= 60000) s->latency[slot] = (int)v;
    return;
  }
  if (type == 110) {
    if (s->is_host) lobby_mod_on_request(from, text);
    return;
  }
  if (type == 111) return lobby_mod_on_refusal(from, text);
  if (hnet_host_ice_sig_is_ours(type)) {
    // The hub gets the slot from our own member table, not from the message. Without a hub, the
    // signal ends in the same refusal branch and log line.
    if (s->hub && sender && !sender->spectator && sender->slot >= 0) {
      hnet_host_ice_push_signal(s->hub, from, sender->slot, type, flag, text);
    } else {
      fprintf(stderr, "hnet_lobby: host-ice signal from \"%s\" refused (not a seated player)\n", from);
    }
    return;
  }
  if (type >= 121 && type <= 126) {
    // Indexed by type - 121, so type 123 reads entry 2 and becomes kind 4.
    static const uint8_t kinds[6] = {2, 2, 4, 4, 5, 6};
    if (!from[0]) return;
    HNetIceSignal sig;
    memset(&sig, 0, sizeof sig);
    sig.type = kinds[type - 121];
    sig.flag = (uint8_t)flag;
    sig.peer_index = 255;
    snprintf(sig.text, sizeof sig.text, "%s", text);
    lobby_mod_on_link_signal(from, &sig);
    return;
  }
  if (type >= 1 && type <= 6) {
    // Spectators take no part in the match's negotiation, so these types are dropped when either
    // side is one. A sender with no member row is not stopped here.
    if (own && own->spectator) {
      fprintf(stderr, "hnet_lobby: dropping ICE signal type=%d \xe2\x80\x94 this build is spectating and negotiates with nobody\n",
              type);
      return;
    }
    if (sender && sender->spectator) {
      fprintf(stderr,
              "hnet_lobby: dropping ICE signal type=%d from a spectator \xe2\x80\x94 the gallery does not negotiate with a "
              "player's agent\n",
              type);
      return;
    }
  }
  // Reached by types 1 to 6 that passed the spectator checks and by types no branch above claimed.
  lobby_push_signal(type, flag, text);
}

struct AutomatchText {
  const char* code;
  const char* text;
};
// Searched from the top by on_error while automatch is active. A code without a row does not fail
// automatch and falls through to the room check.
const AutomatchText AUTOMATCH_TEXTS[] = {
    {"need_account", "Sign in to use automatch"},
    {"automatch_off", "This server has no automatch queues"},
    {"already_queued", "This account is already in a queue"},
    {"already_in_lobby", "Leave the room first"},
    {"unknown_ruleset", "That queue type is gone -- refresh"},
    {"need_disc_fp", "The server needs a ROM fingerprint this build did not send"},
    {"version_not_pooled", "This release is not the one this queue pools"},
    {"mods_not_pooled", "Turn off sim-affecting mods to queue"},
    {"slots_not_pooled", "Automatch is two-player only"},
    {"queue_full", "The queue is full -- try again shortly"},
};

void on_error(const Val& m) {
  char detail[32];
  get_str(m, "detail", detail, sizeof detail);
  // Returns before last_error is written, so a failed probe cannot replace an error the user
  // should see or invalidate the room record.
  if (strcmp(detail, "probe_signal") == 0) {  // the server has no list probes
    lobby_list_on_probe_error();
    return;
  }
  HNetLobbyState* s = lobby_state();
  get_str(m, "code", s->info.last_error, sizeof s->info.last_error);
  if (lobby_automatch_active()) {
    // Kept out of the table because its text carries a number: retry_secs 30 gives "30 Second
    // Cooldown For Declining", and zero or less gives the text without seconds.
    if (strcmp(s->info.last_error, "cooldown") == 0) {
      int secs = get_int(m, "retry_secs", 0);
      char text[64];
      if (secs > 0) snprintf(text, sizeof text, "%d Second Cooldown For Declining", secs);
      else snprintf(text, sizeof text, "Cooldown For Declining");
      lobby_automatch_fail(text);
      return;
    }
    for (const AutomatchText& t : AUTOMATCH_TEXTS) {
      if (strcmp(s->info.last_error, t.code) == 0) {
        lobby_automatch_fail(t.text);
        return;
      }
    }
  }
  // An error received inside a room leaves the room record valid.
  if (!s->in_room) s->info.valid = 0;  // a refused create or join
}

// Records what the refused join lacks and puts the client outside any room. last_error is set here
// by hand, so callers see this refusal like one that came through on_error.
void on_need_mods(const Val& m) {
  HNetLobbyState* s = lobby_state();
  s->need_mod_count = lobby_read_pkg_rows(m, "mods", s->need_mods);
  auto it = m.FindMember("can_transfer");
  // Only a JSON true counts; a missing member or the number 1 gives 0.
  s->need_can_transfer = it != m.MemberEnd() && it->value.IsTrue();
  get_str(m, "lobby_id", s->need_lobby_id, sizeof s->need_lobby_id);
  get_str(m, "host_player_id", s->need_host_player_id, sizeof s->need_host_player_id);
  snprintf(s->info.last_error, sizeof s->info.last_error, "need_mods");
  s->info.valid = 0;
  s->in_room = 0;
  fprintf(stderr, "hnet_lobby: refused - this lobby needs %d mod(s) this build does not have (server can_transfer=%d)\n",
          s->need_mod_count, s->need_can_transfer);
  for (int i = 0; i < s->need_mod_count; i++) {
    const HNetModPackage* p = &s->need_mods[i];
    fprintf(stderr, "hnet_lobby:   missing %s@%s%s%s\n", p->id, p->ver, p->name[0] ? " - " : "", p->name);
  }
  if (s->need_mod_count == 0)
    fprintf(stderr,
            "hnet_lobby:   the server named none, which means it read a plan it could not parse -- check the host's "
            "build\n");
}

void on_pong(const Val&) { lobby_on_pong(hnet_os_monotonic_ms()); }

void ignored(const Val&) {}
// The ring is emptied before the room message is handled, so the new room starts without the
// previous one's lines. lobby_update skips this step, as the room goes on.
void on_created(const Val& m) {
  hnet_lobby_chat_clear();
  lobby_on_room_message(m, LOBBY_ROOM_CREATED);
}
void on_joined(const Val& m) {
  hnet_lobby_chat_clear();
  // Automatch hears of the join before the room record is updated from the message.
  lobby_automatch_on_joined();
  lobby_on_room_message(m, LOBBY_ROOM_JOINED);
}
void on_lobby_update(const Val& m) { lobby_on_room_message(m, LOBBY_ROOM_UPDATE); }
// Serves three ops that all end the room, and reads nothing from the message. Automatch is told
// before the room itself is ended.
void on_room_end(const Val&) {
  hnet_lobby_chat_clear();
  lobby_automatch_on_room_end();
  lobby_on_room_end();
}
// Several ops share this handler, and the table passes only the message, so the op is read again
// to tell them apart.
void on_automatch(const Val& m) {
  char op[32];
  get_str(m, "op", op, sizeof op);
  lobby_on_automatch(m, op);
}

// The handler borrows the parsed message for the length of the call and must copy whatever it
// keeps.
struct OpRow {
  const char* op;
  void (*handle)(const Val& message);
};

// In the order the server table compares them.
const OpRow OPS[] = {
    {"welcome", on_welcome},
    {"turn_credentials", lobby_on_turn_credentials},
    {"lobby_list", lobby_on_lobby_list},
    {"created", on_created},
    {"joined", on_joined},
    {"lobby_update", on_lobby_update},
    {"launch", lobby_on_launch},
    {"seat_swap_ask", lobby_on_seat_swap_ask},
    {"seat_swap_result", lobby_on_seat_swap_result},
    {"server_chat", lobby_on_server_chat},
    {"chat", lobby_on_chat},
    {"probe_signal", lobby_on_probe_signal},
    {"signal", on_signal},
    {"need_mods", on_need_mods},
    {"automatch_rulesets_ok", on_automatch},
    {"automatch_queued", on_automatch},
    {"automatch_status", on_automatch},
    {"automatch_found", on_automatch},
    {"automatch_accept_ok", on_automatch},
    {"automatch_requeue", on_automatch},
    {"automatch_cancelled", on_automatch},
    {"automatch_rtt_ok", ignored},
    {"pong", on_pong},
    {"error", on_error},
    {"lobby_closed", on_room_end},
    {"left", on_room_end},
    {"kicked", on_room_end},
};

}  // namespace

// The length bounds the parse, so text needs no terminator. The first row with an equal op handles
// the message; an op without a row is dropped with no log line.
void lobby_handle_server_json(const char* text, size_t length) {
  Doc doc;
  // One JSON value and nothing after it, in valid UTF-8: anything else is
  // not a message of the lobby and is dropped whole.
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(text, length);
  if (doc.HasParseError() || !doc.IsObject()) {
    fprintf(stderr, "hnet_lobby: a server message that is not one JSON object (%s at %zu); ignored\n",
            rapidjson::GetParseError_En(doc.GetParseError()), (size_t)doc.GetErrorOffset());
    return;
  }
  char op[32];
  get_str(doc, "op", op, sizeof op);
  for (const OpRow& row : OPS) {
    if (strcmp(op, row.op) == 0) {
      row.handle(doc);
      return;
    }
  }
}
