// Host services the runtime leans on: the breadcrumb ring of the crash report
// and the recursive audio mutex.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "framework/audio_trace.h"
#include "framework/host_report.h"
#include "game/rtl_host.h"
#include "platform/clock.h"

TEST(HostReport, BreadcrumbsKeepTheLast160TruncatedTo192Chars) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 200; i++) host_report_breadcrumb("crumb %d", i);
  host_report_breadcrumb("%s", std::string(300, 'x').c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("s] crumb 0\n"), std::string::npos);
  EXPECT_EQ(err.rfind("[host +", 0), 0u) << err.substr(0, 40);

  static HostBreadcrumb got[kHostBreadcrumbCount];
  ASSERT_EQ(host_report_breadcrumbs_copy(got, kHostBreadcrumbCount), kHostBreadcrumbCount);
  EXPECT_STREQ(got[0].text, "crumb 41");
  EXPECT_STREQ(got[158].text, "crumb 199");
  EXPECT_EQ(std::string(got[159].text), std::string(192, 'x'));
  EXPECT_LE(got[0].ms, got[159].ms);
  HostBreadcrumb last[2];
  ASSERT_EQ(host_report_breadcrumbs_copy(last, 2), 2);
  EXPECT_STREQ(last[0].text, "crumb 199") << "a short copy keeps the newest";
}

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

TEST(AudioTrace, WallClockFollowsThePlatformClock) {
  const uint64_t a = audio_trace_wall_ms();
  EXPECT_GE(audio_trace_wall_ms(), a);
  platform_clock_fake_begin(5000000000ull);
  EXPECT_EQ(audio_trace_wall_ms(), 5000u);
  platform_clock_fake_advance_ns(250000000ull);
  EXPECT_EQ(audio_trace_wall_ms(), 5250u);
  platform_clock_fake_end();
  AudioPortEvent ev[4];
  uint64_t oldest = 9, next = 9;
  EXPECT_EQ(audio_trace_copy_port_events(0, 4, ev, &oldest, &next), 0u);
}

TEST(FatalExit, DieKeepsTheMessageAndExitsWithCode1) {
  EXPECT_EXIT(Die("fread failed"), testing::ExitedWithCode(1), "^fatal: fread failed\n");
  EXPECT_EXIT(Die(nullptr), testing::ExitedWithCode(1), "^fatal: unknown error\n");
  // What Die keeps for the crash report (the death tests ran in children).
  EXPECT_STREQ(host_report_fatal_message(), "");
  host_report_note_fatal(std::string(600, 'y').c_str());
  EXPECT_EQ(std::string(host_report_fatal_message()), std::string(kHostFatalChars, 'y'));
  host_report_note_fatal(nullptr);
  EXPECT_STREQ(host_report_fatal_message(), "unknown error");
}
