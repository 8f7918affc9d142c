// The Mods page (view 4) and what it is made of: the search rule, the
// "Installed packages" and "Features" views, the option widgets the lobby
// room draws too, the preset combo, the feature's file resources with their
// pickers, and the folder URLs and links the page opens. Every provider slot
// is optional; each record a slot fills is sealed before it is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "launcher/halcyn_launcher_providers.h"
#include "launcher/launcher_theme.h"

struct LauncherModel;

// ---- Search (launcher_mod_search.cpp) ----
// Whether the whole query occurs in the record's searchable text, letters
// A to Z folded to lower case; an empty query matches everything.
bool mod_text_matches(const char* query, const HalcynLauncherCModPackage* package);
bool mod_feature_text_matches(const char* query, const HalcynLauncherCModFeature* feature);

// One row of the feature list: the provider's index and the whole record.
struct ModFeatureListItem {
  int32_t index;
  HalcynLauncherCModFeature feature;
};
// Group, name, package id, id, each by plain bytes.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);

// The integer option rule: a value text as a number (anything that is not
// a whole signed 64-bit decimal gives `minimum`; "" gives 0), and a number
// put into the range and onto the step grid counted from the minimum.
int64_t mod_integer_parse(const char* value, int64_t minimum);
int64_t mod_integer_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step);

// ---- Resources, folder URLs and links (launcher_mod_resources.cpp) ----
// The file: URL of a folder path, Windows and network forms included.
std::string launcher_directory_path_url(const char* path);
// True with the URL when the path names an existing folder; else the error.
bool launcher_directory_url(const char* path, std::string* url, std::string* error);
// The desktop's URL opener (xdg-open, started and waited for): 0 when it
// took the URL, kLauncherOpenNoOpener when this desktop has none (not
// installed, or nothing opens the URL), kLauncherOpenFailed when it ran and
// failed; the error text is filled but for 0.
constexpr int kLauncherOpenNoOpener = -1;
constexpr int kLauncherOpenFailed = -2;
int launcher_open_url(const char* url, char* error, size_t size);
using LauncherUrlOpener = int (*)(const char* url, char* error, size_t size);
// Test seam: replaces the platform's opener (null: the real one).
void launcher_set_url_opener_for_test(LauncherUrlOpener opener);
// Whether a link from package data may be opened: http and https only.
bool launcher_link_url_allowed(const char* url);
// An underlined link; a click opens the URL when it is allowed.
void draw_mod_link(const char* label, const char* url);

// The error text rule of every failed mod action: the provider's last
// error, else "The mod operation failed.", into the model's status text.
void mod_set_error(LauncherModel* m);

void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const HalcynLauncherCModResource* resource,
                               std::function<void(const char* path, bool ok)> done);
// Leads the user through every required resource from `first` on that has
// no path yet, one picker at a time.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int first);
// The "Files" section of a feature's detail pane.
void draw_mod_feature_files(LauncherModel* m, const LauncherTheme* t, const HalcynLauncherCModFeature* feature);

// ---- Features, option widgets, presets (launcher_mod_features.cpp) ----
void draw_mod_features(LauncherModel* m, const LauncherTheme* t);
void draw_mod_feature_option(LauncherModel* m, const HalcynLauncherCModFeature* feature,
                             const HalcynLauncherCModOption* option);
// The choice combo both views draw: the label, then the choices that
// `choice_at` fills. These answer true when a new value text was written
// into the buffer.
using ModChoiceAt = std::function<bool(int index, HalcynLauncherCModChoice* out)>;
bool draw_mod_choice_option(const HalcynLauncherCModOption* option, char value[128], const ModChoiceAt& choice_at);
bool draw_mod_integer_option(const HalcynLauncherCModOption* option, char value[128]);
bool draw_mod_text_option(const HalcynLauncherCModOption* option, char value[128]);
void draw_mod_presets(LauncherModel* m, const LauncherTheme* t);
// "Disable all": every enabled feature that is not concealed off, or none.
void mod_disable_all(LauncherModel* m);

// ---- Page and packages (launcher_mods_page.cpp) ----
void draw_mods_page(LauncherModel* m, const LauncherTheme* t);
void draw_mod_packages(LauncherModel* m, const LauncherTheme* t);
void draw_linkified_mod_author(const char* text, const HalcynLauncherCModAuthorLink* links, int count,
                               const LauncherTheme* t);
// The install button both views share ("Install" and the extension).
void draw_mod_install_button(LauncherModel* m);
