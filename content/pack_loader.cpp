// Course-pack loader facade (see pack_loader.h); its state is one static
// record rebuilt from scratch by every SorvexTracksInit. loader.cfg is
// edited in place: only the lines of settings that changed are written.
#include "content/pack_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "content/builtin_packs.h"
#include "content/loader_diag.h"
#include "content/menu_music.h"
#include "content/title_art.h"
#include "base/ini_lines.h"
#include "platform/files.h"

namespace {

struct Loader {
  CpCatalog catalog;
  char root_path[1024];
  char error_text[256];
  bool loader_enabled;  // the file's choice, or the user's in this run
  int run_switch;       // SORVEX_PACK_LOADER for this run (-1: none); never saved
  bool title_enabled;
  bool has_zephane;
  char title_style[48];
};

Loader g_loader = {{}, {}, {}, true, -1, false, false, "original"};
// The settings lines as loader.cfg read (or was last saved): a save writes
// only the lines that differ from them, so an open and quit keeps the file.
std::string g_loaded_settings;

void loader_error(const char* text) { snprintf(g_loader.error_text, sizeof g_loader.error_text, "%s", text); }

void loader_add_builtin(unsigned which) {
  CpPack* pack = static_cast<CpPack*>(calloc(1, sizeof(CpPack)));
  if (!pack) {
    loader_error("Out of memory");
    return;
  }
  cp_builtin_pack_fill(which, pack);
  cp_catalog_add(&g_loader.catalog, pack, g_loader.error_text, sizeof g_loader.error_text);
  free(pack);
}

void loader_read_settings() {
  char path[1100];
  snprintf(path, sizeof path, "%s/loader.cfg", g_loader.root_path);
  FILE* f = platform_file_open_regular_note(path, "packs");
  if (!f) return;
  // The shared line reader: BOM, CR and NUL handled and an over-long line
  // skipped whole, as in every settings file.
  static char line[kIniLineMax];
  IniLineReader reader;
  ini_lines_begin(&reader, f);
  while (ini_next_line(&reader, line, sizeof line)) {
    SorvexMenuMusicRead(line);
    if (!strcmp(line, "enabled=1")) g_loader.loader_enabled = true;
    if (!strcmp(line, "enabled=0")) g_loader.loader_enabled = false;
    if (!strncmp(line, "title=", 6) && strlen(line + 6) <= 47 && SorvexTitleFind(line + 6))
      snprintf(g_loader.title_style, sizeof g_loader.title_style, "%s", line + 6);
    if (!strcmp(line, "title_enabled=1")) g_loader.title_enabled = true;
  }
  fclose(f);
}

// Creates path and its missing parents; true when it is a folder at the end.
bool loader_make_dirs(const char* path) {
  if (platform_dir_exists(path)) return true;
  const size_t n = strlen(path);
  if (n < 1 || n > 1023) return false;
  char scratch[1024];
  memcpy(scratch, path, n + 1);
  for (size_t k = n; k > 1 && (scratch[k - 1] == '/' || scratch[k - 1] == '\\'); k--) scratch[k - 1] = 0;
  char* sep = nullptr;
  for (char* p = scratch + 1; *p; p++)
    if (*p == '/' || *p == '\\') sep = p;
  if (sep && sep[-1] != ':') {
    const char saved = *sep;
    *sep = 0;
    const bool parent = loader_make_dirs(scratch);
    *sep = saved;
    if (!parent) return false;
  }
  return platform_make_dir(scratch) == 0 || platform_dir_exists(scratch);
}

// The settings lines the writer gives now ("" when they cannot be made,
// so that every line counts as changed).
void loader_settings_text(std::string* out) {
  out->clear();
  char* text = nullptr;
  size_t size = 0;
  FILE* mem = open_memstream(&text, &size);
  bool ok = mem && SorvexTracksWriteSettings(mem);
  if (mem) ok = fclose(mem) == 0 && ok;
  if (ok) out->assign(text, size);
  free(text);
}

}  // namespace

const char* SorvexTracksRootFromEnv() {
  const char* env = getenv("SORVEX_TRACK_PACKS");
  return env && env[0] ? env : "mods/track-packs";
}

bool SorvexTracksInit(const char* root, int has_zephane) {
  cp_catalog_free(&g_loader.catalog);
  g_loader.error_text[0] = 0;
  SorvexTracksDiagnosticsClear();
  g_loader.has_zephane = has_zephane != 0;
  g_loader.loader_enabled = true;
  g_loader.title_enabled = false;
  SorvexTitleCatalogInit();
  SorvexMenuMusicInit();
  snprintf(g_loader.title_style, sizeof g_loader.title_style, "%s", "original");
  const size_t n = root ? strlen(root) : 0;
  if (n == 0 || n > SORVEX_TRACKS_ROOT_MAX) {
    loader_error("Pack settings path too long");
    return false;
  }
  memcpy(g_loader.root_path, root, n + 1);
  loader_add_builtin(CP_BUILTIN_STOCK);
  loader_add_builtin(CP_BUILTIN_SATELLITE);
  const char* dir = getenv("SORVEX_PACKS_DIR");
  SorvexPacksDiscover(&g_loader.catalog, dir && dir[0] ? dir : "mods/packs");
  loader_read_settings();
  loader_settings_text(&g_loaded_settings);
  const char* env = getenv("SORVEX_PACK_LOADER");
  g_loader.run_switch = env ? !strcmp(env, "1") : -1;
  return true;
}

bool SorvexTracksWriteSettings(FILE* f) {
  if (!f || fprintf(f, "enabled=%u\ntitle=%s\ntitle_enabled=%u\n", g_loader.loader_enabled ? 1u : 0u,
                    g_loader.title_style, g_loader.title_enabled ? 1u : 0u) < 0)
    return false;
  return SorvexMenuMusicWrite(f);
}

namespace {

// Each "key=value" line the writer gives that is not among the lines the
// file read (`held`) set in the old text by its key (the reader goes by
// whole lines and takes the last): the user's other lines and the line ends
// stay. A malloc'd text or null.
char* loader_edit(const char* old, size_t old_size, const char* wanted, size_t wanted_size, const std::string& held,
                  size_t* out_size) {
  char* text = static_cast<char*>(malloc(old_size + 1));
  if (!text) return nullptr;
  memcpy(text, old, old_size);
  size_t size = old_size;
  static char want[kIniLineMax];
  IniLineReader w;
  ini_lines_begin_text(&w, wanted, wanted_size);
  while (text && ini_next_line(&w, want, sizeof want)) {
    const char* eq = strchr(want, '=');
    if (!eq || ("\n" + held).find("\n" + std::string(want) + "\n") != std::string::npos) continue;
    char key[kIniLineMax];
    snprintf(key, sizeof key, "%.*s", (int)(eq - want) + 1, want);
    size_t n = 0;
    char* next = ini_text_set_prefixed_line(text, size, key, want, &n);
    free(text);
    text = next, size = n;
  }
  *out_size = size;
  return text;
}

}  // namespace

bool SorvexTracksSave() {
  if (!loader_make_dirs(g_loader.root_path)) {
    loader_error("Cannot create pack settings directory");
    return false;
  }
  char path[1100];
  snprintf(path, sizeof path, "%s/loader.cfg", g_loader.root_path);
  char why[4400];
  size_t old_size = 0;
  uint8_t* old = ReadWholeFile(path, &old_size, why, sizeof why);
  if (!old && errno != ENOENT) {
    // A FIFO, device or folder there is the user's, and so is a file that
    // cannot be read: never rewritten from nothing.
    fprintf(stderr, "[packs] not saved: %s\n", why);
    loader_error("Cannot write loader settings");
    return false;
  }
  char* wanted = nullptr;
  size_t wanted_size = 0;
  FILE* mem = open_memstream(&wanted, &wanted_size);
  bool ok = mem && SorvexTracksWriteSettings(mem);
  if (mem) ok = fclose(mem) == 0 && ok;
  size_t size = 0;
  char* text = nullptr;
  if (ok && old)
    text = loader_edit(reinterpret_cast<const char*>(old), old_size, wanted, wanted_size, g_loaded_settings, &size);
  const char* out = old ? text : wanted;
  if (!old) size = wanted_size;
  ok = ok && out;
  const bool same = ok && old && size == old_size && memcmp(out, old, size) == 0;
  if (ok && !same && platform_file_write_atomic(path, out, size, why, sizeof why) != 0) {
    fprintf(stderr, "[packs] %s\n", why);
    const bool refused = strncmp(why, "not saved", 9) == 0 || strncmp(why, "cannot create", 13) == 0;
    loader_error(refused ? "Cannot write loader settings" : "Cannot save loader settings");
    ok = false;
  } else if (!ok) {
    loader_error("Cannot save loader settings");
  } else {
    g_loaded_settings.assign(wanted, wanted_size);  // what the file reads now
  }
  free(text);
  free(wanted);
  free(old);
  return ok;
}

const CpCatalog* SorvexTracksCatalog() { return &g_loader.catalog; }
const char* SorvexTracksRoot() { return g_loader.root_path; }
const char* SorvexTracksError() { return g_loader.error_text; }
void SorvexTracksSetError(const char* text) { loader_error(text ? text : ""); }

static bool loader_on() { return g_loader.run_switch >= 0 ? g_loader.run_switch == 1 : g_loader.loader_enabled; }

// The user's choice replaces the run's switch, and is what a save keeps.
static void loader_choose(bool on) {
  g_loader.loader_enabled = on;
  g_loader.run_switch = -1;
}

bool SorvexTrackLoaderEnabled() { return loader_on(); }
void SorvexTrackLoaderEnable(bool on) { loader_choose(on); }
bool SorvexTracksTitleEnabled() { return g_loader.title_enabled; }
void SorvexTracksEnableTitle(bool on) { g_loader.title_enabled = on; }
const char* SorvexTracksTitleStyle() { return g_loader.title_style; }

bool SorvexTracksSetTitleStyle(const char* id) {
  if (!id || strlen(id) >= 48 || !SorvexTitleFind(id)) return false;
  snprintf(g_loader.title_style, sizeof g_loader.title_style, "%s", id);
  return true;
}

static bool loader_adapter(const CpPack* pack, const char* adapter) { return !strcmp(pack->adapter, adapter); }

bool SorvexTracksEnabled(const CpPack* pack) {
  if (!pack) return false;
  if (loader_adapter(pack, "retail") || loader_adapter(pack, "bs-zephane")) return true;
  return loader_on();
}

bool SorvexTracksAvailable(const CpPack* pack) {
  if (!pack) return false;
  if (loader_adapter(pack, "retail")) return true;
  if (loader_adapter(pack, "bs-zephane")) return g_loader.has_zephane;
  return loader_on() && SorvexPacksContains(pack->id);
}

bool SorvexTracksHidden(const CpPack*) { return false; }

bool SorvexTracksReadMusicSources(SorvexMusicSources* out) { return SorvexPacksMusicSources(out) != 0; }

void SorvexTracksDiscover() {}

bool SorvexTracksBundled(const char* id) { return id && SorvexPacksContains(id); }
const char* SorvexTracksPatch() { return ""; }

bool SorvexTracksEnable(const char* id, bool on) {
  if (!id || !SorvexPacksContains(id)) return false;
  loader_choose(on);
  return true;
}

bool SorvexTracksSetPatch() {
  loader_error("Install a pack folder or ZIP in mods/packs");
  return false;
}
