// The launcher's Mods page while its netplay pages are open: a wrapper
// around the game's Mods provider that, in online mode, shows a fixed,
// read-only list of three entries (the VS rules and the two course-catalog
// switches every peer must share) and refuses every change with one
// message. Outside online mode every slot passes through, save commit-for-
// match (accepted, nothing to do) and the last error (the refusal first).
#include <cstdio>
#include <cstring>

#include "base/utf8.h"
#include "game/versus/versus_netplay_internal.h"
#include "launcher/halcyn_launcher_providers.h"

namespace {

constexpr const char* kFixedRules =
    "VS rules are fixed. Change the shared course catalog in the main Mods screen before entering a lobby; all "
    "players must match.";
constexpr const char* kRulesText =
    "All players use the same fixed VS rules, four shared NPC bumpers and all twelve VIZ machines with their "
    "authored handling and energy boost. Traffic is an obstacle, not a race entrant. Single-player switches do "
    "not change VS. Start opens a menu while racing continues. These rules are automatic.";
constexpr const char* kRulesName = "Online VS rules and machines";

struct CatalogEntry {
  const char* package_id;
  const char* description;
};
const CatalogEntry kCatalog[2] = {
    {"track-pack-loader",
     "Installed track packs are available in online VS. All players must have the same enabled course catalog; it "
     "is verified before the match starts. Change installed packs or the loader in the main Mods screen before "
     "entering a lobby. Music and graphics settings stay local and are not lobby gameplay mods."},
    {"bs-tracks",
     "The original BS course set is part of the shared catalog when enabled. All players must match. Change this "
     "in the main Mods screen before entering a lobby. The imported track loader includes corrected BS courses and "
     "is mutually exclusive with this legacy set."},
};

// provider is the table handed out, a copy of the source's with some slots replaced. source stays
// the caller's and must outlive the wrapper, because the slots read through it on each call. error
// is null until a change is refused.
struct ModsTable {
  HalcynLauncherCModProvider provider;
  const HalcynLauncherCModProvider* source;
  bool online;
  const char* error;
};

// One instance for the process: the slots reach it directly, not through user. Wrapping a second
// provider therefore redirects the pointer handed out for the first as well.
ModsTable g_mods;

// Reads through source, so a provider must have been wrapped first; catalog_entry tests that
// before it calls.
void* src_user() { return g_mods.source->user; }

// Taking the field by reference keeps an array's size in T, which a pointer parameter would lose.
// Null text becomes an empty string.
template <typename T>
void copy_text(T& field, const char* text) {
  utf8_copy_text(field, text ? text : "");
}

// Relies on fixed_feature having zeroed the fields that are not set here.
int rules_entry(HalcynLauncherCModFeature* out) {
  copy_text(out->id, "versus-rules");
  copy_text(out->package_id, "sorvex-online-versus");
  copy_text(out->version, "9");
  copy_text(out->package_name, kRulesName);
  copy_text(out->name, kRulesName);
  copy_text(out->description, kRulesText);
  copy_text(out->group, "Network gameplay");
  copy_text(out->status, "Required for netplay");
  out->enabled = 1;
  out->hidden = 1;
  return 1;
}

// Takes the first source feature whose package id matches and copies it whole, so the name,
// version and enabled state shown are the source's current ones. Returns 0 when the source lacks
// the slots or has no such package.
int catalog_entry(const CatalogEntry& entry, HalcynLauncherCModFeature* out) {
  const HalcynLauncherCModProvider* s = g_mods.source;
  if (!s || !s->feature_count || !s->feature_get) return 0;
  const int n = s->feature_count(src_user());
  for (int i = 0; i < n; i++) {
    HalcynLauncherCModFeature f = {};
    // A failed read is skipped before strcmp looks at the id, and the search goes on.
    if (!s->feature_get(src_user(), i, &f) || strcmp(f.package_id, entry.package_id) != 0) continue;
    *out = f;
    copy_text(out->group, "Network course catalog");
    copy_text(out->status, f.enabled ? "Enabled; must match all players" : "Disabled; must match all players");
    copy_text(out->description, entry.description);
    out->hidden = 0;
    out->option_count = 0;  // the word the game's features mark 1 or 2
    return 1;
  }
  return 0;
}

// Index 0 is the rules entry; 1 and 2 are kCatalog[0] and kCatalog[1]. A missing course package
// makes its own index return 0 without moving the other, so a reported count of 3 does not promise
// three readable entries.
int fixed_feature(int index, HalcynLauncherCModFeature* out) {
  if (!out || index < 0 || index > 2) return 0;
  memset(out, 0, sizeof *out);
  return index == 0 ? rules_entry(out) : catalog_entry(kCatalog[index - 1], out);
}

// ---- Replaced slots -------------------------------------------------------------

int package_count(void* user) {
  if (g_mods.online) return 3;
  return g_mods.source->package_count ? g_mods.source->package_count(user) : 0;
}

// Online, a package is built from the fixed feature of the same index, so both lists agree. When
// that feature is missing, out is left untouched.
int package_get(void* user, int index, HalcynLauncherCModPackage* out) {
  if (!g_mods.online) return g_mods.source->package_get ? g_mods.source->package_get(user, index, out) : 0;
  HalcynLauncherCModFeature f;
  if (!out || !fixed_feature(index, &f)) return 0;
  memset(out, 0, sizeof *out);
  copy_text(out->id, f.package_id);
  copy_text(out->name, f.name);
  copy_text(out->version, f.version);
  copy_text(out->description, f.description);
  out->enabled = f.enabled;
  return 1;
}

int package_enable(void* user, const HalcynLauncherCModPackage* package, int enabled) {
  if (!g_mods.online)
    return g_mods.source->package_enable ? g_mods.source->package_enable(user, package, enabled) : 0;
  // The text waits here for last_error; the source is not called, so its state stays as it was.
  g_mods.error = kFixedRules;
  return 0;
}

// Reading does not clear the refusal: it hides the source's own error until SorvexNetplayModsMode
// runs. The result is never null.
const char* last_error(void* user) {
  if (g_mods.error) return g_mods.error;
  const char* e = g_mods.source->last_error ? g_mods.source->last_error(user) : nullptr;
  return e ? e : "";
}

int feature_count(void* user) {
  if (g_mods.online) return 3;
  return g_mods.source->feature_count ? g_mods.source->feature_count(user) : 0;
}

int feature_get(void* user, int index, HalcynLauncherCModFeature* out) {
  if (!g_mods.online) return g_mods.source->feature_get ? g_mods.source->feature_get(user, index, out) : 0;
  return fixed_feature(index, out);
}

int enable(void* user, const char* package_id, const char* feature_id, int enabled) {
  if (!g_mods.online) return g_mods.source->enable ? g_mods.source->enable(user, package_id, feature_id, enabled) : 0;
  g_mods.error = kFixedRules;
  return 0;
}

// Clearing mods for a match would change what the peers share; nothing to do.
int clear_for_match(void*, const char*) { return 1; }

int preset_count(void* user) {
  if (g_mods.online) return 0;
  return g_mods.source->preset_count ? g_mods.source->preset_count(user) : 0;
}

}  // namespace

const HalcynLauncherCModProvider* SorvexNetplayMods(const HalcynLauncherCModProvider* provider) {
  // The second test catches a provider that is already the wrapper, as a repeated launcher set-up
  // may pass. Taken as its own source, its slots would call themselves without end outside online
  // mode.
  if (!provider || provider == &g_mods.provider) return provider;
  g_mods.source = provider;
  // The copy brings along user and the slots not replaced below, so those still reach the source
  // directly, even online.
  g_mods.provider = *provider;
  HalcynLauncherCModProvider& p = g_mods.provider;
  p.package_count = package_count;
  p.package_get = package_get;
  p.package_enable = package_enable;
  p.last_error = last_error;
  p.feature_count = feature_count;
  p.feature_get = feature_get;
  p.enable = enable;
  p.clear_for_match = clear_for_match;
  p.preset_count = preset_count;
  p.conceal_hidden = 1;
  return &g_mods.provider;
}

// Touches only the flag and the stored refusal, so it may run before a provider is wrapped.
// Clearing on either switch keeps an old refusal out of the next visit.
void SorvexNetplayModsMode(int on) {
  g_mods.online = on != 0;
  g_mods.error = nullptr;
}
