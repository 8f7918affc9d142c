// Host services the runtime leans on: the recursive audio mutex and the
// fatal exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "runtime/rtl_host.h"

TEST(AudioMutex, IsRecursiveAndExcludesOtherThreads) {
  RtlApuLock();  // before creation: no-ops
  RtlApuUnlock();
  RtlApuMutexCreate();
  RtlApuMutexCreate();  // a second call keeps the first mutex
  RtlApuLock();
  RtlApuLock();
  int seen = 0;
  std::thread other([&] {
    RtlApuLock();
    seen = 1;
    RtlApuUnlock();
  });
  RtlApuUnlock();
  EXPECT_EQ(seen, 0) << "still held once";
  RtlApuUnlock();
  other.join();
  EXPECT_EQ(seen, 1);
}

// The box the program shows before it ends is the program tests' (on their
// own X server): here, where DISPLAY may be a desktop's, it stays hidden.
TEST(FatalExit, DieExitsWithCode1) {
  const auto die = [](const char* message) {
    setenv("SORVEX_TEST_LOCAL_UI_HIDDEN", "1", 1);  // in the child only
    Die(message);
  };
  EXPECT_EXIT(die("fread failed"), testing::ExitedWithCode(1), "fatal: fread failed\n");
  EXPECT_EXIT(die(nullptr), testing::ExitedWithCode(1), "fatal: unknown error\n");
}
