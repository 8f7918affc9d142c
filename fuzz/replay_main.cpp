// A fuzz target's seeds replayed through its entry point, for the default
// compiler's build: every target then links and runs in the default test
// set without clang, so a target whose units gained a dependency fails CI
// rather than the next fuzzing session. `fuzz_replay_<name> SEEDS` feeds the
// empty input, then every file of each folder of SEEDS whose name is part
// of the target's (the rule scripts/fuzz seeds a corpus by); a target with
// no seed fails.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool replay_read(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// The names in a folder, sorted so that a replay is the same every time.
static std::vector<std::string> replay_names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The targets' scratch files are named "sorvex-fuzz-<pid>..." in /dev/shm
// or /tmp; a replay in the test set leaves none behind.
static void replay_remove_scratch() {
  const std::string mine = "sorvex-fuzz-" + std::to_string(getpid());
  for (const char* base : {"/dev/shm", "/tmp"})
    for (const std::string& name : replay_names(base))
      if (name.compare(0, mine.size(), mine) == 0 && (name.size() == mine.size() || !isdigit((unsigned char)name[mine.size()]))) {
        std::error_code ec;
        std::filesystem::remove_all(std::string(base) + "/" + name, ec);
      }
}

int main(int argc, char** argv) {
  // The target's name is the program's, after "fuzz_replay_".
  const char* program = strrchr(argv[0], '/') ? strrchr(argv[0], '/') + 1 : argv[0];
  const char* target = strncmp(program, "fuzz_replay_", 12) == 0 ? program + 12 : program;
  if (argc != 2) {
    fprintf(stderr, "usage: %s SEEDS (the folder fuzz_seeds wrote)\n", program);
    return 2;
  }
  const std::string root = argv[1];
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "%s: %s is not a folder of seeds (write one with fuzz_seeds)\n", program, root.c_str());
    return 2;
  }
  // libFuzzer hands an empty input a valid pointer, and so do we.
  static const uint8_t none = 0;
  LLVMFuzzerTestOneInput(&none, 0);
  int inputs = 1;
  std::vector<uint8_t> bytes;
  for (const std::string& folder : replay_names(root)) {
    if (!strstr(target, folder.c_str())) continue;
    const std::string dir = root + "/" + folder;
    for (const std::string& name : replay_names(dir)) {
      if (!replay_read(dir + "/" + name, &bytes)) {
        fprintf(stderr, "%s: cannot read %s/%s: %s\n", program, dir.c_str(), name.c_str(), strerror(errno));
        replay_remove_scratch();
        return 1;
      }
      LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
      inputs++;
    }
  }
  replay_remove_scratch();
  // A replay of the empty input alone shows nothing of what the target reads.
  if (inputs == 1) {
    fprintf(stderr, "%s: no seeds for this target in %s\n", program, root.c_str());
    return 1;
  }
  printf("%s: %d inputs replayed\n", program, inputs);
  return 0;
}
