// Automatch: the server's queue types (rulesets), one UDP latency probe to
// the server's probe endpoint, the queue request with the content
// fingerprint, the five states the server's messages move through, the
// answer to an offer and the user texts of the server's refusals. The
// record is process-wide and outlives a disconnect. Main thread only.
#pragma once
#include <cstdint>

#include "net/online/lobby/match_caps.h"

constexpr int HNET_AUTOMATCH_RULESETS = 8;
constexpr uint64_t HNET_AUTOMATCH_PROBE_TIMEOUT_MS = 2000;

enum {
  HNET_AUTOMATCH_IDLE = 0,
  HNET_AUTOMATCH_QUEUED = 1,
  HNET_AUTOMATCH_OFFERED = 2,
  HNET_AUTOMATCH_ACCEPTED = 3,
  HNET_AUTOMATCH_FAILED = 4,
};

struct HNetAutomatchRuleset {
  char id[48];
  char label[64];
  char caps_summary[96];
  HNetMatchCaps match_caps;
  char game_version[32];
};

struct HNetAutomatchFound {
  char opponent[64];
  char opponent_country[8];
  char ruleset_id[48];
  char label[64];
  int32_t est_rtt_ms;
  int32_t accept_secs;
};

struct HNetAutomatchProbe {
  char host[128];
  int32_t port;
  uint32_t magic;
  uint16_t type;
  uint32_t nonce;
  uint64_t sent_ms;  // 0: none in flight
  int64_t sock;      // -1: none
  int32_t rtt_ms;    // -1: not measured
};

void hnet_lobby_set_disc_fp(const char* text);
const char* hnet_lobby_disc_fp();
int hnet_lobby_automatch_request_rulesets();
int hnet_lobby_automatch_available();
int hnet_lobby_automatch_ruleset_count();
int hnet_lobby_automatch_ruleset_get(int index, HNetAutomatchRuleset* out);
int hnet_lobby_automatch_queue(const char* ruleset_id, int mods_enabled, const char* mod_exemptions);
int hnet_lobby_automatch_cancel();
int hnet_lobby_automatch_accept(int accept);
int hnet_lobby_automatch_queued_secs();
int hnet_lobby_automatch_pool();
int hnet_lobby_automatch_room();
int hnet_lobby_automatch_found_get(HNetAutomatchFound* out);
void hnet_lobby_automatch_refuse_local(const char* text);
// What tests read, and the reset of the whole record.
const HNetAutomatchProbe* hnet_lobby_automatch_probe();
void hnet_lobby_automatch_reset();
