// Content variant registry: entries, bindings of game records to modules,
// save roots per variant and profile, and the last selection.
#include "framework/content_variants.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "runtime/dispatch.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_game.h"
#include "runtime/rtl_saves.h"

namespace {

// Keeps a title's content variants in fixed static arrays and switches the running program from
// one to another. Registration fills the table; preparing an entry then selects its module,
// registers its game record, moves the save root, marks the entry active and writes the selection
// file. The game record comes from a binding made under the module's name, or from the generic
// frame driver when there is none. All of this works on shared static state without a lock, so
// calls must not overlap.
struct Binding {
  char module[64];
  // Kept as a pointer, so the record must outlive the binding. Null is allowed and makes the
  // lookup use the generic record.
  const RtlGameInfo* info;
};

SnesContentVariant s_variants[kSnesVariantCapacity];
int s_count = 0;
// Index into s_variants, -1 while nothing is active. Because it is an index, whatever moves
// entries has to work it out again.
int s_active = -1;
int s_active_profile = 1;
// The save root as it was before a preparation first moved it; empty until then. Variant folders
// are built from this one.
char s_base_root[96] = "";
Binding s_bound[kSnesVariantBindings];
int s_bound_count = 0;

// Cuts text to fit and still terminates it; a null text becomes an empty string.
void copy(char* out, size_t size, const char* text) {
  snprintf(out, size, "%s", text ? text : "");
}

// Forces a profile into 1..3: 0 becomes 1 and 7 becomes 3.
int clamp_profile(int p) { return p < 1 ? 1 : p > 3 ? 3 : p; }

const char* base_or_default(const char* base) { return base && *base ? base : "saves"; }

// Every prefix ending before a separator (from the second character on),
// then the whole path; existing folders are no error.
void make_dirs(const char* path) {
  char buf[512];
  copy(buf, sizeof buf, path);
  // Starting at 1 keeps a leading '/' from being cut to an empty folder name. "saves/variants/x"
  // makes "saves", then "saves/variants", and the call after the loop makes the full path.
  for (size_t i = 1; buf[i]; i++) {
    if (buf[i] != '/' && buf[i] != '\\') continue;
    const char c = buf[i];
    buf[i] = '\0';
    platform_make_dir(buf);
    // Puts back the separator that was there, since it may be either '/' or '\\'.
    buf[i] = c;
  }
  platform_make_dir(buf);
}

void last_selection_path(const char* base, char* out, size_t size) {
  snprintf(out, size, "%s/variants/last-selection.txt", base_or_default(base));
}

}  // namespace

void snes_variant_registry_reset() {
  memset(s_variants, 0, sizeof s_variants);
  s_count = 0;
  s_active = -1;
  s_active_profile = 1;
  s_base_root[0] = '\0';
  memset(s_bound, 0, sizeof s_bound);
  s_bound_count = 0;
}

SnesContentVariant* snes_variant_find(const char* id) {
  if (!id) return nullptr;
  for (int i = 0; i < s_count; i++)
    if (!strcmp(s_variants[i].id, id)) return &s_variants[i];
  return nullptr;
}

// Adds an entry that belongs to the title itself. An id already in the table is refused, whoever
// registered it, and missing texts get defaults: the id as title, "main" as module, "default" as
// group. The save namespace is the id.
SnesContentVariant* snes_variant_register_builtin(const char* id, const char* title, const char* module,
                                                  const char* group, int order, int selector_allowed,
                                                  uint32_t guard_address, uint8_t guard_value) {
  if (!id || !*id) return nullptr;
  if (snes_variant_find(id)) {
    fprintf(stderr, "[variant] duplicate builtin id '%s'\n", id);
    return nullptr;
  }
  if (s_count >= kSnesVariantCapacity) {
    fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", (unsigned)kSnesVariantCapacity, id);
    return nullptr;
  }
  SnesContentVariant* v = &s_variants[s_count];
  memset(v, 0, sizeof *v);
  copy(v->id, sizeof v->id, id);
  copy(v->title, sizeof v->title, title && *title ? title : id);
  copy(v->module, sizeof v->module, module && *module ? module : "main");
  copy(v->save_namespace, sizeof v->save_namespace, id);
  copy(v->group, sizeof v->group, group && *group ? group : "default");
  v->order = order;
  v->selector_allowed = selector_allowed;
  v->guard_address = guard_address;
  v->guard_value = guard_value;
  v->built_in = 1;
  v->available = 1;
  // The first built-in entry becomes active by default. Declared entries do not do this, so a
  // table holding only those has no active entry.
  if (s_active < 0) s_active = s_count;
  s_count++;
  return v;
}

// Adds a package's entry or replaces an earlier declaration of the same id. A replacement keeps
// its slot, so its index and pointers to it stay valid. Built-in entries cannot be replaced this
// way.
SnesContentVariant* snes_variant_register_declared(const SnesContentVariant* d) {
  if (!d || !d->id[0]) return nullptr;
  SnesContentVariant* v = snes_variant_find(d->id);
  if (v && v->built_in) {
    fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n", d->id);
    return nullptr;
  }
  if (!v) {
    if (s_count >= kSnesVariantCapacity) {
      fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", (unsigned)kSnesVariantCapacity, d->id);
      return nullptr;
    }
    v = &s_variants[s_count++];
  }
  memset(v, 0, sizeof *v);
  // Copies only the declared part, up to and including the boot policy. The fields after it are
  // the registry's own state and are set below, whatever the declaration held there.
  memcpy(v, d, offsetof(SnesContentVariant, boot_policy) + sizeof d->boot_policy);
  // The copied arrays may come without a terminator, so each is closed before it is read as a
  // string.
  v->id[sizeof v->id - 1] = '\0';
  v->title[sizeof v->title - 1] = v->module[sizeof v->module - 1] = '\0';
  v->save_namespace[sizeof v->save_namespace - 1] = v->group[sizeof v->group - 1] = '\0';
  if (!v->title[0]) copy(v->title, sizeof v->title, v->id);
  if (!v->save_namespace[0]) copy(v->save_namespace, sizeof v->save_namespace, v->id);
  if (!v->group[0]) copy(v->group, sizeof v->group, "default");
  if (v->boot_policy.poke_count > kBootPolicyPokes) v->boot_policy.poke_count = kBootPolicyPokes;
  v->built_in = 0;
  v->available = 0;
  copy(v->status, sizeof v->status, "not yet checked");
  v->module_record = nullptr;
  return v;
}

// Removes the declared entries and closes the gaps, so pointers and indices obtained earlier may
// name another entry afterwards. With built-in A, declared B and built-in C, C moves from index 2
// to 1.
void snes_variant_clear_declared() {
  char active_id[64] = "";
  const bool active_built_in = s_active >= 0 && s_variants[s_active].built_in;
  // The id is saved first because compaction can overwrite the active slot. A built-in active
  // entry is found again by it; if a declared one was active, the first remaining entry takes
  // over, or -1 if none is left.
  if (s_active >= 0) copy(active_id, sizeof active_id, s_variants[s_active].id);
  int kept = 0;
  for (int i = 0; i < s_count; i++)
    if (s_variants[i].built_in) s_variants[kept++] = s_variants[i];
  for (int i = kept; i < s_count; i++) memset(&s_variants[i], 0, sizeof s_variants[i]);
  s_count = kept;
  if (s_active < 0) return;
  SnesContentVariant* still = active_built_in ? snes_variant_find(active_id) : nullptr;
  s_active = still ? (int)(still - s_variants) : (s_count > 0 ? 0 : -1);
}

int snes_variant_count() { return s_count; }
SnesContentVariant* snes_variant_at(int index) { return index >= 0 && index < s_count ? &s_variants[index] : nullptr; }
SnesContentVariant* snes_variant_active() { return s_active >= 0 ? &s_variants[s_active] : nullptr; }
int snes_variant_active_profile() { return s_active_profile; }

void snes_variant_bind_game_info(const char* module_id, const RtlGameInfo* info) {
  if (!module_id || !*module_id) return;
  for (int i = 0; i < s_bound_count; i++)
    if (!strcmp(s_bound[i].module, module_id)) {
      s_bound[i].info = info;
      return;
    }
  // A full binding table ignores the new module without a message.
  if (s_bound_count >= kSnesVariantBindings) return;
  copy(s_bound[s_bound_count].module, sizeof s_bound[s_bound_count].module, module_id);
  s_bound[s_bound_count++].info = info;
}

const RtlGameInfo* snes_variant_game_info_for(const SnesContentVariant* v) {
  if (!v) return nullptr;
  for (int i = 0; i < s_bound_count; i++)
    if (!strcmp(s_bound[i].module, v->module) && s_bound[i].info) return s_bound[i].info;
  return snes_generic_frame_driver_game_info(v->title);
}

// Looks every module up again and resets availability and status. Declared entries come out
// unavailable, with the reason in their status.
void snes_variant_refresh() {
  for (int i = 0; i < s_count; i++) {
    SnesContentVariant* v = &s_variants[i];
    v->module_record = snes_program_module_find(v->module);
    v->available = v->built_in ? 1 : 0;
    copy(v->status, sizeof v->status, v->built_in ? "" : "this build has no mod support");
  }
}

size_t snes_variant_save_root(const SnesContentVariant* v, int profile, const char* base_root, char* out,
                              size_t size) {
  const char* base = base_or_default(base_root);
  int n;
  // Built-in entries keep profile 1 directly in the base folder. Profile 2 of namespace "x" goes
  // to "saves/variants/x/p2", while a declared entry gets its own folder even for profile 1.
  if (!v || (v->built_in && profile <= 1)) n = snprintf(out, size, "%s", base);
  else n = snprintf(out, size, "%s/variants/%s/p%d", base, v->save_namespace, clamp_profile(profile));
  // The length of the full path, as snprintf reports it: a result of size or more means that out
  // holds a cut path.
  return n < 0 ? 0 : (size_t)n;
}

int snes_variant_load_last_selection(const char* base_root, char* id, size_t size, int* profile) {
  // The outputs get their defaults first, so a missing file leaves an empty id and profile 1.
  if (id && size) id[0] = '\0';
  if (profile) *profile = 1;
  char path[512];
  last_selection_path(base_root, path, sizeof path);
  FILE* f = platform_file_open_regular_note(path, "content");
  if (!f) return 0;
  char line[128] = "", second[32] = "";
  if (!fgets(line, sizeof line, f)) line[0] = '\0';
  // A first line longer than 127 characters: the rest of it is not the profile.
  if (line[0] && !strchr(line, '\n')) {
    // An int, so that EOF stays distinct from a byte of 0xFF.
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
  }
  if (!fgets(second, sizeof second, f)) second[0] = '\0';
  fclose(f);
  size_t n = strlen(line);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  // The id is handed out even if no such variant is registered; only the return value tells
  // whether it was found.
  if (id && size) copy(id, size, line);
  int p = 0;
  // Text that is no number, or a number outside 1..3, gives profile 1. Unlike clamp_profile, a
  // stored 7 becomes 1 here, not 3.
  if (profile) *profile = sscanf(second, "%d", &p) == 1 && p >= 1 && p <= 3 ? p : 1;
  return line[0] && snes_variant_find(line) ? 1 : 0;
}

int snes_variant_store_last_selection(const char* base_root, const SnesContentVariant* v, int profile) {
  char dir[512], path[512];
  snprintf(dir, sizeof dir, "%s/variants", base_or_default(base_root));
  make_dirs(dir);
  last_selection_path(base_root, path, sizeof path);
  char text[600], why[1200];
  // Two lines, id then profile, as the loader reads them. A null entry writes an empty id, for
  // which the loader returns 0.
  const int n = snprintf(text, sizeof text, "%s\n%d\n", v ? v->id : "", profile);
  if (n <= 0 || n >= (int)sizeof text) return 0;
  if (platform_file_write_atomic(path, text, (size_t)n, why, sizeof why) != 0) {
    fprintf(stderr, "[variants] %s\n", why);
    return 0;
  }
  return 1;
}

int snes_variant_prepare(const char* id, int profile, const uint8_t* rom, uint32_t rom_size,
                         const uint8_t** rom_out, uint32_t* rom_size_out, int* flag_out, char* message,
                         size_t message_size) {
  // Returns 0 so that a failing check can set the message and leave in one statement.
  auto say = [&](const char* text) {
    if (message && message_size) copy(message, message_size, text);
    return 0;
  };
  say("");
  if (!id || !rom_out || !rom_size_out || !flag_out) return say("invalid variant request");
  SnesContentVariant* v = snes_variant_find(id);
  if (s_count == 0 || !v) return say("unknown variant");
  v->module_record = snes_program_module_find(v->module);
  if (!v->built_in) {
    v->available = 0;
    copy(v->status, sizeof v->status, "this build has no mod support");
    return say(v->status);
  }
  if (!rom || rom_size == 0) return say("no launched ROM");
  v->available = 1;
  // Nothing global has changed up to here, so a refused request leaves the running variant as it
  // was.
  snes_program_module_select(v->module_record);
  snes_generic_frame_driver_set_boot_policy(nullptr);
  snes_generic_frame_driver_reset();
  const RtlGameInfo* info = snes_variant_game_info_for(v);
  RtlRegisterGame(info);
  if (info && info->session_reset) info->session_reset();
  // Read only once, because RtlSetSaveRoot below moves the root. Taking it again on a later switch
  // would nest one variant's folder inside another's.
  if (!s_base_root[0]) copy(s_base_root, sizeof s_base_root, base_or_default(RtlSaveRoot()));
  const int clamped = clamp_profile(profile);
  char root[256];
  if (profile <= 1) copy(root, sizeof root, s_base_root);
  else snprintf(root, sizeof root, "%s/variants/%s/p%d", s_base_root, v->save_namespace, clamped);
  root[kRtlSaveRootCap - 1] = '\0';  // the save root's own limit
  make_dirs(root);
  RtlSetSaveRoot(root);
  RtlEnsureSaveDir();
  s_active = (int)(v - s_variants);
  s_active_profile = clamped;
  // Stored under the base root, not the variant's folder, so it can be found before a variant is
  // chosen. A failed write is reported on stderr but does not fail the preparation.
  snes_variant_store_last_selection(s_base_root, v, clamped);
  fprintf(stderr, "[variant] active '%s' (module %s) profile %d saves=%s\n", v->id,
          v->module_record && v->module_record->id ? v->module_record->id : "default", clamped, RtlSaveRoot());
  *rom_out = rom;
  *rom_size_out = rom_size;
  *flag_out = 0;
  return 1;
}
