// Presentation state setters and queries and the widescreen visibility hook.
#include <string>
#include <memory>

#include "snes/hd_frame.h"
#include "snes/ppu.h"
#include "tests/game/shell_console.h"

namespace {

// Works mostly on the global presentation state, without a cartridge: the tests call a setter or
// put values straight into g_sorvex_present, then read them back through the queries. The
// visibility hook is called with a hand-made CPU state first, and at the end through a running
// cartridge. The shared console fixture supplies the clean starting state that the exact counter
// values depend on.
struct PresentationTest : ShellConsole {};

TEST_F(PresentationTest, VisibilityHookAcceptsOnlyTheWidenedSideAreas) {
  const SorvexViewport wide{342, 43, 16.0 / 9.0, 1};
  SorvexSetViewport(&wide);
  struct Case {
    // With an extension of 43 the accepted ranges are 288 to 330 on the right and -33 to -75 on
    // the left. Everything from -32 to 287 is the native area, where the hook leaves the game's
    // own decision alone.
    int x;
    bool accepted;
  } cases[] = {{287, false}, {-32, false}, {0, false},  {288, true}, {330, true},
               {331, false}, {-33, true},  {-75, true}, {-76, false}};
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    CpuState cpu{};
    // The hook reads x as a signed 16-bit value, so -33 goes in as 0xFFDF.
    cpu.A = static_cast<uint16_t>(c.x);
    // The flags start as the opposite of an accepted result (Z clear, N set), so a refusal is seen
    // as flags left untouched.
    cpu.Z = 1;
    cpu.N = 0;
    const uint32_t before = g_sorvex_present.widened_accepts;
    widened_projection(&cpu, kSorvexWidenedHookPc);
    EXPECT_EQ(g_sorvex_present.widened_accepts, before + (c.accepted ? 1 : 0)) << c.x;
    EXPECT_EQ(cpu.Z, c.accepted ? 0 : 1) << c.x;
    EXPECT_EQ(cpu.N, c.accepted ? 1 : 0) << c.x;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[sorvex-visibility] frame=0 x=288 extra=43 accepted=1\n"), std::string::npos) << err;
  // The number logged is the running total: 288, 330, -33 and -75 are the accepted cases, which
  // makes -75 the fourth.
  EXPECT_NE(err.find("[sorvex-visibility] frame=0 x=-75 extra=43 accepted=4\n"), std::string::npos) << err;
}

TEST_F(PresentationTest, VisibilityHookLogsTheFirstFourThenEvery600th) {
  const SorvexViewport wide{342, 43, 16.0 / 9.0, 1};
  SorvexSetViewport(&wide);
  testing::internal::CaptureStderr();
  // An x of 300 is accepted on every pass, so the counter runs from 1 to 1200. Lines appear at 1
  // to 4, 600 and 1200, six in all.
  for (int i = 0; i < 1200; i++) {
    CpuState cpu{};
    cpu.A = 300;
    widened_projection(&cpu, kSorvexWidenedHookPc);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (char ch : err) lines += ch == '\n';
  EXPECT_EQ(lines, 6u);
  EXPECT_NE(err.find("accepted=600\n"), std::string::npos);
  EXPECT_NE(err.find("accepted=1200\n"), std::string::npos);
}

TEST_F(PresentationTest, VisibilityHookDoesNothingWithoutAWidenedView) {
  CpuState cpu{};
  // This x would be accepted in the wide view; at native width neither the flag nor the counter
  // may move.
  cpu.A = 300;
  cpu.Z = 1;
  widened_projection(&cpu, kSorvexWidenedHookPc);
  EXPECT_EQ(cpu.Z, 1);
  EXPECT_EQ(g_sorvex_present.widened_accepts, 0u);
}

TEST_F(PresentationTest, ViewportWidthChangeDropsPreparedFramesAndTheHdImage) {
  // Prepared frames are placed by hand, so the test needs no renderer run to have something to
  // drop.
  g_sorvex_present.hd_jobs = SnesHdFrameCreate(256, 224);
  g_sorvex_present.hd_grid[0] = SnesHdFrameCreate(256, 224);
  g_sorvex_present.hd_grid_count = 1;
  g_sorvex_present.hd_ready = true;
  // A viewport of the same width must keep the prepared frames; only a change of width makes them
  // unusable.
  SorvexViewport same{256, 0, 4.0 / 3.0, 0};
  SorvexSetViewport(&same);
  EXPECT_NE(SorvexGpuHdFrame(), nullptr);
  EXPECT_EQ(SorvexGpuHdGridCount(), 1u);
  EXPECT_NE(SorvexGpuHdGridFrame(0), nullptr);
  // An index at or past the count gives null.
  EXPECT_EQ(SorvexGpuHdGridFrame(1), nullptr);
  EXPECT_TRUE(g_sorvex_present.hd_ready);
  const SorvexViewport wide{342, 43, 16.0 / 9.0, 1};
  SorvexSetViewport(&wide);
  EXPECT_EQ(SorvexGpuHdFrame(), nullptr);
  EXPECT_EQ(SorvexGpuHdGridCount(), 0u);
  EXPECT_FALSE(g_sorvex_present.hd_ready);
  EXPECT_EQ(SorvexFrameWidth(), 342);
  g_sorvex_present.hd_jobs = SnesHdFrameCreate(342, 224);
  SorvexSetGpuHd(true);
  EXPECT_EQ(SorvexGpuHdFrame(), nullptr) << "switching GPU HD drops prepared frames";
}

TEST_F(PresentationTest, Mode7HdSwitchAndTheHdImageQueries) {
  // Static because the setter keeps the pointer in global state that outlives the test body.
  static uint32_t buffer[16];
  struct Case {
    int32_t scale;
    uint32_t* pixels;
    int32_t stored;
  } cases[] = {{3, buffer, 3}, {10, buffer, 10}, {11, buffer, 0}, {3, nullptr, 0}, {0, buffer, 0}, {-1, buffer, 0}};
  for (const Case& c : cases) {
    // Scales 1 to 10 are the valid ones, and anything else, or a null buffer, switches HD off by
    // storing 0 and null. The size is not weighed here: 16 pixels pass even at scale 10, and the
    // check against the scale comes at presentation.
    SorvexSetMode7Hd(c.scale, c.pixels, 16);
    EXPECT_EQ(g_sorvex_present.hd_scale, c.stored) << c.scale;
    EXPECT_EQ(g_sorvex_present.hd_buffer, c.stored ? buffer : nullptr) << c.scale;
  }
  SorvexSetMode7Hd(4, buffer, 16);
  // The ready flag alone is not enough. The query also wants a captured frame, and until there is
  // one the scale reads as 1.
  g_sorvex_present.hd_ready = true;
  EXPECT_EQ(SorvexHdFrame(), nullptr) << "no captured frame to stand for";
  EXPECT_EQ(SorvexHdScale(), 1);
  static uint32_t native[256 * 224];
  static uint8_t wram[0x20000];
  auto ppu = std::make_unique<Ppu>();
  // An empty begin and end pair is enough to make a captured frame exist.
  SorvexRendererBeginFrame(wram, 1);
  SorvexRendererEndFrame(ppu.get(), native);
  EXPECT_EQ(SorvexHdFrame(), buffer);
  EXPECT_EQ(SorvexHdScale(), 4);
  SorvexSetMode7Hd(4, buffer, 16);
  EXPECT_TRUE(g_sorvex_present.hd_ready) << "same scale and buffer keep the image";
  // A new scale makes the finished image the wrong size, so it is no longer ready.
  SorvexSetMode7Hd(5, buffer, 16);
  EXPECT_FALSE(g_sorvex_present.hd_ready);
}

TEST_F(PresentationTest, MenuAudioOnlyIsRefusedOnlineAndFrameHeightFollowsVersus) {
  SorvexSetMenuAudioOnly(true);
  EXPECT_TRUE(g_sorvex_present.menu_audio_only);
  SorvexOnlineBeginPlayers(1, 0, 2);
  // The refusal stores false; it does not just leave the earlier true in place.
  SorvexSetMenuAudioOnly(true);
  EXPECT_FALSE(g_sorvex_present.menu_audio_only);
  EXPECT_EQ(SorvexFrameHeight(), 224);
  ASSERT_EQ(shell_local_versus(0), 1);
  EXPECT_EQ(SorvexFrameHeight(), 224) << "online panes are one above none";
  SorvexOnlineEnd();
  // Two panes of 224 lines are stacked once the session no longer holds the height at one.
  EXPECT_EQ(SorvexFrameHeight(), 448);
}

TEST_F(PresentationTest, BeginDrawingPointsThePpuAtTheTarget) {
  // The picture unit must exist before the target is set, as the setter writes through g_ppu.
  Boot("shell_picture.sfc");
  static uint32_t target[256 * 224];
  SorvexBeginDrawing(target, 1024);
  EXPECT_EQ(g_sorvex_present.output_pixels, target);
  EXPECT_EQ(g_ppu->pixels, target);
  EXPECT_EQ(g_ppu->pitch, 1024u);
  SorvexSetDeferredPresentation(true);
  EXPECT_TRUE(g_sorvex_present.deferred_presentation);
}

}  // namespace

namespace {

TEST_F(PresentationTest, SessionResetInstallsTheVisibilityHookThatRedirectsTheGuest) {
  Boot("shell_widen.sfc");
  // The hook is put in by the session's reset, which running a frame brings about.
  RtlRunFrame(0);
  const SorvexViewport wide{342, 43, 16.0 / 9.0, 1};
  SorvexSetViewport(&wide);
  struct Case {
    int16_t x;
    uint8_t shown;
  } cases[] = {{300, 1}, {100, 0}, {-60, 1}, {400, 0}};
  for (const Case& c : cases) {
    // The cartridge reads x as a little-endian word: -60 is 0xFFC4, so 0xC4 goes to 0x20 and 0xFF
    // to 0x21.
    g_ram[0x20] = static_cast<uint8_t>(c.x);
    g_ram[0x21] = static_cast<uint8_t>(c.x >> 8);
    // Neither possible answer is 0xFF, so a 0 or 1 must have been written during this frame.
    g_ram[0x60] = 0xFF;
    RtlRunFrame(0);
    EXPECT_EQ(g_ram[0x60], c.shown) << c.x;
  }
  // Only 300 and -60 lie in the side areas; 100 is native and 400 is beyond the right edge.
  EXPECT_EQ(g_sorvex_present.widened_accepts, 2u);
}

}  // namespace
