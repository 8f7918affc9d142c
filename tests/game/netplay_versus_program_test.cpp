// Online versus through the program: two processes of the versus test
// program on the versus cartridge meet over 127.0.0.1, started from the
// SNES_NET_ variables, through the scripted lobby's LAN room (the host
// creates it at an endpoint and the guest joins), or in the fake online
// lobby (the host's room found in the list); they run the match in rollback
// and end with the final line, no desync and the same state digest on every
// tick both traced. Each process has its own time limit.
#include <cmath>
#include <mutex>
#include <set>
#include <sstream>

#include "net/proto.h"

#include "tests/common/readme_files.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/fakes/fake_stun.h"
#include "tests/game/netplay_program_fixture.h"
// After GoogleTest: X11 defines None.
#include "tests/display/program_window.h"

namespace {

TEST_F(NetplayVersusProgram, PeersStartedFromTheEnvironmentRaceOnOneDigest) {
  const std::string a = "127.0.0.1:" + std::to_string(free_udp_port());
  const std::string b = "127.0.0.1:" + std::to_string(free_udp_port());
  ASSERT_NE(a, b);
  const Env common = {{"SNES_NET_ENABLE", "1"}, {"SNESHALCYN_AUTOCLOSE_FRAMES", "1200"}, {"SNES_NET_MODE", nullptr},
                      {"SORVEX_TEST_LOBBY", nullptr}};
  Env host = common, guest = common;
  host.insert(host.end(), {{"SNES_NET_SLOT", "0"}, {"SNES_NET_BIND", a.c_str()}, {"SNES_NET_PEER", b.c_str()}});
  guest.insert(guest.end(), {{"SNES_NET_SLOT", "1"}, {"SNES_NET_BIND", b.c_str()}, {"SNES_NET_PEER", a.c_str()}});
  // Player names longer than their field, of three- and four-byte
  // characters: the match reads them and writes nothing back.
  std::string cjk = "a", flags;
  for (int i = 0; i < 40; i++) cjk += "\u8DEF";
  for (int i = 0; i < 25; i++) flags += "\U0001F3C1";
  const std::string configs[] = {"[Netplay]\nPlayerName = " + cjk + "\n", "[Netplay]\nPlayerName = " + flags + "\n"};
  for (const Env& env : {host, guest}) {
    Peer* p = add_peer();
    ASSERT_NE(p, nullptr);
    write_text(p->dir.file("config.ini"), configs[peers.size() - 1]);
    launch(p, env);
  }
  wait_all();
  expect_one_match(1200);
  for (size_t i = 0; i < peers.size(); i++) {
    const Peer* p = peers[i].get();
    EXPECT_NE(p->err().find("snes_netplay: ROLLBACK start"), std::string::npos);
    EXPECT_NE(p->err().find("qualification=f2060001"), std::string::npos) << "the caps went out";
    EXPECT_TRUE(fs::is_directory(p->dir.file("saves/netplay"))) << "the netplay save root";
    EXPECT_EQ(read_text(p->dir.file("config.ini")), configs[i]) << "the player's name line as the player wrote it";
  }
}

// The lap events of a peer's race in tick order: the race tick at which
// each seat's lap count rose and at which it finished, with the race's last
// stage and winner, from the peer's trace (a replayed tick counts as last
// written).
struct LapEvents {
  std::vector<unsigned long long> laps[2], finished[2];
  unsigned stage = 0, winner = 0;
  bool operator==(const LapEvents&) const = default;
};
LapEvents lap_events(const Peer& p) {
  LapEvents e;
  unsigned lap[2] = {}, status[2] = {};
  for (const auto& [tick, c] : NetplayVersusProgram::trace_rows(p)) {
    if (std::stoul(c[2]) != 5) continue;
    const unsigned long long race = std::stoull(c[6]);
    for (int s = 0; s < 2; s++) {
      const unsigned l = (unsigned)std::stoul(c[12 + s]), st = (unsigned)std::stoul(c[14 + s]);
      if (l > lap[s]) e.laps[s].push_back(race);
      if (st == 1 && status[s] != 1) e.finished[s].push_back(race);
      lap[s] = l;
      status[s] = st;
    }
    e.stage = (unsigned)std::stoul(c[11]);
    e.winner = (unsigned)std::stoul(c[16]);
  }
  return e;
}

// The round track raced online: the host's pad enters VS MODE and picks the
// league's second course (Down on the course page), and from the frame after
// its confirmation both seats hold B, Right and R, as in the local race on
// that course: each machine circles the centre, player 2 a quarter circle
// ahead from the grid. Both peers run the race to its results on one
// digest and trace the same laps: five each at one steady pace, player 2
// first and the winner.
TEST_F(NetplayVersusProgram, PeersRaceTheRoundTrackToTheSameResults) {
  const std::string a = "127.0.0.1:" + std::to_string(free_udp_port());
  const std::string b = "127.0.0.1:" + std::to_string(free_udp_port());
  ASSERT_NE(a, b);
  // Pad bits: B 0x1, Start 0x8, Down 0x20, Right 0x80, A 0x100, R 0x800.
  const std::string host_pad =
      "60-63:0x20,80-83:0x20,100-103:0x20,120-123:0x08,160-163:0x100,200-203:0x08,220-223:0x20,240-243:0x08,"
      "250-1800:0x881";
  const std::string guest_pad = "160-163:0x100,250-1800:0x881";
  const Env common = {{"SNES_NET_ENABLE", "1"},   {"SNESHALCYN_AUTOCLOSE_FRAMES", "1800"}, {"SNES_NET_MODE", nullptr},
                      {"SORVEX_TEST_LOBBY", nullptr}, {"HNET_SIM_LOSS_PCT", nullptr},       {"HNET_SIM_LATENCY_MS", "20"}};
  Env host = common, guest = common;
  host.insert(host.end(), {{"SNES_NET_SLOT", "0"}, {"SNES_NET_BIND", a.c_str()}, {"SNES_NET_PEER", b.c_str()},
                           {"SNESHALCYN_INPUT_SCRIPT", host_pad.c_str()}});
  guest.insert(guest.end(), {{"SNES_NET_SLOT", "1"}, {"SNES_NET_BIND", b.c_str()}, {"SNES_NET_PEER", a.c_str()},
                             {"SNESHALCYN_INPUT_SCRIPT", guest_pad.c_str()}});
  spawn(host);
  spawn(guest);
  wait_all();
  expect_one_match(1800);
  if (HasFatalFailure()) return;
  for (auto& p : peers)
    EXPECT_NE(p->err().find("[local-versus] course=1 machines=0,1 grid=1016,2196 / 976,1884 "), std::string::npos)
        << p->err();
  const LapEvents host_laps = lap_events(*peers[0]);
  EXPECT_TRUE(host_laps == lap_events(*peers[1])) << "the peers traced different races\n" << peers[0]->trace();
  SCOPED_TRACE(peers[0]->trace());
  EXPECT_EQ(host_laps.stage, 3u) << "the race ran to its results";
  EXPECT_EQ(host_laps.winner, 2u);
  for (int s = 0; s < 2; s++) {
    SCOPED_TRACE(s == 0 ? "player 1" : "player 2");
    // Five laps counted, the fifth on the tick the machine finished; laps
    // 2-5 are whole circles at one steady pace.
    ASSERT_EQ(host_laps.laps[s].size(), 5u);
    ASSERT_EQ(host_laps.finished[s].size(), 1u);
    EXPECT_EQ(host_laps.finished[s][0], host_laps.laps[s].back());
    for (size_t lap = 1; lap < 5; lap++) {
      const unsigned long long t = host_laps.laps[s][lap] - host_laps.laps[s][lap - 1];
      EXPECT_GE(t, 95u) << "lap " << lap + 1;
      EXPECT_LE(t, 110u) << "lap " << lap + 1;
    }
  }
  ASSERT_FALSE(host_laps.finished[0].empty() || host_laps.finished[1].empty());
  EXPECT_LT(host_laps.finished[1][0], host_laps.finished[0][0]) << "player 2 finished first";
  EXPECT_LE(host_laps.finished[0][0] - host_laps.finished[1][0], 40u) << "a quarter circle behind";
  // A LAN match writes only what the README's list of files names (the
  // tick trace is the test's own switch).
  for (auto& p : peers) {
    EXPECT_TRUE(fs::is_regular_file(p->dir.file("saves/netplay/net_diag.jsonl"))) << "written by default";
    EXPECT_EQ(readme_unlisted(readme_path(), p->dir.path, {"SorvexSNESHalcyn", "assets", "stdout", "stderr", "trace*"}),
              std::vector<std::string>{});
  }
}

// The online race on pad scripts, on the round track's long twin, where a
// lap is three circles and a race lasts past 1,200 race ticks: each peer's
// own pad enters VS MODE from the title (the host's pad picks the rows and
// the league's fourth course, both confirm their machines); in the race
// both hold B, Right and R and circle the centre, player 2 a quarter circle
// ahead, but the host's script lets go of B twice for a moment, so its
// machine coasts and drops back a little. A coast moves the circle a little
// along the heading it had; the two are half a circle apart so that the
// moves cancel and the machines never meet. Through the whole race each
// script also taps Up (which steers only a machine in the air, and none
// leaves the ground here) every 20 ticks, the two out of step, so that each
// peer's pad changes often where the other must guess it. 10 % of the
// datagrams are lost and the rest arrive 20 +- 15 ms late, out of order at
// times, and the input delay stays where it starts (a busy machine would
// otherwise raise it until no input comes late), so that guesses go wrong
// and rollback episodes happen inside the race. Both peers trace the same
// digest on every tick and on both each machine moved as its own script
// says; the race reaches its results after at least 1,200 race ticks.
TEST_F(NetplayVersusProgram, PeersRaceOnTheirOwnPadScriptsThroughRollbackEpisodes) {
  const std::string a = "127.0.0.1:" + std::to_string(free_udp_port());
  const std::string b = "127.0.0.1:" + std::to_string(free_udp_port());
  ASSERT_NE(a, b);
  // Pad bits: B 0x1, Start 0x8, Up 0x10, Down 0x20, Right 0x80, A 0x100,
  // R 0x800. The host's Downs at 210, 220 and 230 take the course cursor to
  // the league's fourth course.
  constexpr unsigned kCircle = 0x881, kCoast = 0x880, kUp = 0x010;
  const auto up_taps = [](unsigned first) {
    std::string taps;
    for (unsigned f = first; f < 2280; f += 20) taps += "," + std::to_string(f) + "-" + std::to_string(f + 3) + ":0x10";
    return taps;
  };
  const std::string host_pad =
      "60-63:0x20,80-83:0x20,100-103:0x20,120-123:0x08,160-163:0x100,200-203:0x08,210-213:0x20,220-223:0x20,"
      "230-233:0x20,240-243:0x08,250-700:0x881,700-716:0x880,716-751:0x881,751-767:0x880,767-2300:0x881" +
      up_taps(300);
  const std::string guest_pad = "160-163:0x100,250-2300:0x881" + up_taps(310);
  const Env common = {{"SNES_NET_ENABLE", "1"},    {"SNESHALCYN_AUTOCLOSE_FRAMES", "2300"},
                      {"SNES_NET_MODE", nullptr},  {"SORVEX_TEST_LOBBY", nullptr},
                      {"HNET_SIM_LOSS_PCT", "10"}, {"HNET_SIM_LATENCY_MS", "20"},
                      {"HNET_SIM_JITTER_MS", "15"}, {"RBE_RB_AUTO_DELAY", "0"}};
  Env host = common, guest = common;
  host.insert(host.end(), {{"SNES_NET_SLOT", "0"}, {"SNES_NET_BIND", a.c_str()}, {"SNES_NET_PEER", b.c_str()},
                           {"SNESHALCYN_INPUT_SCRIPT", host_pad.c_str()}});
  guest.insert(guest.end(), {{"SNES_NET_SLOT", "1"}, {"SNES_NET_BIND", b.c_str()}, {"SNES_NET_PEER", a.c_str()},
                             {"SNESHALCYN_INPUT_SCRIPT", guest_pad.c_str()}});
  // The loss and the delays are random: a run in which no late or lost
  // datagram caused a rollback episode inside the race proves the race but
  // not the rollback, so it is run again (each run is checked whole). An
  // episode counts when the tick it went back for comes after the race's
  // first tick (episodes in the menus prove nothing of the race).
  size_t episodes = 0;
  int runs = 0;
  for (; runs < 3 && episodes == 0; runs++) {
    RecordProperty("runs", runs + 1);  // in the XML report, with the episodes
    peers.clear();
    spawn(host);
    spawn(guest);
    wait_all();
    // With the delay held, a busy machine stalls admission more often, so
    // the simulation falls further behind the frame count at the close.
    expect_one_match(2300, 60);
    if (HasFatalFailure()) return;
    for (auto& p : peers) {
      const std::string err = p->err();
      EXPECT_NE(err.find("[local-versus] course=3 machines=0,1 grid=1016,2196 / 976,1884 "), std::string::npos) << err;
      uint64_t race_start = 0;
      for (const auto& [tick, c] : trace_rows(*p))
        if (std::stoul(c[2]) == 5 && std::stoull(c[6]) == 1) {
          race_start = tick;
          break;
        }
      ASSERT_GT(race_start, 0u) << "no first race tick in the trace\n" << p->trace();
      const std::string mark = "rbe: RESIM episode #";
      for (size_t at = err.find(mark); at != std::string::npos; at = err.find(mark, at + 1)) {
        const size_t m = err.find(" mismatch=", at);
        if (m == std::string::npos || m > err.find('\n', at)) continue;
        if (std::stoull(err.substr(m + 10)) > race_start) episodes++;
      }
      const Run run = phases(*p);
      EXPECT_EQ(run.order, (std::vector<unsigned>{0, 1, 2, 3, 4, 5})) << p->trace();
    }
  }
  RecordProperty("episodes", static_cast<int>(episodes));
  EXPECT_GE(episodes, 1u) << "no rollback episode inside the race in three runs";
  const LapEvents laps = lap_events(*peers[0]);
  EXPECT_TRUE(laps == lap_events(*peers[1])) << "the peers traced different races\n" << peers[0]->trace();
  for (auto& p : peers) {
    SCOPED_TRACE(p->trace());
    std::vector<RaceRow> rows = race_rows(*p);
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const RaceRow& r) { return r.race == 0; }), rows.end());
    // The race counter runs on by one a tick from 1 until the results, which
    // come after at least 1,200 race ticks.
    const auto results = std::find_if(rows.begin(), rows.end(), [](const RaceRow& r) { return r.stage == 3; });
    ASSERT_NE(results, rows.end()) << "the race ran to its results";
    EXPECT_EQ(rows.back().stage, 3u) << "the results stay";
    EXPECT_GE(results->race, 1200u) << "the race lasted";
    ASSERT_EQ(rows.front().race, 1u);
    for (auto r = rows.begin() + 1; r != results + 1; ++r)
      ASSERT_EQ(r->race, (r - 1)->race + 1) << "a race tick missing from the trace or traced twice";
    // Each seat's pad is its own script's: once it holds anything, the
    // guest's always circles, the host's circles but coasts in two runs of
    // ticks.
    ASSERT_NE(rows.front().p1, 0u) << "the scripts hold their pads through the countdown";
    ASSERT_NE(rows.front().p2, 0u) << "the scripts hold their pads through the countdown";
    std::vector<std::pair<size_t, size_t>> coasts;  // [first, last) rows
    for (size_t i = 0; i < rows.size(); i++) {
      const RaceRow& r = rows[i];
      const unsigned p1 = r.p1 & ~kUp, p2 = r.p2 & ~kUp;
      EXPECT_TRUE(p1 == kCircle || p1 == kCoast) << "race tick " << r.race << " p1 " << r.p1;
      EXPECT_EQ(p2, kCircle) << "race tick " << r.race;
      if (p1 != kCoast) continue;
      if (coasts.empty() || coasts.back().second != i) coasts.push_back({i, i});
      coasts.back().second = i + 1;
    }
    ASSERT_EQ(coasts.size(), 2u) << "the host's script coasts twice";
    // While the host's machine coasts (and a moment on, while it drives back
    // up to speed) it covers clearly less ground than the guest's, which
    // kept its pace.
    const auto travel = [&](size_t from, size_t to, bool second) {
      double sum = 0;
      for (size_t i = from + 1; i < to; i++) {
        const RaceRow &p = rows[i - 1], &q = rows[i];
        sum += second ? std::hypot(double(q.x2) - p.x2, double(q.y2) - p.y2)
                      : std::hypot(double(q.x1) - p.x1, double(q.y1) - p.y1);
      }
      return sum;
    };
    for (const auto& [first, last] : coasts) {
      const size_t to = std::min(rows.size(), last + 20);
      const double host_px = travel(first, to, false), guest_px = travel(first, to, true);
      EXPECT_LT(host_px, guest_px - 5) << "the host's machine did not coast at race tick " << rows[first].race
                                        << ": " << host_px << " px, the guest's " << guest_px;
    }
  }
  // Five laps each at one steady pace, laps 2-5 three whole circles each (a
  // brief coast costs less than a tick, a knock from the other machine far
  // more); the race reaches its results with the guest first, the host
  // a quarter circle (about 25 ticks) behind.
  SCOPED_TRACE(peers[0]->trace());
  EXPECT_EQ(laps.stage, 3u);
  EXPECT_EQ(laps.winner, 2u);
  ASSERT_EQ(laps.laps[0].size(), 5u);
  ASSERT_EQ(laps.laps[1].size(), 5u);
  ASSERT_EQ(laps.finished[0].size(), 1u);
  ASSERT_EQ(laps.finished[1].size(), 1u);
  for (int s = 0; s < 2; s++) {
    for (size_t lap = 1; lap < 5; lap++) {
      const unsigned long long t = laps.laps[s][lap] - laps.laps[s][lap - 1];
      EXPECT_GE(t, 295u) << "player " << s + 1 << " lap " << lap + 1;
      EXPECT_LE(t, 320u) << "player " << s + 1 << " lap " << lap + 1;
    }
  }
  EXPECT_LT(laps.finished[1][0], laps.finished[0][0]) << "player 2 finished first";
  EXPECT_GE(laps.finished[0][0] - laps.finished[1][0], 15u) << "a quarter circle behind";
  EXPECT_LE(laps.finished[0][0] - laps.finished[1][0], 40u) << "a quarter circle behind";
}

// A peer killed mid-race: the survivor's screen counts the wait down a
// second at a time (the log keeps each line; the window shows the display
// line's box, which the race never draws), then the match ends with the
// reason, and the program plays on alone from the title, which shows the
// reason again. The survivor is the guest, whose save root moved for the
// match (the host's save RAM came over into it): once the host is lost its
// own save RAM file holds its own save still, and the title run wrote it
// back there (the rotation left a backup beside it), not into the match's
// folder.
TEST_F(NetplayVersusProgram, SurvivorOfAKilledPeerCountsDownThenReturnsToTheTitle) {
  const std::string a = "127.0.0.1:" + std::to_string(free_udp_port());
  const std::string b = "127.0.0.1:" + std::to_string(free_udp_port());
  ASSERT_NE(a, b);
  const std::string menu = "60-63:0x20,80-83:0x20,100-103:0x20,120-123:0x08,160-163:0x100,200-203:0x08,240-243:0x08";
  const std::string host_pad = menu + ",300-5000:0x01";
  const Env common = {{"SNES_NET_ENABLE", "1"}, {"SNESHALCYN_AUTOCLOSE_FRAMES", "20000"}, {"SNES_NET_MODE", nullptr},
                      {"SORVEX_TEST_LOBBY", nullptr}};
  Env host = common, guest = common;
  host.insert(host.end(), {{"SNES_NET_SLOT", "0"}, {"SNES_NET_BIND", a.c_str()}, {"SNES_NET_PEER", b.c_str()},
                           {"SNESHALCYN_INPUT_SCRIPT", host_pad.c_str()}});
  guest.insert(guest.end(), {{"SNES_NET_SLOT", "1"}, {"SNES_NET_BIND", b.c_str()}, {"SNES_NET_PEER", a.c_str()},
                             {"SNESHALCYN_INPUT_SCRIPT", "160-163:0x100"}, {"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr}});
  // The display line's box at the window's top left: its dark frame around
  // white text.
  ProgramWindow window;
  const auto line_shown = [&](const std::vector<uint32_t>& px) {
    const int w = window.Width();
    if (w < 400 || px.size() < size_t(w) * 40) return false;
    const auto at = [&](int x, int y) { return px[size_t(y) * w + x]; };
    if (at(13, 13) != 0x202020 || at(13, 34) != 0x202020 || at(300, 13) != 0x202020) return false;
    for (int y = 16; y < 32; y++)
      for (int x = 16; x < 300; x++)
        if (at(x, y) == 0xFFFFFF) return true;
    return false;
  };
  // Each side's own save RAM (the cartridge's 2 KiB), told apart.
  const auto save_of = [](int seed) {
    std::string s(2048, '\0');
    for (size_t i = 0; i < s.size(); i++) s[i] = char(i * 7 + seed);
    return s;
  };
  const std::string host_save = save_of(101), own_save = save_of(3);
  Peer* lost = add_peer();
  ASSERT_NE(lost, nullptr);
  fs::create_directories(lost->dir.file("saves"));
  write_text(lost->dir.file("saves/save.srm"), host_save);
  Peer* survivor = add_peer();
  ASSERT_NE(survivor, nullptr);
  fs::create_directories(survivor->dir.file("saves"));
  write_text(survivor->dir.file("saves/save.srm"), own_save);
  launch(lost, host);
  launch(survivor, guest);

  // Until the race has run a while on the survivor.
  const auto racing = [&] {
    for (const RaceRow& r : race_rows(*survivor))
      if (r.race >= 120) return true;
    return false;
  };
  wait_until({survivor}, "the race to run 120 ticks", kLimitMs, racing);
  ASSERT_TRUE(racing()) << survivor->err();
  ASSERT_TRUE(window.Find(survivor->pid)) << "no window\n" << survivor->err();
  const std::vector<uint32_t> race = window.Screen();
  EXPECT_FALSE(line_shown(race)) << "the race draws what the test takes for the display line";
  kill(lost->pid, SIGKILL);
  waitpid(lost->pid, &lost->status, 0);

  const std::string line = "[sorvex-netplay] Connection to player 1 lost - waiting ";
  ASSERT_TRUE(wait_line(*survivor, line, 60000)) << survivor->err();
  EXPECT_TRUE(window.WaitScreen(line_shown, 10000)) << "the countdown is not on the screen";
  ASSERT_TRUE(wait_line(*survivor, "[sorvex-netplay] back at the title: ", 120000)) << survivor->err();
  EXPECT_TRUE(window.WaitScreen(line_shown, 10000)) << "the title does not show why the match ended";
  // The title run is up (its window takes the quit request): end it.
  kill(survivor->pid, SIGTERM);
  wait_all();
  const std::string err = survivor->err();
  EXPECT_TRUE(WIFEXITED(survivor->status) && WEXITSTATUS(survivor->status) == 0) << err;

  // The countdown: whole seconds, falling, each once, ending at 1.
  std::vector<int> left;
  size_t last = std::string::npos;
  for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) {
    left.push_back(std::stoi(err.substr(at + line.size())));
    last = at;
  }
  ASSERT_GE(left.size(), 5u) << err;
  EXPECT_TRUE(std::is_sorted(left.rbegin(), left.rend()) && std::adjacent_find(left.begin(), left.end()) == left.end())
      << err;
  EXPECT_LE(left.front(), 9);
  EXPECT_EQ(left.back(), 1) << err;
  const std::string reason = "Match ended: no word from player 1 for 10 s";
  const size_t ended = err.find("[sorvex-netplay] " + reason + "\n");
  const size_t title = err.find("[sorvex-netplay] back at the title: " + reason + "\n");
  ASSERT_NE(ended, std::string::npos) << err;
  EXPECT_LT(last, ended);
  EXPECT_LT(ended, title);
  EXPECT_NE(err.find("[sorvex-netplay] final tick="), std::string::npos) << err;

  // The match ran in the guest's match save root, where the host's save RAM
  // came; what the match left there stays there.
  EXPECT_NE(err.find("snes_netplay: guest save root -> "), std::string::npos) << err;
  EXPECT_NE(err.find("snes_netplay: applied synced SRAM (2048 bytes)"), std::string::npos) << err;
  std::vector<std::string> match_saves;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(survivor->dir.file("saves/netplay"), ec))
    if (e.path().extension() == ".srm") match_saves.push_back(e.path().string());
  ASSERT_FALSE(match_saves.empty()) << "no save RAM in the match's save root\n" << err;
  for (const std::string& f : match_saves) EXPECT_NE(read_text(f), own_save) << f;
  // The lost host gave the guest its root back: its own file holds its own
  // save, and the title run (on that root) wrote it there at the end.
  EXPECT_NE(err.find("snes_netplay: guest restored personal save root -> saves\n"), std::string::npos) << err;
  EXPECT_EQ(read_text(survivor->dir.file("saves/save.srm")), own_save) << "the player's own save RAM";
  EXPECT_TRUE(fs::exists(survivor->dir.file("saves/save.srm.bak")))
      << "the title run did not write the player's save RAM into the player's own root\n" << err;
}

// The machines each side offers are compared before the match: a peer
// with the vehicle packs and one with only the cartridge's four machines
// each say so in one line (no mod-set or build lines for it, no text cut
// off), no match starts and no netplay line follows the refusal but the
// return (the guest's own save root back, the title's reason), and the
// window goes back to the title with the reason on screen; two peers without packs race on the cartridge's
// machines and agree.
TEST_F(NetplayVersusProgram, PeersWithOtherMachineSetsAreRefusedAndTwoWithoutPacksRace) {
  const std::string a = "127.0.0.1:" + std::to_string(free_udp_port());
  const std::string b = "127.0.0.1:" + std::to_string(free_udp_port());
  ASSERT_NE(a, b);
  const std::string menu = "60-63:0x20,80-83:0x20,100-103:0x20,120-123:0x08,160-163:0x100,200-203:0x08,240-243:0x08";
  const std::string host_pad = menu + ",300-700:0x01";
  const Env common = {{"SNES_NET_ENABLE", "1"}, {"SNESHALCYN_AUTOCLOSE_FRAMES", "900"}, {"SNES_NET_MODE", nullptr},
                      {"SORVEX_TEST_LOBBY", nullptr}};
  Env host = common, guest = common;
  host.insert(host.end(), {{"SNES_NET_SLOT", "0"}, {"SNES_NET_BIND", a.c_str()}, {"SNES_NET_PEER", b.c_str()},
                           {"SNESHALCYN_INPUT_SCRIPT", host_pad.c_str()}, {"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr}});
  guest.insert(guest.end(), {{"SNES_NET_SLOT", "1"}, {"SNES_NET_BIND", b.c_str()}, {"SNES_NET_PEER", a.c_str()},
                             {"SNESHALCYN_INPUT_SCRIPT", "160-163:0x100,400-700:0x01"}});
  const std::string refused = "[sorvex-netplay] match refused: ";
  const std::string machines = refused +
                               "the two sides offer different machines (the vehicle packs are installed on one side "
                               "only); this side offers ";
  const std::string four = machines + "the cartridge's four machines\n";
  const std::string twelve = machines + "12 machines with the vehicle packs\n";
  const std::string title = "[sorvex-netplay] back at the title: Match refused: the players' machines differ\n";
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  // The display line's box at the window's top left: its dark frame around
  // white text (as the countdown's).
  ProgramWindow window;
  const auto line_shown = [&](const std::vector<uint32_t>& px) {
    const int w = window.Width();
    if (w < 400 || px.size() < size_t(w) * 40) return false;
    const auto at = [&](int x, int y) { return px[size_t(y) * w + x]; };
    if (at(13, 13) != 0x202020 || at(13, 34) != 0x202020 || at(300, 13) != 0x202020) return false;
    for (int y = 16; y < 32; y++)
      for (int x = 16; x < 300; x++)
        if (at(x, y) == 0xFFFFFF) return true;
    return false;
  };
  // Each side refuses on its own and says goodbye at once, so the other's
  // goodbye can come before its own look at the exchange: the second case
  // holds the guest's look back until then, and it refuses all the same.
  const struct {
    bool host_packs, guest_packs, guest_after_bye;
  } cases[] = {{true, false, false}, {false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_packs ? "the host has the packs" : "the guest has the packs, the host's goodbye first");
    peers.clear();
    for (bool packs : {c.host_packs, c.guest_packs}) {
      Peer* p = add_peer();
      ASSERT_NE(p, nullptr);
      if (!packs) fs::remove_all(p->dir.file("assets/vehicle-packs"));
    }
    Env held = guest;
    held.push_back({"SNES_NET_TEST_HOLD_PROFILE", c.guest_after_bye ? "1" : nullptr});
    launch(peers[0].get(), host);
    launch(peers[1].get(), held);
    // The host's window after the refusal: the title, with the reason.
    ASSERT_TRUE(wait_line(*peers[0], title, 120000)) << peers[0]->err() << "\nthe other side:\n" << peers[1]->err();
    ASSERT_TRUE(window.Find(peers[0]->pid)) << "no window\n" << peers[0]->err();
    EXPECT_TRUE(window.WaitScreen(line_shown, 10000)) << "the title does not show why the match was refused";
    ASSERT_TRUE(wait_line(*peers[1], title, 120000)) << peers[1]->err();
    // Both title runs are up (their windows take the quit request): end them.
    for (auto& p : peers) kill(p->pid, SIGTERM);
    wait_all();
    for (size_t i = 0; i < 2; i++) {
      const bool packs = i == 0 ? c.host_packs : c.guest_packs;
      const std::string err = peers[i]->err();
      EXPECT_TRUE(WIFEXITED(peers[i]->status) && WEXITSTATUS(peers[i]->status) == 0) << err;
      EXPECT_EQ(count(err, refused), 1u) << err;
      EXPECT_EQ(count(err, packs ? twelve : four), 1u) << err;
      EXPECT_EQ(count(err, title), 1u) << err;
      const size_t at = err.find(refused);
      ASSERT_NE(at, std::string::npos) << err;
      std::istringstream after(err.substr(err.find('\n', at) + 1));
      for (std::string line; std::getline(after, line);) {
        const bool netplay = line.rfind("snes_netplay", 0) == 0 || line.rfind("rbe:", 0) == 0 ||
                             line.rfind("RB", 0) == 0 || line.rfind("hnet", 0) == 0 ||
                             line.rfind("[sorvex-netplay]", 0) == 0;
        const bool the_return = line == "snes_netplay: guest restored personal save root -> saves" || line + "\n" == title;
        EXPECT_TRUE(!netplay || the_return) << "after the refusal: " << line << "\n" << err;
      }
      for (const char* other : {"MOD SET", "mod set", "BUILD", "Match the host's build and"})
        EXPECT_EQ(err.find(other), std::string::npos) << other << "\n" << err;
      EXPECT_EQ(err.find("shared session ready"), std::string::npos) << "a race started\n" << err;
      EXPECT_TRUE(race_rows(*peers[i]).empty()) << err;
    }
  }

  peers.clear();
  for (int i = 0; i < 2; i++) {
    Peer* p = add_peer();
    ASSERT_NE(p, nullptr);
    fs::remove_all(p->dir.file("assets"));
  }
  launch(peers[0].get(), host);
  launch(peers[1].get(), guest);
  wait_all();
  expect_one_match(900);
  for (auto& p : peers) {
    SCOPED_TRACE(p->trace());
    const std::string err = p->err();
    EXPECT_EQ(count(err, refused), 0u) << err;
    EXPECT_EQ(count(err, "[local-versus] no vehicle packs installed; versus offers the cartridge's four machines\n"),
              1u)
        << err;
    EXPECT_NE(err.find("[local-versus] course=0 machines=0,1 "), std::string::npos) << err;
    const std::vector<RaceRow> rows = race_rows(*p);
    ASSERT_GT(rows.size(), 100u) << "the race ran";
    EXPECT_GT(std::abs(int(rows.back().y1) - int(rows.front().y1)), 50) << "the host's machine drove";
    EXPECT_GT(std::abs(int(rows.back().y2) - int(rows.front().y2)), 50) << "the guest's machine drove";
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
  ASSERT_TRUE(wait_line(*peers[0], "[sorvex-lobby-test] joined")) << peers[0]->err();
  spawn(guest);
  wait_all();
  expect_lobby_launch();
  expect_one_match(600);
}

// The UDP ports a process holds (its socket descriptors matched against
// the kernel's table of UDP sockets).
std::vector<int> udp_ports_of(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(e.path(), link_ec).string();
    if (!link_ec && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::vector<int> ports;
  std::istringstream table(read_text("/proc/net/udp"));
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream row(line);
    std::vector<std::string> cells;
    for (std::string cell; row >> cell;) cells.push_back(cell);
    if (cells.size() < 10 || !inodes.count(cells[9])) continue;
    const size_t colon = cells[1].find(':');
    if (colon != std::string::npos) ports.push_back(std::stoi(cells[1].substr(colon + 1), nullptr, 16));
  }
  return ports;
}

// Sends the datagrams to 127.0.0.1:to from 127.0.0.1:from, a port a peer
// holds: the match's sockets allow a second binding of their port, so the
// datagrams carry the peer's own address as their sender. False when the
// port cannot be taken (a socket that does not share it).
bool send_as(int from, int to, const std::vector<std::vector<uint8_t>>& datagrams) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return false;
  const int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(from));
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  a.sin_port = htons(uint16_t(to));
  for (size_t i = 0; ok && i < datagrams.size(); i++)
    ok = sendto(s, datagrams[i].data(), datagrams[i].size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         ssize_t(datagrams[i].size());
  close(s);
  return ok;
}

// BYE datagrams of the match's magic and the given sender, one per id.
std::vector<std::vector<uint8_t>> byes(uint8_t sender, const std::vector<uint32_t>& ids) {
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t id : ids) {
    std::vector<uint8_t> d(64);
    d.resize(size_t(hnet_proto_encode_bye(d.data(), d.size(), 0x484E4554u, id, sender)));
    out.push_back(d);
  }
  return out;
}

// The newest tick of a peer's trace (0 before the first).
uint64_t last_tick(const Peer& p) {
  const auto rows = NetplayVersusProgram::trace_rows(p);
  return rows.empty() ? 0 : rows.rbegin()->first;
}

// Two peers of the scripted lobby in one room at the endpoint (kept by the
// caller: the values point into it), playing up
// to `matches` matches of 600 frames, with no environment-started match.
static Env scripted_room_env(const std::string& endpoint, const char* matches) {
  return {{"SNES_NET_ENABLE", nullptr},
          {"SNES_NET_SLOT", nullptr},
          {"SNES_NET_BIND", nullptr},
          {"SNES_NET_PEER", nullptr},
          {"SNESHALCYN_AUTOCLOSE_FRAMES", "600"},
          {"SORVEX_TEST_LOBBY_PLAYERS", "2"},
          {"SORVEX_TEST_LOBBY_MATCHES", matches},
          {"SORVEX_TEST_LOBBY_ENDPOINT", endpoint.c_str()}};
}

// Matches one after another from one room, each started by the room's
// start once both are back in it after the last: the first ends at its
// frame limit, the second when the host's window is closed (both go back
// to the room), the third when the host gets SIGTERM and the guest SIGINT
// (both programs end, though the room has a fourth match to play). The
// first two end with no desync and the same digest on every tick both
// traced; no start is refused.
TEST_F(NetplayVersusProgram, ScriptedLobbyPeersPlayMatchAfterMatchInOneRoom) {
  const std::string endpoint = "127.0.0.1:" + std::to_string(free_udp_port());
  const Env common = scripted_room_env(endpoint, "4");
  Env host = common, guest = common;
  host.insert(host.end(), {{"SORVEX_TEST_LOBBY", "host"}, {"SORVEX_TEST_LOCAL_UI_HIDDEN", nullptr}});
  guest.push_back({"SORVEX_TEST_LOBBY", "join"});
  spawn(host);
  ASSERT_EQ(peers.size(), 1u);
  ASSERT_TRUE(wait_line(*peers[0], "[sorvex-lobby-test] joined")) << peers[0]->err();
  spawn(guest);
  ASSERT_EQ(peers.size(), 2u);
  Peer &h = *peers[0], &g = *peers[1];
  // Each match's trace, moved aside once its peer is back in the room (the
  // next match opens its trace only after both have met again).
  const auto back_for = [&](int match) {
    const std::string line = "[sorvex-lobby-test] back in the room for match " + std::to_string(match) + "\n";
    for (Peer* p : {&h, &g}) {
      if (!wait_line(*p, line, 120000)) return false;
      fs::rename(p->trace() + "-001.csv", p->trace() + "-m" + std::to_string(match - 1) + ".csv");
    }
    return true;
  };
  const auto launches = [](const Peer& p) {
    size_t n = 0;
    const std::string err = p.err();
    for (size_t at = err.find("[sorvex-lobby-test] launch "); at != std::string::npos;
         at = err.find("[sorvex-lobby-test] launch ", at + 1))
      n++;
    return n;
  };
  // Until both run the latest match past its 120th tick.
  const auto racing = [&](size_t match) {
    return wait_until({&h, &g}, "match " + std::to_string(match) + " past its 120th tick on both", kLimitMs, [&] {
      return launches(h) >= match && launches(g) >= match && last_tick(h) >= 120 && last_tick(g) >= 120;
    });
  };
  ASSERT_TRUE(back_for(2)) << h.err() << g.err();
  ASSERT_TRUE(racing(2)) << h.err() << g.err();
  {
    ProgramWindow window;
    ASSERT_TRUE(window.Find(h.pid)) << "no window\n" << h.err();
    window.Close();
  }
  ASSERT_TRUE(back_for(3)) << h.err() << g.err();
  ASSERT_TRUE(racing(3)) << h.err() << g.err();
  kill(h.pid, SIGTERM);
  kill(g.pid, SIGINT);
  // Both end on their own, within the time a match takes to end.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (Peer* p : {&h, &g}) {
    while (p->status < 0 && waitpid(p->pid, &p->status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(p->status, 0) << "the program did not end after the signal\n" << p->err();
  }
  wait_all();
  for (Peer* p : {&h, &g}) {
    const std::string err = p->err();
    EXPECT_TRUE(WIFEXITED(p->status) && WEXITSTATUS(p->status) == 0) << err;
    EXPECT_EQ(launches(*p), 3u) << err;
    EXPECT_EQ(err.find("back in the room for match 4"), std::string::npos) << "a signal ends the program\n" << err;
    EXPECT_NE(err.find("[sorvex] asked to end (a signal): the program ends\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("match refused"), std::string::npos) << err;
    size_t finals = 0;
    for (size_t at = err.find("[sorvex-netplay] final tick="); at != std::string::npos;
         at = err.find("[sorvex-netplay] final tick=", at + 1), finals++)
      EXPECT_NE(err.substr(at, err.find('\n', at) - at).find(" desync=0"), std::string::npos) << err;
    EXPECT_EQ(finals, 3u) << err;
  }
  EXPECT_EQ(h.err().find("asked to end"), h.err().find("asked to end (a signal)")) << "the window's close asked nothing";
  EXPECT_LT(h.err().find("back in the room for match 3"), h.err().find("asked to end")) << h.err();
  EXPECT_GE(same_digests(hashes_in(h.trace() + "-m1.csv"), hashes_in(g.trace() + "-m1.csv")), 500u);
  EXPECT_GE(same_digests(hashes_in(h.trace() + "-m2.csv"), hashes_in(g.trace() + "-m2.csv")), 100u);
}

// The LAN list's way into a room: the guest, a second copy of the game in
// the host's folder, finds the room in its LAN list (the same-machine room
// file) and joins it by its row; both play two matches from the room, each
// with no desync and one digest. Then a host killed in its room leaves its
// record behind, and the launcher's LAN list, drawn by a program started
// in that folder, shows the room while its host runs and not after.
TEST_F(NetplayVersusProgram, AGuestJoinsFromTheLanListAndAKilledHostsRoomIsNotListed) {
  const std::string endpoint = "127.0.0.1:" + std::to_string(free_udp_port());
  const Env common = scripted_room_env(endpoint, "2");
  Env host = common, guest = common;
  host.push_back({"SORVEX_TEST_LOBBY", "host"});
  guest.insert(guest.end(), {{"SORVEX_TEST_LOBBY", "join"}, {"SORVEX_TEST_LOBBY_JOIN", "list"}});
  Peer* h = add_peer();
  Peer* g = add_peer();
  ASSERT_TRUE(h && g);
  launch(h, host);
  ASSERT_TRUE(wait_line(*h, "[sorvex-lobby-test] joined")) << h->err();
  launch(g, guest, h->dir.path, h->exe);
  ASSERT_TRUE(wait_line(*h, "[sorvex-lobby-test] back in the room for match 2\n", 120000)) << h->err() << g->err();
  ASSERT_TRUE(wait_line(*g, "[sorvex-lobby-test] back in the room for match 2\n", 120000)) << h->err() << g->err();
  for (Peer* p : {h, g}) fs::rename(p->trace() + "-001.csv", p->trace() + "-m1.csv");
  wait_all();
  EXPECT_NE(g->err().find("[sorvex-lobby-test] listed lr4:" + endpoint + " (LAN - Sorvex QA) players=1/2\n"),
            std::string::npos)
      << g->err();
  EXPECT_EQ(g->err().find("[sorvex-lobby-test] join of"), std::string::npos) << g->err();
  for (Peer* p : {h, g}) {
    const std::string err = p->err();
    EXPECT_TRUE(WIFEXITED(p->status) && WEXITSTATUS(p->status) == 0) << err;
    size_t finals = 0;
    for (size_t at = err.find("[sorvex-netplay] final tick="); at != std::string::npos;
         at = err.find("[sorvex-netplay] final tick=", at + 1), finals++)
      EXPECT_NE(err.substr(at, err.find('\n', at) - at).find(" desync=0"), std::string::npos) << err;
    EXPECT_EQ(finals, 2u) << err;
  }
  EXPECT_GE(same_digests(hashes_in(h->trace() + "-m1.csv"), hashes_in(g->trace() + "-m1.csv")), 500u);
  EXPECT_GE(same_digests(hashes(*h), hashes(*g)), 500u);

  // The host again, alone, killed in its room.
  const std::string room_file = h->dir.file("sorvex-netplay-lan.txt");
  const auto listed = [&] {
    const ProgramRun r = run_program(h->exe, {}, h->dir.path,
                                     {{"LNG_SCRIPT", "view:netplay_lan;wait:10;texts:list;quit"},
                                      {"SDL_AUDIODRIVER", "dummy"},
                                      {"SORVEX_TEST_LOBBY", nullptr},
                                      {"SORVEX_BENCHMARK", nullptr}},
                                     120);
    EXPECT_NE(r.err.find("[dbg] text: list: "), std::string::npos) << r.err;
    return r.err;
  };
  launch(h, {{"SNES_NET_ENABLE", nullptr}, {"SORVEX_TEST_LOBBY", "host"}, {"SORVEX_TEST_LOBBY_PLAYERS", "2"},
             {"SORVEX_TEST_LOBBY_ENDPOINT", endpoint.c_str()}});
  ASSERT_TRUE(wait_line(*h, "[sorvex-lobby-test] joined")) << h->err();
  const std::string alive = listed();
  EXPECT_NE(alive.find("LAN - Sorvex QA"), std::string::npos) << "listed while its host runs\n" << alive;
  kill(h->pid, SIGKILL);
  waitpid(h->pid, &h->status, 0);
  ASSERT_TRUE(fs::exists(room_file)) << "the killed host left its record";
  const std::string gone = listed();
  EXPECT_EQ(gone.find("Sorvex QA"), std::string::npos) << "a dead room is listed\n" << gone;
  EXPECT_NE(gone.find("No lobbies yet - host one."), std::string::npos) << gone;
}

// A LAN room's match has an id nobody can guess: after the scripted
// lobby's launch, BYEs with the match's magic, from each peer's own address
// and with its seat as the sender, but with guessed ids (the old fixed 1,
// small counts, the neighbours of the real id) end nothing, and the match
// runs on; the same BYE with the real id, sent the same way, ends it at
// once (which shows the forged datagrams reach the session).
TEST_F(NetplayVersusProgram, AForgedByeWithAGuessedSessionIdEndsNothing) {
  const int room_port = free_udp_port();
  const std::string endpoint = "127.0.0.1:" + std::to_string(room_port);
  const Env common = {{"SNES_NET_ENABLE", nullptr},
                      {"SNES_NET_SLOT", nullptr},
                      {"SNES_NET_BIND", nullptr},
                      {"SNES_NET_PEER", nullptr},
                      {"SNES_NET_SESSION_ID", nullptr},
                      {"SNESHALCYN_AUTOCLOSE_FRAMES", "20000"},
                      {"SORVEX_TEST_LOBBY_PLAYERS", "2"},
                      {"SORVEX_TEST_LOBBY_ENDPOINT", endpoint.c_str()}};
  Env host = common, guest = common;
  host.push_back({"SORVEX_TEST_LOBBY", "host"});
  guest.push_back({"SORVEX_TEST_LOBBY", "join"});
  spawn(host);
  ASSERT_EQ(peers.size(), 1u);
  ASSERT_TRUE(wait_line(*peers[0], "[sorvex-lobby-test] joined")) << peers[0]->err();
  spawn(guest);
  ASSERT_EQ(peers.size(), 2u);
  Peer &h = *peers[0], &g = *peers[1];
  ASSERT_TRUE(wait_line(h, "snes_netplay: started transport=lan slot=0 ", 120000)) << h.err();
  ASSERT_TRUE(wait_line(g, "snes_netplay: started transport=lan slot=1 ", 120000)) << g.err();
  const auto session_of = [](const std::string& err) {
    const size_t at = err.find(" session=", err.find("snes_netplay: started "));
    return at == std::string::npos ? 0ull : std::stoull(err.substr(at + 9));
  };
  const uint32_t id = uint32_t(session_of(h.err()));
  ASSERT_EQ(session_of(g.err()), id) << "both peers run one session";
  EXPECT_NE(id, 1u) << "the id is the room's random one";
  const auto ticks_reach = [&](uint64_t tick) {
    return wait_until({&h, &g}, "tick " + std::to_string(tick) + " on both", kLimitMs,
                      [&] { return last_tick(h) >= tick && last_tick(g) >= tick; });
  };
  ASSERT_TRUE(ticks_reach(120)) << h.err() << g.err();

  // The guest took an ephemeral port for the match; the host plays at the
  // room's port, which the guest sends to.
  const std::vector<int> guest_ports = udp_ports_of(g.pid);
  ASSERT_FALSE(guest_ports.empty()) << "no UDP socket in the guest";
  std::vector<uint32_t> guesses = {0, 0xFFFFFFFFu, id - 1, id + 1};
  for (uint32_t n = 1; n <= 64; n++) guesses.push_back(n);
  guesses.erase(std::remove(guesses.begin(), guesses.end(), id), guesses.end());
  int sent = 0;
  for (int port : guest_ports) {
    sent += send_as(port, room_port, byes(1, guesses));  // to the host, as the guest
    sent += send_as(room_port, port, byes(0, guesses));  // to the guest, as the host
  }
  ASSERT_GT(sent, 0) << "no forged datagram went out";
  const uint64_t forged_at = std::max(last_tick(h), last_tick(g));
  ASSERT_TRUE(ticks_reach(forged_at + 240)) << "the match did not run on\n" << h.err() << g.err();
  for (Peer* p : {&h, &g}) {
    const std::string err = p->err();
    EXPECT_EQ(err.find("peer_disconnect"), std::string::npos) << err;
    EXPECT_EQ(err.find("[sorvex-netplay] final tick="), std::string::npos) << err;
  }

  // The real id, from the same forged sender, is a BYE the host obeys.
  const uint64_t real_at = last_tick(h);
  for (int port : guest_ports) send_as(port, room_port, byes(1, {id}));
  ASSERT_TRUE(wait_line(h, "snes_netplay: peer_disconnect_detail reason=received_bye ", 60000)) << h.err();
  wait_all();
  const std::string err = h.err();
  const size_t at = err.find("[sorvex-netplay] final tick=");
  ASSERT_NE(at, std::string::npos) << err;
  const uint64_t final_tick = std::stoull(err.substr(at + 28));
  EXPECT_GE(final_tick, real_at);
  EXPECT_LT(final_tick, real_at + 120) << "the real id's BYE ended the match at once";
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
    // Until the host's create reaches the fake (or the host ends).
    std::string created;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Peer& h = *peers[0];
    const auto running = [&] { return h.status < 0 && waitpid(h.pid, &h.status, WNOHANG) == 0; };
    while (created.empty() && std::chrono::steady_clock::now() < end && running()) {
      const auto sent = fake_lobby_messages(&lobby, "create");
      if (!sent.empty()) created = sent.front();
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (created.empty()) {
      const auto sent = fake_lobby_messages(&lobby, "create");
      if (!sent.empty()) created = sent.front();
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
