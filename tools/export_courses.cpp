// SorvexExportCourses: cuts one course out of a donor ROM by its .layout
// manifest into a course file, reads the file back and checks that it
// reproduces the extracted record byte for byte; prints the identity.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/course.h"
#include "content/course_extract.h"
#include "platform/files.h"

namespace {

constexpr long kDonorMax = 16L * 1024 * 1024;

// Decimal digits only, below 128.
bool parse_slot(const char* text, uint32_t* slot) {
  if (!text[0]) return false;
  uint32_t v = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (uint32_t)(*p - '0');
    if (v >= 128) return false;
  }
  if (v >= 128) return false;
  *slot = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: SorvexExportCourses donor.sfc layout source-slot output.svc\n");
    return 2;
  }
  uint32_t slot;
  if (!parse_slot(argv[3], &slot)) return 2;
  // A donor that is not a regular file is refused without blocking; like
  // every failure before the donor is read, it is told by the exit code alone.
  FILE* f = platform_file_open_regular(argv[1]);
  if (!f) return 2;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size <= 0 || size > kDonorMax || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return 2;
  }
  uint8_t* donor = static_cast<uint8_t*>(malloc((size_t)size));
  if (!donor) {
    fclose(f);
    return 2;
  }
  const bool complete = fread(donor, 1, (size_t)size, f) == (size_t)size;
  fclose(f);

  char msg[256] = "Cannot read donor";
  SorvexCourse* extracted = static_cast<SorvexCourse*>(calloc(1, sizeof(SorvexCourse)));
  SorvexCourse* reread = static_cast<SorvexCourse*>(calloc(1, sizeof(SorvexCourse)));
  SorvexCourseLayout* layout = static_cast<SorvexCourseLayout*>(calloc(1, sizeof(SorvexCourseLayout)));
  bool ok = complete && extracted && reread && layout && SorvexCourseLayoutRead(argv[2], layout, msg, sizeof msg) &&
            SorvexCourseExtract(donor, (size_t)size, layout, slot, extracted, msg, sizeof msg) &&
            SorvexCourseFileWrite(argv[4], extracted, msg, sizeof msg) &&
            SorvexCourseFileRead(argv[4], reread, msg, sizeof msg);
  if (ok && memcmp(extracted, reread, sizeof(SorvexCourse)) != 0) {
    snprintf(msg, sizeof msg, "%s", "Resource roundtrip differs from extraction");
    ok = false;
  }
  if (ok) {
    for (int b = 0; b < 32; b++) printf("%02x", extracted->hash[b]);
    printf("\n");
  } else {
    fprintf(stderr, "%s\n", msg);
  }
  free(layout);
  free(reread);
  free(extracted);
  free(donor);
  return ok ? 0 : 1;
}
