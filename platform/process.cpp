// Outside program runs (see the header). The program is started under a
// supervisor process of its own: a child subreaper, so that everything the
// program starts stays below it even after a double fork or setsid, and at
// the end (the program's exit, the time limit, or the caller's death) the
// supervisor kills and reaps every descendant that is left. The program
// holds no descriptor of ours beyond its three standard ones.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/clock.h"

extern char** environ;

namespace {

const uint32_t kPollMs = 10;
// The supervisor's sweep over the descendants it must end: bounded, so a
// kernel without the children list cannot hold the caller for ever.
const int kSweepRounds = 10000;  // x 1 ms

// What the supervisor tells the caller once every descendant is gone.
struct SupervisorReport {
  int started;  // 0: the program could not be started
  int stopped;  // 1: the program was still running when told to stop
  int status;   // its waitpid status when it ended by itself
};

// Everything below runs in the forked supervisor of a possibly threaded
// caller: only async-signal-safe calls, no allocation.

void sleep_1ms() {
  struct timespec ts = {0, 1000000};
  nanosleep(&ts, nullptr);
}

// "/proc/self/task/<pid>/children" into buf.
void children_path(char* buf, pid_t self) {
  const char head[] = "/proc/self/task/";
  char digits[16];
  int n = 0;
  for (unsigned v = unsigned(self); n == 0 || v != 0; v /= 10) digits[n++] = char('0' + v % 10);
  size_t at = 0;
  for (const char* p = head; *p; ++p) buf[at++] = *p;
  while (n) buf[at++] = digits[--n];
  for (const char* p = "/children"; *p; ++p) buf[at++] = *p;
  buf[at] = 0;
}

// Sends SIGKILL to every child listed; -1 when the list cannot be read.
int kill_listed_children(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[4096];
  long pid = 0;
  bool digit = false;
  int killed = 0;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        pid = pid * 10 + (buf[i] - '0');
        digit = true;
        continue;
      }
      if (digit && pid > 1) kill(pid_t(pid), SIGKILL), ++killed;
      pid = 0;
      digit = false;
    }
  }
  if (digit && pid > 1) kill(pid_t(pid), SIGKILL), ++killed;
  close(fd);
  return killed;
}

// Kills and reaps every descendant; the program's own status lands in
// *status when it is reaped here.
void end_descendants(pid_t program, int* status) {
  kill(-program, SIGKILL);
  kill(program, SIGKILL);
  char path[64];
  children_path(path, getpid());
  for (int round = 0; round < kSweepRounds; ++round) {
    kill_listed_children(path);
    int st = 0;
    pid_t r;
    while ((r = waitpid(-1, &st, WNOHANG)) > 0)
      if (r == program) *status = st;
    if (r < 0 && errno == ECHILD) return;
    sleep_1ms();
  }
}

// Closes every descriptor from 3 up except those in keep (sorted).
void close_all_but(const int* keep, int count) {
  int from = 3;
  for (int i = 0; i < count; ++i) {
    if (keep[i] < from) continue;
    if (keep[i] > from) close_range(unsigned(from), unsigned(keep[i] - 1), 0);
    from = keep[i] + 1;
  }
  close_range(unsigned(from), ~0U, 0);
}

[[noreturn]] void run_program(const char* program, const char* const* argv, const char* workdir, int log,
                              int exec_error, pid_t supervisor) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setpgid(0, 0);
  // Should the supervisor itself be killed outright, the program goes with
  // it; a supervisor already gone before the tie took hold would never
  // send the signal.
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (getppid() != supervisor) _exit(127);
  int null_fd = open("/dev/null", O_RDONLY);
  int err = 0;
  if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) err = errno;
  // The exec-error pipe moves to 3 (close-on-exec) so one sweep closes the rest.
  bool moved = false;
  if (err == 0 && (exec_error == 3 || dup2(exec_error, 3) == 3)) moved = true;
  if (err == 0 && !moved) err = errno;
  if (moved) {
    fcntl(3, F_SETFD, FD_CLOEXEC);
    close_range(4, ~0U, 0);
    if (chdir(workdir) != 0) err = errno;
  }
  if (err == 0) {
    execve(program, const_cast<char* const*>(argv), environ);
    err = errno;
  }
  (void)!write(moved ? 3 : exec_error, &err, sizeof err);
  _exit(127);
}

[[noreturn]] void supervise(const char* program, const char* const* argv, const char* workdir, int log, int stop,
                            int report) {
  int keep[3] = {log, stop, report};
  std::sort(keep, keep + 3);
  close_all_but(keep, 3);
  // A group of its own: whoever kills the caller's process group (a
  // terminal's Ctrl-C, a test runner) leaves the supervisor alive to see the
  // caller gone and end the program and everything it started.
  setpgid(0, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &dfl, nullptr);
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

  SupervisorReport out = {0, 0, 0};
  int exec_pipe[2];
  pid_t child = -1;
  if (pipe2(exec_pipe, O_CLOEXEC) == 0) {
    const pid_t self = getpid();
    child = fork();
    if (child == 0) run_program(program, argv, workdir, log, exec_pipe[1], self);
    close(exec_pipe[1]);
    int err = 0;
    ssize_t n;
    while ((n = read(exec_pipe[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(exec_pipe[0]);
    out.started = child > 0 && n == 0;  // end of file: the exec closed the pipe
  }
  close(log);
  if (out.started) {
    bool ended = false;
    while (!ended) {
      struct pollfd p = {stop, POLLIN, 0};
      if (poll(&p, 1, int(kPollMs)) > 0) {  // a byte or the caller gone
        out.stopped = 1;
        break;
      }
      int st = 0;
      pid_t r;
      while ((r = waitpid(-1, &st, WNOHANG)) > 0)
        if (r == child) out.status = st, ended = true;
    }
  }
  if (child > 0) end_descendants(child, &out.status);
  (void)!write(report, &out, sizeof out);
  _exit(0);
}

}  // namespace

int platform_process_run(const char* program, const char* const* argv, const char* workdir, const char* log_path,
                         uint32_t timeout_ms, PlatformProcessResult* result, bool (*stop_asked)(void* user),
                         void* stop_user) {
  result->exit_code = 1;
  result->timed_out = false;
  result->stopped = false;
  int log = open(log_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) return PLATFORM_PROCESS_NO_LOG;
  int stop[2], report[2];
  if (pipe2(stop, O_CLOEXEC) != 0) {
    close(log);
    return PLATFORM_PROCESS_NO_START;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(stop[0]);
    close(stop[1]);
    close(log);
    return PLATFORM_PROCESS_NO_START;
  }
  pid_t supervisor = fork();
  if (supervisor == 0) {
    close(stop[1]);
    close(report[0]);
    supervise(program, argv, workdir, log, stop[0], report[1]);
  }
  close(log);  // the program holds its own copy; the log is released when it ends
  close(stop[0]);
  close(report[1]);
  if (supervisor < 0) {
    close(stop[1]);
    close(report[0]);
    return PLATFORM_PROCESS_NO_START;
  }

  // The report arrives once the program has ended and every descendant is
  // gone; at the limit or the caller's stop, closing the stop pipe asks the
  // supervisor to end them.
  const uint64_t start = platform_clock_now_ms();
  bool asked = false;
  for (;;) {
    struct pollfd p = {report[0], POLLIN, 0};
    if (poll(&p, 1, 0) > 0) break;
    asked = stop_asked && stop_asked(stop_user);
    if (asked || platform_clock_now_ms() - start >= timeout_ms) {
      close(stop[1]);
      stop[1] = -1;
      break;
    }
    platform_delay_ms(kPollMs);
  }
  if (stop[1] >= 0) close(stop[1]);
  SupervisorReport got{};
  ssize_t n;
  while ((n = read(report[0], &got, sizeof got)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  int status = 0;
  while (waitpid(supervisor, &status, 0) < 0 && errno == EINTR) {
  }
  if (n != ssize_t(sizeof got)) return PLATFORM_PROCESS_FINISHED;  // the supervisor died: exit code 1
  if (!got.started) return PLATFORM_PROCESS_NO_START;
  // A program that ended by itself just before the stop keeps its status.
  result->stopped = got.stopped != 0 && asked;
  result->timed_out = got.stopped != 0 && !asked;
  if (!got.stopped && WIFEXITED(got.status)) result->exit_code = WEXITSTATUS(got.status);
  return PLATFORM_PROCESS_FINISHED;
}

// The child of platform_process_spawn and platform_process_start_wait:
// standard input and output the null device, standard error kept.
static pid_t spawn_quiet(const char* program, const char* const* argv) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawnp(&pid, program, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The reaper touches nothing but the child's id, so it may outlive its caller.
static void reap_later(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

int platform_process_spawn(const char* program, const char* const* argv) {
  const pid_t pid = spawn_quiet(program, argv);
  if (pid < 0) return -1;
  reap_later(pid);
  return 0;
}

int platform_process_start_wait(const char* program, const char* const* argv, uint32_t timeout_ms, int* exit_code) {
  *exit_code = 1;
  const pid_t pid = spawn_quiet(program, argv);
  if (pid < 0) return PLATFORM_START_NOT_FOUND;
  const uint64_t start = platform_clock_now_ms();
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      if (WIFEXITED(status)) *exit_code = WEXITSTATUS(status);
      return PLATFORM_START_EXITED;
    }
    if (got < 0 && errno != EINTR) return PLATFORM_START_EXITED;
    if (platform_clock_now_ms() - start >= timeout_ms) break;
    platform_delay_ms(kPollMs);
  }
  reap_later(pid);
  return PLATFORM_START_RUNNING;
}

namespace {
pid_t s_tied_parent = 0;

// Runs in each new child: a parent already gone before the tie took hold
// would never send the signal.
void tie_child_to_parent() {
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (getppid() != s_tied_parent) _exit(1);
}
}  // namespace

void platform_process_tie_forks_to_this_process() {
  if (s_tied_parent) return;
  s_tied_parent = getpid();
  pthread_atfork(nullptr, nullptr, tie_child_to_parent);
}
