// The binding back end on the other consoles' profiles, over files in a
// temporary folder: the routes to each store, PlayStation pad matching,
// preparation and profile deletion, N64 pad bindings, the NES camera and
// light gun, and the fallback pad names.
#include <gtest/gtest.h>

#include <string>

#include "launcher/binds/gb_binds.h"
#include "launcher/binds/genesis_binds.h"
#include "launcher/binds/n64_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_input.h"
#include "launcher/binds/pad_binds.h"
#include "tests/launcher/binds/bind_test_util.h"

namespace {

// Fixture for the tests that pass an explicit store path. The store sits in a subfolder, so a file
// that a back end puts beside it, such as input.ini, lands in work/binds too. The path is built
// before SetUp runs; the folder itself exists only after SetUp.
struct OtherBinds : BindsFolderFixture {
  std::string store = file("work/binds/keybinds.ini");
  void SetUp() override {
    BindsFolderFixture::SetUp();
    std::filesystem::create_directories(file("work/binds"));
    m->players = 2;
  }
  // Can be called again in one test to read the store afresh or to switch console. A failed ASSERT
  // in this helper returns from the helper alone, so the calling test would go on without a
  // profile.
  void load(const char* system) {
    m->profile = launcher_profile_for_system(system);
    ASSERT_NE(m->profile, nullptr) << system;
    launcher_binds_load(m.get(), nullptr, store.c_str());
  }
  static LauncherGamepadInfo pad(uint32_t id, const char* name, const char* guid) {
    LauncherGamepadInfo p = {};
    p.instance_id = id;
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
  }
};

// 32 characters long; its last eight, 10010000, are what the fallback name shows.
const char* const kGuid = "030000005e0400008e02000010010000";

// A short id is shown whole, a long one as an ellipsis and its last eight characters, and an empty
// one leaves the bare word without a trailing space.
TEST(FallbackNames, ByGuidLength) {
  char out[64];
  launcher_binds_fallback_name("0300", out, sizeof out);
  EXPECT_STREQ(out, "Controller 0300");
  launcher_binds_fallback_name(kGuid, out, sizeof out);
  // The literal is split after \xA6 because a hex escape takes every hex digit that follows, and
  // the 1 of 10010000 would become part of it.
  EXPECT_STREQ(out, "Controller \xE2\x80\xA6" "10010000");
  launcher_binds_fallback_name("", out, sizeof out);
  EXPECT_STREQ(out, "Controller");
}

TEST_F(OtherBinds, PsxKeysRouteToBothSlotsAndPadsToTheSiblingStore) {
  load("PLAYSTATION");
  EXPECT_TRUE(std::filesystem::exists(file("work/binds/input.ini"))) << "the pad store beside the bind store";
  EXPECT_STREQ(m->key_labels[0][6], "X");
  EXPECT_STREQ(m->pad_labels[7][6], "a");
  // Players count from 1 in this call and from 0 in the label arrays, so player 2 is index 1.
  // Codes are SDL scancodes: 44 is Space and 27 is X. The first key replaces the main slot, the
  // second fills the other slot, and both share one line of the file.
  launcher_binds_set_button(m.get(), 2, 6, 44);
  launcher_binds_set_button_slot(m.get(), 2, 6, 1, 27);
  EXPECT_STREQ(m->key_labels[1][6], "Space");
  EXPECT_STREQ(m->alt_key_labels[1][6], "X");
  EXPECT_NE(read_text(store).find("cross     = Space, X\n"), std::string::npos);

  // The pad must be assigned before the edit: the pad store is looked up by GUID, and the name
  // given here is what the store returns below.
  launcher_model_set_source(m.get(), 0, 2, 3, "Pad", kGuid);
  // Kind 1 is a button, and button 3 is Y in SDL's numbering.
  launcher_binds_set_pad_button(m.get(), 1, 6, 1, 3, 0);
  EXPECT_STREQ(m->pad_labels[0][6], "y");
  char name[64];
  hui_psx_pad_binds_name(file("work/binds/input.ini").c_str(), kGuid, name, sizeof name);
  EXPECT_STREQ(name, "Pad") << "the display name is remembered";
  launcher_binds_reset_player(m.get(), 1);
  EXPECT_STREQ(m->pad_labels[0][6], "a");
}

TEST_F(OtherBinds, TwoPsxPlayersShareOnePadAndPreparationSavesBoth) {
  load("PLAYSTATION");
  // Source 2 is a gamepad and source 1 the keyboard. Neither player has a GUID yet, so the first
  // sync has to choose one for both.
  m->settings.source[0] = m->settings.source[1] = 2;
  const LauncherGamepadInfo pads[1] = {pad(7, "Gamepad", kGuid)};
  launcher_binds_sync_psx_pad_sources(m.get(), pads, 1);
  EXPECT_STREQ(m->settings.pad_guid[0], kGuid);
  EXPECT_STREQ(m->settings.pad_guid[1], kGuid) << "every pad taken: the first of the list";
  launcher_binds_sync_psx_pad_sources(m.get(), pads, 1);
  EXPECT_EQ(m->pad_device_index[1], 7);
  EXPECT_STREQ(m->pad_display_name[1], "Gamepad") << "a pad named Gamepad names nobody";
  // With no pad connected the GUID stays, which is why the name can still be made from its end,
  // while the device index goes back to 0.
  launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
  EXPECT_STREQ(m->pad_display_name[1], "Controller \xE2\x80\xA6" "10010000");
  EXPECT_EQ(m->pad_device_index[1], 0);

  // Emptying both GUIDs makes the preparation match the pads again before it saves. Both players
  // then share one stored record, so the known count is 1, and player 2's deadzone of 140 is
  // stored as 100.
  m->settings.pad_guid[0][0] = m->settings.pad_guid[1][0] = 0;
  m->settings.deadzone[1] = 140;
  const LauncherGamepadInfo named[1] = {pad(9, "Arcade Stick", kGuid)};
  launcher_binds_prepare_psx_launch(m.get(), named, 1);
  EXPECT_STREQ(m->settings.pad_guid[1], kGuid);
  EXPECT_STREQ(m->pad_display_name[1], "Arcade Stick");
  EXPECT_EQ(launcher_binds_psx_known_count(), 1);
  char guid[40], name[64];
  ASSERT_EQ(launcher_binds_psx_known_at(0, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(name, "Arcade Stick");
  EXPECT_EQ(hui_psx_pad_binds_deadzone(file("work/binds/input.ini").c_str(), kGuid), 100);

  // Without pads a player takes a pad the store knows.
  m->settings.pad_guid[0][0] = 0;
  launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
  EXPECT_STREQ(m->settings.pad_guid[0], "") << "the only known pad is held by player 2";
  // Going to the keyboard and back to a gamepad with no name or GUID makes player 2 let go of its
  // pad. The next sync serves player 1 first and finds the known pad free.
  launcher_model_set_source(m.get(), 1, 1, 0, nullptr, nullptr);
  launcher_model_set_source(m.get(), 1, 2, 0, nullptr, nullptr);
  launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
  EXPECT_STREQ(m->settings.pad_guid[0], kGuid);
  EXPECT_STREQ(m->pad_display_name[0], "Arcade Stick");
}

TEST_F(OtherBinds, DeletingAPsxProfileSetsEveryPlayerOnItToKeyboard) {
  load("PLAYSTATION");
  // Four players, so that player 3 counts. Players 1 and 3 share one pad and player 2 holds
  // another, which must survive the deletion.
  m->players = 4;
  launcher_model_set_source(m.get(), 0, 2, 1, "Pad", kGuid);
  launcher_model_set_source(m.get(), 2, 2, 1, "Pad", kGuid);
  launcher_model_set_source(m.get(), 1, 2, 2, "Other", "0300bbbb");
  launcher_binds_rename_psx_gamepad(m.get(), 1, "");
  EXPECT_STREQ(m->pad_display_name[0], "Pad") << "an empty name does nothing";
  launcher_binds_rename_psx_gamepad(m.get(), 1, "Mine");
  EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuid), 1);
  EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
  // 33 is saved, wiped from the model and then applied, so the value that comes back can only be
  // the stored one. The apply call takes a player index from 0, unlike the save and rename calls
  // beside it, which count from 1.
  m->settings.deadzone[0] = 33;
  launcher_binds_save_psx_gamepad(m.get(), 1);
  m->settings.deadzone[0] = 0;
  launcher_binds_apply_psx_pad_profile(m.get(), 0);
  EXPECT_EQ(m->settings.deadzone[0], 33);
  EXPECT_STREQ(m->pad_display_name[0], "Mine");

  // Deleting through player 3 also releases player 1, because the profile belongs to the GUID.
  // Player 2's pad was assigned but not saved, so no known pad remains.
  launcher_binds_delete_psx_gamepad(m.get(), 3);
  for (int p : {0, 2}) {
    EXPECT_EQ(m->settings.source[p], 1) << p;
    EXPECT_STREQ(m->settings.pad_guid[p], "");
    EXPECT_STREQ(m->pad_display_name[p], "");
  }
  EXPECT_EQ(m->settings.source[1], 2);
  EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

TEST_F(OtherBinds, N64KeysFieldsAndPadBindings) {
  load("NINTENDO 64");
  EXPECT_STREQ(m->key_labels[0][0], "X");
  EXPECT_STREQ(m->pad_labels[0][2], "lefttrigger+");
  // Player 3's key is read back from device 0, the keyboard. Kind 1 is a key.
  launcher_binds_set_button(m.get(), 3, 10, 44);
  int kind = 0, code = 0;
  hui_n64_binds_get(store.c_str(), 0, 10, 0, &kind, &code);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(code, 44);
  EXPECT_STREQ(m->key_labels[2][10], "Space") << "the keyboard device is shared";

  launcher_model_set_source(m.get(), 0, 2, 0, "Pad", kGuid);
  // Axis 5 in the positive direction is stored on device 1 as kind 3 with code 5; kind 4 is the
  // negative direction.
  launcher_binds_set_pad_button(m.get(), 1, 2, 2, 5, 1);
  EXPECT_STREQ(m->pad_labels[0][2], "righttrigger+");
  hui_n64_binds_get(store.c_str(), 1, 2, 0, &kind, &code);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(code, 5);
  launcher_binds_set_field(m.get(), 1, 2, 1, 4, 1);
  hui_n64_binds_get(store.c_str(), 1, 2, 1, &kind, &code);
  EXPECT_EQ(kind, 4) << "a gamepad player's non-key field goes to the gamepad device";
  launcher_binds_reset_player(m.get(), 1);
  hui_n64_binds_get(store.c_str(), 1, 2, 0, &kind, &code);
  EXPECT_EQ(code, 4);
  EXPECT_STREQ(m->pad_labels[0][2], "lefttrigger+");

  // Deleting the profile moves the player from the gamepad back to the keyboard.
  launcher_binds_save_n64_gamepad(m.get(), 1);
  launcher_binds_delete_n64_gamepad(m.get(), 1);
  EXPECT_EQ(m->settings.source[0], 1);
}

TEST_F(OtherBinds, NesCameraAndLightGun) {
  load("NINTENDO ENTERTAINMENT SYSTEM");
  EXPECT_EQ(m->zapper_mouse_on, 1);
  EXPECT_STREQ(m->camera_labels[0], "Keypad 8");
  EXPECT_STREQ(m->key_labels[0][4], "Z");
  launcher_binds_set_camera(m.get(), 12, 44);
  // Code 0 unbinds the row; the reset then brings its default key back.
  launcher_binds_set_camera(m.get(), 3, 0);
  EXPECT_STREQ(m->camera_labels[3], "(unbound)");
  launcher_binds_reset_camera(m.get());
  EXPECT_STREQ(m->camera_labels[3], "Keypad 6");
  // This call takes no model, so the test loads again to see the new switches there.
  launcher_binds_set_zapper(0, 1);
  load("NINTENDO ENTERTAINMENT SYSTEM");
  EXPECT_EQ(m->zapper_mouse_on, 0);
  EXPECT_EQ(m->zapper_crosshair_on, 1);

  m->binds_in_settings = 1;
  m->settings.zapper_mouse = -1;
  m->settings.zapper_crosshair = 0;
  // The labels are blanked first, so a label written by the load or by the camera call after it
  // would show.
  memset(m->camera_labels, 0, sizeof m->camera_labels);
  launcher_binds_load(m.get(), nullptr, store.c_str());
  EXPECT_EQ(m->zapper_mouse_on, 0);
  EXPECT_EQ(m->zapper_crosshair_on, 1);
  launcher_binds_set_camera(m.get(), 0, 44);
  EXPECT_STREQ(m->camera_labels[0], "") << "the camera is not in the store while bindings live in the settings";
}

TEST_F(OtherBinds, GenesisAndGameBoyRoutes) {
  load("SEGA GENESIS");
  EXPECT_STREQ(m->key_labels[1][4], "N");
  EXPECT_STREQ(m->pad_labels[0][4], "b");
  launcher_binds_set_pad_button(m.get(), 2, 4, 2, 1, -1);
  EXPECT_STREQ(m->pad_labels[1][4], "lefty-");
  launcher_binds_set_pad_button(m.get(), 3, 4, 1, 0, 0);
  EXPECT_STREQ(m->pad_labels[2][4], "b") << "players 1 and 2 only";
  EXPECT_NE(read_text(store).find("[input.p2]\n"), std::string::npos) << "the bind-store path names the settings file";

  // Both consoles use the same path here, so the Genesis text is removed to let the Game Boy start
  // from its defaults.
  std::filesystem::remove(store);
  load("GAME BOY");
  EXPECT_STREQ(m->alt_key_labels[0][0], "W");
  // X is the default key of b. Giving it to up takes it from b, so one key does not drive two
  // inputs.
  launcher_binds_set_button(m.get(), 1, 0, 27);
  EXPECT_STREQ(m->key_labels[0][0], "X");
  EXPECT_STREQ(m->key_labels[0][5], "(unbound)") << "X left b";
  EXPECT_NE(read_text(store).find("keyboard.up.0 = key:27\n"), std::string::npos);
}

}  // namespace
