// The console's side of a match start and end: turning the lobby's launch
// record into the console netplay configuration, leaving a match back to
// the lobby, and the thin console layer over the netplay host adapter that
// other hosts of this console layer call by these names.
#pragma once
#include <cstdint>

#include "launcher/halcyn_launcher_netplay.h"
#include "nethost/snes_netplay_config.h"

struct HalcynLauncherCHost;

struct snes_host_launch_config {
  int32_t header[4];  // 0, 0, then 1 and 1 when a launch record was applied
  snes_netplay_config config;
  int32_t session_variant;  // -1 when none
};

// Fills out from the record (a NULL or unlaunched record leaves it cleared
// with session_variant -1); a NULL out does nothing.
void snes_host_app_apply_launch(const HalcynLauncherCNetplayLaunch* record, snes_host_launch_config* out);
void snes_host_app_begin_soft_return(HalcynLauncherCHost* host, int flag);

void snes_host_lobby_shutdown();
const HalcynLauncherCNetplayCallbacks* snes_host_lobby_callbacks();
void snes_host_lobby_prepare_rematch();
void snes_host_lobby_leave();
void snes_host_lobby_disconnect();
const char* snes_host_lobby_resume_endpoint();
int snes_host_lobby_in_lan();
void snes_host_lobby_set_runtime_error(const char* text);
int snes_host_lobby_auto_launch(const char* role, const char* player_name, const char* lobby_name, int timeout_ms,
                                HalcynLauncherCNetplayLaunch* out);
