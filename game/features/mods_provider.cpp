// The Mods page provider: the game's 23 built-in mods (one package with one
// feature each) over the video and mod settings record and a few switches of
// the course-pack code, with the course-pack loader and menu music of
// track_mods_provider.cpp appended as the last two. Plain functions over
// file-level state; the launcher calls them from its user-interface thread
// only. Built into the game library, since it edits the game's settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "content/import/launcher_providers.h"
#include "content/pack_loader.h"
#include "content/title_art.h"
#include "game/features/callouts.h"
#include "game/features/rules.h"
#include "game/present/video_settings.h"
#include "launcher/halcyn_launcher.h"
#include "launcher/halcyn_launcher_providers.h"

namespace {

// Rule bits the page keeps: 0x26BF8 sets bits 3 to 9, 11, 13, 14 and 17. The first ten have a row
// in kMods; bit 17, kRuleMsu, has none, so only the presets and a loaded settings record can set
// it. A new rule row needs its bit here as well, or modsNormalise clears the rule again when the
// provider is next built.
constexpr unsigned kRuleKeep = 0x26BF8;
constexpr unsigned kRuleMsu = 1u << 17;
constexpr int kOwnMods = 23;

HalcynLauncherCModProvider provider;
// Caller-owned settings record, set by SorvexModsProvider. The slots read and write it without a
// null check, so none of them may run before that call, and the record must outlive the provider.
SorvexVideoSettings* video;
// Borrowed, not copied: the string must stay valid until the last modsCommit, which passes it to
// the save call.
const char* config_path;
bool has_bundled_music;
// This provider's own last message. An empty text means no error here, in which case modsLastError
// reports the sub-provider's instead.
char error_text[128];
bool hd_known;
// Figures of the last noted race. They mean something only while hd_known is set, and hdStatus
// shows them only if the first two still equal the current settings.
unsigned hd_requested, hd_samples, hd_effective;

const HalcynLauncherCModProvider* sub() { return SorvexTrackModsProvider(); }
void modsError(const char* text) { utf8_copy_text(error_text, text); }

// ---- The mods, in page order ---------------------------------------------------

enum Code {
  kNone = 0,
  kWidescreen = 1,
  kPresentation = 2,
  kBsCars = 3,
  kHdMode7 = 4,
  kDiagnostics = 5,
  kBsTracks = 6,
  // Codes from here up carry a rule bit: bit 3 becomes code 10 and bit 14 becomes code 21. The
  // fixed codes stay at 6 and below or 100 and above, so the two kinds cannot collide.
  kRuleBase = 7,  // plus the rule's bit
  kVizCars = 100,
  kVizStock = 101,
  kTitle = 200,
  kRecords = 201,
  kCrashReplay = 202,
  kLocalPlayers = 203,
  kCallouts = 204,
};

const uint8_t kMenuRules[10] = {3, 4, 5, 6, 7, 8, 9, 11, 13, 14};

const char kEveryone[] = "SorvexSNESHalcyn contributors";
const char kSatelliteAuthors[] = "Satellite-edition content authors";
const char kVizAuthors[] = "Original hack authors and the VIZ contributors";
const char kBothModes[] = "Single-player and versus. %s";
const char kRuleFrame[] =
    "Single-player only. %s Versus uses fixed shared rules and each selected machine's authored handling. "
    "Course-required terrain effects follow the chosen course in either mode.";
const char kVizFrame[] =
    "Single-player setting. %s Versus has its own twelve-machine roster; choose a machine on each player's car "
    "page. Its authored handling follows that machine.";

// One row of the page; rule rows take id, name and description from the
// rules table. frame builds the feature's description from the package's.
struct Mod {
  int code;
  // Null in rule rows, as are name and description. Read the three through modPackage, modName and
  // modDescription, which then fetch the text from the rules table.
  const char* package;
  const char* feature;
  const char* name;
  const char* category;
  const char* authors;
  const char* description;
  // A printf format that takes the description as its single string argument. A literal percent
  // sign in a frame must be doubled, while one in a description needs no care because it is passed
  // as data.
  const char* frame;
};

const Mod kMods[] = {
    {kWidescreen, "sorvex-widescreen", "widescreen", "Widescreen", "Presentation", kEveryone,
     "Expand the race view and anchor the HUD at its outer edges.", kBothModes},
    {kPresentation, "sorvex-presentation-fps", "presentation-fps", "Presentation FPS", "Presentation", kEveryone,
     "Choose the presentation rate independently of widescreen and game speed.", kBothModes},
    {kBsCars, "bs-cars", "vehicles", "BS Satellite vehicles", "Vehicle Packs", kSatelliteAuthors,
     "Add Indigo Gale, Pale Comet, Jade Marsh and Cinder Mantis. Independent of the selected courses: use them with "
     "stock, original BS or VIZ tracks.",
     "Single-player only. %s Versus selects its machines independently."},
    {kHdMode7, "snes-hd-mode7", "gpu-mode7", "High-resolution Mode 7", "Presentation", "sneshalcyn contributors",
     "Renders rotating and perspective backgrounds with finer detail and optional edge smoothing. Window size and "
     "display filtering are separate settings; sprites and text keep their native detail. Scenes or devices that "
     "cannot use it keep native rendering.",
     "%s"},
    {kDiagnostics, "sorvex-diagnostics", "diagnostics", "Diagnostics", "Support", kEveryone,
     "Records hardware, the active video settings and frame timings in the diagnostics folder beside the game "
     "(beside the AppImage on Linux). Off by default: enable it, play through a slowdown and attach the newest "
     "performance JSONL file to your report. Logs stay on this machine and hold no ROM or save data.",
     "%s"},
    {kBsTracks, "bs-tracks", "tracks", "BS Satellite tracks", "Track Packs", kSatelliteAuthors,
     "Add the ten original BS courses in two leagues. Enabling this turns off Vavoduver Edode Zari, which includes "
     "corrected versions of these courses. BS vehicles have their own switch.",
     kBothModes},
    {kRuleBase + 3, nullptr, "rules", nullptr, "VIZ Rules and Fixes", kVizAuthors, nullptr, kRuleFrame},
    {kRuleBase + 4, nullptr, "rules", nullptr, "VIZ Rules and Fixes", kVizAuthors, nullptr, kRuleFrame},
    {kRuleBase + 5, nullptr, "rules", nullptr, "VIZ Rules and Fixes", kVizAuthors, nullptr, kRuleFrame},
    {kRuleBase + 6, nullptr, "rules", nullptr, "VIZ Rules and Fixes", kVizAuthors, nullptr, kRuleFrame},
    {kRuleBase + 7, nullptr, "rules", nullptr, "VIZ Rules and Fixes", kVizAuthors, nullptr, kRuleFrame},
    {kRuleBase + 8, nullptr, "rules", nullptr, "VIZ Rules and Fixes", kVizAuthors, nullptr, kRuleFrame},
    {kRuleBase + 9, nullptr, "rules", nullptr, "VIZ Rules and Fixes", kVizAuthors, nullptr, kRuleFrame},
    {kRuleBase + 11, nullptr, "rules", nullptr, "VIZ Rules and Fixes", kVizAuthors, nullptr, kRuleFrame},
    {kRuleBase + 13, nullptr, "rules", nullptr, "VIZ Rules and Fixes", kVizAuthors, nullptr, kRuleFrame},
    {kRuleBase + 14, nullptr, "rules", nullptr, "VIZ Rules and Fixes", kVizAuthors, nullptr, kRuleFrame},
    {kVizCars, "viz-cars", "vehicles", "VIZ vehicles", "Vehicle Packs", kVizAuthors,
     "Enables all three VIZ car groups together: eight additional ships join the first four, twelve identities in "
     "all. Each group keeps its selection column and Grand Prix rival set; the new ships bring their artwork, "
     "handling, boost and exhaust. The first four cars' rebalances stay a separate switch. Stock BS vehicles are "
     "disabled.",
     kVizFrame},
    {kVizStock, "viz-stock-rebalance", "vehicles", "VIZ original-car rebalances", "Vehicle Rebalances", kVizAuthors,
     "Enabled by default. Applies VIZ's artwork, handling, energy boost and exhaust to all four stock cars together "
     "(Cobalt Wren, Saffron Hare, Moss Ibex and Crimson Manta) on any course, without duplicate ships and "
     "independent of VIZ vehicles. Stock BS vehicles are disabled.",
     kVizFrame},
    {kTitle, "sorvex-title", "title-screen", "Title screen override", "Presentation",
     "Original hack authors; see presentation credits",
     "Chooses imported title artwork independently of the enabled track packs. Original keeps the stock screen. "
     "This does not change courses, cars, music or records.",
     "%s"},
    {kRecords, "sorvex-always-records", "always-records", "Always show Records", "Testing",
     "SVEdit / SorvexSNESHalcyn contributors",
     "Keep RECORDS available on the title menu, even before setting a record. Enabled by default for testing. Does "
     "not create records or change race results. Turn off to restore the original title-menu unlock behavior.",
     "%s"},
    {kCrashReplay, "sorvex-crash-replay", "crash-replay", "Crash diagnostics and replay", "Testing", kEveryone,
     "Records recent inputs and checkpoints automatically in the diagnostics folder beside the game; enabled by "
     "default for testing, online play and existing installations included. After reproducing a problem, quit and "
     "run \"Collect diagnostics.cmd\" to build a report ZIP. It stays on this machine and includes game memory and "
     "save data, never a ROM file. Restart the game after changing this.",
     "%s"},
    {kLocalPlayers, "sorvex-local-2p", "local-2p", "Local Multiplayer", "Game Modes", kEveryone,
     "Enabled by default. Add VS MODE to the main menu. Two to four people race on one shared course: two players "
     "in top and bottom views, three or four in a four-view grid. Choose the player count below or with Y on player "
     "1's machine-selection page; online uses the lobby player count. All twelve machines and the installed "
     "single-player course catalog are offered with their authored VIZ artwork, handling, energy boosts and "
     "exhaust; single-player content settings are kept.",
     "%s"},
    {kCallouts, "sorvex-lap-callouts", "lap-callouts", "Lap voice callouts", "Audio", "User-supplied recordings",
     "Plays your boost-power recording on each new lap (or only once when lap 2 begins), your final-lap recording "
     "when the last lap begins, and an optional finish recording at the final finish-line crossing, in single "
     "player and VS (online: your own laps). Supply both required recordings to enable it; none are included. "
     "Recordings must be 30 seconds or shorter.",
     "%s"},
};
// The page index is used directly as the row number, and indexes from kOwnMods up are handed to
// the sub-provider. With a wrong count the last row would be out of reach, or a read would run
// past the table, so a mismatch stops the build.
static_assert(sizeof kMods / sizeof kMods[0] == kOwnMods);

// Rows without a package are rule rows, and their text is found by bit number: code 12 reads
// sorvex_rules[5]. The rules table must therefore stay indexed by bit. A row with neither a
// package nor a rule code would index it wrongly.
const char* modPackage(const Mod& m) { return m.package ? m.package : sorvex_rules[m.code - kRuleBase].id; }
const char* modName(const Mod& m) { return m.name ? m.name : sorvex_rules[m.code - kRuleBase].label; }
const char* modDescription(const Mod& m) {
  return m.description ? m.description : sorvex_rules[m.code - kRuleBase].description;
}
// Covers codes 10 to 21, a range that also takes in bits 10 and 12, which have no row. Those two
// cannot arrive through identity, since it returns only codes found in kMods.
bool modIsRule(int code) { return code >= kRuleBase + 3 && code <= kRuleBase + 14; }

// The code of a package/feature pair; 0 for the sub-provider's ids.
int identity(const char* package, const char* feature) {
  // A null id also gives kNone, so callers pass it on to the sub-provider along with ids that are
  // not in the table.
  if (!package || !feature) return kNone;
  // Both ids have to match. The rule rows share the feature id "rules" and differ only by package,
  // while "vehicles" appears under three packages, so neither id identifies a row alone.
  for (const Mod& m : kMods)
    if (strcmp(package, modPackage(m)) == 0 && strcmp(feature, m.feature) == 0) return m.code;
  return kNone;
}

// Only the two required recordings count; a missing or unreadable finish recording does not hold
// the mod back.
bool calloutsReady() { return SorvexCalloutsValid(video->LapBoostWav) && SorvexCalloutsValid(video->FinalLapWav); }

bool modEnabled(int code) {
  switch (code) {
    case kWidescreen: return video->EnhancedRenderer;
    case kPresentation: return video->PresentationEnabled;
    case kBsCars: return video->BSVehicles;
    case kHdMode7: return video->Mode7Enabled;
    case kDiagnostics: return video->Diagnostics;
    case kBsTracks: return video->BSTracks;
    case kVizCars: return video->VIZCars != 0;
    case kVizStock: return video->VIZStockRebalance != 0;
    case kTitle: return SorvexTracksTitleEnabled();
    case kRecords: return video->AlwaysShowRecords;
    case kCrashReplay: return video->CrashReplay;
    case kLocalPlayers: return video->LocalTwoPlayer;
    // The stored flag alone is not enough. If a required recording stops being valid, the mod
    // reads as off while LapCallouts keeps its value, and it reads as on again once the file is
    // valid.
    case kCallouts: return calloutsReady() && video->LapCallouts;
    // The shift binds tighter than the mask, so this takes a single bit: code 12 shifts VIZRules
    // right by 5 and tests the lowest bit.
    default: return modIsRule(code) && (video->VIZRules >> (code - kRuleBase) & 1);
  }
}

// Picks the text by elimination, so the order of the tests matters: the switch first, then whether
// the noted race still fits the settings, then what that race achieved.
void hdStatus(char* out, size_t size) {
  char text[64];
  if (!video->Mode7Enabled) {
    snprintf(text, sizeof text, "Native resolution");
  } else if (!hd_known || hd_requested != video->Mode7Scale || hd_samples != video->Mode7Supersample) {
    snprintf(text, sizeof text, "Enabled");
  } else if (hd_effective == 0) {
    snprintf(text, sizeof text, "Last race: native rendering");
  } else if (hd_effective < hd_requested) {
    snprintf(text, sizeof text, "Last race: %ux (%ux requested)", hd_effective, hd_requested);
  } else {
    snprintf(text, sizeof text, "Last race: %ux HD detail", hd_effective);
  }
  utf8_copy_text(out, size, text);
}

// Starts from the plain wording and lets later lines replace it for the codes that need their own.
// High-resolution Mode 7 leaves early because hdStatus builds its text from numbers.
void modStatus(int code, char* out, size_t size) {
  const bool on = modEnabled(code);
  const char* text = on ? "Enabled" : "Disabled";
  if (code == kHdMode7) return hdStatus(out, size);
  if (modIsRule(code) || code == kVizCars || code == kVizStock) text = on ? "Single-player: on" : "Single-player: off";
  if (code == kLocalPlayers) text = on ? "VS MODE on main menu" : "Single player";
  // Missing recordings take precedence over the switch, so the page tells the player what to
  // supply before it offers enabling.
  if (code == kCallouts) text = !calloutsReady() ? "Choose both WAV recordings" : on ? "Enabled" : "Ready to enable";
  if (code == kTitle) {
    // The style is looked up only while the override is on. Both an override that is off and a
    // style the title table does not know end up as "Original".
    const SorvexTitleScreen* title = on ? SorvexTitleFind(SorvexTracksTitleStyle()) : nullptr;
    text = title ? title->name : "Original";
  }
  utf8_copy_text(out, size, text);
}

// ---- Options and choices -------------------------------------------------------

struct ModOption {
  int code;
  const char* id;
  const char* label;
  const char* description;
  // Range reported to the launcher, which optionSet does not read. Keep the two in step by hand:
  // the 4 for edge smoothing is also the limit passed to decimalIn, and 64 is the bound named in
  // the HD detail error message.
  int64_t minimum, maximum;
};
// Rows of one mod are numbered in table order, so moving the two kHdMode7 rows changes which index
// modsOption answers for them. A new id also needs its own branch in optionValue, choiceCount,
// choiceFill and optionSet, because each ends in a fallback meant for one particular option.
const ModOption kOptions[] = {
    {kWidescreen, "aspect", "Aspect ratio", "Fit follows the window from 4:3 through 32:9.", 0, 0},
    {kPresentation, "fps", "Presentation FPS", "Auto follows display refresh, up to 360 FPS.", 0, 0},
    {kHdMode7, "scale", "HD detail",
     "2x uses less detail; 4x is recommended; 8x offers a finer track grid. Window size and display filtering are "
     "separate. Sprites and text keep their original detail.",
     1, 64},
    {kHdMode7, "supersample", "Edge smoothing",
     "Off preserves sharp track pixels. Two samples per axis reduce jagged edges and shimmer at greater rendering "
     "cost. Sprites and text stay unchanged.",
     1, 4},
    {kTitle, "screen", "Title screen", "Works with any enabled courses. Disable the override to restore Original.", 0,
     0},
    {kLocalPlayers, "players", "Players", "Default number of local racers. Online uses the lobby player count.", 0, 0},
    {kCallouts, "boost-timing", "Boost-power timing",
     "Lap 2 only announces the first racer entering lap 2 once per race. Final-lap announcements are unchanged.", 0,
     0},
};

struct Choice {
  const char* id;
  const char* label;
};
const Choice kAspects[] = {{"16:9", "16:9"}, {"21:9", "21:9"}, {"32:9", "32:9"}, {"Fit", "Fit to window"}};
// Auto has to stay first: optionSet recognises it by index 0 and stores a rate of 0, which
// optionValue prints as "Auto" again.
const Choice kRates[] = {{"Auto", "Auto"}, {"60", "60"},   {"90", "90"},   {"120", "120"},
                         {"144", "144"},   {"165", "165"}, {"240", "240"}, {"360", "360"}};
const Choice kHdDetails[] = {{"2", "2x"}, {"4", "4x (recommended)"}, {"8", "8x"}};
const Choice kHdSmoothing[] = {{"1", "Off"}, {"2", "2 samples per axis"}};
const Choice kPlayers[] = {{"2", "2 players"}, {"3", "3 players"}, {"4", "4 players"}};
// The position matters here too, as optionSet treats index 1 as the lap 2 only setting.
const Choice kBoostTimings[] = {{"every-lap", "Every new lap"}, {"lap-2-only", "Lap 2 only (once per race)"}};

template <size_t N>
int choiceFind(const Choice (&list)[N], const char* id) {
  for (size_t i = 0; i < N; ++i)
    if (strcmp(list[i].id, id) == 0) return static_cast<int>(i);
  return -1;
}

const ModOption* optionFind(int code, const char* id) {
  if (!id) return nullptr;
  for (const ModOption& o : kOptions)
    if (o.code == code && strcmp(o.id, id) == 0) return &o;
  return nullptr;
}

// The option's current value as text.
void optionValue(const ModOption& o, char* out, size_t size) {
  char text[64];
  const char* id = o.id;
  if (!strcmp(id, "aspect")) {
    snprintf(text, sizeof text, "%s", SorvexAspectName(video->Aspect));
  } else if (!strcmp(id, "fps")) {
    if (video->PresentationFPS == 0)
      snprintf(text, sizeof text, "Auto");
    else
      snprintf(text, sizeof text, "%u", video->PresentationFPS);
  } else if (!strcmp(id, "scale")) {
    snprintf(text, sizeof text, "%u", video->Mode7Scale);
  } else if (!strcmp(id, "supersample")) {
    snprintf(text, sizeof text, "%u", video->Mode7Supersample);
  } else if (!strcmp(id, "screen")) {
    snprintf(text, sizeof text, "%s", SorvexTracksTitleStyle());
  } else if (!strcmp(id, "players")) {
    snprintf(text, sizeof text, "%u", video->LocalPlayers);
  } else {
    snprintf(text, sizeof text, "%s", video->LapBoostSecondLapOnly ? "lap-2-only" : "every-lap");
  }
  utf8_copy_text(out, size, text);
}

// The numbered lists offer the current value too when it is not one of theirs.
template <size_t N>
int numberedCount(const Choice (&list)[N], unsigned value) {
  char text[16];
  snprintf(text, sizeof text, "%u", value);
  return static_cast<int>(N) + (choiceFind(list, text) < 0 ? 1 : 0);
}

int choiceCount(const ModOption& o) {
  const char* id = o.id;
  // The fixed numbers here and below repeat the lengths of kAspects, kRates, kPlayers and
  // kBoostTimings and have to change with them. The title count is asked for at run time instead.
  if (!strcmp(id, "aspect")) return 4;
  if (!strcmp(id, "fps")) return 8;
  if (!strcmp(id, "scale")) return numberedCount(kHdDetails, video->Mode7Scale);
  if (!strcmp(id, "supersample")) return numberedCount(kHdSmoothing, video->Mode7Supersample);
  if (!strcmp(id, "screen")) return static_cast<int>(SorvexTitleChoiceCount());
  if (!strcmp(id, "players")) return 3;
  return 2;
}

template <size_t N>
bool choiceFromList(const Choice (&list)[N], int index, HalcynLauncherCModChoice* out) {
  if (index < 0 || index >= static_cast<int>(N)) return false;
  utf8_copy_text(out->value, list[index].id);
  utf8_copy_text(out->label, list[index].label);
  return true;
}

template <size_t N>
bool choiceNumbered(const Choice (&list)[N], unsigned value, int index, HalcynLauncherCModChoice* out) {
  if (choiceFromList(list, index, out)) return true;
  // Only the index just past the list can be the extra entry, and only while the current value is
  // missing from the list. With a scale of 3, index 3 gives the value "3" and the label "Current
  // custom (3)"; with a scale of 4 it gives nothing.
  if (index != static_cast<int>(N) || numberedCount(list, value) == static_cast<int>(N)) return false;
  char text[40];
  snprintf(text, sizeof text, "%u", value);
  utf8_copy_text(out->value, text);
  snprintf(text, sizeof text, "Current custom (%u)", value);
  utf8_copy_text(out->label, text);
  return true;
}

bool choiceFill(const ModOption& o, int index, HalcynLauncherCModChoice* out) {
  const char* id = o.id;
  if (!strcmp(id, "aspect")) return choiceFromList(kAspects, index, out);
  if (!strcmp(id, "fps")) return choiceFromList(kRates, index, out);
  if (!strcmp(id, "scale")) return choiceNumbered(kHdDetails, video->Mode7Scale, index, out);
  if (!strcmp(id, "supersample")) return choiceNumbered(kHdSmoothing, video->Mode7Supersample, index, out);
  if (!strcmp(id, "players")) return choiceFromList(kPlayers, index, out);
  if (!strcmp(id, "boost-timing")) return choiceFromList(kBoostTimings, index, out);
  // What is left is the title option. A negative index must be caught before the cast, which would
  // turn -1 into 4294967295.
  const SorvexTitleScreen* title = index < 0 ? nullptr : SorvexTitleChoice(static_cast<uint32_t>(index));
  if (!title) return false;
  utf8_copy_text(out->value, title->id);
  utf8_copy_text(out->label, title->name);
  return true;
}

// Decimal digits only (leading zeros allowed), value within 1..maximum.
bool decimalIn(const char* text, unsigned maximum, unsigned* out) {
  if (!*text) return false;
  unsigned v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<unsigned>(*p - '0');
    // Testing after each digit keeps the number small however long the text is: with a maximum of
    // 4, the next step can reach 49 at most, so the multiplication cannot wrap around.
    if (v > maximum) return false;
  }
  if (v == 0) return false;
  *out = v;
  return true;
}

// Returns 1 if the value was accepted and stored, 0 if it was refused. The value must not be null,
// which modsSetOption checks. Changes go to the settings in memory; the video record is written
// out by modsCommit.
int optionSet(const ModOption& o, const char* value) {
  const char* id = o.id;
  // The list is checked first, so a name the parser might take but the page does not offer is
  // refused before the parser can write to Aspect.
  if (!strcmp(id, "aspect")) return choiceFind(kAspects, value) >= 0 && SorvexParseAspect(value, &video->Aspect);
  if (!strcmp(id, "fps")) {
    const int i = choiceFind(kRates, value);
    if (i < 0) return 0;
    // atoi needs no error handling because the text has already matched a list entry, and every
    // entry after Auto is a plain number.
    video->PresentationFPS = i == 0 ? 0 : static_cast<unsigned>(atoi(value));
    return 1;
  }
  if (!strcmp(id, "scale")) {
    if (!SorvexParseHdScale(value, &video->Mode7Scale)) {
      modsError("HD Mode 7 resolution must be a whole number from 1 to 64.");
      return 0;
    }
    // Clears an earlier refusal, which modsLastError would otherwise go on reporting after a good
    // value.
    error_text[0] = 0;
    return 1;
  }
  // Takes any whole number from 1 to 4, not just the two listed. A value of 3 is stored and then
  // offered as "Current custom (3)".
  if (!strcmp(id, "supersample")) return decimalIn(value, 4, &video->Mode7Supersample);
  if (!strcmp(id, "screen")) {
    const SorvexTitleScreen* title = SorvexTitleFind(value);
    // A hidden title can be found by id but not selected, so a caller that sends its id directly
    // is refused as well.
    return title && !title->hidden && SorvexTracksSetTitleStyle(value);
  }
  if (!strcmp(id, "players")) {
    if (strlen(value) != 1 || value[0] < '2' || value[0] > '4') return 0;
    video->LocalPlayers = static_cast<unsigned>(value[0] - '0');
    return 1;
  }
  const int timing = choiceFind(kBoostTimings, value);
  if (timing < 0) return 0;
  error_text[0] = 0;
  video->LapBoostSecondLapOnly = timing == 1;
  return 1;
}

// ---- Slots ----------------------------------------------------------------------

int modsCount(void*) { return kOwnMods + sub()->package_count(nullptr); }

// Own rows come first and the sub-provider counts from 0 again after them, so page index 23
// becomes its index 0. The record is zeroed before filling, which leaves fields not set here at 0.
int modsPackage(void*, int index, HalcynLauncherCModPackage* out) {
  if (!out || index < 0) return 0;
  if (index >= kOwnMods) return sub()->package_get(nullptr, index - kOwnMods, out);
  const Mod& m = kMods[index];
  memset(out, 0, sizeof *out);
  utf8_copy_text(out->id, modPackage(m));
  utf8_copy_text(out->version, "1");
  utf8_copy_text(out->name, modName(m));
  utf8_copy_text(out->authors, m.authors);
  utf8_copy_text(out->description, modDescription(m));
  out->enabled = modEnabled(m.code);
  return 1;
}

int modsFeature(void*, int index, HalcynLauncherCModFeature* out) {
  if (!out || index < 0) return 0;
  if (index >= kOwnMods) return sub()->feature_get(nullptr, index - kOwnMods, out);
  const Mod& m = kMods[index];
  memset(out, 0, sizeof *out);
  utf8_copy_text(out->id, m.feature);
  utf8_copy_text(out->package_id, modPackage(m));
  utf8_copy_text(out->version, "1");
  utf8_copy_text(out->name, modName(m));
  utf8_copy_text(out->package_name, modName(m));
  utf8_copy_text(out->authors, m.authors);
  char text[2048];
  // The frame is the format and the description its argument. The buffer must hold both together,
  // since snprintf cuts off what does not fit.
  snprintf(text, sizeof text, m.frame, modDescription(m));
  utf8_copy_text(out->description, text);
  utf8_copy_text(out->group, m.category);
  modStatus(m.code, out->status, sizeof out->status);
  out->enabled = modEnabled(m.code);
  // Adds 0 or 1 per row, relying on the memset above for the start at zero. High-resolution Mode 7
  // gets 2, a mod without options stays at 0.
  for (const ModOption& o : kOptions) out->option_count += o.code == m.code;
  return 1;
}

int modsOption(void*, const char* package, const char* feature, int index, HalcynLauncherCModOption* out) {
  const int code = identity(package, feature);
  // Ids not found in kMods belong to the sub-provider. Its slots for options, choices, switches
  // and resources may be null, in which case the answer is 0, the same as for an unknown id.
  if (code == kNone) return sub()->option_get ? sub()->option_get(nullptr, package, feature, index, out) : 0;
  if (!out || index < 0) return 0;
  for (const ModOption& o : kOptions) {
    // The index counts down only on rows of this mod, because the code test comes first and skips
    // the decrement. For kHdMode7 and index 1, the scale row lowers it to 0 and the supersample
    // row is then returned.
    if (o.code != code || index-- != 0) continue;
    memset(out, 0, sizeof *out);
    utf8_copy_text(out->id, o.id);
    utf8_copy_text(out->label, o.label);
    utf8_copy_text(out->tooltip, o.description);
    optionValue(o, out->value, sizeof out->value);
    out->kind = 1;
    out->minimum = o.minimum;
    out->maximum = o.maximum;
    out->step = 1;
    out->choice_count = choiceCount(o);
    return 1;
  }
  return 0;
}

int modsChoice(void*, const char* package, const char* feature, const char* option, int index,
               HalcynLauncherCModChoice* out) {
  const int code = identity(package, feature);
  if (code == kNone)
    return sub()->choice_get ? sub()->choice_get(nullptr, package, feature, option, index, out) : 0;
  const ModOption* o = optionFind(code, option);
  if (!out || !o) return 0;
  // Filled in a local record and copied out at the end, so the caller's record is left alone if
  // the index turns out to have no choice.
  HalcynLauncherCModChoice choice;
  memset(&choice, 0, sizeof choice);
  if (!choiceFill(*o, index, &choice)) return 0;
  *out = choice;
  return 1;
}

int modsSetOption(void*, const char* package, const char* feature, const char* option, const char* value) {
  const int code = identity(package, feature);
  if (code == kNone)
    return sub()->set_option ? sub()->set_option(nullptr, package, feature, option, value) : 0;
  const ModOption* o = optionFind(code, option);
  return o && value ? optionSet(*o, value) : 0;
}

// Switching a mod on also switches off whatever conflicts with it, and switching it off brings
// nothing back. Returns 1 on success and 0 on refusal.
int modsEnable(void*, const char* package, const char* feature, int enabled) {
  const int code = identity(package, feature);
  const bool on = enabled != 0;
  switch (code) {
    case kNone: {
      const int done = sub()->enable ? sub()->enable(nullptr, package, feature, enabled) : 0;
      // The loader and the satellite courses exclude each other.
      if (done && on && strcmp(package, "track-pack-loader") == 0) video->BSTracks = 0;
      return done;
    }
    case kWidescreen:
      video->EnhancedRenderer = on;
      // Replaces an unset aspect of 0 with 1 in both directions, so Aspect is not left at 0 once
      // this switch has been used.
      if (video->Aspect == 0) video->Aspect = 1;
      return 1;
    case kPresentation: video->PresentationEnabled = on; return 1;
    case kHdMode7: video->Mode7Enabled = on; return 1;
    case kDiagnostics: video->Diagnostics = on; return 1;
    case kRecords: video->AlwaysShowRecords = on; return 1;
    case kCrashReplay: video->CrashReplay = on; return 1;
    case kLocalPlayers: video->LocalTwoPlayer = on; return 1;
    case kBsCars:
      video->BSVehicles = on;
      // BS vehicles exclude both VIZ vehicle mods, and the kVizCars and kVizStock case below does
      // the reverse. modsNormalise relies on the same rule when settings are loaded.
      if (on) video->VIZCars = video->VIZStockRebalance = 0;
      return 1;
    case kBsTracks:
      video->BSTracks = on;
      // The other half of the exclusion handled in the kNone case: satellite courses on means the
      // loader off.
      if (on) SorvexTrackLoaderEnable(false);
      return 1;
    case kVizCars:
    case kVizStock: {
      unsigned& mask = code == kVizCars ? video->VIZCars : video->VIZStockRebalance;
      // The car groups are three bits, 7, and the stock rebalances four, 15. Each set is switched
      // as a whole, and presetCurrent recognises the viz preset only by exactly these values.
      const unsigned all = code == kVizCars ? 7 : 15;
      if (on) {
        mask |= all;
        video->BSVehicles = 0;
      } else {
        mask &= ~all;
      }
      return 1;
    }
    case kTitle: SorvexTracksEnableTitle(on); return 1;
    case kCallouts:
      // Enabling is refused until both required recordings are valid. Disabling has no such
      // condition, so the mod can still be turned off after a file has gone missing.
      if (on && !calloutsReady()) {
        modsError("Choose valid boost-power and final-lap WAV files before enabling this mod.");
        return 0;
      }
      video->LapCallouts = on;
      if (on) error_text[0] = 0;
      return 1;
    // Only rule codes get here, because identity returns nothing but table codes and the others
    // have their own case. The shift therefore lies between 3 and 14.
    default:
      if (on)
        video->VIZRules |= 1u << (code - kRuleBase);
      else
        video->VIZRules &= ~(1u << (code - kRuleBase));
      return 1;
  }
}

// ---- Lap-callout recordings ----------------------------------------------------

// The three recordings in resource order.
char* recordingPath(int index) {
  return index == 0 ? video->LapBoostWav : index == 1 ? video->FinalLapWav : video->FinishWav;
}
const char* const kRecordingIds[3] = {"boost-power", "final-lap", "finish"};
const char* const kRecordingLabels[3] = {"Boost power WAV", "Final lap WAV", "Finish fanfare WAV (optional)"};

const char* recordingDescription(int index) {
  if (index == 0)
    return video->LapBoostSecondLapOnly ? "Plays once when the first racer starts lap 2."
                                        : "Plays when each ordinary new lap begins.";
  return index == 1 ? "Plays instead of boost power when the final lap begins."
                    : "Plays once when you cross the finish line at the end of the final lap.";
}

int modsResources(void*, const char* package, const char* feature) {
  const int code = identity(package, feature);
  if (code == kNone) return sub()->resources ? sub()->resources(nullptr, package, feature) : 0;
  return code == kCallouts ? 3 : 0;
}

int modsResource(void*, const char* package, const char* feature, int index, HalcynLauncherCModResource* out) {
  const int code = identity(package, feature);
  if (code == kNone)
    return sub()->resource_get ? sub()->resource_get(nullptr, package, feature, index, out) : 0;
  if (code != kCallouts || !out || index < 0 || index > 2) return 0;
  memset(out, 0, sizeof *out);
  const char* path = recordingPath(index);
  utf8_copy_text(out->id, kRecordingIds[index]);
  utf8_copy_text(out->label, kRecordingLabels[index]);
  utf8_copy_text(out->description, recordingDescription(index));
  utf8_copy_text(out->path, path);
  utf8_copy_text(out->patterns, "*.wav");
  utf8_copy_text(out->filter_name, "WAV audio (up to 30 seconds)");
  out->required = index < 2;
  out->valid = SorvexCalloutsValid(path);
  // The order decides the wording: a valid file, then a path that is set but does not work, then
  // an empty slot, where only the third recording may be left out.
  utf8_copy_text(out->status, out->valid ? "Ready"
                            : *path    ? "WAV unavailable or unsupported"
                            : index == 2 ? "Optional; not selected"
                                         : "Choose a WAV recording");
  return 1;
}

// Stores or clears one recording path. An empty path means Clear and skips the file check; any
// other path must pass it, and a refusal leaves the stored path unchanged.
int modsResourceSet(void*, const char* package, const char* feature, const char* resource, const char* path) {
  const int code = identity(package, feature);
  if (code == kNone)
    return sub()->resource_set ? sub()->resource_set(nullptr, package, feature, resource, path) : 0;
  // The length limit matches the 1024-byte copy below, leaving room for the terminator, so a path
  // is refused rather than cut short. Line breaks are refused as well, since the path becomes part
  // of a record saved as an ini file.
  if (code != kCallouts || !resource || !path || strlen(path) >= 1024 || strpbrk(path, "\r\n")) return 0;
  int index = -1;
  for (int i = 0; i < 3; ++i)
    if (strcmp(resource, kRecordingIds[i]) == 0) index = i;
  if (index < 0) return 0;
  if (*path && !SorvexCalloutsValid(path)) {
    modsError("Choose a readable WAV recording up to 30 seconds long (8-192 kHz), or Clear.");
    return 0;
  }
  utf8_copy_text(recordingPath(index), 1024, path);
  // Clearing a required recording also drops the stored switch. Otherwise modEnabled would report
  // the mod as on again as soon as a new file was chosen, without the player enabling it. Clearing
  // the optional finish recording leaves the switch alone.
  if (!*path && index < 2) video->LapCallouts = 0;
  error_text[0] = 0;
  return 1;
}

// ---- Saving and errors ----------------------------------------------------------

int modsCommit(void*, const char* rom_path) {
  // Emptied first so that, if the sub-provider fails, modsLastError falls through to its message
  // instead of showing an old one from here.
  error_text[0] = 0;
  if (!sub()->commit(nullptr, rom_path)) return 0;
  if (SorvexVideoSave(video, config_path)) return 1;
  modsError("Unable to save sorvex-video.ini");
  return 0;
}

const char* modsLastError(void*) { return error_text[0] ? error_text : sub()->last_error(nullptr); }

// ---- Presets --------------------------------------------------------------------

const char kVizMusic[] =
    "All installed course packs, all twelve VIZ cars and their authored rebalances, every VIZ rule including "
    "Legend, Vavoduver Edode Zari title and bundled music. Disables conflicting BS content; keeps unrelated choices.";
const char kVizNoMusic[] =
    "All installed course packs, all twelve VIZ cars and their rebalances, every VIZ rule including Legend, and "
    "Vavoduver Edode Zari title. Enables pack music; uses SNES audio until recordings are supplied. Disables "
    "conflicting BS content; keeps unrelated choices.";

int presetCount(void*) { return 3; }

int presetGet(void*, int index, HalcynLauncherCModPreset* out) {
  static const char* const kIds[3] = {"vanilla", "satellite", "viz"};
  static const char* const kNames[3] = {"Vanilla", "Satellite", "Vavoduver Edode Zari"};
  static const char* const kDescriptions[2] = {
      "Original cars, rules, title and SNES music. Turns off Track Pack Loader and BS content. Personal settings "
      "stay as selected.",
      "Original cars plus the four BS cars and ten BS courses, with their stock behavior and SNES music. Turns off "
      "Track Pack Loader and VIZ vehicles/rules. Personal settings stay as selected."};
  if (!out || index < 0 || index > 2) return 0;
  memset(out, 0, sizeof *out);
  utf8_copy_text(out->id, kIds[index]);
  utf8_copy_text(out->label, kNames[index]);
  // The description table has two entries only, so index 2 must not reach it. The viz text depends
  // on whether music was reported as installed when the provider was built.
  utf8_copy_text(out->description, index < 2 ? kDescriptions[index] : has_bundled_music ? kVizMusic : kVizNoMusic);
  return 1;
}

HalcynLauncherCSettings* launcherSettings(HalcynLauncherCModPresetState* state) {
  // The preset state is the launcher's settings record behind an opaque type. The caller has to
  // pass exactly that record, as the cast checks nothing.
  return reinterpret_cast<HalcynLauncherCSettings*>(state);
}

// Looked up on each call rather than kept. The result can be null if the catalog has no such pack,
// which presetApply tests before it changes anything.
const CpPack* vizPack() { return cp_catalog_find(SorvexTracksCatalog(), "viz"); }

// Works out the preset from the settings themselves, as no chosen preset is stored. Changing one
// relevant switch by hand therefore makes the answer an empty string, meaning none fits.
const char* presetCurrent(void*, HalcynLauncherCModPresetState* state) {
  const HalcynLauncherCSettings* launcher = launcherSettings(state);
  if (!launcher) return "";
  const bool vizActive = SorvexTracksEnabled(vizPack());
  const bool titleOn = SorvexTracksTitleEnabled();
  const char* style = SorvexTracksTitleStyle();
  // The rule bit for music is forced on before comparing, so it makes no difference: 0x6BF8 and
  // 0x26BF8 both pass. Whether music is on is judged by msu1_enabled alone.
  if (vizActive && titleOn && strcmp(style, "viz") == 0 && !video->BSVehicles && !video->BSTracks &&
      video->VIZCars == 7 && video->VIZStockRebalance == 15 && (video->VIZRules | kRuleMsu) == kRuleKeep &&
      launcher->msu1_enabled)
    return "viz";
  // Anything belonging to viz rules out the two stock presets, again ignoring the music bit. A
  // title override that is on but set to "original" is allowed, since it shows the stock screen.
  if ((video->VIZRules & ~kRuleMsu) || vizActive || video->VIZCars || video->VIZStockRebalance ||
      launcher->msu1_enabled || (titleOn && strcmp(style, "original") != 0))
    return "";
  if (!video->BSVehicles && !video->BSTracks) return "vanilla";
  // The satellite preset needs both BS switches. With only one on, no preset matches.
  if (video->BSVehicles && video->BSTracks) return "satellite";
  return "";
}

// Applies a preset to the settings in memory, covering the same items that presetCurrent compares,
// so the two have to be changed together. An unknown id returns 0 and changes nothing.
int presetApply(void*, const char* id, HalcynLauncherCModPresetState* state) {
  HalcynLauncherCSettings* launcher = launcherSettings(state);
  if (!id || !launcher) return 0;
  const bool satellite = strcmp(id, "satellite") == 0;
  if (satellite || strcmp(id, "vanilla") == 0) {
    SorvexTrackLoaderEnable(false);
    SorvexTracksSetTitleStyle("original");
    SorvexTracksEnableTitle(false);
    video->VIZRules = 0;
    video->BSVehicles = video->BSTracks = satellite;
    video->VIZCars = video->VIZStockRebalance = 0;
    launcher->msu1_enabled = 0;
    error_text[0] = 0;
    return 1;
  }
  if (strcmp(id, "viz") != 0) return 0;
  const CpPack* pack = vizPack();
  // Tested before the first change, so a missing or hidden pack or a missing title leaves the
  // player's settings as they were instead of half switched.
  if (!pack || SorvexTracksHidden(pack) || !SorvexTitleFind("viz")) {
    modsError("Vavoduver Edode Zari track pack is unavailable");
    return 0;
  }
  SorvexTrackLoaderEnable(true);
  SorvexTracksSetTitleStyle("viz");
  SorvexTracksEnableTitle(true);
  video->BSVehicles = video->BSTracks = 0;
  video->VIZRules = kRuleKeep;
  video->VIZCars = 7;
  video->VIZStockRebalance = 15;
  launcher->msu1_enabled = 1;
  error_text[0] = 0;
  return 1;
}

// Whole groups only: the page switches them as one.
void modsNormalise(SorvexVideoSettings* v) {
  v->VIZRules &= kRuleKeep;
  if (v->BSVehicles) {
    v->VIZCars = v->VIZStockRebalance = 0;
  } else {
    // A partly set group is completed rather than dropped: a stored value of 2 becomes 7.
    if (v->VIZCars) v->VIZCars = 7;
    if (v->VIZStockRebalance) v->VIZStockRebalance = 15;
  }
  if (SorvexTrackLoaderEnabled()) v->BSTracks = 0;
}

}  // namespace

// Returns the one file-level provider, rebuilt on each call. A second call makes pointers handed
// out earlier work on the new settings. Null settings return null and leave the earlier state in
// place.
const HalcynLauncherCModProvider* SorvexModsProvider(SorvexVideoSettings* settings, const char* video_path,
                                                     bool has_installed_music) {
  if (!settings) return nullptr;
  error_text[0] = 0;
  modsNormalise(settings);
  video = settings;
  config_path = video_path;
  has_bundled_music = has_installed_music;
  // Slots not assigned below stay null after this.
  memset(&provider, 0, sizeof provider);
  provider.package_count = modsCount;
  provider.package_get = modsPackage;
  provider.commit = modsCommit;
  provider.last_error = modsLastError;
  provider.feature_count = modsCount;
  provider.feature_get = modsFeature;
  provider.option_get = modsOption;
  provider.choice_get = modsChoice;
  provider.enable = modsEnable;
  provider.set_option = modsSetOption;
  provider.resources = modsResources;
  provider.resource_get = modsResource;
  provider.resource_set = modsResourceSet;
  // The sub-provider's own functions are handed out directly, with no index shift, because this
  // provider adds no diagnostics of its own.
  provider.diagnostic_count = sub()->diagnostic_count;
  provider.diagnostic = sub()->diagnostic;
  provider.preset_count = presetCount;
  provider.preset_get = presetGet;
  provider.preset_current = presetCurrent;
  provider.preset_apply = presetApply;
  return &provider;
}

// Returns hdStatus to the state before any race was noted, so an enabled mod reads "Enabled".
void SorvexModsForgetHdScaleForTest() { hd_known = false; }

// The first two values must be the settings the race ran with, in the same units as Mode7Scale and
// Mode7Supersample, or hdStatus will not match them and ignores the result. An effective value of
// 0 reports native rendering.
void SorvexModsNoteHdScale(unsigned requested, unsigned supersample, unsigned effective) {
  hd_requested = requested;
  hd_samples = supersample;
  hd_effective = effective;
  hd_known = true;
}
