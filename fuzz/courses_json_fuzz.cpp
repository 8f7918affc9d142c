// Fuzzes the course index reader: the input is courses.json, handed to the
// reader as the payload of an admitted envelope over a fixed folder that
// holds a course file and a title resource. Whatever the text, the reader
// must end with a pack whose lists agree or a refusal that carries a
// message; deep nesting must stop where the limit is crossed.
#include <cstring>

#include "content/course_pack_internal.h"
#include "data_pack_fuzz_common.h"
#include "fuzz_course.h"

namespace cpk = sorvex::course_pack;
namespace fs = std::filesystem;

static fs::path fuzz_index_folder() {
  const fs::path p = fuzz_scratch("courses_json");
  fs::create_directories(p);
  static SorvexCourse course;
  fuzz_fill_course(&course);
  char msg[128];
  if (!SorvexCourseFileWrite((p / "c1.svc").c_str(), &course, msg, sizeof msg)) abort();
  std::string title(5257, '\0');
  memcpy(title.data(), "SVTITLE\x01\x00", 9);
  fuzz_write(p / "title.svt", (const uint8_t*)title.data(), title.size());
  return p;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path root = fuzz_index_folder();
  const SnesDataPack envelope = {"pk", "Pack pk", root.c_str(), "sorvex.course-index", size ? data : nullptr, size};
  std::vector<cpk::Sound> sounds;
  std::string primary;
  try {
    const cpk::Pack pack = cpk::parse(root, envelope, sounds, primary, root / ".cache", false, false);
    if (pack.sources.size() != pack.courses.size() || pack.info.course_count != pack.courses.size()) abort();
  } catch (const std::exception& ex) {
    if (!*ex.what()) abort();
  }
  return 0;
}
