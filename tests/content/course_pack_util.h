// Helpers of the course-pack tests: valid course files, course indexes,
// folder and ZIP course packs made in a temporary folder, a direct call of
// the index reader, and the reset of everything discovery leaves behind.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/course_pack_internal.h"
#include "data_pack_test_util.h"

namespace cpt {

namespace fs = std::filesystem;

// A valid course file; seed goes into the name so identities differ.
void write_course(const fs::path& path, uint8_t seed = 1);
// The record write_course stores, identity computed.
SorvexCourse course_record(uint8_t seed = 1);
// A valid PCM track: "MSU1", loop point 0, one sample.
void write_pcm(const fs::path& path);
// Pack "pk" in packs/pk with a cup of two courses, "a" from c1.svc and "b"
// from zips/Road.ZIP (whose course music is music/Road.pcm, not written).
void course_music_pack(const fs::path& packs);
// A raw title artwork file of 5,257 bytes.
std::string title_file(uint8_t fill = 7);

// {"format":1,"id":id,"name":"Pack <id>","author":"Tester"<members>}
std::string index(const std::string& id, const std::string& members);
// ,"courses":[{"id":"c1","name":"Course 1","source":<source><course_extra>}],"cups":[one cup of c1]
std::string one_course(const std::string& source, const std::string& course_extra = "");
// pack.json for this id and index, with the build's base-ROM digest.
std::string envelope(const std::string& id, const std::string& payload);
// A folder pack: pack.json and courses.json (and whatever files the test adds).
void folder_pack(const fs::path& dir, const std::string& id, const std::string& payload);
// A ZIP pack with its index and extra items.
void zip_pack(const fs::path& path, const std::string& id, const std::string& payload,
              std::vector<dpt::ZipItem> extra = {});
// A one-course ZIP pack holding course.svc, as a pack's course source.
void course_zip(const fs::path& path, const std::string& id, uint8_t seed = 1);

// Calls the index reader on root with an envelope of id "pk": "" on
// success (the pack in *out when given), else the message.
std::string parse_error(const fs::path& root, const std::string& payload, sorvex::course_pack::Pack* out = nullptr,
                        std::vector<sorvex::course_pack::Sound>* sounds = nullptr);

// Forgets the discovered packs, diagnostics, titles and menu settings.
void reset_installed();

// A temporary folder per test with a packs folder and a catalog of its
// own, and the module state reset around it.
class PackTest : public dpt::TempDirTest {
 protected:
  CpCatalog catalog{};
  fs::path packs;
  void SetUp() override;
  void TearDown() override;
  // Discovery of packs into the emptied catalog, with a fresh diagnostics list.
  void discover();
};

// The text a settings writer puts into a file.
std::string written_by(bool (*writer)(FILE*));

// Sets an environment variable for one scope, putting the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  std::string name_, old_;
  bool had_;
};

// Runs body with the working directory at dir, then restores it.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& dir);
  ~ScopedCwd();

 private:
  fs::path old_;
};

// A PackTest whose packs folder is the pack loader's (SORVEX_PACKS_DIR,
// SORVEX_PACK_LOADER unset) and whose loader.cfg goes into root; the loader
// is reset at the end.
class LoaderFixture : public PackTest {
 protected:
  fs::path root;
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<ScopedEnv> packs_env_, loader_env_;
};

}  // namespace cpt
