// Frame and state dumps: the two BMP forms decoded back, the per-frame dump
// series with its range and checks, the state bundle's files, and the
// presenter's single file and numbered series (read once: own processes).
#include "runtime/frame_dump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "runtime/rtl_frame.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "test_game.h"
#include "tests/runtime/interp/coverage_fixture.h"
#include "tests/runtime/process_state.h"

namespace {

// Writes pictures and machine state to a scratch folder, then reads the files back and compares
// them with the source memory. Decode undoes both BMP forms, so one pixel comparison serves the
// frame series, the state bundle and the presenter. The fixtures build on each other:
// FrameDumpTest resets the process and names a folder, and StateDumpTest adds a running cartridge.
// The frame series has to be set up by FrameDump_Init after its environment variables are in
// place, while the presenter test takes its switches from the environment of the whole process.
uint32_t U32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
uint16_t U16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// A decoded BMP: its header fields and its pixels as 0x00RRGGBB, top row first.
struct Bmp {
  int32_t width = 0, height = 0;
  uint16_t bits = 0;
  uint32_t file_size = 0, offset = 0, image_size = 0;
  std::vector<uint32_t> rows;
  // Set only at the end of Decode. After a refusal the header fields may be filled while rows is
  // empty, so callers test this before they index rows.
  bool ok = false;
};

// Accepts just the plain form: a 14-byte file header, a 40-byte info header, one plane, no
// compression and no bytes left over.
Bmp Decode(const std::string& f) {
  Bmp b;
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return b;
  b.file_size = U32(f, 2);
  b.offset = U32(f, 10);
  b.width = static_cast<int32_t>(U32(f, 18));
  b.height = static_cast<int32_t>(U32(f, 22));
  b.bits = U16(f, 28);
  b.image_size = U32(f, 34);
  if (U32(f, 14) != 40 || U16(f, 26) != 1 || U32(f, 30) != 0 || b.file_size != f.size()) return b;
  // A negative height marks rows stored top to bottom; its size is the row count.
  const int h = b.height < 0 ? -b.height : b.height;
  const int bpp = b.bits / 8;
  // BMP rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and fill 12.
  const size_t stride = (static_cast<size_t>(b.width) * bpp + 3) & ~size_t{3};
  if (54 + stride * h != f.size()) return b;
  for (int y = 0; y < h; y++) {
    // Bottom-up files hold the last row first: with 3 rows, picture row 0 is read from file row 2.
    const int src_row = b.height < 0 ? y : h - 1 - y;
    for (int x = 0; x < b.width; x++) {
      const size_t at = 54 + src_row * stride + static_cast<size_t>(x) * bpp;
      // Bytes lie in the order blue, green, red. A fourth byte is left out, so comparisons mask
      // the source with 0xFFFFFF.
      b.rows.push_back(static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8 |
                       static_cast<uint8_t>(f[at + 2]) << 16);
    }
  }
  b.ok = true;
  return b;
}

std::vector<uint32_t> Picture(int w, int h) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  // Each channel grows at its own rate, so swapped channels or shifted pixels show: pixel 1 is
  // 0xFF010305 and pixel 5 is 0xFF050F19.
  for (size_t i = 0; i < px.size(); i++) px[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010305u & 0xFFFFFF);
  return px;
}

TEST(FrameDumpBmp, ThirtyTwoBitTopDownAndTwentyFourBitBottomUp) {
  CoverageScratch dir;
  const std::vector<uint32_t> px = Picture(3, 2);
  const std::string p32 = dir.dir + "/a.bmp";
  // The pitch is in bytes: 3 pixels of 4 bytes make 12, and two rows give the image size of 24.
  ASSERT_TRUE(dump_write_bmp32(p32.c_str(), px.data(), 12, 3, 2));
  const std::string f32 = coverage_read_file(p32);
  const Bmp a = Decode(f32);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.width, 3);
  EXPECT_EQ(a.height, -2) << "rows top to bottom";
  EXPECT_EQ(a.bits, 32);
  EXPECT_EQ(a.offset, 54u);
  EXPECT_EQ(a.image_size, 24u);
  for (size_t i = 0; i < px.size(); i++) EXPECT_EQ(a.rows[i], px[i] & 0xFFFFFF);
  EXPECT_EQ(static_cast<uint8_t>(f32[54 + 3]), 0xFF) << "the fourth byte as held";
  std::vector<uint32_t> wide = Picture(300, 3);  // 256 columns taken from a 300-pixel row
  const std::string p24 = dir.dir + "/b.bmp";
  // Starts 10 pixels into the row but keeps the full pitch of 300 * 4 = 1200 bytes, so each row
  // must start at the same column.
  ASSERT_TRUE(dump_write_bmp24(p24.c_str(), wide.data() + 10, 1200, 3));
  const Bmp b = Decode(coverage_read_file(p24));
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.width, 256);
  EXPECT_EQ(b.height, 3) << "rows bottom to top";
  EXPECT_EQ(b.bits, 24);
  // Steps of 51 run from column 0 to 255, which takes in both edges of the row.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 256; x += 51) EXPECT_EQ(b.rows[y * 256 + x], wide[y * 300 + 10 + x] & 0xFFFFFF);
  // The folder does not exist; the writer reports this and does not create it.
  EXPECT_FALSE(dump_write_bmp32((dir.dir + "/no/such/x.bmp").c_str(), px.data(), 12, 3, 2));
}

struct FrameDumpTest : ::testing::Test {
  CoverageScratch scratch;
  std::string dir;
  void SetUp() override {
    runtime_reset_process_state();
    // Only named here, not created. FrameDump_Init makes it for the series, and the state bundle
    // tests make it themselves.
    dir = scratch.dir + "/dump";
  }
  void TearDown() override { runtime_reset_process_state(); }
  bool Has(const std::string& name) { return platform_file_exists((dir + "/" + name).c_str()); }
};

TEST_F(FrameDumpTest, SeriesWritesOnlyFramesInRangeAndChecksItsInput) {
  // The bounds follow C notation: 0x10 is 16, and the leading zero makes 021 octal, so 17 and not
  // 21. Both ends belong to the range.
  ScopedEnv pixels("SNESHALCYN_FRAMEDUMP_PIXELS", "1"), video("SNESHALCYN_FRAMEDUMP_VIDEO", "1"),
      start("SNESHALCYN_FRAMEDUMP_START", "0x10"), end("SNESHALCYN_FRAMEDUMP_END", "021");  // 16..17
  testing::internal::CaptureStderr();
  FrameDump_Init(dir.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "framedump: writing to '" + dir + "' frames 16..17\n");
  EXPECT_EQ(g_framedump_callback, &framedump_callback);
  // A pattern rather than zeros, so that the checksum and the file depend on where each byte lies.
  for (uint32_t i = 0; i < 131072; i++) g_ram[i] = static_cast<uint8_t>(i * 7);
  // 15 and 18 lie one step outside the range on either side.
  for (int32_t frame : {15, 16, 18}) g_framedump_callback(frame, g_ram);
  EXPECT_FALSE(Has("frame_000015.json"));
  EXPECT_FALSE(Has("frame_000018.json"));
  char json[128];
  snprintf(json, sizeof json, "{\n  \"frame\": 16,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"0x%08X\"\n}\n",
           crc32_compute(g_ram, 131072));
  EXPECT_EQ(coverage_read_file(dir + "/frame_000016.json"), json);
  EXPECT_EQ(coverage_read_file(dir + "/frame_000016_wram.bin"), std::string(reinterpret_cast<char*>(g_ram), 131072));
  const std::vector<uint32_t> px = Picture(4, 2);
  // Four pixels need 16 bytes, so a pitch of 12 would make the rows overlap; the frame is in
  // range, and the pitch alone is the reason for no file.
  FrameDump_Present(16, px.data(), 12, 4, 2);  // a pitch that cannot hold a row
  EXPECT_FALSE(Has("frame_000016.bmp"));
  FrameDump_Present(16, px.data(), 0, 0, 2);
  FrameDump_Present(17, px.data(), 16, 4, 2);
  const Bmp b = Decode(coverage_read_file(dir + "/frame_000017.bmp"));
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.height, -2);
  // Rows are 4 pixels wide, so index 5 is the second pixel of the second row, which a wrong pitch
  // would move.
  EXPECT_EQ(b.rows[5], px[5] & 0xFFFFFF);
  // Zeroed memory makes each register not set below come out as 0 in the expected JSON.
  Ppu* ppu = static_cast<Ppu*>(calloc(1, sizeof(Ppu)));
  ppu->bgmode = 1;
  ppu->bg12nba = 0x21;
  ppu->bg_sc[2] = 0x5C;
  ppu->bg_hofs[0] = 0x3FF;
  ppu->tm = 0x17;
  ppu->tsw = 2;
  ppu->w12sel = 0x03;
  // The window selects are packed into one number: 0x03 in the lowest byte and 0x20 in the third
  // give 0x200003, which is 2097155.
  ppu->wobjsel = 0x20;
  ppu->wh[3] = 200;
  ppu->fixed_color = 0x7FFF;
  ppu->vram[1] = 0xBEEF;
  ppu->cgram[255] = 0x1234;
  FrameDump_Ppu(17, ppu);
  EXPECT_EQ(coverage_read_file(dir + "/frame_000017_ppu.json"),
            "{\"frame\":17,\"bgmode\":1,\"bg_tile_address\":33,\"bg_maps\":[0,0,92,0],\"hscroll\":[1023,0,0,0],"
            "\"vscroll\":[0,0,0,0],\"screen_enabled\":[23,0],\"screen_windowed\":[0,2],\"cgadsub\":0,\"cgwsel\":0,"
            "\"fixed_color\":32767,\"windowsel\":2097155,\"window_positions\":[0,0,0,200]}\n");
  const std::string vram = coverage_read_file(dir + "/frame_000017_vram.bin");
  ASSERT_EQ(vram.size(), 65536u);
  // VRAM is dumped as 16-bit words, low byte first, so word 1 starts at byte 2; likewise color 255
  // starts at byte 510.
  EXPECT_EQ(U16(vram, 2), 0xBEEF);
  const std::string cgram = coverage_read_file(dir + "/frame_000017_cgram.bin");
  ASSERT_EQ(cgram.size(), 512u);
  EXPECT_EQ(U16(cgram, 510), 0x1234);
  free(ppu);
}

TEST_F(FrameDumpTest, PixelDumpsNeedExactlyOne) {
  // "yes" does not count as on. With no bounds set the range covers all 32-bit frame numbers, so
  // the range cannot be what stops the picture.
  ScopedEnv pixels("SNESHALCYN_FRAMEDUMP_PIXELS", "yes"), video("SNESHALCYN_FRAMEDUMP_VIDEO", "1"),
      start("SNESHALCYN_FRAMEDUMP_START", nullptr), end("SNESHALCYN_FRAMEDUMP_END", nullptr);
  testing::internal::CaptureStderr();
  FrameDump_Init(dir.c_str());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("frames 0..4294967295"), std::string::npos);
  const std::vector<uint32_t> px = Picture(4, 2);
  FrameDump_Present(3, px.data(), 16, 4, 2);
  EXPECT_FALSE(Has("frame_000003.bmp"));
  g_framedump_callback(3, g_ram);
  EXPECT_TRUE(Has("frame_000003_wram.bin")) << "work RAM dumps do not need the switch";
}

struct StateDumpTest : FrameDumpTest {
  std::vector<uint8_t> rom;
  void SetUp() override {
    // The base reset comes first because it would undo the cartridge start; TearDown goes the
    // other way round.
    FrameDumpTest::SetUp();
    test_game_reset_state();
    // A cartridge with battery RAM, so that the bundle has an SRAM file to check.
    rom = test_game_read_rom(SORVEX_TEST_ROM_DIR "/lorom_sram.sfc");
    ASSERT_FALSE(rom.empty());
    RtlRegisterGame(&g_test_game_info);
    ASSERT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
  }
  void TearDown() override {
    test_game_shutdown();
    FrameDumpTest::TearDown();
  }
};

TEST_F(StateDumpTest, BundleWritesEveryFileUnderFolderAndPrefix) {
  ASSERT_EQ(platform_make_dir(dir.c_str()), 0);
  g_ppu->bgmode = 7;
  // A negative value shows that the matrix is written signed: -256, not 65280.
  g_ppu->m7_matrix[1] = -256;
  // The last of the 32 high-table bytes. They follow the 512 bytes of the main table, so it lands
  // at 543 of 544.
  g_ppu->oam_high[31] = 0xA5;
  g_dma->channels[7].bAdr = 0x18;
  g_sram[0] = 0x5A;
  const std::vector<uint32_t> px = Picture(300, 4);
  // Takes 256 columns from column 8 of a 300-pixel row. The second pixel written is therefore
  // px[9], and the last row starts at px[3 * 300 + 8].
  EXPECT_EQ(snes_state_dump(dir.c_str(), "s", px.data(), 1200, 8, 4, 42), 0);
  EXPECT_EQ(coverage_read_file(dir + "/s.fb.bgrx").size(), 256u * 4 * 4);
  // The raw file keeps the fourth byte, so this compares all 32 bits, unlike the BMP check below.
  EXPECT_EQ(U32(coverage_read_file(dir + "/s.fb.bgrx"), 4), px[9]);
  const Bmp b = Decode(coverage_read_file(dir + "/s.fb.bmp"));
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.height, 4);
  EXPECT_EQ(b.rows[3 * 256], px[3 * 300 + 8] & 0xFFFFFF);
  EXPECT_EQ(coverage_read_file(dir + "/s.wram.bin").size(), 131072u);
  EXPECT_EQ(coverage_read_file(dir + "/s.vram.bin").size(), 65536u);
  EXPECT_EQ(coverage_read_file(dir + "/s.cgram.bin").size(), 512u);
  const std::string oam = coverage_read_file(dir + "/s.oam.bin");
  ASSERT_EQ(oam.size(), 544u);
  EXPECT_EQ(static_cast<uint8_t>(oam[543]), 0xA5);
  const std::string sram = coverage_read_file(dir + "/s.sram.bin");
  ASSERT_EQ(sram.size(), g_snes->cart->sramSize);
  EXPECT_EQ(static_cast<uint8_t>(sram[0]), 0x5A);
  const std::string regs = coverage_read_file(dir + "/s.regs.json");
  // rfind with position 0 can match only at the start of the text, so a result of 0 means "begins
  // with".
  EXPECT_EQ(regs.rfind("{\n  \"frame\": 42,\n  \"inidisp\": ", 0), 0u);
  EXPECT_NE(regs.find("\"bgmode\": 7,"), std::string::npos);
  EXPECT_NE(regs.find("\"m7matrix\": [0, -256, 0, 0,"), std::string::npos);
  const size_t ch7 = regs.find("{\"ch\": 7, \"mode\": ");
  ASSERT_NE(ch7, std::string::npos);
  // The search starts at channel 7, so a match in an earlier channel cannot pass for it. 0x18 is
  // written in decimal as 24.
  EXPECT_NE(regs.find("\"bAdr\": 24, \"aBank\": ", ch7), std::string::npos);
  EXPECT_EQ(regs.substr(regs.size() - 9), "0}\n  ]\n}\n") << "no comma after the last channel";
  EXPECT_EQ(coverage_read_file(dir + "/s.ppuw.tsv").rfind("# frame\tline\taddr\tvalue\tsource", 0), 0u);
  // Compared as a whole: no DMA was logged in this test, so the header is the entire file.
  EXPECT_EQ(coverage_read_file(dir + "/s.dma.tsv"), "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n");
  EXPECT_EQ(coverage_read_file(dir + "/s.apu.tsv").rfind("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", 0),
            0u);
  EXPECT_FALSE(platform_file_exists((dir + "/s.gsu.tsv").c_str())) << "no SuperFX on this cartridge";
  const std::string info = coverage_read_file(dir + "/s.info.json");
  EXPECT_EQ(info.rfind("{\"frame\": 42, \"fb_width\": 256, \"fb_height\": 4, \"pixel_format\": \"BGRX8888\", "
                       "\"source\": \"sneshalcyn\", \"layer_mask\": ",
                       0),
            0u);
  EXPECT_NE(info.find("\"sram_size\": " + std::to_string(g_snes->cart->sramSize) + ", \"master_clock\": "),
            std::string::npos);
}

TEST_F(StateDumpTest, EmptyFolderUsesThePrefixAloneAndMissingFilesAreReported) {
  ASSERT_EQ(platform_make_dir(dir.c_str()), 0);
  // With an empty folder no slash is put in front, so the prefix can carry a full path itself.
  const std::string prefix = dir + "/solo";
  EXPECT_EQ(snes_state_dump("", prefix.c_str(), nullptr, 0, 0, 0, 1), 0);
  EXPECT_TRUE(platform_file_exists((prefix + ".wram.bin").c_str()));
  EXPECT_FALSE(platform_file_exists((prefix + ".fb.bgrx").c_str())) << "no pixels given";
  EXPECT_NE(coverage_read_file(prefix + ".info.json").find("\"fb_height\": 0,"), std::string::npos);
  testing::internal::CaptureStderr();
  // A file that cannot be opened does not stop the bundle: each failure is reported and the result
  // is -1 at the end.
  EXPECT_EQ(snes_state_dump((dir + "/missing").c_str(), "x", nullptr, 0, 0, 0, 1), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("state_dump: cannot open '" + dir + "/missing/x.wram.bin'\n"), std::string::npos);
  EXPECT_NE(err.find("state_dump: cannot open '" + dir + "/missing/x.info.json'\n"), std::string::npos)
      << "the bundle goes on to its last file";
}

// The presenter's switches are read once: run by ctest with them set.
TEST(FrameBmpEnv, SingleFileAndSeriesWithCatchUp) {
  const char* single = getenv("SNESHALCYN_FRAME_BMP");
  const char* series = getenv("SNESHALCYN_FRAME_BMP_DIR");
  if (!single || !series) GTEST_SKIP() << "needs SNESHALCYN_FRAME_BMP, _FRAME=5, _DIR and _STEP=0";
  // Files from an earlier run would break the checks below that a file does not exist yet.
  std::system(("rm -rf '" + std::string(series) + "' '" + single + "'").c_str());
  ASSERT_EQ(platform_make_dir(series), 0);
  const int32_t saved = snes_frame_counter;
  // Rows of 4 pixels placed 6 apart reach index 9; the 16 entries leave room to spare.
  std::vector<uint32_t> dst(4 * 2 + 8);
  auto present = [&](int frame, uint32_t color) {
    // The presenter takes the frame number from this global, so setting it lets the test jump
    // ahead without running frames.
    snes_frame_counter = frame;
    std::vector<uint32_t> px(8, color);
    RtlWidescreenPresent(dst.data(), 24, px.data(), 4, 2);  // destination rows 6 pixels apart
  };
  auto series_file = [&](int n) {
    char name[64];
    snprintf(name, sizeof name, "/frame_%06d.bmp", n);
    return std::string(series) + name;
  };
  present(0, 0x111111);
  EXPECT_EQ(dst[6], 0x111111u) << "the copy honours the destination pitch";
  EXPECT_TRUE(platform_file_exists(series_file(0).c_str()));
  EXPECT_FALSE(platform_file_exists(single)) << "frame 5 not reached";
  present(5, 0x222222);
  EXPECT_EQ(Decode(coverage_read_file(single)).rows[0], 0x222222u);
  present(6, 0x333333);
  EXPECT_EQ(Decode(coverage_read_file(single)).rows[0], 0x222222u) << "written once";
  // The next number, 180, is still ahead of frame 130, so it must not be written.
  present(130, 0x444444);  // numbers 60 and 120 were due: both get this image
  EXPECT_EQ(Decode(coverage_read_file(series_file(60))).rows[0], 0x444444u);
  EXPECT_EQ(Decode(coverage_read_file(series_file(120))).rows[0], 0x444444u);
  EXPECT_FALSE(platform_file_exists(series_file(180).c_str()));
  EXPECT_FALSE(platform_file_exists(series_file(1).c_str())) << "a step of 0 means 60";
  // The counter is shared by the process and goes back to what it was.
  snes_frame_counter = saved;
  std::system(("rm -rf '" + std::string(series) + "' '" + single + "'").c_str());
}

}  // namespace
