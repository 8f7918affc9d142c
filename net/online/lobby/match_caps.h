// Match caps: the settings of one online match that the room's host
// publishes and every member adopts (input delay, prediction, rollback,
// relay choices, session variant, the mod plan and policy texts, and the
// host program's own keys through its codec), their "match_caps" JSON
// object, and the mod package rows that plans and offers share.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int HNET_MOD_PLAN_MAX = 16;
constexpr size_t HNET_MATCH_CAPS_MAX_TEXT = 4000;

struct HNetModPackage {
  char id[96];
  char ver[32];
  char name[64];
  char files[192];
  char missing_files[192];
};
static_assert(sizeof(HNetModPackage) == 576, "a package row is 576 bytes");

struct HNetMatchCaps {
  int32_t valid;
  int32_t input_delay;
  int32_t input_prediction;
  int32_t force_turn;
  int32_t force_input_relay;
  int32_t relay_host;
  int32_t relay_via_ice;
  int32_t rollback;
  int32_t mod_plan_count;
  HNetModPackage mod_plan[HNET_MOD_PLAN_MAX];
  char mod_set[512];
  char mod_cosmetic_allow[512];
  alignas(8) uint8_t host_ext[64];
  uint32_t session_variant;
};

// The host program's own keys: write appends ,"key":value pairs and returns
// the bytes written or -1; parse reads them from the object text.
struct HNetCapsCodec {
  int (*write)(const HNetMatchCaps* caps, char* out, size_t size, void* user);
  void (*parse)(const char* object_text, HNetMatchCaps* caps, void* user);
  void* user;
};

void hnet_lobby_set_caps_codec(const HNetCapsCodec* codec);
// The relay-via-ICE preference the caps writer publishes with relay_host
// (1 until set).
int hnet_lobby_set_relay_via_ice(int on);
int hnet_lobby_relay_via_ice();

const HNetMatchCaps* hnet_lobby_match_caps();
int hnet_lobby_set_match_caps(const HNetMatchCaps* caps);

// ,"match_caps":{...} into out: its length, or 0 when nothing usable fits.
size_t hnet_lobby_append_match_caps_json(char* out, size_t size, const HNetMatchCaps* caps);
// Fills caps from one match_caps object text; valid is always 1 after it.
void hnet_lobby_parse_match_caps_object(const char* object_text, HNetMatchCaps* caps);
// Takes the message's own "match_caps" object into the current caps; a
// message without one (or with an oversize one) leaves them as they are.
void hnet_lobby_ingest_match_caps(const char* message);
// "key":[rows...] into out: the length, or 0 on overflow.
size_t hnet_lobby_append_mod_pkg_array(char* out, size_t size, const char* key, const HNetModPackage* rows, int count);
// Rows of the message's own key (0-16 kept).
int hnet_lobby_parse_mod_pkg_array(const char* message, const char* key, HNetModPackage* rows);
