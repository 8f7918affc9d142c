// The game program's pacing: the test build plays its cartridge in a window
// on a private X server, paced as a user sees it; the rate is taken from two
// runs (60 and 660 frames) so that start-up and shutdown cancel out.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_args.h"
#include "tests/common/run_program.h"
#include "tests/display/xvfb_display.h"

static double run_seconds(const std::string& exe, const std::string& cwd, const char* frames, int* status) {
  const auto t0 = std::chrono::steady_clock::now();
  const ProgramRun r = run_program(exe, {SORVEX_TEST_ROM_DIR "/shell_program.sfc"}, cwd,
                                   {{"SNESHALCYN_AUTOCLOSE_FRAMES", frames},
                                    {"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"},
                                    {"SORVEX_BENCHMARK", nullptr}});
  *status = r.status;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_paced");
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) {
    fprintf(stderr, "bench_paced: %s\n", why.c_str());
    return 1;
  }
  TempDir dir;
  const std::string exe = place_program(SORVEX_TEST_PROGRAM, dir);
  if (exe.empty()) {
    fprintf(stderr, "bench_paced: cannot link the program into %s\n", dir.path.c_str());
    return 1;
  }
  int s1 = 0, s2 = 0;
  const double short_run = run_seconds(exe, dir.path, "60", &s1);
  const double long_run = run_seconds(exe, dir.path, "660", &s2);
  x.Stop();
  if (s1 != 0 || s2 != 0 || long_run <= short_run) {
    fprintf(stderr, "bench_paced: the program failed (status %d, %d)\n", s1, s2);
    return 1;
  }
  const double hz = 600.0 / (long_run - short_run);
  printf("paced_hz: %.3f Hz\n", hz);
  printf("paced_error: %.3f %%\n", 100.0 * (hz - 60.098811862) / 60.098811862);
  return 0;
}
