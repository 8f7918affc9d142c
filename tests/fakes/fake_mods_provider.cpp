// The programmable Mods provider: each slot records its call, answers from
// the script and applies what a provider would keep (switches, option
// values, chosen files, the current preset).
#include "tests/fakes/fake_mods_provider.h"

#include <cstdio>
#include <cstring>

namespace {

// The pointer comes back from the table's user field, which the constructor sets to this object.
// Each callback goes through this cast, so a table given any other user pointer would read
// unrelated memory.
FakeModsProvider* self(void* user) { return static_cast<FakeModsProvider*>(user); }

// Taking the field as an array reference lets N be its real size, so a long text is cut rather
// than written past the end, and the result stays terminated. A char[4] field given "abcdef" holds
// "abc". Null text is stored as an empty string.
template <size_t N>
void put(char (&field)[N], const char* text) {
  snprintf(field, N, "%s", text ? text : "");
}

// Bounds-checked read behind most of the "get" slots. On 0 the caller's out is left as it was, so
// the result must be tested before out is used. With two rows, index 1 copies the second row,
// while -1 and 2 return 0.
template <typename Row>
int row_at(const std::vector<Row>& rows, int index, Row* out) {
  if (index < 0 || (size_t)index >= rows.size()) return 0;
  *out = rows[(size_t)index];
  return 1;
}

// A negative scripted count means the real number of rows; zero or more replaces it, so a test can
// make the count disagree with the rows. Scripted 5 over two rows reports 5, and the getters then
// return 0 for indexes 2 to 4.
int count_of(int scripted, size_t size) { return scripted >= 0 ? scripted : (int)size; }

// The first feature with both ids wins, and a null id is compared as an empty one. The pointer
// goes into the script's vector, so it holds only until features are added or removed.
FakeModFeature* find(FakeModsProvider* f, const char* package_id, const char* feature_id) {
  for (FakeModFeature& x : f->script.features)
    if (strcmp(x.record.package_id, package_id ? package_id : "") == 0 &&
        strcmp(x.record.id, feature_id ? feature_id : "") == 0)
      return &x;
  return nullptr;
}

// The number given to the log is the slot number the constructor tests for this function, so the
// two must change together. Logging comes before the answer, which means calls that fail are
// recorded too.
int fm_package_count(void* u) {
  self(u)->log.add(1, "package_count", {});
  return count_of(self(u)->script.package_count, self(u)->script.packages.size());
}
int fm_package_get(void* u, int i, HalcynLauncherCModPackage* out) {
  self(u)->log.add(2, "package_get", {fake_arg(i)});
  return row_at(self(u)->script.packages, i, out);
}
// One option list serves whichever package is asked about; p is used only for the log, and must
// not be null because its id is read.
int fm_package_option_get(void* u, const HalcynLauncherCModPackage* p, int i, HalcynLauncherCModOption* out) {
  self(u)->log.add(3, "package_option_get", {fake_arg(p->id), fake_arg(i)});
  return row_at(self(u)->script.package_options, i, out);
}
int fm_package_choice_get(void* u, const HalcynLauncherCModPackage*, const HalcynLauncherCModOption*, int,
                          HalcynLauncherCModChoice*) {
  self(u)->log.add(4, "package_choice_get", {});
  return 0;
}
int fm_version_count(void* u, const HalcynLauncherCModPackage*) {
  self(u)->log.add(5, "version_count", {});
  return 1;
}
int fm_version_get(void* u, const HalcynLauncherCModPackage*, int, HalcynLauncherCModVersion*) {
  self(u)->log.add(6, "version_get", {});
  return 0;
}
int fm_install(void* u, const char* path) {
  self(u)->log.add(7, "install", {fake_arg(path)});
  return self(u)->script.install_result;
}
int fm_remove(void* u, const HalcynLauncherCModPackage* p, const char* v) {
  self(u)->log.add(8, "remove", {fake_arg(p->id), fake_arg(v)});
  return 1;
}
// Only records the switch: the package row keeps its values, so a later package_get returns the
// same record. fm_enable, by contrast, changes the feature it finds.
int fm_package_enable(void* u, const HalcynLauncherCModPackage* p, int on) {
  self(u)->log.add(9, "package_enable", {fake_arg(p->id), fake_arg(on)});
  return 1;
}
int fm_version_select(void* u, const HalcynLauncherCModPackage* p, const char* v) {
  self(u)->log.add(10, "version_select", {fake_arg(p->id), fake_arg(v)});
  return 1;
}
// Shares set_option_result with fm_set_option, so scripting a failure there fails both. The value
// goes to the log and is not stored in package_options.
int fm_package_set_option(void* u, const HalcynLauncherCModPackage* p, const HalcynLauncherCModOption* o,
                          const char* v) {
  self(u)->log.add(11, "package_set_option", {fake_arg(p->id), fake_arg(o->id), fake_arg(v)});
  return self(u)->script.set_option_result;
}
int fm_commit(void* u, const char* rom) {
  self(u)->log.add(12, "commit", {fake_arg(rom)});
  return 1;
}
// The text stays owned by the script; the pointer is good only until last_error is changed or the
// provider is destroyed.
const char* fm_last_error(void* u) {
  self(u)->log.add(13, "last_error", {});
  return self(u)->script.last_error.c_str();
}
int fm_feature_count(void* u) {
  self(u)->log.add(14, "feature_count", {});
  return count_of(self(u)->script.feature_count, self(u)->script.features.size());
}
// Copies just the record out of the feature, since its options, choices, resources and diagnostics
// are read through their own slots.
int fm_feature_get(void* u, int i, HalcynLauncherCModFeature* out) {
  FakeModsProvider* f = self(u);
  f->log.add(15, "feature_get", {fake_arg(i)});
  if (i < 0 || (size_t)i >= f->script.features.size()) return 0;
  *out = f->script.features[(size_t)i].record;
  return 1;
}
int fm_option_get(void* u, const char* pkg, const char* feat, int i, HalcynLauncherCModOption* out) {
  self(u)->log.add(16, "option_get", {fake_arg(pkg), fake_arg(feat), fake_arg(i)});
  FakeModFeature* x = find(self(u), pkg, feat);
  return x ? row_at(x->options, i, out) : 0;
}
int fm_choice_get(void* u, const char* pkg, const char* feat, const char* option, int i, HalcynLauncherCModChoice* out) {
  self(u)->log.add(17, "choice_get", {fake_arg(pkg), fake_arg(feat), fake_arg(option), fake_arg(i)});
  FakeModFeature* x = find(self(u), pkg, feat);
  if (!x) return 0;
  // choices runs parallel to options: choices[k] belongs to options[k]. The second bound allows a
  // shorter choices list, so with three options and one choices entry only the first option has
  // choices and the others return 0.
  for (size_t k = 0; k < x->options.size() && k < x->choices.size(); k++)
    if (strcmp(x->options[k].id, option) == 0) return row_at(x->choices[k], i, out);
  return 0;
}
int fm_enable(void* u, const char* pkg, const char* feat, int on) {
  FakeModsProvider* f = self(u);
  f->log.add(18, "enable", {fake_arg(pkg), fake_arg(feat), fake_arg(on)});
  // The counter moves on every call, including failed ones and those for unknown features, because
  // it is stepped before the lookup. If it starts at 0 and enable_fail_at is 1, the second call
  // fails and the third goes through.
  if (f->enable_calls++ == f->script.enable_fail_at) return 0;
  FakeModFeature* x = find(f, pkg, feat);
  if (!x) return 0;
  x->record.enabled = on;
  return 1;
}
// Returns 1 even when no option has the given id; 0 means an unknown feature or a scripted
// refusal, and nothing is changed then.
int fm_set_option(void* u, const char* pkg, const char* feat, const char* option, const char* value) {
  FakeModsProvider* f = self(u);
  f->log.add(19, "set_option", {fake_arg(pkg), fake_arg(feat), fake_arg(option), fake_arg(value)});
  FakeModFeature* x = find(f, pkg, feat);
  if (!x || !f->script.set_option_result) return 0;
  for (HalcynLauncherCModOption& o : x->options)
    if (strcmp(o.id, option) == 0) put(o.value, value);
  return 1;
}
int fm_feature_diagnostic_count(void* u, const char* pkg, const char* feat) {
  self(u)->log.add(20, "feature_diagnostic_count", {fake_arg(pkg), fake_arg(feat)});
  FakeModFeature* x = find(self(u), pkg, feat);
  return x ? (int)x->diagnostics.size() : 0;
}
int fm_feature_diagnostic(void* u, const char* pkg, const char* feat, int i, HalcynLauncherCModDiagnostic* out) {
  self(u)->log.add(21, "feature_diagnostic", {fake_arg(pkg), fake_arg(feat), fake_arg(i)});
  FakeModFeature* x = find(self(u), pkg, feat);
  return x ? row_at(x->diagnostics, i, out) : 0;
}
// An empty scripted extension is reported as null, not as an empty string.
const char* fm_install_extension(void* u) {
  self(u)->log.add(22, "install_extension", {});
  return self(u)->script.install_extension.empty() ? nullptr : self(u)->script.install_extension.c_str();
}
const char* fm_install_filter(void* u) {
  self(u)->log.add(23, "install_filter", {});
  return nullptr;
}
int fm_resources(void* u, const char* pkg, const char* feat) {
  self(u)->log.add(25, "resources", {fake_arg(pkg), fake_arg(feat)});
  FakeModFeature* x = find(self(u), pkg, feat);
  return x ? (int)x->resources.size() : 0;
}
int fm_resource_get(void* u, const char* pkg, const char* feat, int i, HalcynLauncherCModResource* out) {
  self(u)->log.add(26, "resource_get", {fake_arg(pkg), fake_arg(feat), fake_arg(i)});
  FakeModFeature* x = find(self(u), pkg, feat);
  return x ? row_at(x->resources, i, out) : 0;
}
int fm_resource_set(void* u, const char* pkg, const char* feat, const char* id, const char* path) {
  FakeModsProvider* f = self(u);
  f->log.add(27, "resource_set", {fake_arg(pkg), fake_arg(feat), fake_arg(id), fake_arg(path)});
  FakeModFeature* x = find(f, pkg, feat);
  if (!x || !f->script.resource_set_result) return 0;
  for (HalcynLauncherCModResource& r : x->resources)
    if (strcmp(r.id, id) == 0) {
      put(r.path, path);
      // Valid means only that a non-empty path was given; the file itself is not looked at. A null
      // or empty path clears the choice and makes the resource invalid again.
      r.valid = path && path[0];
    }
  return 1;
}
int fm_diagnostic_count(void* u) {
  self(u)->log.add(28, "diagnostic_count", {});
  return count_of(self(u)->script.diagnostic_count, self(u)->script.diagnostics.size());
}
int fm_diagnostic(void* u, int i, HalcynLauncherCModDiagnostic* out) {
  self(u)->log.add(29, "diagnostic", {fake_arg(i)});
  return row_at(self(u)->script.diagnostics, i, out);
}
int fm_preset_count(void* u) {
  self(u)->log.add(33, "preset_count", {});
  return count_of(self(u)->script.preset_count, self(u)->script.presets.size());
}
int fm_preset_get(void* u, int i, HalcynLauncherCModPreset* out) {
  self(u)->log.add(34, "preset_get", {fake_arg(i)});
  return row_at(self(u)->script.presets, i, out);
}
// The state pointer is logged but never written, so the caller's struct keeps its contents. The
// returned text is the script's own and may be invalidated by the next successful preset_apply.
const char* fm_preset_current(void* u, HalcynLauncherCModPresetState* state) {
  self(u)->log.add(35, "preset_current", {fake_arg(state)});
  return self(u)->script.preset_current.c_str();
}
int fm_preset_apply(void* u, const char* id, HalcynLauncherCModPresetState* state) {
  FakeModsProvider* f = self(u);
  f->log.add(36, "preset_apply", {fake_arg(id), fake_arg(state)});
  // The id becomes current without being looked up among the presets, and must not be null because
  // it is assigned to a string. A scripted 0 leaves the former preset current.
  if (f->script.preset_apply_result) f->script.preset_current = id;
  return f->script.preset_apply_result;
}

}  // namespace

// Builds a table with only the chosen slots filled, so a test can act as a provider that lacks
// some functions. Passing fake_mod_slot(14) | fake_mod_slot(15) sets feature_count and
// feature_get; the other function pointers keep the table's initial values.
FakeModsProvider::FakeModsProvider(uint64_t slots) {
  // The table points back at this object, so the object must stay at the same address and outlive
  // any use of the table.
  table.user = this;
  auto on = [slots](int index) { return (slots & fake_mod_slot(index)) != 0; };
  if (on(1)) table.package_count = fm_package_count;
  if (on(2)) table.package_get = fm_package_get;
  if (on(3)) table.package_option_get = fm_package_option_get;
  if (on(4)) table.package_choice_get = fm_package_choice_get;
  if (on(5)) table.version_count = fm_version_count;
  if (on(6)) table.version_get = fm_version_get;
  if (on(7)) table.install = fm_install;
  if (on(8)) table.remove = fm_remove;
  if (on(9)) table.package_enable = fm_package_enable;
  if (on(10)) table.version_select = fm_version_select;
  if (on(11)) table.package_set_option = fm_package_set_option;
  if (on(12)) table.commit = fm_commit;
  if (on(13)) table.last_error = fm_last_error;
  if (on(14)) table.feature_count = fm_feature_count;
  if (on(15)) table.feature_get = fm_feature_get;
  if (on(16)) table.option_get = fm_option_get;
  if (on(17)) table.choice_get = fm_choice_get;
  if (on(18)) table.enable = fm_enable;
  if (on(19)) table.set_option = fm_set_option;
  if (on(20)) table.feature_diagnostic_count = fm_feature_diagnostic_count;
  if (on(21)) table.feature_diagnostic = fm_feature_diagnostic;
  if (on(22)) table.install_extension = fm_install_extension;
  if (on(23)) table.install_filter = fm_install_filter;
  // Numbering skips 24 here and 30 to 32 below; setting those bits fills nothing.
  if (on(25)) table.resources = fm_resources;
  if (on(26)) table.resource_get = fm_resource_get;
  if (on(27)) table.resource_set = fm_resource_set;
  if (on(28)) table.diagnostic_count = fm_diagnostic_count;
  if (on(29)) table.diagnostic = fm_diagnostic;
  if (on(33)) table.preset_count = fm_preset_count;
  if (on(34)) table.preset_get = fm_preset_get;
  if (on(35)) table.preset_current = fm_preset_current;
  if (on(36)) table.preset_apply = fm_preset_apply;
}

// The braces zero the whole record, so fields not set here read as 0 or empty.
HalcynLauncherCModPackage fake_mod_package(const char* id, const char* name, const char* version) {
  HalcynLauncherCModPackage p{};
  put(p.id, id);
  put(p.name, name);
  put(p.version, version);
  return p;
}

// The lists start empty. A test that adds choices must push them in the same order as the options,
// as fm_choice_get pairs them by position.
FakeModFeature fake_mod_feature(const char* package_id, const char* id, const char* name, const char* group,
                                int enabled) {
  FakeModFeature f;
  put(f.record.package_id, package_id);
  put(f.record.id, id);
  put(f.record.name, name);
  put(f.record.group, group);
  put(f.record.version, "1");
  f.record.enabled = enabled;
  return f;
}

// The id doubles as the label.
HalcynLauncherCModOption fake_mod_option(const char* id, int kind, const char* value) {
  HalcynLauncherCModOption o{};
  put(o.id, id);
  put(o.label, id);
  put(o.value, value);
  o.kind = kind;
  return o;
}

// Starts with no path and valid at 0, even when required, until fm_resource_set gives it a file.
HalcynLauncherCModResource fake_mod_resource(const char* id, const char* label, int required, const char* kind) {
  HalcynLauncherCModResource r{};
  put(r.id, id);
  put(r.label, label);
  put(r.kind, kind);
  put(r.patterns, "*.wav");
  r.required = required;
  return r;
}

HalcynLauncherCModPreset fake_mod_preset(const char* id, const char* label) {
  HalcynLauncherCModPreset p{};
  put(p.id, id);
  put(p.label, label);
  return p;
}

// Severity is fixed at 2; a test that needs another sets it on the returned record.
HalcynLauncherCModDiagnostic fake_mod_diagnostic(const char* subject, const char* message) {
  HalcynLauncherCModDiagnostic d{};
  d.severity = 2;
  put(d.subject, subject);
  put(d.message, message);
  return d;
}
