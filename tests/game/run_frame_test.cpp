// Per-frame guest execution on synthetic cartridges: boot at the reset vector
// and the frame deadlines, NMI, deadline catch-up, raster events of IRQs, the
// IRQ limits, WAI idling, idle frames and the online-menu frame.
#include <cstring>
#include <string>
#include <vector>

#include "snes/apu.h"
#include "game/versus/sorvex_versus.h"
#include "tests/game/versus/local_session_data.h"
#include "shell_console.h"

namespace {

// Boots small synthetic cartridges and checks how RtlRunFrame moves the master clock, runs guest
// code and fills g_sorvex_frame. The guest counts its NMIs in the word at work RAM 0, so the tests
// read Ram16(0) to tell a frame that ran guest code from one that merely moved the clock. Timing
// is checked as a distance from a clock value taken earlier in the same test. Loops that need a
// new machine for a case call TearDown and SetUp themselves before Boot, because the console and
// the shell's switches are process-wide.
constexpr SorvexVersusKey kTwoPlayers = 0x0002000100000000ull;  // course 0, machines 0 and 1

uint8_t zero_rom(void*, uint32_t) { return 0; }

// A two-player world counting down on an empty course (stock machines need no tables).
SorvexVersusSession* countdown_world() {
  // Static, so the pointer handed to the session stays valid after this function returns. A second
  // call reuses the same buffer, so two worlds made here must not be used side by side.
  static uint8_t wram[kSorvexWramSize];
  SorvexMachineState spawns[4] = {};
  spawns[1].x = 16;
  SorvexVersusSession* w = SorvexVersusCreate(kTwoPlayers, wram, spawns, SorvexRomReader{&zero_rom, nullptr, 0});
  SorvexVersusReady(w, 0, true);
  SorvexVersusReady(w, 1, true);
  return w;
}

struct RunFrameTest : ShellConsole {};

TEST_F(RunFrameTest, FirstFrameBootsWithoutNmiAndFramesEndAtTheirDeadlines) {
  Boot("shell_picture.sfc");
  // Boot may leave the clock at any value, so the deadlines below are counted from here.
  const uint64_t boot = g_cpu.master_clock;
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[sorvex] boot RESET=$008000\n"), std::string::npos) << err;
  // The first frame is shorter than the others: 225 lines of 1364 clocks make 306900, which is why
  // vPos is 225 below. Later frames last 262 lines, 262 * 1364 = 357368, and so end on that same
  // line.
  EXPECT_EQ(g_cpu.master_clock, boot + 306900);
  EXPECT_EQ(Ram16(0), 0) << "no NMI in the first frame";
  EXPECT_EQ(g_sorvex_frame.host_frames, 1u);
  EXPECT_EQ(g_sorvex_frame.next_frame_master, boot + 306900 + 357368);
  EXPECT_EQ(g_sorvex_frame.frame_hdmaen, 0x06);
  EXPECT_EQ(g_snes->vPos, 225);
  for (int n = 2; n <= 4; n++) {
    RtlRunFrame(0);
    // For n = 2 this is boot + 306900 + 357368, and the NMI count is 1 because the first frame had
    // none.
    EXPECT_EQ(g_cpu.master_clock, boot + 306900 + (n - 1) * 357368ull);
    EXPECT_EQ(Ram16(0), n - 1);
    EXPECT_EQ(SorvexLastLleResult(), 1u);
  }
}

TEST_F(RunFrameTest, DeadlineCatchesUpInWholeFramesAfterTheClockJumped) {
  Boot("shell_picture.sfc");
  RtlRunFrame(0);
  RtlRunFrame(0);
  const uint64_t deadline = g_sorvex_frame.next_frame_master;
  // The jump lands two whole frames and 1000 clocks behind the pending deadline. Both CPU clock
  // fields move together and the console is synced to them, so that the next frame starts from one
  // agreed time.
  g_cpu.master_clock = g_cpu.insn_master_clock = deadline + 2 * 357368ull + 1000;
  snes_sync_master_clock(g_snes, g_cpu.master_clock);
  RtlRunFrame(0);
  // Deadlines at +0, +1 and +2 frames have already passed, so the frame runs to +3. The missed
  // ones are skipped rather than run one by one, and the spacing keeps its old phase: the extra
  // 1000 clocks do not shift it.
  EXPECT_EQ(g_cpu.master_clock, deadline + 3 * 357368ull);
  EXPECT_EQ(g_sorvex_frame.next_frame_master, deadline + 4 * 357368ull);
}

TEST_F(RunFrameTest, IrqRecordsItsRasterEventWithTheLineAndTheChangedBytes) {
  Boot("shell_picture.sfc");
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  const SorvexFrameState& f = g_sorvex_frame;
  ASSERT_EQ(f.irq_event_count, 1);
  const SorvexRasterEvent& e = f.irq_events[0];
  EXPECT_EQ(e.scanline, 120);
  // The recorded register bytes are indexed by their offset within Ppu, so offsetof finds them
  // here; moving the field moves the index with it.
  const size_t vofs = offsetof(Ppu, bg_vofs);
  EXPECT_EQ(e.regs[vofs], 2) << "frame count 2 at the third frame";
  const size_t m7vofs = offsetof(Ppu, m7vofs);  // $210E is also Mode 7's vertical scroll
  for (size_t i = 0; i < 64; i++) EXPECT_EQ(e.changed[i], i == vofs || i == m7vofs ? 1 : 0) << i;
  EXPECT_EQ(memcmp(e.oam, g_ppu->oam, 512), 0);
  // The frame-start copy is taken after the NMI: vertical scroll 0, HDMA armed.
  EXPECT_EQ(f.frame_ppu_start[vofs], 0);
  // The first two bytes are the guest's NMI count, so a published copy taken before this frame's
  // NMI would differ.
  EXPECT_EQ(memcmp(g_sorvex_published_ram, g_ram, 2), 0);
}

TEST_F(RunFrameTest, IrqLimitsPerFrame) {
  struct Case {
    uint8_t limit;
    int ran;
    int events;
    uint32_t result;
  } cases[] = {{17, 17, 16, 1}, {128, 128, 16, 1}, {200, 129, 16, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // The framework has already called SetUp once and will call TearDown once at the end, so this
    // order keeps the calls paired. In the first pass there is no console yet, which TearDown
    // allows for by testing g_snes.
    TearDown();
    SetUp();
    Boot("shell_irqs.sfc");
    RtlRunFrame(0);
    g_ram[0x32] = c.limit;  // the next NMI arms the IRQ
    const uint64_t end = g_cpu.master_clock;
    testing::internal::CaptureStderr();
    RtlRunFrame(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_cpu.master_clock, end + 357368) << "failed or not, the frame ends at its deadline";
    EXPECT_EQ(SorvexLastLleResult(), c.result);
    // Recording stops at 16 events while the IRQs go on running: with a limit of 17 the handler
    // runs 17 times and the last run leaves no event. Running stops at 128, and a guest that asks
    // for more gets result 0.
    EXPECT_EQ(g_sorvex_frame.irq_event_count, c.events);
    if (c.result) {
      EXPECT_EQ(g_ram[0x34], c.ran);
      EXPECT_EQ(err.find("IRQ storm"), std::string::npos);
    } else {
      EXPECT_EQ(g_ram[0x34], 128) << "the 129th IRQ is not run";
      EXPECT_NE(err.find("[sorvex] IRQ storm at frame=1 resume=$"), std::string::npos) << err;
    }
  }
}

// Master clock and line at the first instruction of the IRQ handler.
uint64_t g_handler_clock;
uint16_t g_handler_line;
// Overwrites the previous values at each entry, so after a frame they belong to the last time the
// handler was entered.
void note_handler(CpuState* cpu, uint32_t) {
  g_handler_clock = cpu->master_clock;
  g_handler_line = g_snes->vPos;
}

TEST_F(RunFrameTest, IrqIsTakenAtTheSliceEndOrWithinOneIdleStepOfWai) {
  struct Case {
    const char* what;
    uint8_t loop;
    uint64_t latest;  // clocks after the IRQ time
  } cases[] = {{"busy loop: the slice stops one clock after the IRQ time", 2, 64},
               {"WAI: idle steps of at most one line, no refresh charged for them", 3, 1364 + 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Boot("shell_spin.sfc");
    RtlRunFrame(0);
    // Picks the loop the guest program waits in. One frame is run afterwards so that the guest is
    // already in that loop when the measured frame starts.
    g_ram[0x40] = c.loop;
    RtlRunFrame(0);
    // Address of the native-mode IRQ handler, read from its vector with the low byte first: bytes
    // $34 and $12 would give $1234. Reading it from the cartridge keeps the test independent of
    // where the handler was assembled.
    const uint16_t handler = static_cast<uint16_t>(cpu_read8(&g_cpu, 0, 0xFFEE) | cpu_read8(&g_cpu, 0, 0xFFEF) << 8);
    interp_bridge_set_pre_opcode_hook(handler, note_handler);
    uint64_t irq_at = 0;
    // Has to be asked before the frame runs; afterwards the answer would be a later IRQ.
    ASSERT_TRUE(snes_next_irq_master(g_snes, g_cpu.master_clock, &irq_at));
    // If the handler is not entered, the zero stays and the comparison with irq_at fails.
    g_handler_clock = 0;
    const uint64_t start = g_cpu.master_clock;
    RtlRunFrame(0);
    EXPECT_GT(g_handler_clock, irq_at);
    EXPECT_LE(g_handler_clock, irq_at + c.latest);
    EXPECT_EQ(g_handler_line, 100);
    EXPECT_EQ(g_sorvex_frame.irq_events[0].scanline, 100);
    EXPECT_GE(g_cpu.master_clock, start + 357368);
    EXPECT_LT(g_cpu.master_clock, start + 357368 + 64) << "at most the last instruction past the deadline";
  }
}

// Deadlines the scheduler ran the busy loop under.
std::vector<uint64_t> g_spin_deadlines;
// The hook runs on every pass of the spin loop, so a deadline equal to the last one stored is
// dropped, as is 0. Seeing 0, 500, 500, 900 would leave {500, 900}.
void note_spin_deadline(CpuState*, uint32_t) {
  const uint64_t d = interp_bridge_master_deadline();
  if (d && (g_spin_deadlines.empty() || g_spin_deadlines.back() != d)) g_spin_deadlines.push_back(d);
}

TEST_F(RunFrameTest, TheSliceBeforeAnIrqEndsOneMasterClockAfterIt) {
  Boot("shell_spin.sfc");
  RtlRunFrame(0);
  g_ram[0x40] = 2;
  RtlRunFrame(0);
  // "spin: bra spin" is the only BRA -2 of the program's bank.
  uint32_t spin = 0;
  // Looks for the bytes 80 FE, a BRA whose displacement of -2 leads back to itself. Zero can stand
  // for "not found" because the search starts at $8000.
  for (uint32_t a = 0x8000; a < 0x8100 && !spin; a++)
    if (cpu_read8(&g_cpu, 0, a) == 0x80 && cpu_read8(&g_cpu, 0, a + 1) == 0xFE) spin = a;
  ASSERT_NE(spin, 0u);
  ASSERT_GE(interp_bridge_add_pre_opcode_hook(static_cast<int32_t>(spin), note_spin_deadline), 0);
  uint64_t irq_at = 0;
  ASSERT_TRUE(snes_next_irq_master(g_snes, g_cpu.master_clock, &irq_at));
  // The list is global and may still hold entries if the test is repeated in one process.
  g_spin_deadlines.clear();
  // Read before the frame, since RtlRunFrame moves this field on to the following deadline.
  const uint64_t frame_deadline = g_sorvex_frame.next_frame_master;
  RtlRunFrame(0);
  ASSERT_EQ(g_spin_deadlines.size(), 2u);
  EXPECT_EQ(g_spin_deadlines[0], irq_at + 1) << "the slice up to the IRQ";
  EXPECT_EQ(g_spin_deadlines[1], frame_deadline) << "then the rest of the frame";
}

// A masked WAI idles to the deadline exactly; a spin loop may cross it by
// its last instruction, and the deadlines stay one frame apart either way.
TEST_F(RunFrameTest, MaskedWaiAndSpinLoopsKeepTheFrameDeadlines) {
  for (uint8_t loop : {0, 1}) {
    SCOPED_TRACE(int(loop));
    TearDown();
    SetUp();
    Boot("shell_spin.sfc");
    RtlRunFrame(0);
    g_ram[0x40] = loop;
    const uint64_t start = g_cpu.master_clock;
    for (int i = 1; i <= 3; i++) {
      RtlRunFrame(0);
      // Counted from the start and not from the previous frame's end, so an overshoot may not add
      // up: the third frame must still end within 64 clocks of start + 1072104.
      const uint64_t deadline = start + i * 357368ull;
      if (loop == 0) {
        EXPECT_EQ(g_cpu.master_clock, deadline);
      }
      EXPECT_GE(g_cpu.master_clock, deadline);
      EXPECT_LT(g_cpu.master_clock, deadline + 64);
      EXPECT_EQ(g_sorvex_frame.next_frame_master, deadline + 357368);
      EXPECT_EQ(SorvexLastLleResult(), 1u);
    }
  }
}

TEST_F(RunFrameTest, IdleFramesOnlyMoveTheClock) {
  Boot("shell_picture.sfc");
  RtlRunFrame(0);
  RtlRunFrame(0);
  struct Case {
    const char* what;
    bool menu_audio, race;
  } cases[] = {{"menu audio only", true, false}, {"versus race took the frame", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SorvexSetMenuAudioOnly(c.menu_audio);
    // Ends a local session left by an earlier case, so that each row has just the one cause for
    // idling that it names.
    SorvexLocalDisable();
    if (c.race) SorvexLocalAdoptForTest(kTwoPlayers, countdown_world());
    const uint16_t frames = Ram16(0);
    const uint64_t clock = g_cpu.master_clock;
    const uint32_t host = g_sorvex_frame.host_frames;
    const uint64_t world_frames = c.race ? SorvexLocalSession()->frame : 0;
    RtlRunFrame(0);
    EXPECT_EQ(Ram16(0), frames) << "no guest code ran";
    EXPECT_EQ(g_cpu.master_clock, clock + 357368);
    EXPECT_EQ(g_sorvex_frame.host_frames, host + 1);
    EXPECT_EQ(g_sorvex_frame.next_frame_master, g_cpu.master_clock + 357368);
    if (c.race) {
      EXPECT_EQ(SorvexLocalSession()->frame, world_frames + 1) << "the native world stepped";
    }
  }
  // Both causes are removed before the guest is expected to run again; the last case left a race
  // in place.
  SorvexSetMenuAudioOnly(false);
  SorvexLocalDisable();
  const uint16_t frames = Ram16(0);
  RtlRunFrame(0);
  RtlRunFrame(0);
  EXPECT_EQ(Ram16(0), frames + 2) << "guest frames resume";
}

TEST_F(RunFrameTest, MenuAudioOnlyHasNoEffectOnline) {
  const ScopedStockCourses courses;
  Boot("shell_picture.sfc");
  RtlRunFrame(0);
  g_sorvex_present.menu_audio_only = true;  // as if set before going online
  ASSERT_EQ(online_restore_phase(5), 1);    // racing without a world: the guest runs
  const uint16_t frames = Ram16(0);
  RtlRunFrame(0);
  // One more NMI shows that the guest ran although the flag was set.
  EXPECT_EQ(Ram16(0), frames + 1);
}

TEST_F(RunFrameTest, OnlineMenuFrameFeedsTheSoundProgramAndIdles) {
  const ScopedStockCourses courses;
  Boot("shell_picture.sfc");
  RtlRunFrame(0);
  SorvexOnlineBeginPlayers(1, 0, 2);
  SorvexOnlineEnterVs();
  RtlRunFrame(0);  // machine select; both seats release
  constexpr uint32_t A = 0x100;
  struct Case {
    const char* what;
    uint32_t input;
    bool failed;  // put into the failed phase first
    uint8_t phase_after;
    uint8_t command_byte;
    uint8_t port0, port1;
  } cases[] = {
      {"both confirm", A | A << 12, false, 2, 0x15, 0x15, 64},  // phase change, command kept (low bits 5)
      {"nothing", 0, false, 2, 0x13, 0x00, 0},  // no change; a menu phase drops a command whose low bits are not 5
      {"league confirmed", A, false, 3, 0x13, 0x00, 64},
      {"failed", 0, true, 6, 0x13, 0x13, 0},  // outside the menu pages the command passes
  };
  // The rows build on each other and cannot be reordered: the first moves the session from phase 1
  // to 2, the second stays there, and the third goes on to 3. Port 1 is 64 in the two rows whose
  // frame changes the phase and 0 in the others. The second seat's pad begins at bit 12, so A | A
  // << 12 is 0x100100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.failed) {
      ASSERT_EQ(online_restore_phase(6), 1);
    }
    g_ram[0x46] = c.command_byte;
    const uint16_t frames = Ram16(0);
    const uint64_t clock = g_cpu.master_clock;
    RtlRunFrame(c.input);
    EXPECT_EQ(SorvexOnlineCompleted()[0x42], c.phase_after);
    EXPECT_EQ(Ram16(0), frames);
    EXPECT_EQ(g_cpu.master_clock, clock + 357368);
    EXPECT_EQ(g_snes->apu->inPorts[0], c.port0);
    EXPECT_EQ(g_snes->apu->inPorts[1], c.port1);
    EXPECT_EQ(g_snes->apu->inPorts[2], 0);
    EXPECT_EQ(g_snes->apu->inPorts[3], 0);
  }
}

TEST_F(RunFrameTest, OnlineReturnToTheTitleLoadsTheCourseOrFailsTheFrame) {
  const ScopedStockCourses courses;
  Boot("shell_picture.sfc");
  RtlRunFrame(0);
  LocalSessionData data;  // a course list, vehicle packs and atlas to configure against
  ASSERT_NO_FATAL_FAILURE(data.Up());
  // The configured pass has to come first, because the second frees the tables and nothing here
  // loads them again.
  for (const bool tables : {true, false}) {
    SCOPED_TRACE(tables ? "configured" : "no stock tables: the key is refused");
    if (!tables) SorvexLocalFreeTables();
    EXPECT_EQ(online_restore_phase(1, 0x0002000100000005ull), 1);
    // Preset to success, so the 0 expected in the second pass can come only from the frame below.
    g_sorvex_frame.last_lle_result = 1;
    RtlRunFrame(0x001);  // seat 1's B while not ready: back to the title
    EXPECT_EQ(SorvexOnlineCompleted()[0x42], 0);
    EXPECT_EQ(SorvexLastLleResult(), tables ? 1u : 0u);
    if (tables) {
      EXPECT_EQ(SorvexLocalConfig(), 0x0002000100000005ull);
    }
  }
  data.Down();  // the working folder back before the data's folder goes
}

TEST_F(RunFrameTest, VsMenuRequestIdlesAndOnlineAtTheTitleEntersTheVsMenu) {
  Boot("shell_picture.sfc");
  RtlRunFrame(0);
  SorvexVsMenuRequestForTest();
  const uint16_t frames = Ram16(0);
  RtlRunFrame(0);
  EXPECT_EQ(Ram16(0), frames);
  EXPECT_TRUE(SorvexVsMenuPending()) << "offline the request waits";
  // Going online does not use up the request by itself; the next frame takes it and moves from the
  // title to phase 1.
  SorvexOnlineBeginPlayers(1, 0, 2);
  RtlRunFrame(0);
  EXPECT_FALSE(SorvexVsMenuPending());
  EXPECT_EQ(SorvexOnlineCompleted()[0x42], 1) << "machine select";
}

TEST_F(RunFrameTest, PadWordReachesTheGuestThroughTheMenuFilters) {
  Boot("shell_picture.sfc");
  RtlRunFrame(0x123);
  EXPECT_EQ(RtlGetPadState(0), 0x123);
  ASSERT_EQ(shell_local_versus(0), 1);
  // Read before the frame, which may move the set-up on to another input.
  const uint16_t setup = SorvexLocalSetupInput();
  RtlRunFrame(0x123);
  EXPECT_EQ(RtlGetPadState(0), setup) << "local versus set-up drives the menus itself";
}

}  // namespace
