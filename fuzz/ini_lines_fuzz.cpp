// libFuzzer target over the shared INI line reader: any bytes, split with
// small and large line buffers, every line parsed and its key tracked. A
// line never holds an LF or exceeds its buffer, and parsing stays inside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ini_lines.h"

static void split(const uint8_t* data, size_t size, size_t cap) {
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return;
  IniLineReader r;
  ini_lines_begin(&r, f);
  char* buf = (char*)malloc(cap);
  IniSeen seen;
  ini_seen_reset(&seen);
  char section[64] = "";
  while (ini_next_line(&r, buf, cap)) {
    const size_t n = strlen(buf);
    if (n >= cap || memchr(buf, '\n', n)) abort();
    const IniLine l = ini_parse_line(buf);
    if (l.kind == kIniSection) snprintf(section, sizeof section, "%s", l.name);
    if (l.kind == kIniKeyValue) {
      if (!l.name || !l.value) abort();
      ini_seen_first(&seen, section, l.name);
    }
  }
  free(buf);
  fclose(f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  split(data, size, 16);
  split(data, size, 2048);
  return 0;
}
