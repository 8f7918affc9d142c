// INTERIM neighbours of the console netplay session, until their own units
// land: the diagnostics file (nothing written) and a short peer-disconnect
// line.
#include <cstdio>

#include "net/session.h"
#include "nethost/snes_netplay.h"
#include "nethost/snes_netplay_internal.h"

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
