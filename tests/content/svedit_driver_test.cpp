// The editor-project compile driver: key file checks, the cache key and
// cache hits, failure ordering, and the caller's record and buffer rules.
#include <sys/stat.h>

#include <cstring>

#include "content/course.h"
#include "content/svedit.h"
#include "runtime/sha256.h"
#include "course_pack_util.h"
#include "svedit_test_util.h"

namespace {

using namespace svt;

// The tests build editor projects under the fixture's directory, run them through
// SorvexSveditReadCached and compare its message, where compile turns success into an empty
// string. Cache tests plant a valid record under the key that expected_key computes; with the
// pictures ruined beforehand, the result tells whether the driver used that record or went on to
// decode. The table tests delete the project or the whole directory before each row, so no project
// file carries over.
class SveditDriver : public SveditTest {
 protected:
  // The buffer starts full of 'x' with no terminator, so the text compares equal only if the
  // driver ends it itself. msg_size must not exceed the 256 bytes of msg. Calls without an out
  // share one static record.
  std::string compile(const fs::path& project, SorvexCourse* out = nullptr, size_t msg_size = 256) {
    static SorvexCourse scratch;
    char msg[256];
    memset(msg, 'x', sizeof msg);
    const bool ok = SorvexSveditReadCached(dir.c_str(), project.c_str(), (dir / "cache").c_str(),
                                           out ? out : &scratch, msg, msg_size);
    return ok ? "" : std::string(msg);
  }
  // The key the driver must use, folded here with sha256_compute.
  std::string expected_key(const fs::path& project) {
    const fs::path p = project.parent_path();
    // Order is part of the key: project text, the reconstruction slot, then the component files.
    // The second slot takes a hashing round of its own, so dropping it would change the result.
    std::vector<std::string> inputs = {slurp(project), ""};
    for (const char* f : {"path.aip", "palette.png", "tiles.png", "sky.gif", "sky.tmx", "minimap.png", "tiles.tsx",
                          "track.tmx"})
      inputs.push_back(slurp(p / f));
    uint8_t key[32] = {9};
    for (const std::string& in : inputs) {
      // Each round hashes the previous 32-byte digest followed by the input. The explicit length
      // keeps zero bytes in the digest from ending the string.
      std::string buf(reinterpret_cast<const char*>(key), 32);
      buf += in;
      sha256_compute(buf.data(), buf.size(), key);
    }
    char hex[65];
    sha256_hex(key, hex);
    return hex;
  }
  // A valid course file where the driver will look for this project.
  fs::path seed_cache(const fs::path& project, SorvexCourse* written) {
    *written = cpt::course_record(3);
    fs::create_directories(dir / "cache");
    // The name comes from the files as they are now, so any edit meant to be part of a hit must be
    // made before seeding.
    const fs::path cached = dir / "cache" / (expected_key(project) + ".svc");
    char msg[256];
    EXPECT_TRUE(SorvexCourseFileWrite(cached.c_str(), written, msg, sizeof msg)) << msg;
    return cached;
  }
  // Call this before seed_cache, because the pictures' bytes are folded into the key.
  void break_pictures(const fs::path& project) {
    for (const char* f : {"palette.png", "tiles.png", "sky.gif", "minimap.png"})
      write_file(project.parent_path() / f, "not a picture");
  }
};

TEST_F(SveditDriver, VersionMustMatchExactly) {
  const struct {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string expected;
  } cases[] = {
      {{{"Version", "SVEdit Version 0.9   "}}, ""},
      {{{"Version", "SVEdit Version 1.0"}}, "Unsupported SVM revision; export using SVEdit 1.2.0"},
      {{{"Version", "svedit version 0.9"}}, "Unsupported SVM revision; export using SVEdit 1.2.0"},
      {{{"Version", ""}, {"Version ", "SVEdit Version 0.9"}}, "map::at"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir / "proj");
    EXPECT_EQ(compile(make_project(dir, c.keys)), c.expected);
  }
}

TEST_F(SveditDriver, CacheHitReturnsTheCachedRecordWithoutDecoding) {
  const fs::path project = make_project(dir);
  break_pictures(project);
  SorvexCourse written, out;
  seed_cache(project, &written);
  // The fill makes the full comparison fail if a hit leaves any differing byte unwritten.
  memset(&out, 0x5A, sizeof out);
  EXPECT_EQ(compile(project, &out), "");
  EXPECT_EQ(memcmp(&out, &written, sizeof out), 0);
}

TEST_F(SveditDriver, OneChangedByteOfAnyInputMisses) {
  for (const char* f : {"course.svm", "path.aip", "palette.png", "tiles.png", "sky.gif", "sky.tmx", "minimap.png",
                        "tiles.tsx", "track.tmx"}) {
    fs::remove_all(dir);
    const fs::path project = make_project(dir);
    break_pictures(project);
    SorvexCourse written, out;
    const fs::path cached = seed_cache(project, &written);
    const fs::path changed = project.parent_path() / f;
    // An appended blank line leaves every file's meaning as it was.
    write_file(changed, slurp(changed) + "\n");
    // The file changed after seeding, so the stored entry has the old key. "Invalid PNG" proves
    // the miss, and the failed compile must neither delete that entry nor touch the caller's
    // record.
    memset(&out, 0x5A, sizeof out);
    EXPECT_EQ(compile(project, &out), "Invalid PNG") << f;
    EXPECT_TRUE(fs::exists(cached)) << f;
    EXPECT_EQ(out.pool[0], 0x5A) << f;
  }
}

TEST_F(SveditDriver, CacheKeyFoldsTheReconstructionTextSecond) {
  using sneshalcyn::svedit::cache_key;
  const std::string project = "p", recon = "r", file = "f";
  uint8_t with[32], without[32], swapped[32];
  cache_key({&project, &recon, &file}, with);
  // This puts the file text where the reconstruction text belongs, so a key that ignored the
  // second input would be caught.
  cache_key({&project, &file, &file}, without);
  cache_key({&recon, &project, &file}, swapped);
  uint8_t expected[32] = {9};
  for (const std::string* in : {&project, &recon, &file}) {
    std::string buf(reinterpret_cast<const char*>(expected), 32);
    buf += *in;
    sha256_compute(buf.data(), buf.size(), expected);
  }
  EXPECT_EQ(memcmp(with, expected, 32), 0);
  EXPECT_NE(memcmp(with, without, 32), 0);
  EXPECT_NE(memcmp(with, swapped, 32), 0);
}

// Any message other than "Invalid PNG" shows that the check ran before decoding. In the third row,
// two steps up from proj leave dir, the pack root; one step would still be inside it.
TEST_F(SveditDriver, FailuresBeforeAnyPictureIsDecoded) {
  const struct {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string extra_file, expected;
  } cases[] = {
      {{{"TrackFile", ""}}, "", "map::at"},
      {{{"ReconstructionFile", "recon.json"}}, "recon.json", "Empty reconstruction metadata"},
      {{{"PaletteFile", "../../outside.png"}}, "", "Component escapes pack"},
      {{{"TilesetFile", "C:\\tiles.png"}}, "", "Absolute component path"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    const fs::path project = make_project(dir, c.keys);
    break_pictures(project);  // a decoded picture would fail with "Invalid PNG"
    if (!c.extra_file.empty()) write_file(project.parent_path() / c.extra_file, "");
    EXPECT_EQ(compile(project), c.expected);
  }
}

TEST_F(SveditDriver, FailureLeavesRecordAndCutsMessage) {
  const fs::path project = make_project(dir, {{"HorizonShade", "Bright"}});
  SorvexCourse out;
  memset(&out, 0xA7, sizeof out);
  SorvexCourse before = out;
  // Ten bytes hold nine characters and the terminator, hence "Unknown h".
  char msg[10];
  EXPECT_FALSE(
      SorvexSveditReadCached(dir.c_str(), project.c_str(), (dir / "cache").c_str(), &out, msg, sizeof msg));
  EXPECT_STREQ(msg, "Unknown h");
  EXPECT_EQ(memcmp(&out, &before, sizeof out), 0);
  EXPECT_FALSE(fs::exists(dir / "cache"));
}

// The pictures stay intact here, so steps after decoding can be reached. The last three rows name
// files that exist but have the wrong content, and "stol" is the standard library's own exception
// text.
TEST_F(SveditDriver, StepFailuresReachTheCaller) {
  const struct {
    std::pair<std::string, std::string> key;
    std::string expected;
  } cases[] = {
      {{"Music", "10"}, "Numeric value out of range"},
      {{"MiniMapXOffset", "x"}, "stol"},
      {{"InGameMapName", "A&B"}, "Unsupported intro glyph; provide an explicit glyph resource"},
      {{"AiPathFile", "tiles.tsx"}, "Missing main AI path"},
      {{"PaletteFile", "minimap.png"}, "Expected 16x7 palette"},
      {{"HorizonTileMapFile", "tiles.tsx"}, "Missing Tiled layer: Foreground"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    EXPECT_EQ(compile(make_project(dir, {c.key})), c.expected) << c.key.first;
  }
}

TEST_F(SveditDriver, MissingProjectIsTheFileSystemsMessage) {
  const std::string msg = compile(dir / "none.svm");
  EXPECT_NE(msg.find("No such file or directory"), std::string::npos) << msg;
}

}  // namespace
