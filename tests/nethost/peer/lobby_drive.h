// The lobby side of a peer process (lobby_drive.cpp): drives the netplay
// host adapter's table through a LAN room for the given role.
#pragma once
#include "nethost/snes_netplay_config.h"

// 0 when the role's steps all happened; *run_match is 1 when cfg now holds
// the match the launch record describes.
int lobby_drive(const char* role, snes_netplay_config* cfg, int* run_match);
