// The class-menu filter: where it acts (class row of either edition, Legend
// rule, $0058 = 0), the keys it always swallows there, the hold-to-repeat
// timing and the class steps; and the shell's entry point over the current
// rule profile.
#include "game/features/rule_hooks.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/features/feature_layer.h"

namespace {

constexpr uint16_t kSelect = 0x04, kUp = 0x10, kDown = 0x20, kOther = 0x100;

// The filter keeps its hold state in f between calls, so consecutive run() calls stand for
// consecutive frames. A test that wants a fresh press has to reset f or release the keys first.
struct ClassFilter : ::testing::Test {
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x20000);
  SorvexClassFilter f{};
  // The two editions keep the class in different bytes: $005A on the base row, $0057 on the
  // satellite row.
  void base_row() { ram[0x54] = 1, ram[0x55] = 6; }
  void sat_row() { ram[0x54] = 1, ram[0x55] = 1, ram[0x56] = 2, ram[0x14C98] = 1; }
  uint16_t run(uint16_t pad, bool sat = false, bool legend = true) {
    return sorvex_class_filter(&f, pad, ram.data(), sat, legend);
  }
};

TEST_F(ClassFilter, ActsOnlyOnTheClassRowWithLegendAndNoSubmenu) {
  struct Case {
    uint8_t b54, b55, b56, b4c98, b58;
    bool sat, legend, acts;
  };
  // Two rows act, one for each edition. Every refusing row differs from one of them in a single
  // field, so a failure points at the condition that was lost.
  const Case cases[] = {
      {1, 6, 0, 0, 0, false, true, true},  {1, 6, 0, 0, 0, false, false, false}, {1, 6, 0, 0, 1, false, true, false},
      {1, 5, 0, 0, 0, false, true, false}, {2, 6, 0, 0, 0, false, true, false},  {1, 1, 2, 1, 0, true, true, true},
      {1, 1, 2, 0, 0, true, true, false},  {1, 1, 1, 1, 0, true, true, false},   {1, 6, 0, 0, 0, true, true, false},
      {1, 1, 2, 1, 0, false, true, false},
  };
  for (const Case& c : cases) {
    std::fill(ram.begin(), ram.end(), 0);
    // Without the reset, Select would count as still held from the case before, and an acting row
    // would sit in the hold delay and leave its class at 0.
    f = {};
    ram[0x54] = c.b54, ram[0x55] = c.b55, ram[0x56] = c.b56, ram[0x14C98] = c.b4c98, ram[0x58] = c.b58;
    const uint16_t pad = kSelect | kOther;
    const uint16_t out = run(pad, c.sat, c.legend);
    const uint8_t cls = ram[c.sat ? 0x57 : 0x5A];
    SCOPED_TRACE(testing::Message() << "row " << int(c.b54) << "/" << int(c.b55) << " sat " << c.sat << " legend "
                                    << c.legend << " $0058 " << int(c.b58));
    EXPECT_EQ(out, c.acts ? kOther : pad);
    EXPECT_EQ(cls, c.acts ? 1 : 0);
  }
}

TEST_F(ClassFilter, SwallowsSelectUpDownEvenWhenNothingChanges) {
  base_row();
  EXPECT_EQ(run(kUp | kDown | kSelect | 0x0F03), 0x0F03);
  EXPECT_EQ(ram[0x5A], 1);  // Select wins
  // Five more frames of the same keys stay well below the 24 that the first repeat needs, yet the
  // keys are still taken out of the pad.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(run(kUp | kDown | kSelect | 0x0F03), 0x0F03);
  EXPECT_EQ(ram[0x5A], 1);  // still inside the hold delay
  EXPECT_EQ(run(0x0F03), 0x0F03);
}

TEST_F(ClassFilter, HoldActsAtOnceThenFromFrame24EverySixth) {
  base_row();
  std::vector<int> acted;
  uint8_t was = ram[0x5A];
  for (int frame = 0; frame <= 40; ++frame) {
    run(kSelect);
    if (ram[0x5A] != was) acted.push_back(frame);
    was = ram[0x5A];
  }
  // Select steps the class from 0 to 1, 2, 3 and 4 at these frames. The next repeat would come at
  // frame 42, past the end of the loop.
  EXPECT_EQ(acted, (std::vector<int>{0, 24, 30, 36}));
  // Release resets the counter; a new press acts at once again.
  run(0);
  // The class is 4 here, so this press wraps it to 0, and the one with Down added takes it to 1.
  run(kSelect);
  EXPECT_NE(ram[0x5A], was);
  // A change of the held keys acts at once too.
  was = ram[0x5A];
  run(kSelect | kDown);
  EXPECT_NE(ram[0x5A], was);
}

TEST_F(ClassFilter, ClassSteps) {
  struct Case {
    uint8_t from;
    uint16_t keys;
    uint8_t to;
  };
  // Select goes up by one and wraps from 4 to 0, and it beats Up. Up and Down stop at 0 and 4.
  // With both held, Up counts first: 2 goes to 1, while 0 has nothing below it, so Down takes it
  // to 1.
  const Case cases[] = {
      {0, kSelect, 1}, {4, kSelect, 0}, {2, kSelect | kUp, 3}, {3, kUp, 2}, {0, kUp, 0},
      {0, kUp | kDown, 1}, {2, kUp | kDown, 1}, {3, kDown, 4}, {4, kDown, 4},
  };
  for (bool sat : {false, true}) {
    for (const Case& c : cases) {
      std::fill(ram.begin(), ram.end(), 0);
      f = {};
      sat ? sat_row() : base_row();
      uint8_t& cls = ram[sat ? 0x57 : 0x5A];
      cls = c.from;
      run(c.keys, sat);
      EXPECT_EQ(cls, c.to) << "from " << int(c.from) << " keys " << c.keys << " sat " << sat;
    }
  }
}

TEST_F(ClassFilter, LeavingTheRowForgetsTheHold) {
  base_row();
  run(kSelect);  // acts: class 1
  // These bring the hold to 20 frames after the press. If the count outlived the visit to the
  // other row, a repeat would come within a few frames of the return.
  for (int i = 0; i < 20; ++i) run(kSelect);
  ram[0x55] = 5;  // row left with Select still held
  EXPECT_EQ(run(kSelect), kSelect);
  ram[0x55] = 6;  // back: same keys, so the count starts over
  // The first of these calls does not act, so returning with the same keys is no new press. Only
  // the 24th call, after the loop, moves the class.
  for (int i = 0; i < 23; ++i) run(kSelect);
  EXPECT_EQ(ram[0x5A], 1);
  run(kSelect);
  EXPECT_EQ(ram[0x5A], 2);
}

TEST(ExhaustCounts, PerProfileAndVehicle) {
  // Rows are the exhaust profiles and columns the vehicles; each entry is the number of sprites
  // shown.
  const uint8_t want[3][4] = {{4, 4, 2, 1}, {1, 3, 4, 4}, {4, 2, 1, 2}};
  for (int p = 0; p < 3; ++p)
    for (int v = 0; v < 4; ++v) EXPECT_EQ(kSorvexExhaustCounts[p][v], want[p][v]);
}

// The shell's entry point reads rule bit 9 from the current profile and the
// edition; a session reset clears the filter's hold.
TEST(GameplayMenuInput, FollowsTheLegendRule) {
  // The profile is global, so it is copied here and put back at the end. Each change of profile is
  // followed by a new install of the hooks, the restoring one included.
  const SorvexRuleProfile saved = *SorvexGameplaySettingsCurrent();
  std::vector<uint8_t> ram(0x20000);
  ram[0x54] = 1, ram[0x55] = 6;
  SorvexRuleProfile p{};
  SorvexGameplaySetCurrent(&p);
  SorvexGameplayInstallHooks();
  // Without the rule the pad comes back whole and the class stays 0, although the RAM shows the
  // class row.
  EXPECT_EQ(SorvexGameplayMenuInput(kSelect | kUp | kDown, ram.data()), kSelect | kUp | kDown);
  EXPECT_EQ(ram[0x5A], 0);
  p.rules = 1u << 9;
  SorvexGameplaySetCurrent(&p);
  SorvexGameplayInstallHooks();
  EXPECT_EQ(SorvexGameplayMenuInput(kDown | 0x01, ram.data()), 0x01);
  EXPECT_EQ(ram[0x5A], 1);
  // With no RAM to look at, the pad is passed on unchanged.
  EXPECT_EQ(SorvexGameplayMenuInput(kDown, nullptr), kDown);
  SorvexGameplaySetCurrent(&saved);
  SorvexGameplayInstallHooks();
}

}  // namespace

// ---- Rule hooks ---------------------------------------------------------------
// Each case runs through the bridge's own hook runner on the CpuState over
// the shared work RAM of a booted test cartridge (guest bus reads and the
// multiplier are the console's), with an imported course current where a
// case needs one.
#include <cstdlib>
#include <memory>

#include "content/catalog.h"
#include "content/course.h"
#include "game/features/course_library.h"
#include "game/features/library_menu.h"
#include "runtime/interp/interp816.h"
#include "runtime/interp/interp_bridge_internal.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "tests/game/feature_data_fixture.h"
#include "tests/game/hook_runner.h"
#include "tests/game/shell_console.h"
#include "tests/game/stock_catalog.h"

namespace {

TEST(RuleHookTable, InstallsByConditionInOrder) {
  using V = std::vector<uint32_t>;
  // Grip magnets need these seven addresses in both editions; the cases add the two that depend on
  // the edition. Results are compared as whole lists, so order counts and an address wanted by two
  // conditions may appear only once.
  const V grip = {0x00B8E6, 0x0098B1, 0x0098BC, 0x0098CE, 0x0098F1, 0x0098F9, 0x009B59};
  auto with = [](V a, const V& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* what;
    SorvexRuleHookConditions c;
    V pcs;
  } cases[] = {
      {"nothing on", {}, {}},
      {"satellite vehicles and courses off", {true, false, false, false, 0, 0}, {0x1EB805, 0x1EC740, 0x1ED04F}},
      {"satellite with both", {true, true, true, false, 0, 0}, {}},
      {"prism lane", {false, false, false, false, 0x04, 0}, {0x008976, 0x0091E6, 0x0098F5, 0x00BA20, 0x00E70B}},
      {"fall-down", {false, false, false, false, 0x10, 0}, {0x008976, 0x0091E6, 0x0098F5, 0x00BA20, 0x00E70B}},
      {"reverse magnets", {false, false, false, false, 0x02, 0}, {0x009C55, 0x009C6B}},
      {"music rule", {false, false, false, false, 0, 1u << 17}, {0x02C26A}},
      {"grip magnets, base game", {false, false, false, false, 0x01, 0}, with(grip, {0x009292, 0x00B890})},
      {"grip magnets, satellite", {true, true, true, false, 0x01, 0}, with(grip, {0x00B890, 0x1EAC6D})},
      {"tuning, base game", {false, false, false, false, 0, 1}, {0x00B890}},
      {"tuning, satellite", {true, true, true, false, 0, 1}, {0x00B890, 0x1EACF0}},
      {"exhaust, satellite", {true, true, true, false, 0, 4}, {0x1EADDE}},
      {"exhaust, base game", {false, false, false, false, 0, 4}, {}},
      {"vehicles", {true, true, true, true, 0, 0}, {0x00B890, 0x1EACF0, 0x1EADDE}},
      {"Legend, base game", {false, false, false, false, 0, 1u << 9}, {0x038841, 0x00D432, 0x00D54C, 0x0094CE}},
      {"Legend, satellite",
       {true, true, true, false, 0, 1u << 9},
       {0x1EACF0, 0x038841, 0x1EC835, 0x00D432, 0x00D54C, 0x0094CE}},
  };
  for (const auto& k : cases) {
    uint32_t out[kSorvexRuleHookMax];
    const size_t n = sorvex_rule_hook_pcs(k.c, out);
    EXPECT_EQ(V(out, out + n), k.pcs) << k.what;
  }
  // A satellite without its vehicles and courses adds hooks, so those flags are off here. 0x17 is
  // 0x01 + 0x02 + 0x04 + 0x10, the four feature bits used above, and all rule bits are set. The
  // list must still fit the array that callers size with kSorvexRuleHookMax.
  SorvexRuleHookConditions all = {true, false, false, true, 0x17, 0xFFFFFFFF};
  uint32_t out[kSorvexRuleHookMax];
  EXPECT_LE(sorvex_rule_hook_pcs(all, out), kSorvexRuleHookMax);
}

// Tests set a rule profile and course features, fill work RAM and registers, then call run() for
// one address and look at what the hook left behind. The CpuState works directly on g_ram, and RAM
// and registers carry over from one step to the next within a test.
struct RuleHooks : ShellConsole {
  StockCatalog catalog;
  CpPack pack{};
  SorvexCourse* courses = nullptr;
  CpuState cpu{};
  Bytes rules = rule_data_file();
  SorvexRuleProfile saved_profile{};

  void SetUp() override {
    ShellConsole::SetUp();
    saved_profile = *SorvexGameplaySettingsCurrent();
    SorvexExhaustPositionsSetForTest(exhaust_filler());
    ASSERT_TRUE(SorvexRuleDataSetForTest(rules.data(), rules.size()));
    Boot("shell_program.sfc");
    // Booting may leave values in work RAM, so it is cleared after Boot. M and Xf at 1 mean 8-bit
    // registers; tests of 16-bit code set M to 0 themselves.
    memset(g_ram, 0, 0x20000);
    cpu.ram = g_ram;
    cpu.M = cpu.Xf = 1;
  }
  void TearDown() override {
    // The catalogue is loaded by the first course() call, so a test that never made one has
    // nothing to undo here.
    if (courses) {  // the library owns them once appended
      tracks_clear();
      catalog.restore();
    }
    SorvexGameplaySetCurrent(&saved_profile);
    SorvexRuleDataSetForTest(nullptr, 0);
    SorvexExhaustPositionsSetForTest(nullptr);
    memset(g_ram, 0, 0x20000);
    ShellConsole::TearDown();
  }
  // exhaust picks the row of kSorvexExhaustCounts; rules_bits holds one bit per rule, for example
  // 1 for tuning, 4 for exhaust and 1 << 9 for Legend.
  void profile(uint32_t rules_bits, uint32_t exhaust = 0, uint32_t packs = 0) {
    SorvexRuleProfile p = {rules_bits, 0, 0, exhaust, packs, 0, 0, {}};
    SorvexGameplaySetCurrent(&p);
  }
  // An imported cup of one course with the given features, made current.
  SorvexCourse& course(uint8_t features) {
    // The cup is built and appended on the first call only; later calls change the feature byte
    // and derive the course again. Features set earlier in a test are therefore replaced, not
    // added to.
    if (!courses) {
      catalog.load();
      snprintf(pack.id, sizeof pack.id, "alpha");
      pack.cup_count = 1;
      snprintf(pack.cups[0].id, sizeof pack.cups[0].id, "cup1");
      snprintf(pack.cups[0].name, sizeof pack.cups[0].name, "Alpha Cup");
      pack.course_count = 1;
      snprintf(pack.courses[0].id, sizeof pack.courses[0].id, "c1");
      snprintf(pack.courses[0].cup, sizeof pack.courses[0].cup, "cup1");
      courses = static_cast<SorvexCourse*>(calloc(1, sizeof(SorvexCourse)));
      EXPECT_TRUE(tracks_append(&pack, courses));
      // The new cup was appended last, so it has the highest index.
      EXPECT_TRUE(SorvexTracksRuntimeSelect(SorvexTracksRuntimeCount() - 1));
    }
    courses[0].features = features;
    // Deriving needs mode 1 and course 0 in RAM. The mode byte is put back afterwards, but $0053
    // stays 0.
    const uint8_t mode = g_ram[0x54];
    g_ram[0x54] = 1;
    g_ram[0x53] = 0;
    tracks_derive_course();
    g_ram[0x54] = mode;
    EXPECT_NE(SorvexTracksCurrentCourse(), nullptr);
    return courses[0];
  }
  // Gives the address where execution goes on, or 0 when the game's own instruction at pc is still
  // to run. A hook may change RAM or registers and return 0 all the same, as $00:8976 does.
  uint32_t run(uint32_t pc) { return run_pre_opcode_hook(&cpu, pc, rule_hook); }
  static uint16_t word(uint32_t a) { return static_cast<uint16_t>(g_ram[a] | g_ram[a + 1] << 8); }
  static void put(uint32_t a, uint16_t v) {
    g_ram[a] = static_cast<uint8_t>(v);
    g_ram[a + 1] = static_cast<uint8_t>(v >> 8);
  }
  // Cartridge byte of LoROM address $bb:aaaa.
  uint8_t& rom(uint32_t bank, uint32_t address) { return g_snes->cart->rom[bank << 15 | (address & 0x7FFF)]; }
};

TEST_F(RuleHooks, ReverseMagnetLiftArithmetic) {
  course(SORVEX_FEATURE_UP_MAGNETS);
  cpu.M = 0;
  // On magnet terrain m is (0x7000 - g) >> 10, or 0 when g is higher, and the lift is d - base +
  // gain * m, plus 1 for the player. First row: 0x7000 - 0x6C00 = 0x400 gives m = 1, so 0x50 + 1 +
  // 7 = 0x58. Second row: 0x200 + 1 + 8 * 28 = 0x2E1 is over the limit 0x200, so A is 0x200 and
  // carry is set.
  const struct {
    uint8_t x, b10;
    uint16_t t, d, base, g;
    uint16_t a, mul;
    uint8_t c, v;
  } cases[] = {
      // k from $0B10 for the player: 0 (gain 7, limit 0x190), 1 (8, 0x200), 2 (5, 0x120), 3 read as 0.
      {0, 0x00, 0xCC, 0x0150, 0x0100, 0x6C00, 0x0050 + 1 + 7 * 1, 7 * 1, 0, 0},
      {0, 0x04, 0xCF, 0x0300, 0x0100, 0x0000, 0x0200, 8 * 28, 1, 0},
      {0, 0x08, 0xB6, 0x0120, 0x0100, 0x7000, 0x0021, 0, 0, 0},
      {0, 0x08, 0xB6, 0x0100, 0x0000, 0x7400, 0x0101, 0, 0, 0},
      {0, 0x08, 0xB6, 0x0130, 0x0000, 0x7400, 0x0120, 0, 1, 0},
      {0, 0x0C, 0xCD, 0x0100, 0x0100, 0x7400, 0x0001, 0, 0, 0},
      // Opponents use k = 1; a subtraction below zero wraps (no carry in).
      {2, 0x00, 0xCE, 0x0010, 0x0020, 0x6000, 0x0010, 8 * 4, 0, 0},
      // The signed overflow of the addition.
      {0, 0x04, 0xCC, 0x7FF0, 0x0000, 0x0000, 0x0200, 8 * 28, 1, 1},
      // Any other terrain: d - (0x60 + 1 below 0xD0).
      {0, 0x00, 0x10, 0x0100, 0x0000, 0x0000, 0x009F, 0, 1, 0},
      {0, 0x00, 0xD0, 0x0050, 0x0000, 0x0000, static_cast<uint16_t>(0x0050 - 0x60), 0, 0, 0},
  };
  for (const auto& k : cases) {
    // RAM, the overflow flag and the multiplier result are cleared for each row, so an expected 0
    // shows that the hook left the multiplier alone on other terrain.
    memset(g_ram, 0, 0x2000);
    cpu.X = k.x;
    g_ram[0x0B10] = k.b10;
    put(0x0CD0 + k.x, k.t);
    put(0x0BB0 + k.x, k.d);
    put(0x0BC0 + k.x, k.g);
    put(0x0014, k.base);
    cpu.V = 0;
    g_snes->mulResult = 0;
    SCOPED_TRACE(testing::Message() << "t " << std::hex << k.t << " d " << k.d << " x " << int(k.x));
    EXPECT_EQ(run(0x009C6B), 0x009C71u);
    EXPECT_EQ(cpu.A, k.a);
    EXPECT_EQ(cpu.C, k.c);
    EXPECT_EQ(cpu.V, k.v);
    EXPECT_EQ(g_snes->mulResult, k.mul) << "the multiplier is fed m and the gain";
  }
}

TEST_F(RuleHooks, ExhaustSpritesFollowTheProfileCounts) {
  profile(4, 0);
  for (uint32_t p = 0; p < 3; p++)
    for (uint32_t c = 0; c < 4; c++) {
      profile(4, p);
      memset(g_ram, 0, 0x2000);
      g_ram[0x0052] = static_cast<uint8_t>(c);
      put(0x0020, 0xFFF0);
      cpu.Y = 20;  // frames past 12 read frame 12
      EXPECT_EQ(run(0x1EADDE), 0x1EAE28u);
      const uint32_t n = kSorvexExhaustCounts[p][c];
      uint32_t carry = 0;
      for (uint32_t i = 0; i < 4; i++) {
        // The filler's offsets encode profile, vehicle and entry; 48 is frame 12 times 4 sprites.
        // The base 0xFFF0 makes every sum overflow, and the carry goes into the next sprite: for p
        // = 0 and c = 0 the first is 65520 + 1048 = 0x10408, stored as 0x0408, and the second gets
        // 1 more.
        const uint32_t sum = 0xFFF0 + (1000 * (p + 1) + 100 * c + 48 + i) + carry;
        EXPECT_EQ(word(0x02F0 + 4 * i), i < n ? (sum & 0xFFFF) : 0u) << p << "/" << c << "/" << i;
        carry = sum >> 16;
      }
      // Two bits per sprite are cleared for the sprites in use: 1 sprite gives 0xFC, 2 give 0xF0
      // and 4 give 0.
      EXPECT_EQ(g_ram[0x040F], static_cast<uint8_t>(0xFF << (2 * n)));
    }
  EXPECT_EQ(kSorvexExhaustCounts[0][0] + kSorvexExhaustCounts[1][3] + kSorvexExhaustCounts[2][2], 9);
  g_ram[0x0052] = 4;
  EXPECT_EQ(run(0x1EADDE), 0u) << "vehicles above 3 keep the game's own placement";
  profile(0);
  g_ram[0x0052] = 0;
  EXPECT_EQ(run(0x1EADDE), 0u);
}

TEST_F(RuleHooks, WithoutExhaustOffsetsTheRuleStaysOff) {
  SorvexExhaustPositionsSetForTest(nullptr);
  // Taking the test offsets away leaves whatever the build embeds, and with embedded offsets the
  // rule would stay on.
  if (SorvexExhaustPositionsPresent()) GTEST_SKIP() << "this build embeds exhaust offsets";
  testing::internal::CaptureStderr();
  SorvexGameplayResetNotice();
  // Rules 7 has the exhaust bit 4 set; without offsets it is dropped, leaving 3. The notice is
  // reset before, so that this call logs it, and again afterwards for later tests.
  const SorvexRuleProfile p = {7, 0, 0, 0, 0, 0, 0, {}};
  SorvexGameplayConfigure(&p, false, false);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(SorvexGameplaySettingsCurrent()->rules, 3u);
  EXPECT_NE(log.find("rule viz-exhaust off"), std::string::npos) << log;
  SorvexGameplayResetNotice();
}

TEST_F(RuleHooks, LegendRows) {
  for (uint32_t pc : {0x038841u, 0x1EC835u}) {
    // Classes 0 to 4 store 7 minus the class, so 3 gives 4 and 4 gives 3; a class past 4 is stored
    // like class 0.
    for (uint8_t cls : {0, 3, 4, 5}) {
      g_ram[0x0057] = cls;
      g_ram[0x0F3D] = 9;
      EXPECT_EQ(run(pc), pc == 0x038841 ? 0x03884Au : 0x1EC84Au);
      EXPECT_EQ(g_ram[0x0F3D], 0);
      EXPECT_EQ(g_ram[0x0059], cls <= 4 ? 7 - cls : 7);
    }
  }
  // Opponent frequency: base game from the captured table, index 0 past 44.
  uint8_t* freq = const_cast<uint8_t*>(SorvexGameplayNativeFrequency());
  // The table belongs to the settings module and is overwritten in place, so it is saved here and
  // copied back before the imported course is tried. Each entry is set to 0x40 plus its index,
  // which lets the result name the entry that was read.
  uint8_t saved[kNativeFrequencySize];
  memcpy(saved, freq, sizeof saved);
  for (uint32_t i = 0; i < kNativeFrequencySize; i++) freq[i] = static_cast<uint8_t>(0x40 + i);
  const struct {
    uint8_t cls, course, speed;
    uint32_t index;
  } cases[] = {{0, 2, 0, 2}, {1, 4, 2, 5 + 4 + 15}, {7, 0, 4, 10 + 30}, {2, 4, 6, 0}, {2, 0, 7, 0}};
  // The index is 5 per class, with classes past 2 read as 2, plus the course, plus 15 for each 2
  // of speed. Class 1, course 4, speed 2 gives 5 + 4 + 15 = 24; class 2, course 4, speed 6 gives
  // 59, past the table, so entry 0 is read. The byte is stored twice, so index 2 gives 0x4242.
  for (const auto& k : cases) {
    g_ram[0x0057] = k.cls, g_ram[0x0053] = k.course, g_ram[0x0090] = k.speed;
    EXPECT_EQ(run(0x00D432), 0x00D44Fu);
    EXPECT_EQ(g_ram[0x0000], 0x1E);
    EXPECT_EQ(word(0x1065), (0x40 + k.index) * 0x101) << int(k.cls) << "/" << int(k.course) << "/" << int(k.speed);
  }
  memcpy(freq, saved, sizeof saved);
  // The imported course has one frequency per class, so class 1 reads opponents[1] and the
  // captured table is not used.
  course(0).opponents[1] = 0x21;
  g_ram[0x0057] = 1;
  EXPECT_EQ(run(0x00D432), 0x00D44Fu);
  EXPECT_EQ(word(0x1065), 0x2121) << "an imported course names its own";
}

TEST_F(RuleHooks, ActionTable) {
  // Marker bytes are planted in the cartridge tables, so the value in A tells which entry a hook
  // read. $02:FFDA is image offset 2 << 15 | 0x7FDA = 0x17FDA.
  for (uint32_t k = 0; k < 4; k++) rom(0x02, 0xFFDA + k) = static_cast<uint8_t>(0xA0 + k);
  rom(0x02, 0xCAD6 + 28) = 0x5C;
  rom(0x02, 0xCAD6 + 3) = 0x53;
  rom(0x02, 0xC9AB + 2 + 5) = 0x77;
  rom(0x02, 0xCA18 + 11 + 5) = 0x66;

  // $00:D54C: the slot's byte, 0 past the slots the edition has.
  cpu.X = 6;
  EXPECT_EQ(run(0x00D54C), 0x00D54Fu);
  EXPECT_EQ(cpu.A & 0xFF, 0) << "4 slots without satellite vehicles";
  cpu.X = 2;
  EXPECT_EQ(run(0x00D54C), 0x00D54Fu);
  EXPECT_EQ(cpu.A & 0xFF, 0xA2);
  EXPECT_EQ(cpu.N, 1);

  // $00:94CE: opponents' step table, a sum past 28 (or below 0) reads 28.
  cpu.X = 4;
  // Vehicle row 0x95 with step 2 lands on entry 3 of the table at $02:CAD6, whose marker is 0x53.
  // Step 40 runs past the table and reads entry 28, marker 0x5C.
  g_ram[0x0D75] = 0x95;
  cpu.A = 2;
  EXPECT_EQ(run(0x0094CE), 0x0094D7u);
  EXPECT_EQ(cpu.A & 0xFF, 0x53);
  EXPECT_EQ(cpu.Y, 4);
  cpu.A = 40;
  run(0x0094CE);
  EXPECT_EQ(cpu.A & 0xFF, 0x5C);
  g_ram[0x0D75] = 0x93;
  EXPECT_EQ(run(0x0094CE), 0u) << "a stock vehicle row";

  // $00:B890 in the base game: turn table by course position; $4203 gets it.
  profile(0);
  course(SORVEX_FEATURE_GRIP_MAGNETS);
  // The position is the word shifted right by 7, so this is position 5. The turn and grip reads
  // further down use it too.
  put(0x0B20, 5 << 7);
  g_ram[0x00EF] = 2;
  g_ram[0x0052] = 4;
  g_snes->mulA = 2;
  EXPECT_EQ(run(0x00B890), 0x00B8B1u);
  EXPECT_EQ(cpu.A & 0xFF, 0x77);
  EXPECT_EQ(g_snes->mulResult, 2 * 0x77);
  // In magnet state the hook gives a fixed 0x38 and no longer the table's marker.
  g_ram[0x0D50] = 0x08;  // magnet state
  run(0x00B890);
  EXPECT_EQ(cpu.A & 0xFF, 0x38);
  // Tuning rule: the captured turn row of the vehicle.
  g_ram[0x0D50] = 0;
  // Dropping the feature leaves the tuning rule as the only reason for the hook to act.
  course(0);
  profile(1);
  g_ram[0x0052] = 1;
  EXPECT_EQ(run(0x00B890), 0x00B8B1u);
  EXPECT_EQ(cpu.A & 0xFF, SorvexGameplayTurnRow(1)[5]);
  profile(0);
  EXPECT_EQ(run(0x00B890), 0u) << "no rule, no vehicles, no grip magnets";

  // $00:B8E6: grip read with the tuning offset, 0x50 in magnet state.
  course(SORVEX_FEATURE_GRIP_MAGNETS);
  profile(1);
  // With vehicle 1 and tuning the read lands 11 + 5 = 16 bytes past $02:CA18, on the marker 0x66.
  EXPECT_EQ(run(0x00B8E6), 0x00B8F3u);
  EXPECT_EQ(cpu.A & 0xFF, 0x66);
  g_ram[0x0D50] = 0x08;
  run(0x00B8E6);
  EXPECT_EQ(cpu.A & 0xFF, 0x50);

  // $00:9292 / $1E:AC6D: magnet grip.
  EXPECT_EQ(run(0x009292), 0x0092F9u);
  // $0D50 still holds the magnet state from the step above. Once bit 7 of $0D51 is set as well,
  // the hook leaves the work to the game.
  EXPECT_EQ(g_ram[0x0AD3], 0x80);
  EXPECT_EQ(word(0x0017), 0x0220);
  EXPECT_EQ(run(0x1EAC6D), 0x1EACC6u);
  g_ram[0x0D51] = 0x80;
  EXPECT_EQ(run(0x009292), 0u);

  // Masks of the grip compares and $00:98F9.
  const struct {
    uint32_t pc;
    uint8_t mask;
  } masks[] = {{0x0098B1, 0x04}, {0x0098BC, 0xF4}, {0x0098CE, 0x14}, {0x0098F1, 0xF4}};
  // The hook replaces a two-byte instruction, hence pc + 2. With 8-bit A only the low byte is
  // masked: 0x12FF with 0xF4 becomes 0x12F4, and N follows bit 7 of the result.
  for (const auto& m : masks) {
    cpu.A = 0x12FF;
    EXPECT_EQ(run(m.pc), m.pc + 2);
    EXPECT_EQ(cpu.A, 0x1200 | m.mask);
    EXPECT_EQ(cpu.N, m.mask >> 7);
  }
  cpu.A = 0x04;
  EXPECT_EQ(run(0x0098F9), 0x0098FBu);
  EXPECT_EQ(cpu.Z, 0);
  // $00:9B59: held magnets or a zero $00E1 skip ahead.
  g_ram[0x0D50] = 0x08;
  cpu.X = 5;
  EXPECT_EQ(run(0x009B59), 0x009B85u);
  EXPECT_EQ(cpu.X, 0);
  EXPECT_EQ(cpu.A & 0xFF, 0x08);
  g_ram[0x0D50] = 0;
  g_ram[0x00E1] = 3;
  EXPECT_EQ(run(0x009B59), 0x009B5Fu);
  EXPECT_EQ(cpu.A & 0xFF, 3);

  // Prism lane: $00:8976 arms $0ADF, which the others need.
  course(SORVEX_FEATURE_PRISM_LANE);
  // Arming has to come first. The hook at $00:8976 returns 0, so the game's instruction still
  // runs, but by then it has set $0ADF and cleared $1075.
  g_ram[0x1075] = 4;
  EXPECT_EQ(run(0x008976), 0u);
  EXPECT_EQ(g_ram[0x0ADF], 0xFF);
  EXPECT_EQ(g_ram[0x1075], 0);
  cpu.X = 2;
  put(0x0B12, 0x3456);
  EXPECT_EQ(run(0x0091E6), 0x0091EBu);
  EXPECT_EQ(g_ram[0x0014], 0x38);
  EXPECT_EQ(cpu.A & 0xFF, 0x56);
  // The terrain bits in $0000 choose the way on: 0x80 and 0x01 lead to $9967, 0x04 to $992D.
  g_ram[0x0000] = 0x80;
  g_ram[0x0D40] = 0x19;
  EXPECT_EQ(run(0x0098F5), 0x009967u);
  EXPECT_EQ(g_ram[0x00C3], 0x40);
  EXPECT_EQ(g_ram[0x00CF], 6);
  EXPECT_EQ(g_ram[0x0F38], 0x19);
  g_ram[0x0000] = 0x04;
  EXPECT_EQ(run(0x0098F5), 0x00992Du);
  g_ram[0x0000] = 0x01;
  EXPECT_EQ(run(0x0098F5), 0x009967u);
  cpu.A = 9;
  EXPECT_EQ(run(0x00BA20), 0x00BA25u);
  EXPECT_EQ(cpu.A & 0xFF, 0);
  EXPECT_EQ(cpu.Z, 1);
  cpu.X = 0;
  EXPECT_EQ(run(0x00E70B), 0x00E716u);
  // Without the feature the same hook clears $0ADF again, so $00:91E6 declines although its
  // address is still called.
  course(0);
  EXPECT_EQ(run(0x008976), 0u);
  EXPECT_EQ(g_ram[0x0ADF], 0);
  EXPECT_EQ(run(0x0091E6), 0u) << "disarmed";

  // Reverse magnets' height compare.
  course(SORVEX_FEATURE_UP_MAGNETS);
  cpu.M = 0;
  put(0x0029, 0x1000);
  // 0xC000 is negative as a signed 16-bit value, so it leaves by the same exit as 0x0800, which is
  // below 0x1000. 0x2000 is above it and goes on at $9C5B.
  const struct {
    uint16_t a;
    uint32_t next;
    uint8_t c;
  } heights[] = {{0x0800, 0x009C8C, 0}, {0xC000, 0x009C8C, 1}, {0x2000, 0x009C5B, 0}};
  for (const auto& h : heights) {
    cpu.A = h.a;
    EXPECT_EQ(run(0x009C55), h.next);
    EXPECT_EQ(cpu.C, h.c);
  }
  // The cases below expect 8-bit A again.
  cpu.M = 1;

  // Satellite differences without satellite courses / vehicles.
  for (uint8_t a : {14, 15, 24, 25}) {
    // Values 14 and 25 sit just outside the range 15 to 24 that the hook skips, so both edges are
    // checked.
    cpu.A = a;
    cpu.Z = 0;
    EXPECT_EQ(run(0x1EB805), a >= 15 && a <= 24 ? 0x1EB80Au : 0u) << int(a);
  }
  g_ram[0x0052] = 7;
  EXPECT_EQ(run(0x1EC740), 0u);
  // Vehicle 7 becomes 3, and below a low byte of 6 becomes 2. The hooks only adjust the value and
  // return 0, so the game's code goes on with the changed one.
  EXPECT_EQ(g_ram[0x0052], 3);
  cpu.A = 0x0106;
  EXPECT_EQ(run(0x1ED04F), 0u);
  EXPECT_EQ(cpu.A, 0x0102);
  EXPECT_EQ(cpu.N, 0);
  cpu.A = 0x0008;
  run(0x1ED04F);
  EXPECT_EQ(cpu.A, 0x0008) << "a value past the stock list stays";

  // $1E:ACF0: the tuning rows for the player, opponents' table with Legend.
  profile(1);
  g_ram[0x0052] = 2;
  cpu.X = 0;
  // The step is limited to the last entry of the row, 28. X is 0 for the player, and other values
  // of X take the opponents' path below.
  cpu.A = 40;
  EXPECT_EQ(run(0x1EACF0), 0x1EAD13u);
  EXPECT_EQ(cpu.A & 0xFF, SorvexGameplayAccelerationRow(2)[28]);
  cpu.X = 4;
  g_ram[0x0D75] = 0x95;
  cpu.A = 2;
  EXPECT_EQ(run(0x1EACF0), 0u) << "opponents' rows only with Legend or vehicles";
  // With Legend the hook reads the same cartridge table as $00:94CE, so row 0x95 and step 2 give
  // marker 0x53 again.
  profile(1u << 9);
  EXPECT_EQ(run(0x1EACF0), 0x1EAD13u);
  EXPECT_EQ(cpu.A & 0xFF, 0x53);
  EXPECT_EQ(cpu.Y, 4);
}

}  // namespace

// ---- The exhaust offsets as a build input -------------------------------------
#include "tests/common/run_program.h"

namespace {

// The build's check of SORVEX_EXHAUST_POSITIONS: the telling rows decide;
// a refused file is one line and an empty table.
TEST(ExhaustInput, TheBuildCheckKnowsTheTellingRows) {
  TempDir dir;
  std::vector<uint8_t> good(kSorvexExhaustDataSize, 0);
  // Writes 16-bit little-endian offsets from frame 0, sprite 0 of one profile and vehicle onwards.
  // The data runs over 3 profiles, 4 vehicles, 13 frames and 4 sprites, which at 2 bytes each is
  // 1248 bytes; profile 1, vehicle 3 starts at 2 * 7 * 52 = 728.
  auto set = [&](std::vector<uint8_t>& t, uint32_t p, uint32_t v, std::initializer_list<uint16_t> values) {
    uint32_t i = 0;
    for (uint16_t x : values) {
      const size_t at = 2 * ((p * 4 + v) * kSorvexExhaustFrames * 4 + i++);
      t[at] = static_cast<uint8_t>(x);
      t[at + 1] = static_cast<uint8_t>(x >> 8);
    }
  };
  set(good, 0, 0, {6669, 6163, 5912, 5407});
  set(good, 1, 3, {7179, 6931, 6683, 6434});
  set(good, 2, 2, {6678});
  // The copy differs from the accepted table by 1 in a single value, 6435 for 6434, so the check
  // has to compare values exactly.
  std::vector<uint8_t> wrong = good;
  set(wrong, 1, 3, {7179, 6931, 6683, 6435});
  // Two bytes are one entry, so the file is 1246 bytes long while its telling rows are still
  // intact; the size alone must refuse it.
  const std::vector<uint8_t> shorter(good.begin(), good.end() - 2);
  const struct {
    const char* what;
    const std::vector<uint8_t>* data;
    const char* refusal;  // null when accepted
  } cases[] = {{"the table", &good, nullptr},
               {"a wrong telling row", &wrong, "does not hold the known offsets of P2 vehicle 3"},
               {"one entry short", &shorter, "is 1246 bytes, not 1248"}};
  for (const auto& c : cases) {
    const std::string in = dir.file("exhaust.bin"), out = dir.file("exhaust_data.cpp");
    write_text(in, std::string(c.data->begin(), c.data->end()));
    const ProgramRun r = run_program(SORVEX_FEATURE_DATA_CHECK, {"exhaust", in, out, "", ""}, dir.path, {});
    // The status is 0 for refused files too, and the output is still written with size 0, so a bad
    // input does not stop the build.
    EXPECT_EQ(r.status, 0) << c.what;
    const std::string source = read_text(out);
    if (c.refusal) {
      // The whole error output is compared, so an extra line fails as well.
      EXPECT_EQ(r.err, in + ": " + c.refusal + "; the build goes on without it\n") << c.what;
      EXPECT_NE(source.find("sorvex_exhaust_data_size = 0;"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(r.err, "") << c.what;
      EXPECT_NE(source.find("sorvex_exhaust_data_size = 1248;"), std::string::npos) << c.what;
    }
  }
}

}  // namespace
