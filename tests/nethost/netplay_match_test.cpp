// Whole matches between peer processes over 127.0.0.1: the netplay_pads
// cartridge mixes every pad word into work RAM, each peer plays its ticks
// through the barrier and prints its master digest, and every peer must end
// on the same one. Two peers in delay and in rollback mode with 10 % of the
// datagrams dropped by the link simulator; four peers on a LAN hub with a
// multitap; two that meet in the fake online lobby and play over ICE. Each
// process has its own time limit and is killed past it.
#include <mutex>

#include "tests/nethost/peer_match_fixture.h"
#include "tests/fakes/fake_lobby.h"
#include "tests/fakes/fake_stun.h"
#include "tests/fakes/turn_server.h"

namespace {

using hnh_test::PeerProcess;
using hnh_test::slurp;

struct NetplayMatch : hnh_test::PeerMatch {};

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

// A peer that stops sending rows at tick 200 but keeps its link alive: the
// other may not wait for ever. Past its peer-gone budget (10 s here) without
// a frame it leaves with its own line, not the silent link's, and the muted
// peer then sees it go.
struct NetplayStallMatch : NetplayMatch, ::testing::WithParamInterface<const char*> {};

TEST_P(NetplayStallMatch, APeerThatSendsNoRowsEndsTheMatchPastThePeerTimeOut) {
  const char* mode = GetParam();
  const std::vector<std::string> common = {"SNES_NETPLAY=1", "SNES_NET_SLOTS=2", "SNES_NET_TRANSPORT=lan",
                                           "SNES_NET_BIND=127.0.0.1:0", std::string("SNES_NET_MODE=") + mode,
                                           "HNET_SIM_LOSS_PCT=10", "SNES_NET_DELAY=3"};
  std::vector<std::string> host = common;
  host.push_back("SNES_NET_SLOT=0");
  spawn(host, 1200, "learn");
  const std::string endpoint = endpoint_of(peers[0]);
  ASSERT_FALSE(endpoint.empty()) << slurp(peers[0].log);
  std::vector<std::string> guest = common;
  guest.push_back("SNES_NET_SLOT=1");
  guest.push_back("SNES_NET_PEER=" + endpoint);
  guest.push_back("PEER_MUTE_AT_TICK=200");
  spawn(guest, 1200, "-");
  wait_all();
  const std::string h = slurp(peers[0].log), g = slurp(peers[1].log);
  EXPECT_NE(g.find("muted at tick 200\n"), std::string::npos) << g;
  EXPECT_NE(h.find("snes_netplay: no frame for 10000 ms at sim="), std::string::npos) << h;
  EXPECT_NE(h.find("while the peers are still heard — leaving the match\n"), std::string::npos) << h;
  EXPECT_EQ(h.find("packet_silence"), std::string::npos) << h;
  EXPECT_NE(g.find("muted peer: the others left\n"), std::string::npos) << g;
  for (const PeerProcess& p : peers) EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 1) << slurp(p.log);
}

INSTANTIATE_TEST_SUITE_P(Modes, NetplayStallMatch, ::testing::Values("delay", "rollback"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The online path up to the match: the host opens a lobby on the fake
// server, the guest finds it in the list and joins, the host readies and
// starts, and each process turns the launch the server hands out into its
// console configuration (seat, seats, rollback, one session id).
struct LobbyMatch : NetplayMatch {
  void SetUp() override {
    NetplayMatch::SetUp();
    ASSERT_EQ(fake_lobby_start(&lobby), 0);
    ASSERT_EQ(fake_stun_start(&stun), 0);
    std::lock_guard<std::mutex> lock(lobby.mu);
    lobby.script.stun_port = stun.port;
  }
  // The peers' settings beyond the mode (the secure variant's).
  std::vector<std::string> extra;
  void TearDown() override {
    fake_stun_stop(&stun);
    fake_lobby_stop(&lobby);
    NetplayMatch::TearDown();
  }
  // Host and guest meet through the fake server, then each plays `ticks`.
  void meet(uint32_t ticks) {
    const std::string url = std::string(lobby.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(lobby.port) + "/";
    std::vector<std::string> settings = {"SNES_NET_MODE=rollback"};
    settings.insert(settings.end(), extra.begin(), extra.end());
    spawn(settings, ticks, "host", "netplay_pads", url);
    std::string room;
    for (int i = 0; i < 1000 && room.empty(); i++) {
      {
        std::lock_guard<std::mutex> lock(lobby.mu);
        room = lobby.room_id;
      }
      if (room.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(room.empty()) << slurp(peers[0].log);
    spawn(settings, ticks, "guest", "netplay_pads", url);
    {
      // The fake lists rooms only as scripted: this one, by its name and game.
      std::lock_guard<std::mutex> lock(lobby.mu);
      lobby.replies["list"] = {"{\"op\":\"lobby_list\",\"players\":[],\"lobbies\":[{\"lobby_id\":\"" + room +
                               "\",\"name\":\"Peer QA\",\"game_name\":\"Sorvex Veloria\",\"game_version\":"
                               "\"sorvex-vs12-peer\",\"player_count\":1,\"max_slots\":2,\"has_password\":false}]}"};
    }
    wait_all();
  }
  FakeLobby lobby;
  FakeStun stun;
};

TEST_F(LobbyMatch, TwoPeersMeetInTheLobbyAndApplyOneLaunch) {
  meet(0);
  const std::string host = slurp(peers[0].log), guest = slurp(peers[1].log);
  // Both take the server's session id as it sent it (a random 32-bit word).
  std::string session;
  {
    std::lock_guard<std::mutex> lock(lobby.mu);
    session = std::to_string(lobby.room_session);
  }
  EXPECT_NE(host.find("[netplay selftest] role=host stage=start_sent"), std::string::npos) << host;
  EXPECT_NE(host.find("[netplay selftest] role=host stage=launch slot=0 session=" + session + " "), std::string::npos)
      << host;
  EXPECT_NE(guest.find("[netplay selftest] role=guest stage=join_sent"), std::string::npos) << guest;
  EXPECT_NE(guest.find("[netplay selftest] role=guest stage=launch slot=1 session=" + session + " "), std::string::npos)
      << guest << "\nhost:\n" << host;
  EXPECT_NE(host.find("applied slot=0 slots=2 rollback=1 session=" + session + "\n"), std::string::npos) << host;
  EXPECT_NE(guest.find("applied slot=1 slots=2 rollback=1 session=" + session + "\n"), std::string::npos) << guest;
  for (const PeerProcess& p : peers) EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << slurp(p.log);
}

// After the launch the ICE link is made from the candidates the two trade
// through the server; it must connect directly, not fall back to the relay
// (the fake has no TURN server behind its credentials).
TEST_F(LobbyMatch, TwoPeersMeetInTheLobbyAndPlayOneMatch) {
  meet(600);
  expect_same_digest(600, "rollback");
  for (const PeerProcess& p : peers) {
    const std::string text = slurp(p.log);
    EXPECT_NE(text.find("hnet_ice: selected addresses"), std::string::npos) << text;
    EXPECT_EQ(text.find("TURN fallback"), std::string::npos) << text;
  }
}

// The real parts end to end: the lobby over wss:// with a certificate of
// the test server's own (each peer is told to trust that PEM; the default
// store stays as it is), the credentials it hands out naming a real TURN
// server (coturn) on 127.0.0.1, both peers in force-relay, 1,200 ticks on
// one digest over the relayed pair. Without coturn the test skips, and
// under CI=true it fails instead.
struct SecureLobbyMatch : LobbyMatch {
  void SetUp() override {
    lobby.tls = 1;
    LobbyMatch::SetUp();
    if (HasFatalFailure()) return;
    const int up = turn.Start();
    if (up == 0 && turn_server_required()) FAIL() << "coturn is not installed (CI=true needs it)";
    if (up == 0) GTEST_SKIP() << "coturn is not installed";
    ASSERT_EQ(up, 1) << "coturn would not start";
    {
      std::lock_guard<std::mutex> lock(lobby.mu);
      lobby.script.turn_port = turn.port;
      lobby.script.turn_user = turn.user;
      lobby.script.turn_password = turn.password;
    }
    ASSERT_FALSE(lobby.cert_path.empty()) << "the TLS fake made no certificate";
    extra = {"PEER_LOBBY_CA=" + lobby.cert_path, "SNES_NET_FORCE_TURN=1"};
  }
  TurnServer turn;
};

TEST_F(SecureLobbyMatch, TwoPeersMeetOverWssAndPlayThroughTheTurnRelay) {
  meet(1200);
  expect_same_digest(1200, "rollback");
  for (const PeerProcess& p : peers) {
    const std::string text = slurp(p.log);
    EXPECT_NE(text.find("snes_netplay: FORCE_TURN — ICE will use relay-only candidates"), std::string::npos) << text;
    // The match's own agent, the last selected: its pair is relay on both
    // ends (each side gathers relay candidates only).
    const size_t at = text.rfind("hnet_ice: selected candidates\n");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_GT(at, text.find("snes_netplay: FORCE_TURN")) << text;
    const size_t local = text.find("  local:  ", at), remote = text.find("  remote: ", at);
    ASSERT_TRUE(local != std::string::npos && remote != std::string::npos) << text;
    const std::string local_line = text.substr(local, text.find('\n', local) - local);
    const std::string remote_line = text.substr(remote, text.find('\n', remote) - remote);
    EXPECT_NE(local_line.find(" typ relay"), std::string::npos) << local_line << "\n" << remote_line;
    EXPECT_NE(remote_line.find(" typ relay"), std::string::npos) << local_line << "\n" << remote_line;
    EXPECT_EQ(text.find("force_relay but pair is"), std::string::npos) << text;
  }
}

}  // namespace
