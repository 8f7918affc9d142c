// The Mods page drawn headless over the programmable Mods provider: "Disable
// all" and its rollback, the option widgets (a read-only option never
// stores), the preset combo, the packages view's selection repair and empty
// texts, the load-failure header, the walk through missing required files,
// the links and folders it may open, and a provider's bad answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/launcher_mod_visibility.h"
#include "tests/fakes/fake_mods_provider.h"
#include "tests/launcher/launcher_page_fixture.h"

namespace {

const char kDone[] = "All mod features disabled. Changes apply on PLAY.";

}  // namespace

struct ModsPage : LauncherPageFixture {
  FakeModsProvider fake;
  void SetUp() override {
    LauncherPageFixture::SetUp();
    m->mod_provider = &fake.table;
    m->view = 4;
  }
};

TEST_F(ModsPage, DisableAllKeepsConcealedFeaturesAndRollsBackOnRefusal) {
  FakeModFeature concealed = fake_mod_feature("p", "secret", "Secret", "", 1);
  concealed.record.hidden = 1;
  fake.table.conceal_hidden = 1;
  fake.script.features = {concealed, fake_mod_feature("p", "a", "A", "", 1), fake_mod_feature("p", "b", "B", "", 0),
                          fake_mod_feature("p", "c", "C", "", 1)};
  mod_disable_all(m.get());
  EXPECT_STREQ(m->mods_status, kDone);
  EXPECT_EQ(fake.script.features[0].record.enabled, 1) << "a concealed feature stays on";
  EXPECT_EQ(fake.script.features[1].record.enabled, 0);
  EXPECT_EQ(fake.script.features[3].record.enabled, 0);
  EXPECT_EQ(fake.log.count("enable"), 2);
  // Nothing left to switch: the same report.
  m->mods_status[0] = 0;
  mod_disable_all(m.get());
  EXPECT_STREQ(m->mods_status, kDone);
  // A refusal of the second switch puts the first back and shows the error.
  fake.script.features[1].record.enabled = fake.script.features[3].record.enabled = 1;
  fake.enable_calls = 0;
  fake.script.enable_fail_at = 1;
  fake.script.last_error = "C needs its files";
  mod_disable_all(m.get());
  EXPECT_STREQ(m->mods_status, "C needs its files");
  EXPECT_EQ(fake.script.features[1].record.enabled, 1) << "rolled back";
  EXPECT_EQ(fake.script.features[3].record.enabled, 1);
  // No features at all.
  fake.script.features.clear();
  m->mods_status[0] = 0;
  mod_disable_all(m.get());
  EXPECT_STREQ(m->mods_status, kDone);
}

TEST_F(ModsPage, ReadOnlyOptionNeverStoresAWritableOneDoes) {
  fake.script.features = {fake_mod_feature("p", "f", "F")};
  for (int read_only : {1, 0}) {
    HalcynLauncherCModOption o = fake_mod_option("switch", 0, "false");
    o.read_only = read_only;
    snprintf(o.tooltip, sizeof o.tooltip, "Locked by the course");
    fake.script.features[0].options = {o};
    alone = [&] { draw_mod_feature_option(m.get(), &fake.script.features[0].record, &o); };
    frame();
    ImGui::GetIO().MousePos = item_centre();
    frame();
    frame();
    EXPECT_TRUE(shows("Locked by the course")) << "the tooltip, also when read-only";
    click(item_centre());
    EXPECT_EQ(fake.log.count("set_option"), read_only ? 0 : 1) << "read_only " << read_only;
  }
  EXPECT_EQ(fake.script.features[0].options[0].value, std::string("true"));
}

TEST_F(ModsPage, IntegerFieldStoresTheSnappedValueWhenLeft) {
  FakeModFeature f = fake_mod_feature("p", "f", "F");
  HalcynLauncherCModOption o = fake_mod_option("laps", 2, "not a number");
  o.minimum = 5;
  o.maximum = 100;
  o.step = 10;
  f.options = {o};
  fake.script.features = {f};
  // The option as the provider holds it now, drawn alone.
  alone = [&] {
    HalcynLauncherCModOption now = fake.script.features[0].options[0];
    draw_mod_feature_option(m.get(), &fake.script.features[0].record, &now);
  };
  frame();
  EXPECT_TRUE(shows("5")) << "a value that is not a number shows the minimum";
  struct Case {
    const char* typed;
    const char* stored;
  } const cases[] = {{"47", "45"}, {"3", "5"}, {"1000", "95"}};
  for (const Case& c : cases) {
    click(ImVec2(item_min.x + 20, item_min.y + 8));  // into the number, all of it selected
    type(c.typed);
    EXPECT_EQ(fake.log.count("set_option"), 0) << "nothing while typing";
    click(ImVec2(580, 190));  // away: the field is left after an edit
    ASSERT_NE(fake.log.last("set_option"), nullptr) << c.typed;
    EXPECT_EQ(fake.log.last("set_option")->args[3], c.stored) << c.typed;
    fake.log.clear();
  }
  // The step button below the value: one step down, stored at once.
  const float button = ImGui::GetFrameHeight();
  click(ImVec2(item_max.x - button * 1.5f - ImGui::GetStyle().ItemInnerSpacing.x, item_min.y + button / 2));
  ASSERT_NE(fake.log.last("set_option"), nullptr);
  EXPECT_EQ(fake.log.last("set_option")->args[3], "85");
}

TEST_F(ModsPage, TextFieldKeepsUnfinishedTextWhileTheProviderChanges) {
  FakeModFeature f = fake_mod_feature("p", "f", "F");
  f.options = {fake_mod_option("tag", 3, "old")};
  fake.script.features = {f};
  alone = [&] {
    HalcynLauncherCModOption now = fake.script.features[0].options[0];
    draw_mod_feature_option(m.get(), &fake.script.features[0].record, &now);
  };
  frame();
  click(ImVec2(item_min.x + 20, item_min.y + 8));
  type("XY");
  snprintf(fake.script.features[0].options[0].value, 256, "changed");
  frame();
  EXPECT_TRUE(shows("XY")) << "the user's text stays";
  EXPECT_FALSE(shows("changed"));
  click(ImVec2(580, 190));
  ASSERT_NE(fake.log.last("set_option"), nullptr);
  EXPECT_NE(fake.log.last("set_option")->args[3].find("XY"), std::string::npos);
  // Not being edited, the field follows the provider again.
  snprintf(fake.script.features[0].options[0].value, 256, "from provider");
  frame();
  EXPECT_TRUE(shows("from provider"));
}

TEST_F(ModsPage, PresetComboShowsCustomForAnUnknownOrEmptyId) {
  fake.script.presets = {fake_mod_preset("vanilla", "Vanilla"), fake_mod_preset("viz", "Visual boost")};
  for (const char* current : {"nope", "", "viz"}) {
    fake.script.preset_current = current;
    frame();
    EXPECT_TRUE(shows("Preset")) << current;
    EXPECT_EQ(shows("Custom"), std::string(current) != "viz") << current;
    EXPECT_EQ(shows("Visual boost"), std::string(current) == "viz") << current;
  }
  EXPECT_NE(fake.log.last("preset_current"), nullptr);
  EXPECT_EQ(fake.log.last("preset_current")->args[0], "ptr") << "the model's preset state record";
}

TEST_F(ModsPage, PackagesViewRepairsAStaleSelectionAndShowsItsEmptyTexts) {
  FakeModsProvider packages(kFakeModPackages | kFakeModLastError);
  m->mod_provider = &packages.table;
  packages.script.packages = {fake_mod_package("one", "First Pack"), fake_mod_package("two", "Second Pack")};
  m->mod_selected_package = 7;
  frame();
  EXPECT_EQ(m->mods_view, 1) << "no feature slots: installed packages";
  EXPECT_EQ(m->mod_selected_package, 0) << "the first listed package";
  EXPECT_TRUE(shows("[disabled]"));
  frame();
  EXPECT_TRUE(shows("First Pack")) << "its detail";
  // The search hides everything: the list says so, the repair still runs.
  snprintf(m->mod_search, sizeof m->mod_search, "zzz");
  m->mod_selected_package = 5;
  frame();
  EXPECT_TRUE(shows("No matching packages."));
  EXPECT_EQ(m->mod_selected_package, 0);
  // Nothing installed: both texts, the index left alone.
  packages.script.packages.clear();
  m->mod_search[0] = 0;
  m->mod_selected_package = 3;
  frame();
  EXPECT_TRUE(shows("No matching packages."));
  EXPECT_TRUE(shows("Install or select a package to configure it."));
  EXPECT_EQ(m->mod_selected_package, 3);
}

TEST_F(ModsPage, FeatureModeOpensOnFeaturesAndHidesPackageControls) {
  fake.script.packages = {fake_mod_package("p", "Pack")};
  fake.script.features = {fake_mod_feature("p", "f", "Ghost Racer", "Racing", 1)};
  frame();
  EXPECT_EQ(m->mods_view, 0);
  EXPECT_TRUE(shows("Features"));
  EXPECT_TRUE(shows("Racing"));
  EXPECT_TRUE(shows("Ghost Racer"));
  m->mods_view = 1;
  frame();
  EXPECT_TRUE(shows("Pack"));
  EXPECT_FALSE(shows("[enabled]")) << "no package switch tags in feature mode";
  EXPECT_FALSE(shows("Enabled"));
}

TEST_F(ModsPage, LoadFailureHeaderSingularAndPlural) {
  fake.script.diagnostics = {fake_mod_diagnostic("Track Packs", "pack.json is not valid")};
  frame();
  EXPECT_TRUE(shows("1 mod package could not be loaded"));
  EXPECT_TRUE(shows("pack.json is not valid"));
  fake.script.diagnostics.push_back(fake_mod_diagnostic("Track Packs", "missing title"));
  frame();
  EXPECT_TRUE(shows("2 mod packages could not be loaded"));
}

TEST_F(ModsPage, MissingRequiredFilesOpenOnePickerAfterAnother) {
  FakeModFeature f = fake_mod_feature("p", "voices", "Voices");
  f.resources = {fake_mod_resource("lap", "Lap voice", 1), fake_mod_resource("extra", "Extra", 0),
                 fake_mod_resource("final", "Final lap voice", 1)};
  snprintf(f.resources[0].patterns, sizeof f.resources[0].patterns, "*.wav,,*.ogg");
  fake.script.features = {f};
  write_text(file("lap.wav"), "RIFF");
  // The first is chosen, the second cancelled: two pickers, in turn.
  dialog.answers = {file("lap.wav"), ""};
  prompt_missing_mod_resources(m.get(), "p", "voices", 0);
  ASSERT_EQ(dialog.titles.size(), 2u);
  EXPECT_EQ(dialog.titles[0], "Lap voice");
  EXPECT_EQ(dialog.titles[1], "Final lap voice");
  EXPECT_EQ(dialog.filters[0], "*.wav;*.ogg") << "two patterns, the empty piece dropped";
  EXPECT_EQ(fake.script.features[0].resources[0].path, file("lap.wav"));
  EXPECT_STREQ(m->mods_status, "Final lap voice not selected. Select it under Files before PLAY.");
  // Cancelling the first ends the walk with its label.
  fake.script.features[0].resources[0].path[0] = 0;
  dialog.titles.clear();
  dialog.answers = {""};
  prompt_missing_mod_resources(m.get(), "p", "voices", 0);
  EXPECT_EQ(dialog.titles.size(), 1u);
  EXPECT_STREQ(m->mods_status, "Lap voice not selected. Select it under Files before PLAY.");
}

TEST_F(ModsPage, SwitchingAFeatureOnWalksItsMissingFiles) {
  FakeModFeature f = fake_mod_feature("p", "voices", "Voices");
  f.resources = {fake_mod_resource("lap", "Lap voice", 1)};
  fake.script.features = {f};
  frame();
  ImVec2 at;
  ImGuiWindow* list = window("##mod_feature_list");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(find("##mod_feature_list", id_in(list, {"##general", "p", "voices"}, "##enabled"), &at));
  dialog.answers = {""};
  click(at);
  EXPECT_EQ(fake.script.features[0].record.enabled, 1);
  EXPECT_EQ(dialog.titles, std::vector<std::string>{"Lap voice"});
  EXPECT_STREQ(m->mods_status, "Lap voice not selected. Select it under Files before PLAY.");
}

TEST_F(ModsPage, LinksOpenOnlyWebAddressesAndFoldersOpenAsFileUrls) {
  for (const char* url : {"https://example.org/mod", "HTTP://example.org", "javascript:alert(1)", "file:///etc",
                          "ftp://example.org", "http://"}) {
    g_opened_urls.clear();
    alone = [&] { draw_mod_link("Project page", url); };
    frame();
    click(item_centre());
    const bool web = strncasecmp(url, "http", 4) == 0 && strlen(url) > 8;
    EXPECT_EQ(g_opened_urls.size(), web ? 1u : 0u) << url;
  }
  alone = nullptr;
  // A folder resource with a path: "Open folder" hands over its file: URL.
  std::filesystem::create_directories(file("My Mods"));
  FakeModFeature f = fake_mod_feature("p", "music", "Music");
  f.resources = {fake_mod_resource("dir", "Music folder", 0, "folder")};
  snprintf(f.resources[0].path, sizeof f.resources[0].path, "%s", file("My Mods").c_str());
  fake.script.features = {f};
  frame();
  ImGuiWindow* detail = window("##mod_feature_detail");
  ASSERT_NE(detail, nullptr);
  ImVec2 at;
  ASSERT_TRUE(find("##mod_feature_detail", id_in(detail, {"dir"}, "Open folder"), &at));
  g_opened_urls.clear();
  click(at);
  ASSERT_EQ(g_opened_urls.size(), 1u);
  EXPECT_EQ(g_opened_urls[0], "file://" + file("My%20Mods"));
  EXPECT_STREQ(m->mods_status, "Music folder opened.");
  // No opener on this desktop: the line says so and where the folder is;
  // one that ran and failed gives its reason.
  const struct {
    const char* folder;
    std::string status;
  } failures[] = {{"none", "No file manager found; the folder is " + file("none")},
                  {"fail", "Could not open folder: no opener here"}};
  for (const auto& c : failures) {
    std::filesystem::create_directories(file(c.folder));
    snprintf(fake.script.features[0].resources[0].path, sizeof f.resources[0].path, "%s", file(c.folder).c_str());
    frame();
    frame();
    ASSERT_TRUE(find("##mod_feature_detail", id_in(window("##mod_feature_detail"), {"dir"}, "Open folder"), &at));
    click(at);
    EXPECT_EQ(std::string(m->mods_status), c.status);
  }
}

TEST_F(ModsPage, BadProviderAnswersAreBounded) {
  // A count far beyond what the provider fills lists what it fills.
  fake.script.features = {fake_mod_feature("p", "a", "Alpha"), fake_mod_feature("p", "b", "Bravo"),
                          fake_mod_feature("p", "c", "Charlie")};
  fake.script.feature_count = 100000;
  EXPECT_EQ(launcher_mod_listed_feature_count(&fake.table), 3);
  // A description with no terminator is read to its field's end, never
  // into the next field.
  HalcynLauncherCModFeature& first = fake.script.features[0].record;
  memset(first.description, 'D', sizeof first.description);
  snprintf(first.source_label, sizeof first.source_label, "SRC");
  // Presets outside 1..64 are none.
  fake.script.presets.assign(65, fake_mod_preset("p", "Preset row"));
  frame();
  EXPECT_TRUE(shows("Bravo"));
  EXPECT_TRUE(shows("Charlie"));
  EXPECT_TRUE(shows(std::string(511, 'D')));
  EXPECT_FALSE(shows("DSRC"));
  EXPECT_FALSE(shows("Individual options remain editable.")) << "no preset combo";
  EXPECT_EQ(fake.log.count("preset_get"), 0);
}

// The ROM patch row heads the Mods page of a host that patches, also when
// the host has no Mods provider; other hosts never show it.
TEST_F(ModsPage, RomPatchRowHeadsThePageOfAPatchingHost) {
  frame();
  EXPECT_EQ(window("##rom_patch"), nullptr);
  m->offers_rom_patch = 1;
  frame();
  ImGuiWindow* row = window("##rom_patch");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(shows("ROM PATCH"));
  m->mod_provider = nullptr;
  frame();
  EXPECT_NE(window("##rom_patch"), nullptr);
}
