// The lobby room's plain rules: start-sequence figures, edit clamps, the
// PLAY gate, the room address split, the decline countdown and seat drops.
#include "launcher/ui/netplay/launcher_lobby_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/ui/netplay/launcher_netplay.h"

// Works out match timing, the PLAY gate and seat moves without drawing and without keeping state
// of its own. lobby_start_match chains the automatic rules: the delay comes from the rollback
// choice and the largest peer latency, and the prediction comes from the delay. lobby_seat_drop
// finds the view that owns each seat number and lets a SeatDrop make at most one request or write
// a refusal. Results are return values, model fields, or text in a status buffer the caller owns.
int lobby_clamp_input_delay(int frames) { return std::clamp(frames, kLobbyDelayMin, kLobbyDelayMax); }

int lobby_clamp_input_prediction(int frames) {
  return std::clamp(frames, kLobbyPredictionMin, kLobbyPredictionMax);
}

// With rollback the bounds are exclusive: 49 ms gives 4, 50 ms gives 5, and 200 ms or more gives
// 10. Without it the division rounds up: 100 ms gives 132 / 33 + 3 = 7, and the cap of 20 is
// reached at 529 ms.
int lobby_auto_input_delay(int rtt_ms, bool rollback) {
  if (rollback) {
    static constexpr struct { int below_ms, delay; } kSteps[] = {{50, 4}, {80, 5}, {120, 7}, {160, 8}, {200, 9}};
    for (const auto& s : kSteps)
      if (rtt_ms < s.below_ms) return s.delay;
    return 10;
  }
  // No measured latency counts like 1 ms, which also comes to 4.
  if (rtt_ms <= 0) return 4;
  return std::min((rtt_ms + 32) / 33 + 3, kLobbyDelayMax);
}

// A delay of 4 gives 8 and a delay of 1 gives 6; from 12 upward the cap holds it at 16.
int lobby_auto_input_prediction(int delay) { return std::min(std::max(delay, 2) + 4, kLobbyPredictionMax); }

int lobby_max_peer_rtt(const HalcynLauncherCNetplayCallbacks* t) {
  if (!t || !t->member_count || !t->member_get) return 0;
  int rtt = 0;
  const int n = t->member_count(t->context);
  for (int i = 0; i < n; ++i) {
    HalcynLauncherCNetplayMember row{};
    // A return of 0 means the row was not filled, so it is skipped.
    if (t->member_get(t->context, i, &row) == 0) continue;
    if (!row.local && row.latency_ms > rtt) rtt = row.latency_ms;
  }
  return rtt;
}

// The order decides what the host reads when several things are wrong: a lack of players first,
// then the host's own ROM and files, then what the others still have to do. The texts are literals
// and need no freeing.
const char* lobby_play_blocked_reason(const LobbyPlayGate& g) {
  if (g.seated < 2) return "Waiting for another player to join";
  if (g.rom_missing) return "Select your copy of the game first";
  if (g.local_files_missing != 0) return "Select the files this lobby's mods need first";
  if (g.not_ready != 0) return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
  if (g.files_missing != 0) return "Waiting for every player to select the files this lobby's mods need";
  return nullptr;
}

void lobby_split_endpoint(const char* endpoint, char* address, size_t address_size, char* port, size_t port_size) {
  // The split cuts this copy, so the caller's endpoint is untouched. A null endpoint gives an
  // empty address and port 7777.
  char addr[64];
  std::snprintf(addr, sizeof addr, "%s", endpoint ? endpoint : "");
  const char* port_text = "7777";
  // Searching from the right keeps earlier colons in the address: "a:b:9" gives "a:b" and "9".
  if (char* colon = std::strrchr(addr, ':')) {
    *colon = '\0';
    port_text = colon + 1;
  }
  char p[16];
  std::snprintf(p, sizeof p, "%s", port_text);
  std::snprintf(address, address_size, "%s", addr);
  std::snprintf(port, port_size, "%s", p);
}

int lobby_decline_seconds_left(double until, double now) {
  if (now >= until) return 0;
  // The added 1 keeps the answer above 0 while the window is open; with 0.4 s left it is 0 + 1 =
  // 1.
  return static_cast<int>(until - now) + 1;
}

namespace {

// Null for a seat outside every view. That check has to pass before lobby_member_at or
// lobby_occupied may index with the seat.
const LobbySeatView* lobby_view_of(const LobbySeatView* views, int view_count, int seat) {
  for (int i = 0; i < view_count; ++i) {
    const int place = seat - views[i].slot_base;
    if (place >= 0 && place < views[i].count) return &views[i];
  }
  return nullptr;
}

const HalcynLauncherCNetplayMember& lobby_member_at(const LobbySeatView* v, int seat) {
  return v->members[seat - v->slot_base];
}

bool lobby_occupied(const LobbySeatView* v, int seat) {
  const int place = seat - v->slot_base;
  // Without a present array, a non-empty name marks the place as taken.
  if (v->present) return v->present[place] != 0;
  return v->members[place].name[0] != '\0';
}

// Borrows every pointer for the length of one drop. Its methods write to status only on a refusal
// or failure, so a successful request leaves the earlier text alone.
struct SeatDrop {
  const HalcynLauncherCNetplayCallbacks* t;
  const LobbySeatView* target;
  int from, to;
  char* status;
  size_t status_size;

  int number() const { return to - target->slot_base + 1; }
  void say_room_needs_host() const {
    std::snprintf(status, status_size, "This room cannot run the match with the host in the spectator table.");
  }
  void move_by_host(const char* name) const {
    if (t->move_member(t->context, from, to) != 0)
      std::snprintf(status, status_size, "Could not move %s to %s%d.", name, target->prefix, number());
  }
  void swap() const {
    if (!t->seat_swap_request) {
      std::snprintf(status, status_size, "%s%d is taken.", target->prefix, number());
      return;
    }
    if (t->seat_swap_request(t->context, to) != 0)
      std::snprintf(status, status_size, "Could not ask %s to swap seats.", lobby_member_at(target, to).name);
  }
  // A free seat is taken directly; a taken one becomes a swap request to its occupant.
  void plain_move() const {
    if (lobby_occupied(target, to)) {
      swap();
      return;
    }
    if (!t->seat_move_self || t->seat_move_self(t->context, to) != 0)
      std::snprintf(status, status_size, "Could not move to %s%d (seat refused by the host).", target->prefix,
                    number());
  }
};

}  // namespace

// Seats outside the views and missing tables are ignored without a message. The host, when a
// spectator seat is involved, and a spectator dropping onto the host's seat are handled apart,
// since both can change whether the host plays; other drops of one's own row are plain moves.
void lobby_seat_drop(const HalcynLauncherCNetplayCallbacks* t, const LobbySeatView* views, int view_count, int from,
                     int to, bool local_hosts, char* status, size_t status_size) {
  if (!t || !views) return;
  const LobbySeatView* source = lobby_view_of(views, view_count, from);
  const LobbySeatView* target = lobby_view_of(views, view_count, to);
  if (!source || !target) return;
  const HalcynLauncherCNetplayMember& dragged = lobby_member_at(source, from);
  const SeatDrop drop{t, target, from, to, status, status_size};
  if (!dragged.local) {
    // Only the host moves other players.
    if (local_hosts && from != to && t->move_member) drop.move_by_host(dragged.name);
    return;
  }
  if (from == to) return;
  const bool may_spectate = t->host_may_spectate && t->host_may_spectate(t->context) != 0;
  // A host going to or from the spectator table uses move_member where that is allowed and
  // available. Where it is not allowed, the move back into play stays open and only the spectator
  // target is refused.
  if (local_hosts && (source->spectator || target->spectator)) {
    if (may_spectate) {
      if (t->move_member)
        drop.move_by_host(dragged.name);
      else
        drop.plain_move();
    } else if (target->spectator) {
      drop.say_room_needs_host();
    } else {
      drop.plain_move();
    }
    return;
  }
  if (!local_hosts && source->spectator && lobby_occupied(target, to) && lobby_member_at(target, to).host) {
    // The host would leave play.
    if (may_spectate)
      drop.swap();
    else
      drop.say_room_needs_host();
    return;
  }
  drop.plain_move();
}

// The order matters, as each step feeds the next: with rollback on and 100 ms to the slowest peer,
// the delay becomes 7 and the prediction 11. Values marked manual are left as they are.
void lobby_start_match(LauncherModel* m) {
  const HalcynLauncherCNetplayCallbacks* t = m ? m->netplay : nullptr;
  if (!t) return;
  char* status = m->np.status;
  if (t->rollback_set) t->rollback_set(t->context, m->room_rollback ? 1 : 0);
  const int rtt = lobby_max_peer_rtt(t);
  if (!m->lobby_manual_delay && t->input_delay_set) {
    m->lobby_input_delay = lobby_auto_input_delay(rtt, m->room_rollback != 0);
    t->input_delay_set(t->context, m->lobby_input_delay);
  }
  if (m->room_rollback && !m->lobby_manual_prediction && t->input_prediction_set) {
    m->lobby_prediction = lobby_auto_input_prediction(m->lobby_input_delay);
    t->input_prediction_set(t->context, m->lobby_prediction);
  }
  if (t->set_ready) t->set_ready(t->context, !t->lobby_mods_missing || t->lobby_mods_missing(t->context) == 0);
  if (!t->request_start || t->request_start(t->context, &m->settings) != 0) {
    std::snprintf(status, sizeof m->np.status, "%s",
                  "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  status[0] = '\0';
  // If the launch is not armed yet, draw_lobby asks again on each frame and launches from there.
  if (t->launch_pending && t->launch_pending(t->context) != 0)
    np_try_launch(m);
  else
    std::snprintf(status, sizeof m->np.status, "%s", "Starting match…");
}
