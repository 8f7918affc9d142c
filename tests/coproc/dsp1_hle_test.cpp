// DSP-1 high-level commands: the size table, the arithmetic commands, the
// fixed-point sine, cosine and inverse, the latency tables, and the
// refusals of commands that cannot be computed.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "coproc/dsp1.h"
#include "coproc/dsp1_hle.h"

namespace {

// Runs a stateless command with room for four outputs and answers the first; `out`, if given,
// receives all four, with zeros where the command wrote nothing. It uses EXPECT because ASSERT
// cannot be used in a function that returns a value.
int16_t run1(uint8_t command, std::initializer_list<int16_t> in, int16_t* out = nullptr) {
  int16_t o[4] = {};
  int n = -1;
  EXPECT_EQ(dsp1_hle_execute(command, in.begin(), (int)in.size(), o, 4, &n), 1) << (int)command;
  if (out)
    for (int i = 0; i < 4; i++) out[i] = o[i];
  return o[0];
}

}  // namespace

TEST(Dsp1Hle, CommandShapes) {
  // The 9s are marks that match no expected size, so an answer left unwritten would show.
  uint8_t in = 9, out = 9;
  EXPECT_FALSE(dsp1_hle_command_shape(0x1A, &in, &out));
  EXPECT_TRUE(dsp1_hle_command_shape(0x0A, &in, &out));
  EXPECT_EQ(in, 1);
  EXPECT_EQ(out, 4);
  // A command without inputs or outputs is still a command: it answers true with both sizes 0,
  // unlike $1A, which is refused.
  EXPECT_TRUE(dsp1_hle_command_shape(0x80, &in, &out));
  EXPECT_EQ(in, 0);
  EXPECT_EQ(out, 0);
  // Either pointer may be null when the caller wants just one of the sizes.
  EXPECT_TRUE(dsp1_hle_command_shape(0x02, nullptr, &out));
  EXPECT_EQ(out, 4);
  EXPECT_TRUE(dsp1_hle_command_shape(0x06, &in, nullptr));
  EXPECT_EQ(in, 3);
}

TEST(Dsp1Hle, ArithmeticCommands) {
  // Values are fractions of 0x8000: 0.5 x 0.5 is 0x4000 x 0x4000 >> 15 = 0x2000. Command $20 gives
  // the same product plus one.
  EXPECT_EQ(run1(0x00, {0x4000, 0x4000}), 0x2000);
  EXPECT_EQ(run1(0x20, {0x4000, 0x4000}), 0x2001);
  EXPECT_EQ(run1(0x00, {-0x4000, 0x4000}), -0x2000);
  // The sum of three squares minus the square of the fourth word, scaled like a product, so 0x4000
  // in the last place gives -0x2000.
  EXPECT_EQ(run1(0x18, {0x4000, 0, 0, 0}), 0x2000);
  EXPECT_EQ(run1(0x18, {0, 0, 0, 0x4000}), -0x2000);
  EXPECT_EQ(run1(0x28, {3, 4, 0}), 5);
  int16_t o[4];
  run1(0x08, {1, 2, 3}, o);
  // Twice the sum of squares, 2 x (1 + 4 + 9) = 28, as a 32-bit value with the low word first.
  EXPECT_EQ(o[0], 28);
  EXPECT_EQ(o[1], 0);
  run1(0x08, {-0x8000, -0x8000, 0}, o);  // 2^31 x 2: the 32-bit value wraps
  EXPECT_EQ((uint16_t)o[0], 0);
  EXPECT_EQ((uint16_t)o[1], 0);
  run1(0x04, {0x4000, 0x4000}, o);  // a quarter turn, radius 1/2
  // Full scale is 0x7FFF and not 0x8000, so half of it is 0x4000 x 0x7FFF >> 15 = 0x3FFF. The
  // unrotated point below loses one unit in each coordinate for the same reason.
  EXPECT_EQ(o[0], 0x3FFF);
  EXPECT_EQ(o[1], 0);
  run1(0x0C, {0x0000, 0x1000, 0x2000}, o);  // no rotation
  EXPECT_EQ(o[0], 0x0FFF);
  EXPECT_EQ(o[1], 0x1FFF);
  run1(0x10, {0, 0}, o);
  EXPECT_EQ(o[0], 0x7FFF);
  EXPECT_EQ(o[1], 47);
}

TEST(Dsp1Hle, InverseSpecialValuesPowersOfTwoAndRefinedValues) {
  // A number is c / 0x8000 x 2^e. The row {0x4000, 3} is 0.5 x 8 = 4, and its inverse 0.25 is
  // written as 1 x 2^-2. Since +1 does not fit, 0x7FFF stands for it; negative powers of two come
  // out as -0.5 with the exponent one higher. Zero has no inverse and gives the largest value with
  // exponent 47.
  const struct {
    int16_t c, e, wantC, wantE;
  } exact[] = {
      {0, 0, 0x7FFF, 47},
      {(int16_t)0x8000, 0, (int16_t)0xC000, 1},
      {(int16_t)0xC000, 2, (int16_t)0xC000, 0},
      {0x4000, 3, 0x7FFF, -2},
      {0x2000, 0, 0x7FFF, 2},              // one shift up to $4000
      {-0x2000, 0, (int16_t)0xC000, 3},    // negative: $C000, exponent one further
      {0x0001, 0, 0x7FFF, 15},
  };
  for (const auto& x : exact) {
    int16_t c = 0, e = 0;
    inverse(x.c, x.e, &c, &e);
    EXPECT_EQ(c, x.wantC) << x.c;
    EXPECT_EQ(e, x.wantE) << x.c;
  }
  // 1 / 0.75 = 1.333 = 0.6667 x 2^1; 1 / -0.375 = -2.667 = -0.6667 x 2^2.
  int16_t c, e;
  inverse(0x6000, 0, &c, &e);
  // 0x5555 / 0x8000 is 0.6667. The tolerance allows for the rounding of the refinement steps,
  // while the exponent must be exact.
  EXPECT_NEAR(c, 0x5555, 8);
  EXPECT_EQ(e, 1);
  inverse(-0x3000, 0, &c, &e);
  EXPECT_NEAR(c, -0x5555, 8);
  EXPECT_EQ(e, 2);
  inverse(0x7FFF, 0, &c, &e);
  // The input is just below 1, so the inverse is close to 1, written as 0.5 x 2^1.
  EXPECT_NEAR(c, 0x4000, 4);
}

TEST(Dsp1Hle, SineAndCosine) {
  // A full turn is 0x10000, so 0x8000 is half a turn and 0x4000 a quarter. The cosine reaches
  // -0x8000 exactly at half a turn, but the sine's lowest value tested is -0x7FFF.
  EXPECT_EQ(dsp1_sin((int16_t)0x8000), 0);
  EXPECT_EQ(dsp1_cos((int16_t)0x8000), (int16_t)0x8000);
  EXPECT_EQ(dsp1_sin(0x4000), 0x7FFF);
  EXPECT_EQ(dsp1_sin(0), 0);
  EXPECT_EQ(dsp1_cos(0), 0x7FFF);
  EXPECT_EQ(dsp1_sin(-0x4000), -0x7FFF);
  EXPECT_EQ(dsp1_cos(-0x2000), dsp1_cos(0x2000));
  // The step is odd, so the low bits of the angle keep changing and values between table entries
  // are covered too. Half a turn stays outside the sweep because it has its own checks above. A
  // tolerance of 40 is about 0.0012 of full scale.
  for (int a = -0x7F00; a <= 0x7F00; a += 0x0357) {
    const double x = a * M_PI / 32768.0;
    EXPECT_NEAR(dsp1_sin((int16_t)a), 32768 * std::sin(x), 40) << a;
    EXPECT_NEAR(dsp1_cos((int16_t)a), 32768 * std::cos(x), 40) << a;
  }
}

TEST(Dsp1Hle, LatencyTables) {
  // Seven words, the size of the largest input list here, so one array can serve as the inputs and
  // as the earlier set-up.
  const int16_t none[7] = {};
  EXPECT_EQ(dsp1_hle_latency(0x00, none, none), 4u);
  EXPECT_EQ(dsp1_hle_latency(0x08, none, none), 6u);
  EXPECT_EQ(dsp1_hle_latency(0x10, none, none), 40u);
  EXPECT_EQ(dsp1_hle_latency(0x28, none, none), 65u);
  EXPECT_EQ(dsp1_hle_latency(0x0A, none, none), 130u);
  EXPECT_EQ(kDsp1HleRepeatLatency, 121u);
  EXPECT_EQ(dsp1_hle_latency(0x80, none, none), 2u);
  // An unknown command has latency 0, which tells it apart from $80, which has no data words but
  // still takes 2.
  EXPECT_EQ(dsp1_hle_latency(0x1A, none, none), 0u);

  // The set-up's time depends on its first word, and with 0xEE0 there also on its sixth: 505, 517
  // or 521 for the three values tried.
  const struct {
    int16_t w0, w5;
    uint32_t want;
  } setup[] = {{0x880, 0, 529}, {0x800, 0, 483}, {0xEE0, (int16_t)0x8000, 505}, {0xEE0, 0xC0, 517}, {0xEE0, 1, 521},
               {0x123, 0, 503}};
  for (const auto& s : setup) {
    const int16_t in[7] = {s.w0, 0, 0, 0, 0, s.w5, 0};
    EXPECT_EQ(dsp1_hle_latency(0x02, in, none), s.want) << std::hex << s.w0 << " " << s.w5;
  }

  // s0 and s5 are words 0 and 5 of the earlier $02, w0 and w1 the first words of this $06. Several
  // rows sit on either side of a limit: w1 of 0xB0F costs 336 and 0xB10 costs 334.
  const struct {
    int16_t s0, s5, w0, w1;
    uint32_t want;
  } project[] = {
      {0x100, 0, 0, 0, 338},
      {0x800, 0, 0, 0xB0F, 336},
      {0x800, 0, 0, 0xB10, 334},
      {0xEE0, 0xC0, 0x430, 0, 327},
      {0xEE0, (int16_t)0x8000, 0x430, 0, 339},
      {0xEE0, 1, 0x430, 0, 334},
      {0xEE0, 0xC0, 0xE60, 0x80, 351},
      {0xEE0, 0xC0, 0xE60, 0x7F, 353},
      {0xEE0, (int16_t)0x8000, 0xE60, 0, 353},
      {0xEE0, 1, 0xE60, 0, 356},
      {0xEE0, (int16_t)0x8000, 0xEE0, 0, 321},
      {0xEE0, 1, 0xEE0, 0xBD0, 298},
      {0xEE0, 1, 0xEE0, 0x100, 338},
      {0xEE0, 0xC0, 0xEE0, 0xBD0, 346},
      {0xEE0, 0xC0, 0xEE0, 0xB10, 346},
      {0xEE0, 0xC0, 0xEE0, 0xA50, 342},
      {0xEE0, 0xC0, 0xEE0, 0x100, 344},
      {0xEE0, 0xC0, 0x500, 0, 338},
  };
  for (const auto& p : project) {
    // The third argument is the input list of the last set-up, because a projection's time depends
    // on both commands.
    const int16_t last[7] = {p.s0, 0, 0, 0, 0, p.s5, 0};
    const int16_t in[3] = {p.w0, p.w1, 0};
    EXPECT_EQ(dsp1_hle_latency(0x06, in, last), p.want) << std::hex << p.s0 << " " << p.s5 << " " << p.w0 << " " << p.w1;
  }
}

TEST(Dsp1Hle, ProjectionNeedsItsSetUpAndCommandsWithWrongShapesAreRefused) {
  int16_t out[4];
  int n = -1;
  Dsp1Projection st;
  // A local Dsp1Projection has to be reset before use; the reset leaves valid at 0, and until a
  // $02 succeeds both $06 and $0A are refused.
  dsp1_hle_state_reset(&st);
  const int16_t point[3] = {10, 20, 30};
  EXPECT_EQ(dsp1_hle_execute_state(&st, 0x06, point, 3, out, 4, &n), 0) << "no $02 yet";
  EXPECT_EQ(dsp1_hle_execute_state(&st, 0x0A, point, 1, out, 4, &n), 0);
  // The last word is one above the 0x3800 accepted below, which pins the upper limit of that
  // angle.
  const int16_t badAngle[7] = {0x100, 0x100, 0x100, 0x400, 0x200, 0, 0x3801};
  EXPECT_EQ(dsp1_hle_execute_state(&st, 0x02, badAngle, 7, out, 4, &n), 0);
  const int16_t setup[7] = {0x100, 0x100, 0x100, 0x400, 0x200, 0x1000, 0x3800};
  ASSERT_EQ(dsp1_hle_execute_state(&st, 0x02, setup, 7, out, 4, &n), 1);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(st.valid, 1);
  ASSERT_EQ(dsp1_hle_execute_state(&st, 0x06, point, 3, out, 4, &n), 1);
  EXPECT_EQ(n, 3);
  // Widening to int first lets abs handle -0x8000, which would give 0x8000 and fail the check, so
  // that value is excluded as well.
  for (int i = 0; i < 3; i++) EXPECT_LE(std::abs((int)out[i]), 0x7FFF);
  const int16_t line[1] = {0x40};
  ASSERT_EQ(dsp1_hle_execute_state(&st, 0x0A, line, 1, out, 4, &n), 1);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(dsp1_hle_execute(0x06, point, 3, out, 4, &n), 0) << "the stateless entry has no set-up";

  const int16_t two[2] = {1, 2};
  // The array has two words, but the count passed is 1: the count decides, not what lies in
  // memory.
  EXPECT_EQ(dsp1_hle_execute(0x00, two, 1, out, 4, &n), 0) << "too few inputs";
  EXPECT_EQ(dsp1_hle_execute(0x04, two, 2, out, 1, &n), 0) << "no room for the outputs";
  EXPECT_EQ(dsp1_hle_execute(0x1A, two, 2, out, 4, &n), 0) << "not a command";
  // With no words to read or write, null buffers and zero sizes are accepted, and the call still
  // reports success and sets n to 0.
  EXPECT_EQ(dsp1_hle_execute(0x80, nullptr, 0, nullptr, 0, &n), 1);
  EXPECT_EQ(n, 0);
  dsp1_hle_state_reset(&st);
  EXPECT_EQ(st.valid, 0);
}

TEST(Dsp1Hle, ChipModeIsOffInThisBuild) {
  // The other expectations hold for a build that names itself LLE: the high-level mode is then
  // inactive, and its failure flag and failed command stay 0.
  EXPECT_STREQ(dsp1_build_implementation(), "LLE");
  Dsp1* c = dsp1_create();
  EXPECT_EQ(dsp1_hle_active(c), 0);
  EXPECT_EQ(dsp1_hle_failed(c), 0);
  EXPECT_EQ(dsp1_hle_failed_command(c), 0);
  EXPECT_EQ(dsp1_hle_active(nullptr), 0);
  dsp1_destroy(c);
}
