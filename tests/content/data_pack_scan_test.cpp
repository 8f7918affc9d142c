// The data-pack scan: candidates, their order, the payload budget, duplicate
// ids, and the flat interface over the result.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/data_pack_internal.h"
#include "content/data_packs.h"
#include "data_pack_test_util.h"

namespace dp = sneshalcyn::data_pack;
using namespace dpt;

namespace {

// One callback call. The source is a path for a scan and the requested file name for a read.
struct Report {
  std::string source, message;
  bool operator==(const Report& o) const { return source == o.source && message == o.message; }
};
// Lets GoogleTest print a failed comparison of reports as text. It has to stay in the namespace of
// Report to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Report& r) { return os << r.source << ": " << r.message; }

// The user pointer must be the address of a vector of Report. Both strings are copied, so the list
// does not depend on the lifetime of the callback's pointers. A std::string cannot be built from
// null, so a missing source has to arrive as "".
void collect(void* user, const char* source, const char* message) {
  static_cast<std::vector<Report>*>(user)->push_back({source, message});
}

const char* const kCaps[] = {"sorvex-course-v1"};

// Owns the latest scan result and collects its reports. Pointers got from snes_data_packs_get
// belong to that result and must not be used after the next scan().
struct ScanTest : TempDirTest {
  std::vector<Report> reports;
  SnesDataPacks* result = nullptr;
  // The budget outlives a single scan, so the value found at the start is put back at the end and
  // a scaled-down one cannot leak into another test.
  uint64_t saved_budget = 0;

  void SetUp() override {
    TempDirTest::SetUp();
    // The setter returns the previous budget, so one call both saves the old value and sets the
    // full one.
    saved_budget = dp::setScanPayloadBudget(SNES_DATA_PACKS_PAYLOAD_BUDGET);
  }
  // GoogleTest runs this after a failed ASSERT too, so the result is freed and the budget restored
  // on that path as well.
  void TearDown() override {
    snes_data_packs_destroy(result);
    dp::setScanPayloadBudget(saved_budget);
    TempDirTest::TearDown();
  }
  SnesDataPacks* scan(const fs::path& packs, const char* const* caps = kCaps, size_t count = 1) {
    // Frees the result of the scan before, which lets a test scan repeatedly without cleaning up.
    // The first call passes null, which destroy accepts.
    snes_data_packs_destroy(result);
    // Starts with no reports, so a test can compare the whole list with what this one scan said.
    reports.clear();
    result = snes_data_packs_scan(packs.c_str(), "sorvex", "sorvex.course-index", kBaseRom, caps, count, collect,
                                  &reports);
    return result;
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    // After a failed scan result is null and the count is 0, so this returns an empty list.
    for (size_t i = 0; i < snes_data_packs_count(result); i++) out.push_back(snes_data_packs_get(result, i)->id);
    return out;
  }
  std::string p(const std::string& name) { return (dir / name).string(); }
};

}  // namespace

TEST_F(ScanTest, MissingFolderIsEmptyAndAFileIsFatal) {
  // A folder that does not exist gives a valid, empty result without a report. Null is kept for a
  // scan that fails as a whole, as with the plain file below.
  ASSERT_NE(scan(dir / "nothing"), nullptr);
  EXPECT_EQ(snes_data_packs_count(result), 0u);
  EXPECT_TRUE(reports.empty());
  write_file(dir / "file", "x");
  EXPECT_EQ(scan(dir / "file"), nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].source, p("file"));
}

TEST_F(ScanTest, WhatCountsAsACandidate) {
  // Names starting with a dot are passed over silently, although these three packs are well
  // formed: none of them shows up in the expected reports.
  make_folder_pack(dir / ".cache", "hidden-a", "1");
  make_folder_pack(dir / ".git", "hidden-b", "2");
  make_zip_pack(dir / ".x.zip", "hidden-c", "3");
  make_folder_pack(dir / "good", "good", "4");
  // A folder without pack.json is not a candidate and gives no report. A folder whose pack.json is
  // itself a directory is one, and fails on loading.
  fs::create_directories(dir / "no-envelope");
  write_file(dir / "no-envelope" / "courses.json", "[]");
  fs::create_directories(dir / "folder-envelope" / "pack.json");
  // The .zip ending matches in any letter case, so the first two names are opened and reported as
  // broken archives. The other three do not end in .zip and are ignored.
  for (const char* name : {"A.ZIP", "b.Zip", "c.zip.part", "d.zipx", "e.txt"}) write_file(dir / name, "junk");
  // Links are followed, so the same pack is found under two names. Its ID then occurs twice and
  // both finds are refused, which leaves no pack at all.
  fs::create_directory_symlink(dir / "good", dir / "link-to-good");
  ASSERT_NE(scan(dir), nullptr);
  const std::vector<Report> expected = {
      {p("A.ZIP"), "Cannot open ZIP"},
      {p("b.Zip"), "Cannot open ZIP"},
      {p("folder-envelope"), "Missing pack file"},
      {p("good"), "Duplicate pack ID: remove one copy"},
      {p("link-to-good"), "Duplicate pack ID: remove one copy"},
  };
  EXPECT_EQ(reports, expected);
  EXPECT_TRUE(ids().empty());
}

TEST_F(ScanTest, LoadsInNameOrderAndReturnsInIdOrder) {
  // The payload files are left out at first, so each load fails and the order of the reports shows
  // the order of loading.
  write_file(dir / "a-pack" / "pack.json", envelope("zeta", "Z", "z"));
  write_file(dir / "b-pack" / "pack.json", envelope("alpha", "A", "a"));
  ASSERT_NE(scan(dir), nullptr);
  EXPECT_EQ(reports, (std::vector<Report>{{p("a-pack"), "Missing pack file"}, {p("b-pack"), "Missing pack file"}}));
  write_file(dir / "a-pack" / "courses.json", "z");
  write_file(dir / "b-pack" / "courses.json", "a");
  ASSERT_NE(scan(dir), nullptr);
  EXPECT_TRUE(reports.empty());
  // Loading went a-pack (zeta), then b-pack (alpha); the result is sorted by ID, so index 0 is the
  // pack from b-pack.
  EXPECT_EQ(ids(), (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_STREQ(snes_data_packs_get(result, 0)->path, p("b-pack").c_str());
}

// Names compare by UTF-16 code units: a character above U+FFFF (a surrogate
// pair, from 0xD800) sorts before U+FF5E, though its UTF-8 bytes sort after.
TEST_F(ScanTest, CandidateOrderIsUtf16CodeUnitOrder) {
  // The fourth name is U+1F600, in UTF-16 D83D DE00, and the fifth is U+FF5E. D83D is below FF5E,
  // but the first UTF-8 byte F0 is above EF, so a plain byte sort would swap the two.
  const std::vector<std::string> names = {"Z", "a", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xef\xbd\x9e"};
  // An empty pack.json is enough to make a folder a candidate and also makes it fail, so each name
  // leaves one report in load order.
  for (const std::string& n : names) write_file(dir / n / "pack.json", "");
  ASSERT_NE(scan(dir), nullptr);
  std::vector<std::string> order;
  for (const Report& r : reports) order.push_back(fs::path(r.source).filename().string());
  EXPECT_EQ(order, (std::vector<std::string>{"Z", "a", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xef\xbd\x9e"}));
}

TEST_F(ScanTest, AtMost128Candidates) {
  // p0 to p127 make 128 candidates. They count although none can load, because the limit applies
  // to candidates and not to admitted packs.
  for (int i = 0; i < 128; i++) write_file(dir / ("p" + std::to_string(i)) / "pack.json", "");
  ASSERT_NE(scan(dir), nullptr);
  EXPECT_EQ(reports.size(), 128u);
  write_file(dir / "p128" / "pack.json", "");
  // p128 is the 129th and the whole scan fails. The single report shows that the count is checked
  // before any candidate is loaded; otherwise there would be load errors too.
  EXPECT_EQ(scan(dir), nullptr);
  EXPECT_EQ(reports, (std::vector<Report>{{dir.string(), "Too many pack candidates"}}));
}

TEST_F(ScanTest, DuplicateIdsAreRefusedTogether) {
  make_folder_pack(dir / "one", "same", "x");
  // A folder and a ZIP with the same ID and payload still clash. Neither copy wins, and the
  // unrelated pack stays.
  make_zip_pack(dir / "two.zip", "same", "x");
  make_folder_pack(dir / "three", "other", "y");
  ASSERT_NE(scan(dir), nullptr);
  EXPECT_EQ(reports, (std::vector<Report>{{p("one"), "Duplicate pack ID: remove one copy"},
                                          {p("two.zip"), "Duplicate pack ID: remove one copy"}}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"other"}));
}

// The budget rule with the budget scaled down: 120-byte payloads stand for
// 120 MiB ones (the full-size run is ScanSlow below).
TEST_F(ScanTest, PayloadBudgetAdmitsWhatStillFits) {
  // Four payloads make 480 and the fifth would make 600, so p5 is refused. Its size is not added,
  // and p6 still fits with 480 + 30 = 510: the scan goes on after a refusal.
  dp::setScanPayloadBudget(512);
  for (int i = 1; i <= 6; i++)
    make_folder_pack(dir / ("p" + std::to_string(i)), "pack-" + std::to_string(i), std::string(i < 6 ? 120 : 30, 'x'));
  ASSERT_NE(scan(dir), nullptr);
  EXPECT_EQ(reports, (std::vector<Report>{{p("p5"), "Catalog payload limit exceeded"}}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"pack-1", "pack-2", "pack-3", "pack-4", "pack-6"}));
}

TEST_F(ScanTest, DuplicatesCountAgainstTheBudgetRefusedPacksDoNot) {
  // a and b take 240 of the 300, though both are dropped later as duplicates. c has no payload
  // file and takes nothing. d would make 310 and is refused; e makes exactly 300 and fits.
  // Counting c's 50 would have pushed e out.
  dp::setScanPayloadBudget(300);
  make_folder_pack(dir / "a", "dup", std::string(120, 'a'));
  make_folder_pack(dir / "b", "dup", std::string(120, 'a'));
  write_file(dir / "c" / "pack.json", envelope("refused", "R", std::string(50, 'c')));  // no payload file
  make_folder_pack(dir / "d", "late", std::string(70, 'd'));
  make_folder_pack(dir / "e", "fits", std::string(60, 'e'));  // exactly 300
  ASSERT_NE(scan(dir), nullptr);
  // Duplicate reports come after those for c and d although a and b sort first: clashes are
  // settled once all candidates have been tried.
  EXPECT_EQ(reports, (std::vector<Report>{{p("c"), "Missing pack file"},
                                          {p("d"), "Catalog payload limit exceeded"},
                                          {p("a"), "Duplicate pack ID: remove one copy"},
                                          {p("b"), "Duplicate pack ID: remove one copy"}}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"fits"}));
}

TEST_F(ScanTest, CapabilitySetAndArguments) {
  make_folder_pack(dir / "p", "needs", "x");
  // Null with a count of 0 is a legal empty set, so the scan works and just the pack that requires
  // something is refused. Null with a count of 1, further down, fails the whole scan.
  ASSERT_NE(scan(dir, nullptr, 0), nullptr);
  EXPECT_EQ(reports, (std::vector<Report>{{p("p"), "Unsupported required capability: sorvex-course-v1"}}));
  // Repeated names and names no pack asks for do no harm; a null element makes the scan fail.
  const char* const repeated[] = {"sorvex-course-v1", "sorvex-course-v1", "other"};
  ASSERT_NE(scan(dir, repeated, 3), nullptr);
  EXPECT_EQ(ids(), (std::vector<std::string>{"needs"}));
  const char* const with_null[] = {"sorvex-course-v1", nullptr};
  EXPECT_EQ(scan(dir, with_null, 2), nullptr);
  EXPECT_EQ(reports, (std::vector<Report>{{dir.string(), "Null capability"}}));
  EXPECT_EQ(scan(dir, nullptr, 1), nullptr);
  EXPECT_EQ(reports, (std::vector<Report>{{dir.string(), "Invalid catalog arguments"}}));

  // The calls below bypass scan(), so the list is cleared by hand. All of them are expected to
  // return null, so there is no result to free.
  reports.clear();
  EXPECT_EQ(snes_data_packs_scan(nullptr, "sorvex", "f", kBaseRom, nullptr, 0, collect, &reports), nullptr);
  EXPECT_EQ(snes_data_packs_scan(p("x").c_str(), "sorvex", "f", nullptr, nullptr, 0, collect, &reports), nullptr);
  // Repeats the fault without a callback: the scan must still return null. Three failing calls
  // therefore leave two reports, the null path among them as "".
  EXPECT_EQ(snes_data_packs_scan(p("x").c_str(), "sorvex", "f", nullptr, nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(reports, (std::vector<Report>{{"", "Invalid catalog arguments"}, {p("x"), "Invalid catalog arguments"}}));
}

TEST_F(ScanTest, FlatViewOfTheResult) {
  EXPECT_EQ(snes_data_packs_count(nullptr), 0u);
  EXPECT_EQ(snes_data_packs_get(nullptr, 0), nullptr);
  snes_data_packs_destroy(nullptr);

  make_folder_pack(dir / "packs" / "full", "full", "payload bytes");
  write_file(dir / "packs" / "empty" / "pack.json", envelope("empty", "Empty", ""));
  write_file(dir / "packs" / "empty" / "courses.json", "");
  // A relative packs folder still gives absolute paths.
  const fs::path cwd = fs::current_path();
  // The working folder belongs to the whole process. It is put back right after the scan, with no
  // ASSERT in between that could return early and leave it changed.
  fs::current_path(dir);
  scan("packs");
  fs::current_path(cwd);
  // An ASSERT, because the pointers fetched below are dereferenced and would be null if a pack
  // were missing.
  ASSERT_EQ(snes_data_packs_count(result), 2u);
  EXPECT_EQ(snes_data_packs_get(result, 2), nullptr);
  const SnesDataPack* empty = snes_data_packs_get(result, 0);
  EXPECT_STREQ(empty->id, "empty");
  // An empty payload is a null pointer with size 0, so callers must go by the size.
  // snes_data_pack_read differs: an empty file there gives a non-null buffer.
  EXPECT_EQ(empty->payload, nullptr);
  EXPECT_EQ(empty->payload_size, 0u);
  const SnesDataPack* full = snes_data_packs_get(result, 1);
  EXPECT_STREQ(full->id, "full");
  EXPECT_STREQ(full->title, "Pack full");
  EXPECT_STREQ(full->path, (dir / "packs" / "full").c_str());
  EXPECT_STREQ(full->payload_format, "sorvex.course-index");
  ASSERT_EQ(full->payload_size, 13u);
  EXPECT_EQ(std::string((const char*)full->payload, 13), "payload bytes");
}

TEST_F(ScanTest, ReadingOneFileOfAPack) {
  make_folder_pack(dir / "f", "folder", "x");
  write_file(dir / "f" / "music" / "a.pcm", "pcm!");
  make_zip_pack(dir / "z.zip", "zipped", "y", "inner/", {{"inner/music/b.pcm", "zip pcm"}, {"inner/none", ""}});
  ASSERT_NE(scan(dir), nullptr);
  ASSERT_EQ(ids(), (std::vector<std::string>{"folder", "zipped"}));
  // Starts with values no call would return here, so the checks show that the outputs were really
  // written.
  uint8_t* data = (uint8_t*)1;
  uint64_t size = 7;
  // The limit is inclusive: the file has 4 bytes and passes with 4, while a limit of 3 fails
  // below. The name is relative to the pack, so for the ZIP inner/ is left out.
  ASSERT_EQ(snes_data_pack_read(result, 0, "music/a.pcm", 4, &data, &size, collect, &reports), 1);
  EXPECT_EQ(std::string((char*)data, size), "pcm!");
  // The caller owns each buffer after a successful read and releases it with free().
  free(data);
  ASSERT_EQ(snes_data_pack_read(result, 1, "music/b.pcm", 64, &data, &size, collect, &reports), 1);
  EXPECT_EQ(std::string((char*)data, size), "zip pcm");
  free(data);
  ASSERT_EQ(snes_data_pack_read(result, 1, "none", 0, &data, &size, nullptr, nullptr), 1);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(size, 0u);
  free(data);
  EXPECT_TRUE(reports.empty());

  EXPECT_EQ(snes_data_pack_read(result, 0, "music/a.pcm", 3, &data, &size, collect, &reports), 0);
  // data still held the address freed just before, so a failed read must reset it; a caller can
  // then free it without first looking at the return value.
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  // Index 2 is one past the last pack. This and the two null cases share one message, with the
  // requested name as the source, or "" when the name is null.
  EXPECT_EQ(snes_data_pack_read(result, 2, "music/a.pcm", 3, &data, &size, collect, &reports), 0);
  EXPECT_EQ(snes_data_pack_read(result, 0, nullptr, 3, &data, &size, collect, &reports), 0);
  EXPECT_EQ(snes_data_pack_read(nullptr, 0, "x", 3, nullptr, &size, collect, &reports), 0);
  EXPECT_EQ(reports, (std::vector<Report>{{"music/a.pcm", "Pack file exceeds size limit"},
                                          {"music/a.pcm", "Invalid asset read arguments"},
                                          {"", "Invalid asset read arguments"},
                                          {"x", "Invalid asset read arguments"}}));
}

// The full-size budget case reads about 630 MiB: its own ctest process under
// the label slow (tests/CMakeLists.txt), skipped in the default run.
TEST_F(ScanTest, SlowFullSizePayloadBudget) {
  // Only the presence of the variable is tested, so any value enables the run.
  if (!getenv("SORVEX_SLOW_TESTS")) GTEST_SKIP() << "needs SORVEX_SLOW_TESTS=1 (ctest -L slow)";
  const size_t mib = 1u << 20;
  for (int i = 1; i <= 6; i++) {
    // Each pack gets its own fill letter, b to g, so the payloads differ in content as well as
    // size.
    const std::string payload(i < 6 ? 120 * mib : 30 * mib, (char)('a' + i));
    make_folder_pack(dir / ("p" + std::to_string(i)), "pack-" + std::to_string(i), payload);
  }
  // Runs with the full budget set in SetUp, and the outcome matches the scaled test: 480 MiB after
  // four packs, 600 with the fifth, 510 with the sixth.
  ASSERT_NE(scan(dir), nullptr);
  EXPECT_EQ(reports, (std::vector<Report>{{p("p5"), "Catalog payload limit exceeded"}}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"pack-1", "pack-2", "pack-3", "pack-4", "pack-6"}));
  // Adds up the sizes in the flat view as a cross-check: 4 × 120 + 30 = 510 MiB.
  uint64_t total = 0;
  for (size_t i = 0; i < snes_data_packs_count(result); i++) total += snes_data_packs_get(result, i)->payload_size;
  EXPECT_EQ(total, 510 * mib);
}
