// The generic and the beam frame drivers running the sched_frames cartridge
// without a game-specific driver: boot policy, NMI and IRQ service, WAI
// halts and the idle clock steps, drawing, and the beam driver's "BFS1"
// snapshot block with its checks.
#include "runtime/frame_drivers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/rtl_rollback.h"
#include "runtime/rtl_snapshot.h"
#include "base/saveload.h"
#include "runtime/snapshot_guard.h"
#include "snes/ppu_raster.h"
#include "test_game.h"
#include "tests/runtime/process_state.h"

namespace {

// Boots small test cartridges under two frame drivers and checks what a frame leaves behind:
// interrupt counters in work RAM, the beam position, the master clock and the number of passes. A
// test picks its driver through Boot, which registers a game description and then starts the
// machine; RtlRunFrame and draw_frame then reach the driver through that description. Drivers,
// interpreter hook and machine are process-wide, so SetUp and TearDown both put them back. The
// last two tests turn to saved state and change single fields to see which blocks are accepted.
struct DriverTest : ::testing::Test {
  std::vector<uint8_t> rom;
  RtlGameInfo beam{};
  void SetUp() override {
    runtime_reset_process_state();
    test_game_reset_state();
    snes_generic_frame_driver_reset();
    snes_generic_frame_driver_set_boot_policy(nullptr);
    snes_generic_frame_driver_game_info("variant");  // the title a fresh process has
    snes_beam_frame_driver_reset();
    rom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/sched_frames.sfc");
    ASSERT_EQ(rom.size(), 524288u);
    beam.title = "beam";
    beam.run_frame = snes_beam_frame_driver_run_frame;
    beam.draw_frame = snes_beam_frame_driver_draw_ppu_frame;
    beam.save_extra = snes_beam_frame_driver_state_save;
    beam.load_extra = snes_beam_frame_driver_state_load;
    beam.state_loaded = snes_beam_frame_driver_state_loaded;
    beam.snapshot_identity = snes_beam_frame_driver_state_identity;
    beam.snapshot_preflight = snes_beam_frame_driver_state_preflight;
  }
  void TearDown() override {
    // The hook outlives the test that set it, and that test does not remove it, so it is cleared
    // here before the next one runs.
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    snes_generic_frame_driver_reset();
    snes_generic_frame_driver_set_boot_policy(nullptr);
    snes_generic_frame_driver_game_info("variant");
    snes_beam_frame_driver_reset();
    test_game_shutdown();
    runtime_reset_process_state();
  }
  // Registers first, so that SnesInit runs with the chosen driver in place. A failed ASSERT
  // returns from this helper only; the calling test goes on.
  void Boot(const RtlGameInfo* info) {
    RtlRegisterGame(info);
    ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  }
  // Low byte first, as the 65816 stores a word: bytes 09 00 read as 9.
  uint16_t Ram16(uint32_t a) { return static_cast<uint16_t>(g_ram[a] | g_ram[a + 1] << 8); }
};

TEST_F(DriverTest, GenericBootPolicyKeepsEightPokesAndItsEntry) {
  SnesBootPolicy p{};
  // The count asks for 12 but only 8 pokes are filled in; the setter has to cut it to 8. Bank $7E
  // is work RAM, so address 0x7E1000 shows up as g_ram[0x1000].
  p.poke_count = 12;
  for (uint32_t i = 0; i < 8; i++) p.pokes[i] = {0x7E1000 + i, static_cast<uint8_t>(0x40 + i)};
  // The top byte is dropped: 0xFF008000 becomes $008000 in the log line checked below.
  p.entry = 0xFF008000;  // 24 bits used
  snes_generic_frame_driver_set_boot_policy(&p);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->poke_count, 8u);
  // Null and the empty string both keep the current title, here the one SetUp stored; a non-empty
  // string replaces it.
  const RtlGameInfo* info = snes_generic_frame_driver_game_info(nullptr);
  EXPECT_STREQ(info->title, "variant");
  EXPECT_STREQ(info->save_prefix, "save");
  EXPECT_STREQ(snes_generic_frame_driver_game_info("")->title, "variant");
  EXPECT_STREQ(snes_generic_frame_driver_game_info("gen")->title, "gen");
  Boot(info);
  // Capture starts before the first frame because that frame applies the policy and prints the
  // line.
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[frame-driver] boot policy: 8 poke(s), entry $008000\n"),
            std::string::npos);
  for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(g_ram[0x1000 + i], 0x40 + i);
  snes_generic_frame_driver_set_boot_policy(nullptr);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->poke_count, 0u);
}

TEST_F(DriverTest, GenericDriverServesNmiEachFrameAndTheVIrqWhileDrawing) {
  Boot(snes_generic_frame_driver_game_info("gen"));
  for (int i = 0; i < 10; i++) {
    RtlRunFrame(0);
    g_rtl_game_info->draw_frame();
  }
  EXPECT_EQ(Ram16(0x0000), 9) << "an NMI at the start of every frame after the first";
  EXPECT_EQ(Ram16(0x0002), 10) << "the V-IRQ of line 100, served on its line while drawing";
  uint32_t pc = 0;
  snes_beam_frame_driver_get_position(&pc, nullptr);
  EXPECT_EQ(pc, 0u) << "the drivers keep their own positions";
}

TEST_F(DriverTest, BeamDriverRunsFramesToLine225WithNmiAndIrqs) {
  Boot(&beam);
  for (int i = 0; i < 10; i++) {
    RtlRunFrame(0);
    EXPECT_EQ(g_snes->vPos, 225) << i;
    EXPECT_EQ(g_snes->hPos, 0) << i;
    g_rtl_game_info->draw_frame();
  }
  EXPECT_EQ(Ram16(0x0000), 9);
  EXPECT_EQ(Ram16(0x0002), 10) << "one V-IRQ a frame from the timer";
  // Nine NMIs and ten IRQs make 19 wake-ups, the least the loop counter can show.
  EXPECT_GE(Ram16(0x0010), 19) << "the WAI loop wakes after each interrupt";
  uint32_t pc = 0;
  uint8_t halted = 0;
  snes_beam_frame_driver_get_position(&pc, &halted);
  EXPECT_EQ(halted, 1) << "the frame ends in the WAI loop";
  int lines = 0;
  // The callback stores the line instead of adding to it, so the result is the last line reported.
  // It has no captures, and the address of the result travels through the user pointer.
  snes_beam_frame_driver_draw_ppu_frame_observed([](Ppu*, int line, void* user) { *static_cast<int*>(user) = line; },
                                                 &lines);
  EXPECT_EQ(lines, 224);
}

// A global because the hook lambda captures nothing. Zero means the handler has not been entered
// yet.
uint64_t g_irq_entry_clock = 0;

TEST_F(DriverTest, HaltedInWaiTheClockStepsToTheIrqAndOtherwiseToTheDeadline) {
  Boot(&beam);
  RtlRunFrame(0);  // boots into the WAI loop
  // No IRQ source and none due (timers off, NMI off): no guest code runs.
  g_snes->vIrqEnabled = g_snes->hIrqEnabled = 0;
  g_snes->nmiEnabled = 0;
  g_snes->irqFlag = 0;
  // Halted with no wake-up source, the CPU stays where it is put, so the step counter must stand
  // still while the clock moves.
  snes_beam_frame_driver_set_position(0x008000, 1);
  const uint64_t steps = g_interp_bridge_steps;
  const uint64_t start = g_snes->masterClock;
  RtlRunFrame(0);
  EXPECT_EQ(g_interp_bridge_steps, steps);
  EXPECT_EQ(g_cpu.master_clock, start + kClocksPerFrame);
  // In 1,364-clock jumps: a frame of 262 lines takes exactly 262 passes.
  EXPECT_EQ(snes_beam_frame_driver_last_passes(), kClocksPerFrame / 1364);
  EXPECT_EQ(g_snes->vPos, 225);
  // A V-IRQ due at line 100: the handler's first instruction runs one clock
  // after the IRQ point.
  g_snes->vTimer = 100;
  g_snes->vIrqEnabled = 1;
  g_cpu.I = 0;
  uint64_t due = 0;
  // Asked before the frame runs: once the clock has passed the IRQ, this would give a later one.
  ASSERT_TRUE(snes_next_irq_master(g_snes, g_cpu.master_clock, &due));
  // $00:FFEE holds the IRQ vector of the 65816's native mode.
  const uint16_t handler = cpu_read16(&g_cpu, 0, 0xFFEE);
  g_irq_entry_clock = 0;
  // Keeps the first entry only; a later IRQ must not overwrite the clock being compared.
  interp_bridge_set_pre_opcode_hook(handler, [](CpuState* cpu, uint32_t) {
    if (!g_irq_entry_clock) g_irq_entry_clock = cpu->master_clock;
  });
  RtlRunFrame(0);
  ASSERT_NE(g_irq_entry_clock, 0u);
  EXPECT_GE(g_irq_entry_clock, due + 1);
  // The 64 spare clocks are far below the 1,364 of a line, so a wake-up at the next line step
  // would fail here.
  EXPECT_LE(g_irq_entry_clock, due + 1 + 64) << "entered at the IRQ, not a line later";
  EXPECT_EQ(g_snes->vPos, 225);
}

TEST_F(DriverTest, AnUnacknowledgedIrqEndsTheFrameAtEachDriversCap) {
  rom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/irq_storm.sfc");
  ASSERT_EQ(rom.size(), 524288u);
  // Beam: from line 100 every pass serves the IRQ again; the 1,024th pass
  // ends the run and the frame still ends at the first line of vblank.
  Boot(&beam);
  RtlRunFrame(0);
  EXPECT_EQ(snes_beam_frame_driver_last_passes(), 1024u);
  EXPECT_GT(Ram16(0x0002), 512) << "the storm, served on most passes";
  EXPECT_EQ(g_snes->vPos, 225);
  EXPECT_EQ(g_snes->hPos, 0);
  // Run by hand to give the second driver a fresh process state within one test. SetUp loads
  // sched_frames again, which is why the storm cartridge has to be read a second time.
  TearDown();
  SetUp();
  rom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/irq_storm.sfc");
  // Generic: with the line up as a frame starts, each of its 64 slices
  // serves the IRQ once, and then the frame ends.
  Boot(snes_generic_frame_driver_game_info("gen"));
  RtlRunFrame(0);  // boots into the WAI loop
  // Counts from here, so IRQs served during the boot frame do not enter the difference.
  const uint16_t before = Ram16(0x0002);
  g_snes->irqFlag = 1;
  RtlRunFrame(0);
  EXPECT_EQ(Ram16(0x0002) - before, 64);
  g_snes->irqFlag = 0;
}

TEST_F(DriverTest, BeamSnapshotBlockLayoutAndResumablePcs) {
  Boot(&beam);
  RtlRunFrame(0);
  snes_beam_frame_driver_set_position(0x7E1234, 1);
  // The 64 spare bytes let a block that is too long show up in save.pos rather than as a failed
  // save.
  std::vector<uint8_t> block(16 + RtlExecutionStateSize() + ppu_rasterStateSize() + 64);
  SaveLoadHandler save = saveload_memory_save(block.data(), block.size());
  snes_beam_frame_driver_state_save(&save);
  ASSERT_FALSE(save.failed);
  ASSERT_EQ(save.pos, 16 + RtlExecutionStateSize() + ppu_rasterStateSize());
  // The PC sits at byte 8, low byte first (0x7E1234 is 34 12 7E 00), and the halted flag at byte
  // 12.
  const uint8_t head[16] = {'B', 'F', 'S', '1', 16, 0, 0, 0, 0x34, 0x12, 0x7E, 0, 1, 0, 0, 0};
  EXPECT_EQ(memcmp(block.data(), head, 16), 0);
  EXPECT_TRUE(RtlExecutionStateValid(block.data() + 16, RtlExecutionStateSize()));
  EXPECT_TRUE(ppu_rasterStateValid(block.data() + 16 + RtlExecutionStateSize(), ppu_rasterStateSize()));
  struct Case {
    uint32_t pc, halted;
    bool ok;
  };
  // Refused PCs lie in the register area or the vectors of banks $00-$3F and $80-$BF, or need more
  // than 24 bits. $C0:2100 passes because that bank has no registers there, and $80:1F00 because
  // it mirrors work RAM.
  const Case cases[] = {{0x7E1234, 1, true}, {0x018000, 0, true}, {0, 0, true},         {0x801F00, 0, true},
                        {0x002100, 0, false}, {0x00FFF0, 0, false}, {0x80FFE0, 0, false}, {0xBF4200, 0, false},
                        {0xC02100, 0, true},  {0x018000, 2, false}, {0x1000000, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pc);
    std::vector<uint8_t> b(block.begin(), block.begin() + save.pos);
    for (int i = 0; i < 4; i++) {
      b[8 + i] = static_cast<uint8_t>(c.pc >> (8 * i));
      b[12 + i] = static_cast<uint8_t>(c.halted >> (8 * i));
    }
    // A position that no case uses, so a refused load that still wrote something would be seen.
    snes_beam_frame_driver_set_position(0x008888, 0);
    SaveLoadHandler load = saveload_memory_load(b.data(), b.size());
    EXPECT_EQ(snes_beam_frame_driver_state_load(&load, 10), c.ok);
    EXPECT_EQ(load.failed != 0, !c.ok);
    uint32_t pc = 0;
    uint8_t halted = 9;
    snes_beam_frame_driver_get_position(&pc, &halted);
    EXPECT_EQ(pc, c.ok ? c.pc : 0x008888u) << "a refused block changes nothing";
    EXPECT_EQ(halted, c.ok ? c.halted : 0u);
  }
  std::vector<uint8_t> bad(block.begin(), block.begin() + save.pos);
  bad[3] = '2';
  SaveLoadHandler load = saveload_memory_load(bad.data(), bad.size());
  EXPECT_FALSE(snes_beam_frame_driver_state_load(&load, 10));
  EXPECT_STREQ(snes_beam_frame_driver_state_identity(), "beam-frame-state-v1");
}

TEST_F(DriverTest, PreflightChecksTheSizeEquationAndEveryPart) {
  Boot(&beam);
  RtlRunFrame(0);
  snes_beam_frame_driver_set_position(0x018000, 0);
  // With a null buffer the call only reports the size needed.
  const uint64_t total = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<uint8_t> saved(total);
  ASSERT_EQ(RtlSaveSnapshotToMemory(saved.data(), total), total);
  // The identity wraps the snapshot in the guard envelope; preflight sees what it holds.
  const uint8_t* payload = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(snes_snapshot_guard_open(saved.data(), total, "beam-frame-state-v1", &payload, &size), 1);
  const std::vector<uint8_t> snap(payload, payload + size);
  uint32_t version = 0;
  const uint64_t guest = RtlSnapshotGuestSize(&version);
  ASSERT_EQ(size, guest + 16 + RtlExecutionStateSize() + ppu_rasterStateSize());
  EXPECT_TRUE(snes_beam_frame_driver_state_preflight(snap.data(), size));
  EXPECT_FALSE(snes_beam_frame_driver_state_preflight(snap.data(), size - 1));
  EXPECT_FALSE(snes_beam_frame_driver_state_preflight(nullptr, size));
  // Changes one byte in a fresh copy and keeps the size, so a refusal comes from that byte and not
  // from the size check.
  auto refused_after = [&](uint64_t at, uint8_t value) {
    std::vector<uint8_t> s = snap;
    s[at] = value;
    return !snes_beam_frame_driver_state_preflight(s.data(), size);
  };
  EXPECT_TRUE(refused_after(4, static_cast<uint8_t>(version + 1))) << "the header version";
  // Second byte of the PC: 0x018000 turns into 0x012100, a register address.
  EXPECT_TRUE(refused_after(guest + 9, 0x21)) << "resume PC $00:2100";
  EXPECT_TRUE(refused_after(guest + 12, 2)) << "halted flag 2";
  EXPECT_TRUE(refused_after(guest + 16, 0xEE)) << "the execution-state record";
  // Round trip through the plain snapshot path.
  snes_beam_frame_driver_set_position(0x008000, 1);
  // Takes the whole saved buffer with its envelope, unlike preflight. Both position fields were
  // changed just before, so both must come back from the snapshot.
  ASSERT_EQ(RtlLoadSnapshotFromMemory(saved.data(), total), 1);
  uint32_t pc = 0;
  uint8_t halted = 1;
  snes_beam_frame_driver_get_position(&pc, &halted);
  EXPECT_EQ(pc, 0x018000u);
  EXPECT_EQ(halted, 0);
}

}  // namespace
