// Course library overlay: pixel probes on a synthetic PPU record (the
// caption on BG1, every guest letter a solid glyph of value 1, palette
// entries that tell the highlight from the normal text) over frames of
// several sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/catalog.h"
#include "content/course.h"
#include "content/pack_loader.h"
#include "game/features/course_library.h"
#include "game/features/feature_layer.h"
#include "game/features/library_menu.h"
#include "game/features/library_overlay.h"
#include "runtime/common_cpu_infra.h"
#include "base/crc32.h"
#include "snes/ppu.h"
#include "tests/game/stock_catalog.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
// Fills the frame before each draw, so a pixel that still holds this value was not written by the
// overlay.
constexpr uint32_t kSentinel = 0xFF123456u;
// Palette entries are 15-bit words with red in bits 0-4 and green in bits 5-9. At full brightness
// a component of 31 becomes 255, which gives the kRed and kGreen frame pixels below.
constexpr uint16_t kHighlight = 0x001F, kNormal = 0x03E0;  // red, green
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

struct LibraryOverlay : testing::Test {
  StockCatalog catalog;
  std::unique_ptr<Ppu> ppu = std::make_unique<Ppu>();
  std::vector<CpPack> packs;
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x20000, 0);
  std::vector<uint32_t> frame;
  int w = 256, h = 224;

  void SetUp() override {
    catalog.load();
    // The zeroing has to come first, because the lines after it set only what differs from zero:
    // brightness 15 without forced blank, BG1 on the main screen, then tiles and colours. Scroll
    // registers stay 0, so map row 5, column 14 appears at y 40, x 112.
    memset(ppu.get(), 0, sizeof(Ppu));
    ppu->inidisp = 0x0F;
    ppu->tm = 1;
    const uint16_t caption[6] = {205, 198, 175, 200, 214, 198};
    for (int i = 0; i < 6; ++i) ppu->vram[5 * 32 + 14 + i] = caption[i];  // y 40, x 112
    // A 4-bit tile takes 16 words, and the low byte of its first eight words is plane 0. Writing
    // 0x00FF there makes every pixel of the letter value 1, so one probe anywhere in a glyph gives
    // its palette's entry 1.
    for (int c = 'A'; c <= 'Z'; ++c)
      for (int row = 0; row < 8; ++row) ppu->vram[0x3810 + 16 * c + row] = 0x00FF;  // plane 0 set
    for (uint32_t base : {0x3AF0u, 0x3BF0u, 0x3CF0u, 0x3CE0u})
      for (int row = 0; row < 8; ++row) ppu->vram[base + row] = 0x00FF;
    // Sixteen colours per palette: 32 + 1 is value 1 of palette 2, and 48 + 1 is value 1 of
    // palette 3.
    ppu->cgram[32 + 1] = kHighlight;
    ppu->cgram[48 + 1] = kNormal;
    ram[0x54] = 1;
    ram[0x55] = 4;
    SorvexTracksSetActiveForTest(true);
  }
  void TearDown() override {
    SorvexTracksSetActiveForTest(false);
    tracks_clear();
    catalog.restore();
  }
  // Imported cups named "CUP" to reach the given runtime count.
  void cups_total(uint32_t total) {
    uint32_t have = SorvexTracksRuntimeCount();
    // The runtime list keeps the address of each pack, so the vector must not reallocate while it
    // grows. Eight packs of 32 cups are the limit of this helper.
    packs.reserve(8);
    while (have < total) {
      packs.emplace_back();
      CpPack& p = packs.back();
      snprintf(p.id, sizeof p.id, "p%zu", packs.size());
      // A total of 120 over the 3 stock cups needs 117 more: packs of 32, 32, 32 and 21.
      p.cup_count = std::min<uint32_t>(32, total - have);
      for (uint32_t c = 0; c < p.cup_count; ++c) {
        snprintf(p.cups[c].id, sizeof p.cups[c].id, "c%u", c);
        snprintf(p.cups[c].name, sizeof p.cups[c].name, "CUP");
      }
      ASSERT_TRUE(tracks_append(&p, static_cast<SorvexCourse*>(calloc(1, sizeof(SorvexCourse)))));
      have += p.cup_count;
    }
  }
  void draw(int width, int height) {
    w = width;
    h = height;
    // Refilled on every call, so the probes see the latest draw only; w and h are stored first
    // because at() computes its index from them.
    frame.assign(static_cast<size_t>(w) * h, kSentinel);
    tracks_overlay_draw(frame.data(), w, h, static_cast<uint32_t>(w * 4), ram.data(), ppu.get(), 0);
  }
  // The logical pixel (x, y) at scale s.
  uint32_t at(int x, int y, int s = 1) const { return frame[static_cast<size_t>(y * s) * w + x * s]; }
  bool untouched() const {
    for (uint32_t p : frame)
      if (p != kSentinel) return false;
    return true;
  }
  // Any pixel of the logical box [x0, x1) x [y0, y1) in the colour.
  bool any(int x0, int y0, int x1, int y1, uint32_t colour) const {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (at(x, y) == colour) return true;
    return false;
  }
  // An unwritten pixel is kSentinel and fails too, so true means that the panel covers the box and
  // no text lies in it.
  bool all_black(int x0, int y0, int x1, int y1) const {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (at(x, y) != kBlack) return false;
    return true;
  }
};

TEST_F(LibraryOverlay, ThreeCupsAtIndexTwoShowRowsZeroToTwoAndTheCounter) {
  ASSERT_EQ(SorvexTracksRuntimeCount(), 3u) << "the built-in stock cups";
  ASSERT_TRUE(SorvexTracksRuntimeSelect(2));
  // The overlay logs its line once per run, and an earlier test may have used that up. After the
  // reset, two draws must give exactly one line.
  tracks_overlay_forget_log();
  testing::internal::CaptureStderr();
  draw(256, 224);
  draw(256, 224);
  const std::string err = testing::internal::GetCapturedStderr();
  const int cx = 128;
  EXPECT_EQ(at(cx - 18, 68), kBlack);
  EXPECT_EQ(at(cx + 105, 149), kBlack);
  EXPECT_EQ(at(cx - 19, 68), kSentinel) << "outside the panel";
  EXPECT_EQ(at(cx, 71), kGreen) << "row 0 in the normal palette";
  EXPECT_EQ(at(cx, 71 + 16), kGreen);
  EXPECT_EQ(at(cx, 71 + 32), kRed) << "the active cup highlighted";
  EXPECT_TRUE(all_black(cx, 71 + 48, cx + 100, 71 + 56)) << "no fourth row";
  EXPECT_TRUE(any(cx - 13, 72 + 32, cx - 5, 80 + 32, 0xFFFFFF00u)) << "the cursor on the active row";
  // The counter is right-aligned at cx + 107. "3/3" is three 8-pixel glyphs, so it starts at cx +
  // 107 - 24 = cx + 83, and the glyph cell to its left must be empty.
  EXPECT_TRUE(any(cx + 83, 56, cx + 107, 64, kBlack));
  EXPECT_FALSE(all_black(cx + 83, 56, cx + 107, 64)) << "\"3/3\" ends at cx + 107";
  EXPECT_TRUE(all_black(cx + 75, 56, cx + 83, 64));
  EXPECT_EQ(at(cx - 22, 152), kRed) << "CLASS in the highlight palette";
  EXPECT_EQ(at(cx, 168), kGreen) << "the class name before it is chosen";
  size_t first = err.find("[track-library] in-game menu overlay 256x224\n");
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("[track-library] in-game menu overlay", first + 1), std::string::npos) << "once per run";
}

TEST_F(LibraryOverlay, LongListsStartFourAboveAndLargeCountsShowOnlyTheIndex) {
  cups_total(120);
  ASSERT_TRUE(SorvexTracksRuntimeSelect(10));
  draw(256, 224);
  const int cx = 128;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(at(cx, 71 + 16 * k), kGreen) << "row " << k;
  EXPECT_EQ(at(cx, 71 + 64), kRed) << "cup 10 is the fifth row: the list starts at cup 6";
  // The counter shows index + 1. "11" takes 16 pixels from cx + 91, while "11/120" would take 48
  // and start at cx + 59, so that stretch must stay black.
  EXPECT_FALSE(all_black(cx + 91, 56, cx + 107, 64)) << "\"11\"";
  EXPECT_TRUE(all_black(cx + 59, 56, cx + 91, 64)) << "no \"/120\"";
}

TEST_F(LibraryOverlay, FrameSizesScaleAndCentre) {
  ASSERT_TRUE(SorvexTracksRuntimeSelect(0));
  draw(512, 448);
  // Scale is 448 / 224 = 2, so logical (110, 68) is frame pixel (220, 136). The next two probes
  // check the opposite corner of that block and the pixel just left of the panel.
  EXPECT_EQ(at(128 - 18, 68, 2), kBlack);
  EXPECT_EQ(frame[static_cast<size_t>(68 * 2 + 1) * w + (128 - 18) * 2 + 1], kBlack) << "2 x 2 blocks";
  EXPECT_EQ(frame[static_cast<size_t>(68 * 2) * w + (128 - 18) * 2 - 1], kSentinel);
  EXPECT_EQ(at(128, 71, 2), kRed);
  draw(300, 224);
  EXPECT_EQ(at(150 - 18, 68), kBlack) << "centred on the wider frame";
  EXPECT_EQ(at(150 - 19, 68), kSentinel);
  draw(256, 300);
  EXPECT_TRUE(untouched()) << "not a multiple of 224";
  draw(255, 224);
  EXPECT_TRUE(untouched()) << "narrower than 256";
}

TEST_F(LibraryOverlay, NothingWithoutTheCaptionOrTheMenu) {
  ASSERT_TRUE(SorvexTracksRuntimeSelect(0));
  // The caption sits at map y 40, so a scroll of 64 puts it at -24, off the screen.
  ppu->bg_vofs[0] = 64;  // scrolled up during a transition
  draw(256, 224);
  EXPECT_TRUE(untouched());
  ppu->bg_vofs[0] = 0;
  ppu->tm = 0;
  draw(256, 224);
  EXPECT_TRUE(untouched()) << "a disabled layer holds no caption";
  ppu->ts = 1;
  draw(256, 224);
  EXPECT_FALSE(untouched()) << "the sub screen counts";
  ram[0x55] = 3;
  draw(256, 224);
  EXPECT_TRUE(untouched()) << "the menu is not visible";
}

TEST_F(LibraryOverlay, ForcedBlankFadesTheTextToBlack) {
  ASSERT_TRUE(SorvexTracksRuntimeSelect(0));
  ppu->inidisp = 0x8F;
  draw(256, 224);
  for (uint32_t p : frame) EXPECT_TRUE(p == kBlack || p == kSentinel) << std::hex << p;
  ppu->inidisp = 0x07;
  draw(256, 224);
  // 255 * 7 / 15 is 119, so the expected pixel is 0xFF770000.
  EXPECT_EQ(at(128, 71), 0xFF000000u | ((255u * 7 / 15) << 16)) << "red faded by 7/15";
}

TEST_F(LibraryOverlay, ChosenClassAndPracticePrompts) {
  ASSERT_TRUE(SorvexTracksRuntimeSelect(0));
  ram[0x55] = 6;  // class chosen
  ram[0x5A] = 3;
  draw(256, 224);
  EXPECT_EQ(at(128, 168), kRed) << "the chosen class highlighted";
  EXPECT_TRUE(any(128 - 13, 168, 128 - 5, 176, 0xFFFFFF00u)) << "its cursor";
  EXPECT_FALSE(any(128 - 13, 72, 128 - 5, 80, 0xFFFFFF00u)) << "no cup cursor once the class is chosen";
}

TEST_F(LibraryOverlay, WholeFramesMatchTheirGoldens) {
  // Glyph planes and palette of many values, so a moved or recoloured pixel shows.
  for (int i = 0x3810; i < 0x4000; ++i) ppu->vram[i] = static_cast<uint16_t>(i * 0x9E37);
  for (int i = 0; i < 256; ++i) ppu->cgram[i] = static_cast<uint16_t>(i * 0x111);
  cups_total(12);
  ASSERT_TRUE(SorvexTracksRuntimeSelect(7));
  draw(256, 224);
  // The checksum covers the sentinel pixels as well, so a stray write outside the panel changes it
  // just as a wrong glyph does.
  const uint32_t small = crc32_compute(frame.data(), frame.size() * 4);
  EXPECT_EQ(small, 0x92eaabb0u) << std::hex << small << " at 256x224";
  draw(512, 448);
  const uint32_t large = crc32_compute(frame.data(), frame.size() * 4);
  EXPECT_EQ(large, 0x87a881f6u) << std::hex << large << " at 512x448";
}

}  // namespace
