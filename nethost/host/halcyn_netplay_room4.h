// The four-seat LAN room mode: the adapter's hooks into it (leave, reset,
// rematch) and the piece that stands alone, the room file's four-seat row
// for the lobby list.
#pragma once
#include "launcher/halcyn_launcher_netplay.h"

// 1 and the row ("lr4:" and the endpoint, "LAN - " and the room name,
// latency -1) when the file holds a four-seat record of this game and
// version with 2-4 seats and 1 to seats players; else 0 and a cleared row.
// An empty game or version means "Game" or "0.0.0".
int hnh_room4_index(const char* path, const char* game, const char* version, HalcynLauncherCNetplayLobbyEntry* row);

void hnh_room4_leave();    // unpublish, close, forget: the first part of leave
void hnh_room4_reset();    // closes the room and forgets every four-seat item
// After a match: close the room and re-open it within 30 s, saying who of
// the match's seats said goodbye (`gone`); a guest whose room's host is
// among the `leaving` ends the mode instead, saying the host left.
void hnh_room4_rematch(uint32_t gone, uint32_t leaving);
