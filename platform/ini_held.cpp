#include "platform/ini_held.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/files.h"

namespace {

// Parses the file into keys; false with the reason when it is there but
// cannot be read. An absent file has no keys.
bool read_keys(const char* path, IniKeys* keys, char* why, size_t why_cap) {
  char err[600] = "";
  size_t length = 0;
  errno = 0;
  uint8_t* data = ReadWholeFile(path, &length, err, sizeof err);
  if (!data && errno != ENOENT) {
    if (why && why_cap) snprintf(why, why_cap, "%s", err[0] ? err : "cannot read");
    return false;
  }
  ini_keys_parse(keys, data ? reinterpret_cast<const char*>(data) : "", data ? length : 0);
  free(data);
  return true;
}

struct Held {
  std::mutex lock;
  std::string path;
  bool read = false;
  PlatformFileStamp stamp{};
  IniKeys keys;
};
Held s_held;

}  // namespace

bool ini_held_use(const char* path, const std::function<void(const IniKeys&)>& fn, char* why, size_t why_cap) {
  if (why && why_cap) why[0] = 0;
  if (!path || !*path) return false;
  {
    std::lock_guard<std::mutex> hold(s_held.lock);
    if (!s_held.path.empty() && s_held.path == path) {
      // Stamped before the read: a change during it reads again next time.
      PlatformFileStamp now;
      platform_file_stamp(path, &now);
      if (!s_held.read || !platform_file_stamp_same(&now, &s_held.stamp)) {
        s_held.read = false;
        if (!read_keys(path, &s_held.keys, why, why_cap)) return false;
        s_held.stamp = now;
        s_held.read = true;
      }
      fn(s_held.keys);
      return true;
    }
  }
  IniKeys keys;
  if (!read_keys(path, &keys, why, why_cap)) return false;
  fn(keys);
  return true;
}

void ini_held_keep(const char* path) {
  std::lock_guard<std::mutex> hold(s_held.lock);
  s_held.path = path ? path : "";
  s_held.read = false;
  s_held.keys = IniKeys{};
}
