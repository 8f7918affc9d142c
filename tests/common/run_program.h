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

// Runs the program to its end. One still running after limit_s (a box
// nobody answers, a hang) is killed, and its standard error says so after
// what it wrote: far above a run's time on a loaded machine, and below the
// 5 minutes ctest gives a program test.
inline ProgramRun run_program(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                              const std::vector<std::pair<std::string, const char*>>& env, int limit_s = 240) {
  TempDir scratch;
  const std::string out_path = scratch.file("stdout"), err_path = scratch.file("stderr");
  ProgramRun r;
  const pid_t pid = spawn_program(exe, args, cwd, env, out_path, err_path);
  int status = 0;
  bool killed = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
  for (pid_t got = 0; pid > 0 && got != pid;) {
    got = waitpid(pid, &status, WNOHANG);
    if (got < 0 && errno != EINTR) break;
    if (got == pid) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else if (std::chrono::steady_clock::now() >= end && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    } else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.out = read_text(out_path);
  r.err = read_text(err_path);
  if (killed) r.err += "\n[run_program] still running after " + std::to_string(limit_s) + " s: killed\n";
  return r;
}
