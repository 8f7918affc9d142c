// The four-seat room's row in the lobby list, read from the same-machine
// room file. Another program may have written that file, so the record is
// read through the room file's bounded reader (each line cut to its field)
// and turned into a row only when it names this game and version, 2-4
// seats and 1 to seats players, and only while its host holds the file's
// owner lock. Kept free of the adapter's state so the
// fuzz target can call it alone.
#include <cstdio>
#include <cstring>

#include "base/utf8.h"
#include "nethost/host/halcyn_netplay_room4.h"
#include "nethost/lan/lan_room_file.h"

int hnh_room4_index(const char* path, const char* game, const char* version, HalcynLauncherCNetplayLobbyEntry* row) {
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  HNetLanRoom4Record r;
  if (hnet_lan_room4_read(path, game && *game ? game : "Game", version && *version ? version : "0.0.0", &r) != 0)
    return 0;
  // A host that crashed or was killed left its record behind: no row for it.
  if (!hnet_lan_room_owner_alive(path)) return 0;
  // Another program's texts: each cut falls on a character boundary.
  utf8_copy_text(row->id, r.key);
  char name[sizeof row->name - 6];
  utf8_copy_text(name, r.room_name);
  snprintf(row->name, sizeof row->name, "LAN - %s", name);
  utf8_copy_text(row->game, r.game);
  utf8_copy_text(row->version, r.version);
  row->players = r.taken;
  row->max_players = r.seats;
  row->locked = r.has_password != 0;
  row->latency_ms = -1;
  return 1;
}
