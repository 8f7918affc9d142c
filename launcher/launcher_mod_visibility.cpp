// The mod visibility rules and the sealing of provider records. The rules
// read only the provider's feature slots and `conceal_hidden`; they change
// nothing and keep no state.
#include "launcher/launcher_mod_visibility.h"

#include <cstring>

namespace {

// Provider records are cut to valid strings by one overload per record type, which share a helper
// that takes the field's size from its array type. Features reach the counting and package rules
// through launcher_mod_feature_fetch, which clears, fills and seals a record, so their string
// comparisons stay inside the fields. The other two rules judge a record that the caller already
// holds.
template <size_t N>
void seal(char (&text)[N]) {
  text[N - 1] = 0;
}

void seal_links(HalcynLauncherCModAuthorLink (&links)[8]) {
  for (HalcynLauncherCModAuthorLink& l : links) {
    seal(l.name);
    seal(l.url);
  }
}

bool feature_slots(const HalcynLauncherCModProvider* p) { return p && p->feature_count && p->feature_get; }

}  // namespace

// Each text field has to be named here, so a field added to the record needs its own line.
void launcher_mod_seal(HalcynLauncherCModPackage* r) {
  seal(r->id);
  seal(r->version);
  seal(r->name);
  seal(r->authors);
  seal_links(r->author_links);
  seal(r->description);
  seal(r->license);
  seal(r->source_label);
  seal(r->source_url);
  seal(r->notice);
}

void launcher_mod_seal(HalcynLauncherCModFeature* r) {
  seal(r->id);
  seal(r->package_id);
  seal(r->version);
  seal(r->package_name);
  seal(r->name);
  seal(r->authors);
  seal_links(r->author_links);
  seal(r->description);
  seal(r->source_label);
  seal(r->source_url);
  seal(r->group);
  seal(r->status);
}

void launcher_mod_seal(HalcynLauncherCModOption* r) {
  seal(r->id);
  seal(r->label);
  seal(r->tooltip);
  seal(r->group);
  seal(r->value);
}

void launcher_mod_seal(HalcynLauncherCModChoice* r) {
  seal(r->value);
  seal(r->label);
}

void launcher_mod_seal(HalcynLauncherCModResource* r) {
  seal(r->id);
  seal(r->label);
  seal(r->description);
  seal(r->path);
  seal(r->status);
  seal(r->patterns);
  seal(r->filter_name);
  seal(r->kind);
}

void launcher_mod_seal(HalcynLauncherCModVersion* r) { seal(r->version); }

void launcher_mod_seal(HalcynLauncherCModPreset* r) {
  seal(r->id);
  seal(r->label);
  seal(r->description);
}

void launcher_mod_seal(HalcynLauncherCModDiagnostic* r) {
  seal(r->subject);
  seal(r->message);
  seal(r->involved_first);
  seal(r->involved_second);
}

int launcher_mod_feature_fetch(const HalcynLauncherCModProvider* p, int index, HalcynLauncherCModFeature* out) {
  // Cleared even when there is no provider, so out must not be null and a refused fetch does not
  // leave the previous feature in a reused record.
  memset(out, 0, sizeof *out);
  if (!p || !p->feature_get) return 0;
  const int r = p->feature_get(p->user, index, out);
  // Sealed only on a nonzero answer; after 0 the texts must not be read as strings.
  if (r) launcher_mod_seal(out);
  return r;
}

int32_t launcher_mod_feature_concealed(const HalcynLauncherCModProvider* p, const HalcynLauncherCModFeature* f) {
  return f && f->hidden && p && p->conceal_hidden;
}

int32_t launcher_mod_feature_listed(const HalcynLauncherCModProvider* p, const HalcynLauncherCModFeature* f) {
  if (!f) return 0;
  if (!f->hidden) return 1;
  // A concealing provider hides the feature even when it is enabled. Without concealment, a hidden
  // feature shows only while it is switched on.
  if (p && p->conceal_hidden) return 0;
  return f->enabled != 0;
}

int32_t launcher_mod_package_listed(const HalcynLauncherCModProvider* p, const HalcynLauncherCModPackage* package) {
  // When there is nothing to judge by, the package stays listed: a missing slot, a null package
  // and a provider that does not conceal all give 1.
  if (!feature_slots(p) || !package || !p->conceal_hidden) return 1;
  const int n = p->feature_count(p->user);
  if (n <= 0) return 1;
  // The package is const and may not be sealed yet, so a local copy of its id is ended for strcmp.
  char id[sizeof package->id];
  memcpy(id, package->id, sizeof id);
  id[sizeof id - 1] = 0;
  bool hidden_seen = false;
  HalcynLauncherCModFeature f;
  for (int i = 0; i < n; i++) {
    // Features that cannot be fetched or belong to another package say nothing about this one.
    if (!launcher_mod_feature_fetch(p, i, &f) || strcmp(f.package_id, id) != 0) continue;
    if (!f.hidden) return 1;
    // The provider may stop concealing while the walk runs.
    if (!p->conceal_hidden) return 1;
    hidden_seen = true;
  }
  // A package without any feature found stays listed; one whose found features are all hidden does
  // not.
  return hidden_seen ? 0 : 1;
}

int32_t launcher_mod_listed_feature_count(const HalcynLauncherCModProvider* p) {
  if (!feature_slots(p)) return 0;
  const int n = p->feature_count(p->user);
  if (n <= 0) return 0;
  int32_t count = 0;
  HalcynLauncherCModFeature f;
  // Applies the same test as launcher_mod_feature_listed and reads conceal_hidden afresh for each
  // hidden feature. With one plain feature, one hidden but enabled and one hidden and off, the
  // count is 2, or 1 while the provider conceals.
  for (int i = 0; i < n; i++)
    if (launcher_mod_feature_fetch(p, i, &f) && (!f.hidden || (!p->conceal_hidden && f.enabled))) count++;
  return count;
}
