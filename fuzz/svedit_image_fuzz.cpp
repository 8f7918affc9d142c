// Fuzzes the editor project's picture decoder (through a file, as the
// compiler reads it) and the Tiled XML reader with its layer walk, on the
// same bytes. Every refusal must be a message; no descriptor may stay open.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "content/svedit_internal.h"

namespace sv = sneshalcyn::svedit;

static int fuzz_next_fd() {
  const int fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  static const std::string path = std::string(dir) + "/sorvex-fuzz-svedit-" + std::to_string(getpid());
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  const int first_free = fuzz_next_fd();

  try {
    const sv::Image img = sv::image(path);
    if (img.width < 1 || img.width > 512 || img.height < 1 || img.height > 512 ||
        img.pixels.size() != size_t(img.width) * img.height)
      abort();
  } catch (const std::exception&) {
  }
  try {
    const sv::Xml xml(std::string(reinterpret_cast<const char*>(data), size), "fuzz.tmx");
    sv::layer(xml.root(), "", 4, 4);
  } catch (const std::exception&) {
  }
  if (fuzz_next_fd() != first_free) abort();  // a handle was left open
  return 0;
}
