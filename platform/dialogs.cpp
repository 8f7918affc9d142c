// File dialogs over zenity or kdialog, found on PATH and run without a
// shell, so nothing in a title, filter or chosen path is ever interpreted.
#include "platform/dialogs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The tool's full path when an executable of that name is on PATH.
std::string find_on_path(const char* name) {
  const char* path = getenv("PATH");
  if (!path) return "";
  std::string all = path;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return "";
}

// "*.sfc;*.smc" as the space-separated list both tools take.
std::string patterns(const char* p) {
  std::string s = p ? p : "*";
  for (char& c : s)
    if (c == ';') c = ' ';
  return s;
}

std::vector<std::string> zenity_args(PlatformDialogKind kind, const char* title, const PlatformFileFilter* f, int n) {
  std::vector<std::string> a = {"zenity", "--file-selection", std::string("--title=") + (title ? title : "")};
  if (kind == PLATFORM_DIALOG_SAVE) a.push_back("--save");
  if (kind == PLATFORM_DIALOG_FOLDER) a.push_back("--directory");
  if (kind != PLATFORM_DIALOG_FOLDER)
    for (int i = 0; i < n; i++) a.push_back(std::string("--file-filter=") + f[i].name + " | " + patterns(f[i].pattern));
  return a;
}

std::vector<std::string> kdialog_args(PlatformDialogKind kind, const char* title, const PlatformFileFilter* f, int n) {
  std::string filter;
  for (int i = 0; i < n; i++) {
    if (i) filter += "\n";
    filter += patterns(f[i].pattern) + "|" + f[i].name;
  }
  if (kind == PLATFORM_DIALOG_FOLDER) return {"kdialog", "--title", title ? title : "", "--getexistingdirectory", "."};
  return {"kdialog", "--title", title ? title : "", kind == PLATFORM_DIALOG_SAVE ? "--getsavefilename" : "--getopenfilename",
          ".", filter};
}

constexpr int kDialogLimitMs = 10 * 60 * 1000;

// Runs the tool and collects its standard output; its exit status, or -1.
int run_capture(const std::string& program, const std::vector<std::string>& args, std::string* output) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  // The user may take a while, but not for ever: at the limit the tool is
  // killed and its answer dropped.
  char buf[4096];
  int waited = 0;
  bool killed = false;
  for (;;) {
    pollfd pfd{fds[0], POLLIN, 0};
    const int ready = poll(&pfd, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      waited += 100;
      if (waited < kDialogLimitMs) continue;
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output->size() < 65536) output->append(buf, (size_t)n);
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

const char* platform_dialog_tool() {
  if (!find_on_path("zenity").empty()) return "zenity";
  if (!find_on_path("kdialog").empty()) return "kdialog";
  return nullptr;
}

int platform_dialog_run(PlatformDialogKind kind, const char* title, const PlatformFileFilter* filters,
                        int filter_count, char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  if (filter_count < 0 || !filters) filter_count = 0;
  std::string program = find_on_path("zenity");
  std::vector<std::string> args;
  if (!program.empty()) {
    args = zenity_args(kind, title, filters, filter_count);
  } else {
    program = find_on_path("kdialog");
    if (program.empty()) return -1;
    args = kdialog_args(kind, title, filters, filter_count);
  }
  std::string chosen;
  const int status = run_capture(program, args, &chosen);
  if (status < 0) return -1;
  if (status != 0) return 0;
  // Only the line end the tool adds is removed.
  if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
  if (chosen.empty()) return 0;
  // A path that does not fit is refused whole: a cut one could name
  // another file.
  if (chosen.size() >= size) {
    fprintf(stderr, "[dialog] the chosen path is longer than %zu bytes; ignored\n", size - 1);
    return 0;
  }
  memcpy(out, chosen.c_str(), chosen.size() + 1);
  return 1;
}

int platform_dialog_open_file(const char* title, const PlatformFileFilter* filters, int filter_count, char* out,
                              size_t size) {
  if (platform_dialog_run(PLATFORM_DIALOG_OPEN, title, filters, filter_count, out, size) != 1) return 0;
  struct stat st;
  if (stat(out, &st) != 0 || !S_ISREG(st.st_mode)) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}
