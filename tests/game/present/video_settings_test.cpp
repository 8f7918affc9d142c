// Video settings: record profiles, the lenient file reader, the writer and
// the presentation decisions (rate, swap interval, viewport, destination).
#include "game/present/video_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/files.h"
#include "tests/common/ini_cases.h"
#include "tests/common/temp_dir.h"

namespace {

// Gives the starting record for most tests here, which change a field or two and pass the result
// to the writer or to a presentation decision. The same record is what the reader must fall back
// on, so the file tests compare against it field by field or as raw bytes.
SorvexVideoSettings defaults() {
  SorvexVideoSettings s;
  SorvexVideoDefaults(&s);
  return s;
}

TEST(VideoSettings, DefaultsAndStock) {
  SorvexVideoSettings d = defaults();
  EXPECT_EQ(d.EnhancedRenderer, 1);
  EXPECT_EQ(d.Aspect, 4);
  EXPECT_EQ(d.PresentationFPS, 0u);
  EXPECT_EQ(d.PresentationEnabled, 1);
  // One sum covers all the switches that are off, since unsigned values add up to 0 only if they
  // are all 0.
  EXPECT_EQ(d.BSVehicles + d.BSTracks + d.VIZCars + d.Diagnostics + d.LapCallouts + d.LapBoostSecondLapOnly, 0u);
  EXPECT_EQ(d.VIZRules, 0x200u);
  EXPECT_EQ(d.VIZTuning + d.VIZBoost + d.VIZExhaust, 6u);
  EXPECT_EQ(d.VIZStockRebalance, 15u);
  EXPECT_EQ(d.AlwaysShowRecords + d.Mode7Enabled + d.CrashReplay + d.LocalTwoPlayer, 4);
  EXPECT_EQ(d.Mode7Scale, 4u);
  EXPECT_EQ(d.Mode7Supersample, 1u);
  EXPECT_EQ(d.LocalPlayers, 2u);
  EXPECT_STREQ(d.LapBoostWav, "");

  SorvexVideoSettings s;
  // Filled with junk first, so a byte that the stock profile does not set fails the comparison
  // below. That comparison covers the whole record, padding included.
  memset(&s, 0x5a, sizeof(s));
  SorvexVideoStock(&s);
  SorvexVideoSettings expect;
  memset(&expect, 0, sizeof(expect));
  expect.VIZTuning = expect.VIZBoost = expect.VIZExhaust = 2;
  expect.Mode7Scale = 2;
  expect.Mode7Supersample = 1;
  expect.LocalPlayers = 2;
  EXPECT_EQ(memcmp(&s, &expect, sizeof(s)), 0);
}

TEST(VideoSettings, NamesAndParsers) {
  const char* names[] = {"4:3", "16:9", "21:9", "32:9", "Fit"};
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(SorvexAspectName(i), names[i]);
    // The value before the call matches no aspect, so a parser that succeeds without storing is
    // noticed.
    int out = -1;
    EXPECT_EQ(SorvexParseAspect(names[i], &out), 1);
    EXPECT_EQ(out, i);
  }
  EXPECT_STREQ(SorvexAspectName(5), "4:3");
  EXPECT_STREQ(SorvexAspectName(-1), "4:3");
  // Names must match exactly: letter case counts and blanks are not trimmed. A refused name leaves
  // the output as it was.
  for (const char* bad : {"fit", "16x9", "", " 16:9"}) {
    int out = 7;
    EXPECT_EQ(SorvexParseAspect(bad, &out), 0) << bad;
    EXPECT_EQ(out, 7);
  }
  // 0 is valid and means following the display.
  for (unsigned fps : {0u, 60u, 90u, 120u, 144u, 165u, 240u, 360u}) EXPECT_TRUE(SorvexValidFps(fps)) << fps;
  for (unsigned fps : {30u, 75u, 100u, 361u}) EXPECT_FALSE(SorvexValidFps(fps)) << fps;
  EXPECT_FALSE(SorvexValidHdScale(0));
  // This check allows 1 to 10, while the parser below takes 1 to 64. The two limits are separate,
  // and a value that parses need not be valid here.
  EXPECT_TRUE(SorvexValidHdScale(1));
  EXPECT_TRUE(SorvexValidHdScale(10));
  EXPECT_FALSE(SorvexValidHdScale(11));
  const struct {
    const char* text;
    int ok;
    unsigned value;
  } scales[] = {{"1", 1, 1},   {"64", 1, 64},  {"064", 1, 64}, {"65", 0, 0}, {"0", 0, 0},
                {"", 0, 0},    {"4x", 0, 0},   {"-4", 0, 0},   {"+4", 0, 0}, {"99999999999999999999", 0, 0}};
  // Only digits are accepted. Leading zeros are harmless (064 is 64), a sign or a suffix is
  // refused, and a number too long for the type is refused rather than wrapped.
  for (const auto& c : scales) {
    unsigned out = 77;
    EXPECT_EQ(SorvexParseHdScale(c.text, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.value : 77u) << c.text;
  }
  unsigned out;
  EXPECT_EQ(SorvexParseHdScale(nullptr, &out), 0);
  EXPECT_EQ(SorvexParseHdScale("4", nullptr), 0);
}

// Gives the file tests a settings file in a temporary folder and one record to read it into.
class VideoFile : public ::testing::Test {
 protected:
  TempDir dir;
  // Initialised from dir, so it has to stay declared after it.
  std::string path = dir.file("sorvex-video.ini");
  SorvexVideoSettings s;
  int load(const std::string& text) {
    write_text(path, text);
    // The record is junk before the load, so a field the reader forgets keeps 0x33 bytes and
    // cannot pass for a default.
    memset(&s, 0x33, sizeof(s));
    return SorvexVideoLoad(&s, path.c_str());
  }
};

TEST_F(VideoFile, MissingAndEmptyFilesLoadTheDefaults) {
  SorvexVideoSettings d = defaults();
  EXPECT_EQ(SorvexVideoLoad(&s, dir.file("absent.ini").c_str()), 1);
  // Compares raw bytes, so the defaults have to fill the record the same way on both paths.
  EXPECT_EQ(memcmp(&s, &d, sizeof(s)), 0);
  EXPECT_EQ(load(""), 1);
  EXPECT_EQ(memcmp(&s, &d, sizeof(s)), 0);
  // A file that exists but cannot be read is a failure, still with defaults.
  EXPECT_EQ(SorvexVideoLoad(&s, dir.path.c_str()), 0);
  EXPECT_EQ(memcmp(&s, &d, sizeof(s)), 0);
}

// One line each: whether the load stays valid, and what the field holds.
TEST_F(VideoFile, LineCases) {
  // The result and the fields are separate promises. A bad value makes the load return 0 and the
  // field takes its default (aspect 4, rate 0), so the record is usable either way.
  const struct {
    const char* text;
    int ok;
    int aspect;
    unsigned fps;
  } cases[] = {
      {"Aspect = 16:9\n", 1, 1, 0},
      {"  Aspect=21:9 ; a comment\n", 1, 2, 0},
      {"Aspect=fit\n", 0, 4, 0},
      {"Aspect=16x9\n", 0, 4, 0},
      {"aspect=16:9\n", 1, 4, 0},  // keys are exact
      {"Aspect=\n", 1, 4, 0},      // key without value: ignored
      {"PresentationFPS=75\n", 0, 4, 0},
      {"PresentationFPS=144\n", 1, 4, 144},
      {"PresentationFPS=144x\n", 0, 4, 0},
      {"PresentationFPS=Auto\r\n", 1, 4, 0},
      {"PresentationFPS=144\nPresentationFPS=60\n", 1, 4, 144},  // the first copy wins
      {"[Other]\nAspect=32:9\n", 1, 3, 0},                        // sections are not looked at
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load(c.text), c.ok) << c.text;
    EXPECT_EQ(s.Aspect, c.aspect) << c.text;
    EXPECT_EQ(s.PresentationFPS, c.fps) << c.text;
  }
}

TEST_F(VideoFile, NumbersFlagsAndScales) {
  EXPECT_EQ(load("VIZRules=7\n"), 1);
  // The known bits are 0x26bf8. 7 has none of them and reads as 0 with no error, while 524287
  // (0x7FFFF) has them all.
  EXPECT_EQ(s.VIZRules, 0u);  // masked
  EXPECT_EQ(load("VIZRules=524287\n"), 1);
  EXPECT_EQ(s.VIZRules, 0x26bf8u);
  // 524288 is one past the largest number taken. That is an error and not a masking, so the
  // default 0x200 is used.
  EXPECT_EQ(load("VIZRules=524288\n"), 0);
  EXPECT_EQ(s.VIZRules, 0x200u);
  // Any non-zero choice that is accepted becomes the full set, 7.
  EXPECT_EQ(load("VIZCars=3\n"), 1);
  EXPECT_EQ(s.VIZCars, 7u);
  // BSVehicles excludes the other set of cars, so VIZCars reads 0 although the file asks for it,
  // and the rebalance bits go with it. The load still counts as valid.
  EXPECT_EQ(load("VIZCars=3\nBSVehicles=1\nVIZStockRebalance=2\n"), 1);
  EXPECT_EQ(s.VIZCars, 0u);
  EXPECT_EQ(s.VIZStockRebalance, 0u);
  // A plain 1 switches on all four bits.
  EXPECT_EQ(load("VIZStockRebalance=1\n"), 1);
  EXPECT_EQ(s.VIZStockRebalance, 15u);
  EXPECT_EQ(load("VIZTuning=3\n"), 0);
  EXPECT_EQ(s.VIZTuning, 2u);
  EXPECT_EQ(load("Mode7Scale=64\nMode7Supersample=4\n"), 1);
  EXPECT_EQ(s.Mode7Scale, 64u);
  EXPECT_EQ(s.Mode7Supersample, 4u);
  EXPECT_EQ(load("Mode7Scale=65\n"), 0);
  EXPECT_EQ(s.Mode7Scale, 4u);
  EXPECT_EQ(load("Mode7Scale=\n"), 0);  // the one key whose missing value fails
  EXPECT_EQ(load("Mode7Supersample=5\n"), 0);
  EXPECT_EQ(load("LocalPlayers=4\n"), 1);
  EXPECT_EQ(s.LocalPlayers, 4u);
  // The player count is matched as text, so a leading zero is refused here although the scale
  // parser allows it.
  EXPECT_EQ(load("LocalPlayers=04\n"), 0);
  EXPECT_EQ(s.LocalPlayers, 2u);
  EXPECT_EQ(load("Diagnostics=1\nCrashReplay=0\n"), 1);
  EXPECT_EQ(s.Diagnostics, 1);
  EXPECT_EQ(s.CrashReplay, 0);
  EXPECT_EQ(load("Diagnostics=yes\n"), 0);
  EXPECT_EQ(s.Diagnostics, 0);
}

TEST_F(VideoFile, LegacySwitchAndPresentationFollowRenderer) {
  // The legacy key stands for both newer ones, but only for those without a line of their own.
  EXPECT_EQ(load("BSZephane=1\n"), 1);
  EXPECT_EQ(s.BSVehicles, 1);
  EXPECT_EQ(s.BSTracks, 1);
  EXPECT_EQ(load("BSZephane=1\nBSTracks=0\n"), 1);
  EXPECT_EQ(s.BSVehicles, 1);
  EXPECT_EQ(s.BSTracks, 0);
  // An invalid BSTracks still counts as present: it keeps its default.
  EXPECT_EQ(load("BSZephane=1\nBSTracks=2\n"), 0);
  EXPECT_EQ(s.BSTracks, 0);
  EXPECT_EQ(load("EnhancedRenderer=0\n"), 1);
  EXPECT_EQ(s.PresentationEnabled, 0);
  // Without its own line PresentationEnabled copies EnhancedRenderer; an explicit line wins.
  EXPECT_EQ(load("EnhancedRenderer=0\nPresentationEnabled=1\n"), 1);
  EXPECT_EQ(s.PresentationEnabled, 1);
}

TEST_F(VideoFile, RecordingPathsAreTakenVerbatimFromTheFirstColumn) {
  // 1024 characters are one more than the field can hold with its terminating NUL.
  std::string long_path(1024, 'p');
  // Blanks, backslashes and the # belong to the path; only the line end, CR included, is cut off.
  // An empty value is fine and gives an empty path.
  EXPECT_EQ(load("FinishWav=C:\\my sounds\\finish #1.wav\r\nLapBoostWav=\n"), 1);
  EXPECT_STREQ(s.FinishWav, "C:\\my sounds\\finish #1.wav");
  EXPECT_EQ(load("FinishWav = a.wav\n"), 1);  // with blanks: not recognised
  EXPECT_STREQ(s.FinishWav, "");
  // A path that is too long is refused whole, not shortened, because a cut path would name some
  // other file.
  EXPECT_EQ(load("FinalLapWav=" + long_path + "\n"), 0);
  EXPECT_STREQ(s.FinalLapWav, "");
  EXPECT_EQ(load("FinalLapWav=" + long_path.substr(1) + "\n"), 1);
  EXPECT_EQ(strlen(s.FinalLapWav), 1023u);
}

TEST_F(VideoFile, SaveWritesTheFixedFormAndReloads) {
  SorvexVideoSettings v = defaults();
  v.Aspect = 9;              // written as 4:3
  // Written in decimal as 158712, which is the mask 0x26bf8.
  v.VIZRules = 0xFFFFFFFF;   // masked
  v.VIZCars = 1;             // written as 7
  v.Mode7Scale = 65;         // written as 8
  v.Mode7Supersample = 0;    // written as 1
  snprintf(v.FinishWav, sizeof(v.FinishWav), "f.wav");
  ASSERT_EQ(SorvexVideoSave(&v, path.c_str()), 1);
  // With no file there yet, all keys are written in one fixed order, and values out of range are
  // replaced by valid ones.
  EXPECT_EQ(read_text(path),
            "[SorvexVideo]\nEnhancedRenderer=1\nAspect=4:3\nPresentationEnabled=1\nPresentationFPS=0\n"
            "BSVehicles=0\nBSTracks=0\nVIZRules=158712\nVIZTuning=2\nVIZBoost=2\nVIZExhaust=2\nVIZCars=7\n"
            "VIZStockRebalance=15\nMode7Enabled=1\nMode7Scale=8\nMode7Supersample=1\nDiagnostics=0\n"
            "AlwaysShowRecords=1\nCrashReplay=1\nLocalTwoPlayer=1\nLocalPlayers=2\nFinishWav=f.wav\n"
            "LapCallouts=0\nLapBoostSecondLapOnly=0\nLapBoostWav=\nFinalLapWav=\n");
  // The text goes to a temporary file first, and a successful save leaves none behind.
  EXPECT_FALSE(platform_file_exists((path + ".tmp").c_str()));
  SorvexVideoSettings back;
  EXPECT_EQ(SorvexVideoLoad(&back, path.c_str()), 1);
  EXPECT_EQ(back.Aspect, 0);
  EXPECT_EQ(back.Mode7Scale, 8u);
  EXPECT_STREQ(back.FinishWav, "f.wav");
}

// A file already there is edited in place: a save with no change writes
// nothing; a change sets only the lines of values that differ from what the
// file reads (the reader's first copy of the key, or a line added at the
// end); the user's comment, commented-out key, unknown key, a second copy
// and the CR LF line ends stay byte for byte. A value the reader derives
// from another gets its own line when the change would move it.
TEST_F(VideoFile, SaveEditsAFileInPlace) {
  // Holds what an edit could spoil: a comment after a value, blanks round the equals sign, a
  // commented-out key, an unknown key and a second copy of Aspect.
  const std::string mine = "# mine\r\n[SorvexVideo]\r\nAspect = 16:9 ; wide\r\n;Diagnostics=1\r\nOdd=1\r\nAspect=4:3\r\n";
  write_text(path, mine);
  SorvexVideoSettings v = defaults();
  ASSERT_EQ(SorvexVideoLoad(&v, path.c_str()), 1);
  ASSERT_EQ(SorvexVideoSave(&v, path.c_str()), 1);
  EXPECT_EQ(read_text(path), mine) << "nothing changed, nothing written";
  v.Aspect = 0;
  ASSERT_EQ(SorvexVideoSave(&v, path.c_str()), 1);
  std::string want = mine;
  // 20 is the length of the replaced text. Only the value changes; the blanks and the comment
  // after it stay.
  want.replace(want.find("Aspect = 16:9 ; wide"), 20, "Aspect = 4:3 ; wide");
  EXPECT_EQ(read_text(path), want);
  v.Diagnostics = 1;
  ASSERT_EQ(SorvexVideoSave(&v, path.c_str()), 1);
  // The commented-out Diagnostics line does not count as the key, so a new line is added, with the
  // file's CR LF ending.
  want += "Diagnostics=1\r\n";
  EXPECT_EQ(read_text(path), want);
  // PresentationEnabled reads as EnhancedRenderer while it has no line.
  v.EnhancedRenderer = 0;
  ASSERT_EQ(SorvexVideoSave(&v, path.c_str()), 1);
  // Turning the renderer off alone would also make PresentationEnabled read 0. The record still
  // says 1, so that value gets a line too.
  EXPECT_EQ(read_text(path), want + "EnhancedRenderer=0\r\nPresentationEnabled=1\r\n");
  SorvexVideoSettings back;
  EXPECT_EQ(SorvexVideoLoad(&back, path.c_str()), 1);
  EXPECT_EQ(back.Aspect, 0);
  EXPECT_EQ(back.EnhancedRenderer, 0);
  EXPECT_EQ(back.PresentationEnabled, 1);
}

TEST_F(VideoFile, RefusedSavesLeaveTheOldFile) {
  write_text(path, "old\n");
  SorvexVideoSettings v = defaults();
  // One more than the four players allowed. Unlike an odd aspect or scale this is refused, not
  // replaced.
  v.LocalPlayers = 5;
  EXPECT_EQ(SorvexVideoSave(&v, path.c_str()), 0);
  v = defaults();
  // Written as it is, the line break would end the path and make the rest a setting of its own,
  // here a second Aspect line.
  snprintf(v.FinishWav, sizeof(v.FinishWav), "a\nAspect=Fit");
  EXPECT_EQ(SorvexVideoSave(&v, path.c_str()), 0);
  v = defaults();
  snprintf(v.LapBoostWav, sizeof(v.LapBoostWav), "a\rb");
  EXPECT_EQ(SorvexVideoSave(&v, path.c_str()), 0);
  v = defaults();
  // The writer must look for the end inside the field and not run past it.
  memset(v.FinalLapWav, 'x', sizeof(v.FinalLapWav));  // no terminating NUL
  EXPECT_EQ(SorvexVideoSave(&v, path.c_str()), 0);
  v = defaults();
  // The path comes to 1021 characters, and the .tmp ending brings it to 1025. It needs a temporary
  // folder name shorter than 1020.
  std::string long_target = dir.path + "/" + std::string(1020 - dir.path.size(), 'n');
  EXPECT_EQ(SorvexVideoSave(&v, long_target.c_str()), 0);
  // The folder of the temporary file is missing: the create fails.
  EXPECT_EQ(SorvexVideoSave(&v, dir.file("no/such/dir.ini").c_str()), 0);
  // One check at the end covers all the refused saves, since none of them may have touched the
  // file.
  EXPECT_EQ(read_text(path), "old\n");
  EXPECT_FALSE(platform_file_exists((path + ".tmp").c_str()));
}

TEST(VideoPresentation, RateAndSwapInterval) {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    unsigned fps;
    double display, hz;
  } rates[] = {{0, 59.94, 59.94}, {0, 0.0, 60.0},  {0, 500.0, 360.0}, {0, kNan, 60.0},
               {0, 0.5, 60.0},    {144, 60.0, 144}, {75, 100.0, 100.0}, {360, 0.0, 360.0}};
  // A valid fixed rate wins over the display. Otherwise the display's rate is used, capped at 360,
  // and an unusable one (0, 0.5 or NaN) gives 60. 75 is not a valid choice, so a 100 Hz display
  // gives 100.
  for (const auto& c : rates) EXPECT_DOUBLE_EQ(SorvexPresentationHz(c.fps, c.display), c.hz) << c.fps << " " << c.display;

  const struct {
    uint8_t enabled;
    unsigned fps;
    int interval;
  } swaps[] = {{1, 144, 0}, {1, 60, 0}, {1, 0, 1}, {1, 75, 1}, {0, 144, 1}};
  // The interval is 0 only when presentation is enabled and the fixed rate is valid and not 0,
  // because the program then paces itself. Otherwise the swap waits for the display.
  for (const auto& c : swaps) {
    SorvexVideoSettings v = defaults();
    v.PresentationEnabled = c.enabled;
    v.PresentationFPS = c.fps;
    EXPECT_EQ(SorvexPresentationSwapInterval(&v), c.interval) << int(c.enabled) << " " << c.fps;
  }
}

TEST(VideoPresentation, Viewport) {
  // The widths follow from 256 pixels standing for 4:3, with the extra rounded per side. For 16:9
  // that is 256 x 4/3 = 341.33, so 42.67 a side becomes 43 and the width 342. For 32:9 it is
  // 213.33 a side, so 213 and 682. The width is thus always even.
  const struct {
    uint8_t enhanced;
    int aspect, w, h;
    int width, extension;
    double ratio;
    int widened;
  } cases[] = {
      {0, 3, 1920, 1080, 256, 0, 4.0 / 3.0, 0},
      {1, 0, 1920, 1080, 256, 0, 4.0 / 3.0, 0},
      {1, 1, 640, 480, 342, 43, 16.0 / 9.0, 1},
      {1, 2, 640, 480, 448, 96, 7.0 / 3.0, 1},
      {1, 3, 640, 480, 682, 213, 32.0 / 9.0, 1},
      {1, 4, 1920, 1080, 342, 43, 1920.0 / 1080.0, 1},
      {1, 4, 2560, 1080, 456, 100, 2560.0 / 1080.0, 1},
      {1, 4, 1280, 800, 308, 26, 1.6, 1},
      {1, 4, 1000, 1000, 256, 0, 4.0 / 3.0, 0},
      {1, 4, 10000, 100, 682, 213, 32.0 / 9.0, 1},  // clamped to 32:9
      {1, 4, 0, 1080, 256, 0, 4.0 / 3.0, 0},
      {1, 4, 1920, -1, 256, 0, 4.0 / 3.0, 0},
      {1, 7, 1920, 1080, 256, 0, 4.0 / 3.0, 0},
  };
  for (const auto& c : cases) {
    SorvexVideoSettings v = defaults();
    // With the renderer off the aspect is ignored. With it on, only aspect 4 looks at the window
    // size; a window narrower than 4:3, or one without a size, gives the native view.
    v.EnhancedRenderer = c.enhanced;
    v.Aspect = c.aspect;
    SorvexViewport vp;
    SorvexCalculateViewport(&vp, &v, c.w, c.h);
    SCOPED_TRACE(testing::Message() << int(c.enhanced) << " aspect " << c.aspect << " " << c.w << "x" << c.h);
    EXPECT_EQ(vp.frame_width, c.width);
    EXPECT_EQ(vp.left_extension, c.extension);
    EXPECT_DOUBLE_EQ(vp.aspect, c.ratio);
    EXPECT_EQ(vp.widened, c.widened);
  }
}

TEST(VideoPresentation, DestinationAndHudAnchor) {
  const struct {
    double ratio;
    int w, h;
    SorvexRect r;
  } cases[] = {
      {4.0 / 3.0, 1920, 1080, {240, 0, 1440, 1080}},
      {32.0 / 9.0, 1920, 1080, {0, 270, 1920, 540}},
      {16.0 / 9.0, 1920, 1080, {0, 0, 1920, 1080}},
      {4.0 / 3.0, 1001, 1000, {0, 124, 1001, 751}},  // 750.75 rounds up
      {16.0 / 9.0, 1000, 1000, {0, 218, 1000, 563}},  // 562.5 rounds up
      {4.0 / 3.0, 1001, 700, {34, 0, 933, 700}},       // pillarbox
      {0.0, 640, 480, {0, 0, 0, 0}},                    // no usable ratio
      {4.0 / 3.0, 0, 1080, {0, 0, 0, 0}},
      {4.0 / 3.0, 1920, 0, {0, 0, 0, 0}},
  };
  // The picture fills one side of the window and is centred on the other. 4:3 in 1001 x 1000 is
  // 750.75 high, rounded to 751; the remaining 249 is halved to 124, with the odd pixel going
  // below.
  for (const auto& c : cases) {
    SorvexViewport vp = {256, 0, c.ratio, 0};
    SorvexRect r;
    SorvexDestination(&r, &vp, c.w, c.h);
    EXPECT_EQ(r.x, c.r.x) << c.w << "x" << c.h;
    EXPECT_EQ(r.y, c.r.y) << c.w << "x" << c.h;
    EXPECT_EQ(r.width, c.r.width) << c.w << "x" << c.h;
    EXPECT_EQ(r.height, c.r.height) << c.w << "x" << c.h;
  }
  SorvexViewport vp = {342, 43, 16.0 / 9.0, 1};
  // The x is a native position. -1 leaves it at the left edge, 0 adds the 43 of one side to stay
  // centred, and 1 adds both sides, 86, to follow the right edge.
  EXPECT_EQ(SorvexHudAnchorX(&vp, 10, -1), 10);
  EXPECT_EQ(SorvexHudAnchorX(&vp, 10, 0), 53);
  EXPECT_EQ(SorvexHudAnchorX(&vp, 10, 1), 96);
}

}  // namespace

// sorvex-video.ini through its reader by the shared line rules.
TEST_F(VideoFile, LineRulesAreTheSharedOnes) {
  // The value expected is 3 because the default is 2: a reader that skipped the line could not
  // pass by falling back.
  for (const IniRuleCase& c : ini_rule_cases("", "LocalPlayers", "3", "4")) {
    // The return value is not looked at; only the value the reader settles on is compared.
    load(c.text);
    EXPECT_EQ(s.LocalPlayers, 3u) << c.name;
  }
}
