// The Genesis store: player sections of the settings file, the pad source
// forms, case-sensitive names, in-place section rewrites, bad files.
#include "launcher/binds/genesis_binds.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/launcher/binds/bind_test_util.h"

namespace {

using GenesisStore = LauncherFolderFixture;

struct Pad {
  int kind, index, direction;
};

// The fields start at 9, a value no check expects, so an output the store leaves unwritten cannot
// pass for a real 0 or 1.
Pad pad(int player, int input) {
  Pad p{9, 9, 9};
  hui_genesis_binds_get_pad("settings.ini", player, input, &p.kind, &p.index, &p.direction);
  return p;
}

TEST_F(GenesisStore, PadSourceFormsAndCaseSensitiveNames) {
  write_text("settings.ini",
             "[video]\nscale = 3\n[input.p1]\npad.Start = axis:5:-\npad.Mode = axis:5\npad.C = none\nkey.start = 40\n"
             "key.Up = 26\n[input.P2]\nkey.Up = 4\n");
  hui_genesis_binds_init("settings.ini");
  // Kind 2 is an axis and kind 0 is no source. The sign after the axis number gives the direction,
  // and an axis without one, as for Mode, counts as positive.
  EXPECT_EQ(pad(0, 7).kind, 2);
  EXPECT_EQ(pad(0, 7).index, 5);
  EXPECT_EQ(pad(0, 7).direction, -1);
  EXPECT_EQ(pad(0, 11).direction, 1);
  EXPECT_EQ(pad(0, 6).kind, 0);
  EXPECT_EQ(hui_genesis_binds_get_key("settings.ini", 0, 7), 40) << "the default: key.start is not key.Start";
  EXPECT_EQ(hui_genesis_binds_get_key("settings.ini", 0, 0), 26);
  EXPECT_EQ(hui_genesis_binds_get_key("settings.ini", 1, 0), 12) << "input.P2 is not a player section";
  EXPECT_EQ(pad(1, 4).index, 1);
  // Player indexes start at 0, so index 4 would be a fifth player and reads as unbound.
  EXPECT_EQ(hui_genesis_binds_get_key("settings.ini", 4, 0), 0);
}

TEST_F(GenesisStore, ChangesRewriteOnlyThePlayersSection) {
  write_text("settings.ini", "[video]\nscale = 3\n\n[input.p2]\n# mine\nkey.Up = 4\nforeign = 1\n\n[audio]\nvolume = 5\n");
  hui_genesis_binds_init("settings.ini");
  // Player index 1 is section input.p2, and input 7 is Start. Of the direction -3 only the sign is
  // kept, which is written as axis:5:-.
  hui_genesis_binds_set_pad("settings.ini", 1, 7, 2, 5, -3);
  const std::string text = read_text("settings.ini");
  // Searching backwards from position 0 can only match at the start, so this is a prefix check.
  // The existing lines keep their order, and the entries the section lacked follow foreign, ahead
  // of the blank line before [audio].
  EXPECT_EQ(text.rfind("[video]\nscale = 3\n\n[input.p2]\n# mine\nkey.Up = 4\nforeign = 1\nkey.Down = 14\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("key.Mode = 56\npad.Up = button:11\n"), std::string::npos) << "inserted after the last line";
  EXPECT_NE(text.find("pad.Start = axis:5:-\n"), std::string::npos);
  EXPECT_NE(text.find("pad.Mode = button:4\n\n[audio]\nvolume = 5\n"), std::string::npos);

  // The third player has no section yet, so the reset appends one at the end of the file after a
  // blank line. Its keys default to 0, while its pad entries get real defaults.
  hui_genesis_binds_reset("settings.ini", 2);
  const std::string reset = read_text("settings.ini");
  EXPECT_NE(reset.find("volume = 5\n\n[input.p3]\nkey.Up = 0\n"), std::string::npos) << reset;
  EXPECT_NE(reset.find("key.Mode = 0\npad.Up = button:11\n"), std::string::npos);
}

TEST_F(GenesisStore, NoFileCreatesOnlyTheChangedSection) {
  hui_genesis_binds_init("settings.ini");
  EXPECT_FALSE(std::filesystem::exists("settings.ini"));
  // The first change creates the file. The new section holds the player's full set, so Down is
  // written with its default 81 beside the changed Up.
  hui_genesis_binds_set_key("settings.ini", 0, 0, 26);
  const std::string text = read_text("settings.ini");
  EXPECT_EQ(text.rfind("[input.p1]\nkey.Up = 26\nkey.Down = 81\n", 0), 0u);
  EXPECT_EQ(text.find("[input.p2]"), std::string::npos);
  hui_genesis_binds_init("settings.ini");
  EXPECT_EQ(hui_genesis_binds_get_key("settings.ini", 0, 0), 26);
}

TEST_F(GenesisStore, BadFilesAreNotRewrittenFromNothing) {
  std::filesystem::create_directory("settings.ini");
  hui_genesis_binds_init("settings.ini");
  hui_genesis_binds_set_key("settings.ini", 0, 0, 26);
  EXPECT_TRUE(std::filesystem::is_directory("settings.ini"));
  // The change holds in memory even though it could not be saved over the directory.
  EXPECT_EQ(hui_genesis_binds_get_key("settings.ini", 0, 0), 26);

  const std::string junk = bind_file_junk(61, std::string(10000, 'g'));
  write_text("junk.ini", junk);
  hui_genesis_binds_init("junk.ini");
  // Nothing in the junk parses as a binding, so Up has its default 82, and loading leaves the
  // file's bytes as they were.
  EXPECT_EQ(hui_genesis_binds_get_key("junk.ini", 0, 0), 82);
  EXPECT_EQ(read_text("junk.ini"), junk);
}

}  // namespace
