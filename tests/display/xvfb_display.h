// A private X server for window tests: Xvfb started on a free display number
// with Mesa's software OpenGL, SDL's video (X11) and audio (dummy) drivers
// pointed at it, and every environment variable put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

struct SavedEnv {
  std::string name, value;
  bool had = false;
  explicit SavedEnv(const char* n) : name(n) {
    if (const char* v = getenv(n)) {
      had = true;
      value = v;
    }
  }
  void Restore() const {
    if (had) setenv(name.c_str(), value.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

class XvfbDisplay {
 public:
  // Starts the server and SDL's video and audio; false with a reason.
  bool Start(std::string* why) {
    for (const char* n : {"DISPLAY", "LIBGL_ALWAYS_SOFTWARE", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"})
      saved_.emplace_back(n);
    for (int n = 91; n < 400 && pid_ <= 0; n++) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      struct stat st;
      if (stat(lock.c_str(), &st) == 0 || stat(sock.c_str(), &st) == 0) continue;
      const std::string disp = ":" + std::to_string(n);
      const char* argv[] = {"Xvfb", disp.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp", nullptr};
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = 0;
      const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
      posix_spawn_file_actions_destroy(&fa);
      if (rc != 0) {
        *why = "Xvfb cannot be started (scripts/setup installs it)";
        return false;
      }
      // Up to 10 s for the socket; a server that lost the race for the number exits.
      for (int i = 0; i < 200; i++) {
        if (stat(sock.c_str(), &st) == 0) {
          pid_ = pid;
          display_ = disp;
          break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        usleep(50000);
      }
      if (pid_ <= 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
    if (pid_ <= 0) {
      *why = "no free display number for Xvfb";
      return false;
    }
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
      *why = std::string("SDL video: ") + SDL_GetError();
      Stop();
      return false;
    }
    sdl_ = true;
    return true;
  }

  void Stop() {
    if (sdl_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_AUDIO);
    sdl_ = false;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    for (const SavedEnv& e : saved_) e.Restore();
    saved_.clear();
  }

  const std::string& name() const { return display_; }

 private:
  pid_t pid_ = -1;
  bool sdl_ = false;
  std::string display_;
  std::vector<SavedEnv> saved_;
};
