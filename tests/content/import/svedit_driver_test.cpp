// The editor-project compile driver: key file checks, the cache key and
// cache hits, failure ordering, the caller's record and buffer rules, and
// the one sentence each failure becomes (the project named by its path in
// the pack, the key and the file or value as written).
#include <sys/stat.h>

#include <cstring>
#include <set>

#include "content/course.h"
#include "content/import/svedit.h"
#include "base/sha256.h"
#include "tests/content/course_pack_util.h"
#include "svedit_test_util.h"

namespace {

using namespace svt;

// The project as the sentences name it: make_project's, below the root.
const std::string kProject = "proj/course.svm";

class SveditDriver : public SveditTest {
 protected:
  std::string compile(const fs::path& project, SorvexCourse* out = nullptr, size_t msg_size = 256) {
    // Takes the result of calls that look only at the message. It is static, so one record serves
    // them all.
    static SorvexCourse scratch;
    char msg[256];
    // The buffer is filled with a letter so that a failure text has to bring its own terminator.
    memset(msg, 'x', sizeof msg);
    const bool ok = SorvexSveditReadCached(dir.c_str(), project.c_str(), (dir / "cache").c_str(),
                                           out ? out : &scratch, msg, msg_size);
    // An empty string stands for success, which lets the tables list successes and failures alike.
    return ok ? "" : std::string(msg);
  }
  // The key the driver must use, folded here with sha256_compute.
  std::string expected_key(const fs::path& project, const std::string& metadata = "",
                           const std::vector<std::string>& extra = {}) {
    // Reads the inputs under fixed file names beside the project, so it fits only projects that
    // keep those names. The metadata holds second place even when it is empty, and files that only
    // the metadata names go last.
    const fs::path p = project.parent_path();
    std::vector<std::string> inputs = {slurp(project), metadata};
    for (const char* f : {"path.aip", "palette.png", "tiles.png", "sky.gif", "sky.tmx", "minimap.png", "tiles.tsx",
                          "track.tmx"})
      inputs.push_back(slurp(p / f));
    inputs.insert(inputs.end(), extra.begin(), extra.end());
    // Just the first byte is 9; the other 31 are zero. This is the starting value of the chain.
    uint8_t key[32] = {9};
    for (const std::string& in : inputs) {
      // Each round hashes the previous 32-byte key followed by one whole input. The result
      // therefore depends on the order of the inputs and on where each one ends, not just on their
      // joined bytes.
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
    // The file name is computed from the inputs as they are now. Any change to the project folder
    // that is meant to keep the cache hit must be made before this call.
    const fs::path cached = dir / "cache" / (expected_key(project) + ".svc");
    char msg[256];
    EXPECT_TRUE(SorvexCourseFileWrite(cached.c_str(), written, msg, sizeof msg)) << msg;
    return cached;
  }
  // Makes the four pictures impossible to decode. A compile that succeeds afterwards must have
  // come from the cache, and a failure that names something else must have come before decoding.
  void break_pictures(const fs::path& project) {
    for (const char* f : {"palette.png", "tiles.png", "sky.gif", "minimap.png"})
      write_file(project.parent_path() / f, "not a picture");
  }
};

TEST_F(SveditDriver, VersionMustMatchExactly) {
  // Blanks after the value are accepted, but another number or other letter case is not, and the
  // message quotes the value as written. In the last row the key "Version " with a trailing blank
  // must not pass for Version.
  const struct {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string expected;
  } cases[] = {
      {{{"Version", "SVEdit Version 0.9   "}}, ""},
      {{{"Version", "SVEdit Version 1.0"}},
       kProject + " is not an SVEdit 0.9 project (its Version is \"SVEdit Version 1.0\"); export it using SVEdit 1.2.0."},
      {{{"Version", "svedit version 0.9"}},
       kProject + " is not an SVEdit 0.9 project (its Version is \"svedit version 0.9\"); export it using SVEdit 1.2.0."},
      {{{"Version", ""}, {"Version ", "SVEdit Version 0.9"}},
       kProject + " is not an SVEdit project: it has no Version line."},
  };
  for (const auto& c : cases) {
    // Clears the previous project so that no file of it can serve the next row.
    fs::remove_all(dir / "proj");
    EXPECT_EQ(compile(make_project(dir, c.keys)), c.expected);
  }
}

TEST_F(SveditDriver, CacheHitReturnsTheCachedRecordWithoutDecoding) {
  const fs::path project = make_project(dir);
  // The pictures are broken before the cache is seeded because their bytes are part of the key.
  break_pictures(project);
  SorvexCourse written, out;
  seed_cache(project, &written);
  // The fill differs from the cached record, so the comparison below passes only if the whole
  // record was written.
  memset(&out, 0x5A, sizeof out);
  EXPECT_EQ(compile(project, &out), "");
  EXPECT_EQ(memcmp(&out, &written, sizeof out), 0);
}

TEST_F(SveditDriver, OneChangedByteOfAnyInputMisses) {
  for (const char* f : {"course.svm", "path.aip", "palette.png", "tiles.png", "sky.gif", "sky.tmx", "minimap.png",
                        "tiles.tsx", "track.tmx"}) {
    // The cache goes as well, so each round starts with the one file seeded for its own inputs.
    fs::remove_all(dir);
    const fs::path project = make_project(dir);
    break_pictures(project);
    SorvexCourse written, out;
    // The cache is seeded for the inputs as they stand, and only then is one of them changed. The
    // driver must compute another name and not find this file.
    const fs::path cached = seed_cache(project, &written);
    const fs::path changed = project.parent_path() / f;
    // An appended blank line leaves every file's meaning as it was.
    write_file(changed, slurp(changed) + "\n");
    memset(&out, 0x5A, sizeof out);
    // The palette error is the sign of a miss: the driver went on to compile and met the first
    // broken picture. A hit would have returned an empty message.
    EXPECT_EQ(compile(project, &out), kProject + " names PaletteFile palette.png, which cannot be used: Invalid PNG.")
        << f;
    EXPECT_TRUE(fs::exists(cached)) << f;
    // The fill byte is still there, so the failed compile did not touch the caller's record.
    EXPECT_EQ(out.pool[0], 0x5A) << f;
  }
}

TEST_F(SveditDriver, CacheKeyFoldsTheReconstructionTextSecond) {
  using sneshalcyn::svedit::cache_key;
  const std::string project = "p", recon = "r", file = "f";
  uint8_t with[32], without[32], swapped[32];
  cache_key({&project, &recon, &file}, with);
  // Three inputs again, with the file's text standing where the reconstruction text belongs, so a
  // different key must come from the content and not from the number of inputs.
  cache_key({&project, &file, &file}, without);
  // The same three texts with the first two exchanged: order alone has to change the key.
  cache_key({&recon, &project, &file}, swapped);
  uint8_t expected[32] = {9};
  // Folds the same three inputs by hand, so the key is checked against the rule itself and not
  // just against other results of cache_key.
  for (const std::string* in : {&project, &recon, &file}) {
    std::string buf(reinterpret_cast<const char*>(expected), 32);
    buf += *in;
    sha256_compute(buf.data(), buf.size(), expected);
  }
  EXPECT_EQ(memcmp(with, expected, 32), 0);
  EXPECT_NE(memcmp(with, without, 32), 0);
  EXPECT_NE(memcmp(with, swapped, 32), 0);
}

TEST_F(SveditDriver, FailuresBeforeAnyPictureIsDecoded) {
  // With four lines missing, the message names two of them and counts the rest. The file name rows
  // go through the ways a name can be unusable: outside the pack, absolute, absent, a folder or
  // blank.
  const struct {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string extra_file, expected;
  } cases[] = {
      {{{"TrackFile", ""}}, "", kProject + " has no TrackFile line: export the project again from SVEdit."},
      {{{"TrackFile", ""}, {"Music", ""}, {"CycleData", ""}, {"MiniMapFile", ""}},
       "",
       kProject + " has no MiniMapFile, Music and 2 other required lines; it may be cut short: export the project "
                  "again from SVEdit."},
      {{{"ReconstructionFile", "recon.json"}},
       "recon.json",
       kProject + " names ReconstructionFile recon.json, which cannot be used: Empty reconstruction metadata."},
      {{{"PaletteFile", "../../outside.png"}},
       "",
       kProject + " names PaletteFile ../../outside.png, which lies outside the pack's folder."},
      {{{"TilesetFile", "C:\\tiles.png"}},
       "",
       kProject + " names TilesetFile C:\\tiles.png, which is an absolute path: name it relative to the project's "
                  "folder."},
      {{{"MiniMapFile", "gone.png"}}, "", kProject + " names MiniMapFile gone.png, which does not exist in the project's folder."},
      {{{"TilesetFile", "sub"}}, "sub/x.png", kProject + " names TilesetFile sub, which is a folder, not a file."},
      {{{"PaletteFile", " "}}, "", kProject + " gives PaletteFile no file name."},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    const fs::path project = make_project(dir, c.keys);
    break_pictures(project);  // a decoded picture would fail with "Invalid PNG"
    // Writes the file a row needs with no content. That makes recon.json an empty metadata file
    // and "sub" a folder that holds one file.
    if (!c.extra_file.empty()) write_file(project.parent_path() / c.extra_file, "");
    EXPECT_EQ(compile(project), c.expected);
  }
}

TEST_F(SveditDriver, FailureLeavesRecordAndCutsMessage) {
  const fs::path project = make_project(dir, {{"HorizonShade", "Bright"}});
  SorvexCourse out;
  memset(&out, 0xA7, sizeof out);
  SorvexCourse before = out;
  // Ten bytes leave room for nine characters and the terminator, so the sentence is cut after
  // "proj/cour".
  char msg[10];
  EXPECT_FALSE(
      SorvexSveditReadCached(dir.c_str(), project.c_str(), (dir / "cache").c_str(), &out, msg, sizeof msg));
  EXPECT_STREQ(msg, "proj/cour");
  EXPECT_EQ(memcmp(&out, &before, sizeof out), 0);
  // A failed compile does not even create the cache folder.
  EXPECT_FALSE(fs::exists(dir / "cache"));
}

TEST_F(SveditDriver, StepFailuresReachTheCaller) {
  // Each row changes a single key of a valid project. The file rows name a file that exists but is
  // of the wrong kind, so the failure comes from reading its content. The name of 60 letters shows
  // that a long value is cut to 48 characters and "..." in the message.
  const struct {
    std::pair<std::string, std::string> key;
    std::string expected;
  } cases[] = {
      {{"Music", "10"}, kProject + " sets Music to \"10\", which is not a whole number from 0 to 9."},
      {{"MiniMapXOffset", "x"},
       kProject + " sets MiniMapXOffset to \"x\", which is not a whole number from -32768 to 65535."},
      {{"HorizonShade", "Bright"}, kProject + " sets HorizonShade to \"Bright\", which is not Light, Dark or Shadeless."},
      {{"InGameMapName", "A&B"},
       kProject + " sets InGameMapName to \"A&B\", which is not a name of at most 26 characters that the intro can "
                  "show."},
      {{"InGameMapName", std::string(60, 'N')},
       kProject + " sets InGameMapName to \"" + std::string(48, 'N') +
           "...\", which is not a name of at most 26 characters that the intro can show."},
      {{"AiPathFile", "tiles.tsx"}, kProject + " names AiPathFile tiles.tsx, which cannot be used: Missing main AI path."},
      {{"PaletteFile", "minimap.png"},
       kProject + " names PaletteFile minimap.png, which cannot be used: Expected 16x7 palette."},
      {{"HorizonTileMapFile", "tiles.tsx"},
       kProject + " names HorizonTileMapFile tiles.tsx, which cannot be used: Missing Tiled layer: Foreground."},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    EXPECT_EQ(compile(make_project(dir, {c.key})), c.expected) << c.key.first;
  }
}

// The project file itself: missing, not text, not key lines, a key twice, cut short.
TEST_F(SveditDriver, ProjectFileFaultsNameTheProject) {
  // The binary row passes its length of 30 because the text contains a zero byte, where a plain
  // literal would end. The "# exported" row shows that there is no comment syntax and that the
  // blank line above it is counted. The last row ends without an equals sign or a line break,
  // which is reported as a file cut short.
  const struct {
    std::string bytes, expected;  // no bytes: no file
  } cases[] = {
      {"", "none.svm does not exist."},
      {std::string("Version=SVEdit Version 0.9\n\0\x01\xFF", 30),
       "none.svm is not an SVEdit project: it holds binary data, not KEY=VALUE lines."},
      {"Version=SVEdit Version 0.9\n\n  # exported  \n", "none.svm is not an SVEdit project: its line 3 is not a KEY=VALUE line."},
      {"Version=SVEdit Version 0.9\nMusic=1\nMusic=2\n", "none.svm sets Music twice (lines 2 and 3); keep one."},
      {"Version=SVEdit Version 0.9\nMusic=1\nHorizonSh",
       "none.svm stops in the middle of line 3 (\"HorizonSh\"); it may be cut short: export the project again from "
       "SVEdit."},
  };
  for (const auto& c : cases) {
    // The rows share one file name, so the file left by the previous row has to go first.
    fs::remove(dir / "none.svm");
    if (!c.bytes.empty()) write_file(dir / "none.svm", c.bytes);
    EXPECT_EQ(compile(dir / "none.svm"), c.expected);
  }
}

// The cache folder's file names.
std::set<std::string> cached_names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  // The error code form does not throw when the folder is missing; the loop then does not run and
  // the set is empty. Tests can thus check that nothing was cached without knowing whether the
  // folder exists.
  for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
  return names;
}

// A project plus its reconstruction file, named by the project.
fs::path with_metadata(const fs::path& dir, const std::string& json,
                       std::vector<std::pair<std::string, std::string>> keys = {}) {
  keys.emplace_back("ReconstructionFile", "recon.json");
  const fs::path project = make_project(dir, keys);
  // The metadata is written after make_project, which sets up the folder it goes into.
  write_file(project.parent_path() / "recon.json", json);
  return project;
}

TEST_F(SveditDriver, WholeProjectCompilesValidatesAndHitsTheCacheByteForByte) {
  auto plain = std::make_unique<SorvexCourse>(), again = std::make_unique<SorvexCourse>();
  const fs::path project = make_project(dir);
  ASSERT_EQ(compile(project, plain.get()), "");
  char msg[256];
  EXPECT_TRUE(SorvexCourseValidate(plain.get(), msg, sizeof msg)) << msg;
  EXPECT_EQ(plain->terrain[1], 0x80);            // the TSX's MAIN tile
  EXPECT_EQ(plain->terrain[256 + 1], 0x80);      // and DIRT
  EXPECT_EQ(plain->shortcuts[16], 7);            // the landing's value
  EXPECT_EQ(plain->chunk_bytes, 512u + 5 * 32);  // four marked chunks and the empty one
  // Comparing the whole set also proves that no temporary file stays behind.
  EXPECT_EQ(cached_names(dir / "cache"), std::set<std::string>{expected_key(project) + ".svc"});
  ASSERT_EQ(compile(project, again.get()), "");
  // The second call finds the cache file just checked, so a record from the cache must equal the
  // compiled one in every byte.
  EXPECT_EQ(memcmp(plain.get(), again.get(), sizeof *plain), 0);

  // With metadata: a fresh group applies and the result is cached the same way.
  const std::string json = recon_json({{"setting", {{"TrackFile", file_digest(project.parent_path() / "track.tmx")}},
                                        {{"Music", "\"3\""}}, {{"setting", "69"}}}});
  // The digest in the JSON was taken from the first project's track.tmx. The folder can be rebuilt
  // because the new project has the same track, so the group still counts as fresh.
  fs::remove_all(dir);
  const fs::path recon = with_metadata(dir, json);
  auto fresh = std::make_unique<SorvexCourse>();
  ASSERT_EQ(compile(recon, fresh.get()), "");
  EXPECT_TRUE(SorvexCourseValidate(fresh.get(), msg, sizeof msg)) << msg;
  // 69 comes from the group's own field. Without an applied group the project's setting is 0xC0 |
  // 3, which FilesOnlyTheMetadataNamesAreInTheCacheKey expects for a stale one.
  EXPECT_EQ(fresh->settings, 69);
  // Only the metadata's own key names a file the key reads anyway.
  EXPECT_EQ(cached_names(dir / "cache"), std::set<std::string>{expected_key(recon, json) + ".svc"});
  ASSERT_EQ(compile(recon, again.get()), "");
  // The record taken from the cache already contains the overrides, so they are not lost on the
  // second call.
  EXPECT_EQ(memcmp(fresh.get(), again.get(), sizeof *fresh), 0);
}

TEST_F(SveditDriver, CacheWriteGoesThroughTmpAndKeepsOldFiles) {
  const fs::path project = make_project(dir);
  // The temporary file's name is the final name plus ".tmp". The test blocks exactly that name
  // with a folder, and the entry inside keeps it from being removed as an empty one.
  const std::string first = expected_key(project) + ".svc";
  // A folder where the temporary file belongs: no cache file, still a course.
  fs::create_directories(dir / "cache" / (first + ".tmp") / "x");
  auto out = std::make_unique<SorvexCourse>();
  memset(out.get(), 0x5A, sizeof *out);
  ASSERT_EQ(compile(project, out.get()), "");
  // The fill was 0x5A, so a zero here shows that the record was filled although it could not be
  // cached.
  EXPECT_EQ(out->filler1, 0);
  EXPECT_EQ(cached_names(dir / "cache"), std::set<std::string>{first + ".tmp"});
  // Removes the blocking folder so that the next compile can store its result.
  fs::remove_all(dir / "cache");

  ASSERT_EQ(compile(project), "");
  EXPECT_EQ(cached_names(dir / "cache"), std::set<std::string>{first});
  // The added line changes the key, so the next compile writes under a second name and the first
  // file must remain.
  write_file(project, slurp(project) + "\n");
  const std::string second = expected_key(project) + ".svc";
  ASSERT_EQ(compile(project), "");
  EXPECT_EQ(cached_names(dir / "cache"), (std::set<std::string>{first, second}));
}

TEST_F(SveditDriver, UncreatableCacheFolderStillFillsTheRecord) {
  const fs::path project = make_project(dir);
  auto expected = std::make_unique<SorvexCourse>(), out = std::make_unique<SorvexCourse>();
  ASSERT_EQ(compile(project, expected.get()), "");
  // A regular file takes the place of the parent folder, so "blocked/courses" cannot be created.
  write_file(dir / "blocked", "a file where the cache folder should be");
  char msg[256];
  // This call uses another cache path than the one before it, so it cannot find the course stored
  // there and has to compile. Being unable to store the result does not count as a failure.
  ASSERT_TRUE(SorvexSveditReadCached(dir.c_str(), project.c_str(), (dir / "blocked" / "courses").c_str(), out.get(),
                                     msg, sizeof msg))
      << msg;
  EXPECT_EQ(memcmp(expected.get(), out.get(), sizeof *out), 0);
}

TEST_F(SveditDriver, InvalidFinishedRecordReportsTheValidator) {
  std::vector<uint8_t> zero(sizeof(SorvexCourse), 0);
  auto layout = group_fields("layout", zero.data());
  // Field 3 is picked by position, so this depends on the order in which group_fields returns the
  // layout fields. The rest of the layout is taken from a zeroed record.
  layout[3].second = "100";  // block_size
  const fs::path project = with_metadata(dir, recon_json({{"layout", {}, {}, layout}}));
  auto out = std::make_unique<SorvexCourse>();
  memset(out.get(), 0xA7, sizeof *out);
  // The group lists no inputs that could make it stale, so it is applied and the fault shows only
  // when the finished record is validated. The message therefore blames the project as a whole and
  // no single file.
  EXPECT_EQ(compile(project, out.get()),
            kProject + " compiles to a course the game cannot use: Invalid course resource bounds or metadata.");
  // Both bytes still hold the fill: the record is handed over only after validation, and a refused
  // one is not cached either.
  EXPECT_EQ(out->pool[0], 0xA7);
  EXPECT_EQ(out->filler1, 0xA7);
  EXPECT_TRUE(cached_names(dir / "cache").empty());
}

TEST_F(SveditDriver, FreshGroupsOverrideWhatTheProjectProduced) {
  auto plain = std::make_unique<SorvexCourse>();
  ASSERT_EQ(compile(make_project(dir), plain.get()), "");
  // A record that differs from the compile in every overridable group.
  SorvexCourse want = *plain;
  // Each change below moves a field away from what the project compiles to. A group that was not
  // applied would then show up in the comparison at the end.
  want.checkpoints[0] ^= 0x55;
  want.checkpoint_last = 1;
  want.shortcuts[16] = 99;
  want.terrain[9] = 0x21;
  memset(want.sky_graphics, 0x3C, sizeof want.sky_graphics);
  want.sky_back[1] = 4, want.sky_front[2] = 5;
  want.name[6] = char(0x64);
  want.settings = 0x42;
  want.gradient = 0xA3;
  want.has_palette_cycles = 1, want.palette_cycle_count = 1, want.palette_cycles[0] = 32;
  // The field table works with byte offsets into the record, so both records are viewed as plain
  // bytes.
  const uint8_t* w = reinterpret_cast<const uint8_t*>(&want);
  std::vector<ReconGroup> groups;
  for (const char* g : {"checkpoints", "shortcuts", "terrain", "horizon_tiles", "horizon_map", "intro", "setting",
                        "gradient", "cycles"})
    groups.push_back({g, {}, {}, group_fields(g, w)});
  // One stale group: its recorded input no longer matches.
  groups.push_back({"layout", {}, {{"Music", "\"4\""}}, group_fields("layout", w)});
  // Alters one character of the stale group's data. Its layout would otherwise equal the compiled
  // one, and applying it by mistake would go unnoticed.
  groups.back().fields[0].second[1] = 'f';
  fs::remove_all(dir);
  auto out = std::make_unique<SorvexCourse>();
  ASSERT_EQ(compile(with_metadata(dir, recon_json(groups)), out.get()), "");
  const uint8_t* got = reinterpret_cast<const uint8_t*>(out.get());
  // Goes through the whole field table: fields of fresh groups must have the wanted values, and
  // those of the stale layout group must still be as the project compiled them.
  for (const ReconField& f : kReconFields)
    EXPECT_EQ(memcmp(got + f.offset, w + f.offset, f.size), 0) << f.group << "." << f.name;
}

TEST_F(SveditDriver, LayoutGroupReplacesTheEncodingButNotTheTileCheck) {
  auto plain = std::make_unique<SorvexCourse>();
  ASSERT_EQ(compile(make_project(dir), plain.get()), "");
  // The group holds the layout of the plain project, while the track compiled below is a different
  // one. If the result equals the plain layout, it came from the metadata.
  const std::string json =
      recon_json({{"layout", {}, {}, group_fields("layout", reinterpret_cast<const uint8_t*>(plain.get()))}});
  // More distinct metatiles than the pool holds: only the encoding refuses it.
  std::vector<uint32_t> cells = track_cells();
  // 2400 is i split by 199 into remainder and quotient, so no two values of i give the same pair.
  // For i = 200 the tiles are 0, 3, 3, 2. The highest tile number used is 200.
  for (uint32_t i = 0; i < 2400; ++i) {
    const uint32_t v[4] = {0, 2 + i % 199, 2 + i / 199, 2};
    // The three arguments are i written in steps of 256, 16 and 1, so each metatile gets a place
    // of its own; i = 300 gives 1, 2 and 12.
    track_metatile(cells, i / 256, i / 16 % 16, i % 16, v);
  }
  // The same track fails without metadata and passes with it, since the ready layout takes the
  // place of the encoding. The flipped tile is refused even with metadata, so the tile check does
  // not depend on the encoding being used.
  const struct {
    bool flipped, metadata;
    std::string error;
  } cases[] = {
      {false, false, kProject + " names TrackFile track.tmx, which cannot be used: Track exceeds tile pool limit."},
      {false, true, ""},
      {true, true,
       kProject + " names TrackFile track.tmx, which cannot be used: Unsupported flipped or out-of-range track tile."},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    const fs::path project = c.metadata ? with_metadata(dir, json) : make_project(dir);
    std::vector<uint32_t> track = cells;
    // Tiled keeps its flip flags in the top bits of a cell, and the highest bit stands for a
    // horizontal flip. One such cell is enough for the refusal.
    if (c.flipped) track[1024 * 511] = 0x80000001u;
    write_file(project.parent_path() / "track.tmx", track_tmx(track));
    auto out = std::make_unique<SorvexCourse>();
    EXPECT_EQ(compile(project, out.get()), c.error);
    if (c.error.empty()) {
      // One comparison spans four members, which relies on pool, chunk_map, row_pointers and rows
      // following each other in this order without gaps. Moving them in the record means changing
      // this line.
      EXPECT_EQ(memcmp(out->pool, plain->pool, sizeof out->pool + sizeof out->chunk_map + sizeof out->row_pointers +
                                                     sizeof out->rows),
                0);
      EXPECT_EQ(out->row_bytes, plain->row_bytes);
    }
  }
}

TEST_F(SveditDriver, FilesOnlyTheMetadataNamesAreInTheCacheKey) {
  // The digest is taken when the helper is called, so the file must already hold the content that
  // is to count as fresh.
  const auto group = [&](const fs::path& extra) {
    return recon_json({{"setting", {{"Extra", file_digest(extra)}}, {}, {{"setting", "17"}}}});
  };
  fs::path project = make_project(dir);
  write_file(project.parent_path() / "extra.txt", "one");
  const std::string json = group(project.parent_path() / "extra.txt");
  // The first project served only to produce the digest. The folder is built again because the
  // project must now name the metadata and the extra file.
  fs::remove_all(dir);
  project = with_metadata(dir, json, {{"Extra", "extra.txt"}});
  // The same text as before, so the digest in the metadata matches and the group applies.
  write_file(project.parent_path() / "extra.txt", "one");
  auto out = std::make_unique<SorvexCourse>();
  ASSERT_EQ(compile(project, out.get()), "");
  EXPECT_EQ(out->settings, 17);
  // The extra file's content is folded in after the fixed inputs. If it were left out, the edit
  // below would find the old course in the cache and return 17.
  const std::string first = expected_key(project, json, {"one"}) + ".svc";
  EXPECT_EQ(cached_names(dir / "cache"), std::set<std::string>{first});
  // The edit makes the group stale: a new compile, not the cached course.
  write_file(project.parent_path() / "extra.txt", "two");
  ASSERT_EQ(compile(project, out.get()), "");
  // With the group stale, the setting is again the one the project itself produces, 0xC0 | 3 =
  // 195.
  EXPECT_EQ(out->settings, 0xC0 | 3);
  // Project and metadata text are unchanged, so the two names differ only through the extra file,
  // and the older course stays in the folder.
  EXPECT_EQ(cached_names(dir / "cache"), (std::set<std::string>{first, expected_key(project, json, {"two"}) + ".svc"}));
}

}  // namespace
