// Editor projects are refused until the editor compiler exists (svedit.h).
#include "content/svedit.h"

#include <cstdio>
#include <cstring>

bool SorvexSveditReadCached(const char* root, const char* project, const char* cache, SorvexCourse* course, char* msg,
                            size_t msg_size) {
  (void)root;
  (void)cache;
  (void)course;
  const char* name = project ? project : "";
  const char* slash = strrchr(name, '/');
  if (slash) name = slash + 1;
  if (msg && msg_size) snprintf(msg, msg_size, "Editor projects cannot be compiled in this build: %s", name);
  return false;
}
