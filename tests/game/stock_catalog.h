// The built-in packs alone in the pack catalog (no installed packs), for
// tests of the course library's stock cups; restore() empties the catalog.
// Also the imported pack most course tests play: "alpha" with one cup of
// three courses.
#pragma once
#include <cstdio>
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

inline void three_course_pack(CpPack* pack) {
  snprintf(pack->id, sizeof pack->id, "alpha");
  pack->cup_count = 1;
  snprintf(pack->cups[0].id, sizeof pack->cups[0].id, "cup1");
  snprintf(pack->cups[0].name, sizeof pack->cups[0].name, "Alpha Cup");
  pack->course_count = 3;
  for (int i = 0; i < 3; ++i) {
    snprintf(pack->courses[i].id, sizeof pack->courses[i].id, "c%d", i + 1);
    snprintf(pack->courses[i].cup, sizeof pack->courses[i].cup, "cup1");
    pack->courses[i].position = i;
  }
}
