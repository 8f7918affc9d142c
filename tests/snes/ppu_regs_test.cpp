// Picture unit record: register ports, memory ports, counter latches, the
// "PPU0" state block and the rollback residue.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/common_rtl.h"
#include "base/saveload.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "tests/snes/ppu_test_scene.h"

namespace {

// Writes and reads the picture unit's ports by their low address byte on a freshly reset record
// and compares the stored fields, without drawing. Several ports take a value in two accesses and
// keep the first byte in a latch, so the order of calls inside a test matters and state carries
// over from one step to the next. The last two tests copy a record out and into a second one,
// through the state block and through the rollback residue.
struct PpuRegs : PpuRecord {
  void w(uint8_t reg, uint8_t v) { ppu_write(p, reg, v); }
  uint8_t r(uint8_t reg) { return ppu_read(p, reg); }
  // Setting the address also loads the read buffer from that word, so VRAM contents and VMAIN have
  // to be in place before the call.
  void vaddr(uint16_t a) {
    w(0x16, a & 0xFF);
    w(0x17, a >> 8);
  }
};

TEST_F(PpuRegs, InitLeavesHistoryEmptyAndIncrementZeroUntilReset) {
  Ppu* q = ppu_init();
  EXPECT_EQ(q->vram_inc, 0);
  EXPECT_EQ(q->ws_oam_history_on, 1);
  EXPECT_EQ(q->oam_hist_line, -1);
  ppu_reset(q);
  EXPECT_EQ(q->vram_inc, 1);
  ppu_free(q);
  ppu_free(nullptr);
}

TEST_F(PpuRegs, OamWordWriteAndTableWraps) {
  w(0x02, 0x10);
  w(0x03, 0x00);
  w(0x04, 0x34);
  EXPECT_EQ(p->oam[0x10], 0);  // first byte only latched
  w(0x04, 0x12);
  EXPECT_EQ(p->oam[0x10], 0x1234);
  EXPECT_EQ(p->oam_addr, 0x11);

  // Word 255 wraps into the high table, where every 32 bytes start again.
  w(0x02, 0xFF);
  w(0x04, 0xAA);
  w(0x04, 0xBB);
  EXPECT_EQ(p->oam[0xFF], 0xBBAA);
  EXPECT_EQ(p->oam_in_high, 1);
  EXPECT_EQ(p->oam_addr, 0);
  // 34 bytes run past the 32 of the high table: values 32 and 33 land on bytes 0 and 1 again,
  // while byte 2 keeps its 2.
  for (int i = 0; i < 34; i++) w(0x04, (uint8_t)i);
  EXPECT_EQ(p->oam_high[0], 32);
  EXPECT_EQ(p->oam_high[1], 33);
  EXPECT_EQ(p->oam_high[2], 2);
  // Only the next wrap of the address (256 word steps in all) returns to the low table.
  for (int i = 0; i < 2 * 256 - 34; i++) w(0x04, 0);
  // The loop above added 478 bytes to the first 34, together 512 bytes or 256 words.
  EXPECT_EQ(p->oam_in_high, 0);
  EXPECT_EQ(p->oam_addr, 0);

  // $2103 bit 0 selects the high table directly; reads step like writes.
  p->oam_high[4] = 0x5A;
  p->oam_high[5] = 0xA5;
  w(0x02, 0x02);
  w(0x03, 0x01);
  EXPECT_EQ(r(0x38), 0x5A);
  EXPECT_EQ(r(0x38), 0xA5);
  EXPECT_EQ(p->oam_addr, 3);
  w(0x03, 0x00);
  w(0x02, 0x10);
  EXPECT_EQ(r(0x38), 0x34);
  EXPECT_EQ(r(0x38), 0x12);
}

TEST_F(PpuRegs, CgramLatchAndReadBack) {
  w(0x21, 5);
  w(0x22, 0xFF);
  EXPECT_EQ(p->cgram[5], 0);
  w(0x22, 0xFF);
  EXPECT_EQ(p->cgram[5], 0xFFFF);  // bit 15 stored as written
  EXPECT_EQ(p->cgram_addr, 6);
  // Reads go in pairs like writes, and the address steps after the high byte. Bit 15 is stored but
  // masked when read, so 0xFF comes back as 0x7F.
  w(0x21, 5);
  EXPECT_EQ(r(0x3B), 0xFF);
  EXPECT_EQ(p->cgram_addr, 5);
  EXPECT_EQ(r(0x3B), 0x7F);
  EXPECT_EQ(p->cgram_addr, 6);
}

// VMAIN bit 7 picks the data port that steps the address, the high one when set and the low one
// when clear. Bits 0 and 1 pick a step of 1, 32 or 128.
TEST_F(PpuRegs, VramIncrementModes) {
  struct Case {
    uint8_t vmain;
    int after_low, after_high;
  } cases[] = {{0x80, 0, 1}, {0x81, 0, 32}, {0x82, 0, 128}, {0x83, 0, 128}, {0x00, 1, 0}, {0x01, 32, 0}};
  for (const Case& c : cases) {
    w(0x15, c.vmain);
    vaddr(0x1234);
    w(0x18, 0x11);
    EXPECT_EQ(p->vram_addr, 0x1234 + c.after_low) << (int)c.vmain;
    w(0x19, 0x22);
    EXPECT_EQ(p->vram_addr, 0x1234 + c.after_low + c.after_high) << (int)c.vmain;
  }
  w(0x15, 0x80);
  vaddr(0x0040);
  w(0x18, 0x34);
  w(0x19, 0x12);
  EXPECT_EQ(p->vram[0x40], 0x1234);
}

// VMAIN bits 2 and 3 rotate the low address bits for the access. In mode 1 the low five bits move
// up by three and the three above them come down: 0x0123 becomes 0x0100 | 0x18 | 1 = 0x0119.
TEST_F(PpuRegs, VramAddressRemapModes) {
  struct Case {
    uint8_t vmain;
    uint16_t addr, effective;
  } cases[] = {{0x84, 0x0123, 0x0119}, {0x88, 0x0123, 0x011C}, {0x8C, 0x0123, 0x011A}};
  // Mode 2: (a & 0xFE00) | ((a << 3) & 0x1F8) | ((a >> 6) & 7) = 0x0000 | 0x118 | 4 = 0x011C.
  // Mode 3: (a & 0xFC00) | ((a << 3) & 0x3F8) | ((a >> 7) & 7) = 0x0000 | 0x118 | 2 = 0x011A.
  for (const Case& c : cases) {
    memset(p->vram, 0, sizeof p->vram);
    w(0x15, c.vmain);
    vaddr(c.addr);
    w(0x18, 0xCD);
    w(0x19, 0xAB);
    EXPECT_EQ(p->vram[c.effective], 0xABCD) << (int)c.vmain;
  }
}

TEST_F(PpuRegs, VramReadPrefetch) {
  p->vram[0x100] = 0x1122;
  p->vram[0x101] = 0x3344;
  w(0x15, 0x80);
  vaddr(0x100);
  EXPECT_EQ(r(0x39), 0x22);  // low read does not refill with VMAIN bit 7
  EXPECT_EQ(r(0x3A), 0x11);
  EXPECT_EQ(p->vram_addr, 0x101);
  // The refill read the word before the step, as the console's prefetch does.
  EXPECT_EQ(r(0x39), 0x22);
  EXPECT_EQ(r(0x3A), 0x11);
  // The buffer trails the address by one word: it holds 0x3344 from 0x101 while the address is
  // already 0x102.
  EXPECT_EQ(r(0x39), 0x44);
}

TEST_F(PpuRegs, ScrollLatchesAndMode7Registers) {
  w(0x0D, 0x12);
  w(0x0D, 0x03);
  EXPECT_EQ(p->bg_hofs[0], 0x312);
  EXPECT_EQ(p->m7hofs, 0x312);
  w(0x10, 0x45);
  w(0x10, 0x01);
  EXPECT_EQ(p->bg_vofs[1], 0x145);

  w(0x1B, 0x00);
  w(0x1B, 0x01);  // M7A = 0x0100
  w(0x1C, 0xFF);  // single write: 0xFF01, high byte -1
  // The product is signed M7A times the signed high byte of M7B: 256 * -1 = -256, which is
  // 0xFFFF00 in 24 bits, read from the low byte up. The low byte 0x01 of M7B came from the write
  // before it, through the shared latch.
  EXPECT_EQ(r(0x34), 0x00);
  EXPECT_EQ(r(0x35), 0xFF);
  EXPECT_EQ(r(0x36), 0xFF);
  w(0x1F, 0xFF);
  w(0x1F, 0xFF);
  EXPECT_EQ(p->m7x, 0x1FFF);
}

TEST_F(PpuRegs, FixedColourChannelsAndUnknownRegisters) {
  // Bits 5, 6 and 7 select red, green and blue and the low five bits give the intensity, so 0xE0
  // sets the three channels to 0 in one write.
  w(0x32, 0x20 | 31);
  w(0x32, 0x40 | 7);
  w(0x32, 0x80 | 1);
  EXPECT_EQ(p->fixed_color, 31 | (7 << 5) | (1 << 10));
  w(0x32, 0xE0);
  EXPECT_EQ(p->fixed_color, 0);
  uint8_t head[64];
  memcpy(head, p, 64);
  w(0x40, 0x12);
  w(0x34 + 0x20, 0x12);
  EXPECT_EQ(memcmp(head, p, 64), 0);
  EXPECT_EQ(r(0x00), 0);
  EXPECT_EQ(r(0x40), 0);
}

TEST_F(PpuRegs, CounterLatchesAndStatus) {
  Snes machine{};
  machine.hPos = 400;
  machine.vPos = 0x105;
  Snes* saved = g_snes;
  g_snes = &machine;
  // This read latches the beam position of g_snes, so the local machine is needed for this call
  // alone. hPos counts four per dot: 400 / 4 = 100. The counters are then read low byte first.
  EXPECT_EQ(r(0x37), 0);
  g_snes = saved;
  EXPECT_EQ(r(0x3C), 100);
  EXPECT_EQ(r(0x3C), 0);
  EXPECT_EQ(r(0x3D), 0x05);
  EXPECT_EQ(r(0x3D), 0x01);
  p->field_parity = 1;
  EXPECT_EQ(r(0x3F), 0x80 | 0x40 | 3);
  EXPECT_EQ(r(0x3F), 0x80 | 3);  // latch flag cleared by the first read
  p->time_over = 1;
  EXPECT_EQ(r(0x3E), 0x81);
}

TEST_F(PpuRegs, ResetKeepsTargetAndOverlaysOnly) {
  uint32_t px[256];
  uint32_t surf[256];
  PpuBeginDrawing(p, px, 1024, 9);
  ASSERT_EQ(PpuBindOverlaySurface(p, 2, surf, 1024), 1);
  PpuSetExtraSpace(p, 64);
  PpuSetWidescreenLayerAnchorBand(p, 3, 1, 100, 5, 200);
  ASSERT_EQ(p->ws_anchor_x0[3], 5);
  ASSERT_TRUE(PpuSetOverlayCapture(p, 2, 0, 0, 10, 10, 0));
  w(0x2C, 0x1F);
  ppu_reset(p);
  EXPECT_EQ(p->pixels, px);
  EXPECT_EQ(p->pitch, 1024u);
  EXPECT_EQ(p->render_flags, 9u);
  EXPECT_EQ(p->overlay_surface[2], surf);
  EXPECT_EQ(p->overlay_pitch[2], 1024u);
  EXPECT_EQ(p->extra_space, 0);
  EXPECT_EQ(p->ws_anchor_x0[3], 0);
  EXPECT_EQ(p->overlay_captures[2].x1, 0);
  EXPECT_EQ(p->tm, 0);
  EXPECT_EQ(p->vram_inc, 1);
}

TEST_F(PpuRegs, VblankReloadsOamAddressUnlessForcedBlank) {
  w(0x02, 0x20);
  w(0x03, 0x01);
  w(0x04, 1);
  w(0x04, 2);
  w(0x33, 0x05);
  ppu_handleVblank(p);
  EXPECT_EQ(p->oam_addr, 0x20);
  EXPECT_EQ(p->oam_in_high, 1);
  EXPECT_EQ(p->interlace, 1);
  ppu_checkOverscan(p);
  EXPECT_EQ(p->overscan, 1);
  // One byte leaves a word half written. Forced blank skips the address reload, so the half step
  // is still pending after vertical blank.
  w(0x04, 1);
  w(0x00, 0x80);
  ppu_handleVblank(p);
  EXPECT_EQ(p->oam_second, 1);
}

TEST_F(PpuRegs, StateBlockLayoutAndRoundTrip) {
  w(0x00, 0x0F);
  w(0x2C, 0x13);
  p->cgram[1] = 0x7FFF;
  p->oam[2] = 0x1234;
  p->oam_high[3] = 0x56;
  p->vram[0x7FFF] = 0xBEEF;
  // The total is 8 bytes of tag and size, 64 of registers, 512 of CGRAM, 512 of OAM, 32 of the
  // high table and 65536 of VRAM. The stored size leaves out the first 8. Words are stored low
  // byte first, so the last VRAM word puts 0xEF at offset 65534.
  std::vector<uint8_t> buf(66664);
  SaveLoadHandler h = saveload_memory_save(buf.data(), buf.size());
  ppu_saveload(p, &h);
  ASSERT_EQ(h.pos, 66664u);
  EXPECT_EQ(memcmp(buf.data(), "PPU0", 4), 0);
  uint32_t size;
  memcpy(&size, &buf[4], 4);
  EXPECT_EQ(size, 66656u);
  EXPECT_EQ(buf[8 + 0], 0x0F);
  EXPECT_EQ(buf[8 + 58], 0x13);
  EXPECT_EQ(buf[72 + 2], 0xFF);
  EXPECT_EQ(buf[584 + 4], 0x34);
  EXPECT_EQ(buf[1096 + 3], 0x56);
  EXPECT_EQ(buf[1128 + 65534], 0xEF);

  Ppu* q = ppu_init();
  SaveLoadHandler l = saveload_memory_load(buf.data(), buf.size());
  ppu_saveload(q, &l);
  EXPECT_EQ(memcmp(q, p, 64), 0);
  EXPECT_EQ(memcmp(q->cgram, p->cgram, kPpuMemSize), 0);
  EXPECT_EQ(q->vram_changes, 1u);
  EXPECT_EQ(q->oam_changes, 1u);

  // Same VRAM and OAM: no change counted; a CGRAM-only difference changes neither counter.
  q->cgram[9] = 1;
  l = saveload_memory_load(buf.data(), buf.size());
  ppu_saveload(q, &l);
  EXPECT_EQ(q->vram_changes, 1u);
  EXPECT_EQ(q->oam_changes, 1u);
  ppu_free(q);
}

TEST_F(PpuRegs, ResidueRoundTripNormalisesFlags) {
  p->vram_addr = 0x1234;
  p->cgram_latch = 0x77;
  p->m7_start_x = -5;
  p->oam_addr = 0x80;
  p->oam_hist_line = 7;
  p->oam_hist_x[127] = -3;
  p->oam_hist_sig[5] = 0xDEADBEEF;
  p->oam_hist_motion[9] = 4;
  PpuRbResidue res;
  // The 0xCC fill makes sure that a zero in the spare bytes was written by the getter.
  memset(&res, 0xCC, sizeof res);
  ppu_rb_residue_get(p, &res);
  EXPECT_EQ(res.spare0[0], 0);
  EXPECT_EQ(res.spare1[1], 0);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&res);
  EXPECT_EQ(raw[0], 0x34);
  EXPECT_EQ(raw[9], 0x77);
  EXPECT_EQ(raw[36], 0x80);

  // The setter turns non-zero flag bytes into 1, so 7, 2 and 9 must not reach the record as they
  // are.
  res.field_parity = 7;
  res.cgram_second = 2;
  res.oam_in_high = 9;
  Ppu* q = ppu_init();
  ppu_rb_residue_set(q, &res);
  EXPECT_EQ(q->vram_addr, 0x1234);
  EXPECT_EQ(q->m7_start_x, -5);
  EXPECT_EQ(q->field_parity, 1);
  EXPECT_EQ(q->cgram_second, 1);
  EXPECT_EQ(q->oam_in_high, 1);
  EXPECT_EQ(q->oam_hist_x[127], -3);
  EXPECT_EQ(q->oam_hist_sig[5], 0xDEADBEEFu);
  ppu_rb_residue_set(q, nullptr);
  ppu_rb_residue_get(nullptr, &res);
  PpuResetWidescreenOamHistory(q);
  EXPECT_EQ(q->oam_hist_line, -1);
  EXPECT_EQ(q->oam_hist_motion[9], 0);
  ppu_free(q);
}

}  // namespace
