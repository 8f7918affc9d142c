// The local versus set-up pages with gamepads: virtual pads on SDL's dummy
// drivers claimed with Start, the launcher's GUID assignment, and a pad
// unplugged mid-race that frees its seat and recaptures the panes.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "game/versus/sorvex_versus.h"
#include "game/versus/versus_controls.h"
#include "tests/common/virtual_pads.h"

namespace {

constexpr SorvexVersusKey kKey = 0x0002000100000000ull;  // course 0, machines 0 and 1

uint8_t zero_rom(void*, uint32_t) { return 0; }

struct ControlsPads : VirtualPads {
  SorvexLocalControls* c = nullptr;
  // All-zero keyboard words, so a seat claimed during an update can only have been claimed by a
  // pad.
  const uint16_t none[4] = {};
  void TearDown() override {
    SorvexLocalControlsDestroy(c);
    SorvexLocalDisable();
    VirtualPads::TearDown();
  }
  uint32_t update() { return SorvexLocalControlsUpdateKeyboards(c, none); }
  // Updates once with Start down and once with it up. Without the second update a later call would
  // look like a button still held, not a new press.
  void start(int pad) {
    press(pad, SDL_CONTROLLER_BUTTON_START);
    update();
    press(pad, SDL_CONTROLLER_BUTTON_START, false);
    update();
  }
  void event(uint32_t type) {
    // Only the type is filled in and every other field is zero, so the event does not say which
    // pad was meant.
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    SorvexLocalControlsEvent(c, &e);
  }
};

TEST_F(ControlsPads, StartClaimsAPadOnceAndAnUnpluggedPadFreesItsSeatMidRace) {
  attach("pad one", 1);
  attach("pad two", 2);
  c = SorvexLocalControlsCreate(kKey, false);
  ASSERT_NE(c, nullptr);
  update();  // the first update lists the pads
  ASSERT_NE(c->pads[0].pad, nullptr);
  ASSERT_NE(c->pads[1].pad, nullptr);
  start(0);
  EXPECT_EQ(c->device[0], 0);
  // -2 marks a seat without a device; values from 0 up index c->pads.
  EXPECT_EQ(c->device[1], -2);
  start(0);
  EXPECT_EQ(c->device[1], -2) << "a claimed pad claims no second seat";
  start(1);
  EXPECT_EQ(c->device[1], 1);

  static uint8_t wram[kSorvexWramSize];
  SorvexMachineState spawns[4] = {};
  spawns[1].x = 16;
  SorvexVersusSession* w = SorvexVersusCreate(kKey, wram, spawns, SorvexRomReader{&zero_rom, nullptr, 0});
  ASSERT_NE(w, nullptr);
  SorvexLocalAdoptForTest(kKey, w);
  SorvexLocalControlsLoaded(c);
  ASSERT_FALSE(SorvexLocalControlsSetup(c));
  // Taken before the pad goes, so the larger value afterwards can be put down to the unplugging.
  const uint64_t epoch = SorvexLocalEpoch();
  detach(1);
  event(SDL_CONTROLLERDEVICEREMOVED);
  update();
  EXPECT_EQ(c->device[1], -2) << "the seat is free again";
  EXPECT_EQ(c->pads[1].pad, nullptr);
  EXPECT_GT(SorvexLocalEpoch(), epoch) << "the panes were recaptured";
  EXPECT_EQ(c->device[0], 0);
}

TEST_F(ControlsPads, LauncherAssignmentMatchesTheGuidWithoutRegardToCase) {
  attach("pad one", 1);
  attach("pad two", 2);
  std::string wanted = guid(1);
  // The lambda takes an unsigned char because toupper is undefined for negative char values.
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char ch) { return std::toupper(ch); });
  c = SorvexLocalControlsCreate(kKey, false);
  ASSERT_NE(c, nullptr);
  const int32_t kinds[2] = {2, 2};
  // Two name fields of 40 bytes, one per player. The second stays empty, which leaves player 2
  // without a wanted GUID.
  char names[80] = {};
  snprintf(names, 40, "%s", wanted.c_str());  // player 2: any pad
  SorvexLocalControlsAssignPlayers(c, kinds, names, 2);
  update();
  ASSERT_GE(c->device[0], 0);
  // Player 1 asked for the second pad by GUID, so player 2 must end up with the first. The
  // joystick ids are compared because a device number is only an index into c->pads.
  EXPECT_EQ(c->pads[c->device[0]].joystick_id, instance(1));
  ASSERT_GE(c->device[1], 0);
  EXPECT_EQ(c->pads[c->device[1]].joystick_id, instance(0));
}

}  // namespace
