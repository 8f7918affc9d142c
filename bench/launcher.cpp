// ROM verification in the launcher model: launcher_model_set_rom on a 4 MiB
// file (read, CRC-32, SHA-256 and SHA-1 of the whole image), best of a few
// runs so that a cold page cache does not decide the figure.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_args.h"
#include "launcher/launcher_model.h"

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_launcher");
  char path[] = "/tmp/sorvex-bench-rom-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 1;
  std::vector<uint8_t> image(4u << 20);
  for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i * 2654435761u >> 13);
  const bool written = write(fd, image.data(), image.size()) == (ssize_t)image.size();
  close(fd);
  if (!written) return 1;

  static const uint8_t sha256[1][32] = {};
  static const char* const sha1[1] = {"0000000000000000000000000000000000000000"};
  auto m = std::make_unique<LauncherModel>();
  memset(m.get(), 0, sizeof(LauncherModel));
  m->profile = launcher_profile_for_system("SUPER NINTENDO");
  m->check_crc32 = 1;
  m->sha256_digests = sha256;
  m->sha256_count = 1;
  m->sha1_digests = sha1;
  m->sha1_count = 1;

  double best = 1e9;
  for (int run = 0; run < 5; run++) {
    const auto t0 = std::chrono::steady_clock::now();
    launcher_model_set_rom(m.get(), path);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms < best) best = ms;
  }
  unlink(path);
  if (!m->rom_sha1_text[0]) return 1;
  printf("rom_verify_ms: %.1f ms\n", best);
  return 0;
}
