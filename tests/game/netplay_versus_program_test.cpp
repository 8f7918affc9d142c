// Online versus through the program: two processes of the versus test
// program on the versus cartridge meet over 127.0.0.1, started from the
// SNES_NET_ variables, through the scripted lobby's LAN room (the host
// creates it at an endpoint and the guest joins), or in the fake online
// lobby (the host's room found in the list); they run the match in rollback
// and end with the final line, no desync and the same state digest on every
// tick both traced. Each process has its own time limit.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/run_program.h"
#include "tests/display/xvfb_display.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/fakes/fake_stun.h"

namespace fs = std::filesystem;

namespace {

const std::string kRom = SORVEX_TEST_ROM_DIR "/versus_cartridge.sfc";
const std::string kPacks = SORVEX_TEST_ROM_DIR "/versus-vehicle-packs";
constexpr int kLimitMs = 150000;

using Env = std::vector<std::pair<std::string, const char*>>;

// A UDP port nobody holds at the moment of asking.
int free_udp_port() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) close(s);
  return port;
}

struct Peer {
  TempDir dir;
  pid_t pid = -1;
  int status = -1;
  std::string err() const { return read_text(dir.file("stderr")); }
  std::string trace() const { return dir.file("trace"); }
};

struct NetplayVersusProgram : testing::Test {
  XvfbDisplay x;
  std::vector<std::unique_ptr<Peer>> peers;
  void SetUp() override {
    std::string why;
    if (!x.Start(&why)) GTEST_SKIP() << why;
  }
  void TearDown() override {
    for (auto& p : peers)
      if (p->pid > 0 && p->status < 0) {
        kill(p->pid, SIGKILL);
        waitpid(p->pid, &p->status, 0);
      }
    x.Stop();
  }
  void spawn(Env env) {
    auto p = std::make_unique<Peer>();
    const std::string exe = place_program(SORVEX_VERSUS_PROGRAM, p->dir);
    ASSERT_FALSE(exe.empty());
    fs::create_directories(p->dir.file("assets"));
    fs::copy(kPacks, p->dir.file("assets/vehicle-packs"));
    env.insert(env.begin(), {{"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SDL_AUDIODRIVER", "dummy"},
                             {"SORVEX_DIAGNOSTICS_DIR", nullptr},
                             {"SNES_NET_DIAG", nullptr},
                             {"SORVEX_TEST_NET_TRACE", nullptr}});
    const std::string trace = p->trace();
    env.push_back({"SORVEX_TEST_NET_TRACE", strdup_kept(trace)});
    p->pid = spawn_program(exe, {kRom}, p->dir.path, env, p->dir.file("stdout"), p->dir.file("stderr"));
    ASSERT_GT(p->pid, 0);
    peers.push_back(std::move(p));
  }
  const char* strdup_kept(const std::string& s) {
    kept.push_back(s);
    return kept.back().c_str();
  }
  void wait_all() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    for (auto& p : peers) {
      while (waitpid(p->pid, &p->status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(p->pid, SIGKILL);
          waitpid(p->pid, &p->status, 0);
          ADD_FAILURE() << "a peer passed its time limit\n" << p->err();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  // The hash of each tick as the peer last traced it (a replayed tick
  // writes its row again).
  static std::map<uint64_t, std::string> hashes(const Peer& p) {
    std::map<uint64_t, std::string> out;
    std::istringstream in(read_text(p.trace() + "-001.csv"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 34) << "35 columns: " << line;
    while (std::getline(in, line)) {
      const size_t a = line.find(','), b = line.find(',', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      out[std::stoull(line.substr(0, a))] = line.substr(a + 1, b - a - 1);
    }
    return out;
  }
  // The online phases a peer's trace went through in tick order (a replayed
  // tick counts as last written), and the world's race counter at the end.
  struct Run {
    std::vector<unsigned> order;
    unsigned long long last_race = 0;
  };
  static Run phases(const Peer& p) {
    std::map<uint64_t, std::pair<unsigned, unsigned long long>> ticks;
    std::istringstream in(read_text(p.trace() + "-001.csv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::vector<std::string> cells;
      std::istringstream row(line);
      for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
      if (cells.size() == 35)
        ticks[std::stoull(cells[0])] = {(unsigned)std::stoul(cells[2]), std::stoull(cells[6])};
    }
    Run run;
    for (const auto& [tick, at] : ticks) {
      if (run.order.empty() || run.order.back() != at.first) run.order.push_back(at.first);
      run.last_race = at.second;
    }
    return run;
  }
  // The scripted lobby seated the host at 0 and the guest at 1 of a
  // two-seat room, and both took the same rollback launch.
  void expect_lobby_launch() {
    const std::string h = peers[0]->err(), g = peers[1]->err();
    EXPECT_NE(h.find("[sorvex-lobby-test] joined seat=0 cap=2\n"), std::string::npos) << h;
    EXPECT_NE(h.find("[sorvex-lobby-test] launch slot=0 players=2 mask=3 host=1 rollback=1\n"), std::string::npos) << h;
    EXPECT_NE(g.find("[sorvex-lobby-test] joined seat=1 cap=2\n"), std::string::npos) << g;
    EXPECT_NE(g.find("[sorvex-lobby-test] launch slot=1 players=2 mask=3 host=0 rollback=1\n"), std::string::npos) << g;
  }
  // Every peer ended cleanly at about `ticks` with no desync, and both traced
  // the same digest for every tick they share.
  void expect_one_match(unsigned ticks) {
    for (auto& p : peers) {
      const std::string err = p->err();
      EXPECT_TRUE(WIFEXITED(p->status) && WEXITSTATUS(p->status) == 0) << err;
      const size_t at = err.find("[sorvex-netplay] final tick=");
      ASSERT_NE(at, std::string::npos) << err;
      const std::string line = err.substr(at, err.find('\n', at) - at);
      // The first to close stops sending, so the other may end a delay
      // window short of the frame limit.
      const unsigned reached = (unsigned)std::stoul(line.substr(line.find("tick=") + 5));
      EXPECT_LE(reached, ticks) << line;
      EXPECT_GE(reached, ticks - 10u) << line;
      EXPECT_NE(line.find(" desync=0"), std::string::npos) << line;
      EXPECT_NE(err.find("snes_netplay: peer identity matches"), std::string::npos) << err;
    }
    const auto a = hashes(*peers[0]), b = hashes(*peers[1]);
    size_t shared = 0;
    for (const auto& [tick, hash] : a) {
      const auto it = b.find(tick);
      if (it == b.end()) continue;
      shared++;
      EXPECT_EQ(hash, it->second) << "tick " << tick;
    }
    EXPECT_GE(shared, ticks - 20u);
  }
  std::vector<std::string> kept;
};

TEST_F(NetplayVersusProgram, PeersStartedFromTheEnvironmentRaceOnOneDigest) {
  const std::string a = "127.0.0.1:" + std::to_string(free_udp_port());
  const std::string b = "127.0.0.1:" + std::to_string(free_udp_port());
  ASSERT_NE(a, b);
  const Env common = {{"SNES_NET_ENABLE", "1"}, {"SNESHALCYN_AUTOCLOSE_FRAMES", "1200"}, {"SNES_NET_MODE", nullptr},
                      {"SORVEX_TEST_LOBBY", nullptr}};
  Env host = common, guest = common;
  host.insert(host.end(), {{"SNES_NET_SLOT", "0"}, {"SNES_NET_BIND", a.c_str()}, {"SNES_NET_PEER", b.c_str()}});
  guest.insert(guest.end(), {{"SNES_NET_SLOT", "1"}, {"SNES_NET_BIND", b.c_str()}, {"SNES_NET_PEER", a.c_str()}});
  spawn(host);
  spawn(guest);
  wait_all();
  expect_one_match(1200);
  for (auto& p : peers) {
    EXPECT_NE(p->err().find("snes_netplay: ROLLBACK start"), std::string::npos);
    EXPECT_NE(p->err().find("qualification=f2060001"), std::string::npos) << "the caps went out";
    EXPECT_TRUE(fs::is_directory(p->dir.file("saves/netplay"))) << "the netplay save root";
  }
}

TEST_F(NetplayVersusProgram, ScriptedLobbyPeersMeetInARoomAndStartTheMatch) {
  const std::string endpoint = "127.0.0.1:" + std::to_string(free_udp_port());
  const Env common = {{"SNES_NET_ENABLE", nullptr},
                      {"SNES_NET_SLOT", nullptr},
                      {"SNES_NET_BIND", nullptr},
                      {"SNES_NET_PEER", nullptr},
                      {"SNESHALCYN_AUTOCLOSE_FRAMES", "600"},
                      {"SORVEX_TEST_LOBBY_PLAYERS", "2"},
                      {"SORVEX_TEST_LOBBY_ENDPOINT", endpoint.c_str()}};
  Env host = common, guest = common;
  host.push_back({"SORVEX_TEST_LOBBY", "host"});
  guest.push_back({"SORVEX_TEST_LOBBY", "join"});
  spawn(host);
  // The guest asks for a room only once the host listens.
  for (int i = 0; i < 500 && peers[0]->err().find("[sorvex-lobby-test] joined") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  spawn(guest);
  wait_all();
  expect_lobby_launch();
  expect_one_match(600);
}

// The online lobby: the fake lobby server and fake STUN responder on
// 127.0.0.1; the scripted lobby, given the server's address, hosts the room
// or finds it in the list and joins it, and the launch the server hands out
// starts the match, linked over ICE from the candidates the two trade
// through the server.
struct OnlineLobbyProgram : NetplayVersusProgram {
  FakeLobby lobby;
  FakeStun stun;
  std::string url;
  void SetUp() override {
    NetplayVersusProgram::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(fake_lobby_start(&lobby), 0);
    ASSERT_EQ(fake_stun_start(&stun), 0);
    std::lock_guard<std::mutex> lock(lobby.mu);
    lobby.script.stun_port = stun.port;
    url = "ws://127.0.0.1:" + std::to_string(lobby.port) + "/";
  }
  void TearDown() override {
    NetplayVersusProgram::TearDown();  // the programs first: they talk to both
    fake_stun_stop(&stun);
    fake_lobby_stop(&lobby);
  }
  static std::string field(const std::string& json, const std::string& key) {
    const std::string at = "\"" + key + "\":\"";
    const size_t a = json.find(at);
    if (a == std::string::npos) return "";
    const size_t b = a + at.size();
    return json.substr(b, json.find('"', b) - b);
  }
  // The host opens its room, which the fake then lists (it lists only as
  // scripted) under the name and game the host created it with; then the
  // guest comes.
  void meet(Env host, Env guest) {
    const Env common = {{"SNES_NET_ENABLE", nullptr},     {"SNES_NET_SLOT", nullptr},
                        {"SNES_NET_BIND", nullptr},       {"SNES_NET_PEER", nullptr},
                        {"SNES_NET_MODE", nullptr},       {"SNES_NET_LOBBY_URL", nullptr},
                        {"HNET_LOBBY_URL", nullptr},      {"SORVEX_TEST_LOBBY_PLAYERS", "2"},
                        {"SORVEX_TEST_LOBBY_ENDPOINT", url.c_str()}};
    host.insert(host.begin(), common.begin(), common.end());
    guest.insert(guest.begin(), common.begin(), common.end());
    host.push_back({"SORVEX_TEST_LOBBY", "host"});
    guest.push_back({"SORVEX_TEST_LOBBY", "join"});
    spawn(host);
    std::string created;
    for (int i = 0; i < 3000 && created.empty(); i++) {
      const auto sent = fake_lobby_messages(&lobby, "create");
      if (!sent.empty()) created = sent.front();
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(created.empty()) << peers[0]->err();
    EXPECT_EQ(field(created, "name"), "Sorvex QA");
    {
      std::lock_guard<std::mutex> lock(lobby.mu);
      lobby.replies["list"] = {"{\"op\":\"lobby_list\",\"players\":[],\"lobbies\":[{\"lobby_id\":\"" +
                               lobby.room_id + "\",\"name\":\"Sorvex QA\",\"game_name\":\"" +
                               field(created, "game_name") + "\",\"game_version\":\"" +
                               field(created, "game_version") +
                               "\",\"player_count\":1,\"max_slots\":2,\"has_password\":false}]}"};
    }
    spawn(guest);
    wait_all();
  }
};

// The match launched from the online lobby, entered from the title's VS MODE
// row: the host's pad goes Down three rows and confirms, then both seats
// confirm their machines, the host takes the league and the course, and
// the race loads and runs on both peers on one digest.
TEST_F(OnlineLobbyProgram, PeersMeetInTheLobbyEnterVsFromTheTitleAndRace) {
  // Frames of each peer's own pad: Down at 60, 80 and 100 (rows 1, 2, then
  // VS MODE) and Start at 120; A at 160 (the seat's machine); Start at 200
  // and 240 (league, course). Pad bits: B 0x1, Start 0x8, Down 0x20, A 0x100.
  const char* kHostPad = "60-63:0x20,80-83:0x20,100-103:0x20,120-123:0x08,160-163:0x100,200-203:0x08,240-243:0x08";
  meet({{"SNESHALCYN_AUTOCLOSE_FRAMES", "600"}, {"SNESHALCYN_INPUT_SCRIPT", kHostPad}},
       {{"SNESHALCYN_AUTOCLOSE_FRAMES", "600"}, {"SNESHALCYN_INPUT_SCRIPT", "160-163:0x100"}});
  EXPECT_NE(peers[0]->err().find("[netplay selftest] role=host stage=start_sent"), std::string::npos) << peers[0]->err();
  EXPECT_NE(peers[1]->err().find("[netplay selftest] role=guest stage=join_sent"), std::string::npos) << peers[1]->err();
  expect_lobby_launch();
  expect_one_match(600);
  for (size_t seat = 0; seat < peers.size(); seat++) {
    const std::string err = peers[seat]->err();
    const Peer* p = peers[seat].get();
    // The match the launch record configured: its seat, over ICE.
    EXPECT_NE(err.find("snes_netplay: started transport=ice slot=" + std::to_string(seat) + " "), std::string::npos)
        << err;
    EXPECT_NE(err.find("hnet_ice: selected addresses"), std::string::npos) << err;
    EXPECT_EQ(err.find("TURN fallback"), std::string::npos) << err;
    EXPECT_NE(err.find("[local-versus] course=0 machines=0,1 "), std::string::npos) << err;
    // Title, machine select, league, course, loading, race: in this order.
    const Run run = phases(*p);
    EXPECT_EQ(run.order, (std::vector<unsigned>{0, 1, 2, 3, 4, 5})) << p->trace();
    EXPECT_GT(run.last_race, 0u) << "the race ran";
  }
}

// With no server at the address the drive fails at its first stage, and the
// program ends with the drive's line before any match starts.
TEST_F(OnlineLobbyProgram, NoLobbyServerEndsTheRunWithTheStageLine) {
  fake_lobby_stop(&lobby);
  spawn({{"SORVEX_TEST_LOBBY", "host"}, {"SORVEX_TEST_LOBBY_PLAYERS", "2"}, {"SORVEX_TEST_LOBBY_ENDPOINT", url.c_str()},
         {"SNES_NET_ENABLE", nullptr}, {"SNES_NET_LOBBY_URL", nullptr}, {"HNET_LOBBY_URL", nullptr}});
  wait_all();
  const std::string err = peers[0]->err();
  EXPECT_TRUE(WIFEXITED(peers[0]->status) && WEXITSTATUS(peers[0]->status) != 0) << err;
  EXPECT_NE(err.find("[netplay selftest] role=host stage=connect_failed"), std::string::npos) << err;
  EXPECT_NE(err.find("[sorvex-lobby-test] online lobby at " + url + " failed (-2)\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("snes_netplay: started"), std::string::npos) << err;
}

}  // namespace
