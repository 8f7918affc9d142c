// Import validation: discovery's rules applied to one candidate pack in a
// staging folder, with local lists only and no renamed-course repair, so
// neither the installed packs nor the candidate's files change. Runs on the
// content import's worker thread.
#include <cstdio>
#include <cstring>
#include <memory>

#include "content/course_pack_internal.h"
#include "content/data_pack.h"
#include "content/packs.h"

namespace cpk = sorvex::course_pack;
namespace fs = std::filesystem;

namespace {

// Every refusal of one call, one per line, without the candidate's path.
void collect(void* user, const char*, const char* message) {
  std::string& text = *static_cast<std::string*>(user);
  if (!text.empty()) text += "\n";
  text += message ? message : "";
}

void validate(const char* staging_dir, const char* cache_dir, CpPack* dest) {
  cpk::require(staging_dir && cache_dir && dest, "Cannot read this pack.");
  std::string collected;
  const cpk::Scan scan = cpk::scanCoursePacks(staging_dir, collect, &collected);
  cpk::require(collected.empty(), collected);
  cpk::require(snes_data_packs_count(scan.get()) == 1, "Choose one course project or pack at a time.");
  const char* dir = snes_data_pack_directory(scan.get(), 0, cache_dir, collect, &collected);
  cpk::require(dir != nullptr, collected.empty() ? std::string("Cannot read this pack.") : collected);
  std::vector<cpk::Sound> sounds;
  std::string primary;
  const cpk::Pack pack =
      cpk::parse(fs::path(dir), *snes_data_packs_get(scan.get(), 0), sounds, primary, fs::path(cache_dir), false, false);
  memcpy(dest, &pack.info, sizeof *dest);
}

}  // namespace

int SorvexPacksValidateImport(const char* staging_dir, const char* cache_dir, CpPack* dest, char* msg,
                              size_t msg_size) {
  try {
    validate(staging_dir, cache_dir, dest);
    return 1;
  } catch (const std::exception& ex) {
    if (msg && msg_size) snprintf(msg, msg_size, "%s", sneshalcyn::data_pack::sentence(ex).c_str());
  }
  return 0;
}
