// Launch application (the lobby's launch record to the console netplay
// configuration), the soft exit and soft return around a match, and the
// console layer's forwarders to the netplay host adapter.
#include "nethost/snes_host_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/halcyn_launcher.h"
#include "net/online/lobby/lobby.h"
#include "net/online/lobby/match_caps.h"
#include "nethost/host/halcyn_netplay_host.h"
#include "nethost/snes_netplay.h"
#include "nethost/snes_netplay_internal.h"

void snes_host_app_apply_launch(const HalcynLauncherCNetplayLaunch* r, snes_host_launch_config* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  out->session_variant = -1;
  if (!r || !r->launched) return;
  out->header[2] = out->header[3] = 1;
  snes_netplay_config* c = &out->config;
  snes_netplay_config_defaults(c);
  c->enabled = 1;
  c->slot = r->local_seat;
  c->slots = r->players > 0 ? r->players : r->seat_capacity > 0 ? r->seat_capacity : 2;
  c->spectator = r->spectator ? 1u : 0u;
  c->relay_slot = (uint32_t)r->relay_seat;
  c->input_player = r->input_player == 0 || r->input_player == 1 ? r->input_player : -1;
  c->session_id = r->session_id ? r->session_id : 1;
  snprintf(c->bind, sizeof c->bind, "%.63s", r->bind_endpoint);
  snprintf(c->peer, sizeof c->peer, "%.63s", r->peer_endpoint);
  c->transport = 0;
  c->rollback = r->rollback ? 1u : 0u;
  snes_netplay_apply_env(c);
  if (r->input_delay >= 0 && r->input_delay <= 20) c->delay = r->input_delay;
  if (r->prediction >= 2 && r->prediction <= 32) c->prediction = r->prediction;
  c->force_turn = 0;
  c->force_input_relay = r->force_input_relay ? 1u : 0u;
  c->lan_hub = r->lan_hub ? 1u : 0u;
  c->ice_hub = r->ice_hub ? 1u : 0u;
  const HNetMatchCaps* caps = hnet_lobby_match_caps();
  if (caps && caps->valid) {
    out->session_variant = (int32_t)caps->session_variant;
    if (caps->force_turn) c->force_turn = 1;
    const char* mode = getenv("SNES_NET_MODE");
    if (!mode || !*mode) c->rollback = caps->rollback ? 1u : 0u;
  }
}

void snes_netplay_soft_exit_to_lobby(const char* reason, int launched_from_lobby) {
  // Who said goodbye is the session's to tell, and it ends here.
  if (launched_from_lobby) halcyn_netplay_host_note_match_gone(snes_netplay_peer_gone_mask(), snes_netplay_peer_leaving_mask());
  snes_netplay_shutdown();
  if (!launched_from_lobby) return;
  fprintf(stderr, "snes_netplay: ended (%s) — returning to lobby\n", reason && *reason ? reason : "?");
  snes_netplay_request_return_to_lobby();
}

void snes_host_app_begin_soft_return(HalcynLauncherCHost* host, int flag) {
  halcyn_netplay_host_prepare_rematch();
  snes_netplay_clear_return_to_lobby();
  if (!host || !flag) return;
  host->resume_netplay = 1;
  const char* endpoint = halcyn_netplay_host_resume_endpoint();
  if (endpoint && *endpoint) host->resume_endpoint = endpoint;
}

void snes_host_lobby_shutdown() { halcyn_netplay_host_shutdown(); }
const HalcynLauncherCNetplayCallbacks* snes_host_lobby_callbacks() { return halcyn_netplay_host_callbacks(); }
void snes_host_lobby_prepare_rematch() { halcyn_netplay_host_prepare_rematch(); }
void snes_host_lobby_leave() { halcyn_netplay_host_leave(); }
void snes_host_lobby_disconnect() { halcyn_netplay_host_disconnect(); }
const char* snes_host_lobby_resume_endpoint() { return halcyn_netplay_host_resume_endpoint(); }
int snes_host_lobby_in_lan() { return halcyn_netplay_host_in_lan(); }
void snes_host_lobby_set_runtime_error(const char* text) { halcyn_netplay_host_set_runtime_error(text); }
const char* snes_host_lobby_runtime_error() { return halcyn_netplay_host_runtime_error(); }
int snes_host_lobby_auto_launch(const char* role, const char* player_name, const char* lobby_name, int timeout_ms,
                                HalcynLauncherCNetplayLaunch* out) {
  return halcyn_netplay_host_auto_launch(role, player_name, lobby_name, timeout_ms, out);
}
