// The editor-project compile driver: reads the project's key file and its
// reconstruction metadata, folds the cache key over every input, returns the
// cached course file when there is one, and otherwise runs the conversions
// in their fixed order, validates and caches the course. Each step's
// failure becomes one sentence about the project (svedit_sentences.cpp),
// which reaches the caller through the one catch at the end.
#include "content/import/svedit.h"

#include <cstring>
#include <iterator>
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

// The project as its user knows it: its path below the pack root, else its
// file name.
std::string project_name(const fs::path& root, const char* project) {
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(project, ec);
  const fs::path relative = ec ? fs::path() : full.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return fs::path(project).filename().string();
  return relative.generic_string();
}

// The project's key file, split into keys, with every required key there.
Props project_keys(const Files& files, const char* project, std::string* project_text) {
  Props keys;
  try {
    *project_text = text(project);
    keys = props(*project_text, '=');
  } catch (const std::exception& e) {
    throw Said(said_project(files, *project_text, e));
  }
  const std::string missing = said_missing_keys(files, keys);
  if (!missing.empty()) throw Said(missing);
  const std::string& version = keys.at("Version");
  if (version != "SVEdit Version 0.9") throw Said(said_version(files, version));
  return keys;
}

// True with out filled from the cache or a fresh compile. Every step's
// failure leaves as one sentence about the project (Said).
bool compile(const char* root, const char* project, const char* cache, SorvexCourse* out) {
  Files files{fs::weakly_canonical(root), fs::path(project).parent_path()};
  files.project = project_name(files.root, project);
  std::string project_text;
  const Props keys = project_keys(files, project, &project_text);

  std::string metadata;
  std::unique_ptr<Reconstruction> recon;
  if (keys.count("ReconstructionFile")) {
    file_step(files, keys, "ReconstructionFile", [&](const fs::path& path) {
      metadata = text(path);
      check(!metadata.empty(), "Empty reconstruction metadata");
      recon = std::make_unique<Reconstruction>(metadata, files, keys);
    });
  } else {
    recon = std::make_unique<Reconstruction>(metadata, files, keys);
  }
  // A metadata group's fault is the metadata file's.
  auto apply = [&](uint8_t* record, const char* group) {
    if (recon->applies(group))
      file_step(files, keys, "ReconstructionFile", [&](const fs::path&) { recon->write(record, group); });
  };

  std::vector<std::string> contents(std::size(kKeyedFiles));
  for (size_t i = 0; i < std::size(kKeyedFiles); ++i)
    file_step(files, keys, kKeyedFiles[i], [&](const fs::path& path) { contents[i] = text(path); });
  std::vector<const std::string*> inputs{&project_text, &metadata};
  for (const std::string& c : contents) inputs.push_back(&c);
  // Files that only the metadata names decide a group's freshness, so they
  // belong in the key too: else an edit there would reuse a stale course.
  for (const std::string& c : recon->extra_inputs()) inputs.push_back(&c);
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
  file_step(files, keys, "AiPathFile", [&](const fs::path&) { checkpoints(contents[0], record); });
  apply(record, "checkpoints");
  graphics(keys, files, record);
  track(keys, files, *recon, record);
  for (const char* group : {"shortcuts", "terrain", "horizon_tiles", "horizon_map", "intro", "setting", "gradient",
                            "cycles"})
    apply(record, group);
  char msg[256];
  if (!SorvexCourseValidate(course.get(), msg, sizeof msg))
    throw Said(files.project + " compiles to a course the game cannot use: " + msg + ".");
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
  } catch (const sneshalcyn::svedit::Said& said) {
    return cp_fail(msg, msg_size, said.what());
  } catch (const std::exception& e) {
    // Only the pack root itself can fail outside a step.
    sneshalcyn::svedit::Files files;
    files.project = std::filesystem::path(project).filename().string();
    return cp_fail(msg, msg_size, sneshalcyn::svedit::said_project(files, "", e).c_str());
  }
}

bool SorvexSveditRead(const char* root, const char* project, SorvexCourse* course, char* msg, size_t msg_size) {
  return SorvexSveditReadCached(root, project, "mods/packs/.cache/courses", course, msg, msg_size);
}
