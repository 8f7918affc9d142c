// SorvexInspectPacks: loads every course of every installed pack the way
// the game does, prints one line per pack and per loaded course (with its
// identity), reports every failure on stderr and can dump the courses as
// course files. Exit 0 only for a clean folder; 1 for any failure or a
// packs folder that does not exist.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/catalog.h"
#include "content/course.h"
#include "content/loader_diag.h"
#include "content/packs.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  const bool dump = argc == 4 && !strcmp(argv[2], "--dump");
  if (argc != 2 && !dump) return 2;
  // The game reads a missing packs folder as no packs; a caller of this
  // tool must not read a mistyped path as a clean folder.
  if (!platform_dir_exists(argv[1])) {
    fprintf(stderr, "Packs folder not found: %s\n", argv[1]);
    return 1;
  }
  CpCatalog catalog;
  memset(&catalog, 0, sizeof catalog);
  SorvexPacksDiscover(&catalog, argv[1]);
  SorvexCourse* course = static_cast<SorvexCourse*>(malloc(sizeof(SorvexCourse)));
  if (!course) {
    cp_catalog_free(&catalog);
    return 2;
  }
  bool ok = SorvexTracksDiagnosticCount() == 0;
  for (uint32_t p = 0; p < catalog.count; p++) {
    const CpPack* pack = catalog.packs[p];
    printf("%s: %u cups, %u course entries\n", pack->id, pack->cup_count, pack->course_count);
    for (uint32_t i = 0; i < pack->course_count; i++) {
      const char* course_id = pack->courses[i].id;
      char msg[256] = {0};
      if (!SorvexPacksLoadCourse(pack->id, i, course, msg, sizeof msg)) {
        fprintf(stderr, "%s/%s: %s\n", pack->id, course_id, msg);
        ok = false;
        continue;
      }
      printf("%s/%s ", pack->id, course_id);
      for (int b = 0; b < 32; b++) printf("%02x", course->hash[b]);
      printf("\n");
      if (!dump) continue;
      // A name that does not fit is reported, never written cut short.
      char path[1024];
      const int n = snprintf(path, sizeof path, "%s/%s--%s.svc", argv[3], pack->id, course_id);
      if (n < 0 || (size_t)n >= sizeof path) {
        fprintf(stderr, "%s/%s--%s.svc: %s\n", argv[3], pack->id, course_id, "Course file path too long");
        ok = false;
      } else if (!SorvexCourseFileWrite(path, course, msg, sizeof msg)) {
        fprintf(stderr, "%s: %s\n", path, msg);
        ok = false;
      }
    }
  }
  fflush(stdout);
  free(course);
  cp_catalog_free(&catalog);
  return ok ? 0 : 1;
}
