// Compiler of outside editor projects (".svm") into course records, with a
// cache of compiled course files named by a digest of every input, so an
// unchanged project is compiled once. Called by the course-pack parser.
#pragma once
#include <cstddef>

#include "content/course.h"

// Compiles project (a path inside root) into course, or reuses the course
// file cached in cache. False with a one-line message in msg (cut to
// msg_size - 1 characters); course is written only on success.
bool SorvexSveditReadCached(const char* root, const char* project, const char* cache, SorvexCourse* course, char* msg,
                            size_t msg_size);
// The same with the cache folder "mods/packs/.cache/courses".
bool SorvexSveditRead(const char* root, const char* project, SorvexCourse* course, char* msg, size_t msg_size);
