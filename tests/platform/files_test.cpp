// Host file services: atomic replace keeps the old file on failure,
// listing, sizes, opening only regular files, and the executable path.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/common/watchdog.h"

namespace {

class Files : public ::testing::Test {
 protected:
  TestWatchdog watchdog{"a file"};
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("sorvex_files_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) { return (dir_ / name).string(); }
  static std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static void spit(const std::string& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  std::filesystem::path dir_;
};

TEST_F(Files, AtomicWriteReplacesAndLeavesNoTmp) {
  std::string p = path("save.srm");
  spit(p, "old contents");
  char err[256] = "";
  ASSERT_EQ(platform_file_write_atomic(p.c_str(), "new", 3, err, sizeof err), 0) << err;
  EXPECT_EQ(slurp(p), "new");
  EXPECT_FALSE(std::filesystem::exists(p + ".tmp"));
  EXPECT_EQ(platform_file_size(p.c_str()), 3);
}

TEST_F(Files, FailedWriteLeavesOldFileIntact) {
  std::string p = path("save.srm");
  spit(p, "old contents");
  char err[256] = "";

  // The .tmp sibling cannot be created (a directory is in the way).
  std::filesystem::create_directory(p + ".tmp");
  EXPECT_EQ(platform_file_write_atomic(p.c_str(), "new", 3, err, sizeof err), -1);
  EXPECT_NE(std::string(err).find("save.srm.tmp"), std::string::npos) << err;
  EXPECT_EQ(slurp(p), "old contents");
  std::filesystem::remove(p + ".tmp");

  // A writer that gives up half way aborts: old file kept, .tmp gone.
  PlatformAtomicFile af;
  ASSERT_EQ(platform_atomic_begin(&af, p.c_str(), err, sizeof err), 0);
  fputs("half", af.file);
  platform_atomic_abort(&af);
  EXPECT_EQ(slurp(p), "old contents");
  EXPECT_FALSE(std::filesystem::exists(p + ".tmp"));

  // A rename that cannot happen (the target is a non-empty directory).
  std::string d = path("blocked");
  std::filesystem::create_directory(d);
  spit(d + "/inside", "x");
  EXPECT_EQ(platform_file_write_atomic(d.c_str(), "new", 3, err, sizeof err), -1);
  EXPECT_EQ(slurp(d + "/inside"), "x");
  EXPECT_FALSE(std::filesystem::exists(d + ".tmp"));
}

// A save never replaces what the program did not write: a FIFO, a device
// or a link to one stays as it is, with one line saying so; a link to a
// regular file is written through (the link kept, the file it names
// replaced); a ".tmp" that is not a file is named in the reason.
TEST_F(Files, SavesLeaveFifosAndDevicesAndWriteThroughLinks) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", path("devlink"));
  std::filesystem::create_symlink(path("fifo"), path("fifolink"));
  std::filesystem::create_symlink(path("nowhere"), path("dangling"));
  const struct {
    std::string name, reason;
  } refused[] = {
      {"fifo", "not saved: " + path("fifo") + " is not a regular file"},
      {"devlink", "not saved: " + path("devlink") + " is not a regular file"},
      {"fifolink", "not saved: " + path("fifolink") + " is not a regular file"},
      {"dangling", "not saved: " + path("dangling") + " is a link to nothing"},
  };
  for (const auto& c : refused) {
    char err[600] = "";
    EXPECT_EQ(platform_file_write_atomic(path(c.name).c_str(), "new", 3, err, sizeof err), -1) << c.name;
    EXPECT_EQ(std::string(err), c.reason);
    EXPECT_FALSE(std::filesystem::exists(path(c.name) + ".tmp")) << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(path("fifo")));
  EXPECT_TRUE(std::filesystem::is_symlink(path("devlink")));
  EXPECT_TRUE(std::filesystem::is_symlink(path("fifolink")));
  EXPECT_FALSE(std::filesystem::exists(path("nowhere")));
  char err[600] = "";
  EXPECT_FALSE(platform_file_replaceable(path("fifo").c_str(), err, sizeof err));
  EXPECT_EQ(platform_file_open_write(path("fifo").c_str(), "wb", err, sizeof err), nullptr) << "never blocks";
  EXPECT_EQ(std::string(err), "not saved: " + path("fifo") + " is not a regular file");

  // Through a link to a regular file: the file is replaced, the link kept.
  spit(path("real.ini"), "old");
  std::filesystem::create_symlink(path("real.ini"), path("link.ini"));
  ASSERT_EQ(platform_file_write_atomic(path("link.ini").c_str(), "new", 3, err, sizeof err), 0) << err;
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.ini")));
  EXPECT_EQ(slurp(path("real.ini")), "new");
  EXPECT_FALSE(std::filesystem::exists(path("real.ini.tmp")));

  // A FIFO where the ".tmp" goes neither blocks nor is replaced.
  spit(path("a.ini"), "old");
  ASSERT_EQ(mkfifo(path("a.ini.tmp").c_str(), 0600), 0);
  EXPECT_EQ(platform_file_write_atomic(path("a.ini").c_str(), "new", 3, err, sizeof err), -1);
  EXPECT_EQ(std::string(err), "cannot create " + path("a.ini.tmp") + ": something that is not a file is in its place");
  EXPECT_TRUE(std::filesystem::is_fifo(path("a.ini.tmp")));
  EXPECT_EQ(slurp(path("a.ini")), "old");
  std::filesystem::remove(path("a.ini.tmp"));
  std::filesystem::create_directory(path("a.ini.tmp"));
  EXPECT_EQ(platform_file_write_atomic(path("a.ini").c_str(), "new", 3, err, sizeof err), -1);
  EXPECT_EQ(std::string(err), "cannot create " + path("a.ini.tmp") + ": it is a folder");
}

// The whole-file read takes the regular open: a FIFO or a device is
// refused at once with its reason, never read for ever.
TEST_F(Files, ReadWholeFileRefusesFifosAndDevices) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  for (const std::string& p : {path("fifo"), std::string("/dev/zero")}) {
    char err[600] = "";
    size_t n = 0;
    EXPECT_EQ(ReadWholeFile(p.c_str(), &n, err, sizeof err), nullptr) << p;
    EXPECT_EQ(std::string(err), p + " is not a regular file (a FIFO, device or socket)");
  }
}

TEST_F(Files, WriteToFullDeviceFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  FILE* f = fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  fputs("data that cannot be stored", f);
  EXPECT_EQ(platform_file_sync(f), -1);
  fclose(f);
}

int collect(void* user, const char* name, bool is_dir) {
  static_cast<std::vector<std::string>*>(user)->push_back(std::string(is_dir ? "d:" : "f:") + name);
  return 0;
}
int stop_first(void* user, const char*, bool) {
  ++*static_cast<int*>(user);
  return 1;
}

TEST_F(Files, ListsEntriesWithoutDotEntries) {
  spit(path("a.pcm"), "1");
  spit(path("b.msu"), "22");
  std::filesystem::create_directory(path("sub"));
  std::vector<std::string> names;
  ASSERT_EQ(platform_dir_list(dir_.string().c_str(), collect, &names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d:sub", "f:a.pcm", "f:b.msu"}));

  int calls = 0;
  EXPECT_EQ(platform_dir_list(dir_.string().c_str(), stop_first, &calls), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(platform_dir_list(path("missing").c_str(), collect, &names), -1);
}

TEST_F(Files, SizesExistenceAndDirectories) {
  spit(path("f"), "12345");
  EXPECT_EQ(platform_file_size(path("f").c_str()), 5);
  EXPECT_EQ(platform_file_size(path("none").c_str()), -1);
  EXPECT_EQ(platform_file_size(dir_.string().c_str()), -1);
  EXPECT_TRUE(platform_file_exists(path("f").c_str()));
  EXPECT_FALSE(platform_file_exists(dir_.string().c_str()));
  EXPECT_TRUE(platform_dir_exists(dir_.string().c_str()));
  EXPECT_EQ(platform_make_dir(path("new").c_str()), 0);
  EXPECT_EQ(platform_make_dir(path("new").c_str()), 0);
  EXPECT_EQ(platform_make_dir(path("f").c_str()), -1);  // a file is in the way
  EXPECT_EQ(platform_file_remove(path("f").c_str()), 0);
  EXPECT_EQ(platform_file_remove(path("f").c_str()), -1);
}

TEST_F(Files, OpenRegularRefusesFifosFoldersAndDevicesWithoutBlocking) {
  spit(path("f"), "abc");
  ASSERT_EQ(symlink(path("f").c_str(), path("link").c_str()), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);  // no writer: a plain open would wait forever
  for (const char* name : {"f", "link"}) {
    FILE* f = platform_file_open_regular(path(name).c_str());
    ASSERT_NE(f, nullptr) << name;
    char buf[8] = {0};
    EXPECT_EQ(fread(buf, 1, sizeof buf, f), 3u) << name;  // blocking reads again: the whole file
    EXPECT_STREQ(buf, "abc");
    fclose(f);
  }
  for (const std::string& p : {path("fifo"), dir_.string(), std::string("/dev/null"), path("none")})
    EXPECT_EQ(platform_file_open_regular(p.c_str()), nullptr) << p;
  EXPECT_EQ(platform_file_open_regular(nullptr), nullptr);
}

// Refuses a file the seam says no one may read: root reads any mode bits.
int refuse_unreadable(const char* path) { return strstr(path, "unreadable") ? EACCES : 0; }

// What a user can name instead of a file, each refused at once with its
// one-line reason; a 1 GiB sparse file is a regular file and opens (the
// callers bound what they read).
TEST_F(Files, OpenRegularSaysInOneLineWhyEachKindIsRefused) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(path("folder"));
  spit(path("unreadable"), "secret");
  {
    FILE* big = fopen(path("sparse").c_str(), "wb");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(ftruncate(fileno(big), (off_t)1 << 30), 0);
    fclose(big);
  }
  platform_file_set_open_seam(refuse_unreadable);
  struct Case {
    std::string path;
    std::string reason;  // empty: opens
    int err;
  } cases[] = {
      {path("fifo"), path("fifo") + " is not a regular file (a FIFO, device or socket)", EINVAL},
      {path("folder"), path("folder") + " is a folder, not a file", EISDIR},
      {"/dev/zero", "/dev/zero is not a regular file (a FIFO, device or socket)", EINVAL},
      {path("unreadable"), "cannot read " + path("unreadable") + ": Permission denied", EACCES},
      {path("none"), "cannot read " + path("none") + ": No such file or directory", ENOENT},
      {path("sparse"), "", 0},
  };
  for (const Case& c : cases) {
    char why[600] = "stale";
    FILE* f = platform_file_open_regular_err(c.path.c_str(), why, sizeof why);
    const int e = errno;
    if (c.reason.empty()) {
      ASSERT_NE(f, nullptr) << c.path;
      EXPECT_STREQ(why, "");
      fclose(f);
      continue;
    }
    EXPECT_EQ(f, nullptr) << c.path;
    EXPECT_EQ(why, c.reason);
    EXPECT_EQ(strchr(why, '\n'), nullptr);
    EXPECT_EQ(e, c.err) << c.path;
    EXPECT_EQ(platform_file_open_regular(c.path.c_str()), nullptr) << c.path;
  }
  platform_file_set_open_seam(nullptr);
  FILE* f = platform_file_open_regular(path("unreadable").c_str());
  ASSERT_NE(f, nullptr) << "the seam is gone";
  fclose(f);
}

TEST(FilesExe, ExePathNamesThisProgram) {
  char buf[4096];
  int n = platform_exe_path(buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(buf[0], '/');
  EXPECT_TRUE(std::filesystem::exists(buf));
  char tiny[4];
  EXPECT_EQ(platform_exe_path(tiny, sizeof tiny), -1);
}

}  // namespace
