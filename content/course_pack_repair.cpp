// Renamed-course repair: after the index reader found renamed course ZIPs
// of a folder pack again, the new index, the envelope with the index's new
// digest and the courses' music files are put in place together, or not at
// all. Also the path text and JSON text forms the pack code writes.
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "content/course_pack_internal.h"
#include "content/data_pack.h"
#include "platform/files.h"
#include "base/sha256.h"

namespace sorvex::course_pack {

namespace dp = sneshalcyn::data_pack;

bool (*replaceFileHook)(const fs::path& to) = nullptr;

namespace {

constexpr uint64_t kEnvelopeMax = 65536;
constexpr uint64_t kIndexMax = 4u << 20;
const char kCoursesTmp[] = ".renamed-courses.tmp";
const char kPackTmp[] = ".renamed-pack.tmp";

std::string digestText(const std::string& bytes) {
  uint8_t d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  return dp::hex(d);
}

bool present(const fs::path& path) {
  std::error_code ec;
  const fs::file_type t = fs::symlink_status(path, ec).type();
  return t != fs::file_type::none && t != fs::file_type::not_found;
}

struct MusicMove {
  fs::path from, to;
};

// Puts renamed music files back, last first.
void undoMusic(const std::vector<MusicMove>& moved) {
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    std::error_code ec;
    fs::rename(it->to, it->from, ec);
  }
}

void removeTemporaries(const fs::path& coursesTmp, const fs::path& packTmp) {
  std::error_code ec;
  fs::remove(coursesTmp, ec);
  fs::remove(packTmp, ec);
}

}  // namespace

std::string pathString(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::string jsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 4);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

void writeFile(const fs::path& path, const std::string& bytes) {
  FILE* f = platform_file_open_write(path.c_str(), "wb");
  bool ok = f != nullptr;
  if (f) {
    ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = platform_file_sync(f) == 0 && ok;
    ok = fclose(f) == 0 && ok;
  }
  require(ok, "Cannot write renamed course source: " + pathString(path.filename()));
}

void replaceFile(const fs::path& from, const fs::path& to) {
  const bool allowed = !replaceFileHook || replaceFileHook(to);
  require(allowed && platform_file_rename_replace(from.c_str(), to.c_str()) == 0,
          "Cannot update renamed course source: " + pathString(to.filename()));
}

fs::path musicFileOf(const fs::path& packFolder, const fs::path& source) {
  fs::path name = source.filename();
  name.replace_extension(".pcm");
  return dp::inside(packFolder, "music/" + pathString(name));
}

void saveRenamedSources(const fs::path& packFolder, const rapidjson::Value& index, const std::string& indexText,
                        const std::vector<std::pair<fs::path, fs::path>>& renamed) {
  const fs::path envelopePath = dp::inside(packFolder, "pack.json");
  const std::string envelopeText = dp::read(envelopePath, kEnvelopeMax);
  rapidjson::Document envelope;
  dp::parse_json(envelope, envelopeText.data(), envelopeText.size(), "Pack changed while resolving renamed courses");
  require(envelope.HasMember("payload"), "Pack changed while resolving renamed courses");
  rapidjson::Value& payload = envelope["payload"];
  const fs::path indexPath = dp::inside(packFolder, dp::string(payload, "file"));
  require(dp::read(indexPath, kIndexMax) == indexText, "Course index changed while resolving renamed courses");
  const std::string newIndex = jsonText(index);
  require(dp::string(payload, "sha256") == digestText(indexText),
          "Pack envelope changed while resolving renamed courses");
  const std::string newDigest = digestText(newIndex);
  payload["sha256"].SetString(newDigest.c_str(), (rapidjson::SizeType)newDigest.size(), envelope.GetAllocator());

  const fs::path coursesTmp = packFolder / kCoursesTmp, packTmp = packFolder / kPackTmp;
  require(!present(coursesTmp) && !present(packTmp),
          "An interrupted source update needs its .renamed-*.tmp files checked");
  std::vector<MusicMove> moved;
  try {
    writeFile(coursesTmp, newIndex);
    writeFile(packTmp, jsonText(envelope));
    for (const auto& [from, to] : renamed) {
      const fs::path oldMusic = musicFileOf(packFolder, from), newMusic = musicFileOf(packFolder, to);
      if (oldMusic == newMusic || !fs::is_regular_file(oldMusic) || present(newMusic)) continue;
      fs::rename(oldMusic, newMusic);
      moved.push_back({oldMusic, newMusic});
    }
    replaceFile(coursesTmp, indexPath);
  } catch (...) {
    undoMusic(moved);
    removeTemporaries(coursesTmp, packTmp);
    throw;
  }
  try {
    replaceFile(packTmp, envelopePath);
  } catch (...) {
    // The new index is already in place: put the old text back first. When
    // even that fails the temporaries stay (the old text among them), and
    // the next repair refuses to start until someone has looked at them.
    bool restored = true;
    try {
      writeFile(coursesTmp, indexText);
      replaceFile(coursesTmp, indexPath);
    } catch (...) {
      restored = false;
    }
    undoMusic(moved);
    if (restored) removeTemporaries(coursesTmp, packTmp);
    throw;
  }
}

}  // namespace sorvex::course_pack
