// Coverage capture: the effective setting and where it came from, the
// identity of the running build and ROM, the output paths of one identity
// and the append-only journal. Capture is off unless the game, the launch
// option or the environment turns it on; failures are reported on standard
// error and never stop the game.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "runtime/interp/tier2_capture.h"
#include "runtime/interp/interp_bridge.h"
#include "base/sha256.h"

// Setters for the default, mod selection, config and launch values each rerun one resolution,
// which also reads the environment and publishes the result in this flag; a query before any of
// them resolves on demand. The first request for a path or the journal forms the capture id and
// both paths together, and they then stay fixed until the identity changes, the state is reset, or
// capture turns on after they were formed while off. The journal opens lazily on top of those
// paths, and a counted failure keeps it shut until paths are formed again. All of this is unlocked
// static state.
uint8_t g_tier2_capture_active = 0;

// For s_config and s_launch, -1 means not set, so that an explicit 0 can still override a weaker
// source that says on.
static int s_default_enabled = 0, s_selection = 0, s_config = -1, s_launch = -1, s_exposed = 0;
static const char* s_source = "default";
static int s_initialized = 0;

static char s_rom[65] = "", s_module[128] = "main", s_program[65] = "", s_build[65] = "", s_mapper[32] = "unknown";
static char s_executable_digest[65] = "";

static char s_capture_id[160] = "";
static uint32_t s_session = 0;
static char s_manifest[1024] = "", s_journal_path[1024] = "";
// s_paths_disabled records that the paths were formed while capture was off, when no folders are
// made. s_preserve_explicit records that an older manifest still sits at the explicit path and
// must not be overwritten.
static int s_paths_ready = 0, s_paths_disabled = 0, s_preserve_explicit = 0;
static FILE* s_journal = nullptr;
// A count, but also a gate: while it is nonzero, tier2_capture_journal returns null.
static int s_journal_failed = 0;
static int s_close_registered = 0;
static uint64_t s_sequence = 0;
static Tier2CheckpointHook s_checkpoint_hook = nullptr;
static Tier2EntryProbe s_entry_probe = nullptr;

void tier2_capture_free_costs();  // tier2_capture_costs.cpp

static const char* env_value(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : nullptr;
}

// The journal variable names a path unless it is empty or exactly "0".
static const char* journal_env() {
  const char* v = env_value("SNESHALCYN_TIER2_JOURNAL");
  return v && strcmp(v, "0") != 0 ? v : nullptr;
}

// 1 on, 0 off, -1 no valid override.
static int env_override() {
  const char* v = env_value("SNESHALCYN_TIER2_CAPTURE");
  // The second name is read only when the first is unset or empty; an invalid value in the first
  // does not fall through to it.
  if (!v) v = env_value("SNESHALCYN_TIER2");
  // Seven characters plus the terminator fill low exactly, so this length test is what bounds the
  // copy below. Longer values are ignored without a message.
  if (!v || strlen(v) > 7) return -1;
  char low[8];
  size_t i = 0;
  for (; v[i]; i++) low[i] = static_cast<char>(tolower(static_cast<unsigned char>(v[i])));
  low[i] = 0;
  static const char* const kOn[] = {"1", "true", "on", "yes"};
  static const char* const kOff[] = {"0", "false", "off", "no"};
  for (int k = 0; k < 4; k++) {
    if (strcmp(low, kOn[k]) == 0) return 1;
    if (strcmp(low, kOff[k]) == 0) return 0;
  }
  fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", low);
  return -1;
}

// Later sources win: default or mod, then config, then the environment, then launch. With config
// 1, the environment variable "off" and launch unset, value goes 1, then 0, and the source reads
// "environment". A journal path turns capture on only if no valid boolean override exists, so
// "off" beats it.
static void resolve() {
  int value;
  const char* source;
  if (s_config >= 0) {
    value = s_config ? 1 : 0;
    source = "config";
  } else {
    value = s_default_enabled || s_selection ? 1 : 0;
    source = s_selection ? "mod" : "default";
  }
  const int over = env_override();
  if (over >= 0) {
    value = over;
    source = "environment";
  } else if (journal_env()) {
    value = 1;
    source = "journal environment";
  }
  if (s_launch >= 0) {
    value = s_launch ? 1 : 0;
    source = "launch";
  }
  // Runs only on a change from on to off. The journal is flushed but stays open, so turning
  // capture on again continues the same file.
  if (g_tier2_capture_active && !value) {
    // The final manifest is written while capture still counts as on.
    if (s_checkpoint_hook) s_checkpoint_hook();
    if (s_journal && fflush(s_journal) != 0) {
      fprintf(stderr, "[coverage] journal flush failed\n");
      s_journal_failed++;
    }
  }
  if (value && s_paths_ready && s_paths_disabled) s_paths_ready = 0;  // form again, with folders
  s_source = source;
  g_tier2_capture_active = static_cast<uint8_t>(value);
  // Called after the flag is stored, so the bridge can see the new value.
  interp_bridge_rare_features_changed();
  s_initialized = 1;
}

void tier2_capture_set_default_enabled(int flag) {
  s_default_enabled = flag != 0;
  resolve();
}

// Any negative config or launch value means not set and is stored as -1.
void tier2_capture_configure(int expose, int config, int launch) {
  s_exposed = expose != 0;
  s_config = config < 0 ? -1 : config;
  s_launch = launch < 0 ? -1 : launch;
  resolve();
}

void tier2_capture_set_selection(int flag) {
  s_selection = flag != 0;
  resolve();
}

int tier2_capture_enabled() {
  if (!s_initialized) resolve();
  return g_tier2_capture_active;
}
int tier2_capture_exposed() { return s_exposed; }
const char* tier2_capture_setting_source() { return s_source; }

// ---- Identity ---------------------------------------------------------------

// Copies text that goes into JSON strings unescaped: at most `limit`
// characters, control characters, '"' and '\\' replaced by '_'.
void tier2_capture_safe_copy(char* out, size_t limit, const char* text) {
  size_t n = 0;
  for (; text && text[n] && n < limit; n++) {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    out[n] = c < 0x20 || c == '"' || c == '\\' ? '_' : static_cast<char>(c);
  }
  out[n] = 0;
}

// Harmless to repeat, as it returns at once when no journal is open; this matters because it also
// runs at exit. A later journal request reopens the file for appending.
void tier2_capture_close() {
  if (!s_journal) return;
  if (fclose(s_journal) != 0) {
    fprintf(stderr, "[coverage] journal close failed\n");
    s_journal_failed++;
  }
  s_journal = nullptr;
}

// An explicit manifest path is the same for every identity, so the next one would overwrite the
// last one's file. The old file is therefore moved to its own name plus the old capture id and
// ".previous.json". If that fails, the next manifest takes a different name instead.
static void archive_explicit_manifest() {
  const char* explicit_path = env_value("SNESHALCYN_TIER2_MANIFEST");
  if (!s_rom[0] || !s_paths_ready || !s_manifest[0] || !explicit_path || !platform_file_exists(s_manifest)) return;
  char archived[1024];
  const int n = snprintf(archived, sizeof archived, "%s.%s.previous.json", s_manifest, s_capture_id);
  if (n < 0 || n >= static_cast<int>(sizeof archived) || platform_file_rename_replace(s_manifest, archived) != 0) {
    fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", s_manifest);
    s_preserve_explicit = 1;
  }
}

void tier2_capture_set_identity(const char* rom_digest, const char* module_id, const char* program_digest,
                                const char* mapper) {
  // The journal and the archive step still need the old identity's state, so both come before the
  // paths and digests are replaced.
  tier2_capture_close();
  archive_explicit_manifest();
  s_paths_ready = 0;
  s_manifest[0] = s_journal_path[0] = 0;
  tier2_capture_free_costs();
  tier2_capture_safe_copy(s_rom, 64, rom_digest);
  tier2_capture_safe_copy(s_module, 127, module_id ? module_id : "main");
  tier2_capture_safe_copy(s_program, 64, program_digest);
  tier2_capture_safe_copy(s_mapper, 31, mapper);
}

void tier2_capture_set_build_digest(const char* digest) { tier2_capture_safe_copy(s_build, 64, digest); }
int tier2_capture_has_identity() { return s_rom[0] != 0; }
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook) { s_checkpoint_hook = hook; }
void tier2_capture_set_entry_probe(Tier2EntryProbe probe) { s_entry_probe = probe; }

const char* tier2_capture_entry_reason(uint32_t target, uint32_t entry_mode) {
  return s_entry_probe ? s_entry_probe(target, static_cast<uint8_t>(entry_mode)) : "exact_entry_unavailable";
}

// Identity fields for the document header.
void tier2_capture_identity_fields(const char** rom, const char** module, const char** program,
                                   const char** executable, const char** build, const char** mapper) {
  *rom = s_rom;
  *module = s_module;
  *program = s_program;
  *executable = s_executable_digest;
  *build = s_build;
  *mapper = s_mapper;
}

// ---- Paths ------------------------------------------------------------------

// Read in fixed blocks: the program may be tens of MiB and need not sit in memory.
static void executable_digest() {
  char path[1024];
  if (platform_exe_path(path, sizeof path) < 0) return;
  const int64_t size = platform_file_size(path);
  if (size < 1 || size > (256 << 20)) return;
  FILE* f = platform_file_open_regular(path);
  if (!f) return;
  uint8_t digest[32];
  uint64_t got = 0;
  const bool ok = sha256_stream_file(f, digest, &got);
  fclose(f);
  // A byte count that differs from the size read earlier means the file changed or was cut short,
  // so the digest is dropped.
  if (!ok || got != static_cast<uint64_t>(size)) return;
  sha256_hex(digest, s_executable_digest);
}

// Needs 80 bytes at out. Each byte other than a letter, digit or '-' becomes '_', so "A.b/c" gives
// "A_b_c" and a title cannot add a folder level.
static void title_stem(const char* title, char* out) {
  if (!title) title = "unknown";
  size_t n = 0;
  for (; title[n] && n < 79; n++) {
    const unsigned char c = static_cast<unsigned char>(title[n]);
    out[n] = isalnum(c) || c == '-' ? static_cast<char>(c) : '_';
  }
  out[n] = 0;
}

// snprintf returns the length it wanted, so n equal to cap already means the text was cut.
static bool fits(int n, size_t cap) { return n >= 0 && static_cast<size_t>(n) < cap; }

// Forms both paths; false when a path is too long or a folder cannot be made.
static bool form_paths(const char* stem, bool on) {
  const char* explicit_path = env_value("SNESHALCYN_TIER2_MANIFEST");
  if (explicit_path) {
    int n;
    if (s_preserve_explicit) {
      // The capture id here is the new one, as setup_paths sets it before calling this function.
      n = snprintf(s_manifest, sizeof s_manifest, "%s.%s.json", explicit_path, s_capture_id);
      s_preserve_explicit = 0;
    } else {
      n = snprintf(s_manifest, sizeof s_manifest, "%s", explicit_path);
    }
    if (!fits(n, sizeof s_manifest)) return false;
  } else {
    char base[1024], run[1024];
    const char* dir = env_value("SNESHALCYN_COVERAGE_DIR");
    int n = dir ? snprintf(base, sizeof base, "%s", dir)
                : snprintf(base, sizeof base, "%s/sneshalcyn-coverage",
                           env_value("LOCALAPPDATA") ? env_value("LOCALAPPDATA") : ".");
    if (!fits(n, sizeof base)) return false;
    if (!fits(snprintf(run, sizeof run, "%s/%s", base, stem), sizeof run)) return false;
    // The base comes first because the run folder lies inside it. With capture off, the paths are
    // formed but nothing is created on disk.
    if (on && (platform_make_dir(base) != 0 || platform_make_dir(run) != 0)) return false;
    if (!fits(snprintf(s_manifest, sizeof s_manifest, "%s/%s.json", run, s_capture_id), sizeof s_manifest))
      return false;
  }
  if (const char* journal = journal_env()) return fits(snprintf(s_journal_path, sizeof s_journal_path, "%s", journal), sizeof s_journal_path);
  size_t len = strlen(s_manifest);
  // "run/x.json" has length 10, is cut to 5 and becomes "run/x.jsonl"; an explicit "out" simply
  // becomes "out.jsonl".
  if (len >= 5 && strcmp(s_manifest + len - 5, ".json") == 0) len -= 5;
  return fits(snprintf(s_journal_path, sizeof s_journal_path, "%.*s.jsonl", static_cast<int>(len), s_manifest),
              sizeof s_journal_path);
}

static void setup_paths(const char* title) {
  if (s_paths_ready) return;
  if (!s_initialized) resolve();
  // Set before the outcome is known, so a failure is not retried on every call: the paths stay
  // empty and the failure count stays up.
  s_paths_ready = 1;
  const bool on = g_tier2_capture_active != 0;
  s_paths_disabled = on ? 0 : 1;
  if (on && !s_executable_digest[0]) executable_digest();
  s_journal_failed = 0;
  char stem[80];
  title_stem(title, stem);
  s_session++;
  // The session number keeps ids apart when one process forms paths twice within the same second.
  // Stem "A_b", clock 5000 ms, process 42 and session 1 give "A_b_5_p42_s1".
  snprintf(s_capture_id, sizeof s_capture_id, "%s_%lld_p%ld_s%u", stem,
           static_cast<long long>(platform_wall_clock_ms() / 1000), static_cast<long>(getpid()), s_session);
  s_manifest[0] = s_journal_path[0] = 0;
  const bool ok = form_paths(stem, on);
  if (ok) {
    fprintf(stderr, "[coverage] %s (%s); export: %s\n", on ? "enabled" : "disabled", s_source, s_manifest);
  } else {
    s_manifest[0] = s_journal_path[0] = 0;
    s_journal_failed++;
    fprintf(stderr, "[coverage] cannot create capture directory/path\n");
  }
}

const char* tier2_capture_manifest_path(const char* title) {
  setup_paths(title);
  return s_manifest;
}

const char* tier2_capture_journal_path(const char* title) {
  setup_paths(title);
  return s_journal_path;
}

const char* tier2_capture_id() { return s_capture_id; }

// ---- Journal ----------------------------------------------------------------

FILE* tier2_capture_journal(const char* title) {
  // Must come before the failure test, since forming new paths resets the count.
  setup_paths(title);
  if (!g_tier2_capture_active || s_journal_failed) return nullptr;
  if (s_journal) return s_journal;
  FILE* f = s_journal_path[0] ? platform_file_open_write(s_journal_path, "a") : nullptr;
  if (!f) {
    fprintf(stderr, "[coverage] cannot open journal: %s\n", s_journal_path);
    s_journal_failed++;
    return nullptr;
  }
  // Has to precede any output on the stream. Up to 64 KiB of records may then wait in memory until
  // a flush or close.
  setvbuf(f, nullptr, _IOFBF, 65536);
  if (!s_close_registered) {
    s_close_registered = 1;
    atexit(tier2_capture_close);
  }
  s_journal = f;
  return f;
}

void tier2_capture_flush() {
  if (s_journal) fflush(s_journal);
}

bool tier2_capture_replace(const char* from, const char* to) {
  // Write-through: the finished file's bytes reach the disk before the
  // rename makes them the document.
  if (FILE* f = platform_file_open_write(from, "r+b")) {
    // The result is kept so that the file is closed on both outcomes, and the rename happens only
    // after the close.
    const int synced = platform_file_sync(f);
    fclose(f);
    if (synced != 0) return false;
  } else {
    return false;
  }
  return platform_file_rename_replace(from, to) == 0;
}

// The first number handed out is 1, so tier2_capture_sequence returns 0 until then.
uint64_t tier2_capture_next_sequence() { return ++s_sequence; }
uint64_t tier2_capture_sequence() { return s_sequence; }
int tier2_capture_journal_failed() { return s_journal_failed; }
void tier2_capture_count_failure() { s_journal_failed++; }

void tier2_capture_reset_schedule();  // tier2_capture_costs.cpp

// Clears the flag directly instead of resolving, so the checkpoint hook does not run. The
// executable digest and the exit registration are kept: the first need not be computed again, and
// the second must not be made twice.
void tier2_capture_reset_state() {
  // Closing first lets a failed close be counted before the count is cleared below.
  tier2_capture_close();
  tier2_capture_free_costs();
  tier2_capture_reset_schedule();
  g_tier2_capture_active = 0;
  interp_bridge_rare_features_changed();
  s_default_enabled = s_selection = s_exposed = 0;
  s_config = s_launch = -1;
  s_source = "default";
  s_initialized = 0;
  s_rom[0] = s_program[0] = s_build[0] = 0;
  strcpy(s_module, "main");
  strcpy(s_mapper, "unknown");
  s_capture_id[0] = s_manifest[0] = s_journal_path[0] = 0;
  s_session = 0;
  s_paths_ready = s_paths_disabled = s_preserve_explicit = 0;
  s_journal_failed = 0;
  s_sequence = 0;
  s_checkpoint_hook = nullptr;
  s_entry_probe = nullptr;
}
