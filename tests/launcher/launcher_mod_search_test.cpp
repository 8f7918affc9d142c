// The Mods page's plain rules: the text search over packages and features,
// the feature list's order and the integer option's parse and snap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/ui/launcher_mods.h"
#include "tests/fakes/fake_mods_provider.h"

namespace {

// Builds a package whose fields hold different words, so a query that matches tells which field
// was searched. The cases below find words from the name, id, authors and description, but not
// from the version, license or source fields.
HalcynLauncherCModPackage package() {
  HalcynLauncherCModPackage p = fake_mod_package("lap-callouts", "Lap Callouts", "2.1");
  snprintf(p.authors, sizeof p.authors, "Mira Sol");
  snprintf(p.description, sizeof p.description, "Voices for every lap.");
  snprintf(p.license, sizeof p.license, "MIT");
  snprintf(p.source_label, sizeof p.source_label, "Repository");
  snprintf(p.source_url, sizeof p.source_url, "https://example.org/callouts");
  return p;
}

}  // namespace

TEST(ModSearch, PackageQueries) {
  const HalcynLauncherCModPackage p = package();
  // The fields are searched as one joined text. The name ends in "Callouts" and the id begins with
  // "lap", so "callouts lap" matches across the single separator, and two spaces do not.
  struct Case {
    const char* query;
    bool match;
  } const cases[] = {
      {"", true},          {" ", true},            {"callouts lap", true},  // name end, separator, id start
      {"LAP CALLOUTS", true}, {"mira", true},      {"EVERY LAP", true},
      {"2.1", false},      {"mit", false},         {"repository", false}, {"example.org", false},
      {"callouts  lap", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mod_text_matches(c.query, &p), c.match) << "'" << c.query << "'";
}

TEST(ModSearch, FeatureQueriesFoldOnlyAsciiLettersAndSeeMaturity) {
  // The first letter of the name takes two bytes in UTF-8, neither of them an ASCII letter, so it
  // matches only in the same case.
  FakeModFeature f = fake_mod_feature("pkg", "boost", "Échappement", "Engine");
  snprintf(f.record.status, sizeof f.record.status, "Native resolution");
  HalcynLauncherCModFeature& r = f.record;
  EXPECT_TRUE(mod_feature_text_matches("", &r));
  EXPECT_TRUE(mod_feature_text_matches(" ", &r));
  EXPECT_TRUE(mod_feature_text_matches("BOOST engine", &r)) << "id, separator, group";
  EXPECT_TRUE(mod_feature_text_matches("pkg native", &r)) << "package id, separator, status";
  EXPECT_TRUE(mod_feature_text_matches("NATIVE", &r));
  EXPECT_TRUE(mod_feature_text_matches("ÉCHAPPEMENT", &r)) << "the same bytes";
  EXPECT_FALSE(mod_feature_text_matches("échappement", &r)) << "É is not folded";
  EXPECT_FALSE(mod_feature_text_matches("experimental", &r));
  // The maturity number adds a searchable word: 1 gives "experimental", 2 gives "developer" in its
  // place, and 0 gives neither.
  r.maturity = 1;
  EXPECT_TRUE(mod_feature_text_matches("eXpErImEnTaL", &r));
  EXPECT_FALSE(mod_feature_text_matches("developer", &r));
  r.maturity = 2;
  EXPECT_TRUE(mod_feature_text_matches("Developer", &r));
  EXPECT_FALSE(mod_feature_text_matches("experimental", &r));
}

TEST(ModSearch, FeatureOrderGroupsThenNamePackageAndId) {
  // Each row differs from a neighbour in the order at one key. Rows 4 and 3 share group, name and
  // package, so the ids "4" and "5" decide; row 2 follows them because package "q" comes after
  // "p".
  struct Row {
    const char *group, *name, *package, *id;
  } const rows[] = {
      {"B", "Zeta", "p", "1"}, {"", "Beta", "p", "2"}, {"A", "Alpha", "q", "3"},
      {"A", "Alpha", "p", "5"}, {"A", "Alpha", "p", "4"}, {"", "Alpha", "p", "6"},
  };
  std::vector<ModFeatureListItem> list;
  int index = 0;
  for (const Row& r : rows) {
    ModFeatureListItem item{};
    // The index remembers the row's place before sorting, so the joined digits spell out the new
    // order.
    item.index = index++;
    item.feature = fake_mod_feature(r.package, r.id, r.name, r.group).record;
    list.push_back(item);
  }
  std::stable_sort(list.begin(), list.end(), mod_feature_less);
  std::string order;
  for (const ModFeatureListItem& it : list) order += std::to_string(it.index);
  EXPECT_EQ(order, "514320") << "empty group first, then A, then B";
}

TEST(ModSearch, IntegerOptionRule) {
  // The steps count from the minimum: 5, 15, up to 95. 47 is 42 above 5, four whole steps, so it
  // becomes 45. 1000 is first held to 100 and then drops to 95, since 105 would pass the maximum.
  struct Case {
    const char* typed;
    int64_t stored;
  } const cases[] = {{"47", 45}, {"3", 5}, {"1000", 95}, {"5", 5}, {"100", 95}, {"-7", 5}};
  for (const Case& c : cases)
    EXPECT_EQ(mod_integer_snap(mod_integer_parse(c.typed, 5), 5, 100, 10), c.stored) << c.typed;
  EXPECT_EQ(mod_integer_parse("fast", 5), 5) << "not a number shows the minimum";
  EXPECT_EQ(mod_integer_parse("12x", 5), 5);
  EXPECT_EQ(mod_integer_parse("99999999999999999999", 5), 5) << "out of range";
  // Empty text parses as 0, unlike "fast", which falls back to the minimum.
  EXPECT_EQ(mod_integer_parse("", 5), 0);
  EXPECT_EQ(mod_integer_snap(7, 0, 10, 0), 7) << "step 0 counts as 1";
  // The distance between these limits is 2^64 - 1, too large for int64_t. It is also odd, so steps
  // of 2 from INT64_MIN end one below INT64_MAX.
  EXPECT_EQ(mod_integer_snap(INT64_MAX, INT64_MIN, INT64_MAX, 2), INT64_MAX - 1) << "the widest range";
}
