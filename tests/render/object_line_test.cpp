// Object line buffer: skipping, order, machine anchoring into the side
// bands, group limits, HUD pinning and interpolation between frames.
#include <gtest/gtest.h>

#include "render_fixtures.h"

namespace {

// Priority word of a solid object pixel (pixel 1) of palette 0.
constexpr uint16_t Word(int prio, int pal = 0) {
  return static_cast<uint16_t>(((4 * prio + 2) << 12) | ((pal >= 4 ? 4 : 6) << 8) | (128 + 16 * pal + 1));
}

class ObjectLineTest : public ::testing::Test {
 protected:
  ObjectLineTest() : fx(342) {
    FillSolidTiles(fx.cur->vram, 0, 0x2000);
    fx.ctx.race_view = true;
    buf.assign(684, 0);
  }
  uint8_t* wram() { return fx.cur->wram; }
  // Machine k shown at screen X sx, owning group g (objects 68 + 8g ...).
  void Machine(uint8_t* w, int k, int sx, int g) {
    w[0x50] = 1;
    w[0x0B00 + 2 * k] = 0x88;
    SetWord(w, 0x0C50 + 2 * k, static_cast<uint16_t>(sx));
    SetWord(w, 0x0AC0 + 2 * g, static_cast<uint16_t>((k + 24) * 32));
    w[0x11D0 + 2 * k] = 8;
  }
  const uint16_t* Line(int i) {
    SorvexObjectLine(&fx.ctx, i, buf.data());
    return buf.data();
  }
  // First and last column holding a word, or -1.
  std::pair<int, int> Span(const uint16_t* b) {
    int first = -1, last = -1;
    for (int c = 0; c < fx.ctx.w; c++)
      if (b[c]) {
        if (first < 0) first = c;
        last = c;
      }
    return {first, last};
  }
  LineFixture fx;
  std::vector<uint16_t> buf;
};

}  // namespace

TEST_F(ObjectLineTest, HiddenObjectsAndLowerNumbersOnTop) {
  EXPECT_EQ(Span(Line(10)).first, -1) << "X 0x180 with Y 128 never draws";
  wram()[0x55] = 4;  // objects 126 and 127 follow the common rule
  SetObject(fx.cur.get(), 127, 100, 5, 0, 0x20);  // priority 2
  SetObject(fx.cur.get(), 0, 104, 5, 0, 0x10);    // priority 1
  fx.ctx.widened = false;
  const uint16_t* b = Line(8);
  EXPECT_EQ(b[fx.ctx.e + 100], Word(2));
  EXPECT_EQ(b[fx.ctx.e + 104], Word(1)) << "object 0 ends on top";
  EXPECT_EQ(b[fx.ctx.e + 111], Word(1));
  EXPECT_EQ(b[fx.ctx.e + 112], 0);
  EXPECT_EQ(Line(13)[fx.ctx.e + 100], 0) << "rows 5..12 only";
}

TEST_F(ObjectLineTest, MachineObjectsAnchorToTheMachine) {
  LineFixture wide(684);  // e = 214
  FillSolidTiles(wide.cur->vram, 0, 0x2000);
  wide.ctx.race_view = true;
  Machine(wide.cur->wram, 2, 300, 0);
  SetObject(wide.cur.get(), 68, 300, 50, 0, 0);  // OAM X 300 is native -212
  SorvexObjectLine(&wide.ctx, 50, buf.data());
  int first = -1;
  for (int c = 0; c < 684 && first < 0; c++)
    if (buf[c]) first = c;
  EXPECT_EQ(first, 300 + 214) << "right band, not native X";
  // A machine object with no tile/attribute word of machine 0 is skipped.
  Machine(wram(), 0, 100, 0);
  SetObject(fx.cur.get(), 68, 100, 50, 0, 0);
  EXPECT_EQ(Span(Line(50)).first, -1);
  SetObject(fx.cur.get(), 68, 100, 50, 1, 0);
  EXPECT_EQ(Span(Line(50)).first, 143);
  wram()[0x50] = 0;
  SetObject(fx.cur.get(), 68, 0x180, 128, 0, 0);
  SetObject(fx.cur.get(), 10, 500, 50, 0, 0);  // no owner, native -12
  EXPECT_EQ(Span(Line(50)).first, -1);
  fx.ctx.widened = false;
  EXPECT_EQ(Span(Line(50)).first, -12 + 43) << "not widened: native X";
}

TEST_F(ObjectLineTest, GroupCountLimitsMachinesAboveZero) {
  Machine(wram(), 2, 100, 0);
  wram()[0x11D4] = 5;
  for (int n = 68; n < 76; n++) SetObject(fx.cur.get(), n, 20 * (n - 68), 40, 0, 0);
  const uint16_t* b = Line(40);
  for (int n = 0; n < 8; n++) EXPECT_EQ(b[43 + 20 * n] != 0, n < 5) << n;
  // Machine 0's group is not limited.
  Machine(wram(), 0, 100, 0);
  wram()[0x11D0] = 1;
  for (int n = 68; n < 76; n++) SetObject(fx.cur.get(), n, 20 * (n - 68), 40, 1, 0);
  b = Line(40);
  for (int n = 0; n < 8; n++) EXPECT_NE(b[43 + 20 * n], 0) << n;
}

TEST_F(ObjectLineTest, HudAnchoringPinsHudObjectsToTheEdges) {
  fx.ctx.hud_anchor = true;
  wram()[0x55] = 4;
  SetObject(fx.cur.get(), 24, 10, 30, 0, 0);
  SetObject(fx.cur.get(), 40, 200, 30, 0, 0);
  const uint16_t* b = Line(30);
  EXPECT_NE(b[10], 0);
  EXPECT_EQ(b[9], 0);
  EXPECT_NE(b[286], 0);
  EXPECT_EQ(b[285], 0);
  for (int n : {24, 40}) SetObject(fx.cur.get(), n, 300, 30, 0, 0);
  EXPECT_EQ(Span(Line(30)).first, -1) << "HUD objects outside 0..255 are skipped";
  // Digit tiles 0x180.. on objects 48-51 move left; other tiles do not.
  SetObject(fx.cur.get(), 48, 100, 30, 0x83, 0x01);
  EXPECT_EQ(Span(Line(30)).first, 100);
  SetObject(fx.cur.get(), 48, 100, 30, 0x8A, 0x01);  // low nibble 10: not a digit
  EXPECT_EQ(Span(Line(30)).first, 143);
  // The scene switch turns the shifts off for this line's objects.
  wram()[0x54] = 2;
  wram()[0xC3] = 17;
  wram()[0x0975] = 1;
  SetObject(fx.cur.get(), 48, 0x180, 128, 0, 0);
  SetObject(fx.cur.get(), 24, 10, 30, 0, 0);
  EXPECT_EQ(Span(Line(30)).first, 53);
}

TEST_F(ObjectLineTest, MachineObjectsInterpolateSmallMovesOnly) {
  fx.ctx.continuity = true;
  fx.ctx.f = 0.5;
  Machine(wram(), 2, 100, 0);
  Machine(fx.prev->wram, 2, 100, 1);  // the previous frame drew machine 2 with group 1
  struct Case {
    int prev_x, x, expected;
  } cases[] = {{80, 100, 90}, {60, 100, 100}, {100, 81, 91}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prev_x);
    SetObject(fx.cur.get(), 68, c.x, 40, 0, 0);
    SetObject(fx.prev.get(), 76, c.prev_x, 40, 0, 0);
    EXPECT_EQ(Span(Line(40)).first, 43 + c.expected);
  }
  fx.ctx.f = 1;
  EXPECT_EQ(Span(Line(40)).first, 43 + 81) << "fraction 1 is the current frame";
}
