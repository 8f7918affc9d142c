// What the netplay host adapter's files share: the one adapter state, the
// slot functions each file fills into the table, and small helpers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nethost/host/halcyn_netplay_host.h"

struct HalcynHostState {
  halcyn_netplay_host_config h;  // the copied config
  const HalcynNetplayModOps* mods;
  int inited;
  // Room modes: two-seat LAN hosting / joined (over direct IP), four-seat.
  int hosting_lan, joined_lan, joined_direct;
  int r4_active, r4_host;
  // Lobby settings kept for the next room and for the caps record.
  int input_delay, prediction, rollback, force_turn, force_input_relay, max_slots;
  int session_variant;
  int last_created_seats;
  char lobby_url[256];
  char runtime_error[192];  // a code, or a sentence naming who left a match
  char resume_endpoint[64];
  int list_scope;  // 0 any, 1 LAN, 2 online
  char external_ip[16];
  int external_ip_done;
  int local_address_count;
  HalcynLauncherCNetplayLaunch lan_launch;  // the armed LAN launch
  int lan_launch_armed;
  uint32_t refused_session;  // once-per-session log guard
  int refused_logged;
  int desync_reported;
  // The seats whose goodbye ended the last match, and of those the ones
  // leaving their room too (bit n: match seat n); read by the rematch.
  uint32_t match_gone, match_leaving;
};

extern HalcynHostState g_hnh;

// Copies with truncation, always terminated; null source copies "".
void hnh_copy(char* out, size_t size, const char* text);
const char* hnh_game_name();
const char* hnh_game_identity();
const char* hnh_lan_version();
// The online player cap: max online players, else max players, else 2;
// 1 counts as 2, above 8 as 8.
int hnh_online_cap();
int hnh_clamp_delay(int frames);
int hnh_norm_prediction(int frames);
int hnh_variant_listed(int id);
int hnh_lan_active();  // hosting or joined a two-seat LAN room
void hnh_default_caps(HNetMatchCaps* caps, const HalcynLauncherCSettings* options);
// The room's caps when valid, else null: a two-seat LAN room's view while
// one is active, else the online room's.
const HNetMatchCaps* hnh_valid_room_caps();
const HNetMatchCaps* hnh_lan_room_caps();  // rebuilt from the LAN room at each call
int hnh_lan_push_caps();  // a LAN host refreshes its room's plan text and publishes it
void hnh_fill_table(HalcynLauncherCNetplayCallbacks* t);         // online and launch slots
void hnh_fill_launch_slots(HalcynLauncherCNetplayCallbacks* t);  // slots 24-27, 56
// List, chat, online players, blocks and reports, automatch, name filter.
void hnh_fill_service_slots(HalcynLauncherCNetplayCallbacks* t);
void hnh_list_debug_reset();  // the list diagnostics switch is read again, nothing logged yet
void hnh_fill_room4_slots(HalcynLauncherCNetplayCallbacks* t);   // the four-seat copy
void hnh_cb_pump(void* ctx);
int hnh_cb_create_lan(const char* name, char* endpoint, const char* password, int players);
void hnh_lan_reset();
const char* hnh_lan_display_name();  // "" when the lobby client has none
// prefix then text into out[size], cut to fit.
void hnh_lan_prefixed(char* out, size_t size, const char* prefix, const char* text);
// A LAN room's chat ring: 64 lines for the launcher, oldest first; when
// full a new line replaces the oldest (halcyn_netplay_lan_chat.cpp).
constexpr int HNH_CHAT_LINES = 64;
struct HnhChatRing {
  HalcynLauncherCNetplayChatMessage lines[HNH_CHAT_LINES];
  int head, count, seq;
};
// The name and the text are copied through the chat filter; each line gets
// the next sequence number.
void hnh_chat_push(HnhChatRing* ring, const char* name, const char* text, int own);
// A line of the room itself (a member left), drawn apart from the players' lines.
void hnh_chat_push_system(HnhChatRing* ring, const char* text);
int hnh_chat_get(const HnhChatRing* ring, int index, HalcynLauncherCNetplayChatMessage* row);
void hnh_chat_clear(HnhChatRing* ring);  // the sequence goes on
// The two-seat LAN room (halcyn_netplay_lan_room.cpp).
const char* hnh_lan_path();  // the room file, resolved once per process
void hnh_lan_room_reset();   // closes its transports and forgets the room
void hnh_lan_leave();        // leaves it as host or guest
void hnh_fill_lan_slots(HalcynLauncherCNetplayCallbacks* t);  // laid over the online slots
void hnh_lan_pump_steps();  // the pump's LAN steps
void hnh_lan_rematch();     // the two-seat room's part of prepare_rematch
// The LAN rows of the lobby list (halcyn_netplay_lan_list.cpp): the local
// room, then the announced rooms; none in the online-only scope.
int hnh_lan_list_count(int* local_rows, int* beacon_rows);
int hnh_lan_list_get(int index, HalcynLauncherCNetplayLobbyEntry* row);
void hnh_lan_listener_close();
void hnh_lan_reset_process_for_test();  // the listener is tried again, warnings logged again
// Test seams: the listener's UDP port (0 restores 48777), the listener for
// injected announcements, and the publisher's target ("" broadcasts).
struct HNetLanBeacon;
void hnh_lan_set_beacon_port_for_test(uint16_t port);
HNetLanBeacon* hnh_lan_beacon_listener_for_test();
void hnh_lan_set_beacon_target_for_test(const char* endpoint);
const char* hnh_lan_beacon_target();  // "" unless a test set one
