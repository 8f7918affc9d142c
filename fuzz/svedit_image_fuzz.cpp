// Fuzzes the editor project's readers on the same bytes: the picture
// decoder (through a file, as the compiler reads it), the Tiled XML reader
// with its layer walk, the TSX tile properties and the shortcut objects, the
// AI path and the reconstruction metadata (over a project whose track file
// is the input itself). Every refusal must be a message; no descriptor may
// stay open.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/import/svedit_internal.h"

namespace fs = std::filesystem;
namespace sv = sneshalcyn::svedit;

static int fuzz_next_fd() {
  const int fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  static const std::string path = std::string(dir) + "/sorvex-fuzz-" + std::to_string(getpid()) + "-svedit";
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
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> record(88310, 0);
  try {
    const sv::Xml xml(bytes, "fuzz.tmx");
    try {
      sv::layer(xml.root(), "", 4, 4);
    } catch (const std::exception&) {
    }
    try {
      sv::tile_properties(xml.root(), record.data());
    } catch (const std::exception&) {
    }
    sv::shortcuts(xml.root(), record.data());
  } catch (const std::exception&) {
  }
  try {
    sv::checkpoints(bytes, record.data());
  } catch (const std::exception&) {
  }
  static const fs::path file(path);
  static const sv::Files files{fs::weakly_canonical(file.parent_path()), file.parent_path()};
  static const sv::Props keys{{"TrackFile", file.filename().string()}, {"Music", "3"}};
  try {
    const sv::Reconstruction recon(bytes, files, keys);
    for (const auto& [group, fresh] : recon.sections())
      if (fresh) recon.write(record.data(), group);
  } catch (const std::exception&) {
  }
  if (fuzz_next_fd() != first_free) abort();  // a handle was left open
  return 0;
}
