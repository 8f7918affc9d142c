// The game's mod operations table (the config's mod_ops; this game gives
// none) and the adapter's mod plan synchronisation: publishing the host's
// plan with the caps, a guest (online or in a LAN room) adopting the host's
// mod set, the launch gate, the LAN room's mod set text and its package
// rows, the lobby mod rows the launcher shows and the download-all queue.
// Without a table all of it reduces to "no mod support".
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/online/lobby/lobby_mods.h"
#include "net/online/lobby/match_caps.h"

struct HalcynLauncherCNetplayLobbyMod;
struct HalcynLauncherCNetplayCallbacks;

struct HalcynNetplayModOps {
  int (*plan_rows)(void* user, HNetModPackage* rows, int max);
  int (*offer_rows)(void* user, HNetModPackage* rows, int max);
  int (*mod_set_text)(void* user, char* out, int size);  // its length
  void (*set_allow_list)(void* user, const char* text);  // null clears
  int (*plan_differs)(void* user, const char* plan, char* reason, int size);  // size 160
  int (*apply_plan)(void* user, const char* plan, char* reason, int size);    // 0 when matching now
  int (*package_installed)(void* user, const char* id, const char* version, char* name, int size);
  int (*not_approved)(void* user, char* out, int size);
  int (*exemption_list)(void* user, char* out, int size);
  HNetModExportFn transfer_export;
  HNetModFreeFn transfer_free;
  HNetModInstallFn transfer_install;
  void* user;
  int (*offer_row_files)(void* user, HNetModPackage* row, char* out, int size);  // size 192
};

// The mod part of the caps the host publishes.
void hnh_mods_publish(HNetMatchCaps* caps);
// The lobby's mod offer supplier: the installed packages, each id once,
// with the files this machine lacks.
int hnh_mod_offer_rows(HNetModPackage* rows, int max, void* user);
// A LAN room's caps text from the local mod set.
void hnh_fill_lan_mod_set(char* out, size_t size);
// A guest adopts the host's mod set (every pump and before a launch).
void hnh_mod_set_sync_step();
// 1 when this program's mods fit the room; else 0 with the runtime error set.
int hnh_room_mods_ready();
// Asks the mod runtime whether the local mods match a ';'-separated plan
// text (an empty one means no mods): 1 yes, 0 no, -1 when it cannot say.
int hnh_mods_match_plan(const char* caps_text);
// The package rows of a ';'-separated mod set ("id@version/files" entries;
// others skipped): the count, at most max.
int hnh_mod_set_rows(const char* mod_set, HNetModPackage* rows, int max);
// The pump's share: the host caps watch and the download queue.
void hnh_mods_pump();
// Slots 46-47, 50-52 and 57-63.
void hnh_fill_mod_slots(HalcynLauncherCNetplayCallbacks* t);
// Hands the lobby client the offer supplier, and the transfer hooks when
// the table supplies all three, and logs which.
void hnh_mods_install_hooks();
// Forgets the published, adopted and queued state (tests).
void hnh_mods_reset();
