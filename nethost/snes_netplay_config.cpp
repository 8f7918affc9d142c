// Console match configuration: defaults, SNES_NET_* overrides and the
// execution-profile record.
#include "nethost/snes_netplay_config.h"

#include <cstdlib>
#include <cstring>

// Builds the record a match starts from in two passes and keeps one process-wide profile record.
// The defaults clear the whole struct, so they have to run before the overrides or they would wipe
// them. An unset or empty variable leaves its field alone, and numbers are stored without a range
// check.
void snes_netplay_config_defaults(snes_netplay_config* cfg) {
  if (!cfg) return;
  memset(cfg, 0, sizeof *cfg);
  cfg->slots = 2;
  cfg->input_player = -1;
  cfg->delay = 2;
  cfg->rollback = 1;
  cfg->session_id = 1;
  strcpy(cfg->bind, "0.0.0.0:7777");
  strcpy(cfg->peer, "127.0.0.1:7778");
}

// A variable counts only when it is set and not empty.
static const char* np_env(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : nullptr;
}

// Decimal, read as far as it goes; no digits reads 0.
static void np_env_int(const char* name, int32_t* out) {
  if (const char* v = np_env(name)) *out = static_cast<int32_t>(strtol(v, nullptr, 10));
}

static void np_env_uint(const char* name, uint32_t* out) {
  if (const char* v = np_env(name)) *out = static_cast<uint32_t>(strtoul(v, nullptr, 10));
}

static void np_env_text(const char* name, char* out, size_t size) {
  const char* v = np_env(name);
  if (!v) return;
  // strncpy adds no terminator when the value fills the space; a 70-character SNES_NET_BIND keeps
  // its first 63.
  strncpy(out, v, size - 1);
  out[size - 1] = '\0';
}

void snes_netplay_apply_env(snes_netplay_config* cfg) {
  if (!cfg) return;
  // Can only switch on: a value starting with 0 leaves enabled as it was.
  if (const char* v = np_env("SNES_NETPLAY"))
    if (v[0] != '0') cfg->enabled = 1;
  np_env_int("SNES_NET_SLOT", &cfg->slot);
  np_env_int("SNES_NET_SLOTS", &cfg->slots);
  np_env_int("SNES_NET_INPUT_PLAYER", &cfg->input_player);
  np_env_int("SNES_NET_DELAY", &cfg->delay);
  np_env_uint("SNES_NET_SESSION_ID", &cfg->session_id);
  np_env_text("SNES_NET_BIND", cfg->bind, sizeof cfg->bind);
  np_env_text("SNES_NET_PEER", cfg->peer, sizeof cfg->peer);
  np_env_int("SNES_RB_PREDICTION", &cfg->prediction);
  // Decides both ways once set: "rb" gives 1, any other text, "RB" included, gives 0.
  if (const char* v = np_env("SNES_NET_MODE"))
    cfg->rollback = strcmp(v, "rollback") == 0 || strcmp(v, "rb") == 0;
  if (const char* v = np_env("SNES_NET_TRANSPORT")) {
    if (strcmp(v, "ice") == 0 || strcmp(v, "ICE") == 0) cfg->transport = 1;
    else if (strcmp(v, "lan") == 0 || strcmp(v, "LAN") == 0) cfg->transport = 2;
  }
}

static snes_netplay_profile_caps g_profiles;

void snes_netplay_set_profile_caps(uint32_t qualification, uint32_t p1, uint32_t p2, uint32_t p3,
                                   uint32_t p4, snes_netplay_profile_settled_fn settled) {
  g_profiles = {qualification, {p1, p2, p3, p4}, settled};
}

// Refers to the static itself, so a later set shows through a held reference.
const snes_netplay_profile_caps& snes_netplay_profile_caps_get() { return g_profiles; }
