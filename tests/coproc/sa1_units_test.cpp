// SA-1 units: normal DMA and what it costs, character conversion 1 (BW-RAM
// bitmap served as tiles) and 2 (the bitmap register file), the arithmetic
// unit and the variable-length bit reader.
#include <gtest/gtest.h>

#include <cstdint>

#include "sa1_fixture.h"

// Runs a simulated SA-1 through its registers and compares memory, registers and instruction costs
// with values worked out by hand. Each test builds its own Sa1Chip, so no chip state passes
// between tests. The fixture's sw and sr act from the SA-1 side, mw and mr from the main CPU side,
// and step runs one SA-1 instruction and returns its cost. The order of register writes matters: a
// transfer starts on its last destination byte, so the other parameters have to be in place before
// it.
TEST(Sa1Dma, RomToIramStartedByAnSa1InstructionLengthensItBy32MasterClocks) {
  Sa1Chip t;
  for (int i = 0; i < 16; i++) t.rom[0x1000 + i] = (uint8_t)(0xC0 + i);  // $00:9000
  t.code(0x8100, {0xA9, 0x80, 0x8D, 0x30, 0x22,  // DMA on: ROM to I-RAM
                  0xA9, 0x10, 0x8D, 0x38, 0x22,  // 16 bytes
                  0x9C, 0x39, 0x22, 0x9C, 0x32, 0x22, 0xA9, 0x90, 0x8D, 0x33, 0x22, 0x9C, 0x34, 0x22,  // from $009000
                  0x9C, 0x35, 0x22, 0xA9, 0x01,
                  0x8D, 0x36, 0x22,    // to $0100: runs now
                  0x8D, 0x35, 0x22});  // the same store without a transfer
  t.start(0x8100);
  // Eleven steps run up to LDA #$01; the twelfth is the store to $2236 that starts the copy, the
  // thirteenth the store to $2235. Declarators are evaluated left to right, so withDma is the one
  // holding the transfer: 16 bytes at 2 clocks each.
  for (int i = 0; i < 11; i++) t.step();
  const uint64_t withDma = t.step(), plain = t.step();
  EXPECT_EQ(withDma, plain + 32);
  for (int i = 0; i < 16; i++) EXPECT_EQ(t.c->st.iram[0x100 + i], 0xC0 + i);
  EXPECT_EQ(t.c->st.reg.dmaCount, 0) << "the count register holds 0 after a transfer";
  EXPECT_EQ(t.sr(0x2301) & 0x20, 0x20) << "DMA interrupt pending";
}

TEST(Sa1Dma, AMainCpuStartCostsTheSa1Nothing) {
  Sa1Chip t;
  for (int i = 0; i < 16; i++) t.rom[0x1000 + i] = (uint8_t)i;
  t.code(0x8100, {0xA9, 0x80, 0x8D, 0x30, 0x22, 0xA9, 0x10, 0x8D, 0x38, 0x22, 0xEA, 0xEA});
  t.start(0x8100);
  // Four steps set only the enable and count registers, which leaves two NOPs to time. A transfer
  // charged to the SA-1 would make the first NOP dearer than the second.
  for (int i = 0; i < 4; i++) t.step();
  const uint8_t regs[][2] = {{0x32, 0x00}, {0x33, 0x90}, {0x34, 0x00}, {0x35, 0x00}, {0x36, 0x02}};
  for (const auto& r : regs) t.mw((uint16_t)(0x2200 | r[0]), r[1]);
  EXPECT_EQ(t.c->st.iram[0x20F], 15);
  const uint64_t first = t.step(), second = t.step();
  EXPECT_EQ(first, second);
}

TEST(Sa1Dma, CountZeroCopies65536BytesUnderTheWriteProtection) {
  Sa1Chip t;
  // 7 x 256 is a multiple of 256, so i * 7 alone would repeat on each 256-byte page; adding i >> 8
  // makes neighbouring pages differ. It also gives $1234 the value 0x7E, so the check for 0 below
  // really shows a blocked write.
  for (uint32_t i = 0; i < 0x10000; i++) t.rom[i] = (uint8_t)(i * 7 + (i >> 8));
  t.sw(0x2230, 0x84);  // enable, ROM to BW-RAM
  t.sw(0x2232, 0x00);
  t.sw(0x2233, 0x00);
  t.sw(0x2234, 0xC0);  // $C00000
  t.sw(0x2235, 0x00);
  t.sw(0x2236, 0x00);
  t.sw(0x2237, 0x00);
  EXPECT_EQ(t.bw[0x1234], 0) << "BW-RAM is protected at reset";
  EXPECT_EQ(t.c->st.reg.dmaSrc, 0xC10000u) << "the source register advanced anyway";
  t.sw(0x2227, 0x80);
  // The first run moved the source on to $C10000, so its bank byte must be set back before the
  // transfer is started again.
  t.sw(0x2234, 0xC0);
  t.sw(0x2233, 0x00);
  t.sw(0x2237, 0x00);
  for (uint32_t i = 0; i < 0x10000; i += 0x1111) EXPECT_EQ(t.bw[i], t.rom[i]) << i;
  EXPECT_EQ(t.bw[0xFFFF], t.rom[0xFFFF]);
  EXPECT_EQ(t.c->st.reg.dmaDst, 0x010000u);
}

namespace {

// Character conversion 1 at 4 bits a pixel, one character wide, bitmap at
// BW-RAM 0, tiles built at I-RAM $0200.
void start_cc1(Sa1Chip& t) {
  t.sw(0x2230, 0xB0);  // enable, conversion, type 1
  t.mw(0x2231, 0x01);
  t.mw(0x2232, 0x00);
  t.mw(0x2233, 0x00);
  t.mw(0x2234, 0x00);
  t.mw(0x2235, 0x00);
  t.mw(0x2236, 0x02);
}

}  // namespace

TEST(Sa1CharConversion, Type1ServesTheMainCpuPlanarTilesOfTheBitmap) {
  Sa1Chip t;
  // Row 0: pixels F,0,0,0,0,0,0,1 (low nibble first); row 1: all 2.
  t.bw[0] = 0x0F;
  t.bw[3] = 0x10;
  for (int i = 4; i < 8; i++) t.bw[i] = 0x22;
  // Character 1 (the next 32 bytes): row 0 all 1.
  for (int i = 32; i < 36; i++) t.bw[i] = 0x11;
  start_cc1(t);
  EXPECT_EQ(t.mr(0x2300) & 0x20, 0x20) << "conversion interrupt to the main CPU pending";
  // Planes 0 and 1 alternate in a tile's first 16 bytes, planes 2 and 3 in the last 16. In row 0,
  // pixel 0 is F and sets bit 7 of all four planes, while pixel 7 is 1 and sets bit 0 of plane 0
  // alone: 0x81, 0x80, 0x80, 0x80.
  const struct {
    uint16_t address;
    uint8_t expected;
  } reads[] = {
      {0x6000, 0x81}, {0x6001, 0x80}, {0x6010, 0x80}, {0x6011, 0x80},  // row 0, planes 0-3
      {0x6002, 0x00}, {0x6003, 0xFF}, {0x6012, 0x00}, {0x6013, 0x00},  // row 1
  };
  for (const auto& r : reads) EXPECT_EQ(t.mr(r.address), r.expected) << std::hex << r.address;
  EXPECT_EQ(t.mr(0x6020), 0xFF) << "a character's first byte converts it even mid-way through another";
  EXPECT_EQ(sa1_cpu_read(t.c, 0x40, 0x0000, 0), 0x81) << "banks $40-$4F convert too (character 0 again)";
  t.mw(0x2231, 0x81);  // end
  EXPECT_EQ(t.mr(0x6000), 0x0F);
}

TEST(Sa1CharConversion, Type2RowNineAtTwoBitsFillsTheSecondCharactersRowOne) {
  Sa1Chip t;
  t.sw(0x2230, 0xA0);  // enable, conversion, type 2
  t.sw(0x2231, 0x02);  // 2 bits a pixel
  t.sw(0x2235, 0x00);
  t.sw(0x2236, 0x03);  // I-RAM $0300
  for (int row = 0; row < 9; row++) t.sw(0x2247, 0);
  EXPECT_EQ(t.c->st.brfRow, 9);
  const uint8_t px[8] = {3, 0, 1, 2, 0, 0, 0, 1};
  // Row 9 is row 1 of character 1, at $0300 + 16 + 2 = $0312. The pixels' low bits 1,0,1,0,0,0,0,1
  // make 0xA1 and their high bits 1,0,0,1,0,0,0,0 make 0x90.
  for (int i = 0; i < 8; i++) t.sw((uint32_t)(0x2248 + i), px[i]);
  EXPECT_EQ(t.c->st.iram[0x312], 0xA1);
  EXPECT_EQ(t.c->st.iram[0x313], 0x90);
  EXPECT_EQ(t.c->st.brfRow, 10);
  t.sw(0x2230, 0x20);  // enable clear: row counter back to 0
  EXPECT_EQ(t.c->st.brfRow, 0);
}

namespace {

uint64_t result(Sa1Chip& t) {
  uint64_t r = 0;
  // The cast comes before the shift because the fifth byte moves up 32 places, too far for an int.
  for (int i = 0; i < 5; i++) r |= (uint64_t)t.sr((uint32_t)(0x2306 + i)) << (8 * i);
  return r;
}

void operands(Sa1Chip& t, int16_t a, int16_t b) {
  t.sw(0x2251, (uint8_t)a);
  t.sw(0x2252, (uint8_t)((uint16_t)a >> 8));
  t.sw(0x2253, (uint8_t)b);
  t.sw(0x2254, (uint8_t)((uint16_t)b >> 8));
}

}  // namespace

TEST(Sa1Arithmetic, MultiplyAndDivide) {
  // Division puts the remainder in bits 16-31 and the quotient in bits 0-15. -7 / 2 gives -4 and 1
  // because -4 * 2 + 1 = -7; the remainder does not take the dividend's sign.
  const struct {
    uint8_t mode;
    int16_t a, b;
    uint64_t expected;
  } cases[] = {
      {0x00, 1234, 5678, 0x6AE9BC},
      {0x00, -3, 7, 0xFFFFFFEB},  // a 32-bit pattern, bits 32-39 zero
      {0x01, -7, 2, 0x0001FFFC},  // remainder 1, quotient -4
      {0x01, 100, 7, 0x0002000E},
      {0x01, 5, -1, 0x00050000},  // divisor taken as 65535
      {0x01, 7, 0, 0},
  };
  for (const auto& c : cases) {
    Sa1Chip t;
    t.sw(0x2250, c.mode);
    operands(t, c.a, c.b);
    EXPECT_EQ(result(t), c.expected) << c.a << " " << c.b;
    EXPECT_EQ(t.c->st.reg.mathB, 0);
    if (c.mode) {
      EXPECT_EQ(t.c->st.reg.mathA, 0) << "division clears the dividend";
    }
  }
}

TEST(Sa1Arithmetic, CumulativeSumOverflowsAt2To40AndKeepsTheLow40Bits) {
  Sa1Chip t;
  t.c->st.reg.mathResult = 0x123;
  t.sw(0x2250, 0x02);
  EXPECT_EQ(result(t), 0u) << "entering cumulative mode clears the result";
  for (int i = 0; i < 2; i++) operands(t, 0x7FFF, 0x7FFF);
  EXPECT_EQ(result(t), 0x7FFE0002u);
  EXPECT_EQ(t.sr(0x230B), 0x00);
  // Each product is 0x3FFF0001. 1,024 of them make 0xFFFC000400, still below 2^40; one more makes
  // 0x1003BFF0401, which loses bit 40 and sets the flag.
  for (int i = 2; i < 1024; i++) operands(t, 0x7FFF, 0x7FFF);
  EXPECT_EQ(result(t), 0xFFFC000400u);
  EXPECT_EQ(t.sr(0x230B), 0x00);
  operands(t, 0x7FFF, 0x7FFF);
  EXPECT_EQ(result(t), 0x3BFF0401u);
  EXPECT_EQ(t.sr(0x230B), 0x80);
  t.sw(0x2250, 0x00);
  operands(t, 2, 3);
  EXPECT_EQ(t.sr(0x230B), 0x80) << "only cumulative mode changes the flag";
}

TEST(Sa1BitReader, ReadsTwoHalvesOfOneWindowAndAdvancesOnTheHighHalf) {
  Sa1Chip t;
  const uint8_t data[] = {0x34, 0x12, 0xCD, 0xAB};
  for (int i = 0; i < 4; i++) t.c->st.iram[0x10 + i] = data[i];
  t.sw(0x2258, 0x88);  // 8 bits, auto-advance
  t.sw(0x2259, 0x10);
  t.sw(0x225A, 0x00);
  t.sw(0x225B, 0x00);
  EXPECT_EQ(t.sr(0x230C), 0x34);
  EXPECT_EQ(t.sr(0x230C), 0x34) << "the low half never advances";
  EXPECT_EQ(t.sr(0x230D), 0x12);
  EXPECT_EQ(t.sr(0x230C), 0x12);
  t.sw(0x2258, 0x04);  // 4 bits, no auto-advance: advances at once
  // Taken low byte first, the data is 0xABCD1234. 8 bits were used above and 4 more now, and
  // 0xABCD1234 >> 12 is 0xABCD1: 0xD1 in the low half, 0xBC in the high half.
  EXPECT_EQ(t.sr(0x230C), 0xD1);
  EXPECT_EQ(t.sr(0x230D), 0xBC);
  EXPECT_EQ(t.sr(0x230C), 0xD1);
  t.sw(0x2258, 0x80);  // 16 bits
  t.sr(0x230D);
  // 12 + 16 = 28 bits past $10, which is 3 bytes and 4 bits.
  EXPECT_EQ(t.c->st.reg.vlAddress, 0x13u);
  EXPECT_EQ(t.c->st.reg.vlOffset, 4);
  t.sw(0x225B, 0x00);
  EXPECT_EQ(t.c->st.reg.vlOffset, 0);
  t.sw(0x225B, 0x50);  // $500000: unmapped
  EXPECT_EQ(t.sr(0x230C), 0xFF);
}
