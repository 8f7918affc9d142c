// Pack discovery: pack order, diagnostics per refused pack, the catalog's
// refusals, music-only packs, primary soundtracks, the course records, and
// the cache folders installed ZIP packs hold against another process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "content/builtin_packs.h"
#include "content/loader_diag.h"
#include "content/packs.h"
#include "content/title_art.h"
#include "course_pack_util.h"

namespace {

namespace cpk = sorvex::course_pack;
namespace fs = std::filesystem;

// Each test writes packs under the packs folder, runs SorvexPacksDiscover on it, then compares
// whole vectors of ids and diagnostics, so a missing, extra or misplaced entry fails the same
// check.
class DiscoveryTest : public cpt::PackTest {
 protected:
  void add_builtins() {
    // ASSERT macros return from the function they stand in, which is why this helper returns void.
    // A failure here ends the helper, not the calling test.
    for (unsigned b = 0; b < CP_BUILTIN_COUNT; b++) {
      CpPack p;
      cp_builtin_pack_fill(b, &p);
      ASSERT_TRUE(cp_catalog_add(&catalog, &p, nullptr, 0));
    }
  }
  // A folder pack "id" with one course file and the given index members.
  void course_pack(const std::string& id, const std::string& members, uint8_t seed = 1) {
    // The seed fixes the course's bytes: a file written with seed 9 must load equal to
    // course_record(9). The members text brings its own leading comma, as in ,"order":3, because
    // it is joined into a JSON object that already has other members.
    cpt::write_course(packs / id / "c1.svc", seed);
    cpt::folder_pack(packs / id, id, cpt::index(id, members + cpt::one_course("c1.svc")));
  }
  std::vector<std::string> catalog_ids() const {
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < catalog.count; i++) ids.push_back(catalog.packs[i]->id);
    return ids;
  }
  std::vector<std::string> diagnostics() const {
    // Diagnostics are copied in index order, so the tests also pin down the order in which
    // refusals were recorded.
    std::vector<std::string> out;
    for (uint32_t i = 0; i < SorvexTracksDiagnosticCount(); i++) out.push_back(SorvexTracksDiagnostic(i));
    return out;
  }
};

// The tests that add this write no ost folder: the declaration by itself is enough to make a music
// source.
const std::string kSound = R"(,"soundtracks":[{"id":"ost","prefix":"ost","directory":"ost"}])";

TEST_F(DiscoveryTest, AnEmptyOrMissingFolderLeavesTheCatalogAsItWas) {
  add_builtins();
  for (const fs::path& folder : {packs, dir / "missing"}) {
    SorvexPacksDiscover(&catalog, folder.c_str());
    EXPECT_EQ(catalog_ids(), (std::vector<std::string>{"bs-zephane", "retail"}));
    EXPECT_EQ(SorvexTracksDiagnosticCount(), 0u);
    SorvexMusicSources sources;
    // A result of 1 means the list could be built, not that it holds anything: with no packs
    // installed it is still 1, with a count of zero and an empty primary.
    ASSERT_EQ(SorvexPacksMusicSources(&sources), 1);
    EXPECT_EQ(sources.count, 0u);
    EXPECT_STREQ(sources.primary, "");
  }
}

TEST_F(DiscoveryTest, PacksFollowTheBuiltInsByOrderThenById) {
  add_builtins();
  course_pack("zeta", R"(,"order":3)");
  course_pack("mid", R"(,"order":-5)");
  course_pack("aaa", "");
  course_pack("two-b", R"(,"order":2)");
  course_pack("two-a", R"(,"order":2)");
  SorvexPacksDiscover(&catalog, packs.c_str());
  // The built-ins stay in front even of order -5. The pack without an order member falls between
  // -5 and 2, and the tie at 2 is settled by id, so two-a precedes two-b although it was written
  // later.
  EXPECT_EQ(catalog_ids(),
            (std::vector<std::string>{"bs-zephane", "retail", "mid", "aaa", "two-a", "two-b", "zeta"}));
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(DiscoveryTest, EachRefusedPackGivesOneDiagnosticNamedByItsFile) {
  course_pack("good", "");
  fs::create_directories(packs / "broken");
  cpt::folder_pack(packs / "broken", "broken", "not json");
  std::string other = cpt::envelope("other", "x");
  // Both the searched text and the count of 8 include the quotes. The rest of the envelope stays
  // valid, so the game is the one thing wrong with it.
  other.replace(other.find("\"sorvex\""), 8, "\"snake\"");
  // The index here is no JSON either, yet the diagnostic speaks of the game: the envelope is
  // judged before courses.json.
  dpt::write_zip(packs / "other.zip", {{"pack.json", other}, {"courses.json", "x"}});
  cpt::folder_pack(packs / "empty", "empty", cpt::index("empty", ""));
  SorvexPacksDiscover(&catalog, packs.c_str());
  EXPECT_EQ(catalog_ids(), (std::vector<std::string>{"good"}));
  // A ZIP is named with its extension and a folder by its plain name. The ZIP's refusal is listed
  // ahead of those of the two folders.
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{"other.zip: Pack targets a different game",
                                                     "broken: Invalid courses.json",
                                                     "empty: Pack has no courses or audio"}));
}

TEST_F(DiscoveryTest, ACoursePackTheCatalogRefusesBringsNothing) {
  // The built-ins must be in the catalog first, since they are what already holds the id "retail".
  add_builtins();
  course_pack("retail", R"(,"titles":[{"id":"t1","source":"t.svt","name":"T"}])" + kSound);
  dpt::write_file(packs / "retail/t.svt", cpt::title_file());
  SorvexPacksDiscover(&catalog, packs.c_str());
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{"Duplicate/reserved pack ID or catalog limit reached"}));
  // The title and the soundtrack are well formed by themselves, but they fall with their pack: had
  // discovery registered them before asking the catalog, t1 would be found and the source count
  // would be 1.
  EXPECT_EQ(SorvexPacksContains("retail"), 0);
  EXPECT_EQ(SorvexTitleFind("t1"), nullptr);
  SorvexMusicSources sources;
  ASSERT_EQ(SorvexPacksMusicSources(&sources), 1);
  EXPECT_EQ(sources.count, 0u);
}

TEST_F(DiscoveryTest, AMusicOnlyPackSkipsTheCatalogButKeepsItsTitlesAndSoundtracks) {
  add_builtins();
  // A pack without courses is never offered to the catalog, so even a
  // built-in id is accepted for it.
  fs::create_directories(packs / "bs-zephane");
  dpt::write_file(packs / "bs-zephane/t.svt", cpt::title_file());
  cpt::folder_pack(packs / "bs-zephane", "bs-zephane",
                   cpt::index("bs-zephane", R"(,"titles":[{"id":"t1","source":"t.svt","name":"T"}])" + kSound));
  SorvexPacksDiscover(&catalog, packs.c_str());
  EXPECT_TRUE(diagnostics().empty());
  // The two are the built-ins. SorvexPacksContains asks about installed packs instead, so the
  // music-only pack is present there and absent here.
  EXPECT_EQ(catalog.count, 2u);
  EXPECT_EQ(SorvexPacksContains("bs-zephane"), 1);
  const SorvexTitleScreen* t = SorvexTitleFind("t1");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->hidden, 0);
  SorvexMusicSources sources;
  ASSERT_EQ(SorvexPacksMusicSources(&sources), 1);
  ASSERT_EQ(sources.count, 1u);
  EXPECT_STREQ(sources.entries[0].id, "ost");
  SorvexCourse course;
  char msg[64] = "";
  // The built-in of the same id does have courses, but this lookup goes to the installed pack and
  // does not fall through to it.
  EXPECT_EQ(SorvexPacksLoadCourse("bs-zephane", 0, &course, msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "Course not found in installed pack");
}

TEST_F(DiscoveryTest, PrimarySoundtracksAndTitlesThatConflict) {
  const std::string primary_a = R"(,"soundtracks":[{"id":"a","prefix":"a","directory":"ost","primary":true}])";
  const std::string primary_b = R"(,"soundtracks":[{"id":"b","prefix":"b","directory":"ost","primary":true}])";
  const std::string title = R"(,"titles":[{"id":"t1","source":"t.svt","name":"T"}])";
  // Order runs against the names here: p2 (0) comes first, then p1 (1), then p3 (2). So p2 claims
  // t1 and primary "a", and p1 then conflicts on both. p3 declares "a" again, which agrees with
  // the claim and adds no diagnostic.
  course_pack("p1", R"(,"order":1)" + primary_b + title);
  course_pack("p2", R"(,"order":0)" + primary_a + title);
  course_pack("p3", R"(,"order":2)" + primary_a);
  dpt::write_file(packs / "p1/t.svt", cpt::title_file(1));
  dpt::write_file(packs / "p2/t.svt", cpt::title_file(2));
  SorvexPacksDiscover(&catalog, packs.c_str());
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{"Conflicting title ID: t1",
                                                     "Conflicting primary soundtrack declarations"}));
  // A conflicting title or primary costs the pack that one declaration; p1 still keeps its place
  // in the catalog.
  EXPECT_EQ(catalog_ids(), (std::vector<std::string>{"p2", "p1", "p3"}));
  SorvexMusicSources sources;
  ASSERT_EQ(SorvexPacksMusicSources(&sources), 1);
  EXPECT_STREQ(sources.primary, "a");
  // The path shows whose t1 survived: that of the pack with the lower order, not of the one with
  // the lower name.
  EXPECT_NE(std::string(SorvexTitleFind("t1")->path).find("/p2/"), std::string::npos);
}

TEST_F(DiscoveryTest, CoursesAreCopiedFromThePackRecords) {
  course_pack("solo", "", 9);
  SorvexPacksDiscover(&catalog, packs.c_str());
  SorvexCourse course;
  char msg[64] = "";
  ASSERT_EQ(SorvexPacksLoadCourse("solo", 0, &course, msg, sizeof msg), 1);
  const SorvexCourse expected = cpt::course_record(9);
  EXPECT_EQ(memcmp(&course, &expected, sizeof course), 0);
  // The record is a copy: the file no longer matters.
  fs::remove(packs / "solo/c1.svc");
  EXPECT_EQ(SorvexPacksLoadCourse("solo", 0, &course, msg, sizeof msg), 1);
  // The pack has one course, so index 1 is the first past the end.
  EXPECT_EQ(SorvexPacksLoadCourse("solo", 1, &course, msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "Course not found in installed pack");
  // With 8 bytes the message is cut to seven characters and a terminator, "Course ", rather than
  // overrunning the buffer.
  EXPECT_EQ(SorvexPacksLoadCourse("nobody", 0, &course, msg, 8), 0);
  EXPECT_STREQ(msg, "Course ");
  // The next discovery replaces the lists.
  fs::remove_all(packs / "solo");
  // Deleting the folder changes nothing by itself; the pack stays installed until a discovery runs
  // again.
  SorvexPacksDiscover(&catalog, packs.c_str());
  EXPECT_EQ(SorvexPacksContains("solo"), 0);
}

TEST_F(DiscoveryTest, ZipPacksAreExtractedIntoTheCacheAndLoad) {
  // The course is built outside the packs folder and only its bytes go into the archive, so the
  // loose file cannot be what discovery finds.
  cpt::write_course(dir / "c.svc", 4);
  cpt::zip_pack(packs / "zipped.zip", "zipped", cpt::index("zipped", cpt::one_course("c1.svc")),
                {{"c1.svc", dpt::slurp(dir / "c.svc")}});
  // A course ZIP inside a ZIP pack is read from the extracted copy.
  cpt::course_zip(dir / "in.zip", "in", 6);
  cpt::zip_pack(packs / "nested.zip", "nested", cpt::index("nested", cpt::one_course("courses/in.zip")),
                {{"courses/in.zip", dpt::slurp(dir / "in.zip")}});
  SorvexPacksDiscover(&catalog, packs.c_str());
  EXPECT_EQ(catalog_ids(), (std::vector<std::string>{"nested", "zipped"}));
  EXPECT_TRUE(diagnostics().empty());
  EXPECT_TRUE(fs::is_directory(packs / ".cache/sources"));
  SorvexCourse course;
  // A caller that wants no message may pass null with size 0.
  ASSERT_EQ(SorvexPacksLoadCourse("nested", 0, &course, nullptr, 0), 1);
  const SorvexCourse expected = cpt::course_record(6);
  EXPECT_EQ(memcmp(&course, &expected, sizeof course), 0);
}

// Pack music reads a ZIP pack's cache folder all session: another process
// that extracts into the same cache and prunes it to a tiny cap must leave
// that folder alone while the pack is installed, and may take it after.
TEST_F(DiscoveryTest, InstalledZipPacksHoldTheirCacheFoldersAgainstAnotherProcess) {
  const std::string sound = R"(,"soundtracks":[{"id":"ost","prefix":"ost","directory":"ost"}])";
  // A track file is named prefix, hyphen, number: ost-1.pcm is what resolving soundtrack "ost",
  // track 1 must find below.
  cpt::zip_pack(packs / "tunes.zip", "tunes", cpt::index("tunes", sound), {{"ost/ost-1.pcm", "pcm"}});
  for (const char* n : {"1", "2", "3"})  // three archives, three extractions
    cpt::zip_pack(dir / "other" / n / "late.zip", "late", cpt::index("late", sound), {{"ost/ost-2.pcm", n}});
  SorvexPacksDiscover(&catalog, packs.c_str());
  ASSERT_TRUE(diagnostics().empty());
  char track[1024];
  ASSERT_EQ(SorvexPacksResolveMusic("ost", 1, track, sizeof track), 1);
  // The child is pointed at the same cache folder that discovery used, otherwise the prune would
  // never meet the installed pack's files.
  const fs::path cache = packs / ".cache";
  // A second process: one extraction of its own, then the prune.
  auto other_process_prunes = [&](const char* n) {
    const pid_t child = fork();
    if (child == 0) {
      // Set after the fork, the limit applies to the child alone; the parent's own discoveries
      // keep theirs.
      snes_data_pack_set_cache_limit(1);
      // The handle is released from its owner and not freed, as the process ends on the next line.
      SnesDataPacks* late = cpk::scanCoursePacks(dir / "other" / n, nullptr, nullptr).release();
      // Leaving through _exit skips destructors and exit handlers, so the child neither runs the
      // fixture's clean-up on folders the parent still uses nor flushes inherited output twice.
      // Status 3 reports a failed extraction.
      _exit(snes_data_pack_directory(late, 0, cache.c_str(), nullptr, nullptr) ? 0 : 3);
    }
    int status = 0;
    // These ASSERTs leave the lambda, not the test. Waiting for the child also ensures that the
    // prune is over before the track is checked.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  other_process_prunes("1");
  EXPECT_TRUE(fs::is_regular_file(track));
  EXPECT_EQ(SorvexPacksResolveMusic("ost", 1, track, sizeof track), 1);
  // Rescanning keeps the folder held throughout.
  SorvexPacksDiscover(&catalog, packs.c_str());
  other_process_prunes("2");
  EXPECT_TRUE(fs::is_regular_file(track));
  cpt::reset_installed();  // no packs installed any more: nothing holds it
  other_process_prunes("3");
  // The same prune that spared the folder twice now removes it, which shows that the hold, and not
  // the cap, kept it before.
  EXPECT_FALSE(fs::exists(track));
}

}  // namespace
