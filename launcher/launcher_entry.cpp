// The host settings table of the launcher entry, with its load and save.
#include "launcher/launcher_entry.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ini_keys.h"
#include "base/ini_lines.h"
#include "launcher/launcher_model.h"
#include "platform/files.h"
#include "platform/ini_held.h"

// ---- The table ----------------------------------------------------------------------

#define LS_FIELD(f) offsetof(HalcynLauncherCSettings, f), sizeof(HalcynLauncherCSettings::f)
// The offset is cast to a signed long because -1 in the same column marks an ungated row, while
// offset 0 would be a real switch.
#define LS_GATE(g) (long)offsetof(HalcynLauncherCHost, g)

// Columns: section, key, settings field (offset, size), gate, type, min, max.
const LauncherSettingKey kSettings[26] = {
    {"Graphics", "WindowScale", LS_FIELD(window_scale), -1, kSettingInt, 1, 8},
    {"Graphics", "Fullscreen", LS_FIELD(fullscreen), -1, kSettingInt, 0, 2},
    {"Graphics", "IgnoreAspectRatio", LS_FIELD(ignore_aspect), -1, kSettingBool, 0, 1},
    {"Graphics", "LinearFiltering", LS_FIELD(linear_filter), -1, kSettingBool, 0, 1},
    {"Graphics", "OutputMethod", LS_FIELD(output_method), -1, kSettingOutputMethod, 0, 2},
    {"Graphics", "Shader", LS_FIELD(shader_path), LS_GATE(offers_shaders), kSettingText, 0, 0},
    {"Graphics", "DisplayAspect", LS_FIELD(aspect), LS_GATE(offers_display_aspect), kSettingDisplayAspect, 0, 2},
    {"Graphics", "FrameBlend", LS_FIELD(frame_blend), LS_GATE(offers_frame_blend), kSettingBool, 0, 1},
    {"Graphics", "VSync", LS_FIELD(vsync), LS_GATE(offers_vsync), kSettingVsync, 1, 3},
    {"Graphics", "Renderer", LS_FIELD(renderer_name), LS_GATE(offers_renderer), kSettingText, 0, 0},
    {"Sound", "EnableAudio", LS_FIELD(enable_audio), -1, kSettingBool, 0, 1},
    {"Sound", "AudioFreq", LS_FIELD(audio_freq), -1, kSettingInt, 8000, 96000},
    {"Sound", "Volume", LS_FIELD(volume), -1, kSettingInt, 0, 100},
    {"Sound", "Msu1Enabled", LS_FIELD(msu1_enabled), LS_GATE(offers_msu1), kSettingBool, 0, 1},
    {"Sound", "Msu1Dir", LS_FIELD(msu1_dir), LS_GATE(offers_msu1), kSettingText, 0, 0},
    {"General", "SkipLauncher", LS_FIELD(skip_launcher), -1, kSettingBool, 0, 1},
    {"General", "RunAhead", LS_FIELD(run_ahead), LS_GATE(offers_run_ahead), kSettingInt, 0, 4},
    {"Rewind", "Enabled", LS_FIELD(rewind_enabled), LS_GATE(offers_rewind), kSettingBool, 0, 1},
    {"Rewind", "Depth", LS_FIELD(rewind_depth), LS_GATE(offers_rewind), kSettingInt, 1, 600},
    {"Rewind", "Interval", LS_FIELD(rewind_interval), LS_GATE(offers_rewind), kSettingInt, 1, 60},
    {"Controller", "SourceP1", LS_FIELD(source[0]), -1, kSettingInt, 0, 2},
    {"Controller", "SourceP2", LS_FIELD(source[1]), -1, kSettingInt, 0, 2},
    {"GamepadMap", "Deadzone", LS_FIELD(deadzone[0]), -1, kSettingInt, 0, 100},
    {"GamepadMap", "DeadzoneP2", LS_FIELD(deadzone[1]), -1, kSettingInt, 0, 100},
    {"Controller", "GuidP1", LS_FIELD(pad_guid[0]), -1, kSettingText, 0, 0},
    {"Controller", "GuidP2", LS_FIELD(pad_guid[1]), -1, kSettingText, 0, 0},
};
#undef LS_FIELD
#undef LS_GATE

namespace {

// Enumerated texts, one per value; the first of each is the written form.
struct EnumText {
  int value;
  const char* text;
};
const EnumText kOutputMethods[] = {{0, "SDL"}, {1, "SDL-Software"}, {2, "OpenGL"}};
// Several texts may stand for one value, so the order matters: a file saying "CRT" or "0" loads as
// 0, and a changed value 0 is written as "4:3".
const EnumText kAspects[] = {{0, "4:3"}, {1, "8:7"},          {2, "1:1"},         {0, "CRT"}, {0, "0"},
                             {1, "SquarePixels"}, {1, "1"}, {2, "SquareFrame"}, {2, "2"}};
// These texts serve loading alone; save_text spells vsync itself. The file's "0" means the value
// 2, so the stored number and the written digit differ.
const EnumText kVsyncs[] = {{1, "1"}, {2, "0"}, {3, "adaptive"}, {1, "true"}, {2, "false"}};

// Finds the value for a text. With no match `out` is untouched, so the caller's field keeps what
// it had.
template <size_t N>
bool enum_read(const EnumText (&table)[N], const char* text, int* out) {
  for (const EnumText& e : table)
    if (lps_streq_ci(e.text, text)) {
      *out = e.value;
      return true;
    }
  return false;
}

// Gives the first text listed for a value, or null for a value not in the table, which save_rows
// takes as nothing to write.
template <size_t N>
const char* enum_write(const EnumText (&table)[N], int value) {
  for (const EnumText& e : table)
    if (e.value == value) return e.text;
  return nullptr;
}

// An empty path counts like a null one; both fall back to config.ini in the working directory.
const char* ini_path(const HalcynLauncherCHost* host) {
  return host->ini_path && *host->ini_path ? host->ini_path : "config.ini";
}

// A row with a gate is loaded and saved only while the host's switch at that byte offset is
// nonzero; a negative gate leaves the row open for every host.
bool gate_open(const LauncherSettingKey& row, const HalcynLauncherCHost* host) {
  if (row.gate < 0) return true;
  int32_t flag;
  memcpy(&flag, reinterpret_cast<const char*>(host) + row.gate, sizeof flag);
  return flag != 0;
}

// An out-of-range number is refused, not clamped: with Volume limited to 0..100, a file value of
// 150 leaves the field at its earlier value.
bool parse_int(const char* text, int32_t lo, int32_t hi, int* out) {
  int v;
  if (!ini_value_int(text, &v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Converts a numeric row's value; false leaves the field as it was.
bool convert(const LauncherSettingKey& row, const char* value, int* out) {
  switch (row.type) {
    case kSettingBool: return ini_value_flag(value, out);
    case kSettingOutputMethod: return enum_read(kOutputMethods, value, out);
    case kSettingVsync: return enum_read(kVsyncs, value, out);
    case kSettingDisplayAspect: return enum_read(kAspects, value, out);
    // Plain numbers end up here and are the one kind checked against the row's min and max. Text
    // rows never arrive, since load_row deals with them first.
    default: return parse_int(value, row.min, row.max, out);
  }
}

// One row from the file's keys; a value that does not convert leaves the field.
void load_row(const LauncherSettingKey& row, const IniKeys& keys, HalcynLauncherCSettings* settings) {
  const char* value = ini_keys_find(&keys, row.section, row.key);
  // A key missing from the file leaves the field alone, so whatever the caller put in the record
  // beforehand acts as the default.
  if (!value) return;
  char* field = reinterpret_cast<char*>(settings) + row.field;
  if (row.type == kSettingText) {
    // The length must be strictly below the buffer size to leave room for the terminator. A longer
    // text is dropped whole, because a shortened path or id would name something else.
    if (strlen(value) < row.size) memcpy(field, value, strlen(value) + 1);
    return;
  }
  int v;
  if (convert(row, value, &v)) {
    const int32_t stored = v;
    // The field is known only by its byte offset, so the number goes in through memcpy as exactly
    // four bytes; int_at reads it back the same way.
    memcpy(field, &stored, sizeof stored);
  }
}

int32_t int_at(const HalcynLauncherCSettings* s, size_t offset) {
  int32_t v;
  memcpy(&v, reinterpret_cast<const char*>(s) + offset, sizeof v);
  return v;
}

// The text a row writes, or null when the row is skipped.
const char* save_text(const LauncherSettingKey& row, const HalcynLauncherCSettings* edited,
                      const HalcynLauncherCSettings* baseline, char* number, size_t number_size) {
  const char* a = reinterpret_cast<const char*>(edited) + row.field;
  const char* b = reinterpret_cast<const char*>(baseline) + row.field;
  if (row.type == kSettingText) {
    // Both buffers must hold a terminator within their size before strcmp may run, or the
    // comparison could read on into the fields that follow.
    if (!memchr(a, 0, row.size) || !memchr(b, 0, row.size) || strcmp(a, b) == 0) return nullptr;
    return strpbrk(a, "\r\n") ? nullptr : a;
  }
  const int32_t v = int_at(edited, row.field);
  // An unchanged number is skipped, and so is one outside the row's range, which load_row would
  // refuse for a plain number anyway.
  if (v == int_at(baseline, row.field) || v < row.min || v > row.max) return nullptr;
  if (row.type == kSettingOutputMethod) return enum_write(kOutputMethods, v);
  if (row.type == kSettingDisplayAspect) return enum_write(kAspects, v);
  // The range check above has left 1, 2 or 3 here, so the last arm stands for exactly 1.
  if (row.type == kSettingVsync) return v == 2 ? "0" : v == 3 ? "adaptive" : "1";
  // The result points into the caller's buffer and is good only while that buffer lives. The
  // longest 32-bit number takes 11 characters and a terminator, which fits the 16 bytes save_rows
  // provides.
  snprintf(number, number_size, "%d", v);
  return number;
}

}  // namespace

int launcher_settings_supported(const HalcynLauncherCHost* host) {
  return host && lps_streq_ci(host->system_name, "SUPER NINTENDO");
}

// Lays the file's values over a record the caller has already filled; it does not reset anything
// first. For an unsupported host the record stays as it is.
void launcher_settings_load(HalcynLauncherCSettings* settings, const HalcynLauncherCHost* host) {
  if (!settings || !launcher_settings_supported(host)) return;
  char why[600];
  const bool read = ini_held_use(ini_path(host), [&](const IniKeys& keys) {
    for (const LauncherSettingKey& row : kSettings)
      if (gate_open(row, host)) load_row(row, keys, settings);
    // The game's own per-player keys come after the older [GamepadMap] ones,
    // as the game's controls take them.
    for (int p = 0; p < 2; p++) {
      char key[16];
      snprintf(key, sizeof key, "DeadzoneP%d", p + 1);
      int v;
      const char* value = ini_keys_find(&keys, "Controller", key);
      // This runs after the table loop, so it has the last word: Deadzone = 20 under [GamepadMap]
      // and DeadzoneP1 = 30 under [Controller] give player one 30. A value outside 0..100 leaves
      // the table's result in place.
      if (value && ini_value_leading_int(value, &v) && v >= 0 && v <= 100) settings->deadzone[p] = v;
    }
  }, why, sizeof why);
  if (!read) fprintf(stderr, "[hui] settings not read: %s\n", why);  // a FIFO would hang the launcher
}

// Undoes the snapping row by row. With 120 read, 50 shown and 50 in both `out` and `written`,
// `out` gets 120 back; had the user picked 100, `out` would differ from `shown` and keep 100.
// Gates are not consulted.
void launcher_settings_keep_as_read(HalcynLauncherCSettings* out, const HalcynLauncherCSettings* shown,
                                    const HalcynLauncherCSettings* written, const HalcynLauncherCSettings* read) {
  if (!out || !shown || !written || !read) return;
  for (const LauncherSettingKey& row : kSettings) {
    const char* o = reinterpret_cast<const char*>(out) + row.field;
    const char* s = reinterpret_cast<const char*>(shown) + row.field;
    const char* w = reinterpret_cast<const char*>(written) + row.field;
    // Whole buffers are compared, so for texts the bytes behind the terminator count too.
    if (memcmp(o, s, row.size) == 0 && memcmp(w, s, row.size) == 0)
      memcpy(reinterpret_cast<char*>(out) + row.field, reinterpret_cast<const char*>(read) + row.field, row.size);
  }
}

namespace {

// Writes each row whose value differs from the baseline; `done(i, ok)` hears
// of every row tried (i: table row, then 26 + player for EnableGamepad).
template <class Done>
void save_rows(const HalcynLauncherCSettings* edited, const HalcynLauncherCSettings* baseline,
               const HalcynLauncherCHost* host, Done done) {
  const char* path = ini_path(host);
  for (int i = 0; i < (int)(sizeof kSettings / sizeof kSettings[0]); i++) {
    const LauncherSettingKey& row = kSettings[i];
    // The text returned by save_text may point into this buffer, so it has to be used up before
    // the iteration ends.
    char number[16];
    if (!gate_open(row, host)) continue;
    if (const char* text = save_text(row, edited, baseline, number, sizeof number))
      done(i, launcher_ini_kv_write(path, row.section, row.key, text) != 0);
  }
  // A changed source also sets an on/off key derived from it: going from 0 to 2 writes SourceP1 =
  // 2 through the table and EnableGamepad1 = true here, while 0 to 1 writes "false".
  for (int p = 0; p < 2; p++) {
    if (edited->source[p] == baseline->source[p]) continue;
    done(26 + p, launcher_ini_kv_write(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                                       edited->source[p] == 2 ? "true" : "false") != 0);
  }
}

}  // namespace

void launcher_settings_save(const HalcynLauncherCSettings* edited, const HalcynLauncherCSettings* baseline,
                            const HalcynLauncherCHost* host) {
  if (!edited || !baseline || !launcher_settings_supported(host)) return;
  // The result of each write is ignored here and the baseline stays unchanged;
  // launcher_settings_save_changes is the variant that tracks both.
  save_rows(edited, baseline, host, [](int, bool) {});
}

// A return of 0 covers two cases: no write failed, or the arguments or host were refused and
// nothing was tried. With unsaved_cap at 0 the `unsaved` array is not touched.
int launcher_settings_save_changes(const HalcynLauncherCSettings* edited, HalcynLauncherCSettings* on_disk,
                                   const HalcynLauncherCHost* host, uint8_t* unsaved, int unsaved_cap) {
  if (!edited || !on_disk || !launcher_settings_supported(host)) return 0;
  // The baseline must be a copy, because the callback updates on_disk during the save. Once the
  // SourceP1 row is written, on_disk already equals the edited source, and comparing against it
  // live would skip EnableGamepad1.
  const HalcynLauncherCSettings before = *on_disk;
  // A row put back to what the file holds has nothing left unsaved.
  for (int i = 0; i < (int)(sizeof kSettings / sizeof kSettings[0]) && i < unsaved_cap; i++) {
    const size_t at = kSettings[i].field, n = kSettings[i].size;
    if (memcmp(reinterpret_cast<const char*>(edited) + at, reinterpret_cast<const char*>(on_disk) + at, n) == 0)
      unsaved[i] = 0;
  }
  for (int p = 0; p < 2 && 26 + p < unsaved_cap; p++)
    if (edited->source[p] == on_disk->source[p]) unsaved[26 + p] = 0;
  // Keys are counted, not fields: a source change whose two writes both fail adds 2.
  int failed = 0;
  save_rows(edited, &before, host, [&](int i, bool ok) {
    if (i < unsaved_cap) unsaved[i] = ok ? 0 : 1;
    failed += ok ? 0 : 1;
    if (!ok) return;
    // The file holds this row's value now.
    if (i >= 26) {
      on_disk->source[i - 26] = edited->source[i - 26];
      return;
    }
    const LauncherSettingKey& row = kSettings[i];
    // Moving the stored value forward row by row keeps a failed row different from on_disk, so a
    // later save tries it again.
    memcpy(reinterpret_cast<char*>(on_disk) + row.field, reinterpret_cast<const char*>(edited) + row.field, row.size);
  });
  return failed;
}

// The marks are single bytes, so the array's size equals their number: 26 table rows and two
// EnableGamepad keys.
static_assert(sizeof(LauncherModel::settings_unsaved) == kLauncherSettingMarks, "one mark per row");

void launcher_model_save_settings_changes(LauncherModel* m) {
  if (!m || memcmp(&m->settings, &m->settings_tried, sizeof m->settings) == 0) return;
  // The attempt is recorded before its outcome is known. Otherwise a file that cannot be written
  // would be tried again on every call; this way the next try waits until some setting changes.
  memcpy(&m->settings_tried, &m->settings, sizeof m->settings);
  launcher_settings_save_changes(&m->settings, &m->settings_on_disk, m->host, m->settings_unsaved,
                                 (int)sizeof m->settings_unsaved);
}

// `field` must be an address inside this model's settings record; it is turned into a byte offset,
// and an address outside the record simply gives 0.
int launcher_model_setting_unsaved(const LauncherModel* m, const void* field) {
  if (!m) return 0;
  const char* base = reinterpret_cast<const char*>(&m->settings);
  const char* at = static_cast<const char*>(field);
  if (at < base || at >= base + sizeof m->settings) return 0;
  return launcher_settings_field_unsaved((size_t)(at - base), m->settings_unsaved) ? 1 : 0;
}

// An offset anywhere within a row's bytes matches, not just its start. `unsaved` must hold at
// least one mark per table row, since no length is passed.
bool launcher_settings_field_unsaved(size_t offset, const uint8_t* unsaved) {
  for (int i = 0; i < (int)(sizeof kSettings / sizeof kSettings[0]); i++)
    if (unsaved[i] && offset >= kSettings[i].field && offset < kSettings[i].field + kSettings[i].size) return true;
  return false;
}
