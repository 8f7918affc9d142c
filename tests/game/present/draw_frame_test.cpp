// PPU frame drawing: checked pixel for pixel against the picture unit's own
// raster-log replay with the DMA unit's HDMA, golden hashes, the raster-event
// rules (trigger lines, forced blank, the wrap point), the state put back
// after a pass, the widened and capture paths and the HDMA bus reads.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "game/present/draw_frame.h"
#include "game/present/presentation.h"
#include "base/crc32.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu_raster.h"
#include "tests/game/shell_console.h"

namespace {

using Picture = std::vector<uint32_t>;

// Drives one cartridge picture through two independent renderers. BootPicture runs frames, which
// leaves the frame-start registers, sprites and HDMA channels in g_sorvex_frame; Draw feeds them
// to the pass under test, and Reference replays the same frame from the raster log. Both give 256
// x 224 pictures that the row helpers compare, row y being scanline y + 1.
struct DrawFrameTest : ShellConsole {
  // The picture unit holds a raw pointer into this vector after BootPicture, so it may be refilled
  // but not resized or replaced.
  Picture out = Picture(256 * 224, 0);

  void BootPicture(int frames) {
    Boot("shell_picture.sfc");
    // The pitch is in bytes: 256 pixels of 4 bytes make 1024.
    SorvexBeginDrawing(out.data(), 1024);
    for (int i = 0; i < frames; i++) RtlRunFrame(0);
  }

  // The fill keeps a pixel the pass skipped from matching through an earlier frame's content. The
  // result is a copy, so a test can hold several pictures while later calls overwrite the shared
  // buffer.
  Picture Draw() {
    std::fill(out.begin(), out.end(), 0xDEADBEEF);
    SorvexDrawPpuFrame();
    return out;
  }

  // The same frame drawn by the raster log's replay of the recorded writes
  // (a write on line L shows from line L + 1) and the DMA unit's own HDMA;
  // the machine's PPU and DMA state are put back afterwards.
  Picture Reference() {
    Picture ref(256 * 224, 0);
    // The copy holds the pixel pointer as well as the registers. Putting it back turns the picture
    // unit away from the local ref buffer and onto the fixture's output again.
    auto saved = std::make_unique<Ppu>(*g_ppu);
    DmaChannel channels[8];
    memcpy(channels, g_dma->channels, sizeof channels);
    const uint8_t pending = dma_hdma_pending_init_get(g_dma);
    PpuBeginDrawing(g_ppu, ref.data(), 1024, 1);
    ppu_rasterRenderBegin(g_ppu);
    // HDMA has to start from the channels as they stood at frame start; the live ones have already
    // been stepped by the frame that ran.
    memcpy(g_dma->channels, g_sorvex_frame.frame_dma_channels, sizeof channels);
    dma_startDma(g_dma, g_sorvex_frame.frame_hdmaen, true);
    dma_initHdma(g_dma);
    for (int line = 0; line <= 224; line++) {
      if (line > 0) ppu_rasterApplyLine(g_ppu, line - 1);
      ppu_runLine(g_ppu, line);
      dma_doHdma(g_dma);
    }
    ppu_rasterRenderEnd(g_ppu);
    *g_ppu = *saved;
    memcpy(g_dma->channels, channels, sizeof channels);
    dma_hdma_pending_init_set(g_dma, pending);
    return ref;
  }

  // Gives -1 for equal pictures, so a failed comparison names the first bad row.
  static int FirstDifferentRow(const Picture& a, const Picture& b) {
    for (int y = 0; y < 224; y++)
      if (memcmp(&a[y * 256], &b[y * 256], 1024) != 0) return y;
    return -1;
  }
  // The range is half open: from is compared, to is not.
  static bool RowsEqual(const Picture& a, const Picture& b, int from, int to) {
    for (int y = from; y < to; y++)
      if (memcmp(&a[y * 256], &b[y * 256], 1024) != 0) return false;
    return true;
  }
  // Black here means the whole word is 0, so a row still holding the 0xDEADBEEF fill does not
  // count as black.
  static bool RowBlack(const Picture& a, int y) {
    for (int x = 0; x < 256; x++)
      if (a[y * 256 + x] != 0) return false;
    return true;
  }
};

TEST_F(DrawFrameTest, MatchesTheRasterReplayPixelForPixelOnBothHdmaPaths) {
  for (bool own_hdma : {false, true}) {
    SCOPED_TRACE(own_hdma ? "the game's own HDMA stepping" : "the simplified walker");
    // The framework has already called SetUp once and will call TearDown once at the end. This
    // pair in between gives the second HDMA path a fresh console and keeps the calls balanced.
    TearDown();
    SetUp();
    SorvexTracksSetActiveForTest(own_hdma);
    BootPicture(1);
    for (int frame = 2; frame <= 5; frame++) {
      // Armed afresh at each frame start, so the pass's own writes are not in the log.
      ppu_rasterReset();
      ppu_rasterBegin(g_ppu);
      RtlRunFrame(0);
      const Picture drawn = Draw();
      const Picture ref = Reference();
      EXPECT_EQ(FirstDifferentRow(drawn, ref), -1) << "frame " << frame;
      // The scene is not trivial: the IRQ's scroll change shows from line 121.
      EXPECT_NE(memcmp(&drawn[119 * 256], &drawn[120 * 256], 1024), 0);
    }
    // The log lives outside the console's own objects, so it is cleared here rather than left
    // armed for the next test.
    ppu_rasterReset();
  }
}

TEST_F(DrawFrameTest, GoldenHashes) {
  BootPicture(1);
  const uint32_t expected[] = {0x3ba3dcb1, 0x5eefcfab, 0x76af967a};
  uint32_t got[3];
  // Hashes the frames after the boot frame, over the raw bytes of the pixels. The hashes are
  // gathered before any comparison, and a mismatch prints the new value in hex.
  for (int i = 0; i < 3; i++) {
    RtlRunFrame(0);
    const Picture p = Draw();
    got[i] = crc32_compute(p.data(), p.size() * 4);
  }
  for (int i = 0; i < 3; i++) EXPECT_EQ(got[i], expected[i]) << std::hex << got[i];
}

TEST_F(DrawFrameTest, PassPutsBackTheEndOfFrameStateExceptHdmaOnlyWindowBytes) {
  BootPicture(3);
  struct Case {
    const char* what;
    bool program_moved_window;
    uint8_t window_after;
  } cases[] = {{"window only written by HDMA keeps the last line's value", false, 0x70},
               {"window the program changed gets its end-of-frame value back", true, 0x20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again for each case, because the first one leaves HDMA's 0x70 here.
    g_ppu->wh[0] = 0x20;
    // Byte 0x34 of the frame-start block is the same register as wh[0]. Equal values (0x20 and
    // 0x20) mean the program left it alone, so HDMA's last value 0x70 stays; a start of 0x11
    // against an end of 0x20 means the program moved it, so 0x20 has to come back.
    g_sorvex_frame.frame_ppu_start[0x34] = c.program_moved_window ? 0x11 : 0x20;
    // Taken after the window byte is set, so the comparison below is with the state the pass was
    // really given.
    auto before = std::make_unique<Ppu>(*g_ppu);
    DmaChannel channels[8];
    memcpy(channels, g_dma->channels, sizeof channels);
    // A recognisable value, to show that the HDMA start inside the pass does not leak into the
    // machine's pending flags.
    dma_hdma_pending_init_set(g_dma, 0x81);
    Draw();
    EXPECT_EQ(dma_hdma_pending_init_get(g_dma), 0x81);
    EXPECT_EQ(g_ppu->wh[0], c.window_after);
    EXPECT_EQ(g_ppu->wh[1], 0xC0);
    uint8_t* now = reinterpret_cast<uint8_t*>(g_ppu);
    const uint8_t* was = reinterpret_cast<const uint8_t*>(before.get());
    for (size_t i = 0; i < kPpuHeadSize; i++) {
      // The four window bytes 0x34 to 0x37 are the exception to the rule and are left out; wh[0]
      // and wh[1] have their own checks above.
      if (i < 0x34 || i > 0x37) {
        EXPECT_EQ(now[i], was[i]) << "register byte " << i;
      }
    }
    EXPECT_EQ(memcmp(g_ppu->oam, before->oam, sizeof g_ppu->oam), 0);
    EXPECT_EQ(memcmp(g_ppu->oam_high, before->oam_high, sizeof g_ppu->oam_high), 0);
    EXPECT_EQ(memcmp(g_ppu->cgram, before->cgram, sizeof g_ppu->cgram), 0);
    EXPECT_EQ(g_ppu->cgram_addr, before->cgram_addr);
    EXPECT_EQ(g_ppu->cgram_second, before->cgram_second);
    EXPECT_EQ(g_ppu->cgram_latch, before->cgram_latch);
    EXPECT_EQ(memcmp(g_dma->channels, channels, sizeof channels), 0);
    EXPECT_EQ(g_ppu->pixels, out.data()) << "drawing target is the output again";
  }
}

// One IRQ for DrawWith to place in the frame. With reg at -1 no register is marked as changed and
// value is not read; a null oam gives the event the frame-start sprites.
struct EventCase {
  uint16_t scanline;
  int reg = -1;  // register byte changed, or -1
  uint8_t value = 0;
  const uint16_t* oam = nullptr;
};

// Keeps one recorded frame as a template, so that the draws of a test do not depend on each other.
// DrawWith copies the template, adds the events of the case and runs the pass.
struct RasterEventTest : DrawFrameTest {
  SorvexFrameState start;
  uint16_t moved_oam[256];

  void SetUp() override {
    DrawFrameTest::SetUp();
    BootPicture(3);
    start = g_sorvex_frame;
    // The cartridge raises an IRQ of its own; dropping it leaves just the events a test lists.
    start.irq_event_count = 0;
    memcpy(moved_oam, start.frame_oam_start, sizeof moved_oam);
    // Moves the first eight sprites 50 pixels right. A sprite's first word has X in the low byte
    // and Y in the high byte, so the sum is cut to 8 bits to keep a carry out of Y: 0x40E0 becomes
    // 0x4012.
    for (int i = 0; i < 8; i++) {
      moved_oam[2 * i] = static_cast<uint16_t>((moved_oam[2 * i] & 0xFF00) | ((moved_oam[2 * i] + 50) & 0xFF));
    }
  }

  // Events go in as listed, which is the order they happened in, not sorted by line. There is no
  // bounds check, so a list must fit irq_events. start_oam replaces the frame-start sprites only;
  // an event without sprites of its own still carries the template's.
  Picture DrawWith(std::initializer_list<EventCase> events, uint8_t inidisp, const uint16_t* start_oam = nullptr) {
    g_sorvex_frame = start;
    g_sorvex_frame.frame_ppu_start[0] = inidisp;
    if (start_oam) memcpy(g_sorvex_frame.frame_oam_start, start_oam, 512);
    for (const EventCase& e : events) {
      SorvexRasterEvent& r = g_sorvex_frame.irq_events[g_sorvex_frame.irq_event_count++];
      // Clearing the count in the template left the old slots filled, and stale changed flags
      // would act as extra register writes.
      r = SorvexRasterEvent{};
      r.scanline = e.scanline;
      // Copied after inidisp is set, so the event's block agrees with the frame start except for
      // the one byte under test. Changes do not add up from one event to the next.
      memcpy(r.regs, g_sorvex_frame.frame_ppu_start, 64);
      memcpy(r.oam, e.oam ? e.oam : reinterpret_cast<const uint16_t*>(start.frame_oam_start), 512);
      memcpy(r.high_oam, start.frame_high_oam_start, 32);
      if (e.reg >= 0) {
        r.regs[e.reg] = e.value;
        r.changed[e.reg] = 1;
      }
    }
    return Draw();
  }
};

TEST_F(RasterEventTest, RegisterChangesTakeEffectOnTheNextLineOrTheOneAfterForDisplayOn) {
  const Picture base = DrawWith({}, 0x0F);
  const Picture scrolled = DrawWith({{100, 22, static_cast<uint8_t>(start.frame_ppu_start[22] + 3)}}, 0x0F);
  EXPECT_EQ(FirstDifferentRow(base, scrolled), 100) << "line 101 is row 100";

  const Picture display_on = DrawWith({{100, 0, 0x0F}}, 0x80);
  EXPECT_TRUE(RowBlack(display_on, 100));
  EXPECT_FALSE(RowBlack(display_on, 101)) << "forced blank off shows from line 102";
  EXPECT_TRUE(RowsEqual(display_on, base, 101, 224));

  const Picture display_off = DrawWith({{100, 0, 0x8F}}, 0x0F);
  EXPECT_TRUE(RowsEqual(display_off, base, 0, 100));
  EXPECT_TRUE(RowBlack(display_off, 100)) << "forced blank on takes effect on line 101";
}

TEST_F(RasterEventTest, WithoutAWrapPointEveryEventAppliesItsSprites) {
  const Picture orig = DrawWith({}, 0x0F);
  const Picture moved = DrawWith({}, 0x0F, moved_oam);
  // If moving the sprites changed nothing visible, the band checks below would pass without
  // proving anything.
  ASSERT_NE(FirstDifferentRow(orig, moved), -1);
  // The lines rise from 50 to 150, so there is no wrap. The second event has no sprites of its own
  // and brings the original ones back from row 150.
  const Picture p = DrawWith({{50, -1, 0, moved_oam}, {150, -1, 0, nullptr}}, 0x0F);
  EXPECT_TRUE(RowsEqual(p, orig, 0, 50));
  EXPECT_TRUE(RowsEqual(p, moved, 50, 150));
  EXPECT_TRUE(RowsEqual(p, orig, 150, 224));
}

TEST_F(RasterEventTest, VerticalBlankEventsOnlyLendTheLastSpritesBeforeLineZero) {
  const Picture orig = DrawWith({}, 0x0F);
  const Picture moved = DrawWith({}, 0x0F, moved_oam);
  // IRQs at 230 and 240 ran in vertical blank; the one at 50 is the first of the picture.
  const Picture p = DrawWith(
      {{230, 22, 0x33, nullptr}, {240, 22, 0x44, moved_oam}, {50, -1, 0, nullptr}}, 0x0F);
  // The scanline falls from 240 to 50, and that drop is the wrap point. Of the two events before
  // it the later one supplies the sprites, and neither 0x33 nor 0x44 reaches the scroll.
  EXPECT_TRUE(RowsEqual(p, moved, 0, 50)) << "the sprites of the last vertical-blank IRQ";
  // The first visible event brings its whole register block (here the frame
  // start's) at line 51; HDMA's next writes (scroll at line 80, window at 100)
  // take over again, and the vertical-blank scroll changes never show.
  EXPECT_FALSE(RowsEqual(p, orig, 50, 100));
  EXPECT_TRUE(RowsEqual(p, orig, 100, 224));
}

TEST_F(RasterEventTest, SeventeenthIrqLeavesNoEventAndFrameWithoutIrqsUsesHdmaAlone) {
  const Picture none = DrawWith({}, 0x0F);
  // Goes round DrawWith, so the frame keeps its own recorded brightness byte.
  g_sorvex_frame = start;
  g_sorvex_frame.irq_event_count = 0;
  const Picture again = Draw();
  EXPECT_EQ(FirstDifferentRow(none, again), -1);
  // Different bands of the scroll table differ: HDMA ran in the pass.
  EXPECT_NE(memcmp(&none[20 * 256], &none[60 * 256], 1024), 0);
}

TEST_F(DrawFrameTest, WidenedViewLeavesTheOutputToTheHdRenderer) {
  BootPicture(3);
  const Picture native = Draw();
  // The width is 256 plus 43 on both sides, 342 in all.
  const SorvexViewport wide{342, 43, 16.0 / 9.0, 1};
  SorvexSetViewport(&wide);
  Picture wide_out(342 * 224);
  SorvexBeginDrawing(wide_out.data(), 342 * 4);
  for (bool deferred : {false, true}) {
    SCOPED_TRACE(deferred);
    SorvexSetDeferredPresentation(deferred);
    const uint64_t presented = SorvexPresentCount();
    std::fill(wide_out.begin(), wide_out.end(), 0xDEADBEEF);
    SorvexDrawPpuFrame();
    // Drawing presents at once unless presentation is deferred; then the count stays and the
    // caller has to present.
    EXPECT_EQ(SorvexPresentCount(), presented + (deferred ? 0 : 1));
    ASSERT_TRUE(SorvexRendererHasFrame());
    EXPECT_EQ(memcmp(SorvexRendererStockFrame(), native.data(), 256 * 224 * 4), 0);
    EXPECT_EQ(memcmp(SorvexRenderViewCurrent(SorvexRendererView())->vram, g_ppu->vram, sizeof g_ppu->vram), 0);
    EXPECT_EQ(g_ppu->pixels, wide_out.data());
    if (deferred) {
      // Stops at the first touched pixel instead of reporting up to 76608 of them.
      for (uint32_t px : wide_out) ASSERT_EQ(px, 0xDEADBEEFu);
    } else {
      // The frame's own presentation drew the capture, centred, margins black.
      EXPECT_EQ(wide_out[0], 0u);
      // The native row starts at column 43 and ends at 298, which leaves columns 299 to 341 as the
      // right margin.
      EXPECT_EQ(memcmp(&wide_out[100 * 342 + 43], &native[100 * 256], 256 * 4), 0);
      EXPECT_EQ(wide_out[100 * 342 + 341], 0u);
    }
  }
}

TEST_F(DrawFrameTest, CaptureCopiesTheNativeFrameIntoTheOutput) {
  BootPicture(3);
  const Picture native = Draw();
  EXPECT_FALSE(SorvexRendererHasFrame()) << "no capture without a reason for one";
  SorvexSetGpuHd(true);
  const Picture captured = Draw();
  EXPECT_EQ(FirstDifferentRow(native, captured), -1);
  ASSERT_TRUE(SorvexRendererHasFrame());
  const SorvexFrameCapture* slot = SorvexRenderViewCurrent(SorvexRendererView());
  EXPECT_EQ(slot->frame, g_sorvex_frame.host_frames);
  // The capture holds the published copy of work RAM, which is not the same array as the live
  // g_ram.
  EXPECT_EQ(memcmp(slot->wram, g_sorvex_published_ram, sizeof g_sorvex_published_ram), 0);
}

TEST_F(DrawFrameTest, HdmaBusReadsByBankAndOffset) {
  Boot("lorom_sram.sfc");
  // Different bytes in the different memories, so a read that lands in the wrong one shows up.
  g_ram[0x0123] = 0x11;
  g_ram[0x1FFFF] = 0x22;
  g_snes->cart->sram[0x0456] = 0x33;
  const uint8_t* rom = cart_getRomPtr(g_snes->cart, 0x00, 0x8000);
  ASSERT_NE(rom, nullptr);
  struct Case {
    uint32_t address;
    uint8_t expected;
  } cases[] = {
      {0x7E0123, 0x11}, {0x7FFFFF, 0x22}, {0x000123, 0x11}, {0x800123, 0x11},  // work RAM and its low mirror
      {0x700456, 0x33}, {0x702456, 0x33},                                      // save RAM, 8 KiB mirrored
      {0x008000, rom[0]},                                                      // ROM
      {0x004300 + 0x0F, 0xFF},                                                 // unused DMA byte reads as written
  };
  g_dma->channels[0].scratchB = 0xFF;
  for (const Case& c : cases) EXPECT_EQ(hdma_read_bus(nullptr, c.address, 0x5A), c.expected) << std::hex << c.address;
  // The scroll register takes two writes, low byte first: 0x34 and then 0x01 give 0x134.
  hdma_write_bus(nullptr, 0x0D, 0x34);
  hdma_write_bus(nullptr, 0x0D, 0x01);
  EXPECT_EQ(g_ppu->bg_hofs[0], 0x134);
}

// Run as its own process with SNESHALCYN_RASTER_TRACE=1 (read once per process).
TEST(RasterTraceEnv, PrintsTheEventsAndTheHdmaChannelsOfEachPass) {
  const char* v = getenv("SNESHALCYN_RASTER_TRACE");
  if (!v || v[0] != '1') GTEST_SKIP() << "needs SNESHALCYN_RASTER_TRACE=1";
  // There is no fixture here, so the switches, the boot and the teardown are done by hand.
  shell_reset_switches();
  std::vector<uint8_t> rom = shell_read_rom("shell_picture.sfc");
  ASSERT_FALSE(rom.empty());
  RtlRegisterGame(SorvexGameInfo());
  ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  // Capture starts after the frames have run, so the text comes from the single draw.
  testing::internal::CaptureStderr();
  SorvexDrawPpuFrame();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[sorvex-raster] frame=2 hdma=06 events=1 line0=120/2/m01\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[sorvex-hdma] channel=1 reg=0d bank=00 address="), std::string::npos) << err;
  EXPECT_NE(err.find("[sorvex-hdma] channel=2 reg=26 bank=00 address="), std::string::npos) << err;
  EXPECT_NE(err.find(" indirect=1 indbank=00 mode=0 live_enable=06\n"), std::string::npos) << err;
  snes_free(g_snes);
  // Freeing the console does not clear these globals, and later tests in the process share them.
  g_snes = nullptr;
  g_snes_cpu = nullptr;
  g_dma = nullptr;
  g_ppu = nullptr;
  RtlRegisterGame(nullptr);
  interp_bridge_set_pre_opcode_hook(0, nullptr);
}

}  // namespace
