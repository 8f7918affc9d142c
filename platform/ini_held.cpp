#include "platform/ini_held.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/files.h"

namespace {

// The file's text; false with the reason when it is there but cannot be
// read. An absent file is an empty one.
bool read_file(const char* path, std::string* text, char* why, size_t why_cap) {
  text->clear();
  char err[600] = "";
  size_t length = 0;
  errno = 0;
  uint8_t* data = ReadWholeFile(path, &length, err, sizeof err);
  if (!data) {
    if (errno == ENOENT) return true;
    if (why && why_cap) snprintf(why, why_cap, "%s", err[0] ? err : "cannot read");
    return false;
  }
  text->assign(reinterpret_cast<const char*>(data), length);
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
        std::string text;
        s_held.read = false;
        if (!read_file(path, &text, why, why_cap)) return false;
        ini_keys_parse(&s_held.keys, text.data(), text.size());
        s_held.stamp = now;
        s_held.read = true;
      }
      fn(s_held.keys);
      return true;
    }
  }
  std::string text;
  if (!read_file(path, &text, why, why_cap)) return false;
  IniKeys keys;
  ini_keys_parse(&keys, text.data(), text.size());
  fn(keys);
  return true;
}

void ini_held_keep(const char* path) {
  std::lock_guard<std::mutex> hold(s_held.lock);
  s_held.path = path ? path : "";
  s_held.read = false;
  s_held.keys = IniKeys{};
}
