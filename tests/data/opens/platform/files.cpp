// The OS layer itself opens files as it must.
#include <cstdio>
FILE* platform_open(const char* path) { return fopen(path, "rb"); }
