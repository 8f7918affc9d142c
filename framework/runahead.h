// Run-ahead and the optional SPC player object the host may install.
#pragma once

// Installed by the host; RtlReset calls reset (player, 0, 0) under the audio mutex.
struct SpcPlayer {
  void (*reset)(SpcPlayer* player, int a, int b);
};
extern SpcPlayer* g_spc_player;

bool snes_runahead_active();
