// Runs a program as a child process in a folder of the test's choosing, with
// variables added to (or, with a null value, removed from) the environment,
// and gives back its exit status and what it wrote to stdout and stderr.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/temp_dir.h"

struct ProgramRun {
  int status = -1;  // exit code, or 128 + signal
  std::string out, err;
};

// The child's side after fork: stdout and stderr into the two files, the
// folder and the variables set, then the program; never returns.
[[noreturn]] inline void run_program_exec(const std::string& exe, const std::vector<std::string>& args,
                                          const std::string& cwd,
                                          const std::vector<std::pair<std::string, const char*>>& env,
                                          const std::string& out_path, const std::string& err_path) {
  const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
  // The program starts with the signals a terminal gives it: a test binary
  // run as a background job of a script ignores SIGINT and SIGQUIT, and a
  // program inheriting that would never see the Ctrl-C a test sends it.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const auto& [name, value] : env) {
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  }
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  _exit(127);
}

// The program linked (or copied) into the folder as "SorvexSNESHalcyn",
// since it keeps its settings, saves and diagnostics beside itself; its path,
// or "" when it cannot be put there.
inline std::string place_program(const std::string& program, const TempDir& dir) {
  const std::string exe = dir.file("SorvexSNESHalcyn");
  std::error_code ec;
  if (link(program.c_str(), exe.c_str()) == 0 || std::filesystem::copy_file(program, exe, ec)) return exe;
  return "";
}

// Starts exe in cwd as a child with its standard output and error going to
// the two files; the child's pid (or -1).
inline pid_t spawn_program(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                           const std::vector<std::pair<std::string, const char*>>& env, const std::string& out_path,
                           const std::string& err_path) {
  const pid_t pid = fork();
  if (pid == 0) run_program_exec(exe, args, cwd, env, out_path, err_path);
  return pid;
}

// The processor time a child has used so far, in clock ticks (-1 when it
// cannot be read). A process on a loaded machine gets less of it per second
// but keeps getting it; one that waits on a box or hangs in a wait gets none.
inline long long process_cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  long long utime = -1, stime = -1;
  for (int i = 3; i <= 15 && fields >> field; i++) {  // fields counted as in proc(5)
    if (i == 14) utime = atoll(field.c_str());
    if (i == 15) stime = atoll(field.c_str());
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// A bound on a child that holds however slow a loaded machine makes it: the
// child is stuck once it has used no processor for limit_s seconds (a box
// nobody answers, a wait that never ends) or has used limit_s seconds of it
// (a loop that never ends); the clock alone ends it only far past any
// loaded run (a child that merely idles).
struct ChildBound {
  explicit ChildBound(pid_t child, int seconds) : pid(child), limit_s(seconds) {}
  // "" while the child may go on; otherwise why it is stuck.
  std::string Stuck() {
    const auto now = std::chrono::steady_clock::now();
    const long long ticks = process_cpu_ticks(pid);
    if (ticks != used) {
      used = ticks;
      moved = now;
    }
    static const long tick_hz = sysconf(_SC_CLK_TCK);
    if (used >= (long long)limit_s * tick_hz) return "used " + std::to_string(limit_s) + " s of processor time";
    if (now - moved >= std::chrono::seconds(limit_s))
      return "used no processor time for " + std::to_string(limit_s) + " s";
    // A child that only idles (a box's event loop, a paused window) uses a
    // little processor now and then and would pass both checks for hours:
    // past this ceiling, well above what a loaded machine stretches a run to,
    // it is stuck all the same.
    if (now - began >= std::chrono::seconds((long long)limit_s * kWallFactor))
      return "still running after " + std::to_string(limit_s * kWallFactor) + " s";
    return "";
  }
  static constexpr int kWallFactor = 5;
  pid_t pid;
  int limit_s;
  long long used = -1;
  std::chrono::steady_clock::time_point moved = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point began = moved;
};

// Runs the program to its end. One that is stuck (see ChildBound) is killed,
// and its standard error says so after what it wrote.
inline ProgramRun run_program(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                              const std::vector<std::pair<std::string, const char*>>& env, int limit_s = 240) {
  TempDir scratch;
  const std::string out_path = scratch.file("stdout"), err_path = scratch.file("stderr");
  ProgramRun r;
  const pid_t pid = spawn_program(exe, args, cwd, env, out_path, err_path);
  int status = 0;
  std::string stuck;
  ChildBound bound(pid, limit_s);
  for (pid_t got = 0; pid > 0 && got != pid;) {
    got = waitpid(pid, &status, WNOHANG);
    if (got < 0 && errno != EINTR) break;
    if (got == pid) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else if (stuck.empty() && !(stuck = bound.Stuck()).empty())
      kill(pid, SIGKILL);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.out = read_text(out_path);
  r.err = read_text(err_path);
  if (!stuck.empty()) r.err += "\n[run_program] " + stuck + ": killed\n";
  return r;
}
