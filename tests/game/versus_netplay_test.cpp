// The online match glue short of a peer: whether netplay is wanted, the
// start's refusals (each leaving online versus off), the digest extra over
// the two blocks, the build identity, and the online Mods table over a
// programmable Mods provider.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/versus/versus_netplay_internal.h"
#include "game/versus/versus_shell.h"
#include "launcher/halcyn_launcher.h"
#include "runtime/crc32.h"
#include "runtime/rtl_frame.h"
#include "tests/fakes/fake_mods_provider.h"
#include "tests/game/local_versus_seam.h"

namespace {

using cpt::ScopedEnv;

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
    SorvexLocalDisable();
    RtlSetMultitap(1, false);
    env.clear();
  }
  void set(const char* name, const char* value) { env.push_back(std::make_unique<ScopedEnv>(name, value)); }
};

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
    env.resize(mark);
  }
}

TEST_F(NetplayStart, DigestExtraCoversBothBlocks) {
  SorvexOnlineBeginPlayers(1, 0, 2);
  uint8_t online[kSorvexOnlineBlockSize];
  SorvexOnlineSave(online);
  std::vector<uint8_t> local(SorvexLocalSaveSize());
  ASSERT_FALSE(local.empty());
  ASSERT_TRUE(SorvexLocalSave(local.data(), (uint32_t)local.size()));
  const uint32_t want = ~crc32_update(crc32_update(0xFFFFFFFFu, online, sizeof online), local.data(), local.size());
  EXPECT_EQ(SorvexNetplayDigestExtra(), want);
  SorvexOnlineEnterVs();  // the online block changes, so must the digest
  EXPECT_NE(SorvexNetplayDigestExtra(), want);
}

// ---- Online Mods table ---------------------------------------------------------

constexpr const char* kFixedRules =
    "VS rules are fixed. Change the shared course catalog in the main Mods screen before entering a lobby; all "
    "players must match.";

struct NetplayMods : testing::Test {
  FakeModsProvider source;
  const HalcynLauncherCModProvider* t = nullptr;
  void SetUp() override {
    source.script.features.push_back(fake_mod_feature("presentation", "hd", "HD", "Look", 1));
    source.script.features.push_back(fake_mod_feature("track-pack-loader", "loader", "Track pack loader", "", 1));
    source.script.features.push_back(fake_mod_feature("bs-tracks", "bs", "BS courses", "", 0));
    source.script.features[1].record.option_count = 2;
    source.script.packages.push_back(fake_mod_package("presentation", "Presentation"));
    source.script.presets.push_back(fake_mod_preset("p", "P"));
    source.script.last_error = "source error";
    t = SorvexNetplayMods(&source.table);
  }
  void TearDown() override { SorvexNetplayModsMode(0); }
};

TEST_F(NetplayMods, OnlineModeShowsTheThreeFixedEntries) {
  SorvexNetplayModsMode(1);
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
  EXPECT_STREQ(f.status, "Enabled; must match all players");
  EXPECT_EQ(f.hidden, 0);
  EXPECT_EQ(f.option_count, 0);
  EXPECT_EQ(std::string(f.description).rfind("Installed track packs are available in online VS.", 0), 0u);
  ASSERT_TRUE(t->feature_get(t->user, 2, &f));
  EXPECT_STREQ(f.status, "Disabled; must match all players");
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
  SorvexNetplayModsMode(1);
  EXPECT_STREQ(t->last_error(t->user), "source error");
  EXPECT_EQ(t->package_enable(t->user, &p, 1), 0);
  EXPECT_STREQ(t->last_error(t->user), kFixedRules);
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
  EXPECT_EQ(source.enable_calls, 1);
  EXPECT_EQ(t->clear_for_match(t->user, "rom.sfc"), 1);
  EXPECT_EQ(t->commit, source.table.commit) << "the other slots are the provider's own";
  EXPECT_EQ(SorvexNetplayMods(t), t) << "the wrapper is never wrapped twice";
}

}  // namespace
