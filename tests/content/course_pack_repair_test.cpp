// Renamed-course repair: a folder pack whose course ZIP was renamed is
// found again and rewritten (index, envelope digest, music) all or nothing.
#include <gtest/gtest.h>

#include "content/loader_diag.h"
#include "content/packs.h"
#include "course_pack_util.h"

namespace {

namespace cpk = sorvex::course_pack;
namespace fs = std::filesystem;

// Names courses/old.zip, which the fixture never creates. Every discovery of this pack therefore
// starts with an unresolved source.
const std::string kOldIndex = cpt::index("pk", cpt::one_course("courses/old.zip"));

// Sets up a folder pack whose index points at old.zip while the course lies in new.zip. The ZIP's
// pack ID is "pk-c1", the outer pack ID and the course ID joined by a dash, and that is what the
// repair searches for when the index gives no source_id.
class RepairTest : public cpt::PackTest {
 protected:
  fs::path pack;

  void SetUp() override {
    cpt::PackTest::SetUp();
    pack = packs / "pk";
    cpt::folder_pack(pack, "pk", kOldIndex);
    cpt::course_zip(pack / "courses/new.zip", "pk-c1", 3);
  }
  // The hook is global, so one left installed would go on failing file replacements in later
  // tests.
  void TearDown() override {
    cpk::replaceFileHook = nullptr;
    cpt::PackTest::TearDown();
  }
  // Returns the first diagnostic, or an empty string if there is none, so comparing with "" means
  // the scan reported nothing.
  std::string diagnostic() const { return SorvexTracksDiagnosticCount() ? SorvexTracksDiagnostic(0) : ""; }
  bool temporaries_left() const {
    return fs::exists(pack / ".renamed-courses.tmp") || fs::exists(pack / ".renamed-pack.tmp");
  }
  // The index and envelope as they were before any repair.
  void expect_untouched(const std::string& envelope) {
    EXPECT_EQ(dpt::slurp(pack / "courses.json"), kOldIndex);
    EXPECT_EQ(dpt::slurp(pack / "pack.json"), envelope);
    EXPECT_FALSE(temporaries_left());
  }
};

TEST_F(RepairTest, TheIndexTheDigestAndTheMusicFollowTheRenamedZip) {
  cpt::write_pcm(pack / "music/old.pcm");
  discover();
  EXPECT_EQ(diagnostic(), "");
  EXPECT_EQ(SorvexPacksContains("pk"), 1);
  const std::string index = dpt::slurp(pack / "courses.json");
  // The space after the colon and the indented id line below pin the pretty-printed layout of the
  // rewritten index.
  EXPECT_NE(index.find("\"source\": \"courses/new.zip\""), std::string::npos) << index;
  EXPECT_NE(index.find("\n    \"id\": \"pk\""), std::string::npos) << index;
  EXPECT_EQ(index.back(), '\n');
  // The envelope must hold the digest of the index exactly as written, final newline included.
  // Formatting the index after hashing it would leave the pack inconsistent.
  EXPECT_NE(dpt::slurp(pack / "pack.json").find(dpt::sha256_hex_of(index)), std::string::npos);
  // Music is matched to a ZIP by its stem: old.pcm belonged to old.zip, so it becomes new.pcm.
  EXPECT_TRUE(fs::exists(pack / "music/new.pcm"));
  EXPECT_FALSE(fs::exists(pack / "music/old.pcm"));
  EXPECT_FALSE(temporaries_left());
  char buf[1024];
  EXPECT_EQ(SorvexPacksCourseMusic("pk", 0, buf, sizeof buf), 1);
  // The repaired pack reads cleanly the next time.
  discover();
  EXPECT_EQ(SorvexTracksDiagnosticCount(), 0u);
  EXPECT_EQ(SorvexPacksContains("pk"), 1);
}

TEST_F(RepairTest, MusicIsLeftAloneWhenTheNewNameIsTakenOrThereIsNone) {
  cpt::write_pcm(pack / "music/old.pcm");
  dpt::write_file(pack / "music/new.pcm", "taken");
  // The repair of the index still goes through. Only the music step is skipped, so the existing
  // new.pcm is not overwritten and old.pcm stays beside it.
  discover();
  EXPECT_EQ(diagnostic(), "");
  EXPECT_EQ(dpt::slurp(pack / "music/new.pcm"), "taken");
  EXPECT_TRUE(fs::exists(pack / "music/old.pcm"));
  EXPECT_NE(dpt::slurp(pack / "courses.json").find("courses/new.zip"), std::string::npos);
}

TEST_F(RepairTest, ASourceIdNamesTheZipToLookFor) {
  // Removes the ZIP with the default ID, leaving one whose ID is "special". Only a search by
  // source_id can find it.
  fs::remove(pack / "courses/new.zip");
  cpt::course_zip(pack / "courses/other.zip", "special", 4);
  const std::string index = cpt::index("pk", cpt::one_course("courses/old.zip", R"(,"source_id":"special")"));
  cpt::folder_pack(pack, "pk", index);
  discover();
  EXPECT_EQ(diagnostic(), "");
  EXPECT_NE(dpt::slurp(pack / "courses.json").find("courses/other.zip"), std::string::npos);
}

TEST_F(RepairTest, RefusalsBeforeAnythingIsWritten) {
  // Every round below rebuilds the pack from the same inputs, so this one copy of the envelope is
  // valid for all of them.
  const std::string envelope = dpt::slurp(pack / "pack.json");
  // The arrange functions capture by reference and run after SetUp, so they work on the pack path
  // of the current round. Duplicates matter only if they carry the wanted ID: two ZIPs called
  // "other" lead to the plain "Cannot locate" message. A candidate with the right ID is still
  // refused if it is a folder.
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string expected;
  } cases[] = {
      {"leftover pack tmp", [&] { dpt::write_file(pack / ".renamed-pack.tmp", "x"); },
       "pk: An interrupted source update needs its .renamed-*.tmp files checked"},
      {"leftover courses tmp", [&] { dpt::write_file(pack / ".renamed-courses.tmp", "x"); },
       "pk: An interrupted source update needs its .renamed-*.tmp files checked"},
      // The scan admits no two packs with one id: a second copy is named.
      {"two candidates", [&] { cpt::course_zip(pack / "courses/copy.zip", "pk-c1", 3); },
       "pk: copy.zip: Duplicate pack ID: remove one copy"},
      {"an unrelated duplicate",
       [&] {
         fs::remove(pack / "courses/new.zip");
         cpt::course_zip(pack / "courses/x.zip", "other", 3);
         cpt::course_zip(pack / "courses/y.zip", "other", 3);
       },
       "pk: Cannot locate renamed course ZIP: old.zip"},
      {"no candidate", [&] { fs::remove(pack / "courses/new.zip"); }, "pk: Cannot locate renamed course ZIP: old.zip"},
      {"folder candidate",
       [&] {
         fs::remove(pack / "courses/new.zip");
         cpt::write_course(pack / "courses/dir/c1.svc");
         cpt::folder_pack(pack / "courses/dir", "pk-c1", cpt::index("pk-c1", cpt::one_course("c1.svc")));
       },
       "pk: Renamed course must remain a ZIP in its course folder"},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh pack, so the loop runs SetUp and TearDown itself, in addition to the
    // calls the test framework makes around the test.
    SetUp();
    c.arrange();
    discover();
    EXPECT_EQ(diagnostic(), c.expected) << c.what;
    EXPECT_EQ(dpt::slurp(pack / "courses.json"), kOldIndex) << c.what;
    EXPECT_EQ(dpt::slurp(pack / "pack.json"), envelope) << c.what;
    EXPECT_EQ(SorvexPacksContains("pk"), 0) << c.what;
    TearDown();
  }
}

TEST_F(RepairTest, AFailedReplaceUndoesEveryStep) {
  const std::string envelope = dpt::slurp(pack / "pack.json");
  // Whichever of the two files fails, both must end up with their old text, since the envelope's
  // digest only fits the index it was made for. The music must be back under its old name as well.
  for (const char* failing : {"courses.json", "pack.json"}) {
    SetUp();
    cpt::write_pcm(pack / "music/old.pcm");
    static std::string s_failing;
    // Assigned on every round because a static's initializer runs only once. The lambda can read a
    // static without capturing it.
    s_failing = failing;
    cpk::replaceFileHook = [](const fs::path& to) { return to.filename() != s_failing; };
    discover();
    EXPECT_EQ(diagnostic(), std::string("pk: Cannot update renamed course source: ") + failing);
    expect_untouched(envelope);
    EXPECT_TRUE(fs::exists(pack / "music/old.pcm")) << failing;
    EXPECT_FALSE(fs::exists(pack / "music/new.pcm")) << failing;
    TearDown();
  }
}

TEST_F(RepairTest, ZipPacksAreNeverRewritten) {
  // Built outside the packs folder, so that discovery does not pick it up as a pack of its own.
  cpt::course_zip(dir / "inner.zip", "pk-c1", 3);
  fs::remove_all(pack);
  cpt::zip_pack(packs / "pk.zip", "pk", kOldIndex, {{"courses/new.zip", dpt::slurp(dir / "inner.zip")}});
  const std::string zip = dpt::slurp(packs / "pk.zip");
  discover();
  // The repair would need to write inside the archive, so the missing source is reported as an
  // ordinary ZIP refusal, under the file name rather than the pack ID.
  EXPECT_EQ(diagnostic(), "pk.zip: Course ZIP has no valid pack manifest");
  EXPECT_EQ(dpt::slurp(packs / "pk.zip"), zip);
}

// Checks of the files on disk against what the index reader saw.
TEST_F(RepairTest, ChangedFilesStopTheRepair) {
  rapidjson::Document doc;
  doc.Parse(kOldIndex.c_str());
  const std::vector<std::pair<fs::path, fs::path>> renamed = {{pack / "courses/old.zip", pack / "courses/new.zip"}};
  // Calls the save step directly and turns its exception into text, with an empty string for
  // success. The argument stands for the index text that the reader saw earlier.
  auto save = [&](const std::string& seen) {
    try {
      cpk::saveRenamedSources(fs::canonical(pack), doc, seen, renamed);
      return std::string();
    } catch (const std::exception& ex) {
      return std::string(ex.what());
    }
  };
  EXPECT_EQ(save(kOldIndex + " "), "Course index changed while resolving renamed courses");
  const std::string envelope = dpt::slurp(pack / "pack.json");
  // This envelope is made for an index with one more space, so its digest does not fit the
  // courses.json on disk.
  dpt::write_file(pack / "pack.json", cpt::envelope("pk", kOldIndex + " "));
  EXPECT_EQ(save(kOldIndex), "Pack envelope changed while resolving renamed courses");
  dpt::write_file(pack / "pack.json", "[]");
  EXPECT_EQ(save(kOldIndex), "Pack changed while resolving renamed courses");
  dpt::write_file(pack / "pack.json", R"({"payload":{}})");
  EXPECT_EQ(save(kOldIndex), "Missing string: file");
  EXPECT_EQ(dpt::slurp(pack / "courses.json"), kOldIndex);
  EXPECT_FALSE(temporaries_left());
  // With the envelope restored, the same call succeeds, which ties the refusals above to the
  // changed files and not to the arguments.
  dpt::write_file(pack / "pack.json", envelope);
  EXPECT_EQ(save(kOldIndex), "");
}

TEST(PathString, ComponentsAreJoinedWithForwardSlashes) {
  EXPECT_EQ(cpk::pathString(fs::path("music") / "a b" / "c.pcm"), "music/a b/c.pcm");
  // A bare root must stay a single slash, with none added by the joining. Below, JSON text ends in
  // a newline even for an empty array.
  EXPECT_EQ(cpk::pathString(fs::path("/")), "/");
  EXPECT_EQ(cpk::jsonText(rapidjson::Value(rapidjson::kArrayType)), "[]\n");
}

}  // namespace
