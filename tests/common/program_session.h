// The game program run for a long while and watched as it runs: started as
// a child process in a folder of its own (stdout and stderr into files
// there), its resident size and open descriptors read from /proc, its frame
// count read from its performance log, and player actions typed into its
// window at frame marks. Used by the soak benchmark and the leak test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"
#include "tests/display/x_keys.h"

class ProgramSession {
 public:
  ~ProgramSession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Starts exe in cwd with variables added (or, with a null value, removed).
  bool Start(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
             const std::vector<std::pair<std::string, const char*>>& env) {
    out_path_ = cwd + "/program.stdout";
    err_path_ = cwd + "/program.stderr";
    pid_ = fork();
    if (pid_ == 0) run_program_exec(exe, args, cwd, env, out_path_, err_path_);
    return pid_ > 0;
  }

  // True while the program runs; once it has ended, status() holds its exit
  // code (or 128 + signal).
  bool Running() {
    if (pid_ <= 0) return false;
    int s = 0;
    if (waitpid(pid_, &s, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    pid_ = -1;
    return false;
  }

  // Waits for the end; a program stuck for the limit (see ChildBound: no
  // processor time used for it, or all of it used) is killed (status
  // 128 + SIGKILL), since a loaded machine only slows one that is not.
  int Wait(double seconds) {
    ChildBound bound(pid_, (int)seconds + (seconds > (int)seconds));
    while (Running() && bound.Stuck().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (Running()) {
      kill(pid_, SIGKILL);
      while (Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

  int status() const { return status_; }
  std::string Out() const { return read_text(out_path_); }
  std::string Err() const { return read_text(err_path_); }

  // Resident size in KiB from /proc, -1 once the program is gone.
  long ResidentKiB() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (pid_ > 0 && std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return strtol(line.c_str() + 6, nullptr, 10);
    return -1;
  }

  // Open descriptors, -1 once the program is gone.
  long OpenFiles() const {
    std::error_code ec;
    long n = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", ec), end; !ec && it != end;
         it.increment(ec))
      n++;
    return pid_ > 0 && !ec ? n : -1;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string out_path_, err_path_;
};

// The frame count of a running program, from the newest record of its
// performance log (a record every 2 s while it plays).
struct PerformanceLogTail {
  std::string path;
  size_t offset = 0;
  long frames = -1;
  bool final_seen = false;
  std::string rest;

  // Reads what the log gained since the last call.
  void Poll(const std::string& folder) {
    std::error_code ec;
    if (path.empty())
      for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("performance-", 0) == 0) path = it->path().string();
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    in.seekg((std::streamoff)offset);
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset += chunk.size();
    rest += chunk;
    size_t nl;
    while ((nl = rest.find('\n')) != std::string::npos) {
      const std::string line = rest.substr(0, nl);
      rest.erase(0, nl + 1);
      const size_t at = line.find("\"simulation_total\":");
      if (at != std::string::npos) frames = strtol(line.c_str() + at + 19, nullptr, 10);
      if (line.rfind("{\"kind\":\"final\"", 0) == 0) final_seen = true;
    }
  }
};

// How many times `text` stands in the performance logs of a folder.
inline size_t performance_log_count(const std::string& folder, const std::string& text) {
  size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("performance-", 0) != 0) continue;
    const std::string log = read_text(it->path().string());
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
  }
  return n;
}

// A player's action as keys typed into the window: "save" slot 1, "load"
// slot 1, "rewind" two steps back and commit, "pause" and resume, "reset".
// A key that opens or ends something is followed by a wait for the program
// to show it (a line on standard error, an event in the performance log in
// `diagnostics`): a busy machine would otherwise take the next key in the
// same pass, before the menu it belongs to is open. False when a key could
// not be sent, the program answered a save or load as failed, or it did not
// show the key within a minute; `why` then names the key and what did not show.
inline bool program_action(XKeys* keys, const ProgramSession& program, const std::string& diagnostics,
                           const std::string& action, std::string* why = nullptr) {
  const auto err_count = [&](const char* text) {
    const std::string err = program.Err();
    size_t n = 0;
    for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) n++;
    return n;
  };
  const auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  const auto never = [] { return (size_t)0; };
  // Presses the key and waits until count() has grown; a grown refused()
  // ends the wait at once: the program took the key and reported a failure.
  const auto press_or_refused = [&](const char* key, const std::string& shows, auto count, auto refused) {
    const size_t before = count(), refused_before = refused();
    if (!keys->Press(key)) return fail(std::string("the key ") + key + " could not be sent");
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (count() <= before) {
      if (refused() > refused_before) return fail(std::string("the key ") + key + " was answered as failed");
      if (std::chrono::steady_clock::now() >= end)
        return fail(std::string("the key ") + key + " was not taken: no " + shows + " within a minute");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };
  const auto press = [&](const char* key, const std::string& shows, auto count) {
    return press_or_refused(key, shows, count, never);
  };
  const auto send = [&](const char* key) {
    return keys->Press(key) || fail(std::string("the key ") + key + " could not be sent");
  };
  const auto err = [&](const char* text) { return [&err_count, text] { return err_count(text); }; };
  const auto event = [&](const char* name) {
    const std::string text = std::string("\"event\":\"") + name + "\"";
    return [&diagnostics, text] { return performance_log_count(diagnostics, text); };
  };
  const auto line = [](const char* text) { return std::string("line \"") + text + "\""; };
  const auto named = [](const char* name) { return std::string("\"") + name + "\" event"; };
  // A save or load is done only on its "ok" line; the failure line starts the same way.
  if (action == "save")
    return press_or_refused("shift+F1", line("save slot 1: ok"), err("[sorvex-state] save slot 1: ok\n"),
                            err("[sorvex-state] save slot 1: FAILED"));
  if (action == "load")
    return press_or_refused("F1", line("load slot 1: ok"), err("[sorvex-state] load slot 1: ok\n"),
                            err("[sorvex-state] load slot 1: FAILED"));
  if (action == "reset") return press("ctrl+r", line("boot RESET="), err("[sorvex] boot RESET="));
  if (action == "pause")
    return press("p", named("pause"), event("pause")) && press("p", named("resume"), event("resume"));
  if (action == "rewind")
    return press("r", line("rewind filmstrip OPEN"), err("rewind filmstrip OPEN")) && send("Left") &&
           send("Left") && press("Return", line("rewind filmstrip CLOSED"), err("rewind filmstrip CLOSED"));
  return fail("no such action");
}
