// Fuzzes the course file reader with whole files. A file that reads must
// write back and read again to the very same record.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "content/course.h"

static std::string fuzz_path(const char* suffix) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/sorvex-fuzz-" + std::to_string(getpid()) + suffix;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in_path = fuzz_path(".svc");
  static const std::string out_path = fuzz_path("-out.svc");
  static SorvexCourse* first = static_cast<SorvexCourse*>(malloc(sizeof(SorvexCourse)));
  static SorvexCourse* second = static_cast<SorvexCourse*>(malloc(sizeof(SorvexCourse)));

  FILE* f = fopen(in_path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);

  char msg[128];
  memset(first, 0xA5, sizeof(SorvexCourse));
  if (!SorvexCourseFileRead(in_path.c_str(), first, msg, sizeof msg)) {
    // A refused file leaves the destination as it was.
    for (size_t i = 0; i < sizeof(SorvexCourse); i++)
      if (reinterpret_cast<uint8_t*>(first)[i] != 0xA5) abort();
    return 0;
  }
  if (!SorvexCourseValidate(first, msg, sizeof msg)) abort();
  if (!SorvexCourseFileWrite(out_path.c_str(), first, msg, sizeof msg)) abort();
  if (!SorvexCourseFileRead(out_path.c_str(), second, msg, sizeof msg)) abort();
  if (memcmp(first, second, sizeof(SorvexCourse)) != 0) abort();
  return 0;
}
