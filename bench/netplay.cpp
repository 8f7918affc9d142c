// Console netplay costs on a running console: one full state digest (taken
// every tick of a rollback match), one rollback snapshot through the
// adapter's codec (taken every tick the driver asks for), the plain runtime
// save beside it for comparison, and the heap allocations of each codec
// save (the scratch buffer is reused, so only the snapshot's exact copy);
// and the synced menu's round trip from the host's open to every peer
// paused, between two peer processes over loopback without loss.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_allocs.h"
#include "bench/bench_args.h"
#include "nethost/snes_rb_host.h"
#include "nethost/snes_state_digest.h"
#include "runtime/rtl_rollback.h"
#include "tests/runtime/running_console.h"

using Clock = std::chrono::steady_clock;

static double us_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

#ifdef SORVEX_NETPLAY_PEER
extern char** environ;

static std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// One peer process with its log and working folder under dir; -1 on failure.
static pid_t spawn_peer(const std::string& dir, int seat, const std::string& peer, const std::string& script) {
  const std::string work = dir + "/peer" + std::to_string(seat), log = work + ".log";
  std::system(("mkdir -p '" + work + "'").c_str());
  std::vector<std::string> env = {"SNES_NETPLAY=1", "SNES_NET_SLOTS=2", "SNES_NET_TRANSPORT=lan",
                                  "SNES_NET_BIND=127.0.0.1:0", "SNES_NET_MODE=delay", "SNES_NET_DELAY=3",
                                  "SNES_NET_SLOT=" + std::to_string(seat)};
  if (!peer.empty()) env.push_back("SNES_NET_PEER=" + peer);
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "SNES_", 5) != 0 && strncmp(*e, "HNET_", 5) != 0) env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string rom = SORVEX_TEST_ROM_DIR "/netplay_pads.sfc";
  const char* argv[] = {SORVEX_NETPLAY_PEER, rom.c_str(), "1200", seat == 0 ? "learn" : "-",
                        script.empty() ? nullptr : script.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addchdir_np(&fa, work.c_str());
  pid_t pid = -1;
  const int r = posix_spawn(&pid, SORVEX_NETPLAY_PEER, &fa, nullptr, const_cast<char* const*>(argv), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return r == 0 ? pid : -1;
}

// The median of the host's open-to-paused times over several menus; -1 when
// the match did not run.
static double menu_pause_roundtrip_ms() {
  char tmpl[] = "/tmp/sorvex_bench_menu_XXXXXX";
  if (!mkdtemp(tmpl)) return -1;
  const std::string dir = tmpl, script = dir + "/host.script";
  {
    std::ofstream out(script);
    for (int i = 0; i < 10; i++) out << "play " << 60 + i * 100 << "\nopen\nclose\n";
  }
  const pid_t host = spawn_peer(dir, 0, "", script);
  std::string endpoint;
  for (int i = 0; i < 500 && host > 0 && endpoint.empty(); i++) {
    const std::string text = slurp(dir + "/peer0.log");
    const size_t at = text.find("endpoint=");
    if (at != std::string::npos && text.find('\n', at) != std::string::npos)
      endpoint = text.substr(at + 9, text.find('\n', at) - at - 9);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t guest = endpoint.empty() ? -1 : spawn_peer(dir, 1, endpoint, "");
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  for (pid_t pid : {host, guest}) {
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::vector<double> times;
  const std::string log = slurp(dir + "/peer0.log");
  for (size_t at = log.find("script: paused at tick"); at != std::string::npos;
       at = log.find("script: paused at tick", at + 1)) {
    const size_t after = log.find(" after ", at);
    if (after != std::string::npos) times.push_back(strtod(log.c_str() + after + 7, nullptr));
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  if (times.empty()) return -1;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}
#endif

int main(int argc, char** argv) {
  bench_args_none(argc, argv, "bench_netplay");
  RunningConsole c;
  if (!c.start()) {
    fprintf(stderr, "bench_netplay: cannot build the console\n");
    return 1;
  }
  for (int f = 0; f < 60; f++) c.frame(static_cast<uint16_t>(f * 37));
  constexpr int kRounds = 300;
  SnesStateDigest d;
  uint32_t sink = 0;
  double digest_us = 0;
  for (int i = 0; i < kRounds; i++) {
    const auto t0 = Clock::now();
    snes_state_digest_parts(&d);
    digest_us += us_since(t0);
    sink ^= d.master;
  }
  void* blob = nullptr;
  uint64_t size = 0;
  if (!rb_snap_serialize(nullptr, 0, &blob, &size)) {  // sizes the scratch buffer once
    fprintf(stderr, "bench_netplay: snapshot save failed\n");
    return 1;
  }
  free(blob);
  double save_us = 0, plain_us = 0;
  uint64_t allocs = 0;
  std::vector<uint8_t> buf(RtlRollbackSnapshotBound());
  for (int i = 0; i < kRounds; i++) {
    s_allocs = 0;
    s_counting = true;
    const auto t0 = Clock::now();
    const int ok = rb_snap_serialize(nullptr, static_cast<uint32_t>(i), &blob, &size);
    save_us += us_since(t0);
    s_counting = false;
    allocs += s_allocs;
    if (!ok) abort();
    free(blob);
    const auto t1 = Clock::now();
    if (!RtlRollbackSaveToMemory(buf.data(), buf.size())) abort();
    plain_us += us_since(t1);
  }
  snes_netplay_rb_shutdown();  // frees the scratch buffer
  c.stop();
  printf("state_digest_us: %.1f us\n", digest_us / kRounds);
  printf("rb_snapshot_save_us: %.1f us\n", save_us / kRounds);
  printf("rb_save_us: %.1f us\n", plain_us / kRounds);
  printf("rb_snapshot_allocs: %.2f per save\n", static_cast<double>(allocs) / kRounds);
  printf("rb_snapshot_bytes: %llu bytes\n", static_cast<unsigned long long>(size));
#ifdef SORVEX_NETPLAY_PEER
  const double menu_ms = menu_pause_roundtrip_ms();
  if (menu_ms < 0) {
    fprintf(stderr, "bench_netplay: the menu match between two peers did not run\n");
    return 1;
  }
  printf("menu_pause_roundtrip_ms: %.0f ms\n", menu_ms);
#endif
  return sink == 0x12345678u ? 3 : 0;  // keeps the digests from being optimised away
}
