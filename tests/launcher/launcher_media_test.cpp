// Peripherals and media records: save RAM import and clearing with its
// backup, MSU-1 packs, presets, player and room counts, the multitap,
// transfer paks, light gun, solar sensor and the password record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/launcher_model.h"
#include "tests/fakes/fake_netplay_table.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// Gives the tests a host description, a save path and, from the base class, the model they drive.
// SetUp just fills the host; a test then changes the fields it needs and calls init, which passes
// the host by address. When a test changes a host field later, it calls init again on the same
// model before it checks the effect. Results are read from the model's settings and status texts
// and from the files in the test's folder.
struct MediaFixture : LauncherFolderFixture {
  HalcynLauncherCHost host{};
  // file() runs here while the fixture is being constructed, before SetUp, so it cannot depend on
  // work done in the base's SetUp.
  std::string save = file("game.srm");

  void SetUp() override {
    LauncherFolderFixture::SetUp();
    host.system_name = "SUPER NINTENDO";
    host.players = 4;
    // The pointer stays good as long as save is not changed. The tests form names such as save +
    // ".bak", which makes new strings and leaves save alone.
    host.sram_path = save.c_str();
  }
  void init() { launcher_model_init(m.get(), nullptr, &host, nullptr); }
};

}  // namespace

TEST_F(MediaFixture, ImportingASaveBacksUpTheOldOneFirst) {
  init();
  // The second argument differs from file to file, so a comparison shows whose bytes ended up
  // where.
  launcher_write_bytes(file("a.srm"), launcher_pattern(2048, 1));
  launcher_model_import_sram(m.get(), file("a.srm").c_str());
  EXPECT_EQ(launcher_read_bytes(save), launcher_pattern(2048, 1));
  EXPECT_FALSE(std::filesystem::exists(save + ".bak")) << "nothing to back up";

  EXPECT_STREQ(m->sram_status, "Imported a.srm.");

  // On this second import a save exists: pattern 2 must land in the save and pattern 1 move to the
  // backup.
  launcher_write_bytes(file("b.srm"), launcher_pattern(2048, 2));
  launcher_model_import_sram(m.get(), file("b.srm").c_str());
  EXPECT_EQ(launcher_read_bytes(save), launcher_pattern(2048, 2));
  EXPECT_EQ(launcher_read_bytes(save + ".bak"), launcher_pattern(2048, 1));
  EXPECT_FALSE(std::filesystem::exists(save + ".tmp"));
  EXPECT_FALSE(std::filesystem::exists(save + ".bak.tmp"));
  EXPECT_STREQ(m->sram_status, "Imported b.srm; the previous save is in game.srm.bak.");
}

// A wrong pick is refused before anything is written, so a wrong import and
// a failed retry can never cost the save or its backup.
TEST_F(MediaFixture, ImportChecksTheSourceBeforeTouchingTheSaveOrItsBackup) {
  init();
  // Save and backup start with different bytes, so a refused import that rotated one into the
  // other would show.
  const LauncherBytes original = launcher_pattern(2048, 5), older = launcher_pattern(2048, 6);
  launcher_write_bytes(save, original);
  launcher_write_bytes(save + ".bak", older);
  launcher_write_bytes(file("short.srm"), launcher_pattern(2000, 7));
  std::filesystem::create_directories(file("folder.srm"));
  // Each path fails for its own reason: a size that differs from the present save, a folder, and a
  // name that does not exist.
  struct Case {
    std::string path;
    std::string status;
  } cases[] = {
      {file("short.srm"), "Not imported: short.srm is 2000 bytes; the save RAM is 2048 bytes."},
      {file("folder.srm"), "Not imported: " + file("folder.srm") + " is a folder, not a file"},
      {file("gone.srm"), "Not imported: cannot read " + file("gone.srm") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    launcher_model_import_sram(m.get(), c.path.c_str());
    // c.status is a std::string, so EXPECT_EQ compares the text here and not two addresses.
    EXPECT_EQ(m->sram_status, c.status);
    EXPECT_EQ(launcher_read_bytes(save), original) << c.path;
    EXPECT_EQ(launcher_read_bytes(save + ".bak"), older) << c.path;
  }
  // With no save yet, only a plausible battery save is taken.
  std::filesystem::remove(save);
  // 131073 is 128 * 1024 + 1. With the save gone there is no size to match, so the refusal has to
  // come from a fixed limit.
  launcher_write_bytes(file("huge.srm"), launcher_pattern(131073, 8));
  launcher_model_import_sram(m.get(), file("huge.srm").c_str());
  EXPECT_STREQ(m->sram_status, "Not imported: huge.srm is 131073 bytes, not a battery save.");
  EXPECT_FALSE(std::filesystem::exists(save));
}

// A long file name in the status is cut on a character of two, three or
// four bytes, never inside one.
TEST_F(MediaFixture, AStatusCutsALongFileNameOnACharacter) {
  init();
  launcher_write_bytes(save, launcher_pattern(2048, 5));
  // The three names are equally long: 120 * 2, 80 * 3 and 60 * 4 are each 240 bytes, and "a" and
  // ".srm" bring them to 245, below the 255 bytes that common file systems allow for a name.
  const struct {
    const char* character;
    int repeat, kept;  // 100 bytes of the name are shown
  } cases[] = {{"\u00E9", 120, 49}, {"\u8DEF", 80, 33}, {"\U0001F3C1", 60, 24}};
  for (const auto& c : cases) {
    // The leading one-byte "a" shifts the characters against the 100-byte limit. Two-byte: 1 + 49
    // * 2 = 99, and one more would reach 101. Three-byte: 1 + 33 * 3 = 100, an exact fit.
    // Four-byte: 1 + 24 * 4 = 97, and one more would reach 101.
    std::string name = "a", kept = "a";
    for (int i = 0; i < c.repeat; i++) name += c.character;
    for (int i = 0; i < c.kept; i++) kept += c.character;
    // 2000 bytes against a 2048-byte save forces the refusal whose text quotes the file name.
    launcher_write_bytes(file(name + ".srm"), launcher_pattern(2000, 7));
    launcher_model_import_sram(m.get(), file(name + ".srm").c_str());
    EXPECT_EQ(std::string(m->sram_status), "Not imported: " + kept + " is 2000 bytes; the save RAM is 2048 bytes.");
  }
}

// The backup is written to "<save>.bak.tmp" and renamed: when that sibling
// cannot be made, the old backup and the save stay whole and nothing is
// imported (a direct copy over ".bak" would have gone on).
TEST_F(MediaFixture, TheBackupGoesThroughATmpSiblingAndARename) {
  init();
  const LauncherBytes original = launcher_pattern(2048, 5), older = launcher_pattern(2048, 6);
  launcher_write_bytes(save, original);
  launcher_write_bytes(save + ".bak", older);
  // A folder under the temporary name cannot be opened as a file for writing, which makes the
  // backup fail at its first step.
  std::filesystem::create_directories(save + ".bak.tmp");
  launcher_write_bytes(file("new.srm"), launcher_pattern(2048, 3));
  launcher_model_import_sram(m.get(), file("new.srm").c_str());
  EXPECT_STREQ(m->sram_status, "Not imported: the current save could not be backed up.");
  EXPECT_EQ(launcher_read_bytes(save), original);
  EXPECT_EQ(launcher_read_bytes(save + ".bak"), older);
  // The folder is empty, so a plain remove is enough. The same import must then go through, with
  // the former save replacing the older backup.
  std::filesystem::remove(save + ".bak.tmp");
  launcher_model_import_sram(m.get(), file("new.srm").c_str());
  EXPECT_EQ(launcher_read_bytes(save), launcher_pattern(2048, 3));
  EXPECT_EQ(launcher_read_bytes(save + ".bak"), original);
}

TEST_F(MediaFixture, AFailedImportLeavesTheSaveByteForByte) {
  init();
  const LauncherBytes original = launcher_pattern(8192, 9);
  launcher_write_bytes(save, original);
  launcher_model_import_sram(m.get(), file("vanished.srm").c_str());
  EXPECT_EQ(launcher_read_bytes(save), original);
  EXPECT_FALSE(std::filesystem::exists(save + ".tmp"));

  // Without a backup no import happens at all.
  std::filesystem::remove(save + ".bak");
  // A folder now holds the backup's final name, and a file cannot be renamed over a folder. This
  // breaks the backup at its last step, where a blocked temporary name would break it at the
  // first.
  std::filesystem::create_directories(save + ".bak");
  // Equal sizes get the source past the size check, so what stops this import is the backup.
  launcher_write_bytes(file("new.srm"), launcher_pattern(8192, 3));  // the save's size
  launcher_model_import_sram(m.get(), file("new.srm").c_str());
  EXPECT_EQ(launcher_read_bytes(save), original);
  // Clearing depends on the same backup, so the blocked name must also keep the save from being
  // deleted.
  launcher_model_clear_sram(m.get());
  EXPECT_EQ(launcher_read_bytes(save), original) << "no backup, no delete";
}

// An import whose source opens but cannot be read to its end (here a
// folder) must not leave a cut save behind: the copy lands beside the save
// first and replaces it only when complete.
TEST_F(MediaFixture, AnImportThatBreaksOffKeepsTheOldSave) {
  init();
  const LauncherBytes original = launcher_pattern(8192, 5);
  launcher_write_bytes(save, original);
  std::filesystem::create_directories(file("folder.srm"));
  launcher_model_import_sram(m.get(), file("folder.srm").c_str());
  EXPECT_EQ(launcher_read_bytes(save), original);
  EXPECT_FALSE(std::filesystem::exists(save + ".tmp"));
}

TEST_F(MediaFixture, ClearingTwiceKeepsTheFirstBackup) {
  init();
  launcher_write_bytes(save, launcher_pattern(512, 4));
  launcher_model_clear_sram(m.get());
  EXPECT_FALSE(std::filesystem::exists(save));
  EXPECT_EQ(launcher_read_bytes(save + ".bak"), launcher_pattern(512, 4));
  // There is no save left to back up. If this call still replaced the backup, the last copy of the
  // data would be lost.
  launcher_model_clear_sram(m.get());
  EXPECT_EQ(launcher_read_bytes(save + ".bak"), launcher_pattern(512, 4));
}

TEST_F(MediaFixture, MsuPacksMustBeListedAndShorterThanSixtyFour) {
  // 64 characters and a terminator need 65 bytes. The name is in the host's list below, so its
  // refusal can come from the length alone.
  const std::string long_name(64, 'p');
  // The id comes first and the title second. "Orchestral" is a title, so selecting by it fails,
  // while the id "orchestral" is accepted.
  const HalcynLauncherCMsu1Pack packs[] = {{"orchestral", "Orchestral"}, {long_name.c_str(), "Long"}};
  host.offers_msu1 = 1;
  host.msu1_packs = packs;
  host.msu1_pack_count = 2;
  init();
  EXPECT_EQ(launcher_model_set_msu1_pack(m.get(), long_name.c_str()), 0);
  EXPECT_EQ(launcher_model_set_msu1_pack(m.get(), "Orchestral"), 0) << "exact name only";
  EXPECT_EQ(launcher_model_set_msu1_pack(m.get(), "orchestral"), 1);
  EXPECT_STREQ(m->settings.msu1_pack, "orchestral");
  // The empty name is not in the list but is accepted: it clears the selection.
  EXPECT_EQ(launcher_model_set_msu1_pack(m.get(), ""), 1);
  EXPECT_STREQ(m->settings.msu1_pack, "");
  m->settings.msu1_enabled = 1;
  launcher_model_toggle_msu1(m.get());
  EXPECT_EQ(m->settings.msu1_enabled, 0);
  launcher_model_set_msu1_dir(m.get(), "/music");
  EXPECT_STREQ(m->settings.msu1_dir, "/music");

  // The list pointer stays set and just the count drops to 0, so the lookup has to go by the
  // count.
  host.msu1_pack_count = 0;  // the game lists no packs
  init();
  EXPECT_EQ(launcher_model_set_msu1_pack(m.get(), "orchestral"), 0);
  EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
  launcher_model_set_audio_device(m.get(), "USB Headset");
  EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "USB Headset");
}

TEST_F(MediaFixture, SolarValuesAreTrimmedAndClamped) {
  init();
  launcher_model_set_solar_zip(m.get(), "12345");
  EXPECT_STREQ(m->settings.solar_zip, "") << "not offered";
  host.offers_solar = 1;
  init();
  // Spaces and tabs go from both ends, while the hyphen inside stays.
  launcher_model_set_solar_zip(m.get(), " \t 90210-1234 \t");
  EXPECT_STREQ(m->settings.solar_zip, "90210-1234");
  // Trimming comes first, then the cut to seven characters: "Deutschland" becomes "Deutsch".
  // Cutting first would have spent two of the seven on the leading spaces.
  launcher_model_set_solar_country(m.get(), "  Deutschland ");
  EXPECT_STREQ(m->settings.solar_country, "Deutsch");
  // One value below the range, one above and one inside: 50 rises to 300, 5000 falls to 1200 and
  // 800 is kept.
  struct Case {
    int in, out;
  } sun[] = {{50, 300}, {5000, 1200}, {800, 800}};
  for (const Case& c : sun) {
    launcher_model_set_solar_full_sun(m.get(), c.in);
    EXPECT_EQ(m->settings.solar_full_sun, c.out) << c.in;
  }
  // One step too many is held at the top level, 8; the source below is held at 1 in the same way.
  launcher_model_set_solar_manual_step(m.get(), 9);
  EXPECT_EQ(m->settings.solar_manual_level, 8);
  launcher_model_set_solar_source(m.get(), 7);
  EXPECT_EQ(m->settings.solar_source, 1);
}

TEST_F(MediaFixture, PlaystationMultitapDecidesColumnsAndPakPorts) {
  host.system_name = "PLAYSTATION";
  host.players = 4;
  // The host offers four pak ports, but while the multitap is off the model reports two, the same
  // as the visible players.
  host.host_pak_ports = 4;
  init();
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
  EXPECT_EQ(launcher_model_pak_ports(m.get()), 2);
  // The rest of the test toggles the multitap, so it stops here if there is none.
  ASSERT_EQ(launcher_model_multitap_available(m.get()), 1);
  launcher_model_toggle_multitap(m.get());
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 4);
  EXPECT_EQ(launcher_model_pak_ports(m.get()), 4);
  // Players count from 0. Switching the multitap off leaves two, so a selected player 3 must move
  // to 1, the last one still visible.
  m->config_player = 3;
  launcher_model_toggle_multitap(m.get());
  EXPECT_EQ(m->config_player, 1);
  host.default_pad_mode = 2;
  init();
  EXPECT_EQ(launcher_model_multitap_analog_available(m.get()), 0) << "digital pads only";

  // This system has no multitap to wait for, so the host's four players are visible at once.
  host.system_name = "SUPER NINTENDO";
  init();
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 4);
  EXPECT_EQ(launcher_model_multitap_available(m.get()), 0);
}

TEST_F(MediaFixture, RoomSizeAsksTheNetplayTableFirst) {
  FakeNetplayTable net;
  net.set_int("create_max_slots", 6);
  host.netplay_on = 1;
  host.netplay = &net.table;
  init();
  EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 1), 6);
  // The log keeps arguments as text, so the 1 passed above is found as "1".
  EXPECT_EQ(net.log.last("create_max_slots")->args[0], "1");
  // A table answer of 1 is too small for a room and is passed over; the host's four players count
  // instead.
  net.set_int("create_max_slots", 1);
  EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 0), 4) << "the player count";
  host.players = 1;
  // With the table off and one player, the size stops at the lower bound of 2. A null model gives
  // the same number.
  host.netplay_on = 0;
  init();
  EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 0), 2);
  EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, 0), 2);
}

TEST_F(MediaFixture, PasswordRecordCommitsTwelveDigitsOneToEight) {
  const std::string record = file("save.bin");
  host.password_record_file = record.c_str();
  host.password_record_offset = 3000;
  init();
  // The refused texts hold a 9, eleven digits, thirteen digits and a 0. Hyphens, spaces, tabs and
  // line ends between digits do not count, so the last text gives 8765-4321-8765.
  struct Case {
    const char* text;
    bool commits;
  } cases[] = {{"1234-5678-1234", true},  {"1234-5678-1239", false}, {"1234-5678-123", false},
               {"12345678 1234 1", false}, {"1234-0678-1234", false}, {" 8765 4321\t8765\r\n", true}};
  // Kept across the loop on purpose: a refused text must leave the password of the last accepted
  // one in place.
  std::string expected;
  for (const Case& c : cases) {
    launcher_model_password_commit(m.get(), c.text);
    if (c.commits) {
      std::string digits;
      for (const char* p = c.text; *p; p++)
        if (*p >= '1' && *p <= '8') digits += *p;
      expected = digits.substr(0, 4) + "-" + digits.substr(4, 4) + "-" + digits.substr(8, 4);
    }
    EXPECT_EQ(m->password_text, expected) << c.text;
  }
  // The record starts at 3000 and the file ends at 3022, so the record takes 22 bytes, 3000 to
  // 3021.
  EXPECT_EQ(std::filesystem::file_size(record), 3022u) << "grown to the record's end";
  init();
  EXPECT_EQ(m->password_text, expected) << "read back at start";

  // A broken check byte is not shown.
  LauncherBytes bytes = launcher_read_bytes(record);
  // 3021 is the record's last byte; flipping one bit leaves the stored digits alone but no longer
  // in step with their check.
  bytes[3021] ^= 1;
  launcher_write_bytes(record, bytes);
  launcher_model_password_reload(m.get());
  EXPECT_STREQ(m->password_text, "");

  const std::string plain = file("password.txt");
  // With no record file the plain text file takes over, and the rule of twelve digits no longer
  // applies: letters and a 9 are kept.
  host.password_record_file = nullptr;
  host.password_text_file = plain.c_str();
  init();
  launcher_model_password_commit(m.get(), "free text 9");
  EXPECT_STREQ(m->password_text, "free text 9");
}

TEST_F(MediaFixture, PaksLightGunAndOtherToggles) {
  host.system_name = "NINTENDO 64";
  init();
  ASSERT_EQ(launcher_model_pak_ports(m.get()), 4);
  snprintf(m->settings.tpak_rom[1], sizeof m->settings.tpak_rom[1], "%s", "/carts/red.gb");
  // State 0 means no choice was made, so a cartridge alone turns the pak on. Toggling writes -1 or
  // 1, which keeps a deliberate "off" distinct from 0.
  m->settings.tpak_state[1] = 0;
  EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 1), 1) << "on by default with a cartridge";
  launcher_model_toggle_tpak(m.get(), 1);
  EXPECT_EQ(m->settings.tpak_state[1], -1);
  launcher_model_toggle_tpak(m.get(), 1);
  EXPECT_EQ(m->settings.tpak_state[1], 1);
  launcher_model_clear_tpak(m.get(), 1);
  EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 1), 0);
  // Ports count from 0, so 4 is the first index past the four ports.
  EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 4), 0);

  host.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
  host.offers_zapper = 1;
  init();
  // Without bindings in the settings record the switches go to the NES
  // store's [zapper] section (keybinds.ini in the current folder).
  launcher_model_toggle_zapper_mouse(m.get());
  // The whole file is kept, so the last comparison can show that the toggles made with
  // binds_in_settings leave it alone.
  const std::string zapper = read_text("keybinds.ini");
  EXPECT_NE(zapper.find("[zapper]\nmouse = true\ncrosshair = false\n"), std::string::npos) << zapper;
  host.binds_in_settings = 1;
  init();
  launcher_model_toggle_zapper_crosshair(m.get());
  EXPECT_EQ(m->settings.zapper_crosshair, 1);
  launcher_model_toggle_zapper_crosshair(m.get());
  // Off is stored as -1, not 0, as with the transfer pak state.
  EXPECT_EQ(m->settings.zapper_crosshair, -1);
  EXPECT_EQ(read_text("keybinds.ini"), zapper);

  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 37) << "the preview";
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 9);
}

TEST_F(MediaFixture, PresetsAreAppliedThroughTheModsProvider) {
  // Static members convert to the plain function pointers the provider table holds. None of them
  // uses its context argument, so mods needs no context set.
  struct Presets {
    static int count(void*) { return 2; }
    static int get(void*, int i, HalcynLauncherCModPreset* out) {
      snprintf(out->id, sizeof out->id, "%s", i == 0 ? "vanilla" : "viz");
      return 1;
    }
    static const char* current(void*, HalcynLauncherCModPresetState*) { return ""; }
    // "viz" is listed but cannot be applied, which gives the model a failure to report.
    static int apply(void*, const char* id, HalcynLauncherCModPresetState*) { return strcmp(id, "vanilla") == 0; }
    // The provider gives no reason for the failure, so the status checked below must be the
    // model's own text.
    static const char* error(void*) { return ""; }
  };
  HalcynLauncherCModProvider mods{};
  mods.preset_count = Presets::count;
  mods.preset_get = Presets::get;
  mods.preset_current = Presets::current;
  mods.preset_apply = Presets::apply;
  mods.last_error = Presets::error;
  host.mod_provider = &mods;
  init();
  EXPECT_EQ(launcher_model_preset_count(m.get()), 2);
  EXPECT_EQ(launcher_model_apply_preset(m.get(), "vanilla"), 1);
  EXPECT_EQ(launcher_model_apply_preset(m.get(), "viz"), 0);
  EXPECT_STREQ(m->mods_status, "Unable to apply preset");
  // Cleared so that the next check can tell a new message from the old one. "other" is not listed,
  // and it fails without any text.
  m->mods_status[0] = 0;
  EXPECT_EQ(launcher_model_apply_preset(m.get(), "other"), 0);
  EXPECT_STREQ(m->mods_status, "");
  // No init follows: the model reads the provider through its pointer at each call. Without this
  // slot the count is 0, although preset_count would still answer 2.
  mods.preset_current = nullptr;
  EXPECT_EQ(launcher_model_preset_count(m.get()), 0);
}
