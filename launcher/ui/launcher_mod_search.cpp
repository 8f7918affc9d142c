// The Mods page's plain rules: the text search over packages and features,
// the feature list's order and the integer option's parse and snap. No
// toolkit calls; the page files draw with them.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_boot_timing.h"
#include "launcher/ui/launcher_mods.h"

namespace {

void fold(std::string* s) {
  for (char& c : *s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
}

bool haystack_has(std::string haystack, const char* query) {
  std::string q(query);
  fold(&haystack);
  fold(&q);
  return haystack.find(q) != std::string::npos;
}

// Empty fields keep their separator: a haystack has a fixed number of spaces.
void join(std::string* out, const char* field) {
  out->push_back(' ');
  out->append(field);
}

}  // namespace

bool mod_text_matches(const char* query, const HalcynLauncherCModPackage* p) {
  if (!query || !query[0]) return true;
  if (!p) return false;
  std::string h(p->name);
  for (const char* f : {p->id, p->authors, p->description}) join(&h, f);
  return haystack_has(std::move(h), query);
}

bool mod_feature_text_matches(const char* query, const HalcynLauncherCModFeature* f) {
  if (!query || !query[0]) return true;
  if (!f) return false;
  std::string h(f->name);
  for (const char* s : {f->id, f->group, f->authors, f->description, f->package_name, f->package_id, f->status})
    join(&h, s);
  if (f->maturity == 1) join(&h, launcher_i18n_text("EXPERIMENTAL"));
  if (f->maturity == 2) join(&h, launcher_i18n_text("DEVELOPER"));
  return haystack_has(std::move(h), query);
}

bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
  const HalcynLauncherCModFeature& x = a.feature;
  const HalcynLauncherCModFeature& y = b.feature;
  for (const auto& key : {std::make_pair(x.group, y.group), std::make_pair(x.name, y.name),
                          std::make_pair(x.package_id, y.package_id), std::make_pair(x.id, y.id)}) {
    const int c = strcmp(key.first, key.second);
    if (c != 0) return c < 0;
  }
  return false;
}

int64_t mod_integer_parse(const char* value, int64_t minimum) {
  if (!value || !value[0]) return 0;
  errno = 0;
  char* end = nullptr;
  const long long v = strtoll(value, &end, 10);
  if (errno == ERANGE || end == value || *end != 0) return minimum;
  return (int64_t)v;
}

int64_t mod_integer_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step) {
  if (step <= 0) step = 1;
  int64_t t = value > maximum ? maximum : value;
  if (t < minimum) t = minimum;
  // Unsigned distance: a range as wide as int64 must not overflow.
  const uint64_t off = (uint64_t)t - (uint64_t)minimum;
  return (int64_t)((uint64_t)t - off % (uint64_t)step);
}
