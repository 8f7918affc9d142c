// What only the course-pack units share: the installed pack record as the
// index reader builds it, the reader itself and its small helpers, the
// mechanics modules, the renamed-course repair and the module lists that
// discovery fills. Every rule failure is a std::runtime_error carrying the
// user-facing text; the flat entry points (packs.h) catch it.
#pragma once
#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/catalog.h"
#include "content/course.h"
#include "content/data_packs.h"

namespace sorvex::course_pack {

namespace fs = std::filesystem;

// What every pack scan of this game offers and expects.
extern const char kGame[];            // "sorvex"
extern const char kPayloadFormat[];   // "sorvex.course-index"
extern const char kEngine[];          // "sorvex-course-v1"
// The stock cartridge's SHA-256 as 32 bytes.
void baseRomDigest(uint8_t out[32]);

struct ScanCloser {
  void operator()(SnesDataPacks* p) const { snes_data_packs_destroy(p); }
};
using Scan = std::unique_ptr<SnesDataPacks, ScanCloser>;
// The data-pack scan of folder for this game's course packs.
Scan scanCoursePacks(const fs::path& folder, SnesDataPackErrorFn report, void* user);

struct Title {
  std::string id;
  std::string name;
  fs::path source;
};

struct Sound {
  std::string id;
  std::string prefix;
  fs::path directory;
};

// One installed course pack: sources, courses and the course entries of
// info always have the same length, entry i owning position i of each.
struct Pack {
  CpPack info{};
  fs::path root;
  std::vector<fs::path> sources;
  std::vector<SorvexCourse> courses;
  std::vector<Title> titles;
  std::map<std::string, fs::path> menuMusic;
  int32_t order = 0;
};

// Reads one pack's course index (see course_pack_read.cpp). Soundtracks are
// appended to sounds; primary holds the primary soundtrack id so far.
Pack parse(const fs::path& root, const SnesDataPack& envelope, std::vector<Sound>& sounds, std::string& primary,
           const fs::path& cache, bool nested, bool folderPack);

void require(bool condition, const std::string& message);
// The text when it is a stable id (1-47 of a-z, 0-9, "-", "_"), else throws.
const std::string& ident(const std::string& text);
std::string lower(std::string text);
// Copies text into a fixed field of size bytes (with its NUL), else throws.
void copy(char* field, size_t size, const std::string& text);

// Feature bits of a feature list, and of the mechanics modules an object lists.
int32_t requiredFeatures(const rapidjson::Value& list);
int32_t mechanics(const fs::path& packFolder, const rapidjson::Value& object);

// Generic form ("/" between components), UTF-8.
std::string pathString(const fs::path& path);
// Four-space pretty JSON followed by one line feed.
std::string jsonText(const rapidjson::Value& value);
void writeFile(const fs::path& path, const std::string& bytes);
void replaceFile(const fs::path& from, const fs::path& to);
// Makes the repaired course sources permanent, or leaves everything as it was.
void saveRenamedSources(const fs::path& packFolder, const rapidjson::Value& index, const std::string& indexText,
                        const std::vector<std::pair<fs::path, fs::path>>& renamed);
// music/<source name with ".pcm"> inside the pack folder.
fs::path musicFileOf(const fs::path& packFolder, const fs::path& source);
fs::path courseMusic(const Pack& pack, size_t index);

// Test seam: asked by replaceFile before the move; false makes the move fail.
extern bool (*replaceFileHook)(const fs::path& to);

// The module lists discovery fills and the music services read. The scan
// behind them holds the in-use lock of every ZIP pack's cache folder, so
// no process prunes a folder that pack music may still read.
struct Installed {
  std::vector<Pack> packs;
  std::vector<Sound> sounds;
  std::string primary;
  Scan scan;
};
Installed& installed();

}  // namespace sorvex::course_pack
