// Host ICE hub and early-signal hold. While players sit in a lobby room
// the hub keeps one ICE agent per seated guest (host side) or one towards
// the host (guest side), routes the lobby's signals 131-136 to them, pings
// completed agents ("HNETHP1"), lets a guest report its path to the lobby
// ("path_report"), retries a guest's failed attempt with a new generation,
// and hands completed agents over at launch. The hold keeps signals that
// arrive before their agent exists, per player, for up to 30 s. Main
// thread only; the lobby client owns one hub per connection.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/ice_agent.h"

constexpr int HNET_HOST_ICE_PEERS = 8;
constexpr int HNET_SIG_HOLD_PLAYERS = 8;
constexpr int HNET_SIG_HOLD_PER_PLAYER = 24;
constexpr uint64_t HNET_SIG_HOLD_AGE_MS = 30000;

// One held signal and the seat its sender had.
struct HNetSigHeld {
  HNetIceSignal signal;
  int32_t seat;
};

struct HNetSigHoldEntry {
  char player_id[64];
  HNetSigHeld* signals;  // owned; allocated on first use
  int count;
  uint64_t first_ms;
};

struct HNetSigHold {
  HNetSigHoldEntry entries[HNET_SIG_HOLD_PLAYERS];
  int dropped;
};

int hnet_sig_hold_push(HNetSigHold* hold, const char* player_id, int32_t seat, const HNetIceSignal* signal,
                       uint64_t now_ms);
int hnet_sig_hold_count(const HNetSigHold* hold, const char* player_id);
const HNetSigHeld* hnet_sig_hold_get(const HNetSigHold* hold, const char* player_id, int index);
void hnet_sig_hold_drop(HNetSigHold* hold, const char* player_id);
void hnet_sig_hold_clear(HNetSigHold* hold);
void hnet_sig_hold_expire(HNetSigHold* hold, uint64_t now_ms, uint64_t age_limit_ms);

// Carries one hub signal to a player through the lobby.
typedef void (*HNetHostIceSendSignalFn)(const char* player_id, int type, int flag, const char* text, void* user);
// Sends one JSON text to the lobby server; 0 when it was queued.
typedef int (*HNetHostIceSendLobbyTextFn)(const char* json, void* user);

struct HNetHostIceSeat {
  const char* player_id;
  int32_t seat;
};

struct HNetHostIceUpdate {
  int32_t active;
  int32_t is_host;
  int32_t local_seat;
  const HNetHostIceSeat* seats;  // host: every seated guest; guest: the host alone
  int32_t seat_count;
  const char* stun_host;  // NULL: the default public server
  uint16_t stun_port;
  const char* bind_address;
  HNetHostIceSendSignalFn send_signal;
  HNetHostIceSendLobbyTextFn send_lobby_text;
  void* user;
};

struct HNetHostIce;

struct HNetHostIcePeer {
  int in_use;
  HNetHostIce* hub;
  char player_id[64];
  int32_t seat;
  int32_t local_seat;
  hnet_ice_agent* agent;  // owned
  int generation;         // 1-255; 0 while a host slot has not seen the guest's
  uint64_t built_ms;
  char path[8];  // "direct", "fail" or ""
  uint64_t next_report_ms;
  uint64_t next_rebuild_ms;  // 0: none scheduled
  int rtt_ms;                // smoothed; -1 until measured
  uint64_t next_ping_ms;
};

enum { HNET_HOST_ICE_OFF = 0, HNET_HOST_ICE_HOST = 1, HNET_HOST_ICE_GUEST = 2 };

struct HNetHostIce {
  int mode;
  HNetHostIcePeer peers[HNET_HOST_ICE_PEERS];
  HNetSigHold hold;
  HNetHostIceSendSignalFn send_signal;
  HNetHostIceSendLobbyTextFn send_lobby_text;
  void* user;
  int custom_stun;
  char stun_host[128];
  uint16_t stun_port;
  char bind_address[64];
  char host_player_id[64];
  int refused;
  int reports;
  char last_path[8];
};

struct HNetHostIceStatusPeer {
  char player_id[64];
  int32_t seat;
  int32_t state;
  char path[8];  // path kind, completed agents only
  int32_t generation;
};

struct HNetHostIceStatus {
  int32_t mode;
  int32_t peers;
  int32_t completed;
  HNetHostIceStatusPeer peer[HNET_HOST_ICE_PEERS];
  int32_t hold_dropped;
  int32_t refused;
  int32_t reports;
  char last_path[8];
};

int hnet_host_ice_available();
HNetHostIce* hnet_host_ice_create();
void hnet_host_ice_destroy(HNetHostIce** hub);
void hnet_host_ice_update(HNetHostIce* hub, const HNetHostIceUpdate* request);
int hnet_host_ice_sig_is_ours(int type);
int hnet_host_ice_push_signal(HNetHostIce* hub, const char* sender_id, int32_t sender_seat, int type, int flag,
                              const char* text);
int hnet_host_ice_peer_rtt_ms(const HNetHostIce* hub, int32_t seat);
void hnet_host_ice_status(HNetHostIce* hub, HNetHostIceStatus* out);
int hnet_host_ice_held_count(const HNetHostIce* hub, const char* player_id);
int hnet_host_ice_peer_completed(HNetHostIce* hub, const char* player_id);
hnet_ice_agent* hnet_host_ice_take_completed(HNetHostIce* hub, const char* player_id);
void hnet_host_ice_destroy_agent(hnet_ice_agent* agent);
