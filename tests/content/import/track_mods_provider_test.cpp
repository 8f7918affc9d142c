// The course-pack loader and menu-music packages of the Mods page, called
// slot by slot on the process-wide pack catalog built from a temporary
// packs folder: the loader's counts, the soundtrack choices, the six cue
// recordings and their status texts, the MSU-1 refusal, the diagnostics.
#include <gtest/gtest.h>

#include <cstring>

#include "content/import/launcher_providers.h"
#include "content/loader_diag.h"
#include "content/menu_music.h"
#include "content/pack_loader.h"
#include "tests/content/course_pack_util.h"
#include "launcher/halcyn_launcher_providers.h"

namespace fs = std::filesystem;

namespace {

// Each test writes its packs under the fixture's folder, runs init() to load them and then calls
// the provider through its table of function pointers. The catalog and the menu-music settings
// outlive a single test.
class ModsProviderTracks : public cpt::LoaderFixture {
 protected:
  const HalcynLauncherCModProvider* t = SorvexTrackModsProvider();
  // A fatal assertion leaves a test early, so the reset sits here and not at the end of the test
  // that provokes the refusals.
  void TearDown() override {
    // The refusal text is process-wide; a clear puts it back.
    t->resource_set(nullptr, "menu-music", "menu-music", "title", "");
    cpt::LoaderFixture::TearDown();
  }
  // Packs have to be on disk before this call, and a pack added later needs another one. A failed
  // ASSERT returns from this helper only; the test body goes on.
  void init() { ASSERT_TRUE(SorvexTracksInit(root.c_str(), 1)); }
  // The members text is spliced into the index after the id, so it has to begin with a comma.
  void music_pack(const std::string& id, const std::string& members) {
    cpt::folder_pack(packs / id, id, cpt::index(id, members));
  }
  // Uses EXPECT because the fatal ASSERT macros need a function that returns void.
  std::string status(int slot) {
    HalcynLauncherCModResource r;
    EXPECT_EQ(t->resource_get(nullptr, "menu-music", "menu-music", slot, &r), 1);
    return r.status;
  }
};

}  // namespace

TEST_F(ModsProviderTracks, TableAndTheLoaderPackage) {
  init();
  // The table carries no user pointer, which is why the calls in these tests pass null as their
  // first argument.
  EXPECT_EQ(t->user, nullptr);
  EXPECT_EQ(t->prepare, nullptr);
  EXPECT_EQ(t->preset_count, nullptr);
  // Index 0 is the track loader and index 1 the menu music, for packages and features alike.
  EXPECT_EQ(t->package_count(nullptr), 2);
  EXPECT_EQ(t->feature_count(nullptr), 2);
  HalcynLauncherCModFeature f;
  ASSERT_EQ(t->feature_get(nullptr, 0, &f), 1);
  EXPECT_STREQ(f.id, "tracks");
  EXPECT_STREQ(f.package_id, "track-pack-loader");
  EXPECT_STREQ(f.name, "Track Pack Loader");
  EXPECT_STREQ(f.authors, "Sorvex Veloria and pack authors");
  EXPECT_STREQ(f.group, "Track Packs");
  EXPECT_STREQ(f.version, "1");
  EXPECT_EQ(f.enabled, 1);
  EXPECT_STREQ(f.status, "All installed packs enabled");
  // The built-in packs never count.
  EXPECT_NE(std::string(f.description).find(" 0 extra cups, 0 course entries installed;"), std::string::npos)
      << f.description;
  // An index past the end, a negative one or a null output gives 0.
  EXPECT_EQ(t->feature_get(nullptr, 2, &f), 0);
  EXPECT_EQ(t->feature_get(nullptr, -1, &f), 0);
  EXPECT_EQ(t->feature_get(nullptr, 0, nullptr), 0);

  cpt::write_course(packs / "one" / "c1.svc");
  cpt::folder_pack(packs / "one", "one", cpt::index("one", cpt::one_course("c1.svc")));
  // The second init() picks up the pack written since the first, and the counts in the description
  // go from 0 and 0 to 1 and 1.
  init();
  // The loader has one switch: turning the feature off also shows in the package's enabled field
  // and turns the status to "Disabled".
  ASSERT_EQ(t->enable(nullptr, "track-pack-loader", "tracks", 0), 1);
  HalcynLauncherCModPackage p;
  ASSERT_EQ(t->package_get(nullptr, 0, &p), 1);
  EXPECT_STREQ(p.id, "track-pack-loader");
  EXPECT_STREQ(p.version, "1");
  EXPECT_EQ(p.enabled, 0);
  EXPECT_NE(std::string(p.description).find(" 1 extra cups, 1 course entries installed;"), std::string::npos);
  ASSERT_EQ(t->feature_get(nullptr, 0, &f), 1);
  EXPECT_STREQ(f.status, "Disabled");
  // Both calls ask for "on" with a wrong feature or a null package. Had either been obeyed, the
  // commit below would not write enabled=0.
  EXPECT_EQ(t->enable(nullptr, "track-pack-loader", "nope", 1), 0);
  EXPECT_EQ(t->enable(nullptr, nullptr, "tracks", 1), 0);
  // The commit writes the switch to loader.cfg.
  ASSERT_EQ(t->commit(nullptr, "rom.sfc"), 1);
  EXPECT_NE(dpt::slurp(root / "loader.cfg").find("enabled=0"), std::string::npos);
}

TEST_F(ModsProviderTracks, SoundtrackChoices) {
  // This pack has race soundtracks but no menu_music, so it is installed and still must not appear
  // among the choices.
  music_pack("none", R"(,"soundtracks":[{"id":"none","prefix":"n","directory":"t"}])");
  // Declaring one cue is enough to be offered. The test writes no recording for this pack or the
  // next.
  music_pack("pb", R"(,"menu_music":{"title":"m/title.pcm"})");
  music_pack("pc", R"(,"menu_music":{"select":"m/select.pcm"})");
  init();
  HalcynLauncherCModFeature f;
  ASSERT_EQ(t->feature_get(nullptr, 1, &f), 1);
  EXPECT_STREQ(f.id, "menu-music");
  EXPECT_STREQ(f.authors, "Installed soundtrack authors");
  EXPECT_STREQ(f.group, "Audio");
  EXPECT_EQ(f.option_count, 1);
  HalcynLauncherCModOption o;
  // The menu music has exactly one option, so index 1 is already out of range, and the loader
  // feature has none at all.
  EXPECT_EQ(t->option_get(nullptr, "menu-music", "menu-music", 1, &o), 0);
  EXPECT_EQ(t->option_get(nullptr, "track-pack-loader", "tracks", 0, &o), 0);
  ASSERT_EQ(t->option_get(nullptr, "menu-music", "menu-music", 0, &o), 1);
  EXPECT_STREQ(o.id, "soundtrack");
  EXPECT_STREQ(o.label, "Default soundtrack");
  EXPECT_STREQ(o.value, "");
  EXPECT_EQ(o.kind, 1);
  EXPECT_EQ(o.choice_count, 3);
  // Choice 0 is the default, with an empty value; the packs follow. Two packs with menu music plus
  // the default make the count of 3.
  const char* want[3][2] = {{"", "Pack default"}, {"pb", "Pack pb"}, {"pc", "Pack pc"}};
  for (int i = 0; i < 3; ++i) {
    HalcynLauncherCModChoice c;
    ASSERT_EQ(t->choice_get(nullptr, "menu-music", "menu-music", "soundtrack", i, &c), 1);
    EXPECT_STREQ(c.value, want[i][0]);
    EXPECT_STREQ(c.label, want[i][1]);
  }
  HalcynLauncherCModChoice c;
  EXPECT_EQ(t->choice_get(nullptr, "menu-music", "menu-music", "soundtrack", 3, &c), 0);
  EXPECT_EQ(t->choice_get(nullptr, "menu-music", "menu-music", "soundtrack", -1, &c), 0);
  EXPECT_EQ(t->choice_get(nullptr, "menu-music", "menu-music", "other", 0, &c), 0);

  // Refused are an installed pack without menu music, a 48-character id that no pack has, and an
  // unknown option name. Then "pc" is accepted and reads back as the option's value.
  EXPECT_EQ(t->set_option(nullptr, "menu-music", "menu-music", "soundtrack", "none"), 0);
  EXPECT_EQ(t->set_option(nullptr, "menu-music", "menu-music", "soundtrack", std::string(48, 'p').c_str()), 0);
  EXPECT_EQ(t->set_option(nullptr, "menu-music", "menu-music", "other", "pc"), 0);
  ASSERT_EQ(t->set_option(nullptr, "menu-music", "menu-music", "soundtrack", "pc"), 1);
  ASSERT_EQ(t->option_get(nullptr, "menu-music", "menu-music", 0, &o), 1);
  EXPECT_STREQ(o.value, "pc");
  // The empty value is a valid choice and selects the default again.
  EXPECT_EQ(t->set_option(nullptr, "menu-music", "menu-music", "soundtrack", ""), 1);
}

TEST_F(ModsProviderTracks, CueRecordingsAndTheirStatus) {
  music_pack("pb", R"(,"menu_music":{"title":"m/title.pcm"})");
  cpt::write_pcm(packs / "pb" / "m" / "title.pcm");
  init();
  // This has to follow init(), because only the id of an installed pack with menu music is
  // accepted.
  ASSERT_TRUE(SorvexMenuMusicSetPack("pb"));
  EXPECT_EQ(t->resources(nullptr, "menu-music", "menu-music"), 6);
  EXPECT_EQ(t->resources(nullptr, "track-pack-loader", "tracks"), 0);
  // The order of the ids is the slot numbering: status(0) asks for the countdown and status(3) for
  // the title.
  const char* ids[6] = {"countdown", "ready", "lost-life", "title", "select", "ending"};
  const char* labels[6] = {"Countdown / race start", "Racers ready / zoom", "Lost life",
                           "Title screen",           "Menus / records",     "Ending / victory"};
  for (int i = 0; i < 6; ++i) {
    HalcynLauncherCModResource r;
    ASSERT_EQ(t->resource_get(nullptr, "menu-music", "menu-music", i, &r), 1);
    EXPECT_STREQ(r.id, ids[i]);
    EXPECT_STREQ(r.label, labels[i]);
    EXPECT_STREQ(r.patterns, "*.pcm");
    EXPECT_STREQ(r.filter_name, "MSU-1 PCM audio");
    EXPECT_EQ(r.required, 0);
    // Only slot 3 is valid, since the pack supplies a title recording and nothing else. No slot is
    // required, because a cue without a recording falls back to SNES audio.
    EXPECT_EQ(r.valid, i == 3);
  }
  HalcynLauncherCModResource r;
  EXPECT_EQ(t->resource_get(nullptr, "menu-music", "menu-music", 6, &r), 0);
  EXPECT_EQ(status(3), "Pack default - ready");
  EXPECT_EQ(status(0), "Recording not installed - SNES audio");

  const fs::path mine = dir / "mine.pcm";
  cpt::write_pcm(mine);
  // The chosen pack has no countdown, so a file set by the user is what fills this slot.
  ASSERT_EQ(t->resource_set(nullptr, "menu-music", "menu-music", "countdown", mine.c_str()), 1);
  EXPECT_EQ(status(0), "Custom recording");
  // Not MSU-1, or not whole samples: refused, the old path kept.
  const char kRefusal[] = "Choose a valid MSU-1 .pcm file (with an MSU1 header), or Clear to restore the pack default.";
  dpt::write_file(dir / "bad.pcm", "RIFF0000xxxx");
  // The length is given because the text holds zero bytes, at which a plain C string would end. 13
  // bytes are an 8-byte header and 5 of data, which is not a multiple of the 4 bytes in a 16-bit
  // stereo sample.
  dpt::write_file(dir / "odd.pcm", std::string("MSU1\0\0\0\0xxxxx", 13));
  // bad.pcm has 12 bytes, a fitting length, so it fails on its magic alone. The path is read back
  // after each refusal to show that the earlier choice survives both.
  for (const fs::path& bad : {dir / "bad.pcm", dir / "odd.pcm"}) {
    EXPECT_EQ(t->resource_set(nullptr, "menu-music", "menu-music", "countdown", bad.c_str()), 0);
    EXPECT_STREQ(t->last_error(nullptr), kRefusal);
    ASSERT_EQ(t->resource_get(nullptr, "menu-music", "menu-music", 0, &r), 1);
    EXPECT_STREQ(r.path, mine.c_str());
  }
  // An empty path would clear a real slot, but an unknown or null slot id still gives 0.
  EXPECT_EQ(t->resource_set(nullptr, "menu-music", "menu-music", "nope", ""), 0);
  EXPECT_EQ(t->resource_set(nullptr, "menu-music", "menu-music", nullptr, ""), 0);
  // Clearing goes back to the pack's song, and clears the error.
  ASSERT_EQ(t->resource_set(nullptr, "menu-music", "menu-music", "countdown", ""), 1);
  EXPECT_EQ(status(0), "Recording not installed - SNES audio");
  // Without a refusal of its own, last_error passes on the loader's error text, so the comparison
  // is with that and not with an empty string.
  EXPECT_STREQ(t->last_error(nullptr), SorvexTracksError());
  // A custom title hides the pack's recording only while it is set; clearing it brings back "Pack
  // default - ready".
  ASSERT_EQ(t->resource_set(nullptr, "menu-music", "menu-music", "title", mine.c_str()), 1);
  ASSERT_EQ(t->resource_set(nullptr, "menu-music", "menu-music", "title", ""), 1);
  EXPECT_EQ(status(3), "Pack default - ready");

  // The status text of the feature follows the switch: recordings when on, the console's own audio
  // when off.
  ASSERT_EQ(t->enable(nullptr, "menu-music", "menu-music", 1), 1);
  HalcynLauncherCModFeature f;
  ASSERT_EQ(t->feature_get(nullptr, 1, &f), 1);
  EXPECT_STREQ(f.status, "Pack defaults with optional replacements");
  ASSERT_EQ(t->enable(nullptr, "menu-music", "menu-music", 0), 1);
  ASSERT_EQ(t->feature_get(nullptr, 1, &f), 1);
  EXPECT_STREQ(f.status, "SNES menu and event audio");
}

TEST_F(ModsProviderTracks, Diagnostics) {
  fs::create_directories(packs / "broken");
  // The index is valid JSON but names no format. init() still succeeds, so one refused pack does
  // not stop the loader; it leaves a diagnostic that begins with the pack's name.
  cpt::folder_pack(packs / "broken", "broken", "{}");
  init();
  ASSERT_EQ(t->diagnostic_count(nullptr), 1);
  HalcynLauncherCModDiagnostic d;
  ASSERT_EQ(t->diagnostic(nullptr, 0, &d), 1);
  EXPECT_EQ(d.severity, 2);
  EXPECT_STREQ(d.subject, "Track Packs");
  EXPECT_STREQ(d.message, "broken: Unsupported pack format");
  // One report is kept, so index 1 is already past the end.
  EXPECT_EQ(t->diagnostic(nullptr, 1, &d), 0);
  EXPECT_EQ(t->diagnostic(nullptr, -1, &d), 0);
  EXPECT_EQ(t->diagnostic(nullptr, 0, nullptr), 0);
}
