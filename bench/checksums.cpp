// Throughput of the shared checksums over a snapshot-sized buffer: zlib's
// CRC-32 (run every netplay frame over whole snapshots) against the
// byte-at-a-time form, and OpenSSL's SHA-256 (run over ROM images); and the
// peak resident growth while 16 MiB and 256 MiB files are digested in fixed
// blocks (the pack id's file digests), which must not follow the file size.
#include <chrono>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/crc32.h"
#include "content/data_pack.h"
#include "base/sha256.h"
#include "bench/bench_args.h"

static uint32_t crc_bytewise(const uint8_t* p, size_t n) {
  static uint32_t table[256];
  if (!table[1])
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      table[i] = c;
    }
  uint32_t c = 0xFFFFFFFFu;
  while (n--) c = (c >> 8) ^ table[(c ^ *p++) & 0xFF];
  return ~c;
}

template <typename F>
static double mib_per_s(size_t bytes, int reps, F fn) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; i++) fn();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return (double)bytes * reps / (1024.0 * 1024.0) / s;
}

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_checksums");
  std::vector<uint8_t> buf(512 * 1024);
  for (size_t i = 0; i < buf.size(); i++) buf[i] = (uint8_t)(i * 2654435761u >> 13);
  volatile uint32_t sink = 0;
  uint8_t digest[32];
  double zlib_crc = mib_per_s(buf.size(), 400, [&] { sink = sink + crc32_compute(buf.data(), buf.size()); });
  double bytewise = mib_per_s(buf.size(), 100, [&] { sink = sink + crc_bytewise(buf.data(), buf.size()); });
  double sha = mib_per_s(buf.size(), 40, [&] { sha256_compute(buf.data(), buf.size(), digest); });
  printf("crc32_zlib: %.0f MiB/s\n", zlib_crc);
  printf("crc32_bytewise: %.0f MiB/s\n", bytewise);
  printf("crc32_speedup: %.2f x\n", zlib_crc / bytewise);
  printf("sha256: %.0f MiB/s\n", sha);
  const std::string dir = std::filesystem::temp_directory_path() / ("bench_checksums_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (long mib : {16L, 256L}) {
    const std::string path = dir + "/f" + std::to_string(mib);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || ftruncate(fileno(f), (off_t)mib << 20) != 0) return 1;
    fclose(f);
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    const std::string hex = sneshalcyn::data_pack::sha256File(path, (uint64_t)mib << 20);
    getrusage(RUSAGE_SELF, &after);
    printf("file_digest_peak_rss_growth_%ldMiB: %ld KiB\n", mib, after.ru_maxrss - before.ru_maxrss);
    sink = sink + (uint32_t)hex.size();
  }
  std::filesystem::remove_all(dir);
  return sink == 1 ? 1 : 0;
}
