// Fuzzes the ZIP source: the input is an archive. It is walked for its
// pack.json, loaded as a pack, every entry read back, and, when its
// declared sizes are small, extracted into a scratch cache and compared
// with what the reader gave. No failure may escape as anything but a
// message; nothing may be written outside the cache.
#include <archive_entry.h>

#include <cstring>

#include "content/data_pack_internal.h"
#include "data_pack_fuzz_common.h"

namespace dp = sneshalcyn::data_pack;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path zip = fuzz_scratch("pack.zip");
  static const fs::path cache = fuzz_scratch("cache");
  static const std::set<std::string> caps = {"sorvex-course-v1"};
  fuzz_write(zip, data, size);

  dp::Entry e;
  e.path = zip;
  e.is_zip = true;
  try {
    e.zip_prefix = dp::zipRoot(zip);
  } catch (const std::exception& ex) {
    if (!*ex.what()) abort();
    return 0;
  }
  if (!e.zip_prefix.empty() && (e.zip_prefix.back() != '/' || e.zip_prefix.find('/') != e.zip_prefix.size() - 1))
    abort();

  // Every entry read through the pack record, the small ones kept.
  uint64_t declared = 0;
  std::vector<std::pair<std::string, std::string>> files;
  {
    archive* a = dp::openZip(zip);
    archive_entry* entry;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      const char* name = archive_entry_pathname_utf8(entry);
      declared += (uint64_t)archive_entry_size(entry);
      if (!name || archive_entry_filetype(entry) != AE_IFREG) continue;
      const std::string full = name;
      if (full.compare(0, e.zip_prefix.size(), e.zip_prefix) != 0) continue;
      try {
        files.emplace_back(full, e.read(full.substr(e.zip_prefix.size()), 1 << 20));
      } catch (const std::exception& ex) {
        if (!*ex.what()) abort();
      }
    }
    archive_read_free(a);
  }
  try {
    dp::Entry loaded = dp::load(zip, "sorvex", "sorvex.course-index", kFuzzBaseRom, caps);
    e.payload_file = loaded.payload_file;
    e.payload = loaded.payload;
  } catch (const std::exception& ex) {
    if (!*ex.what()) abort();
    e.payload_file = "courses.json";
  }
  if (declared > (1u << 20)) return 0;
  std::error_code ec;
  fs::remove_all(cache, ec);
  try {
    const fs::path dir = dp::materialize(e, cache);
    for (const auto& [full, bytes] : files) {
      const std::string rel = full.substr(e.zip_prefix.size());
      if (dp::read(dp::inside(dir, rel), 1 << 20) != bytes) abort();
    }
  } catch (const std::exception& ex) {
    if (!*ex.what()) abort();
  }
  return 0;
}
