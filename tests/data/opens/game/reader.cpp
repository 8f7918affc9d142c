// A fixture for scripts/check-opens: one plain open of a user's file, one
// allowed open, one open in a comment, none counted in platform/.
#include <cstdio>
#include <fstream>

void read_settings(const char* path) {
  FILE* f = fopen(path, "rb");
  std::ifstream in(path);
  // fopen(path, "rb") in a comment is not an open
  FILE* r = fopen("/proc/self/status", "r");
}
