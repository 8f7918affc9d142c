// The online screens of the local seat over the session's HUD atlas (the
// loading and failed texts, the other seats' rows of machine select, the
// list rows of the league page) and the shared aspect the online viewport
// forces.
#include "game/versus/sorvex_ui.h"
#include "game/present/video_settings.h"
#include "tests/game/local_versus_seam.h"
#include "tests/game/versus/local_session_fixture.h"

namespace {

constexpr int kWidth = 256, kCx = kWidth / 2;

struct OnlineDraw : LocalSessionTest {
  // The frame starts as a colour that is neither black nor drawn on purpose, so a screen that
  // failed to clear its background would differ from the expected picture.
  std::vector<uint32_t> frame = std::vector<uint32_t>(kWidth * 224, 0x12345678u);
  void TearDown() override {
    // The online session ends before the base fixture takes down the local one it runs on.
    SorvexOnlineEnd();
    LocalSessionTest::TearDown();
  }
  void Draw() {
    const SorvexViewport vp{kWidth, 0, 4.0 / 3.0, 0};
    SorvexOnlineDraw(frame.data(), &vp, 1);
  }
  static SorvexUiTarget Target(std::vector<uint32_t>& pixels) { return SorvexUiTarget{pixels.data(), kWidth, 224, 1}; }
  static std::vector<uint32_t> Black() { return std::vector<uint32_t>(kWidth * 224, 0xFF000000u); }
  // True when some pixel of the rectangle is not the black fill.
  bool Inked(int x, int y, int w, int h) const {
    // Rows are clipped at 224 but columns are not, so a caller must keep x + w within the width or
    // the scan runs into the next row.
    for (int r = y; r < y + h && r < 224; r++)
      for (int c = x; c < x + w; c++)
        if (frame[r * kWidth + c] != 0xFF000000u) return true;
    return false;
  }
  // Online at `phase` through the block, with the load-failed byte.
  static void At(uint8_t phase, uint8_t load_failed, unsigned seats = 2, unsigned view = 0) {
    // The phase is reached by saving a fresh session, patching bytes 38 and 43 and restoring it,
    // which avoids playing through the earlier phases. A failed ASSERT here leaves this helper
    // alone, and the calling test goes on.
    SorvexOnlineBeginPlayers(1, view, seats);
    uint8_t block[kSorvexOnlineBlockSize];
    SorvexOnlineSave(block);
    block[38] = phase;
    block[43] = load_failed;
    ASSERT_EQ(SorvexOnlineRestore(block), 1);
  }
};

TEST_F(OnlineDraw, LoadingAndFailedScreensSayWhatHappened) {
  ASSERT_NE(SorvexLocalUi(), nullptr);
  const struct {
    uint8_t phase, load_failed;
    const char* line;
  } cases[] = {{4, 0, "SELECTED COURSE"}, {6, 1, "CONNECTION FAILED"}, {6, 0, "RETURN TO LOBBY"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    At(c.phase, c.load_failed);
    Draw();
    std::vector<uint32_t> want = Black();
    SorvexUiCenter(SorvexLocalUi(), Target(want), 80, "VS MODE", 1, 1);
    SorvexUiCenter(SorvexLocalUi(), Target(want), 112, c.line, 1, 2);
    // The whole frame is compared, which also shows that the text of the case before was cleared.
    EXPECT_TRUE(frame == want);
    // If the text calls drew nothing, both frames would be black and equal, so this checks that
    // the line really left pixels.
    EXPECT_TRUE(Inked(0, 112, kWidth, 8));
  }
  SorvexOnlineEnd();
  frame.assign(frame.size(), 7);
  Draw();
  EXPECT_EQ(frame[0], 7u) << "nothing while off";
}

TEST_F(OnlineDraw, MachineSelectListsTheOtherSeatsBelowTheLocalPane) {
  const SorvexNativeUi* ui = SorvexLocalUi();
  ASSERT_NE(ui, nullptr);
  const struct {
    unsigned seats, view;
    int rows;
  } cases[] = {{4, 1, 3}, {2, 0, 1}, {3, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seats * 10 + c.view);
    At(1, 0, c.seats, c.view);
    Draw();
    // The local seat's pane alone (seat n has machine n at the start).
    std::vector<uint32_t> pane = Black();
    SorvexUiMachineSelectScroll(ui, Target(pane), c.view, 0, c.view, true, false, 0);
    // Rows are 12 lines apart; the machine icon of the last one is 16 lines high.
    const int rows_end = 184 + 12 * (c.rows - 1) + 16;
    for (int y = 0; y < 224; y++) {
      bool differs = false;
      for (int x = 0; x < kWidth; x++) differs |= frame[y * kWidth + x] != pane[y * kWidth + x];
      if (y < 184 || y >= rows_end) {
        ASSERT_FALSE(differs) << "line " << y << " is the pane's";
      }
    }
    for (int row = 0; row < c.rows; row++) {
      bool differs = false;
      for (int y = 184 + 12 * row; y < 196 + 12 * row; y++)
        for (int x = kCx - 120; x < kCx - 104; x++) differs |= frame[y * kWidth + x] != pane[y * kWidth + x];
      EXPECT_TRUE(differs) << "the player tag of row " << row;
    }
  }
  // A ready seat's row says READY in place of its machine's name.
  At(1, 0, 2, 1);
  uint16_t words[4] = {};
  // The empty frame comes first so that A on the next tick is a new press, which is what makes
  // seat 1 ready.
  SorvexOnlineTickInputs(words);
  words[0] = 0x100;
  SorvexOnlineTickInputs(words);
  ASSERT_EQ(SorvexOnlineCompleted()[0x43], 1) << "seat 1 ready";
  Draw();
  std::vector<uint32_t> want = Black();
  const SorvexUiTarget t = Target(want);
  SorvexUiMachineSelectScroll(ui, t, 1, 2, 1, true, false, 0);
  SorvexUiPlayerTag(ui, t, kCx - 120, 184, 1, 2);
  SorvexUiMachine(ui, t, kCx - 96, 184, 0, 1);
  // The text starts 4 lines below the tag and the icon, and the whole frame must match, so a
  // machine name left beside it would fail.
  SorvexUiText(ui, t, kCx - 64, 188, "READY", 0, 2);
  EXPECT_TRUE(frame == want);
}

TEST_F(OnlineDraw, LeaguePageHighlightsItsRowFromFourAbove) {
  ASSERT_NE(SorvexLocalUi(), nullptr);
  const uint32_t cups = SorvexLocalCupCount();
  ASSERT_GE(cups, 2u);
  for (uint32_t league : {0u, cups - 1}) {
    SCOPED_TRACE(league);
    At(2, 0);
    uint8_t block[kSorvexOnlineBlockSize];
    SorvexOnlineSave(block);
    // Byte 36 is the chosen league. The first and the last one test both ends of the list.
    block[36] = static_cast<uint8_t>(league);
    ASSERT_EQ(SorvexOnlineRestore(block), 1);
    Draw();
    // The list shows five rows and the highlight stops at the bottom one: league 2 is lit on row
    // 2, while league 6 is lit on row 4 with the four leagues before it above. A catalog with
    // fewer than five cups leaves the lower rows empty.
    const uint32_t lit_row = league < 4 ? league : 4;
    for (uint32_t row = 0; row < 5; row++) {
      const int y = 84 + 24 * static_cast<int>(row);
      EXPECT_EQ(Inked(kCx - 104, y, 8, 8), row == lit_row) << "cursor at row " << row;
      EXPECT_EQ(Inked(kCx - 88, y - 4, 8, 8), row < cups) << "name at row " << row;
    }
  }
}

TEST_F(OnlineDraw, OnlineViewportTakesTheSharedAspectWhateverTheSettingsSay) {
  SorvexVideoSettings video;
  SorvexVideoStock(&video);
  video.EnhancedRenderer = 0;
  // These settings give 256 offline, so the wider frames below can come only from the aspect
  // passed to the online session.
  video.Aspect = 3;
  SorvexViewport vp{};
  SorvexNetplayViewport(&vp, &video, 1920, 1080);
  EXPECT_EQ(vp.frame_width, 256) << "offline the settings hold";
  const int widths[3] = {256, 342, 448};
  for (unsigned aspect = 0; aspect < 3; aspect++) {
    SorvexOnlineBeginPlayers(aspect, 0, 2);
    SorvexNetplayViewport(&vp, &video, 1920, 1080);
    EXPECT_EQ(vp.frame_width, widths[aspect]) << aspect;
    // The extra width is split evenly: 342 gives 43 columns on the left and 448 gives 96.
    EXPECT_EQ(vp.left_extension, (widths[aspect] - 256) / 2);
  }
  EXPECT_EQ(video.EnhancedRenderer, 0) << "the settings stay as they were";
  EXPECT_EQ(video.Aspect, 3);
}

}  // namespace
