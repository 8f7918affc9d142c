// LAN rooms between programs: peer processes drive the netplay host
// adapter's table over 127.0.0.1 as the launcher would. A two-seat host and
// guest reach their launch records over direct IP (the host swapped seats
// and stays session seat 0) and the guest is re-seated after the rematch;
// four processes meet in a four-seat room, launch on the LAN hub from its
// record, play 600 ticks and end on one master digest.
#include <string>

#include "net/os.h"
#include "tests/nethost/peer_match_fixture.h"

namespace {

using hnh_test::slurp;

struct LanModeFlow : hnh_test::PeerMatch {
  static std::string free_endpoint() {
    const int port = hnet_udp_find_free_port(40000 + (int)(getpid() * 7 % 20000), 20000);
    return "127.0.0.1:" + std::to_string(port);
  }
  std::vector<std::string> settings(const std::string& endpoint, const std::string& name) {
    return {"SORVEX_PEER_ENDPOINT=" + endpoint, "SORVEX_PEER_ROOM_FILE=" + dir + "/room.txt",
            "SORVEX_PEER_NAME=" + name, "SNES_NET_MODE=delay", "SNES_NET_DELAY=3"};
  }
  std::string launch_line(const hnh_test::PeerProcess& p) {
    const std::string text = slurp(p.log);
    const size_t at = text.find("launch seat=");
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
  }
};

TEST_F(LanModeFlow, ATwoSeatHostAndGuestLaunchAndMeetAgainAfterTheMatch) {
  const std::string ep = free_endpoint();
  spawn(settings(ep, "Aoi"), 0, "lan-host");
  ASSERT_TRUE(wait_for(peers[0], "lobby=ready")) << slurp(peers[0].log);
  spawn(settings(ep, "Rin"), 0, "lan-guest");
  wait_all();
  for (const auto& p : peers) {
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << slurp(p.log);
    EXPECT_NE(slurp(p.log).find("reseated"), std::string::npos) << slurp(p.log);
  }
  const std::string host = launch_line(peers[0]), guest = launch_line(peers[1]);
  // After the swap the host plays player 2 but is session seat 0.
  EXPECT_NE(host.find("seat=0 map=1,0 players=2 capacity=2"), std::string::npos) << host;
  EXPECT_NE(host.find("bind=0.0.0.0:" + ep.substr(10)), std::string::npos) << host;
  EXPECT_NE(guest.find("seat=1 map=1,0 players=2"), std::string::npos) << guest;
  EXPECT_NE(guest.find("peer=" + ep), std::string::npos) << guest;
  const std::string session = host.substr(host.find("session="), host.find(" bind") - host.find("session="));
  EXPECT_NE(guest.find(session), std::string::npos) << host << "\n" << guest;
  EXPECT_NE(slurp(peers[1].log).find("re-seated with the host at " + ep), std::string::npos) << slurp(peers[1].log);
}

TEST_F(LanModeFlow, FourProcessesLaunchAFourSeatRoomOnTheLanHub) {
  const std::string ep = free_endpoint();
  spawn(settings(ep, "Aoi"), 600, "room4-host");
  ASSERT_TRUE(wait_for(peers[0], "lobby=ready")) << slurp(peers[0].log);
  const char* names[] = {"Rin", "Kai", "Mei"};
  for (const char* name : names) spawn(settings(ep, name), 600, "room4-guest");
  wait_all();
  std::string first;
  for (const auto& p : peers) {
    const std::string text = slurp(p.log);
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << text;
    const std::string launch = launch_line(p);
    EXPECT_NE(launch.find("players=4 capacity=4 hub=1"), std::string::npos) << text;
    const size_t at = text.find("final tick=600 master=");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string digest = text.substr(at + 22, 8);
    if (first.empty()) first = digest;
    EXPECT_EQ(digest, first) << text;
  }
}

}  // namespace
