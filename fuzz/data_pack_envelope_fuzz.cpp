// Fuzzes the pack.json envelope of a folder pack: the input is the
// pack.json, beside a fixed payload file. An admitted pack must hold what
// the rules promise; a refusal must carry a message.
#include <cstring>

#include "content/data_pack_internal.h"
#include "data_pack_fuzz_common.h"

namespace dp = sneshalcyn::data_pack;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path pack = [] {
    const std::filesystem::path p = fuzz_scratch("envelope");
    std::filesystem::create_directories(p);
    fuzz_write(p / "courses.json", (const uint8_t*)kFuzzPayload, sizeof kFuzzPayload - 1);
    return p;
  }();
  static const std::set<std::string> caps = {"sorvex-course-v1"};
  fuzz_write(pack / "pack.json", data, size);
  try {
    dp::Entry e = dp::load(pack, "sorvex", "sorvex.course-index", kFuzzBaseRom, caps);
    if (e.id.empty() || e.id.size() > 63 || e.title.empty() || e.title.size() > 95) abort();
    if (e.payload_format != "sorvex.course-index" || e.payload != kFuzzPayload) abort();
    if (size > SNES_DATA_PACK_JSON_MAX) abort();
  } catch (const std::exception& ex) {
    if (!*ex.what()) abort();
  }
  return 0;
}
