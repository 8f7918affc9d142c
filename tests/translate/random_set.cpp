// Making a run's random routine set (see random_set.h). The programs run
// with an argument vector (posix_spawn, no shell); the objects compile in
// parallel, unoptimised, so that a set costs a few seconds.
#include "tests/translate/random_set.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>

extern char** environ;

namespace {

// Starts args[0], looked up in PATH, and returns without waiting, so several programs can run at
// once. A start that fails gives -1, which finished_well counts as a failure.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Waits for the process and reaps it. The pid > 0 test comes first because waitpid(-1) would take
// any child, such as another compile job.
bool finished_well(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run(const std::vector<std::string>& args, std::string* error) {
  if (finished_well(spawn(args))) return true;
  *error = "'" + args[0] + "' failed";
  for (size_t i = 1; i < args.size(); i++) *error += " " + args[i];
  return false;
}

// The bus functions and block hooks the test program wraps: the set's calls
// of them must reach the wrappers too.
const char* const kWrapped[] = {
    "_Z9cpu_read8P8CpuStateht", "_Z10cpu_read16P8CpuStateht", "_Z10cpu_write8P8CpuStatehth",
    "_Z11cpu_write16P8CpuStatehtt", "_Z13WatchdogCheckv", "_Z41interp_bridge_lle_master_deadline_reachedP8CpuState",
    "_Z16cpu_dbg_funcnamePKc",
};

// Base names shared by compiling, linking and cleaning up, so the three steps stay in agreement.
const char* const kFiles[] = {"bank01_v2", "bank02_v2", "bank03_v2", "bank04_v2", "dispatch_v2"};

}  // namespace

uint32_t random_set_seed() {
  const char* v = getenv("SORVEX_RANDOM_SEED");
  // Base 0 lets the prefix choose the radix: "16" and "0x10" both give 16, while "010" gives 8.
  if (v && *v) return (uint32_t)strtoul(v, nullptr, 0);
  std::random_device rd;
  return rd();
}

// Overwrites *out without releasing it, so an earlier set must go through random_set_free first.
// After a failure past mkdtemp, out->dir stays set and random_set_free still has to be called.
bool random_set_make(uint32_t seed, int routines, RandomSet* out, std::string* error) {
  *out = RandomSet{};
  out->seed = seed;
  char tmpl[] = "/tmp/sorvex-random-XXXXXX";
  if (!mkdtemp(tmpl)) {
    *error = "cannot make a temporary folder";
    return false;
  }
  out->dir = tmpl;
  const std::string& d = out->dir;
  out->image = d + "/random.sfc";
  if (!run({SORVEX_RANDOM_GENERATOR, std::to_string(seed), std::to_string(routines), out->image, d + "/random.manifest",
            "rndrun_"},
           error) ||
      !run({SORVEX_TRANSLATOR, "--rom", out->image, "--manifest", d + "/random.manifest", "--out", d, "--banks",
            "01,02,03,04"},
           error))
    return false;
  std::vector<pid_t> jobs;
  for (const char* f : kFiles)
    jobs.push_back(spawn({SORVEX_CXX, "-std=c++20", "-O0", "-fPIC", "-w", "-I", SORVEX_SOURCE_DIR, "-I",
                          SORVEX_BUILD_DIR "/generated", "-I", d, "-c", d + "/" + f + ".cpp", "-o", d + "/" + f + ".o"}));
  bool compiled = true;
  // &= does not short-circuit, so every job is waited for even after one has failed.
  for (pid_t pid : jobs) compiled &= finished_well(pid);
  if (!compiled) {
    *error = "compiling the translated routines in " + d + " failed";
    return false;
  }
  std::vector<std::string> link = {SORVEX_CXX, "-shared", "-o", d + "/random.so"};
  for (const char* f : kFiles) link.push_back(d + "/" + f + ".o");
  // The linker matches mangled names: a call of X in these objects becomes a call of __wrap_X,
  // resolved when the library is loaded.
  for (const char* w : kWrapped) link.push_back(std::string("-Wl,--wrap=") + w);
  if (!run(link, error)) return false;
  // RTLD_NOW makes an unresolved function fail here instead of in the middle of a test.
  out->library = dlopen((d + "/random.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!out->library) {
    *error = std::string("cannot load the routines: ") + dlerror();
    return false;
  }
  // Points into the library, so it is valid only until dlclose.
  out->table = static_cast<const CpuDispatchEntry*>(dlsym(out->library, "rndrun_g_dispatch_table"));
  const uint32_t* count = static_cast<const uint32_t*>(dlsym(out->library, "rndrun_g_dispatch_table_count"));
  if (!out->table || !count) {
    *error = "the routines have no dispatch table";
    return false;
  }
  out->count = *count;
  return true;
}

// A second call does nothing, as library is then null and dir empty; the tests rely on this when
// TearDown follows an explicit free.
void random_set_free(RandomSet* set) {
  if (set->library) dlclose(set->library);
  set->library = nullptr;
  if (!set->dir.empty()) {
    for (const char* f : kFiles) {
      unlink((set->dir + "/" + f + ".cpp").c_str());
      unlink((set->dir + "/" + f + ".o").c_str());
    }
    for (const char* f : {"random.so", "random.sfc", "random.manifest", "routines_v2.h"})
      unlink((set->dir + "/" + f).c_str());
    // Removes only an empty folder, so a file missing from the lists above would leave it behind.
    rmdir(set->dir.c_str());
  }
  set->dir.clear();
}
