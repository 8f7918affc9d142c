/* A fixture for scripts/check-opens: a C file in a folder of its own. */
#include <stdio.h>

FILE* tones_open(const char* path) { return fopen(path, "rb"); }
