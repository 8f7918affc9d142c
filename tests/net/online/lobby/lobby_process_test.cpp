// A lobby room as three processes: the test runs the fake lobby server and
// a fake STUN responder, then starts this binary three times (a host and
// two guests, each its own lobby client). They create, join, get ready,
// start and launch over the host's ICE hub ("host" with relay_via "ice"),
// hand their hub agents to match sessions and play 600 ticks; every
// process reports its tick count and the digest of its published rows.
// Agents bind 127.0.0.1 and the fake's credentials name the fake STUN
// responder, so nothing leaves the machine. Each process has its own time
// limit; a stalled one is killed and named.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/online/ice_nice.h"
#include "net/online/lobby/lobby.h"
#include "net/online/lobby/lobby_room.h"
#include "net/proto.h"
#include "net/session.h"
#include "platform/clock.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/fakes/fake_stun.h"

extern char** environ;

namespace {

constexpr uint32_t kTicks = 600;
constexpr int64_t kRoleLimitMs = 30000;
constexpr int64_t kWatchLimitMs = 45000;

int64_t now_ms() { return platform_wall_clock_ms(); }

struct Player {
  int seat = 0;
  uint32_t published = 0;
  uint32_t digest = 0;
  bool bad = false;
};

void sample(uint32_t tick, hnet_ring_entry* e, void* user) {
  const Player* p = (const Player*)user;
  e->length = 2;
  e->data[0] = (uint8_t)(tick * 7 + (uint32_t)p->seat);
  e->data[1] = (uint8_t)p->seat;
}

void publish(uint32_t tick, const hnet_ring_entry* rows, uint8_t seats, void* user) {
  Player* p = (Player*)user;
  if (tick != p->published) p->bad = true;
  p->digest = p->digest * 31u + hnet_session_input_set_checksum(tick, rows, seats);
  p->published++;
}

// Pumps the lobby until cond holds or the role's time runs out.
template <class Cond>
bool pump_until(Cond cond, int64_t deadline) {
  while (now_ms() < deadline) {
    hnet_lobby_pump();
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// One role of the room, run in its own process; prints its result line.
int run_role(const std::string& role, const std::string& url, const std::string& room) {
  int64_t deadline = now_ms() + kRoleLimitMs;
  bool host = role == "host";
  HNetLobbyConfig c = {"Veloria", "1.0", "snes", 4, 2, nullptr};
  hnet_lobby_configure(&c);
  hnet_lobby_set_display_name(role.c_str());
  hnet_ice_set_agent_factory(hnet_ice_nice_create);  // as the program installs it
  if (hnet_lobby_connect(url.c_str()) != 0) return 10;
  if (!pump_until([] { return hnet_lobby_ready() && hnet_lobby_turn_credentials()->valid; }, deadline)) return 11;
  if (host) {
    HNetMatchCaps caps = {};
    caps.valid = 1;
    caps.input_delay = 2;
    caps.relay_host = 1;
    caps.rollback = 0;
    if (hnet_lobby_create("Three", nullptr, nullptr, nullptr, "127.0.0.1:0", &caps, 3) != 0) return 12;
    // Both guests seated, ready and connected over the hub.
    auto all_in = [] {
      HNetHostIceStatus st;
      hnet_lobby_host_ice_status(&st);
      return hnet_lobby_member_count() == 3 && hnet_lobby_all_ready() && st.completed == 2;
    };
    if (!pump_until(all_in, deadline)) {
      HNetHostIceStatus st;
      hnet_lobby_host_ice_status(&st);
      fprintf(stderr, "room: %d members, all_ready %d, players %d, hub mode %d peers %d completed %d, caps %d/%d\n",
              hnet_lobby_member_count(), hnet_lobby_all_ready(), hnet_lobby_join_info()->player_count, st.mode, st.peers,
              st.completed, hnet_lobby_match_caps()->valid, hnet_lobby_match_caps()->relay_via_ice);
      return 13;
    }
    if (hnet_lobby_request_start(nullptr) != 0) return 14;
  } else {
    if (hnet_lobby_join(room.c_str(), nullptr, "127.0.0.1:0") != 0) return 15;

  }
  if (!pump_until([] { return hnet_lobby_launch_pending() != 0; }, deadline)) {
    HNetHostIceStatus st;
    hnet_lobby_host_ice_status(&st);
    fprintf(stderr, "no launch: %d members, host \"%s\", hub mode %d peers %d completed %d state %d, error \"%s\"\n",
            hnet_lobby_member_count(), hnet_lobby_host_player_id(), st.mode, st.peers, st.completed, st.peer[0].state,
            hnet_lobby_last_error());
    return 16;
  }
  HNetLobbyLaunch launch;
  if (!hnet_lobby_try_fill_launch(&launch) || !launch.host_ice) return 17;
  Player me;
  me.seat = launch.local_slot;
  hnet_session_config cfg = {};
  cfg.seats = 3;
  cfg.local_seat = (uint8_t)launch.local_slot;
  cfg.input_delay = 2;
  cfg.resend_margin = 3;
  cfg.session_id = (uint32_t)launch.session_id;
  cfg.magic = HNET_PROTO_MAGIC;
  hnet_session_observer o = {};
  o.sample_local = sample;
  o.publish = publish;
  o.user = &me;
  hnet_session* s = hnet_session_create(&cfg, &o);
  if (!s) return 18;
  if (host) {
    HNetLobbyIceSeat seats[8];
    int n = hnet_lobby_ice_take_hub(seats, 8);
    if (n != 2) return 19;
    hnet_seat_agent pairs[2];
    for (int i = 0; i < n; i++) pairs[i] = {(uint8_t)seats[i].seat, seats[i].agent};
    if (hnet_session_start_ice_hub_adopt(s, pairs, n) != 0) return 20;
  } else {
    hnet_ice_agent* agent = hnet_lobby_ice_take_guest_agent();
    if (!agent || hnet_session_adopt_ice_agent(s, agent) != 0) return 21;
  }
  hnet_lobby_clear_launch_pending();
  while (hnet_session_sim_tick(s) < kTicks && now_ms() < deadline) {
    hnet_session_pump(s);
    hnet_lobby_pump();
    uint32_t t = hnet_session_sim_tick(s);
    if (t < kTicks && hnet_session_try_admit(s, t)) hnet_session_advance(s);
    else hnet_session_wait_recv(s, 2);
  }
  // Linger so the others can finish their last ticks.
  for (int64_t end = now_ms() + 1500; now_ms() < end;) {
    hnet_session_pump(s);
    hnet_session_wait_recv(s, 2);
  }
  printf("LOBBY_ROLE_RESULT %s ticks=%u published=%u digest=%08x bad=%d\n", role.c_str(), hnet_session_sim_tick(s),
         me.published, me.digest, me.bad ? 1 : 0);
  fflush(stdout);
  hnet_session_destroy(s);
  hnet_lobby_disconnect();
  return 0;
}

// Runs only when the room test starts this binary as one of its players.
TEST(LobbyLaunchProcesses, Role) {
  const char* role = getenv("SORVEX_LOBBY_ROLE");
  if (!role) GTEST_SKIP() << "started by LobbyLaunchProcesses.HostAndTwoGuestsLaunchOverTheHub";
  const char* room = getenv("SORVEX_LOBBY_ROOM");
  int rc = run_role(role, getenv("SORVEX_LOBBY_URL"), room ? room : "");
  EXPECT_EQ(rc, 0) << role;
}

struct Child {
  std::string name;
  pid_t pid = -1;
  std::string out;
  bool done = false;
  int status = 0;
};

Child spawn_role(const std::string& role, const std::string& url, const std::string& room, const std::string& dir) {
  Child c;
  c.name = role;
  c.out = dir + "/" + role + ".log";
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) env.push_back(*e);
  env.push_back("SORVEX_LOBBY_ROLE=" + role);
  env.push_back("SORVEX_LOBBY_URL=" + url);
  env.push_back("SORVEX_LOBBY_ROOM=" + room);
  env.push_back("HNET_HOST_ICE_BIND=127.0.0.1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=LobbyLaunchProcesses.Role";
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (posix_spawn(&c.pid, self.c_str(), &fa, nullptr, argv, envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return c;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string result_line(const std::string& log) {
  size_t at = log.find("LOBBY_ROLE_RESULT ");
  if (at == std::string::npos) return "";
  return log.substr(at, log.find('\n', at) - at);
}

TEST(LobbyLaunchProcesses, HostAndTwoGuestsLaunchOverTheHub) {
  if (getenv("SORVEX_LOBBY_ROLE")) GTEST_SKIP() << "a player process";
  if (!hnet_host_ice_available()) GTEST_SKIP() << "this build has no host ICE hub";
  FakeStun stun;
  ASSERT_EQ(fake_stun_start(&stun), 0);
  FakeLobby lobby;
  lobby.script.transport = "host";
  lobby.script.relay_via = "ice";
  lobby.script.stun_port = stun.port;
  ASSERT_EQ(fake_lobby_start(&lobby), 0);
  char dir[] = "/tmp/lobby_roles_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string url = "ws://127.0.0.1:" + std::to_string(lobby.port) + "/";
  std::vector<Child> kids;
  kids.push_back(spawn_role("host", url, "", dir));
  // The guests join the room once the host has made it.
  std::string room;
  for (int64_t end = now_ms() + 20000; room.empty() && now_ms() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(lobby.mu);
    room = lobby.room_id;
  }
  if (!room.empty()) {
    kids.push_back(spawn_role("guest1", url, room, dir));
    kids.push_back(spawn_role("guest2", url, room, dir));
  }
  int64_t deadline = now_ms() + kWatchLimitMs;
  for (;;) {
    bool all = true;
    for (Child& c : kids) {
      if (c.done || c.pid < 0) continue;
      if (waitpid(c.pid, &c.status, WNOHANG) == c.pid) c.done = true;
      else all = false;
    }
    if (all || now_ms() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> lines;
  for (Child& c : kids) {
    if (!c.done && c.pid > 0) {
      kill(c.pid, SIGKILL);
      waitpid(c.pid, &c.status, 0);
      ADD_FAILURE() << "the " << c.name << " process stalled and was killed:\n" << slurp(c.out);
      continue;
    }
    std::string log = slurp(c.out);
    EXPECT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) << c.name << " failed:\n" << log;
    lines.push_back(result_line(log));
    EXPECT_NE(lines.back(), "") << c.name << ":\n" << log;
    unlink(c.out.c_str());
  }
  rmdir(dir);
  fake_lobby_stop(&lobby);
  fake_stun_stop(&stun);
  ASSERT_FALSE(room.empty()) << "the host made no room";
  ASSERT_EQ(lines.size(), 3u);
  // Every process played 600 ticks and published the same rows.
  std::string digest;
  for (const std::string& l : lines) {
    EXPECT_NE(l.find("ticks=600 published="), std::string::npos) << l;
    EXPECT_NE(l.find("bad=0"), std::string::npos) << l;
    std::string d = l.substr(l.find("digest="), 16);
    if (digest.empty()) digest = d;
    EXPECT_EQ(d, digest) << l;
  }
  // The server saw the room's whole course.
  EXPECT_EQ(fake_lobby_count_op(&lobby, "create"), 1);
  EXPECT_EQ(fake_lobby_count_op(&lobby, "join"), 2);
  EXPECT_EQ(fake_lobby_count_op(&lobby, "start"), 1);
  EXPECT_GE(fake_lobby_count_op(&lobby, "set_ready"), 3);
}

}  // namespace
