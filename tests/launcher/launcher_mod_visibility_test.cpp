// The mod visibility rules over the programmable Mods provider: hidden
// features by `conceal_hidden`, packages whose features are all hidden,
// providers without feature slots, null records; and the sealing of texts
// a provider filled to the very end of their fields.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/launcher_mod_visibility.h"
#include "tests/fakes/fake_mods_provider.h"

TEST(ModVisibility, HiddenFeatureByConcealSwitch) {
  FakeModsProvider fake;
  FakeModFeature hidden = fake_mod_feature("pkg", "h", "Hidden");
  hidden.record.hidden = 1;
  fake.script.features = {hidden};
  HalcynLauncherCModFeature& f = fake.script.features[0].record;
  // Not concealing: off hides it, on lists it; never concealed.
  EXPECT_EQ(launcher_mod_feature_listed(&fake.table, &f), 0);
  EXPECT_EQ(launcher_mod_feature_concealed(&fake.table, &f), 0);
  EXPECT_EQ(launcher_mod_listed_feature_count(&fake.table), 0);
  f.enabled = 1;
  EXPECT_EQ(launcher_mod_feature_listed(&fake.table, &f), 1);
  EXPECT_EQ(launcher_mod_feature_concealed(&fake.table, &f), 0);
  EXPECT_EQ(launcher_mod_listed_feature_count(&fake.table), 1);
  // Concealing: never listed, even on, and concealed.
  fake.table.conceal_hidden = 1;
  EXPECT_EQ(launcher_mod_feature_listed(&fake.table, &f), 0);
  EXPECT_EQ(launcher_mod_feature_concealed(&fake.table, &f), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&fake.table), 0);
  // A feature that is not hidden is always listed and never concealed.
  f.hidden = 0;
  EXPECT_EQ(launcher_mod_feature_listed(&fake.table, &f), 1);
  EXPECT_EQ(launcher_mod_feature_concealed(&fake.table, &f), 0);
  // Without a provider a hidden feature follows its switch.
  f.hidden = 1;
  EXPECT_EQ(launcher_mod_feature_listed(nullptr, &f), 1);
  EXPECT_EQ(launcher_mod_feature_concealed(nullptr, &f), 0);
}

TEST(ModVisibility, PackageHiddenOnlyWhenAllItsFeaturesAreConcealed) {
  FakeModsProvider fake;
  FakeModFeature a = fake_mod_feature("all-hidden", "a", "A"), b = fake_mod_feature("all-hidden", "b", "B");
  a.record.hidden = b.record.hidden = 1;
  FakeModFeature c = fake_mod_feature("mixed", "c", "C"), d = fake_mod_feature("mixed", "d", "D");
  c.record.hidden = 1;
  fake.script.features = {a, b, c, d};
  const HalcynLauncherCModPackage all = fake_mod_package("all-hidden", "All"), mixed = fake_mod_package("mixed", "M"),
                                  empty = fake_mod_package("empty", "E");
  struct Case {
    const HalcynLauncherCModPackage* package;
    int conceal, listed;
  } const cases[] = {
      {&all, 1, 0}, {&all, 0, 1}, {&mixed, 1, 1}, {&empty, 1, 1}, {nullptr, 1, 1},
  };
  for (const Case& c : cases) {
    fake.table.conceal_hidden = c.conceal;
    EXPECT_EQ(launcher_mod_package_listed(&fake.table, c.package), c.listed)
        << (c.package ? c.package->id : "null") << " conceal " << c.conceal;
  }
}

TEST(ModVisibility, WithoutFeatureSlotsEveryPackageIsListedAndNoFeatureCounts) {
  FakeModsProvider fake(kFakeModPackages);
  fake.table.conceal_hidden = 1;
  const HalcynLauncherCModPackage p = fake_mod_package("pkg", "P");
  EXPECT_EQ(launcher_mod_package_listed(&fake.table, &p), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&fake.table), 0);
  EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
  EXPECT_EQ(launcher_mod_package_listed(nullptr, &p), 1);
  EXPECT_EQ(launcher_mod_feature_listed(&fake.table, nullptr), 0);
  EXPECT_EQ(launcher_mod_feature_concealed(&fake.table, nullptr), 0);
}

TEST(ModVisibility, ProviderTextsFillingTheirFieldsAreReadToTheFieldEnd) {
  FakeModsProvider fake;
  FakeModFeature f = fake_mod_feature("pkg", "x", "X");
  memset(f.record.package_id, 'p', sizeof f.record.package_id);  // no terminator
  memset(f.record.name, 'n', sizeof f.record.name);
  fake.script.features = {f};
  HalcynLauncherCModFeature out;
  ASSERT_EQ(launcher_mod_feature_fetch(&fake.table, 0, &out), 1);
  EXPECT_EQ(strlen(out.package_id), sizeof out.package_id - 1);
  EXPECT_EQ(strlen(out.name), sizeof out.name - 1);
  // A package id that fills its field still finds its features.
  HalcynLauncherCModPackage p{};
  memset(p.id, 'p', sizeof p.id);
  fake.script.features[0].record.hidden = 1;
  fake.table.conceal_hidden = 1;
  EXPECT_EQ(launcher_mod_package_listed(&fake.table, &p), 0);
}
