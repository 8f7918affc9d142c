// The built-in packs alone in the pack catalog (no installed packs), for
// tests of the course library's stock cups; restore() empties the catalog.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "../common/temp_dir.h"
#include "../content/course_pack_util.h"
#include "content/pack_loader.h"

struct StockCatalog {
  TempDir dir;
  std::unique_ptr<cpt::ScopedEnv> packs_env, loader_env;
  void load() {
    std::filesystem::create_directories(dir.path + "/packs");
    packs_env = std::make_unique<cpt::ScopedEnv>("SORVEX_PACKS_DIR", (dir.path + "/packs").c_str());
    loader_env = std::make_unique<cpt::ScopedEnv>("SORVEX_PACK_LOADER", nullptr);
    SorvexTracksInit((dir.path + "/settings").c_str(), 0);
  }
  void restore() {
    SorvexTracksInit("", 0);
    loader_env.reset();
    packs_env.reset();
  }
};
