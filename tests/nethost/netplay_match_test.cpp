// Whole matches between peer processes over 127.0.0.1: the netplay_pads
// cartridge mixes every pad word into work RAM, each peer plays its ticks
// through the barrier and prints its master digest, and every peer must end
// on the same one. Two peers in delay and in rollback mode with 10 % of the
// datagrams dropped by the link simulator; four peers on a LAN hub with a
// multitap. Each process has its own time limit and is killed past it.
#include "tests/nethost/peer_match_fixture.h"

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

}  // namespace
