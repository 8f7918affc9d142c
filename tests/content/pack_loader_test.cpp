// Course-pack loader facade: the catalog it builds, loader.cfg and the
// environment switches, and the atomic settings file.
#include <gtest/gtest.h>

#include <cstring>

#include "content/loader_diag.h"
#include "content/pack_loader.h"
#include "content/import/svedit.h"
#include "content/title_art.h"
#include "course_pack_util.h"
#include "tests/content/import/svedit_test_util.h"

namespace {

namespace fs = std::filesystem;

// Tests may point root elsewhere before calling init, which takes the settings folder from it;
// installed packs are still read from the packs folder.
class LoaderTest : public cpt::LoaderFixture {
 protected:
  void course_pack(const std::string& id, const std::string& members) {
    cpt::write_course(packs / id / "c1.svc");
    cpt::folder_pack(packs / id, id, cpt::index(id, members + cpt::one_course("c1.svc")));
  }
  bool init(const std::string& cfg, int zephane = 1) {
    // An empty cfg writes nothing, so init("") means "no settings file" in a fresh folder but
    // "read the file that is there" after a save. The save tests rely on the second meaning.
    if (!cfg.empty()) dpt::write_file(root / "loader.cfg", cfg);
    return SorvexTracksInit(root.c_str(), zephane);
  }
};

TEST_F(LoaderTest, TheBuiltInPacksComeFirstThenTheInstalledOnesByOrder) {
  course_pack("alpha", R"(,"order":3)");
  course_pack("beta", R"(,"order":-5)");
  course_pack("gamma", R"(,"order":0)");
  fs::create_directories(packs / "broken");
  // An empty object parses, so the refusal is about the missing format and not about invalid JSON.
  cpt::folder_pack(packs / "broken", "broken", "{}");
  ASSERT_TRUE(init(""));
  const CpCatalog* c = SorvexTracksCatalog();
  std::vector<std::string> ids;
  for (uint32_t i = 0; i < c->count; i++) ids.push_back(c->packs[i]->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"bs-zephane", "retail", "beta", "gamma", "alpha"}));
  EXPECT_EQ(c->packs[0]->cup_count, 5u);
  EXPECT_EQ(c->packs[0]->course_count, 25u);
  // Index 24 is the last of the 25 courses.
  EXPECT_STREQ(c->packs[0]->courses[24].id, "bs-2-5");
  EXPECT_EQ(c->packs[1]->cup_count, 3u);
  EXPECT_EQ(c->packs[1]->course_count, 15u);
  EXPECT_STREQ(c->packs[1]->courses[0].name, "Ashford I");
  ASSERT_EQ(SorvexTracksDiagnosticCount(), 1u);
  EXPECT_STREQ(SorvexTracksDiagnostic(0), "broken: Unsupported pack format");
  // A refused pack is a diagnostic, not an error: init still succeeds and the error text stays
  // empty.
  EXPECT_STREQ(SorvexTracksError(), "");
  // Every init starts again from scratch.
  fs::remove_all(packs / "alpha");
  ASSERT_TRUE(init(""));
  // Five packs less the removed one. The broken pack is refused again, but the count stays at 1
  // because the earlier diagnostic was dropped.
  EXPECT_EQ(SorvexTracksCatalog()->count, 4u);
  EXPECT_EQ(SorvexTracksDiagnosticCount(), 1u);
}

TEST_F(LoaderTest, DefaultsAndLoaderCfgLines) {
  // The title has to belong to an installed pack, or the title=dusk row would fall back to
  // "original" as title=nope does.
  course_pack("withtitle", R"(,"titles":[{"id":"dusk","source":"t.svt","name":"Dusk"}])");
  dpt::write_file(packs / "withtitle/t.svt", cpt::title_file());
  // With no file the loader is on and the title off. Of two lines with the same key the later one
  // counts. A 1 followed by a space leaves both switches at those defaults, so enabled stays true
  // and title_enabled stays false. An unknown title falls back to "original" without affecting
  // title_enabled.
  const struct {
    std::string cfg;
    bool enabled, title_enabled;
    const char* style;
  } cases[] = {
      {"", true, false, "original"},
      {"enabled=1 \n", true, false, "original"},
      {"enabled=0\n", false, false, "original"},
      {"enabled=0\r\nenabled=1\r\n", true, false, "original"},
      {"title=nope\ntitle_enabled=1\n", true, true, "original"},
      {"title=dusk\ntitle_enabled=0\n", true, false, "dusk"},
      {"title_enabled=1 \n", true, false, "original"},
  };
  for (const auto& c : cases) {
    // init("") does not remove an older file, so it is deleted here to keep one row's settings out
    // of another.
    fs::remove(root / "loader.cfg");
    ASSERT_TRUE(init(c.cfg)) << c.cfg;
    EXPECT_EQ(SorvexTrackLoaderEnabled(), c.enabled) << c.cfg;
    EXPECT_EQ(SorvexTracksTitleEnabled(), c.title_enabled) << c.cfg;
    EXPECT_STREQ(SorvexTracksTitleStyle(), c.style) << c.cfg;
  }
}

TEST_F(LoaderTest, ThePackLoaderVariableOverridesTheSettingsFile) {
  const struct {
    const char* value;
    bool enabled;
  } cases[] = {{"1", true}, {"yes", false}, {"", false}, {"0", false}};
  for (const auto& c : cases) {
    cpt::ScopedEnv env("SORVEX_PACK_LOADER", c.value);
    // The file says enabled=0 in each pass, so the true of the first row can only come from the
    // variable.
    ASSERT_TRUE(init("enabled=0\n"));
    EXPECT_EQ(SorvexTrackLoaderEnabled(), c.enabled) << c.value;
  }
}

TEST_F(LoaderTest, TheSettingsRootIsAtMost991Bytes) {
  // A single path component of 991 bytes is longer than common file systems allow, so no such
  // folder exists: init accepts a root it cannot find and offers just the two built-ins.
  const std::string ok(991, 'r'), long_root(992, 'r');
  EXPECT_TRUE(SorvexTracksInit(ok.c_str(), 1));
  EXPECT_STREQ(SorvexTracksRoot(), ok.c_str());
  EXPECT_EQ(SorvexTracksCatalog()->count, 2u);
  // An empty root is refused with the same message as one that is too long. A failed init also
  // empties the catalog, which still held two packs from the call above.
  for (const std::string& bad : {long_root, std::string()}) {
    EXPECT_FALSE(SorvexTracksInit(bad.c_str(), 1));
    EXPECT_STREQ(SorvexTracksError(), "Pack settings path too long");
    EXPECT_EQ(SorvexTracksCatalog()->count, 0u);
  }
  EXPECT_FALSE(SorvexTracksInit(nullptr, 1));
}

TEST_F(LoaderTest, SaveWritesEveryLineAtomicallyAndCreatesTheFolder) {
  // None of these folders exists yet. Init does not need them; the save creates the whole chain.
  root = dir / "deep/er/settings/";
  ASSERT_TRUE(init(""));
  SorvexTrackLoaderEnable(false);
  SorvexTracksEnableTitle(true);
  // A style that names no known title is refused and leaves the setting alone, while "original" is
  // valid without any pack.
  EXPECT_FALSE(SorvexTracksSetTitleStyle("nope"));
  EXPECT_TRUE(SorvexTracksSetTitleStyle("original"));
  ASSERT_TRUE(SorvexTracksSave()) << SorvexTracksError();
  // With no file to edit, the save writes all keys in a fixed order, including those still at
  // their default or empty.
  EXPECT_EQ(dpt::slurp(root / "loader.cfg"),
            "enabled=0\ntitle=original\ntitle_enabled=1\nmenu_music=1\nmenu_pack=\nmenu_countdown=\nmenu_ready=\n"
            "menu_lost-life=\nmenu_title=\nmenu_select=\nmenu_ending=\n");
  // The text goes to this temporary name first; if it were still there, the last step of the save
  // would not have happened.
  EXPECT_FALSE(fs::exists(root / "loader.cfg.tmp"));
  ASSERT_TRUE(init(""));
  EXPECT_FALSE(SorvexTrackLoaderEnabled());
  EXPECT_TRUE(SorvexTracksTitleEnabled());
}

// A loader.cfg already there is edited in place: a save with no change
// writes nothing; a change sets only the last line of its key (the one the
// reader takes), or adds it at the end; the user's other lines, an earlier
// copy with its comment and the CR LF ends stay.
TEST_F(LoaderTest, SaveEditsTheFileInPlace) {
  root = dir / "settings";
  const std::string mine = "# mine\r\nenabled=1 ; old\r\nother=x\r\nenabled=1\r\ntitle=nope";
  ASSERT_TRUE(init(mine));
  ASSERT_TRUE(SorvexTracksSave()) << SorvexTracksError();
  EXPECT_EQ(dpt::slurp(root / "loader.cfg"), mine) << "nothing changed, nothing written";
  SorvexTrackLoaderEnable(false);
  SorvexTracksEnableTitle(true);
  ASSERT_TRUE(SorvexTracksSave()) << SorvexTracksError();
  // The old last line had no line end, so it gets CR LF before title_enabled is added. title=nope
  // survives although the loader runs with "original", because the style itself was not changed.
  EXPECT_EQ(dpt::slurp(root / "loader.cfg"),
            "# mine\r\nenabled=1 ; old\r\nother=x\r\nenabled=0\r\ntitle=nope\r\ntitle_enabled=1\r\n");
  ASSERT_TRUE(init(""));
  EXPECT_FALSE(SorvexTrackLoaderEnabled());
  EXPECT_TRUE(SorvexTracksTitleEnabled());
}

TEST_F(LoaderTest, SaveFailuresKeepTheOldFile) {
  dpt::write_file(dir / "file", "x");
  // A plain file stands where a parent folder is needed, so the folder cannot be created. The cfg
  // passed to init must be empty here, as nothing can be written below that path.
  root = dir / "file/settings";
  ASSERT_TRUE(init(""));
  EXPECT_FALSE(SorvexTracksSave());
  EXPECT_STREQ(SorvexTracksError(), "Cannot create pack settings directory");
  root = dir / "settings";
  ASSERT_TRUE(init("enabled=0\n"));
  // A folder under the temporary name blocks the write before loader.cfg is touched. The switch
  // has to be changed as well, since a save with nothing to change would not try to write.
  fs::create_directories(root / "loader.cfg.tmp");
  SorvexTrackLoaderEnable(true);  // a change to write
  EXPECT_FALSE(SorvexTracksSave());
  EXPECT_STREQ(SorvexTracksError(), "Cannot write loader settings");
  EXPECT_EQ(dpt::slurp(root / "loader.cfg"), "enabled=0\n");
}

TEST_F(LoaderTest, AvailabilityOfTheBuiltInAndInstalledPacks) {
  course_pack("inst", "");
  for (int zephane : {0, 1}) {
    ASSERT_TRUE(init("", zephane));
    // The pack pointers are fetched again in each pass because init rebuilds the catalog.
    const CpCatalog* c = SorvexTracksCatalog();
    const CpPack* satellite = c->packs[0];
    const CpPack* stock = c->packs[1];
    const CpPack* installed = c->packs[2];
    // Availability of the first built-in follows the flag given to init, while being enabled does
    // not depend on it.
    EXPECT_EQ(SorvexTracksAvailable(satellite), zephane == 1);
    EXPECT_TRUE(SorvexTracksEnabled(satellite));
    EXPECT_TRUE(SorvexTracksAvailable(stock));
    EXPECT_TRUE(SorvexTracksAvailable(installed));
    // Switching the loader off takes away installed packs but not built-in ones. The switch is not
    // saved, so the next init starts with it on again.
    SorvexTrackLoaderEnable(false);
    EXPECT_FALSE(SorvexTracksAvailable(installed));
    EXPECT_FALSE(SorvexTracksEnabled(installed));
    EXPECT_TRUE(SorvexTracksEnabled(stock));
    EXPECT_FALSE(SorvexTracksHidden(installed));
    EXPECT_FALSE(SorvexTracksAvailable(nullptr));
  }
  // Despite the name, true is the answer for the installed pack and false for the built-in one.
  EXPECT_TRUE(SorvexTracksBundled("inst"));
  EXPECT_FALSE(SorvexTracksBundled("retail"));
  // The loader is still off from the last pass. Enabling one installed pack turns on the common
  // switch; an unknown id is refused.
  EXPECT_TRUE(SorvexTracksEnable("inst", true));
  EXPECT_TRUE(SorvexTrackLoaderEnabled());
  EXPECT_FALSE(SorvexTracksEnable("nobody", false));
  EXPECT_STREQ(SorvexTracksPatch(), "");
  EXPECT_FALSE(SorvexTracksSetPatch());
  EXPECT_STREQ(SorvexTracksError(), "Install a pack folder or ZIP in mods/packs");
}

TEST_F(LoaderTest, TheSettingsRootComesFromTheEnvironment) {
  {
    cpt::ScopedEnv env("SORVEX_TRACK_PACKS", nullptr);
    EXPECT_STREQ(SorvexTracksRootFromEnv(), "mods/track-packs");
  }
  {
    // A variable that is set but empty gives the default folder too.
    cpt::ScopedEnv env("SORVEX_TRACK_PACKS", "");
    EXPECT_STREQ(SorvexTracksRootFromEnv(), "mods/track-packs");
  }
  cpt::ScopedEnv env("SORVEX_TRACK_PACKS", "/elsewhere");
  EXPECT_STREQ(SorvexTracksRootFromEnv(), "/elsewhere");
}

TEST_F(LoaderTest, MenuMusicSettingsTravelThroughLoaderCfg) {
  // No pack called "somepack" is installed, yet the name is kept and written back.
  ASSERT_TRUE(init("menu_music=0\nmenu_pack=somepack\n"));
  EXPECT_NE(cpt::written_by(SorvexTracksWriteSettings).find("menu_music=0\nmenu_pack=somepack\n"), std::string::npos);
}

// An editor project as a pack's course source loads like a course file:
// the course is the compiler's own record.
using SveditPack = LoaderTest;

TEST_F(SveditPack, ProjectCourseLoadsThroughTheTrackLoader) {
  const fs::path pack = packs / "editor";
  // The project is made inside the pack folder, since the index names it by a path relative to the
  // pack.
  const fs::path project = svt::make_project(pack);
  cpt::folder_pack(pack, "editor", cpt::index("editor", cpt::one_course("proj/course.svm")));
  ASSERT_TRUE(init("")) << SorvexTracksError();
  EXPECT_EQ(SorvexTracksDiagnosticCount(), 0u);
  const CpCatalog* c = SorvexTracksCatalog();
  const CpPack* found = nullptr;
  for (uint32_t i = 0; i < c->count; i++)
    if (!strcmp(c->packs[i]->id, "editor")) found = c->packs[i];
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->course_count, 1u);

  // make_unique value-initialises both records, so the byte comparison below does not trip over
  // leftover memory.
  auto loaded = std::make_unique<SorvexCourse>(), direct = std::make_unique<SorvexCourse>();
  char msg[256] = {0};
  ASSERT_TRUE(SorvexPacksLoadCourse("editor", 0, loaded.get(), msg, sizeof msg)) << msg;
  // The direct read is given a separate folder under dir, so that it compiles by itself instead of
  // sharing the loader's.
  ASSERT_TRUE(SorvexSveditReadCached(pack.c_str(), project.c_str(), (dir / "direct").c_str(), direct.get(), msg,
                                     sizeof msg))
      << msg;
  // The index sets no features or music, so only the identity is recomputed.
  EXPECT_EQ(memcmp(loaded.get(), direct.get(), sizeof *loaded), 0);
}

}  // namespace
