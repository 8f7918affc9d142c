// The eleven static system profiles, the launcher's fixed name tables, and
// the model's read accessors (ROM path and verdict, disc slots).
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/utf8.h"
#include "launcher/launcher_model.h"
#include "platform/files.h"

namespace {

// In each button table the number equals the entry's position, starting at 0, because kBindOrder
// lists plain positions. Inserting a button in the middle renumbers those after it. This table
// also runs in the same order as kButtonNames and kP1Defaults.
const LauncherButton kSnesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
                                       {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11}};
// The longest table: 24 entries fill the 4 by 6 grid of its profile and use the whole of
// kBindOrder. A longer table would need a longer order list too.
const LauncherButton kPsxButtons[] = {
    {"Up", 0},          {"Down", 1},          {"Left", 2},          {"Right", 3},          {"Triangle", 4},
    {"Circle", 5},      {"Cross", 6},         {"Square", 7},        {"L1", 8},             {"L2", 9},
    {"R1", 10},         {"R2", 11},           {"L3", 12},           {"R3", 13},            {"Start", 14},
    {"Select", 15},     {"L-Stick Up", 16},   {"L-Stick Down", 17}, {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23}};
// The stick directions are buttons of their own here, which brings the table to 18 entries for a
// grid of 3 by 6.
const LauncherButton kN64Buttons[] = {
    {"A", 0},          {"B", 1},           {"Z", 2},          {"Start", 3},       {"D-Pad Up", 4},     {"D-Pad Down", 5},
    {"D-Pad Left", 6}, {"D-Pad Right", 7}, {"L", 8},          {"R", 9},           {"C-Up", 10},        {"C-Down", 11},
    {"C-Left", 12},    {"C-Right", 13},    {"Stick Up", 14},  {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
// Shared by the nes, gbc and gb profiles, so a change here alters all three.
const LauncherButton kNesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                      {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
// The order matters for kGenesisPadModes: the first 8 entries, Up to Start, match the count of its
// 3-button mode, and X, Y, Z and Mode bring it to the 12 of the 6-button mode.
const LauncherButton kGenesisButtons[] = {{"Up", 0}, {"Down", 1},  {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
                                          {"C", 6},  {"Start", 7}, {"X", 8},    {"Y", 9},     {"Z", 10}, {"Mode", 11}};
const LauncherButton kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},  {"A", 4},
                                      {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
const LauncherPadMode kGenesisPadModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// The panel and settings lists end with a null entry and are stored in a profile as a bare
// pointer. A list without that end mark gives a reader no way to know where to stop.
const char* const kPanelsGame[] = {"game", "controller", nullptr};
const char* const kPanelsPsx[] = {"game", "controller", "save", nullptr};
const char* const kPanelsN64[] = {"game", "controller", "tpak", nullptr};
const char* const kPanelsNds[] = {"game", "controller", "identity", nullptr};
const char* const kSetVA[] = {"video", "audio", nullptr};
const char* const kSetVAH[] = {"video", "audio", "hotkeys", nullptr};
const char* const kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kSetVAS[] = {"video", "audio", "system", nullptr};
const char* const kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char* const kSetNds[] = {"video", "audio", "input", nullptr};
const char* const kControllerPanels[] = {"controller_config", nullptr};

// Unlike the panel lists, the screen names and file patterns have no null at the end; LP_LIST
// stores their length beside the pointer.
const char* const kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char* const kGbScreens[] = {"DMG",           "Game Boy Pocket", "Game Boy Light",           "Black & White",
                                  "Amber (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)"};

// Each pattern is a star and one extension, the form launcher_picker_filter_accepts can compare;
// it ignores case, so .SFC needs no entry of its own.
const char* const kSnesFiles[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
// "*.bin" also stands in the Genesis and Game Boy Advance lists, so an extension alone does not
// tell which system a file belongs to.
const char* const kPsxFiles[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char* const kN64Files[] = {"*.z64", "*.n64", "*.v64"};
const char* const kNesFiles[] = {"*.nes"};
const char* const kGenesisFiles[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char* const kGbaFiles[] = {"*.gba", "*.agb", "*.bin"};
const char* const kGbFiles[] = {"*.gb", "*.gbc", "*.sgb"};
const char* const kNdsFiles[] = {"*.nds", "*.srl"};

// Controller-page grids: buttons in display order, columns x rows.
const int32_t kBindOrder[24] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

// Fills two neighbouring fields, the pointer and the count, so a profile without such a list
// writes "nullptr, 0" in their place. It needs a real array: for a pointer, sizeof would yield a
// wrong count. The rows are positional, so a new field must be added at the same place in each of
// them.
#define LP_LIST(a) a, (int32_t)(sizeof(a) / sizeof((a)[0]))

// Columns: id, display name, media, buttons, pictures (pad, analog,
// digital), players, key slots, pad modes, tpak ports, save kind, inspector,
// ws cells, disc based, identify, hotkey mask, panels (dashboard, settings,
// controller), screen kinds, file patterns, picker text, renderer labels,
// language row, brand, wordmark, gamepad bindings, bind order, columns,
// rows, verdict layout, memory-card slots.
const LauncherSystemProfile kProfiles[] = {
    {"snes", "SUPER NINTENDO", "ROM", LP_LIST(kSnesButtons), "pad.tga", nullptr, nullptr, 4, 1, nullptr, 0, 0, 1,
     nullptr, 0, 0, nullptr, 0xC7FF, kPanelsGame, kSetVAH, kControllerPanels, nullptr, 0, LP_LIST(kSnesFiles),
     "SNES ROM (.sfc .smc .fig .swc)", {nullptr, nullptr}, 0, nullptr, nullptr, 1, kBindOrder, 3, 4, 0, 0},
    {"psx", "PLAYSTATION", "Disc", LP_LIST(kPsxButtons), "pad.tga", "pad_analog.tga", "pad_digital.tga", 8, 2, nullptr,
     0, 0, 2, nullptr, 1, 1, nullptr, 0x2C391, kPanelsPsx, kSetPsx, kControllerPanels, nullptr, 0, LP_LIST(kPsxFiles),
     "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)", {nullptr, nullptr}, 0, "brand_psx.tga", nullptr, 1,
     kBindOrder, 4, 6, 1, 2},
    {"n64", "NINTENDO 64", "ROM", LP_LIST(kN64Buttons), "pad_n64.tga", nullptr, nullptr, 4, 1, nullptr, 0, 1, 1,
     nullptr, 0, 0, nullptr, 0, kPanelsN64, kSetVA, kControllerPanels, nullptr, 0, LP_LIST(kN64Files),
     "N64 ROM (.z64 .n64 .v64)", {nullptr, nullptr}, 0, nullptr, "wordmark_n64.tga", 1, kBindOrder, 3, 6, 0, 0},
    {"nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", LP_LIST(kNesButtons), "pad_nes.tga", nullptr, nullptr, 4, 1,
     nullptr, 0, 0, 1, nullptr, 0, 0, nullptr, 0, kPanelsGame, kSetVAS, kControllerPanels, nullptr, 0,
     LP_LIST(kNesFiles), "NES ROM (.nes)", {"Accelerated", "Software"}, 1, "brand_nes.tga", nullptr, 0, kBindOrder, 2,
     4, 0, 0},
    {"genesis", "SEGA GENESIS", "ROM", LP_LIST(kGenesisButtons), "pad_genesis.tga", nullptr, nullptr, 4, 1,
     LP_LIST(kGenesisPadModes), 0, 1, nullptr, 0, 0, nullptr, 0, kPanelsGame, kSetVA, kControllerPanels, nullptr, 0,
     LP_LIST(kGenesisFiles), "Sega Genesis ROM (.bin/.md/.gen/.smd)", {nullptr, nullptr}, 0, "brand_genesis.tga",
     nullptr, 1, kBindOrder, 3, 4, 0, 0},
    {"gba", "GAME BOY ADVANCE", "ROM", LP_LIST(kGbaButtons), "pad_gba.tga", nullptr, nullptr, 1, 1, nullptr, 0, 0, 1,
     nullptr, 0, 0, nullptr, 0x3F5, kPanelsGame, kSetGba, kControllerPanels, LP_LIST(kGbaScreens), LP_LIST(kGbaFiles),
     "Game Boy Advance ROM (.gba)", {nullptr, nullptr}, 0, nullptr, nullptr, 0, kBindOrder, 2, 5, 0, 0},
    {"gbc", "GAME BOY COLOR", "ROM", LP_LIST(kNesButtons), "pad_gbc.tga", nullptr, nullptr, 1, 2, nullptr, 0, 0, 1,
     nullptr, 0, 0, nullptr, 0, kPanelsGame, kSetVA, kControllerPanels, LP_LIST(kGbScreens), LP_LIST(kGbFiles),
     "Game Boy Color ROM (.gbc/.gb)", {nullptr, nullptr}, 0, "brand_gbc.tga", nullptr, 0, kBindOrder, 2, 4, 0, 0},
    {"gb", "GAME BOY", "ROM", LP_LIST(kNesButtons), "pad_gb.tga", nullptr, nullptr, 1, 2, nullptr, 0, 0, 1, nullptr, 0,
     0, nullptr, 0, kPanelsGame, kSetVA, kControllerPanels, LP_LIST(kGbScreens), LP_LIST(kGbFiles),
     "Game Boy ROM (.gb/.gbc)", {nullptr, nullptr}, 0, "brand_gb.tga", nullptr, 0, kBindOrder, 2, 4, 0, 0},
    {"nds", "NINTENDO DS", "ROM", LP_LIST(kSnesButtons), "pad_nds.tga", nullptr, nullptr, 1, 1, nullptr, 0, 0, 0,
     nullptr, 0, 0, nullptr, 0, kPanelsNds, kSetNds, kControllerPanels, nullptr, 0, LP_LIST(kNdsFiles),
     "Nintendo DS ROM (.nds .srl)", {nullptr, nullptr}, 1, "brand_nds.tga", nullptr, 0, kBindOrder, 3, 4, 0, 0},
    {"smsgg", "MASTER SYSTEM", "ROM", LP_LIST(kSnesButtons), "pad.tga", nullptr, nullptr, 2, 1, nullptr, 0, 0, 0,
     nullptr, 0, 0, nullptr, 0x7FF, kPanelsGame, kSetVAH, kControllerPanels, nullptr, 0, nullptr, 0, nullptr,
     {nullptr, nullptr}, 0, nullptr, nullptr, 0, kBindOrder, 3, 4, 0, 0},
    {"vb", "VIRTUAL BOY", "ROM", LP_LIST(kSnesButtons), "pad.tga", nullptr, nullptr, 2, 1, nullptr, 0, 0, 0, nullptr,
     0, 0, nullptr, 0x7FF, kPanelsGame, kSetVAH, kControllerPanels, nullptr, 0, nullptr, 0, nullptr,
     {nullptr, nullptr}, 0, nullptr, nullptr, 0, kBindOrder, 3, 4, 0, 0},
};
#undef LP_LIST

// The position in this list is the view's id, as for the hotkey and button names below. Reordering
// changes which name an id shows; new names belong at the end.
const char* const kViewNames[] = {"Dashboard", "Settings", "Controller",   "Netplay", "Mods",          "Assist Tools",
                                  "Credits",   "Lobby",    "Netplay mode", "Sign in", "Custom Content"};
const char* const kHotkeyNames[] = {"Fullscreen",       "Reset",           "Pause",          "Pause (dimmed)",
                                    "Fast-forward",     "Window bigger",   "Window smaller", "Volume up",
                                    "Volume down",      "FPS readout",     "Toggle renderer", "Solar level up",
                                    "Solar level down", "Resume live solar", "Rewind",       "Save states menu",
                                    "Open launcher",    "Fast-forward toggle"};
const char* const kButtonNames[] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
// Runs parallel to kButtonNames: id 4 is button A there and key X here, id 11 is Select and
// RShift. Both lists must keep the same order and length.
const char* const kP1Defaults[] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};

template <size_t N>
const char* name_at(const char* const (&table)[N], int id) {
  // The table's length comes from its type, so the bound follows when a name is added. For the 12
  // button names, ids -1 and 12 both give "?", and the result is never null. The sign is tested
  // first, because a negative id would turn into a huge size_t.
  return id >= 0 && (size_t)id < N ? table[id] : "?";
}

}  // namespace

// Takes whichever separator comes last, so mixed paths work: a\b/c.sfc gives c.sfc. A path that
// ends in a separator gives an empty name. The result points into path, which must not be null,
// and lives only as long as path does.
const char* lm_file_part(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* back = strrchr(path, '\\');
  if (back && (!slash || back > slash)) slash = back;
  return slash ? slash + 1 : path;
}

// Tests only that the file can be opened now; an empty file passes, and nothing is read.
bool lm_file_opens(const char* path) {
  if (!path || !*path) return false;
  FILE* f = platform_file_open_regular(path);  // a FIFO or device must not hang the pick
  if (!f) return false;
  fclose(f);
  return true;
}

int launcher_profile_count() { return (int)(sizeof kProfiles / sizeof kProfiles[0]); }

// Gives null for an index outside the table. The profiles are static, so the pointer stays valid
// for the whole run.
const LauncherSystemProfile* launcher_profile_at(int index) {
  return index >= 0 && index < launcher_profile_count() ? &kProfiles[index] : nullptr;
}

// Looks at the display name, not the short id: "Super Nintendo" finds the first profile, "snes"
// finds none. An unknown or null name gives null.
const LauncherSystemProfile* launcher_profile_for_system(const char* name) {
  for (const LauncherSystemProfile& p : kProfiles)
    if (lps_streq_ci(p.display_name, name)) return &p;
  return nullptr;
}

const char* launcher_view_name(int id) { return name_at(kViewNames, id); }
const char* launcher_hotkey_name(int id) { return name_at(kHotkeyNames, id); }
const char* launcher_button_name(int id) { return name_at(kButtonNames, id); }
const char* launcher_p1_default_key(int id) { return name_at(kP1Defaults, id); }

// Null equals nothing, not even another null, which lets callers pass optional names unchecked.
int lps_streq_ci(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (; *a && *b; a++, b++)
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return 0;
  // The loop stops at the end of the shorter text, so both must have ended here: "rom" against
  // "roms" compares the terminator with s and gives 0.
  return *a == *b;
}

// Returns the bytes copied without the terminator, and ends dst with one whenever size is at least
// 1. With size 5, a text of three letters and a two-byte character is cut to the three letters,
// because only 4 bytes are free. text must not overlap dst, since the copy uses memcpy.
size_t safe_copy(char* dst, size_t size, const char* text) {
  if (!dst || !size) return 0;
  // A cut falls on a character boundary: names and file names are the user's text.
  const size_t n = (size_t)utf8_fit(text, size - 1);
  if (n) memcpy(dst, text, n);
  dst[n] = 0;
  return n;
}

// ---- ROM accessors --------------------------------------------------------------

const char* launcher_model_rom_path(LauncherModel* m) { return m ? m->rom_path : ""; }

// The patched image wins once launcher_model_prepare_rom_patch has stored its path. Choosing,
// toggling or clearing a patch empties that path, and the answer is the original ROM again.
const char* launcher_model_effective_rom_path(const LauncherModel* m) {
  if (!m) return "";
  return m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
}

// Needs a chosen ROM, at least one declared check, and a match for each declared one. A host that
// declares none never gets a verified ROM, and a matching CRC-32 does not make up for a failed
// SHA-256.
int launcher_model_rom_verified(const LauncherModel* m) {
  if (!m || !m->rom_chosen) return 0;
  if (!m->check_crc32 && !m->sha256_count && !m->sha1_count) return 0;
  if (m->check_crc32 && !m->crc32_matched) return 0;
  if (m->sha256_count && !m->sha256_matched) return 0;
  if (m->sha1_count) return m->sha1_matched;
  return 1;
}

// ---- Disc slots -------------------------------------------------------------------

static bool disc_slot(const LauncherModel* m, int i) {
  // The guard for each access to a disc slot: the host must be there because it holds the disc
  // list, and an index stops at 8 even if disc_count is larger.
  return m && m->host && i >= 0 && i < m->disc_count && i < 8;
}

int launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

// Gives -1 without discs, otherwise an index inside the list: with 3 discs, a stored 5 reads as 2
// and a stored -1 as 0. The stored value itself is not corrected.
int launcher_model_disc_selected(const LauncherModel* m) {
  if (!m || m->disc_count <= 0) return -1;
  if (m->disc_selected < 0) return 0;
  return m->disc_selected >= m->disc_count ? m->disc_count - 1 : m->disc_selected;
}

// Prefers the host's number and falls back to the position counted from 1, so slot 0 without a
// number is disc 1. An invalid slot gives 0, which no valid slot returns.
int launcher_model_disc_number(const LauncherModel* m, int i) {
  if (!disc_slot(m, i)) return 0;
  const int n = m->host->discs[i].number;
  return n > 0 ? n : i + 1;
}

const char* launcher_model_disc_label(LauncherModel* m, int i) {
  if (!disc_slot(m, i)) return "";
  const char* label = m->host->discs[i].label;
  if (label && *label) return label;
  // The made-up label is written into the model, so the returned pointer stays valid after the
  // call; this is why the function takes a model it may change.
  snprintf(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", launcher_model_disc_number(m, i));
  return m->disc_labels[i];
}

// A path set in the model comes before the host's default. With neither, the result is an empty
// string, not null.
const char* launcher_model_disc_path(const LauncherModel* m, int i) {
  if (!disc_slot(m, i)) return "";
  if (m->disc_paths[i][0]) return m->disc_paths[i];
  const char* def = m->host->discs[i].default_path;
  return def ? def : "";
}

// Uses the host's default path even when the user has picked another file, so the suggestion does
// not follow that choice.
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i) {
  if (!disc_slot(m, i)) return "";
  const char* def = m->host->discs[i].default_path;
  return def ? lm_file_part(def) : "";
}

// An invalid slot or missing path arrives as an empty string, which lm_file_opens refuses. The
// file is opened on each call, so the answer follows files that come and go.
int launcher_model_disc_ready(const LauncherModel* m, int i) { return lm_file_opens(launcher_model_disc_path(m, i)); }

int launcher_model_discs_ready_count(const LauncherModel* m) {
  int n = 0;
  // Costs one file open per disc with a path. Slots beyond the limit in disc_slot count as not
  // ready, and a null model has a count of 0, so the loop does not run.
  for (int i = 0; i < launcher_model_disc_count(m); i++) n += launcher_model_disc_ready(m, i);
  return n;
}
