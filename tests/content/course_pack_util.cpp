// Shared helpers of the course-pack tests (see the header).
#include "course_pack_util.h"

#include <cstdlib>
#include <cstring>

#include "content/loader_diag.h"
#include "content/menu_music.h"
#include "content/pack_loader.h"
#include "content/packs.h"
#include "content/title_art.h"
#include "sorvex_identity.h"

namespace cpt {

// Builds a minimal record that is the same for equal seeds. Clearing with memset zeroes the
// padding too, which lets tests compare whole records with memcmp. The second name byte keeps
// seeds apart that share a letter: 1 and 27 both give 'B'. The hash comes last because it must
// cover the finished fields.
SorvexCourse course_record(uint8_t seed) {
  SorvexCourse c;
  memset(&c, 0, sizeof c);
  c.chunk_bytes = 544;
  c.row_bytes = 36;
  for (auto& p : c.row_pointers[0]) p = 0x7000;
  c.shortcuts[0] = 0xFF;
  c.shortcuts[1] = 0xFF;
  c.name[0] = (char)('A' + seed % 26);
  c.name[1] = (char)seed;
  SorvexCourseHash(&c);
  return c;
}

void write_course(const fs::path& path, uint8_t seed) {
  fs::create_directories(path.parent_path());
  const SorvexCourse c = course_record(seed);
  char msg[256];
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
  // on.
  ASSERT_TRUE(SorvexCourseFileWrite(path.c_str(), &c, msg, sizeof msg)) << msg;
}

// The length is given because the text contains NUL bytes. It is a minimal MSU-1 track: the magic,
// a 4-byte loop point of zero and one 16-bit stereo sample.
void write_pcm(const fs::path& path) { dpt::write_file(path, std::string("MSU1\0\0\0\0\1\2\3\4", 12)); }

// Lays out one pack with both kinds of source, a plain course file and a course ZIP, in a single
// cup.
void course_music_pack(const fs::path& packs) {
  write_course(packs / "pk/c1.svc");
  course_zip(packs / "pk/zips/Road.ZIP", "pk-road");
  folder_pack(packs / "pk", "pk",
              index("pk", R"(,"courses":[{"id":"a","name":"A","source":"c1.svc"},)"
                          R"({"id":"b","name":"B","source":"zips/Road.ZIP"}],)"
                          R"("cups":[{"id":"u","name":"U","courses":["a","b"]}])"));
}

// The explicit length of 9 keeps the header's NUL byte, which a plain C string would lose. With
// the 5248 fill bytes the file has 5257.
std::string title_file(uint8_t fill) {
  std::string bytes("SVTITLE\x01\x00", 9);
  bytes.append(5248, (char)fill);
  return bytes;
}

// The name "Pack " + id must stay the same as in envelope() and parse_error(), since the reader
// refuses an index whose identity differs. Nothing is escaped, so the arguments must already be
// valid JSON text.
std::string index(const std::string& id, const std::string& members) {
  return "{\"format\":1,\"id\":\"" + id + "\",\"name\":\"Pack " + id + "\",\"author\":\"Tester\"" + members + "}";
}

// course_extra lands inside the course object after its source, so it needs a leading comma, as in
// ,"requires":[].
std::string one_course(const std::string& source, const std::string& course_extra) {
  return ",\"courses\":[{\"id\":\"c1\",\"name\":\"Course 1\",\"source\":\"" + source + "\"" + course_extra +
         "}],\"cups\":[{\"id\":\"cup1\",\"name\":\"Cup 1\",\"courses\":[\"c1\"]}]";
}

std::string envelope(const std::string& id, const std::string& payload) {
  std::string text = dpt::envelope(id, "Pack " + id, payload);
  const std::string test_rom = dpt::base_rom_hex();
  // Swaps the shared helper's test ROM digest for the one of this game. If the digest were not in
  // the text, replace() would throw instead of leaving a wrong envelope.
  text.replace(text.find(test_rom), test_rom.size(), SORVEX_ROM_SHA256_HEX);
  return text;
}

void folder_pack(const fs::path& dir, const std::string& id, const std::string& payload) {
  dpt::write_file(dir / "pack.json", envelope(id, payload));
  dpt::write_file(dir / "courses.json", payload);
}

// Writes the payload and an envelope made from the same text, so their digest agrees. The extra
// items are stored as given and are not passed to the envelope.
void zip_pack(const fs::path& path, const std::string& id, const std::string& payload,
              std::vector<dpt::ZipItem> extra) {
  fs::create_directories(path.parent_path());
  std::vector<dpt::ZipItem> items = {{"pack.json", envelope(id, payload)}, {"courses.json", payload}};
  items.insert(items.end(), extra.begin(), extra.end());
  dpt::write_zip(path, items);
}

void course_zip(const fs::path& path, const std::string& id, uint8_t seed) {
  // The course passes through a temporary file beside the ZIP, named after it and removed again,
  // so that no stray file stays in the scanned folder.
  const fs::path tmp = path.string() + ".course";
  write_course(tmp, seed);
  const std::string course = dpt::slurp(tmp);
  fs::remove(tmp);
  zip_pack(path, id, index(id, one_course("course.svc")), {{"course.svc", course}});
}

std::string parse_error(const fs::path& root, const std::string& payload, sorvex::course_pack::Pack* out,
                        std::vector<sorvex::course_pack::Sound>* sounds) {
  SnesDataPack view{};
  const std::string path = root.string();
  // The ID and title are fixed, so only an index for "pk" gets past the identity check. The view
  // borrows pointers to path and payload, which both outlive the call to parse().
  view.id = "pk";
  view.title = "Pack pk";
  view.path = path.c_str();
  view.payload_format = "sorvex.course-index";
  view.payload = reinterpret_cast<const uint8_t*>(payload.data());
  view.payload_size = payload.size();
  std::vector<sorvex::course_pack::Sound> local;
  std::string primary;
  try {
    sorvex::course_pack::Pack pack = sorvex::course_pack::parse(fs::canonical(root), view, sounds ? *sounds : local,
                                                                primary, root / ".cache", false, false);
    // Reached only if parse() did not throw, so a refusal leaves the caller's pack unchanged.
    if (out) *out = std::move(pack);
    return "";
  } catch (const std::exception& ex) {
    return ex.what();
  }
}

void reset_installed() {
  CpCatalog empty{};
  // Discovering an empty catalog replaces whatever packs the previous test installed. Diagnostics
  // are cleared afterwards, so that nothing from this scan remains.
  SorvexPacksDiscover(&empty, "/nonexistent-sorvex-packs");
  SorvexTracksDiagnosticsClear();
  SorvexTitleCatalogInit();
  SorvexMenuMusicInit();
}

void PackTest::SetUp() {
  dpt::TempDirTest::SetUp();
  reset_installed();
  packs = dir / "packs";
  fs::create_directories(packs);
}

void PackTest::TearDown() {
  cp_catalog_free(&catalog);
  reset_installed();
  dpt::TempDirTest::TearDown();
}

void PackTest::discover() {
  // Frees the previous result first, so a test may call this repeatedly. Clearing the diagnostics
  // makes their count belong to this scan alone.
  cp_catalog_free(&catalog);
  SorvexTracksDiagnosticsClear();
  SorvexPacksDiscover(&catalog, packs.c_str());
}

std::string written_by(bool (*writer)(FILE*)) {
  FILE* f = tmpfile();
  EXPECT_TRUE(writer(f));
  rewind(f);
  std::string text;
  // c is an int because a data byte of 0xFF must stay distinct from EOF.
  for (int c; (c = fgetc(f)) != EOF;) text.push_back((char)c);
  fclose(f);
  return text;
}

// A null value unsets the variable. The old value is copied because setenv may invalidate the
// pointer from getenv, and had_ tells an unset variable from an empty one.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = getenv(name);
  had_ = old != nullptr;
  if (old) old_ = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

void LoaderFixture::SetUp() {
  PackTest::SetUp();
  root = dir / "settings";
  // Must follow PackTest::SetUp(), which assigns packs. The second variable is unset so that a
  // value from the developer's shell cannot affect the tests.
  packs_env_ = std::make_unique<ScopedEnv>("SORVEX_PACKS_DIR", packs.c_str());
  loader_env_ = std::make_unique<ScopedEnv>("SORVEX_PACK_LOADER", nullptr);
}

void LoaderFixture::TearDown() {
  SorvexTracksInit("", 0);
  // The environment is restored in the reverse order of SetUp, before the base class takes down
  // its own state.
  loader_env_.reset();
  packs_env_.reset();
  PackTest::TearDown();
}

// The initializer saves the current directory before the body changes it, and the destructor
// returns there.
ScopedCwd::ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
ScopedCwd::~ScopedCwd() { fs::current_path(old_); }

}  // namespace cpt
