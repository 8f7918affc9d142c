// Online versus through the program: two processes of the versus test
// program on the versus cartridge meet over 127.0.0.1, started from the
// SNES_NET_ variables, through the scripted lobby's LAN room (the host
// creates it at an endpoint and the guest joins), or in the fake online
// lobby (the host's room found in the list); they run the match in rollback
// and end with the final line, no desync and the same state digest on every
// tick both traced. Each process has its own time limit.
#include <mutex>

#include "tests/fakes/fake_lobby.h"
#include "tests/fakes/fake_stun.h"
#include "tests/game/netplay_program_fixture.h"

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

// The online race on pad scripts: each peer's own pad enters VS MODE from
// the title (the host's pad picks the rows, both confirm their machines);
// in the race the host's machine drives first with pulls to the left, the
// guest's waits and then drives with pulls to the right; 10 % of the
// datagrams are lost so that rollback episodes happen. The match runs 1,800
// ticks, the race to its end; both peers trace the same digest on every
// tick, and on both each machine moved as its own script says.
TEST_F(NetplayVersusProgram, PeersRaceOnTheirOwnPadScriptsThroughRollbackEpisodes) {
  const std::string a = "127.0.0.1:" + std::to_string(free_udp_port());
  const std::string b = "127.0.0.1:" + std::to_string(free_udp_port());
  ASSERT_NE(a, b);
  // Pad bits: B 0x1 (drive), Start 0x8, Down 0x20, Left 0x40, Right 0x80, A 0x100.
  const std::string menu = "60-63:0x20,80-83:0x20,100-103:0x20,120-123:0x08,160-163:0x100,200-203:0x08,240-243:0x08";
  const std::string host_pad = menu + ",300-560:0x01,560-600:0x41,600-640:0x01,640-680:0x41,680-700:0x01";
  const std::string guest_pad = "160-163:0x100,600-640:0x01,640-680:0x81,680-720:0x01,720-760:0x81,760-800:0x01";
  const Env common = {{"SNES_NET_ENABLE", "1"},    {"SNESHALCYN_AUTOCLOSE_FRAMES", "1800"},
                      {"SNES_NET_MODE", nullptr},  {"SORVEX_TEST_LOBBY", nullptr},
                      {"HNET_SIM_LOSS_PCT", "10"}, {"HNET_SIM_LATENCY_MS", "20"}};
  Env host = common, guest = common;
  host.insert(host.end(), {{"SNES_NET_SLOT", "0"}, {"SNES_NET_BIND", a.c_str()}, {"SNES_NET_PEER", b.c_str()},
                           {"SNESHALCYN_INPUT_SCRIPT", host_pad.c_str()}});
  guest.insert(guest.end(), {{"SNES_NET_SLOT", "1"}, {"SNES_NET_BIND", b.c_str()}, {"SNES_NET_PEER", a.c_str()},
                             {"SNESHALCYN_INPUT_SCRIPT", guest_pad.c_str()}});
  // The loss is random: a run in which no lost datagram caused a rollback
  // episode proves the race but not the rollback, so it is run again (each
  // run is checked whole).
  size_t episodes = 0;
  for (int attempt = 0; attempt < 3 && episodes == 0; attempt++) {
    peers.clear();
    spawn(host);
    spawn(guest);
    wait_all();
    expect_one_match(1800);
    if (HasFatalFailure()) return;
    for (auto& p : peers) {
      const std::string err = p->err();
      for (size_t at = err.find("RESIM episode"); at != std::string::npos; at = err.find("RESIM episode", at + 1))
        episodes++;
      const Run run = phases(*p);
      EXPECT_EQ(run.order, (std::vector<unsigned>{0, 1, 2, 3, 4, 5})) << p->trace();
    }
  }
  EXPECT_GE(episodes, 1u) << "no rollback episode in three runs: the loss did not reach the race";
  constexpr unsigned kDrive = 0x01, kLeft = 0x40, kRight = 0x80;
  for (auto& p : peers) {
    SCOPED_TRACE(p->trace());
    std::vector<RaceRow> rows = race_rows(*p);
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const RaceRow& r) { return r.race == 0; }), rows.end());
    ASSERT_GT(rows.size(), 300u) << "the race ran";
    EXPECT_EQ(rows.back().stage, 3u) << "the race ran to its end";
    // Each seat's pad is its own script's: the host's never pulls right,
    // the guest's never left.
    for (const RaceRow& r : rows) {
      EXPECT_EQ(r.p1 & kRight, 0u) << "race tick " << r.race;
      EXPECT_EQ(r.p2 & kLeft, 0u) << "race tick " << r.race;
    }
    // Until the guest's script drives, its machine stands where it started
    // while the host's drives and, on its first pull, goes left; from then
    // on the guest's drives and goes right.
    const RaceRow& start = rows.front();
    const auto drives = std::find_if(rows.begin(), rows.end(), [&](const RaceRow& r) { return r.p2 & kDrive; });
    const auto pulls = std::find_if(rows.begin(), rows.end(), [&](const RaceRow& r) { return r.p1 & kLeft; });
    ASSERT_NE(drives, rows.end()) << "the guest's script never drove";
    ASSERT_LT(pulls, drives) << "the host's script pulls left before the guest drives";
    for (auto r = rows.begin(); r != drives; ++r)
      ASSERT_TRUE(r->x2 == start.x2 && r->y2 == start.y2) << "the guest's machine moved undriven at " << r->race;
    const RaceRow& waited = *(drives - 1);
    EXPECT_GT(std::abs(int(waited.y1) - int(start.y1)), 150) << "the host's machine did not drive";
    EXPECT_LT(waited.x1, pulls->x1) << "the host's machine did not pull left";
    // A script's press reaches the match an input delay later, and the
    // delay adapts to the link: on a busy machine the guest drives fewer
    // ticks before the race ends (87 to over 100 units seen); a machine that
    // stood still moved 0.
    const RaceRow& end = rows.back();
    EXPECT_GT(end.x2, start.x2) << "the guest's machine did not pull right";
    EXPECT_GT(std::abs(int(end.y2) - int(start.y2)), 50) << "the guest's machine did not drive";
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
