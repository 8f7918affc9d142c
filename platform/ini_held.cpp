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
  bool read = false;  // keys, or fault, hold for `stamp`
  PlatformFileStamp stamp{};
  IniKeys keys;
  std::string fault;  // why the file at `stamp` cannot be read ("" when it can)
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
        // A FIFO or device is not opened again while it stays as it is.
        char err[600] = "";
        s_held.fault = read_keys(path, &s_held.keys, err, sizeof err) ? "" : err;
        s_held.stamp = now;
        s_held.read = now.kind != kFileCannotLook;
      }
      if (!s_held.fault.empty()) {
        if (why && why_cap) snprintf(why, why_cap, "%s", s_held.fault.c_str());
        return false;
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
  s_held.fault.clear();
}

bool ini_held_holds(const char* path) {
  std::lock_guard<std::mutex> hold(s_held.lock);
  return path && !s_held.path.empty() && s_held.path == path;
}
