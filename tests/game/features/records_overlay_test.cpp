// Records overlay: pixel probes and CRC-32 goldens of whole frames over the
// records browser's view of the stock cups and an imported pack, with a
// cartridge image whose letter font draws each letter as its own code (row
// byte = ASCII code), so a probe can read back which letter stands where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/catalog.h"
#include "content/course.h"
#include "game/features/course_library.h"
#include "game/features/course_saves.h"
#include "game/features/feature_layer.h"
#include "game/features/library_overlay.h"
#include "game/features/records_browser.h"
#include "game/features/records_overlay.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "base/crc32.h"
#include "runtime/rtl_saves.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "tests/game/stock_catalog.h"
#include "tests/common/temp_dir.h"

namespace {

// Pixels are 0xAARRGGBB. kSentinel fills the frame before each draw, so a pixel that still holds
// it was left alone by the overlay, while kBlack means the overlay drew black there.
constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kGrey = 0xFF808080u, kSentinel = 0xFF123456u;
constexpr uint32_t kColumn0 = 0xFFB8FFF0u, kRecordText = 0xFFB8E8FFu, kYellow = 0xFFFFFF00u, kGreen = 0xFF4AFF4Au;
// Byte offset into the cartridge image. Letter c starts 16 * c bytes past it, two bytes a row, so
// 'A' (65) starts 1040 bytes in.
constexpr uint32_t kLetterFont = 0x75A91;

// A test opens a records view with open(), may change it with edit(), renders it with draw() and
// then probes the pixels with at(), cell() and all(). The overlay is handed ram, a copy of g_ram
// taken in open(), so a later change to g_ram reaches it only after another copy.
struct RecordsOverlay : testing::Test {
  StockCatalog catalog;
  TempDir dir;
  // Tests rename cups and courses in here after tracks_append and expect the new names on screen,
  // so the pack has to stay alive and in place until tracks_clear.
  CpPack pack{};
  SorvexCourse* courses = nullptr;
  std::unique_ptr<Ppu> ppu = std::make_unique<Ppu>();
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x80000, 0);
  // With this fill the stock courses count as having times, which the stock page test relies on:
  // an unselected course without a time is drawn grey.
  std::vector<uint8_t> sram = std::vector<uint8_t>(2048, 0x11);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x20000, 0);
  std::vector<uint32_t> frame;
  uint8_t* saved_sram = nullptr;
  int32_t saved_size = 0;
  std::string saved_root;
  int w = 256, h = 224, scale = 1, origin = 0;

  void SetUp() override {
    catalog.load();
    memset(ppu.get(), 0, sizeof(Ppu));
    ppu->inidisp = 0x0F;
    // Only the first byte of each row pair is set, so a letter uses one bit plane. 'A' is 0x41,
    // binary 01000001: pixels 1 and 7 are lit and cell() gives back 0x41.
    for (int c = 'A'; c <= 'Z'; ++c)
      for (int r = 0; r < 8; ++r) rom[kLetterFont + 16 * c + 2 * r] = static_cast<uint8_t>(c);
    snprintf(pack.id, sizeof pack.id, "alpha");
    pack.cup_count = 4;
    // Fifteen courses in pack order, so courses[1] is the second course of cup A. The cups with
    // fewer than five leave empty rows in their panels.
    const int per_cup[4] = {5, 3, 5, 2};
    for (int c = 0; c < 4; ++c) {
      snprintf(pack.cups[c].id, sizeof pack.cups[c].id, "cup%d", c);
      snprintf(pack.cups[c].name, sizeof pack.cups[c].name, "CUP %c", 'A' + c);
      for (int k = 0; k < per_cup[c]; ++k) {
        CpCourse& course = pack.courses[pack.course_count++];
        snprintf(course.id, sizeof course.id, "c%d-%d", c, k);
        snprintf(course.name, sizeof course.name, "RUN %c", 'A' + k);
        snprintf(course.cup, sizeof course.cup, "cup%d", c);
      }
    }
    courses = static_cast<SorvexCourse*>(calloc(pack.course_count, sizeof(SorvexCourse)));
    ASSERT_TRUE(tracks_append(&pack, courses));
    // The globals are kept before they are swapped for the test's own buffer and directory. The
    // saves are initialised only after the swap, so they start on the test's data.
    saved_sram = g_sram;
    saved_size = g_sram_size;
    g_sram = sram.data();
    g_sram_size = static_cast<int32_t>(sram.size());
    saved_root = RtlSaveRoot();
    RtlSetSaveRoot(dir.path.c_str());
    SorvexTracksSavesInit();
    memset(g_ram, 0, sizeof g_ram);
  }
  void TearDown() override {
    // The view and the saves are ended first, while the library, save RAM and save root they were
    // started with are still in place.
    SorvexRecordsViewEnd();
    SorvexTracksSavesResetForTest();
    tracks_clear();
    g_sram = saved_sram;
    g_sram_size = saved_size;
    RtlSetSaveRoot(saved_root.c_str());
    memset(g_ram, 0, sizeof g_ram);
    catalog.restore();
  }
  // The base game's records list of the menu cup's page.
  void open(uint32_t menu_index, uint8_t scene = 3) {
    // A view left by an earlier open() is ended first, so that the tick below starts a new one for
    // the chosen cup. Cups come three to a page: index 0 opens page 0, index 3 page 1 and index 6
    // page 2.
    SorvexRecordsViewEnd();
    ASSERT_TRUE(SorvexTracksRuntimeSelect(menu_index));
    g_ram[0x54] = 0;
    g_ram[0x55] = scene;
    testing::internal::CaptureStderr();
    SorvexRecordsTick();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(SorvexRecordsViewState(), nullptr);
    memcpy(ram.data(), g_ram, ram.size());
  }
  // change is a plain function pointer, so the lambdas passed in cannot capture; a value from the
  // test has to reach them through a static. The altered copy is written straight over the live
  // state, and no tick runs in between.
  void edit(void (*change)(RecordsBrowserView*)) {
    RecordsBrowserView v{};
    ASSERT_TRUE(records_view(&v));
    change(&v);
    memcpy(SorvexRecordsViewState(), &v, sizeof v);
  }
  void draw(int width, int height) {
    w = width;
    h = height;
    // A height under 224 gives scale 1 and not 0, because the next line divides by it; the 256 x 0
    // case needs this. A width of 300 at scale 1 gives 150 - 128 = 22 columns of margin.
    scale = h >= 224 ? h / 224 : 1;
    origin = (w / scale) / 2 - 128;
    frame.assign(static_cast<size_t>(w) * h, kSentinel);
    records_overlay_draw(frame.data(), w, h, static_cast<uint32_t>(w * 4), ram.data(), ppu.get(), rom.data(),
                         rom.size());
  }
  // The logical pixel (x, y) of the last frame's scale and centring.
  uint32_t at(int x, int y) const { return frame[static_cast<size_t>(y * scale) * w + (x + origin) * scale]; }
  // The row byte of the 8 x 8 cell at (x, y): bit 7 for the leftmost pixel in the colour.
  uint8_t cell(int x, int y, uint32_t colour, int row = 0) const {
    // 'E' is 0x45, so pixels 1, 5 and 7 must have the colour and the others must not. A letter
    // drawn in another colour reads as 0, so one probe checks shape and colour together.
    uint8_t bits = 0;
    for (int i = 0; i < 8; ++i)
      if (at(x + i, y + row) == colour) bits |= static_cast<uint8_t>(0x80 >> i);
    return bits;
  }
  bool all(int x0, int y0, int x1, int y1, uint32_t colour) const {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (at(x, y) != colour) return false;
    return true;
  }
  // The sum covers untouched sentinel pixels too, so a new value for kSentinel would change the
  // goldens as well.
  uint32_t crc() const { return crc32_compute(frame.data(), frame.size() * 4); }
};

TEST_F(RecordsOverlay, ScaleAndCentringFollowTheFrameSize) {
  open(3);
  struct Case {
    int width, height, scale, origin;
  } cases[] = {{256, 224, 1, 0}, {512, 448, 2, 0}, {300, 224, 1, 22}};
  for (const Case& k : cases) {
    draw(k.width, k.height);
    ASSERT_EQ(scale, k.scale);
    ASSERT_EQ(origin, k.origin);
    EXPECT_EQ(cell(144, 144, kWhite), 'E') << "EXIT at " << k.width << "x" << k.height;
    EXPECT_EQ(at(8, 20), kBlack) << "panel corner";
    // Column 8 is the panel's left edge, so the frame pixel just before it must be untouched. At
    // 300 x 224 that is x = 8 + 22 - 1 = 29.
    EXPECT_EQ(frame[static_cast<size_t>(20 * k.scale) * w + (8 + k.origin) * k.scale - 1], kSentinel) << "left of it";
  }
  // Sizes the overlay refuses: a height that is no multiple of 224, a width under 256, and no
  // height. The last frame is empty, so there the check only shows that the call returns.
  for (auto [width, height] : {std::pair{256, 300}, std::pair{255, 224}, std::pair{256, 0}}) {
    draw(width, height);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint32_t p) { return p == kSentinel; }))
        << width << "x" << height;
  }
}

TEST_F(RecordsOverlay, BrightnessFadesAndForcedBlankDrawsBlack) {
  open(3);
  // Brightness 7 of 15 turns 255 into 255 * 7 / 15 = 119, which is 0x77.
  ppu->inidisp = 0x07;
  draw(256, 224);
  EXPECT_EQ(cell(144, 144, 0xFF777777u), 'E') << "white x 7 / 15";
  // Bit 7 is forced blank and the low four bits are full brightness, so only the blank bit can
  // make the picture black.
  ppu->inidisp = 0x8F;
  draw(256, 224);
  for (uint32_t p : frame) ASSERT_TRUE(p == kSentinel || p == kBlack);
}

TEST_F(RecordsOverlay, ListShowsNamesSelectionAndThePageFooter) {
  open(3);  // page 1: imported cups A (5 courses), B (3), C (5); slot 0 selected
  draw(256, 224);
  // Cup A's name "CUP A" (5 characters) centred on 72: first at 72 - 20.
  EXPECT_EQ(cell(52, 24, kColumn0), 'C');
  EXPECT_EQ(cell(84, 24, kColumn0), 'A');
  EXPECT_EQ(cell(32, 40, kWhite), 'R') << "the selected course in white";
  EXPECT_EQ(cell(32, 56, kGrey), 'R') << "no time yet: grey";
  EXPECT_NE(cell(16, 40, kColumn0), 0) << "its number";
  EXPECT_NE(cell(8, 40, kYellow), 0) << "the cursor on the selected row";
  EXPECT_EQ(cell(8, 56, kYellow), 0);
  EXPECT_EQ(at(16, 49), kColumn0);
  EXPECT_EQ(at(127, 49), kColumn0);
  EXPECT_EQ(at(15, 49), kBlack);
  // Cup B has three courses: rows 4 and 5 stay black.
  EXPECT_NE(cell(32, 128 + 48, kGrey), 0);
  // Row k of cup B starts at 128 + 16 * k: row 3 at 176, where the line above finds a name, and
  // row 4 at 192, which is probed here.
  EXPECT_TRUE(all(16, 128 + 64, 127, 128 + 64 + 15, kBlack));
  EXPECT_EQ(cell(144, 144, kWhite), 'E');
  EXPECT_EQ(cell(136, 144, kYellow), 0);
  EXPECT_EQ(cell(144, 192, kRecordText), 'L');
  // Three stock cups and four imported ones make seven, which fill three pages at three a page;
  // this is the second.
  EXPECT_NE(cell(216, 192, kRecordText), 0) << "2/3";
  EXPECT_EQ(cell(144, 204, kRecordText), 'S') << "SHARED TIMES without custom vehicles";
  EXPECT_EQ(cell(144, 216, kWhite), 'A') << "ALL CARS";

  // Slots count five to a cup whatever its length, so the three cups of a page take 0 to 14 and
  // EXIT is 15.
  edit([](RecordsBrowserView* v) { v->selected = 15; });
  draw(256, 224);
  EXPECT_NE(cell(136, 144, kYellow), 0) << "the cursor on EXIT";
  EXPECT_EQ(cell(32, 40, kGrey), 'R');
}

TEST_F(RecordsOverlay, StockTimesShowInTheColumnColourAndAMissingCupLeavesItsPanelBlack) {
  open(0);  // page 0: the stock cups, base save RAM of real times
  draw(256, 224);
  EXPECT_EQ(cell(32, 40, kWhite), 'A') << "Ashford I, selected";
  EXPECT_NE(cell(32, 56, kColumn0), 0);
  open(6);  // page 2: cup D alone
  draw(256, 224);
  EXPECT_TRUE(all(136, 24, 255, 113, kBlack)) << "no third cup: the right panel stays black";
}

TEST_F(RecordsOverlay, LongCupNamesScrollOnlyWhileTheirCupIsSelected) {
  snprintf(pack.cups[0].name, sizeof pack.cups[0].name, "ABCDEFGHIJKLMNOPQRST");
  open(3);
  struct Case {
    // The name has 20 letters and the column shows 14, so the largest shift is 6, which brings 'G'
    // to the front and 'T' to the end. Slot 5 is the first of the second cup, so cup A's name
    // stays at 'A' although idle is 200.
    uint16_t idle;
    uint8_t selected;
    char first;
  } cases[] = {{0, 0, 'A'}, {200, 0, 'E'}, {340, 0, 'G'}, {200, 5, 'A'}};
  for (const Case& k : cases) {
    static Case current;
    current = k;
    edit([](RecordsBrowserView* v) {
      v->idle = current.idle;
      v->selected = current.selected;
    });
    draw(256, 224);
    EXPECT_EQ(cell(16, 24, kColumn0), k.first) << k.idle << " / " << int{k.selected};
    EXPECT_EQ(cell(16 + 13 * 8, 24, kColumn0), k.first + 13) << "14 characters";
    EXPECT_EQ(cell(16 + 14 * 8, 24, kColumn0), 0) << "never a fifteenth";
  }
}

TEST_F(RecordsOverlay, DetailDrawsTheSkyAndTheLargeTitle) {
  open(3, 5);  // the detail scene: detail mode 1
  edit([](RecordsBrowserView* v) { v->previous_selected = 1; });
  SorvexCourse& k = courses[1];
  // One letter that gets a large glyph below and one character that has none, so both title paths
  // run.
  snprintf(pack.courses[1].name, sizeof pack.courses[1].name, "A1");
  // Back layer: tile 1, palette 1, priority; front: tile 2, palette 2, no priority.
  for (int i = 0; i < 224; ++i) {
    // Each entry is two bytes, tile number first; the second holds the palette from bit 2 up and
    // priority in bit 5. The 224 entries are 7 rows of 32 tiles, so the sky ends at y 55.
    k.sky_back[2 * i] = 1;
    k.sky_back[2 * i + 1] = 0x04 | 0x20;
    k.sky_front[2 * i] = 2;
    k.sky_front[2 * i + 1] = 0x08;
  }
  k.sky_back[2 * 1 + 1] = 0x04;  // tile column 1: back without priority loses to the front with it
  k.sky_front[2 * 1 + 1] = 0x08 | 0x20;
  k.sky_back[2 * 2 + 1] = 0x01;  // column 2: a tile page: the back draws nothing there
  k.sky_front[2 * 2 + 1] = 0x01;
  for (int r = 0; r < 8; ++r) {
    k.sky_graphics[32 + 2 * r] = 0xFF;      // tile 1: value 1
    k.sky_graphics[64 + 2 * r + 1] = 0xFF;  // tile 2: value 2
  }
  // The array starts at colour 16, hence the - 16. A pixel's colour is palette * 16 + value:
  // palette 1 with value 1 is 17, palette 2 with value 2 is 34.
  k.palettes[(16 + 1) - 16] = 0x7FFF;  // colour 17: white
  k.palettes[(32 + 2) - 16] = 0x0001;  // colour 34: red 1 -> 8
  k.intro_glyph_count = 1;
  k.intro_glyphs[0][0] = 0x64;  // the large A
  // Byte 0 is the glyph's code and two 16-byte tiles follow, upper then lower. The even bytes
  // light the left four pixels of each row.
  for (int b = 0; b < 32; ++b) k.intro_glyphs[0][1 + b] = b % 2 ? 0 : 0xF0;
  memcpy(ram.data(), g_ram, ram.size());
  draw(256, 224);
  EXPECT_EQ(at(0, 0), kWhite) << "back with priority over front without";
  EXPECT_EQ(at(8, 0), 0xFF080000u) << "front over back without priority; c*8 + c/4";
  EXPECT_EQ(at(16, 0), kBlack) << "both layers empty";
  EXPECT_EQ(at(255, 55), kWhite);
  EXPECT_EQ(at(0, 56), kSentinel);
  EXPECT_EQ(at(8, 76), kBlack) << "title panel";
  EXPECT_EQ(cell(16, 79, kGreen), 0xF0) << "A from the course's intro glyph, upper tile";
  EXPECT_EQ(cell(16, 87, kGreen), 0xF0) << "and its lower tile";
  EXPECT_NE(cell(24, 84, kGreen), 0) << "1 has no large glyph: the small font at y 84";
  EXPECT_EQ(at(16, 98), kWhite);
  EXPECT_EQ(at(31, 98), kWhite);
  EXPECT_EQ(at(32, 98), kBlack) << "8 pixels per title character";
  EXPECT_EQ(cell(16, 102, kWhite), 'C') << "the cup's name";
  const uint32_t imported = crc();
  EXPECT_EQ(imported, 0x83c1f776u) << std::hex << imported << " golden of the imported detail";

  open(0, 5);  // a stock course: no sky preview
  // Slot 9 is the fifth course of the page's second cup.
  edit([](RecordsBrowserView* v) { v->previous_selected = 9; });
  memcpy(ram.data(), g_ram, ram.size());
  draw(256, 224);
  EXPECT_EQ(at(0, 0), kSentinel);
  EXPECT_EQ(cell(16, 84, kGreen), 'G') << "Glimmerfen II: no ROM tiles, so the letter font";
  EXPECT_NE(crc(), imported);
}

TEST_F(RecordsOverlay, WholeFramesMatchTheirGoldens) {
  open(3);
  draw(256, 224);
  EXPECT_EQ(crc(), 0x4d059160u) << std::hex << crc() << " list at 256x224";
  draw(512, 448);
  EXPECT_EQ(crc(), 0xb1a60d90u) << std::hex << crc() << " list at 512x448";
  // Only the copy handed to the overlay changes; the open view is still the list, so the scene
  // byte alone has to stop the drawing.
  ram[0x55] = 2;
  draw(256, 224);
  EXPECT_EQ(crc(), crc32_compute(std::vector<uint32_t>(256 * 224, kSentinel).data(), 256 * 224 * 4))
      << "scene 2 on the list draws nothing";
}

TEST_F(RecordsOverlay, TheLibraryOverlayRunsItFirst) {
  open(3);
  Snes snes{};
  snes.ppu = ppu.get();
  Snes* saved = g_snes;
  g_snes = &snes;
  std::vector<uint32_t> pixels(256 * 224, kSentinel);
  SorvexTracksOverlay(pixels.data(), 256, 224, 256 * 4, ram.data());
  g_snes = saved;
  EXPECT_EQ(pixels[static_cast<size_t>(20) * 256 + 8], kBlack) << "the records list's panel";
  // In the test's letter font 'E' is 0x45, whose leftmost pixel is clear. A lit pixel here shows
  // that the letter came from the other font.
  EXPECT_EQ(pixels[static_cast<size_t>(144) * 256 + 144], kWhite) << "EXIT in the 8x8 font without a cartridge";
}

}  // namespace
