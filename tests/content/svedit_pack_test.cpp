// An editor project as a course pack's source: the pack loads through the
// game's loader facade and its course is the compiler's own record.
#include <cstring>

#include "content/loader_diag.h"
#include "content/pack_loader.h"
#include "content/svedit.h"
#include "course_pack_util.h"
#include "svedit_test_util.h"

namespace {

namespace fs = std::filesystem;

class SveditPack : public cpt::PackTest {
 protected:
  std::unique_ptr<cpt::ScopedEnv> packs_env, loader_env;
  void SetUp() override {
    cpt::PackTest::SetUp();
    packs_env = std::make_unique<cpt::ScopedEnv>("SORVEX_PACKS_DIR", packs.c_str());
    loader_env = std::make_unique<cpt::ScopedEnv>("SORVEX_PACK_LOADER", nullptr);
  }
  void TearDown() override {
    SorvexTracksInit("", 0);
    loader_env.reset();
    packs_env.reset();
    cpt::PackTest::TearDown();
  }
};

TEST_F(SveditPack, ProjectCourseLoadsThroughTheTrackLoader) {
  const fs::path pack = packs / "editor";
  const fs::path project = svt::make_project(pack);
  cpt::folder_pack(pack, "editor", cpt::index("editor", cpt::one_course("proj/course.svm")));
  ASSERT_TRUE(SorvexTracksInit((dir / "settings").c_str(), 1)) << SorvexTracksError();
  EXPECT_EQ(SorvexTracksDiagnosticCount(), 0u);
  const CpCatalog* c = SorvexTracksCatalog();
  const CpPack* found = nullptr;
  for (uint32_t i = 0; i < c->count; i++)
    if (!strcmp(c->packs[i]->id, "editor")) found = c->packs[i];
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->course_count, 1u);

  auto loaded = std::make_unique<SorvexCourse>(), direct = std::make_unique<SorvexCourse>();
  char msg[256] = {0};
  ASSERT_TRUE(SorvexPacksLoadCourse("editor", 0, loaded.get(), msg, sizeof msg)) << msg;
  ASSERT_TRUE(SorvexSveditReadCached(pack.c_str(), project.c_str(), (dir / "direct").c_str(), direct.get(), msg,
                                     sizeof msg))
      << msg;
  // The index sets no features or music, so only the identity is recomputed.
  EXPECT_EQ(memcmp(loaded.get(), direct.get(), sizeof *loaded), 0);
}

}  // namespace
