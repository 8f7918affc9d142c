// The lobby snapshot on the fake netplay table and Mods provider: seat and
// spectator counts, rows placed by seat number (bad numbers dropped), the
// readiness counts, the local player's missing files and the labels of
// another player's missing files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/netplay/launcher_lobby_snapshot.h"
#include "tests/fakes/fake_mods_provider.h"
#include "tests/fakes/fake_netplay_table.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// The rows member_get answers with; set by each test's fixture.
std::vector<HalcynLauncherCNetplayMember>* g_members = nullptr;
// The table takes plain function pointers, which can't carry a fixture, so both row lists are
// reached through these file-wide pointers. They point into the running test between SetUp and
// TearDown and are null otherwise; the four callbacks follow them unchecked.
std::vector<HalcynLauncherCNetplayLobbyMod>* g_plan = nullptr;

int members_get(HalcynNetCtx, int i, HalcynLauncherCNetplayMember* row) {
  // The size is cast to int so that a negative index is compared as a negative number. An index
  // outside the list answers 0 and leaves the caller's row as it was.
  if (i < 0 || i >= (int)g_members->size()) return 0;
  *row = (*g_members)[i];
  return 1;
}
int members_count(HalcynNetCtx) { return (int)g_members->size(); }
int plan_get(HalcynNetCtx, int i, HalcynLauncherCNetplayLobbyMod* row) {
  if (i < 0 || i >= (int)g_plan->size()) return 0;
  *row = (*g_plan)[i];
  return 1;
}
int plan_count(HalcynNetCtx) { return (int)g_plan->size(); }

struct Snapshot : LauncherFolderFixture {
  FakeNetplayTable np;
  FakeModsProvider mods;
  std::vector<HalcynLauncherCNetplayMember> members;
  std::vector<HalcynLauncherCNetplayLobbyMod> plan;
  LobbySnapshot s{};

  void SetUp() override {
    LauncherFolderFixture::SetUp();
    g_members = &members;
    g_plan = &plan;
    np.table.member_get = members_get;
    np.table.member_count = members_count;
    np.table.lobby_mods_get = plan_get;
    np.table.lobby_mods_count = plan_count;
    np.clear("lobby_kind_get");
    np.clear("lobby_kind_available");
    m->netplay = &np.table;
    m->netplay_enabled = 1;
    m->players = 2;
  }
  void TearDown() override {
    g_members = nullptr;
    g_plan = nullptr;
    LauncherFolderFixture::TearDown();
  }
  // The reference points into the vector, so the next add may move the rows and leave it dangling.
  // Finish setting one row before adding another.
  HalcynLauncherCNetplayMember& add(int seat, const char* name, int ready = 1) {
    HalcynLauncherCNetplayMember row{};
    row.seat = seat;
    std::snprintf(row.name, sizeof row.name, "%s", name);
    row.ready = ready;
    members.push_back(row);
    return members.back();
  }
  // Each call fills the same s again, so a test that takes twice also checks that nothing of the
  // first snapshot stays behind.
  void take() { np_lobby_snapshot(m.get(), &np.table, &s); }
  void plan_row(const char* id, const char* name, const char* features, int installed = 1) {
    HalcynLauncherCNetplayLobbyMod row{};
    std::snprintf(row.id, sizeof row.id, "%s", id);
    std::snprintf(row.name, sizeof row.name, "%s", name);
    std::snprintf(row.features, sizeof row.features, "%s", features);
    row.installed = installed;
    plan.push_back(row);
  }
  // Scripts one feature with one resource. With valid left at 0 the file counts as missing; 1
  // makes it a file the player has already chosen.
  void feature_needing(const char* package, const char* feature, const char* res_id, const char* label,
                       int valid = 0) {
    FakeModFeature f = fake_mod_feature(package, feature, feature);
    HalcynLauncherCModResource r = fake_mod_resource(res_id, label, 1);
    r.valid = valid;
    f.resources.push_back(r);
    mods.script.features.push_back(f);
  }
};

TEST_F(Snapshot, SeatCountFromTheRoomOrTheRemembered) {
  // The room's size wins when it is 2 or more: 12 is remembered as 12 but shown as 8 seats. A size
  // of 0 or 1 leaves the remembered number alone, so {1, 5} shows 5, and when that is too small as
  // well the count falls back to 2.
  const struct { int max_slots, remembered, seats, room_seats; } cases[] = {
      {12, 0, 8, 12}, {3, 0, 3, 3}, {1, 5, 5, 5}, {0, 0, 2, 0}, {1, 1, 2, 1},
  };
  for (const auto& c : cases) {
    np.set_int("lobby_max_slots", c.max_slots);
    m->netplay_room_seats = c.remembered;
    take();
    EXPECT_EQ(s.seat_count, c.seats) << c.max_slots << "/" << c.remembered;
    EXPECT_EQ(m->netplay_room_seats, c.room_seats) << c.max_slots << "/" << c.remembered;
  }
}

TEST_F(Snapshot, SpectatorPlacesNeedABaseAboveZero) {
  np.set_int("lobby_allow_spectators", 1);
  // Nine places are asked for and four are given, the most a snapshot holds here. With the base
  // still 0 there are none, whatever the room allows.
  np.set_int("lobby_max_spectators", 9);
  np.set_int("spectator_slot", 0);
  take();
  EXPECT_EQ(s.spectator_places, 0);
  np.set_int("spectator_slot", 8);
  take();
  EXPECT_EQ(s.spectator_places, 4);
  EXPECT_EQ(s.spectator_base, 8);
  np.set_int("lobby_allow_spectators", 0);
  take();
  EXPECT_EQ(s.spectator_places, 0);
}

TEST_F(Snapshot, RowsOutsideTheTablesAreDropped) {
  np.set_int("lobby_max_slots", 8);
  np.set_int("lobby_allow_spectators", 1);
  np.set_int("lobby_max_spectators", 4);
  np.set_int("spectator_slot", 8);
  add(0, "Host").host = 1;
  add(1, "Ann");
  add(9, "Nine");         // not a spectator: no seat 9
  add(-1, "Minus");
  add(200, "Far");
  add(7, "Watcher").spectator = 1;  // below the base
  add(9, "Sam").spectator = 1;
  // The junk puts the last good row at index 67, so a reader that stopped early or gave up at bad
  // rows would lose seat 2.
  for (int i = 0; i < 60; ++i) add(-1, "junk");
  HalcynLauncherCNetplayMember& unterminated = add(2, "x");
  // Fills the whole array and leaves no terminating zero. The snapshot's copy must cut the name
  // and end it itself, hence the length of size - 1 below.
  std::memset(unterminated.name, 'N', sizeof unterminated.name);
  ASSERT_EQ(members.size(), 68u);
  take();
  EXPECT_EQ(s.seated, 3);
  EXPECT_STREQ(s.seats[1].name, "Ann");
  EXPECT_EQ(std::strlen(s.seats[2].name), sizeof s.seats[2].name - 1);
  // A spectator's place is its seat number less the base: seat 9 with base 8 lands in place 1, and
  // place 0 stays empty.
  EXPECT_TRUE(s.spectator_present[1]);
  EXPECT_STREQ(s.spectators[1].name, "Sam");
  EXPECT_FALSE(s.spectator_present[0]);
  for (int i = 3; i < 8; ++i) EXPECT_FALSE(s.seat_present[i]) << i;
}

TEST_F(Snapshot, ReadinessCounts) {
  np.set_int("lobby_max_slots", 4);
  add(0, "Host", 0).host = 1;  // the host never counts
  HalcynLauncherCNetplayMember& lacks = add(1, "Lacks");
  lacks.mods_known = 1;
  lacks.mods_missing = 1;
  HalcynLauncherCNetplayMember& files = add(2, "Files");
  files.mods_known = 1;
  files.files_unselected = 2;
  HalcynLauncherCNetplayMember& me = add(3, "Me");
  me.local = 1;
  me.mods_known = 1;
  me.files_unselected = 1;  // the local player's own files are not counted here
  take();
  EXPECT_EQ(s.seated, 4);
  // The guests all have ready set by add's default, so this one does not come from a ready flag.
  // Counting the host, whose flag is 0, would give 2.
  EXPECT_EQ(s.not_ready, 1);
  // Players are counted, not files: the guest with two unselected files adds one.
  EXPECT_EQ(s.files_missing, 1);
  EXPECT_TRUE(s.rom_missing);
  EXPECT_FALSE(s.link_lobby);
}

TEST_F(Snapshot, LocalMissingFilesOnePerLabel) {
  m->mod_provider = &mods.table;
  // The feature list of pkg.a has an empty item between its commas, which must not become a
  // feature or end the reading.
  plan_row("pkg.a", "Pack A", "tex,,music");
  plan_row("pkg.b", "Pack B", "tex");
  plan_row("pkg.c", "Pack C", "tex", 0);  // not installed: skipped
  feature_needing("pkg.a", "tex", "bios", "Other game's disc");
  feature_needing("pkg.a", "music", "ost", "Soundtrack", 1);  // already valid
  feature_needing("pkg.b", "tex", "bios2", "Other game's disc");
  feature_needing("pkg.c", "tex", "x", "Never");
  const std::vector<LobbyMissingFile> list = lobby_local_missing_files(m.get(), &np.table);
  // pkg.a and pkg.b need files with different ids but the same label, so they make one entry, and
  // the first plan row's package is the one kept.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].package_id, "pkg.a");
  EXPECT_EQ(list[0].feature_id, "tex");
  EXPECT_EQ(list[0].package_name, "Pack A");
  EXPECT_STREQ(list[0].resource.id, "bios");
  take();
  EXPECT_EQ(s.local_files_missing, 1);
  m->mod_provider = nullptr;
  EXPECT_TRUE(lobby_local_missing_files(m.get(), &np.table).empty());
}

TEST_F(Snapshot, FilesLabels) {
  m->mod_provider = &mods.table;
  feature_needing("pkg.a", "tex", "bios", "Other disc");
  // The empty part between the semicolons is skipped and the repeated entry gives its label once.
  EXPECT_EQ(lobby_files_labels(m.get(), "pkg.a/tex;;pkg.a/tex"), "Other disc");
  // An entry without a slash is dropped. For pkg.z, which the provider does not list, the text
  // after the slash stands in for the label.
  EXPECT_EQ(lobby_files_labels(m.get(), "pkg.a/tex;noslash;pkg.z/feat"), "Other disc, feat");
  EXPECT_EQ(lobby_files_labels(m.get(), ""), "");
  m->mod_provider = nullptr;
  // Without a provider no label can be looked up, so even a scripted feature is shown by its id.
  EXPECT_EQ(lobby_files_labels(m.get(), "pkg.a/tex"), "tex");
}

}  // namespace
