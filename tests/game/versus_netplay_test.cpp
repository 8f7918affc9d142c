// The online match glue short of a peer: whether netplay is wanted, the
// start's refusals (each leaving online versus off), the digest extra over
// the two blocks, the build identity, what a start, admission and stop hand
// a recording console session (caps, identity words, mod-set check across
// two course catalogs, the barrier's limits), and the online Mods table
// over a programmable Mods provider.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/run_frame.h"
#include "game/versus/versus_netplay_internal.h"
#include "game/versus/versus_shell.h"
#include "launcher/halcyn_launcher.h"
#include "base/crc32.h"
#include "runtime/rtl_frame.h"
#include "nethost/host/halcyn_netplay_internal.h"
#include "net/session.h"
#include "nethost/snes_netplay.h"
#include "framework/snes_osd.h"
#include "platform/clock.h"
#include "runtime/rtl_saves.h"
#include "game/features/course_library.h"
#include "tests/fakes/fake_console_netplay.h"
#include "tests/fakes/fake_mods_provider.h"
#include "tests/fakes/fake_netplay_table.h"
#include "tests/game/local_versus_seam.h"

namespace {

using cpt::ScopedEnv;

// The variable counts only when its whole value is "1". The "10" case would pass a check of the
// first character, and "true" one for any text. A launch record is enough by itself, with the
// variable unset.
TEST(NetplayGlue, NetplayIsWantedForALaunchOrExactlyOne) {
  HalcynLauncherCSettings settings = {};
  const struct {
    const char* value;
    bool wanted;
  } cases[] = {{"1", true}, {"10", false}, {"true", false}, {"0", false}, {"", false}, {nullptr, false}};
  for (const auto& c : cases) {
    ScopedEnv env("SNES_NET_ENABLE", c.value);
    EXPECT_EQ(SorvexNetplayWanted(&settings), c.wanted) << (c.value ? c.value : "(unset)");
  }
  ScopedEnv env("SNES_NET_ENABLE", nullptr);
  settings.netplay_launch.launched = 1;
  EXPECT_TRUE(SorvexNetplayWanted(&settings));
}

TEST(NetplayGlue, BuildIdentityIsSixtyFourHexDigits) {
  const std::string id = SorvexNetplayBuildIdentity();
  ASSERT_EQ(id.size(), 64u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
}

// Starts every test from the same environment: the netplay variables are unset, whatever the shell
// running the tests had set, and a local versus session exists. The variables come back last in
// TearDown, after the online state, the local session and the multitap have been switched off.
struct NetplayStart : testing::Test {
  ScopedStockCourses courses;
  std::vector<std::unique_ptr<ScopedEnv>> env;
  void SetUp() override {
    for (const char* n : {"SNES_NET_SLOT", "SNES_NET_SLOTS", "SNES_NET_MODE", "SORVEX_NET_ASPECT",
                          "SORVEX_TEST_ONLINE_FIXTURE", "SNES_NETPLAY", "SNES_NET_TRANSPORT"})
      env.push_back(std::make_unique<ScopedEnv>(n, nullptr));
    shell_local_versus(0x0002000100000000ull);
  }
  void TearDown() override {
    SorvexOnlineEnd();
    SorvexNetplayForgetLossForTest();  // a silent peer's match would leave the process playing alone
    SorvexLocalDisable();
    RtlSetMultitap(1, false);
    unset_to(0);
  }
  // The ScopedEnv stays in the vector, so the value holds until unset_to drops it and not just
  // until this call returns.
  void set(const char* name, const char* value) { env.push_back(std::make_unique<ScopedEnv>(name, value)); }
  // Newest first, so a variable set twice comes back to its first value.
  void unset_to(size_t mark) {
    while (env.size() > mark) env.pop_back();
  }
};

// Each case breaks one rule of the start. Seats count from 0, so seat 2 of 2 is already out of
// range, and a match takes 2 to 4 seats, so 1 and 5 are the nearest wrong counts.
TEST_F(NetplayStart, RefusalsLeaveOnlineVersusOff) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> vars;
    int spectator;
  } cases[] = {
      {"aspect 3", {{"SORVEX_NET_ASPECT", "3"}}, 0},
      {"seat -1", {{"SNES_NET_SLOT", "-1"}}, 0},
      {"seat = count", {{"SNES_NET_SLOT", "2"}, {"SNES_NET_SLOTS", "2"}}, 0},
      {"count 1", {{"SNES_NET_SLOTS", "1"}, {"SNES_NET_SLOT", "0"}}, 0},
      {"count 5", {{"SNES_NET_SLOTS", "5"}}, 0},
      {"rollback off", {{"SNES_NET_MODE", "delay"}}, 0},
      {"fixture other", {{"SORVEX_TEST_ONLINE_FIXTURE", "other"}}, 0},
      {"spectator", {}, 1},
  };
  for (const auto& c : cases) {
    // Remembers how many variables the fixture itself holds. Only those added by this case are
    // dropped at the end, so one case's bad value can't cause the refusal of the next.
    const size_t mark = env.size();
    for (const auto& [n, v] : c.vars) set(n, v);
    HalcynLauncherCSettings settings = {};
    if (c.spectator) {
      // Only a lobby's launch record can seat a spectator.
      HalcynLauncherCNetplayLaunch& l = settings.netplay_launch;
      l.launched = 1, l.players = 2, l.seat_capacity = 2, l.rollback = 1, l.spectator = 1, l.relay_seat = 1;
      l.session_variant = 1;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SorvexNetplayStart(&settings)) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[sorvex-netplay] start refused"), std::string::npos) << c.what << "\n" << err;
    EXPECT_FALSE(SorvexOnlineEnabled()) << c.what;
    unset_to(mark);
  }
}

// The online block, the frame loop's place and the local session: a load
// that missed the place (another frame end, RAM still equal) must show.
TEST_F(NetplayStart, DigestExtraCoversBothBlocksAndTheFramePlace) {
  SorvexOnlineBeginPlayers(1, 0, 2);
  uint8_t online[kSorvexOnlineBlockSize];
  SorvexOnlineSave(online);
  std::vector<uint8_t> local(SorvexLocalSaveSize());
  ASSERT_FALSE(local.empty());
  ASSERT_TRUE(SorvexLocalSave(local.data(), (uint32_t)local.size()));
  const SorvexFrameState keep = g_sorvex_frame;
  // Widened to three 64-bit words, because the digest covers them in that size. The size and order
  // of the words are part of the result, so two peers must feed them in alike.
  const uint64_t place[3] = {keep.initialized, keep.resume_pc, keep.next_frame_master};
  // One running CRC over three pieces: it starts from all ones, takes the online block, the frame
  // place and the local session in that order, and is inverted only once at the end. Another order
  // or an inversion in between would give another value.
  uint32_t crc = crc32_update(0xFFFFFFFFu, online, sizeof online);
  crc = crc32_update(crc, place, sizeof place);
  const uint32_t want = ~crc32_update(crc, local.data(), local.size());
  EXPECT_EQ(SorvexNetplayDigestExtra(), want);
  g_sorvex_frame.next_frame_master += 1;
  EXPECT_NE(SorvexNetplayDigestExtra(), want) << "frame end";
  // Restores the frame state between changes, so that each difference comes from a single field.
  // The equality checked further down proves that the digest returns to its first value.
  g_sorvex_frame = keep;
  g_sorvex_frame.resume_pc ^= 0x10;
  EXPECT_NE(SorvexNetplayDigestExtra(), want) << "resume PC";
  g_sorvex_frame = keep;
  EXPECT_EQ(SorvexNetplayDigestExtra(), want);
  SorvexOnlineEnterVs();  // the online block changes, so must the digest
  EXPECT_NE(SorvexNetplayDigestExtra(), want);
}

TEST_F(NetplayStart, FourSeatsFromSeatZeroRunAsTheLanHubWithTheMultitap) {
  TempDir dir;
  const std::string here = std::filesystem::current_path().string();
  // The save root the start picks is relative ("saves/netplay/sorvex"), so the folders are made in
  // the temporary directory and not where the tests were started.
  std::filesystem::current_path(dir.path);
  set("SNES_NET_SLOTS", "4");
  set("SNES_NET_SLOT", "0");
  set("SNES_NET_TRANSPORT", "lan");
  set("SNES_NET_BIND", "127.0.0.1:0");
  HalcynLauncherCSettings settings = {};
  testing::internal::CaptureStderr();
  const bool started = SorvexNetplayStart(&settings);
  // Everything about the running match is read before the stop, which ends the online state. The
  // checks wait until the roots and the working directory are restored, since a failing ASSERT
  // leaves the test at once.
  const bool multitap = RtlGetMultitap(1);
  const std::string transport = snes_netplay_transport_name();
  const int seats = snes_netplay_slot_count();
  const std::string identity = SorvexNetplayIdentity();
  const std::string save_root = RtlSaveRoot();
  SorvexNetplayStop();
  const std::string err = testing::internal::GetCapturedStderr();
  RtlSetSaveRoot(nullptr);
  RtlSetQuickSaveRoot(nullptr);
  std::filesystem::current_path(here);
  ASSERT_TRUE(started) << err;
  EXPECT_TRUE(multitap);
  EXPECT_EQ(transport, "lan");
  EXPECT_EQ(seats, 4);
  EXPECT_NE(err.find("slot=0 input_player=-1"), std::string::npos) << err;
  EXPECT_NE(err.find("bind=127.0.0.1:0 peer=\n"), std::string::npos) << "the hub has no peer endpoint\n" << err;
  EXPECT_EQ(save_root, "saves/netplay/sorvex");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("saves/netplay")));
  // The identity starts with the rule version and the build, then the catalog. rfind with position
  // 0 only looks at the very start of the text, so this is a prefix check.
  const std::string base = "sorvex-vs12;build=" + std::string(SorvexNetplayBuildIdentity()) + ";catalog=";
  EXPECT_EQ(identity.rfind(base, 0), 0u) << identity;
  // No peer has connected, so no execution profile was agreed and the startup part still reads
  // "pending".
  EXPECT_NE(identity.find(";portable-scalar-v1;aspect=1;players=4;startup=pending"), std::string::npos) << identity;
  EXPECT_NE(err.find("[sorvex-netplay] final tick=0 confirmed=0 episodes=0 resim=0 desync=0\n"), std::string::npos)
      << err;
  EXPECT_FALSE(SorvexOnlineEnabled()) << "the stop ends the online state";
}

// ---- Over a recording console session ------------------------------------------

constexpr const char* kModsetMismatch =
    "The host's build, course packs, viewport or execution profile differ from this side's";

// Puts a recording console session in place of the network one. It keeps what the glue hands over
// (slots, capability words, hooks, identity) and lets a test choose what the barrier answers. The
// course salt, the resume flag and the save roots outlive a single match, so TearDown resets them
// too.
struct NetplayRecorded : NetplayStart {
  FakeConsoleNetplay console;
  TempDir dir;
  std::string here;
  void SetUp() override {
    NetplayStart::SetUp();
    here = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path);  // the start makes its save folders here
  }
  void TearDown() override {
    SorvexTracksSetIdentitySaltForTest(nullptr);
    SorvexTracksSetActiveForTest(false);
    SorvexNetplaySetResume(false);
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
    // Leaves the temporary directory before the dir member is destroyed after TearDown, so the
    // process is not standing in it by then.
    std::filesystem::current_path(here);
    NetplayStart::TearDown();
  }
  // A start and, when `settle`, the peers agreeing on the profile as the
  // session would report it; stderr is swallowed.
  bool start(const HalcynLauncherCSettings& settings, bool settle = true) {
    testing::internal::CaptureStderr();
    const bool ok = SorvexNetplayStart(&settings);
    // Plays the session's part by calling the hook the start registered. The two numbers are
    // sample values which the identity later shows as "7:1234abcd". A start that failed or
    // registered no hook skips this.
    if (ok && settle && console.settled) console.settled(7, 0x1234ABCDu);
    testing::internal::GetCapturedStderr();
    return ok;
  }
  void stop() {
    testing::internal::CaptureStderr();
    SorvexNetplayStop();
    testing::internal::GetCapturedStderr();
  }
  static HalcynLauncherCSettings from_lobby() {
    HalcynLauncherCSettings settings = {};
    HalcynLauncherCNetplayLaunch& l = settings.netplay_launch;
    // A launch that the start accepts: two seats with rollback, mask 3 for seats 0 and 1, and this
    // side in seat 1. Tests change nothing in it, so a start from it differs from the default one
    // only in coming from a lobby.
    l.launched = 1, l.players = 2, l.seat_capacity = 2, l.rollback = 1, l.local_seat = 1, l.seat_mask = 3;
    l.session_variant = 2;
    return settings;
  }
};

TEST_F(NetplayRecorded, StartHandsTheSessionItsProfileHooksAndIdentity) {
  ASSERT_TRUE(start({}, false));
  ASSERT_EQ(console.starts.size(), 1u);
  EXPECT_EQ(console.starts[0].slots, 2);
  EXPECT_EQ(console.starts[0].rollback, 1);
  // No machine tables here: no machine bit beside bit 0.
  const uint32_t caps[5] = {0xF2060001u, SorvexNetplayCpuFeatures(), 1, 1, 1};
  // Compared word by word so that a failure names the word that differs. The second word depends
  // on the processor the test runs on and is therefore asked of the glue.
  for (int i = 0; i < 5; i++) EXPECT_EQ(console.caps[i], caps[i]) << "word " << i;
  EXPECT_NE(console.settled, nullptr);
  EXPECT_NE(console.replay, nullptr);
  ASSERT_NE(console.extra, nullptr);
  EXPECT_EQ(console.extra(), SorvexNetplayDigestExtra());
  EXPECT_EQ(console.modset_check, nullptr) << "the mod set waits for the profiles to settle";
  const std::string pending = SorvexNetplayIdentity();
  // ";startup=pending" is 16 characters. The length is checked first because compare would throw
  // if its start position lay past the end of a shorter text.
  ASSERT_EQ(pending.size() > 16 && pending.compare(pending.size() - 16, 16, ";startup=pending"), 0) << pending;

  console.settled(7, 0x1234ABCDu);
  const std::string settled = SorvexNetplayIdentity();
  // Settling replaces only the last 7 characters, the word "pending", with the agreed number in
  // decimal and the hash in lower-case hex. The rest of the identity stays as it was at the start.
  EXPECT_EQ(settled, pending.substr(0, pending.size() - 7) + "7:1234abcd");
  const char* build = SorvexNetplayBuildIdentity();
  EXPECT_EQ(console.build_word, ~crc32_compute(build, strlen(build)));
  // The content word is computed from the settled text, not the pending one, so it covers the
  // agreed profile too. The build word covers the build identity alone, which lets the two be
  // compared separately.
  EXPECT_EQ(console.content_word, ~crc32_compute(settled.data(), settled.size()));
  EXPECT_EQ(console.modset_text, settled);

  stop();
  EXPECT_EQ(console.shutdowns, 1);
  EXPECT_EQ(console.extra, nullptr) << "the stop removes the digest extra";
  EXPECT_EQ(console.caps[0], 0u) << "and clears the profile";
  EXPECT_EQ(console.settled, nullptr);
}

// Two peers whose enabled course packs differ: each start's compatibility
// text names its own catalog, and the check refuses the other's with the
// message (an agreeing peer passes).
TEST_F(NetplayRecorded, PeersOfAnotherCourseCatalogGetTheModSetMessage) {
  // The test hooks switch the course packs on and mix a salt into the catalog's identity. Two
  // salts thus act as two sets of packs without installing either.
  SorvexTracksSetActiveForTest(true);
  SorvexTracksSetIdentitySaltForTest("packs of the host");
  ASSERT_TRUE(start({}));
  const std::string host = console.modset_text;
  stop();
  SorvexTracksSetIdentitySaltForTest("packs of the guest");
  ASSERT_TRUE(start({}));
  const std::string guest = console.modset_text;
  ASSERT_NE(host, guest);
  // Both texts agree up to ";catalog=", so build and rule version are the same and the refusal
  // below can only come from what follows.
  EXPECT_EQ(host.substr(0, host.find(";catalog=")), guest.substr(0, guest.find(";catalog=")));
  EXPECT_NE(host.find(";catalog="), std::string::npos);
  // The guest's own text with the last hex digit changed, 1234abcd to 1234abce. The catalog still
  // agrees here, which shows that the profile is compared as well.
  const std::string other_profile = guest.substr(0, guest.rfind(':')) + ":1234abce";
  const struct {
    const char* what;
    const char* peer;
    int answer;
  } cases[] = {
      {"the same catalog", guest.c_str(), 0},
      {"another catalog", host.c_str(), 1},
      {"another execution profile", other_profile.c_str(), 1},
      {"no text", nullptr, 1},
  };
  // The second start is still running, so the guest's text is the local one and must pass. An
  // answer of 0 leaves the message empty; 1 comes with the full sentence, and a peer that sent no
  // text at all is refused too.
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(console.check_modset(c.peer, &message), c.answer) << c.what;
    EXPECT_EQ(message, c.answer ? kModsetMismatch : "") << c.what;
  }
  // The answer travels whole in the session's answer text, and the driver
  // ends the sentence after it.
  EXPECT_LT(strlen(kModsetMismatch), size_t(HNET_MODSET_ACK_TEXT));
  EXPECT_NE(kModsetMismatch[strlen(kModsetMismatch) - 1], '.');
  stop();
}

// Each admission asks the barrier with the 10,000 ms peer-loss and
// 30,000 ms connect limits, the launch's origin and a sampler over the pad.
TEST_F(NetplayRecorded, AdmissionPassesTheBarrierItsLimitsAndThePad) {
  const struct {
    const char* what;
    HalcynLauncherCSettings settings;
    int launched;
  } cases[] = {{"from the environment", {}, 0}, {"from the lobby", from_lobby(), 1}};
  for (const auto& c : cases) {
    console.admissions.clear();
    ASSERT_TRUE(start(c.settings)) << c.what;
    int running = 1;
    EXPECT_TRUE(SorvexNetplayAdmit(0x0A5, &running)) << c.what;
    // The barrier now says no. The admission must pass that answer on, yet still have asked with
    // the same limits and origin as the admission before it.
    console.admit = false;
    EXPECT_FALSE(SorvexNetplayAdmit(0x90F, &running)) << c.what << ": the barrier's answer";
    console.admit = true;
    ASSERT_EQ(console.admissions.size(), 2u) << c.what;
    for (const auto& a : console.admissions) {
      EXPECT_EQ(a.launched, c.launched) << c.what;
      EXPECT_EQ(a.peer_gone_ms, 10000u) << c.what;
      EXPECT_EQ(a.connect_timeout_ms, 30000u) << c.what;
    }
    // The fake calls the sampler it was given, so each record must hold the pad word of its own
    // admission. A sampler that kept the first word would show 0x0A5 twice.
    EXPECT_EQ(console.admissions[0].sampled, 0x0A5) << c.what;
    EXPECT_EQ(console.admissions[1].sampled, 0x90F) << c.what;
    EXPECT_TRUE(console.silence_asked.empty()) << c.what << ": silence matters only once the load failed";
    stop();
  }
  // The lobby case ran last, so the newest start must carry seat 1 from its launch record.
  EXPECT_EQ(console.starts.back().slot, 1) << "the lobby's seat";
  EXPECT_TRUE(SorvexNetplayResume()) << "a lobby-started stop reopens the launcher";
}

// A silent link: nothing below a second, then one line a second counting
// down the 10,000 ms wait, and its end, once. From the environment the
// program then plays on alone from the title, which shows the reason; from
// the lobby the launcher reopens with the reason as the lobby's error.
TEST_F(NetplayRecorded, SilentPeerIsCountedDownThenTheMatchEndsWithTheReason) {
  const std::string ended = "Match ended: no word from player 2 for 10 s";
  // The steps run in this order within one match, because whether a line is printed depends on the
  // one before. The time left is 10 less the whole seconds of silence: 1000 ms gives 9, 3001 ms
  // gives 7 and 9999 ms gives 1, while 1500 ms is still in the second already reported.
  const struct {
    uint32_t silent_ms;
    const char* line;  // "" none
  } steps[] = {
      {999, ""},
      {1000, "[sorvex-netplay] Connection to player 2 lost - waiting 9 s\n"},
      {1500, ""},  // the same second
      {3001, "[sorvex-netplay] Connection to player 2 lost - waiting 7 s\n"},
      {9999, "[sorvex-netplay] Connection to player 2 lost - waiting 1 s\n"},
      {10000, "[sorvex-netplay] Match ended: no word from player 2 for 10 s\n"},
      {12000, ""},  // said once
  };
  ASSERT_TRUE(start({}));
  for (const auto& s : steps) {
    console.silent_ms = s.silent_ms;
    int running = 1;
    testing::internal::CaptureStderr();
    SorvexNetplayAdmit(0, &running);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), s.line) << s.silent_ms << " ms";
  }
  stop();
  EXPECT_FALSE(SorvexNetplayResume());
  // The request to return to the title is handed out once and cleared by the asking, so the second
  // call finds nothing. A repeated answer would send the run back to the title again and again.
  EXPECT_TRUE(SorvexNetplayTakeTitleReturn());
  EXPECT_FALSE(SorvexNetplayTakeTitleReturn()) << "once";
  {
    // The environment still asks for netplay, as it did for the lost match. The remembered loss
    // must outweigh it, or the title run would start waiting for the same silent player. A new
    // lobby launch is an explicit wish and outweighs the loss.
    ScopedEnv wanted("SNES_NET_ENABLE", "1");
    HalcynLauncherCSettings none = {};
    EXPECT_FALSE(SorvexNetplayWanted(&none)) << "the title run plays alone";
    HalcynLauncherCSettings launch = from_lobby();
    EXPECT_TRUE(SorvexNetplayWanted(&launch)) << "a launch from the lobby still starts a match";
  }
  testing::internal::CaptureStderr();
  // Called twice on purpose: the expected text holds the line a single time, so the second call
  // must print nothing.
  SorvexNetplayShowEnded();
  SorvexNetplayShowEnded();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[sorvex-netplay] back at the title: " + ended + "\n");
  // Clears the remembered loss, which otherwise carries over from the first match into the lobby
  // match below.
  SorvexNetplayForgetLossForTest();

  // The link that comes back starts the count anew.
  ASSERT_TRUE(start(from_lobby()));
  // The middle value is what matters. Without the zero, the second 2000 ms would fall into the
  // second already reported and print nothing; the link coming back makes the 8 s line appear
  // again.
  for (uint32_t ms : {2000u, 0u, 2000u}) {
    console.silent_ms = ms;
    int running = 1;
    testing::internal::CaptureStderr();
    SorvexNetplayAdmit(0, &running);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              ms ? "[sorvex-netplay] Connection to player 2 lost - waiting 8 s\n" : "");
  }
  console.silent_ms = 10000;
  int running = 1;
  testing::internal::CaptureStderr();
  SorvexNetplayAdmit(0, &running);
  testing::internal::GetCapturedStderr();
  stop();
  EXPECT_TRUE(SorvexNetplayResume()) << "the launcher reopens";
  EXPECT_FALSE(SorvexNetplayTakeTitleReturn());
  // A lobby match leaves its reason in the host's runtime error, for the launcher to show, and
  // asks for no return to the title.
  EXPECT_EQ(std::string(g_hnh.runtime_error), ended);
  halcyn_netplay_host_set_runtime_error("");
  SorvexNetplayForgetLossForTest();
  snes_osd_reset_for_test();  // the lines went on the display too
}

// The machine set rides in the profile exchange as a capability bit (its
// count): a settled profile of another bit means the other side offers
// other machines. That refusal is one line with what this side offers,
// tells the session to start no rollback driver, sets no identity or mod
// set to compare, ends the match at the next admission, prints no totals at
// the stop and leaves the reason for the title the run returns to (or the
// launcher's code for a lobby match). A mod-set refusal (builds,
// course packs) has its own line; other ends say nothing here.
TEST_F(NetplayRecorded, RefusalsSayWhyInOneLineAndTheTitleShowsAMachineMismatch) {
  // An image of zeros with the right size is enough to build the tables of the cartridge's own
  // machines. They belong to the process, so the end of this test frees them.
  const std::vector<uint8_t> stock(0x80000);
  ASSERT_EQ(SorvexLocalStockTables(stock.data(), stock.size()), 1);
  ASSERT_TRUE(start({}, false));
  // 00f has its four lowest bits set, one for each of the four machines. The capability word
  // checked below carries the count instead, as bit 4: 1 | 1 << 4 is 17.
  EXPECT_NE(std::string(SorvexNetplayIdentity()).find(";machines=00f;"), std::string::npos) << SorvexNetplayIdentity();
  EXPECT_EQ(console.caps[0], 0xF2060001u);
  EXPECT_EQ(console.caps[3], 1u | 1u << 4) << "the four machines' bit beside bit 0";
  const std::string modset = std::string("[sorvex-netplay] match refused: ") + kModsetMismatch + "\n";
  const struct {
    const char* refusal;
    bool ends;
    const std::string* said;
  } cases[] = {
      {"mod_set_mismatch", true, &modset}, {"mod_set_not_agreed", true, &modset}, {"stall_timeout", true, nullptr},
      {"", true, nullptr},                  {"mod_set_mismatch", false, nullptr},  // the match goes on
  };
  // All cases use the same running match. The last one repeats a mod-set refusal without ending
  // the match and must stay silent, so the line depends on both the reason and the end.
  for (const auto& c : cases) {
    console.refusal = c.refusal;
    console.ends = c.ends;
    int running = 1;
    testing::internal::CaptureStderr();
    SorvexNetplayAdmit(0, &running);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said ? *c.said : "") << c.refusal << (c.ends ? " ended" : "");
    EXPECT_EQ(running, c.ends ? 0 : 1);
  }
  // Puts the fake back to a barrier with nothing to report, so that the refusal that follows can
  // only come from the settled profile.
  console.ends = false;
  console.refusal = "";

  testing::internal::CaptureStderr();
  // 0 means that bit 0 was the only one both sides had, so no machine count matched. The return
  // value tells the session whether to start its driver: 0 here, 1 when the sets agree.
  EXPECT_EQ(console.settled(0, 0x1234ABCDu), 0) << "the session starts no driver";  // the offers shared only bit 0
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[sorvex-netplay] match refused: the two sides offer different machines (the vehicle packs are installed "
            "on one side only); this side offers the cartridge's four machines\n");
  EXPECT_EQ(console.build_word, 0u) << "no identity to compare";
  EXPECT_EQ(console.content_word, 0u);
  EXPECT_EQ(console.modset_check, nullptr) << "no mod set to compare";
  // The refused match must end inside the glue. If the count grew, the admission would have gone
  // to the barrier for a match that was already over.
  const size_t admits = console.admissions.size();
  int running = 1;
  EXPECT_FALSE(SorvexNetplayAdmit(0, &running));
  EXPECT_EQ(running, 0) << "the match ends";
  EXPECT_EQ(console.admissions.size(), admits) << "without asking the barrier again";
  testing::internal::CaptureStderr();
  SorvexNetplayStop();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no totals of a match that never ran";
  EXPECT_TRUE(SorvexNetplayTakeTitleReturn()) << "the run returns to the title";
  testing::internal::CaptureStderr();
  SorvexNetplayShowEnded();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[sorvex-netplay] back at the title: Match refused: the players' machines differ\n");
  EXPECT_FALSE(SorvexNetplayWanted(nullptr)) << "the title run plays on alone";
  SorvexNetplayForgetLossForTest();

  // The same set settles on its bit and the match goes on.
  ASSERT_TRUE(start({}, false));
  // 4 is the bit of the four-machine set this side offers, so the profile is accepted and the
  // identity words are filled in.
  EXPECT_EQ(console.settled(4, 0x1234ABCDu), 1);
  EXPECT_NE(console.content_word, 0u);
  running = 1;
  SorvexNetplayAdmit(0, &running);
  EXPECT_EQ(running, 1);
  stop();
  EXPECT_FALSE(SorvexNetplayTakeTitleReturn());

  // From the lobby the launcher's error line gets the code of its text.
  ASSERT_TRUE(start(from_lobby(), false));
  testing::internal::CaptureStderr();
  // The same refusal as above, but of a match from the lobby. The reason goes to the launcher as a
  // code, "machine_set_mismatch", in place of the sentence shown on the title.
  console.settled(0, 0x1234ABCDu);
  testing::internal::GetCapturedStderr();
  stop();
  EXPECT_STREQ(halcyn_netplay_host_runtime_error(), "machine_set_mismatch");
  EXPECT_FALSE(SorvexNetplayTakeTitleReturn()) << "the launcher opens instead";
  // The runtime error, the resume flag and the machine tables are process-wide. Tables left behind
  // would add the machine bit to the capability words of later tests, which expect bit 0 alone.
  halcyn_netplay_host_set_runtime_error("");
  SorvexNetplaySetResume(false);
  SorvexLocalFreeTables();
}

// ---- Scripted lobby ------------------------------------------------------------

struct ScriptedLobby : testing::Test {
  FakeNetplayTable fake;
  std::vector<std::unique_ptr<ScopedEnv>> env;
  // Static because the lambdas set in SetUp are stored as plain function pointers and so can't
  // capture the fixture. SetUp gives both statics new values for every test.
  static HalcynLauncherCNetplayLaunch s_launch;
  static int s_member_seat;
  void SetUp() override {
    // Replaces the fake's own entry, so it has to log the call itself. It reports a single local
    // member at index 0, in the seat the test chose; a negative seat means the room lists nobody,
    // as if the join never completed.
    fake.table.member_get = [](HalcynNetCtx ctx, int index, HalcynLauncherCNetplayMember* row) {
      FakeNetplayTable::from(ctx)->log.add(19, "member_get", {fake_arg(index)});
      if (index != 0 || s_member_seat < 0) return 0;
      snprintf(row->name, sizeof row->name, "Me");
      row->seat = s_member_seat;
      row->local = 1;
      return 1;
    };
    fake.table.fill_launch = [](HalcynNetCtx ctx, HalcynLauncherCNetplayLaunch* out) {
      FakeNetplayTable::from(ctx)->log.add(27, "fill_launch", {});
      *out = s_launch;
      return 1;
    };
    fake.set_int("lobby_max_slots", 4);
    s_launch = {};
    s_launch.launched = 1, s_launch.local_seat = 1, s_launch.players = 2, s_launch.seat_mask = 3;
    s_launch.rollback = 1, s_launch.seat_capacity = 2, s_launch.session_variant = 1;
    s_member_seat = 1;
    // The test drives the clock, so half a minute of lobby waiting passes without any real delay
    // and the number of rounds can be predicted.
    platform_clock_fake_begin(1'000'000'000ull);
    set("SORVEX_TEST_LOBBY", "host");
    set("SORVEX_TEST_LOBBY_ENDPOINT", "127.0.0.1:7000");
    set("SORVEX_TEST_LOBBY_PLAYERS", "2");
  }
  void TearDown() override {
    // The clock and the table are given back before the variables, so nothing of the scripted
    // lobby is left when the next test begins.
    platform_clock_fake_end();
    SorvexNetplayUseTableForTest(nullptr);
    unset_to(0);
  }
  void set(const char* name, const char* value) { env.push_back(std::make_unique<ScopedEnv>(name, value)); }
  // Newest first, so a variable set twice comes back to its first value.
  void unset_to(size_t mark) {
    while (env.size() > mark) env.pop_back();
  }
  bool run(std::string* err) {
    // Installed at each run and not in SetUp, since a test may replace entries of fake.table first
    // and a copy made earlier would not have them. With set_up false there is no table at all.
    SorvexNetplayUseTableForTest(set_up ? &fake.table : nullptr);  // the glue keeps a copy
    HalcynLauncherCSettings settings = {};
    testing::internal::CaptureStderr();
    const bool ok = SorvexNetplayTestLobby(&settings);
    *err = testing::internal::GetCapturedStderr();
    got = settings.netplay_launch;
    return ok;
  }
  int calls(const char* slot) const { return fake.log.count(slot); }
  HalcynLauncherCNetplayLaunch got{};
  bool set_up = true;
};
HalcynLauncherCNetplayLaunch ScriptedLobby::s_launch;
int ScriptedLobby::s_member_seat;

TEST_F(ScriptedLobby, HostCreatesStartsOnceAndTakesTheLaunch) {
  fake.set_int("in_lobby", 1);
  fake.set_int("member_count", 2);
  fake.set_int("all_ready", 1);
  fake.set_int("is_host", 1);
  fake.set_int("launch_pending", 0);
  // The launch comes a few rounds after the start request.
  fake.table.launch_pending = [](HalcynNetCtx ctx) {
    FakeNetplayTable* f = FakeNetplayTable::from(ctx);
    return f->log.count("pump") >= 5 ? 1 : 0;
  };
  std::string err;
  EXPECT_TRUE(run(&err)) << err;
  // The seat comes from the scripted member row and the 4 from lobby_max_slots, not from the two
  // players the variable asked for.
  EXPECT_NE(err.find("[sorvex-lobby-test] joined seat=1 cap=4\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[sorvex-lobby-test] launch slot=1 players=2 mask=3 host=1 rollback=1\n"), std::string::npos)
      << err;
  EXPECT_EQ(calls("create"), 1);
  EXPECT_EQ(calls("request_start"), 1);
  EXPECT_GE(calls("local_launch_gate_set"), 1);
  EXPECT_EQ(got.local_seat, 1) << "the launch record lands in the settings";
  const FakeCall* create = fake.log.last("create");
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->args[0], "Sorvex QA");
}

TEST_F(ScriptedLobby, GuestJoinsTheEndpointAsALanRoom) {
  set("SORVEX_TEST_LOBBY", "join");
  fake.set_int("launch_pending", 1);
  std::string err;
  EXPECT_TRUE(run(&err)) << err;
  const FakeCall* join = fake.log.last("join");
  ASSERT_NE(join, nullptr);
  // The prefix marks the endpoint as a LAN room. The third argument is the guest's own address,
  // where port 0 lets the system choose a free one.
  EXPECT_EQ(join->args[0], "lan:127.0.0.1:7000");
  EXPECT_EQ(join->args[2], "127.0.0.1:0");
  EXPECT_EQ(calls("request_start"), 0) << "only the host starts";
  // The variable still says 2 players, so a launch for 3 does not fit and the run fails although
  // the join itself worked.
  s_launch.players = 3;
  EXPECT_FALSE(run(&err)) << "a launch for another seat count is refused";
}

TEST_F(ScriptedLobby, TimesOutAfterThirtySecondsOfTheDrivenClock) {
  // With no member row the glue never sees itself seated, so it waits until its time is up and
  // prints no "joined" line.
  s_member_seat = -1;
  std::string err;
  EXPECT_FALSE(run(&err));
  EXPECT_NE(err.find("[sorvex-lobby-test] timed out\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("joined"), std::string::npos) << err;
  // Each round pumps once and moves the clock by 2 ms, so 30 s make about 15,000 rounds. The
  // bounds allow 10 either way for the first and last rounds.
  const int rounds = calls("pump");
  EXPECT_GE(rounds, 14990) << "2 ms steps over 30 s";
  EXPECT_LE(rounds, 15010);
}

TEST_F(ScriptedLobby, RefusesBadSettingsAndPassesWithoutTheVariable) {
  std::string err;
  const struct {
    const char* name;
    const char* value;
  } bad[] = {{"SORVEX_TEST_LOBBY_PLAYERS", "1"}, {"SORVEX_TEST_LOBBY_PLAYERS", "5"},
             {"SORVEX_TEST_LOBBY_PLAYERS", "x"}, {"SORVEX_TEST_LOBBY_ENDPOINT", nullptr},
             {"SORVEX_TEST_LOBBY", "spectate"}};
  for (const auto& b : bad) {
    // Each bad value is laid over the good one from SetUp and dropped again after the run, which
    // brings the good one back for the next case.
    const size_t mark = env.size();
    set(b.name, b.value);
    EXPECT_FALSE(run(&err)) << b.name << "=" << (b.value ? b.value : "(unset)");
    unset_to(mark);
  }
  // Neither call was made in any of the cases, so the settings are judged before the lobby is
  // touched.
  EXPECT_EQ(calls("create") + calls("join"), 0);
  // From here the settings are good and the lobby itself fails. The code the fake returns has to
  // appear in the message.
  fake.set_int("create", -1);
  EXPECT_FALSE(run(&err));
  EXPECT_NE(err.find("[sorvex-lobby-test] create at 127.0.0.1:7000 failed (-1)"), std::string::npos) << err;
  set_up = false;
  EXPECT_FALSE(run(&err)) << "no launcher set-up";
  set("SORVEX_TEST_LOBBY", nullptr);
  // Without the variable no lobby test was asked for, so the run succeeds at once, even with no
  // table installed.
  EXPECT_TRUE(run(&err));
}

// ---- The launcher's table -----------------------------------------------------

struct NetplayTable : testing::Test {
  FakeNetplayTable adapter;  // as the netplay host adapter's own table
  const HalcynLauncherCNetplayCallbacks* t = nullptr;
  HalcynLauncherCHost host{};
  // The table has to be installed before SorvexNetplayLauncher runs, because that call builds the
  // launcher's table on top of it. t is what the launcher would then use, with the glue's own
  // entries and the adapter's for the rest.
  void SetUp() override {
    adapter.set_text("player_name", "Rin");
    adapter.set_int("create", 0);
    adapter.set_int("fill_launch", 1);
    SorvexNetplayUseTableForTest(&adapter.table);
    SorvexNetplayLauncher(&host);
    t = host.netplay;
  }
  void TearDown() override {
    SorvexNetplayUseTableForTest(nullptr);
    halcyn_netplay_host_set_runtime_error("");
    SorvexNetplaySetResume(false);
  }
  static HalcynLauncherCNetplayLaunch s_launch;
};
HalcynLauncherCNetplayLaunch NetplayTable::s_launch;

TEST_F(NetplayTable, SetUpSetsTheDelayAndNameAndAnswersItsOwnSlots) {
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(host.netplay_on, 1);
  EXPECT_EQ(host.netplay_ui_cb, &SorvexNetplayModsMode);
  const FakeCall* delay = adapter.log.last("input_delay_set");
  ASSERT_NE(delay, nullptr);
  // The log keeps arguments as text, so the delay of 2 frames is compared with the string "2".
  EXPECT_EQ(delay->args[0], "2");
  const FakeCall* name = adapter.log.last("set_player_name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->args[0], "Rin");
  EXPECT_EQ(t->host_may_spectate(t->context), 0);
  EXPECT_EQ(t->automatch_available(t->context), 0);
  EXPECT_STREQ(t->session_variant_caption(t->context), "Viewport");
  // Both spectator slots are null, so the launcher gets no such setting to offer. The glue still
  // calls the adapter's own slot to switch spectators off when a room is created.
  EXPECT_EQ(t->allow_spectators_get, nullptr);
  EXPECT_EQ(t->allow_spectators_set, nullptr);
  EXPECT_EQ(t->pump, adapter.table.pump) << "the other slots are the adapter's";
}

TEST_F(NetplayTable, CreateTakesTwoToFourSeatsWithSpectatorsOff) {
  char endpoint[64] = "";
  // One seat too few and one too many give -1. The count below proves that the refusal came from
  // the wrapper and that the adapter was not called.
  for (int seats : {1, 5}) EXPECT_EQ(t->create(t->context, "Room", endpoint, "", nullptr, 0, seats), -1) << seats;
  EXPECT_EQ(adapter.log.count("create"), 0);
  EXPECT_EQ(t->create(t->context, "Room", endpoint, "", nullptr, 0, 3), 0);
  const FakeCall* off = adapter.log.last("allow_spectators_set");
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->args[0], "0");
  const FakeCall* create = adapter.log.last("create");
  ASSERT_NE(create, nullptr);
  // The seat count is the last argument logged, so the 3 reached the adapter unchanged.
  EXPECT_EQ(create->args.back(), "3");
}

TEST_F(NetplayTable, LaunchesOutsideTheRulesAreRefusedWithTheRuntimeError) {
  adapter.table.fill_launch = [](HalcynNetCtx, HalcynLauncherCNetplayLaunch* out) {
    *out = s_launch;
    return 1;
  };
  // Installed again because the glue keeps a copy: the new fill_launch would not be seen through
  // the table built in SetUp. The launcher's table is rebuilt and t fetched again for the same
  // reason.
  SorvexNetplayUseTableForTest(&adapter.table);
  SorvexNetplayLauncher(&host);
  t = host.netplay;
  HalcynLauncherCNetplayLaunch good = {};
  // Keeps every rule, with a room of 4 for 2 players, since a room may be larger than the number
  // who play. Each case below spoils a copy of it in one respect.
  good.launched = 1, good.players = 2, good.seat_capacity = 4, good.rollback = 1, good.session_variant = 2;
  const struct {
    const char* what;
    void (*mutate)(HalcynLauncherCNetplayLaunch&);
  } cases[] = {
      {"spectator", [](HalcynLauncherCNetplayLaunch& l) { l.spectator = 1; }},
      {"forced input relay", [](HalcynLauncherCNetplayLaunch& l) { l.force_input_relay = 1; }},
      {"one seat", [](HalcynLauncherCNetplayLaunch& l) { l.players = 1; }},
      {"five seats", [](HalcynLauncherCNetplayLaunch& l) { l.players = 5, l.seat_capacity = 5; }},
      {"room below the seats", [](HalcynLauncherCNetplayLaunch& l) { l.players = 3, l.seat_capacity = 2; }},
      {"room of five", [](HalcynLauncherCNetplayLaunch& l) { l.seat_capacity = 5; }},
      {"variant 3", [](HalcynLauncherCNetplayLaunch& l) { l.session_variant = 3; }},
      {"no rollback", [](HalcynLauncherCNetplayLaunch& l) { l.rollback = 0; }},
  };
  for (const auto& c : cases) {
    s_launch = good;
    c.mutate(s_launch);
    // Cleared before each case, so that the text found afterwards was written by this refusal and
    // not left by an earlier one.
    halcyn_netplay_host_set_runtime_error("");
    HalcynLauncherCNetplayLaunch out = {};
    EXPECT_EQ(t->fill_launch(t->context, &out), 0) << c.what;
    EXPECT_STREQ(g_hnh.runtime_error, "Sorvex requires 2-4 players and rollback.") << c.what;
  }
  s_launch = good;
  halcyn_netplay_host_set_runtime_error("");
  HalcynLauncherCNetplayLaunch out = {};
  // The unspoiled record passes and leaves the error empty, which proves that each refusal above
  // came from its own change.
  EXPECT_EQ(t->fill_launch(t->context, &out), 1);
  EXPECT_STREQ(g_hnh.runtime_error, "");
}

TEST_F(NetplayTable, EachOpeningWrapsTheModsOnceAndHandsOverAPendingResume) {
  FakeModsProvider mods;
  host.mod_provider = &mods.table;
  SorvexNetplayLauncher(&host);
  const HalcynLauncherCModProvider* wrapped = host.mod_provider;
  // The host's provider is replaced by the online wrapper. Opening the launcher again must notice
  // the wrapper, or every opening would add another layer around the mods.
  EXPECT_NE(wrapped, &mods.table);
  SorvexNetplayLauncher(&host);
  EXPECT_EQ(host.mod_provider, wrapped) << "never wrapped twice";
  EXPECT_EQ(host.resume_netplay, 0);
  SorvexNetplaySetResume(true);
  EXPECT_TRUE(SorvexNetplayResume());
  SorvexNetplayLauncher(&host);
  EXPECT_EQ(host.resume_netplay, 1);
  EXPECT_NE(host.resume_endpoint, nullptr);
  // The flag is consumed when it is handed to the host, so a later opening does not resume the
  // same lobby once more.
  EXPECT_FALSE(SorvexNetplayResume()) << "the set-up takes the flag";
}

// ---- Online Mods table ---------------------------------------------------------

constexpr const char* kFixedRules =
    "VS rules are fixed. Change the shared course catalog in the main Mods screen before entering a lobby; all "
    "players must match.";

// The wrapped provider holds one ordinary feature besides the two course catalog entries, and a
// single package and preset. Online mode must hide the ordinary ones, and outside it they must
// show through the same wrapper.
struct NetplayMods : testing::Test {
  FakeModsProvider source;
  const HalcynLauncherCModProvider* t = nullptr;
  void SetUp() override {
    source.script.features.push_back(fake_mod_feature("presentation", "hd", "HD", "Look", 1));
    source.script.features.push_back(fake_mod_feature("track-pack-loader", "loader", "Track pack loader", "", 1));
    source.script.features.push_back(fake_mod_feature("bs-tracks", "bs", "BS courses", "", 0));
    // Given options so that the 0 seen online proves the wrapper removed them.
    source.script.features[1].record.option_count = 2;
    source.script.packages.push_back(fake_mod_package("presentation", "Presentation"));
    source.script.presets.push_back(fake_mod_preset("p", "P"));
    source.script.last_error = "source error";
    t = SorvexNetplayMods(&source.table);
  }
  // The online mode is a process-wide switch, not part of the wrapper, so a test that left it on
  // would change what the next one sees.
  void TearDown() override { SorvexNetplayModsMode(0); }
};

TEST_F(NetplayMods, OnlineModeShowsTheThreeFixedEntries) {
  SorvexNetplayModsMode(1);
  // Three packages although the source has one: online, each of the three entries gets a package
  // of its own.
  EXPECT_EQ(t->package_count(t->user), 3);
  EXPECT_EQ(t->feature_count(t->user), 3);
  EXPECT_EQ(t->preset_count(t->user), 0);
  EXPECT_EQ(t->conceal_hidden, 1);
  HalcynLauncherCModFeature f;
  ASSERT_TRUE(t->feature_get(t->user, 0, &f));
  EXPECT_STREQ(f.id, "versus-rules");
  EXPECT_STREQ(f.package_id, "sorvex-online-versus");
  EXPECT_STREQ(f.name, "Online VS rules and machines");
  EXPECT_STREQ(f.group, "Network gameplay");
  EXPECT_STREQ(f.status, "Required for netplay");
  EXPECT_EQ(f.hidden, 1);
  EXPECT_EQ(f.enabled, 1);
  ASSERT_TRUE(t->feature_get(t->user, 1, &f));
  EXPECT_STREQ(f.id, "loader");
  EXPECT_STREQ(f.group, "Network course catalog");
  // The status follows the source's own state: the loader is enabled there and the BS courses are
  // not, so the two entries read differently.
  EXPECT_STREQ(f.status, "Enabled; must match all players");
  EXPECT_EQ(f.hidden, 0);
  EXPECT_EQ(f.option_count, 0);
  EXPECT_EQ(std::string(f.description).rfind("Installed track packs are available in online VS.", 0), 0u);
  ASSERT_TRUE(t->feature_get(t->user, 2, &f));
  EXPECT_STREQ(f.status, "Disabled; must match all players");
  // Indexes run from 0 to 2. The first one past the end and a null result record are both answered
  // with false.
  EXPECT_FALSE(t->feature_get(t->user, 3, &f));
  EXPECT_FALSE(t->feature_get(t->user, 0, nullptr));
  HalcynLauncherCModPackage p;
  ASSERT_TRUE(t->package_get(t->user, 0, &p));
  EXPECT_STREQ(p.id, "sorvex-online-versus");
  EXPECT_STREQ(p.version, "9");
  EXPECT_EQ(std::string(p.description).rfind("All players use the same fixed VS rules", 0), 0u);
  ASSERT_TRUE(t->package_get(t->user, 1, &p));
  EXPECT_STREQ(p.id, "track-pack-loader");
  EXPECT_STREQ(p.name, "Track pack loader");
  EXPECT_EQ(p.enabled, 1);
}

TEST_F(NetplayMods, CatalogEntriesMissingFromTheSourceAreRefused) {
  // Leaves only the ordinary feature, so both catalog entries lack a source. The count stays at 3
  // all the same, which means a caller must check what each get returns and not rely on the count.
  source.script.features.resize(1);
  SorvexNetplayModsMode(1);
  EXPECT_EQ(t->feature_count(t->user), 3);
  HalcynLauncherCModFeature f;
  HalcynLauncherCModPackage p;
  EXPECT_TRUE(t->feature_get(t->user, 0, &f));
  for (int i : {1, 2}) {
    EXPECT_FALSE(t->feature_get(t->user, i, &f)) << i;
    EXPECT_FALSE(t->package_get(t->user, i, &p)) << i;
  }
}

TEST_F(NetplayMods, ChangesAreRefusedOnlineAndTheMessageClearsOnLeaving) {
  SorvexNetplayModsMode(1);
  HalcynLauncherCModPackage p = fake_mod_package("track-pack-loader", "x");
  EXPECT_EQ(t->enable(t->user, "track-pack-loader", "loader", 0), 0);
  EXPECT_STREQ(t->last_error(t->user), kFixedRules);
  // Entering the mode again while it is already on clears the wrapper's message too. With none of
  // its own, last_error answers with the source's text.
  SorvexNetplayModsMode(1);
  EXPECT_STREQ(t->last_error(t->user), "source error");
  EXPECT_EQ(t->package_enable(t->user, &p, 1), 0);
  EXPECT_STREQ(t->last_error(t->user), kFixedRules);
  // Both refused changes stopped in the wrapper, so the shared course catalog stays as it was on
  // entering the lobby.
  EXPECT_EQ(source.enable_calls, 0) << "nothing reached the wrapped provider";
  SorvexNetplayModsMode(0);
  EXPECT_STREQ(t->last_error(t->user), "source error");
}

TEST_F(NetplayMods, OutsideOnlineModeSlotsPassThrough) {
  EXPECT_EQ(t->feature_count(t->user), 3);
  EXPECT_EQ(t->package_count(t->user), 1);
  EXPECT_EQ(t->preset_count(t->user), 1);
  HalcynLauncherCModFeature f;
  ASSERT_TRUE(t->feature_get(t->user, 0, &f));
  EXPECT_STREQ(f.id, "hd");
  EXPECT_EQ(t->enable(t->user, "presentation", "hd", 0), 1);
  // The same enable call that is refused online reaches the source here, once.
  EXPECT_EQ(source.enable_calls, 1);
  EXPECT_EQ(t->clear_for_match(t->user, "rom.sfc"), 1);
  EXPECT_EQ(t->commit, source.table.commit) << "the other slots are the provider's own";
  // Given its own wrapper, the function returns it as it is. Wrapping it again would make the
  // wrapper its own source.
  EXPECT_EQ(SorvexNetplayMods(t), t) << "the wrapper is never wrapped twice";
}

}  // namespace
