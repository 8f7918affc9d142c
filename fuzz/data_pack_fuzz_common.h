// What the data-pack and course-index fuzz targets share: a scratch folder per process
// (in /dev/shm when it is writable), the fixed caller values, and the
// payload the seeds' envelope names.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

static const uint8_t kFuzzBaseRom[32] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
static const char kFuzzPayload[] = "{\"courses\":[]}";
// A course index the course-index target's folder satisfies.
static const char kFuzzIndex[] =
    "{\"format\":1,\"id\":\"pk\",\"name\":\"Pack pk\",\"author\":\"A\",\"titles\":[{\"id\":\"t\","
    "\"name\":\"T\",\"source\":\"title.svt\"}],\"courses\":[{\"id\":\"c1\",\"name\":\"C\","
    "\"source\":\"c1.svc\",\"music\":{\"spc\":2}}],\"cups\":[{\"id\":\"u\",\"name\":\"U\","
    "\"courses\":[\"c1\"]}]}";

inline std::filesystem::path fuzz_scratch(const char* name) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::filesystem::path p = std::filesystem::path(base) / ("sorvex-fuzz-" + std::to_string(getpid())) / name;
  std::filesystem::create_directories(p.parent_path());
  return p;
}

inline void fuzz_write(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}
