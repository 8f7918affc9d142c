// Lobby rooms: the room commands, the room messages ("created", "joined",
// "lobby_update" and the room's end), the member list they carry, the
// automatic readiness, the start request with its refusals, the TURN
// credentials, the guest's room ping and the latency between members. The
// launch itself is in net/online/lobby/lobby_launch.cpp.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstring>

#include "net/online/lobby/lobby_internal.h"
#include "net/online/lobby/lobby_mods.h"
#include "net/online/lobby/lobby_read.h"
#include "net/online/lobby/lobby_seats.h"

// Sends the room commands as JSON texts and folds the server's room messages into the one state
// that lobby_state() returns. Create and join only queue a request; the room begins locally when
// lobby_on_room_message gets the created or joined message, reads caps, record and members in that
// order, and announces readiness. Later updates rebuild the member list but keep most record
// values they do not mention. The start request checks mods, files and readiness before it sends
// anything. Leaving and the room's end share one helper that clears the room.
typedef rapidjson::Value Val;

// Set while there is no bootable game image. It turns every set_ready message into "false" and
// refuses a start. It lives outside the lobby state, so leaving a room does not reset it.
static int g_launch_blocked;

static int connected_open() { return hnet_lobby_connected(); }

static int host_in_room() {
  HNetLobbyState* s = lobby_state();
  return connected_open() && s->in_room && s->is_host;
}

// Queues one message and flushes once the handshake is done.
static int send_now(const char* text) {
  // A return of 0 means queued, not delivered: before the handshake the text waits for a later
  // flush.
  if (lobby_queue_send(text) != 0) return -1;
  if (lobby_state()->handshake) lobby_flush_pending();
  return 0;
}

int lobby_endpoint_has_port(const char* text) {
  const char* colon = text ? strrchr(text, ':') : nullptr;
  if (!colon || !colon[1]) return 0;
  long port = 0;
  for (const char* p = colon + 1; *p; p++) {
    // The range is tested before the next digit is added, so port never passes 655359 and a long
    // run of digits cannot overflow it.
    if (*p < '0' || *p > '9' || port > 65535) return 0;
    port = port * 10 + (*p - '0');
  }
  return port >= 1 && port <= 65535;
}

// Zeroing makes the caps invalid and the mod plan empty, so the mod checks find nothing to miss;
// the input delay alone keeps a nonzero default.
static void clear_current_caps(HNetLobbyState* s) {
  memset(&s->caps, 0, sizeof s->caps);
  s->caps.input_delay = 6;
}

// -1 stands for "not measured", the same value hnet_lobby_member_latency_ms gives when it has no
// answer.
static void reset_latency(HNetLobbyState* s) {
  for (int i = 0; i < HNET_LOBBY_MEMBER_ROWS; i++) s->latency[i] = -1;
}

// Game identity and the caps text both create and start carry: "" when
// there are no caps, else the ,"match_caps":{...} text (or "" and a line
// when it does not serialise).
static void caps_text(HNetLobbyState* s, const HNetMatchCaps* caps, const char* op, char* out, size_t size) {
  out[0] = 0;
  if (!caps || !caps->valid) return;
  // The caps become current before they are serialised, so they hold locally even when the message
  // goes out without them.
  s->caps = *caps;
  if (!hnet_lobby_append_match_caps_json(out, size, caps)) {
    out[0] = 0;
    fprintf(stderr, "hnet_lobby: match caps would not serialise for `%s` -- sending it without them\n", op);
  }
}

int hnet_lobby_create(const char* name, const char* game_name, const char* game_version, const char* password,
                      const char* host_bind, const HNetMatchCaps* caps, int max_slots) {
  HNetLobbyState* s = lobby_state();
  if (!connected_open()) return -1;
  const char* game;
  const char* version;
  // A given game name replaces the stored identity, and the message then uses what the getters
  // return. Without a name, the stored one or "Game" is sent, and a given version serves this
  // message only.
  if (game_name && game_name[0]) {
    hnet_lobby_set_game_identity(game_name, game_version && game_version[0] ? game_version : hnet_lobby_game_version());
    game = hnet_lobby_game_name();
    version = hnet_lobby_game_version();
  } else {
    game = hnet_lobby_game_name()[0] ? hnet_lobby_game_name() : "Game";
    version = game_version && game_version[0] ? game_version : hnet_lobby_game_version();
  }
  // The host relay later takes its game port from the number after the last ':' here and stays
  // inactive for a host that has none.
  lobby_copy_cut(s->local_bind, sizeof s->local_bind, host_bind && host_bind[0] ? host_bind : "0.0.0.0:7777");
  s->info.last_error[0] = 0;
  char caps_json[4160];
  caps_text(s, caps, "create", caps_json, sizeof caps_json);
  // The upper limit is applied last, so it wins if it is ever below 2.
  if (max_slots < 2) max_slots = 2;
  if (max_slots > hnet_lobby_max_online_players()) max_slots = hnet_lobby_max_online_players();
  char e_name[264], e_game[136], e_version[72], e_password[264], e_bind[136], e_display[136];
  hnet_lobby_json_escape(name && name[0] ? name : "Lobby", e_name, sizeof e_name);
  hnet_lobby_json_escape(game, e_game, sizeof e_game);
  hnet_lobby_json_escape(version, e_version, sizeof e_version);
  hnet_lobby_json_escape(password ? password : "", e_password, sizeof e_password);
  hnet_lobby_json_escape(s->local_bind, e_bind, sizeof e_bind);
  hnet_lobby_json_escape(hnet_lobby_display_name()[0] ? hnet_lobby_display_name() : "Host", e_display, sizeof e_display);
  char message[5120];
  int n = snprintf(message, sizeof message,
                   "{\"op\":\"create\",\"name\":\"%s\",\"game_name\":\"%s\",\"game_version\":\"%s\",\"password\":\"%s\","
                   "\"max_slots\":%d,\"allow_spectators\":%s,\"host_bind\":\"%s\",\"display_name\":\"%s\"%s}",
                   e_name, e_game, e_version, e_password, max_slots,
                   hnet_lobby_allow_spectators_pref() ? "true" : "false", e_bind, e_display, caps_json);
  // snprintf returns the length it wanted to write, so a value at or over the buffer size means
  // the JSON was cut. Such a message is not sent.
  if (n < 0 || (size_t)n >= sizeof message) return -1;
  return send_now(message);
}

int hnet_lobby_join(const char* lobby_id, const char* password, const char* guest_bind) {
  HNetLobbyState* s = lobby_state();
  if (!connected_open() || !lobby_id) return -1;
  // A guest address without a usable port is ignored as a whole. A free port is then looked for
  // from 7778, and 7778 itself is used when the search finds none.
  if (guest_bind && guest_bind[0] && lobby_endpoint_has_port(guest_bind)) {
    lobby_copy_cut(s->local_bind, sizeof s->local_bind, guest_bind);
  } else {
    int port = hnet_udp_find_free_port(7778, 32);
    snprintf(s->local_bind, sizeof s->local_bind, "0.0.0.0:%d", port > 0 ? port : 7778);
  }
  s->info.last_error[0] = 0;
  char e_id[88], e_password[264], e_bind[136], e_display[136], e_game[136], e_version[72];
  hnet_lobby_json_escape(lobby_id, e_id, sizeof e_id);
  hnet_lobby_json_escape(password ? password : "", e_password, sizeof e_password);
  hnet_lobby_json_escape(s->local_bind, e_bind, sizeof e_bind);
  hnet_lobby_json_escape(hnet_lobby_display_name()[0] ? hnet_lobby_display_name() : "Guest", e_display,
                         sizeof e_display);
  hnet_lobby_json_escape(hnet_lobby_game_name(), e_game, sizeof e_game);
  hnet_lobby_json_escape(hnet_lobby_game_version(), e_version, sizeof e_version);
  char offer[2100];
  // An offer that is too large stops the join, while lobby_send_set_ready goes on without it. The
  // code in last_error tells the caller why; the plain -1 for a lost connection leaves no such
  // text.
  if (!lobby_append_mod_offer(offer, sizeof offer)) {
    snprintf(s->info.last_error, sizeof s->info.last_error, "mod_offer_too_large");
    return -1;
  }
  char message[5888];
  int n = snprintf(message, sizeof message,
                   "{\"op\":\"join\",\"lobby_id\":\"%s\",\"password\":\"%s\",\"guest_bind\":\"%s\",\"display_name\":\"%s\","
                   "\"game_name\":\"%s\",\"game_version\":\"%s\"%s}",
                   e_id, e_password, e_bind, e_display, e_game, e_version, offer);
  if (n < 0 || (size_t)n >= sizeof message) {
    snprintf(s->info.last_error, sizeof s->info.last_error, "join_too_large");
    return -1;
  }
  return send_now(message);
}

// What every way out of a room clears, beside the record.
static void leave_room_state(HNetLobbyState* s) {
  s->in_room = 0;
  s->is_host = 0;
  s->host_player_id[0] = 0;
  s->member_count = 0;
  s->local_ready = 0;
  s->all_ready = 0;
  s->launch_pending = 0;
  clear_current_caps(s);
}

// Does not wait for the server: the relay, the ICE state and the room are dropped at once, and the
// message is skipped when there is no connection.
void hnet_lobby_leave() {
  HNetLobbyState* s = lobby_state();
  hnet_host_relay_leave(s->relay);
  lobby_ice_discard(s);
  s->ice.error[0] = 0;
  if (connected_open()) send_now("{\"op\":\"leave\"}");
  leave_room_state(s);
}

void lobby_on_room_end() {
  HNetLobbyState* s = lobby_state();
  lobby_ice_discard(s);
  s->ice.error[0] = 0;
  lobby_seats_clear(s);
  // This wipes last_error and the valid flag too. The spectator base must be put back afterwards,
  // since 0 is not a usable base.
  memset(&s->info, 0, sizeof s->info);
  s->info.spectator_slot_base = 64;
  leave_room_state(s);
  reset_latency(s);
  s->next_room_ping_ms = 0;
}

int hnet_lobby_seat_valid(int seat) {
  if (seat < 0) return 0;
  // Seats 0 to 11 are always valid; four spectator seats follow from the base, so a base of 64
  // gives 64 to 67. The 64-bit base keeps base + 3 from overflowing.
  if (seat <= 11) return 1;
  int64_t base = lobby_spectator_base();
  return seat >= base && seat <= base + 3;
}

// Only the seat's range is checked, not whether somebody sits there; that is left to the server.
int hnet_lobby_kick(int seat) {
  if (!host_in_room() || !hnet_lobby_seat_valid(seat)) return -1;
  char message[64];
  snprintf(message, sizeof message, "{\"op\":\"kick\",\"slot\":%d}", seat);
  return send_now(message);
}

int hnet_lobby_move(int from_seat, int to_seat) {
  if (!host_in_room() || !hnet_lobby_seat_valid(from_seat) || !hnet_lobby_seat_valid(to_seat) || from_seat == to_seat)
    return -1;
  char message[80];
  snprintf(message, sizeof message, "{\"op\":\"move\",\"from_slot\":%d,\"to_slot\":%d}", from_seat, to_seat);
  return send_now(message);
}

int lobby_send_set_ready(int ready) {
  char offer[2100], message[4352];
  // On failure the offer is an empty text, so the ready state still goes out, only without
  // packages.
  if (!lobby_append_mod_offer(offer, sizeof offer))
    fprintf(stderr,
            "hnet_lobby: could not announce the installed mod set (too large); the host will see this peer as having "
            "none\n");
  // The block overrides the caller: asking for ready while blocked sends "false".
  snprintf(message, sizeof message, "{\"op\":\"set_ready\",\"ready\":%s%s}",
           ready && !g_launch_blocked ? "true" : "false", offer);
  return send_now(message);
}

int hnet_lobby_set_ready(int ready) {
  if (!connected_open() || !lobby_state()->in_room) return -1;
  return lobby_send_set_ready(ready);
}

void hnet_lobby_set_launch_blocked(int blocked) {
  blocked = blocked ? 1 : 0;
  // Only a change is logged and announced, so the caller may repeat the same value freely.
  if (blocked == g_launch_blocked) return;
  // Must be stored before the announcement below, because lobby_send_set_ready reads the flag when
  // it builds the message.
  g_launch_blocked = blocked;
  fprintf(stderr, "hnet_lobby: %s\n",
          blocked ? "no bootable game image; announcing not ready" : "game image ready; announcing ready");
  HNetLobbyState* s = lobby_state();
  if (connected_open() && s->handshake && s->in_room && !s->info.local_is_spectator) lobby_send_set_ready(!blocked);
}

int hnet_lobby_launch_blocked() { return g_launch_blocked; }

// The first seated player other than this one who is not ready.
static const HNetLobbyMember* first_unready(HNetLobbyState* s) {
  for (int i = 0; i < s->member_count; i++) {
    const HNetLobbyMember* m = &s->members[i];
    if (!m->spectator && !m->ready && strcmp(m->player_id, s->player_id) != 0) return m;
  }
  return nullptr;
}

// Returns -1 so that a refusal is a single return statement; the code left in last_error is what
// tells the refusals apart.
static int refuse_start(const char* code) {
  lobby_copy_cut(lobby_state()->info.last_error, sizeof lobby_state()->info.last_error, code);
  return -1;
}

// The order of the checks decides which reason is reported when several apply: missing packages,
// missing files, this host's own game image, then another player's ready flag. Each refusal leaves
// before anything is sent.
int hnet_lobby_request_start(const HNetMatchCaps* caps) {
  HNetLobbyState* s = lobby_state();
  if (!host_in_room()) return -1;
  char name[64], what[290];
  if (hnet_lobby_match_blocked_by_mods(name, sizeof name, what, sizeof what) > 0) {
    fprintf(stderr,
            "hnet_lobby: not starting -- %s does not have %s (and possibly more). They can download it from you in "
            "the lobby.\n",
            name[0] ? name : "a player", what[0] ? what : "a required mod");
    return refuse_start("peer_needs_mods");
  }
  if (hnet_lobby_match_blocked_by_files(name, sizeof name, what, sizeof what) > 0) {
    fprintf(stderr, "hnet_lobby: not starting -- %s has not selected the files %s needs (and possibly more).\n",
            name[0] ? name : "a player", what[0] ? what : "a required mod");
    return refuse_start("peer_needs_files");
  }
  if (g_launch_blocked) {
    fprintf(stderr, "hnet_lobby: not starting -- this peer has no bootable game image.\n");
    return refuse_start("local_not_ready");
  }
  if (const HNetLobbyMember* m = first_unready(s)) {
    fprintf(stderr, "hnet_lobby: not starting -- %s is not ready (no game image selected, or still settling).\n",
            m->display_name[0] ? m->display_name : "a player");
    return refuse_start("peer_not_ready");
  }
  char caps_json[4160];
  // The given caps become current only here. The mod checks above ran against the plan already in
  // force.
  caps_text(s, caps, "start", caps_json, sizeof caps_json);
  char message[5120];
  int n = snprintf(message, sizeof message, "{\"op\":\"start\"%s}", caps_json);
  if (n < 0 || (size_t)n >= sizeof message) return -1;
  return send_now(message);
}

// One member object; its position in the message gives the default slot.
static void parse_member(HNetLobbyState* s, const Val& row, int position, int spectator) {
  // The same index addresses members and member_offers. The caller has made sure the row exists,
  // and the count goes up only once the row is filled.
  int i = s->member_count;
  HNetLobbyMember* m = &s->members[i];
  memset(m, 0, sizeof *m);
  m->slot = lobby_read_int(row, "slot", position);
  lobby_read_str(row, "player_id", m->player_id, sizeof m->player_id);
  lobby_read_str(row, "path", m->path, sizeof m->path);
  m->path_fresh = lobby_read_bool(row, "path_fresh", 0);
  // Cleared first, so a reused row cannot inherit the packages of whoever held it in the previous
  // list.
  s->member_offer_count[i] = 0;
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  row.Accept(w);
  // The row is written out again just to measure it. Above 4607 bytes its offer is skipped and the
  // count stays 0, so the member appears to lack every planned package; its other fields are still
  // read.
  if (sb.GetSize() > 4607) {
    fprintf(stderr, "hnet_lobby: slot %d row did not fit; treating its mod set as unknown\n", position);
  } else {
    auto offer = row.FindMember("mod_offer");
    if (offer != row.MemberEnd() && offer->value.IsObject())
      s->member_offer_count[i] = lobby_read_pkg_rows(offer->value, "pkgs", s->member_offers[i]);
  }
  lobby_read_str(row, "display_name", m->display_name, sizeof m->display_name);
  m->ready = lobby_read_bool(row, "ready", 0);
  m->spectator = spectator;
  lobby_read_str(row, "country", m->country, sizeof m->country);
  s->member_count++;
  // The test for an empty id keeps a row without one from being taken for this player while its
  // own id is still empty. A match replaces the record's local slot with the row's.
  if (m->player_id[0] && strcmp(m->player_id, s->player_id) == 0) {
    s->local_ready = m->ready;
    s->info.local_slot = m->slot;
    if (spectator) s->info.local_is_spectator = 1;
  }
}

static void parse_seat_array(HNetLobbyState* s, const Val& message, const char* key, int spectator) {
  auto it = message.FindMember(key);
  if (it == message.MemberEnd() || !it->value.IsArray()) return;
  int position = 0;
  for (const Val& row : it->value.GetArray()) {
    if (s->member_count >= HNET_LOBBY_MEMBER_ROWS) return;  // the rest are ignored
    if (row.IsObject()) parse_member(s, row, position, spectator);
    // Entries that are not objects still advance the position, so a default slot follows the array
    // index: with a bad entry at 0, the next row defaults to slot 1.
    position++;
  }
}

void lobby_parse_members(const Val& m) {
  HNetLobbyState* s = lobby_state();
  HNetLobbyJoinInfo* info = &s->info;
  // The list is rebuilt from nothing on every message, so a message without seat arrays leaves it
  // empty. The record values below fall back to what they already hold.
  s->member_count = 0;
  s->local_ready = 0;
  info->local_is_spectator = 0;
  info->allow_spectators = lobby_read_bool(m, "allow_spectators", info->allow_spectators);
  info->max_spectators = lobby_read_int(m, "max_spectators", info->max_spectators);
  info->spectator_count = lobby_read_int(m, "spectator_count", info->spectator_count);
  info->spectator_relay_base = lobby_read_int(m, "spectator_relay_base", info->spectator_relay_base);
  int base = lobby_read_int(m, "spectator_slot_base", lobby_spectator_base());
  info->spectator_slot_base = base > 0 ? base : 64;
  // Players are read before spectators, so when the rows run out it is spectators who are dropped
  // first.
  parse_seat_array(s, m, "slots", 0);
  parse_seat_array(s, m, "spectators", 1);
}

// Reads the room message's own keys into the record, with the defaults of
// the message kind.
static void read_room_keys(HNetLobbyState* s, const Val& m, int kind) {
  HNetLobbyJoinInfo* info = &s->info;
  // A created or joined message starts the record afresh, so missing keys get defaults rather than
  // values from an earlier room. The player count, for example, defaults to 1 for the creator and
  // 2 for a guest.
  if (kind != LOBBY_ROOM_UPDATE) {
    lobby_read_str(m, "lobby_id", info->lobby_id, sizeof info->lobby_id);
    info->session_id = lobby_read_word(m, "session_id", 1);
    info->local_slot = lobby_read_int(m, "local_slot", kind == LOBBY_ROOM_CREATED ? 0 : 1);
    lobby_read_str(m, "host_endpoint", info->host_endpoint, sizeof info->host_endpoint);
    lobby_read_str(m, "guest_endpoint", info->guest_endpoint, sizeof info->guest_endpoint);
    lobby_read_str(m, "host_player_id", s->host_player_id, sizeof s->host_player_id);
    if (kind == LOBBY_ROOM_CREATED && !s->host_player_id[0])
      lobby_copy_cut(s->host_player_id, sizeof s->host_player_id, s->player_id);
    info->player_count = lobby_read_int(m, "player_count", kind == LOBBY_ROOM_CREATED ? 1 : 2);
    info->max_slots = lobby_read_int(m, "max_slots", 2);
    info->last_error[0] = 0;
    info->host_spectates = 0;
    return;
  }
  // lobby_read_str empties its output when the key is missing, so an update must test for the key
  // first or it would erase known endpoints.
  if (m.HasMember("host_endpoint"))
    lobby_read_str(m, "host_endpoint", info->host_endpoint, sizeof info->host_endpoint);
  if (m.HasMember("guest_endpoint"))
    lobby_read_str(m, "guest_endpoint", info->guest_endpoint, sizeof info->guest_endpoint);
  if (m.HasMember("host_player_id")) lobby_read_str(m, "host_player_id", s->host_player_id, sizeof s->host_player_id);
  info->player_count = lobby_read_int(m, "player_count", info->player_count);
  info->max_slots = lobby_read_int(m, "max_slots", info->max_slots);
  info->session_id = lobby_read_word(m, "session_id", info->session_id);
  // Unlike the counts, this does not keep its old value: an update that leaves the key out
  // withdraws it.
  s->all_ready = lobby_read_bool(m, "all_ready", 0);
}

void lobby_on_room_message(const Val& m, int kind) {
  HNetLobbyState* s = lobby_state();
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  m.Accept(w);
  // The caps reader takes text, so the parsed message is written out again for it. This runs for
  // all message kinds, before any room state is touched.
  hnet_lobby_ingest_match_caps(sb.GetString());
  if (kind != LOBBY_ROOM_UPDATE) {
    // A new room must not inherit ICE state, latencies or a pending launch from the one before.
    // The ping time of 0 lets a guest ping on the next pump.
    lobby_ice_discard(s);
    s->ice.error[0] = 0;
    reset_latency(s);
    s->in_room = 1;
    s->is_host = kind == LOBBY_ROOM_CREATED;
    s->info.valid = 1;
    s->all_ready = 0;
    s->launch_pending = 0;
    s->next_room_ping_ms = 0;
  }
  read_room_keys(s, m, kind);
  lobby_fill_peer_bind(s);
  // Runs after the record is read, so that this player's own row has the last word on the local
  // slot.
  lobby_parse_members(m);
  // A created message may carry no seat list. The host then gets one zeroed row of its own, at
  // slot 0 and not ready, so the member list is not empty.
  if (kind == LOBBY_ROOM_CREATED && s->member_count == 0) {
    HNetLobbyMember* own = &s->members[0];
    memset(own, 0, sizeof *own);
    lobby_copy_cut(own->player_id, sizeof own->player_id, s->player_id);
    lobby_copy_cut(own->display_name, sizeof own->display_name, hnet_lobby_display_name());
    s->member_offer_count[0] = 0;
    s->member_count = 1;
    s->local_ready = 0;
  }
  if (kind != LOBBY_ROOM_UPDATE) {
    // This first announcement also carries the mod offer, which a create message does not contain.
    // It says "false" while the launch is blocked.
    lobby_send_set_ready(1);
    return;
  }
  const HNetLobbyMember* own = lobby_member(s->player_id);
  if (own && !own->spectator && !own->path[0]) hnet_host_relay_path_cleared(s->relay);
  // Repeats the announcement until the server shows this player as ready. The block must be tested
  // here: a blocked player stays not ready, so each update would otherwise trigger one more
  // "false".
  if (s->in_room && !s->local_ready && !s->info.local_is_spectator && !g_launch_blocked) lobby_send_set_ready(1);
}

int hnet_lobby_in_lobby() { return lobby_state()->in_room; }
int hnet_lobby_is_host() { return lobby_state()->is_host; }
const char* hnet_lobby_host_player_id() { return lobby_state()->host_player_id; }
const HNetLobbyJoinInfo* hnet_lobby_join_info() { return &lobby_state()->info; }
int hnet_lobby_member_count() { return lobby_state()->member_count; }

// Hands out a copy, because the next room message rebuilds the rows in place.
int hnet_lobby_member_get(int i, HNetLobbyMember* out) {
  HNetLobbyState* s = lobby_state();
  if (!out || i < 0 || i >= s->member_count) return 0;
  *out = s->members[i];
  return 1;
}

int hnet_lobby_member_is_host(const HNetLobbyMember* m) {
  const char* host = lobby_state()->host_player_id;
  // An empty id is never the host; otherwise a row without an id would match while the host's id
  // is still unknown.
  return m && m->player_id[0] && strcmp(m->player_id, host) == 0;
}

int hnet_lobby_local_ready() { return lobby_state()->local_ready; }

int hnet_lobby_all_ready() {
  HNetLobbyState* s = lobby_state();
  // The server's flag alone is not enough: a host alone in the room does not count as everybody
  // ready.
  return s->all_ready && s->in_room && s->info.player_count > 1;
}

int hnet_lobby_local_wire_slot() {
  const HNetLobbyJoinInfo* info = &lobby_state()->info;
  if (!info->local_is_spectator || info->spectator_relay_base <= 0) return -1;
  // The seat's distance from the spectator base is added to the relay base: slot 66 with base 64
  // and relay base 12 gives 14. The sums are 64-bit so that large values from the server cannot
  // overflow before the range test.
  int64_t k = (int64_t)info->local_slot - lobby_spectator_base();
  int64_t wire = info->spectator_relay_base + k;
  return k >= 0 && k <= 3 && wire <= INT32_MAX ? (int)wire : -1;
}

// TURN credentials.

static int64_t wall_secs() { return hnet_os_wall_ms() / 1000; }

static void turn_clear(HNetLobbyState* s) { memset(&s->turn, 0, sizeof s->turn); }

// Valid credentials that have outlived their ttl are dropped.
static void turn_expire(HNetLobbyState* s) {
  HNetTurnCredentials* t = &s->turn;
  // Without a receive time or a ttl there is nothing to measure, so such credentials are kept.
  if (!t->valid || !t->received || !t->ttl_secs) return;
  int64_t now = wall_secs();
  // A wall clock set back before the receive time makes the age unknown, so the credentials are
  // dropped then too.
  if (now < t->received || now - t->received >= t->ttl_secs) turn_clear(s);
}

int hnet_lobby_request_turn_credentials() {
  HNetLobbyState* s = lobby_state();
  if (!connected_open()) return -1;
  const HNetTurnCredentials* t = &s->turn;
  int64_t now = wall_secs();
  // Credentials are renewed 60 seconds early. With a ttl of 300 received at 1000, a call at 1239
  // returns 0 without sending, and one at 1240 asks again.
  if (t->valid && t->received && t->ttl_secs && now >= t->received && now - t->received + 60 < t->ttl_secs) return 0;
  s->turn.request_pending = 1;
  return send_now("{\"op\":\"get_turn_credentials\"}");
}

void lobby_on_turn_credentials(const Val& m) {
  HNetLobbyState* s = lobby_state();
  // Clearing first also ends the pending request, and it drops the old credentials even when the
  // answer is a failure.
  turn_clear(s);
  HNetTurnCredentials* t = &s->turn;
  if (!lobby_read_bool(m, "ok", 0)) {
    char error[64];
    lobby_read_str(m, "error", error, sizeof error);
    fprintf(stderr,
            "hnet_lobby: turn_credentials failed (%s) \xe2\x80\x94 ICE will be STUN-only unless the engine's TURN "
            "override is set\n",
            error[0] ? error : "unknown");
    return;
  }
  lobby_read_str(m, "stun_host", t->stun_host, sizeof t->stun_host);
  lobby_read_str(m, "turn_host", t->turn_host, sizeof t->turn_host);
  lobby_read_str(m, "username", t->username, sizeof t->username);
  lobby_read_str(m, "password", t->password, sizeof t->password);
  t->stun_port = lobby_read_int(m, "stun_port", 3478);
  t->turn_port = lobby_read_int(m, "turn_port", 3478);
  t->ttl_secs = lobby_read_int(m, "ttl_secs", 86400);
  // The STUN host may be missing, but not the TURN host, user name or password. Returning here
  // leaves valid at 0, so the fields already read are not to be used.
  if (!t->turn_host[0] || !t->username[0] || !t->password[0]) {
    fprintf(stderr, "hnet_lobby: turn_credentials ok but incomplete fields\n");
    return;
  }
  t->valid = 1;
  t->received = wall_secs();
  fprintf(stderr, "hnet_lobby: turn_credentials ok stun=%s:%d turn=%s:%d user=%s ttl=%us\n",
          t->stun_host[0] ? t->stun_host : "(none)", t->stun_port, t->turn_host, t->turn_port, t->username,
          (unsigned)t->ttl_secs);
}

// Expiry is checked on each read instead of by a timer. The pointer leads into the shared state,
// so a later answer or expiry changes what it shows.
const HNetTurnCredentials* hnet_lobby_turn_credentials() {
  HNetLobbyState* s = lobby_state();
  turn_expire(s);
  return &s->turn;
}

const char* lobby_turn_stun(uint16_t* port) {
  const HNetTurnCredentials* t = hnet_lobby_turn_credentials();
  // The port is written only together with a returned host; on null the caller's value is
  // untouched.
  if (!t->valid || !t->stun_host[0]) return nullptr;
  *port = (uint16_t)(t->stun_port > 0 && t->stun_port <= 65535 ? t->stun_port : 3478);
  return t->stun_host;
}

// Signals and latency.

int hnet_lobby_send_signal(int type, int flag, const char* text) { return lobby_send_signal("", type, flag, text); }
int hnet_lobby_send_signal_to(const char* to, int type, int flag, const char* text) {
  return lobby_send_signal(to, type, flag, text);
}
int host_ice_send_signal(const char* to, int type, int flag, const char* text) {
  return lobby_send_signal(to, type, flag, text);
}

void lobby_pump_room(uint64_t now_ms) {
  HNetLobbyState* s = lobby_state();
  // A prepared ICE hand-over that nobody claims in time is discarded. This stands before the room
  // test below, so it also runs for a host or outside a room.
  if (s->ice.active && now_ms - s->ice.launch_ms >= HNET_LOBBY_ICE_HANDOVER_MS) {
    fprintf(stderr, "hnet_lobby: nobody took the ICE hand-over within %llu ms; discarding it\n",
            (unsigned long long)HNET_LOBBY_ICE_HANDOVER_MS);
    hnet_lobby_ice_discard();
  }
  // Only guests ping, and not once a launch is pending. The text of the signal is the time of
  // sending.
  if (!s->in_room || s->is_host || s->launch_pending || now_ms < s->next_room_ping_ms) return;
  char text[24];
  snprintf(text, sizeof text, "%llu", (unsigned long long)now_ms);
  lobby_send_signal("", 100, 0, text);
  s->next_room_ping_ms = now_ms + HNET_LOBBY_ROOM_PING_MS;
}

int hnet_lobby_member_latency_ms(int seat) {
  HNetLobbyState* s = lobby_state();
  int index = lobby_rtt_index_for_slot(seat);
  if (index < 0) return -1;
  const HNetLobbyMember* own = lobby_member(s->player_id);
  if (own && own->slot == seat) return -1;
  // A round trip measured on the running ICE hub is preferred; a negative answer falls through to
  // the lobby's own figures.
  if (s->hub) {
    int rtt = hnet_host_ice_peer_rtt_ms(s->hub, seat);
    if (rtt >= 0) return rtt;
  }
  for (int i = 0; i < s->member_count; i++) {
    const HNetLobbyMember* m = &s->members[i];
    // For the host's seat the value is kept under this player's own latency slot, not the host's.
    // Other seats use the index of the seat itself.
    if (m->slot == seat && hnet_lobby_member_is_host(m)) {
      int own_index = own ? lobby_member_latency_slot(own) : -1;
      return own_index >= 0 ? s->latency[own_index] : -1;
    }
  }
  return s->latency[index];
}

int hnet_lobby_host_ice_status(HNetHostIceStatus* out) {
  if (!out) return 0;
  // Zeroed before the hub is looked at, so a result of 0 without a hub still leaves a defined
  // status.
  memset(out, 0, sizeof *out);
  HNetLobbyState* s = lobby_state();
  if (!s->hub) return 0;
  hnet_host_ice_status(s->hub, out);
  return out->mode != HNET_HOST_ICE_OFF;
}
