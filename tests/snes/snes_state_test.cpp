// The machine state stream: order, version rules, the legacy layouts of
// versions 6 and 7 and the checks on legacy bytes used as table indexes.
#include "snes/snes_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/apu.h"
#include "snes/joypad.h"
#include "tests/runtime/snapshot_fixture.h"

namespace {

using StateStream = ConsoleTest;

// Appends component blocks one by one, the way an older writer laid them out.
struct Builder {
  // The stream so far. Blocks go in strictly in the order of the calls, as the stream has no tags
  // to find them by.
  std::vector<uint8_t> bytes;
  // Runs the writer twice: first without a buffer, just to learn the size from pos, then into the
  // room made for it. The target pointer is taken after the resize, because growing the vector can
  // move its storage. The function returns void since ASSERT_FALSE needs a plain return.
  template <typename F>
  void component(F&& fn) {
    SaveLoadHandler m = saveload_memory_save(nullptr, 0);
    fn(&m);
    const size_t at = bytes.size();
    bytes.resize(at + m.pos);
    SaveLoadHandler h = saveload_memory_save(bytes.data() + at, m.pos);
    fn(&h);
    ASSERT_FALSE(h.failed);
  }
  void raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
};

// A load counts as good only if the handler did not fail and every byte was used, so a layout that
// is too long or too short shows up. The version is global and is put back to the current one even
// after a failed load.
bool load_stream(Snes* s, const std::vector<uint8_t>& bytes, uint32_t version) {
  snes_saveload_set_version(version);
  SaveLoadHandler h = saveload_memory_load(bytes.data(), bytes.size());
  snes_saveload(s, &h);
  snes_saveload_set_version(0);
  return !h.failed && h.pos == bytes.size();
}

// A version 6 stream: 216-byte DMA block and 40-byte machine block.
std::vector<uint8_t> legacy_v6(Snes* s, uint8_t dma_mode) {
  // The blocks follow in the order CPU, audio, DMA, picture, cartridge, machine, work RAM,
  // work-RAM port. The DMA and machine blocks are laid out by hand, the other components by their
  // current writers.
  Builder b;
  b.component([&](SaveLoadHandler* h) { cpu_saveload(s->cpu, h); });
  b.component([&](SaveLoadHandler* h) { apu_saveload(s->apu, h); });
  uint8_t dma[216] = {};
  // Eight channel records of 26 bytes fill the first 208 bytes, which is why the wait counter
  // starts at offset 208 and the busy byte at 212.
  DmaChannel ch[8] = {};
  ch[3].aAdr = 0x1234;
  ch[3].mode = dma_mode;
  ch[3].offIndex = 2;
  memcpy(dma, ch, sizeof ch);
  put_le32(dma + 208, 40);  // wait counter
  dma[212] = 7;             // busy: any non-zero byte
  b.raw(dma, sizeof dma);
  b.component([&](SaveLoadHandler* h) { ppu_saveload(s->ppu, h); });
  b.component([&](SaveLoadHandler* h) { cart_saveload(s->cart, h); });
  uint8_t machine[40] = {};
  // Fields are stored low byte first: 0x21, 0x01 is 0x0121, and 0x78, 0x56 further down is 0x5678.
  machine[0] = 0x21;  // hPos 0x0121
  machine[1] = 0x01;
  machine[2] = 0x33;  // vPos
  machine[24] = 1;    // nmiFlag
  machine[26] = 9;    // inVblank: any non-zero byte is 1
  machine[27] = 0;
  machine[28] = 0x44;  // autoJoyTimer
  machine[32] = 0x78;  // mulResult
  machine[33] = 0x56;
  b.raw(machine, sizeof machine);
  std::vector<uint8_t> ram(0x20000, 0x5A);
  b.raw(ram.data(), ram.size());
  const uint32_t port = 0x1ABCD;
  b.raw(&port, 4);
  return b.bytes;
}

TEST_F(StateStream, CurrentVersionRoundTripsEveryBlockAndClearsE) {
  // The seed goes into the values it writes, so the checks can work out what to expect: with 3,
  // hPos is 100 + 3 and mulResult 0x4321 + 3.
  Scribble(3);
  s->cpu->e = 1;
  const std::vector<uint8_t> saved = Image();
  snes_saveload_set_version(0);
  {
    std::vector<uint8_t> buf(saved.size());
    SaveLoadHandler h = saveload_memory_save(buf.data(), buf.size());
    // Set again because taking the image above was itself a save and has cleared it.
    s->cpu->e = 1;
    snes_saveload(s, &h);
    EXPECT_EQ(s->cpu->e, 0) << "e is cleared after saving";
  }
  // A different seed overwrites the state, so the values checked below can only have come from the
  // stream.
  Scribble(77);
  s->cpu->e = 1;
  ASSERT_TRUE(load_stream(s, saved, 10));
  EXPECT_EQ(s->cpu->e, 0) << "e is cleared after loading";
  EXPECT_EQ(s->cpu->a, 0x1203);
  EXPECT_EQ(s->hPos, 103);
  EXPECT_EQ(s->mulResult, 0x4324);
  EXPECT_EQ(s->wramPort, 0x1003u);
  EXPECT_EQ(s->joyLatched1, 0x8003);
  EXPECT_EQ(s->beamNmiFlag, 1);
  EXPECT_EQ(g_ram[97], static_cast<uint8_t>(3 + 97));
  EXPECT_EQ(s->cart->sram[5], 3);
  EXPECT_EQ(s->ppu->vram[0x100], 0xAB03);
  // Saving again and comparing all bytes covers the fields that have no check of their own.
  EXPECT_EQ(Image(), saved);
}

TEST_F(StateStream, SavingWithoutLookAheadWritesTheCurrentLayoutAtEveryVersion) {
  // The version only changes which blocks are present, never the DMA layout.
  const std::vector<uint8_t> v10 = Image();
  // v7 lacks the 58-byte joypad block and the NMI flag byte.
  EXPECT_EQ(Image(7).size() + sizeof(JoypadState) + 1, v10.size());
}

TEST_F(StateStream, Version7WithCurrentDmaBlockLoadsThroughTheCurrentPath) {
  Scribble(9);
  const std::vector<uint8_t> v7 = Image(7);
  // Changes the state and raises the beam flag, so that both the restored values and the cleared
  // flag are visible after the load.
  Scribble(40);
  s->beamNmiFlag = 1;
  ASSERT_TRUE(load_stream(s, v7, 7));
  EXPECT_EQ(s->dma->channels[2].aAdr, 0x2009);
  EXPECT_EQ(s->mulResult, 0x4321 + 9) << "96-byte machine block";
  EXPECT_EQ(s->joyLatched1, 0x8009);
  EXPECT_EQ(s->beamNmiFlag, 0) << "versions below 10 clear the beam NMI flag";
}

TEST_F(StateStream, Version6LegacyBlocksSpreadAndZeroWhatTheyDoNotCarry) {
  const std::vector<uint8_t> v6 = legacy_v6(s, 1);
  // The old blocks have no room for these fields. They start out non-zero here so that the zeros
  // after the load prove a reset and not a leftover.
  s->irqRaisedCount = 55;
  s->hdmaExternal = 1;
  s->wrioLatch = 0xFF;
  s->mulA = 0x12;
  s->dma->hdmaPendingInit = 0xFF;
  s->joyStrobe = 1;
  s->joyReadCount1 = 4;
  s->joyLatched2 = 0x1234;
  ASSERT_TRUE(load_stream(s, v6, 6));
  EXPECT_EQ(s->dma->channels[3].aAdr, 0x1234);
  EXPECT_EQ(s->dma->channels[3].offIndex, 2);
  EXPECT_EQ(s->dma->waitCycles, 40);
  // The stream holds 7 for busy and 9 for inVblank. Both come back as 1, so code may rely on the
  // flags being 0 or 1.
  EXPECT_EQ(s->dma->busy, 1);
  EXPECT_EQ(s->dma->hdmaPendingInit, 0);
  EXPECT_EQ(s->hPos, 0x0121);
  EXPECT_EQ(s->vPos, 0x33);
  EXPECT_EQ(s->nmiFlag, 1);
  EXPECT_EQ(s->inVblank, 1);
  EXPECT_EQ(s->autoJoyTimer, 0x44);
  EXPECT_EQ(s->mulResult, 0x5678);
  EXPECT_EQ(s->irqRaisedCount, 0);
  EXPECT_EQ(s->hdmaExternal, 0);
  EXPECT_EQ(s->wrioLatch, 0);
  EXPECT_EQ(s->mulA, 0);
  EXPECT_EQ(s->joyStrobe, 0);
  EXPECT_EQ(s->joyReadCount1, 0);
  EXPECT_EQ(s->joyLatched2, 0);
  EXPECT_EQ(s->wramPort, 0x1ABCDu);
  EXPECT_EQ(g_ram[0x1FFFF], 0x5A);
}

// The highest values that fit are mode 7 and offIndex 3. The rows try one past each limit and
// 0xFF, and the load must reject the stream before it changes a channel.
TEST_F(StateStream, LegacyDmaBytesThatWouldIndexPastTheTablesFailTheStream) {
  struct Case {
    uint8_t mode, off;
  };
  for (Case c : {Case{8, 0}, Case{0xFF, 0}, Case{1, 4}}) {
    std::vector<uint8_t> v6 = legacy_v6(s, c.mode);
    // Saving the two blocks in front without a buffer only counts bytes, which gives the offset of
    // the DMA block.
    const size_t dma_at = [&] {
      SaveLoadHandler m = saveload_memory_save(nullptr, 0);
      cpu_saveload(s->cpu, &m);
      apu_saveload(s->apu, &m);
      return static_cast<size_t>(m.pos);
    }();
    // Patches channel 3 in place: three records of 26 bytes, then the field's offset. The builder
    // always writes 2 there.
    v6[dma_at + 3 * 26 + offsetof(DmaChannel, offIndex)] = c.off;
    // Differs from the 0x1234 in the stream, so a partial copy would be noticed.
    s->dma->channels[3].aAdr = 0x7777;
    EXPECT_FALSE(load_stream(s, v6, 6)) << int(c.mode) << "/" << int(c.off);
    EXPECT_EQ(s->dma->channels[3].aAdr, 0x7777) << "nothing of the block reached the unit";
  }
}

TEST_F(StateStream, ABeamPositionOutsideTheFrameFailsTheStream) {
  // Where the machine block starts: after the CPU, audio, DMA, picture and
  // cartridge blocks (the legacy stream has a 216-byte DMA block).
  auto block_at = [&](bool legacy) {
    SaveLoadHandler m = saveload_memory_save(nullptr, 0);
    cpu_saveload(s->cpu, &m);
    apu_saveload(s->apu, &m);
    if (legacy) m.pos += kSnesLegacyDmaBlockSize;
    else dma_saveload(s->dma, &m);
    ppu_saveload(s->ppu, &m);
    cart_saveload(s->cart, &m);
    return static_cast<size_t>(m.pos);
  };
  struct Case {
    const char* name;
    bool legacy;
    // This is the byte offset into the machine block, and it is the same in the old and the
    // current layout.
    size_t field;  // 0 hPos, 2 vPos
    uint16_t value;
    bool loads;
  };
  const Case cases[] = {
      {"last dot", false, 0, 1363, true},   {"dot 1364", false, 0, 1364, false},
      {"last line", false, 2, 261, true},   {"line 262", false, 2, 262, false},
      {"legacy dot $FFFF", true, 0, 0xFFFF, false}, {"legacy line 300", true, 2, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.legacy ? legacy_v6(s, 0) : Image();
    const size_t at = block_at(c.legacy) + c.field;
    bytes[at] = c.value & 0xFF;
    bytes[at + 1] = c.value >> 8;
    s->hPos = 5;
    s->vPos = 7;
    EXPECT_EQ(load_stream(s, bytes, c.legacy ? 6 : 10), c.loads);
    EXPECT_EQ(c.field == 0 ? s->hPos : s->vPos, c.loads ? c.value : (c.field == 0 ? 5 : 7));
  }
}

TEST_F(StateStream, Version5CarriesNoMachineBlock) {
  Scribble(1);
  const std::vector<uint8_t> v5 = Image(5);
  EXPECT_EQ(v5.size() + kSnesStateBlockSize + 7 + sizeof(JoypadState) + 1, Image().size());
  // Set after the image was taken, so these values are not in the stream. They must survive the
  // load, because a version 5 stream leaves the machine fields alone and does not zero them.
  s->hPos = 300;
  s->vTimer = 77;
  ASSERT_TRUE(load_stream(s, v5, 5));
  EXPECT_EQ(s->hPos, 300);
  EXPECT_EQ(s->vTimer, 77);
}

// 0 is not stored as such: reading the version back gives 10, the number of the current layout.
TEST_F(StateStream, VersionZeroSelectsTheCurrentOne) {
  snes_saveload_set_version(7);
  EXPECT_EQ(snes_saveload_get_version(), 7u);
  snes_saveload_set_version(0);
  EXPECT_EQ(snes_saveload_get_version(), 10u);
}

}  // namespace
