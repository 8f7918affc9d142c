// The binding back end on the SNES profile: labels from a missing or
// partial game INI, the layout edit, hotkeys, pad profiles and pad
// assignment and bad files. What the game's readers make of the files the
// launcher writes is tested with the game (tests/game/launcher_settings_exchange_test.cpp).
#include "launcher/binds/launcher_binds.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/ini_cases.h"
#include "launcher/binds/keybinds.h"
#include "launcher/launcher_input.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/halcyn_launcher.h"
#include "tests/launcher/binds/bind_test_util.h"

namespace {

// Fixture for the SNES tests. They pass no store path, so the back end works on config.ini and
// keybinds.ini, named relative to the current folder. Four players are set because the SNES rows
// exist for players 1 to 4.
struct SnesBinds : BindsFolderFixture {
  void SetUp() override {
    BindsFolderFixture::SetUp();
    m->players = 4;
  }
  void load() { launcher_binds_load(m.get(), nullptr, nullptr); }
  // A value by the shared line rules (the first copy of the key).
  static std::string ini(const char* section, const char* key) {
    return ini_file_value("config.ini", section, key);
  }
  // Player 1's layout is under Controls and player 2's under ControlsP2.
  std::string layout(const char* key = "Controls") { return ini("GamepadMap", key); }
  std::string profile(const char* guid, const char* key) {
    // Starts empty, so a key for which nothing is written to the buffer reads as an empty string.
    char v[768] = "";
    snes_profile_get(guid, key, v, sizeof v);
    return v;
  }
};

// Labels in row order, which is not the order of the tokens in the file. The file has Back and
// Start after the four directions, so row 4 is the seventh token, row 8 the eleventh and row 9 the
// twelfth.
const char* const kDefaultPadLabels[12] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B",     "A",
                                           "Y",        "X",          "L1",         "R1",          "Start", "Back"};

TEST_F(SnesBinds, MissingIniShowsTheDefaultLabels) {
  load();
  for (int p = 0; p < 4; p++)
    for (int row = 0; row < 12; row++) EXPECT_STREQ(m->pad_labels[p][row], kDefaultPadLabels[row]) << p << " " << row;
  EXPECT_STREQ(m->key_labels[0][0], "Up");
  EXPECT_STREQ(m->key_labels[0][4], "X") << "row A is keyboard index 0";
  EXPECT_STREQ(m->key_labels[3][11], "Right Shift");
  EXPECT_STREQ(m->pad_labels[4][0], "") << "player 5 has no rows";
  EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");
  EXPECT_STREQ(m->hotkey_labels[7], "Keypad +");
  EXPECT_STREQ(m->hotkey_labels[5], "") << "no default, no entry";
  EXPECT_FALSE(std::filesystem::exists("config.ini")) << "loading writes nothing";
}

TEST_F(SnesBinds, PartialLayoutKeepsDefaultsAndTheNextEditWritesTwelveTokens) {
  // The line packs several reading rules together: the section and key match in any case, a
  // commented line is no setting, the first copy of a key wins, and text from '#' on is dropped.
  // What is left is A, an empty token and X.
  write_text("config.ini", "[gamepadmap]\n# Controls = Y\ncontrols = A, , X # not a token\nControls = B\n");
  load();
  EXPECT_STREQ(m->pad_labels[0][0], "A");
  // An empty token means unbound, while a token missing at the end keeps its default. That is why
  // row 1 is unbound but row 3 still shows D-Pad Right.
  EXPECT_STREQ(m->pad_labels[0][1], "(unbound)");
  EXPECT_STREQ(m->pad_labels[0][2], "X");
  EXPECT_STREQ(m->pad_labels[0][3], "D-Pad Right");
  EXPECT_STREQ(m->pad_labels[0][11], "Back");
  EXPECT_STREQ(m->pad_labels[1][0], "D-Pad Up");

  // Button 9 is the left shoulder, written as Lb in the eleventh place. The edit also fills in the
  // tokens the user left out and keeps the empty one, so the second row stays unbound.
  launcher_binds_set_pad_button(m.get(), 1, 8, 1, 9, 0);
  EXPECT_EQ(layout(), "A, , X, DpadRight, Back, Start, B, A, Y, X, Lb, Rb");
  EXPECT_STREQ(m->pad_labels[0][8], "L1");
  // Axis 5, the right trigger, is accepted as if it were a button and stored as R2.
  launcher_binds_set_pad_button(m.get(), 1, 9, 2, 5, 1);
  EXPECT_EQ(layout(), "A, , X, DpadRight, Back, Start, B, A, Y, X, Lb, R2");
  EXPECT_STREQ(m->pad_labels[0][9], "R2");

  // The layout holds button names, so inputs without a token are refused. Comparing the whole file
  // shows that a refused edit does not rewrite it.
  const std::string before = read_text("config.ini");
  launcher_binds_set_pad_button(m.get(), 1, 9, 2, 0, 1);   // a stick axis
  launcher_binds_set_pad_button(m.get(), 1, 9, 2, 4, -1);  // the left trigger, negative
  launcher_binds_set_pad_button(m.get(), 1, 9, 1, 15, 0);  // no such button
  EXPECT_EQ(read_text("config.ini"), before);
  EXPECT_STREQ(m->pad_labels[0][9], "R2");

  // Kind 0 unbinds. The token becomes empty but its comma stays; without it the other eleven would
  // move up one place.
  launcher_binds_set_pad_button(m.get(), 2, 0, 0, 0, 0);
  EXPECT_EQ(layout("ControlsP2"), ", DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb");
  EXPECT_STREQ(m->pad_labels[1][0], "(unbound)");
  // The reset writes all twelve defaults out instead of removing the key.
  launcher_binds_reset_player(m.get(), 2);
  EXPECT_EQ(layout("ControlsP2"), "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb");
}

// Known tokens match in any case, and Lb and L1 share one label. A token without a label of its
// own is shown as it was typed, so a stays small.
TEST_F(SnesBinds, TokenLabels) {
  const struct {
    const char* token;
    const char* label;
  } cases[] = {{"dpadleft", "D-Pad Left"}, {"LB", "L1"}, {"l1", "L1"}, {"R1", "R1"}, {"Guide", "Guide"},
               {"l2", "L2"},               {"a", "a"},   {"Turbo", "Turbo"}, {"", "(unbound)"}};
  for (const auto& c : cases) {
    char out[32];
    launcher_binds_token_label(c.token, out, sizeof out);
    EXPECT_STREQ(out, c.label) << c.token;
  }
}

TEST_F(SnesBinds, KeyboardRowsGoToTheKeyboardStore) {
  load();
  // The row on the page and the index in the keyboard store differ: row 4 is index 0. The pad
  // layout has a third order.
  launcher_binds_set_button(m.get(), 1, 4, 44);  // row A
  EXPECT_EQ(halcynui_keybinds_get_button(1, 0), 44);
  EXPECT_STREQ(m->key_labels[0][4], "Space");
  EXPECT_NE(read_text("keybinds.ini").find("[player1]\na       = Space\n"), std::string::npos);
  // keybinds.ini names keys only: a mouse button there would come back
  // unbound on the next start, so it is not saved and the key stays.
  const int right = halcynui_keybinds_get_button(1, 11);
  launcher_binds_set_button(m.get(), 1, 11, 514);
  EXPECT_STREQ(m->key_labels[0][11], "Not saved");
  EXPECT_EQ(halcynui_keybinds_get_button(1, 11), right);
  EXPECT_EQ(read_text("keybinds.ini").find("right   = None"), std::string::npos) << "the file keeps the key";
  // 0 is accepted where 514 was refused, because the file can hold an unbound row as None.
  launcher_binds_set_button(m.get(), 1, 10, 0);
  EXPECT_STREQ(m->key_labels[0][10], "(unbound)");
  launcher_binds_reset_player(m.get(), 1);
  EXPECT_STREQ(m->key_labels[0][4], "X");
}

// A binding whose file cannot be written (a folder stands at its path):
// the label says "Not saved" instead of the new key, the old key stays
// bound, the reason waits for the header line, and the file's place is
// left alone. The same for a pad button and a hotkey in config.ini. The
// labels keep saying so through the refreshes a page makes every frame and
// a reload; the rows beside them keep their keys. Once the path is free the
// next change is saved and labelled.
TEST_F(SnesBinds, AFailedWriteShowsInTheLabelAndKeepsTheOldBinding) {
  load();
  // The error is held outside the fixture's model, so it is cleared here and again at the end to
  // keep it out of other tests.
  launcher_ini_clear_error();
  // A file left at this path would make create_directory throw; remove does nothing if there is
  // none.
  std::filesystem::remove("keybinds.ini");
  std::filesystem::create_directory("keybinds.ini");
  std::filesystem::create_directory("config.ini");
  const int old = halcynui_keybinds_get_button(1, 0);
  launcher_binds_set_button(m.get(), 1, 4, 44);  // row A
  EXPECT_STREQ(m->key_labels[0][4], "Not saved");
  EXPECT_EQ(halcynui_keybinds_get_button(1, 0), old) << "the file's key stays bound";
  EXPECT_STREQ(launcher_ini_last_error(), "not saved: keybinds.ini is not a regular file") << "a folder is left as it is";
  launcher_binds_set_pad_button(m.get(), 1, 8, 1, 0, 0);
  EXPECT_STREQ(m->pad_labels[0][8], "Not saved");
  launcher_binds_set_hotkey(m.get(), 15, SDLK_F5, 0);
  EXPECT_STREQ(m->hotkey_labels[15], "Not saved");
  EXPECT_TRUE(std::filesystem::is_directory("keybinds.ini"));
  EXPECT_TRUE(std::filesystem::is_directory("config.ini"));
  // The first pass refreshes the labels, the second reloads everything. The neighbouring rows are
  // checked so that a mark put on a whole player or on the whole hotkey list would fail.
  for (int i = 0; i < 2; i++) {
    if (i == 0) launcher_binds_refresh(m.get());
    else launcher_binds_load(m.get(), nullptr, nullptr);
    EXPECT_STREQ(m->key_labels[0][4], "Not saved") << i;
    EXPECT_STREQ(m->pad_labels[0][8], "Not saved") << i;
    EXPECT_STREQ(m->hotkey_labels[15], "Not saved") << i;
    EXPECT_STRNE(m->key_labels[0][5], "Not saved") << i;
    EXPECT_STRNE(m->pad_labels[0][9], "Not saved") << i;
    EXPECT_STRNE(m->hotkey_labels[14], "Not saved") << i;
  }

  // remove deletes a folder only when it is empty, so these two lines also show that nothing was
  // written inside.
  std::filesystem::remove("keybinds.ini");
  std::filesystem::remove("config.ini");
  launcher_binds_set_button(m.get(), 1, 4, 44);
  EXPECT_STREQ(m->key_labels[0][4], "Space");
  EXPECT_EQ(halcynui_keybinds_get_button(1, 0), 44);
  launcher_binds_set_pad_button(m.get(), 1, 8, 1, 0, 0);
  EXPECT_STREQ(m->pad_labels[0][8], "A");
  launcher_binds_set_hotkey(m.get(), 15, SDLK_F5, 0);
  EXPECT_STREQ(m->hotkey_labels[15], "F5");
  launcher_binds_refresh(m.get());
  EXPECT_STREQ(m->key_labels[0][4], "Space") << "saved: the mark is gone";
  EXPECT_STREQ(m->pad_labels[0][8], "A");
  launcher_ini_clear_error();
}

// A player number above 4 must be ignored by each of these calls, not clamped to player 4 or used
// as an index.
TEST_F(SnesBinds, PlayerFiveDoesNothing) {
  load();
  // The fill shows whether a refresh writes to these labels. It leaves no terminating zero, so the
  // check below reads a single character and not a string.
  memset(m->key_labels[4], 'q', sizeof m->key_labels[4]);
  const std::string keys = read_text("keybinds.ini");
  launcher_binds_set_button(m.get(), 5, 0, 44);
  launcher_binds_set_pad_button(m.get(), 5, 0, 1, 0, 0);
  launcher_binds_reset_player(m.get(), 5);
  launcher_binds_refresh(m.get());
  EXPECT_EQ(m->key_labels[4][0][0], 'q');
  EXPECT_EQ(read_text("keybinds.ini"), keys);
  EXPECT_FALSE(std::filesystem::exists("config.ini"));
}

TEST_F(SnesBinds, PadProfilesApplySaveRenameAndDelete) {
  const char* guid = "030000005e0400008e02000010010000";
  // The profile holds only two tokens, a commented-out copy that must not be read, and an inline
  // comment that must survive later writes.
  write_text("config.ini", "[Controller." + std::string(guid) +
                               "]\n; Controls = Y\nControls = A, B # kept\nName = Desk Pad\n[GamepadMap]\n");
  load();
  launcher_model_set_source(m.get(), 0, 2, 3, "Xbox Pad", guid);
  // 55 differs from the default of 10, so the check shows that applying a profile without a
  // Deadzone sets the default and does not leave the old value.
  m->settings.deadzone[0] = 55;
  launcher_binds_apply_snes_pad_profile(m.get(), 1);
  EXPECT_EQ(m->settings.deadzone[0], 10) << "no Deadzone";
  EXPECT_EQ(layout(), "A, B") << "Controls becomes the layout unchanged (the game reader stops at '#')";
  EXPECT_STREQ(m->pad_display_name[0], "Desk Pad");
  EXPECT_STREQ(m->pad_labels[0][1], "B");
  EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 1);

  // Deadzone is a percentage kept within 0 to 100 on reading: 250 becomes 100, -5 becomes 0 and 42
  // stays.
  for (const auto& dz : {std::pair<const char*, int>{"250", 100}, {"-5", 0}, {"42", 42}}) {
    launcher_ini_kv_write("config.ini", ("Controller." + std::string(guid)).c_str(), "Deadzone", dz.first);
    launcher_binds_apply_snes_pad_profile(m.get(), 1);
    EXPECT_EQ(m->settings.deadzone[0], dz.second) << dz.first;
  }

  // The limit holds on saving too, so 130 is stored as 100.
  m->settings.deadzone[0] = 130;
  // Row 4 gets Y, the seventh token. The layout was just "A, B", so the saved profile shows the
  // two kept tokens, the new one and defaults for the rest.
  launcher_binds_set_pad_button(m.get(), 1, 4, 1, 3, 0);
  launcher_binds_save_snes_gamepad(m.get(), 1);
  EXPECT_EQ(profile(guid, "Controls"), "A, B, DpadLeft, DpadRight, Back, Start, Y, A, Y, X, Lb, Rb");
  EXPECT_EQ(profile(guid, "Deadzone"), "100");
  EXPECT_EQ(profile(guid, "Name"), "Desk Pad");

  launcher_binds_rename_snes_gamepad(m.get(), 1, "");
  launcher_binds_rename_snes_gamepad(m.get(), 1, "Couch Pad");
  EXPECT_EQ(profile(guid, "Name"), "Couch Pad");
  EXPECT_EQ(profile(guid, "NameCustom"), "1");
  EXPECT_STREQ(m->pad_display_name[0], "Couch Pad");

  // Deletion empties the values and leaves the section standing. Whether a profile exists
  // therefore cannot be told from the section header alone.
  launcher_binds_delete_snes_gamepad(m.get(), 1);
  EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 0);
  EXPECT_EQ(profile(guid, "NameCustom"), "0");
  const std::string text = read_text("config.ini");
  EXPECT_NE(text.find("[Controller." + std::string(guid) + "]"), std::string::npos);
  EXPECT_NE(text.find("Controls =  # kept\n"), std::string::npos) << "the keys remain, with their comments";
  EXPECT_STREQ(m->pad_display_name[0], "Couch Pad") << "the model is not changed";

  // Applying the emptied profile works like applying one without a Deadzone: the value returns to
  // 10.
  launcher_binds_apply_snes_pad_profile(m.get(), 1);
  EXPECT_EQ(m->settings.deadzone[0], 10);
  EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 5), 0);
}

TEST_F(SnesBinds, TwoGamepadPlayersAndOnePadTheLowerPlayerGetsIt) {
  const char* guid = "03000000aaaa0000bbbb000000000000";
  write_text("config.ini", "[Controller." + std::string(guid) + "]\nName = Profile Name\nDeadzone = 30\n");
  load();
  // Both players want a gamepad but neither has a GUID, and only one of the two listed pads can be
  // matched.
  m->settings.source[0] = m->settings.source[1] = 2;
  LauncherGamepadInfo pads[2] = {};
  pads[0].instance_id = 9;
  snprintf(pads[0].name, sizeof pads[0].name, "Nameless");  // listed without a GUID: never taken
  pads[1].instance_id = 4;
  snprintf(pads[1].name, sizeof pads[1].name, "Own Name");
  snprintf(pads[1].guid, sizeof pads[1].guid, "%s", guid);
  launcher_binds_hydrate_snes_pad_names(m.get(), pads, 2);
  EXPECT_STREQ(m->settings.pad_guid[0], guid);
  EXPECT_EQ(m->pad_device_index[0], 4);
  EXPECT_STREQ(m->pad_display_name[0], "Profile Name");
  EXPECT_EQ(m->settings.deadzone[0], 30) << "the pad's profile is applied";
  // Unlike on the PlayStation profile, a pad is not shared here: player 2 stays on the gamepad
  // source without one.
  EXPECT_STREQ(m->settings.pad_guid[1], "");
  EXPECT_EQ(m->settings.source[1], 2);

  // Without a profile name the connected pad names the player.
  write_text("config.ini", "");
  // Cleared so that the next call has to find the index again from the GUID that player 1 already
  // holds.
  m->pad_device_index[0] = 0;
  launcher_binds_hydrate_snes_pad_names(m.get(), pads, 2);
  EXPECT_STREQ(m->pad_display_name[0], "Own Name");
  EXPECT_EQ(m->pad_device_index[0], 4);
  // With no pads connected the last name is kept; it is not replaced by a fallback made from the
  // GUID.
  launcher_binds_hydrate_snes_pad_names(m.get(), nullptr, 0);
  EXPECT_STREQ(m->pad_display_name[0], "Own Name");
}

TEST_F(SnesBinds, AnUnreadableIniGivesDefaultsAndIsNotReplaced) {
  // A folder at the file's path can be neither read nor replaced. Labels come from the defaults,
  // while the edit below must report its failure.
  std::filesystem::create_directory("config.ini");
  load();
  EXPECT_STREQ(m->pad_labels[0][8], "L1");
  launcher_binds_set_pad_button(m.get(), 1, 8, 1, 0, 0);
  EXPECT_STREQ(m->pad_labels[0][8], "Not saved") << "the label says the write failed";
  EXPECT_TRUE(std::filesystem::is_directory("config.ini"));
  launcher_model_set_source(m.get(), 0, 2, 0, "Pad", "0300ff");
  launcher_binds_apply_snes_pad_profile(m.get(), 1);
  EXPECT_EQ(m->settings.deadzone[0], 10);
  EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 0);

  std::filesystem::remove("config.ini");
  // The long value is nothing but commas. If the line were read in part, its empty tokens would
  // unbind the rows and the first would show "(unbound)" instead of its default.
  const std::string junk = bind_file_junk(131, "[GamepadMap]\nControls = " + std::string(10000, ','));
  write_text("config.ini", junk);
  load();
  EXPECT_STREQ(m->pad_labels[0][0], "D-Pad Up") << "a line longer than any settings line is skipped whole";
  EXPECT_EQ(read_text("config.ini"), junk);
}

}  // namespace
