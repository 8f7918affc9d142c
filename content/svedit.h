// Reader of outside editor projects (".svm") for course packs. The editor
// compiler is not part of this build yet: every project is refused with a
// message naming it, so a pack that lists one fails cleanly.
#pragma once
#include <cstddef>

#include "content/course.h"

// False with a one-line message; course is never written.
bool SorvexSveditReadCached(const char* root, const char* project, const char* cache, SorvexCourse* course, char* msg,
                            size_t msg_size);
