// Frame dumps: which frames the variables select and the stems they get,
// the JSON summary of a synthetic capture slot, the files written beside
// the prefix (and the dumps skipped for too long a stem, a folder that
// cannot be written, or no prefix), with the variables read at every check;
// the main renderer's captures dumped and loaded back, a pane view's never.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "render/frame_capture.h"
#include "render/frame_dump.h"
#include "snes/ppu.h"
#include "tests/common/temp_dir.h"

namespace {

// Checks frame dumps from the choice of a file name up to the files on disk. sorvex_dump_stem
// decides whether a frame is written and under which stem, with "-" standing here for a refusal;
// sorvex_dump_write_json prints a slot as one line of JSON; SorvexFrameDumpCheck takes its
// selection from environment variables and writes both the JSON and the raw slot. SyntheticSlot
// feeds the JSON and file tests, so its bytes and the expected text have to change together. The
// last test goes full circle: the main renderer captures, the dump appears, and the raw file is
// loaded back.
std::string Stem(const SorvexDumpSelect& s, uint32_t frame) {
  char out[1024];
  return sorvex_dump_stem(&s, frame, out, sizeof out) ? out : "-";
}

TEST(FrameDump, SelectorsPickFramesAndStems) {
  struct Case {
    SorvexDumpSelect select;
    uint32_t frame;
    const char* stem;  // "-": nothing written
  };
  // Each selector gives the prefix, FRAME, FRAMES and EVERY in that order. With FRAME alone the
  // stem is the bare prefix; a list or a nonzero interval adds a six-digit frame number, so that
  // several dumps do not overwrite each other. An interval of "0" counts as off.
  const Case cases[] = {
      {{"dump/f", "120", nullptr, nullptr}, 120, "dump/f"},
      {{"dump/f", "120", nullptr, nullptr}, 119, "-"},
      {{"dump/f", "120", nullptr, "0"}, 120, "dump/f"},
      {{"d", nullptr, nullptr, "60"}, 0, "d-000000"},
      {{"d", nullptr, nullptr, "60"}, 60, "d-000060"},
      {{"d", nullptr, nullptr, "60"}, 61, "-"},
      {{"d", nullptr, nullptr, "60"}, 1200, "d-001200"},
      {{"d", nullptr, "5,9", nullptr}, 5, "d-000005"},
      {{"d", nullptr, "5,9", nullptr}, 9, "d-000009"},
      {{"d", nullptr, "5,9", nullptr}, 7, "-"},
      {{"d", "7", "5,9", nullptr}, 7, "d-000007"},  // a list set: FRAME's frame takes the suffix
      {{"d", "7", "", nullptr}, 7, "d-000007"},     // even an empty list counts as set
      {{"d", "120", nullptr, "60"}, 120, "d-000120"},
      {{"d", nullptr, "5x,9", nullptr}, 5, "d-000005"},  // a number followed by other text still counts
      {{"d", nullptr, "5x,9", nullptr}, 9, "-"},         // and reading stops there
      {{"d", nullptr, "x,9", nullptr}, 9, "-"},
      {{nullptr, "120", "120", "1"}, 120, "-"},  // no prefix, nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(Stem(c.select, c.frame), c.stem)
        << (c.select.frame ? c.select.frame : "~") << " " << (c.select.frames ? c.select.frames : "~") << " "
        << (c.select.every ? c.select.every : "~") << " frame " << c.frame;
  // The longest accepted stem has 959 characters, and the limit applies to the finished stem with
  // its suffix included.
  const std::string long_prefix(959, 'p'), longer(960, 'p');
  EXPECT_EQ(Stem({long_prefix.c_str(), "3", nullptr, nullptr}, 3), long_prefix);
  EXPECT_EQ(Stem({longer.c_str(), "3", nullptr, nullptr}, 3), "-") << "a stem of 960 characters";
  const std::string suffixed(953, 'p');  // 953 + "-000003" = 960 characters
  EXPECT_EQ(Stem({suffixed.c_str(), nullptr, "3", nullptr}, 3), "-");
  // Skipping one character leaves 952, and the 7 of the suffix bring it to exactly 959.
  EXPECT_EQ(Stem({suffixed.c_str() + 1, nullptr, "3", nullptr}, 3), suffixed.substr(1) + "-000003");
}

// A slot whose registers, work RAM and objects hold recognisable values.
std::vector<uint8_t> SyntheticSlot() {
  std::vector<uint8_t> slot(kDumpSlotBytes, 0);
  uint8_t* ram = slot.data() + kDumpWramOffset;
  // The bytes at 0x54 to 0x56 print as "state" and the one at 0x81 as "mode7".
  ram[0x54] = 2;
  ram[0x55] = 3;
  ram[0x56] = 4;
  ram[0x81] = 1;
  uint8_t* l = slot.data();
  l[0] = 0x0F;  // INIDISP
  l[4] = 7;     // BGMODE
  l[58] = 0x11;
  l[59] = 0x02;
  l[62] = 0x21;
  l[63] = 0x02;
  // Two-byte registers are low byte first: 0x34 then 0x12 is 0x1234, printed as 4660.
  l[46] = 0x34;
  l[47] = 0x12;
  // The negative entries check that the matrix prints as signed 16-bit numbers: -1 is stored as
  // 0xFF 0xFF and must not come out as 65535.
  const int16_t m[8] = {256, -1, 2, -256, 1000, -1000, 4095, -4096};
  for (int i = 0; i < 8; i++) {
    l[30 + 2 * i] = static_cast<uint8_t>(m[i]);
    l[31 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(m[i]) >> 8);
  }
  // Bytes 6 to 9 print one by one as "bgsc", while 10 and 11 form a single number, 0x4321 or
  // 17185.
  l[6] = 1, l[7] = 2, l[8] = 3, l[9] = 4, l[10] = 0x21, l[11] = 0x43;
  // The four horizontal scrolls come first in the slot, then the four vertical ones, but the JSON
  // pairs them by background: 778, 14, 11, 15 and so on. The high byte 3 turns the first value
  // from 10 into 3 * 256 + 10 = 778.
  for (int i = 0; i < 8; i++) l[14 + 2 * i] = static_cast<uint8_t>(10 + i);
  l[15] = 0x03;  // BG1H = 0x030A
  // The objects are placed in the record at index 100, which is where the summary takes its object
  // table from.
  uint8_t* o = slot.data() + 100 * kDumpLineBytes;
  o[576] = 0xF0, o[577] = 0x20, o[578] = 0x05, o[579] = 0x31;  // object 0
  o[580] = 0x01, o[581] = 0x02, o[582] = 0x03, o[583] = 0x04;  // object 1
  // Each object has two bits here, X bit 8 and then size. Object 0 moves from 0xF0 = 240 to 240 +
  // 256 = 496, and object 1 prints a final 1.
  o[1088] = 0x01 | 0x08;  // object 0 X bit 8, object 1 size
  return slot;
}

TEST(FrameDump, JsonSummaryOfASyntheticCapture) {
  const std::vector<uint8_t> slot = SyntheticSlot();
  TempDir dir;
  FILE* f = fopen(dir.file("s.json").c_str(), "w");
  ASSERT_NE(f, nullptr);
  sorvex_dump_write_json(f, slot.data(), 120);
  fclose(f);
  const std::string json = read_text(dir.file("s.json"));
  // The second line's record is all zero, so any value carried over from the first would show.
  const std::string blank =
      "{\"y\":1,\"mode\":0,\"brightness\":0,\"main\":0,\"sub\":0,\"math\":0,\"cgwsel\":0,\"fixed\":0,"
      "\"matrix\":[0,0,0,0,0,0,0,0],\"bgsc\":[0,0,0,0],\"tileadr\":0,\"scroll\":[0,0,0,0,0,0,0,0]}";
  const std::string head =
      "{\"frame\":120,\"state\":[2,3,4],\"mode7\":1,\"lines\":["
      "{\"y\":0,\"mode\":7,\"brightness\":15,\"main\":17,\"sub\":2,\"math\":33,\"cgwsel\":2,\"fixed\":4660,"
      "\"matrix\":[256,-1,2,-256,1000,-1000,4095,-4096],\"bgsc\":[1,2,3,4],\"tileadr\":17185,"
      "\"scroll\":[778,14,11,15,12,16,13,17]}," +
      blank;
  EXPECT_EQ(json.compare(0, head.size(), head), 0) << json.substr(0, head.size() + 40);
  EXPECT_NE(json.find("],\"oam\":[[0,496,32,12549,0],[1,1,2,1027,1],[2,0,0,0,0],"), std::string::npos);
  // The last 17 characters hold object 127, the end of the table, and the closing brackets.
  EXPECT_EQ(json.substr(json.size() - 17), ",[127,0,0,0,0]]}\n");
  EXPECT_EQ(json.find(' '), std::string::npos);
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1);
}

// Saves and clears the four variables before each test and restores them afterwards, so settings
// in the caller's shell neither steer the tests nor get lost. The had flags keep an unset variable
// apart from an empty one, which matters because an empty list counts as set.
struct FrameDumpEnv : ::testing::Test {
  const char* names[4] = {"SORVEX_CAPTURE_PREFIX", "SORVEX_CAPTURE_FRAME", "SORVEX_CAPTURE_FRAMES",
                          "SORVEX_CAPTURE_EVERY"};
  std::string saved[4];
  bool had[4] = {};
  void SetUp() override {
    for (int i = 0; i < 4; i++) {
      const char* v = getenv(names[i]);
      had[i] = v != nullptr;
      saved[i] = v ? v : "";
      unsetenv(names[i]);
    }
  }
  void TearDown() override {
    for (int i = 0; i < 4; i++) {
      if (had[i]) setenv(names[i], saved[i].c_str(), 1);
      else unsetenv(names[i]);
    }
  }
};

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

TEST_F(FrameDumpEnv, FilesAreWrittenForTheSelectedFramesOnly) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("dump"));
  const std::vector<uint8_t> slot = SyntheticSlot();
  const std::string prefix = dir.file("dump/f");
  setenv("SORVEX_CAPTURE_FRAME", "120", 1);
  SorvexFrameDumpCheck(slot.data(), 120);
  EXPECT_FALSE(Exists(prefix + ".json")) << "no prefix, nothing";
  setenv("SORVEX_CAPTURE_PREFIX", prefix.c_str(), 1);  // read at the next check
  SorvexFrameDumpCheck(slot.data(), 119);
  EXPECT_FALSE(Exists(prefix + ".json"));
  SorvexFrameDumpCheck(slot.data(), 120);
  ASSERT_TRUE(Exists(prefix + ".json"));
  const std::string bin = read_text(prefix + ".bin");
  // The size is written out as a number so that a change in the slot layout fails here, even if
  // the constant changes with it.
  ASSERT_EQ(bin.size(), 676872u);
  EXPECT_EQ(memcmp(bin.data(), slot.data(), slot.size()), 0) << "the slot byte for byte";

  setenv("SORVEX_CAPTURE_EVERY", "60", 1);
  // With an interval of 60, the range selects 0, 60 and 120.
  for (uint32_t frame = 0; frame <= 130; frame++) SorvexFrameDumpCheck(slot.data(), frame);
  EXPECT_TRUE(Exists(prefix + "-000000.json"));
  EXPECT_TRUE(Exists(prefix + "-000060.bin"));
  EXPECT_TRUE(Exists(prefix + "-000120.json")) << "FRAME's frame takes the suffix beside EVERY";
  EXPECT_FALSE(Exists(prefix + "-000061.json"));

  setenv("SORVEX_CAPTURE_PREFIX", (dir.path + "/no/such/folder/x").c_str(), 1);
  SorvexFrameDumpCheck(slot.data(), 120);  // skipped silently
  // The missing folder is not created on the way.
  EXPECT_FALSE(Exists(dir.path + "/no"));
}

TEST_F(FrameDumpEnv, TheMainRendererDumpsItsCaptureAndLoadsItBack) {
  TempDir dir;
  const std::string prefix = dir.file("main");
  setenv("SORVEX_CAPTURE_PREFIX", prefix.c_str(), 1);
  setenv("SORVEX_CAPTURE_FRAME", "7", 1);
  std::vector<uint8_t> wram(kSorvexCaptureWram, 0x11);
  std::vector<uint32_t> native(256 * 224, 0x00ABCDEF);
  auto ppu = std::make_unique<Ppu>();
  ppu->inidisp = 0x0F;
  // A pane view's capture of the selected frame is never dumped.
  SorvexRenderView* pane = SorvexRenderViewCreate();
  ASSERT_NE(pane, nullptr);
  // The pane uses the selected frame number, so the missing file is due to the kind of view and
  // not to the selection.
  SorvexRenderViewBeginFrame(pane, wram.data(), 7);
  SorvexRenderViewEndFrame(pane, ppu.get(), native.data());
  SorvexRenderViewDestroy(pane);
  EXPECT_FALSE(Exists(prefix + ".bin"));
  // Frame 6 is captured but not selected; the dump is expected once frame 7 ends.
  for (uint32_t frame = 6; frame <= 7; frame++) {
    SorvexRendererBeginFrame(wram.data(), frame);
    for (int line = 1; line <= kSorvexCaptureLines; line++) SorvexRendererCaptureLine(ppu.get(), line);
    SorvexRendererEndFrame(ppu.get(), native.data());
  }
  ASSERT_TRUE(Exists(prefix + ".json"));
  EXPECT_EQ(read_text(prefix + ".bin").size(), kDumpSlotBytes);
  // The reset withdraws the captured frame first, so the ready frame seen below is owed to the
  // load.
  SorvexRendererReset();
  ASSERT_EQ(SorvexRendererLoadCapture((prefix + ".bin").c_str()), 1);
  EXPECT_TRUE(SorvexRendererHasFrame());
  const SorvexFrameCapture* slot = SorvexRenderViewCurrent(SorvexRendererView());
  EXPECT_EQ(slot->frame, 7u);
  EXPECT_EQ(slot->native[0], 0x00ABCDEFu);
  EXPECT_EQ(slot->wram[0], 0x11);
  // The main renderer outlives this test, so the loaded frame is withdrawn again.
  SorvexRendererReset();
}

}  // namespace
