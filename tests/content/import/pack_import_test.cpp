// Import validation: one candidate checked by discovery's rules, with the
// reasons joined by line feeds and no file of the candidate changed.
#include <gtest/gtest.h>

#include <cstring>

#include "content/packs.h"
#include "tests/content/course_pack_util.h"

namespace {

namespace fs = std::filesystem;

class ImportTest : public cpt::PackTest {
 protected:
  fs::path staging, cache;
  CpPack out{};
  char msg[2048] = "";
  void SetUp() override {
    cpt::PackTest::SetUp();
    staging = dir / "staging";
    cache = dir / "work";
    fs::create_directories(staging);
    fs::create_directories(cache);
  }
  int validate() { return SorvexPacksValidateImport(staging.c_str(), cache.c_str(), &out, msg, sizeof msg); }
  void good_pack(const std::string& id) {
    cpt::write_course(staging / id / "c1.svc");
    cpt::folder_pack(staging / id, id, cpt::index(id, cpt::one_course("c1.svc")));
  }
  std::string other_game(const std::string& id) {
    std::string e = cpt::envelope(id, "x");
    e.replace(e.find("\"sorvex\""), 8, "\"snake\"");
    return e;
  }
};

TEST_F(ImportTest, AValidPackReturnsItsCatalogRecordAndLeavesTheInstalledPacksAlone) {
  good_pack("cand");
  ASSERT_EQ(validate(), 1) << msg;
  EXPECT_STREQ(out.id, "cand");
  EXPECT_EQ(out.course_count, 1u);
  EXPECT_STREQ(out.courses[0].id, "c1");
  EXPECT_EQ(SorvexPacksContains("cand"), 0);
}

TEST_F(ImportTest, AMusicOnlyPassesWithNoCourses) {
  cpt::folder_pack(staging / "tunes", "tunes",
                   cpt::index("tunes", R"(,"soundtracks":[{"id":"ost","prefix":"ost","directory":"ost"}])"));
  ASSERT_EQ(validate(), 1) << msg;
  EXPECT_EQ(out.course_count, 0u);
}

TEST_F(ImportTest, RefusalsComeBeforeTheCountAndAreJoinedByLineFeeds) {
  const CpPack before = out;
  EXPECT_EQ(validate(), 0);
  EXPECT_STREQ(msg, "Choose one course project or pack at a time.");
  good_pack("one");
  good_pack("two");
  EXPECT_EQ(validate(), 0);
  EXPECT_STREQ(msg, "Choose one course project or pack at a time.");
  fs::remove_all(staging / "two");
  dpt::write_file(staging / "bad/pack.json", other_game("bad"));
  EXPECT_EQ(validate(), 0);
  EXPECT_STREQ(msg, "Pack targets a different game");
  dpt::write_file(staging / "worse/pack.json", "{");
  EXPECT_EQ(validate(), 0);
  EXPECT_STREQ(msg, "Pack targets a different game\nInvalid pack.json");
  EXPECT_EQ(memcmp(&out, &before, sizeof out), 0);
}

TEST_F(ImportTest, IndexFaultsAreReturnedAndRenamedZipsAreNotRepaired) {
  cpt::folder_pack(staging / "pk", "pk", cpt::index("pk", cpt::one_course("courses/old.zip")));
  cpt::course_zip(staging / "pk/courses/new.zip", "pk-c1");
  const std::string index = dpt::slurp(staging / "pk/courses.json");
  EXPECT_EQ(validate(), 0);
  EXPECT_STREQ(msg, "Course ZIP has no valid pack manifest");
  EXPECT_EQ(dpt::slurp(staging / "pk/courses.json"), index);
  EXPECT_FALSE(fs::exists(staging / "pk/.renamed-courses.tmp"));
}

TEST_F(ImportTest, AZipCandidateIsExtractedIntoTheCache) {
  cpt::write_course(dir / "c.svc");
  cpt::zip_pack(staging / "cand.zip", "cand", cpt::index("cand", cpt::one_course("c1.svc")),
                {{"c1.svc", dpt::slurp(dir / "c.svc")}});
  ASSERT_EQ(validate(), 1) << msg;
  EXPECT_STREQ(out.id, "cand");
}

TEST_F(ImportTest, AZeroSizedMessageBufferIsNeverWritten) {
  char one = 'x';
  EXPECT_EQ(SorvexPacksValidateImport(staging.c_str(), cache.c_str(), &out, &one, 0), 0);
  EXPECT_EQ(one, 'x');
}

}  // namespace
