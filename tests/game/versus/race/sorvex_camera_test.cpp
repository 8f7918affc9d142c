// Race camera: matrix rows by quadrant from a synthetic perspective table,
// road centre and panorama scrolls, line fetch, flash colours, palette
// cycling against a step-by-step reference, arrival and finish pose.
#include "game/versus/race/sorvex_camera.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/versus/race/sorvex_actor.h"
#include "tests/game/versus/versus_fixtures.h"

namespace {

// Entry i of perspective row j: distinct, positive.
int16_t S(int j, int i) { return static_cast<int16_t>(j * 100 + i + 1); }

// The perspective table is synthetic so a matrix entry can be traced to its source: at one
// scanline i, neighbouring rows differ by 100. No entry is zero, so a lost minus sign shows even
// where a real sine would vanish.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 49 rows, not 48: a quadrant reads both row k and row 48 - k, so k = 0 needs row 48. A row
    // takes 352 bytes, 176 words of two bytes.
    for (int j = 0; j <= 48; j++)
      for (int i = 0; i < kSorvexCameraRows; i++) rom_.Set16(0, 0x0E8000 + j * 352 + 2 * i, static_cast<uint16_t>(S(j, i)));
    // The four page bytes differ, so a vertical scroll tells which page was picked.
    for (int p = 0; p < 4; p++) rom_.Set8(0, 0x00A69F + p, static_cast<uint8_t>(0x10 + p));
    reader_ = rom_.Reader();
    memset(&state_, 0, sizeof state_);
  }
  FakeRom rom_;
  SorvexRomReader reader_{};
  SorvexMachineState state_{};
  SorvexCamera cam_{};
};

// The test's own cycling step (the rule as stated), applied to a map.
void reference_step(uint8_t* map, uint32_t f, const std::vector<int>& bases) {
  // Frames with f & 3 of 0 swap entries 42 and 43, with 1 entries 44 and 45; 2 and 3 swap nothing.
  if (!(f & 2)) std::swap(map[42 + 2 * (f & 3)], map[43 + 2 * (f & 3)]);
  for (int b : bases) {
    // The top entry is saved first because the loop, running downwards, overwrites it before it
    // can move to the bottom of the group.
    const uint8_t last = map[b + 7];
    for (int k = 7; k > 0; k--) map[b + k] = map[b + k - 1];
    map[b] = last;
  }
}

}  // namespace

TEST_F(CameraTest, HeadingZeroLooksStraightAndStepOneIsQuadrantThree) {
  ASSERT_EQ(SorvexCameraBuild(&cam_, &state_, &reader_), 1);
  EXPECT_EQ(cam_.angle, 0);
  for (int i : {0, 100, 175}) {
    // A row holds A, B, C, D, with D = A and C = -B. At angle 0, A comes from row 48 and B from
    // row 0.
    EXPECT_EQ(cam_.rows[i][0], S(48, i));
    EXPECT_EQ(cam_.rows[i][3], S(48, i));
    EXPECT_EQ(cam_.rows[i][1], S(0, i));
    EXPECT_EQ(cam_.rows[i][2], -S(0, i));
  }
  state_.heading = 0x0100;
  ASSERT_EQ(SorvexCameraBuild(&cam_, &state_, &reader_), 1);
  // The view angle runs against the heading, in 192 steps a turn: 192 - 1 = 191 = 3 * 48 + 47.
  EXPECT_EQ(cam_.angle, 191);
  EXPECT_EQ(cam_.rows[7][0], S(47, 7)) << "q = 3, k = 47: A = S(k)";
  EXPECT_EQ(cam_.rows[7][1], -S(1, 7)) << "B = -S(48 - k)";
  EXPECT_EQ(cam_.rows[7][2], S(1, 7));
  // Quadrants 1 and 2: view angles 48 + 5 and 96 + 5 (heading steps 139 and 91).
  state_.heading = 139 << 8;
  ASSERT_EQ(SorvexCameraBuild(&cam_, &state_, &reader_), 1);
  // 192 - 139 = 53, so q = 1 and k = 5: A = -S(k), B = S(48 - k).
  EXPECT_EQ(cam_.rows[3][0], -S(5, 3));
  EXPECT_EQ(cam_.rows[3][1], S(43, 3));
  state_.heading = 91 << 8;
  ASSERT_EQ(SorvexCameraBuild(&cam_, &state_, &reader_), 1);
  // 192 - 91 = 101, so q = 2 and k = 5: A = -S(48 - k), B = -S(k).
  EXPECT_EQ(cam_.rows[3][0], -S(43, 3));
  EXPECT_EQ(cam_.rows[3][1], -S(5, 3));
}

TEST_F(CameraTest, RangesAndRoadCentre) {
  // The last valid heading: 0xC000 is 192 steps of 256, a full turn, and is refused rather than
  // wrapped.
  state_.heading = 0xBFFF;
  EXPECT_EQ(SorvexCameraBuild(&cam_, &state_, &reader_), 1);
  SorvexCamera before = cam_;
  state_.heading = 0xC000;
  EXPECT_EQ(SorvexCameraBuild(&cam_, &state_, &reader_), 0);
  EXPECT_EQ(memcmp(&before, &cam_, sizeof cam_), 0) << "a refused build leaves the camera";
  state_.heading = 0;
  // Positions must lie below 8192 in x and 4096 in y; the first value outside is tried on each
  // axis while the other stays valid.
  state_.x = 8192;
  EXPECT_EQ(SorvexCameraBuild(&cam_, &state_, &reader_), 0);
  state_.x = 0;
  state_.y = 4096;
  EXPECT_EQ(SorvexCameraBuild(&cam_, &state_, &reader_), 0);
  SorvexRomReader none{nullptr, nullptr, 0};
  state_.y = 0;
  EXPECT_EQ(SorvexCameraBuild(&cam_, &state_, &none), 0);
  EXPECT_EQ(SorvexCameraBuild(nullptr, &state_, &reader_), 0);

  ASSERT_EQ(SorvexCameraBuild(&cam_, &state_, &reader_), 1);
  // The offset wraps at 1024 but the centre does not: (0 - 128) mod 1024 = 896, and 896 + 128 =
  // 1024, not 0.
  EXPECT_EQ(cam_.offset_x, 896);
  EXPECT_EQ(cam_.centre_x, 1024);
  state_.x = 128;
  state_.y = 4000;
  ASSERT_EQ(SorvexCameraBuild(&cam_, &state_, &reader_), 1);
  EXPECT_EQ(cam_.offset_x, 0);
  EXPECT_EQ(cam_.centre_x, 128);
  // 3824 mod 1024 = 752, which puts the centre at 928.
  EXPECT_EQ(cam_.offset_y, (4000 - 176) % 1024);
  EXPECT_EQ(cam_.centre_y, (4000 - 176) % 1024 + 176);
}

TEST_F(CameraTest, PanoramaScrollsPickPagesByHeading) {
  state_.heading = 0xBFFF;  // t = 16383 - 2047 = 14336
  ASSERT_EQ(SorvexCameraBuild(&cam_, &state_, &reader_), 1);
  // 14336 >> 4 is 896, and its low byte is 128.
  EXPECT_EQ(cam_.bg1_hofs, (14336 >> 4) & 0xFF);
  EXPECT_EQ(cam_.bg1_vofs, 0x10 + 3);
  // 0xBFFF >> 6 is 767, so the low byte is 255, the last column before the scroll wraps.
  EXPECT_EQ(cam_.bg2_hofs, (0xBFFF >> 6) & 0xFF);
  EXPECT_EQ(cam_.bg2_vofs, 0x10 + 1 + 2);
}

TEST_F(CameraTest, LineFetchCoversTheRoadScanlines) {
  state_.x = 500;
  ASSERT_EQ(SorvexCameraBuild(&cam_, &state_, &reader_), 1);
  SorvexCameraLine line{};
  EXPECT_FALSE(SorvexCameraAtLine(&cam_, 47, &line));
  EXPECT_FALSE(SorvexCameraAtLine(&cam_, 225, &line));
  EXPECT_FALSE(SorvexCameraAtLine(nullptr, 100, &line));
  // Scanline 48 is matrix row 0 and scanline 223 is row 175.
  ASSERT_TRUE(SorvexCameraAtLine(&cam_, 48, &line));
  EXPECT_EQ(line.a, S(48, 0));
  ASSERT_TRUE(SorvexCameraAtLine(&cam_, 224, &line));
  SorvexCameraLine last{};
  ASSERT_TRUE(SorvexCameraAtLine(&cam_, 223, &last));
  EXPECT_EQ(memcmp(&line, &last, sizeof line), 0);
  EXPECT_EQ(line.centre_x, cam_.centre_x);
  EXPECT_EQ(line.offset_y, cam_.offset_y);
}

TEST(CameraFlash, StepsAndDim) {
  const uint16_t c = 0x0421;  // 1, 1, 1
  // Half and quarter of the way to white, per five-bit channel: 30 becomes 15, then 7. The masks
  // drop the bit that each shift pushes into the channel below.
  const uint16_t half = ((0x7FFF - c) >> 1) & 0x3DEF, quarter = (half >> 1) & 0x1CE7;
  EXPECT_EQ(SorvexCameraFlashColor(c, 0, false), c);
  EXPECT_EQ(SorvexCameraFlashColor(c, 8, false), c);
  for (uint32_t s : {4u, 5u, 6u}) EXPECT_EQ(SorvexCameraFlashColor(c, s, false), 0x7FFF);
  // Per channel the steps give 1 + 7 = 8, 1 + 15 = 16 and 1 + 15 + 7 = 23, so a plain sum of the
  // packed colours cannot carry.
  EXPECT_EQ(SorvexCameraFlashColor(c, 1, false), c + quarter);
  EXPECT_EQ(SorvexCameraFlashColor(c, 3, false), c + half + quarter);
  EXPECT_EQ(SorvexCameraFlashColor(c, 2, false), c + half);
  EXPECT_EQ(SorvexCameraFlashColor(c, 7, false), c + half);
  EXPECT_EQ(SorvexCameraFlashColor(0x7FFF, 2, false), 0x7FFF) << "no channel carries";
  EXPECT_EQ(SorvexCameraFlashColor(0x7FFF, 0, true), 0x7FFF);
  // Dimming halves each channel, 31 to 15, after the flash is applied; at step 0 the dim flag has
  // no effect.
  for (uint32_t s : {1u, 8u}) EXPECT_EQ(SorvexCameraFlashColor(0x7FFF, s, true), 0x3DEF);
}

TEST(CameraPalette, CyclingEqualsTheStepByStepRule) {
  uint8_t in[256], out[256];
  for (int i = 0; i < 256; i++) in[i] = static_cast<uint8_t>(255 - i);
  EXPECT_EQ(SorvexCameraCoursePalette(out, in, 0, 7, 0, -1, nullptr), out + 256);
  EXPECT_EQ(memcmp(in, out, 256), 0) << "frame 0 leaves the palette";

  struct Case {
    uint32_t kind;
    // A count of -1 takes the built-in groups of the kind, 0 takes none, and a positive count
    // reads the table. A table byte v gives base 16 + v / 2, so 64 gives 48 and 254 gives 143; of
    // 20 entries only 14 are used.
    int count;
    std::vector<uint8_t> table;
    std::vector<int> bases;
  } cases[] = {
      {0, -1, {}, {48, 64, 80, 72}}, {1, -1, {}, {}},       {8, -1, {}, {48}},   {3, -1, {}, {48, 64, 80}},
      {0, 0, {}, {}},                {0, 2, {0, 64}, {16, 48}},
      {0, 20, std::vector<uint8_t>(20, 254), std::vector<int>(14, 143)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 100 + c.count);
    const uint32_t phase = 5;
    uint8_t ref[256];
    for (int i = 0; i < 256; i++) ref[i] = static_cast<uint8_t>(i);
    const uint8_t* table = c.table.empty() ? nullptr : c.table.data();
    // The reference carries its state from frame to frame, while the function starts from the
    // untouched input each time and must land on the same total.
    for (uint32_t frame = 1; frame <= 10000; frame++) {
      reference_step(ref, phase + frame, c.bases);
      SorvexCameraCoursePalette(out, in, c.kind, phase, frame, c.count, table);
      bool same = true;
      // The map holds source indices: ref[i] names the input entry that now shows at i.
      for (int i = 0; i < 256; i++) same &= out[i] == in[ref[i]];
      ASSERT_TRUE(same) << "frame " << frame;
    }
  }
  // Kind 1 with built-in groups only swaps: entries outside 42..45 stay.
  SorvexCameraCoursePalette(out, in, 1, 0, 3, -1, nullptr);
  for (int i = 0; i < 256; i++) {
    if (i < 42 || i > 45) {
      EXPECT_EQ(out[i], in[i]) << i;
    }
  }
}

TEST(CameraPalette, LargeFrameIsAPermutationPower) {
  // P = four steps from phase 1; frame 2^31 is P^(2^29): square P 29 times.
  const std::vector<int> bases = {48, 64, 80, 72};
  uint8_t p[256], next[256];
  for (int i = 0; i < 256; i++) p[i] = static_cast<uint8_t>(i);
  // Four frames make a fixed block, since the choice of swap depends only on f & 3 and the
  // rotations are the same on each frame.
  for (uint32_t f = 1; f <= 4; f++) reference_step(p, f, bases);
  for (int k = 0; k < 29; k++) {
    // Looking an entry up twice applies the map twice. The result goes to a second buffer because
    // writing in place would mix old and new entries.
    for (int i = 0; i < 256; i++) next[i] = p[p[i]];
    memcpy(p, next, 256);
  }
  uint8_t in[256], out[256];
  for (int i = 0; i < 256; i++) in[i] = static_cast<uint8_t>(i);
  SorvexCameraCoursePalette(out, in, 0, 0, 0x80000000u, -1, nullptr);
  // The input is the identity, so the output is the source map itself and compares directly with
  // p.
  EXPECT_EQ(memcmp(out, p, 256), 0);
}

TEST(CameraArrival, DropOffsets) {
  struct Case {
    int n, offset;
  } cases[] = {{-3, 127}, {0, 127}, {9, 127}, {10, 84}, {11, 82}, {48, 8}, {49, 7}, {56, 0}, {200, 0}};
  for (const Case& c : cases) EXPECT_EQ(SorvexCameraArrivalOffset(c.n), c.offset) << c.n;
}

TEST(CameraFinish, CoastingPoseAndFade) {
  FakeRom rom;
  rom.StockTables();
  const SorvexRomReader reader = rom.Reader();
  SorvexMachineState state{};
  state.x = 1000;
  state.y = 2000;
  state.speed = 100;
  state.direction = 40 << 8;
  // Held buttons, timers and pose start at values the finish must replace, so the checks below
  // cannot pass on a plain copy.
  state.held = 0xFFFF;
  state.damage_timer[0] = state.damage_timer[1] = 3;
  state.pose = 1;
  SorvexMachineState out{};
  EXPECT_EQ(SorvexCameraFinishPose(&out, &state, &reader, 0), 255);
  EXPECT_EQ(memcmp(&out, &state, sizeof out), 0) << "n = 0 copies only";
  struct Case {
    uint32_t n;
    // The fade falls over frames 61 to 90 as 255 * (90 - n) / 30, rounded down: 61 gives 246 and
    // 89 gives 8.
    int fade;
  } cases[] = {{1, 255}, {60, 255}, {61, 246}, {89, 8}, {90, 0}, {200, 0}};
  for (const Case& c : cases) EXPECT_EQ(SorvexCameraFinishPose(&out, &state, &reader, c.n), c.fade) << c.n;
  EXPECT_EQ(out.speed, 512);
  EXPECT_EQ(out.held, 0);
  EXPECT_EQ(out.pose, 5);
  EXPECT_EQ(out.sprite_attribute, 3);
  EXPECT_EQ(out.damage_timer[0] | out.damage_timer[1], 0);

  // n = 200 moves exactly as often as n = 90, and that is 90 single moves.
  SorvexMachineState at90{}, at200{}, manual{};
  SorvexCameraFinishPose(&at90, &state, &reader, 90);
  SorvexCameraFinishPose(&at200, &state, &reader, 200);
  EXPECT_EQ(memcmp(&at90, &at200, sizeof at90), 0);
  // One finish frame sets the coasting state and makes the first move, so the loop below adds the
  // other 89.
  SorvexCameraFinishPose(&manual, &state, &reader, 1);
  for (int i = 1; i < 90; i++) SorvexActorMove(&manual);
  EXPECT_EQ(memcmp(&manual, &at90, sizeof manual), 0);
  // y stays below 4096, so x * 4096 + y is a different number for each position.
  EXPECT_NE(at90.x * 4096 + at90.y, state.x * 4096 + state.y) << "the machine coasts";
}
