// ZIP packs over libarchive: opening an archive, the per-entry checks, one
// entry read whole with its checksum verified, and the walk that finds the
// pack.json and enforces the archive's limits. libarchive's own error texts
// never reach the user; each failure maps to one message of ours.
#include <archive_entry.h>

#include "content/data_pack_internal.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace sneshalcyn::data_pack {

namespace {

// libarchive reads the stream opened by the regular-file open, so that a
// FIFO or device named as an archive is refused instead of blocking.
struct ZipStream {
  FILE* f;
  char buf[65536];
};

la_ssize_t zip_read(archive*, void* data, const void** out) {
  ZipStream* z = static_cast<ZipStream*>(data);
  *out = z->buf;
  const size_t n = fread(z->buf, 1, sizeof z->buf, z->f);
  return ferror(z->f) ? -1 : (la_ssize_t)n;
}

la_int64_t zip_seek(archive*, void* data, la_int64_t offset, int whence) {
  ZipStream* z = static_cast<ZipStream*>(data);
  if (fseeko(z->f, (off_t)offset, whence) != 0) return ARCHIVE_FATAL;
  return (la_int64_t)ftello(z->f);
}

la_int64_t zip_skip(archive*, void* data, la_int64_t request) {
  ZipStream* z = static_cast<ZipStream*>(data);
  const off_t at = ftello(z->f);
  if (at < 0 || fseeko(z->f, (off_t)request, SEEK_CUR) != 0) return 0;
  return request;
}

int zip_close(archive*, void* data) {
  ZipStream* z = static_cast<ZipStream*>(data);
  fclose(z->f);
  delete z;
  return ARCHIVE_OK;
}

}  // namespace

int zipOpenRegular(archive* a, const char* path) {
  FILE* f = platform_file_open_regular_note(path, "packs");
  if (!f) return ARCHIVE_FATAL;
  ZipStream* z = new ZipStream;
  z->f = f;
  archive_read_set_read_callback(a, zip_read);
  archive_read_set_seek_callback(a, zip_seek);
  archive_read_set_skip_callback(a, zip_skip);
  archive_read_set_close_callback(a, zip_close);
  archive_read_set_callback_data(a, z);
  return archive_read_open1(a);
}

archive* openZip(const fs::path& path) {
  platform_thread_utf8_names();  // UTF-8 names (café/, コース/) are names, not damage
  archive* a = archive_read_new();
  check(a != nullptr, "Cannot allocate ZIP reader");
  if (archive_read_support_format_zip(a) != ARCHIVE_OK || archive_read_support_filter_none(a) != ARCHIVE_OK ||
      zipOpenRegular(a, path.c_str()) != ARCHIVE_OK) {
    archive_read_free(a);
    check(false, "Cannot open ZIP");
  }
  return a;
}

bool zipNextHeader(archive* a, archive_entry** entry) {
  const int r = archive_read_next_header(a, entry);
  if (r == ARCHIVE_EOF) return false;
  // libarchive warns (and still hands out the entry) when a name cannot be
  // converted; that is a naming fault, not a damaged directory.
  check(r == ARCHIVE_OK || (r == ARCHIVE_WARN && archive_entry_pathname_utf8(*entry) == nullptr),
        "Damaged ZIP directory");
  return true;
}

std::string entryName(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  check(name != nullptr, "ZIP filename must be UTF-8");
  const mode_t type = archive_entry_filetype(entry);
  relativePath(name, type == AE_IFDIR);
  check(archive_entry_symlink(entry) == nullptr && archive_entry_hardlink(entry) == nullptr &&
            (type == AE_IFREG || type == AE_IFDIR),
        "ZIP links and special files are unsupported");
  check(!archive_entry_is_encrypted(entry), "Encrypted ZIP entries are unsupported");
  return name;
}

uint64_t zipDeclaredSize(archive_entry* entry) {
  return archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 ? (uint64_t)archive_entry_size(entry) : 0;
}

std::string readZip(const fs::path& path, const std::string& name, uint64_t limit) {
  ZipReader a(openZip(path));
  archive_entry* entry = nullptr;
  for (;;) {
    check(zipNextHeader(a.get(), &entry), "Missing ZIP asset: " + name);
    if (entryName(entry) == name) break;
  }
  const uint64_t size = zipDeclaredSize(entry);
  check(archive_entry_filetype(entry) == AE_IFREG && size <= limit, "Missing or oversized ZIP asset");
  std::string bytes(size, '\0');
  for (uint64_t got = 0; got < size;) {
    const la_ssize_t n = archive_read_data(a.get(), bytes.data() + got, size - got);
    check(n > 0, "Damaged ZIP asset");
    got += (uint64_t)n;
  }
  char extra;
  check(archive_read_data(a.get(), &extra, 1) == 0, "Damaged ZIP asset or checksum");
  return bytes;
}

std::string zipWalkEntry(ZipWalk* walk, archive_entry* entry) {
  check(++walk->entries <= kZipEntriesMax, "Too many ZIP entries");
  const std::string name = entryName(entry);
  std::string key = name;
  if (!key.empty() && key.back() == '/') key.pop_back();
  for (char& c : key) c = asciiLower(c);
  check(walk->seen.insert(key).second, "Duplicate ZIP path");
  const uint64_t size = zipDeclaredSize(entry);
  check(size <= kZipEntryMax, "ZIP entry exceeds size limit");
  walk->total += size;
  check(walk->total <= kZipTotalMax, "ZIP exceeds total size limit");
  return name;
}

std::string zipRoot(const fs::path& path) {
  ZipReader a(openZip(path));
  ZipWalk walk;
  archive_entry* entry = nullptr;
  int found = 0;
  std::string pack_json;
  while (zipNextHeader(a.get(), &entry)) {
    const std::string name = zipWalkEntry(&walk, entry);
    const size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (archive_entry_filetype(entry) == AE_IFREG && last == "pack.json") {
      found++;
      pack_json = name;
    }
  }
  check(found == 1, "ZIP needs exactly one pack.json");
  const std::string prefix = pack_json.substr(0, pack_json.size() - 9);
  size_t slashes = 0;
  for (char c : prefix) slashes += c == '/';
  check(slashes < 2, "pack.json must be at ZIP root or in one enclosing folder");
  return prefix;
}

}  // namespace sneshalcyn::data_pack
