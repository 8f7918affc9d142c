// Raster log (recording by beam line, replay per drawn line, the HDMAEN
// hand-out, the full field, the "PJR1" block and its checks, the debug dump's
// bounds) and the write log's frame collection.
#include "snes/ppu_raster.h"

#include <cstring>
#include <vector>

#include "runtime/common_cpu_infra.h"
#include "base/saveload.h"
#include "snes/ppu.h"
#include "snes_machine_fixture.h"

namespace {

struct RasterTest : MachineTest {
  void SetUp() override {
    MachineTest::SetUp();
    g_ppu = s->ppu;
    // The scope goes off before the reset, because ppu_rasterReset is ignored while it is on and
    // an old log would survive.
    ppu_setGuestScope(false);
    ppu_rasterReset();
  }
  void TearDown() override {
    ppu_rasterReset();
    g_ppu = nullptr;
    MachineTest::TearDown();
  }
  // The recorder takes the line of a write from vPos, so the beam has to move before the write.
  void write_at(int line, uint8_t reg, uint8_t value) {
    s->vPos = static_cast<uint16_t>(line);
    ppu_write(s->ppu, reg, value);
  }
  std::vector<uint8_t> save_block() {
    std::vector<uint8_t> b(kRasterStateSize);
    SaveLoadHandler h = saveload_memory_save(b.data(), b.size());
    EXPECT_EQ(ppu_rasterStateSave(&h), 1);
    return b;
  }
  bool load_block(std::vector<uint8_t> b) {
    SaveLoadHandler h = saveload_memory_load(b.data(), b.size());
    return ppu_rasterStateLoad(&h);
  }
};

TEST_F(RasterTest, WritesReplayFromTheirFieldLine) {
  ppu_rasterBegin(s->ppu);
  write_at(230, 0x2C, 0x11);  // vertical blank: field line 5
  write_at(10, 0x2D, 0x22);   // visible line 10: field line 47
  const PpuRasterField* f = ppu_rasterField(0);
  ASSERT_EQ(f->count, 2);
  EXPECT_EQ(f->entries[0].line, 5);
  EXPECT_EQ(f->entries[1].line, 47);
  EXPECT_EQ(f->entries[1].address, 0x212D);

  ppu_rasterRenderBegin(s->ppu);
  EXPECT_EQ(s->ppu->tm, 0) << "registers start from the field's snapshot";
  EXPECT_EQ(s->ppu->ts, 0);
  ppu_rasterApplyLine(s->ppu, 9);
  EXPECT_EQ(s->ppu->tm, 0x11);
  EXPECT_EQ(s->ppu->ts, 0);
  ppu_rasterApplyLine(s->ppu, 10);  // drawing line 11
  EXPECT_EQ(s->ppu->ts, 0x22);
  EXPECT_EQ(ppu_rasterField(0)->count, 2) << "replayed writes are not recorded again";
  ppu_rasterRenderEnd(s->ppu);
}

TEST_F(RasterTest, AFrameDrawnFromTheLogShowsAMidFrameChangeFromTheNextLine) {
  std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
  PpuBeginDrawing(s->ppu, pixels.data(), 1024, 1);
  ppu_write(s->ppu, 0x21, 0);  // backdrop white (CGRAM changes at once, it is not logged)
  ppu_write(s->ppu, 0x22, 0xFF);
  ppu_write(s->ppu, 0x22, 0x7F);
  ppu_rasterBegin(s->ppu);
  write_at(230, 0x00, 0x0F);  // vertical blank: full brightness
  write_at(100, 0x00, 0x07);  // beam line 100: half brightness
  ppu_rasterRenderBegin(s->ppu);
  // Drawn line n sees the writes of beam lines up to n - 1, so the log is applied before the line
  // is drawn. Line n starts at pixels[(n - 1) * 256].
  for (int n = 1; n <= 224; n++) {
    ppu_rasterApplyLine(s->ppu, n - 1);
    ppu_runLine(s->ppu, n);
  }
  ppu_rasterRenderEnd(s->ppu);
  EXPECT_EQ(pixels[0], 0xFFFFFFu) << "line 1";
  EXPECT_EQ(pixels[99 * 256 + 5], 0xFFFFFFu) << "line 100 is drawn before the write of beam line 100";
  // Brightness 7 of 15 turns white into 255 * 7 / 15 = 119 = 0x77.
  EXPECT_EQ(pixels[100 * 256 + 5], 0x777777u) << "line 101";
  EXPECT_EQ(pixels[223 * 256 + 255], 0x777777u) << "line 224";
  EXPECT_EQ(s->ppu->inidisp, 0x07) << "no completed field: the replayed values stay";
}

TEST_F(RasterTest, RenderEndBringsTheLiveValuesBack) {
  ppu_rasterBegin(s->ppu);
  write_at(10, 0x2C, 0x01);
  s->vPos = 225;
  // Closes the first field. The next write goes into a new one, while drawing uses the completed
  // field with its 0x01.
  ppu_rasterFieldBoundary();
  write_at(20, 0x2C, 0x02);
  ppu_rasterRenderBegin(s->ppu);
  EXPECT_EQ(s->ppu->tm, 0x00) << "the completed field is drawn";
  ppu_rasterApplyLine(s->ppu, 223);
  EXPECT_EQ(s->ppu->tm, 0x01);
  // With a completed field drawn, the end of rendering replaces the replayed 0x01 by the value the
  // machine wrote last, 0x02.
  ppu_rasterRenderEnd(s->ppu);
  EXPECT_EQ(s->ppu->tm, 0x02);
}

TEST_F(RasterTest, MemoryPortsAreNeverRecorded) {
  ppu_rasterBegin(s->ppu);
  for (uint8_t reg : {0x16, 0x17, 0x18, 0x19, 0x21, 0x22, 0x04, 0x15}) write_at(3, reg, 1);
  EXPECT_EQ(ppu_rasterField(0)->count, 0);
  write_at(3, 0x02, 5);
  write_at(3, 0x03, 0);
  EXPECT_EQ(ppu_rasterField(0)->count, 2) << "OAMADDL and OAMADDH are";
}

TEST_F(RasterTest, TheFieldKeeps4096WritesAndCountsTheRest) {
  ppu_rasterBegin(s->ppu);
  // The last write that fits has i = 4095 and value 0xFF, the one too many has value 0x00, so tm
  // tells which of them replayed last.
  for (int i = 0; i < 4097; i++) write_at(5, 0x2C, static_cast<uint8_t>(i));
  const PpuRasterField* f = ppu_rasterField(0);
  EXPECT_EQ(f->count, 4096);
  EXPECT_EQ(f->dropped, 1u);
  ppu_rasterRenderBegin(s->ppu);
  ppu_rasterApplyLine(s->ppu, 224);
  EXPECT_EQ(s->ppu->tm, 4095 & 0xFF) << "the first 4096 replay";
  ppu_rasterRenderEnd(s->ppu);
}

TEST_F(RasterTest, HdmaenIsHandedOutOnce) {
  ppu_rasterBegin(s->ppu);
  s->vPos = 40;
  snes_writeReg(s, 0x420C, 0x03);
  ppu_rasterRenderBegin(s->ppu);
  uint8_t v = 0;
  EXPECT_EQ(ppu_rasterTakeHdmaen(&v), 0);
  ppu_rasterApplyLine(s->ppu, 40);
  EXPECT_EQ(ppu_rasterTakeHdmaen(&v), 1);
  EXPECT_EQ(v, 0x03);
  EXPECT_EQ(ppu_rasterTakeHdmaen(&v), 0);
  ppu_rasterRenderEnd(s->ppu);
}

TEST_F(RasterTest, GuestScopeFreezesRecording) {
  ppu_rasterBegin(s->ppu);
  ppu_setGuestScope(true);
  write_at(5, 0x2C, 1);
  ppu_rasterReset();  // ignored too
  ppu_setGuestScope(false);
  EXPECT_EQ(ppu_rasterField(0)->count, 0);
  write_at(5, 0x2C, 1);
  EXPECT_EQ(ppu_rasterField(0)->count, 1) << "still armed";
}

TEST_F(RasterTest, StateBlockSavesLoadsAndRefusesBadContents) {
  auto idle = save_block();
  EXPECT_EQ(memcmp(idle.data(), "PJR1", 4), 0);
  uint32_t size;
  memcpy(&size, idle.data() + 4, 4);
  EXPECT_EQ(size, kRasterStateSize);
  for (size_t i = 8; i < idle.size(); i++) ASSERT_EQ(idle[i], 0) << "not armed: tag and size only, at " << i;

  ppu_rasterBegin(s->ppu);
  write_at(12, 0x2C, 0x33);
  auto armed = save_block();
  ppu_rasterRenderBegin(s->ppu);
  std::vector<uint8_t> scratch(kRasterStateSize);
  SaveLoadHandler busy = saveload_memory_save(scratch.data(), scratch.size());
  EXPECT_EQ(ppu_rasterStateSave(&busy), 0) << "refused while drawing";
  EXPECT_EQ(busy.pos, 0u);
  ppu_rasterRenderEnd(s->ppu);

  // The block has 20 bytes of header, with the armed word at 12. Field 0 follows: its count is at
  // 68 and its entries start at 76. An entry begins with the line, and the address comes 2 bytes
  // later.
  const size_t entry0 = 20 + 76;  // field 0, first entry
  struct Case {
    const char* what;
    size_t offset;
    uint16_t value;
  } bad[] = {
      {"line 262", entry0, 262},
      {"register $2118", entry0 + 2, 0x2118},
      {"armed word 2", 12, 2},
      {"count 4097", 20 + 68, 4097},
  };
  // A fresh copy is damaged in one value per case. 262 is one past the last field line and 4097
  // one past the capacity; the check and the load have to agree.
  for (const Case& c : bad) {
    auto b = armed;
    memcpy(b.data() + c.offset, &c.value, 2);
    EXPECT_EQ(ppu_rasterStateValid(b.data(), b.size()), 0) << c.what;
    EXPECT_FALSE(load_block(b)) << c.what;
  }
  EXPECT_EQ(ppu_rasterStateValid(armed.data(), armed.size() - 1), 0);

  ppu_rasterReset();
  ASSERT_TRUE(load_block(armed));
  EXPECT_EQ(ppu_rasterField(0)->count, 1);
  EXPECT_EQ(ppu_rasterField(0)->entries[0].line, 12 + 37);
  ppu_rasterRenderBegin(s->ppu);
  ppu_rasterApplyLine(s->ppu, 12);
  EXPECT_EQ(s->ppu->tm, 0x33) << "the loaded log is armed and replays";
  ppu_rasterRenderEnd(s->ppu);
}

TEST_F(RasterTest, DebugDumpNeverWritesPastItsBuffer) {
  ppu_rasterBegin(s->ppu);
  for (int i = 0; i < 300; i++) write_at(i % 225, 0x2C, static_cast<uint8_t>(i));
  for (size_t size : {1u, 2u, 40u, 263u, 264u, 300u, 1000u, 5000u, 40000u}) {
    // Sixteen guard bytes after the announced size reveal a write past it. The result is the text
    // length without the terminator, so it stays below size even for size 1, where only the
    // terminator fits.
    std::vector<char> buf(size + 16, '#');
    const int n = ppu_rasterDebugDump(buf.data(), size);
    ASSERT_GE(n, 0);
    EXPECT_LT(static_cast<size_t>(n), size) << size;
    EXPECT_EQ(strlen(buf.data()), static_cast<size_t>(n)) << size;
    for (size_t i = size; i < buf.size(); i++) ASSERT_EQ(buf[i], '#') << "overflow at " << i << " of " << size;
  }
  std::vector<char> big(400000);
  const int n = ppu_rasterDebugDump(big.data(), big.size());
  EXPECT_EQ(big[n - 1], '}');
  EXPECT_NE(strstr(big.data(), "\"recording\":{\"count\":300"), nullptr);
  EXPECT_NE(strstr(big.data(), "{\"l\":224,\"r\":\"0x212C\",\"v\":\"0xE0\"}"), nullptr);
}

TEST_F(RasterTest, WriteLogReportsWrapForTheFrameOfTheFirstWrite) {
  snes_frame_counter = 9000;
  for (uint32_t i = 0; i < kWlogCapacity + 1; i++) ppu_write(s->ppu, 0x2C, static_cast<uint8_t>(i));
  std::vector<PpuWriteLogEntry> items(16);
  int wrapped = -1;
  EXPECT_EQ(ppu_wlog_collect(9000, items.data(), 16, &wrapped), 16);
  EXPECT_EQ(wrapped, 1);
  EXPECT_EQ(items[0].value, 1) << "the first write was overwritten";
  EXPECT_EQ(items[0].source, kWlogSrcCpu);

  // Vertical-blank writes of the frame before belong to the next frame's collection.
  snes_frame_counter = 9001;
  ppu_wlog_set_line(225);
  ppu_write(s->ppu, 0x2D, 0x44);
  snes_frame_counter = 9002;
  ppu_write(s->ppu, 0x2D, 0x55);
  EXPECT_EQ(ppu_wlog_collect(9002, items.data(), 16, &wrapped), 2);
  EXPECT_EQ(items[0].frame, 9002u);
  EXPECT_EQ(items[0].line, 65535);
  EXPECT_EQ(items[0].value, 0x44);
  EXPECT_EQ(items[1].line, 0);
  EXPECT_EQ(ppu_wlog_collect(9002, items.data(), 0, &wrapped), 0);
  uint32_t frame = 0;
  uint16_t line = 1;
  ppu_wlog_position(&frame, &line);
  EXPECT_EQ(frame, 9002u);
  EXPECT_EQ(line, 0);
  snes_frame_counter = 0;
}

}  // namespace
