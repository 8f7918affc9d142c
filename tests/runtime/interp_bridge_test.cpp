// The bridge bus (epochs, dynamic cache, APU flush points, word windows),
// pre-opcode hooks with redirect, the rollback block "SRBI" and the rings.
#include <cstdlib>
#include <string>

#include "sched_fixture.h"
#include "runtime/common_cpu_infra.h"
#include "snes/apu.h"
#include "snes/cart_load.h"

namespace {

using BridgeTest = SchedTest;

// The first read of $4212 primes the cache before the counters are sampled. Each of the two
// repeats must then add one to the continuous count, while one step of progress is tolerated in
// case the register's value changes in between.
TEST_F(BridgeTest, RepeatedDynamicReadsCountReadsButProgressOnlyOnChange) {
  bridge_bus_read(&g_cpu, 0x004212);
  const uint64_t reads = s_interp_continuous_read_epoch, progress = s_interp_dynamic_progress_epoch;
  bridge_bus_read(&g_cpu, 0x004212);
  bridge_bus_read(&g_cpu, 0x004212);
  EXPECT_EQ(s_interp_continuous_read_epoch, reads + 2);
  EXPECT_LE(s_interp_dynamic_progress_epoch, progress + 1);
  // A changing work-RAM byte is progress; ROM reads are plain.
  const uint64_t p0 = s_interp_dynamic_progress_epoch;
  // Each value differs from what the bridge saw last at $000020, so both reads count and progress
  // rises by exactly two.
  g_ram[0x20] = 1;
  bridge_bus_read(&g_cpu, 0x000020);
  g_ram[0x20] = 2;
  bridge_bus_read(&g_cpu, 0x000020);
  EXPECT_EQ(s_interp_dynamic_progress_epoch, p0 + 2);
  const uint64_t r0 = s_interp_continuous_read_epoch, v0 = s_interp_volatile_read_epoch;
  // Neither a ROM read nor a read through bank $7E may move the continuous or volatile counters.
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
// Runs as a pre-opcode hook, so the comparison happens while a run is in progress. The counter
// doubles as a latch: -1 means not run yet, and any later call returns at once. A hook that never
// fires leaves -1, which fails the caller's check for 0.
void CompareRomReadsWithTheBus(CpuState* cpu, uint32_t) {
  if (g_rom_read_mismatches >= 0) return;
  g_rom_read_mismatches = 0;
  const uint32_t addresses[] = {0x008000, 0x00FFFF, 0x80ABCD, 0xC01234, 0x40F000, 0x7DFFFF, 0xFF8001, 0x3F9000, 0x7E8000};
  for (uint8_t memsel = 0; memsel < 2; memsel++) {
    g_memsel = memsel;
    for (uint32_t a : addresses) {
      // Timing is on only for the bridge read, with the clock sum cleared first, so the sum
      // afterwards is the charge for that single access.
      s_interp_bus_timing_active = 1;
      s_interp_bus_master = 0;
      const uint8_t v = bridge_bus_read(cpu, a);
      const uint64_t charged = s_interp_bus_master;
      s_interp_bus_timing_active = 0;
      const uint8_t open = cpu->open_bus;
      const uint32_t note = g_snes->cart->cpuBus;
      // The bridge's open bus and bus note were copied above. Overwriting both keeps the reference
      // read from agreeing merely because it found the bridge's leftovers.
      cpu->open_bus = 0x5A;
      g_snes->cart->cpuBus = 0;
      const uint8_t want = cpu_read8(cpu, static_cast<uint8_t>(a >> 16), static_cast<uint16_t>(a));
      // The open bus must hold the byte just read, so it is compared with the same expected value
      // as the result.
      if (v != want || open != want || note != g_snes->cart->cpuBus || charged != cpu_region_speed(a)) {
        ADD_FAILURE() << std::hex << "$" << a << " memsel " << int(memsel) << ": " << int(v) << " vs " << int(want);
        g_rom_read_mismatches++;
      }
    }
  }
  // The loop ends with g_memsel at 1, which would alter access speeds for the rest of the run.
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
  // Without the return to -1 the hook would leave at once and the final check would pass on the
  // first image's 0.
  g_rom_read_mismatches = -1;
  // A null callback drops the $8100 hook, so only the one at $C08000 can fill in the counter for
  // the second image.
  interp_bridge_set_pre_opcode_hook(0x0000, nullptr);
  interp_bridge_set_pre_opcode_hook(0xC08000, CompareRomReadsWithTheBus);
  PutWram(0x0300, {0x5C, 0x00, 0x80, 0xC0});  // JML $C08000 from work RAM
  interp_bridge_set_master_deadline(g_cpu.master_clock + 2000);
  interp_bridge_run_until_quiescent(&g_cpu, 0x000300);
  EXPECT_EQ(g_rom_read_mismatches, 0);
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
  // The same debt as in the test above. It must still be cleared to 0, but without the unit
  // running for it.
  s_apu_pending_master = 357368;
  const uint64_t before = g_snes->apu->cycles64;
  bridge_bus_read(&g_cpu, 0x002140);
  EXPECT_EQ(s_apu_pending_master, 0u);
  // The port read's own catch-up still runs; the frame owed (17,088 cycles) does not.
  EXPECT_LT(g_snes->apu->cycles64 - before, 1000u);
}

// A declined word access returns false. The cases cover the high-first order flag, work RAM, low
// memory in bank 0, and a register pair that is not adjacent ($2000 with $2002).
TEST_F(BridgeTest, WordAccessesOnlyInsideTheRegisterWindowLowFirst) {
  uint16_t v = 0;
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x002116, 0x002117, 0x1234, 1)) << "high byte first is declined";
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x7E0010, 0x7E0011, 0x1234, 0));
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x000010, 0x000011, &v));
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x002000, 0x002002, &v));
  // An accepted word write counts as one write, not as two bytes; the dynamic read of $4016 below
  // likewise counts once.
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

// The hook is registered at $009F08 but the run starts at $809F08. It must match across the
// mirror, and the callback must receive the address really executed, not the registered one.
TEST_F(BridgeTest, HookAtBankZeroFiresInTheMirrorBank) {
  g_hook_calls = 0;
  interp_bridge_set_pre_opcode_hook(0x009F08, CountHook);
  PushReturn(0x8100);
  interp_bridge_run(&g_cpu, 0x809F08);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_hook_pc, 0x809F08u);
  EXPECT_EQ(g_ram[0x50], 1) << "a hook without redirect lets the instruction run";
  interp_bridge_set_pre_opcode_hook(0x1234, nullptr);  // a null callback empties the table
  // The second run needs its own stack and return address. It starts at the exact address
  // registered earlier, so a count still at 1 can only come from the emptied table.
  g_cpu.S = 0x1FF0;
  PushReturn(0x8100);
  interp_bridge_run(&g_cpu, 0x009F08);
  EXPECT_EQ(g_hook_calls, 1);
}

// The instruction at $9F08 would lead to 1 in $50, and the code at $9F20 puts 2 in $51. Finding 0
// and 2 shows that execution went straight to the target.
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
  // Entries 0 to 255 fill the table. Entry 256, at $400000 + $100 = $400100, is the first refused
  // and the one the message names; $400101 and $009F08 are then refused silently.
  for (uint32_t i = 0; i < 258; i++) interp_bridge_set_pre_opcode_hook(0x400000 + i, CountHook);
  interp_bridge_set_pre_opcode_hook(0x009F08, CountHook);  // still refused
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("pre-opcode hook table full (256); pc=$400100 ignored"), std::string::npos) << err;
  EXPECT_EQ(err.find("table full", err.find("table full") + 1), std::string::npos);
  // The add form reports its outcome: an address already in the full table still succeeds, while a
  // new address or a null callback gives 0.
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0x400000, CountHook), 1);
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0x009F08, CountHook), 0);
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0x009F08, nullptr), 0);
}

TEST_F(BridgeTest, IdlePollListHoldsEight) {
  for (int i = 0; i < 8; i++) EXPECT_EQ(interp_bridge_set_idle_poll(0x8000 + i), 1);
  // $808000 with bit 23 removed is $008000, the first entry, so it succeeds without needing a
  // ninth slot. $9000 is new and finds the list full.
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
  // N is $80, M is $20 and C is $01, which add up to $A1. X stays clear, so Xf is 0.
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
  // This read gives the dynamic cache something to hold, so the round trip does not cover only an
  // empty one.
  bridge_bus_read(&g_cpu, 0x004212);
  interp_bridge_rb_state_save(a);
  EXPECT_EQ(memcmp(a, "SRBI", 4), 0);
  ASSERT_EQ(interp_bridge_rb_state_size(), 584u);
  EXPECT_EQ(interp_bridge_rb_state_valid(a, sizeof a), 1);
  EXPECT_EQ(interp_bridge_rb_state_valid(a, 583), 0);
  // The live state is disturbed so that a second save equal to the first shows that the load
  // really put the saved values back.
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
  // Each case starts from a fresh copy of the good block, so a refusal is due to the one byte
  // changed.
  memcpy(bad, a, sizeof bad);
  bad[52] = 2;  // bus-timing flag
  EXPECT_EQ(interp_bridge_rb_state_valid(bad, sizeof bad), 0);
  memcpy(bad, a, sizeof bad);
  bad[72 + 5] = 3;  // a cache slot's valid byte
  EXPECT_EQ(interp_bridge_rb_state_valid(bad, sizeof bad), 0);
  memcpy(bad, a, sizeof bad);
  // The resume PC is stored low byte first from offset 56, so a 1 in its fourth byte gives
  // $01000000 or more.
  bad[56 + 3] = 1;  // resume PC above $FFFFFF
  EXPECT_EQ(interp_bridge_rb_state_valid(bad, sizeof bad), 0);
  memcpy(bad, a, sizeof bad);
  bad[0] = 'X';
  s_apu_pending_master = 77;
  interp_bridge_rb_state_load(bad);
  EXPECT_EQ(s_apu_pending_master, 77u) << "a wrong magic is ignored";
  memcpy(bad, a, sizeof bad);
  // Only the low byte changes, so the PC stays within 24 bits and the block is still accepted.
  bad[56] = 0x34;  // another resume PC: a "rollback" note
  interp_bridge_rb_state_load(bad);
  EXPECT_STREQ(interp_bridge_resume_site_name(LastResume().site), "rollback");
  EXPECT_STREQ(interp_bridge_resume_kind_name(LastResume().kind), "restore");
}

TEST_F(BridgeTest, RingsFoldRepeatsAndForgetOldEntries) {
  const uint64_t n0 = interp_bridge_edge_total();
  // Eight identical notes become one entry with a count of 8, and the total rises by one. Totals
  // number the entries from 0, so the new entry's index is the old total.
  for (int i = 0; i < 8; i++) interp_edge_note(0x8010, 0x8000, EK_BRANCH, 0xD0, 0x1FF0);
  EXPECT_EQ(interp_bridge_edge_total(), n0 + 1);
  InterpEdgeEntry e{};
  ASSERT_TRUE(interp_bridge_edge_get(n0, &e));
  EXPECT_EQ(e.count, 8u);
  // Each note has different addresses, so none fold. After 1030 of them the ring keeps the newest
  // 1024: total - 1024 is the oldest still readable and total - 1025 has been overwritten.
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
  // The stream must be closed before buf is read, since open_memstream only guarantees the pointer
  // after a flush or close. The caller then frees the buffer.
  fclose(f);
  EXPECT_NE(std::string(buf).find("[interp_resume] last 2 resume-PC writes"), std::string::npos) << buf;
  free(buf);
}

}  // namespace
