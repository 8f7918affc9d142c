// Menu music slots and MSU-1 track naming (see menu_music.h); the settings
// live in one static record.
#include "content/menu_music.h"

#include <cstring>

#include "platform/files.h"

// Decides which PCM file belongs to a menu event or an MSU-1 track. For menus, g_menu holds a
// custom path per slot, one selected pack and an on/off switch; a custom path wins over the pack,
// and the file is validated before an event resolves to it. The settings reader changes only what
// its line names, so the defaults must be set before the first line is read. Track naming uses
// none of that state and works from the caller's source list.
const SorvexMenuCue SorvexMenuCues[SORVEX_MENU_CUES] = {
    {"countdown", "Countdown / race start", 1}, {"ready", "Racers ready / zoom", 2},
    {"lost-life", "Lost life", 3},              {"title", "Title screen", 4},
    {"select", "Menus / records", 5},           {"ending", "Ending / victory", 7},
};

namespace {

struct MenuMusic {
  char custom[SORVEX_MENU_CUES][1024];
  char selected_pack[48];
  bool enabled;
};

MenuMusic g_menu = {{}, {}, true};

// Refuses text that does not fit instead of cutting it, since a shortened path would name another
// file.
bool mm_copy(const char* text, char* buf, size_t size) {
  const size_t n = strlen(text);
  if (n >= size) return false;
  memcpy(buf, text, n + 1);
  return true;
}

// Callers must have checked slot and a size of at least 1, because buf is written at once.
bool mm_slot_path(uint32_t slot, char* buf, size_t size) {
  buf[0] = 0;
  if (g_menu.custom[slot][0]) return mm_copy(g_menu.custom[slot], buf, size);
  return SorvexPacksMenuMusic(g_menu.selected_pack, SorvexMenuCues[slot].id, buf, size);
}

// Checks the form only, not whether such a pack is installed. An empty id passes and clears the
// selection.
bool mm_pack_id_ok(const char* v) {
  const size_t n = strlen(v);
  if (n >= 48) return false;
  for (size_t i = 0; i < n; i++)
    if (!strchr("abcdefghijklmnopqrstuvwxyz0123456789-_", v[i])) return false;
  return true;
}

bool mm_exists(const char* path) { return platform_file_exists(path); }

// Folder part (up to and including the last separator) and file part of base.
size_t mm_folder_length(const char* base) {
  const char* slash = strrchr(base, '/');
  const char* back = strrchr(base, '\\');
  // The later separator wins: "packs/a\song" has them at 5 and 7, so the folder length is 8.
  if (back && (!slash || back > slash)) slash = back;
  return slash ? (size_t)(slash - base) + 1 : 0;
}

bool mm_same_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = (char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (char)(y + 32);
    if (x != y) return false;
  }
  // True only if both strings ended together, so a mere prefix does not match.
  return *a == *b;
}

}  // namespace

void SorvexMenuMusicInit() {
  memset(g_menu.custom, 0, sizeof g_menu.custom);
  g_menu.selected_pack[0] = 0;
  g_menu.enabled = true;
}

bool SorvexMenuMusicEnabled() { return g_menu.enabled; }
void SorvexMenuMusicEnable(bool on) { g_menu.enabled = on; }
const char* SorvexMenuMusicPack() { return g_menu.selected_pack; }

bool SorvexMenuMusicSetPack(const char* id) {
  if (!id || strlen(id) >= sizeof g_menu.selected_pack) return false;
  // An empty id skips the lookup and deselects the pack.
  if (id[0] && !SorvexPacksMenuMusicName(id)) return false;
  snprintf(g_menu.selected_pack, sizeof g_menu.selected_pack, "%s", id);
  return true;
}

bool SorvexMenuMusicCustom(uint32_t slot) { return slot < SORVEX_MENU_CUES && g_menu.custom[slot][0]; }

bool SorvexMenuMusicPath(uint32_t slot, char* buf, size_t size) {
  if (!buf || size == 0 || slot >= SORVEX_MENU_CUES) return false;
  return mm_slot_path(slot, buf, size);
}

bool SorvexMenuMusicSetPath(uint32_t slot, const char* path) {
  // A line break in the path would split its settings line in two when written.
  if (slot >= SORVEX_MENU_CUES || !path || strlen(path) >= 1024 || strpbrk(path, "\r\n")) return false;
  // An empty path clears the slot, so it needs no file check.
  if (path[0] && !SorvexMenuMusicValid(path)) return false;
  snprintf(g_menu.custom[slot], sizeof g_menu.custom[slot], "%s", path);
  return true;
}

bool SorvexMenuMusicValid(const char* path) {
  if (!path || !path[0]) return false;
  FILE* f = platform_file_open_regular_note(path, "menu-music");
  if (!f) return false;
  uint8_t head[8];
  bool ok = fread(head, 1, 8, f) == 8 && !memcmp(head, "MSU1", 4) && fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? ftell(f) : -1;
  fclose(f);
  // An 8-byte header plus at least one 4-byte sample, so the smallest accepted size is 12.
  if (!ok || size < 9 || size % 4) return false;
  const uint32_t loop = (uint32_t)(head[4] | (head[5] << 8) | (head[6] << 16) | ((uint32_t)head[7] << 24));
  // The loop point counts samples, stored little-endian: a 408-byte file has 100, so 99 passes and
  // 100 fails.
  return loop < (uint64_t)(size - 8) / 4;
}

bool SorvexMenuMusicResolve(uint32_t event, char* buf, size_t size) {
  if (!g_menu.enabled) return false;
  // The slot count stands for "not found". Event 6, for example, is in no row of the table and
  // resolves to nothing.
  uint32_t slot = SORVEX_MENU_CUES;
  for (uint32_t i = 0; i < SORVEX_MENU_CUES; i++)
    if (SorvexMenuCues[i].event == event) slot = i;
  if (slot == SORVEX_MENU_CUES || !buf || size == 0) return false;
  // buf may already hold a path when validation fails, so only the result tells whether to use it.
  return mm_slot_path(slot, buf, size) && SorvexMenuMusicValid(buf);
}

// Lines that match no key are ignored, and a later line replaces an earlier one. Custom paths are
// stored without opening the file; that check waits until the event is resolved.
void SorvexMenuMusicRead(const char* line) {
  if (!line) return;
  if (!strcmp(line, "menu_music=0")) g_menu.enabled = false;
  if (!strcmp(line, "menu_music=1")) g_menu.enabled = true;
  if (!strncmp(line, "menu_pack=", 10) && mm_pack_id_ok(line + 10))
    snprintf(g_menu.selected_pack, sizeof g_menu.selected_pack, "%s", line + 10);
  for (uint32_t i = 0; i < SORVEX_MENU_CUES; i++) {
    char key[32];
    // The cue id is part of the saved key, so renaming an id would orphan existing settings lines.
    const int n = snprintf(key, sizeof key, "menu_%s=", SorvexMenuCues[i].id);
    if (!strncmp(line, key, (size_t)n) && strlen(line + n) < 1024)
      snprintf(g_menu.custom[i], sizeof g_menu.custom[i], "%s", line + n);
  }
}

bool SorvexMenuMusicWrite(FILE* f) {
  if (!f || fprintf(f, "menu_music=%u\nmenu_pack=%s\n", g_menu.enabled ? 1u : 0u, g_menu.selected_pack) < 0)
    return false;
  // Empty slots are written too, so reading the line back clears the slot.
  for (uint32_t i = 0; i < SORVEX_MENU_CUES; i++)
    if (fprintf(f, "menu_%s=%s\n", SorvexMenuCues[i].id, g_menu.custom[i]) < 0) return false;
  return true;
}

bool SorvexMusicResolve(const SorvexMusicSources* sources, const char* base, const char* soundtrack, int race_music,
                        uint32_t track, char* buf, size_t size) {
  if (!soundtrack || !sources || !base || !buf || size == 0) return false;
  const size_t folder = mm_folder_length(base);
  const char* file = base + folder;
  const SorvexMusicSource* match = nullptr;
  for (uint32_t i = 0; i < sources->count && i < 64 && !match; i++)
    if (mm_same_ignoring_case(sources->entries[i].prefix, file)) match = &sources->entries[i];
  const char* wanted = soundtrack;
  if (!soundtrack[0]) {
    // With no soundtrack chosen, the base name is used as it stands, without an existence check.
    // Only race music whose base belongs to a listed source other than the primary goes on to the
    // primary's files.
    if (!(match && race_music && strcmp(match->id, sources->primary))) {
      const int n = snprintf(buf, size, "%s-%u.pcm", base, track);
      return n >= 0 && (size_t)n < size;
    }
    wanted = sources->primary;
  } else if (match && !strcmp(match->id, soundtrack)) {
    // The base already belongs to the chosen soundtrack, so its own name is tried before the list.
    const int n = snprintf(buf, size, "%s-%u.pcm", base, track);
    if (n >= 0 && (size_t)n < size && mm_exists(buf)) return true;
  }
  for (uint32_t i = 0; i < sources->count && i < 64; i++) {
    const SorvexMusicSource& e = sources->entries[i];
    if (strcmp(e.id, wanted)) continue;
    // Keeps the folder and swaps the file name: base "mods/x/song", prefix "alt" and track 3 give
    // "mods/x/alt-3.pcm".
    const int n = snprintf(buf, size, "%.*s%s-%u.pcm", (int)folder, base, e.prefix, track);
    if (n < 0 || (size_t)n >= size) return false;
    // Several entries may share an id, so a missing file moves the search on to the next one.
    if (mm_exists(buf)) return true;
  }
  return false;
}
