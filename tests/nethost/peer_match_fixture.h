// Peer processes of a whole match over 127.0.0.1 (sorvex_netplay_peer):
// each starts with the environment plus its own settings, logs to a file of
// its own in a working folder of its own, and is killed, failing the test by
// its name, once it is stuck (see ChildBound: by the processor time it used,
// not the time a loaded machine kept it waiting). Shared by the match tests
// and the adapter's LAN room flows.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/run_program.h"

extern char** environ;

namespace hnh_test {

constexpr int kLimitS = 150;

struct PeerProcess {
  pid_t pid = -1;
  std::string log;
  int status = -1;
};

inline std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct PeerMatch : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/sorvex_match_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    for (PeerProcess& p : peers)
      if (p.pid > 0 && p.status < 0) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, &p.status, 0);
      }
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
  }

  // Starts one peer with the environment plus the given settings; its
  // output goes to a log of its own, in a working folder of its own.
  void spawn(const std::vector<std::string>& settings, uint32_t ticks, const char* role = "",
             const char* rom_name = "netplay_pads", const std::string& script = "") {
    PeerProcess p;
    const int n = static_cast<int>(peers.size());
    p.log = dir + "/peer" + std::to_string(n) + ".log";
    const std::string work = dir + "/peer" + std::to_string(n);
    mkdir(work.c_str(), 0700);
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
      const std::string kv = *e;
      if (kv.rfind("SNES_", 0) != 0 && kv.rfind("HNET_", 0) != 0 && kv.rfind("SNESHALCYN_", 0) != 0) env.push_back(kv);
    }
    for (const std::string& s : settings) env.push_back(s);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string rom = std::string(SORVEX_TEST_ROM_DIR "/") + rom_name + ".sfc";
    const std::string ticks_text = std::to_string(ticks);
    const char* argv[] = {SORVEX_NETPLAY_PEER, rom.c_str(), ticks_text.c_str(), role,
                          script.empty() ? nullptr : script.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, p.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, work.c_str());
    const int r = posix_spawn(&p.pid, SORVEX_NETPLAY_PEER, &fa, nullptr, const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(r, 0);
    peers.push_back(p);
  }

  // The host's bound endpoint, read from its log ("" once it ended or is
  // stuck without it).
  std::string endpoint_of(PeerProcess& p) {
    std::string endpoint;
    wait_until(p, [&](const std::string& text) {
      const size_t at = text.find("endpoint=");
      if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
      endpoint = text.substr(at + 9, text.find('\n', at) - at - 9);
      return true;
    });
    return endpoint;
  }

  // Waits until text is in the peer's log; false once the peer ended or is
  // stuck without it.
  bool wait_for(PeerProcess& p, const std::string& text) {
    return wait_until(p, [&](const std::string& log) { return log.find(text) != std::string::npos; });
  }
  template <typename Seen>
  bool wait_until(PeerProcess& p, Seen seen) {
    ChildBound bound(p.pid, kLimitS);
    for (;;) {
      if (seen(slurp(p.log))) return true;
      if (p.status < 0 && waitpid(p.pid, &p.status, WNOHANG) == p.pid) return seen(slurp(p.log));
      if (p.status >= 0 || !bound.Stuck().empty()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void wait_all() {
    for (PeerProcess& p : peers) {
      ChildBound bound(p.pid, kLimitS);
      while (p.status < 0 && waitpid(p.pid, &p.status, WNOHANG) == 0) {
        if (const std::string stuck = bound.Stuck(); !stuck.empty()) {
          kill(p.pid, SIGKILL);
          waitpid(p.pid, &p.status, 0);
          ADD_FAILURE() << p.log << " " << stuck;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  // Every peer reached the tick count, in the mode asked, on one digest;
  // in rollback mode some peer saw every peer agree on that digest. No link
  // simulator ran out of queue (the run's timings would not be the ones
  // asked for).
  void expect_same_digest(uint32_t ticks, const char* mode) {
    std::string first;
    bool agreed = false;
    for (const PeerProcess& p : peers) {
      const std::string text = slurp(p.log);
      EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << text;
      const size_t at = text.find("final tick=");
      ASSERT_NE(at, std::string::npos) << text;
      const std::string line = text.substr(at, text.find('\n', at) - at);
      EXPECT_NE(line.find("tick=" + std::to_string(ticks) + " "), std::string::npos) << line;
      EXPECT_NE(line.find(std::string("mode=") + mode), std::string::npos) << text;
      const std::string digest = line.substr(line.find("master=") + 7, 8);
      if (first.empty()) first = digest;
      EXPECT_EQ(digest, first) << p.log << "\n" << text;
      EXPECT_EQ(text.find("DIVERGED"), std::string::npos) << text;
      EXPECT_EQ(text.find("LINK SIMULATOR OVERFLOW"), std::string::npos) << p.log << "\n" << text;
      agreed = agreed || text.find("agreed tick=" + std::to_string(ticks - 1) + " master=" + digest + " with every peer\n") !=
                             std::string::npos;
    }
    if (std::string(mode) == "rollback") {
      EXPECT_TRUE(agreed) << "no peer saw every peer agree on tick " << ticks - 1;
    }
    printf("match digest: %s\n", first.c_str());
    // How full each peer's link simulator got (its release line).
    for (const PeerProcess& p : peers) {
      const std::string text = slurp(p.log);
      const size_t at = text.find("link simulator released");
      if (at != std::string::npos) printf("%s: %s\n", p.log.c_str(), text.substr(at, text.find('\n', at) - at).c_str());
    }
  }

  // Every peer printed the same input epochs, each starting on the same
  // tick from the same state (digest, guest clock and frame place), and at
  // least one.
  void expect_same_load_digests() {
    std::vector<std::string> first;
    for (const PeerProcess& p : peers) {
      std::vector<std::string> lines;
      std::istringstream text(slurp(p.log));
      for (std::string line; std::getline(text, line);)
        if (line.rfind("epoch=", 0) == 0 && line.find(" first tick=") != std::string::npos) lines.push_back(line);
      EXPECT_FALSE(lines.empty()) << p.log;
      if (&p == &peers[0]) first = lines;
      EXPECT_EQ(lines, first) << p.log << " against " << peers[0].log;
    }
  }

  // A host and a guest on LAN; the host may run a menu script, and the
  // guest's folder may be prepared before it starts.
  void two_peers(const char* mode, uint32_t ticks, const char* rom = "netplay_pads", const std::string& script = "",
                 int loss_pct = 10) {
    Link link;
    link.loss_pct = loss_pct;
    lan_peers(mode, 2, ticks, link, rom, script);
  }

  // What the link simulator makes of every peer's datagrams.
  struct Link {
    int loss_pct = 10;
    int latency_ms = 0;
    int jitter_ms = 0;
  };

  // Two seats (host and guest) or more (a LAN hub with a multitap) over
  // 127.0.0.1 through the link simulator; the host may run a menu script.
  void lan_peers(const char* mode, int seats, uint32_t ticks, const Link& link, const char* rom = "netplay_pads",
                 const std::string& script = "") {
    std::vector<std::string> common = {"SNES_NETPLAY=1", "SNES_NET_SLOTS=" + std::to_string(seats),
                                       "SNES_NET_TRANSPORT=lan", "SNES_NET_BIND=127.0.0.1:0",
                                       std::string("SNES_NET_MODE=") + mode,
                                       "HNET_SIM_LOSS_PCT=" + std::to_string(link.loss_pct), "SNES_NET_DELAY=3"};
    if (link.latency_ms) common.push_back("HNET_SIM_LATENCY_MS=" + std::to_string(link.latency_ms));
    if (link.jitter_ms) common.push_back("HNET_SIM_JITTER_MS=" + std::to_string(link.jitter_ms));
    std::vector<std::string> host = common;
    host.push_back("SNES_NET_SLOT=0");
    spawn(host, ticks, seats > 2 ? "hub" : "learn", rom, script);
    const std::string endpoint = endpoint_of(peers[0]);
    ASSERT_FALSE(endpoint.empty()) << slurp(peers[0].log);
    for (int seat = 1; seat < seats; seat++) {
      std::vector<std::string> guest = common;
      guest.push_back("SNES_NET_SLOT=" + std::to_string(seat));
      guest.push_back("SNES_NET_PEER=" + endpoint);
      spawn(guest, ticks, "-", rom);
    }
    wait_all();
  }

  std::string dir;
  std::vector<PeerProcess> peers;
};

}  // namespace hnh_test
