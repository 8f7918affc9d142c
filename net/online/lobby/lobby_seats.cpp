// Seats inside a lobby room (moving oneself, swap requests and answers),
// the spectator seats, the process-wide relay and spectator preferences,
// and the desync report.
#include "net/online/lobby/lobby_seats.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>

#include "net/online/lobby/lobby_automatch.h"
#include "net/online/lobby/lobby_internal.h"
#include "net/online/lobby/lobby_read.h"

// Sends seat moves, swap requests, swap answers and desync reports as JSON text, and keeps the
// swap state between calls. A local request marks the outgoing swap pending, and the result
// handler later turns that into accepted or refused. An incoming ask is stored by its own handler
// and stays readable until it is answered or the state is cleared. Swap state and the room record
// live in the shared lobby state, while the two preferences sit in a static of their own and are
// untouched by clearing the seats.
typedef rapidjson::Value Val;

// Process-wide, kept across connections.
static struct {
  int32_t allow_spectators = 0;
  int32_t relay_host = 1;
} g_prefs;

static int in_room_ready() {
  HNetLobbyState* s = lobby_state();
  return hnet_lobby_connected() && s->handshake && s->in_room;
}

// Returns 0 once the text is queued. The flush only tries to push it out at once, so 0 does not
// mean the server has it.
static int send_now(const char* text) {
  if (lobby_queue_send(text) != 0) return -1;
  lobby_flush_pending();
  return 0;
}

int hnet_lobby_seat_move_self(int seat) {
  if (!in_room_ready() || !hnet_lobby_seat_valid(seat)) return -1;
  char message[64];
  snprintf(message, sizeof message, "{\"op\":\"seat_move\",\"to_slot\":%d}", seat);
  return send_now(message);
}

int hnet_lobby_seat_swap_request(int seat) {
  HNetLobbyState* s = lobby_state();
  // One request may be outstanding at a time: while a swap is pending, a second call returns -1.
  if (!in_room_ready() || !hnet_lobby_seat_valid(seat) || s->swap_outgoing == HNET_SWAP_PENDING) return -1;
  char message[64];
  snprintf(message, sizeof message, "{\"op\":\"seat_swap_request\",\"target_slot\":%d}", seat);
  if (send_now(message) != 0) return -1;
  // Set only after the queue took the message, so a failed send leaves the old state and the
  // caller can try again.
  s->swap_outgoing = HNET_SWAP_PENDING;
  return 0;
}

// Reading does not consume the ask, so it can be polled. Both outputs are optional, and neither is
// written when 0 is returned.
int hnet_lobby_seat_swap_incoming(char* name, int size, int* seat) {
  HNetLobbyState* s = lobby_state();
  if (!s->swap_incoming) return 0;
  if (name && size > 0) lobby_copy_cut(name, (size_t)size, s->swap_asker_name);
  if (seat) *seat = s->swap_asker_seat;
  return 1;
}

int hnet_lobby_seat_swap_respond(int accept) {
  HNetLobbyState* s = lobby_state();
  if (!s->swap_incoming) return -1;
  // Cleared before the room check, so an ask from a lost room cannot linger; a second answer
  // returns -1.
  s->swap_incoming = 0;  // answered or lost, the ask is gone
  if (!in_room_ready()) return -1;
  char asker[88], message[192];
  hnet_lobby_json_escape(s->swap_asker_id, asker, sizeof asker);
  snprintf(message, sizeof message, "{\"op\":\"seat_swap_answer\",\"accept\":%s,\"asker_player_id\":\"%s\"}",
           accept ? "true" : "false", asker);
  send_now(message);
  return 0;
}

int hnet_lobby_seat_swap_outgoing() { return lobby_state()->swap_outgoing; }

void hnet_lobby_seat_swap_clear() {
  HNetLobbyState* s = lobby_state();
  // Drops a finished result, accepted or refused, but leaves a pending request waiting for its
  // answer.
  if (s->swap_outgoing != HNET_SWAP_PENDING) s->swap_outgoing = HNET_SWAP_NONE;
}

void lobby_seats_clear(HNetLobbyState* s) {
  s->swap_incoming = 0;
  s->swap_asker_id[0] = 0;
  s->swap_asker_name[0] = 0;
  // Seat 0 is a real seat, so -1 stands for none.
  s->swap_asker_seat = -1;
  s->swap_outgoing = HNET_SWAP_NONE;
}

// Holds a single ask: a newer one overwrites the one before it.
void lobby_on_seat_swap_ask(const Val& m) {
  HNetLobbyState* s = lobby_state();
  s->swap_incoming = 1;
  lobby_read_str(m, "asker_player_id", s->swap_asker_id, sizeof s->swap_asker_id);
  lobby_read_str(m, "asker_name", s->swap_asker_name, sizeof s->swap_asker_name);
  s->swap_asker_seat = lobby_read_int(m, "from_slot", -1);
}

void lobby_on_seat_swap_result(const Val& m) {
  auto it = m.FindMember("accept");
  // Only a JSON true accepts. A missing field, or a number such as 1, counts as refused.
  lobby_state()->swap_outgoing = it != m.MemberEnd() && it->value.IsTrue() ? HNET_SWAP_ACCEPTED : HNET_SWAP_REFUSED;
}

int hnet_lobby_set_allow_spectators(int flag) { return g_prefs.allow_spectators = flag ? 1 : 0; }
int hnet_lobby_allow_spectators_pref() { return g_prefs.allow_spectators; }
// Comes from the room record, so it can differ from the local preference above.
int hnet_lobby_allow_spectators() { return lobby_state()->info.allow_spectators; }
int hnet_lobby_max_spectators() { return lobby_state()->info.max_spectators; }
int hnet_lobby_spectator_count() { return lobby_state()->info.spectator_count; }
int hnet_lobby_local_is_spectator() { return lobby_state()->info.local_is_spectator; }
int hnet_lobby_spectator_slot_base() { return lobby_spectator_base(); }
int hnet_lobby_spectator_slot(int index) {
  // Added in 64 bits so that a base near INT32_MAX cannot overflow. With base 64, index 3 gives 67
  // and index 4 gives -1.
  int64_t seat = (int64_t)lobby_spectator_base() + index;
  return index >= 0 && index <= 3 && seat <= INT32_MAX ? (int)seat : -1;
}

int member_is_spectator(const char* player_id) {
  const HNetLobbyMember* m = lobby_member(player_id);
  return m && m->spectator;
}

int hnet_lobby_set_relay_host_pref(int flag) { return g_prefs.relay_host = flag ? 1 : 0; }
int hnet_lobby_relay_host_pref() { return g_prefs.relay_host; }

int hnet_lobby_report_desync(const HNetDesyncReport* r) {
  HNetLobbyState* s = lobby_state();
  // Needs the handshake but, unlike the seat commands, does not require being in a room.
  if (!r || !hnet_lobby_connected() || !s->handshake) return -1;
  char lobby[88], version[72], partition[192], exempt[1024];
  hnet_lobby_json_escape(s->info.lobby_id, lobby, sizeof lobby);
  hnet_lobby_json_escape(hnet_lobby_game_version(), version, sizeof version);
  hnet_lobby_json_escape(r->partition ? r->partition : "?", partition, 96);
  hnet_lobby_json_escape(r->mod_exempt ? r->mod_exempt : "", exempt, 512);
  const char* disc_fp = hnet_lobby_disc_fp();
  char message[1024];
  int n = snprintf(message, sizeof message,
                   "{\"op\":\"desync_report\",\"v\":1,\"lobby_id\":\"%s\",\"game_version\":\"%s\",\"tick\":%u,"
                   "\"partition\":\"%s\",\"mine\":\"%08x\",\"theirs\":\"%08x\",\"role\":\"%s\",\"disc_fp\":\"%s\","
                   "\"mod_exempt\":\"%s\"}",
                   lobby, version, r->tick, partition, r->mine, r->theirs, r->host ? "host" : "guest", disc_fp, exempt);
  // A return of 1024 or more means the text was cut, which would be broken JSON, so nothing is
  // sent.
  if (n < 0 || (size_t)n >= sizeof message) return -1;
  return send_now(message);
}
