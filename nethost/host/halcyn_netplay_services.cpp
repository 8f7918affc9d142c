// The callback-table slots of the lobby services: the lobby list (online
// rows, and its diagnostics line), room chat and server chat, the online
// player list, the block list and chat reports, automatch and the name
// filter. Each copies the lobby client's record into the launcher's, field
// by field, cleared first and every text cut to its field.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/online/chat_filter.h"
#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_automatch.h"
#include "net/online/lobby/lobby_chat.h"
#include "net/online/lobby/lobby_list.h"
#include "nethost/host/halcyn_netplay_internal.h"

using Ctx = void*;

// A null or empty name is not rejected. The filtered copy is thrown away; just the filter's result
// matters, and a value above 0 means rejected.
static int cb_name_rejected(Ctx, const char* name) {
  if (!name || !*name) return 0;
  char copy[256];
  return hnet_chat_filter_copy(name, copy, sizeof copy) > 0;
}

// List -----------------------------------------------------------------------

// The online rows are listed in scopes 0 (any) and 2 (online only); the LAN
// rows (the local room and the beacons) follow them.
static int online_rows() { return g_hnh.list_scope == 1 ? 0 : hnet_lobby_list_count(); }

// Once per process: the switch is read at the first count; the last logged
// facts make the line appear only when one of them changes.
static struct {
  int read, on;
  // These start at -1, which no real count equals, so the first count is logged even when all of
  // its numbers are 0.
  int scope, server_rows, local_rows, beacons;
} s_list_debug = {0, 0, -1, -1, -1, -1};

// Clears the read flag as well, so the next count looks at the environment again.
void hnh_list_debug_reset() { s_list_debug = {0, 0, -1, -1, -1, -1}; }

static void list_debug(int server_rows, int local_rows, int beacons) {
  if (!s_list_debug.read) {
    s_list_debug.read = 1;
    // The second variable is consulted just when the first is unset. A first one set to "0"
    // therefore switches the line off whatever the second says.
    const char* v = getenv("HALCYN_NETPLAY_LIST_DEBUG");
    if (!v) v = getenv("SNESHALCYN_LOBBY_LIST_DEBUG");
    // The first character decides: "0" and "01" mean off, "1" and "yes" mean on.
    s_list_debug.on = v && v[0] != '0';
  }
  if (!s_list_debug.on) return;
  if (s_list_debug.scope == g_hnh.list_scope && s_list_debug.server_rows == server_rows &&
      s_list_debug.local_rows == local_rows && s_list_debug.beacons == beacons)
    return;
  // The facts are remembered before printing, so repeated counts with the same numbers stay
  // silent.
  s_list_debug.scope = g_hnh.list_scope;
  s_list_debug.server_rows = server_rows;
  s_list_debug.local_rows = local_rows;
  s_list_debug.beacons = beacons;
  // Indexed directly by list_scope, which must be 0, 1 or 2 in the order of these names.
  static const char* const kScopes[] = {"ANY", "LAN", "ONLINE"};
  fprintf(stderr, "[lobby-list] scope=%s server_rows=%d local_registry=%d lan_beacons=%d version=\"%s\" strict=%d\n",
          kScopes[g_hnh.list_scope], server_rows, local_rows, beacons, hnh_game_identity(),
          hnet_lobby_version_filter_strict());
}

static int cb_list_count(Ctx) {
  int local = 0, beacons = 0;
  // This has to be a statement of its own ahead of list_debug, because the LAN call fills local
  // and beacons.
  const int rows = online_rows() + hnh_lan_list_count(&local, &beacons);
  // The log gets the server's raw count, not the scoped one. In scope 1 with 5 server rows and 2
  // LAN rows, the function returns 2 and the line says server_rows=5.
  list_debug(hnet_lobby_list_count(), local, beacons);
  return rows;
}

static int cb_list_get(Ctx, int index, HalcynLauncherCNetplayLobbyEntry* row) {
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  HNetLobbyListEntry e;
  const int online = online_rows();
  // Uses the same split as cb_list_count: with 3 online rows, index 4 is LAN row 1. In scope 1
  // there are no online rows, so index 0 is already the first LAN row. The row is cleared by then
  // for both branches.
  if (index >= online) return hnh_lan_list_get(index - online, row);
  // A negative index gets past the LAN test above, as online is at least 0, and is stopped here
  // before it reaches the lobby client.
  if (index < 0 || !hnet_lobby_list_get(index, &e)) return 0;
  hnh_copy(row->id, sizeof row->id, e.lobby_id);
  hnh_copy(row->name, sizeof row->name, e.name);
  hnh_copy(row->game, sizeof row->game, e.game_name);
  hnh_copy(row->version, sizeof row->version, e.game_version);
  row->players = e.player_count;
  row->max_players = e.max_slots;
  row->locked = e.has_password;
  int measured = 0;
  // Fetched by index and not from the entry. A negative latency is not flagged as an estimate
  // below, since there is no number to mark.
  row->latency_ms = hnet_lobby_list_latency_ms(index, &measured);
  // The launcher marks a latency that no probe measured ("~%d ms").
  row->latency_estimate = row->latency_ms >= 0 && !measured;
  hnh_copy(row->country, sizeof row->country, e.host_country);
  row->allow_spectators = e.allow_spectators;
  row->max_spectators = e.max_spectators;
  row->spectators = e.spectator_count;
  return 1;
}

// Chat -----------------------------------------------------------------------

// One line of a ring (room chat or server chat) into the launcher's record.
static int copy_line(int (*get)(int, HNetLobbyChatLine*), int index, HalcynLauncherCNetplayChatMessage* row) {
  // The getter picks the ring, so both chats share one conversion. When it fails, the row stays
  // cleared and the result is 0.
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  HNetLobbyChatLine l;
  if (!get(index, &l)) return 0;
  hnh_copy(row->name, sizeof row->name, l.from);
  hnh_copy(row->message_id, sizeof row->message_id, l.mid);
  hnh_copy(row->account, sizeof row->account, l.from_account);
  hnh_copy(row->text, sizeof row->text, l.text);
  row->own = l.own;
  row->system = l.system;
  row->sequence = l.seq;
  return 1;
}

static int cb_chat_send(Ctx, const char* text) { return hnet_lobby_send_chat(text); }
static int cb_chat_count(Ctx) { return hnet_lobby_chat_count(); }
static int cb_chat_get(Ctx, int index, HalcynLauncherCNetplayChatMessage* row) {
  return copy_line(hnet_lobby_chat_get, index, row);
}

static int cb_server_chat_send(Ctx, const char* text) {
  // Server chat needs the online connection and is refused with -1 during a LAN room. Room chat
  // above has no such test and goes straight to the lobby client.
  if (hnh_lan_active() || !hnet_lobby_connected()) return -1;
  return hnet_lobby_send_server_chat(text);
}
static int cb_server_chat_count(Ctx) { return hnet_lobby_server_chat_count(); }
static int cb_server_chat_get(Ctx, int index, HalcynLauncherCNetplayChatMessage* row) {
  return copy_line(hnet_lobby_server_chat_get, index, row);
}

static int cb_chat_report(Ctx, const char* const* ids, int count, const char* reason, const char* note) {
  return hnet_lobby_report_chat(ids, count, reason, note);
}
static int cb_set_blocks(Ctx, const char* ids) { return hnet_lobby_set_blocks(ids); }

// Online players -------------------------------------------------------------

static int cb_online_count(Ctx) { return hnet_lobby_connected() ? hnet_lobby_online_count() : 0; }
static int cb_online_get(Ctx, int index, HalcynLauncherCNetplayOnlinePlayer* row) {
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  HNetLobbyOnlineEntry e;
  if (!hnet_lobby_online_get(index, &e)) return 0;
  hnh_copy(row->name, sizeof row->name, e.display_name);
  hnh_copy(row->account, sizeof row->account, e.account);
  hnh_copy(row->country, sizeof row->country, e.country);
  hnh_copy(row->lobby, sizeof row->lobby, e.lobby_name);
  // Derived from the lobby id, not from the name copied above, so a lobby with an empty name still
  // counts.
  row->in_lobby = e.lobby_id[0] != 0;
  row->hosting = e.hosting;
  const char* me = hnet_lobby_player_id();
  // The tag is matched as the leading part of the local player id: tag "ab12" fits id "ab12cd34".
  // An empty tag must be ruled out first, because strncmp over 0 characters reports a match and
  // would mark that row as the local player.
  row->local = e.tag[0] && me && strncmp(me, e.tag, strlen(e.tag)) == 0;
  return 1;
}

// Automatch ------------------------------------------------------------------

static int cb_automatch_available(Ctx) {
  // This query has a side effect: while connected with no rulesets known, each call asks the
  // server for them. Calling it repeatedly is what fills the list that cb_automatch_ruleset_get
  // reads.
  if (hnet_lobby_connected() && hnet_lobby_automatch_ruleset_count() == 0) hnet_lobby_automatch_request_rulesets();
  return hnet_lobby_automatch_available();
}
static int cb_automatch_ruleset_count(Ctx) { return hnet_lobby_automatch_ruleset_count(); }
static int cb_automatch_ruleset_get(Ctx, int index, HalcynLauncherCNetplayAutomatchRuleset* row) {
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  HNetAutomatchRuleset r;
  if (!hnet_lobby_automatch_ruleset_get(index, &r)) return 0;
  hnh_copy(row->id, sizeof row->id, r.id);
  hnh_copy(row->label, sizeof row->label, r.label);
  hnh_copy(row->description, sizeof row->description, r.caps_summary);
  hnh_copy(row->release, sizeof row->release, r.game_version);
  // Fixed at 2; the ruleset record is not consulted for it.
  row->players = 2;
  return 1;
}

// This game has no mod operations, so only the config's check can refuse
// before the queue request; no exemptions are declared.
static int cb_automatch_queue(Ctx, const char* ruleset_id) {
  // The check is optional. Without one, the request goes straight to the queue.
  if (g_hnh.h.automatch_check) {
    char reason[160] = "";
    // A nonzero result refuses. A null ruleset id is passed as an empty string, so the check need
    // not handle null.
    if (g_hnh.h.automatch_check(g_hnh.h.user, ruleset_id ? ruleset_id : "", reason, (int)sizeof reason)) {
      // The refusal is recorded with the lobby client before returning, with a general text when
      // the check left the reason empty.
      hnet_lobby_automatch_refuse_local(reason[0] ? reason : "Turn off sim-affecting mods to queue");
      return -1;
    }
  }
  // The 0 and nullptr are the empty exemption list. Every nonzero result becomes -1.
  return hnet_lobby_automatch_queue(ruleset_id ? ruleset_id : "", 0, nullptr) != 0 ? -1 : 0;
}
static void cb_automatch_cancel(Ctx) { hnet_lobby_automatch_cancel(); }
static int cb_automatch_state(Ctx) { return hnet_lobby_automatch_state(); }
static int cb_automatch_queued_secs(Ctx) { return hnet_lobby_automatch_queued_secs(); }
static int cb_automatch_pool(Ctx) { return hnet_lobby_automatch_pool(); }
static int cb_automatch_found_get(Ctx, HalcynLauncherCNetplayAutomatchFound* row) {
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  HNetAutomatchFound f;
  if (!hnet_lobby_automatch_found_get(&f)) return 0;
  hnh_copy(row->name, sizeof row->name, f.opponent);
  hnh_copy(row->country, sizeof row->country, f.opponent_country);
  hnh_copy(row->queue_label, sizeof row->queue_label, f.label);
  // An estimate of 0 or less means there is none and becomes -1, so the launcher does not show 0
  // ms: 45 stays 45, 0 turns into -1.
  row->latency_ms = f.est_rtt_ms > 0 ? f.est_rtt_ms : -1;
  row->seconds_left = f.accept_secs;
  return 1;
}
static void cb_automatch_accept(Ctx, int accept) { hnet_lobby_automatch_accept(accept); }
static const char* cb_automatch_error(Ctx) { return hnet_lobby_automatch_error(); }

// Writes just the slots named here and leaves the others as they are. The list and room chat slots
// are also taken over by hnh_fill_room4_slots, which must run after this on the same table: it
// keeps these as its fallback, and the reverse order would overwrite its own.
void hnh_fill_service_slots(HalcynLauncherCNetplayCallbacks* t) {
  t->list_count = cb_list_count;
  t->list_get = cb_list_get;
  t->chat_send = cb_chat_send;
  t->chat_count = cb_chat_count;
  t->chat_get = cb_chat_get;
  t->online_count = cb_online_count;
  t->online_get = cb_online_get;
  t->server_chat_send = cb_server_chat_send;
  t->server_chat_count = cb_server_chat_count;
  t->server_chat_get = cb_server_chat_get;
  t->name_rejected = cb_name_rejected;
  t->chat_report = cb_chat_report;
  t->set_blocks = cb_set_blocks;
  t->automatch_available = cb_automatch_available;
  t->automatch_ruleset_count = cb_automatch_ruleset_count;
  t->automatch_ruleset_get = cb_automatch_ruleset_get;
  t->automatch_queue = cb_automatch_queue;
  t->automatch_cancel = cb_automatch_cancel;
  t->automatch_state = cb_automatch_state;
  t->automatch_queued_secs = cb_automatch_queued_secs;
  t->automatch_pool = cb_automatch_pool;
  t->automatch_found_get = cb_automatch_found_get;
  t->automatch_accept = cb_automatch_accept;
  t->automatch_error = cb_automatch_error;
}
