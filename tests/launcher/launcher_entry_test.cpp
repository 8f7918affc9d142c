// The host settings table: config.ini rows read into the settings record and
// only the changed rows written back, on files the test writes.
#include "launcher/launcher_entry.h"
#include "launcher/halcyn_launcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/common/ini_cases.h"
#include "tests/common/temp_dir.h"

namespace {

// Writes config.ini text into a temporary folder, loads it into a settings record, and checks
// either the record or the file after a save. The host decides which rows take part: its system
// name selects the table and its offers_ flags open single rows. Loading works on top of the
// values already in the record, so SetUp's starting values show when a row was rejected. Saving
// compares the edited record with a baseline, so a test needs both to get a row written.
struct SettingsFixture : testing::Test {
  TempDir dir;
  // Must stay below dir: members are initialised in declaration order, and this one calls
  // dir.file(). host.ini_path later points into this string.
  std::string path = dir.file("config.ini");
  HalcynLauncherCHost host{};
  HalcynLauncherCSettings s{};

  void SetUp() override {
    host.system_name = "SUPER NINTENDO";
    host.ini_path = path.c_str();
    // Vsync and display aspect are left out here, so their rows stay closed until a test opens
    // them.
    host.offers_msu1 = host.offers_rewind = host.offers_shaders = 1;
    s.volume = 100;
    s.window_scale = 3;
    s.vsync = 1;
    s.rewind_depth = 50;
  }
  void load(const std::string& ini) {
    write_text(path, ini);
    launcher_settings_load(&s, &host);
  }
};

}  // namespace

TEST(HostSettingsTable, TwentySixRowsInTableOrder) {
  ASSERT_EQ(sizeof kSettings / sizeof kSettings[0], 26u);
  EXPECT_STREQ(kSettings[0].key, "WindowScale");
  EXPECT_STREQ(kSettings[17].section, "Rewind");
  EXPECT_STREQ(kSettings[22].section, "GamepadMap");
  EXPECT_STREQ(kSettings[25].key, "GuidP2");
  EXPECT_EQ(kSettings[5].size, 512u);
  EXPECT_EQ(kSettings[9].size, 64u);
  EXPECT_EQ(kSettings[24].size, 40u);
  // A gate is the byte offset of a flag in the host record. No offset is negative, which leaves -1
  // free for a row without a gate.
  EXPECT_EQ(kSettings[0].gate, -1);
  EXPECT_EQ(kSettings[5].gate, (long)offsetof(HalcynLauncherCHost, offers_shaders));
}

// The whole name must match, ignoring case: one letter fewer or an added " X" is already another
// system, and a null name or null host is simply unsupported.
TEST(HostSettingsTable, OnlyTheSnesHost) {
  struct Case {
    const char* name;
    int supported;
  } cases[] = {{"SUPER NINTENDO", 1}, {"Super Nintendo", 1}, {"SUPER NINTENDO X", 0}, {"SUPER NINTEND", 0},
               {"PLAYSTATION", 0},    {nullptr, 0}};
  for (const Case& c : cases) {
    HalcynLauncherCHost host{};
    host.system_name = c.name;
    EXPECT_EQ(launcher_settings_supported(&host), c.supported) << (c.name ? c.name : "null");
  }
  EXPECT_EQ(launcher_settings_supported(nullptr), 0);
}

// Values out of range are dropped, not clamped: Volume=150 leaves 100, and Depth takes 600 but
// keeps 50 for 601. A number must be digits throughout, so "8O" with a letter O fails.
// OutputMethod goes by name: "opengl" gives 2 while "1" changes nothing. After an overlong line,
// the next line with the same key still counts.
TEST_F(SettingsFixture, LoadConvertsByTypeAndKeepsRejectedValues) {
  struct Case {
    std::string ini;
    size_t field;
    int32_t expected;
  } cases[] = {
      {"[Sound]\nVolume=150\n", offsetof(HalcynLauncherCSettings, volume), 100},
      {"[Sound]\nVolume = 80 ;x\n", offsetof(HalcynLauncherCSettings, volume), 80},
      {"[Sound]\nVolume=8O\n", offsetof(HalcynLauncherCSettings, volume), 100},
      {"[sound]\nvolume=7\n", offsetof(HalcynLauncherCSettings, volume), 7},
      {"[graphics]\nwindowscale=5\n", offsetof(HalcynLauncherCSettings, window_scale), 5},
      {"[Graphics]\nVSync=FALSE\n", offsetof(HalcynLauncherCSettings, vsync), 1},  // vsync not offered
      {"[Graphics]\nLinearFiltering=TRUE # on\n", offsetof(HalcynLauncherCSettings, linear_filter), 1},
      {"[Graphics]\nOutputMethod=opengl\n", offsetof(HalcynLauncherCSettings, output_method), 2},
      {"[Graphics]\nOutputMethod=1\n", offsetof(HalcynLauncherCSettings, output_method), 0},
      {"[Rewind]\nDepth=600\n", offsetof(HalcynLauncherCSettings, rewind_depth), 600},
      {"[Rewind]\nDepth=601\n", offsetof(HalcynLauncherCSettings, rewind_depth), 50},
      {"[Sound\nVolume=9\n", offsetof(HalcynLauncherCSettings, volume), 100},  // no "]": no section
      {"[Sound]\nVolume=" + std::string(5000, '1') + "\nVolume=9\n", offsetof(HalcynLauncherCSettings, volume), 9},
  };
  const HalcynLauncherCSettings start = s;
  for (const Case& c : cases) {
    // Loading does not reset the record, so without this a value from the previous case could pass
    // for this one's result.
    s = start;
    load(c.ini);
    int32_t v;
    // The offset lets one table check different int32_t fields; memcpy reads the bytes without a
    // cast to another pointer type.
    memcpy(&v, reinterpret_cast<const char*>(&s) + c.field, sizeof v);
    // Cut to 40 characters because one case holds a 5000-digit value.
    EXPECT_EQ(v, c.expected) << c.ini.substr(0, 40);
  }
}

TEST_F(SettingsFixture, TextsAndEnumeratedValuesRoundTrip) {
  host.offers_vsync = host.offers_display_aspect = 1;
  load("[Graphics]\nShader = crt.glslp ; mine\nVSync=FALSE\nDisplayAspect=SquarePixels\n");
  EXPECT_STREQ(s.shader_path, "crt.glslp") << "a text ends at its comment, as the game reads it";
  EXPECT_EQ(s.vsync, 2);
  // The meaning survives the round trip, not the spelling: SquarePixels loads as 1 and is saved as
  // 8:7, and FALSE loads as 2 and is saved as 0.
  EXPECT_EQ(s.aspect, 1);

  HalcynLauncherCSettings baseline{};
  baseline.vsync = 1;
  write_text(path, "");
  launcher_settings_save(&s, &baseline, &host);
  const std::string ini = read_text(path);
  EXPECT_NE(ini.find("VSync = 0\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("DisplayAspect = 8:7\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Shader = crt.glslp\n"), std::string::npos) << ini;
}

TEST_F(SettingsFixture, GatedRowsNeitherReadNorWritten) {
  host.offers_rewind = 0;
  // 200 is within the accepted range, so only the closed gate can explain why the depth stays 50.
  load("[Rewind]\nDepth=200\nEnabled=0\n");
  EXPECT_EQ(s.rewind_depth, 50);
  HalcynLauncherCSettings edited = s;
  edited.rewind_depth = 100;
  write_text(path, "");
  launcher_settings_save(&edited, &s, &host);
  EXPECT_EQ(read_text(path), "");
}

// The window's write of each change: a row that cannot be written is
// marked (and no other), stays marked through later changes while the
// fault lasts, and is written with the next change once it is gone; a row
// put back to the file's value has nothing left to save.
TEST_F(SettingsFixture, ChangesAreWrittenAsMadeAndAFailedRowStaysMarked) {
  const size_t volume = offsetof(HalcynLauncherCSettings, volume), scale = offsetof(HalcynLauncherCSettings, window_scale);
  write_text(path, "[Sound]\nVolume = 100\n");
  HalcynLauncherCSettings on_disk = s, edited = s;
  uint8_t marks[kLauncherSettingMarks] = {};
  // A directory under the name config.ini.tmp makes the writes fail until it is removed further
  // down.
  std::filesystem::create_directory(path + ".tmp");
  edited.volume = 55;
  // Returns how many rows are still unsaved: 1 here, 2 once the scale fails as well, 0 after the
  // fault is gone. The on_disk record moves forward only for rows that were really written.
  EXPECT_EQ(launcher_settings_save_changes(&edited, &on_disk, &host, marks, kLauncherSettingMarks), 1);
  EXPECT_TRUE(launcher_settings_field_unsaved(volume, marks));
  EXPECT_FALSE(launcher_settings_field_unsaved(scale, marks));
  EXPECT_EQ(on_disk.volume, 100) << "the file still holds the old value";
  edited.window_scale = 2;
  EXPECT_EQ(launcher_settings_save_changes(&edited, &on_disk, &host, marks, kLauncherSettingMarks), 2);
  EXPECT_TRUE(launcher_settings_field_unsaved(volume, marks)) << "still not saved";
  EXPECT_TRUE(launcher_settings_field_unsaved(scale, marks));

  std::filesystem::remove(path + ".tmp");
  edited.window_scale = 3;  // back to the file's value: nothing to write for it
  EXPECT_EQ(launcher_settings_save_changes(&edited, &on_disk, &host, marks, kLauncherSettingMarks), 0);
  EXPECT_FALSE(launcher_settings_field_unsaved(volume, marks)) << "written with the next change";
  EXPECT_FALSE(launcher_settings_field_unsaved(scale, marks));
  EXPECT_EQ(on_disk.volume, 55);
  EXPECT_EQ(read_text(path), "[Sound]\nVolume = 55\n");
  // The error record is not part of the fixture, so it is cleared here to keep the provoked
  // failures from reaching later tests.
  launcher_ini_clear_error();
}

TEST_F(SettingsFixture, SaveWritesOnlyChangedRows) {
  HalcynLauncherCSettings edited = s;
  edited.volume = 55;
  edited.source[0] = 2;
  edited.window_scale = 9;                                  // outside 1..8: not written
  snprintf(edited.pad_guid[1], sizeof edited.pad_guid[1], "a\nb");  // two lines: not written
  write_text(path, "[Sound]\nVolume=100\n");
  launcher_settings_save(&edited, &s, &host);
  // An existing line keeps its own spacing around the equals sign, while new rows get spaces and
  // missing sections are appended after a blank line. EnableGamepad1 has no edit of its own here;
  // it is written along with SourceP1.
  EXPECT_EQ(read_text(path),
            "[Sound]\nVolume=55\n\n[Controller]\nSourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n");

  HalcynLauncherCHost other = host;
  other.system_name = "NINTENDO 64";
  write_text(path, "");
  launcher_settings_save(&edited, &s, &other);
  launcher_settings_load(&edited, &other);
  EXPECT_EQ(read_text(path), "") << "another console's host has no table";
}

// config.ini through the launcher's reader by the shared line rules; then
// the writer changes the copy the reader takes, so a change survives reload.
TEST_F(SettingsFixture, LineRulesAreTheSharedOnesAndTheWriterUpdatesTheCopyRead) {
  for (const IniRuleCase& c : ini_rule_cases("[Sound]\n", "Volume", "40", "90")) {
    // Set to a value no case expects, so a load that finds nothing shows as 100 and not as the 55
    // left by the previous round.
    s.volume = 100;
    load(c.text);
    EXPECT_EQ(s.volume, 40) << c.name;
    // If the writer changed a different line from the one the reader takes, the reload below would
    // still give 40.
    launcher_ini_kv_write(path.c_str(), "Sound", "Volume", "55");
    s.volume = 100;
    launcher_settings_load(&s, &host);
    EXPECT_EQ(s.volume, 55) << c.name;
  }
  // Text values keep no CR and nothing past a NUL.
  load(std::string("[Sound]\r\nMsu1Dir = music\r\nMsu1Dir = other\r\n"));
  // The key stands there twice and the first line wins.
  EXPECT_STREQ(s.msu1_dir, "music");
}

// A row the launcher showed as its list's nearest entry keeps the value read
// unless the user changed it there (or it was written meanwhile).
TEST_F(SettingsFixture, ARowLeftAsShownKeepsTheValueRead) {
  load("[Rewind]\nDepth = 120\nInterval = 10\n");
  const HalcynLauncherCSettings read = s;
  HalcynLauncherCSettings shown = read;
  shown.rewind_depth = 50, shown.rewind_interval = 15;
  const struct {
    const char* name;
    int depth_now, depth_written, expected;
  } cases[] = {{"left as shown", 50, 50, 120}, {"changed", 100, 100, 100}, {"changed and put back", 50, 100, 50}};
  // Depth was read as 120 and shown as 50. Untouched, it goes back to 120. Changed to 100, it
  // stays 100. Put back to 50 after 100 had been written, it stays 50, because written no longer
  // equals shown and the 50 is now the user's choice. The interval is never touched, so it returns
  // from 15 to 10 each time.
  for (const auto& c : cases) {
    HalcynLauncherCSettings out = shown, written = shown;
    out.rewind_depth = c.depth_now;
    written.rewind_depth = c.depth_written;
    launcher_settings_keep_as_read(&out, &shown, &written, &read);
    EXPECT_EQ(out.rewind_depth, c.expected) << c.name;
    EXPECT_EQ(out.rewind_interval, 10) << c.name;
  }
}
