// Netplay host adapter: the one object behind the launcher's netplay
// callback table. The game describes itself once (halcyn_netplay_host_config),
// the adapter configures the lobby client and fills the 126-slot table, and
// the launcher then drives online lobbies, LAN rooms and the launch record
// through it. The slots live in halcyn_netplay_online.cpp (online lobby
// operations), halcyn_netplay_launch.cpp (match caps, seat plan, launch
// fill), halcyn_netplay_lan_*.cpp (LAN and four-seat rooms) and
// halcyn_netplay_auto.cpp (the scripted lobby drive). Main thread only.
#pragma once
#include <cstdint>

#include "launcher/halcyn_launcher_netplay.h"
#include "net/online/lobby/match_caps.h"

struct HalcynLauncherCHost;
struct HalcynNetplayModOps;  // the game's mod plan operations; none in this game

struct HalcynNetplayVariant {
  int32_t id;
  const char* label;
};

struct halcyn_netplay_host_config {
  const char* game_name;
  const char* game_identity;
  const char* disc_fp;
  const char* lobby_title;
  const char* room_file;
  const char* platform;
  const char* env_prefix;
  int32_t max_players;
  int32_t seat_plan_mode;  // 1: lobby slots are session seats; else compact, host first
  int32_t input_player;
  int (*resolve_path)(void* user, const char* name, char* out, int size);  // size 1024
  void (*store_name)(void* user, const char* name);
  int (*load_name)(void* user, char* out, int size);  // size 64
  const HNetCapsCodec* caps_codec;
  void (*caps_fill)(void* user, const HalcynLauncherCSettings* options, HNetMatchCaps* caps);
  void (*launch_fill)(void* user, const HNetMatchCaps* caps, HalcynLauncherCNetplayLaunch* record);
  const HalcynNetplayModOps* mod_ops;
  int (*automatch_check)(void* user, const char* ruleset_id, char* reason, int size);  // size 160
  const char* cosmetic_allow;
  int (*fork_report)(void* user, uint32_t* tick, const char** partition, uint32_t* local_digest,
                     uint32_t* peer_digest);
  int32_t auto_ready;
  int32_t ready_after_rematch;
  void* user;
  const HalcynNetplayVariant* variants;
  int32_t variant_count;
  int32_t default_variant;
  int32_t max_online_players;
  int32_t rollback_threshold;
  int32_t lan_room_seats;  // 0, or 2-4 for the four-seat LAN room mode
};

int halcyn_netplay_host_init(const halcyn_netplay_host_config* config);
const HalcynLauncherCNetplayCallbacks* halcyn_netplay_host_callbacks();
void halcyn_netplay_host_set_runtime_error(const char* text);
const char* halcyn_netplay_host_runtime_error();  // the last one set, "" when none
const char* halcyn_netplay_host_resume_endpoint();
int halcyn_netplay_host_in_lan();
void halcyn_netplay_host_shutdown();
void halcyn_netplay_host_disconnect();
void halcyn_netplay_account_sync(const char* url, int (*resolve_path)(void*, const char*, char*, int), void* user);
// The match that is ending was ended by these seats' goodbyes (bit n: match
// seat n); `leaving` those whose programs end, who leave their room too. The
// rematch names them and, when the room's host is among the leaving, ends
// the room rather than wait for it.
void halcyn_netplay_host_note_match_gone(uint32_t gone, uint32_t leaving);
void halcyn_netplay_host_prepare_rematch();
void halcyn_netplay_host_begin_soft_return(HalcynLauncherCHost* host, int flag);
void halcyn_netplay_host_leave();
// Hosts or joins a named lobby through the table without the launcher and
// blocks until a launch record is filled (0) or a stage fails (-1 … -11).
int halcyn_netplay_host_auto_launch(const char* role, const char* player_name, const char* lobby_name,
                                    int timeout_ms, HalcynLauncherCNetplayLaunch* out);

// The seat planner: lobby slots of the seated members to session seats.
struct HalcynSeatPlan {
  int32_t local_seat;  // -1 when none
  int32_t seats;
  int32_t mask;
  int32_t map[8];  // lobby slot of each session seat, -1 when unused
  int32_t last;    // stays -1
};
void halcyn_netplay_plan_session_slots(int mode, const int* lobby_slots, int count, int host_slot, int local_slot,
                                       int host_is_local, HalcynSeatPlan* out);

// Test seam: the account calls the adapter makes when it syncs the sign-in
// client to the lobby host (null restores the account client's own).
struct HalcynAccountOps {
  void (*set_secret_path)(const char* path);
  void (*init)(const char* url);
};
void halcyn_netplay_set_account_ops_for_test(const HalcynAccountOps* ops);
// Test seam: forgets the once-per-process facts (the synced URL, the resolved
// secret path, the beacon listener attempt) so a test starts fresh.
void halcyn_netplay_reset_process_state_for_test();
