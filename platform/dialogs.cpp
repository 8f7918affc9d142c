// File dialogs over zenity or kdialog, found on PATH and run without a
// shell, so nothing in a title, filter or chosen path is ever interpreted.
#include "platform/dialogs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

std::vector<std::string> zenity_args(const char* title, const PlatformFileFilter* f, int n) {
  std::vector<std::string> a = {"zenity", "--file-selection", std::string("--title=") + (title ? title : "")};
  for (int i = 0; i < n; i++) a.push_back(std::string("--file-filter=") + f[i].name + " | " + patterns(f[i].pattern));
  return a;
}

std::vector<std::string> kdialog_args(const char* title, const PlatformFileFilter* f, int n) {
  std::string filter;
  for (int i = 0; i < n; i++) {
    if (i) filter += "\n";
    filter += patterns(f[i].pattern) + "|" + f[i].name;
  }
  return {"kdialog", "--title", title ? title : "", "--getopenfilename", ".", filter};
}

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
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output->size() < 65536) output->append(buf, (size_t)n);
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

const char* platform_dialog_tool() {
  if (!find_on_path("zenity").empty()) return "zenity";
  if (!find_on_path("kdialog").empty()) return "kdialog";
  return nullptr;
}

int platform_dialog_open_file(const char* title, const PlatformFileFilter* filters, int filter_count, char* out,
                              size_t size) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  std::string program = find_on_path("zenity");
  std::vector<std::string> args;
  if (!program.empty()) {
    args = zenity_args(title, filters, filter_count);
  } else {
    program = find_on_path("kdialog");
    if (program.empty()) return 0;
    args = kdialog_args(title, filters, filter_count);
  }
  std::string chosen;
  if (run_capture(program, args, &chosen) != 0) return 0;
  // Only the line end the tool adds is removed.
  if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
  struct stat st;
  if (chosen.empty() || chosen.size() >= size || stat(chosen.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  memcpy(out, chosen.c_str(), chosen.size() + 1);
  return 1;
}
