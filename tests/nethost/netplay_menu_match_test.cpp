// The synced menu between two peer processes over 127.0.0.1 on the
// netplay_pads cartridge: the host runs a menu script (open, cursor, save,
// load, close, direct save and load) between its ticks, and both peers must
// still end on one digest. Loads of slots the guests lack go through the
// state transfer on slow lossy links. The battery-SRAM variant starts the
// peers from different saves: only the host's save reaching the guest before
// its first tick makes them agree.
#include <gtest/gtest.h>

#include "tests/nethost/peer_match_fixture.h"

namespace {

using hnh_test::slurp;

struct NetMenuMatch : hnh_test::PeerMatch {
  std::string script(const std::string& text) {
    const std::string path = dir + "/host.script";
    std::ofstream(path) << text;
    return path;
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

// One link and seat count of the menu match: the host runs the synced menu
// (save, load) and then its direct keys (save, load) while the simulator
// delays and drops datagrams; every peer must switch to the loaded state's
// input epoch on the same tick and end on one digest.
struct MenuLink {
  const char* name;
  const char* mode;
  int seats;
  int latency_ms, jitter_ms;
  bool slow;  // run with the slow label only (SORVEX_SLOW_TESTS=1)
};

struct NetMenuMatchOnLink : NetMenuMatch, ::testing::WithParamInterface<MenuLink> {};

TEST_P(NetMenuMatchOnLink, MenuSaveLoadAndDirectKeysKeepEveryPeerOnOneDigest) {
  const MenuLink& link = GetParam();
  if (link.slow && !getenv("SORVEX_SLOW_TESTS")) GTEST_SKIP() << "needs SORVEX_SLOW_TESTS=1 (ctest -L slow)";
  const std::string host_script = script(
      "play 120\nopen\ncursor 2\nsave 2\nclose\n"
      "play 300\nopen\nload 2\n"
      "play 500\ndirect_save 4\nplay 560\ndirect_load 4\nplay 700\n");
  hnh_test::PeerMatch::Link sim;
  sim.loss_pct = 10;
  sim.latency_ms = link.latency_ms;
  sim.jitter_ms = link.jitter_ms;
  lan_peers(link.mode, link.seats, 900, sim, "netplay_pads", host_script);
  expect_same_digest(900, link.mode);
  expect_same_load_digests();
  const std::string host = slurp(peers[0].log);
  EXPECT_EQ(count(host, "script: paused at tick"), 2u) << host;
  EXPECT_NE(host.find("snes_netplay: menu load slot=2 applied on every peer\n"), std::string::npos) << host;
  EXPECT_NE(host.find("snes_netplay: host saved; async sync slot=4"), std::string::npos) << host;
  EXPECT_NE(host.find("snes_netplay: load sync committed (hard_resync)"), std::string::npos) << host;
  EXPECT_EQ(host.find("menu sync failed"), std::string::npos) << host;
  for (size_t g = 1; g < peers.size(); g++) {
    const std::string guest = slurp(peers[g].log);
    EXPECT_NE(guest.find("snes_netplay: menu save slot=2 written locally\n"), std::string::npos) << guest;
    EXPECT_NE(guest.find("snes_netplay: menu load slot=2 applied\n"), std::string::npos) << guest;
    EXPECT_NE(guest.find("epoch=new\n"), std::string::npos) << guest;
    EXPECT_NE(guest.find("snes_netplay: wrote synced save saves/netplay/"), std::string::npos) << guest;
    EXPECT_NE(guest.find("snes_netplay: guest load slot=4 — hashes match, applied (skip transfer)\n"),
              std::string::npos)
        << guest;
    EXPECT_NE(guest.find("snes_netplay: load sync committed (hard_resync)"), std::string::npos) << guest;
    EXPECT_EQ(guest.find("menu sync failed"), std::string::npos) << guest;
  }
}

// Loss is 10 % on every link. The default run takes two and four seats at
// short latency and the rollback runs at 30 ms; the longer links of delay
// mode (each tick waits a round trip) and the 50 ms ones go with the slow
// label.
INSTANTIATE_TEST_SUITE_P(Links, NetMenuMatchOnLink,
                         ::testing::Values(MenuLink{"Delay2Seats0ms", "delay", 2, 0, 0, false},
                                           MenuLink{"Rollback2Seats0ms", "rollback", 2, 0, 0, false},
                                           MenuLink{"Delay2Seats4ms", "delay", 2, 4, 0, false},
                                           MenuLink{"Rollback2Seats4ms", "rollback", 2, 4, 0, false},
                                           MenuLink{"Delay2Seats30ms", "delay", 2, 30, 10, true},
                                           MenuLink{"Rollback2Seats30ms", "rollback", 2, 30, 10, false},
                                           MenuLink{"Delay2Seats50ms", "delay", 2, 50, 15, true},
                                           MenuLink{"Rollback2Seats50ms", "rollback", 2, 50, 15, true},
                                           MenuLink{"Delay4Seats0ms", "delay", 4, 0, 0, false},
                                           MenuLink{"Rollback4Seats0ms", "rollback", 4, 0, 0, false},
                                           MenuLink{"Delay4Seats4ms", "delay", 4, 4, 0, false},
                                           MenuLink{"Rollback4Seats4ms", "rollback", 4, 4, 0, false},
                                           MenuLink{"Delay4Seats30ms", "delay", 4, 30, 10, true},
                                           MenuLink{"Rollback4Seats30ms", "rollback", 4, 30, 10, false},
                                           MenuLink{"Delay4Seats50ms", "delay", 4, 50, 15, true},
                                           MenuLink{"Rollback4Seats50ms", "rollback", 4, 50, 15, true}),
                         [](const ::testing::TestParamInfo<MenuLink>& info) { return std::string(info.param.name); });

// Loads of slots only the host holds (written by it alone, as slots kept
// from an earlier session): the menu's load repairs every guest's slot by
// transfer, the direct load sends the state itself. Each peer's link
// simulator must hold every transfer (an overflow line fails the run, see
// expect_same_digest).
struct NetMenuTransferOnLink : NetMenuMatch, ::testing::WithParamInterface<MenuLink> {};

TEST_P(NetMenuTransferOnLink, LoadsThroughTheStateTransferKeepEveryPeerOnOneDigest) {
  const MenuLink& link = GetParam();
  if (link.slow && !getenv("SORVEX_SLOW_TESTS")) GTEST_SKIP() << "needs SORVEX_SLOW_TESTS=1 (ctest -L slow)";
  const std::string host_script = script(
      "play 120\nlocal_save 3\nopen\nload 3\n"
      "play 300\nlocal_save 5\ndirect_load 5\nplay 450\n");
  hnh_test::PeerMatch::Link sim;
  sim.loss_pct = 10;
  sim.latency_ms = link.latency_ms;
  sim.jitter_ms = link.jitter_ms;
  lan_peers(link.mode, link.seats, 600, sim, "netplay_pads", host_script);
  expect_same_digest(600, link.mode);
  expect_same_load_digests();
  const std::string host = slurp(peers[0].log);
  EXPECT_NE(host.find("snes_netplay: menu load slot=3 verify peers MISMATCH - sending host slot\n"), std::string::npos)
      << host;
  EXPECT_NE(host.find("snes_netplay: menu load slot=3 applied on every peer\n"), std::string::npos) << host;
  EXPECT_NE(host.find("snes_netplay: host load slot=5 — transferring "), std::string::npos) << host;
  EXPECT_EQ(count(host, "snes_netplay: load sync committed (hard_resync)"), 1u) << host;
  EXPECT_EQ(host.find("failed"), std::string::npos) << host;
  for (size_t g = 1; g < peers.size(); g++) {
    const std::string guest = slurp(peers[g].log);
    EXPECT_NE(guest.find("snes_netplay: menu load slot=3 received host copy\n"), std::string::npos) << guest;
    EXPECT_NE(guest.find("snes_netplay: menu load slot=3 applied\n"), std::string::npos) << guest;
    EXPECT_NE(guest.find("snes_netplay: guest load slot=5 — hash miss, waiting transfer\n"), std::string::npos)
        << guest;
    EXPECT_NE(guest.find("snes_netplay: applied synced load slot=5 ("), std::string::npos) << guest;
    EXPECT_EQ(count(guest, "snes_netplay: load sync committed (hard_resync)"), 1u) << guest;
    EXPECT_EQ(guest.find("failed"), std::string::npos) << guest;
  }
}

// The default run takes the rollback pair at 30 ms; the delay pair (each
// tick waits a round trip), the 50 ms links and four seats go with the slow
// label.
INSTANTIATE_TEST_SUITE_P(Links, NetMenuTransferOnLink,
                         ::testing::Values(MenuLink{"Rollback2Seats30ms", "rollback", 2, 30, 10, false},
                                           MenuLink{"Delay2Seats30ms", "delay", 2, 30, 10, true},
                                           MenuLink{"Delay2Seats50ms", "delay", 2, 50, 15, true},
                                           MenuLink{"Rollback2Seats50ms", "rollback", 2, 50, 15, true},
                                           MenuLink{"Delay4Seats30ms", "delay", 4, 30, 10, true},
                                           MenuLink{"Rollback4Seats30ms", "rollback", 4, 30, 10, true},
                                           MenuLink{"Rollback4Seats50ms", "rollback", 4, 50, 15, true}),
                         [](const ::testing::TestParamInfo<MenuLink>& info) { return std::string(info.param.name); });

TEST_F(NetMenuMatch, HostsBatterySaveReachesTheGuestBeforeItsFirstTick) {
  const auto write_save = [&](int peer, uint8_t fill) {
    const std::string saves = dir + "/peer" + std::to_string(peer) + "/saves";
    std::filesystem::create_directories(saves);
    std::ofstream(saves + "/save.srm", std::ios::binary) << std::string(8192, static_cast<char>(fill));
  };
  write_save(0, 0x11);
  write_save(1, 0x77);
  two_peers("delay", 400, "netplay_pads_sram", "", 0);
  expect_same_digest(400, "delay");
  const std::string host = slurp(peers[0].log), guest = slurp(peers[1].log);
  EXPECT_NE(host.find("snes_netplay: syncing host SRAM (8192 bytes)\n"), std::string::npos) << host;
  EXPECT_NE(guest.find("snes_netplay: applied synced SRAM (8192 bytes)\n"), std::string::npos) << guest;
  // The guest's own save is put back when the match ends.
  std::ifstream own(dir + "/peer1/saves/save.srm", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(own)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string(8192, static_cast<char>(0x77)));
}

TEST_F(NetMenuMatch, PeersWithoutBatterySaveSendNoSram) {
  two_peers("delay", 200, "netplay_pads", "", 0);
  expect_same_digest(200, "delay");
  EXPECT_EQ(slurp(peers[0].log).find("syncing host SRAM"), std::string::npos);
}

}  // namespace
