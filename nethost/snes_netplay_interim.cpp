// INTERIM neighbours of the console netplay session, until their own units
// land: the lobby client's room, TURN-credential, signalling and ICE
// hand-over calls (nothing joined: no room, no credentials, no agents), the
// diagnostics file (nothing written), a short peer-disconnect line, the soft
// exit to the lobby and the lobby's runtime-error text.
#include <cstdio>
#include <cstring>

#include "net/lobby.h"
#include "net/session.h"
#include "nethost/snes_netplay.h"
#include "nethost/snes_netplay_internal.h"

static NpLobbyTestRoom* s_room;

void np_lobby_set_test_room(NpLobbyTestRoom* room) { s_room = room; }

int np_lobby_connected() { return s_room ? s_room->connected : hnet_lobby_connected(); }
int np_lobby_in_lobby() { return s_room ? s_room->in_lobby : 0; }

void np_lobby_pump() {
  if (s_room) s_room->pumps++;
  else hnet_lobby_pump();
}

void np_lobby_request_turn_credentials() {
  if (s_room) s_room->turn_requests++;
  else hnet_lobby_request_turn_credentials();
}

int np_lobby_poll_signal(int* type, int* flag, char* text, size_t size) {
  return s_room ? 0 : hnet_lobby_poll_signal(type, flag, text, size);
}

int np_lobby_turn_credentials(NpTurnCredentials* out) {
  if (out) memset(out, 0, sizeof *out);
  if (!s_room || !out) return 0;
  s_room->credential_polls++;
  if (!s_room->credentials_after || s_room->credential_polls < s_room->credentials_after) return 0;
  *out = s_room->credentials;
  out->valid = 1;
  return 1;
}

int np_lobby_send_signal(int, int, const char*) { return -1; }
int np_lobby_is_host() { return s_room ? s_room->is_host : 0; }
const char* np_lobby_id() { return ""; }
const char* np_lobby_default_url() { return hnet_lobby_default_url(); }
hnet_ice_agent* np_lobby_take_guest_agent() { return nullptr; }
int np_lobby_take_hub(NpLobbyIceSeat*, int) { return 0; }
const char* np_lobby_launch_error() { return ""; }

static int s_disconnect_logged;  // once per session

void snes_netplay_diag_tick() {}
void snes_netplay_diag_close() { s_disconnect_logged = 0; }

void snes_netplay_log_peer_disconnect(uint32_t budget_ms) {
  if (!g_np.started || !g_np.session || s_disconnect_logged) return;
  const uint32_t b = budget_ms ? budget_ms : 1500;
  if (!hnet_session_peer_disconnected(g_np.session, b)) return;
  s_disconnect_logged = 1;
  hnet_session_stats st;
  hnet_session_get_stats(g_np.session, &st);
  const char* reason = st.bye ? "received_bye" : st.datagrams_rx ? "packet_silence" : "initial_link_budget";
  fprintf(stderr, "snes_netplay: peer_disconnect_detail reason=%s timeout_ms=%u session=%u slot=%d transport=%s sim=%u\n",
          reason, b, g_np.session_id, g_np.local_slot, snes_netplay_transport_name(), snes_netplay_sim_tick());
  fflush(stderr);
}

void snes_netplay_soft_exit_to_lobby(const char* reason, int launched_from_lobby) {
  snes_netplay_shutdown();
  if (!launched_from_lobby) return;
  fprintf(stderr, "snes_netplay: ended (%s) — returning to lobby\n", reason && *reason ? reason : "?");
  snes_netplay_request_return_to_lobby();
}

static char s_runtime_error[128];

void snes_host_lobby_set_runtime_error(const char* text) {
  snprintf(s_runtime_error, sizeof s_runtime_error, "%s", text ? text : "");
}

const char* snes_host_lobby_runtime_error() { return s_runtime_error; }
