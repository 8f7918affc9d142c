// Pack music: answers about the soundtracks, menu cues and course music of
// the discovered packs. Reads the module lists and asks the file system
// afresh on every call, so added or removed files are seen at once; no
// state changes, no diagnostics, failures are the 0 or null result.
#include <cstdio>
#include <cstring>
#include <set>

#include "content/course_pack_internal.h"
#include "content/packs.h"

namespace cpk = sorvex::course_pack;
namespace fs = std::filesystem;

namespace {

// Answers music queries by walking the lists from cpk::installed() and probing the files they
// name. Paths go out through caller buffers by way of copyOut, which copies a whole string with
// its terminator or refuses, so a path is never cut short. The helpers that touch the disk may
// throw; the public calls that use them catch this and report 0.
bool copyOut(const std::string& text, char* buf, size_t size) {
  if (!buf || text.size() >= size) return false;
  memcpy(buf, text.c_str(), text.size() + 1);
  return true;
}

bool isRegular(const fs::path& path) {
  std::error_code ec;
  // status() follows symbolic links, so a link to a regular file counts, and with ec a file error
  // gives false instead of an exception.
  return fs::is_regular_file(fs::status(path, ec));
}

const cpk::Pack* withMenuMusic(const char* id) {
  if (!id) return nullptr;
  for (const cpk::Pack& p : cpk::installed().packs)
    if (!p.menuMusic.empty() && !strcmp(p.info.id, id)) return &p;
  return nullptr;
}

// A soundtrack folder holding "<prefix>-....pcm" as a regular file.
bool folderHasTrack(const cpk::Sound& s) {
  std::error_code ec;
  if (!fs::is_directory(s.directory, ec)) return false;
  for (const auto& de : fs::directory_iterator(s.directory)) {
    fs::file_type t = de.symlink_status().type();
    // The unfollowed type is used when it is conclusive; a link or unknown type is resolved
    // through its target.
    if (t == fs::file_type::unknown || t == fs::file_type::symlink) t = de.status().type();
    const std::string name = de.path().filename().string();
    // rfind at position 0 is a prefix test: prefix "abc" accepts "abc-1.pcm" but not "abcd-1.pcm".
    if (t == fs::file_type::regular && de.path().extension() == ".pcm" && name.rfind(s.prefix + "-", 0) == 0)
      return true;
  }
  return false;
}

bool hasMusic() {
  const cpk::Installed& lists = cpk::installed();
  for (const cpk::Pack& p : lists.packs)
    for (const auto& [cue, file] : p.menuMusic)
      if (fs::is_regular_file(file)) return true;
  for (const cpk::Pack& p : lists.packs)
    for (size_t i = 0; i < p.sources.size(); i++)
      if (fs::is_regular_file(cpk::courseMusic(p, i))) return true;
  for (const cpk::Sound& s : lists.sounds)
    if (folderHasTrack(s)) return true;
  return false;
}

}  // namespace

namespace sorvex::course_pack {

// No bounds check here: index must be below pack.sources.size(), which both callers in this file
// ensure.
fs::path courseMusic(const Pack& pack, size_t index) { return musicFileOf(pack.root, pack.sources[index]); }

}  // namespace sorvex::course_pack

int SorvexPacksMusicSources(SorvexMusicSources* dest) {
  const cpk::Installed& lists = cpk::installed();
  if (!dest || lists.primary.size() >= sizeof dest->primary) return 0;
  SorvexMusicSources record;
  // The answer is built in a local record and copied out last, so a failure leaves dest as it was.
  // Zeroing also gives unused entries a defined content.
  memset(&record, 0, sizeof record);
  memcpy(record.primary, lists.primary.c_str(), lists.primary.size() + 1);
  for (const cpk::Sound& s : lists.sounds) {
    // Prefixes are compared in lower case, so "Abc" and "abc" count as the same claim.
    const std::string prefix = cpk::lower(s.prefix);
    bool repeated = false;
    for (uint32_t i = 0; i < record.count && !repeated; i++) {
      if (cpk::lower(record.entries[i].prefix) != prefix) continue;
      // The same prefix under the same id is a harmless repeat; under another id the naming would
      // be ambiguous, so the whole call fails.
      if (s.id != record.entries[i].id) return 0;
      repeated = true;
    }
    if (repeated) continue;
    if (record.count >= 64) return 0;
    SorvexMusicSource& e = record.entries[record.count++];
    snprintf(e.id, sizeof e.id, "%s", s.id.c_str());
    snprintf(e.prefix, sizeof e.prefix, "%s", s.prefix.c_str());
  }
  memcpy(dest, &record, sizeof record);
  return 1;
}

const char* SorvexPacksMenuMusicId(int32_t n) {
  if (n < 0) return nullptr;
  // n is counted down only for packs with menu music, because && stops before n-- for the others.
  for (const cpk::Pack& p : cpk::installed().packs)
    if (!p.menuMusic.empty() && n-- == 0) return p.info.id;
  return nullptr;
}

const char* SorvexPacksMenuMusicName(const char* id) {
  const cpk::Pack* p = withMenuMusic(id);
  return p ? p->info.name : nullptr;
}

bool SorvexPacksMenuMusic(const char* id, const char* cue, char* buf, size_t size) {
  if (!id || !cue || !buf || size == 0) return false;
  // Cleared early so that a failed lookup leaves an empty string.
  buf[0] = 0;
  const cpk::Installed& lists = cpk::installed();
  std::string chosen = id;
  if (chosen.empty()) {
    chosen = lists.primary;
    // The primary soundtrack need not belong to a pack with menu music; then the first such pack
    // is taken, or none.
    if (!SorvexPacksMenuMusicName(chosen.c_str())) {
      const char* first = SorvexPacksMenuMusicId(0);
      chosen = first ? first : "";
    }
  }
  for (const cpk::Pack& p : lists.packs) {
    if (chosen.empty() || chosen != p.info.id) continue;
    const auto it = p.menuMusic.find(cue);
    // The first pack with this id decides: a missing cue fails without trying another pack.
    return it != p.menuMusic.end() && copyOut(cpk::pathString(it->second), buf, size);
  }
  return false;
}

int SorvexPacksCourseMusic(const char* id, uint32_t index, char* buf, size_t size) {
  if (!id) return 0;
  try {
    for (const cpk::Pack& p : cpk::installed().packs) {
      if (strcmp(p.info.id, id) || p.sources.size() <= index) continue;
      const fs::path file = cpk::courseMusic(p, index);
      return isRegular(file) && copyOut(cpk::pathString(file), buf, size) ? 1 : 0;
    }
  } catch (const std::exception&) {
  }
  return 0;
}

int SorvexPacksHasMusic() {
  try {
    return hasMusic() ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

int SorvexPacksResolveMusic(const char* soundtrack, uint32_t track, char* buf, size_t size) {
  if (!soundtrack) return 0;
  const cpk::Installed& lists = cpk::installed();
  const std::string id = *soundtrack ? std::string(soundtrack) : lists.primary;
  try {
    // A set merges equal paths, so only different files make the track ambiguous.
    std::set<std::string> found;
    for (const cpk::Sound& a : lists.sounds) {
      if (a.id != id) continue;
      const std::string name = a.prefix + "-" + std::to_string(track) + ".pcm";
      // Each matching prefix is tried in every soundtrack's folder, not just its own. With prefix
      // "abc" and track 5, "abc-5.pcm" present in two different folders gives two paths, and the
      // call returns 0.
      for (const cpk::Sound& b : lists.sounds) {
        const fs::path candidate = b.directory / name;
        if (fs::is_regular_file(candidate)) found.insert(cpk::pathString(candidate));
      }
    }
    return found.size() == 1 && copyOut(*found.begin(), buf, size) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}
