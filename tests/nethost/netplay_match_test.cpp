// Whole matches between peer processes over 127.0.0.1: the netplay_pads
// cartridge mixes every pad word into work RAM, each peer plays its ticks
// through the barrier and prints its master digest, and every peer must end
// on the same one. Two peers in delay and in rollback mode with 10 % of the
// datagrams dropped by the link simulator; four peers on a LAN hub with a
// multitap. Each process has its own time limit and is killed past it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/fake_lobby.h"
#include "tests/fakes/fake_stun.h"

extern char** environ;

namespace {

constexpr int kLimitMs = 150000;

struct PeerProcess {
  pid_t pid = -1;
  std::string log;
  int status = -1;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct NetplayMatch : ::testing::Test {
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
  void spawn(const std::vector<std::string>& settings, uint32_t ticks, const char* role = "", const char* url = nullptr) {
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
    const std::string rom = SORVEX_TEST_ROM_DIR "/netplay_pads.sfc";
    const std::string ticks_text = std::to_string(ticks);
    const char* argv[] = {SORVEX_NETPLAY_PEER, rom.c_str(), ticks_text.c_str(), role, url, nullptr};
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

  // The host's bound endpoint, read from its log.
  std::string endpoint_of(const PeerProcess& p) {
    for (int i = 0; i < 500; i++) {
      const std::string text = slurp(p.log);
      const size_t at = text.find("endpoint=");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos)
        return text.substr(at + 9, text.find('\n', at) - at - 9);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }

  void wait_all() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    for (PeerProcess& p : peers) {
      while (waitpid(p.pid, &p.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(p.pid, SIGKILL);
          waitpid(p.pid, &p.status, 0);
          ADD_FAILURE() << p.log << " passed its time limit";
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  // Every peer reached the tick count, in the mode asked, on one digest.
  void expect_same_digest(uint32_t ticks, const char* mode) {
    std::string first;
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
    }
    printf("match digest: %s\n", first.c_str());
  }

  void two_peers(const char* mode, uint32_t ticks) {
    const std::vector<std::string> common = {"SNES_NETPLAY=1", "SNES_NET_SLOTS=2", "SNES_NET_TRANSPORT=lan",
                                             "SNES_NET_BIND=127.0.0.1:0", std::string("SNES_NET_MODE=") + mode,
                                             "HNET_SIM_LOSS_PCT=10", "SNES_NET_DELAY=3"};
    std::vector<std::string> host = common;
    host.push_back("SNES_NET_SLOT=0");
    spawn(host, ticks, "learn");
    const std::string endpoint = endpoint_of(peers[0]);
    ASSERT_FALSE(endpoint.empty()) << slurp(peers[0].log);
    std::vector<std::string> guest = common;
    guest.push_back("SNES_NET_SLOT=1");
    guest.push_back("SNES_NET_PEER=" + endpoint);
    spawn(guest, ticks);
    wait_all();
  }

  std::string dir;
  std::vector<PeerProcess> peers;
};

TEST_F(NetplayMatch, TwoPeersInDelayModeWithLossEndOnOneDigest) {
  two_peers("delay", 1200);
  expect_same_digest(1200, "delay");
}

TEST_F(NetplayMatch, TwoPeersInRollbackModeWithLossEndOnOneDigest) {
  two_peers("rollback", 1200);
  expect_same_digest(1200, "rollback");
}

TEST_F(NetplayMatch, FourPeersOnALanHubWithAMultitap) {
  const std::vector<std::string> common = {"SNES_NETPLAY=1", "SNES_NET_SLOTS=4", "SNES_NET_TRANSPORT=lan",
                                           "SNES_NET_BIND=127.0.0.1:0", "SNES_NET_MODE=delay", "SNES_NET_DELAY=3"};
  std::vector<std::string> host = common;
  host.push_back("SNES_NET_SLOT=0");
  spawn(host, 600, "hub");
  const std::string endpoint = endpoint_of(peers[0]);
  ASSERT_FALSE(endpoint.empty()) << slurp(peers[0].log);
  for (int seat = 1; seat < 4; seat++) {
    std::vector<std::string> guest = common;
    guest.push_back("SNES_NET_SLOT=" + std::to_string(seat));
    guest.push_back("SNES_NET_PEER=" + endpoint);
    spawn(guest, 600);
  }
  wait_all();
  expect_same_digest(600, "delay");
}

// The online path up to the match: the host opens a lobby on the fake
// server, the guest finds it in the list and joins, the host readies and
// starts, and each process turns the launch the server hands out into its
// console configuration (seat, seats, rollback, one session id).
TEST_F(NetplayMatch, TwoPeersMeetInTheLobbyAndApplyOneLaunch) {
  FakeLobby lobby;
  FakeStun stun;
  ASSERT_EQ(fake_lobby_start(&lobby), 0);
  ASSERT_EQ(fake_stun_start(&stun), 0);
  {
    std::lock_guard<std::mutex> lock(lobby.mu);
    lobby.script.stun_port = stun.port;
  }
  const std::string url = "ws://127.0.0.1:" + std::to_string(lobby.port) + "/";
  spawn({"SNES_NET_MODE=rollback"}, 0, "host", url.c_str());
  std::string room;
  for (int i = 0; i < 1000 && room.empty(); i++) {
    {
      std::lock_guard<std::mutex> lock(lobby.mu);
      room = lobby.room_id;
    }
    if (room.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(room.empty()) << slurp(peers[0].log);
  spawn({"SNES_NET_MODE=rollback"}, 0, "guest", url.c_str());
  {
    // The fake lists rooms only as scripted: this one, by its name and game.
    std::lock_guard<std::mutex> lock(lobby.mu);
    lobby.replies["list"] = {"{\"op\":\"lobby_list\",\"players\":[],\"lobbies\":[{\"lobby_id\":\"" + room +
                             "\",\"name\":\"Peer QA\",\"game_name\":\"Sorvex Veloria\",\"game_version\":"
                             "\"sorvex-vs12-peer\",\"player_count\":1,\"max_slots\":2,\"has_password\":false}]}"};
  }
  wait_all();
  const std::string host = slurp(peers[0].log), guest = slurp(peers[1].log);
  EXPECT_NE(host.find("[netplay selftest] role=host stage=start_sent"), std::string::npos) << host;
  EXPECT_NE(host.find("[netplay selftest] role=host stage=launch slot=0 session=1 "), std::string::npos) << host;
  EXPECT_NE(guest.find("[netplay selftest] role=guest stage=join_sent"), std::string::npos) << guest;
  EXPECT_NE(guest.find("[netplay selftest] role=guest stage=launch slot=1 session=1 "), std::string::npos)
      << guest << "\nhost:\n" << host;
  EXPECT_NE(host.find("applied slot=0 slots=2 rollback=1 session=1\n"), std::string::npos) << host;
  EXPECT_NE(guest.find("applied slot=1 slots=2 rollback=1 session=1\n"), std::string::npos) << guest;
  for (const PeerProcess& p : peers) EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << slurp(p.log);
  fake_stun_stop(&stun);
  fake_lobby_stop(&lobby);
}

}  // namespace
