// Course packs: discovery time of a packs folder of folder packs whose
// cups list course files, and of one pack whose courses are course ZIPs
// (their folder is scanned once for all of them), per pack and per course,
// and the peak memory, which holds every course record once; then the time
// and memory to refuse a 100 MiB courses.json of nothing but "[".
//   bench_course_packs [PACKS]   (default 16, at most 60)
#include <archive.h>
#include <archive_entry.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_args.h"
#include "content/catalog.h"
#include "content/course.h"
#include "content/loader_diag.h"
#include "content/packs.h"
#include "base/sha256.h"
#include "sorvex_identity.h"

namespace fs = std::filesystem;

// Builds throwaway pack folders under the system's temporary directory, then times
// SorvexPacksDiscover over them. Each courses.json is composed as a string first, because the
// pack.json beside it carries a SHA-256 of exactly those bytes. All packs share the bytes of one
// generated course file, and building them is kept out of the timings. Timed runs go through one
// helper, and their pack and diagnostic counts are checked before a figure is printed. The
// deep-nesting run comes last because it resets the process's peak memory.
static const int kCourses = 20;  // four cups of five

static std::string bench_digest(const std::string& bytes) {
  uint8_t d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  char t[65];
  sha256_hex(d, t);
  return t;
}

// Callers must pass the same string they write as courses.json, since its digest goes into the
// envelope. Both id and digest are pasted in without JSON escaping, so an id may hold no quote or
// backslash.
static std::string bench_envelope(const std::string& id, const std::string& index) {
  return "{\"format\":\"sneshalcyn.data-pack\",\"version\":1,\"game\":\"sorvex\",\"id\":\"" + id + "\",\"title\":\"" +
         id + "\",\"base_rom_sha256\":\"" SORVEX_ROM_SHA256_HEX "\",\"requires\":[\"sorvex-course-v1\"]," +
         "\"payload\":{\"format\":\"sorvex.course-index\",\"file\":\"courses.json\",\"sha256\":\"" +
         bench_digest(index) + "\"}}";
}

// An index naming kCourses sources "<prefix><n><ext>".
static std::string bench_index(const std::string& id, const std::string& prefix, const char* ext, int courses) {
  std::string s = "{\"format\":1,\"id\":\"" + id + "\",\"name\":\"" + id + "\",\"author\":\"Bench\",\"courses\":[";
  for (int i = 0; i < courses; i++)
    s += std::string(i ? "," : "") + "{\"id\":\"c" + std::to_string(i) + "\",\"name\":\"C\",\"source\":\"" + prefix +
         std::to_string(i) + ext + "\"}";
  s += "],\"cups\":[";
  // Cups take consecutive runs of five: with 20 courses, cup u3 lists c15 to c19. The division
  // rounds down, so a count that is no multiple of five would leave its last courses in no cup.
  for (int c = 0; c < courses / 5; c++) {
    s += std::string(c ? "," : "") + "{\"id\":\"u" + std::to_string(c) + "\",\"name\":\"U\",\"courses\":[";
    for (int k = 0; k < 5; k++) s += std::string(k ? "," : "") + "\"c" + std::to_string(5 * c + k) + "\"";
    s += "]}";
  }
  return s + "]}";
}

// The temporary stream is destroyed at the end of its statement, which flushes and closes it, so
// the file can be read as soon as this returns.
static void bench_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

static bool bench_zip(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& files) {
  fs::create_directories(p.parent_path());
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (archive_write_open_filename(a, p.c_str()) != ARCHIVE_OK) return false;
  for (const auto& [name, bytes] : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, (la_int64_t)bytes.size());
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  // Closing writes the ZIP's central directory, without which the file is no readable archive.
  archive_write_close(a);
  archive_write_free(a);
  return true;
}

// Gets the bytes of a course file by letting the game's own writer produce it at scratch and
// reading it back. An empty string means the writer failed, and main stops on it.
static std::string bench_course_file(const fs::path& scratch, int seed) {
  // Zeroed memory gives every field not set below a fixed value, so the file does not vary with
  // heap contents.
  SorvexCourse* c = static_cast<SorvexCourse*>(calloc(1, sizeof(SorvexCourse)));
  c->chunk_bytes = 544;
  c->row_bytes = 36;
  for (auto& p : c->row_pointers[0]) p = 0x7000;
  c->shortcuts[0] = c->shortcuts[1] = 0xFF;
  // The cast keeps the low byte: with seed 1 the pool starts 1, 32, 63.
  for (size_t i = 0; i < sizeof c->pool; i++) c->pool[i] = (uint8_t)(i * 31 + seed);
  char msg[256];
  const bool ok = SorvexCourseFileWrite(scratch.c_str(), c, msg, sizeof msg);
  free(c);
  if (!ok) return "";
  std::ifstream in(scratch, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

static double bench_discover(const fs::path& folder, uint32_t* packs_out) {
  CpCatalog catalog;
  memset(&catalog, 0, sizeof catalog);
  const auto t0 = std::chrono::steady_clock::now();
  SorvexPacksDiscover(&catalog, folder.c_str());
  // The clock stops before the catalog is freed, so the figure covers discovery alone.
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  *packs_out = catalog.count;
  cp_catalog_free(&catalog);
  return ms;
}

// VmHWM or VmRSS of this process in KiB, from /proc/self/status.
static long bench_status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The colon makes the whole key match, not just the start of a longer one. atol then skips the
  // padding and stops at the unit; a key that is not found gives -1.
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return atol(line.c_str() + prefix.size());
  return -1;
}

// A folder pack whose courses.json is 100 MiB of "[": the time to refuse
// it, the growth of the peak memory, and that growth beyond the 100 MiB
// payload, which the scan reads whole (its digest must match) and holds.
static bool bench_deep_refusal(const fs::path& root) {
  const fs::path dir = root / "deep" / "deep";
  {
    // The inner scope frees this 100 MiB string before VmRSS is read below. Were it still held, it
    // would raise the baseline and hide the growth being measured.
    std::string index(100u << 20, '[');
    bench_file(dir / "courses.json", index);
    bench_file(dir / "pack.json", bench_envelope("deep", index));
  }
  std::ofstream("/proc/self/clear_refs") << "5";  // peak RSS starts again from here
  const long before = bench_status_kib("VmRSS");
  uint32_t found = 0;
  // Starts from an empty list, so that the single diagnostic expected below can only come from
  // this run.
  SorvexTracksDiagnosticsClear();
  const double ms = bench_discover(root / "deep", &found);
  const long peak = bench_status_kib("VmHWM");
  // The envelope's digest matches the payload, so the exact message is compared to prove that the
  // nesting limit, and not some earlier check, turned the pack away.
  const bool refused = found == 0 && SorvexTracksDiagnosticCount() == 1 &&
                       std::string(SorvexTracksDiagnostic(0)) == "deep: JSON nesting exceeds limit";
  SorvexTracksDiagnosticsClear();
  fs::remove_all(root / "deep");
  if (!refused) {
    fprintf(stderr, "the deep courses.json was not refused for its nesting\n");
    return false;
  }
  printf("courses_json_deep_refusal_ms: %.0f ms\n", ms);
  // Skipped when /proc gave no usable numbers. Example: 20480 KiB before and a peak of 133120 KiB
  // is 110.0 MiB of growth, 10.0 MiB of it beyond the payload.
  if (before > 0 && peak >= before) {
    const double extra = (peak - before) / 1024.0;
    printf("courses_json_deep_refusal_peak_growth: %.1f MiB\n", extra);
    printf("courses_json_deep_refusal_beyond_payload: %.1f MiB\n", extra > 100 ? extra - 100 : 0.0);
  }
  return true;
}

int main(int argc, char** argv) {
  const int packs = (int)bench_arg_count(argc, argv, "bench_course_packs [PACKS 1-60]", 16, 60);
  // The process id keeps runs at the same time apart; the removal below clears what an earlier
  // process with the same id left.
  const fs::path root = fs::temp_directory_path() / ("sorvex_bench_course_packs_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  // The scratch file lies directly in root, beside the folders that are scanned and not inside
  // them, so discovery never meets it.
  const std::string course = bench_course_file(root / "scratch.svc", 1);
  if (course.empty()) {
    fprintf(stderr, "cannot write the course file\n");
    return 1;
  }

  for (int p = 0; p < packs; p++) {
    const std::string id = "pack-" + std::to_string(p);
    const fs::path dir = root / "folders" / id;
    const std::string index = bench_index(id, "courses/c", ".svc", kCourses);
    for (int i = 0; i < kCourses; i++) bench_file(dir / ("courses/c" + std::to_string(i) + ".svc"), course);
    bench_file(dir / "courses.json", index);
    bench_file(dir / "pack.json", bench_envelope(id, index));
  }
  const fs::path zipped = root / "zips" / "zipped";
  const std::string zip_index = bench_index("zipped", "courses/z", ".zip", kCourses);
  for (int i = 0; i < kCourses; i++) {
    const std::string inner_id = "inner-" + std::to_string(i);
    // Each ZIP is a complete pack of its own, with its own id, envelope and index, holding one
    // course in one cup. The outer pack names the ZIP as a course source.
    const std::string inner = "{\"format\":1,\"id\":\"" + inner_id + "\",\"name\":\"" + inner_id +
                              "\",\"author\":\"Bench\",\"courses\":[{\"id\":\"c\",\"name\":\"C\",\"source\":\"0.svc\"}]," +
                              "\"cups\":[{\"id\":\"u\",\"name\":\"U\",\"courses\":[\"c\"]}]}";
    if (!bench_zip(zipped / ("courses/z" + std::to_string(i) + ".zip"),
                   {{"pack.json", bench_envelope(inner_id, inner)},
                    {"courses.json", inner},
                    {"0.svc", course}})) {
      fprintf(stderr, "cannot write a course ZIP\n");
      return 1;
    }
  }
  bench_file(zipped / "courses.json", zip_index);
  bench_file(zipped / "pack.json", bench_envelope("zipped", zip_index));

  uint32_t found = 0;
  const double folder_ms = bench_discover(root / "folders", &found);
  // A pack that was skipped or complained about would make the time look better than it is, so
  // either one ends the run.
  if ((int)found != packs || SorvexTracksDiagnosticCount() != 0) {
    fprintf(stderr, "discovered %u of %d packs\n", found, packs);
    return 1;
  }
  SorvexTracksDiagnosticsClear();
  // This result is not checked; the second call overwrites found, and that is the one tested.
  bench_discover(root / "zips", &found);  // first run fills the ZIP cache
  const double zip_ms = bench_discover(root / "zips", &found);
  if (found != 1 || SorvexTracksDiagnosticCount() != 0) {
    fprintf(stderr, "the course ZIP pack did not load\n");
    return 1;
  }
  // Read before the deep refusal, whose payload and peak reset would otherwise distort the figure.
  // Linux gives ru_maxrss in KiB, hence the division by 1024 when it is printed.
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  const bool deep_ok = bench_deep_refusal(root);
  // Runs before the result is tested, so a failed refusal also leaves no folder behind.
  fs::remove_all(root);
  if (!deep_ok) return 1;

  printf("discover_folder_packs: %.1f ms (%d packs)\n", folder_ms, packs);
  printf("discover_per_pack: %.2f ms\n", folder_ms / packs);
  // Example: 32 ms for 16 packs is 2 ms per pack, and over 320 course files 100 us each.
  printf("discover_per_course_file: %.1f us\n", 1000.0 * folder_ms / (packs * kCourses));
  printf("discover_course_zip_pack: %.1f ms (%d course ZIPs, cached)\n", zip_ms, kCourses);
  printf("discover_per_course_zip: %.2f ms\n", zip_ms / kCourses);
  printf("peak_rss: %.1f MiB (%d course records of %u bytes)\n", ru.ru_maxrss / 1024.0, packs * kCourses,
         (unsigned)sizeof(SorvexCourse));
  return 0;
}
