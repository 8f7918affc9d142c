// The ZIP cache: the archive key, extraction with the marker written last,
// reuse, the checks against a replaced archive, the lock between writers
// and the size cap.
#include <string>
#include <thread>
#include <vector>

#include "content/data_pack_internal.h"
#include "content/data_packs.h"
#include "data_pack_test_util.h"
#include "platform/files.h"
#include "base/sha256.h"

namespace dp = sneshalcyn::data_pack;
using namespace dpt;

namespace {

struct Report {
  std::string source, message;
};
void collect(void* user, const char* source, const char* message) {
  static_cast<std::vector<Report>*>(user)->push_back({source, message});
}
const char* const kCaps[] = {"sorvex-course-v1"};

// The key as documented: a running SHA-256 from 32 zero bytes over 64 KiB
// chunks, each step hashing the old digest followed by the chunk.
std::string expected_key(const std::string& bytes) {
  uint8_t digest[32] = {0};
  for (size_t at = 0; at < bytes.size(); at += 65536) {
    std::string block((const char*)digest, 32);
    block += bytes.substr(at, 65536);
    sha256_compute(block.data(), block.size(), digest);
  }
  char text[65];
  sha256_hex(digest, text);
  return text;
}

struct CacheTest : TempDirTest {
  fs::path packs, cache;
  std::vector<SnesDataPacks*> results;
  std::vector<Report> reports;
  uint64_t saved_limit = 0;

  void SetUp() override {
    TempDirTest::SetUp();
    packs = dir / "packs";
    cache = packs / ".cache";
    fs::create_directories(packs);
    saved_limit = snes_data_pack_cache_limit();
    snes_data_pack_set_cache_limit(SNES_DATA_PACK_CACHE_LIMIT_DEFAULT);
  }
  void TearDown() override {
    for (SnesDataPacks* r : results) snes_data_packs_destroy(r);
    snes_data_pack_set_cache_limit(saved_limit);
    TempDirTest::TearDown();
  }
  SnesDataPacks* scan() {
    SnesDataPacks* r = snes_data_packs_scan(packs.c_str(), "sorvex", "sorvex.course-index", kBaseRom, kCaps, 1,
                                            collect, &reports);
    results.push_back(r);
    return r;
  }
  void release(SnesDataPacks* r) {
    for (auto& x : results)
      if (x == r) x = nullptr;
    snes_data_packs_destroy(r);
  }
  // The directory of the pack with this id in a fresh scan ("" on failure).
  std::string directory(const std::string& id, SnesDataPacks** out = nullptr) {
    SnesDataPacks* r = scan();
    if (out) *out = r;
    for (size_t i = 0; i < snes_data_packs_count(r); i++)
      if (id == snes_data_packs_get(r, i)->id) {
        const char* d = snes_data_pack_directory(r, i, cache.c_str(), collect, &reports);
        return d ? d : "";
      }
    return "";
  }
  std::vector<std::string> cache_listing() {
    std::vector<std::string> names;
    for (const auto& de : fs::directory_iterator(cache)) names.push_back(de.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

TEST_F(CacheTest, ExtractsOnceUnderTheArchiveKeyAndReusesIt) {
  // Over 64 KiB of incompressible-ish data, so the key chains several chunks.
  std::string music;
  for (uint32_t i = 0, x = 1; i < 150000; i++) music.push_back((char)((x = x * 1103515245u + 12345u) >> 24));
  make_zip_pack(packs / "p.zip", "zipped", "[]", "inner/", {{"inner/music/a.pcm", music}, {"top.txt", "t"}});
  const std::string key = expected_key(slurp(packs / "p.zip"));

  SnesDataPacks* first = nullptr;
  const std::string d = directory("zipped", &first);
  ASSERT_EQ(d, (fs::canonical(cache) / key / "inner").string()) << (reports.empty() ? "" : reports[0].message);
  EXPECT_EQ(slurp(fs::path(d) / "music" / "a.pcm"), music);
  EXPECT_EQ(slurp(cache / key / "top.txt"), "t");
  EXPECT_EQ(slurp(cache / (key + ".ready")), "1\n");
  // Only the key folder has a 64-hex name: no lock file, temporary folder or
  // marker could be taken for a cached archive.
  EXPECT_EQ(cache_listing(), (std::vector<std::string>{key, key + ".ready", "cache.lock"}));
  // The same result hands back the same text without touching the disk.
  EXPECT_EQ(snes_data_pack_directory(first, 0, "/nonexistent", nullptr, nullptr), d);

  // A second result reuses the folder: a file added meanwhile survives.
  write_file(cache / key / "sentinel", "s");
  EXPECT_EQ(directory("zipped"), d);
  EXPECT_TRUE(fs::exists(cache / key / "sentinel"));

  // A marker whose folder was deleted is not trusted either.
  fs::remove_all(cache / key);
  EXPECT_EQ(directory("zipped"), d);
  EXPECT_EQ(slurp(cache / key / "top.txt"), "t");

  // Without the marker the folder is incomplete: it is replaced whole.
  write_file(cache / key / "sentinel", "s");
  fs::remove(cache / (key + ".ready"));
  EXPECT_EQ(directory("zipped"), d);
  EXPECT_FALSE(fs::exists(cache / key / "sentinel"));
  EXPECT_EQ(slurp(cache / (key + ".ready")), "1\n");
  EXPECT_TRUE(reports.empty());
}

TEST_F(CacheTest, FolderPackIsItsCanonicalFolder) {
  make_folder_pack(packs / "plain", "plain", "[]");
  // Reached through a link: the listed path keeps it, the directory does not.
  fs::create_directory_symlink(packs, dir / "via-link");
  SnesDataPacks* r = snes_data_packs_scan((dir / "via-link").c_str(), "sorvex", "sorvex.course-index", kBaseRom,
                                          kCaps, 1, collect, &reports);
  results.push_back(r);
  ASSERT_EQ(snes_data_packs_count(r), 1u);
  EXPECT_STREQ(snes_data_packs_get(r, 0)->path, (dir / "via-link" / "plain").c_str());
  EXPECT_STREQ(snes_data_pack_directory(r, 0, cache.c_str(), collect, &reports),
               fs::canonical(dir / "packs" / "plain").c_str());
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_EQ(snes_data_pack_directory(r, 1, cache.c_str(), collect, &reports), nullptr);
  EXPECT_EQ(snes_data_pack_directory(nullptr, 0, cache.c_str(), collect, &reports), nullptr);
  EXPECT_EQ(snes_data_pack_directory(r, 0, nullptr, collect, &reports), nullptr);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].source, "");
  EXPECT_EQ(reports[0].message, "Invalid directory request");
  EXPECT_EQ(reports[2].source, (dir / "via-link" / "plain").string());
}

TEST_F(CacheTest, ReplacedArchiveIsCaught) {
  make_zip_pack(packs / "p.zip", "zipped", "[1]");
  SnesDataPacks* r = scan();
  ASSERT_EQ(snes_data_packs_count(r), 1u);
  make_zip_pack(packs / "p.zip", "zipped", "[1]", "moved/");
  EXPECT_EQ(snes_data_pack_directory(r, 0, cache.c_str(), collect, &reports), nullptr);
  make_zip_pack(packs / "p.zip", "zipped", "[2]");
  EXPECT_EQ(snes_data_pack_directory(r, 0, cache.c_str(), collect, &reports), nullptr);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].message, "Archive changed after discovery");
  EXPECT_EQ(reports[1].message, "Cached payload differs from admitted pack");
  EXPECT_EQ(reports[1].source, (packs / "p.zip").string());
  // The failure is not remembered: after the pack is put back it works.
  make_zip_pack(packs / "p.zip", "zipped", "[1]");
  EXPECT_NE(snes_data_pack_directory(r, 0, cache.c_str(), collect, &reports), nullptr);
}

TEST_F(CacheTest, DamagedEntryLeavesNothingBehind) {
  const std::string env = envelope("zipped", "Z", "[]");
  RawEntry damaged = raw_stored("music.pcm", "abcdef");
  damaged.crc ^= 1;
  write_raw_zip(packs / "p.zip", {raw_stored("pack.json", env), raw_stored("courses.json", "[]"), damaged});
  // Debris of an interrupted run: a temporary folder and an unmarked key folder.
  const std::string key = expected_key(slurp(packs / "p.zip"));
  write_file(cache / ".extract-old" / "x", "x");
  write_file(cache / key / "partial", "p");
  EXPECT_EQ(directory("zipped"), "");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "Damaged ZIP asset or checksum");
  EXPECT_FALSE(fs::exists(cache / (key + ".ready")));
  // The failed extraction added nothing: its temporary folder is gone.
  EXPECT_EQ(cache_listing(), (std::vector<std::string>{".extract-old", key, "cache.lock"}));

  write_raw_zip(packs / "p.zip", {raw_stored("pack.json", env), raw_stored("courses.json", "[]"),
                                  raw_stored("music.pcm", "abcdef")});
  const std::string good_key = expected_key(slurp(packs / "p.zip"));
  fs::rename(cache / key, cache / good_key);  // an unmarked folder under the right key
  write_file(cache / (key + ".ready.tmp"), "1");  // a marker torn mid-write
  EXPECT_NE(directory("zipped"), "");
  EXPECT_FALSE(fs::exists(cache / (key + ".ready.tmp")));
  EXPECT_FALSE(fs::exists(cache / good_key / "partial"));
  EXPECT_FALSE(fs::exists(cache / ".extract-old"));
  EXPECT_EQ(slurp(cache / good_key / "music.pcm"), "abcdef");
}

TEST_F(CacheTest, ExtractionRefusesWhatTheDirectoryWalkRefuses) {
  const std::string env = envelope("zipped", "Z", "[]");
  // More data than the header declares, stored and deflated (one stored
  // deflate block of 1000 bytes).
  const std::string data(1000, 'x');
  RawEntry stored = raw_stored("big.bin", data);
  stored.size = 10;
  RawEntry deflated = raw_stored("big.bin", std::string("\x01\xe8\x03\x17\xfc", 5) + data);
  deflated.method = 8;
  deflated.compressed = (uint32_t)deflated.data.size();
  deflated.size = 10;
  deflated.crc = raw_stored("", data).crc;
  for (const RawEntry& liar : {stored, deflated}) {
    reports.clear();
    write_raw_zip(packs / "p.zip", {raw_stored("pack.json", env), raw_stored("courses.json", "[]"), liar});
    EXPECT_EQ(directory("zipped"), "");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "Damaged ZIP asset or checksum");
    EXPECT_EQ(cache_listing(), (std::vector<std::string>{"cache.lock"}));
  }
}

// Writers in several threads (each with its own lock descriptor, as two
// processes would have) extract one archive once and all get its folder.
TEST_F(CacheTest, ConcurrentWritersShareOneExtraction) {
  make_zip_pack(packs / "p.zip", "zipped", "[]", "", {{"music/a.pcm", std::string(300000, 'm')}});
  std::vector<SnesDataPacks*> rs;
  for (int i = 0; i < 6; i++) rs.push_back(scan());
  std::vector<std::string> dirs(rs.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < rs.size(); i++)
    threads.emplace_back([&, i] {
      const char* d = snes_data_pack_directory(rs[i], 0, cache.c_str(), nullptr, nullptr);
      dirs[i] = d ? d : "";
    });
  for (auto& t : threads) t.join();
  for (const std::string& d : dirs) EXPECT_EQ(d, dirs[0]);
  EXPECT_NE(dirs[0], "");
  const std::string key = expected_key(slurp(packs / "p.zip"));
  EXPECT_EQ(cache_listing(), (std::vector<std::string>{key, key + ".ready", "cache.lock"}));
}

// Cap: after an extraction the oldest cached archives go until the cache
// fits, except one a live result uses and the one just extracted.
TEST_F(CacheTest, SizeCapRemovesOldestFirstSparingFoldersInUse) {
  const std::string blob(10000, 'b');
  std::vector<std::string> keys;
  for (const char* id : {"pack-a", "pack-b", "pack-c", "pack-d"}) {
    make_zip_pack(dir / (std::string(id) + ".zip"), id, "[]", "", {{"blob.bin", blob + id}});
    keys.push_back(expected_key(slurp(dir / (std::string(id) + ".zip"))));
  }
  auto materialize = [&](int i, bool keep) {
    fs::remove(packs / "p.zip");
    fs::copy_file(dir / ("pack-" + std::string(1, (char)('a' + i)) + ".zip"), packs / "p.zip");
    SnesDataPacks* r = nullptr;
    EXPECT_NE(directory("pack-" + std::string(1, (char)('a' + i)), &r), "");
    if (!keep) release(r);
  };
  auto cached = [&](int i) { return fs::exists(cache / keys[i]) && fs::exists(cache / (keys[i] + ".ready")); };
  // Room for two archives of about 10 KB.
  snes_data_pack_set_cache_limit(25000);
  fs::create_directories(cache);
  materialize(0, false);
  materialize(1, true);  // stays in use
  fs::last_write_time(cache / (keys[0] + ".ready"), fs::file_time_type::clock::now() - std::chrono::hours(2));
  fs::last_write_time(cache / (keys[1] + ".ready"), fs::file_time_type::clock::now() - std::chrono::hours(3));
  materialize(2, false);  // over the cap: b is older but in use, so a goes
  EXPECT_FALSE(cached(0));
  EXPECT_TRUE(cached(1));
  EXPECT_TRUE(cached(2));
  // A cap smaller than one archive still keeps the one just extracted.
  snes_data_pack_set_cache_limit(1);
  materialize(3, false);
  EXPECT_TRUE(cached(1));  // still in use
  EXPECT_FALSE(cached(2));
  EXPECT_TRUE(cached(3));
  for (const std::string& name : cache_listing()) EXPECT_TRUE(name == "cache.lock" || name.rfind(keys[1], 0) == 0 || name.rfind(keys[3], 0) == 0) << name;
}
