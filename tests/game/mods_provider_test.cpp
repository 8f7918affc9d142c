// The Mods page provider, called slot by slot with no launcher, over a
// settings record of the test's own and the pack catalog built from a
// temporary packs folder: the table, the normalisation, every package,
// option, choice and recording, the presets, the error texts and commit.
#include <gtest/gtest.h>

#include <cstring>

#include "content/import/launcher_providers.h"
#include "content/menu_music.h"
#include "content/pack_loader.h"
#include "content/title_art.h"
#include "game/features/rules.h"
#include "game/present/video_settings.h"
#include "launcher/halcyn_launcher.h"
#include "launcher/halcyn_launcher_providers.h"
#include "tests/content/course_pack_util.h"
#include "tests/game/wav_file.h"

namespace fs = std::filesystem;

namespace {

// Calls the Mods page's function table directly and checks both what the page would show and how
// the settings record v changes. open() passes v to SorvexModsProvider, which normalises it at
// once and returns the table p; later calls work on the same v, so tests may also edit it between
// calls. Listing slots take an index, while enable, set_option and the resource slots take string
// ids. Rows 0 to 22 are the provider's own; rows 23 and 24, the pack loader and the menu music,
// come from the track provider, as do errors when the outer provider has none. The loader switch
// and title style are kept outside v by the track code.
class ModsProviderTest : public cpt::LoaderFixture {
 protected:
  fs::path ini;
  SorvexVideoSettings v;
  HalcynLauncherCSettings launcher;
  // Not owned. Set by open(), and replaced when a test opens the provider with other arguments.
  const HalcynLauncherCModProvider* p = nullptr;

  void SetUp() override {
    cpt::LoaderFixture::SetUp();
    SorvexModsForgetHdScaleForTest();  // races run by other tests in this process note their HD scale
    ini = dir / "sorvex-video.ini";
    SorvexVideoDefaults(&v);
    memset(&launcher, 0, sizeof launcher);
    // Builds the catalog from the still empty packs folder; a test that adds packs has to repeat
    // this call.
    ASSERT_TRUE(SorvexTracksInit(root.c_str(), 1));
    open();
  }
  void TearDown() override {
    SorvexModsForgetHdScaleForTest();
    // The menu-music refusal text is process-wide; a clear puts it back.
    SorvexTrackModsProvider()->resource_set(nullptr, "menu-music", "menu-music", "title", "");
    cpt::LoaderFixture::TearDown();
  }
  // Call it again after writing raw values to v, because normalisation happens in this call. The
  // flag says whether pack music is bundled, which changes the wording of the VIZ preset.
  void open(bool music = false) { p = SorvexModsProvider(&v, ini.c_str(), music); }
  // The "viz" course pack with its "viz" title artwork.
  void vizPack() {
    cpt::write_course(packs / "viz" / "c1.svc");
    cpt::folder_pack(packs / "viz", "viz",
                     cpt::index("viz", R"(,"titles":[{"id":"viz","source":"t.svt","name":"VIZ title"}])" +
                                           cpt::one_course("c1.svc")));
    dpt::write_file(packs / "viz" / "t.svt", cpt::title_file());
    // The catalog was built in SetUp, before these files existed, so it is built again to pick
    // them up.
    ASSERT_TRUE(SorvexTracksInit(root.c_str(), 1));
  }
  // Writes a stereo 44.1 kHz recording that the provider accepts, and returns its path for
  // resource_set.
  fs::path wavFile(const char* name) {
    const fs::path f = dir / name;
    dpt::write_file(f, wav(2, 44100, 4410));
    return f;
  }
  HalcynLauncherCModFeature feature(int i) {
    HalcynLauncherCModFeature f;
    EXPECT_EQ(p->feature_get(nullptr, i, &f), 1);
    return f;
  }
  std::string status(int i) { return feature(i).status; }
  HalcynLauncherCModOption option(const char* pk, const char* fe, int i) {
    HalcynLauncherCModOption o;
    // Zeroed first, so a refused call leaves empty strings for the caller to compare.
    memset(&o, 0, sizeof o);
    EXPECT_EQ(p->option_get(nullptr, pk, fe, i, &o), 1) << fe << " " << i;
    return o;
  }
  // Walks the choices until choice_get returns 0 and does not trust choice_count, which the tests
  // compare with the result separately.
  std::vector<std::pair<std::string, std::string>> choices(const char* pk, const char* fe, const char* op) {
    std::vector<std::pair<std::string, std::string>> out;
    HalcynLauncherCModChoice c;
    for (int i = 0; p->choice_get(nullptr, pk, fe, op, i, &c); ++i) out.push_back({c.value, c.label});
    return out;
  }
  int set(const char* pk, const char* fe, const char* op, const char* value) {
    return p->set_option(nullptr, pk, fe, op, value);
  }
  // The preset slots take the launcher's settings under another type name. This views the same
  // memory, so what a preset writes can be read back through launcher.
  HalcynLauncherCModPresetState* state() { return reinterpret_cast<HalcynLauncherCModPresetState*>(&launcher); }
};

}  // namespace

TEST_F(ModsProviderTest, TableSlots) {
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->user, nullptr);
  // These slots are left null by the provider, so a caller has to test them before calling.
  for (auto empty : {(void*)p->package_option_get, (void*)p->install, (void*)p->prepare, (void*)p->prepare_stamp,
                     (void*)p->clear_for_match, (void*)p->feature_diagnostic_count})
    EXPECT_EQ(empty, nullptr);
  // The very same functions as the track provider's, not wrappers around them.
  EXPECT_EQ(p->diagnostic_count, SorvexTrackModsProvider()->diagnostic_count);
  EXPECT_EQ(p->diagnostic, SorvexTrackModsProvider()->diagnostic);
  // 23 packages of its own plus the two of the track provider, with one feature in each package.
  EXPECT_EQ(p->package_count(nullptr), 25);
  EXPECT_EQ(p->feature_count(nullptr), 25);
  HalcynLauncherCModPackage pk;
  HalcynLauncherCModFeature f;
  // Valid indices run from 0 to 24, so 25 is the first one past the end.
  EXPECT_EQ(p->package_get(nullptr, 25, &pk), 0);
  EXPECT_EQ(p->feature_get(nullptr, 25, &f), 0);
  EXPECT_EQ(p->package_get(nullptr, -1, &pk), 0);
  EXPECT_EQ(p->feature_get(nullptr, 0, nullptr), 0);
  ASSERT_EQ(p->package_get(nullptr, 24, &pk), 1);
  EXPECT_STREQ(pk.id, "menu-music");
  ASSERT_EQ(p->feature_get(nullptr, 23, &f), 1);
  EXPECT_STREQ(f.package_id, "track-pack-loader");
  HalcynLauncherCModDiagnostic d;
  // The count itself is one past the last diagnostic and must be refused.
  EXPECT_EQ(p->diagnostic(nullptr, p->diagnostic_count(nullptr), &d), 0);
  // Without a settings record there is nothing to edit, so no table is returned.
  EXPECT_EQ(SorvexModsProvider(nullptr, ini.c_str(), false), nullptr);
}

TEST_F(ModsProviderTest, Normalisation) {
  struct Case {
    unsigned rules;
    uint8_t bs_vehicles;
    unsigned cars, stock;
    unsigned want_rules, want_cars, want_stock;
  } cases[] = {
      {0xFFFFFFFF, 0, 3, 2, 0x26BF8, 7, 15},
      {0x7 | 0x400 | 0x1000 | 0x8000 | 0x10000 | 0x40000, 0, 0, 0, 0, 0, 0},
      {0x200, 1, 3, 15, 0x200, 0, 0},
      {0x20000, 0, 1, 0, 0x20000, 7, 0},
  };
  // With all bits set, 0x26BF8 remains: bits 3 to 9, 11, 13, 14 and 17. The second row holds
  // nothing but dropped bits and ends at 0. The two car masks are all or nothing, so 3 or 1
  // becomes 7 and 2 becomes 15, unless BSVehicles is on, which clears both as in the third row.
  for (const Case& c : cases) {
    v.VIZRules = c.rules;
    v.BSVehicles = c.bs_vehicles;
    v.VIZCars = c.cars;
    v.VIZStockRebalance = c.stock;
    open();
    EXPECT_EQ(v.VIZRules, c.want_rules) << std::hex << c.rules;
    EXPECT_EQ(v.VIZCars, c.want_cars) << std::hex << c.rules;
    EXPECT_EQ(v.VIZStockRebalance, c.want_stock) << std::hex << c.rules;
  }
  // The loader and the satellite courses exclude each other.
  v.BSTracks = 1;
  // With the loader on, normalisation drops BSTracks; with it off, as below, the same setting
  // survives.
  SorvexTrackLoaderEnable(true);
  open();
  EXPECT_EQ(v.BSTracks, 0);
  v.BSTracks = 1;
  SorvexTrackLoaderEnable(false);
  open();
  EXPECT_EQ(v.BSTracks, 1);
}

TEST_F(ModsProviderTest, PackagesAndFeatures) {
  struct Row {
    const char* package;
    const char* feature;
    const char* name;
    const char* category;
    const char* status;
    int options;
  } rows[23] = {
      {"sorvex-widescreen", "widescreen", "Widescreen", "Presentation", "Enabled", 1},
      {"sorvex-presentation-fps", "presentation-fps", "Presentation FPS", "Presentation", "Enabled", 1},
      {"bs-cars", "vehicles", "BS Satellite vehicles", "Vehicle Packs", "Disabled", 0},
      {"snes-hd-mode7", "gpu-mode7", "High-resolution Mode 7", "Presentation", "Enabled", 2},
      {"sorvex-diagnostics", "diagnostics", "Diagnostics", "Support", "Disabled", 0},
      {"bs-tracks", "tracks", "BS Satellite tracks", "Track Packs", "Disabled", 0},
  };
  // Bit numbers in VIZRules, in the order of the rows. They also index sorvex_rules: bit 3 fills
  // row 6 and bit 14 fills row 15. Bits 10 and 12 are not kept by normalisation, and bit 17 is
  // kept but has no row.
  const int bits[10] = {3, 4, 5, 6, 7, 8, 9, 11, 13, 14};
  // Bit 9 is the one rule among these that is on in the default settings, hence its different
  // status text.
  for (int i = 0; i < 10; ++i)
    rows[6 + i] = {sorvex_rules[bits[i]].id, "rules", sorvex_rules[bits[i]].label, "VIZ Rules and Fixes",
                   bits[i] == 9 ? "Single-player: on" : "Single-player: off", 0};
  rows[16] = {"viz-cars", "vehicles", "VIZ vehicles", "Vehicle Packs", "Single-player: off", 0};
  // Unlike the VIZ vehicles above, the rebalances are on by default.
  rows[17] = {"viz-stock-rebalance", "vehicles", "VIZ original-car rebalances", "Vehicle Rebalances",
              "Single-player: on", 0};
  rows[18] = {"sorvex-title", "title-screen", "Title screen override", "Presentation", "Original", 1};
  rows[19] = {"sorvex-always-records", "always-records", "Always show Records", "Testing", "Enabled", 0};
  rows[20] = {"sorvex-crash-replay", "crash-replay", "Crash diagnostics and replay", "Testing", "Enabled", 0};
  rows[21] = {"sorvex-local-2p", "local-2p", "Local Multiplayer", "Game Modes", "VS MODE on main menu", 1};
  rows[22] = {"sorvex-lap-callouts", "lap-callouts", "Lap voice callouts", "Audio", "Choose both WAV recordings", 1};
  // Pins both ends of the rule rows, since their ids above are read from sorvex_rules and would
  // follow a reordering there without failing.
  EXPECT_STREQ(rows[6].package, "viz-animation");
  EXPECT_STREQ(rows[15].package, "viz-hitbox");
  for (int i = 0; i < 23; ++i) {
    const Row& r = rows[i];
    const HalcynLauncherCModFeature f = feature(i);
    HalcynLauncherCModPackage pk;
    ASSERT_EQ(p->package_get(nullptr, i, &pk), 1);
    EXPECT_STREQ(pk.id, r.package) << i;
    EXPECT_STREQ(pk.name, r.name) << i;
    EXPECT_STREQ(pk.version, "1") << i;
    // A package has a single feature here, so both must report the same switch.
    EXPECT_EQ(pk.enabled, f.enabled) << i;
    EXPECT_STREQ(f.package_id, r.package) << i;
    EXPECT_STREQ(f.id, r.feature) << i;
    EXPECT_STREQ(f.name, r.name) << i;
    EXPECT_STREQ(f.package_name, r.name) << i;
    // The page groups by this text, so the table's category is checked against the feature and not
    // the package.
    EXPECT_STREQ(f.group, r.category) << i;
    EXPECT_STREQ(f.status, r.status) << i;
    EXPECT_EQ(f.option_count, r.options) << i;
    EXPECT_STREQ(f.authors, pk.authors) << i;
    EXPECT_NE(std::string(pk.authors), "") << i;
    EXPECT_NE(std::string(f.description), "") << i;
    EXPECT_EQ(pk.author_link_count, 0) << i;
  }
  EXPECT_STREQ(feature(0).description,
               "Single-player and versus. Expand the race view and anchor the HUD at its outer edges.");
  EXPECT_STREQ(feature(2).description,
               "Single-player only. Add Indigo Gale, Pale Comet, Jade Marsh and Cinder Mantis. Independent of the "
               "selected courses: use them with stock, original BS or VIZ tracks. Versus selects its machines "
               "independently.");
  // rfind from position 0 is a starts-with test. The feature text puts this prefix before the
  // rule's description, while the package of the same row, checked below, gives the description
  // unchanged.
  EXPECT_EQ(std::string(feature(6).description).rfind("Single-player only. ", 0), 0u);
  HalcynLauncherCModPackage pk;
  ASSERT_EQ(p->package_get(nullptr, 6, &pk), 1);
  EXPECT_STREQ(pk.description, sorvex_rules[3].description);
  EXPECT_NE(std::string(pk.authors).find("and the VIZ contributors"), std::string::npos);
}

TEST_F(ModsProviderTest, EnablingByIdentity) {
  struct Case {
    const char* package;
    const char* feature;
    // Reads the setting behind the switch, so the test sees the stored value and not what
    // feature_get says about it.
    std::function<int()> read;
  } cases[] = {
      {"sorvex-widescreen", "widescreen", [&] { return int(v.EnhancedRenderer); }},
      {"sorvex-presentation-fps", "presentation-fps", [&] { return int(v.PresentationEnabled); }},
      {"snes-hd-mode7", "gpu-mode7", [&] { return int(v.Mode7Enabled); }},
      {"sorvex-diagnostics", "diagnostics", [&] { return int(v.Diagnostics); }},
      {"sorvex-always-records", "always-records", [&] { return int(v.AlwaysShowRecords); }},
      {"sorvex-crash-replay", "crash-replay", [&] { return int(v.CrashReplay); }},
      {"sorvex-local-2p", "local-2p", [&] { return int(v.LocalTwoPlayer); }},
      {"viz-dash", "rules", [&] { return int(v.VIZRules >> 4 & 1); }},
      {"viz-hitbox", "rules", [&] { return int(v.VIZRules >> 14 & 1); }},
      {"sorvex-title", "title-screen", [] { return int(SorvexTracksTitleEnabled()); }},
  };
  for (const Case& c : cases) {
    // 7 is passed on purpose: any non-zero value must be stored as 1.
    ASSERT_EQ(p->enable(nullptr, c.package, c.feature, 7), 1) << c.package;
    EXPECT_EQ(c.read(), 1) << c.package;
    ASSERT_EQ(p->enable(nullptr, c.package, c.feature, 0), 1) << c.package;
    EXPECT_EQ(c.read(), 0) << c.package;
  }
  // Ids must match both ways; unknown ones go to the sub-provider, which refuses.
  EXPECT_EQ(p->enable(nullptr, "sorvex-widescreen", "rules", 1), 0);
  // The music rule has a bit but no switch of its own, so it cannot be enabled by id.
  EXPECT_EQ(p->enable(nullptr, "viz-msu", "rules", 1), 0);
  // A null id is refused like an unknown one.
  EXPECT_EQ(p->enable(nullptr, nullptr, "widescreen", 1), 0);

  // Widescreen in either direction moves 4:3 to 16:9.
  v.Aspect = 0;
  p->enable(nullptr, "sorvex-widescreen", "widescreen", 0);
  // The call switched widescreen off, yet the aspect still left 0. The plain 4:3 picture comes
  // from the switch, so Aspect always holds a wide shape to return to.
  EXPECT_EQ(v.Aspect, 1);
  // Satellite cars and the VIZ groups exclude each other.
  p->enable(nullptr, "viz-cars", "vehicles", 1);
  // Turns the satellite cars on while both VIZ groups are set, which must clear the two masks.
  p->enable(nullptr, "bs-cars", "vehicles", 1);
  EXPECT_EQ(v.VIZCars, 0u);
  EXPECT_EQ(v.VIZStockRebalance, 0u);
  p->enable(nullptr, "viz-stock-rebalance", "vehicles", 1);
  EXPECT_EQ(v.VIZStockRebalance, 15u);
  // The exclusion works the other way as well: enabling either VIZ group is meant to drop the
  // satellite cars, shown here with the rebalances.
  EXPECT_EQ(v.BSVehicles, 0);
  p->enable(nullptr, "viz-cars", "vehicles", 1);
  // The switch sets the whole mask, 7 for the three VIZ cars and 15 for the four rebalances, never
  // a part of it.
  EXPECT_EQ(v.VIZCars, 7u);
  p->enable(nullptr, "viz-cars", "vehicles", 0);
  EXPECT_EQ(v.VIZCars, 0u);
  // The satellite courses and the loader.
  SorvexTrackLoaderEnable(true);
  // The loader is on at this point, so enabling the satellite tracks has to switch it off.
  p->enable(nullptr, "bs-tracks", "tracks", 1);
  EXPECT_FALSE(SorvexTrackLoaderEnabled());
  // The loader's feature belongs to the track provider, but going through this table also clears
  // BSTracks in v, which the last check shows.
  EXPECT_EQ(p->enable(nullptr, "track-pack-loader", "tracks", 1), 1);
  EXPECT_TRUE(SorvexTrackLoaderEnabled());
  EXPECT_EQ(v.BSTracks, 0);
}

TEST_F(ModsProviderTest, OptionsAndChoices) {
  using Choices = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* package;
    const char* feature;
    int index;
    const char* id;
    const char* label;
    const char* value;
    // Zero for both where just the listed choices count. The two HD options have a real range,
    // wider than their lists: scale lists 2, 4 and 8 but accepts 1 to 64.
    int64_t minimum, maximum;
    Choices choices;
  } cases[] = {
      {"sorvex-widescreen", "widescreen", 0, "aspect", "Aspect ratio", "Fit", 0, 0,
       {{"16:9", "16:9"}, {"21:9", "21:9"}, {"32:9", "32:9"}, {"Fit", "Fit to window"}}},
      {"sorvex-presentation-fps", "presentation-fps", 0, "fps", "Presentation FPS", "Auto", 0, 0,
       {{"Auto", "Auto"},
        {"60", "60"},
        {"90", "90"},
        {"120", "120"},
        {"144", "144"},
        {"165", "165"},
        {"240", "240"},
        {"360", "360"}}},
      {"snes-hd-mode7", "gpu-mode7", 0, "scale", "HD detail", "4", 1, 64,
       {{"2", "2x"}, {"4", "4x (recommended)"}, {"8", "8x"}}},
      {"snes-hd-mode7", "gpu-mode7", 1, "supersample", "Edge smoothing", "1", 1, 4,
       {{"1", "Off"}, {"2", "2 samples per axis"}}},
      {"sorvex-title", "title-screen", 0, "screen", "Title screen", "original", 0, 0, {{"original", "Original"}}},
      {"sorvex-local-2p", "local-2p", 0, "players", "Players", "2", 0, 0,
       {{"2", "2 players"}, {"3", "3 players"}, {"4", "4 players"}}},
      {"sorvex-lap-callouts", "lap-callouts", 0, "boost-timing", "Boost-power timing", "every-lap", 0, 0,
       {{"every-lap", "Every new lap"}, {"lap-2-only", "Lap 2 only (once per race)"}}},
  };
  // Values are compared on a fresh record, so the table also fixes the defaults. 4:3 is missing
  // from the aspect choices because it is reached by switching widescreen off.
  for (const Case& c : cases) {
    const HalcynLauncherCModOption o = option(c.package, c.feature, c.index);
    EXPECT_STREQ(o.id, c.id);
    EXPECT_STREQ(o.label, c.label) << c.id;
    EXPECT_STREQ(o.value, c.value) << c.id;
    EXPECT_NE(std::string(o.tooltip), "") << c.id;
    EXPECT_EQ(o.kind, 1) << c.id;
    EXPECT_EQ(o.step, 1) << c.id;
    EXPECT_EQ(o.minimum, c.minimum) << c.id;
    EXPECT_EQ(o.maximum, c.maximum) << c.id;
    // The count given with the option must agree with what the walk through choice_get finds.
    EXPECT_EQ(o.choice_count, int(c.choices.size())) << c.id;
    EXPECT_EQ(choices(c.package, c.feature, c.id), c.choices) << c.id;
  }
  HalcynLauncherCModOption o;
  // The HD feature has two options, so index 2 is past the end.
  EXPECT_EQ(p->option_get(nullptr, "snes-hd-mode7", "gpu-mode7", 2, &o), 0);
  // A feature without options refuses even index 0.
  EXPECT_EQ(p->option_get(nullptr, "sorvex-diagnostics", "diagnostics", 0, &o), 0);
  // An option belongs to its own feature only.
  EXPECT_EQ(set("sorvex-diagnostics", "diagnostics", "aspect", "16:9"), 0);
  // The sub-provider's option passes through.
  EXPECT_STREQ(option("menu-music", "menu-music", 0).id, "soundtrack");
}

TEST_F(ModsProviderTest, SettingOptions) {
  // Each row gives the expected return value and the setting afterwards, so a refused value is
  // also shown to leave the old one in place.
  struct Case {
    const char* package;
    const char* feature;
    const char* option;
    const char* value;
    int result;
    std::function<unsigned()> read;
    unsigned want;
  } cases[] = {
      {"sorvex-widescreen", "widescreen", "aspect", "4:3", 0, [&] { return unsigned(v.Aspect); }, 4},
      {"sorvex-widescreen", "widescreen", "aspect", "21:9", 1, [&] { return unsigned(v.Aspect); }, 2},
      {"sorvex-presentation-fps", "presentation-fps", "fps", "75", 0, [&] { return v.PresentationFPS; }, 0},
      {"sorvex-presentation-fps", "presentation-fps", "fps", "144", 1, [&] { return v.PresentationFPS; }, 144},
      {"sorvex-presentation-fps", "presentation-fps", "fps", "Auto", 1, [&] { return v.PresentationFPS; }, 0},
      {"snes-hd-mode7", "gpu-mode7", "scale", "08", 1, [&] { return v.Mode7Scale; }, 8},
      {"snes-hd-mode7", "gpu-mode7", "scale", "65", 0, [&] { return v.Mode7Scale; }, 8},
      {"snes-hd-mode7", "gpu-mode7", "supersample", "5", 0, [&] { return v.Mode7Supersample; }, 1},
      {"snes-hd-mode7", "gpu-mode7", "supersample", "x", 0, [&] { return v.Mode7Supersample; }, 1},
      {"snes-hd-mode7", "gpu-mode7", "supersample", "03", 1, [&] { return v.Mode7Supersample; }, 3},
      {"sorvex-local-2p", "local-2p", "players", "02", 0, [&] { return v.LocalPlayers; }, 2},
      {"sorvex-local-2p", "local-2p", "players", "5", 0, [&] { return v.LocalPlayers; }, 2},
      {"sorvex-local-2p", "local-2p", "players", "4", 1, [&] { return v.LocalPlayers; }, 4},
      {"sorvex-lap-callouts", "lap-callouts", "boost-timing", "lap-2", 0,
       [&] { return unsigned(v.LapBoostSecondLapOnly); }, 0},
      {"sorvex-lap-callouts", "lap-callouts", "boost-timing", "lap-2-only", 1,
       [&] { return unsigned(v.LapBoostSecondLapOnly); }, 1},
      {"sorvex-title", "title-screen", "screen", "nope", 0, [] { return unsigned(SorvexTracksTitleStyle()[0]); }, 'o'},
  };
  // Rows run in order on one record: scale "65" is refused and still reads 8 because "08" was
  // accepted just before it. HD values are read as numbers, so leading zeros pass; the player
  // count is matched as text, so "02" is refused though "2" is a choice. The title row compares
  // just the first letter, the o of "original".
  for (const Case& c : cases) {
    EXPECT_EQ(set(c.package, c.feature, c.option, c.value), c.result) << c.option << " " << c.value;
    EXPECT_EQ(c.read(), c.want) << c.option << " " << c.value;
  }
  // A null value or a null option id is refused, not treated as an empty string.
  EXPECT_EQ(set("sorvex-widescreen", "widescreen", "aspect", nullptr), 0);
  EXPECT_EQ(set("sorvex-widescreen", "widescreen", nullptr, "Fit"), 0);
  // A custom smoothing value is offered as a third choice.
  EXPECT_EQ(option("snes-hd-mode7", "gpu-mode7", 1).choice_count, 3);
  EXPECT_EQ(choices("snes-hd-mode7", "gpu-mode7", "supersample").back(),
            std::make_pair(std::string("3"), std::string("Current custom (3)")));
  // And a custom scale as a fourth.
  v.Mode7Scale = 6;
  // The scale was written straight into v, and the option shows it without another open() because
  // the provider reads the record on each query.
  const HalcynLauncherCModOption o = option("snes-hd-mode7", "gpu-mode7", 0);
  EXPECT_STREQ(o.value, "6");
  EXPECT_EQ(o.choice_count, 4);
  EXPECT_EQ(choices("snes-hd-mode7", "gpu-mode7", "scale").back(),
            std::make_pair(std::string("6"), std::string("Current custom (6)")));
}

TEST_F(ModsProviderTest, ErrorTexts) {
  // 0 is below the range of 1 to 64; this is a refusal that sets a message.
  EXPECT_EQ(set("snes-hd-mode7", "gpu-mode7", "scale", "0"), 0);
  EXPECT_STREQ(p->last_error(nullptr), "HD Mode 7 resolution must be a whole number from 1 to 64.");
  // Other refusals leave the text; the successful scale change clears it.
  EXPECT_EQ(set("sorvex-local-2p", "local-2p", "players", "9"), 0);
  EXPECT_STREQ(p->last_error(nullptr), "HD Mode 7 resolution must be a whole number from 1 to 64.");
  EXPECT_EQ(set("snes-hd-mode7", "gpu-mode7", "scale", "2"), 1);
  EXPECT_STREQ(p->last_error(nullptr), "");
  // With no own text, the sub-provider's speaks.
  dpt::write_file(dir / "bad.pcm", "not msu");
  // This call fails inside the track provider. The outer text was emptied by the successful scale
  // change, so last_error can hand on the inner one.
  EXPECT_EQ(p->resource_set(nullptr, "menu-music", "menu-music", "title", (dir / "bad.pcm").c_str()), 0);
  EXPECT_STREQ(p->last_error(nullptr),
               "Choose a valid MSU-1 .pcm file (with an MSU1 header), or Clear to restore the pack default.");
  EXPECT_EQ(p->resources(nullptr, "menu-music", "menu-music"), 6);
  // An empty path means Clear. It succeeds with nothing chosen and removes the error left by the
  // bad file.
  EXPECT_EQ(p->resource_set(nullptr, "menu-music", "menu-music", "title", ""), 1);
  EXPECT_STREQ(p->last_error(nullptr), "");
}

TEST_F(ModsProviderTest, HdStatusTexts) {
  struct Case {
    // The switch comes from the settings; the three numbers describe the last race: scale asked
    // for, smoothing samples, and scale reached, with 0 for native rendering.
    bool enabled;
    unsigned requested, samples, effective;
    const char* status;
  } cases[] = {
      // The last race's facts count only while they match the settings.
      {false, 4, 1, 4, "Native resolution"},
      {true, 8, 1, 8, "Enabled"},
      {true, 4, 2, 4, "Enabled"},
      {true, 4, 1, 0, "Last race: native rendering"},
      {true, 4, 1, 2, "Last race: 2x (4x requested)"},
      {true, 4, 1, 4, "Last race: 4x HD detail"},
  };
  for (const Case& c : cases) {
    v.Mode7Enabled = c.enabled;
    // The record keeps its defaults of scale 4 and one sample. Facts for 8x, or for two samples,
    // therefore do not match and give the plain "Enabled", while 4x that reached 2 gives "Last
    // race: 2x (4x requested)".
    SorvexModsNoteHdScale(c.requested, c.samples, c.effective);
    // Row 3 is the high-resolution Mode 7 feature.
    EXPECT_EQ(status(3), c.status) << c.requested << "/" << c.effective;
  }
}

TEST_F(ModsProviderTest, LapCalloutRecordings) {
  const char* pk = "sorvex-lap-callouts";
  const char* fe = "lap-callouts";
  // Two required recordings and the optional finish fanfare.
  EXPECT_EQ(p->resources(nullptr, pk, fe), 3);
  EXPECT_EQ(p->resources(nullptr, "sorvex-widescreen", "widescreen"), 0);
  struct Want {
    const char* id;
    const char* label;
    int required;
    const char* status;
  } wants[3] = {{"boost-power", "Boost power WAV", 1, "Choose a WAV recording"},
                {"final-lap", "Final lap WAV", 1, "Choose a WAV recording"},
                {"finish", "Finish fanfare WAV (optional)", 0, "Optional; not selected"}};
  for (int i = 0; i < 3; ++i) {
    HalcynLauncherCModResource r;
    ASSERT_EQ(p->resource_get(nullptr, pk, fe, i, &r), 1);
    EXPECT_STREQ(r.id, wants[i].id);
    EXPECT_STREQ(r.label, wants[i].label);
    EXPECT_EQ(r.required, wants[i].required);
    EXPECT_STREQ(r.status, wants[i].status);
    EXPECT_STREQ(r.patterns, "*.wav");
    EXPECT_STREQ(r.filter_name, "WAV audio (up to 30 seconds)");
    // Nothing is chosen yet; the optional recording counts as not valid too, although it does not
    // block enabling.
    EXPECT_EQ(r.valid, 0);
  }
  HalcynLauncherCModResource r;
  EXPECT_EQ(p->resource_get(nullptr, pk, fe, 3, &r), 0);
  // Refused because the required recordings are missing, and the message says which ones.
  EXPECT_EQ(p->enable(nullptr, pk, fe, 1), 0);
  EXPECT_STREQ(p->last_error(nullptr), "Choose valid boost-power and final-lap WAV files before enabling this mod.");

  const fs::path boost = wavFile("boost.wav"), final_lap = wavFile("final.wav"), finish = wavFile("finish.wav");
  // Four bytes are enough to look like the start of a WAV file but hold no sound, so the reader
  // has to refuse it.
  dpt::write_file(dir / "bad.wav", "RIFF");
  EXPECT_EQ(p->resource_set(nullptr, pk, fe, "boost-power", (dir / "bad.wav").c_str()), 0);
  EXPECT_STREQ(p->last_error(nullptr), "Choose a readable WAV recording up to 30 seconds long (8-192 kHz), or Clear.");
  // A line break or an unknown id: refused without a message.
  EXPECT_EQ(p->resource_set(nullptr, pk, fe, "boost-power", "a\nb.wav"), 0);
  EXPECT_EQ(p->resource_set(nullptr, pk, fe, "other", boost.c_str()), 0);
  // A path of 1024 characters is turned down as well.
  EXPECT_EQ(p->resource_set(nullptr, pk, fe, "boost-power", std::string(1024, 'a').c_str()), 0);
  ASSERT_EQ(p->resource_set(nullptr, pk, fe, "boost-power", boost.c_str()), 1);
  // The message about the bad file is still pending from above; a successful choice clears it.
  EXPECT_STREQ(p->last_error(nullptr), "");
  EXPECT_STREQ(v.LapBoostWav, boost.c_str());
  ASSERT_EQ(p->resource_get(nullptr, pk, fe, 0, &r), 1);
  EXPECT_STREQ(r.status, "Ready");
  EXPECT_EQ(r.valid, 1);
  EXPECT_STREQ(r.description, "Plays when each ordinary new lap begins.");
  // One of the two required recordings is set, so the feature asks for both still. Row 22 is the
  // lap callouts.
  EXPECT_EQ(status(22), "Choose both WAV recordings");
  ASSERT_EQ(p->resource_set(nullptr, pk, fe, "final-lap", final_lap.c_str()), 1);
  ASSERT_EQ(p->resource_set(nullptr, pk, fe, "finish", finish.c_str()), 1);
  // Choosing files does not switch the callouts on: the status goes from "Ready to enable" to
  // "Enabled" only after the enable call below.
  EXPECT_EQ(status(22), "Ready to enable");
  ASSERT_EQ(p->enable(nullptr, pk, fe, 1), 1);
  EXPECT_EQ(status(22), "Enabled");
  EXPECT_EQ(feature(22).enabled, 1);
  // Clearing the finish keeps them on; clearing a required one does not.
  ASSERT_EQ(p->resource_set(nullptr, pk, fe, "finish", ""), 1);
  EXPECT_EQ(v.LapCallouts, 1);
  // A required recording is gone, so the callouts are switched off along with it and must be
  // enabled again by hand.
  ASSERT_EQ(p->resource_set(nullptr, pk, fe, "boost-power", ""), 1);
  EXPECT_EQ(v.LapCallouts, 0);
  // A stored path that stopped being valid.
  snprintf(v.LapBoostWav, sizeof v.LapBoostWav, "%s", (dir / "gone.wav").c_str());
  // The path was written into v past the check in resource_set. The status still notices, because
  // the file is looked at again when the resource is listed.
  ASSERT_EQ(p->resource_get(nullptr, pk, fe, 0, &r), 1);
  EXPECT_STREQ(r.status, "WAV unavailable or unsupported");
  // The description of the boost recording follows the timing option, so the page tells when it
  // will play.
  v.LapBoostSecondLapOnly = 1;
  ASSERT_EQ(p->resource_get(nullptr, pk, fe, 0, &r), 1);
  EXPECT_STREQ(r.description, "Plays once when the first racer starts lap 2.");
  // Switching off works even though the stored recording is missing; valid files are a condition
  // for switching on.
  EXPECT_EQ(p->enable(nullptr, pk, fe, 0), 1);
}

TEST_F(ModsProviderTest, Presets) {
  EXPECT_EQ(p->preset_count(nullptr), 3);
  HalcynLauncherCModPreset pr;
  const char* ids[3] = {"vanilla", "satellite", "viz"};
  const char* names[3] = {"Vanilla", "Satellite", "Vavoduver Edode Zari"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(p->preset_get(nullptr, i, &pr), 1);
    EXPECT_STREQ(pr.id, ids[i]);
    EXPECT_STREQ(pr.label, names[i]);
  }
  EXPECT_EQ(p->preset_get(nullptr, 3, &pr), 0);
  ASSERT_EQ(p->preset_get(nullptr, 2, &pr), 1);
  EXPECT_NE(std::string(pr.description).find("Enables pack music"), std::string::npos);
  // With bundled music the VIZ preset's text changes, so the provider is opened again with the
  // flag set.
  open(true);
  ASSERT_EQ(p->preset_get(nullptr, 2, &pr), 1);
  EXPECT_NE(std::string(pr.description).find("title and bundled music."), std::string::npos);

  // The defaults keep the legend rule: no preset.
  EXPECT_STREQ(p->preset_current(nullptr, state()), "");
  // Without launcher settings there is nothing to compare, and the answer is the empty id and not
  // a null pointer.
  EXPECT_STREQ(p->preset_current(nullptr, nullptr), "");
  // The pack is not in the catalog yet. The preset is refused with its own message, and the same
  // call succeeds after vizPack().
  EXPECT_EQ(p->preset_apply(nullptr, "viz", state()), 0);
  EXPECT_STREQ(p->last_error(nullptr), "Vavoduver Edode Zari track pack is unavailable");
  EXPECT_EQ(p->preset_apply(nullptr, "other", state()), 0);
  // Applying writes to the launcher's settings too, so a null record is refused even for a known
  // preset.
  EXPECT_EQ(p->preset_apply(nullptr, "vanilla", nullptr), 0);

  // Moved off its default, to show that a preset leaves settings of this kind alone.
  v.Aspect = 2;
  launcher.msu1_enabled = 1;
  ASSERT_EQ(p->preset_apply(nullptr, "satellite", state()), 1);
  EXPECT_STREQ(p->last_error(nullptr), "");
  EXPECT_STREQ(p->preset_current(nullptr, state()), "satellite");
  // Was set to 1 just above, so the satellite preset really switches it off; the VIZ preset below
  // turns it on.
  EXPECT_EQ(launcher.msu1_enabled, 0);
  EXPECT_EQ(v.Aspect, 2);  // personal settings stay
  ASSERT_EQ(p->preset_apply(nullptr, "vanilla", state()), 1);
  EXPECT_STREQ(p->preset_current(nullptr, state()), "vanilla");
  v.BSVehicles = 1;
  // One setting changed by hand is enough for no preset to match; the current preset is worked out
  // from the settings, not remembered.
  EXPECT_STREQ(p->preset_current(nullptr, state()), "");

  vizPack();
  // Succeeds now that the pack is in the catalog, and also moves state outside v: the loader
  // switch and the title style.
  ASSERT_EQ(p->preset_apply(nullptr, "viz", state()), 1);
  EXPECT_STREQ(p->preset_current(nullptr, state()), "viz");
  EXPECT_EQ(v.VIZRules, 0x26BF8u);
  EXPECT_EQ(launcher.msu1_enabled, 1);
  EXPECT_TRUE(SorvexTrackLoaderEnabled());
  EXPECT_STREQ(SorvexTracksTitleStyle(), "viz");
  EXPECT_EQ(status(18), "VIZ title");
  // Without "viz-msu" it still is the preset; one rule off is not.
  v.VIZRules = 0x6BF8;
  // 0x6BF8 is the preset's 0x26BF8 without bit 17 (0x20000), the one rule that the comparison
  // overlooks.
  EXPECT_STREQ(p->preset_current(nullptr, state()), "viz");
  // Clears a rule that the preset does need, so the match is lost.
  ASSERT_EQ(p->enable(nullptr, "viz-legend", "rules", 0), 1);
  EXPECT_STREQ(p->preset_current(nullptr, state()), "");
}

TEST_F(ModsProviderTest, CommitSavesBothFiles) {
  ASSERT_EQ(p->enable(nullptr, "sorvex-diagnostics", "diagnostics", 1), 1);
  ASSERT_EQ(p->commit(nullptr, "unused.sfc"), 1);
  EXPECT_TRUE(fs::is_regular_file(root / "loader.cfg"));
  SorvexVideoSettings back;
  // Starts from defaults, where diagnostics are off, so the 1 found below must come from the file.
  SorvexVideoDefaults(&back);
  ASSERT_EQ(SorvexVideoLoad(&back, ini.c_str()), 1);
  EXPECT_EQ(back.Diagnostics, 1);

  // The pack-loader settings cannot be written: their error, and the video
  // file is left alone.
  fs::remove(ini);
  // The settings folder is removed and a plain file takes its name, so the folder cannot be made
  // again and saving the loader settings fails. The ini was deleted before that, so finding one
  // afterwards would prove a write.
  fs::remove_all(root);
  dpt::write_file(root, "a file where the settings folder goes");
  EXPECT_EQ(p->commit(nullptr, ""), 0);
  EXPECT_STREQ(p->last_error(nullptr), SorvexTracksError());
  EXPECT_STRNE(SorvexTracksError(), "");
  // Shows the order inside commit: the loader settings go first, and the video file is written
  // only once they are saved.
  EXPECT_FALSE(fs::exists(ini));
  // Frees the name again, so the next commit gets past the loader settings and fails at the video
  // file alone.
  fs::remove(root);

  // The video file cannot be written: its own message.
  const fs::path blocked = dir / "blocked" / "sorvex-video.ini";
  // Makes a folder with the ini's own name, which cannot be opened for writing as a file.
  fs::create_directories(blocked);
  // Built directly because open() always passes the fixture's ini path.
  p = SorvexModsProvider(&v, blocked.c_str(), false);
  EXPECT_EQ(p->commit(nullptr, ""), 0);
  EXPECT_STREQ(p->last_error(nullptr), "Unable to save sorvex-video.ini");
}
