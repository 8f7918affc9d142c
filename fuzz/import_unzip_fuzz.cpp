// Fuzzes the content import's ZIP unpacking: the input is an archive,
// listed scan-only and then extracted into a scratch folder. Every refusal
// must be a message; nothing may be written outside the scratch folder, and
// when both the scan and the extraction get through, they give the same
// flags. (Either may refuse alone: skipping a damaged entry's data can fail
// where reading it does not, and only the extraction reads.)
#include <cstdlib>

#include "content/import/import_internal.h"
#include "data_pack_fuzz_common.h"

namespace ci = sorvex::content_import;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path zip = fuzz_scratch("import.zip");
  static const fs::path out = fuzz_scratch("unpacked");
  fuzz_write(zip, data, size);
  fs::remove_all(out);
  fs::create_directories(out);
  int scanned = -1, extracted = -1;
  try {
    scanned = ci::unzip(zip, out, true);
  } catch (const std::exception& e) {
    if (!*e.what()) abort();
  }
  if (!fs::is_empty(out)) abort();  // scan-only writes nothing
  try {
    extracted = ci::unzip(zip, out, false);
  } catch (const std::exception& e) {
    if (!*e.what()) abort();
  }
  if (scanned >= 0 && extracted >= 0 && scanned != extracted) abort();
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(out)) {
    const std::string rel = e.path().lexically_relative(out).generic_string();
    if (rel.empty() || rel.compare(0, 2, "..") == 0 || e.is_symlink()) abort();
  }
  return 0;
}
