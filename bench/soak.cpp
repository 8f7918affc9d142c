// Long-run reliability of the game program: its test build plays the shell's
// synthetic cartridge in a window on a private X server (audio on SDL's dummy
// driver) with crash-replay capture and the performance log on, while a
// player saves and loads a slot, rewinds and pauses every 3,000 frames. The
// window is the smallest a player can choose (1x): Mesa's software GL spends
// its time on the window's pixels, not on what the soak looks at. Unpaced
// (the default, 216,000 frames: an hour of console time) every frame runs
// and is captured and every fourth is presented; it prints the frame rate,
// what grew between frame 10,000 and the end, and the actions taken. Paced
// (--paced, 36,000 frames: ten minutes) it prints the program's own missed
// presentations and audio underruns, for a quiet machine. Exit status 1 when
// the program's exit status or its closing line is wrong, an action's key
// was not taken or was answered as failed (named, and the program stopped at
// once), or, once the figures are printed, when what they measure fails:
// resident size grew past 8 MB or descriptors grew after frame 10,000, the
// capture failed or left a frame unmatched, or an action found no window to
// type into; 2 on bad usage.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "tests/common/program_session.h"
#include "tests/display/xvfb_display.h"

namespace {

constexpr const char* kUsage = "bench_soak [--paced] [FRAMES]";
constexpr long kActionEvery = 3000;  // frames between two player actions
constexpr long kBaselineFrame = 10000;
const char* const kActions[] = {"save", "load", "rewind", "pause"};
constexpr double kRssGrowthLimitMb = 8.0;  // between frame 10,000 and the end

struct Figures {
  long base_rss = -1, base_fds = -1;  // first sample at or after frame 10,000
  long end_rss = -1, end_fds = -1;    // last sample before the program's final record
  int actions = 0, failed_actions = 0;
  int taken[4] = {};  // actions the program showed, by kActions
  std::string lost;  // the action whose key the program did not take, and why
  std::string untyped;  // why no key could be typed at all
};

// Bytes of every file under the folder (links not followed).
uint64_t folder_bytes(const std::string& folder) {
  uint64_t n = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) n += it->file_size(ec);
  return n;
}

// Frames recorded to the capture's input files but missing from its hash
// files (or the other way round), over every segment kept.
long capture_unmatched_frames(const std::string& diagnostics) {
  long unmatched = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(diagnostics, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string p = it->path().string();
    const size_t ext = p.rfind(".inputs");
    if (ext == std::string::npos || ext + 7 != p.size()) continue;
    const long inputs = (long)read_lines(p).size();
    const long hashes = (long)read_lines(p.substr(0, ext) + ".frames").size();
    unmatched += inputs > hashes ? inputs - hashes : hashes - inputs;
  }
  return unmatched;
}

// Plays until the program ends, acting at every mark and sampling it.
void watch(ProgramSession* p, const std::string& dir, Figures* f) {
  XKeys keys;
  std::string why;
  const bool typing = keys.Open(&why);
  if (!typing) {
    fprintf(stderr, "bench_soak: %s; playing without actions\n", why.c_str());
    f->untyped = why;
  }
  PerformanceLogTail log;
  long next_action = kActionEvery;
  long last_frames = -1;
  auto last_progress = std::chrono::steady_clock::now();
  while (p->Running()) {
    usleep(100 * 1000);
    log.Poll(dir + "/diagnostics");
    if (log.frames != last_frames) {
      last_frames = log.frames;
      last_progress = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - last_progress > std::chrono::minutes(5)) {
      fprintf(stderr, "bench_soak: no progress for five minutes at frame %ld; stopping the program\n", log.frames);
      p->Wait(0);
    }
    const long rss = p->ResidentKiB(), fds = p->OpenFiles();
    if (log.frames < 0 || log.final_seen || rss < 0) continue;
    if (log.frames >= kBaselineFrame && f->base_rss < 0) {
      f->base_rss = rss;
      f->base_fds = fds;
    }
    f->end_rss = rss;
    f->end_fds = fds;
    if (!typing || log.frames < next_action) continue;
    const int kind = f->actions % 4;
    const char* action = kActions[kind];
    f->actions++;
    // The log says the frame count every two seconds: the next action waits
    // for the next mark, however far past this one the count already is.
    next_action = (log.frames / kActionEvery + 1) * kActionEvery;
    // A window not found is skipped (counted); a key sent and not taken
    // leaves the program in an unknown state (paused, a menu open), so the
    // run ends there with the action's name.
    if (!keys.FindWindow("Sorvex Veloria")) {
      f->failed_actions++;
      continue;
    }
    std::string lost;
    if (program_action(&keys, *p, dir + "/diagnostics", action, &lost)) {
      f->taken[kind]++;
      continue;
    }
    f->lost = "action " + std::to_string(f->actions) + " (" + action + ") at frame " + std::to_string(log.frames) +
              ": " + lost;
    fprintf(stderr, "bench_soak: %s; stopping the program\n", f->lost.c_str());
    p->Wait(0);
    return;
  }
}

// The number after `key` in the last line of `text` holding `tag`, or -1.
long long field_after(const std::string& text, const std::string& tag, const std::string& key) {
  const size_t line = text.rfind(tag);
  if (line == std::string::npos) return -1;
  const size_t at = text.find(key, line);
  const size_t nl = text.find('\n', line);
  return at == std::string::npos || at > nl ? -1 : strtoll(text.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
  const bool paced = argc > 1 && strcmp(argv[1], "--paced") == 0;
  if (paced) {
    argv[1] = argv[0];
    argv++;
    argc--;
  }
  const long frames = (long)bench_arg_count(argc, argv, kUsage, paced ? 36000 : 216000, 100000000);
  XvfbDisplay x;
  std::string why;
  if (!x.Start(&why)) {
    fprintf(stderr, "bench_soak: %s\n", why.c_str());
    return 1;
  }
  TempDir dir;
  const std::string exe = place_program(SORVEX_TEST_PROGRAM, dir);
  if (exe.empty()) {
    fprintf(stderr, "bench_soak: cannot put the program into %s\n", dir.path.c_str());
    return 1;
  }
  write_text(dir.file("sorvex-video.ini"), "[SorvexVideo]\nDiagnostics=1\nCrashReplay=1\n");
  write_text(dir.file("config.ini"), "[Graphics]\nWindowScale=1\n");
  const std::string limit = std::to_string(frames);
  ProgramSession p;
  p.Start(exe, {SORVEX_TEST_ROM_DIR "/shell_program.sfc"}, dir.path,
          {{"SNESHALCYN_AUTOCLOSE_FRAMES", limit.c_str()},
           {"SORVEX_BENCHMARK", paced ? nullptr : "1"},
           {"SORVEX_BENCHMARK_PRESENT_EVERY", paced ? nullptr : "4"},
           {"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr},
           {"SORVEX_DIAGNOSTICS_DIR", nullptr}});
  Figures f;
  watch(&p, dir.path, &f);
  x.Stop();
  const std::string out = p.Out(), err = p.Err();
  if (!f.lost.empty()) {
    fprintf(stderr, "bench_soak: failed: %s\nstderr (end):\n%s\n", f.lost.c_str(),
            err.substr(err.size() > 4000 ? err.size() - 4000 : 0).c_str());
    return 1;
  }
  const long long simulated = field_after(err, "[sorvex-presentation] ", "simulation=");
  const std::string line = "SNESHALCYN_BENCHMARK {\"game\":\"Sorvex Veloria\",\"frames\":" + limit + ",";
  // Other units print their own lines on standard output too; the closing
  // line must be there once.
  const size_t first = out.find(line);
  const bool one_line = first != std::string::npos && (first == 0 || out[first - 1] == '\n') &&
                        out.find("SNESHALCYN_BENCHMARK", first + 1) == std::string::npos;
  const bool line_ok = simulated == frames && (paced ? out.find("SNESHALCYN_BENCHMARK") == std::string::npos : one_line);
  if (p.status() != 0 || !line_ok) {
    fprintf(stderr, "bench_soak: the program ended with status %d\nstdout:\n%s\nstderr (end):\n%s\n", p.status(),
            out.c_str(), err.substr(err.size() > 4000 ? err.size() - 4000 : 0).c_str());
    return 1;
  }
  const double rss_growth_mb = f.base_rss < 0 ? 0.0 : (f.end_rss - f.base_rss) / 1024.0;
  const long fd_growth = f.base_fds < 0 ? 0 : f.end_fds - f.base_fds;
  if (paced) {
    printf("paced_frames: %ld frames\n", frames);
    printf("paced_missed_presentations: %lld\n", field_after(err, "[sorvex-presentation] ", "missed="));
    printf("audio_underruns: %lld\n", field_after(err, "[sorvex-presentation] ", "audio_underruns="));
  } else {
    const size_t fps = out.find("\"fps\":", first);
    printf("soak_frames: %ld frames\n", frames);
    printf("soak_presentations: %lld presentations\n", field_after(out, "SNESHALCYN_BENCHMARK ", "\"presentations\":"));
    printf("soak_frames_per_s: %.1f frames/s\n", fps == std::string::npos ? 0.0 : atof(out.c_str() + fps + 6));
  }
  printf("soak_rss_growth_mb: %.1f MB\n", rss_growth_mb);
  printf("soak_fd_growth: %ld descriptors\n", fd_growth);
  printf("soak_actions: %d actions\n", f.taken[0] + f.taken[1] + f.taken[2] + f.taken[3]);
  for (int k = 0; k < 4; k++) printf("soak_%ss: %d %ss\n", kActions[k], f.taken[k], kActions[k]);
  printf("soak_diagnostics_mb: %.1f MB\n", (double)folder_bytes(dir.file("diagnostics")) / (1 << 20));
  const long unmatched = capture_unmatched_frames(dir.file("diagnostics"));
  printf("soak_capture_unmatched_frames: %ld frames\n", unmatched);
  // A writer that fell behind or failed ends the capture with one of these.
  const bool capture_failed = err.find("[sorvex-replay] Capture failed") != std::string::npos ||
                              err.find("[sorvex-replay] Incomplete frame checks") != std::string::npos;
  printf("soak_capture_failures: %d\n", capture_failed ? 1 : 0);
  for (size_t at = err.find("[sorvex-replay] "); capture_failed && at != std::string::npos;
       at = err.find("[sorvex-replay] ", at + 1))
    fprintf(stderr, "bench_soak: %s\n", err.substr(at, err.find('\n', at) - at).c_str());

  // The figures above are the run's verdict too.
  std::vector<std::string> faults;
  char line_buf[256];
  if (rss_growth_mb > kRssGrowthLimitMb) {
    snprintf(line_buf, sizeof line_buf, "resident size grew %.1f MB after frame %ld (limit %.0f MB)", rss_growth_mb,
             kBaselineFrame, kRssGrowthLimitMb);
    faults.push_back(line_buf);
  }
  if (fd_growth > 0) faults.push_back("open descriptors grew by " + std::to_string(fd_growth) + " after frame " +
                                      std::to_string(kBaselineFrame));
  if (capture_failed) faults.push_back("the crash-replay capture failed");
  if (unmatched > 0) faults.push_back(std::to_string(unmatched) + " captured frames have no matching hash or input line");
  if (f.failed_actions)
    faults.push_back(std::to_string(f.failed_actions) + " of " + std::to_string(f.actions) +
                     " actions found no window to type into");
  if (!f.untyped.empty()) faults.push_back("no action could be typed: " + f.untyped);
  for (const std::string& fault : faults) fprintf(stderr, "bench_soak: failed: %s\n", fault.c_str());
  return faults.empty() ? 0 : 1;
}
