// Fake earlier runs in a diagnostics folder, as the program leaves them: a
// capture folder with its files and a course-records copy, and a
// performance log; plus a file that cannot be removed for the test's length.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/common/temp_dir.h"

// "replay-202601DD-HHMMSSZ-<pid>-0" for run number i (later i, newer run).
inline std::string fake_run_stamp(int i) {
  char s[32];
  snprintf(s, sizeof s, "202601%02d-%02d0000Z", 1 + i / 24, i % 24);
  return s;
}

inline std::string fake_capture_name(int i, int pid) {
  return "replay-" + fake_run_stamp(i) + "-" + std::to_string(pid) + "-0";
}

inline std::string fake_log_name(int i, int pid) {
  return "performance-" + fake_run_stamp(i) + "-" + std::to_string(pid) + "-0.jsonl";
}

// A capture folder of about `bytes` bytes (most of them in the snapshot).
inline std::string make_fake_capture(const std::string& diagnostics, int i, int pid, size_t bytes = 4096) {
  const std::string root = diagnostics + "/" + fake_capture_name(i, pid);
  std::filesystem::create_directories(root + "/segment-000000.records/0123456789abcdef0123456789abcdef");
  write_text(root + "/session.json", "{\"format\":3}\n");
  write_text(root + "/segments.jsonl", "{\"segment\":0,\"start_frame\":0}\n");
  write_text(root + "/run.lock", "");
  write_text(root + "/segment-000000.sav", std::string(bytes, 's'));
  write_text(root + "/segment-000000.inputs", "0 1073741824 0 0 0 256 0 1.3333333333333333 0\n");
  write_text(root + "/segment-000000.frames", "H 1 0 0 0 0\n");
  write_text(root + "/segment-000000.records/0123456789abcdef0123456789abcdef/records.bin", "laps");
  return root;
}

inline std::string make_fake_log(const std::string& diagnostics, int i, int pid) {
  const std::string path = diagnostics + "/" + fake_log_name(i, pid);
  write_text(path, "{\"kind\":\"session\"}\n");
  return path;
}

// While it lives, the file cannot be removed: immutable for root (which
// ignores folder permissions), else its folder made read-only. ok() is
// false where neither can be done here.
class UnremovableFile {
 public:
  explicit UnremovableFile(const std::string& path) : path_(path) {
    if (geteuid() == 0) {
      fd_ = open(path.c_str(), O_RDONLY);
      int flags = 0;
      if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        ok_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
      }
    } else {
      folder_ = std::filesystem::path(path).parent_path().string();
      ok_ = chmod(folder_.c_str(), 0555) == 0;
    }
  }
  ~UnremovableFile() {
    if (fd_ >= 0) {
      int flags = 0;
      if (ok_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd_, FS_IOC_SETFLAGS, &flags);
      }
      close(fd_);
    } else if (ok_) {
      chmod(folder_.c_str(), 0755);
    }
  }
  bool ok() const { return ok_; }

 private:
  std::string path_, folder_;
  int fd_ = -1;
  bool ok_ = false;
};
