// Dispatch by PC and the program-module registry: built-in base tables,
// selection, width variants, ROM-mirror retry, RAM-routine guards and their
// rate-limited messages, entry-probe reasons and the registry's refusals.
#include "runtime/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "generated/program_modules.h"
#include "base/sha256.h"
#include "sorvex_identity.h"

namespace {

// Checks how a PC and the CPU's M and X widths pick a host function, and what happens when none
// fits. Small marker routines leave a value in A or Y, so a test can tell which one ran. kTable
// maps addresses to them; most fixture tests install it with cpu_select_program, set the widths,
// then look up, probe or call. The selection, the hit and miss counters and the module registry
// are shared by the whole process, so the fixture clears the selection around each test and
// counters are compared as differences. Plain TEST cases mostly work on the generated tables or on
// modules they build themselves.
uint32_t r_m0x0(CpuState* c) { c->A = 0x0000; return 0; }
uint32_t r_m1x1(CpuState* c) { c->A = 0x1111; return 0; }
uint32_t r_ram(CpuState* c) { c->A = 0x7E7E; return 0; }
// Hands the return kind it was called with out through Y and returns a nonzero code. A dispatch
// that finds nothing returns 0, so the 5 proves that the routine was entered.
uint32_t r_code5(CpuState* c) { c->Y = c->host_return_valid; return 5; }

// Entries are indexed by (M << 1) | X, so slot 0 is M0X0 and slot 3 is M1X1. The last number is
// the inline argument byte count. Rows ascend by pc, and EmulationModeFindsNoEntry relies on that
// when it stops at the first row in bank $7E.
const CpuDispatchEntry kTable[] = {
    {0x008140, {nullptr, nullptr, nullptr, r_m1x1}, 0},
    {0x0081AC, {r_m0x0, nullptr, nullptr, r_m1x1}, 2},
    {0x009000, {r_code5, r_code5, r_code5, r_code5}, 0},
    {0x408000, {r_m1x1, r_m1x1, r_m1x1, r_m1x1}, 0},
    {0x7E2000, {r_ram, r_ram, r_ram, r_ram}, 0},
    {0x7E4000, {r_ram, r_ram, r_ram, r_ram}, 0},
    {0x7EFFFE, {r_ram, r_ram, r_ram, r_ram}, 0},
    {0x7F1000, {r_ram, r_ram, r_ram, r_ram}, 0},
};
const uint32_t kTableCount = sizeof kTable / sizeof kTable[0];

int count_lines(const std::string& text, const char* needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// Native mode with the widths given: no entry serves emulation mode.
void set_widths(CpuState* c, uint8_t m, uint8_t x) {
  c->E = 0;
  c->M = m;
  c->Xf = x;
}

struct DispatchTest : BusTest {
  RamRoutineGuard guards[4] = {};
  void SetUp() override {
    BusTest::SetUp();
    snes_program_module_select(nullptr);
  }
  void TearDown() override {
    // guards is a member of this fixture and was handed over by pointer, so the selection is
    // dropped before the fixture goes away. This also keeps kTable from leaking into the plain
    // TEST cases that expect the built-in tables.
    snes_program_module_select(nullptr);
    BusTest::TearDown();
  }
  // Guards for $7E:2000 (8 bytes) and $7E:FFFE (4 bytes, wrapping in the bank);
  // $7F:1000 has no guard row.
  void SelectWithGuards() {
    for (int i = 0; i < 8; i++) g_ram[0x2000 + i] = (uint8_t)(0xA0 + i);
    const uint8_t wrap[4] = {0x11, 0x22, 0x33, 0x44};
    g_ram[0xFFFE] = wrap[0];
    g_ram[0xFFFF] = wrap[1];
    g_ram[0x0000] = wrap[2];
    g_ram[0x0001] = wrap[3];
    guards[0] = {0x7E2000, 8, dispatch_fnv1a(&g_ram[0x2000], 8)};
    guards[1] = {0x7E4000, 1, 0};  // never matches: used for the message counts
    // Hashed in the order $FFFE, $FFFF, $0000, $0001, so the row matches only if the lookup also
    // wraps at the end of the bank instead of running on into $7F:0000.
    guards[2] = {0x7EFFFE, 4, dispatch_fnv1a(wrap, 4)};
    guards[3] = {0xFFFFFFFFu, 0, 0};
    cpu_select_program(kTable, kTableCount, guards, 4);
  }
};

// Every row of both modules with the variants each translates, by bit
// (M << 1) | X; 0 where the module has no row.
// In emulation mode a lookup finds no entry, wherever the row has one.
TEST_F(DispatchTest, EmulationModeFindsNoEntry) {
  cpu_select_program(kTable, kTableCount, nullptr, 0);
  for (uint8_t e : {0, 1}) {
    set_widths(c, 1, 1);
    // set_widths clears E, so E has to be set after it.
    c->E = e;
    // The bound on pc ends the loop at the first RAM row, which would be refused for want of a
    // guard whatever E is. The four ROM rows before it all have an M1X1 variant, so with E = 0
    // each must be found.
    for (uint32_t r = 0; r < kTableCount && kTable[r].pc < 0x7E0000; r++) {  // (no RAM guards here)
      EXPECT_EQ(_cpu_dispatch_lookup(c, kTable[r].pc) != nullptr, !e && kTable[r].entries[3] != nullptr)
          << std::hex << kTable[r].pc;
      EXPECT_EQ(cpu_dispatch_has_entry(c, kTable[r].pc), !e && kTable[r].entries[3] != nullptr);
    }
  }
}

struct ModuleRow {
  uint32_t pc;
  uint8_t main, zephane;
};
// kNone uses a bit outside kAll: it is nonzero, so the row is expected to exist, yet kNone & kAll
// is 0, so no variant is. A plain 0 would drop the row from the module's list.
constexpr uint8_t kM0X0 = 1, kM0X1 = 2, kM1X0 = 4, kM1X1 = 8, kAll = 15, kNone = 0x80;
const ModuleRow kModuleRows[] = {
    {0x008000, kNone, kNone}, {0x00808C, kM1X1, kM1X1}, {0x0080D9, kAll, kAll},   {0x008140, kM1X1, kM1X1},
    {0x00815A, kM1X1, kM1X1}, {0x0081AC, kM1X1, kM1X1}, {0x00824F, kM1X1, kM1X1}, {0x00829B, kM1X1, kM1X1},
    {0x008302, kM1X1, kM1X1}, {0x008364, kM1X1, kM1X1}, {0x0083B5, kM1X1, kM1X1}, {0x00840A, kM1X1, kM1X1},
    {0x008470, kM1X1, kM1X1}, {0x0084E0, kM1X1, kM1X1}, {0x008566, kM1X1, kM1X1}, {0x0085BF, kM1X1, kM1X1},
    {0x008601, kAll, kAll},   {0x00876E, kM0X0, 0},     {0x009EF0, kM0X0, kM0X0}, {0x009EF4, kM0X0, kM0X0},
    {0x00F883, kM1X1, kM1X1}, {0x00F9FA, kM1X1, kM1X1}, {0x02C4B1, kM0X0, 0},     {0x02C4D8, kM1X0, 0},
    {0x02C4E9, kM1X0, 0},     {0x02C508, kM1X0, 0},     {0x02C51B, kM1X0, 0},     {0x02C541, kM1X0, 0},
    {0x02C569, kM1X0, 0},     {0x02C588, kM1X0, 0},     {0x039680, kM0X0, kM0X0}, {0x0397EA, kM0X0, kM0X0},
    {0x1EB23C, 0, kM0X0},     {0x1EB63C, 0, kM0X0},     {0x1EB732, 0, kM0X0},     {0x1EB77E, 0, kM0X0},
    {0x1EB7BC, 0, kM0X0},     {0x1EB992, 0, kM0X0},     {0x1EF298, 0, kM0X1},     {0x1EF2C8, 0, kM1X1},
    {0x1EF2D4, 0, kM0X1},
};

// Whether the build was given the module's image (any row has a variant).
bool table_translated(const CpuDispatchEntry* table, uint32_t count) {
  // One variant anywhere settles it. A table translated only in part therefore counts as
  // translated and fails the row check below, which then wants every listed variant.
  for (uint32_t i = 0; i < count; i++)
    for (int w = 0; w < 4; w++)
      if (table[i].entries[w]) return true;
  return false;
}

// A build without the module's image has no variant in any row; one with it
// has exactly the listed variants in every row.
TEST(DispatchBaseTables, HoldExactlyTheListedRowsAndVariantsAndTheSentinelGuard) {
  const CpuDispatchEntry* tables[2] = {g_dispatch_table, zephane_g_dispatch_table};
  const uint32_t counts[2] = {g_dispatch_table_count, zephane_g_dispatch_table_count};
  const RamRoutineGuard* guards[2] = {g_ram_routine_guards, zephane_g_ram_routine_guards};
  const uint32_t guard_counts[2] = {g_ram_routine_guard_count, zephane_g_ram_routine_guard_count};
  for (int t = 0; t < 2; t++) {
    std::vector<ModuleRow> want;
    // kModuleRows is in ascending pc order and filtering keeps that order, so want[i] lines up
    // with row i of the generated table.
    for (const ModuleRow& r : kModuleRows)
      if (t == 0 ? r.main : r.zephane) want.push_back(r);
    const CpuDispatchEntry* table = tables[t];
    ASSERT_EQ(counts[t], 32u);
    ASSERT_EQ(want.size(), 32u);
    const bool translated = table_translated(table, counts[t]);
    for (uint32_t i = 0; i < counts[t]; i++) {
      const uint8_t mask = t == 0 ? want[i].main : want[i].zephane;
      EXPECT_EQ(table[i].pc, want[i].pc) << "module " << t << " row " << i;
      EXPECT_EQ(table[i].inline_arg_bytes, 0);
      for (int w = 0; w < 4; w++) {
        // Bit w of the mask stands for slot w. For 0x02C4D8 in main the mask is kM1X0 = 4, so only
        // w = 2 is expected, which is (1 << 1) | 0.
        const bool expected = translated && (mask & kAll & (1u << w));
        EXPECT_EQ(table[i].entries[w] != nullptr, expected) << "module " << t << " row " << i << " variant " << w;
      }
    }
    ASSERT_EQ(guard_counts[t], 1u);
    EXPECT_EQ(guards[t][0].address, 0xFFFFFFFFu);
    EXPECT_EQ(guards[t][0].length, 0u);
    EXPECT_EQ(guards[t][0].fnv1a, 0u);
  }
}

TEST(DispatchBaseTables, ServeWhileNothingIsSelectedAndEveryLookupFallsBack) {
  // The checks below need rows that exist without variants; in a translated build 0x0080D9 would
  // be found and its routine really called.
  if (table_translated(g_dispatch_table, g_dispatch_table_count) ||
      table_translated(zephane_g_dispatch_table, zephane_g_dispatch_table_count))
    GTEST_SKIP() << "this build translated the modules' routines from their images";
  CpuState c = {};
  const uint64_t misses = g_dispatch_found0;
  for (uint8_t w = 0; w < 4; w++) {
    set_widths(&c, w >> 1, w & 1);
    EXPECT_FALSE(cpu_dispatch_has_entry(&c, 0x0080D9));
    EXPECT_EQ(cpu_dispatch_pc_paired(&c, 0x0080D9, 3), 0u);
    EXPECT_STREQ(cpu_dispatch_entry_reason(0x0080D9, w), "missing_exact_variant");
    EXPECT_STREQ(cpu_dispatch_entry_reason(0x808000, w), "missing_exact_variant");  // mirror of the reset row
  }
  // One miss per pass: only the paired call counts. The has_entry probes and the reason queries in
  // the same loop leave the counter alone.
  EXPECT_EQ(g_dispatch_found0, misses + 4);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x0080DA, 3), "missing_entry");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x02C4B1, 0), "missing_exact_variant");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x1EF2C8, 3), "missing_entry");
  // Selecting zephane swaps the two answers above, since 0x02C4B1 is a row of main only and
  // 0x1EF2C8 a row of zephane only.
  snes_program_module_select(&zephane_g_program_module);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x02C4B1, 0), "missing_entry");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x1EF2C8, 3), "missing_exact_variant");
  // No fixture undoes the selection in a plain TEST, so it is put back by hand.
  snes_program_module_select(nullptr);
}

TEST_F(DispatchTest, LooksUpByPcAndWidthIndex) {
  cpu_select_program(kTable, kTableCount, nullptr, 0);
  // The cases cover a row with one variant, a row with two, and addresses with no row. 0x008141 is
  // one past a row, so the match must be exact and not the nearest row below.
  struct Case {
    uint32_t pc;
    uint8_t m, x;
    CpuDispatchFn want;
  } cases[] = {
      {0x008140, 1, 1, r_m1x1}, {0x008140, 0, 0, nullptr}, {0x008140, 1, 0, nullptr},
      {0x0081AC, 0, 0, r_m0x0}, {0x0081AC, 0, 1, nullptr}, {0x0081AC, 1, 1, r_m1x1},
      {0x008141, 1, 1, nullptr}, {0x000000, 1, 1, nullptr}, {0xFFFFFF, 1, 1, nullptr},
  };
  for (const Case& k : cases) {
    set_widths(c, k.m, k.x);
    EXPECT_EQ(_cpu_dispatch_lookup(c, k.pc), k.want) << std::hex << k.pc << " m" << +k.m << " x" << +k.x;
  }
  // The reason query takes the slot number itself instead of reading M and X from c: slot 0 is
  // asked about although the loop left c at M1X1.
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x008140, 0), "missing_exact_variant");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x008140, 3), "compiled_entry_available_check_policy");
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x0081AC), 2);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x8081AC), 2);  // through the mirror
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x0081AD), 0);
}

TEST_F(DispatchTest, EmptySelectionInterpretsEverything) {
  set_widths(c, 1, 1);
  for (int way = 0; way < 2; way++) {
    // A count of 0 with a table pointer given must still mean an empty selection, not a return to
    // the built-in table.
    if (way == 0) cpu_select_program(kTable, 0, nullptr, 0);
    else cpu_select_interpreted_program();
    EXPECT_FALSE(cpu_dispatch_has_entry(c, 0x008140));
    EXPECT_STREQ(cpu_dispatch_entry_reason(0x008140, 3), "missing_entry");
    EXPECT_STREQ(cpu_dispatch_entry_reason(0x0080D9, 3), "missing_entry");  // not the built-in rows either
  }
}

TEST_F(DispatchTest, PairedCallSetsReturnKindAndCountsHits) {
  cpu_select_program(kTable, kTableCount, nullptr, 0);
  set_widths(c, 0, 1);
  const uint64_t hits = g_dispatch_found1, misses = g_dispatch_found0;
  EXPECT_EQ(cpu_dispatch_pc_paired(c, 0x009000, 3), 5u);
  // r_code5 copied host_return_valid into Y, so this shows that the third argument was in place
  // before the routine ran.
  EXPECT_EQ(c->Y, 3);
  EXPECT_EQ(cpu_dispatch_pc_paired(c, 0x009001, 2), 0u);
  uint64_t h = 0, m = 0;
  cpu_dispatch_found_totals(&h, &m);
  EXPECT_EQ(h, hits + 1);
  EXPECT_EQ(m, misses + 1);
}

TEST_F(DispatchTest, LoRomMirrorReachesTheLowBanksEntry) {
  cpu_select_program(kTable, kTableCount, nullptr, 0);
  set_widths(c, 1, 1);
  EXPECT_TRUE(dispatch_has_rom_mirror(0x808140));
  EXPECT_EQ(_cpu_dispatch_lookup(c, 0x808140), nullptr);  // the direct search misses
  EXPECT_TRUE(cpu_dispatch_has_entry(c, 0x808140));
  // A return of 0 is also what a miss gives, so A is cleared first and the marker value proves
  // that the routine ran.
  c->A = 0;
  EXPECT_EQ(cpu_dispatch_pc_paired(c, 0x808140, 3), 0u);
  EXPECT_EQ(c->A, 0x1111);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x808140, 3), "compiled_entry_available_check_policy");
  // Below $8000 the upper bank is not ROM of the same bytes.
  EXPECT_FALSE(dispatch_has_rom_mirror(0x801000));
  // Bank $40 has bit 6 set: only a HiROM board mirrors it.
  EXPECT_FALSE(dispatch_has_rom_mirror(0xC08000));
  EXPECT_FALSE(cpu_dispatch_has_entry(c, 0xC08000));
}

TEST_F(DispatchTest, HiRomMirrorsTheUpperHalfOnlyOnAHiRomBoard) {
  // The default board is torn down before the HiROM one is built. The program is selected after
  // that, because TearDown clears the selection.
  TearDown();
  Build(CART_HIROM, 0x40000, 0);
  cpu_select_program(kTable, kTableCount, nullptr, 0);
  set_widths(c, 1, 1);
  EXPECT_TRUE(dispatch_has_rom_mirror(0xC08000));
  EXPECT_TRUE(cpu_dispatch_has_entry(c, 0xC08000));
  EXPECT_TRUE(dispatch_has_rom_mirror(0x808140));
  EXPECT_FALSE(dispatch_has_rom_mirror(0xFE8000));  // $7E/$7F of the upper half: not ROM below
}

TEST(DispatchMirror, WithoutACartridgeTheUpperBanksCountAsMirrors) {
  // A cartridge left over from another test would change what the checks below measure, so the
  // test stops here if there is one.
  ASSERT_EQ(g_snes, nullptr);
  EXPECT_TRUE(dispatch_has_rom_mirror(0x808140));
  EXPECT_FALSE(dispatch_has_rom_mirror(0x800140));
  EXPECT_FALSE(cpu_aot_rom_mapping_matches(0x008000, 0, 1));
}

TEST(DispatchGuardHash, IsThirtyTwoBitFnv1a) {
  const struct {
    const char* text;
    uint32_t want;
  } cases[] = {{"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"foobar", 0xBF9CF968u}};
  for (const auto& k : cases) {
    EXPECT_EQ(dispatch_fnv1a((const uint8_t*)k.text, (uint32_t)strlen(k.text)), k.want) << k.text;
  }
}

TEST_F(DispatchTest, RamRoutineRunsOnlyWhileItsBytesHashToTheGuardRow) {
  SelectWithGuards();
  set_widths(c, 1, 1);
  EXPECT_EQ(_cpu_dispatch_lookup(c, 0x7E2000), r_ram);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 3), "compiled_entry_available_check_policy");
  EXPECT_EQ(_cpu_dispatch_lookup(c, 0x7EFFFE), r_ram);  // the hashed bytes wrap inside bank $7E
  // Changes the last of the four wrapped bytes, so the mismatch shows that the hash reaches past
  // the wrap to $7E:0001.
  g_ram[0x0001] ^= 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(_cpu_dispatch_lookup(c, 0x7EFFFE), nullptr);
  testing::internal::GetCapturedStderr();
  g_ram[0x2007] ^= 0xFF;
  // Asking for the reason must not use up a message: the probe of $7F:1000 further down still
  // reports [x1].
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 3), "ram_guard_mismatch");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7F1000, 3), "ram_guard_missing");
  testing::internal::CaptureStderr();
  EXPECT_EQ(_cpu_dispatch_lookup(c, 0x7E2000), nullptr);
  EXPECT_FALSE(cpu_dispatch_has_entry(c, 0x7F1000));
  const std::string err = testing::internal::GetCapturedStderr();
  char want[160];
  // The got value is hashed from RAM as it is now, so this has to come before the byte at $2007 is
  // put back.
  snprintf(want, sizeof want, "(expected FNV %08X, got %08X)", guards[0].fnv1a, dispatch_fnv1a(&g_ram[0x2000], 8));
  EXPECT_NE(err.find("[ram-guard] $7E2000 live WRAM bytes no longer match the recompiled snapshot"), std::string::npos) << err;
  EXPECT_NE(err.find(want), std::string::npos) << err;
  EXPECT_NE(err.find("[ram-guard] $7F1000 has an AOT body but no guard record; refusing to bounce, running "
                     "interpreter floor [x1]\n"),
            std::string::npos)
      << err;
  g_ram[0x2007] ^= 0xFF;  // restored bytes run again
  EXPECT_EQ(_cpu_dispatch_lookup(c, 0x7E2000), r_ram);
}

TEST_F(DispatchTest, GuardMessagesAtPowerOfTwoCountsOnly) {
  SelectWithGuards();
  set_widths(c, 1, 1);
  // The probes below must be the first of $7E:4000 that the message count sees, since an earlier
  // one would shift the list. No other test here looks that address up.
  std::vector<int> printed;
  for (int n = 1; n <= 9; n++) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cpu_dispatch_has_entry(c, 0x7E4000));  // one search: bank $7E never mirrors
    if (count_lines(testing::internal::GetCapturedStderr(), "[ram-guard] $7E4000") == 1) printed.push_back(n);
  }
  EXPECT_EQ(printed, (std::vector<int>{1, 2, 4, 8}));
}

TEST_F(DispatchTest, SentinelGuardRowNeverMatches) {
  static const RamRoutineGuard sentinel[] = {{0xFFFFFFFFu, 0, 0}};
  cpu_select_program(kTable, kTableCount, sentinel, 1);
  // An empty routine would hash to the FNV offset basis; the sentinel's 0 is no such value.
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 3), "ram_guard_missing");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0xFFFFFF, 3), "missing_entry");
  testing::internal::CaptureStderr();
  EXPECT_EQ(_cpu_dispatch_lookup(c, 0x7E2000), nullptr);
  testing::internal::GetCapturedStderr();
}

TEST_F(DispatchTest, ReturnSideDispatchEntersFoundRoutinesInTheirBank) {
  cpu_select_program(kTable, kTableCount, nullptr, 0);
  set_widths(c, 1, 1);
  // PB, host_return_valid and A start with values the call must change, so each of the checks on
  // them can fail.
  c->PB = 0x12;
  c->host_return_valid = 3;
  c->A = 0;
  EXPECT_EQ(cpu_dispatch_pc_from(c, 0x808140, 0x1F0, 0x808150), 0u);  // through the mirror
  EXPECT_EQ(c->A, 0x1111);
  // PB takes the bank of the requested address, $80, not bank $00 of the row that served it.
  EXPECT_EQ(c->PB, 0x80);
  EXPECT_EQ(c->host_return_valid, 0);
  // No row anywhere: S goes back to the entry S, the caller interprets.
  c->S = 0x1E0;
  // S stands at 0x1E0, below the entry value 0x1F0, so the restore is visible. PB still moves to
  // the target's bank, ready for the interpreter.
  EXPECT_EQ(cpu_dispatch_pc(c, 0x00A000, 0x1F0), 0u);
  EXPECT_EQ(c->S, 0x1F0);
  EXPECT_EQ(c->PB, 0x00);
}

TEST_F(DispatchTest, CallPcPushesTheReturnAddressThenEnters) {
  cpu_select_program(kTable, kTableCount, nullptr, 0);
  set_widths(c, 0, 0);
  c->S = 0x1FF;
  // Only the 16-bit part is pushed, high byte first: $C125 puts 0xC1 at $01FF and 0x25 at $01FE,
  // which leaves S at 0x1FD. As with JSR, the pushed value is the address of the last byte of a
  // three-byte call, not of the next instruction.
  EXPECT_EQ(cpu_dispatch_call_pc(c, 0x009000, 0x00C123), 5u);
  EXPECT_EQ(c->S, 0x1FD);
  EXPECT_EQ(g_ram[0x1FF], 0xC1);
  EXPECT_EQ(g_ram[0x1FE], 0x25);  // $C123 + 2
  EXPECT_EQ(c->Y, 2);
}

TEST_F(DispatchTest, RomMappingCheck) {
  // LoROM: $00:8000 is image offset 0, $01:8000 offset $8000.
  EXPECT_TRUE(cpu_aot_rom_mapping_matches(0x008000, 0, 4));
  EXPECT_TRUE(cpu_aot_rom_mapping_matches(0x018000, 0x8000, 2));
  EXPECT_FALSE(cpu_aot_rom_mapping_matches(0x008000, 1, 1));
  // A length of 0 is refused rather than matching trivially, and 5 is over the limit, since the
  // same place passes with 4.
  EXPECT_FALSE(cpu_aot_rom_mapping_matches(0x008000, 0, 0));
  EXPECT_FALSE(cpu_aot_rom_mapping_matches(0x008000, 0, 5));
  EXPECT_FALSE(cpu_aot_rom_mapping_matches(0x01FFFE, 0xFFFE, 4));  // leaves the 64 KiB image
}

TEST(DispatchRegistry, GeneratedModulesRegisterBeforeMain) {
  // Nothing in this test registers a module: both must already be there, with main at index 0.
  SnesProgramModule* main_module = snes_program_module_find("main");
  SnesProgramModule* zephane = snes_program_module_find("bs-zephane");
  ASSERT_NE(main_module, nullptr);
  ASSERT_NE(zephane, nullptr);
  EXPECT_EQ(main_module, &g_program_module);
  EXPECT_EQ(snes_program_module_at(0), main_module);
  EXPECT_EQ(snes_program_module_at(1), zephane);
  EXPECT_EQ(zephane, &zephane_g_program_module);
  EXPECT_STREQ(main_module->id, "main");
  EXPECT_STREQ(zephane->id, "bs-zephane");
  EXPECT_STREQ(main_module->variant, "");
  EXPECT_EQ(main_module->rom_size, 0x80000u);
  EXPECT_EQ(main_module->dispatch, g_dispatch_table);
  EXPECT_EQ(main_module->guard_count, 1u);
  EXPECT_STREQ(zephane->variant, "zephane");
  EXPECT_EQ(zephane->rom_size, 0x100000u);
  EXPECT_EQ(zephane->dispatch_count, 32u);
  EXPECT_EQ(snes_program_module_find("Main"), nullptr);  // exact, case-sensitive
  EXPECT_EQ(snes_program_module_find(nullptr), nullptr);
  EXPECT_EQ(snes_program_module_at(snes_program_module_count()), nullptr);
}

TEST(DispatchRegistry, RefusesNoIdDuplicatesAndASeventeenthModule) {
  const uint32_t before = snes_program_module_count();
  // empty and dup are locals. The registry hands out the very pointers it was given, so accepting
  // either one would leave a dangling entry behind.
  SnesProgramModule empty = {};
  empty.id = "";
  SnesProgramModule dup = {};
  dup.id = "main";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_program_module_register(nullptr));
  EXPECT_FALSE(snes_program_module_register(&empty));
  EXPECT_FALSE(snes_program_module_register(&dup));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_lines(err, "[program-module] refusing a module with no id\n"), 2);
  EXPECT_NE(err.find("[program-module] duplicate module id 'main' -- two generated trees claim the same identity; "
                     "the second is ignored\n"),
            std::string::npos);
  EXPECT_EQ(snes_program_module_count(), before);
  EXPECT_NE(snes_program_module_find("main"), &dup);

  // Static because accepted modules stay registered after the test, and so must the id strings
  // they point to.
  static SnesProgramModule extra[17];
  static char ids[17][16];
  testing::internal::CaptureStderr();
  uint32_t accepted = 0;
  for (int i = 0; i < 17; i++) {
    snprintf(ids[i], sizeof ids[i], "test-%d", i);
    extra[i].id = ids[i];
    accepted += snes_program_module_register(&extra[i]) ? 1 : 0;
  }
  err = testing::internal::GetCapturedStderr();
  // With two modules registered before, 14 are accepted and 3 refused: test-0 to test-13 go in,
  // test-14 to test-16 do not. The registry stays full afterwards.
  EXPECT_EQ(accepted, 16 - before);
  EXPECT_EQ(snes_program_module_count(), 16u);
  EXPECT_EQ(count_lines(err, "[program-module] registry full (16); module '"), (int)(17 - accepted));
  EXPECT_EQ(snes_program_module_find("test-16"), nullptr);
}

TEST(DispatchRegistry, SelectionInstallsTheModulesTables) {
  // The last checks need 0x008140 to be a built-in row without a variant, which a translated table
  // would not give.
  if (table_translated(g_dispatch_table, g_dispatch_table_count))
    GTEST_SKIP() << "this build translated the base game's routines from a cartridge";
  static const RamRoutineGuard sentinel[] = {{0xFFFFFFFFu, 0, 0}};
  static SnesProgramModule module = {};
  module.id = "test-select";
  module.dispatch = kTable;
  module.dispatch_count = kTableCount;
  module.guards = sentinel;
  module.guard_count = 1;
  CpuState c = {};
  set_widths(&c, 1, 1);
  snes_program_module_select(&module);
  EXPECT_EQ(snes_program_module_active(), &module);
  EXPECT_TRUE(cpu_dispatch_has_entry(&c, 0x008140));
  snes_program_module_select(nullptr);
  EXPECT_EQ(snes_program_module_active(), nullptr);
  EXPECT_FALSE(cpu_dispatch_has_entry(&c, 0x008140));
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x008140, 3), "missing_exact_variant");  // the built-in row again
}

TEST(DispatchRegistry, RomMatchChecksSizeThenDigest) {
  std::vector<uint8_t> rom(4096);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 13);
  SnesProgramModule m = {};
  m.id = "digest";
  sha256_compute(rom.data(), rom.size(), m.rom_sha256);
  EXPECT_TRUE(snes_program_module_rom_matches(&m, rom.data(), 4096));  // rom_size 0 = any size
  m.rom_size = 4096;
  EXPECT_TRUE(snes_program_module_rom_matches(&m, rom.data(), 4096));
  EXPECT_FALSE(snes_program_module_rom_matches(&m, rom.data(), 2048));
  // One changed bit leaves the size right, so here only the digest can refuse the image.
  rom[100] ^= 1;
  EXPECT_FALSE(snes_program_module_rom_matches(&m, rom.data(), 4096));
  EXPECT_FALSE(snes_program_module_rom_matches(&m, nullptr, 4096));
  EXPECT_FALSE(snes_program_module_rom_matches(&m, rom.data(), 0));
  EXPECT_FALSE(snes_program_module_rom_matches(nullptr, rom.data(), 4096));
}

TEST(DispatchRegistry, ModuleDigestsComeFromTheIdentityValues) {
  uint8_t want[32];
  generated_digest_from_hex("bf16c3c867c58e2ab061c70de9295b6930d63f29f81cc986f5ecae03e0ad18d2", want);
  EXPECT_EQ(want[0], 0xBF);
  EXPECT_EQ(want[31], 0xD2);
  generated_digest_from_hex(SORVEX_ROM_SHA256_HEX, want);
  EXPECT_EQ(memcmp(g_program_module.rom_sha256, want, 32), 0);
  generated_digest_from_hex(SORVEX_SATELLITE_SHA256_HEX, want);
  EXPECT_EQ(memcmp(zephane_g_program_module.rom_sha256, want, 32), 0);
  for (const SnesProgramModule* m : {&g_program_module, &zephane_g_program_module}) {
    EXPECT_STREQ(m->program_digest, SORVEX_PROGRAM_DIGEST_HEX);
    EXPECT_STREQ(m->build_digest, SORVEX_BUILD_DIGEST_HEX);
  }
  // Unknown or malformed identity values leave all zeros.
  const uint8_t zeros[32] = {};
  for (const char* bad : {"", "abc", "zz16c3c867c58e2ab061c70de9295b6930d63f29f81cc986f5ecae03e0ad18d2",
                          "bf16c3c867c58e2ab061c70de9295b6930d63f29f81cc986f5ecae03e0ad18d2ff"}) {
    // Length counts as well as digits: the last value starts with a good digest but carries one
    // extra byte, and must not be cut down to 32 bytes.
    generated_digest_from_hex(bad, want);
    EXPECT_EQ(memcmp(want, zeros, 32), 0) << bad;
  }
}

TEST(DispatchLog, IsDisabledAndSaysSo) {
  EXPECT_EQ(cpu_dispatch_log_count(), 0);
  EXPECT_EQ(cpu_dispatch_log_at(0), nullptr);
  char buf[256] = {};
  // Output reaches buf for certain only when fclose flushes the stream, so the text is compared
  // after it.
  FILE* f = fmemopen(buf, sizeof buf, "w");
  CpuDispatchLogDumpJson(f);
  fclose(f);
  EXPECT_STREQ(buf, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

}  // namespace
