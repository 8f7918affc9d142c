// The editor-project compile driver: reads the project's key file and its
// reconstruction metadata, folds the cache key over every input, returns the
// cached course file when there is one, and otherwise runs the conversions
// in their fixed order, validates and caches the course. Messages of every
// step reach the caller through the one catch at the end.
#include "content/import/svedit.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/content_internal.h"
#include "content/data_pack.h"
#include "content/import/svedit_internal.h"
#include "base/sha256.h"

namespace fs = std::filesystem;
using sneshalcyn::data_pack::check;

namespace sneshalcyn::svedit {

void cache_key(const std::vector<const std::string*>& inputs, uint8_t key[32]) {
  memset(key, 0, 32);
  key[0] = 9;
  std::string buf;
  for (const std::string* input : inputs) {
    buf.assign(reinterpret_cast<const char*>(key), 32);
    buf += *input;
    sha256_compute(buf.data(), buf.size(), key);
  }
}

namespace {

// The files folded into the key after the two texts, in key order.
const char* const kKeyedFiles[] = {"AiPathFile",         "PaletteFile", "TilesetFile", "HorizonTileSetFile",
                                   "HorizonTileMapFile", "MiniMapFile", "TilesetTSX",  "TrackFile"};

// Every failure here is silent: the course is good, only the cache misses.
void cache_write(const fs::path& cached, const SorvexCourse* record) {
  std::error_code ec;
  fs::create_directories(cached.parent_path(), ec);
  if (ec) return;
  fs::path partial = cached;
  partial += ".tmp";
  char scratch[256];
  if (!SorvexCourseFileWrite(partial.c_str(), record, scratch, sizeof scratch)) return;
  fs::rename(partial, cached, ec);
}

// True with out filled from the cache or a fresh compile.
bool compile(const char* root, const char* project, const char* cache, SorvexCourse* out) {
  const Files files{fs::weakly_canonical(root), fs::path(project).parent_path()};
  const std::string project_text = text(project);
  const Props keys = props(project_text, '=');
  check(prop(keys, "Version", "project file") == "SVEdit Version 0.9", "Unsupported SVM revision; export using SVEdit 1.2.0");

  std::string metadata;
  const auto recon_key = keys.find("ReconstructionFile");
  if (recon_key != keys.end()) {
    metadata = text(files.get(recon_key->second));
    check(!metadata.empty(), "Empty reconstruction metadata");
  }
  const Reconstruction recon(metadata, files, keys);

  std::vector<std::string> contents;
  contents.reserve(std::size(kKeyedFiles));
  for (const char* key : kKeyedFiles) contents.push_back(text(files.get(prop(keys, key, "project file"))));
  std::vector<const std::string*> inputs{&project_text, &metadata};
  for (const std::string& c : contents) inputs.push_back(&c);
  // Files that only the metadata names decide a group's freshness, so they
  // belong in the key too: else an edit there would reuse a stale course.
  for (const std::string& c : recon.extra_inputs()) inputs.push_back(&c);
  uint8_t key[32];
  cache_key(inputs, key);
  char hex[65];
  sha256_hex(key, hex);
  const fs::path cached = fs::path(cache) / (std::string(hex) + ".svc");
  char scratch[256];
  if (SorvexCourseFileRead(cached.c_str(), out, scratch, sizeof scratch)) return true;

  auto course = std::make_unique<SorvexCourse>();
  memset(course.get(), 0, sizeof *course);
  uint8_t* record = reinterpret_cast<uint8_t*>(course.get());
  checkpoints(contents[0], record);
  if (recon.applies("checkpoints")) recon.write(record, "checkpoints");
  graphics(keys, files, record);
  track(keys, files, recon, record);
  for (const char* group : {"shortcuts", "terrain", "horizon_tiles", "horizon_map", "intro", "setting", "gradient",
                            "cycles"})
    if (recon.applies(group)) recon.write(record, group);
  char msg[256];
  check(SorvexCourseValidate(course.get(), msg, sizeof msg), msg);
  SorvexCourseHash(course.get());
  memcpy(out, course.get(), sizeof *out);
  cache_write(cached, course.get());
  return true;
}

}  // namespace
}  // namespace sneshalcyn::svedit

bool SorvexSveditReadCached(const char* root, const char* project, const char* cache, SorvexCourse* course, char* msg,
                            size_t msg_size) {
  try {
    if (!root || !project || !cache || !course) return cp_fail(msg, msg_size, "Missing editor project argument");
    return sneshalcyn::svedit::compile(root, project, cache, course);
  } catch (const std::exception& e) {
    return cp_fail(msg, msg_size, e.what());
  }
}

bool SorvexSveditRead(const char* root, const char* project, SorvexCourse* course, char* msg, size_t msg_size) {
  return SorvexSveditReadCached(root, project, "mods/packs/.cache/courses", course, msg, msg_size);
}
