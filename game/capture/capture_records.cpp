// Course-records copies (see capture_records.h). Only course folders named
// by 32 lower-case hex digits that are real folders are looked at; a
// records.bin that is a link, not a regular file, or too large refuses the
// whole copy, so a capture never carries something it cannot vouch for.
#include "game/capture/capture_records.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "game/features/feature_layer.h"
#include "platform/files.h"

namespace fs = std::filesystem;

static bool course_name(const std::string& name) {
  if (name.size() != 32) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

static bool real_folder(const fs::directory_entry& e) {
  std::error_code ec;
  return fs::symlink_status(e.path(), ec).type() == fs::file_type::directory && !ec;
}

// Reads at most one byte past the limit, so a file that grows after the
// size check is still refused.
static bool copy_bounded(const fs::path& from, const fs::path& to) {
  char buf[kSorvexRecordsFileMax + 1];
  FILE* in = platform_file_open_regular_note(from.c_str(), "records");
  if (!in) return false;
  const size_t n = fread(buf, 1, sizeof buf, in);
  const bool read_ok = !ferror(in);
  fclose(in);
  if (!read_ok || n > (size_t)kSorvexRecordsFileMax) return false;
  // Through a ".tmp" sibling so no torn copy is left, but without a sync per
  // file: a segment start may copy thousands and runs on the game's thread.
  const std::string tmp = to.string() + ".tmp";
  FILE* out = platform_file_open_write(tmp.c_str(), "wb");
  if (!out) return false;
  const bool written = fwrite(buf, 1, n, out) == n;
  if (fclose(out) != 0 || !written || platform_file_rename_replace(tmp.c_str(), to.c_str()) != 0) {
    platform_file_remove(tmp.c_str());
    return false;
  }
  return true;
}

static bool capture(const fs::path& dest) {
  std::error_code ec;
  const char* base = SorvexTracksSaveBaseRoot();
  const fs::path source = fs::path(base ? base : "") / "courses";
  fs::create_directory(dest, ec);
  if (ec || !fs::is_directory(dest, ec)) return false;
  if (!fs::exists(fs::symlink_status(source, ec))) return true;
  int copied = 0;
  fs::directory_iterator it(source, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    const std::string name = it->path().filename().string();
    if (!course_name(name) || !real_folder(*it)) continue;
    const fs::path file = it->path() / "records.bin";
    const fs::file_status st = fs::symlink_status(file, ec);
    if (st.type() == fs::file_type::not_found) continue;
    if (ec || st.type() != fs::file_type::regular) return false;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > (uintmax_t)kSorvexRecordsFileMax || copied == kSorvexRecordsFilesMax) return false;
    const fs::path folder = dest / name;
    fs::create_directory(folder, ec);
    if (ec) return false;
    const fs::path target = folder / "records.bin";
    if (fs::exists(fs::symlink_status(target, ec)) || !copy_bounded(file, target)) return false;
    copied++;
  }
  return !ec;
}

static bool remove_copy(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return true;
  // Listed first: removing entries while the listing runs may skip some.
  std::vector<fs::path> courses;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    if (course_name(it->path().filename().string()) && real_folder(*it)) courses.push_back(it->path());
  }
  if (ec) return false;
  for (const fs::path& course : courses) {
    fs::remove(course / "records.bin", ec);
    if (ec) return false;
    fs::remove(course, ec);
    if (ec) return false;
  }
  fs::remove(folder, ec);
  return !ec;
}

bool SorvexCaptureRecords(const char* folder, int mode) {
  if (!folder || !*folder) return false;
  try {
    return mode == kRecordsCapture ? capture(fs::path(folder)) : remove_copy(fs::path(folder));
  } catch (...) {
    return false;
  }
}
