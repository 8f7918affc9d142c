// The lobby snapshot, the local player's missing mod files and the labels of
// another player's missing files.
#include "launcher/ui/netplay/launcher_lobby_snapshot.h"

#include <algorithm>
#include <cstring>

#include "launcher/launcher_model.h"

namespace {

// Taking the array by reference lets N come from the field itself, so the write lands on its real
// last byte; a bare pointer would not compile here. A text that already ends earlier reads the
// same afterwards, while one that fills the field loses its last character.
template <size_t N>
void lobby_end_text(char (&text)[N]) {
  text[N - 1] = '\0';
}

void lobby_end_member_texts(HalcynLauncherCNetplayMember* row) {
  lobby_end_text(row->name);
  lobby_end_text(row->account);
  lobby_end_text(row->country);
  lobby_end_text(row->missing_files);
}

// A live slot count above 1 is remembered in the model, so a later frame in which the callback
// gives 0 or 1 still uses the last good count. The model keeps the raw number and only the result
// is capped: 12 slots are stored as 12 and returned as 8.
int lobby_seat_count(LauncherModel* m, const HalcynLauncherCNetplayCallbacks* t) {
  const int slots = t->lobby_max_slots ? t->lobby_max_slots(t->context) : 0;
  if (slots > 1) {
    m->netplay_room_seats = slots;
    return std::min(slots, kLobbySeats);
  }
  int seats = m->netplay_room_seats;
  if (seats <= 0) seats = launcher_model_netplay_room_max_players(m, m->in_lobby);
  // Keeps the result within 2..kLobbySeats, so loops over seats up to this count stay inside the
  // snapshot's arrays.
  return seats > 1 ? std::min(seats, kLobbySeats) : 2;
}

// When spectators are off this returns with places and base still zero from the caller's memset,
// and lobby_place_members then drops every spectator row.
void lobby_read_spectator_places(const HalcynLauncherCNetplayCallbacks* t, LobbySnapshot* s) {
  if (!t->lobby_allow_spectators || t->lobby_allow_spectators(t->context) == 0) return;
  int places = t->lobby_max_spectators ? t->lobby_max_spectators(t->context) : 0;
  const int base = t->spectator_slot ? t->spectator_slot(t->context, 0) : 0;
  // Player seats start at 0, so a base of 0 or below cannot mark where spectator seats begin; no
  // places are offered then.
  if (base <= 0) places = 0;
  s->spectator_places = std::clamp(places, 0, kLobbySpectatorPlaces);
  s->spectator_base = base;
}

// Needs spectator_base and spectator_places filled in first. Rows may come in any order, and if
// two name the same seat the later one wins.
void lobby_place_members(const HalcynLauncherCNetplayCallbacks* t, LobbySnapshot* s) {
  if (!t->member_get || !t->member_count) return;
  const int n = t->member_count(t->context);
  for (int i = 0; i < n; ++i) {
    HalcynLauncherCNetplayMember row{};
    if (t->member_get(t->context, i, &row) == 0) continue;
    lobby_end_member_texts(&row);
    // A row without a name is still copied to its seat but marked absent, so lobby_count_readiness
    // passes over it.
    const bool present = row.name[0] != '\0';
    if (row.spectator) {
      // Turns a seat number into an index: with base 8 and 4 places, seat 9 becomes place 1, and
      // seat 12 becomes 4 and is dropped.
      const int place = row.seat - s->spectator_base;
      if (place < 0 || place >= s->spectator_places) continue;
      s->spectators[place] = row;
      s->spectator_present[place] = present;
    } else {
      // The limit is the array size, not seat_count. A row beyond seat_count is stored but not
      // counted.
      if (row.seat < 0 || row.seat >= kLobbySeats) continue;
      s->seats[row.seat] = row;
      s->seat_present[row.seat] = present;
    }
  }
}

// The host adds to seated but never to the two counters below it.
void lobby_count_readiness(LobbySnapshot* s) {
  for (int i = 0; i < s->seat_count; ++i) {
    if (!s->seat_present[i]) continue;
    ++s->seated;
    const HalcynLauncherCNetplayMember& m = s->seats[i];
    if (m.host) continue;
    const bool known = m.mods_known != 0;
    // Missing mods count only once the player's mod state is known. A player who is both unready
    // and short of mods still adds just one.
    if (!m.ready || (known && m.mods_missing > 0)) ++s->not_ready;
    // Independent of the line above, so one player can raise both not_ready and files_missing. The
    // local player is left out because local_files_missing covers them.
    if (known && !m.local && m.mods_missing <= 0 && m.files_unselected > 0) ++s->files_missing;
  }
}

// Lobbies of three seats or fewer answer false without asking the host. lobby_kind_get has the
// final word when present; lobby_kind_available is consulted only in its absence.
bool lobby_link_lobby(const HalcynLauncherCNetplayCallbacks* t, int seat_count) {
  if (seat_count <= 3) return false;
  if (t->lobby_kind_get) return t->lobby_kind_get(t->context) == 1;
  if (t->lobby_kind_available) return t->lobby_kind_available(t->context) != 0;
  return false;
}

// Calls `each` with every required resource of a feature.
template <typename Each>
void lobby_for_required_resources(const HalcynLauncherCModProvider* p, const char* package, const char* feature,
                                  Each each) {
  const int k = p->resources(p->user, package, feature);
  for (int j = 0; j < k; ++j) {
    // A fresh record for each index keeps fields of one resource from showing up in the next. It
    // lives for one pass only, so a callback that wants to keep it must copy it.
    HalcynLauncherCModResource r{};
    if (!p->resource_get(p->user, package, feature, j, &r)) continue;
    lobby_end_text(r.id);
    lobby_end_text(r.label);
    lobby_end_text(r.description);
    lobby_end_text(r.path);
    lobby_end_text(r.status);
    if (r.required) each(r);
  }
}

// Splits at `sep`, skipping empty pieces.
template <typename Each>
void lobby_split(const std::string& text, char sep, Each each) {
  size_t at = 0;
  // For "a,,b" the pieces are "a" and "b": the second pass finds end equal to at and skips.
  // Setting at one past the end is what stops the loop after the last piece.
  while (at <= text.size()) {
    size_t end = text.find(sep, at);
    if (end == std::string::npos) end = text.size();
    if (end > at) each(text.substr(at, end - at));
    at = end + 1;
  }
}

}  // namespace

// Clearing comes before the null check, so a missing model or table still yields an all-zero
// snapshot. The memset is valid only while LobbySnapshot holds plain data; a std::string member
// would break it. The helpers run in dependency order: spectator range, then placement, then
// counting.
void np_lobby_snapshot(LauncherModel* m, const HalcynLauncherCNetplayCallbacks* t, LobbySnapshot* out) {
  std::memset(out, 0, sizeof *out);
  if (!m || !t) return;
  out->host = t->is_host && t->is_host(t->context) != 0;
  out->seat_count = lobby_seat_count(m, t);
  lobby_read_spectator_places(t, out);
  lobby_place_members(t, out);
  lobby_count_readiness(out);
  out->local_files_missing = static_cast<int>(lobby_local_missing_files(m, t).size());
  out->rom_missing = !launcher_model_can_launch(m);
  out->link_lobby = lobby_link_lobby(t, out->seat_count);
}

std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* m,
                                                        const HalcynLauncherCNetplayCallbacks* t) {
  std::vector<LobbyMissingFile> list;
  const HalcynLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  // Without a provider or lobby mod list the result is empty, which callers see as nothing
  // missing.
  if (!p || !t || !t->lobby_mods_count || !t->lobby_mods_get || !p->resources || !p->resource_get) return list;
  const int n = t->lobby_mods_count(t->context);
  for (int i = 0; i < n; ++i) {
    HalcynLauncherCNetplayLobbyMod row{};
    if (!t->lobby_mods_get(t->context, i, &row)) continue;
    lobby_end_text(row.id);
    lobby_end_text(row.name);
    lobby_end_text(row.features);
    if (!row.installed || row.features[0] == '\0') continue;
    lobby_split(row.features, ',', [&](const std::string& feature) {
      lobby_for_required_resources(p, row.id, feature.c_str(), [&](const HalcynLauncherCModResource& r) {
        if (r.valid) return;
        // Labels are compared across all packages, so a file needed by two mods is listed once,
        // under the package and feature that met it first.
        const bool known = std::any_of(list.begin(), list.end(), [&](const LobbyMissingFile& f) {
          return std::strcmp(f.resource.label, r.label) == 0;
        });
        if (!known) list.push_back({row.id, feature, row.name, r});
      });
    });
  }
  return list;
}

// Validity is not checked here, unlike in lobby_local_missing_files, because r.valid comes from
// this launcher's own provider while the text lists another player's files. Null text gives an
// empty string.
std::string lobby_files_labels(const LauncherModel* m, const char* text) {
  std::vector<std::string> labels;
  const HalcynLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  const bool can_ask = p && p->resources && p->resource_get;
  lobby_split(text ? text : "", ';', [&](const std::string& entry) {
    const size_t slash = entry.find('/');
    if (slash == std::string::npos) return;
    // Only the first slash divides the entry: "pkg/a/b" gives package "pkg" and feature "a/b".
    // Entries with no slash are dropped above.
    const std::string package = entry.substr(0, slash), feature = entry.substr(slash + 1);
    std::vector<std::string> found;
    if (can_ask)
      lobby_for_required_resources(p, package.c_str(), feature.c_str(),
                                   [&](const HalcynLauncherCModResource& r) { found.push_back(r.label); });
    // Reached with nothing found when the provider cannot be asked or names no required file, so
    // the entry still shows up under its feature id.
    if (found.empty()) found.push_back(feature);
    for (const std::string& label : found)
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
  });
  std::string joined;
  for (const std::string& label : labels) {
    if (!joined.empty()) joined += ", ";
    joined += label;
  }
  return joined;
}
