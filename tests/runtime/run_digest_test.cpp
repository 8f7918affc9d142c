// Whole-run digests: each synthetic cartridge run through the frame driver
// and the test game record, with the SHA-256 of the machine state stream
// and of work RAM taken at frames 60, 600 and 3,000. The expected values were
// recorded from the run core before any speed work on it, so a faster core,
// bridge, audio catch-up or scheduler has to land on the very same states.
// Frames 600 and 3,000 run under the slow label (RUN_DIGEST_LONG=1).
// RUN_DIGEST_RECORD=1 prints fresh rows in place of checking, for when the
// stream's layout changes on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "runtime/rtl_apu.h"
#include "runtime/rtl_snapshot.h"
#include "base/sha256.h"
#include "test_game.h"
#include "tests/runtime/process_state.h"

namespace {

struct DigestRow {
  const char* rom;
  int frame;
  const char* state;  // SHA-256 of the snapshot stream
  const char* wram;   // SHA-256 of the 128 KiB of work RAM
};

const DigestRow kRows[] = {
#include "run_digest_rows.inc"
};

std::string Hex(const void* data, size_t size) {
  uint8_t d[32];
  char hex[65];
  sha256_compute(data, size, d);
  sha256_hex(d, hex);
  return hex;
}

struct RunDigest : ::testing::TestWithParam<const char*> {
  // The audio unit takes wall-clock and port-touch credit while nothing
  // drains its output: a frozen clock, and no credit left over from earlier
  // tests.
  void SetUp() override {
    runtime_reset_process_state();
    rtl_apu_reset_wall_credit();
    g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
    g_extended_frame_timing = 0;
    platform_clock_fake_begin(5000000000ull);
    test_game_reset_state();
    g_test_game_info.frame_begin = nullptr;
    g_test_game_info.after_reset = nullptr;
  }
  void TearDown() override {
    test_game_shutdown();
    platform_clock_fake_end();
    rtl_apu_reset_wall_credit();
    runtime_reset_process_state();
  }
};

TEST_P(RunDigest, StateAndWorkRamMatchTheRecordedRun) {
  const bool long_run = getenv("RUN_DIGEST_LONG") && *getenv("RUN_DIGEST_LONG") == '1';
  const std::string name = GetParam();
  std::vector<uint8_t> rom = test_game_read_rom((std::string(SORVEX_TEST_ROM_DIR "/") + name + ".sfc").c_str());
  ASSERT_FALSE(rom.empty()) << name;
  RtlRegisterGame(&g_test_game_info);
  ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  int checked = 0;
  int frame = 0;
  if (getenv("RUN_DIGEST_RECORD") && *getenv("RUN_DIGEST_RECORD") == '1') {
    for (int at : {60, 600, 3000}) {
      while (frame < at) {
        RtlRunFrame(0);
        frame++;
      }
      std::vector<uint8_t> snap(RtlSaveSnapshotToMemory(nullptr, 0));
      ASSERT_EQ(RtlSaveSnapshotToMemory(snap.data(), snap.size()), snap.size());
      printf("    {\"%s\", %d, \"%s\",\n     \"%s\"},\n", name.c_str(), at,
             Hex(snap.data(), snap.size()).c_str(), Hex(g_ram, 0x20000).c_str());
    }
    return;
  }
  for (const DigestRow& row : kRows) {
    if (name != row.rom || (!long_run && row.frame > 60)) continue;
    while (frame < row.frame) {
      RtlRunFrame(0);
      frame++;
    }
    std::vector<uint8_t> snap(RtlSaveSnapshotToMemory(nullptr, 0));
    ASSERT_EQ(RtlSaveSnapshotToMemory(snap.data(), snap.size()), snap.size());
    EXPECT_EQ(Hex(snap.data(), snap.size()), row.state) << name << " frame " << row.frame;
    EXPECT_EQ(Hex(g_ram, 0x20000), row.wram) << name << " frame " << row.frame;
    checked++;
  }
  EXPECT_GT(checked, 0) << "no recorded digests for " << name;
}

INSTANTIATE_TEST_SUITE_P(Cartridges, RunDigest,
                         ::testing::Values("frame_busy", "sched_frames", "bench_console", "shell_irqs",
                                           "shell_picture", "shell_spin", "shell_widen", "lorom", "hirom",
                                           "lorom_sram"));

}  // namespace
