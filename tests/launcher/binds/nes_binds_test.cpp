// The NES store: the created file, camera keys added to an older file, the
// Zapper switches, case-exact sections, and bad files.
#include "launcher/binds/nes_binds.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/launcher/binds/bind_test_util.h"

namespace {

using NesStore = LauncherFolderFixture;

// Unlike the N64 store, this one writes its file at init. Players 1 and 2 get sections; player 3
// has none and reads as 0, unbound, until a first change adds one.
TEST_F(NesStore, NoFileCreatesPlayersOneAndTwoAndTheRuntimeSections) {
  hui_nes_binds_init("keybinds.ini");
  const std::string text = read_text("keybinds.ini");
  EXPECT_EQ(text.rfind("# NES Controller Keybinds\n", 0), 0u);
  EXPECT_NE(text.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"), std::string::npos);
  EXPECT_NE(text.find("[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\n"), std::string::npos);
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  EXPECT_NE(text.find("mouse = true\n"), std::string::npos);
  EXPECT_NE(text.find("[camera]\n# Optional Bralith/3D camera keys."), std::string::npos);
  EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);
  EXPECT_NE(text.find("[gamepad2]\na = a,b\n"), std::string::npos);
  EXPECT_EQ(hui_nes_binds_get("keybinds.ini", 2, 0), 0);

  // Player index 2 is player 3, and input 4 is a.
  hui_nes_binds_set("keybinds.ini", 2, 4, 44);
  EXPECT_NE(read_text("keybinds.ini").find("[player3]\na = Space\n"), std::string::npos);
  hui_nes_binds_reset("keybinds.ini", 2);
  const std::string reset = read_text("keybinds.ini");
  const size_t at = reset.find("[player3]\n");
  // substr runs to the end of the text, so the comparison also requires player 3's section to be
  // the last one, with no key left over from the change above.
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(reset.substr(at), "[player3]\na = None\nup = None\ndown = None\nleft = None\nright = None\nb = None\n"
                              "start = None\nselect = None\n");
}

TEST_F(NesStore, AnOlderFileGainsTheCameraKeysAndKeepsItsOwn) {
  // Key names match in any case but section names must match exactly, so Tab under [Player1] is
  // not read. For the switches, Yes counts as on, while the word on leaves the crosshair at 0.
  write_text("keybinds.ini",
             "[player2]\nA = Space\n[Player1]\na = Tab\n[zapper]\nmouse = Yes\ncrosshair = on\n[gamepad1]\na = b\n");
  hui_nes_binds_init("keybinds.ini");
  EXPECT_EQ(hui_nes_binds_get("keybinds.ini", 1, 4), 44);
  EXPECT_EQ(hui_nes_binds_get("keybinds.ini", 0, 4), 29) << "Player1 is not a section of this store";
  int mouse = -1, crosshair = -1;
  hui_nes_zapper_get("keybinds.ini", &mouse, &crosshair);
  EXPECT_EQ(mouse, 1);
  EXPECT_EQ(crosshair, 0);
  const std::string text = read_text("keybinds.ini");
  // The old text must still stand unchanged at the start; what init adds comes after it.
  EXPECT_EQ(text.rfind("[player2]\nA = Space\n[Player1]\na = Tab\n[zapper]\nmouse = Yes\ncrosshair = on\n[gamepad1]\na = b\n", 0), 0u);
  EXPECT_NE(text.find("[camera]\nlook_up = Keypad 8\n"), std::string::npos);
  int count = 0;
  for (size_t at = 0; (at = text.find(" = Keypad", at)) != std::string::npos; at++) count++;
  EXPECT_EQ(count, 12);

  // A key set to None counts as present, so init must not put the default back over the user's
  // choice to unbind it.
  write_text("keybinds.ini", "[camera]\nzoom_in = None\n");
  hui_nes_binds_init("keybinds.ini");
  EXPECT_EQ(hui_nes_camera_bind_get("keybinds.ini", 6), 0);
  EXPECT_NE(read_text("keybinds.ini").find("zoom_in = None\n"), std::string::npos);
  hui_nes_camera_bind_set("keybinds.ini", 6, 44);
  EXPECT_NE(read_text("keybinds.ini").find("zoom_in = Space\n"), std::string::npos);
  hui_nes_camera_bind_set("keybinds.ini", 12, 44);
  hui_nes_camera_bind_reset("keybinds.ini");
  EXPECT_EQ(hui_nes_camera_bind_get("keybinds.ini", 6), 87);

  // The 5 comes back as 1. The init in between reads the file again, so the values checked are the
  // saved ones.
  hui_nes_zapper_set("keybinds.ini", 0, 5);
  hui_nes_binds_init("keybinds.ini");
  hui_nes_zapper_get("keybinds.ini", &mouse, &crosshair);
  EXPECT_EQ(mouse, 0);
  EXPECT_EQ(crosshair, 1);
}

TEST_F(NesStore, BadFilesLoadAsDefaultsAndAreKept) {
  const std::string junk = bind_file_junk(97, std::string(10000, 'k'));
  write_text("keybinds.ini", junk);
  hui_nes_binds_init("keybinds.ini");
  EXPECT_EQ(hui_nes_binds_get("keybinds.ini", 0, 4), 29);
  EXPECT_EQ(read_text("keybinds.ini"), junk);

  std::filesystem::create_directory("dir.ini");
  hui_nes_binds_init("dir.ini");
  // Nothing can be written over a folder, yet the new key is in force in memory. The SNES keyboard
  // store differs: there a failed write keeps the old key.
  hui_nes_binds_set("dir.ini", 0, 0, 4);
  EXPECT_TRUE(std::filesystem::is_directory("dir.ini"));
  EXPECT_EQ(hui_nes_binds_get("dir.ini", 0, 0), 4);
}

}  // namespace
