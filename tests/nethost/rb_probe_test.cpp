// The rollback probe: its setting, and (in a process of its own with
// SNESHALCYN_RB_PROBE set, since the setting is read once) a synthetic
// cartridge through the frame driver that passes every probe, and a planted
// lossy snapshot that is reported without stopping the replay passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "nethost/snes_netplay_probe.h"
#include "platform/clock.h"
#include "runtime/rtl_apu.h"
#include "tests/nethost/netplay_fixture.h"
#include "tests/runtime/process_state.h"
#include "tests/runtime/test_game.h"

namespace {

struct ProbeCase {
  const char* text;
  int period, depth;
};

TEST(StateDigestProbeSetting, PeriodAndDepth) {
  const ProbeCase cases[] = {
      {"10", 10, 3}, {"10:0", 10, 1}, {"10:99", 10, 16}, {"10:4", 10, 4}, {"10:", 10, 3}, {"0:5", 0, 3},
      {"x5", 0, 3},  {"", 0, 3},      {nullptr, 0, 3},   {"-3", 0, 3},    {"7abc", 7, 3},
  };
  for (const ProbeCase& k : cases) {
    int period = -1, depth = -1;
    snes_rb_probe_parse(k.text, &period, &depth);
    EXPECT_EQ(period, k.period) << (k.text ? k.text : "(unset)");
    EXPECT_EQ(depth, k.depth) << (k.text ? k.text : "(unset)");
  }
}

// A 16-byte mark in a corner of work RAM the cartridge never writes.
constexpr uint32_t kMarkAt = 0x1F000;
const uint8_t kMark[16] = {0xC3, 0x5A, 0x19, 0xE7, 0x42, 0x8B, 0xD0, 0x26, 0x71, 0x9F, 0x0E, 0xB4, 0x63, 0xAA, 0x15, 0x3C};

int s_marks_found;
void corrupt_mark(uint8_t* snapshot, uint64_t size) {
  for (uint8_t* p = snapshot; (p = static_cast<uint8_t*>(memmem(p, snapshot + size - p, kMark, sizeof kMark)));) {
    s_marks_found++;
    p[5] ^= 0xFF;
  }
}

struct StateDigestProbe : ::testing::Test {
  void SetUp() override {
    if (!getenv("SNESHALCYN_RB_PROBE")) GTEST_SKIP() << "runs in its own process with SNESHALCYN_RB_PROBE set";
    runtime_reset_process_state();
    rtl_apu_reset_wall_credit();
    platform_clock_fake_begin(5000000000ull);
    test_game_reset_state();
    rom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/netplay_pads.sfc");
    ASSERT_FALSE(rom.empty());
    // With its block: a replay from a rollback snapshot must run to the
    // loaded frame end, or the runtime's clock (in the digest) drifts.
    static const RtlGameInfo game = test_game_info_with_block();
    RtlRegisterGame(&game);
    ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  }
  void TearDown() override {
    snes_rb_probe_set_test_hook(nullptr);
    test_game_shutdown();
    platform_clock_fake_end();
    rtl_apu_reset_wall_credit();
    runtime_reset_process_state();
  }
  std::vector<uint8_t> rom;
};

TEST_F(StateDigestProbe, SyntheticCartridgePassesEveryProbe) {
  const SnesRbProbeStats before = snes_rb_probe_stats();
  snes_rb_probe_after_frame(0);  // frame counter 0: never a probe
  EXPECT_EQ(snes_rb_probe_stats().runs, before.runs);
  ASSERT_TRUE(snes_rb_probe_armed());
  const int period = snes_rb_probe_stats().period;
  ASSERT_GT(period, 0);
  testing::internal::CaptureStderr();
  for (int f = 0; f < period * 6; f++) RtlRunFrame(static_cast<uint32_t>((f / 4) * 0x111) & 0xF0F);
  const std::string err = testing::internal::GetCapturedStderr();
  const SnesRbProbeStats after = snes_rb_probe_stats();
  EXPECT_EQ(after.runs - before.runs, 6);
  EXPECT_EQ(after.fails, before.fails);
  EXPECT_EQ(err.find("ASYMMETRIC"), std::string::npos) << err;
  EXPECT_EQ(err.find("LOSSY"), std::string::npos) << err;
  EXPECT_EQ(err.find("DIVERGED"), std::string::npos) << err;
  EXPECT_EQ(err.find("FAIL"), std::string::npos) << err;
  EXPECT_EQ(snes_frame_counter, period * 6);  // the console is back at the frame the probe started from
}

// Without the symmetry check (which restores the snapshot first) the
// restore check compares the live state with the planted snapshot.
TEST_F(StateDigestProbe, LossySnapshotIsReportedAndTheReplayPassesStillRun) {
  np_test::EnvGuard no_symmetry("SNESHALCYN_RB_PROBE_NO_SYMMETRY", "1");
  ASSERT_TRUE(snes_rb_probe_armed());
  const int period = snes_rb_probe_stats().period;
  for (int f = 0; f < period - 1; f++) RtlRunFrame(0);
  memcpy(g_ram + kMarkAt, kMark, sizeof kMark);
  snes_rb_probe_set_test_hook(corrupt_mark);
  const SnesRbProbeStats before = snes_rb_probe_stats();
  testing::internal::CaptureStderr();
  RtlRunFrame(0x101);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GE(s_marks_found, 1);
  EXPECT_EQ(g_ram[kMarkAt + 5], kMark[5] ^ 0xFF) << "the game goes on from the planted snapshot";
  EXPECT_NE(err.find("rb_probe: LOSSY SNAPSHOT frame=" + std::to_string(period) + " partition=wram"), std::string::npos)
      << err;
  EXPECT_EQ(snes_rb_probe_stats().runs, before.runs + 1);  // the replay passes ran to their count
  EXPECT_EQ(err.find("DIVERGED"), std::string::npos) << err;
}

}  // namespace
