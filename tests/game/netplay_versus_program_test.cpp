// Online versus through the program: two processes of the versus test
// program on the versus cartridge meet over 127.0.0.1, once started from the
// SNES_NET_ variables and once through the scripted lobby (a LAN room the
// host creates at an endpoint and the guest joins), run the match in
// rollback and end with the final line, no desync and the same state digest
// on every tick both traced. Each process has its own time limit.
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
  const std::string h = peers[0]->err(), g = peers[1]->err();
  EXPECT_NE(h.find("[sorvex-lobby-test] joined seat=0 cap=2\n"), std::string::npos) << h;
  EXPECT_NE(h.find("[sorvex-lobby-test] launch slot=0 players=2 mask=3 host=1 rollback=1\n"), std::string::npos) << h;
  EXPECT_NE(g.find("[sorvex-lobby-test] joined seat=1 cap=2\n"), std::string::npos) << g;
  EXPECT_NE(g.find("[sorvex-lobby-test] launch slot=1 players=2 mask=3 host=0 rollback=1\n"), std::string::npos) << g;
  expect_one_match(600);
}

}  // namespace
