// The generic gamepad profile store: loading "input.ini" into a spec's
// store, healing swapped d-pad directions, and writing the file in place
// (only the lines of values that changed), every other byte kept as it was. A file that exists
// but cannot be read is never replaced; one in which no store section is
// found is not rewritten for a missing marker either (it may be someone
// else's file).
#include "launcher/binds/pad_binds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/ini_lines.h"
#include "base/utf8.h"
#include "launcher/binds/bind_files.h"

namespace {

// Holds one in-memory store per spec and keeps it in step with an INI file. Each public call that
// needs stored data goes through ensure, which claims the spec's store and loads the file on first
// use, on a changed path or on an explicit init. Changes are made to the store first, then rewrite
// edits the file text, reads the result back and compares it with the store before writing. Device
// pointers point into the store's fixed slots, so they must not be kept across a reload or delete.
// Nothing is locked.
PadBindStore s_stores[kPadBindMaxStores];

// Limits the spec's count to the size of the store's arrays, so loops over buttons need no further
// check. Use this instead of button_count for indexing.
int buttons(const PadBindSpec* spec) {
  return spec->button_count < 0 ? 0 : spec->button_count > kPadBindMaxButtons ? kPadBindMaxButtons : spec->button_count;
}

const char* spec_default(const PadBindSpec* spec, int i) {
  return spec->defaults && spec->defaults[i] ? spec->defaults[i] : "";
}

int clamp_dz(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

// A null text is copied as an empty one, which lets hui_pad_binds_set pass on the result of an SDL
// name lookup without testing it.
void copy_cut(char* out, size_t size, const char* text) { utf8_copy_text(out, size, text ? text : ""); }

std::string lower(const char* s, size_t max) {
  std::string r;
  for (size_t i = 0; s[i] && i < max; i++) r += (char)tolower((unsigned char)s[i]);
  return r;
}

// The guid is lower-cased and cut to 39 characters, just as find_or_add does before storing it, so
// lookups ignore case.
PadBindDevice* find_device(PadBindStore* st, const char* guid) {
  const std::string g = lower(guid, 39);
  for (PadBindDevice& d : st->devices)
    if (d.in_use && g == d.guid) return &d;
  return nullptr;
}

// A new device starts from its pad spec's defaults, each replaced by the
// [mapping] source when that is set.
PadBindDevice* find_or_add(PadBindStore* st, const char* guid) {
  // Looking up first keeps one slot per guid, even when a pad appears both in [gamepads] and in a
  // section of its own. Null is returned when no slot is free, and callers have to check for it.
  if (PadBindDevice* d = find_device(st, guid)) return d;
  for (PadBindDevice& d : st->devices) {
    if (d.in_use) continue;
    d = PadBindDevice{};
    d.in_use = 1;
    copy_cut(d.guid, sizeof d.guid, lower(guid, 39).c_str());
    d.deadzone = clamp_dz(st->spec->default_deadzone);
    for (int i = 0; i < buttons(st->spec); i++)
      copy_cut(d.sources[i], 48, st->defaults[i][0] ? st->defaults[i] : spec_default(st->spec, i));
    return &d;
  }
  return nullptr;
}

// key = value of a mapping section into one source list.
void mapping_line(const PadBindSpec* spec, char (*sources)[48], const char* key, const char* value) {
  // The key is lower-cased but the spec's keys are compared as they stand, so they must be lower
  // case and at most 31 characters long to be found.
  const std::string k = lower(key, 31);
  for (int i = 0; i < buttons(spec); i++) {
    if (k != spec->keys[i]) continue;
    char v[48];
    copy_cut(v, sizeof v, value);
    // Only the first source of a list is used: "A, B" becomes "a". The cut comes before the trim
    // so that blanks in front of the comma go too.
    if (char* comma = strchr(v, ',')) *comma = 0;
    bindfile_trim(v);
    bindfile_lower(v);
    // An empty source is the stored form of unbound; none_or turns it back into "none" for the
    // file.
    if (strcmp(v, "none") == 0 || strcmp(v, "disabled") == 0) v[0] = 0;
    copy_cut(sources[i], 48, v);
    return;
  }
}

// Restores a d-pad direction that holds another direction's default while
// that direction still holds its own.
bool heal_cardinals(const PadBindSpec* spec, char (*src)[48]) {
  const int start = spec->cardinal_start < 0 ? 0 : spec->cardinal_start;
  int end = start + spec->cardinal_count;
  if (end > buttons(spec)) end = buttons(spec);
  bool changed = false;
  for (int i = start; i < end; i++) {
    // Empty entries are left alone, so a direction that was unbound on purpose stays unbound.
    if (!src[i][0] || strcmp(src[i], spec_default(spec, i)) == 0) continue;
    for (int j = start; j < end; j++) {
      // With defaults "dpup" and "dpdown", a file that has "dpdown" for both gets "dpup" back for
      // up. If the two are fully exchanged, neither holds its own default and both stay as they
      // are, which preserves a deliberate swap.
      if (j == i || strcmp(src[j], spec_default(spec, j)) != 0 || strcmp(src[i], spec_default(spec, j)) != 0) continue;
      copy_cut(src[i], 48, spec_default(spec, i));
      changed = true;
      break;
    }
  }
  return changed;
}

// With opened and missing both false the file exists but could not be read; ensure then writes
// nothing.
struct LoadResult {
  bool opened = false;
  bool missing = false;
  bool marker_seen = false;
  bool store_section_seen = false;
};

// Expects a lower-cased name. The same test decides what load_from counts as store content and
// what kept_lines leaves out, so the two must stay in agreement.
bool is_store_section(const std::string& name) {
  return name == "mapping" || name == "gamepads" || name.rfind("mapping.", 0) == 0;
}

// The store as the reader makes it of an open file.
void load_from(PadBindStore* st, FILE* f, LoadResult* out) {
  LoadResult& r = *out;
  const PadBindSpec* spec = st->spec;
  // Defaults are filled in before any line is read, because find_or_add copies them for new
  // devices. A [mapping.<guid>] section standing above [mapping] therefore starts from the spec's
  // defaults. Entries beyond the button count are emptied.
  for (int i = 0; i < kPadBindMaxButtons; i++) copy_cut(st->defaults[i], 48, i < buttons(spec) ? spec_default(spec, i) : "");
  for (PadBindDevice& d : st->devices) d = PadBindDevice{};
  // Without a file the store is still complete: spec defaults and no devices.
  if (!f) return;
  r.opened = true;
  char line[kIniLineMax];
  std::string section;
  PadBindDevice* device = nullptr;
  IniSeen seen;  // the first copy of a key in a section wins, as in every settings reader
  ini_seen_reset(&seen);
  while (char* s = bindfile_next_entry(f, line, kIniLineMax - 1)) {
    for (const char* const* mk = spec->markers; mk && *mk; mk++)
      if (strncmp(s, *mk, strlen(*mk)) == 0) r.marker_seen = true;
    if (const char* name = bindfile_section(s)) {
      section = lower(name, 95);
      r.store_section_seen |= is_store_section(section);
      device = nullptr;
      // 8 is the length of "mapping.", so what follows is the guid. A header with nothing after
      // the dot opens no device.
      if (section.rfind("mapping.", 0) == 0 && section.size() > 8) device = find_or_add(st, section.c_str() + 8);
      continue;
    }
    char *key, *value;
    if (!bindfile_assignment(s, &key, &value) || !ini_seen_first(&seen, section.c_str(), key)) continue;
    if (section == "mapping") {
      mapping_line(spec, st->defaults, key, value);
    } else if (section.rfind("mapping.", 0) == 0) {
      // The device is null for an empty guid or a full table; its lines are skipped rather than
      // given to another pad.
      if (!device) continue;
      const std::string k = lower(key, 31);
      if (k == "deadzone") device->deadzone = clamp_dz(atoi(value));
      else if (k == "name_custom") device->name_custom = atoi(value) != 0;
      else if (k == "name") {
        // A name here only fills a gap, while [gamepads] always overwrites, so the [gamepads] name
        // wins whichever section comes first.
        if (!device->name[0]) copy_cut(device->name, sizeof device->name, value);
      } else mapping_line(spec, device->sources, key, value);
    } else if (section == "gamepads") {
      if (PadBindDevice* d = find_or_add(st, lower(key, 39).c_str())) copy_cut(d->name, sizeof d->name, value);
    }
  }
}

LoadResult load(PadBindStore* st) {
  LoadResult r;
  FILE* f = bindfile_open(st->path, &r.missing);
  load_from(st, f, &r);
  if (f) fclose(f);
  return r;
}

int key_width(const PadBindSpec* spec) {
  if (spec->key_width > 0) return spec->key_width;
  // 11 is the length of "name_custom", the longest key written besides the spec's own, so the
  // equals signs line up unless a spec key is longer.
  int w = 11;
  for (int i = 0; i < buttons(spec); i++) w = (int)strlen(spec->keys[i]) > w ? (int)strlen(spec->keys[i]) : w;
  return w;
}

// The bytes of the lines outside the store's sections, line ends and all.
std::string kept_lines(const std::string& text) {
  std::string kept;
  // A byte order mark is taken over separately, so it survives even when the first line belongs to
  // a store section and is left out.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) kept = text.substr(0, 3);
  IniLineReader r;
  ini_lines_begin_text(&r, text.data(), text.size());
  static char line[kIniLineMax];
  bool in_store = false, too_long = false;
  while (ini_next_raw(&r, line, sizeof line, &too_long)) {
    // The section as the shared parser names it; a "[" line without "]"
    // is no header, as the readers see it.
    const IniLine l = too_long ? IniLine{kIniOther, nullptr, nullptr} : ini_parse_line(line);
    if (l.kind == kIniSection) in_store = is_store_section(lower(l.name, 95));
    // Comments and blank lines inside a store section are dropped with it, since everything up to
    // the next header counts as that section.
    if (!in_store) kept += text.substr(r.raw_begin, r.pos - r.raw_begin);
  }
  // whole_text appends a header directly after this text. Without the line end, a last line "x =
  // 1" would run into "[gamepads]" or "[mapping]".
  if (!kept.empty() && kept.back() != '\n') kept += "\n";
  return kept;
}

// Unbound must be written as a word: if the line were absent, load_from would leave the default in
// place and the unbinding would be lost on the next load.
std::string none_or(const char* source) { return source[0] ? source : "none"; }

// The store's own sections written out after the kept lines (a new file
// gets the store's header line).
std::string whole_text(const PadBindStore* st, std::string out) {
  const PadBindSpec* spec = st->spec;
  const int w = key_width(spec);
  if (out.empty() && spec->header) out = spec->header;
  char line[1024];
  bool named = false;
  for (const PadBindDevice& d : st->devices) named |= d.in_use && d.name[0];
  if (named) {
    // Names are gathered in one section, and only devices that have one are listed. A nameless
    // device is still found again through its own section.
    out += "[gamepads]\n";
    for (const PadBindDevice& d : st->devices)
      if (d.in_use && d.name[0]) {
        snprintf(line, sizeof line, "%s = %s\n", d.guid, d.name);
        out += line;
      }
    out += "\n";
  }
  out += "[mapping]\n";
  for (int i = 0; i < buttons(spec); i++) {
    snprintf(line, sizeof line, "%-*s = %s\n", w, spec->keys[i], none_or(st->defaults[i]).c_str());
    out += line;
  }
  out += "\n";
  for (const PadBindDevice& d : st->devices) {
    if (!d.in_use) continue;
    out += "[mapping." + std::string(d.guid) + "]\n";
    snprintf(line, sizeof line, "%-*s = %d\n%-*s = %d\n", w, "deadzone", clamp_dz(d.deadzone), w, "name_custom",
             d.name_custom ? 1 : 0);
    out += line;
    for (int i = 0; i < buttons(spec); i++) {
      snprintf(line, sizeof line, "%-*s = %s\n", w, spec->keys[i], none_or(d.sources[i]).c_str());
      out += line;
    }
    out += "\n";
  }
  return out;
}

// The store's values set in the text by the shared key writer: a line
// whose value already holds stays as it is.
bool edit_text(const PadBindStore* st, std::string* text) {
  const PadBindSpec* spec = st->spec;
  // Once one edit fails, the rest are skipped and rewrite discards the half-edited text in favour
  // of whole_text.
  bool ok = true;
  for (const PadBindDevice& d : st->devices)
    if (d.in_use && d.name[0]) ok = ok && bindfile_edit_set(text, "gamepads", d.guid, d.name);
  for (int i = 0; i < buttons(spec); i++) ok = ok && bindfile_edit_set(text, "mapping", spec->keys[i], none_or(st->defaults[i]));
  for (const PadBindDevice& d : st->devices) {
    if (!d.in_use) continue;
    const std::string section = "mapping." + std::string(d.guid);
    ok = ok && bindfile_edit_set(text, section.c_str(), "deadzone", std::to_string(clamp_dz(d.deadzone)));
    ok = ok && bindfile_edit_set(text, section.c_str(), "name_custom", d.name_custom ? "1" : "0");
    for (int i = 0; i < buttons(spec); i++)
      ok = ok && bindfile_edit_set(text, section.c_str(), spec->keys[i], none_or(d.sources[i]));
  }
  return ok;
}

// The guid is not compared, as the caller has already matched the two by it. Deadzones are
// compared after clamping because that is how they are written and read.
bool same_device(const PadBindDevice& a, const PadBindDevice& b, int count) {
  if (strcmp(a.name, b.name) != 0 || a.name_custom != b.name_custom || clamp_dz(a.deadzone) != clamp_dz(b.deadzone))
    return false;
  for (int i = 0; i < count; i++)
    if (strcmp(a.sources[i], b.sources[i]) != 0) return false;
  return true;
}

// The store as the reader makes it of a text.
std::unique_ptr<PadBindStore> read_text(const PadBindSpec* spec, const std::string& text) {
  auto back = std::make_unique<PadBindStore>();
  back->spec = spec;
  // The cast only satisfies the signature; the stream is opened for reading and does not change
  // the text. The string must outlive the stream, which is closed before returning.
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  LoadResult r;
  load_from(back.get(), f, &r);
  if (f) fclose(f);
  return back;
}

// Drops from the text the profiles and names the store no longer holds.
bool drop_gone(PadBindStore* st, std::string* text) {
  // Reading the text back shows which profiles the file still has. This is a separate copy, so the
  // text can be edited while its devices are walked.
  const std::unique_ptr<PadBindStore> held = read_text(st->spec, *text);
  for (const PadBindDevice& d : held->devices) {
    if (!d.in_use) continue;
    const PadBindDevice* now = find_device(st, d.guid);
    char* out = nullptr;
    size_t n = 0;
    if (!now) out = ini_text_remove_section(text->data(), text->size(), ("mapping." + std::string(d.guid)).c_str(), &n);
    if (!now || !now->name[0]) {
      // The result of the section removal has to be stored before out is reused for the name
      // removal, or that edit and its buffer would be lost. The assign copies the bytes, so the
      // buffer is freed afterwards.
      if (out) text->assign(out, n), free(out);
      out = ini_text_remove_key(text->data(), text->size(), "gamepads", d.guid, &n);
    }
    if (!out) continue;
    text->assign(out, n);
    free(out);
  }
  return true;
}

// Whether the reader makes of the text exactly the store.
bool reads_as(PadBindStore* st, const std::string& text) {
  // Both directions are checked: each device of the store must be found with equal values, and the
  // counts must match. If the text still held a third profile where the store has two, each lookup
  // would succeed but 3 against 2 would give false.
  const std::unique_ptr<PadBindStore> back = read_text(st->spec, text);
  const int n = buttons(st->spec);
  for (int i = 0; i < n; i++)
    if (strcmp(back->defaults[i], st->defaults[i]) != 0) return false;
  int in_use = 0, back_in_use = 0;
  for (const PadBindDevice& d : st->devices) {
    if (!d.in_use) continue;
    in_use++;
    const PadBindDevice* b = find_device(back.get(), d.guid);
    if (!b || !same_device(d, *b, n)) return false;
  }
  for (const PadBindDevice& d : back->devices) back_in_use += d.in_use ? 1 : 0;
  return in_use == back_in_use;
}

// Writes the store: in place, so that a change writes only the lines it
// changes (a deleted profile's section and name dropped); when that would
// not read back as the store, the store's sections are written anew after
// every other line of the file, kept byte for byte. A missing file is written
// whole; one that exists but cannot be read is not replaced.
bool rewrite(PadBindStore* st) {
  std::string before;
  bool missing = false;
  if (!bindfile_edit_read(st->path, &before, &missing)) return false;
  std::string text = before;
  // The order matters: removals come before edits, and the check sees the final text. For a
  // missing file the first test ends the chain, so no edit is tried on empty text.
  if (missing || !drop_gone(st, &text) || !edit_text(st, &text) || !reads_as(st, text))
    text = whole_text(st, missing ? "" : kept_lines(before));
  return bindfile_edit_write(st->path, before, text);
}

// Stores are matched by the address of the spec, not by its content. The pointer is kept, so a
// spec must live as long as its store; two equal specs at different addresses take two slots.
PadBindStore* claim(const PadBindSpec* spec) {
  for (PadBindStore& st : s_stores)
    if (st.spec == spec) return &st;
  for (PadBindStore& st : s_stores)
    if (!st.spec) {
      memset(&st, 0, sizeof st);
      st.spec = spec;
      return &st;
    }
  fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise HUI_PAD_MAX_STORES\n", (const void*)spec);
  return nullptr;
}

PadBindStore* ensure(const PadBindSpec* spec, const char* path, bool reload = false) {
  if (!spec) return nullptr;
  PadBindStore* st = claim(spec);
  if (!st) return nullptr;
  const char* p = path && path[0] ? path : "input.ini";
  // A store holds one path at a time. Calling with another path replaces everything in memory by
  // that file's content, and going back to the first one reads it again.
  if (st->loaded && !reload && strcmp(st->path, p) == 0) return st;
  copy_cut(st->path, sizeof st->path, p);
  const LoadResult r = load(st);
  // Healing covers the [mapping] defaults as well as each device, since new devices copy those
  // defaults.
  bool healed = heal_cardinals(spec, st->defaults);
  for (PadBindDevice& d : st->devices)
    if (d.in_use) healed |= heal_cardinals(spec, d.sources);
  const bool marker_missing = spec->markers && spec->markers[0] && !r.marker_seen && r.store_section_seen;
  // A file that exists but did not open matches neither half of the condition, so it is left alone
  // while the defaults serve from memory.
  if ((!r.opened && r.missing) || (r.opened && (healed || marker_missing))) rewrite(st);
  st->loaded = 1;
  return st;
}

}  // namespace

void hui_pad_binds_init(const PadBindSpec* spec, const char* path) { ensure(spec, path, true); }

int hui_pad_binds_remember(const PadBindSpec* spec, const char* path, const char* guid, const char* name, int deadzone) {
  PadBindStore* st = ensure(spec, path);
  if (!st || !guid || !guid[0]) return 0;
  PadBindDevice* d = find_or_add(st, guid);
  if (!d) return 0;
  // "Gamepad" is treated as a placeholder and never stored here. A real name replaces an earlier
  // one unless the user's own name is set, and a negative deadzone leaves the current value.
  const bool usable = name && name[0] && strcmp(name, "Gamepad") != 0;
  if (usable && (!d->name_custom || !d->name[0])) copy_cut(d->name, sizeof d->name, name);
  if (deadzone >= 0) d->deadzone = deadzone > 100 ? 100 : deadzone;
  return rewrite(st);
}

int hui_pad_binds_save_profile(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                               int custom, int deadzone) {
  PadBindStore* st = ensure(spec, path);
  if (!st || !guid || !guid[0]) return 0;
  PadBindDevice* d = find_or_add(st, guid);
  if (!d) return 0;
  // An empty name keeps the present one, but the custom flag is set as given in any case. Unlike
  // in hui_pad_binds_remember, a negative deadzone here selects the spec's default.
  if (name && name[0]) copy_cut(d->name, sizeof d->name, name);
  d->name_custom = custom ? 1 : 0;
  d->deadzone = clamp_dz(deadzone < 0 ? spec->default_deadzone : deadzone);
  return rewrite(st);
}

int hui_pad_binds_rename(const PadBindSpec* spec, const char* path, const char* guid, const char* name) {
  PadBindStore* st = ensure(spec, path);
  if (!st || !guid || !guid[0] || !name || !name[0]) return 0;
  // Renaming an unknown guid creates its profile, filled with the defaults.
  PadBindDevice* d = find_or_add(st, guid);
  if (!d) return 0;
  copy_cut(d->name, sizeof d->name, name);
  d->name_custom = 1;
  return rewrite(st);
}

int hui_pad_binds_delete(const PadBindSpec* spec, const char* path, const char* guid) {
  PadBindStore* st = ensure(spec, path);
  if (!st || !guid || !guid[0]) return 0;
  PadBindDevice* d = find_device(st, guid);
  if (!d) return 0;
  *d = PadBindDevice{};
  // The slot is already cleared at this point, so drop_gone finds the guid in the file but not in
  // the store and takes out its section and name.
  return rewrite(st);
}

int hui_pad_binds_set(const PadBindSpec* spec, const char* path, const char* guid, int button, int kind, int number,
                      int direction) {
  PadBindStore* st = ensure(spec, path);
  if (!st || !guid || !guid[0] || button < 0 || button >= buttons(spec)) return 0;
  PadBindDevice* d = find_or_add(st, guid);
  if (!d) return 0;
  // Stays empty for any kind other than 1 or 2, and for a button SDL has no name for; the input
  // then becomes unbound.
  char source[48] = "";
  if (kind == 1) {
    const char* n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)number);
    copy_cut(source, sizeof source, n);
  } else if (kind == 2) {
    const char* n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)number);
    // The sign is part of the source: the left stick's horizontal axis with direction -1 gives
    // "leftx-", while 0 or 1 gives "leftx+".
    snprintf(source, sizeof source, "%s%c", n ? n : "axis", direction < 0 ? '-' : '+');
  }
  copy_cut(d->sources[button], 48, source);
  return rewrite(st);
}

int hui_pad_binds_reset(const PadBindSpec* spec, const char* path, const char* guid) {
  PadBindStore* st = ensure(spec, path);
  if (!st || !guid || !guid[0]) return 0;
  PadBindDevice* d = find_or_add(st, guid);
  if (!d) return 0;
  // Takes the spec's own defaults, not the [mapping] values a new device starts with. Name and
  // deadzone stay unchanged.
  for (int i = 0; i < buttons(spec); i++) copy_cut(d->sources[i], 48, spec_default(spec, i));
  return rewrite(st);
}

void hui_pad_binds_label(const PadBindSpec* spec, const char* path, const char* guid, int button, char* out,
                         size_t size) {
  if (!out || !size) return;
  PadBindStore* st = ensure(spec, path);
  const char* text = "";
  if (st && button >= 0 && button < buttons(spec)) {
    const PadBindDevice* d = guid && guid[0] ? find_device(st, guid) : nullptr;
    if (d && d->sources[button][0]) text = d->sources[button];
    else if (st->defaults[button][0]) text = st->defaults[button];
    else text = spec_default(spec, button);
  }
  copy_cut(out, size, text[0] ? text : "(unbound)");
}

int hui_pad_binds_known_count(const PadBindSpec* spec, const char* path) {
  PadBindStore* st = ensure(spec, path);
  int n = 0;
  for (int i = 0; st && i < kPadBindMaxDevices; i++) n += st->devices[i].in_use ? 1 : 0;
  return n;
}

int hui_pad_binds_known_at(const PadBindSpec* spec, const char* path, int index, char* guid, size_t guid_size,
                           char* name, size_t name_size) {
  PadBindStore* st = ensure(spec, path);
  if (!st || index < 0) return 0;
  for (const PadBindDevice& d : st->devices) {
    // The index counts used slots only, because the decrement is not reached for a free one. With
    // slots 0 and 2 in use, index 1 passes slot 0, ignores slot 1 and returns slot 2. Deleting a
    // profile can therefore shift the indexes after it.
    if (!d.in_use || index-- > 0) continue;
    if (guid && guid_size) copy_cut(guid, guid_size, d.guid);
    if (name && name_size) {
      const size_t n = strlen(d.guid);
      // Without a usable name, the last eight characters of the guid tell several pads apart: a
      // guid ending in "12345678" is shown with just those digits after "Controller".
      if (d.name[0] && strcmp(d.name, "Gamepad") != 0) copy_cut(name, name_size, d.name);
      else if (n >= 8) snprintf(name, name_size, "Controller \xE2\x80\xA6%s", d.guid + n - 8);
      else copy_cut(name, name_size, "Controller");
    }
    return 1;
  }
  return 0;
}

void hui_pad_binds_name(const PadBindSpec* spec, const char* path, const char* guid, char* out, size_t size) {
  if (!out || !size) return;
  PadBindStore* st = ensure(spec, path);
  // Only looks the device up, so asking about an unknown pad adds no profile and gives an empty
  // name.
  const PadBindDevice* d = st && guid && guid[0] ? find_device(st, guid) : nullptr;
  copy_cut(out, size, d ? d->name : "");
}

int hui_pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid) {
  PadBindStore* st = ensure(spec, path);
  const PadBindDevice* d = st && guid && guid[0] ? find_device(st, guid) : nullptr;
  return d ? d->name_custom : 0;
}

int hui_pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* guid) {
  PadBindStore* st = ensure(spec, path);
  const PadBindDevice* d = st && guid && guid[0] ? find_device(st, guid) : nullptr;
  // An unknown pad reports the spec's default, and a null spec reports 0.
  return d ? clamp_dz(d->deadzone) : spec ? spec->default_deadzone : 0;
}

void hui_pad_binds_sibling_path(const char* base, const char* file, char* out, size_t size) {
  if (!out || !size) return;
  // Cleared before base is read, so out must not be the same buffer as base.
  out[0] = 0;
  if (!file || !file[0]) return;
  const char* sep = base ? strrchr(base, '/') : nullptr;
  const char* back = base ? strrchr(base, '\\') : nullptr;
  // Both separators are accepted and the later one wins, which handles paths that mix them.
  if (back && (!sep || back > sep)) sep = back;
  if (!sep) {
    copy_cut(out, size, file);
    return;
  }
  // The length includes the separator: for "cfg/n64/input.cfg" and "input.ini" the first 8
  // characters are kept, giving "cfg/n64/input.ini".
  snprintf(out, size, "%.*s%s", (int)(sep - base + 1), base, file);
}

// Clearing the spec pointers frees every slot, so the next call claims one and loads its file
// again. Files on disk are not touched.
void hui_pad_binds_reset_for_test() { memset(s_stores, 0, sizeof s_stores); }
