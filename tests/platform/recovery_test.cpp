// Non-local recovery points and operating-system randomness.
#include "platform/recovery.h"
#include "platform/random.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Arms a recovery point, jumps back to it from three calls deep, and checks the code that arrives
// in the switch; a second test draws operating-system random bytes. The jumping functions share
// g_point, which must be armed before they run.
PlatformRecoveryPoint g_point;
int g_depth_reached;

void dive_inner(int depth) {
  g_depth_reached = depth;
  platform_recovery_jump(&g_point, 7);
}
void dive_middle(int depth) { dive_inner(depth + 10); }
void dive(int depth) { dive_middle(depth + 10); }

TEST(Recovery, JumpReturnsToTheArmedPointWithItsCode) {
  volatile int passes = 0;
  volatile int code = -1;
  switch (PLATFORM_RECOVERY_ARM(&g_point)) {
    case 0:
      passes = passes + 1;
      dive(0);
      break;
    case 7:
      code = 7;
      break;
    default:
      code = -2;
  }
  EXPECT_EQ(code, 7);
  EXPECT_EQ(passes, 1);
  // dive(0) passes 10 to dive_middle, which passes 20 to dive_inner, so 20 proves the innermost
  // call was reached.
  EXPECT_EQ(g_depth_reached, 20);

  // A zero code still reads as a jump.
  switch (PLATFORM_RECOVERY_ARM(&g_point)) {
    case 0:
      platform_recovery_jump(&g_point, 0);
    case 1:
      code = 1;
      break;
    default:
      code = -3;
  }
  EXPECT_EQ(code, 1);
}

TEST(Random, FillsBuffers) {
  uint8_t a[64], b[64];
  ASSERT_EQ(platform_random_bytes(a, sizeof a), 0);
  ASSERT_EQ(platform_random_bytes(b, sizeof b), 0);
  EXPECT_NE(memcmp(a, b, sizeof a), 0);
  EXPECT_EQ(platform_random_bytes(a, 0), 0);
  // OR is zero just when both draws are zero, so one zero draw cannot fail the test.
  EXPECT_NE(platform_random_u64() | platform_random_u64(), 0u);
}

}  // namespace
