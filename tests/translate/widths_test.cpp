// Widths and modes the translation cannot know: code after PLP and after
// calls (the callee's proven exit widths, checked when the call returns),
// an instruction handed to the interpreter mid-block (charged once, by the
// interpreter), and entries in emulation mode, which only the interpreter
// serves. Each probe is run against the interpreter.
#include <algorithm>
#include <cstring>

#include "runtime/dispatch.h"
#include "runtime/shadow_stack.h"
#include "shape_main/routines_v2.h"
#include "tests/translate/shape_fixture.h"

namespace {

struct WidthProbes : MainShape {
  void SetUp() override {
    MainShape::SetUp();
    cpu_select_program(shapem_g_dispatch_table, shapem_g_dispatch_table_count, shapem_g_ram_routine_guards,
                       shapem_g_ram_routine_guard_count);
  }
};

TEST_F(WidthProbes, CodeAfterPlpAndCallsRunsAtTheWidthsTheInterpreterHas) {
  const struct {
    const char* what;
    CpuDispatchFn entry;
    uint32_t pc;
    uint8_t value40;  // steers $05:8290's path
    uint16_t a;       // A after the run (B of the start is $AB)
  } cases[] = {
      {"PHP; REP #$20; PLP; LDA", shapem_bank_05_8200_M1X1, 0x058200, 0, 0xAB34},
      {"JSR to a translated REP #$20; RTS; LDA", shapem_bank_05_8220_M1X1, 0x058220, 0, 0x1234},
      {"JSR to an interpreted REP #$20; RTS; LDA", shapem_bank_05_8250_M1X1, 0x058250, 0, 0x1234},
      {"JSR to a callee returning as proven; LDA", shapem_bank_05_8280_M1X1, 0x058280, 0, 0x1234},
      {"JSR to a callee returning otherwise; LDA", shapem_bank_05_8280_M1X1, 0x058280, 1, 0xAB34},
  };
  for (const auto& c : cases) {
    Native(1, 1, 0x05);
    g_cpu.A = 0xAB00;
    g_ram[0x40] = c.value40;
    g_ram[0x60] = 0x00;  // ORA ($60) reads $00:0000
    g_ram[0x61] = 0x00;
    const DiffRun run = diff_run(c.entry, c.pc, 2);
    EXPECT_EQ(diff_verdict(run), "") << c.what;
    EXPECT_EQ(run.translated.cpu.A, c.a) << c.what;
    EXPECT_EQ(g_halcyn_stack_top, 0) << c.what;
  }
}

// The code after PLP goes on translated at whichever widths the pulled
// status gives, each pair as the interpreter runs it. At 8-bit M the bytes
// after LDA #$34 are ORA ($60), which the interpreter runs from there.
TEST_F(WidthProbes, CodeAfterPlpRunsTranslatedAtEveryPulledWidthPair) {
  const struct {
    uint8_t status;  // pulled by PLP
    uint16_t a;      // A after the run (B of the start is $AB)
    bool handed;     // the interpreter took over at ORA ($60)
  } cases[] = {
      {0x30, 0xAB34, true}, {0x20, 0xAB34, true}, {0x10, 0x1234, false},
      {0x00, 0x1234, false}, {0xFF, 0xAB34, true}, {0xCF, 0x1234, false},
  };
  for (const auto& c : cases) {
    Native(1, 1, 0x05);
    g_cpu.A = 0xAB00;
    g_ram[0x42] = c.status;
    g_ram[0x60] = 0x00;  // ORA ($60) reads $00:0000
    g_ram[0x61] = 0x00;
    const DiffRun run = diff_run(shapem_bank_05_82C0_M1X1, 0x0582C0, 2);
    EXPECT_EQ(diff_verdict(run), "") << std::hex << (int)c.status;
    EXPECT_EQ(run.handed_over, c.handed) << std::hex << (int)c.status;
    EXPECT_EQ(run.translated.cpu.A, c.a) << std::hex << (int)c.status;
    EXPECT_EQ(g_halcyn_stack_top, 0) << std::hex << (int)c.status;
  }
}

// LDA #$01 (2), INY handed over, STA $41 and RTS translated again: the
// first block charges 2, the interpreter INY once, the block after it the
// rest; the interpreter runs INY alone.
TEST_F(WidthProbes, AHandedOverInstructionIsChargedOnce) {
  Native(1, 1, 0x05);
  const DiffRun run = diff_run(shapem_bank_05_82A0_M1X1, 0x0582A0, 2);
  EXPECT_EQ(diff_verdict(run), "");
  EXPECT_EQ(run.translated.cpu.cycles, 2u + 2u + 3u + 6u);
  EXPECT_EQ(run.handed_steps, 1u);
  EXPECT_EQ(g_ram[0x41], 1);
}

// In an interrupt handler too the handed-over instruction runs alone, and
// the handler goes on translated to its RTI, whatever widths it came in with.
TEST_F(WidthProbes, AHandlerGoesOnTranslatedAfterAHandedOverInstruction) {
  const CpuDispatchFn entries[4] = {shapem_I_NMI_M0X0, shapem_I_NMI_M0X1, shapem_I_NMI_M1X0, shapem_I_NMI_M1X1};
  for (int v = 0; v < 4; v++) {
    Native((uint8_t)(v >> 1), (uint8_t)(v & 1), 0x00);
    g_cpu.Y = 0x1234;
    const DiffRun run = diff_run(entries[v], 0x008800, 0);
    EXPECT_EQ(diff_verdict(run), "") << v;
    EXPECT_EQ(run.handed_steps, 1u) << v;
    EXPECT_EQ(g_ram[0x44], 0x35) << v;
    EXPECT_EQ(g_halcyn_stack_top, 0) << v;
  }
}

// JMP (abs) to the start of a translated routine goes on in its entry, which
// returns for the jumping one; to an address inside it (no entry there) the
// interpreter takes the jump and runs the rest. Both as the interpreter runs them.
TEST_F(WidthProbes, AnIndirectJumpToATranslatedEntryIsATailCall) {
  const struct {
    uint16_t pointer;
    uint64_t handed_steps;  // instructions the interpreter ran
  } cases[] = {
      {0x82A0, 1},  // LDA #$01; INY (the interpreter's); STA $41; RTS
      {0x82A1, 4},  // JMP (abs); from $82A1: ORA ($C8,X) (LDA's operand and INY); STA $41; RTS
  };
  for (const auto& c : cases) {
    Native(1, 1, 0x05);
    g_ram[0x50] = (uint8_t)c.pointer;
    g_ram[0x51] = (uint8_t)(c.pointer >> 8);
    const DiffRun run = diff_run(shapem_bank_05_82E0_M1X1, 0x0582E0, 2);
    EXPECT_EQ(diff_verdict(run), "") << std::hex << c.pointer;
    EXPECT_EQ(run.handed_steps, c.handed_steps) << std::hex << c.pointer;
    EXPECT_EQ(g_halcyn_stack_top, 0) << std::hex << c.pointer;
  }
}

// INY handed over, then LDA [$20],y through a pointer into ROM ($85:8000,
// the mirror of $05:8000) in the runtime's interpreter: its data read of
// ROM is on the trace and compared, as the harness's interpreter makes it.
TEST_F(WidthProbes, ARomReadAfterAHandOverIsCompared) {
  Native(1, 1, 0x05);
  g_cpu.Y = 0x0F;
  g_ram[0x20] = 0x00;
  g_ram[0x21] = 0x80;
  g_ram[0x22] = 0x85;
  const DiffRun run = diff_run(shapem_bank_05_82B0_M1X1, 0x0582B0, 2);
  EXPECT_TRUE(run.handed_over);
  EXPECT_EQ(diff_verdict(run), "");
  const uint8_t rom_byte = rom[5 * 0x8000 + 0x10];
  EXPECT_EQ(run.translated.cpu.A & 0xFF, rom_byte);
  const auto rom_reads = [](const std::vector<BusAccess>& t) {
    return std::count_if(t.begin(), t.end(), [](const BusAccess& a) { return !a.write && a.bank == 0x85; });
  };
  EXPECT_EQ(rom_reads(run.trace_translated), 1);
  EXPECT_EQ(rom_reads(run.trace_interpreted), 1);
}

// In emulation mode no row's entry is used: a dispatched call of a
// translated routine runs in the interpreter, and the entry never starts.
TEST_F(WidthProbes, EmulationModeIsServedByTheInterpreter) {
  for (uint8_t e : {0, 1}) {
    Native(1, 1, 0x04);
    g_cpu.E = e;
    g_cpu.S = 0x01F0;  // in page 1, where emulation mode keeps it
    g_last_halcyn_func = nullptr;
    EXPECT_EQ(_cpu_dispatch_lookup(&g_cpu, 0x048000) != nullptr, !e);
    harness_push_frame(2, 0x04FFF0);
    const uint16_t s = g_cpu.S;
    trace_start();
    EXPECT_EQ(cpu_dispatch_call_pc(&g_cpu, 0x048000, 0x04FFEC), 0u);
    const auto trace = trace_stop();
    EXPECT_EQ(g_ram[0x40], 1) << "E=" << int(e);
    EXPECT_EQ(g_cpu.S, s) << "E=" << int(e);
    bool entered = g_last_halcyn_func != nullptr;
    for (const BusAccess& a : trace) entered |= a.bottom && !strcmp(a.bottom, "bank_04_8000_M1X1");
    EXPECT_EQ(entered, !e) << "E=" << int(e);
    g_ram[0x40] = 0;
  }
}

}  // namespace
