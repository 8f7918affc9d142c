// The program modules as a build given the images makes them, here from the
// synthetic cartridges: the tables carry the translated variants, and 600
// frames with them leave work RAM exactly as the interpreter alone
// leaves it at every frame end, with the translated entries really taken.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "generated/program_modules.h"
#include "runtime/dispatch.h"
#include "tests/runtime/process_state.h"
#include "tests/runtime/test_game.h"

namespace {

constexpr int kFrames = 600;

struct ModuleFrames : ::testing::Test {
  void SetUp() override {
    runtime_reset_process_state();
    test_game_reset_state();
  }
  void TearDown() override {
    test_game_shutdown();
    runtime_reset_process_state();
  }
  // Runs a cartridge for kFrames frames with `module` selected (none: the
  // base tables), or with empty tables when `interpreted`. Answers the work
  // RAM at each frame end; `hits` receives the translated entries taken.
  std::vector<std::vector<uint8_t>> Run(const char* rom_path, SnesProgramModule* module, bool interpreted,
                                        uint64_t* hits) {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> rom = test_game_read_rom(rom_path);
    EXPECT_FALSE(rom.empty()) << rom_path;
    runtime_reset_process_state();
    test_game_reset_state();
    RtlRegisterGame(&g_test_game_info);
    if (!SnesInit(rom.data(), static_cast<uint32_t>(rom.size()))) {
      ADD_FAILURE() << "the console refused " << rom_path;
      return frames;
    }
    snes_program_module_select(module);
    if (interpreted) cpu_select_interpreted_program();
    uint64_t h0 = 0, m0 = 0, h1 = 0, m1 = 0;
    cpu_dispatch_found_totals(&h0, &m0);
    for (int f = 0; f < kFrames; f++) {
      RtlRunFrame(0);
      frames.emplace_back(g_ram, g_ram + 0x20000);
    }
    cpu_dispatch_found_totals(&h1, &m1);
    *hits = h1 - h0;
    test_game_shutdown();
    return frames;
  }
  // The two runs' work RAM is equal at every frame end; the first difference
  // is named.
  static void ExpectSameFrames(const std::vector<std::vector<uint8_t>>& got,
                               const std::vector<std::vector<uint8_t>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t f = 0; f < got.size(); f++) {
      if (got[f] == want[f]) continue;
      size_t at = 0;
      while (got[f][at] == want[f][at]) at++;
      ADD_FAILURE() << "frame " << f << ": work RAM differs first at $" << std::hex << at << " (" << +got[f][at]
                    << " against " << +want[f][at] << ")";
      return;
    }
  }
};

TEST_F(ModuleFrames, TablesCarryTheTranslatedVariants) {
  CpuState c = {};
  ASSERT_EQ(g_dispatch_table_count, 32u);
  EXPECT_EQ(g_dispatch_table[0].pc, 0x008000u);
  for (int w = 0; w < 4; w++) EXPECT_EQ(g_dispatch_table[0].entries[w], nullptr);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x008000, 3), "missing_exact_variant");
  for (uint8_t w = 0; w < 4; w++) {
    c.M = w >> 1;
    c.Xf = w & 1;
    EXPECT_TRUE(cpu_dispatch_has_entry(&c, 0x0080D9)) << "NMI variant " << +w;
    EXPECT_EQ(cpu_dispatch_has_entry(&c, 0x00808C), w == 3) << "variant " << +w;
    EXPECT_EQ(cpu_dispatch_has_entry(&c, 0x02C4D8), w == 2) << "variant " << +w;
  }
  // The mirror of $00:8140 reaches its entry; nothing is in bank $1E.
  c.M = c.Xf = 1;
  EXPECT_TRUE(cpu_dispatch_has_entry(&c, 0x808140));
  EXPECT_FALSE(cpu_dispatch_has_entry(&c, 0x1EF2C8));
}

// The satellite module, translated from the 1 MiB shape image, once selected:
// $02:C4B1 is gone, bank $1E is there, and clearing the selection brings the
// base tables back.
TEST_F(ModuleFrames, SelectingTheSatelliteModuleSwapsTheRoutines) {
  CpuState c = {};
  ASSERT_EQ(zephane_g_dispatch_table_count, 32u);
  c.M = c.Xf = 0;
  EXPECT_TRUE(cpu_dispatch_has_entry(&c, 0x02C4B1));
  snes_program_module_select(&zephane_g_program_module);
  EXPECT_FALSE(cpu_dispatch_has_entry(&c, 0x02C4B1));
  EXPECT_TRUE(cpu_dispatch_has_entry(&c, 0x1EB992));
  c.Xf = 1;
  EXPECT_TRUE(cpu_dispatch_has_entry(&c, 0x1EF298));  // the trampoline, M0X1
  c.M = 1;
  EXPECT_TRUE(cpu_dispatch_has_entry(&c, 0x1EF2C8));
  EXPECT_TRUE(cpu_dispatch_has_entry(&c, 0x9EF2C8));  // through the mirror
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x008000, 3), "missing_exact_variant");
  snes_program_module_select(nullptr);
  EXPECT_FALSE(cpu_dispatch_has_entry(&c, 0x1EF2C8));
  c.M = c.Xf = 0;
  EXPECT_TRUE(cpu_dispatch_has_entry(&c, 0x02C4B1));
}

TEST_F(ModuleFrames, SixHundredFramesMatchTheInterpreterAtEveryFrameEnd) {
  const char* rom = SORVEX_TEST_ROM_DIR "/module_main.sfc";
  uint64_t interp_hits = 0, xlat_hits = 0;
  const auto want = Run(rom, nullptr, true, &interp_hits);
  const auto got = Run(rom, nullptr, false, &xlat_hits);
  EXPECT_EQ(interp_hits, 0u);
  // Each frame the main loop enters $00:808C and the interpreted NMI handler
  // enters its fourteen callees.
  EXPECT_GE(xlat_hits, static_cast<uint64_t>(kFrames - 1) * 15);
  ExpectSameFrames(got, want);
  ASSERT_FALSE(got.empty());
  // The routines of every bank really ran: the counters they keep moved.
  const std::vector<uint8_t>& last = got.back();
  EXPECT_NE(last[0x10], 0);                        // NMI count
  EXPECT_NE(last[0x0100] | last[0x0101] << 8, 0);  // $00:808C
  EXPECT_NE(last[0x0102] | last[0x0103] << 8, 0);  // $02:C4B1
  EXPECT_NE(last[0x0106] | last[0x0107] << 8, 0);  // $03:97EA
  EXPECT_NE(last[0x30], 0);                        // $00:F883
}

TEST_F(ModuleFrames, SatelliteModuleSelectedMatchesTheInterpreterToo) {
  const char* rom = SORVEX_TEST_ROM_DIR "/module_zephane.sfc";
  uint64_t interp_hits = 0, xlat_hits = 0;
  const auto want = Run(rom, &zephane_g_program_module, true, &interp_hits);
  const auto got = Run(rom, &zephane_g_program_module, false, &xlat_hits);
  EXPECT_EQ(interp_hits, 0u);
  EXPECT_GE(xlat_hits, static_cast<uint64_t>(kFrames - 1) * 16);  // and $1E:F2C8
  ExpectSameFrames(got, want);
  ASSERT_FALSE(got.empty());
  const std::vector<uint8_t>& last = got.back();
  EXPECT_NE(last[0x0214] | last[0x0215] << 8, 0);  // $1E:B7BC, through $1E:B992
  EXPECT_EQ(memcmp(&last[0x0210], &last[0x0220], 8), 0);  // its block move
  EXPECT_NE(last[0x5F], 0);                        // $1E:F2C8
  EXPECT_NE(last[0x0230] | last[0x0231] << 8, 0);  // $1E:F2D4, through $00:83B5
}

}  // namespace
