// Lobby list: the rooms and online players the server lists for this game
// and the latency probes to each listed room's host (ICE round trips
// signalled with "probe_signal"), with the host side answering other
// players' probes. Main thread only (the lobby pump and dispatcher).
#pragma once
#include <cstdint>

constexpr int HNET_LOBBY_LIST_ROWS = 32;
constexpr int HNET_LOBBY_ONLINE_ROWS = 64;
constexpr int HNET_LOBBY_LIST_ANSWERS = 8;
constexpr int HNET_LOBBY_LIST_RUNNING = 4;
constexpr uint64_t HNET_LOBBY_PROBE_MS = 6000;
constexpr uint64_t HNET_LOBBY_ANSWER_MS = 15000;
constexpr uint64_t HNET_LOBBY_REPROBE_MS = 2999;

struct HNetLobbyListEntry {
  char lobby_id[40];
  char name[64];
  char game_name[64];
  char game_version[32];
  int32_t player_count;
  int32_t max_slots;
  int32_t has_password;
  char host_country[4];
  int32_t allow_spectators;
  int32_t max_spectators;
  int32_t spectator_count;
};

struct HNetLobbyOnlineEntry {
  char display_name[64];
  char country[4];
  char lobby_id[40];
  char lobby_name[64];
  int32_t hosting;
  char tag[12];
  char account[40];
  char game_name[64];
};

struct HNetIceRtt;

struct HNetLobbyListProbe {
  char lobby_id[40];
  int32_t active;
  int32_t state;  // 0 idle, 1 wanted, 2 probing, 3 done
  int32_t generation;
  int32_t rtt_ms;
  uint64_t started;
  HNetIceRtt* agent;
};

struct HNetLobbyListAnswer {
  char prober[40];
  int32_t active;
  int32_t generation;
  uint64_t started;
  HNetIceRtt* agent;
};

int hnet_lobby_list_count();
int hnet_lobby_list_get(int i, HNetLobbyListEntry* out);
int hnet_lobby_online_count();
int hnet_lobby_online_get(int i, HNetLobbyOnlineEntry* out);
// ms or -1; *measured is 1 when the value is a probe measurement.
int hnet_lobby_list_latency_ms(int i, int* measured);
int hnet_lobby_list_latency_estimate_ms(int i);

// What tests read: the probe and answer slots, and the generation counter.
HNetLobbyListProbe* hnet_lobby_list_probe_slot(int i);
HNetLobbyListAnswer* hnet_lobby_list_answer_slot(int i);
int hnet_lobby_list_generation();
// Puts the process-wide probe state back (the probes closed, counter 0).
void hnet_lobby_list_reset();
