// The bridge bus (epochs, dynamic cache, APU flush points, word windows),
// pre-opcode hooks with redirect, the rollback block "SRBI" and the rings.
#include <cstdlib>
#include <string>

#include "tests/runtime/sched_fixture.h"
#include "runtime/common_cpu_infra.h"
#include "snes/apu.h"
#include "snes/cart_load.h"

namespace {

using BridgeTest = SchedTest;

TEST_F(BridgeTest, RepeatedDynamicReadsCountReadsButProgressOnlyOnChange) {
  bridge_bus_read(&g_cpu, 0x004212);
  const uint64_t reads = s_interp_continuous_read_epoch, progress = s_interp_dynamic_progress_epoch;
  bridge_bus_read(&g_cpu, 0x004212);
  bridge_bus_read(&g_cpu, 0x004212);
  EXPECT_EQ(s_interp_continuous_read_epoch, reads + 2);
  EXPECT_LE(s_interp_dynamic_progress_epoch, progress + 1);
  // A changing work-RAM byte is progress; ROM reads are plain.
  const uint64_t p0 = s_interp_dynamic_progress_epoch;
  g_ram[0x20] = 1;
  bridge_bus_read(&g_cpu, 0x000020);
  g_ram[0x20] = 2;
  bridge_bus_read(&g_cpu, 0x000020);
  EXPECT_EQ(s_interp_dynamic_progress_epoch, p0 + 2);
  const uint64_t r0 = s_interp_continuous_read_epoch, v0 = s_interp_volatile_read_epoch;
  bridge_bus_read(&g_cpu, 0x808000);
  bridge_bus_read(&g_cpu, 0x7E0000);
  EXPECT_EQ(s_interp_continuous_read_epoch, r0);
  EXPECT_EQ(s_interp_volatile_read_epoch, v0);
  const uint64_t w0 = g_interp_bridge_write_epoch;
  bridge_bus_write(&g_cpu, 0x7E0100, 5);
  EXPECT_EQ(g_interp_bridge_write_epoch, w0 + 1);
  EXPECT_EQ(g_ram[0x100], 5);
}

// Inside a run the bridge reads mapped ROM of plain boards straight from the
// image: byte, open bus, bus note and clock charge must be the guest bus's.
int g_rom_read_mismatches = -1;
void CompareRomReadsWithTheBus(CpuState* cpu, uint32_t) {
  if (g_rom_read_mismatches >= 0) return;
  g_rom_read_mismatches = 0;
  const uint32_t addresses[] = {0x008000, 0x00FFFF, 0x80ABCD, 0xC01234, 0x40F000, 0x7DFFFF, 0xFF8001, 0x3F9000, 0x7E8000};
  for (uint8_t memsel = 0; memsel < 2; memsel++) {
    g_memsel = memsel;
    for (uint32_t a : addresses) {
      s_interp_bus_timing_active = 1;
      s_interp_bus_master = 0;
      const uint8_t v = bridge_bus_read(cpu, a);
      const uint64_t charged = s_interp_bus_master;
      s_interp_bus_timing_active = 0;
      const uint8_t open = cpu->open_bus;
      const uint32_t note = g_snes->cart->cpuBus;
      cpu->open_bus = 0x5A;
      g_snes->cart->cpuBus = 0;
      const uint8_t want = cpu_read8(cpu, static_cast<uint8_t>(a >> 16), static_cast<uint16_t>(a));
      if (v != want || open != want || note != g_snes->cart->cpuBus || charged != cpu_region_speed(a)) {
        ADD_FAILURE() << std::hex << "$" << a << " memsel " << int(memsel) << ": " << int(v) << " vs " << int(want);
        g_rom_read_mismatches++;
      }
    }
  }
  g_memsel = 0;
}

TEST_F(BridgeTest, RomReadsInsideARunMatchTheGuestBusForEachImage) {
  interp_bridge_set_pre_opcode_hook(0x8100, CompareRomReadsWithTheBus);
  interp_bridge_set_master_deadline(g_cpu.master_clock + 2000);  // a wrong fetch must not run away
  interp_bridge_run_until_quiescent(&g_cpu, 0x008100);
  EXPECT_EQ(g_rom_read_mismatches, 0);
  // Another image in the same machine: the next run must read that one.
  std::vector<uint8_t> hirom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/hirom.sfc");
  ASSERT_FALSE(hirom.empty());
  ASSERT_TRUE(snes_loadRom(g_snes, hirom.data(), hirom.size()));
  ASSERT_EQ(g_snes->cart->type, CART_HIROM);
  g_rom_read_mismatches = -1;
  interp_bridge_set_pre_opcode_hook(0x0000, nullptr);
  interp_bridge_set_pre_opcode_hook(0xC08000, CompareRomReadsWithTheBus);
  PutWram(0x0300, {0x5C, 0x00, 0x80, 0xC0});  // JML $C08000 from work RAM
  interp_bridge_set_master_deadline(g_cpu.master_clock + 2000);
  interp_bridge_run_until_quiescent(&g_cpu, 0x000300);
  EXPECT_EQ(g_rom_read_mismatches, 0);
}

// Operand bytes of an instruction in mapped ROM come from the opcode's half
// only while the whole instruction lies in it: at the end of a half, and
// where PC wraps into work RAM, a run must end as the same run with ROM read
// over the bus (bytes, registers, clock, bus note, open bus), at both speeds.
struct RomEdgeEnd {
  uint16_t a, x, y;
  uint8_t p, open;
  uint32_t pc, note;
  uint64_t clock;
  uint8_t ram[4];
};
RomEdgeEnd RunAtRomEdge(SchedTest* t, const std::vector<uint8_t>& image, uint32_t entry,
                        const std::vector<uint8_t>& wram, bool fast, bool in_place) {
  t->TearDown();
  t->SetUp();
  EXPECT_TRUE(snes_loadRom(g_snes, image.data(), image.size()));
  g_cpu.M = g_cpu.Xf = 0;  // 16-bit immediates
  for (size_t i = 0; i < wram.size(); i++) g_ram[i] = wram[i];
  g_ram[0x10] = 0x5A;  // what the loads read
  g_ram[0x11] = 0xA5;
  g_ram[0x7E0010 & 0x1FFFF] = 0x3C;
  g_memsel = fast ? 1 : 0;
  interp_bridge_set_bus_in_place(in_place ? 1 : 0);
  interp_bridge_set_master_deadline(g_cpu.master_clock + 600);
  interp_bridge_run_until_quiescent(&g_cpu, entry);
  interp_bridge_set_bus_in_place(1);
  g_memsel = 0;
  const uint8_t p = static_cast<uint8_t>(g_cpu.N << 7 | g_cpu.V << 6 | g_cpu.M << 5 | g_cpu.Xf << 4 |
                                         g_cpu.Dflag << 3 | g_cpu.I << 2 | g_cpu.Z << 1 | g_cpu.C);
  RomEdgeEnd e{g_cpu.A, g_cpu.X, g_cpu.Y, p, g_cpu.open_bus, interp_bridge_lle_resume_pc(),
               g_snes->cart->cpuBus, g_cpu.master_clock, {}};
  memcpy(e.ram, g_ram, sizeof e.ram);
  return e;
}

TEST_F(BridgeTest, OperandsAtTheEndOfARomHalfEndAsOverTheBus) {
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;  // the last bytes of bank $01's ROM half, run from the first
    std::vector<uint8_t> wram;  // from $0000, where PC wraps to
  };
  const Case cases[] = {
      // LDA #$1234; LDA $7E0010 (its last byte at $FFFF); BRA *
      {"a whole instruction up to the last byte", {0xA9, 0x34, 0x12, 0xAF, 0x10, 0x00, 0x7E}, {0x80, 0xFE}},
      // LDA $0010 from $FFFD; BRA *
      {"an opcode three bytes from the end", {0xAD, 0x10, 0x00}, {0x80, 0xFE}},
      // LDA #$1234 from $FFFE, the high byte in work RAM; BRA *
      {"an immediate wrapping into work RAM", {0xA9, 0x34}, {0x12, 0x80, 0xFE}},
      // LDA $0010 from $FFFF; BRA *
      {"an operand wholly in work RAM", {0xAD}, {0x10, 0x00, 0x80, 0xFE}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = rom;  // LoROM: bank $01's upper half is image $8000-$FFFF
    memcpy(&image[0x10000 - c.tail.size()], c.tail.data(), c.tail.size());
    const uint32_t start = 0x020000 - static_cast<uint32_t>(c.tail.size());  // in bank $01
    for (bool fast : {false, true}) {
      const uint32_t entry = start | (fast ? 0x800000 : 0);
      const RomEdgeEnd window = RunAtRomEdge(this, image, entry, c.wram, fast, true);
      const RomEdgeEnd bus = RunAtRomEdge(this, image, entry, c.wram, fast, false);
      SCOPED_TRACE(testing::Message() << c.name << (fast ? " (fast)" : ""));
      EXPECT_EQ(window.a, bus.a);
      EXPECT_EQ(window.x, bus.x);
      EXPECT_EQ(window.y, bus.y);
      EXPECT_EQ(window.p, bus.p);
      EXPECT_EQ(window.open, bus.open);
      EXPECT_EQ(window.pc, bus.pc);
      EXPECT_EQ(window.note, bus.note);
      EXPECT_EQ(window.clock, bus.clock);
      EXPECT_EQ(memcmp(window.ram, bus.ram, sizeof window.ram), 0);
    }
  }
}

// Inside a run on a plain board the bridge reads and writes work RAM in
// place and hands register stores straight to the register layer: every
// effect must be the full bus path's (the same bus with those paths off).
struct WramEffects {
  uint8_t value, ram, open;
  uint32_t note, cycles;
  uint64_t master, reads, live, progress, volatile_reads, writes, io;
  BridgeDynSlot slot[64];
};
// Where a work-RAM address lies in g_ram (any other address: the mirror's byte, unused).
uint32_t WramOffset(uint32_t a) { return (a >> 16 & 0xFE) == 0x7E ? (a >> 16 & 1) << 16 | (a & 0xFFFF) : a & 0x1FFF; }
WramEffects WramAccess(bool in_place, bool write, uint32_t a, uint8_t ram_before, uint8_t value, bool idle_poll) {
  const uint32_t offset = WramOffset(a);
  g_ram[offset] = 0x11;
  interp_bridge_reset_dynamic_cache();
  bridge_bus_read_other(&g_cpu, a);  // a cached value to replace or repeat
  g_ram[offset] = ram_before;
  g_cpu.open_bus = 0x5A;
  g_snes->cart->cpuBus = 0;
  s_interp_bus_timing_active = 1;
  s_interp_bus_cycles = 0;
  s_interp_bus_master = 0;
  g_main_cpu_cycles_estimate = 0;
  s_idle_poll_now = idle_poll;
  s_bridge_wram_inline = in_place;
  WramEffects e{};
  if (write) bridge_bus_write_in_run(&g_cpu, a, value);
  else e.value = bridge_read_as<true>(&g_cpu, a);
  s_bridge_wram_inline = 1;
  s_idle_poll_now = 0;
  s_interp_bus_timing_active = 0;
  e.ram = g_ram[offset];
  e.open = g_cpu.open_bus;
  e.note = g_snes->cart->cpuBus;
  e.cycles = s_interp_bus_cycles;
  e.master = s_interp_bus_master;
  e.reads = s_interp_continuous_read_epoch;
  e.live = s_interp_idle_live_epoch;
  e.progress = s_interp_dynamic_progress_epoch;
  e.volatile_reads = s_interp_volatile_read_epoch;
  e.writes = g_interp_bridge_write_epoch;
  e.io = g_main_cpu_cycles_estimate;
  memcpy(e.slot, s_bridge_dynamic_values, sizeof e.slot);
  return e;
}

TEST_F(BridgeTest, WorkRamInsideARunMatchesTheFullBusPath) {
  bridge_cart_view_open();
  ASSERT_EQ(s_bridge_wram_inline, 1) << "a plain board";
  bridge_bus_write(&g_cpu, 0x7E0000, 0);  // the register-trace switch is read on the first store
  const uint64_t io_estimate = g_main_cpu_cycles_estimate;
  // Work RAM in both banks and the low-bank mirror, registers at each speed,
  // and neighbours that are neither.
  const uint32_t addresses[] = {0x7E0010, 0x7EFFFF, 0x7F0000, 0x7F1234, 0x000000, 0x001FFF, 0x3F0123,
                                0x801E72, 0xBF1FFF, 0x002116, 0x80211B, 0x004016, 0x002000, 0x400010,
                                0xC01000};
  for (uint32_t a : addresses) {
    for (int write = 0; write < 2; write++) {
      for (int idle = 0; idle < 2; idle++) {
        // The byte the cache holds (0x11, read first) again, then a new one.
        for (uint8_t ram : {uint8_t{0x11}, uint8_t{0x22}}) {
          const WramEffects fast = WramAccess(true, write, a, ram, 0x33, idle);
          const WramEffects full = WramAccess(false, write, a, ram, 0x33, idle);
          SCOPED_TRACE(testing::Message() << std::hex << "$" << a << (write ? " write" : " read") << " idle "
                                          << idle << " ram " << int(ram));
          EXPECT_EQ(fast.value, full.value);
          EXPECT_EQ(fast.ram, full.ram);
          EXPECT_EQ(fast.open, full.open);
          EXPECT_EQ(fast.note, full.note);
          EXPECT_EQ(fast.cycles, full.cycles);
          EXPECT_EQ(fast.master, full.master);
          EXPECT_EQ(fast.reads, full.reads);
          EXPECT_EQ(fast.live, full.live);
          EXPECT_EQ(fast.progress, full.progress);
          EXPECT_EQ(fast.volatile_reads, full.volatile_reads);
          EXPECT_EQ(fast.writes, full.writes);
          EXPECT_EQ(fast.io, full.io);
          EXPECT_EQ(memcmp(fast.slot, full.slot, sizeof fast.slot), 0);
        }
      }
    }
  }
  // The stage-window store hook still sees work-RAM stores made in place.
  static uint32_t hooked = 0;
  cpu_set_stage_window_store_hook([](uint16_t, uint32_t) { hooked++; });
  bridge_bus_write_in_run(&g_cpu, 0x7E1E72, 1);
  bridge_bus_write_in_run(&g_cpu, 0x001E79, 1);
  bridge_bus_write_in_run(&g_cpu, 0x7F1E72, 1);
  cpu_set_stage_window_store_hook(nullptr);
  EXPECT_EQ(hooked, 2u);
  bridge_cart_view_close();
  g_main_cpu_cycles_estimate = io_estimate;
}

// The step takes the opcode the run core looked at only where that byte
// came from mapped ROM: code in work RAM, down to address 0, is read itself.
TEST_F(BridgeTest, CodeAtTheStartOfWorkRamRunsItsOwnBytes) {
  PutWram(0x0000, {0xA9, 0x42, 0x85, 0x10, 0x80, 0xFE});  // LDA #$42; STA $10; BRA *
  PutWram(0x0100, {0x4C, 0x00, 0x00});                    // JMP $0000 (not the run's first step)
  interp_bridge_set_master_deadline(g_cpu.master_clock + 2000);
  interp_bridge_run_until_quiescent(&g_cpu, 0x000100);
  EXPECT_EQ(g_ram[0x10], 0x42);
}

TEST_F(BridgeTest, ApuPortReadRunsThePendingTimeFirst) {
  s_apu_pending_master = 357368;  // a frame of guest time owed
  const uint64_t before = g_snes->apu->cycles64;
  bridge_bus_read(&g_cpu, 0x002140);
  EXPECT_EQ(s_apu_pending_master, 0u);
  EXPECT_GT(g_snes->apu->cycles64 - before, 1000u) << "more than the port read's own catch-up";
}

// SNESHALCYN_INTERP_NOAPU is read once per process: ctest runs this one apart
// with the switch set (skipped otherwise).
TEST_F(BridgeTest, NoApuSwitchDropsThePendingTimeInstead) {
  if (!getenv("SNESHALCYN_INTERP_NOAPU")) GTEST_SKIP() << "needs SNESHALCYN_INTERP_NOAPU";
  s_apu_pending_master = 357368;
  const uint64_t before = g_snes->apu->cycles64;
  bridge_bus_read(&g_cpu, 0x002140);
  EXPECT_EQ(s_apu_pending_master, 0u);
  // The port read's own catch-up still runs; the frame owed (17,088 cycles) does not.
  EXPECT_LT(g_snes->apu->cycles64 - before, 1000u);
}

TEST_F(BridgeTest, WordAccessesOnlyInsideTheRegisterWindowLowFirst) {
  uint16_t v = 0;
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x002116, 0x002117, 0x1234, 1)) << "high byte first is declined";
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x7E0010, 0x7E0011, 0x1234, 0));
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x000010, 0x000011, &v));
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x002000, 0x002002, &v));
  const uint64_t w0 = g_interp_bridge_write_epoch;
  EXPECT_TRUE(bridge_bus_write_word(&g_cpu, 0x002116, 0x002117, 0x0040, 0));
  EXPECT_EQ(g_interp_bridge_write_epoch, w0 + 1);
  const uint64_t r0 = s_interp_continuous_read_epoch;
  EXPECT_TRUE(bridge_bus_read_word(&g_cpu, 0x004218, 0x004219, &v));
  EXPECT_EQ(s_interp_continuous_read_epoch, r0) << "$4218 is not a dynamic offset";
  EXPECT_TRUE(bridge_bus_read_word(&g_cpu, 0x004016, 0x004017, &v));
  EXPECT_EQ(s_interp_continuous_read_epoch, r0 + 1);
}

int g_hook_calls = 0;
uint32_t g_hook_pc = 0;
void CountHook(CpuState*, uint32_t pc) {
  g_hook_calls++;
  g_hook_pc = pc;
}
void RedirectHook(CpuState* cpu, uint32_t) {
  cpu->A = 0x7700;  // the hook's register changes reach the interpreter
  interp_bridge_pre_opcode_redirect(0x009F20);
}

TEST_F(BridgeTest, HookAtBankZeroFiresInTheMirrorBank) {
  g_hook_calls = 0;
  interp_bridge_set_pre_opcode_hook(0x009F08, CountHook);
  PushReturn(0x8100);
  interp_bridge_run(&g_cpu, 0x809F08);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_hook_pc, 0x809F08u);
  EXPECT_EQ(g_ram[0x50], 1) << "a hook without redirect lets the instruction run";
  interp_bridge_set_pre_opcode_hook(0x1234, nullptr);  // a null callback empties the table
  g_cpu.S = 0x1FF0;
  PushReturn(0x8100);
  interp_bridge_run(&g_cpu, 0x009F08);
  EXPECT_EQ(g_hook_calls, 1);
}

TEST_F(BridgeTest, RedirectSkipsTheHookedInstruction) {
  interp_bridge_set_pre_opcode_hook(0x009F08, RedirectHook);
  PushReturn(0x8100);
  interp_bridge_run(&g_cpu, 0x009F08);
  EXPECT_EQ(g_ram[0x50], 0);
  EXPECT_EQ(g_ram[0x51], 2);
  EXPECT_EQ(g_cpu.A & 0xFF00, 0x7700) << "registers reloaded from the hook's CpuState";
}

TEST_F(BridgeTest, FullHookTableIsReportedOnce) {
  testing::internal::CaptureStderr();
  for (uint32_t i = 0; i < 258; i++) interp_bridge_set_pre_opcode_hook(0x400000 + i, CountHook);
  interp_bridge_set_pre_opcode_hook(0x009F08, CountHook);  // still refused
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("pre-opcode hook table full (256); pc=$400100 ignored"), std::string::npos) << err;
  EXPECT_EQ(err.find("table full", err.find("table full") + 1), std::string::npos);
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0x400000, CountHook), 1);
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0x009F08, CountHook), 0);
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0x009F08, nullptr), 0);
}

TEST_F(BridgeTest, IdlePollListHoldsEight) {
  for (int i = 0; i < 8; i++) EXPECT_EQ(interp_bridge_set_idle_poll(0x8000 + i), 1);
  EXPECT_EQ(interp_bridge_set_idle_poll(0x808000), 1) << "already present in 23 bits";
  EXPECT_EQ(interp_bridge_set_idle_poll(0x9000), 0);
}

TEST_F(BridgeTest, RegisterCopyPacksTheFlags) {
  Interp816State st{};
  st.regA = 0x1234;
  st.regS = 0x01F0;
  st.regPB = 0x80;
  st.flagN = st.flagC = st.flagM = 1;
  sync_interp_to_cpu(&st, &g_cpu);
  EXPECT_EQ(g_cpu.P, 0xA1);
  EXPECT_EQ(g_cpu.A, 0x1234);
  EXPECT_EQ(g_cpu.PB, 0x80);
  EXPECT_EQ(g_cpu.M, 1);
  EXPECT_EQ(g_cpu.Xf, 0);
}

TEST_F(BridgeTest, RollbackBlockRoundTripsAndRefusesBadFlags) {
  uint8_t a[584], b[584];
  s_apu_pending_master = 1234;
  interp_bridge_set_master_deadline(999999);
  bridge_bus_read(&g_cpu, 0x004212);
  interp_bridge_rb_state_save(a);
  EXPECT_EQ(memcmp(a, "SRBI", 4), 0);
  ASSERT_EQ(interp_bridge_rb_state_size(), 584u);
  EXPECT_EQ(interp_bridge_rb_state_valid(a, sizeof a), 1);
  EXPECT_EQ(interp_bridge_rb_state_valid(a, 583), 0);
  s_apu_pending_master = 1;
  interp_bridge_set_master_deadline(5);
  g_interp_bridge_write_epoch += 10;
  const uint64_t notes = interp_bridge_resume_total();
  interp_bridge_rb_state_load(a);
  EXPECT_EQ(interp_bridge_resume_total(), notes) << "same resume PC: no note";
  interp_bridge_rb_state_save(b);
  EXPECT_EQ(memcmp(a, b, sizeof a), 0);
  EXPECT_EQ(interp_bridge_master_deadline(), 999999u);
  uint8_t bad[584];
  memcpy(bad, a, sizeof bad);
  bad[52] = 2;  // bus-timing flag
  EXPECT_EQ(interp_bridge_rb_state_valid(bad, sizeof bad), 0);
  memcpy(bad, a, sizeof bad);
  bad[72 + 5] = 3;  // a cache slot's valid byte
  EXPECT_EQ(interp_bridge_rb_state_valid(bad, sizeof bad), 0);
  memcpy(bad, a, sizeof bad);
  bad[56 + 3] = 1;  // resume PC above $FFFFFF
  EXPECT_EQ(interp_bridge_rb_state_valid(bad, sizeof bad), 0);
  memcpy(bad, a, sizeof bad);
  bad[0] = 'X';
  s_apu_pending_master = 77;
  interp_bridge_rb_state_load(bad);
  EXPECT_EQ(s_apu_pending_master, 77u) << "a wrong magic is ignored";
  memcpy(bad, a, sizeof bad);
  bad[56] = 0x34;  // another resume PC: a "rollback" note
  interp_bridge_rb_state_load(bad);
  EXPECT_STREQ(interp_bridge_resume_site_name(LastResume().site), "rollback");
  EXPECT_STREQ(interp_bridge_resume_kind_name(LastResume().kind), "restore");
}

TEST_F(BridgeTest, RingsFoldRepeatsAndForgetOldEntries) {
  const uint64_t n0 = interp_bridge_edge_total();
  for (int i = 0; i < 8; i++) interp_edge_note(0x8010, 0x8000, EK_BRANCH, 0xD0, 0x1FF0);
  EXPECT_EQ(interp_bridge_edge_total(), n0 + 1);
  InterpEdgeEntry e{};
  ASSERT_TRUE(interp_bridge_edge_get(n0, &e));
  EXPECT_EQ(e.count, 8u);
  for (int i = 0; i < 1030; i++) interp_resume_note(i, i + 1, 0, RS_EXTERNAL, RK_SET);
  InterpResumeEntry r{};
  const uint64_t total = interp_bridge_resume_total();
  EXPECT_EQ(interp_bridge_resume_get(total - 1025, &r), 0);
  EXPECT_EQ(interp_bridge_resume_get(total - 1024, &r), 1);
  EXPECT_STREQ(interp_bridge_resume_site_name(16), "?");
  EXPECT_STREQ(interp_bridge_edge_kind_name(0), "?");
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  interp_bridge_dump_resume_ring(2, f);
  fclose(f);
  EXPECT_NE(std::string(buf).find("[interp_resume] last 2 resume-PC writes"), std::string::npos) << buf;
  free(buf);
}

}  // namespace
