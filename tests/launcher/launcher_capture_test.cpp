// Input sources and the binding capture state machine of the controller
// page, on the SNES and PlayStation profiles.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "launcher/launcher_model.h"

namespace {

// The model is zeroed rather than initialised, so a field that a test does not set is 0. Key and
// pad codes are passed in as plain numbers, which keeps SDL out of these tests. SetUp picks the
// SNES profile with its 12 button rows, and use_psx() switches to the PlayStation one.
struct CaptureModel : testing::Test {
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  void SetUp() override {
    memset(m.get(), 0, sizeof(LauncherModel));
    m->profile = launcher_profile_for_system("SUPER NINTENDO");
    m->assist_count = 2;
    // With this value shortcut 1 gets chord codes and shortcut 0 gets single-button codes.
    m->assist_chord_action = 1;
  }
  void use_psx() { m->profile = launcher_profile_for_system("PLAYSTATION"); }
};

// A capture that starts returns 1. A row outside 0 to 11 returns 12 and starts nothing, so a
// caller has to compare with 1 rather than test for non-zero.
TEST_F(CaptureModel, BeginCaptureKeepsToTheProfilesButtons) {
  EXPECT_EQ(launcher_model_begin_capture(m.get(), 12), 12);
  EXPECT_EQ(m->capture_active, 0);
  EXPECT_EQ(launcher_model_begin_capture(m.get(), -1), 12);
  // Set by hand to show that a starting key capture clears the other two kinds.
  m->hotkey_capture_active = 1;
  m->camera_capture_active = 1;
  EXPECT_EQ(launcher_model_begin_capture(m.get(), 11), 1);
  EXPECT_EQ(m->capture_active, 1);
  EXPECT_EQ(m->capture_index, 11);
  EXPECT_EQ(m->capture_slot, 0);
  EXPECT_EQ(m->capture_pad, 0);
  EXPECT_EQ(m->capture_allows_mouse, 1);
  EXPECT_EQ(m->hotkey_capture_active, 0);
  EXPECT_EQ(m->camera_capture_active, 0);
  EXPECT_EQ(launcher_model_begin_capture_slot(m.get(), 2, 1), 1);
  EXPECT_EQ(m->capture_slot, 1);
  // Slot 7 is out of range; the capture still starts, but on slot 0.
  EXPECT_EQ(launcher_model_begin_capture_slot(m.get(), 2, 7), 1);
  EXPECT_EQ(m->capture_slot, 0);
}

TEST_F(CaptureModel, APadRequestPastTheRowsTurnsTheKeyCaptureIntoAPadCapture) {
  ASSERT_EQ(launcher_model_begin_capture(m.get(), 3), 1);
  // Row 30 is out of range, so the running capture keeps row 3 and only its kind changes from key
  // to pad.
  EXPECT_EQ(launcher_model_begin_pad_capture(m.get(), 30), 12);
  EXPECT_EQ(m->capture_active, 1);
  EXPECT_EQ(m->capture_pad, 1);
  EXPECT_EQ(m->capture_index, 3);

  launcher_model_cancel_capture(m.get());
  EXPECT_EQ(launcher_model_begin_pad_capture(m.get(), 30), 12);
  EXPECT_EQ(m->capture_pad, 0) << "no running capture to switch";
}

TEST_F(CaptureModel, CapturedCodesGoToTheFieldOfTheRunningCaptureOnly) {
  // config_player picks whose binds are written, hence the first index of 1 below.
  m->config_player = 1;
  launcher_model_begin_pad_capture(m.get(), 4);
  launcher_model_set_captured_key(m.get(), 27);
  EXPECT_EQ(m->settings.key_binds[1][4], 0) << "a pad capture stores no key";
  launcher_model_set_captured_pad(m.get(), 5);
  EXPECT_EQ(m->settings.pad_binds[1][4], 5);
  EXPECT_EQ(m->capture_active, 1) << "the caller ends the capture";

  launcher_model_begin_capture(m.get(), 4);
  launcher_model_set_captured_key(m.get(), 27);
  EXPECT_EQ(m->settings.key_binds[1][4], 27);

  // During a shortcut capture the same two setters write to assist_keys and assist_pads, by
  // shortcut index, and not to the player's binds.
  launcher_model_begin_assist_capture(m.get(), 1, 0);
  launcher_model_set_captured_key(m.get(), 62);
  EXPECT_EQ(m->settings.assist_keys[1], 62);
  launcher_model_begin_assist_capture(m.get(), 0, 1);
  launcher_model_set_captured_pad(m.get(), 1008);
  EXPECT_EQ(m->settings.assist_pads[0], 1008);
  // The setters leave a capture running, so without this cancel a leftover flag would hide that
  // shortcut 2, past the count of 2, was refused.
  launcher_model_cancel_capture(m.get());
  launcher_model_begin_assist_capture(m.get(), 2, 0);
  EXPECT_EQ(m->capture_active, 0) << "past the host's assist actions";
}

TEST_F(CaptureModel, AssistPadBindingCodes) {
  // Shortcut 1 gives a chord code, 1000 + (1 << 3) = 1008. Shortcut 0 gives the button plus 1, so
  // 4. Button 32 gives 0, which is no binding.
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 1, 3), 1008);
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 0, 3), 4);
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 0, 32), 0);
}

TEST_F(CaptureModel, OneCaptureAtATime) {
  launcher_model_begin_capture(m.get(), 2);
  launcher_model_begin_hk_capture(m.get(), 17);
  EXPECT_EQ(m->capture_active, 0);
  EXPECT_EQ(m->hotkey_capture_active, 1);
  EXPECT_EQ(m->hotkey_capture_index, 17);
  launcher_model_begin_camera_capture(m.get(), 11);
  EXPECT_EQ(m->hotkey_capture_active, 0);
  EXPECT_EQ(m->camera_capture_active, 1);
  // Camera actions are accepted up to 11 and hotkeys up to 17. A request past the end changes
  // nothing, so action 11 stays selected and hotkey 18 does not end the camera capture.
  launcher_model_begin_camera_capture(m.get(), 12);
  EXPECT_EQ(m->camera_capture_action, 11);
  launcher_model_begin_hk_capture(m.get(), 18);
  EXPECT_EQ(m->hotkey_capture_active, 0);
  launcher_model_cancel_capture(m.get());
  EXPECT_EQ(m->camera_capture_active, 1) << "cancel leaves the camera capture";
  launcher_model_cancel_camera_capture(m.get());
  EXPECT_EQ(m->camera_capture_active, 0);
}

TEST_F(CaptureModel, SourcesCycleAndCarryTheirDevice) {
  m->settings.source[2] = 2;
  // Cycling goes 0, 1, 2 and wraps to 0; the -1 used further down for no source is not reached
  // this way.
  EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 2), 0);
  EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 2), 1);
  EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 2), 2);

  launcher_model_set_source(m.get(), 1, 2, 7, nullptr, "03000000abcd");
  EXPECT_EQ(m->pad_device_index[1], 7);
  // Stored as the device plus 1, so 7 becomes 8 and 0 is left to mean no device, as it does once
  // the source is the keyboard.
  EXPECT_EQ(m->settings.pad_device_plus1[1], 8);
  // Without a name the display name is a generic word, while the label falls back to the GUID.
  EXPECT_STREQ(m->pad_display_name[1], "Gamepad");
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "03000000abcd");
  launcher_model_set_source(m.get(), 1, 2, 7, "Arcade Stick", "03000000abcd");
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Arcade Stick");
  // The pad's details are passed again, yet with source 1 they are not kept.
  launcher_model_set_source(m.get(), 1, 1, 7, "Arcade Stick", "03000000abcd");
  EXPECT_STREQ(m->settings.pad_guid[1], "");
  EXPECT_EQ(m->settings.pad_device_plus1[1], 0);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Keyboard");
  launcher_model_set_source(m.get(), 1, -1, 0, nullptr, nullptr);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "None");

  m->offers_mouse = 1;
  launcher_model_set_mouse_source(m.get(), 5);
  EXPECT_EQ(m->settings.mouse_enabled, 1);
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard + Mouse");
}

TEST_F(CaptureModel, PadModesFollowTheSourceWithoutAProfileTable) {
  use_psx();
  m->offers_pad_modes = m->offers_pad_mode_sync = 1;
  m->settings.source[0] = 0;
  // Moving from source 0 to 1, the keyboard, sets mode 2; the next step, to source 2, the gamepad,
  // sets mode 1.
  launcher_model_cycle_player_src(m.get(), 0);
  EXPECT_EQ(m->settings.pad_mode[0], 2);
  launcher_model_cycle_player_src(m.get(), 0);
  EXPECT_EQ(m->settings.pad_mode[0], 1);
  launcher_model_set_pad_mode(m.get(), 0, -4);
  EXPECT_EQ(m->settings.pad_mode[0], 1);
  launcher_model_set_pad_mode(m.get(), 0, 9);
  EXPECT_EQ(m->settings.pad_mode[0], 2);
  m->settings.source[1] = 1;
  m->settings.pad_mode[1] = 2;
  launcher_model_set_pad_mode(m.get(), 1, 1);
  EXPECT_EQ(m->settings.pad_mode[1], 2) << "a keyboard player stays digital";
}

TEST_F(CaptureModel, SticksMouseGyroAndSkipConfirmation) {
  // Both arguments are clamped: player 9 becomes 7 and 150 becomes 100. The delta then gives 100 -
  // 130 = -30, which is held at 0.
  launcher_model_set_deadzone(m.get(), 9, 150);
  EXPECT_EQ(m->settings.deadzone[7], 100);
  launcher_model_deadzone_delta(m.get(), 7, -130);
  EXPECT_EQ(m->settings.deadzone[7], 0);
  launcher_model_set_mouse_sensitivity(m.get(), 2.0f);
  EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.5f);
  launcher_model_set_mouse_bind(m.get(), 2, -7);
  EXPECT_EQ(m->settings.mouse_binds[2], -1);
  launcher_model_set_gyro_sensitivity(m.get(), 9.0f);
  EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 0.0f) << "not offered";
  m->offers_gyro = 1;
  launcher_model_set_gyro_sensitivity(m.get(), 9.0f);
  EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);

  m->settings.skip_launcher = 1;
  // Turning the skip off takes effect at once. Turning it on opens the confirmation first, and
  // launcher_model_skip_confirm then sets it and closes the question.
  launcher_model_request_skip_toggle(m.get());
  EXPECT_EQ(m->settings.skip_launcher, 0);
  EXPECT_EQ(m->skip_confirm_open, 0);
  launcher_model_request_skip_toggle(m.get());
  EXPECT_EQ(m->skip_confirm_open, 1);
  launcher_model_skip_confirm(m.get());
  EXPECT_EQ(m->settings.skip_launcher, 1);
  EXPECT_EQ(m->skip_confirm_open, 0);
}

TEST_F(CaptureModel, PsxMapAllRunsTheTwentyFourStepsAndEndsWithNoCapture) {
  launcher_model_begin_map_all(m.get());
  EXPECT_EQ(m->map_all_active, 0) << "PlayStation only";

  use_psx();
  // Button rows in the order the player is asked for them, each of the 24 exactly once. Step 8,
  // for example, asks for row 6.
  const int order[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
  launcher_model_begin_map_all(m.get());
  ASSERT_EQ(m->map_all_active, 1);
  for (int step = 0; step < 24; step++) {
    ASSERT_EQ(m->capture_active, 1) << step;
    EXPECT_EQ(m->capture_index, order[step]) << step;
    EXPECT_EQ(m->capture_pad, 0);
    // Each step stores its own key, 4 + step, so the last one, step 23 on row 13, must leave 27
    // there.
    launcher_model_set_captured_key(m.get(), 4 + step);
    // Storing a key does not move the mapping on. This call starts the next step's capture, and
    // after the last step it clears the mapping, the capture and the step number.
    launcher_model_map_all_advance(m.get());
  }
  EXPECT_EQ(m->map_all_active, 0);
  EXPECT_EQ(m->capture_active, 0);
  EXPECT_EQ(m->map_all_step, 0);
  EXPECT_EQ(m->settings.key_binds[0][13], 4 + 23);

  // A gamepad player with a pad maps on the pad.
  launcher_model_set_source(m.get(), 0, 2, 0, "Pad", "0300aa");
  launcher_model_begin_map_all(m.get());
  EXPECT_EQ(m->capture_pad, 1);
  // Advancing keeps the device chosen when the mapping began, so step 1 is a pad capture again.
  launcher_model_map_all_advance(m.get());
  EXPECT_EQ(m->map_all_pad, 1);
  EXPECT_EQ(m->capture_index, 1);
  EXPECT_EQ(m->capture_pad, 1);
}

TEST_F(CaptureModel, ResetsCopyTheDefaults) {
  m->settings.key_binds[3][0] = 99;
  // binds_in_settings and defaults_available are both still 0, so the reset leaves the 99 alone.
  launcher_model_reset_player_bindings(m.get(), 3);
  EXPECT_EQ(m->settings.key_binds[3][0], 99) << "needs bindings in the settings and defaults";
  m->binds_in_settings = 1;
  m->defaults_available = 1;
  m->default_settings.key_binds[3][0] = 7;
  m->default_settings.pad_binds[3][1] = 8;
  launcher_model_reset_player_bindings(m.get(), 3);
  EXPECT_EQ(m->settings.key_binds[3][0], 7);
  EXPECT_EQ(m->settings.pad_binds[3][1], 8);
  // The key defaults of the shortcuts have their own field and are not read from default_settings.
  m->default_assist_keys[0] = 62;
  m->settings.assist_pads[1] = 5;
  launcher_model_reset_assist_bindings(m.get());
  EXPECT_EQ(m->settings.assist_keys[0], 62);
  EXPECT_EQ(m->settings.assist_pads[1], 0);
}

// Only the opening words are compared, so the rest of a text may change without breaking this.
// relay_unavailable is tested under both flag values because the flag selects its text.
TEST(RelayErrors, FiveTextsByCode) {
  const struct {
    const char* code;
    int flag;
    const char* starts;
  } cases[] = {
      {"ice_not_connected", 0, "Couldn't start: not every player has a connection to the host yet."},
      {"host_relay_unproven", 0, "Couldn't start through the host: a guest hasn't proven it can reach you."},
      {"host_relay_spectators", 1, "A match carried by the host can't include spectators."},
      {"relay_unavailable", 1, "Couldn't start through the host. A guest has no connection to you yet."},
      {"relay_unavailable", 0, "Couldn't start through the host. A guest can't reach your port,"},
  };
  for (const auto& c : cases) {
    const char* t = launcher_model_relay_error_text(c.code, c.flag);
    ASSERT_NE(t, nullptr) << c.code;
    EXPECT_EQ(strncmp(t, c.starts, strlen(c.starts)), 0) << t;
  }
  // Null means there is no relay text for the code, so a caller has to check before showing it.
  EXPECT_EQ(launcher_model_relay_error_text(nullptr, 0), nullptr);
  EXPECT_EQ(launcher_model_relay_error_text("", 0), nullptr);
  EXPECT_EQ(launcher_model_relay_error_text("other", 0), nullptr);
}

}  // namespace
