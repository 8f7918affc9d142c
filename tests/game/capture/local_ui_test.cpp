// The UI validation's pieces that its program runs cannot reach on the
// versus test cartridge: the traffic hit rule (that course spawns no
// traffic) and the player count's fallbacks.
#include "game/capture/local_ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/versus/sorvex_versus.h"
#include "game/versus/versus.h"

namespace {

// Builds a two-machine versus world by hand, adopts it as the local session and runs
// local_ui_observe_traffic() against machine states written straight into that world. The results
// come back through the global g_local_ui, which the fixture resets before and after each of its
// tests. The last test stands apart: it feeds local_ui_players() through an environment variable
// and puts the old value back.
constexpr SorvexVersusKey kTwoPlayers = 0x0002000100000000ull;  // course 0, machines 0 and 1

uint8_t zero_rom(void*, uint32_t) { return 0; }

// A racing world of two with a traffic fixture placed at race tick 10.
struct LocalUiTraffic : testing::Test {
  // Handed to the local module in SetUp; the fixture itself never frees it.
  SorvexVersusSession* world = nullptr;
  // The work RAM is static so that it outlives SetUp while the world is in use. Race tick 12
  // against traffic tick 10 puts the world past the fixture, so an observation can count.
  void SetUp() override {
    static uint8_t wram[kSorvexWramSize];
    SorvexMachineState spawns[4] = {};
    spawns[1].x = 16;
    world = SorvexVersusCreate(kTwoPlayers, wram, spawns, SorvexRomReader{&zero_rom, nullptr, 0});
    ASSERT_NE(world, nullptr);
    world->race_tick = 12;
    SorvexLocalAdoptForTest(kTwoPlayers, world);
    g_local_ui = SorvexLocalUiState{};
    g_local_ui.players = 2;
    g_local_ui.traffic_tick = 10;
  }
  void TearDown() override {
    SorvexLocalDisable();
    g_local_ui = SorvexLocalUiState{};
  }
  SorvexMachineState& seat(int i) { return world->machines[i].state; }
};

}  // namespace

// A plain fixture needs energy below 2048 and a nonzero hit byte. An explosive one ignores the hit
// byte (0 still counts) and needs both bits of 0x81 and the status bit 0x08.
TEST_F(LocalUiTraffic, HitNeedsLostEnergyAndTheMarksOfItsKind) {
  struct Case {
    const char* what;
    bool explosive;
    uint16_t energy;
    uint8_t contact, status, hit;
    bool counts;
  } cases[] = {
      {"plain hit", false, 2000, 0, 0, 3, true},
      {"full energy", false, 2048, 0, 0, 3, false},
      {"no hit byte", false, 2000, 0x81, 0x08, 0, false},
      {"explosive hit", true, 1900, 0x81, 0x08, 0, true},
      {"explosive, one contact bit", true, 1900, 0x80, 0x08, 5, false},
      {"explosive, no status bit", true, 1900, 0x81, 0x00, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that a bit set by an earlier row cannot pass for this row's result.
    g_local_ui.traffic_contacts = 0;
    g_local_ui.traffic_explosive = c.explosive ? 1 : 0;
    SorvexMachineState& s = seat(0);
    s.energy = c.energy;
    s.motion = c.contact;
    s.sound_b = c.status;
    s.hit_timer = c.hit;
    local_ui_observe_traffic();
    EXPECT_EQ(g_local_ui.traffic_contacts & 1, c.counts ? 1u : 0u);
  }
}

TEST_F(LocalUiTraffic, PassesOnceEverySeatIsHitAndNotBeforeTheFixture) {
  seat(0).energy = seat(1).energy = 2000;
  seat(0).hit_timer = seat(1).hit_timer = 1;
  // Tick 10 equals the traffic tick and does not count yet; 11 is the first that does.
  world->race_tick = 10;  // not yet past the fixture
  local_ui_observe_traffic();
  EXPECT_EQ(g_local_ui.traffic_contacts, 0u);
  world->race_tick = 11;
  testing::internal::CaptureStderr();
  local_ui_observe_traffic();
  // The same hits again: a second line would break the exact comparison of the text.
  local_ui_observe_traffic();
  const std::string err = testing::internal::GetCapturedStderr();
  // One bit per seat: 1 for seat 0 and 2 for seat 1.
  EXPECT_EQ(g_local_ui.traffic_contacts, 3u);
  EXPECT_EQ(err, "traffic-encounter: all human impacts PASS\n") << "printed once, when the set became whole";
}

TEST(LocalUiPlayers, TwoToFourElseTwo) {
  const char* before = getenv("SORVEX_TEST_LOCAL_PLAYERS");
  // Copied, because the setenv calls below may invalidate the pointer getenv returned.
  const std::string saved = before ? before : "";
  for (const auto& [text, players] : {std::pair{"1", 2u}, {"2", 2u}, {"3", 3u}, {"4", 4u}, {"5", 2u}, {"", 2u}}) {
    setenv("SORVEX_TEST_LOCAL_PLAYERS", text, 1);
    EXPECT_EQ(local_ui_players(), players) << text;
  }
  if (before) setenv("SORVEX_TEST_LOCAL_PLAYERS", saved.c_str(), 1);
  else unsetenv("SORVEX_TEST_LOCAL_PLAYERS");
}
