// The ZIP cache: gives a ZIP pack a real directory by extracting the whole
// archive once into a folder named by the archive's content key, beside a
// ".ready" marker written last. Writers take an advisory lock on the
// cache's lock file, extract into a temporary folder and rename it into
// place, so a second process never sees a half-written folder; afterwards
// the cache is trimmed to its size cap, oldest marker first, sparing every
// folder a result still uses (held by a shared lock on its marker).
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "content/data_pack_internal.h"
#include "platform/files.h"
#include "base/sha256.h"

namespace fs = std::filesystem;

static std::atomic<uint64_t> g_cache_limit{SNES_DATA_PACK_CACHE_LIMIT_DEFAULT};

uint64_t snes_data_pack_cache_limit() { return g_cache_limit.load(); }
void snes_data_pack_set_cache_limit(uint64_t bytes) { g_cache_limit.store(bytes); }

namespace sneshalcyn::data_pack {

namespace {

constexpr const char kLockName[] = "cache.lock";
constexpr const char kTempPrefix[] = ".extract-";

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};

// Removes the temporary folder unless it was renamed into place.
struct TempDir {
  fs::path path;
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

// Running digest over 64 KiB chunks: memory stays bounded for any archive.
static std::string dp_archive_key(const fs::path& path) {
  std::unique_ptr<FILE, FileCloser> f(platform_file_open_regular(path.c_str()));
  check(f != nullptr, "Cannot hash pack archive");
  std::vector<uint8_t> buf(32 + kZipBlock);
  uint8_t digest[32] = {0};
  for (;;) {
    const size_t n = fread(buf.data() + 32, 1, kZipBlock, f.get());
    if (n > 0) {
      std::copy(digest, digest + 32, buf.begin());
      sha256_compute(buf.data(), 32 + n, digest);
    }
    if (n < kZipBlock) break;
  }
  check(!ferror(f.get()) && feof(f.get()), "Cannot hash complete archive");
  return hex(digest);
}

// Copies one file entry to target, checking it against its declared size
// and its checksum (which libarchive verifies at the entry's end).
static void dp_extract_file(archive* a, archive_entry* entry, const fs::path& target) {
  const uint64_t declared = zipDeclaredSize(entry);
  fs::create_directories(target.parent_path());
  FILE* f = platform_file_open_write(target.c_str(), "wb");
  check(f != nullptr, "Cannot create cached asset");
  std::unique_ptr<FILE, FileCloser> guard(f);
  std::vector<char> block(kZipBlock);
  uint64_t written = 0;
  la_ssize_t n;
  while ((n = archive_read_data(a, block.data(), block.size())) > 0) {
    written += (uint64_t)n;
    check(written <= declared, "ZIP entry exceeds declared size");
    check(fwrite(block.data(), 1, (size_t)n, f) == (size_t)n, "Cannot write cached asset");
  }
  check(n == 0 && written == declared, "Damaged ZIP asset or checksum");
  const bool synced = platform_file_sync(f) == 0;
  check(fclose(guard.release()) == 0 && synced, "Cannot finish cached asset");
}

static void dp_extract(const fs::path& archive_path, const fs::path& into) {
  ZipReader a(openZip(archive_path));
  ZipWalk walk;
  archive_entry* entry = nullptr;
  while (zipNextHeader(a.get(), &entry)) {
    std::string name = zipWalkEntry(&walk, entry);
    if (name.back() == '/') name.pop_back();
    const fs::path target = inside(into, name);
    if (archive_entry_filetype(entry) == AE_IFDIR)
      fs::create_directories(target);
    else
      dp_extract_file(a.get(), entry, target);
  }
}

static bool dp_is_key(const std::string& name) {
  if (name.size() != 64) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

static uint64_t dp_tree_size(const fs::path& dir) {
  uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  return total;
}

// Trims the cache to its cap. Runs under the cache lock, so no other writer
// is busy: leftover temporary folders and half-written markers are debris
// of an interrupted run.
static void dp_prune(const fs::path& root, const std::string& keep) {
  struct Cached {
    std::string key;
    fs::file_time_type age;
    uint64_t size;
  };
  std::vector<Cached> cached;
  uint64_t total = 0;
  std::error_code ec;
  for (const auto& de : fs::directory_iterator(root, ec)) {
    const std::string name = de.path().filename().string();
    const bool torn_marker = name.size() == 74 && dp_is_key(name.substr(0, 64)) && name.substr(64) == ".ready.tmp";
    if (name.rfind(kTempPrefix, 0) == 0 || torn_marker) {
      fs::remove_all(de.path(), ec);
      continue;
    }
    if (!dp_is_key(name) || !de.is_directory(ec)) continue;
    Cached c{name, fs::file_time_type::min(), dp_tree_size(de.path())};
    const fs::path marker = root / (name + ".ready");
    if (fs::is_regular_file(marker, ec)) c.age = fs::last_write_time(marker, ec);
    total += c.size;
    cached.push_back(c);
  }
  const uint64_t cap = snes_data_pack_cache_limit();
  std::sort(cached.begin(), cached.end(),
            [](const Cached& a, const Cached& b) { return a.age != b.age ? a.age < b.age : a.key < b.key; });
  for (const Cached& c : cached) {
    if (total <= cap) break;
    if (c.key == keep) continue;
    const fs::path marker = root / (c.key + ".ready");
    // A result of any process that uses the folder holds a shared lock on
    // the marker; a folder without a marker is an unfinished leftover.
    HeldLock probe(platform_lock_open(marker.c_str(), true, false, false));
    if (probe.fd < 0 && fs::exists(fs::symlink_status(marker, ec))) continue;
    fs::remove(marker, ec);
    fs::remove_all(root / c.key, ec);
    total -= c.size;
  }
}

fs::path materialize(Entry& entry, const fs::path& cache_root) {
  if (!entry.is_zip) return fs::canonical(entry.path);
  check(zipRoot(entry.path) == entry.zip_prefix, "Archive changed after discovery");
  fs::create_directories(cache_root);
  const fs::path root = fs::canonical(cache_root);
  const std::string key = dp_archive_key(entry.path);
  const fs::path key_dir = inside(root, key);
  const fs::path marker = key_dir.string() + ".ready";

  HeldLock in_use;
  {
    HeldLock writer(platform_lock_open((root / kLockName).c_str(), true, true, true));
    check(writer.fd >= 0, "Cannot complete ZIP cache");
    const bool ready = fs::is_regular_file(marker) && fs::is_directory(key_dir);
    if (!ready) {
      TempDir temp;
      std::string templ = (root / kTempPrefix).string() + "XXXXXX";
      check(platform_make_temp_dir(templ.data()) == 0, "Cannot complete ZIP cache");
      temp.path = templ;
      dp_extract(entry.path, temp.path);
      fs::remove_all(marker);
      fs::remove_all(key_dir);
      fs::rename(temp.path, key_dir);
      temp.path.clear();
      check(platform_file_write_atomic(marker.c_str(), "1\n", 2, nullptr, 0) == 0, "Cannot complete ZIP cache");
    } else {
      platform_file_touch(marker.c_str());  // recently used: pruned last
    }
    in_use = HeldLock(platform_lock_open(marker.c_str(), false, true, false));
    check(in_use.fd >= 0, "Cannot complete ZIP cache");
    if (!ready) dp_prune(root, key);
  }

  fs::path dir = key_dir;
  if (!entry.zip_prefix.empty()) dir = inside(key_dir, entry.zip_prefix.substr(0, entry.zip_prefix.size() - 1));
  const std::string cached = readFile(inside(dir, entry.payload_file), SNES_DATA_PACK_PAYLOAD_MAX);
  check(cached == entry.payload, "Cached payload differs from admitted pack");
  entry.directory_lock = std::move(in_use);
  return dir;
}

}  // namespace sneshalcyn::data_pack
