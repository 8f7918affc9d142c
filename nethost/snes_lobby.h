// The console's side of the lobby client: its own match-caps keys (the
// widescreen settings a room's host publishes) as the lobby's caps codec,
// the console caps record and its conversions to and from the lobby's, the
// one-time lobby configuration for the console, and thin wrappers over the
// lobby calls that work in the console's record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/online/lobby/match_caps.h"

constexpr const char* SNES_LOBBY_GAME_VERSION = "0.20.0-ra.3";

struct SnesLobbyCaps {
  int32_t valid;
  int32_t widescreen;
  int32_t widescreen_hud;
  int32_t ignore_aspect;
  int32_t input_delay;
  int32_t ws_extra;  // extra widescreen columns
  int32_t force_turn;
  int32_t force_input_relay;
  int32_t rollback;
  int32_t input_prediction;
  int32_t mod_plan_count;
  HNetModPackage mod_plan[HNET_MOD_PLAN_MAX];
  char mod_set[512];
  char mod_cosmetic_allow[512];
};

// The console's four values in the host extension area of HNetMatchCaps.
struct SnesCapsExt {
  int32_t widescreen;
  int32_t widescreen_hud;
  int32_t ignore_aspect;
  int32_t ws_extra;
};

int snes_caps_write(const HNetMatchCaps* caps, char* out, size_t size, void* user);
void snes_caps_parse(const char* object_text, HNetMatchCaps* caps, void* user);
const HNetCapsCodec* snes_lobby_caps_codec();
void snes_lobby_caps_to_hnet(const SnesLobbyCaps* caps, HNetMatchCaps* out);
void snes_lobby_caps_from_hnet(const HNetMatchCaps* caps, SnesLobbyCaps* out);

void snes_lobby_configure();
const char* snes_lobby_default_url();
// The lobby client's current caps in the console's record (one static
// snapshot, overwritten by the next call).
const SnesLobbyCaps* snes_lobby_match_caps();

int snes_lobby_connect(const char* url);
void snes_lobby_set_game_identity(const char* game_name, const char* game_version);
const char* snes_lobby_game_version();
int snes_lobby_version_filter_strict();
int snes_lobby_create(const char* name, const char* game_name, const char* game_version, const char* password,
                      const char* host_bind, const SnesLobbyCaps* caps, int max_slots);
int snes_lobby_set_match_caps(const SnesLobbyCaps* caps);
int snes_lobby_request_start(const SnesLobbyCaps* caps);
