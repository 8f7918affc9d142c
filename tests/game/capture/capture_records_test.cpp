// Course-records copies on temporary folders: which course folders are
// copied, the size and count limits, links, and the delete mode.
#include "game/capture/capture_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/features/course_saves.h"
#include "runtime/rtl_saves.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Builds course folders under a scratch save root, copies their records into a destination folder
// and deletes that copy again. Capture and Delete are the same function called with two modes, and
// both report through a bool. Entries that are not course folders are skipped without failing the
// copy, whereas a records file that breaks a rule makes the whole call fail. This name, 32
// lower-case hex digits, is the form a course folder must have.
constexpr const char* kCourse = "0123456789abcdef0123456789abcdef";

struct CaptureRecordsTest : ::testing::Test {
  TempDir tmp;
  fs::path courses, dest;
  void SetUp() override {
    const std::string root = tmp.file("saves");
    fs::create_directories(root);
    RtlSetSaveRoot(root.c_str());
    SorvexTracksSavesResetForTest();  // the copy reads the course saves' base root
    courses = fs::path(root) / "courses";
    // Lies beside the save root, not in it, and is not created here, because making the folder is
    // part of the copy.
    dest = fs::path(tmp.path) / "segment-000000.records";
  }
  void TearDown() override {
    RtlSetSaveRoot(nullptr);
    SorvexTracksSavesResetForTest();
  }
  // Makes one course folder whose records.bin has the given size; the name is not checked, so
  // tests can pass invalid ones.
  void Course(const std::string& name, size_t bytes) {
    fs::create_directories(courses / name);
    write_text((courses / name / "records.bin").string(), std::string(bytes, 'r'));
  }
  bool Capture() { return SorvexCaptureRecords(dest.c_str(), kRecordsCapture); }
  bool Delete() { return SorvexCaptureRecords(dest.c_str(), kRecordsDelete); }
  // Counts the folders that hold a records.bin, not all entries. The destination must exist, or
  // the iterator throws.
  int Copies() {
    int n = 0;
    for (auto& e : fs::directory_iterator(dest)) n += fs::exists(e.path() / "records.bin");
    return n;
  }
};

TEST_F(CaptureRecordsTest, WithoutCoursesTheCopyIsAnEmptyFolder) {
  // The courses folder was never created. That counts as nothing to copy, so the call succeeds and
  // still makes the destination.
  EXPECT_TRUE(Capture());
  EXPECT_TRUE(fs::is_directory(dest));
  EXPECT_TRUE(fs::is_empty(dest));
}

TEST_F(CaptureRecordsTest, OnlyRealCourseFoldersWithRecordsAreCopied) {
  Course(kCourse, 100);
  Course("0123456789ABCDEF0123456789ABCDEF", 10);   // upper case
  Course("0123456789abcdef0123456789abcde", 10);    // 31 characters
  Course("0123456789abcdef0123456789abcdef0", 10);  // 33 characters
  fs::create_directories(courses / "fedcba9876543210fedcba9876543210");  // no records.bin
  write_text((courses / "11111111111111111111111111111111").string(), "a plain file");
  fs::create_directories(tmp.file("elsewhere"));
  write_text(tmp.file("elsewhere") + "/records.bin", "linked");
  // The name is valid and the target holds a records.bin, so being a link is the one reason to
  // skip it.
  fs::create_directory_symlink(tmp.file("elsewhere"), courses / "22222222222222222222222222222222");
  ASSERT_TRUE(Capture());
  EXPECT_EQ(Copies(), 1);
  EXPECT_EQ(read_text((dest / kCourse / "records.bin").string()), std::string(100, 'r'));
  // A course without records leaves no empty folder in the copy either.
  EXPECT_FALSE(fs::exists(dest / "fedcba9876543210fedcba9876543210"));
}

TEST_F(CaptureRecordsTest, RefusesLargeFilesLinksAndAnExistingCopy) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas capture nothing and get the fixture as their argument.
    void (*make)(CaptureRecordsTest*);
    bool ok;
  } cases[] = {
      {"largest file", [](CaptureRecordsTest* t) { t->Course(kCourse, kSorvexRecordsFileMax); }, true},
      {"one byte more", [](CaptureRecordsTest* t) { t->Course(kCourse, kSorvexRecordsFileMax + 1); }, false},
      {"records.bin is a link",
       [](CaptureRecordsTest* t) {
         fs::create_directories(t->courses / kCourse);
         write_text(t->tmp.file("target.bin"), "x");
         // A link in place of the file fails the copy, unlike a linked course folder, which is
         // merely skipped.
         fs::create_symlink(t->tmp.file("target.bin"), t->courses / kCourse / "records.bin");
       },
       false},
      {"records.bin is a folder",
       [](CaptureRecordsTest* t) { fs::create_directories(t->courses / kCourse / "records.bin"); }, false},
      {"the copy exists already",
       [](CaptureRecordsTest* t) {
         t->Course(kCourse, 5);
         // A copy already in place is refused, so a segment's records are not overwritten.
         fs::create_directories(t->dest / kCourse);
         write_text((t->dest / kCourse / "records.bin").string(), "old");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders go before each case; a copy left by the first one would make later ones fail
    // for the wrong reason.
    fs::remove_all(courses);
    fs::remove_all(dest);
    c.make(this);
    EXPECT_EQ(Capture(), c.ok);
  }
}

TEST_F(CaptureRecordsTest, AtMost4096FilesInOneCopy) {
  char name[40];
  for (int i = 0; i < kSorvexRecordsFilesMax; i++) {
    // Pads to 32 lower-case hex digits, so each number is a valid and distinct course name.
    snprintf(name, sizeof name, "%032x", i);
    Course(name, 1);
  }
  ASSERT_TRUE(Capture());
  EXPECT_EQ(Copies(), kSorvexRecordsFilesMax);
  // With the old copy still there the next call would fail for that reason, and the count limit
  // would go untested.
  fs::remove_all(dest);
  // One course more than the limit, 4097 in all.
  Course("ffffffffffffffffffffffffffffffff", 1);
  EXPECT_FALSE(Capture());
}

TEST_F(CaptureRecordsTest, DeleteRemovesCopiesAndEmptyCourseFolders) {
  Course(kCourse, 10);
  ASSERT_TRUE(Capture());
  fs::create_directories(dest / "fedcba9876543210fedcba9876543210");  // empty, valid name
  EXPECT_TRUE(Delete());
  EXPECT_FALSE(fs::exists(dest));
  // A missing folder counts as deleted, so the call can be repeated.
  EXPECT_TRUE(Delete());  // nothing left to delete
  // A file of its own keeps the folder, and the call says so.
  ASSERT_TRUE(Capture());
  write_text((dest / "notes.txt").string(), "x");
  // The foreign file stays and makes the result false, but the course copies beside it are removed
  // all the same.
  EXPECT_FALSE(Delete());
  EXPECT_TRUE(fs::exists(dest / "notes.txt"));
  EXPECT_FALSE(fs::exists(dest / kCourse));
}

}  // namespace
