// The record that describes a console match before it starts (seats, delay,
// mode, endpoints, transport), its defaults and its environment overrides,
// and the execution-profile record the versus layer registers before a start.
#pragma once
#include <cstdint>

struct snes_netplay_config {
  int32_t enabled;
  int32_t slot;
  int32_t slots;
  uint32_t spectator;
  uint32_t relay_slot;
  int32_t input_player;
  int32_t delay;
  int32_t prediction;
  uint32_t rollback;
  uint32_t session_id;
  char bind[64];
  char peer[64];
  int32_t transport;  // 0 automatic, 1 ICE, 2 LAN
  uint32_t force_turn;
  uint32_t force_input_relay;
  uint32_t lan_hub;
  uint32_t ice_hub;
};

// Clears the whole record, then writes the defaults. NULL is ignored.
void snes_netplay_config_defaults(snes_netplay_config* cfg);
// Applies the SNES_NET_* overrides; ranges are left to the start. NULL is ignored.
void snes_netplay_apply_env(snes_netplay_config* cfg);

// Called once the peers settled on a profile: non-zero lets the match go
// on; zero refuses it (the callee has said why), and then no rollback
// driver starts and no frame is admitted until the session ends.
using snes_netplay_profile_settled_fn = int (*)(uint32_t profile, uint32_t transcript);

struct snes_netplay_profile_caps {
  uint32_t qualification;  // non-zero: the next start exchanges profiles
  uint32_t profiles[4];
  snes_netplay_profile_settled_fn settled;
};

// Stores the profile record; all zero and NULL switch the exchange off.
void snes_netplay_set_profile_caps(uint32_t qualification, uint32_t p1, uint32_t p2, uint32_t p3,
                                   uint32_t p4, snes_netplay_profile_settled_fn settled);
// The record as last stored (the session glue reads it at start).
const snes_netplay_profile_caps& snes_netplay_profile_caps_get();
