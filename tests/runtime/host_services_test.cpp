// Host services the runtime leans on: the recursive audio mutex and the
// fatal exit.
#include <gtest/gtest.h>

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

TEST(FatalExit, DieExitsWithCode1) {
  EXPECT_EXIT(Die("fread failed"), testing::ExitedWithCode(1), "fatal: fread failed\n");
  EXPECT_EXIT(Die(nullptr), testing::ExitedWithCode(1), "fatal: unknown error\n");
}
