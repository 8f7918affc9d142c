// Two or more versus test programs as online peers: each in a folder of its
// own with the vehicle packs beside it, started from the environment with
// its own output files and trace, waited for within one time limit, and the
// checks of one clean match (the final line, no desync, the same digest on
// every tick both traced). Shared by the program tests of online play.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/run_program.h"
#include "tests/display/xvfb_display.h"

// Each test file gets its own copy, as when these lived in one file.
namespace {

namespace fs = std::filesystem;

const std::string kRom = SORVEX_TEST_ROM_DIR "/versus_cartridge.sfc";
const std::string kPacks = SORVEX_TEST_ROM_DIR "/versus-vehicle-packs";
// A peer fails when it shows no progress (its log and tick trace stop
// growing) for kSilentMs, or is stuck by the processor time it used (see
// ChildBound, kLimitS); a loaded machine only slows the ticks, so neither
// counts the time the machine kept it waiting.
constexpr int kSilentMs = 60000;
constexpr int kLimitMs = 540000;  // also the bound of a wait for a peer's line
constexpr int kLimitS = kLimitMs / 1000;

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
  std::string exe;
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
  // A peer's folder with the program placed in it and the vehicle packs
  // beside it (without them VS MODE is off); null when it cannot be made.
  Peer* add_peer() {
    auto p = std::make_unique<Peer>();
    p->exe = place_program(SORVEX_VERSUS_PROGRAM, p->dir);
    if (p->exe.empty()) {
      ADD_FAILURE() << "the program cannot be placed in " << p->dir.path;
      return nullptr;
    }
    fs::create_directories(p->dir.file("assets"));
    fs::copy(kPacks, p->dir.file("assets/vehicle-packs"));
    peers.push_back(std::move(p));
    return peers.back().get();
  }
  // Starts the program in the peer's folder; a peer whose run has ended may
  // be started again, on what that run left there (settings, saves).
  // (From `cwd` with `exe` when given: a second copy of the game in another
  // peer's folder, which shares that folder's same-machine room file.)
  void launch(Peer* p, Env env, const std::string& cwd = "", const std::string& exe = "") {
    env.insert(env.begin(), {{"SORVEX_TEST_LOCAL_UI_HIDDEN", "1"},
                             {"SORVEX_BENCHMARK", nullptr},
                             {"SDL_AUDIODRIVER", "dummy"},
                             {"SORVEX_DIAGNOSTICS_DIR", nullptr},
                             {"SNES_NET_DIAG", nullptr},
                             {"SORVEX_TEST_NET_TRACE", nullptr}});
    const std::string trace = p->trace();
    env.push_back({"SORVEX_TEST_NET_TRACE", strdup_kept(trace)});
    p->status = -1;
    p->pid = spawn_program(exe.empty() ? p->exe : exe, {kRom}, cwd.empty() ? p->dir.path : cwd, env,
                           p->dir.file("stdout"), p->dir.file("stderr"));
    ASSERT_GT(p->pid, 0);
  }
  // Polls done() until it holds; false at once when one of the peers ended,
  // or once one is stuck for limit_ms (see ChildBound: a loaded machine only
  // slows a peer, so the clock alone bounds nothing), which fails the test
  // naming `what` it waited for.
  template <typename Done>
  static bool wait_until(std::initializer_list<Peer*> ps, const std::string& what, int limit_ms, Done done) {
    std::vector<ChildBound> bounds;
    for (Peer* p : ps) bounds.emplace_back(p->pid, (limit_ms + 999) / 1000);
    for (;;) {
      if (done()) return true;
      size_t i = 0;
      for (Peer* p : ps) {
        if (p->status >= 0 || waitpid(p->pid, &p->status, WNOHANG) == p->pid) return done();
        if (const std::string stuck = bounds[i++].Stuck(); !stuck.empty()) {
          ADD_FAILURE() << "waiting for " << what << ", a peer " << stuck;
          return false;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Waits until the peer's standard error holds `text` (see wait_until).
  static bool wait_line(Peer& p, const std::string& text, int limit_ms = 60000) {
    return wait_until({&p}, "the line \"" + text + "\"", limit_ms,
                      [&] { return p.err().find(text) != std::string::npos; });
  }
  void spawn(Env env) {
    if (Peer* p = add_peer()) launch(p, std::move(env));
  }
  const char* strdup_kept(const std::string& s) {
    kept.push_back(s);
    return kept.back().c_str();
  }
  // Bytes the peer has written to its log and its tick trace so far.
  static uintmax_t progress(const Peer& p) {
    std::error_code ec;
    uintmax_t n = 0;
    for (const std::string& f : {p.dir.file("stderr"), p.trace() + "-001.csv"}) {
      const uintmax_t size = fs::file_size(f, ec);
      if (!ec) n += size;
    }
    return n;
  }
  void wait_all() {
    for (auto& p : peers) {
      uintmax_t seen = progress(*p);
      auto moved = std::chrono::steady_clock::now();
      ChildBound bound(p->pid, kLimitS);
      while (waitpid(p->pid, &p->status, WNOHANG) == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (const uintmax_t n = progress(*p); n != seen) {
          seen = n;
          moved = now;
        }
        const bool silent = now - moved > std::chrono::milliseconds(kSilentMs);
        const std::string stuck = silent ? "showed no progress for 60 s" : bound.Stuck();
        if (!stuck.empty()) {
          kill(p->pid, SIGKILL);
          waitpid(p->pid, &p->status, 0);
          ADD_FAILURE() << "a peer " << stuck << "\n" << p->err();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  // The hash of each tick as the peer last traced it (a replayed tick
  // writes its row again).
  static std::map<uint64_t, std::string> hashes(const Peer& p) { return hashes_in(p.trace() + "-001.csv"); }
  static std::map<uint64_t, std::string> hashes_in(const std::string& file) {
    std::map<uint64_t, std::string> out;
    std::istringstream in(read_text(file));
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
  // A peer's whole trace rows (35 cells) by tick, as last written: a
  // replayed tick writes its row again.
  static std::map<uint64_t, std::vector<std::string>> trace_rows(const Peer& p) {
    std::map<uint64_t, std::vector<std::string>> ticks;
    std::istringstream in(read_text(p.trace() + "-001.csv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::vector<std::string> cells;
      std::istringstream row(line);
      for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
      if (cells.size() == 35) ticks[std::stoull(cells[0])] = std::move(cells);
    }
    return ticks;
  }
  // The online phases a peer's trace went through in tick order (a replayed
  // tick counts as last written), and the world's race counter at the end.
  struct Run {
    std::vector<unsigned> order;
    unsigned long long last_race = 0;
  };
  static Run phases(const Peer& p) {
    Run run;
    for (const auto& [tick, c] : trace_rows(p)) {
      const unsigned phase = (unsigned)std::stoul(c[2]);
      if (run.order.empty() || run.order.back() != phase) run.order.push_back(phase);
      run.last_race = std::stoull(c[6]);
    }
    return run;
  }
  // The race phase of a peer's trace in tick order (a replayed tick counts
  // as last written): the race tick, the first two seats' pads and machine
  // positions, and the race's stage.
  struct RaceRow {
    unsigned long long race = 0;
    unsigned p1 = 0, p2 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, stage = 0;
  };
  static std::vector<RaceRow> race_rows(const Peer& p) {
    std::vector<RaceRow> out;
    for (const auto& [tick, cells] : trace_rows(p)) {
      if (std::stoul(cells[2]) != 5) continue;
      RaceRow r;
      r.race = std::stoull(cells[6]);
      r.p1 = (unsigned)std::stoul(cells[4]);
      r.p2 = (unsigned)std::stoul(cells[5]);
      r.x1 = (unsigned)std::stoul(cells[7]);
      r.y1 = (unsigned)std::stoul(cells[8]);
      r.x2 = (unsigned)std::stoul(cells[9]);
      r.y2 = (unsigned)std::stoul(cells[10]);
      r.stage = (unsigned)std::stoul(cells[11]);
      out.push_back(r);
    }
    return out;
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
  // Every peer ended cleanly at about `ticks` (at most `short_by` short of
  // it) with no desync and no link simulator out of queue (the run's
  // timings would not be the ones asked for), and both traced the same
  // digest for every tick they share.
  void expect_one_match(unsigned ticks, unsigned short_by = 24) {
    for (auto& p : peers) {
      const std::string err = p->err();
      EXPECT_TRUE(WIFEXITED(p->status) && WEXITSTATUS(p->status) == 0) << err;
      const size_t at = err.find("[sorvex-netplay] final tick=");
      ASSERT_NE(at, std::string::npos) << err;
      const std::string line = err.substr(at, err.find('\n', at) - at);
      // The first to close stops sending, so the other may end a delay
      // window short of the frame limit, and a rollback episode near the
      // close may leave the simulation a few ticks past it: the count at the
      // close is only near the limit, and the match is proven by the digests
      // the two agree on below. On a busy machine the delay window grows
      // towards the session's 20-tick ceiling, so the short end allows it.
      const unsigned reached = (unsigned)std::stoul(line.substr(line.find("tick=") + 5));
      EXPECT_LE(reached, ticks + 10u) << line;
      EXPECT_GE(reached, ticks - short_by) << line;
      EXPECT_NE(line.find(" desync=0"), std::string::npos) << line;
      EXPECT_NE(err.find("snes_netplay: peer identity matches"), std::string::npos) << err;
      EXPECT_EQ(err.find("LINK SIMULATOR OVERFLOW"), std::string::npos) << err;
    }
    EXPECT_GE(same_digests(hashes(*peers[0]), hashes(*peers[1])), ticks - short_by - 6u);
  }
  // Checks that two traces agree on every tick both hold; the count of those.
  static size_t same_digests(const std::map<uint64_t, std::string>& a, const std::map<uint64_t, std::string>& b) {
    size_t shared = 0;
    for (const auto& [tick, hash] : a) {
      const auto it = b.find(tick);
      if (it == b.end()) continue;
      shared++;
      EXPECT_EQ(hash, it->second) << "tick " << tick;
    }
    return shared;
  }
  std::deque<std::string> kept;  // stable: the environments point into it
};

}  // namespace
