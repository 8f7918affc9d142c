// The launcher's gamepad list on SDL's virtual pads: the capacity, names,
// the at-rest rule, held buttons, unplugging and the gyro switch.
#include "launcher/launcher_input.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/virtual_pads.h"

namespace {

// Attaches virtual pads, polls the launcher's gamepad list and checks which pads it names, opens
// and closes. The poll is what opens and frees slots, so plugging and unplugging show after the
// next one, while the at-rest and button queries answer by instance id without a new poll. Open
// slots outlive a single poll, so TearDown shuts the launcher's input down before the base fixture
// takes its pads away.
struct LauncherPads : VirtualPads {
  LauncherGamepadInfo list[8] = {};
  void TearDown() override {
    launcher_input_shutdown();
    VirtualPads::TearDown();
  }
  int poll(int capacity = 8, int gyro = 0) { return launcher_input_poll(list, capacity, gyro); }
};

TEST_F(LauncherPads, NinePadsWithCapacityEightListAndOpenEight) {
  for (int i = 0; i < 9; i++) attach(("Pad " + std::to_string(i)).c_str(), (uint16_t)(0x100 + i));
  // Has room for more than 8 entries, so a missing clamp would show up as a count of 9 rather than
  // as a write past the end.
  LauncherGamepadInfo big[10];
  EXPECT_EQ(launcher_input_poll(big, 10, 0), 8) << "the capacity is clamped to 8";
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(big[i].instance_id, (uint32_t)instance(i));
    EXPECT_EQ(std::string(big[i].name), "Pad " + std::to_string(i));
    EXPECT_EQ(std::string(big[i].guid), guid(i));
    EXPECT_EQ(launcher_input_slot_for_test(big[i].instance_id, nullptr), 1);
  }
  EXPECT_EQ(launcher_input_slot_for_test((uint32_t)instance(8), nullptr), 0);
  // A smaller capacity also closes what an earlier poll opened: the pads from index 2 on lose
  // their slots.
  EXPECT_EQ(poll(2), 2);
  EXPECT_EQ(launcher_input_slot_for_test((uint32_t)instance(2), nullptr), 0) << "pads beyond the capacity are closed";
  EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
  EXPECT_EQ(launcher_input_poll(list, 0, 0), 0);
}

TEST_F(LauncherPads, ANamelessPadIsGamepad) {
  const int pad = attach(nullptr, 0x200);
  // SDL names every virtual pad; a mapping with an empty name takes it away.
  ASSERT_GE(SDL_GameControllerAddMapping((guid(pad) + ",,a:b0,b:b1").c_str()), 0) << SDL_GetError();
  ASSERT_EQ(poll(), 1);
  EXPECT_STREQ(list[0].name, "Gamepad");
  // A GUID is 16 bytes, written as 32 hex digits.
  EXPECT_EQ(strlen(list[0].guid), 32u);
}

TEST_F(LauncherPads, AtRestWithinSevenThousandNineHundredNinetyNine) {
  const int pad = attach("Pad", 0x300);
  ASSERT_EQ(poll(), 1);
  const uint32_t id = list[0].instance_id;
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1) << "triggers resting at the bottom read 0";
  // The limit is inclusive: 7999 in either direction is at rest and 8000 is not.
  tilt(pad, 0, 7999);
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
  tilt(pad, 1, -7999);
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
  tilt(pad, 0, 8000);
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
  // Centred again so that the button alone is what breaks the rest below.
  tilt(pad, 0, 0);
  press(pad, 3);
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 1u << 3);
  press(pad, 14);
  // The mask has one bit per button index, so buttons 3 and 14 give 8 + 16384 = 16392.
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 1u << 3 | 1u << 14);
  EXPECT_EQ(launcher_input_gamepad_at_rest(12345), 1) << "a pad not open is at rest";
  EXPECT_EQ(launcher_input_gamepad_button_mask(12345), 0u);
}

TEST_F(LauncherPads, AnUnpluggedPadsSlotIsFreedAtTheNextPoll) {
  attach("One", 0x401);
  attach("Two", 0x402);
  ASSERT_EQ(poll(), 2);
  // Kept aside because the next poll overwrites the list.
  const uint32_t first = list[0].instance_id;
  detach(0);
  EXPECT_EQ(launcher_input_slot_for_test(first, nullptr), 1) << "until the next poll";
  ASSERT_EQ(poll(), 1);
  // The list closes the gap, so the remaining pad moves to index 0.
  EXPECT_STREQ(list[0].name, "Two");
  EXPECT_EQ(launcher_input_slot_for_test(first, nullptr), 0);
  // Eight more fill the freed slot and the rest.
  for (int i = 0; i < 7; i++) attach("More", (uint16_t)(0x410 + i));
  // One pad remained and seven were added, so 8 is reached just when the freed slot is used again.
  EXPECT_EQ(poll(), 8);
  for (int i = 0; i < 8; i++) EXPECT_EQ(launcher_input_slot_for_test(list[i].instance_id, nullptr), 1) << i;
}

TEST_F(LauncherPads, GyroFollowsTheWantFlagAtEachPoll) {
  attach("Pad", 0x500);
  ASSERT_EQ(poll(8, 1), 1);
  // Starts at -1 so that the 0 below is known to have been written by the call.
  int gyro = -1;
  ASSERT_EQ(launcher_input_slot_for_test(list[0].instance_id, &gyro), 1);
  EXPECT_EQ(gyro, 0) << "a virtual pad has no gyro sensor";
  EXPECT_EQ(list[0].gyro_valid, 0);
  ASSERT_EQ(poll(8, 0), 1);
  launcher_input_slot_for_test(list[0].instance_id, &gyro);
  EXPECT_EQ(gyro, 0);
  EXPECT_EQ(list[0].gyro_valid, 0);
  launcher_input_shutdown();
  // The shutdown leaves the caller's list alone, so its old id can still be used to ask about the
  // closed slot.
  EXPECT_EQ(launcher_input_slot_for_test(list[0].instance_id, nullptr), 0);
}

}  // namespace
