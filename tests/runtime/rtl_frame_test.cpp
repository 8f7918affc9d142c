// Console start-up and the frame driver, driven by the test game record over
// the sched_frames cartridge: identity, refusals that leave nothing behind,
// frames with NMI and H/V IRQ, the pad word, frame_begin, reset, multitap
// setting and the watchdog's recovery.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/recovery.h"
#include "runtime/interp/interp_bridge.h"
#include "base/sha256.h"
#include "runtime/watchdog.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dsp.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "test_game.h"
#include "tests/runtime/interp/coverage_fixture.h"
#include "tests/runtime/process_state.h"

namespace {

// Boots the emulated console from a cartridge image, runs whole frames and checks the counters,
// guest memory and pad state they leave. The runtime and the test game live in process globals, so
// the fixture resets them before and after each of its tests, and a test registers the game record
// before it calls SnesInit. Guest results come back through g_ram, where the cartridge's interrupt
// handlers and main loop keep their counts. Pre-opcode hooks break into a frame at a chosen guest
// address. The two FrameEnv tests do without the fixture, because the settings they cover are read
// once per process.
std::vector<uint8_t> SchedRom() { return test_game_read_rom(SORVEX_TEST_ROM_DIR "/sched_frames.sfc"); }

struct FrameTest : ::testing::Test {
  std::vector<uint8_t> rom;
  void SetUp() override {
    runtime_reset_process_state();
    test_game_reset_state();
    // The game record is shared by the tests and the veto test installs a frame_begin callback in
    // it; left in place, that callback would run in the next test of the same process.
    g_test_game_info.frame_begin = nullptr;
    g_test_game_info.after_reset = nullptr;
    rom = SchedRom();
    ASSERT_EQ(rom.size(), 524288u);
  }
  void TearDown() override {
    test_game_shutdown();
    runtime_reset_process_state();
  }
  // Registration has to come first, since SnesInit returns null while no game is registered.
  void Boot() {
    RtlRegisterGame(&g_test_game_info);
    ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  }
  // Joins two guest bytes, low byte first: 0x00 at address 4 and 0x10 at address 5 give 0x1000.
  uint16_t Ram16(uint32_t a) { return static_cast<uint16_t>(g_ram[a] | g_ram[a + 1] << 8); }
};

TEST_F(FrameTest, StartUpRefusesWithoutGameAndLeavesNoMachineBehind) {
  RtlRegisterGame(nullptr);
  EXPECT_EQ(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  EXPECT_EQ(g_snes, nullptr);
  RtlRegisterGame(&g_test_game_info);
  std::vector<uint8_t> junk(100, 0xFF);
  // The game is registered by now, so this refusal can only come from the 100-byte image.
  EXPECT_EQ(SnesInit(junk.data(), static_cast<uint32_t>(junk.size())), nullptr);
  EXPECT_EQ(g_snes, nullptr);
  EXPECT_EQ(g_snes_cpu, nullptr);
  EXPECT_EQ(g_dma, nullptr);
  EXPECT_EQ(g_ppu, nullptr);
  // Neither refusal may get as far as the game's own init.
  EXPECT_EQ(g_test_game.inits, 0);
}

TEST_F(FrameTest, StartUpSetsIdentityAndNativeMode) {
  // Before start-up the title falls back to a fixed word; this relies on the reset in SetUp, as
  // another test may have booted the game already.
  EXPECT_STREQ(rtl_game_title(), "unknown");
  Boot();
  uint8_t digest[32];
  char hex[65];
  sha256_compute(rom.data(), rom.size(), digest);
  sha256_hex(digest, hex);
  const std::string header = coverage_header("t");
  EXPECT_EQ(coverage_member(header, "rom_sha256"), hex);
  EXPECT_EQ(coverage_member(header, "mapper"), "lorom");
  EXPECT_EQ(coverage_member(header, "module_id"), "main");
  EXPECT_TRUE(tier2_capture_has_identity());
  EXPECT_STREQ(rtl_game_title(), "sorvex-test");
  EXPECT_EQ(g_test_game.inits, 1);
  // A 65816 comes out of hardware reset in emulation mode, so e == 0 shows that start-up has
  // already moved it to native mode.
  EXPECT_EQ(g_snes->cpu->e, 0);
  EXPECT_EQ(g_snes->cpu->sp, 0x01FF);
  EXPECT_EQ(g_rom, g_snes->cart->rom);
  EXPECT_STREQ(rtl_mapper_name(9), "unknown");
  EXPECT_STREQ(rtl_mapper_name(CART_SDD1), "sdd1");
}

// A null image of size 0 is a valid start, unlike the junk image above: the machine is built, gets
// 2,048 bytes of save RAM and the game's init still runs.
TEST_F(FrameTest, StartUpWithoutCartridgeGivesZeroedSaveRam) {
  RtlRegisterGame(&g_test_game_info);
  ASSERT_NE(SnesInit(nullptr, 0), nullptr);
  ASSERT_EQ(g_sram_size, 2048);
  for (int i = 0; i < 2048; i++) ASSERT_EQ(g_sram[i], 0);
  EXPECT_EQ(g_test_game.inits, 1);
}

TEST_F(FrameTest, FramesCountNmisIrqsAndWaitInWai) {
  Boot();
  for (int i = 0; i < 10; i++) RtlRunFrame(0);
  EXPECT_EQ(snes_frame_counter, 10);
  EXPECT_EQ(Ram16(0x0000), 9) << "an NMI at the start of every frame after the first";
  EXPECT_EQ(Ram16(0x0002), 10) << "one V-IRQ (line 100) a frame";
  // 9 NMIs and 10 V-IRQs make 19 wake-ups at least.
  EXPECT_GE(Ram16(0x0010), 19) << "the WAI loop wakes after each interrupt";
  EXPECT_LE(g_test_game.interrupts_last, 128);
  EXPECT_LT(g_test_game.slices_last, 8192);
  // The first frame runs only from reset to the start of vertical blanking and each later one adds
  // a full frame, so ten calls end 9 frames past that point. This is also why the NMI count is one
  // short of the frame count.
  EXPECT_EQ(g_cpu.master_clock, kVblankStartClock + 9ull * kClocksPerFrame);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  EXPECT_EQ(g_interp_apu_driving, 0);
}

TEST_F(FrameTest, PadWordReachesTheGuestWithOppositesCancelled) {
  Boot();
  RtlRunFrame(0x0038);  // Start + Up + Down
  EXPECT_EQ(joypad_get_pad(0), 0x0008);
  EXPECT_EQ(g_snes->pad1State, 0x0008);
  // The handler's stored value is checked after a second frame, because the first ends before any
  // NMI has run.
  RtlRunFrame(0x0038);
  // Start is bit 3 of the pad word but bit 12 of $4218, which holds the buttons in reverse order
  // from bit 15 down (15 - 3 = 12).
  EXPECT_EQ(Ram16(0x0004), 0x1000) << "the NMI handler's $4218 read";
  // Controller 2 starts at bit 12 of the input word: 0x30 << 12 is 0x30000, and the low 0x008 is
  // still Start on controller 1.
  RtlRunFrame(0x30008);  // controller 2 Up + Down
  EXPECT_EQ(joypad_get_pad(1), 0);
  EXPECT_EQ(joypad_get_pad(0), 0x0008);
  RtlSetPadState(1, 0x00C1);  // Left + Right cancel, B stays
  EXPECT_EQ(RtlGetPadState(1), 0x0001);
  EXPECT_EQ(g_snes->pad2State, 0x0001);
}

TEST_F(FrameTest, FrameBeginVetoChangesNothing) {
  Boot();
  RtlRunFrame(0);
  g_test_game_info.frame_begin = test_game_frame_begin;
  g_test_game.veto = true;
  // A vetoed frame must leave the clock, the frame counter and the pads as they were, so the input
  // 0x0001 never reaches the pad.
  const uint64_t clock = g_cpu.master_clock;
  RtlRunFrame(0x0001);
  EXPECT_EQ(snes_frame_counter, 1);
  EXPECT_EQ(g_test_game.frames_run, 1);
  EXPECT_EQ(g_cpu.master_clock, clock);
  EXPECT_EQ(joypad_get_pad(0), 0);
  g_test_game.veto = false;
  g_test_game.rewrite = 0x0100;  // frame_begin may rewrite the input
  RtlRunFrame(0x0001);
  // The input 0x0001 and the rewrite bits 0x0100 arrive together.
  EXPECT_EQ(joypad_get_pad(0), 0x0101);
  EXPECT_EQ(snes_frame_counter, 2);
}

TEST_F(FrameTest, ResetKeepsOrClearsSaveRamAndRaisesTheGeneration) {
  RtlRegisterGame(&g_test_game_info);
  ASSERT_NE(SnesInit(nullptr, 0), nullptr);
  snes_frame_counter = 7;
  g_sram[5] = 0x77;
  const uint64_t gen = RtlStateGeneration();
  RtlReset(1);
  EXPECT_EQ(g_sram[5], 0x77);
  EXPECT_EQ(snes_frame_counter, 0);
  // Each reset raises the generation by exactly one, whether or not it keeps save RAM.
  EXPECT_EQ(RtlStateGeneration(), gen + 1);
  snes_frame_counter = 3;
  RtlReset(0);
  EXPECT_EQ(g_sram[5], 0);
  EXPECT_EQ(snes_frame_counter, 0);
  EXPECT_EQ(RtlStateGeneration(), gen + 2);
  EXPECT_EQ(g_snes->cpu->e, 0);
}

TEST_F(FrameTest, MultitapSettingTakesTheWordsItKnows) {
  struct Case {
    const char* value;
    bool ok;
    bool p1, p2;
  } cases[] = {{"8", true, true, true},      {"both", true, true, true}, {"port1", true, true, false},
               {"2", true, false, true},     {"off", true, false, false}, {"none", true, false, false},
               {"Both", false, false, false}, {"yes", false, false, false}};
  for (const Case& c : cases) {
    // Both ports start cleared, so a refused word must leave them off and one case cannot pass on
    // the previous case's setting.
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rtl_apply_multitap_setting(c.value), c.ok) << c.value;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(RtlGetMultitap(0), c.p1) << c.value;
    EXPECT_EQ(RtlGetMultitap(1), c.p2) << c.value;
    if (!c.ok) EXPECT_NE(err.find("not understood"), std::string::npos) << c.value;
    else EXPECT_NE(err.find("seats)"), std::string::npos) << c.value;
  }
  joypad_set_multitap(0, false);
  joypad_set_multitap(1, false);
}

// A hook that stands in for the watchdog firing deep inside a guest run.
void FireWatchdog(CpuState*, uint32_t) { platform_recovery_jump(&g_watchdog_jmp, 1); }

TEST_F(FrameTest, WatchdogAbandonCountsTheFrameAndClosesTheRuns) {
  Boot();
  RtlRunFrame(0);
  // Taken as a baseline, so the check holds whatever the count was before.
  const uint64_t abandoned = rtl_frames_abandoned();
  interp_bridge_set_pre_opcode_hook(0x8028, FireWatchdog);  // main: INC $10 after WAI
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  testing::internal::GetCapturedStderr();
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  // The abandoned frame still counts. The jump skips the normal way out of the guest run, so the
  // checks below show that the frame driver closed the open scopes itself.
  EXPECT_EQ(snes_frame_counter, 2);
  EXPECT_EQ(rtl_frames_abandoned(), abandoned + 1);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  EXPECT_EQ(interp_bridge_in_lle_scheduler(), 0);
  EXPECT_EQ(g_interp_apu_driving, 0);
}

// SNES_MULTITAP is read once per process, at the first frame: ctest runs
// this test as its own process with the variable set (skipped otherwise).
TEST(FrameEnv, MultitapVariableIsTakenAtTheFirstFrame) {
  const char* v = getenv("SNES_MULTITAP");
  if (!v || (strcmp(v, "8") != 0 && strcmp(v, "yes") != 0)) GTEST_SKIP() << "needs SNES_MULTITAP=8 or yes";
  const bool understood = strcmp(v, "8") == 0;
  test_game_reset_state();
  std::vector<uint8_t> rom = SchedRom();
  ASSERT_EQ(rom.size(), 524288u);
  RtlRegisterGame(&g_test_game_info);
  ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  RtlRunFrame(0);  // read once: no second message
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(RtlGetMultitap(0), understood);
  EXPECT_EQ(RtlGetMultitap(1), understood);
  EXPECT_EQ(RtlPlayerCount(), understood ? 8 : 2);
  const char* line = understood ? "sneshalcyn: multitap port1=1 port2=1 (8 seats)\n"
                                : "SNES_MULTITAP=yes not understood (expected port1, port2, both, or off)";
  const size_t at = err.find(line);
  EXPECT_NE(at, std::string::npos) << err;
  // Searching again from one character past the first match finds a second copy of the message,
  // which two frames would give if the variable were read at each.
  EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "printed once: " << err;
  test_game_shutdown();
}

// Changes the state generation in the middle of a frame and returns, so the guest runs on, unlike
// after FireWatchdog.
void BumpGeneration(CpuState*, uint32_t) { rtl_state_generation_bump(); }

// SNESHALCYN_DSPOUT is read once per process: ctest runs this test as its own
// process with the variable naming a scratch file (skipped otherwise).
TEST(FrameEnv, DspCaptureWritesEachFrameOfTheRingAndStopsOnAStateJump) {
  const char* path = getenv("SNESHALCYN_DSPOUT");
  if (!path || !*path) GTEST_SKIP() << "needs SNESHALCYN_DSPOUT";
  test_game_reset_state();
  std::vector<uint8_t> rom = SchedRom();
  ASSERT_EQ(rom.size(), 524288u);
  RtlRegisterGame(&g_test_game_info);
  ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  const Dsp* dsp = g_snes->apu->dsp;
  const uint32_t first = dsp_output_ring_write(dsp);
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  const uint32_t last = dsp_output_ring_write(dsp);
  ASSERT_GT(last, first);
  FILE* f = fopen(path, "rb");
  ASSERT_NE(f, nullptr);
  // Room for one frame more than expected, and the read asks for that extra one: with 1,600 ring
  // frames it requests 1,601, and a count of 1,601 would reveal surplus output.
  std::vector<int16_t> got(2 * (last - first) + 2);
  const size_t n = fread(got.data(), 4, last - first + 1, f);
  fclose(f);
  ASSERT_EQ(n, last - first) << "one 4-byte frame per ring frame, nothing else";
  // The ring counters run on without wrapping to the ring size, so the index is masked at each
  // access. The comparison needs the whole span still in the ring, hence only three frames.
  for (uint32_t i = 0; i < last - first; i++) {
    ASSERT_EQ(got[2 * i], dsp->ring[(first + i) & (DSP_RING_FRAMES - 1)][0]) << i;
    ASSERT_EQ(got[2 * i + 1], dsp->ring[(first + i) & (DSP_RING_FRAMES - 1)][1]) << i;
  }
  // A reset between frames re-primes the cursor; a state jump inside a frame
  // would splice two timelines into the file.
  RtlReset(1);
  // RtlReset raised the generation too, yet this frame must pass, because the change fell between
  // frames.
  RtlRunFrame(0);
  interp_bridge_set_pre_opcode_hook(0x8028, BumpGeneration);
  // The frame runs in a child process that has to exit with code 1; the test's own process lives
  // on to remove the hook and shut down.
  EXPECT_EXIT(RtlRunFrame(0), testing::ExitedWithCode(1), "invalid epoch or overwritten sample span");
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  test_game_shutdown();
}

}  // namespace
