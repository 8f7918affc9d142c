// The deciding rules of the lobby room, as plain functions over the netplay
// table: the match's automatic input delay and prediction, the clamps of the
// host's edits, the PLAY gate, the room address split, the seat-swap decline
// countdown and what a dropped seat row does. The room page and its footer
// draw what these answer, so the rules are checked without a toolkit.
#pragma once
#include <cstddef>

#include "launcher/halcyn_launcher_netplay.h"

struct LauncherModel;

// One table of the room (players or spectators) as the seat rows see it.
struct LobbySeatView {
  const HalcynLauncherCNetplayMember* members = nullptr;  // indexed by place
  const unsigned char* present = nullptr;                 // per place: occupied
  int count = 0;
  int slot_base = 0;  // seat number of place 0
  bool spectator = false;
  const char* prefix = "P";
};

constexpr int kLobbyDelayMin = 2;
constexpr int kLobbyDelayMax = 20;
constexpr int kLobbyPredictionMin = 2;
constexpr int kLobbyPredictionMax = 16;

int lobby_clamp_input_delay(int frames);
int lobby_clamp_input_prediction(int frames);
// Rollback on: steps by the largest peer RTT; off (delay-sync): one-way
// RTT in 33 ms frames plus a 3-frame pad, at most 20.
int lobby_auto_input_delay(int rtt_ms, bool rollback);
// max(delay, 2) + 4, at most 16.
int lobby_auto_input_prediction(int delay);
// The largest non-negative latency among the rows that are not the local
// player; 0 without rows or slots.
int lobby_max_peer_rtt(const HalcynLauncherCNetplayCallbacks* t);

// The host's PLAY gate, checked in order; the first failing check's text,
// or nullptr when PLAY may be pressed.
struct LobbyPlayGate {
  int seated = 0;
  bool rom_missing = false;
  int local_files_missing = 0;
  int not_ready = 0;
  int files_missing = 0;
};
const char* lobby_play_blocked_reason(const LobbyPlayGate& g);

// "host:port" → address (up to 63 characters) and port (after the last ':',
// up to 15 characters; "7777" without a colon).
void lobby_split_endpoint(const char* endpoint, char* address, size_t address_size, char* port, size_t port_size);

// Whole seconds of the decline window still shown (truncated, plus 1);
// 0 once the window has passed.
int lobby_decline_seconds_left(double until, double now);

// Carries out a row dropped with the payload seat `from` onto seat `to`.
// Refusals and failures go to `status` (160 bytes); nothing is retried.
void lobby_seat_drop(const HalcynLauncherCNetplayCallbacks* t, const LobbySeatView* views, int view_count, int from,
                     int to, bool local_hosts, char* status, size_t status_size);

// The host's PLAY: settles rollback, the automatic delay and prediction from
// the peers' latencies, marks the host ready (not ready while mods are
// missing) and asks to start; the outcome goes to the netplay status line.
void lobby_start_match(LauncherModel* m);
