// The Mods page's two packages that belong to the course-pack code: the
// course-pack loader switch and the menu and event music (soundtrack choice
// and six per-event replacement recordings). A constant table of the Mods
// provider's shape; the Mods page provider (mods_provider.cpp) appends it
// after its own packages and hands it every call whose ids it does not know.
#include <cstdio>
#include <cstring>

#include "content/content_internal.h"
#include "content/import/launcher_providers.h"
#include "content/loader_diag.h"
#include "content/menu_music.h"
#include "content/pack_loader.h"
#include "launcher/halcyn_launcher_providers.h"

namespace {

char music_error[128];

struct TrackMod {
  const char* package;
  const char* feature;
  const char* name;
  const char* authors;
  const char* category;
  const char* on_status;
  const char* off_status;
  int options;
};
const TrackMod kMods[2] = {
    {"track-pack-loader", "tracks", "Track Pack Loader", "Sorvex Veloria and pack authors", "Track Packs",
     "All installed packs enabled", "Disabled", 0},
    {"menu-music", "menu-music", "Menu and event music", "Installed soundtrack authors", "Audio",
     "Pack defaults with optional replacements", "SNES menu and event audio", 1},
};

const char kMusicDescription[] =
    "Music for the title, menus, countdown, racers ready, lost life and ending. Prefilled from the selected pack; "
    "Change file replaces one song, and Clear selection restores its pack default. Enable MSU-1 in Settings > "
    "Audio. Missing songs use SNES audio.";
const char kMusicError[] =
    "Choose a valid MSU-1 .pcm file (with an MSU1 header), or Clear to restore the pack default.";

bool same(const char* a, const char* b) { return a && strcmp(a, b) == 0; }
bool isMusic(const char* package, const char* feature) {
  return same(package, "menu-music") && same(feature, "menu-music");
}

bool modEnabled(int i) { return i == 0 ? SorvexTrackLoaderEnabled() : SorvexMenuMusicEnabled(); }

// Only installed data packs count; the built-in packs have other adapters.
void modDescription(int i, char* out, size_t size) {
  if (i == 1) {
    utf8_copy_text(out, size, kMusicDescription);
    return;
  }
  unsigned cups = 0, courses = 0;
  const CpCatalog* catalog = SorvexTracksCatalog();
  for (uint32_t p = 0; catalog && p < catalog->count; ++p)
    if (strcmp(catalog->packs[p]->adapter, "sorvex-course-v1") == 0) {
      cups += catalog->packs[p]->cup_count;
      courses += catalog->packs[p]->course_count;
    }
  char text[512];
  snprintf(text, sizeof text,
           "Enabled by default. Loads every installed course pack from mods/packs. %u extra cups, %u course entries "
           "installed; the original 15 remain available. Add or remove folders/ZIPs to change content. Mutually "
           "exclusive with BS Satellite Tracks. Music is optional.",
           cups, courses);
  utf8_copy_text(out, size, text);
}

int trackCount(void*) { return 2; }

int trackFeature(void*, int index, HalcynLauncherCModFeature* out) {
  if (!out || index < 0 || index > 1) return 0;
  memset(out, 0, sizeof *out);
  const TrackMod& m = kMods[index];
  utf8_copy_text(out->id, m.feature);
  utf8_copy_text(out->package_id, m.package);
  utf8_copy_text(out->version, "1");
  utf8_copy_text(out->name, m.name);
  utf8_copy_text(out->package_name, m.name);
  utf8_copy_text(out->authors, m.authors);
  modDescription(index, out->description, sizeof out->description);
  utf8_copy_text(out->group, m.category);
  out->enabled = modEnabled(index);
  utf8_copy_text(out->status, out->enabled ? m.on_status : m.off_status);
  out->option_count = m.options;
  return 1;
}

int trackPackage(void*, int index, HalcynLauncherCModPackage* out) {
  HalcynLauncherCModFeature f;
  if (!out || !trackFeature(nullptr, index, &f)) return 0;
  memset(out, 0, sizeof *out);
  utf8_copy_text(out->id, f.package_id);
  utf8_copy_text(out->version, "1");
  utf8_copy_text(out->name, f.name);
  utf8_copy_text(out->authors, f.authors);
  utf8_copy_text(out->description, f.description);
  out->enabled = f.enabled;
  return 1;
}

int soundtrackCount() {
  int n = 0;
  while (SorvexPacksMenuMusicId(n)) ++n;
  return n + 1;
}

int trackOption(void*, const char* package, const char* feature, int index, HalcynLauncherCModOption* out) {
  if (!out || !isMusic(package, feature) || index != 0) return 0;
  memset(out, 0, sizeof *out);
  utf8_copy_text(out->id, "soundtrack");
  utf8_copy_text(out->label, "Default soundtrack");
  utf8_copy_text(out->tooltip,
               "Installed packs supply the default songs below. Individual replacements remain selected when "
               "changing this.");
  utf8_copy_text(out->value, SorvexMenuMusicPack());
  out->kind = 1;
  out->choice_count = soundtrackCount();
  return 1;
}

int trackChoice(void*, const char* package, const char* feature, const char* option, int index,
                HalcynLauncherCModChoice* out) {
  if (!out || !isMusic(package, feature) || !same(option, "soundtrack") || index < 0) return 0;
  if (index == 0) {
    memset(out, 0, sizeof *out);
    utf8_copy_text(out->label, "Pack default");
    return 1;
  }
  const char* id = SorvexPacksMenuMusicId(index - 1);
  if (!id) return 0;
  memset(out, 0, sizeof *out);
  utf8_copy_text(out->value, id);
  const char* name = SorvexPacksMenuMusicName(id);
  utf8_copy_text(out->label, name ? name : "");
  return 1;
}

int trackEnable(void*, const char* package, const char* feature, int on) {
  if (isMusic(package, feature)) {
    SorvexMenuMusicEnable(on != 0);
    return 1;
  }
  if (same(package, "track-pack-loader") && same(feature, "tracks")) {
    SorvexTrackLoaderEnable(on != 0);
    return 1;
  }
  return 0;
}

int trackSetOption(void*, const char* package, const char* feature, const char* option, const char* value) {
  if (!isMusic(package, feature) || !same(option, "soundtrack")) return 0;
  return SorvexMenuMusicSetPack(value) ? 1 : 0;
}

int trackResources(void*, const char* package, const char* feature) {
  return isMusic(package, feature) ? static_cast<int>(SORVEX_MENU_CUES) : 0;
}

int trackResource(void*, const char* package, const char* feature, int index, HalcynLauncherCModResource* out) {
  if (!out || !isMusic(package, feature) || index < 0 || index >= static_cast<int>(SORVEX_MENU_CUES)) return 0;
  memset(out, 0, sizeof *out);
  utf8_copy_text(out->id, SorvexMenuCues[index].id);
  utf8_copy_text(out->label, SorvexMenuCues[index].label);
  utf8_copy_text(out->description,
               "Choose an MSU-1 PCM recording, or Clear to use the pack's supplied song. This selection changes "
               "only this event.");
  if (!SorvexMenuMusicPath(index, out->path, sizeof out->path)) out->path[0] = 0;
  utf8_copy_text(out->patterns, "*.pcm");
  utf8_copy_text(out->filter_name, "MSU-1 PCM audio");
  out->valid = SorvexMenuMusicValid(out->path);
  utf8_copy_text(out->status, !out->valid                    ? "Recording not installed - SNES audio"
                            : SorvexMenuMusicCustom(index) ? "Custom recording"
                                                           : "Pack default - ready");
  return 1;
}

int trackResourceSet(void*, const char* package, const char* feature, const char* resource, const char* path) {
  if (!isMusic(package, feature) || !resource) return 0;
  int slot = -1;
  for (uint32_t i = 0; i < SORVEX_MENU_CUES; ++i)
    if (strcmp(resource, SorvexMenuCues[i].id) == 0) slot = static_cast<int>(i);
  if (slot < 0) return 0;
  music_error[0] = 0;
  if (SorvexMenuMusicSetPath(slot, path)) return 1;
  utf8_copy_text(music_error, kMusicError);
  return 0;
}

int trackCommit(void*, const char*) { return SorvexTracksSave() ? 1 : 0; }

const char* trackError(void*) { return music_error[0] ? music_error : SorvexTracksError(); }

int trackDiagnostics(void*) { return static_cast<int>(SorvexTracksDiagnosticCount()); }

int trackDiagnostic(void*, int index, HalcynLauncherCModDiagnostic* out) {
  if (!out || index < 0 || static_cast<uint32_t>(index) >= SorvexTracksDiagnosticCount()) return 0;
  memset(out, 0, sizeof *out);
  out->severity = 2;
  utf8_copy_text(out->subject, "Track Packs");
  utf8_copy_text(out->message, SorvexTracksDiagnostic(index));
  return 1;
}

HalcynLauncherCModProvider trackTable() {
  HalcynLauncherCModProvider t{};
  t.package_count = trackCount;
  t.package_get = trackPackage;
  t.commit = trackCommit;
  t.last_error = trackError;
  t.feature_count = trackCount;
  t.feature_get = trackFeature;
  t.option_get = trackOption;
  t.choice_get = trackChoice;
  t.enable = trackEnable;
  t.set_option = trackSetOption;
  t.resources = trackResources;
  t.resource_get = trackResource;
  t.resource_set = trackResourceSet;
  t.diagnostic_count = trackDiagnostics;
  t.diagnostic = trackDiagnostic;
  return t;
}

const HalcynLauncherCModProvider kTracks = trackTable();

}  // namespace

const HalcynLauncherCModProvider* SorvexTrackModsProvider() { return &kTracks; }
