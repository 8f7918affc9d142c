// The adapter's mod plan synchronisation: without mod operations (this
// game's table is null) a room that names packages is refused at launch;
// with a fake operations table, the published mod set ("(none)\n", too
// long online, too large for a LAN room), the lobby mod rows' file texts,
// the guest's adoption and launch gate, and download-all retrying the same
// package while a transfer runs; the offer supplier, installed with or
// without a table, and the transfer hooks only as a set of three.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/online/lobby/lobby_internal.h"
#include "nethost/host/halcyn_netplay_mods.h"
#include "nethost/lan/lan_room_file.h"
#include "platform/clock.h"
#include "tests/fakes/fake_ice_agent.h"
#include "tests/nethost/fake_mod_ops.h"
#include "tests/nethost/host/netplay_host_fixture.h"

namespace {

using hnh_test::game_config;
using hnh_test::HostFixture;
using hnh_test::pump_until;
using hnh_test::FakeMods;

HNetModPackage package(const char* id, const char* ver) { return hnh_test::mod_package(id, ver); }

// The fake operations work on the mods member, which they reach through the global g_fake_mods.
// Tests change mods or ops, start the adapter with with_ops() or game_config(), and then become
// host or guest with one of the helpers below.
class ModSync : public HostFixture {
 protected:
  FakeMods mods;
  HalcynNetplayModOps ops = hnh_test::fake_mod_ops();
  void SetUp() override {
    HostFixture::SetUp();
    hnh_test::g_fake_mods = &mods;
  }
  // The order matters: transfers and the fake agent go first, then the base class shuts the
  // adapter down, and g_fake_mods is cleared last so that a mod operation called during the
  // shutdown still finds its state.
  void TearDown() override {
    lobby_mod_xfer_forget();
    hnet_ice_set_agent_factory(nullptr);
    HostFixture::TearDown();
    hnh_test::g_fake_mods = nullptr;
  }
  // The config points at the fixture's own table, so extra operations must be put into ops before
  // the adapter is initialised with it. cosmetic_allow is this side's own list, different from the
  // "hud" that a host sends in the adoption test.
  halcyn_netplay_host_config with_ops() {
    halcyn_netplay_host_config c = game_config();
    c.mod_ops = &ops;
    c.cosmetic_allow = "hud-skin";
    return c;
  }
  // Makes this program a guest of a room hosted by "h1" with these caps.
  void GuestOf(const std::string& caps_json) {
    // Writes the lobby client's state directly, so the fake server knows of no such room and sends
    // nothing for it. The caps text is wrapped in a match_caps member, the form in which the
    // ingest call takes it here.
    HNetLobbyState* s = lobby_state();
    s->in_room = 1;
    s->is_host = 0;
    snprintf(s->host_player_id, sizeof s->host_player_id, "h1");
    hnet_lobby_ingest_match_caps(("{\"match_caps\":" + caps_json + "}").c_str());
  }
  // Hosts a room; the set_ready the lobby client then sends by itself ("" on failure).
  std::string HostedReady(const halcyn_netplay_host_config& c) {
    const HalcynLauncherCNetplayCallbacks* t = connect(c);
    char endpoint[64] = "0.0.0.0:7803";
    if (!t || t->create(t->context, "Room", endpoint, "", nullptr, 0, 2) != 0) return "";
    if (!pump_until(t, [&] { return t->in_lobby(t->context) != 0; })) return "";
    // in_lobby can turn true before the server has received the ready message, so its arrival is
    // waited for separately; back() would otherwise be called on a list that may be empty.
    if (!hnh_test::lobby_wait([&] { return fake_lobby_count_op(&lobby, "set_ready") >= 1; })) return "";
    return fake_lobby_messages(&lobby, "set_ready").back();
  }
  // Starts a two-seat room whose launch carries the given caps.
  const HalcynLauncherCNetplayCallbacks* Launch(const halcyn_netplay_host_config& c, const std::string& caps) {
    {
      // Set before connecting, so that the launch sent after request_start already carries these
      // caps.
      std::lock_guard<std::mutex> lock(lobby.mu);
      lobby.script.launch_caps = caps;
    }
    const HalcynLauncherCNetplayCallbacks* t = connect(c);
    if (!t) return nullptr;
    char endpoint[64] = "0.0.0.0:7802";
    if (t->create(t->context, "Room", endpoint, "", nullptr, 0, 2) != 0) return nullptr;
    if (!pump_until(t, [&] { return t->in_lobby(t->context) != 0; })) return nullptr;
    fake_lobby_add_member(&lobby, "p-kai", "Kai", 1, 1);
    if (!pump_until(t, [&] { return t->all_ready(t->context) != 0; })) return nullptr;
    if (t->request_start(t->context, nullptr) != 0) return nullptr;
    if (!pump_until(t, [&] { return t->launch_pending(t->context) != 0; })) return nullptr;
    return t;
  }
};

// A room that names packages can still be joined, listed and started without mod support; the stop
// comes at fill_launch. The row explains why, and the download calls report that nothing can be
// fetched.
TEST_F(ModSync, WithoutModOperationsAPackageRoomIsRefusedAndAPlainOneLaunches) {
  const HalcynLauncherCNetplayCallbacks* t =
      Launch(game_config(), "{\"v\":1,\"input_delay\":4,\"mod_plan\":[{\"id\":\"tracks\",\"ver\":\"3\"}]}");
  ASSERT_NE(t, nullptr);
  HalcynLauncherCNetplayLaunch r;
  EXPECT_EQ(t->fill_launch(t->context, &r), 0);
  EXPECT_STREQ(t->last_error(t->context), "mods_unsupported");
  HalcynLauncherCNetplayLobbyMod row;
  ASSERT_EQ(t->lobby_mods_get(t->context, 0, &row), 1);
  EXPECT_STREQ(row.status, "this build has no mod support");
  EXPECT_EQ(t->lobby_mods_download(t->context), -1);
  EXPECT_EQ(t->lobby_mods_can_download(t->context), 0);
  // Launch() initialises the adapter and connects anew, so the first session is shut down before
  // the second, whose caps have no mod_plan.
  halcyn_netplay_host_shutdown();

  t = Launch(game_config(), "{\"v\":1,\"input_delay\":4}");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->fill_launch(t->context, &r), 1) << t->last_error(t->context);
}

// The two texts are made differently. Online, empty lines and the "(none)" marker are dropped and
// the rest is joined with ';'. For a LAN room each newline simply becomes ';', so the two leading
// newlines give ";;" and the last one gives a trailing ';'.
TEST_F(ModSync, PublishedModSetTexts) {
  const halcyn_netplay_host_config config = with_ops();
  ASSERT_EQ(halcyn_netplay_host_init(&config), 0);
  struct Case {
    std::string local;
    const char* online;
    const char* lan;
  } cases[] = {
      {"(none)\n", "", "(none);"},
      {"\n\ntracks@3/a.trk\n\nmusic@1/b.ogg\n", "tracks@3/a.trk;music@1/b.ogg", ";;tracks@3/a.trk;;music@1/b.ogg;"},
      {std::string(600, 'x'), "", "(plan-too-large)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local.substr(0, 20));
    mods.set = c.local;
    HNetMatchCaps caps;
    hnh_default_caps(&caps, nullptr);
    EXPECT_STREQ(caps.mod_set, c.online);
    EXPECT_STREQ(caps.mod_cosmetic_allow, "hud-skin");
    // The 600-character set cannot fit into these 512 bytes. The result is a marker text, not a
    // cut-off list, which could be taken for a complete set.
    char lan[512];
    hnh_fill_lan_mod_set(lan, sizeof lan);
    EXPECT_STREQ(lan, c.lan);
  }
  mods.plan = {package("tracks", "3")};
  mods.set = "tracks@3/a.trk\n";
  ::testing::internal::CaptureStderr();
  HNetMatchCaps caps;
  hnh_default_caps(&caps, nullptr);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(caps.mod_plan_count, 1);
  // One search text spans both log lines, so the package line has to follow the announcement
  // directly.
  EXPECT_NE(log.find("netplay: publishing mod plan (1 package(s)) - peers may join without these, but the match will "
                     "not start until they have them\nnetplay:   requires tracks@3 []\n"),
            std::string::npos);
}

TEST_F(ModSync, RowsListEveryFileTextOfTheirPackageAndTheInstallState) {
  mods.installed = {"music"};
  const HalcynLauncherCNetplayCallbacks* t = connect(with_ops());
  ASSERT_NE(t, nullptr);
  // The mod_set mixes entries on purpose. Row "tracks" collects a.trk and c.trk although music
  // stands between them; "tracks@" has no file and adds nothing; "trackset@1/z" merely begins with
  // the same letters and must not match.
  GuestOf("{\"v\":1,\"mod_plan\":[{\"id\":\"tracks\",\"ver\":\"3\",\"f\":\"src\"},{\"id\":\"music\",\"ver\":\"1\"}],"
          "\"mod_set\":\"tracks@3/a.trk;music@1/b.ogg;tracks@3/c.trk;tracks@;trackset@1/z\"}");
  ASSERT_EQ(t->lobby_mods_count(t->context), 2);
  HalcynLauncherCNetplayLobbyMod row;
  ASSERT_EQ(t->lobby_mods_get(t->context, 0, &row), 1);
  EXPECT_STREQ(row.id, "tracks");
  EXPECT_STREQ(row.files, "a.trk\nc.trk");
  EXPECT_STREQ(row.features, "src");
  EXPECT_STREQ(row.status, "not installed");
  EXPECT_EQ(row.installed, 0);
  ASSERT_EQ(t->lobby_mods_get(t->context, 1, &row), 1);
  EXPECT_EQ(row.installed, 1);
  // Two packages are named and music is installed, which leaves tracks as the one missing.
  EXPECT_EQ(t->lobby_mods_missing(t->context), 1);
  // Rows are 0 and 1, so index 2 is past the end and returns 0.
  EXPECT_EQ(t->lobby_mods_get(t->context, 2, &row), 0);
}

TEST_F(ModSync, GuestAdoptsTheHostSetOnceAndTheGateChecksIt) {
  const HalcynLauncherCNetplayCallbacks* t = connect(with_ops());
  ASSERT_NE(t, nullptr);
  // Makes the fake report that the local set differs from the host's, and it goes on doing so
  // after the set was applied. The second pump must therefore rely on the remembered set, not on
  // the outcome.
  mods.differs = 1;
  GuestOf("{\"v\":1,\"mod_set\":\"tracks@3/a.trk;music@1/b.ogg\",\"mod_cosmetic_allow\":\"hud\"}");
  t->pump(t->context);
  t->pump(t->context);
  ASSERT_EQ(mods.applied.size(), 1u);  // remembered: not applied again
  // The host's ';' separators come back as newlines, with one after the last entry too, which is
  // the local form of a mod set.
  EXPECT_EQ(mods.applied[0], "tracks@3/a.trk\nmusic@1/b.ogg\n");
  EXPECT_EQ(mods.allow.back(), "hud");
  // The gate asks for the difference afresh at each call: it refuses while the sets differ and
  // opens as soon as differs is 0, without another pump.
  EXPECT_EQ(hnh_room_mods_ready(), 0);
  EXPECT_STREQ(t->last_error(t->context), "mod_set_mismatch");
  mods.differs = 0;
  EXPECT_EQ(hnh_room_mods_ready(), 1);
}

// One transfer runs at a time. Download-all accepts the request while another is busy, keeps its
// place at the first missing package and tries again at each pump, moving on only once that
// package's own transfer has started and ended.
TEST_F(ModSync, DownloadAllDuringATransferRetriesTheSamePackage) {
  platform_clock_fake_begin(7'000'000'000'000ull);
  // The fake agent stands in for a real peer connection. Nothing completes a transfer in this
  // test, so each one stays in flight until it is cancelled.
  hnet_ice_set_agent_factory(fake_ice_agent_create);
  const HalcynLauncherCNetplayCallbacks* t = connect(with_ops());
  ASSERT_NE(t, nullptr);
  GuestOf("{\"v\":1,\"mod_plan\":[{\"id\":\"tracks\",\"ver\":\"3\"},{\"id\":\"music\",\"ver\":\"1\"}]}");
  ASSERT_EQ(t->lobby_mods_can_download(t->context), 1);
  // A package outside the room's plan takes the transfer slot, so the name in flight tells this
  // transfer from those that download-all starts.
  ASSERT_EQ(hnet_lobby_mod_request("skins", "1"), 0);  // a transfer is running
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(t->lobby_mods_download(t->context), 0);
  EXPECT_STREQ(hnet_lobby_mod_in_flight(), "skins");
  t->pump(t->context);
  EXPECT_STREQ(hnet_lobby_mod_in_flight(), "skins");
  hnet_lobby_mod_cancel();
  t->pump(t->context);
  EXPECT_STREQ(hnet_lobby_mod_in_flight(), "tracks");  // the first, not skipped
  // Progress is asked per row: 0 for tracks, which is in flight but has received nothing, and -1
  // for music, which is not being transferred.
  EXPECT_EQ(t->lobby_mods_progress_one(t->context, 0), 0);
  EXPECT_EQ(t->lobby_mods_progress_one(t->context, 1), -1);
  // Cancelling tracks after it has started counts as its turn, so the next pump goes on to music
  // and does not start tracks again.
  hnet_lobby_mod_cancel();
  t->pump(t->context);
  EXPECT_STREQ(hnet_lobby_mod_in_flight(), "music");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("netplay: downloading all 2 missing mod(s) from the host\n"), std::string::npos);
  EXPECT_NE(log.find("netplay: download-all 1/2: tracks\n"), std::string::npos);
  EXPECT_NE(log.find("netplay: download-all 2/2: music\n"), std::string::npos);
  // The last transfer ends while the fake clock is still in force, before the real one returns.
  hnet_lobby_mod_cancel();
  platform_clock_fake_end();
}

}  // namespace

namespace {

// The refusal is handed straight to the client's message handler, with no need for the fake server
// to send it. It shows how the message's id, ver and n become the row's id, version and name.
TEST_F(ModSync, NeedModsRefusalReachesTheTable) {
  const HalcynLauncherCNetplayCallbacks* t = connect(game_config());
  ASSERT_NE(t, nullptr);
  const std::string m =
      "{\"op\":\"need_mods\",\"mods\":[{\"id\":\"tracks\",\"ver\":\"3\",\"n\":\"Track pack\"}],\"can_transfer\":true}";
  lobby_handle_server_json(m.c_str(), m.size());
  ASSERT_EQ(t->need_mods_count(t->context), 1);
  HalcynLauncherCNetplayNeedMod row;
  ASSERT_EQ(t->need_mods_get(t->context, 0, &row), 1);
  EXPECT_STREQ(row.id, "tracks");
  EXPECT_STREQ(row.version, "3");
  EXPECT_STREQ(row.name, "Track pack");
  EXPECT_EQ(t->need_mods_get(t->context, 1, &row), 0);
  // The server offers a transfer, as the lobby client's own answer of 1 below shows, but the
  // adapter was started without mod operations and so answers 0 to the launcher.
  EXPECT_EQ(t->need_mods_can_transfer(t->context), 0);
  EXPECT_EQ(hnet_lobby_need_mods_can_transfer(), 1);
}

}  // namespace

namespace {

// Lists tracks twice to test that the offer removes repeats. Writing stops at max, and the return
// value is the number of rows filled.
int op_offer_rows(void*, HNetModPackage* rows, int max) {
  const char* ids[3] = {"tracks", "tracks", "music"};
  int n = 0;
  for (const char* id : ids)
    if (n < max) rows[n++] = package(id, "1");
  return n;
}
// A global because the operation is a plain function without access to the fixture. It outlives a
// test, so a test that changes it puts "b.trk" back.
std::string g_tracks_missing = "b.trk";  // what the "tracks" package lacks
// Gives the package's missing files as text. An empty text, as for music, means that nothing is
// missing, and the offer then leaves out the "nf" member.
int op_offer_files(void*, HNetModPackage* row, char* out, int size) {
  snprintf(out, (size_t)size, "%s", strcmp(row->id, "tracks") == 0 ? g_tracks_missing.c_str() : "");
  return 1;
}

TEST_F(ModSync, TheOfferRidesOnSetReadyWithEachIdOnce) {
  ops.offer_rows = op_offer_rows;
  ops.offer_row_files = op_offer_files;
  const std::string m = HostedReady(with_ops());
  EXPECT_NE(m.find(",\"mod_offer\":{\"pkgs\":[{\"id\":\"tracks\",\"ver\":\"1\",\"n\":\"\",\"f\":\"\",\"nf\":\"b.trk\"},"
                   "{\"id\":\"music\",\"ver\":\"1\",\"n\":\"\",\"f\":\"\"}]}"),
            std::string::npos)
      << m;
}

// Without mod operations the supplier is still in, and the offer names nothing.
TEST_F(ModSync, WithoutModOperationsTheOfferIsEmpty) {
  // The whole message is compared: mod_offer must be present with an empty list, not left out.
  EXPECT_EQ(HostedReady(game_config()), "{\"op\":\"set_ready\",\"ready\":true,\"mod_offer\":{\"pkgs\":[]}}");
}

// Never called by the test, which only initialises and shuts down; the hooks just have to be
// non-null to complete the set.
int op_export(const char*, const char*, uint8_t**, uint32_t*, char*, size_t, char*, size_t, void*) { return 0; }
void op_free(uint8_t*) {}

// The transfer hooks go in only as the set of three, and init says which.
TEST_F(ModSync, InitSaysWhetherThisBuildCanMoveMods) {
  HalcynNetplayModOps all = ops;  // the fake table has only the install operation
  all.transfer_export = op_export;
  all.transfer_free = op_free;
  // The second case has one hook of the three and must be reported like a table with none, so a
  // partial set is not installed.
  const struct {
    const HalcynNetplayModOps* ops;
    const char* line;
  } cases[] = {
      {nullptr, "netplay: built without mod support; this build cannot send or receive mods\n"},
      {&ops, "netplay: the mod runtime supplied no transfer hooks; this build cannot send or receive mods\n"},
      {&all, "netplay: mod transfer hooks installed (this build can send and receive mods)\n"},
  };
  for (const auto& c : cases) {
    halcyn_netplay_host_config config = game_config();
    config.mod_ops = c.ops;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(halcyn_netplay_host_init(&config), 0);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // The text "netplay: mod transfer" begins the success line alone, so this also checks that the
    // other two cases do not claim support.
    EXPECT_EQ(log.find("netplay: mod transfer") != std::string::npos, c.ops == &all) << log;
    halcyn_netplay_host_shutdown();
  }
}

}  // namespace

namespace {

// Pumps n times, then counts the set_ready messages the fake lobby got:
// all that the pumps sent, as a marker sent after them on the same stream
// (which the fake ignores) arrived behind them.
int set_ready_after(const HalcynLauncherCNetplayCallbacks* t, FakeLobby* lobby, int pumps) {
  for (int i = 0; i < pumps; i++) t->pump(t->context);
  // Markers of earlier calls stay in the fake's list, so the wait is for one more than the count
  // so far.
  const int markers = fake_lobby_count_op(lobby, "test_marker");
  EXPECT_EQ(hnet_lobby_send_text("{\"op\":\"test_marker\"}"), 0);
  // Waits without pumping: a pump here would add to the sixty that the caller is counting.
  EXPECT_TRUE(hnh_test::lobby_wait([&] { return fake_lobby_count_op(lobby, "test_marker") > markers; }))
      << "the marker never arrived";
  return fake_lobby_count_op(lobby, "set_ready");
}

// Counted in guest pumps, the checks fall at 60, 120 and 180. The first sends the offer, the
// second finds it unchanged, and the third sends it again because the missing file list became
// empty after the second. The pumps that connect() made before the guest state was set do not
// count.
TEST_F(ModSync, AGuestReannouncesItsOfferEverySixtiethPumpOnlyWhenItChanged) {
  ops.offer_rows = op_offer_rows;
  ops.offer_row_files = op_offer_files;
  g_tracks_missing = "b.trk";
  const HalcynLauncherCNetplayCallbacks* t = connect(with_ops());
  ASSERT_NE(t, nullptr);
  GuestOf("{\"v\":1}");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(set_ready_after(t, &lobby, 59), 0);
  EXPECT_EQ(set_ready_after(t, &lobby, 1), 1);  // the first offer primes
  EXPECT_EQ(set_ready_after(t, &lobby, 60), 1);  // unchanged: nothing sent
  g_tracks_missing = "";                            // the missing file arrived
  EXPECT_EQ(set_ready_after(t, &lobby, 59), 1);
  EXPECT_EQ(set_ready_after(t, &lobby, 1), 2);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The first and last match are the same, so the text occurs at most once: the priming offer is
  // sent without this log line. The next check rules out that it is absent.
  EXPECT_EQ(log.find("re-announcing"), log.rfind("re-announcing")) << log;
  EXPECT_NE(log.find("netplay: mod files changed; re-announcing the offer\n"), std::string::npos) << log;
  const std::string m = fake_lobby_messages(&lobby, "set_ready").back();
  // With no file missing, the "nf" member is gone from the tracks entry.
  EXPECT_NE(m.find("{\"id\":\"tracks\",\"ver\":\"1\",\"n\":\"\",\"f\":\"\"}"), std::string::npos) << m;
  EXPECT_NE(m.find("\"ready\":false"), std::string::npos) << m;  // the local ready state, unchanged

  lobby_state()->is_host = 1;  // a host offers nothing of its own
  EXPECT_EQ(set_ready_after(t, &lobby, 120), 2);
  g_tracks_missing = "b.trk";
}

// A LAN room carries the host's local mod set, ';'-separated, and the host's
// settings refresh it.
TEST_F(ModSync, ALanRoomCarriesTheLocalModSet) {
  halcyn_netplay_host_config c = with_ops();
  // The config keeps a bare pointer to this text, so the string must live as long as the config is
  // used. The file lies in the scratch folder that the fixture removes.
  const std::string path = (dir / "lan-room.txt").string();
  c.room_file = path.c_str();
  ASSERT_EQ(halcyn_netplay_host_init(&c), 0);
  const HalcynLauncherCNetplayCallbacks* t = halcyn_netplay_host_callbacks();
  // No newline after the last entry, so the LAN text ends without ';'. Compare the trailing ';' in
  // the published texts above.
  mods.set = "tracks@3/a.trk\nmusic@1/b.ogg";
  char endpoint[64] = "127.0.0.1:7805";
  // The 1 near the end asks for a LAN room, where the online tests pass 0. No lobby connection is
  // needed, since the room is published through the file.
  ASSERT_EQ(t->create(t->context, "Den", endpoint, "", nullptr, 1, 2), 0);
  HNetLanLobbyRoom r;
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
  EXPECT_STREQ(r.caps, "tracks@3/a.trk;music@1/b.ogg");
  EXPECT_EQ(mods.allow.back(), "(null)");  // the host's allow list is cleared

  mods.set = "tracks@4/a.trk";
  EXPECT_EQ(t->push_match_caps(t->context), 0);
  // The file is read again because push_match_caps rewrites it from the current local set;
  // tracks@4 must replace the old text, not be added to it.
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
  EXPECT_STREQ(r.caps, "tracks@4/a.trk");
  t->leave(t->context);
}

}  // namespace
