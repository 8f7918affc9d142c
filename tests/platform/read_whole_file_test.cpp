// The whole-file read: the trailing NUL, missing and oversized files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"

namespace {

class UtilFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("sorvex_util_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(UtilFile, ReadsWholeFileWithTrailingNul) {
  std::string p = path("a.txt");
  FILE* f = fopen(p.c_str(), "wb");
  fputs("hello\nworld", f);
  fclose(f);
  size_t n = 0;
  uint8_t* buf = ReadWholeFile(p.c_str(), &n);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(n, 11u);
  EXPECT_STREQ((char*)buf, "hello\nworld");
  free(buf);

  std::string e = path("empty");
  fclose(fopen(e.c_str(), "wb"));
  buf = ReadWholeFile(e.c_str(), &n);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buf[0], 0);
  free(buf);
}

TEST_F(UtilFile, MissingAndOversizedFilesAreErrors) {
  char err[256] = "";
  size_t n = 1234;
  EXPECT_EQ(ReadWholeFile(path("missing").c_str(), &n, err, sizeof err), nullptr);
  EXPECT_NE(strstr(err, "cannot read"), nullptr) << err;
  EXPECT_EQ(n, 1234u);

  std::string big = path("big.bin");
  fclose(fopen(big.c_str(), "wb"));
  std::filesystem::resize_file(big, kReadWholeFileMaxBytes + 1);  // sparse
  err[0] = 0;
  EXPECT_EQ(ReadWholeFile(big.c_str(), &n, err, sizeof err), nullptr);
  EXPECT_NE(strstr(err, "too large"), nullptr) << err;

  EXPECT_EQ(ReadWholeFile(dir_.string().c_str(), &n, err, sizeof err), nullptr);  // a directory

  // A file whose content disagrees with its measured size (the kernel reports
  // 0 bytes for it) is a read error for the caller, not the end of the program.
  err[0] = 0;
  EXPECT_EQ(ReadWholeFile("/proc/self/status", &n, err, sizeof err), nullptr);
  EXPECT_NE(strstr(err, "cannot read"), nullptr) << err;
  EXPECT_EQ(n, 1234u);
}
}  // namespace
