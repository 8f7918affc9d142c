// The editor-project compile driver: reads the project's key file, folds the
// cache key over every input, returns the cached course file when there is
// one, and otherwise runs the conversions in their fixed order. Messages of
// every step reach the caller through the one catch at the end.
#include "content/svedit.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/content_internal.h"
#include "content/data_pack.h"
#include "content/svedit_internal.h"
#include "runtime/sha256.h"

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

// True with out filled from the cache, else the compile's own result.
bool compile(const char* root, const char* project, const char* cache, SorvexCourse* out) {
  const Files files{fs::weakly_canonical(root), fs::path(project).parent_path()};
  const std::string project_text = text(project);
  const Props keys = props(project_text, '=');
  check(keys.at("Version") == "SVEdit Version 0.9", "Unsupported SVM revision; export using SVEdit 1.2.0");

  std::string reconstruction;
  const auto recon = keys.find("ReconstructionFile");
  if (recon != keys.end()) {
    reconstruction = text(files.get(recon->second));
    check(!reconstruction.empty(), "Empty reconstruction metadata");
    // Until the metadata reader exists a project that carries metadata is
    // refused rather than compiled without it.
    throw std::runtime_error("Editor project reconstruction is not built yet");
  }

  std::vector<std::string> contents;
  contents.reserve(std::size(kKeyedFiles));
  for (const char* key : kKeyedFiles) contents.push_back(text(files.get(keys.at(key))));
  std::vector<const std::string*> inputs{&project_text, &reconstruction};
  for (const std::string& c : contents) inputs.push_back(&c);
  uint8_t key[32];
  cache_key(inputs, key);
  char hex[65];
  sha256_hex(key, hex);
  const fs::path cached = fs::path(cache) / (std::string(hex) + ".svc");
  char scratch[256];
  if (SorvexCourseFileRead(cached.c_str(), out, scratch, sizeof scratch)) return true;

  std::vector<uint8_t> record(sizeof(SorvexCourse), 0);
  checkpoints(contents[0], record.data());
  graphics(keys, files, record.data());
  throw std::runtime_error("Editor project track is not built yet");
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
