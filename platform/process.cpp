// posix_spawn with an argument vector and a bounded waitpid poll (see the
// header). The spawn closes every descriptor above 2 in the child, so an
// outside program never inherits the launcher's sockets or files.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/clock.h"

extern char** environ;

namespace {

const uint32_t kPollMs = 10;

int process_spawn(const char* program, const char* const* argv, const char* workdir, int log, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, log, 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, log, 2);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(&actions, workdir);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  if (rc == 0) rc = posix_spawn(pid, program, &actions, &attr, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? 0 : -1;
}

// waitpid without blocking, retried on EINTR: 1 reaped, 0 running, -1 gone.
int process_poll(pid_t pid, int* status) {
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

int platform_process_run(const char* program, const char* const* argv, const char* workdir, const char* log_path,
                         uint32_t timeout_ms, PlatformProcessResult* result) {
  result->exit_code = 1;
  result->timed_out = false;
  int log = open(log_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) return PLATFORM_PROCESS_NO_LOG;
  pid_t pid = 0;
  int started = process_spawn(program, argv, workdir, log, &pid);
  close(log);  // the child holds its own copy; the log is released when it ends
  if (started != 0) return PLATFORM_PROCESS_NO_START;

  const uint64_t start = platform_clock_now_ms();
  int status = 0, state;
  while ((state = process_poll(pid, &status)) == 0) {
    if (platform_clock_now_ms() - start >= timeout_ms) {
      result->timed_out = true;
      kill(-pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return PLATFORM_PROCESS_FINISHED;
    }
    platform_delay_ms(kPollMs);
  }
  if (state == 1 && WIFEXITED(status)) result->exit_code = WEXITSTATUS(status);
  return PLATFORM_PROCESS_FINISHED;
}

int platform_process_spawn(const char* program, const char* const* argv) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawnp(&pid, program, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  // The reaper touches nothing but the child's id, so it may outlive its caller.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}
