// Pack discovery: the packs folder scanned for course packs, each admitted
// pack read by the index reader, put in its declared order and merged into
// the catalog, the title catalog and the soundtrack list. Every problem is
// one pack-loader diagnostic; discovery itself never fails. The scan stays
// with the installed packs, holding their cache folders while they are used.
#include <algorithm>
#include <cstring>
#include <memory>

#include "content/course_pack_internal.h"
#include "content/data_pack.h"
#include "content/loader_diag.h"
#include "content/packs.h"
#include "content/title_art.h"

namespace sorvex::course_pack {

Installed& installed() {
  static Installed lists;
  return lists;
}

}  // namespace sorvex::course_pack

namespace cpk = sorvex::course_pack;
namespace fs = std::filesystem;

namespace {

void report(const std::string& source, const std::string& message) {
  SorvexTracksReport((fs::path(source).filename().string() + ": " + message).c_str());
}

void reporter(void*, const char* source, const char* message) { report(source ? source : "", message ? message : ""); }

// One pack as the reader left it, with its own music declarations.
struct Accepted {
  cpk::Pack pack;
  std::vector<cpk::Sound> sounds;
  std::string primary;
};

void merge(CpCatalog* catalog, Accepted& a) {
  cpk::Installed& lists = cpk::installed();
  if (a.pack.info.course_count > 0) {
    char msg[256] = {0};
    if (!cp_catalog_add(catalog, &a.pack.info, msg, sizeof msg)) {
      SorvexTracksReport(msg);
      return;
    }
  }
  for (const cpk::Title& t : a.pack.titles) {
    if (!SorvexTitleRegister(t.id.c_str(), t.name.c_str(), t.source.c_str(), 0))
      SorvexTracksReport(("Conflicting title ID: " + t.id).c_str());
  }
  if (!a.primary.empty()) {
    if (lists.primary.empty())
      lists.primary = a.primary;
    else if (lists.primary != a.primary)
      SorvexTracksReport("Conflicting primary soundtrack declarations");
  }
  lists.sounds.insert(lists.sounds.end(), a.sounds.begin(), a.sounds.end());
  lists.packs.push_back(std::move(a.pack));
}

// Built-in packs (not discovered) stay first in the order they had.
void reorder(CpCatalog* catalog) {
  const auto& packs = cpk::installed().packs;
  auto position = [&](const CpPack* p) {
    for (size_t i = 0; i < packs.size(); i++)
      if (!strcmp(packs[i].info.id, p->id)) return (long)i;
    return -1L;
  };
  std::stable_sort(catalog->packs, catalog->packs + catalog->count,
                   [&](const CpPack* a, const CpPack* b) { return position(a) < position(b); });
}

void discover(CpCatalog* catalog, const char* packs_dir) {
  cpk::Scan scan = cpk::scanCoursePacks(packs_dir, reporter, nullptr);
  const fs::path cache = fs::path(packs_dir) / ".cache";
  std::vector<Accepted> accepted;
  for (size_t i = 0; i < snes_data_packs_count(scan.get()); i++) {
    const SnesDataPack* view = snes_data_packs_get(scan.get(), i);
    const char* dir = snes_data_pack_directory(scan.get(), i, cache.c_str(), reporter, nullptr);
    if (!dir) continue;
    std::error_code ec;
    const bool folder = fs::is_directory(fs::status(view->path, ec));
    try {
      Accepted a;
      a.pack = cpk::parse(fs::path(dir), *view, a.sounds, a.primary, cache, false, folder);
      accepted.push_back(std::move(a));
    } catch (const std::exception& ex) {
      report(view->path, sneshalcyn::data_pack::sentence(ex));
    }
  }
  std::vector<size_t> order(accepted.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return accepted[a].pack.order < accepted[b].pack.order; });
  for (size_t i : order) merge(catalog, accepted[i]);
  reorder(catalog);
  // The cache folders stay held for as long as the packs are installed;
  // the indexes are read, so their bytes go.
  snes_data_packs_drop_payloads(scan.get());
  cpk::installed().scan = std::move(scan);
}

}  // namespace

void SorvexPacksDiscover(CpCatalog* catalog, const char* packs_dir) {
  cpk::Installed& lists = cpk::installed();
  lists.packs.clear();
  lists.sounds.clear();
  lists.primary.clear();
  // The previous folders stay held until the new scan holds its own, so a
  // rescan does not let them be pruned and extracted again.
  const cpk::Scan previous = std::move(lists.scan);
  if (!catalog || !packs_dir) return;
  try {
    discover(catalog, packs_dir);
  } catch (const std::exception& ex) {
    SorvexTracksReport(sneshalcyn::data_pack::sentence(ex).c_str());
  }
}

int SorvexPacksContains(const char* id) {
  if (!id) return 0;
  for (const cpk::Pack& p : cpk::installed().packs)
    if (!strcmp(p.info.id, id)) return 1;
  return 0;
}

int SorvexPacksLoadCourse(const char* id, uint32_t index, SorvexCourse* dest, char* msg, size_t msg_size) {
  for (const cpk::Pack& p : cpk::installed().packs) {
    if (id && dest && !strcmp(p.info.id, id) && p.sources.size() > index) {
      memcpy(dest, &p.courses[index], sizeof *dest);
      return 1;
    }
  }
  if (msg && msg_size) snprintf(msg, msg_size, "%s", "Course not found in installed pack");
  return 0;
}
