// The synced menu between two peer processes over 127.0.0.1 on the
// netplay_pads cartridge: the host runs a menu script (open, cursor, save,
// load, close, direct save and load) between its ticks, and both peers must
// still end on one digest. The battery-SRAM variant starts the peers from
// different saves: only the host's save reaching the guest before its first
// tick makes them agree.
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

TEST_F(NetMenuMatch, MenuSaveLoadAndDirectKeysKeepBothPeersOnOneDigest) {
  for (const char* mode : {"delay", "rollback"}) {
    SCOPED_TRACE(mode);
    peers.clear();
    const std::string host_script = script(
        "play 120\nopen\ncursor 2\nsave 2\nclose\n"
        "play 300\nopen\nload 2\n"
        "play 500\ndirect_save 4\nplay 560\ndirect_load 4\nplay 700\n");
    two_peers(mode, 900, "netplay_pads", host_script, 0);
    expect_same_digest(900, mode);
    const std::string host = slurp(peers[0].log), guest = slurp(peers[1].log);
    EXPECT_EQ(count(host, "script: paused at tick"), 2u) << host;
    EXPECT_NE(host.find("snes_netplay: menu load slot=2 applied on every peer\n"), std::string::npos) << host;
    EXPECT_NE(host.find("snes_netplay: host saved; async sync slot=4"), std::string::npos) << host;
    EXPECT_NE(host.find("snes_netplay: load sync committed (hard_resync)\n"), std::string::npos) << host;
    EXPECT_NE(guest.find("snes_netplay: menu save slot=2 written locally\n"), std::string::npos) << guest;
    EXPECT_NE(guest.find("snes_netplay: menu load slot=2 applied\n"), std::string::npos) << guest;
    EXPECT_NE(guest.find("epoch=new\n"), std::string::npos) << guest;
    EXPECT_NE(guest.find("snes_netplay: wrote synced save saves/netplay/"), std::string::npos) << guest;
    EXPECT_NE(guest.find("snes_netplay: guest load slot=4 — hashes match, applied (skip transfer)\n"),
              std::string::npos)
        << guest;
    EXPECT_NE(guest.find("snes_netplay: load sync committed (hard_resync)\n"), std::string::npos) << guest;
    EXPECT_EQ(host.find("menu sync failed"), std::string::npos) << host;
    EXPECT_EQ(guest.find("menu sync failed"), std::string::npos) << guest;
  }
}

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
