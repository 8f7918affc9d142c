// Controller ports: serial streams with and without multitaps, strobe edges,
// the automatic read and its registers, and the multitap setting.
#include <gtest/gtest.h>

#include "runtime/common_cpu_infra.h"
#include "snes/joypad.h"
#include "snes/snes.h"

namespace {

// g_jp is global and outlives the Snes built for each test, so both multitap entries are cleared
// before and after; a setting left on would change the port layout for the next test.
struct JoypadTest : ::testing::Test {
  Snes* s = nullptr;
  void SetUp() override {
    g_jp.multitap[0] = g_jp.multitap[1] = 0;
    s = snes_init(g_ram);
    ASSERT_NE(s, nullptr);
    snes_reset(s, true);
  }
  void TearDown() override {
    g_jp.multitap[0] = g_jp.multitap[1] = 0;
    snes_free(s);
  }
  // The 1 then 0 makes the falling edge that latches the pads and restarts the serial stream at
  // bit 0.
  void Strobe() {
    joypad_write_strobe(s, 1);
    joypad_write_strobe(s, 0);
  }
};

TEST_F(JoypadTest, SeventeenReadsGiveTwelveBitsFourZerosThenOnes) {
  s->pad1State = 0x0A5C;
  Strobe();
  // Bits leave lowest first: 0x0A5C arrives as 0,0,1,1,1,0,1,0,0,1,0,1.
  for (int i = 0; i < 12; i++) EXPECT_EQ(joypad_read_port(s, 0), (0x0A5C >> i) & 1) << "bit " << i;
  for (int i = 12; i < 16; i++) EXPECT_EQ(joypad_read_port(s, 0), 0) << "read " << i;
  for (int i = 16; i < 300; i++) ASSERT_EQ(joypad_read_port(s, 0), 1) << "read " << i;
  // The read counter stops at 16 however many reads follow, and the latched word is kept rather
  // than shifted away.
  EXPECT_EQ(s->joyReadCount1, 16);
  EXPECT_EQ(s->joyLatched1, 0x0A5C);
}

TEST_F(JoypadTest, StrobeHighReportsTheLiveFirstBit) {
  s->pad1State = 0x0001;
  joypad_write_strobe(s, 1);
  for (int i = 0; i < 4; i++) EXPECT_EQ(joypad_read_port(s, 0), 1);
  s->pad1State = 0x0000;
  EXPECT_EQ(joypad_read_port(s, 0), 0);
}

TEST_F(JoypadTest, ZeroWrittenTwiceLatchesOnlyAfterAOne) {
  s->pad1State = 0x0003;
  Strobe();
  EXPECT_EQ(joypad_read_port(s, 0), 1);
  s->pad1State = 0x0000;
  joypad_write_strobe(s, 0);  // no falling edge: nothing latched, the stream goes on
  // This is bit 1 of the latched 0x0003; a fresh latch of the now empty pad would have given 0.
  EXPECT_EQ(joypad_read_port(s, 0), 1);
  EXPECT_EQ(s->joyLatched1, 0x0003);
}

TEST_F(JoypadTest, PortOneMultitapSelectLowDeliversSlotsTwoAndThree) {
  joypad_set_multitap(0, true);
  joypad_set_pad(2, 0x0005);  // bits 0 and 2
  joypad_set_pad(3, 0x0006);  // bits 1 and 2
  joypad_write_iobit(s, 0x00);
  Strobe();
  // Each read carries slot 2 in bit 0 and slot 3 in bit 1, so 0x0005 and 0x0006 give 1, 2, then 3.
  EXPECT_EQ(joypad_read_port(s, 0), 0x01);
  EXPECT_EQ(joypad_read_port(s, 0), 0x02);
  EXPECT_EQ(joypad_read_port(s, 0), 0x03);
  for (int i = 3; i < 16; i++) joypad_read_port(s, 0);
  EXPECT_EQ(joypad_read_port(s, 0), 0x03);  // read 17: both slots connected
  joypad_set_connected(3, false);
  Strobe();
  for (int i = 0; i < 16; i++) joypad_read_port(s, 0);
  EXPECT_EQ(joypad_read_port(s, 0), 0x01);
  joypad_write_strobe(s, 1);
  EXPECT_EQ(joypad_read_port(s, 0), 2);  // strobe held on a multitap port
}

TEST_F(JoypadTest, SlotAssignmentFollowsTheMultitapTable) {
  // A multitap port serves four slots and a plain port one, hence 1+1, 4+1, 1+4 and 4+4 players.
  // Port 2 starts after port 1's slots, at slot 1 or 4.
  struct Case {
    bool tap0, tap1;
    int players;
    int p2_first;  // slot on port 2's data line 1 with select high
  } cases[] = {{false, false, 2, 1}, {true, false, 5, 4}, {false, true, 5, 1}, {true, true, 8, 4}};
  for (const Case& c : cases) {
    joypad_set_multitap(0, c.tap0);
    joypad_set_multitap(1, c.tap1);
    EXPECT_EQ(joypad_player_count(), c.players);
    for (int i = 0; i < 8; i++) joypad_set_pad(i, 0);
    joypad_set_pad(c.p2_first, 0x0001);
    if (!c.tap0 && !c.tap1) s->pad2State = 0x0001;
    joypad_write_iobit(s, 0xC0);
    Strobe();
    EXPECT_EQ(joypad_read_port(s, 1) & 1, 1) << c.players << " players";
    s->pad2State = 0;
  }
}

TEST_F(JoypadTest, AutoReadRegistersWithAndWithoutMultitap) {
  s->pad1State = 0x0001;  // B: bit 15 of $4218/9
  // Pad bit n lands in register bit 15 - n: bit 0 becomes bit 15, the top of $4219, and bit 8
  // becomes bit 7 of $4218.
  EXPECT_EQ(joypad_auto_read_reg_addr(s, 0x4219), 0x80);
  s->pad1State = 0x0100;  // A follows live, no automatic read needed
  EXPECT_EQ(joypad_auto_read_reg_addr(s, 0x4218), 0x80);
  EXPECT_EQ(joypad_auto_read_reg_addr(s, 0x421C), 0);
  joypad_set_multitap(0, true);
  joypad_set_pad(0, 0x0001);
  joypad_set_pad(1, 0x0800);
  EXPECT_EQ(joypad_auto_read_reg_addr(s, 0x4219), 0) << "zero until the first automatic read";
  joypad_write_iobit(s, 0x40);
  joypad_auto_read(s);
  EXPECT_EQ(joypad_auto_read_reg_addr(s, 0x4219), 0x80);
  EXPECT_EQ(joypad_auto_read_reg_addr(s, 0x421C), 0x10);  // slot 1 bit 11 -> bit 4
  // The automatic read uses up the 16 data bits of the port's stream.
  EXPECT_EQ(s->joyReadCount1, 16);
}

TEST_F(JoypadTest, MultitapSwitchMarksDefaultSlotsOnce) {
  for (int i = 0; i < 8; i++) joypad_set_connected(i, false);
  joypad_set_multitap(0, true);
  // Port 1's four slots plus the single one on port 2 make five.
  for (int i = 0; i < 8; i++) EXPECT_EQ(joypad_get_connected(i), i < 5) << i;
  joypad_set_connected(4, false);
  joypad_set_multitap(0, true);  // unchanged: no re-marking
  EXPECT_FALSE(joypad_get_connected(4));
}

TEST_F(JoypadTest, OutOfRangeSlotsAndPortsAreIgnored) {
  joypad_set_pad(8, 0x0FFF);
  joypad_set_pad(-1, 0x0FFF);
  EXPECT_EQ(joypad_get_pad(8), 0);
  joypad_set_pad(3, 0xFFFF);
  // Pad values are cut to their 12 button bits when stored.
  EXPECT_EQ(joypad_get_pad(3), 0x0FFF);
  EXPECT_FALSE(joypad_get_connected(9));
  joypad_set_multitap(2, true);
  EXPECT_FALSE(joypad_get_multitap(2));
  EXPECT_EQ(joypad_read_port(s, 2), 1);
  EXPECT_EQ(joypad_read_port(nullptr, 0), 1);
  size_t n = 0;
  // The blob is g_jp itself, not a copy, so a change to its size shows up in the 58 below.
  EXPECT_EQ(joypad_state_blob(&n), &g_jp);
  EXPECT_EQ(n, 58u);
}

}  // namespace
