// The callback-table slots of the online lobby: server address and
// connection, list scope, create and join, members, readiness, seats,
// spectators, sign-in, the match settings, address queries and the relay
// status line. Each first asks whether a two-seat LAN room is active and
// then answers for it or forwards to the lobby client.
#include <cstdio>
#include <cstring>

#include "net/online/account.h"
#include "net/online/host_ice.h"
#include "net/ice_agent.h"
#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_room.h"
#include "net/online/lobby/lobby_seats.h"
#include "net/os.h"
#include "net/online/stun.h"
#include "nethost/host/halcyn_netplay_internal.h"
#include "nethost/host/halcyn_netplay_mods.h"

using Ctx = void*;

// True for either side of a LAN room. Most slots test this first, so while one of the flags is set
// the online lobby's answers are hidden.
int hnh_lan_active() { return g_hnh.hosting_lan || g_hnh.joined_lan; }

// The one place that picks which room's caps count. Null means that there is no room or that its
// caps are not valid yet, and callers then use their stored setting or a default.
const HNetMatchCaps* hnh_valid_room_caps() {
  if (hnh_lan_active()) return hnh_lan_room_caps();
  const HNetMatchCaps* c = hnet_lobby_match_caps();
  return c && c->valid ? c : nullptr;
}

// Publishes the stored settings as the room's caps.
static int publish() {
  // The caps are built afresh from the stored settings, so a setter has to store its value before
  // it calls this. Whether the player is the host is for the caller to check.
  HNetMatchCaps caps;
  hnh_default_caps(&caps, nullptr);
  return hnet_lobby_set_match_caps(&caps);
}

static int in_online_lobby() { return !hnh_lan_active() && hnet_lobby_in_lobby(); }

// Server and connection ------------------------------------------------------

static const char* cb_default_url(Ctx) { return g_hnh.lobby_url[0] ? g_hnh.lobby_url : hnet_lobby_default_url(); }

// Only stores the address; a running connection is not touched, and the next cb_connect uses it. A
// null or empty address selects the client's default.
static int cb_set_url(Ctx, const char* url) {
  hnh_copy(g_hnh.lobby_url, sizeof g_hnh.lobby_url, url && *url ? url : hnet_lobby_default_url());
  return 0;
}

// Connects to the stored address if there is one, else to the client's default. The game identity
// is set before the connection is made and once more after it, whatever the result.
static int cb_connect(Ctx ctx) {
  hnet_lobby_set_game_identity(hnh_game_name(), hnh_game_identity());
  const int rc = hnet_lobby_connect(cb_default_url(ctx));
  hnet_lobby_set_game_identity(hnh_game_name(), hnh_game_identity());
  return rc;
}

static int cb_connected(Ctx) { return hnet_lobby_connected(); }
// This is the stage between the open connection and a lobby that is ready for use, so cb_connected
// already answers 1 during it.
static int cb_connecting(Ctx) { return hnet_lobby_connected() && !hnet_lobby_ready(); }

// The lobby client's name comes first, then the one the game's load_name supplies. The result is
// never null. A loaded name sits in a static buffer that the next such call overwrites, so the
// caller should copy it if it has to last.
static const char* cb_player_name(Ctx) {
  static char loaded[64];
  const char* shown = hnet_lobby_display_name();
  if (shown && *shown) return shown;
  loaded[0] = 0;
  if (g_hnh.h.load_name && g_hnh.h.load_name(g_hnh.h.user, loaded, (int)sizeof loaded) && loaded[0]) return loaded;
  return shown ? shown : "";
}

static void cb_set_player_name(Ctx, const char* name) {
  if (!name || !*name) {
    hnet_lobby_set_display_name("Player");
    return;
  }
  hnet_lobby_set_display_name(name);
  // The name read at start-up (cut to its field) comes back here: storing
  // it would only write over the user's own line, so only a new name is stored.
  char stored[64] = {};
  if (g_hnh.h.load_name && g_hnh.h.load_name(g_hnh.h.user, stored, (int)sizeof stored) && strcmp(stored, name) == 0)
    return;
  if (g_hnh.h.store_name) g_hnh.h.store_name(g_hnh.h.user, name);
}

// List -----------------------------------------------------------------------

static int cb_list_scope_set(Ctx, int scope) {
  // Only 1 and 2 are kept; any other value, such as 5 or -1, becomes 0.
  g_hnh.list_scope = scope == 1 || scope == 2 ? scope : 0;
  return 0;
}

static void cb_request_list(Ctx) { hnet_lobby_request_list(); }

// Addresses ------------------------------------------------------------------

static hnet_ipv4_row s_addresses[16];

// Refills the shared address table. The count is held to 0 to 16, so a failure gives no rows and a
// machine with more addresses than the table holds cannot lead an index past its end.
static int enumerate() {
  const int n = hnet_ipv4_enumerate(s_addresses, 16);
  g_hnh.local_address_count = n < 0 ? 0 : n > 16 ? 16 : n;
  return g_hnh.local_address_count;
}

// Gives the first address of a fresh enumeration. When there is none, it returns 0 with an empty
// text.
static int cb_local_ip(Ctx, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!enumerate()) return 0;
  hnh_copy(out, (size_t)size, s_addresses[0].address);
  return 1;
}

// The lookup runs inside this call, so the caller waits for it. A found address is kept and later
// calls return it without asking again.
static int cb_external_ip(Ctx, char* out, int size) {
  if (!out || size <= 0) return 0;
  if (!g_hnh.external_ip_done) {
    HNetStunConfig sc;
    hnet_external_ipv4_config_init(&sc);
    sc.timeout = 900;
    if (hnet_external_ipv4_discover(&sc, g_hnh.external_ip, sizeof g_hnh.external_ip) != 0) {
      // A failure leaves external_ip_done at 0, so the next call tries again. The caller gets a
      // text to show together with the result 0.
      g_hnh.external_ip[0] = 0;
      hnh_copy(out, (size_t)size, "Unavailable");
      return 0;
    }
    g_hnh.external_ip_done = 1;
  }
  hnh_copy(out, (size_t)size, g_hnh.external_ip);
  return g_hnh.external_ip[0] != 0;
}

static int cb_local_address_get(Ctx, int index, HalcynLauncherCNetplayLocalAddress* row) {
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  // Index 0 refreshes the table and the higher ones read what it left, so a caller should go from
  // 0 upwards until the result is 0. That way all rows of one pass come from the same enumeration.
  if (index == 0) enumerate();
  if (index < 0 || index >= g_hnh.local_address_count) return 0;
  hnh_copy(row->address, sizeof row->address, s_addresses[index].address);
  hnh_copy(row->label, sizeof row->label, s_addresses[index].name);
  return 1;
}

// Create and join ------------------------------------------------------------

static int create_seats(int players) {
  // Holds the requested seats between 2 and the online limit. With a limit of 4, a request for 1
  // gives 2, 3 stays 3 and 6 gives 4.
  if (players < 2) return 2;
  const int cap = hnh_online_cap();
  return players < cap ? players : cap;
}

// endpoint is read and written: an empty one is filled in below with a size of 64, so the caller
// has to pass a buffer of at least 64 bytes and not a constant text. A LAN room takes another path
// and ignores options.
static int cb_create(Ctx, const char* name, char* endpoint, const char* password, const HalcynLauncherCSettings* options,
                     int lan, int players) {
  if (!endpoint) return -1;
  if (lan) return hnh_cb_create_lan(name, endpoint, password, players);
  HNetMatchCaps caps;
  hnh_default_caps(&caps, options);
  const int seats = create_seats(players);
  // Kept for cb_lobby_max_slots, which uses it while the join information gives no usable seat
  // count.
  g_hnh.last_created_seats = seats;
  if (!endpoint[0]) hnh_copy(endpoint, 64, "0.0.0.0:7777");
  hnh_lan_reset();
  // The room name is the given one, else the game's own title, else a fixed text, so the lobby
  // does not get an empty name.
  const char* room = name && *name ? name : g_hnh.h.lobby_title && *g_hnh.h.lobby_title ? g_hnh.h.lobby_title : "Netplay Lobby";
  return hnet_lobby_create(room, hnh_game_name(), hnh_game_identity(), password ? password : "", endpoint, &caps, seats);
}

static int cb_join(Ctx, const char* id, const char* password, const char* bind) {
  // Any armed LAN launch is dropped first, even if the join is refused right after.
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  if (!id) return -1;
  if (strncmp(id, "lan:", 4) == 0) return -3;  // INTERIM: no LAN room to join before the LAN modes
  // These flags have to be 0 for the other slots to answer for the online room. They are cleared
  // only after the id was accepted, so a refused id leaves a LAN room as it was.
  g_hnh.hosting_lan = g_hnh.joined_lan = g_hnh.joined_direct = 0;
  return hnet_lobby_join(id, password ? password : "", bind);
}

static int cb_leave(Ctx) {
  halcyn_netplay_host_leave();
  return 0;
}

// Room -----------------------------------------------------------------------

static int cb_in_lobby(Ctx) { return hnh_lan_active() || hnet_lobby_in_lobby(); }
// Either LAN flag decides the answer, hosting first; the online lobby is asked only when neither
// is set.
static int cb_is_host(Ctx) { return g_hnh.hosting_lan ? 1 : g_hnh.joined_lan ? 0 : hnet_lobby_is_host(); }
// A LAN room has no member rows in this table, so the count is 0 and cb_member_get refuses each
// index.
static int cb_member_count(Ctx) { return hnh_lan_active() ? 0 : hnet_lobby_member_count(); }

// Clears the row before any test, so a refused index leaves zeros and no data of an earlier
// member.
static int cb_member_get(Ctx, int index, HalcynLauncherCNetplayMember* row) {
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  HNetLobbyMember m;
  if (hnh_lan_active() || !hnet_lobby_member_get(index, &m)) return 0;
  row->seat = m.slot;
  row->ready = m.ready;
  row->spectator = m.spectator;
  row->host = hnet_lobby_member_is_host(&m);
  hnh_copy(row->country, sizeof row->country, m.country);
  hnh_copy(row->name, sizeof row->name, m.display_name);
  const char* me = hnet_lobby_player_id();
  // The player's own id must not be empty, otherwise a member row with an empty id would be taken
  // for the local player.
  row->local = me && *me && strcmp(me, m.player_id) == 0;
  // Looked up by the member's slot, not by the row index, since the two can differ.
  row->latency_ms = hnet_lobby_member_latency_ms(m.slot);
  // Mod readiness stays unknown: this game publishes no mod plan.
  return 1;
}

// In a LAN room being seated counts as ready, so this is fixed at 1 there, and cb_set_ready
// changes nothing and returns 0.
static int cb_local_ready(Ctx) { return hnh_lan_active() ? 1 : hnet_lobby_local_ready(); }
static int cb_all_ready(Ctx) { return hnh_lan_active() ? 0 : hnet_lobby_all_ready(); }
static int cb_set_ready(Ctx, int ready) { return hnh_lan_active() ? 0 : hnet_lobby_set_ready(ready); }

// Moving, kicking and swapping belong to the online lobby. In a LAN room the requests are refused
// with -1, while the swap queries answer 0 for none pending.
static int cb_kick_member(Ctx, int seat) { return hnh_lan_active() ? -1 : hnet_lobby_kick(seat); }
static int cb_move_member(Ctx, int from, int to) { return hnh_lan_active() ? -1 : hnet_lobby_move(from, to); }
static int cb_seat_move_self(Ctx, int to) { return hnh_lan_active() ? -1 : hnet_lobby_seat_move_self(to); }
static int cb_seat_swap_request(Ctx, int to) { return hnh_lan_active() ? -1 : hnet_lobby_seat_swap_request(to); }
// In a LAN room name and seat are not written, so the caller may read them only after a nonzero
// result.
static int cb_seat_swap_incoming(Ctx, char* name, int size, int* seat) {
  return hnh_lan_active() ? 0 : hnet_lobby_seat_swap_incoming(name, size, seat);
}
static int cb_seat_swap_respond(Ctx, int accept) { return hnh_lan_active() ? -1 : hnet_lobby_seat_swap_respond(accept); }
static int cb_seat_swap_outgoing(Ctx) { return hnh_lan_active() ? 0 : hnet_lobby_seat_swap_outgoing(); }
static int cb_seat_swap_clear(Ctx) {
  if (!hnh_lan_active()) hnet_lobby_seat_swap_clear();
  return 1;
}

// Spectators -----------------------------------------------------------------

static int cb_allow_spectators_get(Ctx) { return hnet_lobby_allow_spectators_pref(); }
// In a LAN room the preference stays unchanged and the result is -1, although the getter above
// still reports it.
static int cb_allow_spectators_set(Ctx, int on) {
  if (hnh_lan_active()) return -1;
  hnet_lobby_set_allow_spectators(on);
  return 0;
}
static int cb_lobby_allow_spectators(Ctx) { return hnh_lan_active() ? 0 : hnet_lobby_allow_spectators(); }
static int cb_lobby_max_spectators(Ctx) { return hnh_lan_active() ? 0 : hnet_lobby_max_spectators(); }
static int cb_lobby_spectator_count(Ctx) { return hnh_lan_active() ? 0 : hnet_lobby_spectator_count(); }
static int cb_local_is_spectator(Ctx) { return hnh_lan_active() ? 0 : hnet_lobby_local_is_spectator(); }
// The LAN answer is -1 and not 0 because slots count from 0, so 0 would read as a real one.
static int cb_spectator_slot(Ctx, int index) { return hnh_lan_active() ? -1 : hnet_lobby_spectator_slot(index); }

// Sign-in --------------------------------------------------------------------

static int cb_account_available(Ctx) { return hnet_account_available(); }
static int cb_account_login_begin(Ctx) { return hnet_account_login_begin(); }
static int cb_account_state(Ctx) { return hnet_account_state(); }
static const char* cb_account_handle(Ctx) { return hnet_account_handle(); }
static const char* cb_account_username(Ctx) { return hnet_account_username(); }
static const char* cb_account_error(Ctx) { return hnet_account_error(); }
static void cb_account_sign_out(Ctx) { hnet_account_sign_out(); }
static int cb_account_set_handle(Ctx, const char* handle) { return hnet_account_set_handle(handle); }

// Errors ---------------------------------------------------------------------

static const char* cb_last_error(Ctx) {
  // An error set by this program hides the lobby client's until it is cleared. With neither there
  // is an empty text, never null.
  if (g_hnh.runtime_error[0]) return g_hnh.runtime_error;
  const HNetLobbyJoinInfo* j = hnet_lobby_join_info();
  return j && j->last_error[0] ? j->last_error : "";
}

// Clears both sources; if only the runtime error went, an older lobby error could show up in its
// place.
static void cb_clear_last_error(Ctx) {
  g_hnh.runtime_error[0] = 0;
  hnet_lobby_clear_last_error();
}

// Match settings -------------------------------------------------------------

static int cb_input_delay_get(Ctx) {
  // The room's value wins over the player's own, so a guest sees what the match will use. Both go
  // through the clamp.
  const HNetMatchCaps* c = hnh_valid_room_caps();
  return hnh_clamp_delay(c ? c->input_delay : g_hnh.input_delay);
}

static int cb_input_delay_set(Ctx, int frames) {
  // Stored before the host test, so -1 from here can also mean that the value was kept but not
  // published.
  g_hnh.input_delay = hnh_clamp_delay(frames);
  return in_online_lobby() && hnet_lobby_is_host() ? publish() : -1;
}

// Only an online lobby's caps are used; in a LAN room or outside any room the answer is the stored
// setting, normalised.
static int cb_input_prediction_get(Ctx) {
  const HNetMatchCaps* c = hnh_valid_room_caps();
  if (hnet_lobby_in_lobby() && c) return c->input_prediction;
  return hnh_norm_prediction(g_hnh.prediction);
}

static int cb_input_prediction_set(Ctx, int frames) {
  // Stored even for a guest in an online lobby. The guest then gets -1, and the room keeps the
  // host's value.
  g_hnh.prediction = hnh_norm_prediction(frames);
  if (!in_online_lobby()) return 0;
  return hnet_lobby_is_host() ? publish() : -1;
}

static int cb_rollback_get(Ctx) {
  const HNetMatchCaps* c = hnh_valid_room_caps();
  return hnet_lobby_in_lobby() && c ? c->rollback : g_hnh.rollback;
}

static int cb_rollback_set(Ctx, int on) {
  // Any nonzero value is stored as 1. As with the prediction setter, a guest's choice is kept but
  // answered with -1.
  g_hnh.rollback = on ? 1 : 0;
  if (!in_online_lobby()) return 0;
  return hnet_lobby_is_host() ? publish() : -1;
}

// Force TURN and force input relay: only the lobby host stores and publishes.
static int force_get(int stored, int HNetMatchCaps::*field) {
  // The pointer to member picks the caps field, so both force settings share this code. A LAN room
  // answers 0, and without caps the stored value counts.
  if (hnh_lan_active()) return 0;
  const HNetMatchCaps* c = hnh_valid_room_caps();
  return c ? c->*field : stored;
}

static int force_set(int* stored, int on) {
  if (hnh_lan_active()) return 0;
  // Unlike the prediction and rollback setters, this one refuses before it stores, so a player who
  // does not host cannot change the value.
  if (!hnet_lobby_in_lobby() || !hnet_lobby_is_host()) return -1;
  *stored = on ? 1 : 0;
  // Must follow the assignment, since the caps are built from the stored value.
  return publish();
}

static int cb_force_turn_get(Ctx) { return force_get(g_hnh.force_turn, &HNetMatchCaps::force_turn); }
static int cb_force_turn_set(Ctx, int on) { return force_set(&g_hnh.force_turn, on); }
static int cb_force_input_relay_get(Ctx) { return force_get(g_hnh.force_input_relay, &HNetMatchCaps::force_input_relay); }
static int cb_force_input_relay_set(Ctx, int on) { return force_set(&g_hnh.force_input_relay, on); }

static int cb_relay_host_get(Ctx) {
  if (hnh_lan_active()) return 0;
  const HNetMatchCaps* c = hnh_valid_room_caps();
  return hnet_lobby_in_lobby() && c ? c->relay_host : hnet_lobby_relay_host_pref();
}

// The setter stores the preference through the lobby client, and its own result is ignored. A
// guest or a player outside a lobby gets 0 with the preference kept; only an online host
// publishes.
static int relay_pref_set(int (*setter)(int), int on) {
  if (hnh_lan_active()) return 0;
  setter(on ? 1 : 0);
  return in_online_lobby() && hnet_lobby_is_host() ? publish() : 0;
}

static int cb_relay_host_set(Ctx, int on) { return relay_pref_set(hnet_lobby_set_relay_host_pref, on); }

static int cb_relay_via_ice_get(Ctx) {
  if (hnh_lan_active() || !hnet_host_ice_available()) return 0;
  const HNetMatchCaps* c = hnh_valid_room_caps();
  // In a room the ICE path counts only if the host relays at all. Outside one the plain preference
  // is shown, even with the relay switched off.
  if (hnet_lobby_in_lobby() && c) return c->relay_host && c->relay_via_ice;
  return hnet_lobby_relay_via_ice();
}

static int cb_relay_via_ice_set(Ctx, int on) { return relay_pref_set(hnet_lobby_set_relay_via_ice, on); }

// Without a variant table the count is 0, whatever variant_count says, so callers do not index a
// null table.
static int cb_session_variant_count(Ctx) { return g_hnh.h.variants ? g_hnh.h.variant_count : 0; }

// id may be null when only the label is wanted. For a bad index the result is null and *id is left
// unchanged.
static const char* cb_session_variant_label(Ctx, int index, int* id) {
  if (!g_hnh.h.variants || index < 0 || index >= g_hnh.h.variant_count) return nullptr;
  if (id) *id = g_hnh.h.variants[index].id;
  return g_hnh.h.variants[index].label;
}

static int cb_session_variant_get(Ctx) {
  const HNetMatchCaps* c = hnh_valid_room_caps();
  return hnet_lobby_in_lobby() && c ? (int)c->session_variant : g_hnh.session_variant;
}

static int cb_session_variant_set(Ctx, int id) {
  // All refusals come before the assignment, so -1 means that nothing changed. A LAN guest, an
  // online guest and anyone with a LAN launch armed cannot switch the variant.
  if (!hnh_variant_listed(id)) return -1;
  if (g_hnh.joined_lan || g_hnh.lan_launch_armed) return -1;
  if (in_online_lobby() && !hnet_lobby_is_host()) return -1;
  g_hnh.session_variant = id;
  // in_online_lobby is false in a LAN room, so a LAN host only stores the choice here and gets 0.
  return in_online_lobby() ? publish() : 0;
}

static int cb_lobby_max_slots(Ctx) {
  if (hnh_lan_active()) return 2;
  if (!hnet_lobby_in_lobby()) return 0;
  const HNetLobbyJoinInfo* j = hnet_lobby_join_info();
  // A reported count of 0 or 1 is not usable, and the number from the last cb_create takes its
  // place. If that is 0 too, the next line makes it 2. With a limit of 4, a reported 6 gives 4.
  int seats = j && j->max_slots > 1 ? j->max_slots : g_hnh.last_created_seats;
  if (seats < 2) seats = 2;
  const int cap = hnh_online_cap();
  return seats < cap ? seats : cap;
}

static int cb_create_max_slots(Ctx, int lan) {
  if (lan) return 2;
  const int cap = g_hnh.h.max_online_players;
  // 0 is passed on as no online play. A limit of 1 becomes 2, 5 stays 5 and 12 becomes 8.
  return cap <= 0 ? 0 : cap == 1 ? 2 : cap > 8 ? 8 : cap;
}

// -1 means that the game gives no threshold and so no default. With a threshold of 4, three
// players start with rollback on and four with it off.
static int cb_create_default_rollback(Ctx, int players) {
  if (g_hnh.h.rollback_threshold <= 0) return -1;
  return players < g_hnh.h.rollback_threshold ? 1 : 0;
}

// The slot speaks of allowed and the lobby client of blocked, hence the negation.
static void cb_local_launch_gate_set(Ctx, int allowed) { hnet_lobby_set_launch_blocked(!allowed); }

// Relay status ---------------------------------------------------------------

static const char* ice_state_word(const HNetHostIceStatusPeer* p, char* buf, size_t size) {
  // Every state other than completed and failed reads as "connecting". The text is written to the
  // caller's buffer and that same buffer is returned, so it has to be used before the next call
  // with it.
  if (p->state == HNET_ICE_COMPLETED) {
    if (p->path[0]) snprintf(buf, size, "connected (%s)", p->path);
    else snprintf(buf, size, "connected");
  } else {
    snprintf(buf, size, "%s", p->state == HNET_ICE_FAILED ? "failed" : "connecting");
  }
  return buf;
}

// Returns 1 when there is a line to show. On the first refusal out is not even cleared, so the
// text counts only after a 1.
static int cb_relay_status(Ctx, char* out, int size) {
  if (!out || size <= 0 || hnh_lan_active() || !hnet_lobby_in_lobby()) return 0;
  out[0] = 0;
  HNetHostIceStatus st;
  if (!hnet_lobby_host_ice_status(&st) || !st.mode) return 0;  // the host relay has no status call yet
  char word[48];
  // A guest has a single connection that matters, the one to the host in peer[0]. A host gets one
  // line per seat below.
  if (st.mode == HNET_HOST_ICE_GUEST) {
    if (st.peers <= 0) hnh_copy(out, (size_t)size, "Connecting to the host...");
    else if (st.peer[0].state == HNET_ICE_FAILED)
      hnh_copy(out, (size_t)size,
               "Connection to the host failed. Check that your firewall allows the game, then rejoin.");
    else snprintf(out, (size_t)size, "Connection to the host: %s.", ice_state_word(&st.peer[0], word, sizeof word));
    return 1;
  }
  if (st.peers <= 0) {
    hnh_copy(out, (size_t)size, "Waiting for guests to connect through you...");
    return 1;
  }
  size_t used = 0;
  for (int i = 0; i < st.peers && i < 8; i++) {
    // Seats count from 0 inside and from 1 on screen, so seat 1 that is still joining reads "Seat
    // 2: connecting".
    const int n = snprintf(out + used, (size_t)size - used, "%sSeat %d: %s", i ? "\n" : "", st.peer[i].seat + 1,
                           ice_state_word(&st.peer[i], word, sizeof word));
    // used moves on only after a whole line. A line that was cut stays outside it, and the closing
    // hint below starts at used and writes over it. This also keeps used below size, so the space
    // left is never 0.
    if (n < 0 || used + (size_t)n >= (size_t)size) break;
    used += (size_t)n;
  }
  if (st.completed < st.peers)
    snprintf(out + used, (size_t)size - used, "%s",
             "\nPlay starts once every seat is connected. A seat that stays on failed can't reach you; check its "
             "firewall.");
  return 1;
}

static int cb_none(Ctx) { return 0; }

// Fills the whole table: the slots of this file directly, the launch, mod and service slots
// through their own helpers.
void hnh_fill_table(HalcynLauncherCNetplayCallbacks* t) {
  // Has to come first. It makes each slot that nobody sets a null pointer, and after the helpers
  // it would wipe their entries.
  memset(t, 0, sizeof *t);
  t->default_url = cb_default_url;
  t->set_url = cb_set_url;
  t->connect = cb_connect;
  t->connected = cb_connected;
  t->pump = hnh_cb_pump;
  t->set_player_name = cb_set_player_name;
  t->player_name = cb_player_name;
  t->request_list = cb_request_list;
  t->local_ip = cb_local_ip;
  t->external_ip = cb_external_ip;
  t->create = cb_create;
  t->join = cb_join;
  t->leave = cb_leave;
  t->in_lobby = cb_in_lobby;
  t->is_host = cb_is_host;
  t->member_count = cb_member_count;
  t->member_get = cb_member_get;
  t->move_member = cb_move_member;
  t->local_ready = cb_local_ready;
  t->all_ready = cb_all_ready;
  t->set_ready = cb_set_ready;
  hnh_fill_launch_slots(t);
  t->local_address_get = cb_local_address_get;
  t->kick_member = cb_kick_member;
  t->last_error = cb_last_error;
  t->clear_last_error = cb_clear_last_error;
  t->input_delay_get = cb_input_delay_get;
  t->input_delay_set = cb_input_delay_set;
  t->force_input_relay_get = cb_force_input_relay_get;
  t->force_input_relay_set = cb_force_input_relay_set;
  t->lobby_max_slots = cb_lobby_max_slots;
  t->force_turn_get = cb_force_turn_get;
  t->force_turn_set = cb_force_turn_set;
  t->rollback_get = cb_rollback_get;
  t->rollback_set = cb_rollback_set;
  t->input_prediction_get = cb_input_prediction_get;
  t->input_prediction_set = cb_input_prediction_set;
  t->connecting = cb_connecting;
  t->need_mods_can_transfer = cb_none;  // transfers are asked for per row, not from the refusal
  hnh_fill_mod_slots(t);
  t->seat_move_self = cb_seat_move_self;
  t->seat_swap_request = cb_seat_swap_request;
  t->seat_swap_incoming = cb_seat_swap_incoming;
  t->seat_swap_respond = cb_seat_swap_respond;
  t->seat_swap_outgoing = cb_seat_swap_outgoing;
  t->seat_swap_clear = cb_seat_swap_clear;
  t->allow_spectators_get = cb_allow_spectators_get;
  t->allow_spectators_set = cb_allow_spectators_set;
  t->lobby_allow_spectators = cb_lobby_allow_spectators;
  t->lobby_max_spectators = cb_lobby_max_spectators;
  t->lobby_spectator_count = cb_lobby_spectator_count;
  t->local_is_spectator = cb_local_is_spectator;
  t->spectator_slot = cb_spectator_slot;
  t->account_available = cb_account_available;
  t->account_login_begin = cb_account_login_begin;
  t->account_state = cb_account_state;
  t->account_handle = cb_account_handle;
  t->account_username = cb_account_username;
  t->account_error = cb_account_error;
  t->account_sign_out = cb_account_sign_out;
  t->account_set_handle = cb_account_set_handle;
  t->list_scope_set = cb_list_scope_set;
  t->session_variant_count = cb_session_variant_count;
  t->session_variant_label = cb_session_variant_label;
  t->session_variant_get = cb_session_variant_get;
  t->session_variant_set = cb_session_variant_set;
  t->create_max_slots = cb_create_max_slots;
  t->create_default_rollback = cb_create_default_rollback;
  t->relay_host_get = cb_relay_host_get;
  t->relay_host_set = cb_relay_host_set;
  t->relay_status = cb_relay_status;
  t->local_launch_gate_set = cb_local_launch_gate_set;
  t->relay_via_ice_get = cb_relay_via_ice_get;
  t->relay_via_ice_set = cb_relay_via_ice_set;
  hnh_fill_service_slots(t);
}
