// The LAN side of the adapter's lobby list and discovery: the beacon
// listener the pump opens once per process, the rows it lists and the ones
// it filters out, the local room's row, and the beacon a hosted room
// publishes. Announcements for private endpoints are injected into the
// adapter's listener, which each test opens on a free port of its own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "net/online/lobby/lobby.h"
#include "nethost/lan/lan_beacon.h"
#include "nethost/lan/lan_room_file.h"
#include "tests/nethost/host/lan_mode_fixture.h"
#include "tests/nethost/lan/lan_test_util.h"

namespace {

using hnh_test::LanModeFixture;

// The port override has to be in place before a test's first pump, because that pump is what opens
// the listener; SetUp sets it ahead of every test body.
class LanModeList : public LanModeFixture {
 protected:
  void SetUp() override {
    LanModeFixture::SetUp();
    // The search starts at a point derived from the process id, so test processes running side by
    // side begin on different ports: process 1000 gives 13000 and starts at 43000.
    port = (uint16_t)hnet_udp_find_free_port(30000 + (int)(getpid() * 13 % 20000), 20000);
    hnh_lan_set_beacon_port_for_test(port);
  }
  void TearDown() override {
    // Both overrides live outside the fixture object, so they are cleared here or the next test in
    // the same process would inherit them.
    hnh_lan_set_beacon_port_for_test(0);
    hnh_lan_set_beacon_target_for_test("");
    LanModeFixture::TearDown();
  }
  // The adapter's listener, opened by a pump.
  HNetLanBeacon* listener(const HalcynLauncherCNetplayCallbacks* t) {
    // The result is null when the pump could not bind the port, so callers assert it before
    // injecting.
    t->pump(t->context);
    return hnh_lan_beacon_listener_for_test();
  }
  // Builds a room that passes the list's filters, with the game and version of this copy, one
  // player and not started. A test then changes just the field it is about. The key, "lan:" and
  // the endpoint, is also the id the listed row carries.
  static HNetLanBeaconRoom beacon(const char* endpoint, const char* name) {
    HNetLanBeaconRoom b = {};
    snprintf(b.key, sizeof b.key, "lan:%s", endpoint);
    snprintf(b.endpoint, sizeof b.endpoint, "%s", endpoint);
    snprintf(b.game, sizeof b.game, "Sorvex Veloria");
    snprintf(b.version, sizeof b.version, "sorvex-vs12-test");
    snprintf(b.room_name, sizeof b.room_name, "%s", name);
    b.players = 1;
    b.max_players = 2;
    return b;
  }
  // The room goes in as announcement text rather than as a struct, so formatting and parsing are
  // exercised too. A failed ASSERT leaves only this helper; the calling test runs on and fails
  // later on its row count.
  static void inject(HNetLanBeacon* l, const HNetLanBeaconRoom& b) {
    char text[512];
    const int n = hnet_lan_beacon_format_announce(&b, text, sizeof text);
    ASSERT_GT(n, 0);
    ASSERT_EQ(hnet_lan_beacon_listen_inject(l, text, (size_t)n), 1);
  }
  // Reads the whole list by index and also checks its bounds: the index equal to the count and the
  // index -1 must both give 0. EXPECT is used because ASSERT cannot stand in a function that
  // returns a value.
  static std::vector<HalcynLauncherCNetplayLobbyEntry> rows(const HalcynLauncherCNetplayCallbacks* t) {
    std::vector<HalcynLauncherCNetplayLobbyEntry> out;
    const int n = t->list_count(t->context);
    for (int i = 0; i < n; i++) {
      HalcynLauncherCNetplayLobbyEntry e;
      EXPECT_EQ(t->list_get(t->context, i, &e), 1);
      out.push_back(e);
    }
    HalcynLauncherCNetplayLobbyEntry e;
    EXPECT_EQ(t->list_get(t->context, n, &e), 0);
    EXPECT_EQ(t->list_get(t->context, -1, &e), 0);
    return out;
  }
  uint16_t port = 0;
};

TEST_F(LanModeList, ABusyPortIsReportedOnceAndNeverRetried) {
  hnet_sockaddr_in any = hnet_sockaddr_make(0, port);
  // The port must be taken before init and the first pump, since the adapter makes its single
  // attempt there.
  hnet_socket_t holder = hnet_lan_udp_open(&any, 0, 0);  // no address reuse: the port is taken
  ASSERT_TRUE(hnet_os_socket_valid(holder));
  auto t = init();
  ASSERT_NE(t, nullptr);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; i++) t->pump(t->context);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "LAN discovery listener could not bind UDP " + std::to_string(port) + ";";
  EXPECT_NE(err.find(line), std::string::npos) << err;
  // The first and the last match are at the same place only if the line occurs exactly once in the
  // three pumps' output.
  EXPECT_EQ(err.find(line), err.rfind(line)) << "logged once";
  EXPECT_EQ(hnh_lan_beacon_listener_for_test(), nullptr);
  // Freeing the port makes a second attempt able to succeed, so the null listener after the next
  // pump shows that the failure is remembered and not merely repeated.
  hnet_os_socket_destroy(&holder);
  t->pump(t->context);
  EXPECT_EQ(hnh_lan_beacon_listener_for_test(), nullptr) << "tried once per process";
}

TEST_F(LanModeList, BeaconRowsAreFilteredAndNamed) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  HNetLanBeacon* l = listener(t);
  ASSERT_NE(l, nullptr);
  HNetLanBeaconRoom other_game = beacon("192.168.1.6:7777", "Elsewhere");
  snprintf(other_game.game, sizeof other_game.game, "Another Game");
  HNetLanBeaconRoom started = beacon("192.168.1.7:7777", "Racing");
  started.started = 1;
  HNetLanBeaconRoom other_version = beacon("192.168.1.8:7777", "Old");
  snprintf(other_version.version, sizeof other_version.version, "sorvex-vs11");
  // Missing details do not drop a row, they are filled in: the empty version passes the strict
  // filter, and 0 of 0 players is listed as 1 of 2.
  HNetLanBeaconRoom no_version = beacon("192.168.1.9:7777", "");
  no_version.version[0] = 0;
  no_version.players = 0;
  no_version.max_players = 0;
  HNetLanBeaconRoom good = beacon("192.168.1.5:7777", "Den");
  good.has_password = 1;
  for (const auto& b : {other_game, started, other_version, no_version, good}) inject(l, b);
  // The "sorvex-vs11" room is dropped only while the strict version filter is on, so the test
  // checks that precondition before it counts rows.
  ASSERT_EQ(hnet_lobby_version_filter_strict(), 1);

  auto r = rows(t);
  ASSERT_EQ(r.size(), 2u);
  // The rows are looked up by id so that the test does not depend on the order in which beacon
  // rows are listed.
  std::map<std::string, HalcynLauncherCNetplayLobbyEntry> by_id;
  for (const auto& e : r) by_id[e.id] = e;
  ASSERT_EQ(by_id.count("lan:192.168.1.9:7777"), 1u);
  const auto& nv = by_id["lan:192.168.1.9:7777"];
  EXPECT_STREQ(nv.name, "LAN - 192.168.1.9:7777");  // no room name: the endpoint
  EXPECT_STREQ(nv.version, "sorvex-vs12-test");      // no version: the config identity
  EXPECT_EQ(nv.players, 1);
  EXPECT_EQ(nv.max_players, 2);
  EXPECT_EQ(nv.latency_ms, -1);
  ASSERT_EQ(by_id.count("lan:192.168.1.5:7777"), 1u);
  EXPECT_STREQ(by_id["lan:192.168.1.5:7777"].name, "LAN - Den");
  EXPECT_EQ(by_id["lan:192.168.1.5:7777"].locked, 1);

  t->list_scope_set(t->context, 2);
  EXPECT_EQ(t->list_count(t->context), 0) << "the online scope lists no LAN row";
  // Going back to scope 1 brings both rows back without a new announcement: the scope hides rows
  // and does not discard what the listener has heard.
  t->list_scope_set(t->context, 1);
  EXPECT_EQ(t->list_count(t->context), 2);
}

TEST_F(LanModeList, ARoomHeardByFileAndBeaconIsListedOnceAsTheLocalRow) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  HNetLanBeacon* l = listener(t);
  ASSERT_NE(l, nullptr);
  HNetLanLobbyRoom f = file_room("");
  // The two sources differ on purpose. The file has no room name and names a guest, while the
  // beacon says "Den" with one player; the expected "LAN - Lobby" with two players can therefore
  // only come from the file.
  f.room_name[0] = 0;
  snprintf(f.endpoint, sizeof f.endpoint, "192.168.1.5:7777");
  snprintf(f.guest_name, sizeof f.guest_name, "Rin");
  ASSERT_EQ(hnet_lan_lobby_publish(path.c_str(), &f), 0);
  inject(l, beacon("192.168.1.5:7777", "Den"));
  auto r = rows(t);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_STREQ(r[0].id, "lan:192.168.1.5:7777");
  EXPECT_STREQ(r[0].name, "LAN - Lobby");
  EXPECT_EQ(r[0].players, 2);
  EXPECT_EQ(r[0].max_players, 2);
  EXPECT_EQ(r[0].latency_ms, -1);
}

TEST_F(LanModeList, WhileHostingTheOwnRoomIsListedOnlyAsTheLocalRow) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  HNetLanBeacon* l = listener(t);
  ASSERT_NE(l, nullptr);
  const std::string ep = "192.168.1.5:" + free_endpoint().substr(10);
  char endpoint[64];
  snprintf(endpoint, sizeof endpoint, "%s", ep.c_str());
  ASSERT_EQ(t->create(t->context, "Den", endpoint, "", nullptr, 1, 2), 0);
  inject(l, beacon(ep.c_str(), "Den"));
  inject(l, beacon("192.168.1.6:7777", "Next door"));
  auto r = rows(t);
  ASSERT_EQ(r.size(), 2u);
  // Here the order is part of the check: the local room comes first and the beacon row follows it.
  EXPECT_EQ(std::string(r[0].id), "lan:" + ep);
  EXPECT_STREQ(r[0].name, "LAN - Den");
  EXPECT_STREQ(r[1].id, "lan:192.168.1.6:7777");
}

TEST_F(LanModeList, AHostedRoomIsAnnouncedAndARefusedEndpointLogsOnce) {
  HNetLanBeacon* heard = nullptr;
  // The search starts one above the adapter's own listening port, so that this second listener
  // does not compete for it.
  const uint16_t hear_port = (uint16_t)hnet_udp_find_free_port(port + 1, 2000);
  ASSERT_EQ(hnet_lan_beacon_listen_open(&heard, hear_port), 0);
  // Sends the announcements to this test's listener on loopback. It is set before the room is
  // created and pumped, so the first announcement already goes there.
  hnh_lan_set_beacon_target_for_test(("127.0.0.1:" + std::to_string(hear_port)).c_str());
  auto t = init();
  ASSERT_NE(t, nullptr);
  const std::string ep = "192.168.1.5:" + free_endpoint().substr(10);
  char endpoint[64];
  snprintf(endpoint, sizeof endpoint, "%s", ep.c_str());
  ASSERT_EQ(t->create(t->context, "Den", endpoint, "pw", nullptr, 1, 2), 0);
  testing::internal::CaptureStderr();
  t->pump(t->context);
  t->pump(t->context);
  std::string err = testing::internal::GetCapturedStderr();
  // The logged line names UDP 48777 even though the override sends to hear_port.
  const std::string line = "halcyn_netplay: announcing LAN room " + ep + " on UDP 48777";
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line), err.rfind(line)) << "an unchanged row is not set again";
  HNetLanBeaconRoom b = {};
  // Only the receiving side is pumped in this wait, so the announcement has to arrive without
  // further pumps of the table.
  ASSERT_TRUE(hnh_test::lobby_wait([&] {
    hnet_lan_beacon_listen_pump(heard);
    return hnet_lan_beacon_count(heard) == 1;
  }));
  ASSERT_EQ(hnet_lan_beacon_get(heard, 0, &b), 1);
  EXPECT_EQ(std::string(b.key), "lan:" + ep);
  EXPECT_STREQ(b.room_name, "Den");
  EXPECT_EQ(b.has_password, 1);
  EXPECT_EQ(b.players, 1);
  EXPECT_EQ(b.max_players, 2);
  hnet_lan_beacon_close(&heard);

  // A loopback endpoint is not announced; the refusal is logged once.
  std::string loop = free_endpoint();
  snprintf(endpoint, sizeof endpoint, "%s", loop.c_str());
  testing::internal::CaptureStderr();
  // The first room has not been left at this point: creating a room while one is hosted has to
  // succeed as well.
  ASSERT_EQ(t->create(t->context, "Den", endpoint, "", nullptr, 1, 2), 0);
  for (int i = 0; i < 3; i++) t->pump(t->context);
  // Leaving and hosting again on another loopback endpoint shows that the refusal is remembered
  // for the process, not for one room or endpoint.
  t->leave(t->context);
  loop = free_endpoint();
  snprintf(endpoint, sizeof endpoint, "%s", loop.c_str());
  ASSERT_EQ(t->create(t->context, "Den", endpoint, "", nullptr, 1, 2), 0);
  t->pump(t->context);
  err = testing::internal::GetCapturedStderr();
  const std::string refused = "is not a private IPv4 address; not announcing it to the LAN";
  EXPECT_NE(err.find(refused), std::string::npos) << err;
  EXPECT_EQ(err.find(refused), err.rfind(refused)) << "once per process";
}

}  // namespace

namespace {

// The four-seat copy of the table lists a four-seat room that another copy
// of the game hosts on this machine, read from the room file; that host
// holds the file's owner lock, which the fixture holds for it.
class LanModeRoom4List : public hnh_test::LanModeFixture {
 protected:
  const HalcynLauncherCNetplayCallbacks* init4() {
    path = (dir / "lan-room.txt").string();
    // A four-seat record is listed only while some process holds the owner lock. Without this hold
    // every file the tests write would give no row, so a failed hold makes init4 return null.
    owner = hnet_lan_room_owner_hold(path.c_str());
    halcyn_netplay_host_config c = hnh_test::game_config();
    c.room_file = path.c_str();
    c.lan_room_seats = 4;
    if (owner < 0 || halcyn_netplay_host_init(&c) != 0) return nullptr;
    return halcyn_netplay_host_callbacks();
  }
  void TearDown() override {
    // The owner is -1 here if a test has already given the lock up or never took it, so the
    // release has to accept that value.
    hnet_lan_room_owner_release(owner);
    LanModeFixture::TearDown();
  }
  int owner = -1;
  // Replaces the whole file with exactly these bytes, without going through the room writer, so
  // that broken records can be made. Binary mode and the explicit size keep zero bytes intact.
  void write_file(const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
};

TEST_F(LanModeRoom4List, TheFileRecordGivesOneRowOrNone) {
  auto t = init4();
  ASSERT_NE(t, nullptr);
  const std::string head = "HNET_LAN_ROOM_4\n192.168.1.5:7777\nSorvex Veloria\n";
  // After the head come the version, the room name and a line of players, seats and lock: "3 4 1"
  // is three players of four with a password. The twenty-digit count does not fit in 64 bits and
  // must reject the record rather than wrap. The binary case passes its length, 22, because it
  // starts with a zero byte.
  struct Case {
    std::string text;
    int rows;
  } cases[] = {
      {head + "sorvex-vs12-test\nDen\n3 4 1\n", 1},
      {head + "sorvex-vs12-test\nDen\n3 5 0\n", 0},  // 5 seats
      {head + "sorvex-vs12-test\nDen\n0 4 0\n", 0},  // nobody in it
      {head + "sorvex-vs11\nDen\n1 4 0\n", 0},       // another version
      {head + "sorvex-vs12-test\nDen\n5 4 0\n", 0},  // more players than seats
      {head + "sorvex-vs12-test\nDen\n99999999999999999999 4 0\n", 0},
      {head + "sorvex-vs12-test\n" + std::string(500, 'x') + "\n2 4 0\n", 1},  // a long name is cut
      {std::string("\x00\xff\x01HNET_LAN_ROOM_4\n\x80\x80\n", 22), 0},
      {"", 0},
  };
  for (const Case& k : cases) {
    write_file(k.text);
    // Nothing is pumped between the write and this call, so the count has to come from the file as
    // it is now.
    ASSERT_EQ(t->list_count(t->context), k.rows) << k.text.substr(0, 80);
    if (!k.rows) continue;
    HalcynLauncherCNetplayLobbyEntry e;
    ASSERT_EQ(t->list_get(t->context, 0, &e), 1);
    EXPECT_STREQ(e.id, "lr4:192.168.1.5:7777");
    EXPECT_EQ(e.latency_ms, -1);
    EXPECT_EQ(e.max_players, 4);
    EXPECT_EQ(strncmp(e.name, "LAN - ", 6), 0);
    EXPECT_LE(strlen(e.name), 6u + 57u);
    EXPECT_EQ(t->list_get(t->context, 1, &e), 0);
  }
  write_file(head + "sorvex-vs12-test\nDen\n3 4 1\n");
  HalcynLauncherCNetplayLobbyEntry e;
  // The last case left no row, and list_count is not called after the new write: list_get must
  // read the record by itself.
  ASSERT_EQ(t->list_get(t->context, 0, &e), 1);
  EXPECT_STREQ(e.name, "LAN - Den");
  EXPECT_EQ(e.players, 3);
  EXPECT_EQ(e.locked, 1);
  t->list_scope_set(t->context, 2);
  EXPECT_EQ(t->list_count(t->context), 1) << "listed in every scope";
}

// A host killed with its room in the file (it could not take the record
// back): its row goes with its process, though the record stays.
TEST_F(LanModeRoom4List, AKilledHostsRoomIsNotListed) {
  auto t = init4();
  ASSERT_NE(t, nullptr);
  // The child below has to take this lock itself; while the fixture held it, the record would look
  // owned even after the child's death.
  hnet_lan_room_owner_release(owner);
  owner = -1;
  EXPECT_EQ(t->list_count(t->context), 0) << "no record yet";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {  // the other copy of the game: it hosts, and is killed
    const int held = hnet_lan_room_owner_hold(path.c_str());
    const bool ok = held >= 0 && hnet_lan_room4_write(path.c_str(), "192.168.1.5:7777", "Sorvex Veloria",
                                                       "sorvex-vs12-test", "Den", 1, 4, 0) == 0;
    const char byte = ok ? 1 : 0;
    // The byte tells the parent that the lock is held and the record written. The child then
    // sleeps, keeping the lock until it is killed, and it never returns into the test framework's
    // code.
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    for (;;) pause();
  }
  // With the parent's write end closed, a child that dies early makes the read return 0 instead of
  // blocking forever.
  close(ready[1]);
  char byte = 0;
  const bool up = read(ready[0], &byte, 1) == 1 && byte == 1;
  close(ready[0]);
  // The count is only stored here and checked after the kill, so that a failed assertion cannot
  // leave the child running.
  const int listed = t->list_count(t->context);
  kill(host, SIGKILL);
  int status = 0;
  // Waiting until the process is gone ensures that its lock is gone too before the last count.
  waitpid(host, &status, 0);
  ASSERT_TRUE(up) << "the host did not write its room";
  EXPECT_EQ(listed, 1) << "listed while its host runs";
  EXPECT_TRUE(std::filesystem::exists(path)) << "the record stays behind";
  EXPECT_EQ(t->list_count(t->context), 0);
  HalcynLauncherCNetplayLobbyEntry e;
  EXPECT_EQ(t->list_get(t->context, 0, &e), 0);
}

// The row's name field holds "LAN - " and 57 bytes of the room's name: a
// character across that limit is left out whole, never cut into.
TEST_F(LanModeRoom4List, ALongRoomNameIsCutOnACharacterBoundary) {
  auto t = init4();
  ASSERT_NE(t, nullptr);
  const std::string head = "HNET_LAN_ROOM_4\n192.168.1.5:7777\nSorvex Veloria\nsorvex-vs12-test\n";
  // The size passed counts the terminator: a 64-byte name field less the 6 bytes of "LAN - "
  // leaves 58, which is 57 bytes of name and the zero.
  for (const LanCut& k : lan_cuts(58)) {
    write_file(head + k.text + "\n2 4 0\n");
    HalcynLauncherCNetplayLobbyEntry e;
    ASSERT_EQ(t->list_get(t->context, 0, &e), 1) << k.text;
    EXPECT_EQ(std::string(e.name), "LAN - " + k.kept) << k.text;
  }
}

// The host's own copies of names and texts into its fixed fields (room,
// host and guest names, endpoints, ids) cut the same way.
TEST(HostTextCopy, CutsOnACharacterBoundary) {
  for (const size_t size : {16u, 64u}) {
    for (const LanCut& k : lan_cuts(size)) {
      // The field starts full of 'x' rather than zeros, so a copy that forgot the terminator would
      // not pass by luck.
      std::vector<char> field(size, 'x');
      hnh_copy(field.data(), size, k.text.c_str());
      EXPECT_EQ(std::string(field.data()), k.kept) << k.text;
    }
  }
  // One byte has room for the terminator alone, so the two-byte character is dropped whole and the
  // result is an empty string.
  char one[1] = {'x'};
  hnh_copy(one, sizeof one, "\u00E9");
  EXPECT_EQ(one[0], 0);
}

TEST_F(LanModeRoom4List, ARoomHeardByBeaconAndFileIsListedOnce) {
  auto t = init4();
  ASSERT_NE(t, nullptr);
  const uint16_t port = (uint16_t)hnet_udp_find_free_port(30000 + (int)(getpid() * 17 % 20000), 20000);
  hnh_lan_set_beacon_port_for_test(port);
  t->pump(t->context);
  HNetLanBeacon* l = hnh_lan_beacon_listener_for_test();
  // The listener is already open and keeps its port. Clearing the override before the assertion
  // means a failure cannot leave it set.
  hnh_lan_set_beacon_port_for_test(0);
  ASSERT_NE(l, nullptr);
  HNetLanBeaconRoom b = {};
  // The key has to equal the id of the file's row, "lr4:" and the endpoint, because the two are
  // matched as one room.
  snprintf(b.key, sizeof b.key, "lr4:192.168.1.5:7777");
  snprintf(b.endpoint, sizeof b.endpoint, "192.168.1.5:7777");
  snprintf(b.game, sizeof b.game, "Sorvex Veloria");
  snprintf(b.version, sizeof b.version, "sorvex-vs12-test");
  snprintf(b.room_name, sizeof b.room_name, "Den");
  b.players = 3;
  b.max_players = 4;
  char text[512];
  const int n = hnet_lan_beacon_format_announce(&b, text, sizeof text);
  ASSERT_GT(n, 0);
  ASSERT_EQ(hnet_lan_beacon_listen_inject(l, text, (size_t)n), 1);
  write_file("HNET_LAN_ROOM_4\n192.168.1.5:7777\nSorvex Veloria\nsorvex-vs12-test\nDen\n3 4 0\n");
  ASSERT_EQ(t->list_count(t->context), 1);
  HalcynLauncherCNetplayLobbyEntry e;
  ASSERT_EQ(t->list_get(t->context, 0, &e), 1);
  EXPECT_STREQ(e.id, "lr4:192.168.1.5:7777");
}

}  // namespace
