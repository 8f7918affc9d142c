// Data packs: scan time of a packs folder full of folder packs, and of one
// large ZIP pack, the ZIP cache's first extraction (archive key plus copy)
// and its reuse (archive key plus payload comparison), and the peak memory,
// which holds each payload once.
//   bench_data_packs [ZIP_PAYLOAD_MIB]   (default 64, at most 128)
#include <archive.h>
#include <archive_entry.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_args.h"
#include "content/data_packs.h"
#include "base/sha256.h"

namespace fs = std::filesystem;

// Measures snes_data_packs_scan and snes_data_pack_directory on generated packs: first a hundred
// folders, then one ZIP that is scanned, extracted to a cache and looked up again. The payloads
// are byte patterns, not JSON, though they are named courses.json; what has to agree is the digest
// in the envelope. This made-up ROM digest goes both into the envelopes and into the scan, so the
// two match without a ROM. Peak memory is read at the end and covers the whole run, generation
// included.
static const uint8_t kRom[32] = {1};

static std::string bench_hex(const void* data, size_t n) {
  uint8_t d[32];
  sha256_compute(data, n, d);
  char t[65];
  sha256_hex(d, t);
  return t;
}

// The payload is only hashed here, so it must already have its final contents; a byte changed
// afterwards would no longer match the envelope.
static std::string bench_envelope(const std::string& id, const std::string& payload) {
  char rom[65];
  sha256_hex(kRom, rom);
  return "{\"format\":\"sneshalcyn.data-pack\",\"version\":1,\"game\":\"sorvex\",\"id\":\"" + id +
         "\",\"title\":\"Bench\",\"base_rom_sha256\":\"" + rom +
         "\",\"payload\":{\"format\":\"sorvex.course-index\",\"file\":\"courses.json\",\"sha256\":\"" +
         bench_hex(payload.data(), payload.size()) + "\"}}";
}

static void bench_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

static bool bench_zip(const fs::path& p, const std::string& env, const std::string& payload) {
  fs::create_directories(p.parent_path());
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // Stored entries keep the archive about as large as the payload and leave decompression out of
  // the scan and extraction times.
  archive_write_set_options(a, "zip:compression=store");
  if (archive_write_open_filename(a, p.c_str()) != ARCHIVE_OK) return false;
  // Pointers spare a second copy of a payload that may be 128 MiB, which would otherwise count
  // towards the peak memory.
  const std::pair<const char*, const std::string*> files[] = {{"pack.json", &env}, {"courses.json", &payload}};
  for (const auto& [name, bytes] : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, name);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, (la_int64_t)bytes->size());
    archive_write_header(a, e);
    archive_write_data(a, bytes->data(), bytes->size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return true;
}

static double bench_ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

static void bench_report(void*, const char* source, const char* message) {
  fprintf(stderr, "%s: %s\n", source, message);
}

// The caller owns the returned set and releases it with snes_data_packs_destroy. Problems the scan
// reports go to stderr through bench_report.
static SnesDataPacks* bench_scan(const fs::path& dir) {
  const char* caps[] = {"sorvex-course-v1"};
  return snes_data_packs_scan(dir.c_str(), "sorvex", "sorvex.course-index", kRom, caps, 1, bench_report, nullptr);
}

int main(int argc, char** argv) {
  long zip_mib = 64;
  // strtol gives 0 for an argument that is not a number, so the lower bound refuses that too.
  if (argc > 2 || (argc == 2 && ((zip_mib = strtol(argv[1], nullptr, 10)) < 1 || zip_mib > 128))) {
    fprintf(stderr, "usage: bench_data_packs [ZIP_PAYLOAD_MIB 1-128]\n");
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("sorvex_bench_packs_" + std::to_string(getpid()));
  fs::remove_all(root);

  // 100 folder packs of 1 MiB each.
  const int folder_packs = 100;
  std::string mib(1 << 20, '\0');
  // The multiplication scatters the index and the cast keeps eight bits of it: byte 0 is 0 and
  // byte 1 is 0xEF.
  for (size_t i = 0; i < mib.size(); i++) mib[i] = (char)(i * 2654435761u >> 11);
  for (int i = 0; i < folder_packs; i++) {
    const std::string id = "pack-" + std::to_string(i);
    // Gives each pack a payload and digest of its own. It has to come before the envelope is
    // built, which hashes the changed bytes; 100 packs fit in the 256 values of one byte.
    mib[0] = (char)i;
    bench_file(root / "folders" / id / "pack.json", bench_envelope(id, mib));
    bench_file(root / "folders" / id / "courses.json", mib);
  }
  auto t0 = std::chrono::steady_clock::now();
  SnesDataPacks* folders = bench_scan(root / "folders");
  const double scan_ms = bench_ms(t0);
  // Checked after the clock has stopped. A refused pack would shorten the scan and spoil the
  // figure.
  if (snes_data_packs_count(folders) != (size_t)folder_packs) {
    fprintf(stderr, "admitted %zu of %d folder packs\n", snes_data_packs_count(folders), folder_packs);
    return 1;
  }
  // Released before the ZIP payload is built, so the two parts of the run do not add up in the
  // peak.
  snes_data_packs_destroy(folders);

  std::string payload((size_t)zip_mib << 20, '\0');
  for (size_t i = 0; i < payload.size(); i++) payload[i] = (char)(i * 2246822519u >> 17);
  if (!bench_zip(root / "zips" / "big.zip", bench_envelope("big", payload), payload)) return 1;
  payload = std::string();
  t0 = std::chrono::steady_clock::now();
  SnesDataPacks* zip = bench_scan(root / "zips");
  const double zip_scan_ms = bench_ms(t0);
  if (snes_data_packs_count(zip) != 1) return 1;
  // The cache starts out missing, because root was cleared at the start, so the first lookup has
  // to extract.
  const fs::path cache = root / "zips" / ".cache";
  t0 = std::chrono::steady_clock::now();
  if (!snes_data_pack_directory(zip, 0, cache.c_str(), bench_report, nullptr)) return 1;
  const double extract_ms = bench_ms(t0);
  // A fresh set holds nothing from the first lookup, so what is reused is the cache on disk. The
  // scan itself stays outside the timing.
  SnesDataPacks* again = bench_scan(root / "zips");
  t0 = std::chrono::steady_clock::now();
  if (!snes_data_pack_directory(again, 0, cache.c_str(), bench_report, nullptr)) return 1;
  const double reuse_ms = bench_ms(t0);
  snes_data_packs_destroy(again);
  snes_data_packs_destroy(zip);

  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  fs::remove_all(root);
  printf("data_pack_scan_100_folder_packs: %.1f ms\n", scan_ms);
  // Each pack is 1 MiB, so the pack count is also the size in MiB: 200 ms would give 500 MiB/s.
  printf("data_pack_scan_folder_throughput: %.0f MiB/s\n", folder_packs / (scan_ms / 1000.0));
  printf("data_pack_scan_zip_%ldmib: %.1f ms\n", zip_mib, zip_scan_ms);
  printf("data_pack_cache_first_extract: %.1f ms\n", extract_ms);
  printf("data_pack_cache_extract_throughput: %.0f MiB/s\n", zip_mib / (extract_ms / 1000.0));
  printf("data_pack_cache_reuse: %.1f ms\n", reuse_ms);
  printf("data_pack_peak_rss: %.0f MiB\n", ru.ru_maxrss / 1024.0);
  return 0;
}
