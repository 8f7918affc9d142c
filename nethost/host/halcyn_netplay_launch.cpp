// Launch planning and fill: the match caps the adapter publishes, the seat
// plan that turns a lobby's seated members into session seats, and the
// launch record filled for an online match or an armed LAN launch.
#include <cstdio>
#include <cstring>

#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_room.h"
#include "net/online/lobby/lobby_seats.h"
#include "nethost/host/halcyn_netplay_internal.h"
#include "nethost/host/halcyn_netplay_mods.h"

using Ctx = void*;

// Stored settings come first, then the engine's caps_fill may change them, so delay and prediction
// are brought into range a second time. The relay fields are written after the hook and therefore
// override whatever it put there. options can be null, as in cb_push_match_caps, and is handed to
// the hook that way.
void hnh_default_caps(HNetMatchCaps* caps, const HalcynLauncherCSettings* options) {
  memset(caps, 0, sizeof *caps);
  caps->valid = 1;
  caps->rollback = g_hnh.rollback;
  caps->session_variant = (uint32_t)g_hnh.session_variant;
  caps->input_delay = hnh_clamp_delay(g_hnh.input_delay);
  caps->input_prediction = hnh_norm_prediction(g_hnh.prediction);
  if (g_hnh.h.caps_fill) {
    g_hnh.h.caps_fill(g_hnh.h.user, options, caps);
    caps->input_delay = hnh_clamp_delay(caps->input_delay);
    caps->input_prediction = hnh_norm_prediction(caps->input_prediction);
  }
  caps->force_turn = g_hnh.force_turn;
  caps->force_input_relay = g_hnh.force_input_relay;
  caps->relay_host = hnet_lobby_relay_host_pref();
  caps->relay_via_ice = hnet_lobby_relay_via_ice();
  hnh_mods_publish(caps);
}

// Mode 1 keeps each lobby slot as its session seat; other modes put the host in seat 0 and the
// rest after it in slot order. Take slots 3, 1, 5 with host 3 and local 5. Mode 1 gives mask 42
// (bits 1, 3, 5), 6 seats and local seat 5. Otherwise the map starts 3, 1, 5, with mask 7, 3 seats
// and local seat 2.
void halcyn_netplay_plan_session_slots(int mode, const int* lobby_slots, int count, int host_slot, int local_slot,
                                       int host_is_local, HalcynSeatPlan* out) {
  out->local_seat = -1;
  out->seats = 0;
  out->mask = 0;
  for (int& m : out->map) m = -1;
  out->last = -1;
  int seen = 0;  // bit per lobby slot already taken
  int sorted[8];
  int n = 0;
  // A null list counts as empty. Slots outside 0 to 7 and repeated ones are skipped, so sorted
  // holds at most 8 different values.
  for (int i = 0; lobby_slots && i < count && n < 8; i++) {
    const int s = lobby_slots[i];
    if (s < 0 || s > 7 || (seen & (1 << s))) continue;
    seen |= 1 << s;
    sorted[n++] = s;
  }
  // Sorting makes the plan independent of the order in which a peer lists the members, so peers
  // with the same slots get the same seats.
  for (int i = 1; i < n; i++)  // insertion sort: at most 8 slots
    for (int j = i; j > 0 && sorted[j - 1] > sorted[j]; j--) {
      const int t = sorted[j];
      sorted[j] = sorted[j - 1];
      sorted[j - 1] = t;
    }
  if (mode == 1) {
    for (int i = 0; i < n; i++) {
      out->map[sorted[i]] = sorted[i];
      out->mask |= 1 << sorted[i];
    }
    out->seats = n ? sorted[n - 1] + 1 : 0;
    out->local_seat = local_slot;
  } else {
    // Seat 0 is the host's even if its slot is not in the list. A host without a player slot
    // passes -1, so players in slots 1 and 2 give a map of -1, 1, 2.
    out->map[0] = host_slot;
    out->seats = 1;
    if (host_is_local) out->local_seat = 0;
    for (int i = 0; i < n; i++) {
      if (sorted[i] == host_slot) continue;
      // When the host is not among 8 listed slots there would be 9 seats; this stops before the
      // map overflows.
      if (out->seats >= 8) break;
      out->map[out->seats] = sorted[i];
      // If the local slot is not in the list, local_seat stays -1, which cb_fill_launch takes as a
      // reason to refuse.
      if (sorted[i] == local_slot && !host_is_local) out->local_seat = out->seats;
      out->seats++;
    }
    out->mask = (1 << out->seats) - 1;
  }
  // The floor comes after the mask, so a lone host gets 2 seats with only bit 0 set.
  if (out->seats < 2) out->seats = 2;
}

// Slots ----------------------------------------------------------------------

static int cb_push_match_caps(Ctx) {
  // Not being an online host is no error here, so the answer is 0 and nothing is sent.
  if (hnh_lan_active() || !hnet_lobby_in_lobby() || !hnet_lobby_is_host()) return 0;
  HNetMatchCaps caps;
  hnh_default_caps(&caps, nullptr);
  return hnet_lobby_set_match_caps(&caps);
}

static int cb_request_start(Ctx, const HalcynLauncherCSettings* options) {
  HNetMatchCaps caps;
  hnh_default_caps(&caps, options);
  return hnet_lobby_request_start(&caps);  // a LAN room's start is its own slot
}

static int cb_launch_pending(Ctx) { return g_hnh.lan_launch_armed ? 1 : hnet_lobby_launch_pending(); }

static int cb_clear_launch_pending(Ctx) {
  // Drops both kinds of launch, so the caller need not know which was pending.
  memset(&g_hnh.lan_launch, 0, sizeof g_hnh.lan_launch);
  g_hnh.lan_launch_armed = 0;
  hnet_lobby_clear_launch_pending();
  return 0;
}

// Logs a refusal once per session id, sets its code and drops the launch.
static int refuse(uint32_t session, const char* why, const char* code) {
  // The separate flag is needed because before the first refusal the stored id means nothing and
  // could equal this session's.
  if (!g_hnh.refused_logged || g_hnh.refused_session != session) {
    fprintf(stderr, "netplay: refusing to launch session %u - %s\n", session, why);
    g_hnh.refused_session = session;
    g_hnh.refused_logged = 1;
  }
  halcyn_netplay_host_set_runtime_error(code);
  hnet_lobby_clear_launch_pending();
  return 0;
}

static int fill_lan(HalcynLauncherCNetplayLaunch* out) {
  hnh_mod_set_sync_step();
  if (!hnh_room_mods_ready()) return 0;  // the check set the error; the launch stays armed
  if (!hnh_variant_listed(g_hnh.lan_launch.session_variant)) {
    halcyn_netplay_host_set_runtime_error("unsupported_session_variant");
    return 0;
  }
  *out = g_hnh.lan_launch;
  out->force_input_relay = 0;
  out->seat_capacity = 2;
  out->players = 2;
  return 1;
}

static int seat_capacity(const HNetLobbyLaunch* l) {
  const int cap = hnh_online_cap();
  // The launch's own slot count comes first, then the size of the room last created here, then 2.
  // Values of 1 or less are passed over: max_slots 0 with 4 seats created gives 4, if the online
  // cap allows it.
  const int seats = l->max_slots > 1 ? l->max_slots : g_hnh.last_created_seats > 1 ? g_hnh.last_created_seats : 0;
  if (!seats) return 2;
  return seats < cap ? seats : cap;
}

static int cb_fill_launch(Ctx, HalcynLauncherCNetplayLaunch* out) {
  if (!out) return 0;
  if (g_hnh.lan_launch_armed) return fill_lan(out);
  HNetLobbyLaunch l;
  if (!hnet_lobby_try_fill_launch(&l)) return 0;
  const HNetMatchCaps* caps = hnh_valid_room_caps();
  // Without valid room caps the launch is not refused but left pending, so a later call can still
  // fill it.
  if (!caps) return 0;
  const uint32_t session = (uint32_t)l.session_id;
  if (!hnh_variant_listed((int)caps->session_variant))
    return refuse(session, "the host selected a connection type this build cannot run", "unsupported_session_variant");
  if (!g_hnh.mods && (caps->mod_plan_count > 0 || caps->mod_set[0]))
    return refuse(session, "the host requires mods and this build has no mod support", "mods_unsupported");
  // The sync step runs before the readiness test, so the test sees its latest progress.
  hnh_mod_set_sync_step();
  if (!hnh_room_mods_ready())
    return refuse(session, "the host's mod configuration could not be matched", "mod_set_mismatch");

  // The record is cleared only now, so the exits above leave the caller's copy untouched.
  memset(out, 0, sizeof *out);
  out->launched = 1;
  out->session_id = session;
  out->local_seat = l.local_slot;
  out->input_player = g_hnh.h.input_player;
  out->input_delay = hnh_clamp_delay(caps->input_delay);
  out->prediction = hnh_norm_prediction(caps->input_prediction);
  out->rollback = caps->rollback;
  out->session_variant = (int32_t)caps->session_variant;
  out->force_turn = caps->force_turn;
  out->force_input_relay = l.server_input_relay;
  out->lan_hub = 0;
  out->ice_hub = l.host_ice;
  out->seat_capacity = seat_capacity(&l);
  out->spectator = l.local_is_spectator;
  out->host_in_gallery = l.host_spectates;
  const int is_host = hnet_lobby_is_host();

  int skip_spectator = 0;
  if (out->host_in_gallery) {
    // In mode 1 the seat number is the lobby slot, so a host without a player slot has no seat to
    // take.
    if (g_hnh.h.seat_plan_mode == 1)
      return refuse(session, "the host is in the gallery and this engine maps session slots to seats",
                    "host_spectates_unsupported");
    // The host in the gallery still needs session seat 0, on top of the players' seats. On the
    // host itself the spectator mark is removed, because it runs that seat.
    out->seat_capacity += 1;
    if (is_host) {
      out->local_seat = 0;
      out->spectator = 0;
      skip_spectator = 1;
    }
  }
  if (out->spectator && !skip_spectator) {
    const int wire = hnet_lobby_local_wire_slot();
    if (wire < 1) {
      fprintf(stderr,
              "netplay: refusing to launch as a spectator - the host published no spectator relay slot (lobby seat "
              "%d)\n",
              l.local_slot);
      return 0;
    }
    out->relay_seat = wire;
  }

  int slots[8];
  int n = 0, host_slot = -1;
  int local_slot = out->spectator ? -1 : l.local_slot;
  const char* host_id = hnet_lobby_host_player_id();
  const char* me = hnet_lobby_player_id();
  HNetLobbyMember m;
  for (int i = 0; i < hnet_lobby_member_count() && n < 8; i++) {
    // Only seated players enter the plan; spectators and slots outside 0 to 7 are left out.
    if (!hnet_lobby_member_get(i, &m) || m.spectator || m.slot < 0 || m.slot > 7) continue;
    slots[n++] = m.slot;
    if (host_id && *host_id && strcmp(m.player_id, host_id) == 0) host_slot = m.slot;
    // The member table's slot replaces the one from the launch when this player's row is found.
    if (!out->spectator && me && *me && strcmp(m.player_id, me) == 0) local_slot = m.slot;
  }
  HalcynSeatPlan plan;
  const int host_is_local = is_host && out->local_seat >= 0 && !out->spectator;
  halcyn_netplay_plan_session_slots(g_hnh.h.seat_plan_mode, slots, n, host_slot, local_slot, host_is_local, &plan);
  if (!out->spectator) {
    if (plan.local_seat < 0) {
      fprintf(stderr, "netplay: refusing to launch session %u - %s\n", session, "this peer is not in the start's seat table");
      halcyn_netplay_host_set_runtime_error("not_in_seat_table");
      hnet_lobby_clear_launch_pending();
      return 0;
    }
    out->local_seat = plan.local_seat;
  }
  out->players = l.player_count > 0 ? l.player_count : out->seat_capacity;
  // Outside mode 1 the plan's seat count is final and includes a gallery host. In mode 1 it can
  // only raise the number: slots 0 and 3 need 4 seats although just two people play.
  if (g_hnh.h.seat_plan_mode != 1 || plan.seats > out->players) out->players = plan.seats;
  if (out->seat_capacity < out->players) out->seat_capacity = out->players;
  out->seat_map_present = 1;
  memcpy(out->seat_map, plan.map, sizeof out->seat_map);
  out->seat_mask = plan.mask;
  out->reserved3 = plan.last;
  hnh_copy(out->bind_endpoint, sizeof out->bind_endpoint, l.match_bind);
  hnh_copy(out->peer_endpoint, sizeof out->peer_endpoint, l.match_peer);
  // The engine's hook runs last, so it gets the finished record and its changes stand.
  if (g_hnh.h.launch_fill) g_hnh.h.launch_fill(g_hnh.h.user, caps, out);
  return 1;
}

void hnh_fill_launch_slots(HalcynLauncherCNetplayCallbacks* t) {
  t->request_start = cb_request_start;
  t->launch_pending = cb_launch_pending;
  t->clear_launch_pending = cb_clear_launch_pending;
  t->fill_launch = cb_fill_launch;
  t->push_match_caps = cb_push_match_caps;
}
