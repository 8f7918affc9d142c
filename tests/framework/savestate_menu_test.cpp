// Save-state browser on a wired console with its save root in a scratch
// folder: opening on a fresh chord, navigation with hold repeat, keys,
// saves with thumbnail files, loads of empty slots, the netplay mode and the
// viewport.
#include "framework/snes_savestate_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/snes_osd.h"
#include "nethost/snes_netplay_menu.h"
#include "runtime/rtl_saves.h"
#include "tests/common/temp_dir.h"
#include "tests/runtime/snapshot_fixture.h"

namespace {

// Drives the browser through its polling calls with raw button masks and checks the selection, the
// status text, the files on disk and the guest input it lets through. The browser keeps its state
// process-wide, so the fixture resets it around each test. A test opens it through poll_open and
// then moves with poll_nav or handle_key. Presses count as edges, so a release has to come between
// two presses of the same button. Slots count from 0 in the calls and from 1 in the status texts.
constexpr uint32_t kB = 1, kSelect = 4, kUp = 16, kDown = 32, kA = 256, kX = 512, kR = 2048;

struct SavestateMenuTest : ConsoleTest {
  TempDir tmp;
  void SetUp() override {
    // The console comes up before the save root moves to the scratch folder, and TearDown undoes
    // this in reverse, with the console last.
    ConsoleTest::SetUp();
    RtlSetSaveRoot(tmp.path.c_str());
    RtlSetQuickSaveRoot("");
    snes_savestate_menu_reset_for_test();
    snes_osd_reset_for_test();
  }
  void TearDown() override {
    snes_savestate_menu_reset_for_test();
    snes_osd_reset_for_test();
    // The session is a local of the test body, so the pointer must not stay set for the next test.
    snes_netplay_set_test_session(nullptr);
    RtlSetSaveRoot(nullptr);
    ConsoleTest::TearDown();
  }
  // Select goes down alone first, so that R completes the chord as a new press. A failed ASSERT
  // here leaves only this helper; the calling test runs on.
  static void Open() {
    snes_savestate_menu_poll_open(kSelect);
    ASSERT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 1);
  }
  // A press and a release of one button at time t.
  static void Tap(uint32_t button, uint32_t t = 0) {
    snes_savestate_menu_poll_nav(button, t);
    // Without the release a second Tap of the same button would look like a hold, not a new press.
    snes_savestate_menu_poll_nav(0, t);
  }
  // Takes the 0-based slot: slot 2 is the one the status line calls SLOT 03.
  std::string SlotFile(int slot) {
    char p[1024];
    RtlSaveSlotPath(slot, p, sizeof p);
    return p;
  }
  // Returns the width of the message image as text, not the message itself. A message is
  // recognised by its length alone: 16 pixels a character plus 8.
  static std::string OsdText() {
    const uint32_t* px;
    int w = 0, h = 0;
    snes_osd_image(&px, &w, &h);
    return std::to_string(w);
  }
};

TEST_F(SavestateMenuTest, OpensOnceOnAFreshChordAndHidesHeldButtonsAfterClosing) {
  // A poll with nothing held makes the chord on the next line a fresh one.
  snes_savestate_menu_poll_open(0);
  ASSERT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 1);
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 0) << "already open";
  snes_savestate_menu_poll_nav(kSelect | kR, 0);
  // Select and R stay down and B is added, so B is the one new press and the chord is still held
  // when the browser closes.
  snes_savestate_menu_poll_nav(kSelect | kR | kB, 0);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0) << "B closes";
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kSelect | kR | kA), kA) << "held buttons stay hidden";
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 0) << "still held: no reopening";
  // This call reports the release to the filter. Without it the R on the next line would still
  // count as held from before the close and be hidden.
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(0), 0u);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kR), kR) << "released once, seen again";
}

TEST_F(SavestateMenuTest, HoldingDownRepeatsAfter350ThenEvery90AndWraps) {
  Open();
  const struct {
    uint32_t t;
    // The press at 1000 moves at once. The first repeat is due at 1000 + 350 = 1350, the next ones
    // at 1440 and 1530; 1349 and 1439 are one tick too early.
    int selected;
  } steps[] = {{1000, 1}, {1349, 1}, {1350, 2}, {1439, 2}, {1440, 3}, {1530, 4}};
  for (const auto& s : steps) {
    snes_savestate_menu_poll_nav(kDown, s.t);
    EXPECT_EQ(snes_savestate_menu_selected(), s.selected) << s.t;
  }
  // Ends the hold, so that Down at 3000 is a new press and moves exactly one entry.
  snes_savestate_menu_poll_nav(0, 2000);
  snes_savestate_menu_handle_key('q', 0);
  // Offline there are thirteen entries, 0 to 12, with the quick slot last.
  EXPECT_EQ(snes_savestate_menu_selected(), 12);
  snes_savestate_menu_poll_nav(kDown, 3000);
  EXPECT_EQ(snes_savestate_menu_selected(), 0) << "Down from the quick slot wraps";
  snes_savestate_menu_poll_nav(0, 3001);
  snes_savestate_menu_poll_nav(kUp, 3002);
  EXPECT_EQ(snes_savestate_menu_selected(), 12);
}

TEST_F(SavestateMenuTest, KeysSelectSlotsAndRepeatedKeysAreIgnored) {
  Open();
  const struct {
    int key;
    int slot;
  } keys[] = {{'1', 0}, {'9', 8}, {'0', 9}, {'-', 10}, {'=', 11}, {'q', 12}};
  for (const auto& k : keys) {
    snes_savestate_menu_handle_key(k.key, 0);
    EXPECT_EQ(snes_savestate_menu_selected(), k.slot) << k.key;
  }
  // The second argument is the key-repeat flag. With 0 this key would have moved the selection to
  // slot 2.
  snes_savestate_menu_handle_key('3', 1);
  EXPECT_EQ(snes_savestate_menu_selected(), 12) << "repeat flag set";
  // 27 is the ASCII code of Escape.
  snes_savestate_menu_handle_key(27, 0);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
}

TEST_F(SavestateMenuTest, SaveWritesTheSlotAndItsThumbnailAndLoadOfAnEmptySlotStaysOpen) {
  std::vector<uint32_t> frame(256 * 224, 0xFF112233);
  // The thumbnail comes from the last frame noted before opening, so this call has to precede
  // Open.
  snes_savestate_menu_note_frame(frame.data(), 256, 224);
  Open();
  std::vector<uint32_t> later(256 * 224, 0xFF445566);
  snes_savestate_menu_note_frame(later.data(), 256, 224);  // frames while open do not reach the thumbnail
  snes_savestate_menu_handle_key('3', 0);
  Tap(kA);
  EXPECT_STREQ(snes_savestate_menu_status(), "SLOT 03 IS EMPTY");
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  // Twelve characters give 16 * 12 + 8 = 200 pixels.
  EXPECT_EQ(OsdText(), std::to_string(16 * 12 + 8)) << "Slot 3 empty";
  Tap(kX);
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVED SLOT 03");
  const std::string thumb = read_text(SlotFile(2) + ".thumb");
  ASSERT_EQ(thumb.size(), kSavestateThumbFileBytes);
  EXPECT_EQ(thumb.substr(0, 4), "STHB");
  // The size fields are little-endian words at offsets 4 and 8, and comparing the low byte is
  // enough for 128 and 112. Both are half the frame's 256 by 224.
  EXPECT_EQ(static_cast<uint8_t>(thumb[4]), 128);
  EXPECT_EQ(static_cast<uint8_t>(thumb[8]), 112);
  uint32_t first = 0;
  // Pixels start at offset 12, behind the tag and the two size words. The frame has one colour, so
  // scaling it down cannot change the first pixel.
  memcpy(&first, thumb.data() + 12, 4);
  EXPECT_EQ(first & 0xFFFFFFu, 0x112233u) << "the frame from before the browser opened";
  // Changes the console after the save, so that the load has something to undo. The last check
  // shows that the image moved away from this state, not that it equals the saved one.
  Scribble(5);
  const std::vector<uint8_t> changed = Image();
  Tap(kA);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0) << "a good load resumes the game";
  EXPECT_NE(Image(), changed);
}

TEST_F(SavestateMenuTest, PanelListsThreeSlotsAndAForeignThumbnailIsIgnored) {
  // The explicit length 8 keeps the NUL bytes of the size words. 57344 is 128 * 112 * 4, the pixel
  // bytes of a regular thumbnail, so the file has the usual length and differs in its height field
  // of 0x6f = 111.
  std::string t = std::string("STHB") + std::string("\x80\0\0\0\x6f\0\0\0", 8) + std::string(57344, '\xff');
  write_text(SlotFile(0) + ".thumb", t);  // height 111
  Open();
  const uint32_t* px = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(snes_savestate_menu_overlay_image(&px, &w, &h), 1);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 448);
  // Row 102, column 150 of the 512-wide panel. Pixels taken from the file would be all 0xFF bytes
  // instead of this colour.
  EXPECT_EQ(px[(52 + 50) * 512 + 150], 0xFF242A35u) << "no picture for the foreign file";
  snes_savestate_menu_close();
  EXPECT_EQ(snes_savestate_menu_overlay_image(&px, &w, &h), 0);
}

TEST_F(SavestateMenuTest, OnlineTheHostQueuesCommandsAndTheQuickSlotIsGone) {
  SnesNetplayTestSession online{};
  online.host = true;
  online.menu_accepts = true;
  snes_netplay_set_test_session(&online);
  Open();
  EXPECT_STREQ(snes_savestate_menu_status(), "PAUSING EVERY PEER ON ONE FRAME...");
  // Down stays held from here on, until the poll with 0 further below releases it.
  snes_savestate_menu_poll_nav(kDown, 0);
  EXPECT_EQ(snes_savestate_menu_selected(), 0) << "no navigation before the menu is ready";
  const uint32_t* px = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(snes_savestate_menu_overlay_image(&px, &w, &h), 1);
  EXPECT_STREQ(snes_savestate_menu_status(), "PAUSING EVERY PEER ON ONE FRAME...") << "not every peer paused yet";
  online.menu_ready = true;
  // The overlay is asked for again after the flag changes, before the status is read.
  ASSERT_EQ(snes_savestate_menu_overlay_image(&px, &w, &h), 1);
  EXPECT_STREQ(snes_savestate_menu_status(), "") << "every peer paused: the menu's own prompt";
  snes_savestate_menu_poll_nav(0, 0);
  snes_savestate_menu_handle_key('q', 0);
  EXPECT_EQ(snes_savestate_menu_selected(), 0) << "q does nothing online";
  snes_savestate_menu_poll_nav(kUp, 10);
  // Up from slot 0 wraps to 11, not 12, because the quick slot is not offered online.
  EXPECT_EQ(snes_savestate_menu_selected(), 11) << "twelve slots online";
  Tap(kX, 20);
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVING SLOT 12 ON EVERY PEER");
  // The session receives the 0-based slot 11 while the status shows SLOT 12.
  EXPECT_EQ(online.last_save, 11);
  online.menu_accepts = false;
  Tap(kX, 30);
  EXPECT_STREQ(snes_savestate_menu_status(), "BUSY - TRY AGAIN: SLOT 12");
  Tap(kB, 40);
  EXPECT_EQ(snes_savestate_menu_is_open(), 1) << "the close request was refused";
  online.menu_accepts = true;
  Tap(kB, 50);
  // B was tapped twice, but the refused request is not counted.
  EXPECT_EQ(online.closes, 1);
}

TEST_F(SavestateMenuTest, ViewportPlacesTheFourByThreeImage) {
  int x, y, w, h;
  snes_savestate_menu_viewport(1920, 1080, &x, &y, &w, &h);
  // 1080 * 4 / 3 = 1440 wide, and (1920 - 1440) / 2 = 240 on each side.
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{240, 0, 1440, 1080}));
  snes_savestate_menu_viewport(800, 800, &x, &y, &w, &h);
  // Here the width limits: 800 * 3 / 4 = 600 high, and (800 - 600) / 2 = 100 above and below.
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 100, 800, 600}));
  snes_savestate_menu_viewport(0, 800, &x, &y, &w, &h);
  // A window without width gives an empty rectangle.
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
