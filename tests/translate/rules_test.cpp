// Instruction rules of translated code, one short routine each: effective
// addresses, bank carries and wraps, stack order, block moves, the extra
// cycles, width write-back, the flag bytes and the packed P; and the
// arithmetic rows (binary and decimal) of the helpers the bodies call.
#include "generated/xlat_rt.h"
#include "shape_main/routines_v2.h"
#include "tests/translate/shape_fixture.h"

namespace {

struct Rules : MainShape {
  uint16_t s_at_call = 0;
  void SetUp() override {
    MainShape::SetUp();
    Native(1, 1, 0x05);
  }
  // Calls a bank $05 routine by JSR; answers its data accesses (without the
  // prologue's return-byte reads and the RTS's pulls).
  std::vector<BusAccess> Run(CpuDispatchFn fn) {
    harness_push_frame(2, 0x05FFF0);
    s_at_call = g_cpu.S;
    g_cpu.host_return_valid = 2;
    g_cpu.cycles = g_cpu.master_clock = 0;
    snes_refresh_state_set(0, 0);
    trace_start();
    EXPECT_EQ(fn(&g_cpu), 0u);
    std::vector<BusAccess> t = trace_drop_prologue_reads(trace_stop());
    t.resize(t.size() - 2);
    return t;
  }
  static std::string At(const BusAccess& a) {
    char b[32];
    snprintf(b, sizeof b, "%c%02X:%04X", a.write ? 'W' : 'R', a.bank, a.addr);
    return b;
  }
  static std::string All(const std::vector<BusAccess>& t) {
    std::string s;
    for (const BusAccess& a : t) s += At(a) + " ";
    return s;
  }
};

TEST_F(Rules, EffectiveAddressesCarryIntoTheBankOrWrapInBankZero) {
  const struct {
    const char* what;
    CpuDispatchFn fn;
    uint8_t m, x, db;
    uint16_t d, xr, yr;
    const char* accesses;
  } cases[] = {
      {"LDA $0EA0,Y", shapem_bank_05_8000_M1X1, 1, 1, 0x00, 0, 0, 0x7F, "R00:0F1F "},
      {"STA $700001,X", shapem_bank_05_8010_M0X0, 0, 0, 0x00, 0, 0xFFFF, 0, "W71:0001 W71:0000 "},
      {"LDA $20 with D=$FFF0", shapem_bank_05_8020_M1X1, 1, 1, 0x00, 0xFFF0, 0, 0, "R00:0010 "},
      {"STA $7F4800,X", shapem_bank_05_8070_M0X0, 0, 0, 0x00, 0, 0xB800, 0, "W80:0001 W80:0000 "},
      {"LDA $8000,X", shapem_bank_05_8080_M0X0, 0, 0, 0x03, 0, 0x8000, 0, "R04:0000 R04:0001 "},
  };
  for (const auto& c : cases) {
    Native(c.m, c.x, 0x05);
    g_cpu.DB = c.db;
    g_cpu.D = c.d;
    g_cpu.X = c.xr;
    g_cpu.Y = c.yr;
    EXPECT_EQ(All(Run(c.fn)), c.accesses) << c.what;
  }
}

TEST_F(Rules, LongPointerIndexCarriesIntoTheNextBank) {
  g_ram[0x20] = 0xF0;
  g_ram[0x21] = 0xFF;
  g_ram[0x22] = 0x7E;
  g_cpu.Y = 0x20;
  Native(1, 1, 0x05);
  g_cpu.Y = 0x20;
  EXPECT_EQ(All(Run(shapem_bank_05_8060_M1X1)), "R00:0020 R00:0021 R00:0022 R7F:0010 ");
}

TEST_F(Rules, WordPushAndPullWrapInBankZero) {
  Native(0, 0, 0x05);
  g_cpu.S = 0x0002;  // the JSR frame takes $0002 and $0001
  g_cpu.A = 0xBEEF;
  const auto t = Run(shapem_bank_05_8030_M0X0);
  // One word access each at $FFFF (its high byte at $0000; what the bus
  // makes of the ROM byte at $00:FFFF is its own affair).
  EXPECT_EQ(All(t), "W00:0000 W00:FFFF R00:FFFF R00:0000 ");
  EXPECT_EQ(g_cpu.S, 0x0002);
}

// PHA at 8 bits, then PHX at 16: the byte at S, the word at S-2 and S-1,
// S three lower (until the pulls).
TEST_F(Rules, BytePushThenWordPush) {
  Native(1, 0, 0x05);
  g_cpu.A = 0x12;
  g_cpu.X = 0x3456;
  const auto t = Run(shapem_bank_05_8040_M1X0);
  ASSERT_GE(t.size(), 3u);
  const uint16_t s = s_at_call;
  EXPECT_EQ(t[0].addr, s);  // the byte of A
  EXPECT_EQ(t[0].value, 0x12);
  EXPECT_EQ(t[1].addr, (uint16_t)(s - 1));  // high byte of X
  EXPECT_EQ(t[2].addr, (uint16_t)(s - 2));  // low byte of X
  EXPECT_EQ(t[1].value, 0x34);
  EXPECT_EQ(t[2].value, 0x56);
}

TEST_F(Rules, BlockMoveOfOneByteAndTheEightBitIndexWrap) {
  Native(0, 1, 0x05);
  g_cpu.A = 0;
  g_cpu.X = 0xFF;
  g_cpu.Y = 0x10;
  g_ram[0x00FF] = 0x99;
  Run(shapem_bank_05_8050_M0X1);
  EXPECT_EQ(g_cpu.A, 0xFFFF);
  EXPECT_EQ(g_cpu.X, 0x00);
  EXPECT_EQ(g_cpu.Y, 0x11);
  EXPECT_EQ(g_ram[0x10], 0x99);
  EXPECT_EQ(g_cpu.DB, 0x7E);
  EXPECT_EQ(g_cpu.cycles, 7u + 6u);
  // Three bytes: the first in the block's count, 7 more for each of the others.
  Native(0, 1, 0x05);
  g_cpu.A = 2;
  Run(shapem_bank_05_8050_M0X1);
  EXPECT_EQ(g_cpu.cycles, 7u + 6u + 14u);
  EXPECT_EQ(g_cpu.master_clock, (7u + 6u + 14u) * 8);
}

TEST_F(Rules, ExtraCyclesForDirectPageAndPageCrossing) {
  const struct {
    const char* what;
    CpuDispatchFn fn;
    uint8_t m, x;
    uint16_t d, xr, yr;
    uint64_t cycles;
  } cases[] = {
      {"dp, D=$0100", shapem_bank_05_8020_M1X1, 1, 1, 0x0100, 0, 0, 3 + 6},
      {"dp, D=$0101", shapem_bank_05_8020_M1X1, 1, 1, 0x0101, 0, 0, 3 + 1 + 6},
      {"abs,Y no crossing", shapem_bank_05_8000_M1X1, 1, 1, 0, 0, 0x5F, 4 + 6},
      {"abs,Y crossing", shapem_bank_05_8000_M1X1, 1, 1, 0, 0, 0x60, 4 + 1 + 6},
      {"abs,X 16-bit index", shapem_bank_05_8080_M0X0, 0, 0, 0, 0x0000, 0, 6 + 6},
      {"abs,X 16-bit index crossing", shapem_bank_05_8080_M0X0, 0, 0, 0, 0x0100, 0, 6 + 6},
  };
  for (const auto& c : cases) {
    Native(c.m, c.x, 0x05);
    g_cpu.D = c.d;
    g_cpu.X = c.xr;
    g_cpu.Y = c.yr;
    Run(c.fn);
    EXPECT_EQ(g_cpu.cycles, c.cycles) << c.what;
    EXPECT_EQ(g_cpu.master_clock, c.cycles * 8) << c.what;
  }
}

// Translated for one width, run with the flag bytes saying the other: the
// operation keeps its static width, the write-back follows the flag byte.
TEST_F(Rules, WriteBackFollowsTheFlagBytes) {
  Native(1, 1, 0x05);
  g_cpu.A = 0x1234;
  Run(shapem_bank_05_8090_M1X1);  // LDA #$30 at 8 bits, M set
  EXPECT_EQ(g_cpu.A, 0x1230);
  Native(0, 1, 0x05);
  g_cpu.A = 0x1234;
  Run(shapem_bank_05_8090_M1X1);  // M clear: zero-extended
  EXPECT_EQ(g_cpu.A, 0x0030);

  Native(0, 1, 0x05);
  g_cpu.P = 0xB2;
  Run(shapem_bank_05_80A0_M0X0);  // LDX #$5D9E at 16 bits, X set
  EXPECT_EQ(g_cpu.X, 0x009E);
  EXPECT_EQ(g_cpu.N, 0);
  EXPECT_EQ(g_cpu.Z, 0);
  EXPECT_EQ(g_cpu.P & 0x82, 0);

  Native(0, 1, 0x05);
  g_cpu.X = 0;
  Run(shapem_bank_05_80B0_M0X0);  // DEX at the flag byte's 8 bits
  EXPECT_EQ(g_cpu.X, 0x00FF);
  EXPECT_EQ(g_cpu.N, 1);
}

TEST_F(Rules, TransfersExchangeAndPackedP) {
  Native(1, 1, 0x05);
  g_cpu.A = 0x00FF;
  g_cpu.P = 0x30;
  Run(shapem_bank_05_80C0_M1X1);  // XBA
  EXPECT_EQ(g_cpu.A, 0xFF00);
  EXPECT_EQ(g_cpu.Z, 1);
  EXPECT_EQ(g_cpu.N, 0);
  EXPECT_EQ(g_cpu.P, 0x30);  // packed P unchanged

  Native(1, 1, 0x05);
  g_cpu.A = 0x1280;
  Run(shapem_bank_05_80D0_M1X1);  // TAY
  EXPECT_EQ(g_cpu.Y, 0x0080);
  EXPECT_EQ(g_cpu.N, 1);
  EXPECT_EQ(g_cpu.Z, 0);
  EXPECT_EQ(g_cpu.P & 0x80, 0x80);
}

TEST_F(Rules, RepSepAndPlp) {
  for (uint8_t xf : {1, 0}) {
    Native(0, xf, 0x05);
    g_cpu.X = 0x1234;
    g_cpu.Y = 0x5678;
    Run(shapem_bank_05_80E0_M1X1);  // SEP #$20
    EXPECT_EQ(g_cpu.M, 1);
    EXPECT_EQ(g_cpu.X, xf ? 0x34 : 0x1234);
    EXPECT_EQ(g_cpu.Y, xf ? 0x78 : 0x5678);
    EXPECT_EQ(g_cpu.P, xf ? 0x30 : 0x20);
  }
  Native(1, 1, 0x05);
  g_cpu.X = 0x12;
  g_cpu.Y = 0x34;
  Run(shapem_bank_05_80F0_M1X1);  // REP #$30
  EXPECT_EQ(g_cpu.M, 0);
  EXPECT_EQ(g_cpu.Xf, 0);
  EXPECT_EQ(g_cpu.P & 0x30, 0);
  EXPECT_EQ(g_cpu.X, 0x12);
  EXPECT_EQ(g_cpu.Y, 0x34);

  Native(1, 1, 0x05);
  g_cpu.N = g_cpu.V = g_cpu.Dflag = g_cpu.I = g_cpu.Z = g_cpu.C = 1;
  g_cpu.E = 0;
  Run(shapem_bank_05_8100_M1X1);  // PLP of $30
  EXPECT_EQ(g_cpu.P, 0x30);
  EXPECT_EQ(g_cpu.M + g_cpu.Xf, 2);
  EXPECT_EQ(g_cpu.N + g_cpu.V + g_cpu.Dflag + g_cpu.I + g_cpu.Z + g_cpu.C, 0);
  EXPECT_EQ(g_cpu.E, 0);

  Native(0, 1, 0x05);
  g_cpu.X = 0x00AB;
  Run(shapem_bank_05_8110_M0X1);  // SEP #$20 then REP #$10
  EXPECT_EQ(g_cpu.M, 1);
  EXPECT_EQ(g_cpu.Xf, 0);
  EXPECT_EQ(g_cpu.P & 0x30, 0x20);
}

// The arithmetic rows: binary and decimal, 8 and 16 bits.
TEST(XlatArithmetic, AdcSbcAndCompareRows) {
  const struct {
    const char* what;
    bool sub, wide, decimal;
    uint16_t a, operand;
    uint8_t carry_in;
    uint16_t result;
    uint8_t n, v, z, c;
  } rows[] = {
      {"ADC dec $58+$46+1", false, false, true, 0x58, 0x46, 1, 0x05, 0, 1, 0, 1},
      {"ADC dec $99+$01", false, false, true, 0x99, 0x01, 0, 0x00, 0, 0, 1, 1},
      {"ADC dec $1234+$8766", false, true, true, 0x1234, 0x8766, 0, 0x0000, 0, 0, 1, 1},
      {"ADC bin $7F+$01", false, false, false, 0x7F, 0x01, 0, 0x80, 1, 1, 0, 0},
      {"ADC bin $FFFF+$0001", false, true, false, 0xFFFF, 0x0001, 0, 0x0000, 0, 0, 1, 1},
      {"SBC bin $50-$F0", true, false, false, 0x50, 0xF0, 1, 0x60, 0, 0, 0, 0},
      {"SBC bin $8000-$0001", true, true, false, 0x8000, 0x0001, 1, 0x7FFF, 0, 1, 0, 1},
      {"SBC dec $46-$12", true, false, true, 0x46, 0x12, 1, 0x34, 0, 0, 0, 1},
      {"SBC dec $12-$46", true, false, true, 0x12, 0x46, 1, 0x66, 0, 0, 0, 0},
      {"SBC dec $1000-$0001", true, true, true, 0x1000, 0x0001, 1, 0x0999, 0, 0, 0, 1},
      {"SBC dec $0000-$0001", true, true, true, 0x0000, 0x0001, 1, 0x9999, 1, 0, 0, 0},
  };
  for (const auto& r : rows) {
    CpuState cpu{};
    cpu.A = r.a;
    cpu.C = r.carry_in;
    cpu.Dflag = r.decimal;
    cpu.P = 0x5A;
    uint16_t got;
    if (r.wide) got = r.sub ? xlat_sbc16(&cpu, r.operand) : xlat_adc16(&cpu, r.operand);
    else got = r.sub ? xlat_sbc8(&cpu, (uint8_t)r.operand) : xlat_adc8(&cpu, (uint8_t)r.operand);
    EXPECT_EQ(got, r.result) << r.what;
    EXPECT_EQ(cpu.N, r.n) << r.what;
    EXPECT_EQ(cpu.V, r.v) << r.what;
    EXPECT_EQ(cpu.Z, r.z) << r.what;
    EXPECT_EQ(cpu.C, r.c) << r.what;
    EXPECT_EQ(cpu.P, 0x5A) << r.what;  // packed P is not written
  }
  CpuState cpu{};
  cpu.P = 0x30;
  xlat_cmp8(&cpu, 0x05, 0x06);
  EXPECT_EQ(cpu.C, 0);
  EXPECT_EQ(cpu.Z, 0);
  EXPECT_EQ(cpu.N, 1);
  EXPECT_EQ(cpu.P, 0x30);
}

}  // namespace
