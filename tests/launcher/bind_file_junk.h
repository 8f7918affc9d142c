// Bad binding files for the store tests: 3,000 bytes of binary junk
// (NULs and line feeds among them), a line feed, a caller's long tail
// (a line of 10,000 characters in the tests), a line feed.
#pragma once
#include <string>

inline std::string bind_file_junk(int step, const std::string& tail) {
  std::string junk;
  for (int i = 0; i < 3000; i++) junk += (char)(i * step % 256);
  return junk + "\n" + tail + "\n";
}
