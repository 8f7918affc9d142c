// Mods in the adapter's two-seat LAN room: the room's caps view (its plan
// text parsed into package rows, read from the room copy or the room file)
// answers every slot that reads the match caps, a guest adopts the room's
// mod set, and an armed LAN launch is refused unless the local mods match
// it: "mods_unsupported" without mod operations (this game's table is
// null), "mod_set_mismatch" when the fake mod runtime says they differ.
#include <cstring>
#include <string>

#include "net/online/lobby/lobby.h"
#include "nethost/host/halcyn_netplay_mods.h"
#include "tests/nethost/fake_mod_ops.h"
#include "tests/nethost/host/lan_mode_fixture.h"

namespace {

using hnh_test::FastClock;
using hnh_test::pump_until;

class LanModeMods : public hnh_test::LanModeFixture {
 protected:
  hnh_test::FakeMods mods;
  HalcynNetplayModOps ops = hnh_test::fake_mod_ops();
  void SetUp() override {
    LanModeFixture::SetUp();
    hnh_test::g_fake_mods = &mods;
  }
  void TearDown() override {
    LanModeFixture::TearDown();
    hnh_test::g_fake_mods = nullptr;
  }
  const HalcynLauncherCNetplayCallbacks* init_with_ops() {
    halcyn_netplay_host_config c = hnh_test::game_config();
    c.mod_ops = &ops;
    return init(c);
  }
  // Seats "Rin" through the room file of a host that does not listen; the
  // file's room carries the plan text caps.
  bool join_file(const HalcynLauncherCNetplayCallbacks* t, const char* caps) {
    HNetLanLobbyRoom r = file_room("");
    snprintf(r.caps, sizeof r.caps, "%s", caps);
    hnet_lobby_set_display_name("Rin");
    if (hnet_lan_lobby_publish(path.c_str(), &r) != 0) return false;
    FastClock fast;
    return t->join(t->context, ("lan:" + free_endpoint()).c_str(), "", nullptr) == 0 && !g_hnh.joined_direct;
  }
  // The file's host starts session 9: the guest arms its launch.
  bool file_host_starts(const HalcynLauncherCNetplayCallbacks* t) {
    HNetLanLobbyRoom r;
    if (hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r) != 0) return false;
    r.started = 1;
    r.session_id = 9;
    return hnet_lan_lobby_publish(path.c_str(), &r) == 0 && t->launch_pending(t->context) == 1;
  }
};

TEST_F(LanModeMods, WithoutModOperationsAFileRoomNamingPackagesIsRefusedAtLaunch) {
  struct Case {
    const char* caps;
    int rows;
    int launches;
  } cases[] = {{"tracks@3/a.trk;music@1/b.ogg", 2, 0}, {"", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caps);
    auto t = init();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(join_file(t, c.caps));
    ASSERT_EQ(t->lobby_mods_count(t->context), c.rows);
    HalcynLauncherCNetplayLobbyMod row;
    if (c.rows) {
      ASSERT_EQ(t->lobby_mods_get(t->context, 0, &row), 1);
      EXPECT_STREQ(row.id, "tracks");
      EXPECT_STREQ(row.version, "3");
      EXPECT_STREQ(row.files, "a.trk");
      EXPECT_STREQ(row.status, "this build has no mod support");
      EXPECT_EQ(t->lobby_mods_missing(t->context), 2);
    }
    EXPECT_EQ(t->lobby_mods_can_download(t->context), 0);
    EXPECT_EQ(t->lobby_mods_download(t->context), -1);
    ASSERT_TRUE(file_host_starts(t));
    HalcynLauncherCNetplayLaunch l;
    EXPECT_EQ(t->fill_launch(t->context, &l), c.launches);
    if (c.launches) {
      EXPECT_EQ(l.session_id, 9u);
      EXPECT_EQ(l.players, 2);
    } else {
      EXPECT_STREQ(t->last_error(t->context), "mods_unsupported");
      EXPECT_EQ(t->launch_pending(t->context), 1);  // still armed: the launcher shows the error
    }
    halcyn_netplay_host_shutdown();
  }
}

TEST_F(LanModeMods, ThePlanTextGivesOnePackageRowPerWellFormedEntry) {
  std::string many, long_id = std::string(100, 'i'), long_ver = std::string(40, 'v');
  for (int i = 0; i < 17; i++) many += 'p' + std::to_string(i) + "@1/f;";
  struct Case {
    std::string text;
    int count;
    const char *id, *ver, *files;  // the first row
  } cases[] = {
      {"tracks@3/a.trk b.trk;music@1/x/y.ogg", 2, "tracks", "3", "a.trk"},
      {"noat/zz;bad@1;ok@2/q", 1, "ok", "2", "q"},
      {"", 0, "", "", ""},
      {many, 16, "p0", "1", "f"},
      {long_id + "@" + long_ver + "/f", 1, nullptr, nullptr, "f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HNetModPackage rows[HNET_MOD_PLAN_MAX];
    ASSERT_EQ(hnh_mod_set_rows(c.text.c_str(), rows, HNET_MOD_PLAN_MAX), c.count);
    if (!c.count) continue;
    EXPECT_EQ(std::string(rows[0].id), c.id ? c.id : long_id.substr(0, 95));
    EXPECT_EQ(std::string(rows[0].name), std::string(rows[0].id).substr(0, sizeof rows[0].name - 1));
    EXPECT_EQ(std::string(rows[0].ver), c.ver ? c.ver : long_ver.substr(0, 31));
    EXPECT_STREQ(rows[0].files, c.files);
  }
}

// A room-file guest's view follows the file: the packages, their file
// texts and the settings the host wrote last.
TEST_F(LanModeMods, AFileGuestsSlotsAnswerFromTheRoomFile) {
  auto t = init();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(join_file(t, "tracks@3/a.trk b.trk;tracks@3/c.trk"));
  ASSERT_EQ(t->lobby_mods_count(t->context), 2);
  HalcynLauncherCNetplayLobbyMod row;
  ASSERT_EQ(t->lobby_mods_get(t->context, 0, &row), 1);
  EXPECT_STREQ(row.features, "a.trk");  // the source: up to the first blank
  EXPECT_STREQ(row.files, "a.trk b.trk\nc.trk");
  EXPECT_EQ(t->lobby_mods_progress_one(t->context, 0), -1);
  HNetLanLobbyRoom r;
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
  r.rollback = 1;
  r.prediction = 7;
  r.caps[0] = 0;
  ASSERT_EQ(hnet_lan_lobby_publish(path.c_str(), &r), 0);
  EXPECT_EQ(t->rollback_get(t->context), 1);
  EXPECT_EQ(t->input_prediction_get(t->context), 7);
  EXPECT_EQ(t->lobby_mods_count(t->context), 0);
}

TEST_F(LanModeMods, ADirectGuestAdoptsTheHostsSetAndLaunchesOnlyWhenItMatches) {
  auto t = init_with_ops();
  ASSERT_NE(t, nullptr);
  hnh_test::PumpedHost ph;
  std::string ep;
  mods.differs = 1;
  ASSERT_TRUE(join_direct(t, &ph, &ep, "tracks@3/a.trk;music@1/b.ogg"));
  testing::internal::CaptureStderr();
  t->pump(t->context);
  t->pump(t->context);
  ASSERT_EQ(mods.applied.size(), 1u);  // remembered: not applied again
  EXPECT_EQ(mods.applied[0], "tracks@3/a.trk\nmusic@1/b.ogg\n");
  EXPECT_EQ(mods.allow.back(), "");  // a LAN room carries no allow list

  // The host changes its plan; this time the runtime cannot apply it.
  mods.apply_result = 1;
  snprintf(ph.room.caps, sizeof ph.room.caps, "tracks@4/a.trk");
  ASSERT_EQ(hnet_lan_direct_host_notify_caps(ph.host, &ph.room), 0);
  EXPECT_TRUE(pump_until(t, [&] { return mods.applied.size() == 2; }));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("netplay: matched the host's mod configuration:\ntracks@3/a.trk\nmusic@1/b.ogg\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("netplay: cannot match the host's mod set: locked\n"), std::string::npos) << log;

  ASSERT_TRUE(host_starts(t, &ph));
  HalcynLauncherCNetplayLaunch l;
  EXPECT_EQ(t->fill_launch(t->context, &l), 0);
  EXPECT_STREQ(t->last_error(t->context), "mod_set_mismatch");
  EXPECT_EQ(mods.compared.back(), "tracks@4/a.trk\n");
  EXPECT_EQ(mods.applied.size(), 2u);  // the failed plan is not tried again
  mods.differs = 0;
  ASSERT_EQ(t->fill_launch(t->context, &l), 1);
  EXPECT_EQ(l.local_seat, 1);
  EXPECT_EQ(std::string(l.peer_endpoint), ep);
}

// A host's room follows its local mod set: a change reaches the room file
// and the seated guest at the next pump, and its own launch checks it.
TEST_F(LanModeMods, AHostRepublishesItsRoomWhenItsModSetChanges) {
  auto t = init_with_ops();
  ASSERT_NE(t, nullptr);
  mods.set = "tracks@3/a.trk";
  hnet_lobby_set_display_name("Aoi");
  std::string ep;
  ASSERT_TRUE(host_room(t, &ep));
  hnh_test::SeatedGuest g;
  ASSERT_TRUE(hnh_test::seat_guest(t, ep, &g));
  EXPECT_STREQ(g.room.caps, "tracks@3/a.trk");
  testing::internal::CaptureStderr();
  mods.set = "tracks@4/a.trk";
  t->pump(t->context);
  t->pump(t->context);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("netplay: mod configuration changed - republishing to the lobby\n"), std::string::npos) << log;
  HNetLanLobbyRoom r;
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
  EXPECT_STREQ(r.caps, "tracks@4/a.trk");
  EXPECT_TRUE(hnh_test::lobby_wait([&] {
    int32_t rtt;
    hnet_lan_direct_guest_pump(g.guest, &g.room, &rtt);
    return strcmp(g.room.caps, "tracks@4/a.trk") == 0;
  }));
  EXPECT_EQ(mods.allow.back(), "(null)");  // a LAN host keeps no allow list
  EXPECT_TRUE(mods.applied.empty());       // nor adopts its own plan

  ASSERT_EQ(t->request_start(t->context, nullptr), 0);
  ASSERT_EQ(t->launch_pending(t->context), 1);
  HalcynLauncherCNetplayLaunch l;
  ASSERT_EQ(t->fill_launch(t->context, &l), 1) << t->last_error(t->context);
  EXPECT_EQ(mods.compared.back(), "tracks@4/a.trk\n");
  EXPECT_EQ(l.local_seat, 0);
}

}  // namespace
