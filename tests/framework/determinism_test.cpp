// Determinism: a machine restored from a state runs on bit for bit as the
// machine that saved it. For every synthetic cartridge, N frames run straight
// give the reference; then k frames, a save, a load (into a fresh console,
// into the same one after it ran on, or into another that ran a frame of its
// own), and N - k frames must land on the same machine stream, work RAM and
// master clock. The routes are the plain snapshot, the rollback snapshot with
// its execution residue, a rewind step and a run-ahead frame.
// The test game's block carries its own position and the runtime's execution
// record, as the shell's block does. The state compared is the one netplay
// peers hash (DSP output ring blanked, residue left out) plus work RAM. The
// wall clock is frozen: the audio unit's wall-clock credit is the one input
// that is not the machine's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/snes_rewind.h"
#include "framework/snes_runahead.h"
#include "platform/clock.h"
#include "runtime/rtl_apu.h"
#include "runtime/rtl_rollback.h"
#include "runtime/rtl_snapshot.h"
#include "base/saveload.h"
#include "tests/coproc/dsp1_fixture.h"
#include "tests/runtime/process_state.h"
#include "tests/runtime/test_game.h"

namespace {

enum Route {
  kPlainAtOnce,
  kPlainFresh,
  kPlainSame,
  kRollbackFresh,
  kRollbackSame,
  kRollbackBehind,
  kRewindStep,
  kRunaheadFrame
};
const char* const kRouteNames[] = {"plain/at once", "plain/fresh",   "plain/same",     "rollback/fresh",
                                   "rollback/same", "rollback/behind", "rewind step", "run-ahead frame"};

struct Machine {
  std::vector<uint8_t> stream;
  std::vector<uint8_t> wram;
  uint64_t clock;  // the guest's master clock: a frame loop off its place moves it unseen by the beam
};

struct Determinism : ::testing::TestWithParam<const char*> {
  // The test game's own position and the runtime's execution state travel
  // in the game's block, as the shell's block carries them.
  RtlGameInfo info = test_game_info_with_block();
  std::vector<uint8_t> rom;
  DspFirmwareEnv firmware;

  void SetUp() override {
    platform_clock_fake_begin(5000000000ull);
    snes_runahead_reset_for_test();
    snes_rewind_shutdown();
    rom = test_game_read_rom((std::string(SORVEX_TEST_ROM_DIR "/") + GetParam() + ".sfc").c_str());
    ASSERT_FALSE(rom.empty()) << GetParam();
    // The DSP-1 runs the synthetic firmware the cartridge load finds.
    if (std::string(GetParam()) == "dsp1_compute") firmware.install(dsp_plus_one_firmware());
  }
  void TearDown() override {
    snes_rewind_shutdown();
    snes_runahead_reset_for_test();
    for (const char* v : {"SNESHALCYN_REWIND", "SNESHALCYN_REWIND_DEPTH", "SNESHALCYN_REWIND_INTERVAL"}) unsetenv(v);
    test_game_shutdown();
    platform_clock_fake_end();
    rtl_apu_reset_wall_credit();
    runtime_reset_process_state();
  }
  // A console as a fresh process builds it.
  void Boot() {
    if (g_snes) RtlFreeConsole(g_snes);
    runtime_reset_process_state();
    rtl_apu_reset_wall_credit();
    g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
    test_game_reset_state();
    RtlRegisterGame(&info);
    ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  }
  static void Run(int frames) {
    for (int i = 0; i < frames; i++) RtlRunFrame(0);
  }
  // The state peers compare: the rollback stream with the DSP output ring
  // blanked (host output, which a rollback keeps), without the residue.
  static Machine Now() {
    Machine m;
    m.stream.resize(RtlRollbackSnapshotBound());
    m.stream.resize(RtlNetplaySnapshotHashedBytes(RtlNetplaySnapshotToMemory(m.stream.data(), m.stream.size())));
    m.wram.assign(g_ram, g_ram + 0x20000);
    m.clock = g_cpu.master_clock;
    return m;
  }
  static std::vector<uint8_t> Save(bool rollback) {
    std::vector<uint8_t> b(rollback ? RtlRollbackSnapshotBound() : RtlSaveSnapshotToMemory(nullptr, 0));
    b.resize(rollback ? RtlRollbackSaveToMemory(b.data(), b.size()) : RtlSaveSnapshotToMemory(b.data(), b.size()));
    return b;
  }
  static int Load(bool rollback, const std::vector<uint8_t>& b) {
    return rollback ? RtlRollbackLoadFromMemory(b.data(), b.size()) : RtlLoadSnapshotFromMemory(b.data(), b.size());
  }

  // k frames, then the route's save and restore, then on to frame n.
  void RunRoute(Route r, int k, int n) {
    Boot();
    Run(k);
    const bool rollback = r == kRollbackFresh || r == kRollbackSame || r == kRollbackBehind;
    switch (r) {
      case kPlainAtOnce: {  // saved and loaded back into the same console at once
        const std::vector<uint8_t> state = Save(false);
        ASSERT_EQ(Load(false, state), 1);
        break;
      }
      case kPlainFresh:
      case kRollbackFresh: {
        const std::vector<uint8_t> state = Save(rollback);
        Boot();
        ASSERT_EQ(Load(rollback, state), 1);
        break;
      }
      case kPlainSame:
      case kRollbackSame: {
        const std::vector<uint8_t> state = Save(rollback);
        Run(2);  // the console runs on before it is put back
        ASSERT_EQ(Load(rollback, state), 1);
        break;
      }
      case kRollbackBehind: {  // another console's state, as a netplay peer takes the host's
        const std::vector<uint8_t> state = Save(rollback);
        Boot();
        Run(1);
        ASSERT_EQ(Load(rollback, state), 1);
        break;
      }
      case kRewindStep: {
        setenv("SNESHALCYN_REWIND_INTERVAL", "1", 1);
        testing::internal::CaptureStderr();
        snes_rewind_configure();
        snes_rewind_note_frame();  // the state after k frames
        Run(2);
        snes_rewind_note_frame();
        ASSERT_EQ(snes_rewind_open(), 1);
        snes_rewind_step(-1);
        snes_rewind_commit();
        testing::internal::GetCapturedStderr();
        snes_rewind_shutdown();
        break;
      }
      case kRunaheadFrame:
        snes_runahead_set_frames(2);
        snes_runahead_set_capture([](void*, int) {}, nullptr);
        testing::internal::CaptureStderr();
        ASSERT_EQ(snes_runahead_run_frame(0), 1);
        testing::internal::GetCapturedStderr();
        snes_runahead_set_frames(0);
        k++;
        break;
    }
    Run(n - k);
  }
};

TEST_P(Determinism, RestoredMachinesRunOnAsTheStraightRun) {
  const int n = 10;
  Boot();
  Run(n);
  const Machine straight = Now();
  for (int k : {0, 1, 4, 7}) {
    for (Route r : {kPlainAtOnce, kPlainFresh, kPlainSame, kRollbackFresh, kRollbackSame, kRollbackBehind, kRewindStep,
                    kRunaheadFrame}) {
      SCOPED_TRACE(std::string(GetParam()) + " k=" + std::to_string(k) + " " + kRouteNames[r]);
      RunRoute(r, k, n);
      if (HasFatalFailure()) return;
      const Machine m = Now();
      ASSERT_EQ(m.stream.size(), straight.stream.size());
      char where[200] = "";  // the first differing offsets, to find the field
      size_t count = 0, used = 0;
      for (size_t i = 0; i < m.stream.size(); i++)
        if (m.stream[i] != straight.stream[i] && count++ < 16 && used < sizeof where - 12)
          used += (size_t)snprintf(where + used, sizeof where - used, " %zu", i);
      EXPECT_EQ(count, 0u) << "bytes differ at" << where;
      EXPECT_TRUE(m.wram == straight.wram);
      EXPECT_EQ(m.clock, straight.clock);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cartridges, Determinism,
                         ::testing::Values("frame_busy", "sched_frames", "bench_console", "shell_irqs",
                                           "shell_picture", "shell_spin", "shell_widen", "shell_program", "shell_mode7", "lorom",
                                           "hirom", "lorom_sram", "netplay_pads", "sa1_compute", "sdd1_dma", "cx4_compute",
                                           "superfx_compute", "dsp1_compute"));

}  // namespace
