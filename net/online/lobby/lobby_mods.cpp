// Mod readiness of the room's members against the current match caps' mod
// plan, from the packages each member offered in its row.
#include "net/online/lobby/lobby_mods.h"

#include <cstdio>
#include <cstring>

#include "net/online/lobby/lobby_internal.h"

// Compares the mod plan of the current caps with the package rows each member offered and reports
// who lacks what. The mod checks walk the plan and look up offer rows by id, so the member's list
// position also selects its offers. The blocked_by functions skip this player, sum over the other
// members and name the first one found, which is how the start request words its refusal. The
// remaining functions answer for one member row. The lobby state is only read here.
static void put(char* out, size_t size, const char* text) {
  if (out && size) lobby_copy_cut(out, size, text);
}

// Only the id is compared: a member who offers another version of the package still counts as
// having it.
static int offers_id(const HNetLobbyState* s, int member, const char* id) {
  for (int k = 0; k < s->member_offer_count[member]; k++)
    if (strcmp(s->member_offers[member][k].id, id) == 0) return 1;
  return 0;
}

int hnet_lobby_match_blocked_by_mods(char* name, size_t name_size, char* package, size_t package_size) {
  HNetLobbyState* s = lobby_state();
  // Emptied first, so a result of 0 leaves empty texts in the caller's buffers instead of old
  // ones.
  put(name, name_size, "");
  put(package, package_size, "");
  int total = 0;
  for (int i = 0; i < s->member_count && i < HNET_LOBBY_MEMBER_ROWS; i++) {
    const HNetLobbyMember* m = &s->members[i];
    // Spectators are not skipped here, unlike in the file and ready checks below, so a watcher
    // without a package counts too.
    if (strcmp(m->player_id, s->player_id) == 0) continue;
    for (int p = 0; p < s->caps.mod_plan_count && p < HNET_MOD_PLAN_MAX; p++) {
      const HNetModPackage* plan = &s->caps.mod_plan[p];
      if (offers_id(s, i, plan->id)) continue;
      // Counts pairs of member and package: two members who each lack the same three packages give
      // 6. Only the first pair fills the texts.
      if (total++ == 0) {
        char first[130];
        snprintf(first, sizeof first, "%s@%s", plan->id, plan->ver);
        put(name, name_size, m->display_name);
        put(package, package_size, first);
      }
    }
  }
  return total;
}

// Whether the comma-separated list holds the name as a whole entry.
static int list_has(const char* list, const char* name, size_t len) {
  for (const char* p = list; *p;) {
    const char* end = strchr(p, ',');
    size_t n = end ? (size_t)(end - p) : strlen(p);
    // The lengths must agree as well, so "a.bin" matches neither "a.bin2" nor "aa.bin".
    if (n == len && strncmp(p, name, len) == 0) return 1;
    if (!end) break;
    p = end + 1;
  }
  return 0;
}

// Missing files of one member as "id/file;..." (cut at size).
static int member_files_missing(const HNetLobbyState* s, int member, char* out, size_t size) {
  out[0] = 0;
  int count = 0;
  for (int p = 0; p < s->caps.mod_plan_count && p < HNET_MOD_PLAN_MAX; p++) {
    const HNetModPackage* plan = &s->caps.mod_plan[p];
    const HNetModPackage* offer = nullptr;
    for (int k = 0; k < s->member_offer_count[member] && !offer; k++) {
      const HNetModPackage* o = &s->member_offers[member][k];
      // A row with no missing files is passed over, and a package the member does not offer adds
      // nothing here; that lack belongs to the package count.
      if (strcmp(o->id, plan->id) == 0 && o->missing_files[0]) offer = o;
    }
    if (!offer) continue;
    for (const char* f = plan->files; *f;) {
      const char* end = strchr(f, ',');
      size_t n = end ? (size_t)(end - f) : strlen(f);
      if (n && list_has(offer->missing_files, f, n)) {
        size_t used = strlen(out);
        // The text always ends inside the buffer, so size - used stays at least 1. Once it is
        // full, further entries are cut but still counted.
        snprintf(out + used, size - used, "%s%s/%.*s", count ? ";" : "", plan->id, (int)n, f);
        count++;
      }
      if (!end) break;
      f = end + 1;
    }
  }
  return count;
}

int hnet_lobby_match_blocked_by_files(char* name, size_t name_size, char* files, size_t files_size) {
  HNetLobbyState* s = lobby_state();
  put(name, name_size, "");
  put(files, files_size, "");
  int total = 0;
  for (int i = 0; i < s->member_count && i < HNET_LOBBY_MEMBER_ROWS; i++) {
    const HNetLobbyMember* m = &s->members[i];
    if (m->spectator || strcmp(m->player_id, s->player_id) == 0) continue;
    char text[290];
    int n = member_files_missing(s, i, text, sizeof text);
    if (n && total == 0) {
      put(name, name_size, m->display_name);
      const char* semi = strchr(text, ';');
      // Keeps only the first entry: "m/a.bin;m/b.bin" becomes "m/a.bin".
      if (semi) text[semi - text] = 0;
      put(files, files_size, text);
    }
    total += n;
  }
  return total;
}

int hnet_lobby_match_blocked_by_unready(char* name, size_t name_size) {
  HNetLobbyState* s = lobby_state();
  put(name, name_size, "");
  int count = 0;
  for (int i = 0; i < s->member_count && i < HNET_LOBBY_MEMBER_ROWS; i++) {
    const HNetLobbyMember* m = &s->members[i];
    if (m->spectator || m->ready || strcmp(m->player_id, s->player_id) == 0) continue;
    if (count++ == 0) put(name, name_size, m->display_name);
  }
  return count;
}

// The plan packages one member lacks.
static int member_lacks(const HNetLobbyState* s, int member) {
  int n = 0;
  for (int p = 0; p < s->caps.mod_plan_count && p < HNET_MOD_PLAN_MAX; p++)
    n += !offers_id(s, member, s->caps.mod_plan[p].id);
  return n;
}

int hnet_lobby_local_missing_mods() {
  HNetLobbyState* s = lobby_state();
  // This player's own offer is taken from its row in the member list, as the server last reported
  // it, not from the installed packages.
  for (int i = 0; i < s->member_count && i < HNET_LOBBY_MEMBER_ROWS; i++)
    if (strcmp(s->members[i].player_id, s->player_id) == 0) return member_lacks(s, i);
  return 0;
}

int hnet_lobby_member_mod_readiness(int index, int* missing_packages, int* missing_files, char* files, size_t size) {
  HNetLobbyState* s = lobby_state();
  if (missing_packages) *missing_packages = 0;
  if (missing_files) *missing_files = 0;
  put(files, size, "");
  if (!s->in_room || index < 0 || index >= s->member_count || index >= HNET_LOBBY_MEMBER_ROWS ||
      s->caps.mod_plan_count <= 0)
    return 0;
  char text[290];
  int n = member_files_missing(s, index, text, sizeof text);
  // The two numbers are separate: a member who offers nothing lacks the whole plan here, yet has 0
  // missing files.
  if (missing_packages) *missing_packages = member_lacks(s, index);
  if (missing_files) *missing_files = n;
  put(files, size, text);
  return 1;
}
