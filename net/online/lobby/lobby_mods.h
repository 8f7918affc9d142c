// Mod readiness of a lobby room: which members lack a package of the
// host's mod plan, or the files a planned package needs (the start request
// refuses with these; package ids compare byte for byte); and the
// peer-to-peer transfer of a planned package from the host to a guest.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/ice_agent.h"
#include "net/online/ice_probe.h"
#include "net/online/lobby/match_caps.h"

// Over the members other than this player: the total lacked plan packages;
// the first member with a lack gives its name and "id@version". Buffers
// may be null.
int hnet_lobby_match_blocked_by_mods(char* name, size_t name_size, char* package, size_t package_size);
// Over the seated members other than this player: the total missing files;
// the first such member gives its name and its first "id/file" entry.
int hnet_lobby_match_blocked_by_files(char* name, size_t name_size, char* files, size_t files_size);
// Seated members other than this player who are not ready; the first's name.
int hnet_lobby_match_blocked_by_unready(char* name, size_t name_size);
// The plan packages this player lacks (0 when not in the member list).
int hnet_lobby_local_missing_mods();
// One member's lacked packages, missing files and their "id/file;..." text:
// 1 when answered, 0 outside a room, for a bad index or an empty plan.
int hnet_lobby_member_mod_readiness(int index, int* missing_packages, int* missing_files, char* files, size_t size);

// The supplier of this program's installed packages (the mod offer): fills
// up to max rows, returns their number. Null clears it.
typedef int (*HNetModOfferFn)(HNetModPackage* rows, int max, void* user);
void hnet_lobby_set_mod_offer_supplier(HNetModOfferFn fn, void* user);
// ',"mod_offer":{"pkgs":[...]}' into out (empty without a supplier): 1, or
// 0 with an empty output when the offer is over the server's limit.
int lobby_append_mod_offer(char* out, size_t size);

// The server's need_mods refusal: the packages this build lacks.
int hnet_lobby_need_mods_count();
const HNetModPackage* hnet_lobby_need_mods_get(int index);  // null when out of range
int hnet_lobby_need_mods_can_transfer();

// The host program's hooks (each may be null). export packs an installed
// package into a malloc'd blob (the transfer link frees it once queued);
// free releases one that was never queued; install checks a received
// package against the SHA-256 text and installs it, naming what it
// installed. Each returns 1 on success, else writes its reason.
typedef int (*HNetModExportFn)(const char* id, const char* version, uint8_t** blob, uint32_t* length, char* sha256,
                               size_t sha256_size, char* error, size_t error_size, void* user);
typedef void (*HNetModFreeFn)(uint8_t* blob);
typedef int (*HNetModInstallFn)(const uint8_t* blob, uint32_t length, const char* sha256, char* id, size_t id_size,
                                char* version, size_t version_size, char* error, size_t error_size, void* user);
void hnet_lobby_set_mod_transfer_hooks(HNetModExportFn export_fn, HNetModFreeFn free_fn, HNetModInstallFn install_fn,
                                       void* user);

// Guest: asks the host for a package: 0 asked, -1 refused or failed, -2 a
// transfer already runs.
int hnet_lobby_mod_request(const char* id, const char* version);
void hnet_lobby_mod_cancel();
// 0-100 while active; otherwise -2 when the last transfer failed, else -1.
int hnet_lobby_mod_progress();
// 1 with the failure text when the last transfer failed.
int hnet_lobby_mod_failed(char* out, size_t size);
// The package id while a transfer runs, else "".
const char* hnet_lobby_mod_in_flight();
// 0 with the user text when path is "relay" and length is over 5 MiB.
int hnet_lobby_mod_relay_size_allows(const char* path, uint64_t length, const char* name, char* out, size_t size);
// Runs the transfer; the lobby pump calls it every frame.
void hnet_lobby_mod_xfer_pump();

// The dispatcher's entries: requests (110, host), refusals (111, guest) and
// the transfer links' signals (121-126, mapped to the link's types).
void lobby_mod_on_request(const char* from, const char* text);
void lobby_mod_on_refusal(const char* from, const char* text);
void lobby_mod_on_link_signal(const char* from, const HNetIceSignal* signal);
// Closes a running transfer when the lobby connection ends.
void lobby_mod_xfer_disconnect();
// The open transfer link, or null (tests join it to their peer).
HNetIceXfer* lobby_mod_xfer_link();
// Closes any transfer and forgets the last failure (tests start clean).
void lobby_mod_xfer_forget();
