// What only the data-pack units share: the pack record, the path rule, the
// ZIP readers, the envelope loader, the ZIP cache, and the seams the tests
// use to reach what is otherwise only reachable with huge files or races.
#pragma once
#include <archive.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "content/data_pack.h"
#include "content/data_packs.h"

namespace sneshalcyn::data_pack {

enum : uint64_t {
  kZipEntriesMax = 20000,
  kZipEntryMax = 2147483648ull,   // declared bytes per entry
  kZipTotalMax = 8589934592ull,   // declared bytes of all entries
  kZipBlock = 65536,
};

// A shared advisory lock on a cache marker, held while a result uses the
// cached folder so that no process prunes it meanwhile.
struct HeldLock {
  int fd = -1;
  HeldLock() = default;
  explicit HeldLock(int f) : fd(f) {}
  HeldLock(HeldLock&& o) noexcept : fd(o.fd) { o.fd = -1; }
  HeldLock& operator=(HeldLock&& o) noexcept;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock();
};

// One data pack. Move-only; the view points into the strings, so it is
// filled only once the record no longer moves.
struct Entry {
  std::string id;
  std::string title;
  std::string payload_format;
  std::string path_text;
  std::string zip_prefix;   // "" or "folder/" holding pack.json in the ZIP
  std::string directory;    // filled by snes_data_pack_directory
  std::string payload_file;
  std::filesystem::path path;
  bool is_zip = false;
  std::string payload;      // the payload bytes, read once at admission
  SnesDataPack view{};
  HeldLock directory_lock;  // host-only: keeps the cached folder in use

  Entry() = default;
  Entry(Entry&&) = default;
  Entry& operator=(Entry&&) = default;
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  // A file of the pack by relative pack path, at most limit bytes.
  std::string read(const std::string& name, uint64_t limit) const;
};

// A-Z folded to a-z, nothing else touched: names compare the same on every
// system whatever its locale.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }
// Decodes the well-formed UTF-8 sequence at s[i] (no overlongs, surrogates
// or values past U+10FFFF): its length, or 0 when it is not one.
size_t utf8Next(const std::string& s, size_t i, uint32_t* code_point);

// Throws unless text is a relative portable pack path; a trailing '/' only
// when allow_trailing_slash.
void relativePath(const std::string& text, bool allow_trailing_slash);
std::string readFile(const std::filesystem::path& path, uint64_t limit);

// libarchive reader over a ZIP file; release with archive_read_free.
archive* openZip(const std::filesystem::path& path);
struct ZipCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ZipReader = std::unique_ptr<archive, ZipCloser>;
// The entry's declared size; one that declares none counts as empty.
uint64_t zipDeclaredSize(archive_entry* entry);
std::string entryName(archive_entry* entry);
std::string readZip(const std::filesystem::path& path, const std::string& name, uint64_t limit);
// The folder prefix of the archive's only pack.json ("" or "folder/").
std::string zipRoot(const std::filesystem::path& path);

// The per-archive walk rules shared by zipRoot and the extraction: entry
// count, names, case-folded duplicates and the declared-size budgets.
struct ZipWalk {
  uint64_t entries = 0;
  uint64_t total = 0;
  std::set<std::string> seen;
};
// Returns the entry's name (a directory keeps its trailing '/').
std::string zipWalkEntry(ZipWalk* walk, archive_entry* entry);
// Next header, mapping libarchive's results: true for an entry, false at
// the end; throws on a damaged directory or a name that is not UTF-8.
bool zipNextHeader(archive* a, archive_entry** entry);

Entry load(const std::filesystem::path& pack, const char* game, const char* payload_format,
           const uint8_t base_rom_sha256[32], const std::set<std::string>& capabilities);
// The pack's directory; for a ZIP pack the cached extraction under cache_root.
std::filesystem::path materialize(Entry& entry, const std::filesystem::path& cache_root);

// Test seams. The scan's payload budget (default 512 MiB); returns the old one.
uint64_t setScanPayloadBudget(uint64_t bytes);
// Called by readFile between its size check and its read.
extern void (*readFileHook)(const std::filesystem::path& path);

}  // namespace sneshalcyn::data_pack
