// The game shell hands the launcher its two content pages: a scripted
// launcher run (the window seam) imports a course pack through the
// custom-content table and switches a mod through the Mods table; after the
// window closes the shell waits for the import, rebuilds the course catalog
// with the new pack and saves the mod settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "content/pack_loader.h"
#include "framework/host_paths.h"
#include "game/input_config.h"
#include "game/rom_resolve.h"
#include "game/startup.h"
#include "game/present/video_settings.h"
#include "launcher/halcyn_launcher.h"
#include "launcher/halcyn_launcher_providers.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_imgui.h"
#include "tests/content/course_pack_util.h"

namespace fs = std::filesystem;

namespace {

struct LauncherPages : cpt::PackTest {
  char old_cwd[1024] = {0};
  char old_config[1024] = {0};
  char old_video_path[1024] = {0};
  SorvexVideoSettings old_video;
  std::string exe;
  std::unique_ptr<cpt::ScopedEnv> packs_env, loader_env, tmp_env;
  static std::string source;
  static int rows_before, mods, started, enabled;

  void SetUp() override {
    cpt::PackTest::SetUp();
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    memcpy(old_config, g_config_path, sizeof old_config);
    memcpy(old_video_path, kVideoConfig, sizeof old_video_path);
    old_video = g_video;
    SorvexVideoDefaults(&g_video);
    snprintf(g_config_path, sizeof g_config_path, "%s", (dir / "config.ini").c_str());
    snprintf(kVideoConfig, sizeof kVideoConfig, "%s", (dir / "sorvex-video.ini").c_str());
    exe = (dir / "SorvexSNESHalcyn").string();
    sneshalcyn_set_exe_path_for_test(exe.c_str());
    launcher_set_exe_path_for_test(exe.c_str());  // the launcher remembers the ROM beside it too
    packs_env = std::make_unique<cpt::ScopedEnv>("SORVEX_PACKS_DIR", nullptr);
    loader_env = std::make_unique<cpt::ScopedEnv>("SORVEX_PACK_LOADER", nullptr);
    fs::create_directories(dir / "tmp");
    tmp_env = std::make_unique<cpt::ScopedEnv>("TMPDIR", (dir / "tmp").c_str());
    ASSERT_TRUE(SorvexTracksInit((dir / "track-packs").c_str(), 1)) << SorvexTracksError();
  }
  void TearDown() override {
    launcher_backend_set_run_for_test(nullptr);
    sneshalcyn_set_exe_path_for_test(nullptr);
    launcher_set_exe_path_for_test(nullptr);
    EXPECT_EQ(chdir(old_cwd), 0);
    tmp_env.reset();
    SorvexTracksInit("", 0);
    loader_env.reset();
    packs_env.reset();
    memcpy(g_config_path, old_config, sizeof old_config);
    memcpy(kVideoConfig, old_video_path, sizeof old_video_path);
    g_video = old_video;
    cpt::PackTest::TearDown();
  }
};
std::string LauncherPages::source;
int LauncherPages::rows_before, LauncherPages::mods, LauncherPages::started, LauncherPages::enabled;

}  // namespace

TEST_F(LauncherPages, ImportDuringTheLauncherReachesTheCatalog) {
  source = (dir / "src").string();
  cpt::write_course(dir / "src" / "c1.svc");
  cpt::folder_pack(dir / "src", "new-pack", cpt::index("new-pack", cpt::one_course("c1.svc")));
  dpt::write_file(dir / "mods" / "hack.ips", "PATCH");
  // The launcher's back end stands in for the window; answer 2 is the user's quit.
  launcher_backend_set_run_for_test([](LauncherPlatform*, LauncherModel* model, const LauncherTheme*) -> int {
    const HalcynLauncherCHost* host = model->host;
    const HalcynLauncherCCustomContentProvider* page = host->content_provider;
    rows_before = page ? page->count(nullptr) : -1;
    started = page ? page->start(nullptr, "file", source.c_str(), "", "") : -1;
    const HalcynLauncherCModProvider* m = host->mod_provider;
    mods = m ? m->package_count(nullptr) : -1;
    enabled = m ? m->enable(nullptr, "sorvex-diagnostics", "diagnostics", 1) : -1;
    return 2;
  });
  HalcynLauncherCSettings settings;
  char out[1024] = {0};
  testing::internal::CaptureStderr();
  const int r = resolve_rom(exe.c_str(), nullptr, true, out, &settings);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, kRomResolveQuit);
  EXPECT_EQ(rows_before, 1);  // mods/hack.ips
  EXPECT_EQ(started, 1);
  EXPECT_EQ(mods, 25);
  EXPECT_EQ(enabled, 1);
  EXPECT_TRUE(fs::is_regular_file(dir / "mods" / "packs" / "new-pack" / "pack.json"));
  EXPECT_NE(cp_catalog_find(SorvexTracksCatalog(), "new-pack"), nullptr);
  SorvexVideoSettings saved;
  SorvexVideoDefaults(&saved);
  ASSERT_EQ(SorvexVideoLoad(&saved, kVideoConfig), 1);
  EXPECT_EQ(saved.Diagnostics, 1);
}
